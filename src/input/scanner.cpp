// The input stack and the word scanner through which all source text is read.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "context.h"
#include "util/copy.h"
#include "util/text.h"

namespace tessik {

namespace {

// Deeper nesting than this is a runaway self-inclusion, not a real program.
constexpr size_t kMaxIncludeDepth = 200;
// The line end and the tab of ATASCII, the Atari's character set.
constexpr char kAtasciiEol = '\x9b';
constexpr char kAtasciiTab = '\x7f';

// Character classes, so the loops below cost one table lookup per
// character.  Bytes with the high bit set belong to no class.
enum : uint8_t {
  C_BLANK = 1,           // space, tab, vertical tab, form feed
  C_LINE_END = 2,        // terminator, CR, LF: the text of a line ends
  C_WORD_STOP = 4,       // what a word scan must look at: terminator, '"', '=', '.', blank
  C_REST_STOP = 8,       // what a rest-of-line copy must look at: terminator, '"', ';'
  C_OPERAND_STOP = 16,   // the same, every white-space character, and ','
};

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {' ', '\t', '\v', '\f'}) t[c] |= C_BLANK | C_WORD_STOP;
  for (unsigned char c : {'\0', '\r', '\n'}) t[c] |= C_LINE_END;
  for (unsigned char c : {'\0', '"', '=', '.'}) t[c] |= C_WORD_STOP;
  for (unsigned char c : {'\0', '"', ';'}) t[c] |= C_REST_STOP | C_OPERAND_STOP;
  for (int c = '\t'; c <= '\r'; ++c) t[size_t(c)] |= C_OPERAND_STOP;
  t[' '] |= C_OPERAND_STOP;
  t[','] |= C_OPERAND_STOP;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = make_classes();

[[maybe_unused]] bool has_class(char c, uint8_t mask) { return kClass[static_cast<unsigned char>(c)] & mask; }

// Leading digits (a line number) become blanks; trailing blanks go.  The
// text has `length` characters and its terminator; returns its new length.
size_t trim_line(char* line, size_t length) {
  if (is_digit(*line))
    for (char* p = line; is_digit(*p); ++p) *p = ' ';
  while (length > 0 && is_blank(line[length - 1])) line[--length] = 0;
  return length;
}

// Puts the current line together in line_buffer when it is still only
// known from its file's kept lines: every reader of line_buffer calls this.
void build_line(InputState& in) {
  if (!in.unbuilt) return;
  SourceLines::put_together(in.start, in.line_buffer);
  in.unbuilt = false;
}

// Copies characters of a terminated text in line_buffer to `dst` (in
// word_buffer, never ahead of the source) up to the first one of class
// `kStop`, and returns how many were copied.  The vector form copies and
// tests 16 bytes at a time, with no branch per character: the buffers have
// 16 bytes of room behind their last character, and bytes copied past the
// stop are overwritten later.
template <uint8_t kStop>
size_t copy_span(const char* src, char* dst) {
#ifdef __SSE2__
  static_assert(kStop == C_WORD_STOP || kStop == C_OPERAND_STOP || kStop == C_REST_STOP);
  auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (size_t n = 0;; n += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), v);
    __m128i hit = _mm_or_si128(is(v, 0), is(v, '"'));
    if constexpr (kStop == C_REST_STOP) {
      hit = _mm_or_si128(hit, is(v, ';'));
    } else {
      // Blanks: ' ', and \t to \f (or \r for an operand) as one range;
      // a line never holds the line feed inside that range.
      char last_control = kStop == C_WORD_STOP ? '\f' : '\r';
      __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(last_control)),
                                                    _mm_set1_epi8('\t')), v);
      __m128i marks = kStop == C_WORD_STOP ? _mm_or_si128(is(v, '='), is(v, '.'))
                                           : _mm_or_si128(is(v, ';'), is(v, ','));
      hit = _mm_or_si128(_mm_or_si128(hit, is(v, ' ')), _mm_or_si128(control, marks));
    }
    if (unsigned mask = unsigned(_mm_movemask_epi8(hit))) return n + size_t(__builtin_ctz(mask));
  }
#else
  size_t n = 0;
  for (; !has_class(src[n], kStop); ++n) dst[n] = src[n];
  return n;
#endif
}

[[noreturn]] void read_failure(Context& ctx, const InputFile& frame) {
  char message[256];
  std::snprintf(message, 255, "Cannot read file: '%s'", frame.name.c_str());
  fatal_error(ctx, message);
}

[[noreturn]] void file_too_large(Context& ctx, const InputFile& frame) {
  fatal_error(ctx, "File '" + frame.name + "' is larger than " + std::to_string(ctx.sources.file_limit() >> 20) +
                       " MB, the most a source file may hold.");
}

[[noreturn]] void nul_in_line(Context& ctx) { fatal_error(ctx, "Line holds a NUL byte."); }

// "UTF-16LE" or "UTF-16BE" when the start of a file is UTF-16 text: a
// byte-order mark, or a NUL in (nearly) every other byte, as UTF-16 stores
// the characters of ASCII; otherwise nullptr.  Only the start is looked at:
// a stray NUL later on is the plain NUL error.
const char* utf16_encoding(const unsigned char* text, size_t size) {
  if (size >= 2 && text[0] == 0xFF && text[1] == 0xFE) return "UTF-16LE";
  if (size >= 2 && text[0] == 0xFE && text[1] == 0xFF) return "UTF-16BE";
  const size_t pairs = std::min(size, size_t(512)) / 2;
  size_t nul_first = 0, nul_second = 0;
  for (size_t i = 0; i < pairs; ++i) {
    nul_first += text[2 * i] == 0;
    nul_second += text[2 * i + 1] == 0;
  }
  auto most = [&](size_t n) { return pairs && n * 4 >= pairs * 3; };
  auto few = [&](size_t n) { return n * 4 < pairs; };
  if (most(nul_second) && few(nul_first)) return "UTF-16LE";
  if (most(nul_first) && few(nul_second)) return "UTF-16BE";
  return nullptr;
}

// Turns an ATASCII text into the text the line reader takes, so that
// reading lines costs ordinary files nothing extra: $9B becomes a line feed,
// and $7F (the Atari's tab) a tab outside double quotes, while inside them
// it stays the character it is.  A CR ends a line here as in any other file.
void atascii_to_text(char* text, size_t size) {
  bool quoted = false;
  for (size_t i = 0; i < size; ++i) {
    char& c = text[i];
    if (c == kAtasciiEol) {
      c = '\n';
      quoted = false;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == kAtasciiTab && !quoted) {
      c = '\t';
    }
  }
}

// Looks once at a source text, at its first read: UTF-16 text is refused
// (it would assemble to nothing), and a text without line feeds but with $9B
// line ends (an ATASCII text as the Atari writes it to disk) is turned into
// the text the line reader takes.  Ordinary files have their first line
// feed within the first line, so this costs them nothing.
void inspect_source(Context& ctx, SourceText& source) {
  const auto* text = reinterpret_cast<const unsigned char*>(source.data.get());
  if (const char* encoding = utf16_encoding(text, source.length))
    fatal_errorf(ctx, "Source file is %s text; save it as ASCII or UTF-8.", encoding);
  char* bytes = source.data.get();
  if (!std::memchr(bytes, '\n', source.length) && std::memchr(bytes, kAtasciiEol, source.length))
    atascii_to_text(bytes, source.length);
}

// The first read of a source file cuts it into the lines that every pass
// reads, and its bytes go as the cutting passes them.
void cut_into_lines(Context& ctx, SourceText& source) {
  inspect_source(ctx, source);
  auto lines = std::make_unique<SourceLines>(ctx.input.keeps_comments);
  auto release = [&](size_t done) { source.data.release_front(done); };
  if (ctx.input.cut_threads > 1)
    lines->cut_on_threads(source.data.get(), source.length, ctx.input.cut_threads, release);
  else
    lines->cut(source.data.get(), source.length, release);
  source.lines = std::move(lines);
  source.cut_length = source.length;
  source.data = TextBuffer();
  source.length = 0;
}

// The lookahead of the symbol lookups: a lookup of a name that is not in
// the cache waits for memory twice, for its index slot and for its symbol,
// and in a large program nearly every one does.  As line N is read, the
// memory is asked for the symbols of the names of line N + 1, whose slots
// it was asked for at line N - 1, and for the slots of line N + 2.  A mere
// hint: nothing is looked up or changed.
void look_ahead(Context& ctx, InputFile& frame) {
  const SourceLines& lines = *frame.source->lines;
  const NameIndex& index = ctx.symbols.by_name;
  for (uint8_t i = 0; i < frame.ahead_count; ++i) index.prefetch_head(frame.ahead_hashes[i]);
  std::string_view names[2];
  if (frame.ahead_pos < frame.pos) {  // the first line: line 2 is too close for more than its slots
    frame.ahead_pos = frame.pos;
    for (size_t i = 0, n = lines.next_names(frame.ahead_pos, names); i < n; ++i)
      index.prefetch_slot(hash_name(names[i]));
  }
  size_t n = lines.next_names(frame.ahead_pos, names);
  frame.ahead_count = uint8_t(n);
  for (size_t i = 0; i < n; ++i) index.prefetch_slot(frame.ahead_hashes[i] = hash_name(names[i]));
}

// Reads one line of at most 255 characters, as a C library line read and C
// string handling would see it (see SourceLines), past the lines without
// words (which every line read skips), counting them, unless a watcher is
// told of every line.  A NUL inside the line is an error: it would
// silently cut the line short.  False at end of file.  `start` gets what
// is known of the line's first word, and the line to put together (none
// for a line without words).
bool read_file_line(Context& ctx, InputFile& frame, LineStart& start) {
  ++frame.line;
  SourceText& source = *frame.source;
  // A failing read must not pass for the end of the file.
  if (source.read_failed) read_failure(ctx, frame);
  if (source.too_large) [[unlikely]] file_too_large(ctx, frame);
  if (!source.lines) [[unlikely]] cut_into_lines(ctx, source);
  start = LineStart();
  int skipped = ctx.input.watcher ? -1 : 0;  // -1: every line is read
  ReadResult read = source.lines->read_past_empty(frame.pos, start, skipped);
  frame.line += std::max(skipped, 0);
  switch (read) {
    case ReadResult::Text:
      if (ctx.symbols.by_name.large()) look_ahead(ctx, frame);
      return true;
    case ReadResult::Empty: return true;
    case ReadResult::NulByte: nul_in_line(ctx);
    case ReadResult::EndOfFile: break;
  }
  return false;
}

void pop_input_file(Context& ctx) { ctx.input.files.pop_back(); }

// Every reader of a new line first skips its blanks.  A line whose first
// word is known may be read without ever being put together; another kept
// line is put together now; a line put together already (substituted, or
// without words) starts at its beginning.
void take_line_start(InputState& in) {
  const LineStart& start = in.start;
  in.scan_pos = int(start.first);
  if (start.word)
    in.unbuilt = true;
  else if (start.record)
    in.scan_pos = int(SourceLines::put_together(start, in.line_buffer));
}

// Fetches the next line into line_buffer.  Returns false at the end of all
// input (the last file frame has just been popped).
bool read_unwatched_line(Context& ctx, bool substitute) {
  InputState& in = ctx.input;
  if (in.files.empty()) fatal_error(ctx, "No active filehandle.");
  ctx.trace.clear();
  // Both line sources write a terminated line, so one terminator is enough.
  in.line_buffer[0] = 0;
  in.word_buffer[0] = 0;
  in.plain_rest_at = -1;
  in.unbuilt = false;
  if (!ctx.macros.stack.empty()) {
    // A substituted line holds no CR or LF (a body line and its
    // parameters come from cleaned lines); its line number and trailing
    // blanks go as in any line.
    if (read_macro_line(ctx, in.line_buffer, substitute, in.start)) trim_line(in.line_buffer, std::strlen(in.line_buffer));
    take_line_start(in);
    return true;
  }
  InputFile& top = *in.files.back();
  bool got = read_file_line(ctx, top, in.start);
  take_line_start(in);
  if (!got) {
    pop_input_file(ctx);
    in.scan_pos = -1;
    return !in.files.empty();
  }
  return true;
}

int include_depth(Context& ctx) {
  const InputFile* file = current_input(ctx);
  return file ? file->depth : 1;
}

// read_unwatched_line, and the watcher told of the line.  What it is told
// of an expansion's line is taken before the line is read: taking the last
// line may release the frame.  A file that ends gives no line.
[[gnu::noinline]] bool read_watched_line(Context& ctx, bool substitute) {
  InputState& in = ctx.input;
  LineRead line;
  std::string macro;
  if (!ctx.macros.stack.empty()) {
    const MacroCall& call = *ctx.macros.stack.back();
    line.expansion_depth = int(ctx.macros.stack.size());
    line.repeat = call.def->is_repeat;
    macro = call.def->name;
    if (call.current < call.def->places.size()) line.place = call.def->places[call.current];
  }
  const size_t open = in.files.size();
  const bool more = read_unwatched_line(ctx, substitute);
  if (line.expansion_depth == 0) {
    if (in.files.size() != open) return more;
    const InputFile& top = *in.files.back();
    line.place = {top.source, top.line};
  }
  build_line(in);  // a watcher sees the line's text
  line.text = in.line_buffer;
  line.macro = macro;
  line.include_depth = include_depth(ctx);
  line.skipped = !substitute;  // only the skipping of a conditional part reads lines as stored
  in.watcher->line_read(ctx, line);
  return more;
}

// Without a watcher the only cost of watching is one test per line.
bool read_line(Context& ctx, bool substitute) {
  if (ctx.input.watcher) [[unlikely]] return read_watched_line(ctx, substitute);
  return read_unwatched_line(ctx, substitute);
}

// Turns the argument commas of the rest of the line into blanks.
void split_commas(InputState& in) {
  in.plain_rest_at = -1;  // the rest is no longer its own blank-free copy
  if (in.scan_pos < 0) return;
  build_line(in);
  bool quoted = false;
  for (char* p = in.line_buffer + in.scan_pos; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    else if (*p == ',' && !quoted && (p == in.line_buffer || p[-1] != '\'')) *p = ' ';
  }
}

// Whether the quote that ends the operand copy `text`..`end` begins a
// character constant, whose character is still to come.  As the
// expression scanner reads it, a quote takes the character after it and a
// closing quote after that, and a quote so taken begins nothing.
bool ends_in_opening_quote(const char* text, const char* end) {
  for (const char* p = text; p < end;) {
    if (*p++ != '\'') continue;
    if (p == end) return true;
    ++p;
    if (p < end && *p == '\'') ++p;
  }
  return false;
}

// Copies the rest of the line without its comment into word_buffer.  For an
// operand every white-space character goes too (blank, CR, LF), but the one
// of a character constant (' ' is $20), and `comma` gets the index of the
// copy's first ',' (npos for none).  A template, so each form scans with
// its own class of characters to stop at.
template <bool kOperand>
char* copy_rest(InputState& in, size_t& comma) {
  comma = std::string_view::npos;
  if (in.scan_pos < 0) return in.word_buffer;
  build_line(in);
  const char* src = in.line_buffer + in.scan_pos;
  char* dst = in.word_buffer;
  bool quoted = false;
  for (;; ++src) {
    size_t n = copy_span<kOperand ? C_OPERAND_STOP : C_REST_STOP>(src, dst);
    src += n;
    dst += n;
    char c = *src;
    if (c == 0 || (c == ';' && !quoted)) break;
    if (c == '"') {
      quoted = !quoted;
    } else if (kOperand && c == ',') {
      if (comma == std::string_view::npos) comma = size_t(dst - in.word_buffer);
    } else if (kOperand && c != ';') {
      // A blank: it stays only as a character constant's character.
      if (dst == in.word_buffer || dst[-1] != '\'' || !ends_in_opening_quote(in.word_buffer, dst)) continue;
    }
    *dst++ = c;
  }
  *dst = 0;
  in.scan_pos = -1;  // the line is used up
  return in.word_buffer;
}


// Skips blanks; false when the line is used up (end or comment).
bool skip_to_word(InputState& in) {
  if (in.scan_pos < 0) return false;
  build_line(in);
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
  in.word_start = size_t(in.scan_pos);
  in.word_text = in.line_buffer + in.word_start;
  bool quoted = false;
  bool ended_by_blank = false;
  for (;;) {
    size_t n = copy_span<C_WORD_STOP>(p, dst);
    p += n;
    dst += n;
    char c = *p;
    if (c == 0) break;
    ++p;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '=') {
        in.assign_mode = ASSIGN_EQUATE;
        break;
      }
      if (c == '.' && *p == '=') {
        ++p;
        in.assign_mode = ASSIGN_TRANSITORY;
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
  // Every character up to the end of the word was copied.
  in.word_length = size_t(dst - in.word_buffer);
  if (quoted) fatal_error(ctx, "Unterminated string constant.");
  if (ended_by_blank) {
    while (is_blank(*p)) ++p;
    if (*p == '=') {
      in.assign_mode = ASSIGN_EQUATE;
      ++p;
    } else if (p[0] == '.' && p[1] == '=') {
      in.assign_mode = ASSIGN_TRANSITORY;
      p += 2;
    } else {
      --p;  // a following rest-of-line read begins with one blank
    }
  }
  in.scan_pos = int(p - in.line_buffer);
  return in.word_buffer;
}

// What a reader does when the current line is used up.
enum class AtLineEnd { ReadSubstituted, ReadAsStored, Stop };

// The first word of a new line as the cutting of its file found it: the
// state that skip_to_word and scan_word would leave.
char* take_known_word(InputState& in) {
  const LineStart& start = in.start;
  std::memcpy(in.word_buffer, start.word_text, 16);  // a known word is shorter
  in.word_buffer[start.word] = 0;
  in.word_start = start.first;
  in.word_text = start.word_text;
  in.word_length = start.word;
  // A word that ends the line leaves it used up, as skipping to the next
  // word would.
  in.scan_pos = start.line_ends ? -1 : int(start.first + start.word + start.after);
  if (start.equate) in.assign_mode = ASSIGN_EQUATE;
  in.plain_rest_at = start.plain_rest ? in.scan_pos : -1;
  return in.word_buffer;
}

[[gnu::flatten]] char* scan_next_word(Context& ctx, AtLineEnd at_end) {
  InputState& in = ctx.input;
  in.word_buffer[0] = 0;
  in.word_length = std::string_view::npos;
  while (!skip_to_word(in)) {
    if (at_end == AtLineEnd::Stop) return in.word_buffer;
    if (!read_line(ctx, at_end == AtLineEnd::ReadSubstituted)) return nullptr;
    if (in.start.word) return take_known_word(in);
  }
  return scan_word(ctx);
}

// Copies `n` bytes of an operand that needs no clean-up into `dst`, and
// returns the index of its first ',' (npos for none).  The vector form
// copies and looks for the comma 16 bytes at a time: up to 15 bytes more
// are read and written.
size_t copy_operand(char* dst, const char* src, size_t n) {
#ifdef __SSE2__
  for (size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    unsigned commas = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))));
    if (commas) {
      size_t at = i + size_t(__builtin_ctz(commas));
      if (at >= n) break;
      copy_in_steps(dst + i + 16, src + i + 16, n > i + 16 ? n - i - 16 : 0);
      return at;
    }
  }
  return std::string_view::npos;
#else
  std::memcpy(dst, src, n);
  const void* at = std::memchr(dst, ',', n);
  return at ? size_t(static_cast<const char*>(at) - dst) : std::string_view::npos;
#endif
}

// The operand of a line whose rest is its own blank-free copy.
char* copy_plain_rest(InputState& in, size_t& comma) {
  const LineStart& start = in.start;
  size_t length = start.rest_length;
  comma = copy_operand(in.word_buffer, start.word_text + start.word, length);
  in.word_buffer[length] = 0;
  in.scan_pos = -1;  // the line is used up
  in.plain_rest_at = -1;
  return in.word_buffer;
}

}  // namespace

// The file whose lines are being read: the topmost frame that has given a
// line.  Frames above it were pushed by .INCLUDE lines of an expansion (a
// repeat block pushes one per repetition) and wait for the expansion to
// end; messages and nesting belong to the file being read, not to them.
InputFile* current_input(Context& ctx) {
  auto& files = ctx.input.files;
  if (files.empty()) return nullptr;
  for (size_t i = files.size(); i-- > 1;)
    if (files[i]->line > 0) return files[i].get();
  return files.front().get();
}

SourcePlace place_at_depth(Context& ctx, size_t depth) {
  const auto& stack = ctx.macros.stack;
  if (depth > 0 && depth <= stack.size()) return last_line_place(ctx, depth - 1);
  const InputFile* file = current_input(ctx);
  return file ? SourcePlace{file->source, file->line} : SourcePlace{};
}

SourcePlace current_place(Context& ctx) { return place_at_depth(ctx, ctx.macros.stack.size()); }

// A repeat block written in the file is part of its text; a macro call
// stands for its body.
SourcePlace file_level_place(Context& ctx) {
  const auto& stack = ctx.macros.stack;
  if (!stack.empty() && stack.front()->def->is_repeat) return place_at_depth(ctx, 1);
  return place_at_depth(ctx, 0);
}

void push_input_file(Context& ctx, const std::string& path) {
  const InputFile* includer = current_input(ctx);
  const int depth = includer ? includer->depth + 1 : 1;
  if (size_t(depth) > kMaxIncludeDepth) {
    char message[256];
    std::snprintf(message, sizeof message, "Include files nested more than %zu deep.",
                  kMaxIncludeDepth);
    fatal_error(ctx, message);
  }
  auto frame = std::make_unique<InputFile>();
  frame->name = path;
  frame->depth = depth;
  frame->source = &open_include(ctx, path);
  if (includer && ctx.input.watcher) [[unlikely]]
    ctx.input.watcher->file_included(ctx, *frame->source, current_place(ctx));
  ctx.input.files.push_back(std::move(frame));
}

void discard_input_files(Context& ctx) {
  ctx.input.files.clear();
  ctx.input.scan_pos = -1;
}

char* get_rest_blank_free(Context& ctx) {
  size_t comma;
  return get_rest_blank_free(ctx, comma);
}

char* get_rest_blank_free(Context& ctx, size_t& comma) {
  InputState& in = ctx.input;
  in.word_buffer[0] = 0;
  in.word_length = std::string_view::npos;
  if (in.scan_pos >= 0 && in.scan_pos == in.plain_rest_at) return copy_plain_rest(in, comma);
  return copy_rest<true>(in, comma);
}

char* next_word(Context& ctx) { return scan_next_word(ctx, AtLineEnd::ReadSubstituted); }

char* next_word_unsubstituted(Context& ctx) { return scan_next_word(ctx, AtLineEnd::ReadAsStored); }

char* word_on_line(Context& ctx) { return scan_next_word(ctx, AtLineEnd::Stop); }

char* rest_of_line(Context& ctx) {
  InputState& in = ctx.input;
  in.word_buffer[0] = 0;
  in.word_length = std::string_view::npos;
  size_t unused;
  return copy_rest<false>(in, unused);
}

char* current_line(Context& ctx) {
  ctx.input.word_buffer[0] = 0;
  ctx.input.word_length = std::string_view::npos;
  return whole_line(ctx);
}

char* whole_line(Context& ctx) {
  build_line(ctx.input);
  return ctx.input.line_buffer;
}

void split_argument_commas(Context& ctx) { split_commas(ctx.input); }

char* get_next_word(Context& ctx, ScanMode mode) {
  switch (mode) {
    case ScanMode::Word: return next_word(ctx);
    case ScanMode::Rest: return rest_of_line(ctx);
    case ScanMode::Line: return current_line(ctx);
    case ScanMode::WordOnLine: return word_on_line(ctx);
    case ScanMode::WordRaw: return next_word_unsubstituted(ctx);
    case ScanMode::SplitCommas: split_argument_commas(ctx); break;
  }
  return nullptr;
}

}  // namespace tessik
