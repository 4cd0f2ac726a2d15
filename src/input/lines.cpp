// The lines of a source file: cut once, read by every pass.
//
// A line is kept as a record in a chunk:
//   0x00                  the end of the chunk: the next line begins the next
//   0x01                  a line without words: blanks, a comment or nothing
//   0x02                  a line that holds a NUL byte
//   0x80 | kind << 5 | n  a line with words, `n` leading blanks of the kind
//                         (spaces, tabs, or none kept apart), then the
//                         length of the kept text, the first word byte, and
//                         the kept text
// The leading blanks are kept apart because most lines begin with some,
// and only a trace or a macro body shows them.  The first word byte is 0,
// or 0x80 | plain rest << 6 | separator << 4 | the first word's length:
// the first word scan's result, and the separator after the word (nothing,
// " ", " = " or "=", the usual spellings) is left out of the kept text.
#include "input/lines.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "util/copy.h"
#include "util/text.h"

namespace tessik {

namespace {

constexpr uint8_t kEndOfChunk = 0x00, kEmptyLine = 0x01, kNulLine = 0x02, kTextLine = 0x80;
// How a text record's leading blanks are kept: as spaces, as tabs, or
// (a mix, or more than kMaxLead) inside the text.
enum LeadKind : uint8_t { kSpaces = 0, kTabs = 1, kInText = 2 };
constexpr size_t kMaxLead = 31;
// A physical line is delivered in pieces of at most this many bytes.
constexpr size_t kPieceLength = 255;
// The chunks' room behind their last record, for the vector copy.
constexpr size_t kChunkPadding = 32;

// The first word byte.
constexpr uint8_t kKnownWord = 0x80, kPlainRest = 0x40;
constexpr size_t kMaxKnownWord = 15;
// The separators after a known first word, and how many characters of
// them the first word scan takes (the scan stops on the last blank
// before the next word, or after an "=").
enum Separator : uint8_t { kLineEnd = 0, kBlank = 1, kSpacedEquals = 2, kEquals = 3 };
constexpr const char kSeparatorText[4][4] = {"", " ", " = ", "="};
constexpr uint8_t kSeparatorLength[4] = {0, 1, 3, 1};
constexpr uint8_t kScanTakes[4] = {0, 0, 2, 1};

// Whether the first word scan stops at text[i] of a text of `n` characters:
// a blank, "=", ".=" or a quote (a quoted word is scanned as usual).
[[maybe_unused]] bool ends_word(const char* text, size_t i, size_t n) {
  char c = text[i];
  return is_blank(c) || c == '=' || c == '"' || (c == '.' && i + 1 < n && text[i + 1] == '=');
}

// The length of the first word of a text of `n` characters, where the
// first word scan stops (see ends_word).  The vector form tests the first
// 16 characters at once (the text is followed by readable bytes) and
// answers 16 for a longer word, which is not kept as known anyway.
size_t first_word_length(const char* text, size_t n) {
#ifdef __SSE2__
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  auto is = [v](char c) { return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))); };
  unsigned inside = n < 16 ? (1u << n) - 1 : 0xFFFF;
  unsigned equals = is('=') & inside;
  unsigned stops = is(' ') | is('\t') | is('\v') | is('\f') | equals | is('"') | (is('.') & equals >> 1);
  return size_t(__builtin_ctz((stops & inside) | 1u << std::min<size_t>(n, 16)));
#else
  size_t w = 0;
  while (w < n && !ends_word(text, w, n)) ++w;
  return w;
#endif
}

// The separator at text[w] after a first word of `w` characters; false for
// any other spelling.  " " must be followed by the next word itself.
bool separator_at(const char* text, size_t w, size_t n, Separator& sep) {
  if (w == n) {
    sep = kLineEnd;
    return true;
  }
  if (text[w] == '=') {
    sep = kEquals;
    return true;
  }
  if (text[w] != ' ' || w + 1 >= n) return false;
  if (!is_blank(text[w + 1]) && text[w + 1] != '=' && !(text[w + 1] == '.' && w + 2 < n && text[w + 2] == '=')) {
    sep = kBlank;
    return true;
  }
  if (w + 3 < n && text[w + 1] == '=' && text[w + 2] == ' ') {
    sep = kSpacedEquals;
    return true;
  }
  return false;
}

// Whether the blank-free copy of the rest of a line is the rest itself:
// no white space, no '"' and no ';' in its `n` characters.  The vector
// form tests 16 at a time (the text is followed by readable bytes).
bool is_plain(const char* text, size_t n) {
#ifdef __SSE2__
  for (size_t at = 0; at < n; at += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // \t to \r as one range, as the scanner tests them.
    __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8('\r')), _mm_set1_epi8('\t')), v);
    __m128i bad = _mm_or_si128(_mm_or_si128(is(' '), control), _mm_or_si128(is('"'), is(';')));
    unsigned inside = n - at < 16 ? (1u << (n - at)) - 1 : 0xFFFF;
    if (unsigned(_mm_movemask_epi8(bad)) & inside) return false;
  }
  return true;
#else
  for (size_t i = 0; i < n; ++i)
    if (is_white(text[i]) || text[i] == '"' || text[i] == ';') return false;
  return true;
#endif
}

// The length of the text of a piece of `window` bytes: up to its first
// NUL, CR or LF.  The vector form tests 32 bytes per step (the text is
// followed by 32 readable bytes), so nearly every line ends in the first.
size_t text_length(const char* piece, size_t window) {
#ifdef __SSE2__
  const __m128i nul = _mm_setzero_si128(), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  auto ends = [&](__m128i v) {
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    return unsigned(_mm_movemask_epi8(hit));
  };
  for (size_t at = 0; at < window; at += 32) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + at));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + at + 16));
    if (unsigned mask = ends(low) | ends(high) << 16) return std::min(window, at + size_t(__builtin_ctz(mask)));
  }
  return window;
#else
  size_t at = 0;
  while (at < window && piece[at] != 0 && piece[at] != '\r' && piece[at] != '\n') ++at;
  return at;
#endif
}

// Fills the first kMaxLead + 1 bytes of `line` with `blank`.
void fill_lead(char* line, char blank) {
#ifdef __SSE2__
  __m128i v = _mm_set1_epi8(blank);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(line), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 16), v);
#else
  std::memset(line, blank, kMaxLead + 1);
#endif
}

// The leading blanks of a piece that begins with fewer than 32 spaces or
// tabs, all of one kind (nearly every line): their number and kind.  False
// for any other piece (a line number, a mix of blanks, a long run), which
// keep_line measures one character at a time.
bool plain_lead([[maybe_unused]] const char* piece, [[maybe_unused]] size_t& lead,
                [[maybe_unused]] LeadKind& kind) {
#ifdef __SSE2__
  auto mask_of = [piece](char c) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + 16));
    __m128i v = _mm_set1_epi8(c);
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(low, v))) |
           unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(high, v))) << 16;
  };
  unsigned spaces = mask_of(' '), tabs = mask_of('\t');
  unsigned run = spaces ? ~spaces : ~tabs;  // the run of the first byte's kind
  if (run == 0 || is_blank(piece[__builtin_ctz(run)]) || is_digit(piece[0])) return false;
  lead = size_t(__builtin_ctz(run));
  kind = spaces & 1 ? kSpaces : kTabs;
  return lead <= kMaxLead;
#else
  return false;
#endif
}

// The leading blanks of any piece of `n` bytes, one character at a time:
// leading digits (a line number) count as spaces.
void measure_lead(const char* piece, size_t n, size_t& digits, size_t& lead, LeadKind& kind) {
  digits = 0;
  if (is_digit(piece[0]))
    while (digits < n && is_digit(piece[digits])) ++digits;
  lead = digits;
  while (lead < n && is_blank(piece[lead])) ++lead;
  bool spaces = lead <= kMaxLead, tabs = lead <= kMaxLead && digits == 0;
  for (size_t i = digits; i < lead; ++i) {
    spaces &= piece[i] == ' ';
    tabs &= piece[i] == '\t';
  }
  kind = spaces ? kSpaces : tabs ? kTabs : kInText;
}

}  // namespace

size_t SourceLines::utf8_mark_length(const char* text, size_t length) {
  return length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// A piece ends after its line end, LF, CR LF or a lone CR (files of old
// Macintosh editors) alike; a piece cut at 255 characters takes none.  The
// byte after a CR is read even at the window's edge: it is in the text or
// in the readable bytes behind it.
size_t SourceLines::cut_piece(const char* text, size_t length, size_t at) {
  const char* piece = text + at;
  size_t window = std::min(length - at, kPieceLength);
  size_t taken;
  if (cut_short_piece(piece, window, taken)) return at + taken;
  size_t n = text_length(piece, window);
  size_t next = at + window;
  if (n < window) {
    if (piece[n] != '\n' && piece[n] != '\r') {
      // A NUL would silently cut the line short: the line is an error.
      *reserve(1) = kNulLine;
      ends_at_nul_ = true;
      return length;
    }
    next = at + n + 1 + (piece[n] == '\r' && piece[n + 1] == '\n');
  }
  keep_line(piece, n);
  return next;
}

namespace {

// Where a text of `length` bytes is split into `parts` pieces of about one
// size for the threads that cut them: bounds[i] to bounds[i + 1] is piece
// i, and every bound but the first is the text's end or comes right after
// a line feed.  A piece may be empty (a text with few line feeds).
std::vector<size_t> split_at_line_ends(const char* text, size_t from, size_t length, unsigned parts) {
  std::vector<size_t> bounds(parts + 1, length);
  bounds[0] = from;
  for (unsigned i = 1; i < parts; ++i) {
    size_t target = std::max(bounds[i - 1], from + (length - from) / parts * i);
    const void* feed = target < length ? std::memchr(text + target, '\n', length - target) : nullptr;
    bounds[i] = feed ? size_t(static_cast<const char*>(feed) - text) + 1 : length;
  }
  return bounds;
}

// The bytes of a part that a thread takes at a time: the text held beyond
// what the one-thread cut holds is about this much per thread.
constexpr size_t kPartBytes = size_t(1) << 17;

}  // namespace

void SourceLines::cut_part(const char* text, size_t from, size_t to) {
  for (size_t at = from; at < to;) at = cut_piece(text, to, at);
  finish();
}

// A line feed ends a line in every cut, and a piece of the one-thread cut
// never ends in the middle of one: so a line begins after each, and each
// part is cut as that cut would.  Each thread takes the next part that no
// thread has taken, and the bytes before the first part not yet cut are
// released as parts are done, so that the text and its lines do not fill
// memory together.  The parts after one that ends at a NUL are dropped,
// as the one-thread cut never reads past that line.
void SourceLines::cut_on_threads(const char* text, size_t length, unsigned threads,
                                 const std::function<void(size_t)>& release) {
  threads = std::max(1u, threads);
  size_t from = utf8_mark_length(text, length);
  size_t count = std::max<size_t>(threads, (length - from) / kPartBytes);
  std::vector<size_t> bounds = split_at_line_ends(text, from, length, unsigned(count));
  std::vector<SourceLines> parts(count);
  std::vector<char> done(count);
  std::atomic<size_t> next_part{0};
  std::mutex releasing;  // guards `done`, `cut_through` and the calls of `release`
  size_t cut_through = 0;  // the parts before it are done
  std::exception_ptr failure;
  auto cut_parts = [&]() {
    for (size_t part; (part = next_part.fetch_add(1)) < count;) {
      try {
        // Cut on the thread's own stack: the counters of neighbours in
        // one vector would share cache lines, which every kept line writes.
        // A whole chunk from the start: its pages count only once written,
        // while a part's run of small chunks would leave room in each.
        SourceLines lines(keep_comments_);
        lines.first_chunk_ = kChunkSize;
        lines.cut_part(text, bounds[part], bounds[part + 1]);
        parts[part] = std::move(lines);
      } catch (...) {
        std::lock_guard lock(releasing);
        if (!failure) failure = std::current_exception();
        next_part = count;
        return;
      }
      std::lock_guard lock(releasing);
      done[part] = true;
      size_t before = cut_through;
      while (cut_through < count && done[cut_through]) ++cut_through;
      if (cut_through > before) release(bounds[cut_through]);
    }
  };
  {
    std::vector<std::jthread> workers;
    try {
      for (unsigned i = 1; i < threads; ++i) workers.emplace_back(cut_parts);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there take every part.
    }
    cut_parts();
  }
  if (failure) std::rethrow_exception(failure);
  join(parts);
}

void SourceLines::join(std::vector<SourceLines>& parts) {
  finish();
  for (SourceLines& part : parts) {
    if (part.chunks_.empty()) continue;
    for (auto& chunk : part.chunks_) chunks_.push_back(std::move(chunk));
    capacity_ = part.capacity_;
    used_ = part.used_;
    if ((ends_at_nul_ = part.ends_at_nul_)) break;
  }
}

// The clean-up of every line: when it begins with a digit, its leading
// digits (a line number) become blanks; blanks at its end go.  A line
// without words is kept as such.
void SourceLines::keep_line(const char* piece, size_t n) {
  size_t digits = 0, lead = 0;
  LeadKind kind = kSpaces;
  if (!plain_lead(piece, lead, kind)) measure_lead(piece, n, digits, lead, kind);
  lead = std::min(lead, n);
  while (n > lead && is_blank(piece[n - 1])) --n;
  if (lead == n || (piece[lead] == ';' && !keep_comments_)) return add_empty_line();
  if (kind != kInText) return keep_text(uint8_t(kTextLine | kind << 5 | lead), piece + lead, n - lead);
  uint8_t* record = reserve(3 + n);
  record[0] = uint8_t(kTextLine | kInText << 5);
  record[1] = uint8_t(n);
  record[2] = 0;
  char* rest = reinterpret_cast<char*>(record + 3);
  std::memcpy(rest, piece, n);
  std::memset(rest, ' ', digits);
}

// The first word scan, done here once: a first word of up to 15
// characters without quotes, followed by one of the usual separators.
void SourceLines::keep_text(uint8_t head, const char* text, size_t n) {
  size_t w = first_word_length(text, n);
  Separator sep = kLineEnd;
  // A comment kept as text has no word: the scanner ends the line at its ';'.
  bool known = w > 0 && w <= kMaxKnownWord && text[0] != ';' && separator_at(text, w, n, sep);
  size_t rest = w + kSeparatorLength[sep];
  write_text(head, text, n, known ? w : 0, sep, known && is_plain(text + rest, n - rest));
}

// A text record: the first word of `w` characters (0: not known) and its
// separator are known, and the separator is left out.
void SourceLines::write_text(uint8_t head, const char* text, size_t n, size_t w, uint8_t sep, bool plain) {
  size_t cut = w ? kSeparatorLength[sep] : 0;
  uint8_t* record = reserve(3 + n - cut);
  record[0] = head;
  record[1] = uint8_t(n - cut);
  record[2] = w ? uint8_t(kKnownWord | (plain ? kPlainRest : 0) | sep << 4 | w) : 0;
  char* kept = reinterpret_cast<char*>(record + 3);
  copy_in_steps(kept, text, w);
  copy_in_steps(kept + w, text + w + cut, n - w - cut);
}

// The usual line, cut from masks of its first 32 bytes: its text and line
// end lie in them, it begins with no digit, and its leading blanks are all
// spaces or all tabs.  `taken` gets the bytes the piece takes.  False
// (nothing kept) for any other piece, which cut_piece measures step by step.
bool SourceLines::cut_short_piece([[maybe_unused]] const char* piece, [[maybe_unused]] size_t window,
                                  [[maybe_unused]] size_t& taken) {
#ifdef __SSE2__
  __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
  __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + 16));
  auto mask = [&](char c) {
    __m128i v = _mm_set1_epi8(c);
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(low, v))) |
           uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(high, v))) << 16;
  };
  uint32_t ends = mask(0) | mask('\r') | mask('\n');
  if (window < 32) ends |= uint32_t(1) << window;
  if (!ends || is_digit(piece[0])) return false;
  size_t end = size_t(__builtin_ctz(ends));
  if (end < window && piece[end] == 0) return false;  // a NUL in the line
  taken = end == window ? window : end + 1 + (piece[end] == '\r' && piece[end + 1] == '\n');
  uint32_t inside = (uint32_t(1) << end) - 1;
  uint32_t spaces = mask(' ') & inside, tabs = mask('\t') & inside;
  uint32_t blanks = spaces | tabs | ((mask('\v') | mask('\f')) & inside);
  uint32_t marks = ~blanks & inside;  // the characters that are not blanks
  if (!marks || (piece[__builtin_ctz(marks)] == ';' && !keep_comments_)) {
    add_empty_line();
    return true;
  }
  if (piece[__builtin_ctz(marks)] == ';') return false;  // a comment line kept whole
  size_t lead = size_t(__builtin_ctz(marks)), n = 32 - size_t(__builtin_clz(marks));
  uint32_t leading = (uint32_t(1) << lead) - 1;
  bool all_spaces = (spaces & leading) == leading;
  if (!all_spaces && (tabs & leading) != leading) return false;
  uint32_t equals = mask('=') & inside, quotes = mask('"') & inside;
  uint32_t stops = (blanks | equals | quotes | (mask('.') & equals >> 1)) & ~leading;
  size_t w = size_t(__builtin_ctz(stops | uint32_t(1) << n)) - lead;
  const char* text = piece + lead;
  Separator sep = kLineEnd;
  bool known = w > 0 && w <= kMaxKnownWord && separator_at(text, w, n - lead, sep);
  size_t rest = lead + w + kSeparatorLength[sep];
  uint32_t after = ~((uint32_t(1) << rest) - 1) & ((uint32_t(1) << n) - 1);
  bool plain = ((blanks | quotes | mask(';')) & after) == 0;
  write_text(uint8_t(kTextLine | (all_spaces ? kSpaces : kTabs) << 5 | lead), text, n - lead, known ? w : 0, sep,
             known && plain);
  return true;
#else
  return false;
#endif
}

void SourceLines::add_empty_line() { *reserve(1) = kEmptyLine; }

uint8_t* SourceLines::reserve(size_t size) {
  // One byte stays for the end of the chunk.
  if (used_ + size + 1 > capacity_) {
    if (!chunks_.empty()) chunks_.back()[used_] = kEndOfChunk;
    capacity_ = std::min(kChunkSize, std::max(capacity_ ? 2 * capacity_ : first_chunk_, size + 1));
    chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(capacity_ + kChunkPadding));
    used_ = 0;
  }
  uint8_t* at = chunks_.back().get() + used_;
  used_ += size;
  return at;
}

void SourceLines::finish() {
  if (!chunks_.empty()) chunks_.back()[used_] = kEndOfChunk;
}

size_t SourceLines::put_together(const LineStart& start, char* line) {
  const uint8_t* record = start.record;
  uint8_t head = record[0], word = record[2];
  size_t lead = head & kMaxLead, n = record[1];
  const char* kept = reinterpret_cast<const char*>(record + 3);
  fill_lead(line, (head >> 5 & 3) == kTabs ? '\t' : ' ');
  if (!(word & kKnownWord)) {
    copy_in_steps(line + lead, kept, n);
    line[lead + n] = 0;
    if ((head >> 5 & 3) == kInText)
      while (is_blank(line[lead])) ++lead;
    return lead;
  }
  size_t w = word & kMaxKnownWord;
  Separator sep = Separator(word >> 4 & 3);
  char* text = line + lead;
  copy_in_steps(text, kept, w);
  std::memcpy(text + w, kSeparatorText[sep], 4);
  copy_in_steps(text + w + kSeparatorLength[sep], kept + w, n - w);
  text[n + kSeparatorLength[sep]] = 0;
  return lead;
}

namespace {

// What a text record tells of its line's first word.
void read_start(const uint8_t* record, LineStart& start) {
  uint8_t head = record[0], word = record[2];
  start = LineStart();
  start.record = record;
  start.first = head & kMaxLead;
  if (!(word & kKnownWord)) return;
  size_t w = word & kMaxKnownWord;
  Separator sep = Separator(word >> 4 & 3);
  start.word = uint8_t(w);
  start.word_text = reinterpret_cast<const char*>(record + 3);
  start.after = kScanTakes[sep];
  start.line_ends = sep == kLineEnd;
  start.equate = sep >= kSpacedEquals;
  start.plain_rest = word & kPlainRest;
  start.rest_length = uint8_t(record[1] - w);
}

// The run of name characters at `text` (of `n`, followed by 16 readable
// bytes) when it is a name looked up as it stands: a letter or "@" first,
// no lower-case letter, and (for the vector form, which tests 16
// characters at once) shorter than 16 characters.
std::string_view plain_name_at(const char* text, size_t n) {
  if (n == 0 || !((text[0] >= 'A' && text[0] <= 'Z') || text[0] == '@')) return {};
#ifdef __SSE2__
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  auto in_range = [v](char lo, char hi) {
    __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(char(lo + 128)));
    return unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(char(hi - lo + 1 - 128)))));
  };
  unsigned lower = in_range('a', 'z');
  unsigned name = in_range('0', '9') | in_range('?', 'Z') | lower |
                  unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('_'))));
  unsigned ends = ~name & 0xFFFF;
  if (n < 16) ends |= 1u << n;
  if (!ends) return {};
  size_t length = size_t(__builtin_ctz(ends));
  if (lower & ((1u << length) - 1)) return {};
  return {text, length};
#else
  size_t i = 1;
  while (i < n && is_name_char(text[i])) {
    if (text[i] >= 'a' && text[i] <= 'z') return {};
    ++i;
  }
  return {text, i};
#endif
}

}  // namespace

size_t SourceLines::next_names(size_t& pos, std::string_view names[2]) const {
  LineStart start;
  int skipped = 0;
  if (read_past_empty(pos, start, skipped) != ReadResult::Text || start.word == 0) return 0;
  const size_t w = start.word;
  size_t count = 0;
  // A word of up to 3 characters before an operand is nearly always a
  // mnemonic, which is found without the index.
  if (w > 3 || start.line_ends || start.equate) {
    std::string_view first = plain_name_at(start.word_text, w);
    if (first.size() == w) names[count++] = first;
  }
  // The operand, past an addressing mode's or a byte operator's sign.
  const char* rest = start.word_text + w;
  size_t n = start.rest_length;
  if (n && (rest[0] == '#' || rest[0] == '<' || rest[0] == '>' || rest[0] == '(')) ++rest, --n;
  std::string_view operand = plain_name_at(rest, n);
  if (!operand.empty()) names[count++] = operand;
  return count;
}

ReadResult SourceLines::read(size_t& pos, LineStart& start) const {
  int skipped = -1;  // not asked for
  return read_past_empty(pos, start, skipped);
}

ReadResult SourceLines::read_past_empty(size_t& pos, LineStart& start, int& skipped) const {
  for (;;) {
    size_t chunk = pos >> kChunkBits;
    if (chunk >= chunks_.size()) break;
    const uint8_t* record = chunks_[chunk].get() + (pos & (kChunkSize - 1));
    uint8_t head = record[0];
    if (head >= kTextLine) [[likely]] {
      read_start(record, start);
      pos += 3 + record[1];
      return ReadResult::Text;
    }
    if (head == kEndOfChunk) {
      pos = (chunk + 1) << kChunkBits;
      continue;
    }
    ++pos;
    if (head != kEmptyLine) return ReadResult::NulByte;
    if (skipped < 0) return ReadResult::Empty;
    ++skipped;
  }
  return ReadResult::EndOfFile;
}

}  // namespace tessik
