// Warnings and errors, with the suppression of repeats across passes.
#include "diag/diag.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "context.h"
#include "util/format.h"

namespace tessik {

namespace {

constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

// A report's subject: the name and line a classic header shows, which
// also make the key its repeats are known by.  No name: no header, and no
// repeat check.
struct Subject {
  const std::string* name = nullptr;
  int line = 0;
  bool in_expansion = false;  // the line being read, inside an expansion
};

Subject subject_of(Context& ctx, const SourcePlace* at) {
  if (at) return at->file ? Subject{&at->file->name, at->line, false} : Subject{};
  const InputFile* file = current_input(ctx);
  if (!file) return Subject{};
  return Subject{&file->name, file->line, !ctx.macros.stack.empty()};
}

// True when this (file, line, message) was reported before; records it if not.
bool seen_before(Context& ctx, const Subject& subject, std::string_view message) {
  char key[256];
  int n = std::snprintf(key, sizeof key, "%s%d%.*s", subject.name->c_str(), subject.line,
                        int(message.size()), message.data());
  size_t length = n < 0 ? 0 : (size_t(n) < sizeof key ? size_t(n) : sizeof key - 1);
  uint64_t entry = uint64_t(calc_crc32(key, length)) << 32 | uint32_t(subject.line);
  return !ctx.diag.seen_messages.insert(entry).second;
}

// The header names the top file and its line, and the innermost expansion
// while one is active.
void append_header(Context& ctx, const Subject& subject, std::string& text) {
  text.append("\nIn ").append(*subject.name).append(", line ").append(std::to_string(subject.line));
  if (subject.in_expansion)
    text.append("--[while expanding macro '").append(ctx.macros.stack.back()->def->name).append("']\n ");
  else
    text.append("--\n ");
}

void append_classic(Context& ctx, const Subject& subject, std::string_view message, int severity,
                    std::string& text) {
  if (subject.name) append_header(ctx, subject, text);
  text.append(severity ? "Error: " : "Warning: ").append(message).append("\n");
}

// "file:line: " for a place, "tessik: " for none.
void append_location(const SourcePlace& place, std::string& text) {
  if (!place.file) {
    text.append("tessik: ");
    return;
  }
  text.append(place.file->name).append(":").append(std::to_string(place.line)).append(": ");
}

// One line per message, so a text's own line ends go; inside expansions a
// note follows for each, innermost first, at the line that started it.
// Not inlined: the word scanner, which reports errors, must not grow by it.
[[gnu::noinline]] void append_gnu(Context& ctx, const Subject& subject, const SourcePlace* at, std::string_view message,
                int severity, std::string& text) {
  if (ctx.diag.line_open) text.append("\n");
  append_location(at ? *at : subject.name ? current_place(ctx) : SourcePlace{}, text);
  while (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  text.append(severity ? "error: " : "warning: ").append(message).append("\n");
  if (!subject.in_expansion) return;
  for (size_t i = ctx.macros.stack.size(); i-- > 0;) {
    append_location(call_place(ctx, i), text);
    text.append("note: in expansion of macro '").append(ctx.macros.stack[i]->def->name).append("'\n");
  }
}

// The record of a report for a sink: the place and the expansions as the
// GNU form names them, and the word the scanner read last.
[[gnu::noinline]] void send_record(Context& ctx, const Subject& subject, const SourcePlace* at,
                                   std::string_view message, int severity) {
  DiagnosticRecord record;
  record.severity = severity;
  record.text.assign(message);
  while (!record.text.empty() && record.text.back() == '\n') record.text.pop_back();
  const SourcePlace place = at ? *at : subject.name ? current_place(ctx) : SourcePlace{};
  record.file = place.file;
  record.line = place.line;
  const InputState& in = ctx.input;
  // An operand is read into the word buffer without a length.
  if (!at && in.word_length != std::string_view::npos && in.word_length < LINE_CAPACITY)
    record.word.assign(in.word_text, in.word_length);
  else if (!at)
    record.word.assign(in.word_buffer, strnlen(in.word_buffer, LINE_CAPACITY));
  if (subject.in_expansion)
    for (size_t i = ctx.macros.stack.size(); i-- > 0;) {
      const SourcePlace call = call_place(ctx, i);
      record.notes.push_back({call.file, call.line, ctx.macros.stack[i]->def->name});
    }
  ctx.diag.sink->receive(record);
}

// Standard error is unbuffered: the whole report goes out in one write.
void print_report(Context& ctx, const Subject& subject, const SourcePlace* at, std::string_view message,
                  int severity) {
  std::string text;
  text.reserve(message.size() + (subject.name ? subject.name->size() + 64 : 16));
  if (ctx.settings.diagnostics == DiagnosticForm::Gnu)
    append_gnu(ctx, subject, at, message, severity, text);
  else
    append_classic(ctx, subject, message, severity, text);
  std::fwrite(text.data(), 1, text.size(), ctx.err);
  ctx.diag.line_open = false;
}

void count_printed_warning(Context& ctx) {
  ++ctx.pass.warning_count;
  ++ctx.diag.warnings_printed;
}

// report_error about the line `at`, or (nullptr) about the line being read.
int report(Context& ctx, const SourcePlace* at, std::string_view message, int severity) {
  if (!ctx.pass.opt_err && severity == SEVERITY_WARNING) {
    ++ctx.pass.warning_count;
    return 1;
  }
  const Subject subject = subject_of(ctx, at);
  // Only repeated warnings are suppressed: an error always ends the run,
  // even when a warning with the same text was printed on this line.
  if (subject.name && seen_before(ctx, subject, message) && severity == SEVERITY_WARNING) return 1;
  if (ctx.diag.sink)
    send_record(ctx, subject, at, message, severity);
  else
    print_report(ctx, subject, at, message, severity);
  if (severity) {
    std::fflush(ctx.err);
    throw FatalError(severity);
  }
  count_printed_warning(ctx);
  return 0;
}

// Writes a fixed text, noting whether it ended its line.
void write_text(Context& ctx, const char* format, va_list args) {
  if (ctx.diag.sink) return;
  const std::string text = vformatted(format, args);
  std::fwrite(text.data(), 1, text.size(), ctx.err);
  if (!text.empty()) ctx.diag.line_open = text.back() != '\n';
}

}  // namespace

uint32_t calc_crc32(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t c = 0;
  for (size_t i = 0; i < length; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c;
}

uint32_t hash_int(uint32_t key) {
  uint32_t h = key + ~(key << 15);
  h ^= h >> 10;
  h += h << 3;
  h ^= h >> 6;
  h += ~(h << 11);
  h ^= h >> 16;
  return h;
}

int report_error(Context& ctx, std::string_view message, int severity) {
  return report(ctx, nullptr, message, severity);
}

// The text of a printf-style report, cut to 255 characters, formatted into
// `text` before anything is reported (an error throws, and va_end must run
// first).
#define TESSIK_FORMAT_REPORT(text, format)           \
  char text[256];                                    \
  do {                                               \
    va_list args;                                    \
    va_start(args, format);                          \
    std::vsnprintf(text, sizeof text, format, args); \
    va_end(args);                                    \
  } while (0)

int report_errorf(Context& ctx, int severity, const char* format, ...) {
  TESSIK_FORMAT_REPORT(text, format);
  return report_error(ctx, text, severity);
}

void fatal_error(Context& ctx, std::string_view message) {
  report_error(ctx, message, SEVERITY_ERROR);
  throw FatalError(SEVERITY_ERROR);  // not reached: report_error throws
}

void fatal_errorf(Context& ctx, const char* format, ...) {
  TESSIK_FORMAT_REPORT(text, format);
  fatal_error(ctx, text);
}

void warn(Context& ctx, std::string_view message) { report_error(ctx, message, SEVERITY_WARNING); }

void warnf(Context& ctx, const char* format, ...) {
  TESSIK_FORMAT_REPORT(text, format);
  warn(ctx, text);
}

void warn_at(Context& ctx, const SourcePlace& at, std::string_view message) {
  report(ctx, &at, message, SEVERITY_WARNING);
}

void say(Context& ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_text(ctx, format, args);
  va_end(args);
}

void writer_warning(Context& ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_text(ctx, format, args);
  va_end(args);
  count_printed_warning(ctx);
}

void inform(Context& ctx, const char* format, ...) {
  if (ctx.settings.quiet) return;
  va_list args;
  va_start(args, format);
  write_text(ctx, format, args);
  va_end(args);
}

}  // namespace tessik
