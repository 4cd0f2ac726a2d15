#include "context.h"
namespace tessik {
// Placeholder until macros land.
void define_macro(Context&) {}
void skip_macro_body(Context&) {}
std::unique_ptr<MacroCall> start_macro_call(Context&, const std::string&) { return nullptr; }
void get_macro_params(Context&, MacroCall&) {}
void push_macro_call(Context& ctx, std::unique_ptr<MacroCall> call) { ctx.macros.stack.push_back(std::move(call)); }
bool substitute_params(Context&, const MacroCall&, char*) { return false; }
void define_repeat(Context&) {}
void read_macro_line(Context& ctx, char* line, bool) { line[0] = 0; ctx.macros.stack.pop_back(); }
void discard_macro_stack(Context& ctx) { ctx.macros.stack.clear(); }
void forget_macros(Context& ctx) { ctx.macros.macro_list.clear(); }
void reset_macro_counts(Context&) {}
MacroDef* find_macro(Context&, const std::string&) { return nullptr; }
}  // namespace tessik
