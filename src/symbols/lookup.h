// find_symbol for the hot paths, with its common case inline: a global name
// outside an expansion (or inside one while no expansion label exists) is
// looked up as it stands.
#pragma once

#include <string_view>

#include "symbols/symbols.h"

namespace tessik {

// Whether the name is looked up as it stands: a global name outside an
// expansion, or inside one when no expansion label ends in it.
inline bool looked_up_as_written(const SymbolTable& table, std::string_view name) {
  bool global = name.empty() || name[0] != '?';
  return global && (!table.expansion.active || !table.by_name.may_be_expansion_label(name));
}

// find_symbol(ctx, name); `table` is ctx's symbol table.
inline Symbol* lookup_symbol(Context& ctx, SymbolTable& table, std::string_view name) {
  return looked_up_as_written(table, name) ? table.by_name.find(name) : find_symbol(ctx, name);
}

// lookup_symbol for a name of 1 to 8 characters whose bytes, little-endian,
// make `key`.
inline Symbol* lookup_short_symbol(Context& ctx, SymbolTable& table, std::string_view name, uint64_t key) {
  if (!looked_up_as_written(table, name)) return find_symbol(ctx, name);
  NameIndex& index = table.by_name;
  if (Symbol* sym = index.find_short(key)) return sym;
  Symbol* sym = index.find(name);
  if (sym) index.remember_short(key, sym);
  return sym;
}

}  // namespace tessik
