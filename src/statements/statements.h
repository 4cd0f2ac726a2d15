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
#include "expr/expr.h"
#include "passes/memory.h"
#include "statements/forms.h"
#include "statements/keywords.h"
#include "statements/opcodes.h"
#include "util/text.h"

namespace tessik {

struct Context;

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

int emit_byte_list(Context& ctx, int directive);
int emit_word_list(Context& ctx, int directive);
// Cuts the next comma-separated item of `text` into `out` (capacity `cap`);
// returns the number of characters of `text` consumed.
size_t get_list_item(const char* text, char* out, size_t cap);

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
Evaluation evaluate(Context& ctx, const char* text, Strictness strictness);
// How the pass evaluates operands whose value decides a size: a sizing pass
// takes an undefined name as a forward reference.
inline Strictness operand_strictness(const PassState& pass) {
  return requires_definitions(pass) ? Strictness::Strict : Strictness::Lenient;
}
// The rest of the line, blank-free, evaluated as a value: leniently in a
// sizing pass, strictly in the emitting pass.
Evaluation evaluate_rest(Context& ctx);
// Stores an evaluated value in an equate or transitory equate and runs the
// zero-page check.  A guess is noted instead of checked; with
// `count_unresolved` it also asks for another sizing pass when the symbol
// was referred to before this definition.
// Whether a guessed value of a symbol that was referred to before its
// definition asks for a settling pass.
enum class EarlierUses { AskForSettling, Ignore };
void assign_value(Context& ctx, Symbol* sym, const Evaluation& e, EarlierUses earlier);

// Marks the symbol as met in this pass; true when it had not been yet.
bool first_meeting(Context& ctx, Symbol* sym);
void note_guess(Context& ctx, const Symbol* sym);
void clear_guess(Context& ctx, const Symbol* sym);
bool is_guessed(const Context& ctx, const Symbol* sym);

// Reports a message naming a symbol; like the other symbol messages of the
// statements it is cut to 79 characters.
void report_symbol_message(Context& ctx, const char* format, std::string_view name, int severity);

// Records that a global label took over the placeholder `sym` of an
// expansion label of its name.
void adopt_placeholder(Context& ctx, const Symbol* sym);

}  // namespace tessik
