// The statement processor: dispatch of each statement by the kind of its
// first word, revisited labels and equates, transitory re-assignments and
// macro calls, and the bookkeeping that keeps the passes in agreement.
#include <cstdio>
#include <cstring>

#include "context.h"
#include "symbols/labels.h"

namespace tessik {

namespace {

// Symbol messages are formatted into 80 characters.
constexpr size_t kMessageSize = 80;

// The name a message shows: copied, because reading the rest of the line
// overwrites the scanner's buffer that holds the statement's word.
struct ShownName {
  char text[kMessageSize];
  explicit ShownName(std::string_view name) {
    size_t n = name.size() < sizeof text - 1 ? name.size() : sizeof text - 1;
    std::memcpy(text, name.data(), n);
    text[n] = 0;
  }
};

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '?' || c == '@';
}
bool is_alnum(char c) { return (c >= '0' && c <= '9') || is_name_start(c); }

// The first symbol named in `text` whose value is still a guess.  Numbers,
// character constants and dot-operators are stepped over; only names are
// looked up.
const Symbol* first_guessed_symbol(Context& ctx, const char* text) {
  std::string& name = ctx.stmt.scratch_name;
  for (const char* p = text; *p;) {
    char c = *p;
    if (c == '\'') {
      p += p[1] ? 2 : 1;
    } else if (c == '$' || c == '.' || (c >= '0' && c <= '9')) {
      ++p;
      while (is_alnum(*p)) ++p;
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

std::string_view plain_part(const Symbol* sym) {
  std::string_view name = sym->name;
  return sym->plain_name >= 0 ? name.substr(size_t(sym->plain_name)) : name;
}

// A symbol of the last sizing pass met again by a settling pass.
bool renewing(const Context& ctx, bool first) {
  return !ctx.pass.final_pass && ctx.stmt.settling_pass && first;
}

void report_moved(Context& ctx, const char* name) {
  report_symbol_message(ctx, "Label '%s' moved between passes.", name, SEVERITY_ERROR);
}

// A label statement met again.  Its value is the address where it stood.
void revisit_label(Context& ctx, Symbol* sym, const char* name, bool first) {
  uint16_t here = ctx.pass.location_counter;
  if (renewing(ctx, first)) {
    sym->value = here;
    check_zero_page(ctx, sym->name, here);
  } else if (!ctx.pass.final_pass) {
    // The same label again: accepted only at the same address.
    if (sym->value != here) report_symbol_message(ctx, "Symbol '%s' already defined!", name, SEVERITY_ERROR);
  } else if (first && sym->value != here) {
    // The sizing passes put the label elsewhere: the code would be shifted.
    report_moved(ctx, name);
  }
}

void revisit_label_or_equate(Context& ctx, Symbol* sym, std::string_view word) {
  ShownName name(word);
  int assign = ctx.input.assign_mode;
  bool sizing = !ctx.pass.final_pass;
  bool first = first_meeting(ctx, sym);
  bool renew = renewing(ctx, first);
  if (assign == 2) report_symbol_message(ctx, "Symbol '%s' is not a transitory equate!", name.text, SEVERITY_ERROR);
  if (sizing && !renew && sym->value > 0xFF)
    report_symbol_message(ctx, "Symbol '%s' already defined!", name.text, SEVERITY_ERROR);
  if (assign != 1) {
    if (sym->kind == KIND_LABEL) revisit_label(ctx, sym, name.text, first);
    return;
  }
  if (sym->kind == KIND_LABEL)
    report_symbol_message(ctx, "Cannot use label '%s' as an equate", name.text, SEVERITY_ERROR);
  if (renew) {
    assign_value(ctx, sym, evaluate_rest(ctx), true);
  } else if (sizing) {
    // A second definition in the same pass must not change the value.
    if (evaluate_rest(ctx).value != sym->value)
      report_symbol_message(ctx, "Symbol '%s' already defined!", name.text, SEVERITY_ERROR);
  } else if (sym->value == 0xFFFF || is_guessed(ctx, sym)) {
    assign_value(ctx, sym, evaluate_rest(ctx), false);
  } else {
    get_next_word(ctx, SCAN_REST);
  }
  ctx.input.assign_mode = 0;
}

// Every ".=" takes effect in every pass, so the sizing passes see the same
// values as the emitting pass (forward references are guesses there).
void reassign_transitory(Context& ctx, Symbol* sym, std::string_view word) {
  if (ctx.input.assign_mode != 2) {
    if (!ctx.pass.final_pass)
      report_symbol_message(ctx, "Use .= to assign '%s' new a value.", ShownName(word).text, SEVERITY_ERROR);
    return;
  }
  first_meeting(ctx, sym);
  assign_value(ctx, sym, evaluate_rest(ctx), false);
  ctx.input.assign_mode = 0;
}

void revisit_macro_symbol(Context& ctx, Symbol* sym, std::string_view word) {
  ShownName name(word);
  int assign = ctx.input.assign_mode;
  if (!ctx.pass.final_pass && assign == 1)
    report_symbol_message(ctx, "Equate '%s' defined multiple times", name.text, SEVERITY_ERROR);
  if (assign) {
    if (sym->kind == KIND_MACRO_LABEL)
      report_symbol_message(ctx, "Symbol '%s' is not a transitory equate!", name.text, SEVERITY_ERROR);
    if (assign == 2)
      assign_value(ctx, sym, evaluate_rest(ctx), false);
    else
      get_next_word(ctx, SCAN_REST);
    ctx.input.assign_mode = 0;
    return;
  }
  if (sym->kind != KIND_MACRO_LABEL || sym->plain_name < 0) return;
  bool first = first_meeting(ctx, sym);
  uint16_t here = ctx.pass.location_counter;
  if (renewing(ctx, first))
    sym->value = here;
  else if (ctx.pass.final_pass && first && sym->value != here)
    report_moved(ctx, name.text);
  // Only the placeholder takes the address: a global label of the same
  // name, defined outside the expansion, keeps its own.
  Symbol* outside = find_symbol(ctx, plain_part(sym), true);
  if (is_placeholder(outside)) outside->value = here;
  check_zero_page(ctx, sym->name, here);
}

void call_macro(Context& ctx, const Symbol* sym) {
  std::unique_ptr<MacroCall> call = start_macro_call(ctx, sym->name);
  if (!call) report_error(ctx, "Missing entry in macro table", SEVERITY_ERROR);
  get_macro_params(ctx, *call);
  push_macro_call(ctx, std::move(call));
}

void dispatch(Context& ctx, Symbol* sym, std::string_view word) {
  switch (sym->kind) {
    case KIND_OPCODE: assemble_instruction(ctx, sym); break;
    case KIND_DIRECTIVE: run_directive(ctx, sym->value); break;
    case KIND_LABEL:
    case KIND_EQUATE: revisit_label_or_equate(ctx, sym, word); break;
    case KIND_TRANSITORY: reassign_transitory(ctx, sym, word); break;
    case KIND_MACRO: call_macro(ctx, sym); break;
    case KIND_MACRO_LABEL:
    case KIND_MACRO_TRANSITORY: revisit_macro_symbol(ctx, sym, word); break;
    default: break;
  }
}

}  // namespace

void upper_case_in_place(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

bool is_placeholder(const Symbol* sym) {
  return sym && sym->kind == KIND_MACRO_LABEL && sym->plain_name < 0;
}

void report_symbol_message(Context& ctx, const char* format, std::string_view name, int severity) {
  ShownName shown(name);
  char message[kMessageSize];
  // Cutting the message to the buffer is intended.
  if (std::snprintf(message, sizeof message, format, shown.text) < 0) message[0] = 0;
  report_error(ctx, message, severity);
}

void start_statement_pass(Context& ctx) {
  StmtState& st = ctx.stmt;
  bool forgotten = !st.have_previous_pass || st.restarted;
  // The driver runs a sizing pass after a complete sizing pass only to
  // settle equates, and then keeps the symbols.
  st.settling_pass = !ctx.pass.final_pass && !forgotten && !st.previous_was_final;
  if (forgotten) {
    st.notes.clear();
    st.guessed_count = 0;
  }
  if (!ctx.pass.final_pass) st.instruction_sizes.clear();
  ++st.pass_serial;
  st.have_previous_pass = true;
  st.previous_was_final = ctx.pass.final_pass != 0;
  st.restarted = false;
  st.instruction_ordinal = 1;
}

bool first_meeting(Context& ctx, const Symbol* sym) {
  // Only the passes that keep the symbols of an earlier one tell a first
  // meeting from a second; a fresh sizing pass defines every symbol itself.
  if (!ctx.pass.final_pass && !ctx.stmt.settling_pass) return true;
  SymbolNote& note = ctx.stmt.notes[sym];
  bool first = note.pass != ctx.stmt.pass_serial;
  note.pass = ctx.stmt.pass_serial;
  return first;
}

void note_guess(Context& ctx, const Symbol* sym, bool guessed) {
  StmtState& st = ctx.stmt;
  if (!guessed) {
    if (st.guessed_count == 0) return;  // nothing to forget
    auto it = st.notes.find(sym);
    if (it == st.notes.end() || !it->second.guessed) return;
    it->second.guessed = false;
    --st.guessed_count;
    return;
  }
  SymbolNote& note = st.notes[sym];
  if (!note.guessed) ++st.guessed_count;
  note.guessed = true;
}

bool is_guessed(const Context& ctx, const Symbol* sym) {
  if (ctx.stmt.guessed_count == 0) return false;
  auto it = ctx.stmt.notes.find(sym);
  return it != ctx.stmt.notes.end() && it->second.guessed;
}

Evaluation evaluate(Context& ctx, const char* text, bool strict) {
  Evaluation e;
  e.value = get_expression(ctx, text, strict);
  e.guessed = ctx.pass.expression_guessed;
  // A value computed from a guessed symbol is itself a guess.
  if (!e.guessed && ctx.stmt.guessed_count && !ctx.pass.final_pass) {
    if (const Symbol* sym = first_guessed_symbol(ctx, text)) {
      e.guessed = true;
      if (!strict) e.value = guess_for(ctx, sym);
    }
  }
  return e;
}

Evaluation evaluate_rest(Context& ctx) {
  char* rest = get_next_word(ctx, SCAN_REST);
  remove_blanks(rest);
  return evaluate(ctx, rest, ctx.pass.final_pass != 0);
}

void assign_value(Context& ctx, Symbol* sym, const Evaluation& e, bool count_unresolved) {
  sym->value = e.value;
  if (!ctx.pass.final_pass && e.guessed) {
    // A guess says nothing about zero page: the check waits for the value.
    note_guess(ctx, sym, true);
    // References before this line used the guess too; another sizing pass
    // gives them the value.
    if (count_unresolved && find_forward_ref(ctx, sym->name)) ++ctx.pass.unresolved_equates;
    return;
  }
  note_guess(ctx, sym, false);
  check_zero_page(ctx, sym->name, e.value);
}

int assemble_statement(Context& ctx, char* word) {
  if (ctx.stmt.instruction_ordinal == 0) start_statement_pass(ctx);
  upper_case_in_place(word);
  Symbol* sym = find_symbol(ctx, word);
  if (!sym || is_placeholder(sym))
    define_label(ctx, word);
  else
    dispatch(ctx, sym, word);
  if (ctx.pass.resize_pending) ctx.stmt.restarted = true;
  return 1;
}

int process_statement(Context& ctx, Symbol* sym) {
  dispatch(ctx, sym, plain_part(sym));
  return 1;
}

}  // namespace tessik
