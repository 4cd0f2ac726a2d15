// Statement dispatch, directives, the instruction encoder and the data
// directives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records.h"

namespace tessik {

struct Context;

extern const char* const kMnemonicNames[MNEMONIC_COUNT];
extern const char* const kDirectiveNames[DIRECTIVE_COUNT];

// Per-run statement state that must outlive a pass.
struct StmtState {
  // Sizes the sizing pass gave each instruction, by its ordinal in the pass,
  // so the emitting pass can keep them.
  std::vector<uint8_t> instruction_sizes;
  size_t instruction_ordinal = 0;
};

int assemble_statement(Context& ctx, char* word);
int process_statement(Context& ctx, Symbol* sym);
void skip_conditional(Context& ctx);
void include_binary(Context& ctx, const char* name);

int assemble_instruction(Context& ctx, const Symbol* opcode);
void remove_blanks(char* text);
uint8_t get_immediate_byte(Context& ctx, const char* text);

int emit_byte_list(Context& ctx, int directive);
int emit_word_list(Context& ctx, int directive);
// Cuts the next comma-separated item of `text` into `out` (capacity `cap`);
// returns the number of characters of `text` consumed.
size_t get_list_item(const char* text, char* out, size_t cap);
void put_word(Context& ctx, uint16_t value, bool high_first);

int emit_float_list(Context& ctx);
void convert_float(Context& ctx, const char* item);

}  // namespace tessik
