// Warnings and errors: the one way a diagnostic leaves the assembler.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "util/format.h"

namespace tessik {

struct Context;
struct SourcePlace;
struct SourceText;

// A diagnostic as data, for a reader that is not a terminal (the language
// server): what a formatter would print, before it is formatted.
struct DiagnosticRecord {
  struct Note {  // an expansion the line was read in: where it was called
    const SourceText* file = nullptr;
    int line = 0;
    std::string macro;  // "repeat block" for a repeat block
  };
  int severity = 0;              // SEVERITY_WARNING or SEVERITY_ERROR
  std::string text;
  const SourceText* file = nullptr;  // none: a message of the run, no line
  int line = 0;
  std::string word;              // the word being read when it arose; empty when none is known
  std::vector<Note> notes;       // innermost expansion first
};

// Receives the records instead of the output streams: while one is set,
// nothing is printed (neither diagnostics nor the fixed texts).
class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  virtual void receive(const DiagnosticRecord& record) = 0;
};

// How a diagnostic is written (--diagnostics): the classic form, a header
// naming file and line and then "Error: " or "Warning: " and the text; or
// the form of the GNU tools, "file:line: error: text" on one line, which
// editors and build tools jump to.
enum class DiagnosticForm : uint8_t { Classic, Gnu };

// A fatal report unwinds to main with the exit status it carries.
struct FatalError : std::runtime_error {
  int status;
  explicit FatalError(int s) : std::runtime_error("fatal"), status(s) {}
};

// Messages already printed, as (CRC of file+line+text, line) pairs.  They
// survive restarts so a message is printed once per run.
struct DiagState {
  std::unordered_set<uint64_t> seen_messages;
  int warnings_printed = 0;  // run-wide (--werror)
  // The last text on standard error did not end its line ("Pass 1: "); a
  // message in the GNU form ends it first.
  bool line_open = false;
  DiagnosticSink* sink = nullptr;  // none: diagnostics are printed
};

constexpr int SEVERITY_WARNING = 0;
constexpr int SEVERITY_ERROR = 1;

// The one entry of every diagnostic: prints a warning (severity 0) or an
// error (nonzero: throws FatalError with the severity as exit status).
// Returns 1 when a warning was hidden or suppressed as a repeat, 0 when it
// was printed.  The code calls the four below; this stays for the messages
// whose severity the source decides (.ERROR, .WARN).
int report_error(Context& ctx, std::string_view message, int severity);
// printf-style: formats into a 256-character buffer first.
int report_errorf(Context& ctx, int severity, const char* format, ...)
    TESSIK_PRINTF(3, 4);

// An error: the run ends (exit status 1).
[[noreturn]] void fatal_error(Context& ctx, std::string_view message);
[[noreturn]] void fatal_errorf(Context& ctx, const char* format, ...) TESSIK_PRINTF(2, 3);
// A warning: counted, printed once per source line, and the run goes on.
void warn(Context& ctx, std::string_view message);
void warnf(Context& ctx, const char* format, ...) TESSIK_PRINTF(2, 3);
// A warning about the line `at` rather than the line being read (after the
// passes, when no file is open).
void warn_at(Context& ctx, const SourcePlace& at, std::string_view message);

// A writer's warning in its own fixed wording (the state writer's
// "Warning: Compiling to ..."): printed exactly as given, without a header,
// and counted as every warning is, so that --werror fails the run.
void writer_warning(Context& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A fixed text of the run's own (the banner, the summaries, the writers'
// result lines): printed on standard error exactly as given, no header.
void say(Context& ctx, const char* format, ...) TESSIK_PRINTF(2, 3);
// A fixed text that tells of progress or success (the banner, the pass
// progress and summaries, a writer's line for a file written): as say,
// but --quiet leaves it out.  Texts that report a failure or warn use say.
void inform(Context& ctx, const char* format, ...) TESSIK_PRINTF(2, 3);

uint32_t calc_crc32(const void* data, size_t length);
uint32_t hash_int(uint32_t key);

}  // namespace tessik
