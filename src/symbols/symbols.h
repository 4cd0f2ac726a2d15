// The symbol table, the forward-reference list, the zero-page check and the
// symbol listing.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "records.h"

namespace tessik {

struct Context;

struct SymbolTable {
  std::deque<Symbol> storage;                        // stable addresses
  std::unordered_map<std::string, Symbol*> by_name;  // oldest live symbol of a name
  std::unordered_map<std::string, ForwardRef> forward_refs;
};

Symbol* new_symbol(Context& ctx);
void add_symbol(Context& ctx, Symbol* sym);

// Qualified form of a name: "?X" becomes "=region=X", and inside an expansion
// (when `with_macro`) the expansion prefix "=nnnn_MACRO=" is added.
std::string qualify_name(Context& ctx, std::string_view name, bool with_macro);

// Looks the name up: inside an expansion the fully qualified form first, then
// the form without the macro prefix.  `hide_macros` looks as if no expansion
// were active.
Symbol* find_symbol(Context& ctx, std::string_view name, bool hide_macros = false);

void add_forward_ref(Context& ctx, std::string_view name);
ForwardRef* find_forward_ref(Context& ctx, std::string_view name);

// Called whenever a label or equate receives its value.
void check_zero_page(Context& ctx, std::string_view name, uint16_t value);

void reset_symbol_flags(Context& ctx);
void forget_symbols(Context& ctx);
void dump_symbols(Context& ctx);

}  // namespace tessik
