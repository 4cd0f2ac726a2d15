// Body capture shared by .MACRO and .REPT.
#pragma once

#include <string>
#include <vector>

namespace tessik {

struct Context;
struct MacroDef;

// A word that may not open a body line, and the error it draws.
struct ForbiddenWord {
  const char* word;
  const char* message;
};

// How one kind of block ends and what it may not contain.
struct BodyRules {
  const char* end_word;       // ".ENDM" or ".ENDR"
  const char* unterminated;   // the error when the input ends first
  const ForbiddenWord* forbidden;
  size_t forbidden_count;
  const char* words_ignored;  // the warning for words after the name or count
};

// Whether words after the name or count draw the rule's warning.
enum class ExtraWords { Warn, Quiet };

// Reads the rest of the opening line, then whole lines up to the line whose
// first word is the end word (ignoring case).  Only the first word of each
// line is tested, both when storing a body and when skipping one, so every
// pass ends a block at the same line.  The first word after the name or
// count on the opening line is tested the same way, so ".REPT 3 .ENDR" is
// an empty block; any other words there are ignored, with the warning when
// `extra` says so.  Each body line is appended to the body of `def`, with
// its place, unless `def` is null.
void capture_body(Context& ctx, const BodyRules& rules, MacroDef* def, ExtraWords extra);

}  // namespace tessik
