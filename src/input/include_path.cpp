// The include search: the name as given, then each directory of the list.
#include <cstdio>

#include "context.h"

namespace tessik {

void add_include_dir(Context& ctx, const std::string& dir) { ctx.settings.include_dirs.push_back(dir); }

SourceText& open_include(Context& ctx, const std::string& name) {
  if (SourceText* text = ctx.sources.find_source(name, ctx.settings.include_dirs)) return *text;
  char message[256];
  std::snprintf(message, 255, "Cannot open file: '%s'", name.c_str());
  fatal_error(ctx, message);
}

}  // namespace tessik
