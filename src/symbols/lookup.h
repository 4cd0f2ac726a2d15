// find_symbol for the hot paths, with its common case inline: a global name
// outside an expansion (or inside one while no expansion label exists) is
// looked up as it stands.
#pragma once

#include <string_view>

#include "context.h"

namespace tessik {

// Whether the name is looked up as it stands.
inline bool looked_up_as_written(Context& ctx, std::string_view name) {
  bool global = name.empty() || name[0] != '?';
  return global && (ctx.macros.stack.empty() || !ctx.symbols.by_name.expansion_names());
}

inline Symbol* lookup_symbol(Context& ctx, std::string_view name) {
  return looked_up_as_written(ctx, name) ? ctx.symbols.by_name.find(name) : find_symbol(ctx, name);
}

// lookup_symbol for a name of 1 to 8 characters whose bytes, little-endian,
// make `key`.
inline Symbol* lookup_short_symbol(Context& ctx, std::string_view name, uint64_t key) {
  if (!looked_up_as_written(ctx, name)) return find_symbol(ctx, name);
  NameIndex& index = ctx.symbols.by_name;
  if (Symbol* sym = index.find_short(key)) return sym;
  Symbol* sym = index.find(name);
  if (sym) index.remember_short(key, sym);
  return sym;
}

}  // namespace tessik
