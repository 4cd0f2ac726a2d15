// The stack of open source files, the word scanner and the include search.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/sources.h"

namespace tessik {

struct Context;

// The fixed size of the scanner's line and word buffers: a source line holds
// at most 255 characters.
constexpr size_t LINE_CAPACITY = 256;

// One open source file: its text comes from the source provider.
struct InputFile {
  std::string name;         // the path as given to push_input_file
  SourceText* source = nullptr;
  size_t pos = 0;           // where the next line lies in the file's lines
  int line = 0;             // number of the line last read
  // How deep it is included: 1 for the main file, one more than the file
  // that was being read when its .INCLUDE ran.
  int depth = 1;
  // The lookahead of the symbol lookups (see look_ahead in the scanner):
  // where the next line to look at lies, and the hashes of the names of
  // the line after the next.
  size_t ahead_pos = 0;
  uint64_t ahead_hashes[2] = {};
  uint8_t ahead_count = 0;
};

// What followed the word just scanned: "=" (an equate), ".=" (a
// transitory equate) or neither.
enum Assignment : uint8_t { ASSIGN_NONE = 0, ASSIGN_EQUATE = 1, ASSIGN_TRANSITORY = 2 };

// A line the scanner has just read, as those who watch the lines see it (a
// listing, debug information).  Its texts live until the call returns.
struct LineRead {
  const char* text = nullptr;  // the line after clean-up and parameter substitution
  SourcePlace place;           // where it was written: for a line of an expansion, its body line
  int include_depth = 1;       // of the file being read: 1 for the main file
  int expansion_depth = 0;     // 0 for a line of a file
  bool repeat = false;         // the innermost expansion is a repeat block
  std::string_view macro;      // its macro's name ("repeat block" for a repeat block)
  bool skipped = false;        // read while a false conditional part is skipped
};

// Told of every line the scanner reads while it is attached (the driver
// attaches one only where an output needs it).
class LineWatcher {
 public:
  virtual ~LineWatcher() = default;
  virtual void line_read(Context& ctx, const LineRead& line) = 0;
  // `file` was opened by the .INCLUDE or .INCBIN of the line `from`.
  virtual void file_included(Context&, const SourceText& /*file*/, const SourcePlace& /*from*/) {}
};

struct InputState {
  std::vector<std::unique_ptr<InputFile>> files;  // back() is the top frame
  // Each holds at most 255 characters and a terminator; the bytes behind
  // them let the scanner and the statement processor read and write 16 at
  // a time.
  char line_buffer[LINE_CAPACITY + 16] = {};
  char word_buffer[LINE_CAPACITY + 16] = {};
  int scan_pos = -1;        // -1: the line is used up
  // After a word scan: where in line_buffer the word in word_buffer was
  // copied from, and its length; word_length is npos once word_buffer holds
  // anything else.
  size_t word_start = 0;
  size_t word_length = std::string_view::npos;
  // The word's characters as they stood before the copy, followed by at
  // least 8 readable bytes (in line_buffer, or in the kept line).
  const char* word_text = line_buffer;
  // Set by the word scan; read and cleared through take_assignment.
  Assignment assign_mode = ASSIGN_NONE;
  // What the cutting of the file knew of the current line's first word (a
  // line of an expansion is not known).
  LineStart start;
  // The scan position right after that first word when the rest of the
  // line is its own blank-free copy, else -1: an operand read from there is
  // a plain copy.
  int plain_rest_at = -1;
  // line_buffer does not hold the current line yet: it is put together
  // from `start` when a reader needs it.
  bool unbuilt = false;
  LineWatcher* watcher = nullptr;  // none unless a listing or debug information is written
  // Comment lines keep their text when files are cut into lines (for a
  // watcher, which sees every line); else they are kept as blank lines.
  bool keeps_comments = false;
  // The threads that cut a file into lines (--threads).  One by default:
  // on a machine whose cores are busy, more made the runs slower.
  unsigned cut_threads = 1;
};

// The readers of source text.  Their texts point into the scanner's
// buffers and live until the next call.

// The next word; a used-up line is followed by the next one, with macro
// parameters substituted.  nullptr at the end of all input (the last file
// has just been closed).
char* next_word(Context& ctx);
// The same, but lines of a macro expansion are taken as stored (skipped
// conditional parts are read so).
char* next_word_unsubstituted(Context& ctx);
// The next word of the current line; "" when the line is used up.
char* word_on_line(Context& ctx);
// The rest of the line without its comment; the line is then used up.
char* rest_of_line(Context& ctx);
// The whole current line after clean-up, comment included.
char* current_line(Context& ctx);
// The same, with the word buffer left as it is (for a trace line printed
// while a statement's operands are still in use).
char* whole_line(Context& ctx);
// Turns the argument commas of the rest of the line into blanks, in place
// (a comma in double quotes, or right after an apostrophe, stays).
void split_argument_commas(Context& ctx);

// The readers above by a mode, for tables of scanner steps.
enum class ScanMode : uint8_t { Word, Rest, Line, WordOnLine, WordRaw, SplitCommas };
// nullptr for "nothing": the end of all input, and always for SplitCommas.
char* get_next_word(Context& ctx, ScanMode mode);

// rest_of_line without its blanks: the operand of a statement.
char* get_rest_blank_free(Context& ctx);
// The same; `comma` gets the index of the result's first ',', or npos.
char* get_rest_blank_free(Context& ctx, size_t& comma);

// Whether 16 bytes may be read at `p`: true inside the scanner's word
// buffer (where words and operands are returned), which has room behind
// its last character.
inline bool readable_16_at(const InputState& in, const char* p) {
  size_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(in.word_buffer);
  return offset <= sizeof in.word_buffer - 16;
}

// The assignment that followed the last word scanned, cleared: whoever
// takes it acts on it (or drops it, as words read for no statement do).
inline Assignment take_assignment(InputState& in) {
  Assignment a = in.assign_mode;
  in.assign_mode = ASSIGN_NONE;
  return a;
}

// Opens `path` through the include search and makes it the top frame.
void push_input_file(Context& ctx, const std::string& path);

// Closes every open source file (a restart discards the rest of the input).
void discard_input_files(Context& ctx);

// The top frame, or nullptr when no file is open.
InputFile* current_input(Context& ctx);

// Where the line being assembled was written: in an expansion, the body
// line the innermost frame handed out last; otherwise the current line of
// the file being read.  No file for none.
SourcePlace current_place(Context& ctx);
// The same as the expansions below `depth` see it: 0 is the file's line
// (for a macro call, the line of the outermost call).
SourcePlace place_at_depth(Context& ctx, size_t depth);
// The line of a file the line being assembled stands for: outside
// expansions that line itself; in a macro expansion, the line of the
// outermost call; in a repeat block written in the file, its body line.
SourcePlace file_level_place(Context& ctx);

// The text of a source file by the include search: `name` as given, then
// each include directory joined with "/".  A file found nowhere is a fatal
// error.
SourceText& open_include(Context& ctx, const std::string& name);

void add_include_dir(Context& ctx, const std::string& dir);

// Notes a file this run reads outside the source provider (the state
// template), by its path as the run names it.
void note_input_path(Context& ctx, const std::string& path);

// True when `file` (a regular one) is a file this run has read.
bool is_input_file(const Context& ctx, const platform::FileInfo& file);

}  // namespace tessik
