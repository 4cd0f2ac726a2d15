// Helpers shared by the data directives (.BYTE and friends, .FLOAT): text
// trimming and the trace lines they print with -v.
#pragma once

#include <cstddef>

namespace tessik {

struct Context;

// Copies the rest of the statement (comment already removed by the scanner)
// into `out` without its leading and trailing blanks.
void take_data_operands(Context& ctx, char* out, size_t cap);

// Prints the current trace line and empties it.  The first line of a
// statement carries the source line after a blank; `source_printed` tracks
// that across the statement.
void print_data_trace(Context& ctx, bool& source_printed);

}  // namespace tessik
