// Expression scanner, constants and the expression parser.
#pragma once

#include <cstdint>
#include <string>

#include "records.h"

namespace tessik {

struct Context;

// `text` has no blanks.  With `strict` an undefined name is an error; without
// it the whole expression gets the forward-reference guess.
uint16_t get_expression(Context& ctx, const char* text, bool strict);

// One numeric constant: "$hex", "~binary" or decimal.
int32_t convert_number(Context& ctx, const char* text);

// Copies the name (letters, digits, "_", "?", "@") at `text`, upper-cased,
// into `out`; returns its length (0 when `text` does not start a name).
size_t copy_name(const char* text, std::string& out);

// find_symbol for use as a value: a macro name or a mnemonic is an error.
Symbol* find_address_symbol(Context& ctx, const std::string& name);

// Evaluates translated text (decimal operands and one-character operators).
int32_t expr_evaluate(Context& ctx, const char* translated);

}  // namespace tessik
