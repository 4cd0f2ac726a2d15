// Operand values and the bookkeeping that keeps the passes in agreement
// about them: whether a value is still a forward-reference guess, which
// equates hold such a guess, and whether a symbol was met in this pass.
#pragma once

#include <cstdint>

#include "expr/expr.h"
#include "passes/memory.h"

namespace tessik {

struct Context;
struct Symbol;

// The result of evaluating an operand.  `guessed` is set when the value is
// not the real one yet: an undefined name got the forward-reference guess,
// or the expression used a symbol whose own value is still such a guess.
struct Evaluation {
  uint16_t value = 0;
  bool guessed = false;
  // The value used .DEF or .REF: the emitting pass may compute another one.
  bool may_vary = false;
};

// Evaluates blank-free `text`.  Leniently, a guess replaces the value;
// strictly, the value stays and `guessed` only tells that it is unreliable.
// The emitting pass never gets a value that rests on a guessed equate: the
// pass is given up for a settling pass first (value_rests_on_guess).  A
// placeholder's guess is the value it keeps once a sizing pass is complete.
Evaluation evaluate(Context& ctx, const char* text, Strictness strictness);

// How the pass evaluates operands whose value decides a size: a sizing pass
// takes an undefined name as a forward reference.
inline Strictness operand_strictness(const PassState& pass) {
  return requires_definitions(pass) ? Strictness::Strict : Strictness::Lenient;
}

// The rest of the line, blank-free, evaluated as a value: leniently in a
// sizing pass, strictly in the emitting pass.
Evaluation evaluate_rest(Context& ctx);

// Whether a guessed value of a symbol that was referred to before its
// definition asks for a settling pass.
enum class EarlierUses { AskForSettling, Ignore };

// Stores an evaluated value in an equate or transitory equate and runs the
// zero-page check.  A guess is noted instead of checked.
void assign_value(Context& ctx, Symbol* sym, const Evaluation& e, EarlierUses earlier);

// Marks the symbol as met in this pass; true when it had not been yet.
bool first_meeting(Context& ctx, Symbol* sym);

// Equates whose value is still a guess.
void note_guess(Context& ctx, const Symbol* sym);
void clear_guess(Context& ctx, const Symbol* sym);
bool is_guessed(const Context& ctx, const Symbol* sym);

}  // namespace tessik
