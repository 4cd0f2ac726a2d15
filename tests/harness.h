// Shared helpers for the tests: temporary folders, running the real binary
// or the in-process entry, and reading binary load files back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tessik::test {

// A fresh folder under the system's temporary directory, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  void write(const std::string& relative, const std::string& content) const;
  void write_bytes(const std::string& relative, const std::vector<uint8_t>& content) const;
  std::string read(const std::string& relative) const;
  std::vector<uint8_t> read_bytes(const std::string& relative) const;
  bool exists(const std::string& relative) const;
};

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Statuses of run_binary for a child that did not exit by itself.
constexpr int kTimedOut = -2;      // killed at the deadline
constexpr int kSignalled = 1000;  // plus the signal number

// Runs the built tessik executable with `args` in folder `cwd`; with a
// positive `timeout_seconds` it is killed when that time has passed.
RunResult run_binary(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     int timeout_seconds = 0);

// Runs the library's entry (run_main) in this process, in folder `cwd`.
RunResult run_in_process(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// Assembles `source` as prog.m65 in a fresh folder (in process) and returns
// the run with the object file it wrote (empty when none).
struct Assembly {
  RunResult run;
  std::vector<uint8_t> object;
};
Assembly assemble(const std::string& source, const std::vector<std::string>& extra_args = {});

// The address -> byte map of a binary load file (FF FF, then segments).
// Fails the current test on a malformed file.
std::map<uint16_t, uint8_t> load_image(const std::vector<uint8_t>& object);

// The bytes of the image in ascending address order (segments concatenated).
std::vector<uint8_t> image_bytes(const std::vector<uint8_t>& object);

std::string hex(const std::vector<uint8_t>& bytes);  // "A9 01 4C"

// A temporary stream standing in for ctx.out or ctx.err in unit tests.
struct Capture {
  std::FILE* file;
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string text() const;  // everything written so far
};

// Makes `dir` the working folder until the end of the scope.
struct ScopedCwd {
  std::filesystem::path old;
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
};

// Lowers the largest file this process (and any child it starts) may
// write, as a full disk would stop it; writes past it fail instead of
// raising SIGXFSZ.  Restored at the end of the scope.
struct FileSizeLimit {
  unsigned long long saved_soft = 0;
  void (*saved_handler)(int) = nullptr;
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

// The standard banner line printed first on standard error.
extern const char* const kBanner;

}  // namespace tessik::test
