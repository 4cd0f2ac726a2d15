// Shared helpers for the tests: temporary folders, running the real binary
// or the in-process entry, and reading binary load files back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/settings.h"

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

// Where the child's standard output and error go: captured, or both into a
// pipe whose reader has already gone (as with "tessik prog.m65 2>&1 | head -1").
// Piped: captured through pipes, which a file-size limit on the child does
// not cut (for runs whose messages fit in a pipe's buffer; on Windows, with
// no such limit, as Captured).
enum class Streams { Captured, ClosedPipe, Piped };

// Runs the built tessik executable with `args` in folder `cwd`; with a
// positive `timeout_seconds` it is killed when that time has passed.  The
// child starts with the default action for the signals the program handles
// itself (a file-size limit, an interruption), whatever this process does
// with them.
RunResult run_binary(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     int timeout_seconds = 0, Streams streams = Streams::Captured);

// A run of the built executable started and not yet waited for, so that a
// test can act on it meanwhile (send it a signal, feed a named pipe).
struct StartedRun {
  int pid = -1;
  void* process = nullptr;  // the child's handle (Windows)
  int start_error = 0;      // why it could not be started (Windows)
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  int out_pipe = -1, err_pipe = -1;  // the readers' ends, with Streams::Piped
};
StartedRun start_binary(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                        Streams streams = Streams::Captured);
RunResult finish_binary(StartedRun& started, int timeout_seconds = 0);

// Runs the library's entry (run_main) in this process, with `cwd` as the
// folder its relative file names are taken from (the process's working
// folder does not change), and with `limits` bounding the run's work.
RunResult run_in_process(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const RunLimits& limits = RunLimits{});

// Assembles `source` as prog.m65 in a fresh folder (in process) and returns
// the run with the object file it wrote (empty when none).
struct Assembly {
  RunResult run;
  std::vector<uint8_t> object;
};
Assembly assemble(const std::string& source, const std::vector<std::string>& extra_args = {});

// A program and what it must give, for tables of cases and for the
// program files of tests/programs.
struct ProgramCase {
  std::string name;
  std::string source;
  std::string bytes;    // the image in address order when the run succeeds; "" when it fails
  std::string message;  // the error when it fails, else a warning it must draw, or ""
  std::vector<std::string> args = {};
};

// Assembles the case's source as prog.m65 in a fresh folder and checks the
// exit status, the image and the message.
void expect_program(const ProgramCase& c);

// A program file of tests/programs: the source, with what it must give in
// its leading comment lines ("; bytes: A9 01", "; error: text",
// "; warning: text", "; args: -u").  The comment lines stay in the source.
ProgramCase read_program_file(const std::filesystem::path& path);

// Whether `part` occurs in `text`, and how often.
bool contains(const std::string& text, const std::string& part);
size_t count_of(const std::string& text, const std::string& part);

// A new, empty temporary file open for reading and writing, removed when
// it is closed (std::tmpfile, whose Windows version makes its files where
// parallel tests collide).
std::FILE* temp_stream();

// Everything a stream holds, read from its start.
std::string read_stream(std::FILE* f);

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

// Skips the current test on Windows, saying why: what it checks (a named
// pipe, a permission bit, a file-size limit) does not exist there.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << why
#else
#define SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

// Makes `link` a symbolic link to `target`.  On Windows, where that needs a
// privilege a test run does not have (and Wine has no such links), the
// current test is skipped instead: the caller returns when IsSkipped().
void symlink_or_skip(const std::string& target, const std::filesystem::path& link);

// The name of the device that takes any output and keeps nothing.
#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// The standard banner line printed first on standard error.
extern const char* const kBanner;

}  // namespace tessik::test
