// The directives of the statement processor (the data directives are in
// data.h).
#pragma once

namespace tessik {

struct Context;

// Carries out the directive of the given index (keywords.h).
void run_directive(Context& ctx, int index);
// Skips the rest of a conditional part, nested .IF/.ENDIF pairs as a whole,
// up to its .ELSE or .ENDIF.
void skip_conditional(Context& ctx);
// .INCBIN: the bytes of the file named as written.
void include_binary(Context& ctx, const char* name);

}  // namespace tessik
