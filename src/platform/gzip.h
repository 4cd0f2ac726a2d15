// gzip streams opened by name or over an open file, with the names and
// the binary mode of the platform layer.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>

namespace tessik::platform {

gzFile open_gzip(const std::string& path, const char* mode);

// A gzip stream over the open file `f`, which it takes over: `f` is closed
// either way, and with the stream once it works.
gzFile gzip_over(std::FILE* f, const char* mode);

}  // namespace tessik::platform
