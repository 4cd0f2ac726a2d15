// Label definition: new labels, equates and transitory equates (with local
// regions and the labels of macro expansions), and the same names met
// again in later statements and passes.

#include <cstdio>
#include <cstring>
#include <string>

#include "context.h"
#include "statements/evaluate.h"
#include "statements/labels.h"

namespace tessik {

namespace {

// Symbol messages are formatted into 80 characters.
constexpr size_t kMessageSize = 80;

// The name a message shows, cut to what the message buffer can hold and
// terminated for the format.
struct ShownName {
  char text[kMessageSize];
  explicit ShownName(std::string_view name) {
    size_t n = name.size() < sizeof text - 1 ? name.size() : sizeof text - 1;
    std::memcpy(text, name.data(), n);
    text[n] = 0;
  }
};

// A symbol of the last sizing pass met again by a settling pass.
bool renewing(const Context& ctx, bool first) { return renews_symbols(ctx.pass) && first; }

void symbol_error(Context& ctx, const char* format, const Symbol* sym) {
  report_symbol_message(ctx, format, written_name(sym->name), SEVERITY_ERROR);
}

// A label statement met again.  Its value is the address where it stood.
void revisit_label(Context& ctx, Symbol* sym, bool first) {
  uint16_t here = ctx.pass.location_counter;
  if (renewing(ctx, first)) {
    sym->value = here;
    check_zero_page(ctx, sym->name, here);
  } else if (checks_layout(ctx.pass) && first && sym->value != here) {
    // The sizing passes put the label elsewhere: the code would be shifted.
    symbol_error(ctx, "Label '%s' moved between passes.", sym);
  }
}

// --warn-redefined: a second definition that the rule below accepted.
void warn_redefined(Context& ctx, const Symbol* sym) {
  if (!ctx.settings.warn_redefined) return;
  char format[kMessageSize];
  std::snprintf(format, sizeof format,
                sym->predefined ? "Symbol '%%s' is predefined with -d; keeping its value $%.2X"
                                : "Symbol '%%s' defined again; keeping its first value $%.2X",
                unsigned(sym->value));
  report_symbol_message(ctx, format, written_name(sym->name), SEVERITY_WARNING);
}

void revisit_label_or_equate(Context& ctx, Symbol* sym) {
  Assignment assign = take_assignment(ctx.input);
  bool sizing = defines_symbols(ctx.pass);
  // A predefinition stands for the first definition: the source's own
  // definition of its name is always a second one.
  bool first = first_meeting(ctx, sym) && !sym->predefined;
  bool renew = renewing(ctx, first);
  // A label or equate defined again in a sizing pass is refused when its
  // first value lies above $FF; otherwise it is accepted and the first
  // value stays (programs rely on it for small constants defined twice).
  bool second = sizing && !renew;
  // Also in the emitting pass (where only a line that sizing skipped can
  // get here): the assignment would otherwise be dropped without a word.
  if (assign == ASSIGN_TRANSITORY) symbol_error(ctx, "Symbol '%s' is not a transitory equate!", sym);
  if (second && sym->value > 0xFF) symbol_error(ctx, "Symbol '%s' already defined!", sym);
  // A predefinition counts as a first definition of either kind.
  if (assign == ASSIGN_EQUATE && sym->kind == KIND_LABEL && !sym->predefined)
    symbol_error(ctx, "Cannot use label '%s' as an equate", sym);
  if (second) warn_redefined(ctx, sym);
  if (assign != ASSIGN_EQUATE) {
    if (sym->kind == KIND_LABEL) revisit_label(ctx, sym, first);
    return;
  }
  if (renew)
    assign_value(ctx, sym, evaluate_rest(ctx), EarlierUses::AskForSettling);
  else if (!sizing && first && (sym->value == 0xFFFF || is_guessed(ctx, sym)))
    assign_value(ctx, sym, evaluate_rest(ctx), EarlierUses::Ignore);
  else
    rest_of_line(ctx);
}

// Every ".=" takes effect in every pass, so the sizing passes see the same
// values as the emitting pass (forward references are guesses there).
void reassign_transitory(Context& ctx, Symbol* sym) {
  if (take_assignment(ctx.input) != ASSIGN_TRANSITORY) {
    if (defines_symbols(ctx.pass)) symbol_error(ctx, "Use .= to assign '%s' new a value.", sym);
    return;
  }
  first_meeting(ctx, sym);
  assign_value(ctx, sym, evaluate_rest(ctx), EarlierUses::Ignore);
}

void revisit_macro_symbol(Context& ctx, Symbol* sym) {
  Assignment assign = take_assignment(ctx.input);
  if (defines_symbols(ctx.pass) && assign == ASSIGN_EQUATE)
    symbol_error(ctx, "Equate '%s' defined multiple times", sym);
  if (assign != ASSIGN_NONE) {
    if (sym->kind == KIND_MACRO_LABEL) symbol_error(ctx, "Symbol '%s' is not a transitory equate!", sym);
    if (assign == ASSIGN_TRANSITORY)
      assign_value(ctx, sym, evaluate_rest(ctx), EarlierUses::Ignore);
    else
      rest_of_line(ctx);
    return;
  }
  // A transitory equate met alone is no label: it gives nobody an address.
  if (sym->kind != KIND_MACRO_LABEL || sym->plain_name < 0) return;
  bool first = first_meeting(ctx, sym);
  uint16_t here = ctx.pass.location_counter;
  if (renewing(ctx, first))
    sym->value = here;
  else if (checks_layout(ctx.pass) && first && sym->value != here)
    symbol_error(ctx, "Label '%s' moved between passes.", sym);
  // Only the placeholder takes the address: a global label of the same
  // name, defined outside the expansion, keeps its own.
  std::string_view plain = std::string_view(sym->name).substr(size_t(sym->plain_name));
  Symbol* outside = find_symbol(ctx, plain, ExpansionScope::Hidden);
  if (is_placeholder(outside)) outside->value = here;
  check_zero_page(ctx, sym->name, here);
}

}  // namespace

bool adopted_from_expansion(const Context& ctx, const Symbol* sym) {
  const PassMemory& memory = ctx.passes;
  return !memory.adopted_placeholders.empty() && !ctx.macros.stack.empty() &&
         memory.adopted_placeholders.count(sym) != 0;
}

void revisit_name(Context& ctx, Symbol* sym) {
  switch (sym->kind) {
    case KIND_LABEL:
    case KIND_EQUATE: revisit_label_or_equate(ctx, sym); break;
    case KIND_TRANSITORY: reassign_transitory(ctx, sym); break;
    case KIND_MACRO_LABEL:
    case KIND_MACRO_TRANSITORY: revisit_macro_symbol(ctx, sym); break;
    default: break;
  }
}

namespace {

void check_label_name(Context& ctx, const char* word) {
  if (!(word[0] == '?' || word[0] == '@' || is_letter(word[0])))
    fatal_error(ctx, "Illegal label name, must start with '@','?', or a letter.");
  if (std::strchr(word, '=')) fatal_error(ctx, "Illegal label (cannot contain '='");
}

// Names the new symbol with the qualified form of `word`.
void name_qualified(Context& ctx, Symbol* sym, const char* word, ExpansionScope scope) {
  std::string& name = ctx.symbols.defined;
  qualify_name_into(ctx, word, scope, name);
  name_symbol(ctx, sym, name);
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
    name_qualified(ctx, sym, word, ExpansionScope::Hidden);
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
  name_qualified(ctx, placeholder, word, ExpansionScope::Hidden);
  placeholder->kind = KIND_MACRO_LABEL;
  placeholder->value = ctx.pass.location_counter;
  add_symbol(ctx, placeholder);
}

Symbol* define_in_expansion(Context& ctx, const char* word, Assignment assign) {
  count_expansion_symbol(ctx);
  uint16_t here = ctx.pass.location_counter;
  Symbol* sym = new_symbol(ctx);
  name_qualified(ctx, sym, word, ExpansionScope::Visible);  // =nnnn_MACRO=name
  sym->plain_name = int16_t(plain_name_offset(sym->name));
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

void adopt_placeholder(Context& ctx, const Symbol* sym) { ctx.passes.adopted_placeholders.insert(sym); }

void report_symbol_message(Context& ctx, const char* format, std::string_view name, int severity) {
  ShownName shown(name);
  char message[kMessageSize];
  // Cutting the message to the buffer is intended.
  if (std::snprintf(message, sizeof message, format, shown.text) < 0) message[0] = 0;
  report_error(ctx, message, severity);
}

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
