// The input stack and the word scanner through which all source text is read.
#include <unistd.h>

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
#include "util/text.h"

namespace tessik {

namespace {

// Deeper nesting than this is a runaway self-inclusion, not a real program.
constexpr size_t kMaxIncludeDepth = 200;
// A physical line is delivered in pieces of at most this many bytes.
constexpr size_t kPieceLength = LINE_CAPACITY - 1;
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

bool has_class(char c, uint8_t mask) { return kClass[static_cast<unsigned char>(c)] & mask; }

// Leading digits (a line number) become blanks; trailing blanks go.  The
// text has `length` characters and its terminator; returns its new length.
size_t trim_line(char* line, size_t length) {
  if (is_digit(*line))
    for (char* p = line; is_digit(*p); ++p) *p = ' ';
  while (length > 0 && is_blank(line[length - 1])) line[--length] = 0;
  return length;
}

// The line ends at CR or LF, then as trim_line.
void clean_line(char* line) {
  size_t length = 0;
  while (!has_class(line[length], C_LINE_END)) ++length;
  line[length] = 0;
  trim_line(line, length);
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

// Copies the text of a piece of `window` bytes (window <= 255) into `line`
// (LINE_CAPACITY + 16 bytes) up to its first NUL, CR or LF, and returns
// the length of that text.  Bytes of `line` past the text may be
// overwritten.  32 bytes go per step, so nearly every line ends in the
// first step and the loop's exit is foreseen.  `lead` gets the number of
// spaces and tabs the piece begins with, counted in its first 16 bytes
// only, and maybe past the text.
size_t copy_line_text(char* line, const char* piece, size_t window, size_t& lead) {
#ifdef __SSE2__
  const __m128i nul = _mm_setzero_si128(), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  auto ends = [&](__m128i v) {
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    return unsigned(_mm_movemask_epi8(hit));
  };
  for (size_t at = 0; at < window; at += 32) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + at));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + at + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + at), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + at + 16), high);
    if (at == 0) {
      __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(low, _mm_set1_epi8('\t')));
      lead = size_t(__builtin_ctz(~unsigned(_mm_movemask_epi8(blank))));
    }
    if (unsigned mask = ends(low) | ends(high) << 16) return std::min(window, at + size_t(__builtin_ctz(mask)));
  }
  return window;
#else
  lead = 0;
  size_t at = 0;
  for (; at < window && !has_class(piece[at], C_LINE_END); ++at) line[at] = piece[at];
  return at;
#endif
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

// Looks once at a source text, at its first line: UTF-16 text is refused (it
// would assemble to nothing), and a text without line feeds but with $9B
// line ends (an ATASCII text as the Atari writes it to disk) is turned into
// the text the line reader takes.  Ordinary files have their first line
// feed within the first line, so this costs them nothing.
void inspect_source(Context& ctx, SourceText& source) {
  if (source.inspected) return;
  source.inspected = true;
  const auto* text = reinterpret_cast<const unsigned char*>(source.data.get());
  if (const char* encoding = utf16_encoding(text, source.length))
    fatal_errorf(ctx, "Source file is %s text; save it as ASCII or UTF-8.", encoding);
  char* bytes = source.data.get();
  if (!std::memchr(bytes, '\n', source.length) && std::memchr(bytes, kAtasciiEol, source.length))
    atascii_to_text(bytes, source.length);
}

// The UTF-8 byte-order mark that some editors put before the text means
// nothing to the assembler; read as text it would spoil the first word.
size_t utf8_mark_length(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// The number of bytes a piece takes from the file: its text and the line
// end that begins inside its window, LF, CR LF or a lone CR (files of old
// Macintosh editors) alike.  A piece cut at 255 characters takes none.  The
// byte after a CR is read even at the window's edge: it is in the text
// or a zero of the padding behind the last.
size_t piece_length(Context& ctx, const char* piece, size_t text, size_t window) {
  if (text == window) return window;
  switch (piece[text]) {
    case '\n': return text + 1;
    case '\r': return text + 1 + (piece[text + 1] == '\n');
    default: nul_in_line(ctx);
  }
}

// Reads one physical line of at most 255 characters, as a C library line
// read and C string handling would see it: a piece ends after its line end
// or at 255 bytes.  A NUL inside the line is an error: it would silently
// cut the line short.  The line is cleaned up.  False at end of file.
// `first` gets the position of the line's first character that is not a
// blank.
bool read_file_line(Context& ctx, InputFile& frame, char* line, size_t& first) {
  ++frame.line;
  SourceText& source = *frame.source;
  // A failing read must not pass for the end of the file.
  if (source.read_failed) read_failure(ctx, frame);
  inspect_source(ctx, source);
  size_t window = std::min(source.length - frame.pos, kPieceLength);
  if (window == 0) return false;
  // The text is followed by kSourcePadding zero bytes: the vector copy may
  // read up to 31 bytes past the piece.
  const char* piece = source.data.get() + frame.pos;
  size_t lead = 0;
  size_t text = copy_line_text(line, piece, window, lead);
  frame.pos += piece_length(ctx, piece, text, window);
  line[text] = 0;
  // The count of the vector compare holds when the line has some other
  // character after its blanks; a line number turned into blanks, a
  // vertical tab or a form feed are counted here.
  first = std::min(lead, trim_line(line, text));
  while (is_blank(line[first])) ++first;
  return true;
}

void pop_input_file(Context& ctx) { ctx.input.files.pop_back(); }

// Fetches the next line into line_buffer.  Returns false at the end of all
// input (the last file frame has just been popped).
bool read_unwatched_line(Context& ctx, bool substitute) {
  InputState& in = ctx.input;
  if (in.files.empty()) fatal_error(ctx, "No active filehandle.");
  ctx.trace.clear();
  // Both line sources write a terminated line, so one terminator is enough.
  in.line_buffer[0] = 0;
  in.word_buffer[0] = 0;
  if (!ctx.macros.stack.empty()) {
    if (read_macro_line(ctx, in.line_buffer, substitute)) clean_line(in.line_buffer);
    in.scan_pos = 0;
    return true;
  }
  InputFile& top = *in.files.back();
  size_t first = 0;
  bool got = read_file_line(ctx, top, in.line_buffer, first);
  // Every reader of a new line first skips its blanks.
  in.scan_pos = int(first);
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
  if (in.scan_pos < 0) return;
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

[[gnu::flatten]] char* scan_next_word(Context& ctx, AtLineEnd at_end) {
  InputState& in = ctx.input;
  in.word_buffer[0] = 0;
  in.word_length = std::string_view::npos;
  while (!skip_to_word(in)) {
    if (at_end == AtLineEnd::Stop) return in.word_buffer;
    if (!read_line(ctx, at_end == AtLineEnd::ReadSubstituted)) return nullptr;
  }
  return scan_word(ctx);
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
  frame->pos = utf8_mark_length(frame->source->text());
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
  ctx.input.word_buffer[0] = 0;
  ctx.input.word_length = std::string_view::npos;
  return copy_rest<true>(ctx.input, comma);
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
