// The lines of a source file: cut once, read by every pass.
//
// A line is kept as a record in a chunk:
//   0x00                  the end of the chunk: the next line begins the next
//   0x01                  a line without words: blanks, a comment or nothing
//   0x02                  a line that holds a NUL byte
//   0x80 | kind << 5 | n  a line with words, `n` leading blanks of the kind
//                         (spaces, tabs, or none kept apart), then the
//                         length of the rest and the rest itself
// The leading blanks are kept apart because most lines begin with some,
// and only a trace or a macro body shows them.
#include "input/lines.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Copies `n` bytes; up to 15 bytes more may be read and written.
void copy_text(char* dst, const char* src, size_t n) {
#ifdef __SSE2__
  for (size_t i = 0; i < n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
#else
  std::memcpy(dst, src, n);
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
  size_t n = text_length(piece, window);
  size_t next = at + window;
  if (n < window) {
    if (piece[n] != '\n' && piece[n] != '\r') {
      // A NUL would silently cut the line short: the line is an error.
      *reserve(1) = kNulLine;
      return length;
    }
    next = at + n + 1 + (piece[n] == '\r' && piece[n + 1] == '\n');
  }
  keep_line(piece, n);
  return next;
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
  if (lead == n || piece[lead] == ';') {
    *reserve(1) = kEmptyLine;
    return;
  }
  size_t kept = kind == kInText ? 0 : lead;
  uint8_t* record = reserve(2 + n - kept);
  record[0] = uint8_t(kTextLine | kind << 5 | kept);
  record[1] = uint8_t(n - kept);
  char* rest = reinterpret_cast<char*>(record + 2);
  copy_text(rest, piece + kept, n - kept);
  if (kind == kInText) std::memset(rest, ' ', digits);
}

uint8_t* SourceLines::reserve(size_t size) {
  // One byte stays for the end of the chunk.
  if (used_ + size + 1 > kChunkSize) {
    if (!chunks_.empty()) chunks_.back()[used_] = kEndOfChunk;
    chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkSize + kChunkPadding));
    used_ = 0;
  }
  uint8_t* at = chunks_.back().get() + used_;
  used_ += size;
  return at;
}

void SourceLines::finish() {
  if (!chunks_.empty()) chunks_.back()[used_] = kEndOfChunk;
}

LineRead SourceLines::read(size_t& pos, char* line, size_t& first) const {
  for (;;) {
    size_t chunk = pos >> kChunkBits;
    if (chunk >= chunks_.size()) break;
    const uint8_t* record = chunks_[chunk].get() + (pos & (kChunkSize - 1));
    uint8_t head = record[0];
    if (head >= kTextLine) [[likely]] {
      size_t lead = head & kMaxLead, n = record[1];
      fill_lead(line, (head >> 5 & 3) == kTabs ? '\t' : ' ');
      copy_text(line + lead, reinterpret_cast<const char*>(record + 2), n);
      line[lead + n] = 0;
      if ((head >> 5 & 3) == kInText)
        while (is_blank(line[lead])) ++lead;
      first = lead;
      pos += 2 + n;
      return LineRead::Text;
    }
    if (head == kEndOfChunk) {
      pos = (chunk + 1) << kChunkBits;
      continue;
    }
    ++pos;
    line[0] = 0;
    return head == kEmptyLine ? LineRead::Empty : LineRead::NulByte;
  }
  line[0] = 0;
  return LineRead::EndOfFile;
}

}  // namespace tessik
