// Expression scanner, constants and the expression parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>


namespace tessik {

struct Context;

// Working storage of one evaluation, kept in the Context so that an
// expression costs no allocation once the buffers have grown.  The scanner
// writes one-character tokens ("v" for an operand, operators, "[" "]") and
// the operand values beside them; the parser reads both in order.
struct ExprState {
  std::vector<char> tokens;
  std::vector<int32_t> values;
  std::string name;  // the name being resolved; after a guess, the one that caused it
  // After a guess: that name is the placeholder of a label defined only
  // inside macro expansions, not an undefined name.
  bool placeholder = false;
};

// Whether an undefined name is an error (Strict) or a forward reference
// that gives the whole expression the forward-reference guess (Lenient).
enum class Strictness : bool { Lenient = false, Strict = true };

// `text` has no blanks.  With `strict` an undefined name is an error; without
// it the whole expression gets the forward-reference guess.
uint16_t get_expression(Context& ctx, const char* text, bool strict);
inline uint16_t get_expression(Context& ctx, const char* text, Strictness strictness) {
  return get_expression(ctx, text, strictness == Strictness::Strict);
}

// One numeric constant: "$hex", "~binary" or decimal.
int32_t convert_number(Context& ctx, const char* text);

// Copies the name (letters, digits, "_", "?", "@") at `text`, upper-cased,
// into `out`; returns its length (0 when `text` does not start a name).
size_t copy_name(const char* text, std::string& out);

// Evaluates translated text (decimal operands and one-character operators).
int32_t expr_evaluate(Context& ctx, const char* translated);

// Evaluates the tokens and values already in ctx.expr.
int32_t evaluate_tokens(Context& ctx);

// The value of the decimal digits [begin, end); beyond a signed 32-bit
// integer the error "Number too large.".
int32_t decimal_value(Context& ctx, const char* begin, const char* end);

// The one token of a two-character comparison: "#" for "<>", "L" for "<=",
// "G" for ">="; 0 for any other pair.
char comparison_pair(char first, char second);

}  // namespace tessik
