// The word scanner and the input stack, driven directly: a source file is
// pushed and get_next_word is called with each mode in turn.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "harness.h"

namespace tessik {
namespace {

using test::Capture;
using test::TempDir;

const std::nullopt_t kNothing = std::nullopt;  // get_next_word returned no text
constexpr int kAny = -1;

struct Step {
  int mode;
  std::optional<std::string> result;  // kNothing for no text
  int assign = kAny;         // assign_mode after the call
  int line = kAny;           // line of the top frame after the call
};

struct ScanCase {
  const char* name;
  std::string source;
  std::vector<Step> steps;
};

struct Scanner {
  TempDir dir;
  Capture err;
  Context ctx;
  Scanner() { ctx.err = err.file; }

  std::string path(const std::string& name) const { return (dir.path / name).string(); }
  void push(const std::string& name, const std::string& source) {
    dir.write(name, source);
    push_input_file(ctx, path(name));
  }
  char* next(int mode) { return get_next_word(ctx, mode); }
  int line() { return current_input(ctx) ? current_input(ctx)->line : 0; }

  // The error the call ends with ("" when it returns normally).
  std::string failure(int mode) {
    try {
      next(mode);
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status, 1);
      return err.text();
    }
    return "";
  }
};

void run_steps(Scanner& s, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    char* got = s.next(step.mode);
    if (!step.result) {
      EXPECT_EQ(got, nullptr) << "got \"" << (got ? got : "") << "\"";
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::string(got), *step.result);
    }
    if (step.assign != kAny) {
      EXPECT_EQ(s.ctx.input.assign_mode, step.assign);
    }
    if (step.line != kAny) {
      EXPECT_EQ(s.line(), step.line);
    }
  }
}

const std::string kLine255(255, 'A');
const std::string kLine300 = std::string(300, 'B');

const ScanCase kCases[] = {
    {"line number becomes blanks", "10 LDA #1\n",
     {{SCAN_WORD, "LDA"}, {SCAN_REST, " #1"}, {SCAN_WORD, kNothing}}},
    {"only a leading number is blanked", " 10 20\n", {{SCAN_WORD, "10"}, {SCAN_WORD, "20"}}},
    {"label directly followed by =", "LABEL=5\n",
     {{SCAN_WORD, "LABEL", 1}, {SCAN_REST, "5"}}},
    {"label, blanks and .=", "LABEL   .= 3+4\n",
     {{SCAN_WORD, "LABEL", 2}, {SCAN_REST, " 3+4"}}},
    {"label directly followed by .=", "X.=5\n", {{SCAN_WORD, "X", 2}, {SCAN_REST, "5"}}},
    {"= after blanks", "X = 5\n", {{SCAN_WORD, "X", 1}, {SCAN_REST, " 5"}}},
    {"origin", "*=$600\n", {{SCAN_WORD, "*", 1}, {SCAN_REST, "$600"}}},
    {"a lone = at the end", "X =\n", {{SCAN_WORD, "X", 1}, {SCAN_REST, ""}}},
    {"dot not followed by =", "X. =1\n", {{SCAN_WORD, "X.", 1}, {SCAN_REST, "1"}}},
    {"rest begins with the last blank", "LDA   #1 ; load\n",
     {{SCAN_WORD, "LDA", 0}, {SCAN_REST, " #1 "}, {SCAN_REST, ""}}},
    {"assign_mode is only ever set by the scanner", "X=1\nY\n",
     {{SCAN_WORD, "X", 1}, {SCAN_REST, "1"}, {SCAN_WORD, "Y", 1}}},
    {"quoted ; kept, second cut", ".BYTE \"a;b\" ; c\n",
     {{SCAN_WORD, ".BYTE"}, {SCAN_REST, " \"a;b\" "}}},
    {"; after an apostrophe is cut", "LDA #';  char\n", {{SCAN_WORD, "LDA"}, {SCAN_REST, " #'"}}},
    {"attached comment belongs to the word", "RTS;done\nNOP\n",
     {{SCAN_WORD, "RTS;done"}, {SCAN_WORD, "NOP", kAny, 2}}},
    {"comment at the start of a token", "A ;B C\nD\n", {{SCAN_WORD, "A"}, {SCAN_WORD, "D", kAny, 2}}},
    {"quotes protect blanks and =", "\"a b=c\"=1 \"x y\"\n",
     {{SCAN_WORD, "\"a b=c\"", 1}, {SCAN_WORD, "1"}, {SCAN_WORD, "\"x y\""}}},
    {"blank, tab, vertical tab, form feed", "A\tB\vC\fD  E\n",
     {{SCAN_WORD, "A"}, {SCAN_WORD, "B"}, {SCAN_WORD, "C"}, {SCAN_WORD, "D"}, {SCAN_WORD, "E"}}},
    {"high-bit bytes are not blanks", "\xA0X\xFF Y\n", {{SCAN_WORD, "\xA0X\xFF"}, {SCAN_WORD, "Y"}}},
    {"other control bytes are not blanks", "A\x01\x08\x0E\x1F" "B C\n", {{SCAN_WORD, "A\x01\x08\x0E\x1F" "B"}, {SCAN_WORD, "C"}}},
    {"words across 16-byte steps", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=7 " + std::string(40, 'Q') + ".=1\n",
     {{SCAN_WORD, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1}, {SCAN_WORD, "7"},
      {SCAN_WORD, std::string(40, 'Q'), 2}}},
    {"a quoted word across 16-byte steps", "\"a b c d e f g h i j k\"X Y\n",
     {{SCAN_WORD, "\"a b c d e f g h i j k\"X"}, {SCAN_WORD, "Y"}}},
    {"a word ending a 255-character line", std::string(249, ' ') + "ABCDEF\nG\n",
     {{SCAN_WORD, "ABCDEF", kAny, 1}, {SCAN_WORD, "G", kAny, 3}}},
    {"blank and comment lines are skipped", "\n   \n; c\n\t;x\n12\nNOP\n",
     {{SCAN_WORD, "NOP", kAny, 6}}},
    {"word on line stops at a comment line", "A\n; c\nB\n",
     {{SCAN_WORD, "A"}, {SCAN_WORD_ON_LINE, ""}, {SCAN_WORD_ON_LINE, ""}, {SCAN_WORD, "B", kAny, 3}}},
    {"word on line walks one line", "A B C\nD\n",
     {{SCAN_WORD, "A"}, {SCAN_WORD_ON_LINE, "B"}, {SCAN_WORD_ON_LINE, "C"},
      {SCAN_WORD_ON_LINE, "", kAny, 1}, {SCAN_WORD, "D", kAny, 2}}},
    {"peek leaves the position", "LDA #1\n",
     {{SCAN_WORD, "LDA"}, {SCAN_PEEK_REST, " #1"}, {SCAN_PEEK_REST, " #1"}, {SCAN_WORD, "#1"}}},
    {"rest of a used-up line", "A\nB\n",
     {{SCAN_WORD, "A"}, {SCAN_REST, ""}, {SCAN_REST, ""}, {SCAN_PEEK_REST, ""},
      {SCAN_WORD_ON_LINE, ""}, {SCAN_WORD, "B"}}},
    {"whole line keeps the comment", "  LDA #1 ; c  \n",
     {{SCAN_WORD, "LDA"}, {SCAN_LINE, "  LDA #1 ; c"}, {SCAN_WORD, "#1"}}},
    // CR LF is one line end, and so is a lone CR (files of old Macintosh
    // editors): no text after a CR is lost.
    {"CR LF and a lone CR end lines", "A\r\nB C\rD\r\rE\n\rF\r",
     {{SCAN_WORD, "A", kAny, 1}, {SCAN_WORD, "B", kAny, 2}, {SCAN_WORD, "C"}, {SCAN_WORD, "D", kAny, 3},
      {SCAN_WORD, "E", kAny, 5}, {SCAN_WORD, "F", kAny, 7}, {SCAN_WORD, kNothing}}},
    {"254 characters and CR LF are one line", std::string(254, 'A') + "\r\nC\n",
     {{SCAN_WORD, std::string(254, 'A'), kAny, 1}, {SCAN_WORD, "C", kAny, 2}}},
    {"255 characters and CR LF are two lines", kLine255 + "\r\nC\rD\n",
     {{SCAN_WORD, kLine255, kAny, 1}, {SCAN_WORD, "C", kAny, 3}, {SCAN_WORD, "D", kAny, 4}}},
    {"last line without line feed", "A\nB", {{SCAN_WORD, "A"}, {SCAN_WORD, "B", kAny, 2},
                                            {SCAN_WORD, kNothing}}},
    {"blank last line without line feed", "A\n   ", {{SCAN_WORD, "A"}, {SCAN_WORD, kNothing}}},
    {"empty file", "", {{SCAN_WORD, kNothing}}},
    {"raw words from a file", "A B\n", {{SCAN_WORD_RAW, "A"}, {SCAN_WORD_RAW, "B"},
                                       {SCAN_WORD_RAW, kNothing}}},
    {"300 characters are two lines", kLine300 + "\nC\n",
     {{SCAN_WORD, std::string(255, 'B'), kAny, 1},
      {SCAN_WORD, std::string(45, 'B'), kAny, 2}, {SCAN_WORD, "C", kAny, 3}}},
    {"255 characters and the line feed are two lines", kLine255 + "\nC\n",
     {{SCAN_WORD, kLine255, kAny, 1}, {SCAN_WORD, "C", kAny, 3}}},
    // A line is copied 32 bytes per step: ends on either side of each half.
    {"lines ending around 16 and 32 characters",
     std::string(15, 'A') + "\n" + std::string(16, 'B') + "\r\n" + std::string(31, 'C') + "\n" +
         std::string(32, 'D') + "\n" + std::string(33, 'E') + "\nF",
     {{SCAN_WORD, std::string(15, 'A')}, {SCAN_WORD, std::string(16, 'B')}, {SCAN_WORD, std::string(31, 'C')},
      {SCAN_WORD, std::string(32, 'D')}, {SCAN_WORD, std::string(33, 'E')}, {SCAN_WORD, "F", kAny, 6},
      {SCAN_WORD, kNothing}}},
    {"commas split outside quotes, not after an apostrophe", ".BYTE 1,\"x,y\" ',\n",
     {{SCAN_WORD, ".BYTE"}, {SCAN_SPLIT_COMMAS, kNothing}, {SCAN_LINE, ".BYTE 1 \"x,y\" ',"},
      {SCAN_REST, " 1 \"x,y\" ',"}}},
    {"comma split on a used-up line does nothing", "A 1,2\n",
     {{SCAN_WORD, "A"}, {SCAN_REST, " 1,2"}, {SCAN_SPLIT_COMMAS, kNothing},
      {SCAN_LINE, "A 1,2"}}},
    {"comma split starts at the position", "X,2 Y,4\n",
     {{SCAN_WORD, "X,2"}, {SCAN_SPLIT_COMMAS, kNothing}, {SCAN_LINE, "X,2 Y 4"}}},
};

TEST(Scanner, Modes) {
  for (const ScanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Scanner s;
    s.push("a.m65", c.source);
    run_steps(s, c.steps);
    EXPECT_EQ(s.err.text(), "");
  }
}

// The operand after the first word: blanks and the comment dropped, quoted
// text kept whole, and the index of the first comma.
TEST(Scanner, OperandCopy) {
  struct OperandCase {
    const char* source;
    std::string operand;
    size_t comma;
  };
  const size_t kNone = std::string_view::npos;
  const OperandCase cases[] = {
      {"LDA TAB+5\n", "TAB+5", kNone},
      {"LDA ( ZP ) , Y ; c\n", "(ZP),Y", 4},
      {"LDA\t#\v1\f\n", "#1", kNone},
      {".BYTE \"a b;c\" , 2;x\n", "\"ab;c\",2", 6},  // every blank goes, as for any operand
      {"LDA #',\n", "#',", 2},
      {"X A B C D E F G H I J K L M N O P Q R S T U V W X Y Z , 1\n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ,1", 26},
      {"X 1\x01 2\n", "1\x01" "2", kNone},
  };
  for (const OperandCase& c : cases) {
    SCOPED_TRACE(c.source);
    Scanner s;
    s.push("a.m65", c.source);
    s.next(SCAN_WORD);
    size_t comma = 0;
    EXPECT_EQ(std::string(get_rest_blank_free(s.ctx, comma)), c.operand);
    EXPECT_EQ(comma, c.comma);
    EXPECT_EQ(s.ctx.input.scan_pos, -1);
  }
}

TEST(Scanner, WordBufferIsClearedByEveryModeButSplit) {
  Scanner s;
  s.push("a.m65", "A B\n");
  char* word = s.next(SCAN_WORD);
  ASSERT_STREQ(word, "A");
  s.next(SCAN_SPLIT_COMMAS);
  EXPECT_STREQ(word, "A");
  s.next(SCAN_LINE);
  EXPECT_STREQ(word, "");
}

TEST(Scanner, IncludedFileIsReadBeforeTheRestOfTheIncluder) {
  Scanner s;
  s.dir.write("inner.m65", "C\nD");
  s.push("main.m65", "A B\nE\n");
  EXPECT_STREQ(s.next(SCAN_WORD), "A");
  push_input_file(s.ctx, s.path("inner.m65"));
  // The pushing line's own words come first.
  EXPECT_STREQ(s.next(SCAN_WORD), "B");
  EXPECT_STREQ(s.next(SCAN_WORD), "C");
  EXPECT_EQ(current_input(s.ctx)->name, s.path("inner.m65"));
  EXPECT_STREQ(s.next(SCAN_WORD), "D");
  EXPECT_EQ(s.line(), 2);
  EXPECT_STREQ(s.next(SCAN_WORD), "E");
  EXPECT_EQ(current_input(s.ctx)->name, s.path("main.m65"));
  EXPECT_EQ(s.line(), 2);
  EXPECT_EQ(s.next(SCAN_WORD), nullptr);
  EXPECT_EQ(current_input(s.ctx), nullptr);
}

TEST(Scanner, ReadAfterEndOfInputIsAnError) {
  Scanner s;
  s.push("a.m65", "A\n");
  EXPECT_STREQ(s.next(SCAN_WORD), "A");
  EXPECT_EQ(s.next(SCAN_WORD), nullptr);
  EXPECT_EQ(s.failure(SCAN_WORD), "Error: No active filehandle.\n");
}

TEST(Scanner, ReadWithNoFileOpenIsAnError) {
  for (int mode : {SCAN_WORD, SCAN_WORD_RAW}) {
    Scanner s;
    EXPECT_EQ(s.failure(mode), "Error: No active filehandle.\n");
  }
}

TEST(Scanner, ModesThatNeverReadAreSafeWithNoFileOpen) {
  Scanner s;
  EXPECT_STREQ(s.next(SCAN_WORD_ON_LINE), "");
  EXPECT_STREQ(s.next(SCAN_REST), "");
  EXPECT_STREQ(s.next(SCAN_PEEK_REST), "");
  EXPECT_EQ(s.next(SCAN_SPLIT_COMMAS), nullptr);
}

TEST(Scanner, UnterminatedString) {
  Scanner s;
  s.push("a.m65", "\n .BYTE \"abc\n");
  EXPECT_STREQ(s.next(SCAN_WORD), ".BYTE");
  EXPECT_EQ(s.failure(SCAN_WORD),
            "\nIn " + s.path("a.m65") + ", line 2--\n Error: Unterminated string constant.\n");
}

TEST(Scanner, FailingReadIsAnErrorNotAnEndlessEmptyLine) {
  Scanner s;
  auto frame = std::make_unique<InputFile>();
  frame->name = "folder";
  frame->file = std::fopen(s.dir.path.c_str(), "r");  // opens, but every read fails
  ASSERT_NE(frame->file, nullptr);
  s.ctx.input.files.push_back(std::move(frame));
  EXPECT_EQ(s.failure(SCAN_WORD), "\nIn folder, line 1--\n Error: Cannot read file: 'folder'\n");
}

TEST(Scanner, RestartDiscardsOpenFiles) {
  Scanner s;
  s.dir.write("inner.m65", "C\n");
  s.push("main.m65", "A B\n");
  EXPECT_STREQ(s.next(SCAN_WORD), "A");
  push_input_file(s.ctx, s.path("inner.m65"));
  discard_input_files(s.ctx);
  EXPECT_EQ(current_input(s.ctx), nullptr);
  // Nothing of the abandoned line survives into the next pass.
  s.push("main.m65", "Z\n");
  EXPECT_STREQ(s.next(SCAN_WORD), "Z");
}

// The file is read in blocks of 64 KB.  A line of 254 characters whose CR
// is the last byte of the first block and whose LF is the first of the
// next is still one line: the byte after a CR is always in the buffer.
TEST(Scanner, CrLfAcrossTheBlockBoundaryIsOneLineEnd) {
  Scanner s;
  const std::string before = std::string(65280, '\n') + "\n";  // 65281 empty lines
  s.push("big.m65", before + std::string(254, 'X') + "\r\nC\n");
  EXPECT_EQ(s.next(SCAN_WORD), std::string(254, 'X'));
  EXPECT_EQ(s.line(), 65282);
  EXPECT_STREQ(s.next(SCAN_WORD), "C");
  EXPECT_EQ(s.line(), 65283);
}

TEST(Scanner, LongFileReadsEveryLine) {
  Scanner s;
  std::string source;
  const int lines = 20000;
  for (int i = 0; i < lines; ++i) source += "W" + std::to_string(i) + " ; comment\n";
  s.push("big.m65", source);
  int words = 0;
  while (char* w = s.next(SCAN_WORD)) {
    ASSERT_EQ(std::string(w), "W" + std::to_string(words));
    ++words;
  }
  EXPECT_EQ(words, lines);
}

}  // namespace
}  // namespace tessik
