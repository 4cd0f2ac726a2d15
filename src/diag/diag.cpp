// Warnings and errors, with the suppression of repeats across passes.
#include "diag/diag.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "context.h"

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

// True when this (file, line, message) was reported before; records it if not.
bool seen_before(Context& ctx, const InputFile& file, std::string_view message) {
  char key[256];
  int n = std::snprintf(key, sizeof key, "%s%d%.*s", file.name.c_str(), file.line,
                        int(message.size()), message.data());
  size_t length = n < 0 ? 0 : (size_t(n) < sizeof key ? size_t(n) : sizeof key - 1);
  uint64_t entry = uint64_t(calc_crc32(key, length)) << 32 | uint32_t(file.line);
  return !ctx.diag.seen_messages.insert(entry).second;
}

// The header names the top file and its line, and the innermost expansion
// while one is active.
void append_header(Context& ctx, const InputFile& file, std::string& text) {
  text.append("\nIn ").append(file.name).append(", line ").append(std::to_string(file.line));
  if (!ctx.macros.stack.empty())
    text.append("--[while expanding macro '").append(ctx.macros.stack.back()->def->name).append("']\n ");
  else
    text.append("--\n ");
}

// Standard error is unbuffered: the whole report goes out in one write.
void print_report(Context& ctx, const InputFile* file, std::string_view message, int severity) {
  std::string text;
  text.reserve(message.size() + (file ? file->name.size() + 64 : 16));
  if (file) append_header(ctx, *file, text);
  text.append(severity ? "Error: " : "Warning: ").append(message).append("\n");
  std::fwrite(text.data(), 1, text.size(), ctx.err);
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
  if (!ctx.pass.opt_err && severity == SEVERITY_WARNING) {
    ++ctx.pass.warning_count;
    return 1;
  }
  const InputFile* file = current_input(ctx);
  // Only repeated warnings are suppressed: an error always ends the run,
  // even when a warning with the same text was printed on this line.
  if (file && seen_before(ctx, *file, message) && severity == SEVERITY_WARNING) return 1;
  print_report(ctx, file, message, severity);
  if (severity) {
    std::fflush(ctx.err);
    throw FatalError(severity);
  }
  ++ctx.pass.warning_count;
  return 0;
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

void say(Context& ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(ctx.err, format, args);
  va_end(args);
}

}  // namespace tessik
