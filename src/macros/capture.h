// Body capture shared by .MACRO and .REPT.
#pragma once

#include <string>
#include <vector>

namespace tessik {

struct Context;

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
};

// Reads whole lines up to the line whose first word is the end word
// (ignoring case).  Only the first word of each line is tested, both when
// storing a body and when skipping one, so every pass ends a block at the
// same line.  Each line is appended to `body` unless `body` is null.
// Returns false when an error was reported and the capture gave up.
bool capture_body(Context& ctx, const BodyRules& rules, std::vector<std::string>* body);

// Consumes the rest of the current line; if it holds anything but a comment,
// warns `message` (the words are ignored).
void ignore_rest_of_line(Context& ctx, const char* message);

bool equals_ignoring_case(const char* a, const char* b);

}  // namespace tessik
