#include "context.h"
namespace tessik {
// Placeholder until the symbol table lands.
Symbol* new_symbol(Context& ctx) { ctx.symbols.storage.emplace_back(); return &ctx.symbols.storage.back(); }
void add_symbol(Context& ctx, Symbol* sym) { ctx.symbols.by_name.emplace(sym->name, sym); }
std::string qualify_name(Context&, std::string_view name, bool) { return std::string(name); }
Symbol* find_symbol(Context& ctx, std::string_view name, bool) { auto it = ctx.symbols.by_name.find(std::string(name)); return it == ctx.symbols.by_name.end() ? nullptr : it->second; }
void add_forward_ref(Context&, std::string_view) {}
ForwardRef* find_forward_ref(Context&, std::string_view) { return nullptr; }
void check_zero_page(Context&, std::string_view, uint16_t) {}
void reset_symbol_flags(Context&) {}
void forget_symbols(Context&) {}
void dump_symbols(Context&) {}
}  // namespace tessik
