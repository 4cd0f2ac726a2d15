/*
 * Hands every caller paths inside one lazily made folder, and aborts when that folder or a file
 * written cannot be made.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tessik::fuzz {

namespace {

struct WorkDir {
  std::string path;
  WorkDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/tessik-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    path = pattern;
  }
  ~WorkDir() {
    // With an error code, a failed removal cannot throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& work_dir() {
  static WorkDir dir;
  return dir.path;
}

std::string work_path(const std::string& name) { return work_dir() + "/" + name; }

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // An unopenable file reads as empty, which fuzz_xfd takes as no disk made.
  if (!f) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

std::FILE* sink() {
  // Callers share this one stream, so none may close it.
  static std::FILE* null = std::fopen("/dev/null", "w");
  return null;
}

}  // namespace tessik::fuzz
