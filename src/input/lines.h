// The lines of a source file, cut once per run: every pass reads the same
// lines, so the work of finding line ends, turning a line number into
// blanks, trimming and skipping blank and comment lines is done at the
// first read, and the file's own bytes are released.  What is kept is what
// the passes see, compactly: a line's leading blanks as a count, its text
// up to its last character that is not a blank, and a blank or comment
// line as one byte (it still counts as a line; a comment keeps its text
// when asked to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tessik {

// What the cutting found out about a line's first word (its first word
// scan, done once): where it ends, what follows it, and whether the rest of
// the line is an operand that needs no clean-up.  `word` 0: not known (a
// long word, quotes, a rare spelling); the scanner then scans as usual.
struct LineStart {
  const uint8_t* record = nullptr;  // the kept line (SourceLines::put_together)
  size_t first = 0;         // the first character that is not a blank (known words)
  uint8_t word = 0;         // the first word's length
  // Its characters, followed by the rest of the line without the separator
  // and at least 16 readable bytes.
  const char* word_text = nullptr;
  uint8_t after = 0;        // the scan position after the word, from its end
  bool line_ends = false;   // nothing follows the word
  bool equate = false;      // it is followed by "=" (an equate)
  // The rest of the line after the assignment or blank holds no blank, no
  // '"' and no ';': it is its own blank-free copy, the `rest_length`
  // characters behind the word in word_text.
  bool plain_rest = false;
  uint8_t rest_length = 0;
};

// What reading a line gave.
enum class ReadResult : uint8_t {
  Text,       // a line with words
  Empty,      // a line with no word: blanks, a comment, nothing
  NulByte,    // a line that holds a NUL byte (reading it is an error)
  EndOfFile,
};

class SourceLines {
 public:
  // `keep_comments`: a line whose text is a comment keeps it (a listing
  // shows it); else it is kept as a line without words.
  explicit SourceLines(bool keep_comments = false) : keep_comments_(keep_comments) {}

  // Cuts `length` bytes of `text` into lines as a C library line read would
  // see them: a line ends after its LF, CR LF or lone CR, or after 255
  // characters; a UTF-8 byte-order mark before the first line is dropped.
  // The bytes after a line that holds a NUL are never read: that line ends
  // every pass.  `text` must be followed by 32 readable bytes.
  // `release(n)` is called now and then with the number of bytes of `text`
  // that are no longer needed.
  template <typename Release>
  void cut(const char* text, size_t length, Release&& release) {
    size_t released = 0;
    for (size_t at = utf8_mark_length(text, length); at < length;) {
      at = cut_piece(text, length, at);
      if (at - released >= kReleaseStep) release(released = at);
    }
    finish();
  }

  // The same cut on `threads` threads, for a large text: it is split into
  // parts that begin after a line feed (where the one-thread cut begins a
  // line too), the threads cut a part each at a time, and the parts' lines
  // are joined in order, so that the lines are the same whatever the
  // number of threads.
  void cut_on_threads(const char* text, size_t length, unsigned threads,
                      const std::function<void(size_t)>& release);

  // Keeps one line that is already cleaned up (a line of a macro body):
  // `length` characters followed by at least 32 readable bytes.
  void add_line(const char* line, size_t length) { keep_line(line, length); }
  // Keeps a line without words.
  void add_empty_line();

  // Reads the line at `pos` (0 for the first), and `pos` moves to the next
  // line.  For Text, `start` tells what is known of its first word; the
  // line itself is put together only when a reader needs it.
  ReadResult read(size_t& pos, LineStart& start) const;
  // The same, but lines without words (which every reader of a new line
  // skips) are passed over and counted in `skipped`: a file's blank and
  // comment lines cost a step each.
  ReadResult read_past_empty(size_t& pos, LineStart& start, int& skipped) const;
  // For a lookahead: the names a reader of the next line with words at or
  // after `pos` will likely look up as they stand, into `names` (at most
  // 2): its first word and the first name of its operand, where the
  // cutting knew the first word and the name is written in upper case and
  // is no local name.  `pos` moves past that line.  Zero at the end.
  size_t next_names(size_t& pos, std::string_view names[2]) const;
  // The cleaned-up line of `start` into `line` (of LINE_CAPACITY + 16
  // bytes, which may all be written); returns the position of its first
  // character that is not a blank.
  static size_t put_together(const LineStart& start, char* line);

 private:
  // Records (see lines.cpp) go into chunks that never move; a position is
  // a chunk number and an offset in it.
  static constexpr unsigned kChunkBits = 18;
  static constexpr size_t kChunkSize = size_t(1) << kChunkBits;
  // The first chunk is small (a macro body has a few lines); each next one
  // is twice as large, up to kChunkSize.
  static constexpr size_t kFirstChunkSize = 256;
  static constexpr size_t kReleaseStep = size_t(1) << 21;
  // The UTF-8 byte-order mark that some editors put before the text means
  // nothing to the assembler; read as text it would spoil the first word.
  static size_t utf8_mark_length(const char* text, size_t length);
  // Cuts the lines of text[from, to); `from` begins a line.
  void cut_part(const char* text, size_t from, size_t to);
  // Takes over the lines of `parts`, in order, up to one that ends at a NUL.
  void join(std::vector<SourceLines>& parts);
  // Cuts the piece at `at` and returns where the next begins (`length`
  // after a line with a NUL byte).
  size_t cut_piece(const char* text, size_t length, size_t at);
  // Keeps the cleaned-up text of a piece of `length` bytes.
  void keep_line(const char* piece, size_t length);
  // Keeps the text of a line whose leading blanks are kept apart.
  void keep_text(uint8_t head, const char* text, size_t length);
  void write_text(uint8_t head, const char* text, size_t length, size_t word, uint8_t separator, bool plain);
  bool cut_short_piece(const char* piece, size_t window, size_t& taken);
  // Room for a record of `size` bytes.
  uint8_t* reserve(size_t size);
  void finish();
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  size_t first_chunk_ = kFirstChunkSize;
  size_t capacity_ = 0;  // the last chunk's size
  size_t used_ = 0;      // bytes used in it
  bool keep_comments_ = false;
  bool ends_at_nul_ = false;  // a line with a NUL byte was cut: nothing after it counts
};

}  // namespace tessik
