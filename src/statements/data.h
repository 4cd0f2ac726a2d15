// The data directives: .BYTE, .CBYTE, .SBYTE, .WORD, .DBYTE and .FLOAT,
// and what they share (the list items, the operand text, the trace lines).
#pragma once

#include <cstddef>

namespace tessik {

struct Context;

// Directive index DIR_BYTE, DIR_CBYTE or DIR_SBYTE.
int emit_byte_list(Context& ctx, int directive);
// Directive index DIR_DBYTE or DIR_WORD.
int emit_word_list(Context& ctx, int directive);
int emit_float_list(Context& ctx);
// One .FLOAT item: six bytes of the BCD format.
void convert_float(Context& ctx, const char* item);

// Cuts the next comma-separated item of `text` into `out` (capacity `cap`);
// returns the number of characters of `text` consumed.
size_t get_list_item(const char* text, char* out, size_t cap);

// Copies the rest of the statement (comment already removed by the scanner)
// into `out` without its leading and trailing blanks.
void take_data_operands(Context& ctx, char* out, size_t cap);

// Prints the current trace line and empties it.  The first line of a
// statement carries the source line after a blank; `source_printed` tracks
// that across the statement.
void print_data_trace(Context& ctx, bool& source_printed);

}  // namespace tessik
