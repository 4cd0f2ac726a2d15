// Definition of new labels, equates and transitory equates, with local
// regions and the labels of macro expansions.
#include "symbols/labels.h"

#include <cstring>

#include "context.h"

namespace tessik {

namespace {

void check_label_name(Context& ctx, const char* word) {
  if (!(word[0] == '?' || word[0] == '@' || is_letter(word[0])))
    fatal_error(ctx, "Illegal label name, must start with '@','?', or a letter.");
  const char* c = word;
  while (*c && *c != '=') ++c;
  if (*c) fatal_error(ctx, "Illegal label (cannot contain '='");
}

SymbolKind kind_for(Assignment assign) {
  return assign == ASSIGN_NONE ? KIND_LABEL : assign == ASSIGN_EQUATE ? KIND_EQUATE : KIND_TRANSITORY;
}

// `sym` is what the word names now (find_symbol), if anything.
Symbol* define_global(Context& ctx, const char* word, Assignment assign, Symbol* sym) {
  uint16_t here = ctx.pass.location_counter;
  // An earlier expansion's label of this name left a placeholder; the real
  // definition takes it over, so expressions get this symbol's value.
  bool take_over = is_placeholder(sym);
  if (take_over) {
    adopt_placeholder(ctx, sym);
  } else {
    sym = new_symbol(ctx);
    qualify_name_into(ctx, word, ExpansionScope::Hidden, sym->name);
  }
  sym->kind = kind_for(assign);
  sym->value = here;
  if (assign == ASSIGN_NONE) check_zero_page(ctx, sym->name, here);
  if (!take_over) add_symbol(ctx, sym);
  return sym;
}

// Makes the plain name known outside the expansion, unless it already is.
// A local name gets none: outside the expansion ?X names a label of the
// region, and a reference to one that does not exist must stay an error.
void add_placeholder(Context& ctx, const char* word) {
  if (word[0] == '?' || find_symbol(ctx, word, true)) return;
  Symbol* placeholder = new_symbol(ctx);
  qualify_name_into(ctx, word, ExpansionScope::Hidden, placeholder->name);
  placeholder->kind = KIND_MACRO_LABEL;
  placeholder->value = ctx.pass.location_counter;
  add_symbol(ctx, placeholder);
}

Symbol* define_in_expansion(Context& ctx, const char* word, Assignment assign) {
  uint16_t here = ctx.pass.location_counter;
  Symbol* sym = new_symbol(ctx);
  qualify_name_into(ctx, word, ExpansionScope::Visible, sym->name);  // =nnnn_MACRO=name
  sym->plain_name = int(sym->name.find('=', 1) + 1);
  sym->value = here;
  if (assign == ASSIGN_TRANSITORY) {
    sym->kind = KIND_MACRO_TRANSITORY;
  } else if (assign == ASSIGN_EQUATE) {
    warn(ctx, "Defining an equate in macro");
    // An ordinary equate under the expansion's qualified name: revisits in
    // later passes then treat it like any equate.
    sym->kind = KIND_EQUATE;
  } else {
    add_placeholder(ctx, word);
    sym->kind = KIND_MACRO_LABEL;
    check_zero_page(ctx, sym->name, here);
  }
  add_symbol(ctx, sym);
  return sym;
}

}  // namespace

void define_label(Context& ctx, char* word) { define_label(ctx, word, find_symbol(ctx, word)); }

void define_label(Context& ctx, char* word, Symbol* found) {
  if (word[0] == 'A' && word[1] == 0) fatal_error(ctx, "'A' is a reserved operand.");
  check_label_name(ctx, word);
  // A name first met in the emitting pass (its statement was skipped while
  // sizing) is created there too, so that it is never dropped.
  Assignment assign = take_assignment(ctx.input);
  Symbol* sym = ctx.macros.stack.empty() ? define_global(ctx, word, assign, found)
                                         : define_in_expansion(ctx, word, assign);
  first_meeting(ctx, sym);
  if (assign != ASSIGN_NONE) assign_value(ctx, sym, evaluate_rest(ctx), EarlierUses::AskForSettling);
}

}  // namespace tessik
