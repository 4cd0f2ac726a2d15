// find_symbol for the hot paths, with its common case inline: a global name
// outside an expansion (or inside one while no expansion label exists) is
// looked up as it stands.
#pragma once

#include <string_view>

#include "context.h"

namespace tessik {

inline Symbol* lookup_symbol(Context& ctx, std::string_view name) {
  bool global = name.empty() || name[0] != '?';
  if (global && (ctx.macros.stack.empty() || !ctx.symbols.by_name.expansion_names()))
    return ctx.symbols.by_name.find(name);
  return find_symbol(ctx, name);
}

}  // namespace tessik
