// Macro definitions and expansion frames.  An expansion needs no recursion
// in the assembler: a call pushes a frame and the word scanner takes its
// next lines from the innermost frame until the body is used up.
#include "macros/macros.h"

#include <cctype>
#include <cstring>

#include "context.h"
#include "macros/capture.h"

namespace tessik {
namespace {

constexpr ForbiddenWord kMacroForbidden[] = {{".MACRO", "No nested macro definitions."}};
constexpr BodyRules kMacroRules = {".ENDM", "Unterminated Macro", kMacroForbidden, 1,
                                   "Words after the macro name ignored."};

// Reads the macro's name: the next word, which may stand on a later line.
std::string read_macro_name(Context& ctx) {
  const char* word = next_word(ctx);
  if (!word) fatal_error(ctx, "No macro name specified.");
  std::string name = upper_cased(word);
  if (ctx.macros.watcher) [[unlikely]] ctx.macros.watcher->macro_named(ctx, name, current_place(ctx));
  return name;
}

// A name already in the symbol table cannot become a macro.
void check_macro_name(Context& ctx, const std::string& name, const Symbol* sym) {
  if (!sym) return;
  if (sym->kind == KIND_OPCODE) fatal_error(ctx, "Cannot use opcode as macro name.\n");
  if (sym->kind == KIND_MACRO) fatal_errorf(ctx, "Macro '%s' already defined.\n", name.c_str());
  fatal_errorf(ctx, "Invalid macro name '%s', name already in use.\n", name.c_str());
}

// A later sizing pass of the same run (no restart in between) meets a
// definition that an earlier pass already stored; it is not a second one.
bool stored_by_earlier_pass(Context& ctx, const std::string& name, const Symbol* sym) {
  if (!sym || sym->kind != KIND_MACRO) return false;
  auto it = ctx.macros.by_name.find(name);
  return it != ctx.macros.by_name.end() && it->second.defined_in_pass != ctx.macros.pass_serial;
}


// The capture's verdict on the first word of a line.
enum class FirstWord { Body, End };

FirstWord classify_first_word(Context& ctx, const BodyRules& rules, const char* word) {
  if (equals_ignoring_case(word, rules.end_word)) return FirstWord::End;
  for (size_t i = 0; i < rules.forbidden_count; ++i)
    if (equals_ignoring_case(word, rules.forbidden[i].word)) fatal_error(ctx, rules.forbidden[i].message);
  return FirstWord::Body;
}

// The words after the name or count.  There are no named parameters, and
// storing them as a body line would store the opening directive itself, so
// they are ignored; but the first of them is tested like the first word of
// a body line, so the end word there closes an empty block.
FirstWord read_opening_line(Context& ctx, const BodyRules& rules, ExtraWords extra) {
  const char* word = word_on_line(ctx);
  if (!word || !*word) return FirstWord::Body;
  FirstWord kind = classify_first_word(ctx, rules, word);
  if (kind != FirstWord::Body) return kind;
  rest_of_line(ctx);
  if (extra == ExtraWords::Warn) warn(ctx, rules.words_ignored);
  return FirstWord::Body;
}

}  // namespace

void MacroBody::add(const char* line) {
  lines.add_line(line, std::strlen(line));
  substitutes.push_back(std::strchr(line, '%') != nullptr);
}

void MacroBody::add_blank() {
  lines.add_empty_line();
  substitutes.push_back(false);
}

void capture_body(Context& ctx, const BodyRules& rules, MacroDef* def, ExtraWords extra) {
  FirstWord kind = read_opening_line(ctx, rules, extra);
  while (kind == FirstWord::Body) {
    const char* word = next_word(ctx);
    if (!word) fatal_error(ctx, rules.unterminated);
    kind = classify_first_word(ctx, rules, word);
    if (kind != FirstWord::Body) break;
    if (def) {
      def->body.add(current_line(ctx));
      if (ctx.macros.records_places) def->places.push_back(current_place(ctx));
    }
    rest_of_line(ctx);
  }
  // The first words of the captured lines may have been followed by "=";
  // that belongs to no statement.  Words after the end word on its line
  // are read as the next statement.
  take_assignment(ctx.input);
}

void define_macro(Context& ctx) {
  std::string name = read_macro_name(ctx);
  Symbol* sym = find_symbol(ctx, name);
  if (stored_by_earlier_pass(ctx, name, sym)) {
    capture_body(ctx, kMacroRules, nullptr, ExtraWords::Quiet);
    return;
  }
  check_macro_name(ctx, name, sym);

  auto def = std::make_unique<MacroDef>();
  def->name = name;
  enter_symbol(ctx, name, KIND_MACRO, 0);
  capture_body(ctx, kMacroRules, def.get(), ExtraWords::Warn);
  // The frame is popped when its last line is taken; this blank last line
  // lets every real line be assembled while the frame is still active.
  append_closing_line(ctx, *def);
  ctx.macros.by_name[name] = MacroEntry{def.get(), ctx.macros.pass_serial, 0};
  ctx.macros.macro_list.push_back(std::move(def));
}

// The final pass keeps the definition of the sizing pass and only skips the
// text, by the same first-word rule as the capture (a body line such as
// "EXIT .ENDM" ends neither).  Input that ends before the .ENDM is the
// capture's "Unterminated Macro" error, never a hang.
void skip_macro_body(Context& ctx) {
  read_macro_name(ctx);
  capture_body(ctx, kMacroRules, nullptr, ExtraWords::Quiet);
}

MacroDef* find_macro(Context& ctx, std::string_view name) {
  auto it = ctx.macros.by_name.find(name);
  return it == ctx.macros.by_name.end() ? nullptr : it->second.def;
}

std::unique_ptr<MacroCall> start_macro_call(Context& ctx, std::string_view name) {
  MacroDef* def = find_macro(ctx, name);
  if (!def) return nullptr;
  std::unique_ptr<MacroCall> call;
  std::vector<std::unique_ptr<MacroCall>>& spare = ctx.macros.spare_calls;
  if (spare.empty()) {
    call = std::make_unique<MacroCall>();
  } else {
    call = std::move(spare.back());
    spare.pop_back();
  }
  call->def = def;
  return call;
}

// A parameter followed by "=" (as in "M X=1") sets the scanner's assignment
// mode; it belongs to no statement, and left standing it would turn the
// first label of the body into an equate.
void get_macro_params(Context& ctx, MacroCall& call) {
  split_argument_commas(ctx);
  for (;;) {
    const char* word = word_on_line(ctx);
    if (!word || !*word) break;
    call.params.emplace_back(word);
  }
  take_assignment(ctx.input);
}

// Each expansion keeps the number its own call received, so a macro that
// calls itself still qualifies the outer expansion's later labels with the
// outer number rather than with the count the inner call raised.  Repeat
// frames number each repetition as it starts (read_macro_line).
void push_macro_call(Context& ctx, std::unique_ptr<MacroCall> call) {
  if (ctx.macros.stack.size() >= MAX_MACRO_NESTING) fatal_error(ctx, "Macro nesting too deep.");
  MacroDef* def = call->def;
  if (!def->is_repeat) {
    auto it = ctx.macros.by_name.find(def->name);
    int calls = it != ctx.macros.by_name.end() ? ++it->second.calls : def->call_count + 1;
    def->call_count = int16_t(calls);
    call->call_number = calls;
    if (ctx.macros.watcher) [[unlikely]] ctx.macros.watcher->macro_called(ctx, *def, current_place(ctx));
  }
  ctx.macros.stack.push_back(std::move(call));
  sync_expansion_scope(ctx);
}

void sync_expansion_scope(Context& ctx) {
  if (ctx.macros.stack.empty()) return leave_expansions(ctx);
  const MacroCall& call = *ctx.macros.stack.back();
  enter_expansion(ctx, call.def->name, call.call_number, call.def->is_repeat ? call.first_number : 0);
}

namespace {

// What a message about the expansions' work calls the outermost one: the
// statement of the file that started them all.
std::string outermost_expansion(const Context& ctx) {
  const MacroDef& def = *ctx.macros.stack.front()->def;
  return def.is_repeat ? "repeat block" : "macro '" + def.name + "'";
}

// Out of line: reached once per run at most.
[[gnu::noinline, noreturn]] void too_many_lines(Context& ctx) {
  fatal_errorf(ctx, "Expansion of %s too large: more than %llu lines expanded in this run.",
               outermost_expansion(ctx).c_str(), static_cast<unsigned long long>(ctx.settings.limits.expanded_lines));
}

}  // namespace

void count_expansion_symbol(Context& ctx) {
  if (++ctx.macros.symbols_made <= ctx.settings.limits.expansion_symbols) [[likely]] return;
  fatal_errorf(ctx, "Expansion of %s makes too many labels: more than %llu in this run.",
               outermost_expansion(ctx).c_str(),
               static_cast<unsigned long long>(ctx.settings.limits.expansion_symbols));
}

bool read_macro_line(Context& ctx, char* line, bool substitute, LineStart& start) {
  if (++ctx.macros.lines_expanded > ctx.settings.limits.expanded_lines) [[unlikely]] too_many_lines(ctx);
  MacroCall& call = *ctx.macros.stack.back();
  MacroDef& def = *call.def;
  if (def.is_repeat && call.current == 0) {
    call.call_number = ++ctx.macros.repeat_calls;
    if (call.first_number == 0) call.first_number = call.call_number;
    sync_expansion_scope(ctx);
  }
  line[0] = 0;
  start = LineStart();
  bool changed = false;
  if (call.current < def.body.size()) {
    def.body.lines.read(call.line_pos, start);
    if (def.body.substitutes[call.current]) {
      SourceLines::put_together(start, line);
      start = LineStart();
      if (substitute) changed = substitute_params(ctx, call, line);
    }
    ++call.current;
  }
  if (call.current < def.body.size()) return changed;
  if (def.is_repeat && --def.count > 0) {
    call.current = 0;
    call.line_pos = 0;
    return changed;
  }
  // Popping releases the parameters, and a repeat block's definition; a
  // macro call's frame is kept for the next call.
  std::unique_ptr<MacroCall> done = std::move(ctx.macros.stack.back());
  ctx.macros.stack.pop_back();
  sync_expansion_scope(ctx);
  if (done->def->is_repeat) {
    free_macro_call(std::move(done));
    return changed;
  }
  done->def = nullptr;
  done->params.clear();
  done->current = 0;
  done->line_pos = 0;
  done->call_number = 0;
  ctx.macros.spare_calls.push_back(std::move(done));
  return changed;
}

void free_macro_call(std::unique_ptr<MacroCall> call) { call.reset(); }

void append_closing_line(Context& ctx, MacroDef& def) {
  def.body.add_blank();
  if (ctx.macros.records_places) def.places.push_back(current_place(ctx));  // the line of the end word
}

// A macro frame numbers its call when it is pushed, a repeat frame each
// repetition as it begins: a frame without a number has handed out nothing.
SourcePlace last_line_place(Context& ctx, size_t index) {
  const MacroCall& call = *ctx.macros.stack[index];
  const std::vector<SourcePlace>& places = call.def->places;
  bool started = call.current > 0 || (call.def->is_repeat && call.call_number > 0);
  if (!started || places.empty()) return call_place(ctx, index);
  // A repeat frame that has begun its next repetition last handed out the
  // last line of the one before.
  return places[call.current > 0 ? call.current - 1 : places.size() - 1];
}

SourcePlace call_place(Context& ctx, size_t index) {
  const MacroCall& call = *ctx.macros.stack[index];
  if (call.def->is_repeat) return call.opened_at;
  return place_at_depth(ctx, index);
}

void discard_macro_stack(Context& ctx) {
  ctx.macros.stack.clear();
  leave_expansions(ctx);
}

void forget_macros(Context& ctx) {
  // Frames refer to definitions; none may outlive them.
  discard_macro_stack(ctx);
  ctx.macros.by_name.clear();
  ctx.macros.macro_list.clear();
}

// Every pass numbers the calls of each macro, and the repetitions of all
// repeat blocks, from 1 again, so qualified labels agree between passes.
void reset_macro_counts(Context& ctx) {
  for (auto& [name, entry] : ctx.macros.by_name) {
    entry.calls = 0;
    entry.def->call_count = 0;
  }
  ctx.macros.repeat_calls = 0;
  ++ctx.macros.pass_serial;
}

}  // namespace tessik
