// Macro definitions, expansion frames, parameter substitution, repeat blocks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/lines.h"
#include "input/sources.h"
#include "util/text.h"

namespace tessik {

struct Context;

// A stored body.  Its lines are kept as the scanner keeps a file's lines,
// so an expansion reads a line that holds no parameter reference ("%") as a
// file line is read; the others are put together and substituted.
struct MacroBody {
  SourceLines lines;
  std::vector<uint8_t> substitutes;  // by line: it holds a "%" (a byte each: read once per line)
  size_t size() const { return substitutes.size(); }
  bool empty() const { return substitutes.empty(); }
  // A line as the scanner shows it (its line buffer, which has room behind
  // the text).
  void add(const char* line);
  // The line that holds one blank, which every body ends with.
  void add_blank();
};

// A stored macro definition, or the temporary definition of a repeat block.
struct MacroDef {
  std::string name;
  bool is_repeat = false;
  int count = 0;            // repeat blocks: repetitions still to run
  int16_t call_count = 0;   // calls so far in this pass
  MacroBody body;
  std::vector<SourcePlace> places;  // where each body line was written (when recorded)
};

// One active macro or repeat expansion.
struct MacroCall {
  MacroDef* def = nullptr;
  std::unique_ptr<MacroDef> owned_def;  // a repeat block owns its temporary definition
  std::vector<std::string> params;
  size_t current = 0;       // index of the body line read next
  size_t line_pos = 0;      // where that line lies in the body's kept lines
  int call_number = 0;      // the number this expansion qualifies its labels with
  int first_number = 0;     // a repeat frame: the call number of its first repetition
  SourcePlace opened_at;    // a repeat frame: the line of its .REPT
};

// Deepest allowed nesting of expansions: a macro that calls itself without
// a stopping condition ends here with "Macro nesting too deep." instead of
// exhausting memory.  Kept well below what the machine could hold: when
// every level defines a zero-page label referred to forward, each restart
// gets one level deeper, so the cost of reaching the limit grows with its
// square.
constexpr size_t MAX_MACRO_NESTING = 256;

// Told of the macro definitions and calls while it is attached (the
// driver attaches one only where an output needs it).
class MacroWatcher {
 public:
  virtual ~MacroWatcher() = default;
  // The .MACRO line `at` names `name` (in every pass: the emitting pass
  // skips the body it stored before).
  virtual void macro_named(Context& ctx, std::string_view name, const SourcePlace& at) = 0;
  // The line `at` calls the macro `def`.
  virtual void macro_called(Context& ctx, const MacroDef& def, const SourcePlace& at) = 0;
};

// What the lookup keeps for each stored definition.
struct MacroEntry {
  MacroDef* def = nullptr;
  unsigned defined_in_pass = 0;  // pass_serial of the pass that captured it
  int calls = 0;                 // calls in this pass (def->call_count is 16-bit)
};

struct MacroState {
  std::vector<std::unique_ptr<MacroDef>> macro_list;
  std::unordered_map<std::string, MacroEntry, NameHash, std::equal_to<>> by_name;
  std::vector<std::unique_ptr<MacroCall>> stack;  // back() is the innermost
  // Frames of finished macro calls, kept for the next calls so that a call
  // costs no allocation once their parameter lists have grown.
  std::vector<std::unique_ptr<MacroCall>> spare_calls;
  // Repetitions of all repeat blocks so far in this pass: each repetition
  // numbers its labels with the next value.
  int repeat_calls = 0;
  unsigned pass_serial = 0;  // raised at every pass start
  // The work of all expansions so far in the run, over every pass and
  // restart (bounded by RunLimits).
  uint64_t lines_expanded = 0;
  uint64_t symbols_made = 0;
  // Whether bodies keep where their lines were written (MacroDef::places,
  // MacroCall::opened_at): only outputs that name body lines need it.
  bool records_places = false;
  MacroWatcher* watcher = nullptr;  // none unless an output needs it
};

void define_macro(Context& ctx);
void skip_macro_body(Context& ctx);
std::unique_ptr<MacroCall> start_macro_call(Context& ctx, std::string_view name);
void get_macro_params(Context& ctx, MacroCall& call);
// Pushes a prepared call frame onto the stack.  The definition's call count
// is raised and the frame keeps the raised number for its labels.
void push_macro_call(Context& ctx, std::unique_ptr<MacroCall> call);
bool substitute_params(Context& ctx, const MacroCall& call, char* line);
void define_repeat(Context& ctx);
// Releases a repeat frame with its temporary definition.
void free_macro_call(std::unique_ptr<MacroCall> call);
// Appends the blank line that ends every body (see define_macro), placed at
// the line of the end word.
void append_closing_line(Context& ctx, MacroDef& def);

// Reads the top frame's next body line, and pops the frame once its last
// line has been taken.  Only called while the stack is not empty.  A line
// with a parameter reference is put together in `line` (LINE_CAPACITY + 16
// bytes) and, when `substitute`, substituted; `start` then knows nothing.
// Any other line is as clean as the scanner left it when it was stored,
// and `start` tells what is known of it, as for a file line (the line to
// put together lives as long as the frame).  True when a substitution
// changed the line, which then needs the line clean-up.
bool read_macro_line(Context& ctx, char* line, bool substitute, LineStart& start);

// Where the line the frame at `index` of the stack (0: the outermost)
// handed out last was written; before it has handed out any, where it was
// started.
SourcePlace last_line_place(Context& ctx, size_t index);
// Where the frame at `index` was started: a macro call's line, or a
// repeat block's .REPT line.
SourcePlace call_place(Context& ctx, size_t index);

// A label or equate was made inside an expansion: counted against the
// run's bound, which ends the run with an error naming the outermost
// expansion when it is passed.
void count_expansion_symbol(Context& ctx);

// Tells the symbol table which expansion is now the innermost (after a
// frame was pushed or popped, or a repetition began).
void sync_expansion_scope(Context& ctx);

// Releases every active expansion (a restart discards the rest of the input).
void discard_macro_stack(Context& ctx);
// Releases every stored definition.
void forget_macros(Context& ctx);
void reset_macro_counts(Context& ctx);
MacroDef* find_macro(Context& ctx, std::string_view name);

}  // namespace tessik
