// The bookkeeping that keeps the passes in agreement about values: an
// operand's value and whether it is still a guess, equates whose value is a
// guess, and the first meeting of a symbol in a pass.
#include "statements/evaluate.h"

#include <string>

#include "context.h"
#include "passes/passes.h"

namespace tessik {

namespace {

bool is_name_start(char c) { return is_name_char(c) && !is_digit(c); }

// The first symbol named in `text` whose value is still a guess.  Numbers,
// character constants and dot-operators are stepped over; only names are
// looked up.
const Symbol* first_guessed_symbol(Context& ctx, const char* text) {
  std::string& name = ctx.stmt.scratch_name;
  for (const char* p = text; *p;) {
    char c = *p;
    if (c == '\'') {
      p += p[1] ? 2 : 1;
    } else if (c == '$' || c == '.' || is_digit(c)) {
      ++p;
      while (is_name_char(*p)) ++p;
    } else if (is_name_start(c)) {
      p += copy_name(p, name);
      const Symbol* sym = find_symbol(ctx, name);
      if (sym && is_guessed(ctx, sym)) return sym;
    } else {
      ++p;
    }
  }
  return nullptr;
}

// The guess for an expression that uses a guessed symbol: like the guess
// for an undefined name, narrow once the name is known to be zero-page.
uint16_t guess_for(Context& ctx, const Symbol* sym) {
  ForwardRef* ref = find_forward_ref(ctx, sym->name);
  return (ref && ref->zero_page) || sym->value == 0x00FF ? 0x00FF : 0xFFFF;
}

// What a value that is, or may rest on, a guess means in this pass.  Out of
// line: most programs never come here.
[[gnu::noinline]] Evaluation review_guess(Context& ctx, const char* text, Strictness strictness, Evaluation e) {
  if (e.guessed) {
    if (ctx.expr.placeholder) e.guessed = placeholder_guess_used(ctx, ctx.expr.name, e.value);
    return e;
  }
  // A value computed from a guessed symbol is itself a guess.
  if (const Symbol* sym = first_guessed_symbol(ctx, text)) {
    value_rests_on_guess(ctx, sym);
    e.guessed = true;
    if (strictness == Strictness::Lenient) e.value = guess_for(ctx, sym);
  }
  return e;
}

}  // namespace

bool first_meeting(Context&, Symbol* sym) {
  // Every pass starts with the marks cleared (reset_symbol_flags), and a
  // recycled symbol starts without one.
  bool first = !sym->met;
  sym->met = true;
  return first;
}

void note_guess(Context& ctx, const Symbol* sym) { ctx.passes.guessed.insert(sym); }

void clear_guess(Context& ctx, const Symbol* sym) {
  std::unordered_set<const Symbol*>& set = ctx.passes.guessed;
  if (!set.empty()) set.erase(sym);
}

bool is_guessed(const Context& ctx, const Symbol* sym) {
  const std::unordered_set<const Symbol*>& set = ctx.passes.guessed;
  return !set.empty() && set.count(sym) != 0;
}

Evaluation evaluate(Context& ctx, const char* text, Strictness strictness) {
  Evaluation e{get_expression(ctx, text, strictness), ctx.pass.expression_guessed, ctx.pass.expression_may_vary};
  if (e.guessed || !ctx.passes.guessed.empty()) [[unlikely]]
    return review_guess(ctx, text, strictness, e);
  return e;
}

Evaluation evaluate_rest(Context& ctx) {
  return evaluate(ctx, get_rest_blank_free(ctx), operand_strictness(ctx.pass));
}

void assign_value(Context& ctx, Symbol* sym, const Evaluation& e, EarlierUses earlier) {
  sym->value = e.value;
  if (defines_symbols(ctx.pass) && e.guessed) {
    // A guess says nothing about zero page: the check waits for the value.
    note_guess(ctx, sym);
    // References before this line used the guess too; another sizing pass
    // gives them the value.
    if (earlier == EarlierUses::AskForSettling && find_forward_ref(ctx, sym->name)) ++ctx.pass.unresolved_equates;
    return;
  }
  clear_guess(ctx, sym);
  check_zero_page(ctx, sym->name, e.value);
}

}  // namespace tessik
