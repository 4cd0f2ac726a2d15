// The include search: the name as given, then each directory of the list.
#include <cstdio>

#include "context.h"

namespace tessik {

void add_include_dir(Context& ctx, const std::string& dir) { ctx.settings.include_dirs.push_back(dir); }

std::FILE* fopen_include(Context& ctx, const std::string& name) {
  if (std::FILE* f = std::fopen(name.c_str(), "r")) return f;
  // Directories are joined with "/" on this platform; a directory that
  // already ends with one gives two in a row, which the system accepts.
  std::string joined;
  for (const std::string& dir : ctx.settings.include_dirs) {
    joined.assign(dir).append("/").append(name);
    if (std::FILE* f = std::fopen(joined.c_str(), "r")) return f;
  }
  char message[256];
  std::snprintf(message, 255, "Cannot open file: '%s'", name.c_str());
  fatal_error(ctx, message);
}

}  // namespace tessik
