// Macro definitions, expansion frames, parameter substitution, repeat blocks.
#pragma once

#include <memory>
#include <vector>

#include "records.h"

namespace tessik {

struct Context;

struct MacroState {
  std::vector<std::unique_ptr<MacroDef>> macro_list;
  std::vector<std::unique_ptr<MacroCall>> stack;  // back() is the innermost
};

void define_macro(Context& ctx);
void skip_macro_body(Context& ctx);
std::unique_ptr<MacroCall> start_macro_call(Context& ctx, const std::string& name);
void get_macro_params(Context& ctx, MacroCall& call);
// Pushes a prepared call frame (numbering its labels) onto the stack.
void push_macro_call(Context& ctx, std::unique_ptr<MacroCall> call);
bool substitute_params(Context& ctx, const MacroCall& call, char* line);
void define_repeat(Context& ctx);

// Copies the top frame's next body line into `line` (LINE_CAPACITY bytes),
// substituting parameters when `substitute`, and pops the frame once its
// last line has been taken.  Only called while the stack is not empty.
void read_macro_line(Context& ctx, char* line, bool substitute);

// Releases every active expansion (a restart discards the rest of the input).
void discard_macro_stack(Context& ctx);
// Releases every stored definition.
void forget_macros(Context& ctx);
void reset_macro_counts(Context& ctx);
MacroDef* find_macro(Context& ctx, const std::string& name);

}  // namespace tessik
