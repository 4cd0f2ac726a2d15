// The input stack and the word scanner through which all source text is read.
#include <cstdio>
#include <cstring>

#include "context.h"

namespace tessik {

InputFile::~InputFile() {
  if (file) std::fclose(file);
}

namespace {

// Deeper nesting than this is a runaway self-inclusion, not a real program.
constexpr size_t kMaxIncludeDepth = 200;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading digits (a line number) become blanks; the line ends at CR or LF;
// trailing blanks go.
void clean_line(char* line) {
  char* p = line;
  if (is_digit(*p))
    while (is_digit(*p)) *p++ = ' ';
  p += std::strcspn(p, "\r\n");
  *p = 0;
  while (p > line && is_blank(p[-1])) *--p = 0;
}

// Reads one physical line of at most 255 characters; false at end of file.
// A failing read would otherwise look like an endless run of empty lines.
bool read_file_line(Context& ctx, InputFile& frame, char* line) {
  ++frame.line;
  if (std::fgets(line, int(LINE_CAPACITY), frame.file)) return true;
  if (std::ferror(frame.file)) {
    char message[256];
    std::snprintf(message, 255, "Cannot read file: '%s'", frame.name.c_str());
    fatal_error(ctx, message);
  }
  return false;
}

void pop_input_file(Context& ctx) { ctx.input.files.pop_back(); }

// Fetches the next line into line_buffer.  Returns false at the end of all
// input (the last file frame has just been popped).
bool read_line(Context& ctx, bool substitute) {
  InputState& in = ctx.input;
  if (in.files.empty()) fatal_error(ctx, "No active filehandle.");
  ctx.trace.clear();
  // Both line sources write a terminated line, so one terminator is enough.
  in.line_buffer[0] = 0;
  in.word_buffer[0] = 0;
  if (!ctx.macros.stack.empty()) {
    read_macro_line(ctx, in.line_buffer, substitute);
    clean_line(in.line_buffer);
    in.scan_pos = 0;
    return true;
  }
  InputFile& top = *in.files.back();
  bool got = read_file_line(ctx, top, in.line_buffer);
  clean_line(in.line_buffer);
  in.scan_pos = 0;
  if (!got) {
    pop_input_file(ctx);
    in.scan_pos = -1;
    return !in.files.empty();
  }
  return true;
}

// Turns the argument commas of the rest of the line into blanks.
void split_commas(InputState& in) {
  if (in.scan_pos < 0) return;
  bool quoted = false;
  for (char* p = in.line_buffer + in.scan_pos; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    else if (*p == ',' && !quoted && (p == in.line_buffer || p[-1] != '\'')) *p = ' ';
  }
}

// Copies the rest of the line without its comment into word_buffer.
char* rest_of_line(InputState& in, bool consume) {
  if (in.scan_pos < 0) return in.word_buffer;
  const char* src = in.line_buffer + in.scan_pos;
  char* dst = in.word_buffer;
  bool quoted = false;
  for (; *src; ++src) {
    if (*src == '"') quoted = !quoted;
    else if (*src == ';' && !quoted) break;
    *dst++ = *src;
  }
  *dst = 0;
  if (consume) in.scan_pos = -1;
  return in.word_buffer;
}

// Skips blanks; false when the line is used up (end or comment).
bool skip_to_word(InputState& in) {
  if (in.scan_pos < 0) return false;
  const char* p = in.line_buffer + in.scan_pos;
  while (is_blank(*p)) ++p;
  in.scan_pos = int(p - in.line_buffer);
  if (*p == 0 || *p == ';') {
    in.scan_pos = -1;
    return false;
  }
  return true;
}

// Scans one word at scan_pos into word_buffer, noting "=" and ".=".
char* scan_word(Context& ctx) {
  InputState& in = ctx.input;
  const char* p = in.line_buffer + in.scan_pos;
  char* dst = in.word_buffer;
  bool quoted = false;
  bool ended_by_blank = false;
  for (;;) {
    char c = *p;
    if (c == 0) break;
    ++p;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '=') {
        in.assign_mode = 1;
        break;
      }
      if (c == '.' && *p == '=') {
        ++p;
        in.assign_mode = 2;
        break;
      }
      if (is_blank(c)) {
        ended_by_blank = true;
        break;
      }
    }
    *dst++ = c;
  }
  *dst = 0;
  if (quoted) fatal_error(ctx, "Unterminated string constant.");
  if (ended_by_blank) {
    while (is_blank(*p)) ++p;
    if (*p == '=') {
      in.assign_mode = 1;
      ++p;
    } else if (p[0] == '.' && p[1] == '=') {
      in.assign_mode = 2;
      p += 2;
    } else {
      --p;  // a following rest-of-line read begins with one blank
    }
  }
  in.scan_pos = int(p - in.line_buffer);
  return in.word_buffer;
}

char* next_word(Context& ctx, int mode) {
  InputState& in = ctx.input;
  while (!skip_to_word(in)) {
    if (mode == SCAN_WORD_ON_LINE) return in.word_buffer;
    if (!read_line(ctx, mode == SCAN_WORD)) return nullptr;
  }
  return scan_word(ctx);
}

}  // namespace

InputFile* current_input(Context& ctx) {
  return ctx.input.files.empty() ? nullptr : ctx.input.files.back().get();
}

void push_input_file(Context& ctx, const std::string& path) {
  if (ctx.input.files.size() >= kMaxIncludeDepth) {
    char message[256];
    std::snprintf(message, sizeof message, "Include files nested more than %zu deep.",
                  kMaxIncludeDepth);
    fatal_error(ctx, message);
  }
  auto frame = std::make_unique<InputFile>();
  frame->name = path;
  frame->file = fopen_include(ctx, path);
  static_cast<void>(std::setvbuf(frame->file, nullptr, _IOFBF, 1 << 16));
  ctx.input.files.push_back(std::move(frame));
}

void discard_input_files(Context& ctx) {
  ctx.input.files.clear();
  ctx.input.scan_pos = -1;
}

char* get_next_word(Context& ctx, int mode) {
  InputState& in = ctx.input;
  if (mode == SCAN_SPLIT_COMMAS) {
    split_commas(in);
    return nullptr;
  }
  in.word_buffer[0] = 0;
  switch (mode) {
    case SCAN_REST: return rest_of_line(in, true);
    case SCAN_PEEK_REST: return rest_of_line(in, false);
    case SCAN_LINE: return in.line_buffer;
    default: return next_word(ctx, mode);
  }
}

}  // namespace tessik
