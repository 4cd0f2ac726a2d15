// The statement processor: dispatch of each statement by the kind of its
// first word, revisited labels and equates, transitory re-assignments and
// macro calls, and the bookkeeping that keeps the passes in agreement.
#include <cstdio>
#include <cstring>
#include <string>

#include "context.h"
#include "symbols/labels.h"
#include "symbols/lookup.h"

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

// A symbol of the last sizing pass met again by a settling pass.
bool renewing(const Context& ctx, bool first) { return renews_symbols(ctx.pass) && first; }

// The name as the source wrote it: the expansion prefix "=nnnn_M=" is
// dropped and a local "=n=X" shows as "?X".  The stored qualified forms
// mean nothing to the person reading the message.
std::string written_name(std::string_view stored) {
  if (stored.empty() || stored[0] != '=') return std::string(stored);
  size_t second = stored.find('=', 1);
  if (second == std::string_view::npos) return std::string(stored);
  std::string_view head = stored.substr(1, second - 1);
  bool region = !head.empty() && head.find_first_not_of("0123456789") == std::string_view::npos;
  std::string_view rest = stored.substr(second + 1);
  if (region) return "?" + std::string(rest);
  return written_name(rest);
}

void symbol_error(Context& ctx, const char* format, const Symbol* sym) {
  report_symbol_message(ctx, format, written_name(sym->name), SEVERITY_ERROR);
}

// A label statement met again.  Its value is the address where it stood.
void revisit_label(Context& ctx, Symbol* sym, bool first) {
  uint16_t here = ctx.pass.location_counter;
  if (renewing(ctx, first)) {
    sym->value = here;
    check_zero_page(ctx, sym->name, here);
  } else if (defines_symbols(ctx.pass)) {
    // The same label again: accepted only at the same address.
    if (sym->value != here) symbol_error(ctx, "Symbol '%s' already defined!", sym);
  } else if (first && sym->value != here) {
    // The sizing passes put the label elsewhere: the code would be shifted.
    symbol_error(ctx, "Label '%s' moved between passes.", sym);
  }
}

void revisit_label_or_equate(Context& ctx, Symbol* sym) {
  Assignment assign = take_assignment(ctx.input);
  bool sizing = defines_symbols(ctx.pass);
  bool first = first_meeting(ctx, sym);
  bool renew = renewing(ctx, first);
  // Also in the emitting pass (where only a line that sizing skipped can
  // get here): the assignment would otherwise be dropped without a word.
  if (assign == ASSIGN_TRANSITORY) symbol_error(ctx, "Symbol '%s' is not a transitory equate!", sym);
  if (sizing && !renew && sym->value > 0xFF) symbol_error(ctx, "Symbol '%s' already defined!", sym);
  if (assign != ASSIGN_EQUATE) {
    if (sym->kind == KIND_LABEL) revisit_label(ctx, sym, first);
    return;
  }
  if (sym->kind == KIND_LABEL) symbol_error(ctx, "Cannot use label '%s' as an equate", sym);
  if (renew) {
    assign_value(ctx, sym, evaluate_rest(ctx), EarlierUses::AskForSettling);
  } else if (sizing) {
    // A second definition in the same pass must not change the value.
    if (evaluate_rest(ctx).value != sym->value) symbol_error(ctx, "Symbol '%s' already defined!", sym);
  } else if (sym->value == 0xFFFF || is_guessed(ctx, sym)) {
    assign_value(ctx, sym, evaluate_rest(ctx), EarlierUses::Ignore);
  } else {
    rest_of_line(ctx);
  }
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

void call_macro(Context& ctx, const Symbol* sym) {
  std::unique_ptr<MacroCall> call = start_macro_call(ctx, sym->name);
  if (!call) fatal_error(ctx, "Missing entry in macro table");
  get_macro_params(ctx, *call);
  push_macro_call(ctx, std::move(call));
}

// Inside an expansion, a label of the body whose plain name a global label
// took over (see define_label) is still the expansion's own new label, as
// it was while the placeholder stood: the global one is not redefined.
bool adopted_from_expansion(const Context& ctx, const Symbol* sym) {
  const PassMemory& memory = ctx.passes;
  return !memory.adopted_placeholders.empty() && !ctx.macros.stack.empty() &&
         memory.adopted_placeholders.count(sym) != 0;
}

// Upper-cases the word just scanned, when it has 1 to 8 characters, 8
// bytes at a time: read from the line it was copied from (reading the word
// buffer would wait for the scanner's byte stores), written back with zeros
// behind it (an 8-character word keeps the terminator the scanner wrote).
// Gives its characters as a word and its length; false (nothing done) for
// any other word.
bool upper_case_short_word(InputState& in, uint64_t& key, size_t& length) {
  if (in.word_length - 1 >= 8) return false;
  length = in.word_length;
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  uint64_t w;
  std::memcpy(&w, in.line_buffer + in.word_start, 8);
  w &= ~uint64_t(0) >> (64 - 8 * length);
  // Bytes from 'a' to 'z' lose 0x20; other bytes, and those with the high
  // bit set, stay.
  uint64_t low7 = w & ~kHigh;
  uint64_t at_least_a = low7 + (0x80 - 'a') * kOnes;
  uint64_t above_z = low7 + (0x80 - 'z' - 1) * kOnes;
  uint64_t lower = at_least_a & ~above_z & ~w & kHigh;
  w -= lower >> 2;
  std::memcpy(in.word_buffer, &w, 8);
  key = w;
  return true;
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

bool first_meeting(Context& ctx, Symbol* sym) {
  // Every pass has a number of its own, so a mark left by an earlier pass,
  // or by the previous life of a recycled symbol, never counts.
  bool first = sym->defined_pass != ctx.pass.pass_number;
  sym->defined_pass = ctx.pass.pass_number;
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
  Evaluation e;
  e.value = get_expression(ctx, text, strictness);
  e.guessed = ctx.pass.expression_guessed;
  // A value computed from a guessed symbol is itself a guess.
  if (!e.guessed && !ctx.passes.guessed.empty() && defines_symbols(ctx.pass)) {
    if (const Symbol* sym = first_guessed_symbol(ctx, text)) {
      e.guessed = true;
      if (strictness == Strictness::Lenient) e.value = guess_for(ctx, sym);
    }
  }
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

int assemble_statement(Context& ctx, char* word) {
  // Upper case in place, and the first 8 characters as a word.
  size_t length = 0;
  uint64_t key = 0;
  if (word != ctx.input.word_buffer || !upper_case_short_word(ctx.input, key, length)) {
    for (char* c = word; *c; ++c, ++length) {
      *c = to_upper(*c);
      if (length < 8) key |= uint64_t(static_cast<unsigned char>(*c)) << (8 * length);
    }
  }
  std::string_view name(word, length);
  Symbol* sym = length - 1 < 8 ? lookup_short_symbol(ctx, name, key) : lookup_symbol(ctx, name);
  if (!sym || is_placeholder(sym) || adopted_from_expansion(ctx, sym))
    define_label(ctx, word, sym);
  else
    process_statement(ctx, sym);
  return 1;
}

int process_statement(Context& ctx, Symbol* sym) {
  switch (sym->kind) {
    case KIND_OPCODE: assemble_instruction(ctx, sym); break;
    case KIND_DIRECTIVE: run_directive(ctx, sym->value); break;
    case KIND_LABEL:
    case KIND_EQUATE: revisit_label_or_equate(ctx, sym); break;
    case KIND_TRANSITORY: reassign_transitory(ctx, sym); break;
    case KIND_MACRO: call_macro(ctx, sym); break;
    case KIND_MACRO_LABEL:
    case KIND_MACRO_TRANSITORY: revisit_macro_symbol(ctx, sym); break;
    default: break;
  }
  return 1;
}

}  // namespace tessik
