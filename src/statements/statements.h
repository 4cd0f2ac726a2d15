// Statement dispatch, directives, the instruction encoder and the data
// directives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records.h"
#include "util/text.h"

namespace tessik {

struct Context;

extern const char* const kMnemonicNames[MNEMONIC_COUNT];
extern const char* const kDirectiveNames[DIRECTIVE_COUNT];

// The 13 addressing modes, in the column order of opcode_table.
enum AddressingMode : int {
  MODE_IMPLIED,
  MODE_ACCUMULATOR,
  MODE_IMMEDIATE,
  MODE_ZERO_PAGE,
  MODE_ZERO_PAGE_X,
  MODE_ZERO_PAGE_Y,
  MODE_INDEXED_INDIRECT,   // (zero page,X)
  MODE_INDIRECT_INDEXED,   // (zero page),Y
  MODE_ABSOLUTE_X,
  MODE_ABSOLUTE_Y,
  MODE_ABSOLUTE,
  MODE_INDIRECT,           // (absolute), JMP only
  MODE_RELATIVE,
  ADDRESSING_MODE_COUNT
};
constexpr uint16_t OPCODE_NONE = 0xFFFF;
constexpr int MNEMONIC_JMP = 30;
constexpr int MNEMONIC_JSR = 31;

// Opcode byte of each mnemonic in each mode, OPCODE_NONE where there is none.
extern const uint16_t opcode_table[MNEMONIC_COUNT][ADDRESSING_MODE_COUNT];
// Whether the rest of the line is always the operand (else the mnemonic has
// an implied or accumulator form).
extern const bool operand_required[MNEMONIC_COUNT];

inline bool is_branch(int mnemonic) {
  return opcode_table[mnemonic][MODE_RELATIVE] != OPCODE_NONE;
}

// Statement state that must outlive a pass.
struct StmtState {
  std::string scratch_name;  // names read out of an operand
};

int assemble_statement(Context& ctx, char* word);
int process_statement(Context& ctx, Symbol* sym);
// Carries out the directive of the given index.
void run_directive(Context& ctx, int index);
void skip_conditional(Context& ctx);
void include_binary(Context& ctx, const char* name);

int assemble_instruction(Context& ctx, const Symbol* opcode);
int encode_operand(Context& ctx, const Symbol* opcode, char* operand);
int encode_implied(Context& ctx, const Symbol* opcode);
void emit_opcode(Context& ctx, uint16_t entry);
uint8_t get_immediate_byte(Context& ctx, const char* text);

int emit_byte_list(Context& ctx, int directive);
int emit_word_list(Context& ctx, int directive);
// Cuts the next comma-separated item of `text` into `out` (capacity `cap`);
// returns the number of characters of `text` consumed.
size_t get_list_item(const char* text, char* out, size_t cap);
void put_word(Context& ctx, uint16_t value, bool high_first);

int emit_float_list(Context& ctx);
void convert_float(Context& ctx, const char* item);

// --- Shared by the statement processor and label definition -------------

// The result of evaluating an operand.  `guessed` is set when the value is
// not the real one yet: an undefined name got the forward-reference guess,
// or the expression used a symbol whose own value is still such a guess.
struct Evaluation {
  uint16_t value = 0;
  bool guessed = false;
};
// Evaluates blank-free `text`.  Without `strict`, a guess replaces the value;
// with it, the value stays and `guessed` only tells that it is unreliable.
Evaluation evaluate(Context& ctx, const char* text, bool strict);
// The rest of the line, blank-free, evaluated as a value: leniently in a
// sizing pass, strictly in the emitting pass.
Evaluation evaluate_rest(Context& ctx);
// Stores an evaluated value in an equate or transitory equate and runs the
// zero-page check.  A guess is noted instead of checked; with
// `count_unresolved` it also asks for another sizing pass when the symbol
// was referred to before this definition.
void assign_value(Context& ctx, Symbol* sym, const Evaluation& e, bool count_unresolved);

// Marks the symbol as met in this pass; true when it had not been yet.
bool first_meeting(Context& ctx, Symbol* sym);
void note_guess(Context& ctx, const Symbol* sym, bool guessed);
bool is_guessed(const Context& ctx, const Symbol* sym);

// Reports a message naming a symbol; like the other symbol messages of the
// statements it is cut to 79 characters.
void report_symbol_message(Context& ctx, const char* format, std::string_view name, int severity);

bool is_placeholder(const Symbol* sym);
// Records that a global label took over the placeholder `sym` of an
// expansion label of its name.
void adopt_placeholder(Context& ctx, const Symbol* sym);

}  // namespace tessik
