// The include search: the name as given, then each directory of the list.
#include <sys/stat.h>

#include <cstdio>

#include "context.h"

namespace tessik {

namespace {

// Opens a source file for reading.  A directory opens on this system, but
// every read of it fails, so it counts as not found and the search goes on.
std::FILE* open_source(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  struct stat st;
  if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace

void add_include_dir(Context& ctx, const std::string& dir) { ctx.settings.include_dirs.push_back(dir); }

std::FILE* fopen_include(Context& ctx, const std::string& name) {
  if (std::FILE* f = open_source(name.c_str())) return f;
  // Directories are joined with "/" on this system; a directory that already
  // ends with one gives two in a row, which the system accepts.  The joined
  // name has no length limit of its own: one the system refuses is simply
  // not found.
  std::string joined;
  for (const std::string& dir : ctx.settings.include_dirs) {
    joined.assign(dir).append("/").append(name);
    if (std::FILE* f = open_source(joined.c_str())) return f;
  }
  char message[256];
  std::snprintf(message, 255, "Cannot open file: '%s'", name.c_str());
  fatal_error(ctx, message);
}

}  // namespace tessik
