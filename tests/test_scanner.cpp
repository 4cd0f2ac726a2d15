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
  ScanMode mode;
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
  char* next(ScanMode mode) { return get_next_word(ctx, mode); }
  int line() { return current_input(ctx) ? current_input(ctx)->line : 0; }

  // The error the call ends with ("" when it returns normally).
  std::string failure(ScanMode mode) {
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
     {{ScanMode::Word, "LDA"}, {ScanMode::Rest, " #1"}, {ScanMode::Word, kNothing}}},
    {"only a leading number is blanked", " 10 20\n", {{ScanMode::Word, "10"}, {ScanMode::Word, "20"}}},
    {"label directly followed by =", "LABEL=5\n",
     {{ScanMode::Word, "LABEL", 1}, {ScanMode::Rest, "5"}}},
    {"label, blanks and .=", "LABEL   .= 3+4\n",
     {{ScanMode::Word, "LABEL", 2}, {ScanMode::Rest, " 3+4"}}},
    {"label directly followed by .=", "X.=5\n", {{ScanMode::Word, "X", 2}, {ScanMode::Rest, "5"}}},
    {"= after blanks", "X = 5\n", {{ScanMode::Word, "X", 1}, {ScanMode::Rest, " 5"}}},
    {"origin", "*=$600\n", {{ScanMode::Word, "*", 1}, {ScanMode::Rest, "$600"}}},
    {"a lone = at the end", "X =\n", {{ScanMode::Word, "X", 1}, {ScanMode::Rest, ""}}},
    {"dot not followed by =", "X. =1\n", {{ScanMode::Word, "X.", 1}, {ScanMode::Rest, "1"}}},
    {"rest begins with the last blank", "LDA   #1 ; load\n",
     {{ScanMode::Word, "LDA", 0}, {ScanMode::Rest, " #1 "}, {ScanMode::Rest, ""}}},
    {"assign_mode is only ever set by the scanner", "X=1\nY\n",
     {{ScanMode::Word, "X", 1}, {ScanMode::Rest, "1"}, {ScanMode::Word, "Y", 1}}},
    {"quoted ; kept, second cut", ".BYTE \"a;b\" ; c\n",
     {{ScanMode::Word, ".BYTE"}, {ScanMode::Rest, " \"a;b\" "}}},
    {"; after an apostrophe is cut", "LDA #';  char\n", {{ScanMode::Word, "LDA"}, {ScanMode::Rest, " #'"}}},
    {"attached comment belongs to the word", "RTS;done\nNOP\n",
     {{ScanMode::Word, "RTS;done"}, {ScanMode::Word, "NOP", kAny, 2}}},
    {"comment at the start of a token", "A ;B C\nD\n", {{ScanMode::Word, "A"}, {ScanMode::Word, "D", kAny, 2}}},
    {"quotes protect blanks and =", "\"a b=c\"=1 \"x y\"\n",
     {{ScanMode::Word, "\"a b=c\"", 1}, {ScanMode::Word, "1"}, {ScanMode::Word, "\"x y\""}}},
    {"blank, tab, vertical tab, form feed", "A\tB\vC\fD  E\n",
     {{ScanMode::Word, "A"}, {ScanMode::Word, "B"}, {ScanMode::Word, "C"}, {ScanMode::Word, "D"}, {ScanMode::Word, "E"}}},
    {"high-bit bytes are not blanks", "\xA0X\xFF Y\n", {{ScanMode::Word, "\xA0X\xFF"}, {ScanMode::Word, "Y"}}},
    {"other control bytes are not blanks", "A\x01\x08\x0E\x1F" "B C\n", {{ScanMode::Word, "A\x01\x08\x0E\x1F" "B"}, {ScanMode::Word, "C"}}},
    {"words across 16-byte steps", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=7 " + std::string(40, 'Q') + ".=1\n",
     {{ScanMode::Word, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1}, {ScanMode::Word, "7"},
      {ScanMode::Word, std::string(40, 'Q'), 2}}},
    {"a quoted word across 16-byte steps", "\"a b c d e f g h i j k\"X Y\n",
     {{ScanMode::Word, "\"a b c d e f g h i j k\"X"}, {ScanMode::Word, "Y"}}},
    {"a word ending a 255-character line", std::string(249, ' ') + "ABCDEF\nG\n",
     {{ScanMode::Word, "ABCDEF", kAny, 1}, {ScanMode::Word, "G", kAny, 3}}},
    {"blank and comment lines are skipped", "\n   \n; c\n\t;x\n12\nNOP\n",
     {{ScanMode::Word, "NOP", kAny, 6}}},
    {"word on line stops at a comment line", "A\n; c\nB\n",
     {{ScanMode::Word, "A"}, {ScanMode::WordOnLine, ""}, {ScanMode::WordOnLine, ""}, {ScanMode::Word, "B", kAny, 3}}},
    {"word on line walks one line", "A B C\nD\n",
     {{ScanMode::Word, "A"}, {ScanMode::WordOnLine, "B"}, {ScanMode::WordOnLine, "C"},
      {ScanMode::WordOnLine, "", kAny, 1}, {ScanMode::Word, "D", kAny, 2}}},
    {"rest of a used-up line", "A\nB\n",
     {{ScanMode::Word, "A"}, {ScanMode::Rest, ""}, {ScanMode::Rest, ""},
      {ScanMode::WordOnLine, ""}, {ScanMode::Word, "B"}}},
    {"whole line keeps the comment", "  LDA #1 ; c  \n",
     {{ScanMode::Word, "LDA"}, {ScanMode::Line, "  LDA #1 ; c"}, {ScanMode::Word, "#1"}}},
    // CR LF is one line end, and so is a lone CR (files of old Macintosh
    // editors): no text after a CR is lost.
    {"CR LF and a lone CR end lines", "A\r\nB C\rD\r\rE\n\rF\r",
     {{ScanMode::Word, "A", kAny, 1}, {ScanMode::Word, "B", kAny, 2}, {ScanMode::Word, "C"}, {ScanMode::Word, "D", kAny, 3},
      {ScanMode::Word, "E", kAny, 5}, {ScanMode::Word, "F", kAny, 7}, {ScanMode::Word, kNothing}}},
    {"254 characters and CR LF are one line", std::string(254, 'A') + "\r\nC\n",
     {{ScanMode::Word, std::string(254, 'A'), kAny, 1}, {ScanMode::Word, "C", kAny, 2}}},
    {"255 characters and CR LF are two lines", kLine255 + "\r\nC\rD\n",
     {{ScanMode::Word, kLine255, kAny, 1}, {ScanMode::Word, "C", kAny, 3}, {ScanMode::Word, "D", kAny, 4}}},
    {"last line without line feed", "A\nB", {{ScanMode::Word, "A"}, {ScanMode::Word, "B", kAny, 2},
                                            {ScanMode::Word, kNothing}}},
    {"blank last line without line feed", "A\n   ", {{ScanMode::Word, "A"}, {ScanMode::Word, kNothing}}},
    {"empty file", "", {{ScanMode::Word, kNothing}}},
    {"raw words from a file", "A B\n", {{ScanMode::WordRaw, "A"}, {ScanMode::WordRaw, "B"},
                                       {ScanMode::WordRaw, kNothing}}},
    {"300 characters are two lines", kLine300 + "\nC\n",
     {{ScanMode::Word, std::string(255, 'B'), kAny, 1},
      {ScanMode::Word, std::string(45, 'B'), kAny, 2}, {ScanMode::Word, "C", kAny, 3}}},
    {"255 characters and the line feed are two lines", kLine255 + "\nC\n",
     {{ScanMode::Word, kLine255, kAny, 1}, {ScanMode::Word, "C", kAny, 3}}},
    // A line is copied 32 bytes per step: ends on either side of each half.
    {"lines ending around 16 and 32 characters",
     std::string(15, 'A') + "\n" + std::string(16, 'B') + "\r\n" + std::string(31, 'C') + "\n" +
         std::string(32, 'D') + "\n" + std::string(33, 'E') + "\nF",
     {{ScanMode::Word, std::string(15, 'A')}, {ScanMode::Word, std::string(16, 'B')}, {ScanMode::Word, std::string(31, 'C')},
      {ScanMode::Word, std::string(32, 'D')}, {ScanMode::Word, std::string(33, 'E')}, {ScanMode::Word, "F", kAny, 6},
      {ScanMode::Word, kNothing}}},
    {"commas split outside quotes, not after an apostrophe", ".BYTE 1,\"x,y\" ',\n",
     {{ScanMode::Word, ".BYTE"}, {ScanMode::SplitCommas, kNothing}, {ScanMode::Line, ".BYTE 1 \"x,y\" ',"},
      {ScanMode::Rest, " 1 \"x,y\" ',"}}},
    {"comma split on a used-up line does nothing", "A 1,2\n",
     {{ScanMode::Word, "A"}, {ScanMode::Rest, " 1,2"}, {ScanMode::SplitCommas, kNothing},
      {ScanMode::Line, "A 1,2"}}},
    {"comma split starts at the position", "X,2 Y,4\n",
     {{ScanMode::Word, "X,2"}, {ScanMode::SplitCommas, kNothing}, {ScanMode::Line, "X,2 Y 4"}}},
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
      // A character constant keeps its character, a blank too; the blank
      // after a closing quote, or after a quote that is the character, goes.
      {"CMP #' '\n", "#' '", kNone},
      {"LDA #' +1 ; c\n", "#' +1", kNone},
      {"LDA ' ,X\n", "' ,X", 2},
      {"LDA #'A' ; c\n", "#'A'", kNone},
      {"LDA #'' + ' \t;c\n", "#''+' ", kNone},
      {"LDA #''' + 1\n", "#'''+1", kNone},
      {"LDA #'\t+1\n", "#'\t+1", kNone},
      {"X A B C D E F G H I J K L M N O P Q R S T U V W X Y Z , 1\n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ,1", 26},
      {"X 1\x01 2\n", "1\x01" "2", kNone},
  };
  for (const OperandCase& c : cases) {
    SCOPED_TRACE(c.source);
    Scanner s;
    s.push("a.m65", c.source);
    s.next(ScanMode::Word);
    size_t comma = 0;
    EXPECT_EQ(std::string(get_rest_blank_free(s.ctx, comma)), c.operand);
    EXPECT_EQ(comma, c.comma);
    EXPECT_EQ(s.ctx.input.scan_pos, -1);
  }
}

// The cutting of a file does the first word scan of most lines, and notes
// an operand that needs no clean-up; other lines are scanned as they are
// read.  Both give the same word, assignment, operand and line.
TEST(Scanner, FirstWordsKnownFromTheCuttingReadAsScanned) {
  struct Case {
    const char* line;
    std::string word;
    int assign;
    std::string operand;  // the blank-free rest of the line after the word
    size_t comma;
  };
  const size_t kNone = std::string_view::npos;
  const Case cases[] = {
      {"LDA ZP3", "LDA", 0, "ZP3", kNone},
      {"LDA ZP3,X", "LDA", 0, "ZP3,X", 3},
      {"NAME = $78F1", "NAME", 1, "$78F1", kNone},
      {"NAME=5", "NAME", 1, "5", kNone},
      {"X=", "X", 1, "", kNone},
      {"LABEL", "LABEL", 0, "", kNone},
      {"ABCDEFGHIJKLMNO LDA", "ABCDEFGHIJKLMNO", 0, "LDA", kNone},    // 15 characters
      {"ABCDEFGHIJKLMNOP LDA", "ABCDEFGHIJKLMNOP", 0, "LDA", kNone},  // 16
      {"X  = 1", "X", 1, "1", kNone},
      {"X =1", "X", 1, "1", kNone},
      {"X\t= 1", "X", 1, "1", kNone},
      {"X .= 1", "X", 2, "1", kNone},
      {"X .=2", "X", 2, "2", kNone},
      {"X.=2", "X", 2, "2", kNone},
      {"LDA\tZP3", "LDA", 0, "ZP3", kNone},
      {"LDA  ZP3", "LDA", 0, "ZP3", kNone},
      {"LDA ( ZP ),Y", "LDA", 0, "(ZP),Y", 4},
      {"LDA #'", "LDA", 0, "#'", kNone},
      {"X = \"A B\"", "X", 1, "\"AB\"", kNone},
      {"X = 5 ; note", "X", 1, "5", kNone},
      {"X = 5;note", "X", 1, "5", kNone},
      {"A\"B C\" D", "A\"B C\"", 0, "D", kNone},
      {"A.B C", "A.B", 0, "C", kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Scanner s;
    s.push("a.m65", std::string("  ") + c.line + "\nNEXT\n");
    EXPECT_EQ(std::string(s.next(ScanMode::Word)), c.word);
    EXPECT_EQ(s.ctx.input.assign_mode, c.assign);
    EXPECT_EQ(std::string(s.next(ScanMode::Line)), std::string("  ") + c.line);
    size_t comma = 0;
    EXPECT_EQ(std::string(get_rest_blank_free(s.ctx, comma)), c.operand);
    EXPECT_EQ(comma, c.comma);
    EXPECT_EQ(s.ctx.input.scan_pos, -1);
    EXPECT_STREQ(s.next(ScanMode::Word), "NEXT");
  }
  // Commas turned into blanks make the rest no operand of its own.
  Scanner s;
  s.push("a.m65", " COPYW $0612,$0700\n");
  EXPECT_STREQ(s.next(ScanMode::Word), "COPYW");
  s.next(ScanMode::SplitCommas);
  size_t comma = 0;
  EXPECT_STREQ(get_rest_blank_free(s.ctx, comma), "$0612$0700");
}

TEST(Scanner, WordBufferIsClearedByEveryModeButSplit) {
  Scanner s;
  s.push("a.m65", "A B\n");
  char* word = s.next(ScanMode::Word);
  ASSERT_STREQ(word, "A");
  s.next(ScanMode::SplitCommas);
  EXPECT_STREQ(word, "A");
  s.next(ScanMode::Line);
  EXPECT_STREQ(word, "");
}

TEST(Scanner, IncludedFileIsReadBeforeTheRestOfTheIncluder) {
  Scanner s;
  s.dir.write("inner.m65", "C\nD");
  s.push("main.m65", "A B\nE\n");
  EXPECT_STREQ(s.next(ScanMode::Word), "A");
  push_input_file(s.ctx, s.path("inner.m65"));
  // The pushing line's own words come first.
  EXPECT_STREQ(s.next(ScanMode::Word), "B");
  EXPECT_STREQ(s.next(ScanMode::Word), "C");
  EXPECT_EQ(current_input(s.ctx)->name, s.path("inner.m65"));
  EXPECT_STREQ(s.next(ScanMode::Word), "D");
  EXPECT_EQ(s.line(), 2);
  EXPECT_STREQ(s.next(ScanMode::Word), "E");
  EXPECT_EQ(current_input(s.ctx)->name, s.path("main.m65"));
  EXPECT_EQ(s.line(), 2);
  EXPECT_EQ(s.next(ScanMode::Word), nullptr);
  EXPECT_EQ(current_input(s.ctx), nullptr);
}

TEST(Scanner, ReadAfterEndOfInputIsAnError) {
  Scanner s;
  s.push("a.m65", "A\n");
  EXPECT_STREQ(s.next(ScanMode::Word), "A");
  EXPECT_EQ(s.next(ScanMode::Word), nullptr);
  EXPECT_EQ(s.failure(ScanMode::Word), "Error: No active filehandle.\n");
}

TEST(Scanner, ReadWithNoFileOpenIsAnError) {
  for (ScanMode mode : {ScanMode::Word, ScanMode::WordRaw}) {
    Scanner s;
    EXPECT_EQ(s.failure(mode), "Error: No active filehandle.\n");
  }
}

TEST(Scanner, ModesThatNeverReadAreSafeWithNoFileOpen) {
  Scanner s;
  EXPECT_STREQ(s.next(ScanMode::WordOnLine), "");
  EXPECT_STREQ(s.next(ScanMode::Rest), "");
  EXPECT_EQ(s.next(ScanMode::SplitCommas), nullptr);
}

TEST(Scanner, UnterminatedString) {
  Scanner s;
  s.push("a.m65", "\n .BYTE \"abc\n");
  EXPECT_STREQ(s.next(ScanMode::Word), ".BYTE");
  EXPECT_EQ(s.failure(ScanMode::Word),
            "\nIn " + s.path("a.m65") + ", line 2--\n Error: Unterminated string constant.\n");
}

TEST(Scanner, FailingReadIsAnErrorNotAnEndlessEmptyLine) {
  Scanner s;
  SourceText unreadable;  // opened, but reading it failed
  unreadable.assign("");
  unreadable.read_failed = true;
  auto frame = std::make_unique<InputFile>();
  frame->name = "folder";
  frame->source = &unreadable;
  s.ctx.input.files.push_back(std::move(frame));
  EXPECT_EQ(s.failure(ScanMode::Word), "\nIn folder, line 1--\n Error: Cannot read file: 'folder'\n");
}

TEST(Scanner, RestartDiscardsOpenFiles) {
  Scanner s;
  s.dir.write("inner.m65", "C\n");
  s.push("main.m65", "A B\n");
  EXPECT_STREQ(s.next(ScanMode::Word), "A");
  push_input_file(s.ctx, s.path("inner.m65"));
  discard_input_files(s.ctx);
  EXPECT_EQ(current_input(s.ctx), nullptr);
  // Nothing of the abandoned line survives into the next pass.  (Another
  // file: a file is read once per run, so main.m65 would still say A B.)
  s.push("next.m65", "Z\n");
  EXPECT_STREQ(s.next(ScanMode::Word), "Z");
}

// The file is read in blocks of 64 KB.  A line of 254 characters whose CR
// is the last byte of the first block and whose LF is the first of the
// next is still one line: the byte after a CR is always in the buffer.
TEST(Scanner, CrLfAcrossTheBlockBoundaryIsOneLineEnd) {
  Scanner s;
  const std::string before = std::string(65280, '\n') + "\n";  // 65281 empty lines
  s.push("big.m65", before + std::string(254, 'X') + "\r\nC\n");
  EXPECT_EQ(s.next(ScanMode::Word), std::string(254, 'X'));
  EXPECT_EQ(s.line(), 65282);
  EXPECT_STREQ(s.next(ScanMode::Word), "C");
  EXPECT_EQ(s.line(), 65283);
}

TEST(Scanner, LongFileReadsEveryLine) {
  Scanner s;
  std::string source;
  const int lines = 20000;
  for (int i = 0; i < lines; ++i) source += "W" + std::to_string(i) + " ; comment\n";
  s.push("big.m65", source);
  int words = 0;
  while (char* w = s.next(ScanMode::Word)) {
    ASSERT_EQ(std::string(w), "W" + std::to_string(words));
    ++words;
  }
  EXPECT_EQ(words, lines);
}

// Each line is kept once, compactly: its leading blanks as a count where
// they are all spaces or all tabs (fewer than 32), else inside its text.
// Every pass gets the line back exactly as the line clean-up leaves it.
TEST(Scanner, LinesComeBackAsCleanedUp) {
  struct Case {
    const char* name;
    std::string line;      // as the file holds it
    std::string cleaned;   // as the scanner shows it
    std::string word;      // its first word
  };
  const Case cases[] = {
      {"no blanks", "NOP", "NOP", "NOP"},
      {"spaces", "        LDA #1", "        LDA #1", "LDA"},
      {"31 spaces", std::string(31, ' ') + "X", std::string(31, ' ') + "X", "X"},
      {"32 spaces", std::string(32, ' ') + "X", std::string(32, ' ') + "X", "X"},
      {"40 spaces", std::string(40, ' ') + "X Y", std::string(40, ' ') + "X Y", "X"},
      {"tabs", "\t\tRTS", "\t\tRTS", "RTS"},
      {"31 tabs", std::string(31, '\t') + "X", std::string(31, '\t') + "X", "X"},
      {"32 tabs", std::string(32, '\t') + "X", std::string(32, '\t') + "X", "X"},
      {"spaces then a tab", "  \tX", "  \tX", "X"},
      {"a tab then spaces", "\t  X", "\t  X", "X"},
      {"vertical tab and form feed", "\v\f X", "\v\f X", "X"},
      {"line number", "10 LDA #1", "   LDA #1", "LDA"},
      {"line number and a tab", "10\tX", "  \tX", "X"},
      {"line number alone before a word", "7X", " X", "X"},
      {"trailing blanks go", "  X  \t ", "  X", "X"},
      {"comment kept after a word", " X ; note", " X ; note", "X"},
      {"high-bit bytes are text", "\xA0\xFF", "\xA0\xFF", "\xA0\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner s;
    s.push("a.m65", "; first\n" + c.line + "\n\nB\n");
    EXPECT_EQ(std::string(s.next(ScanMode::Word)), c.word);
    EXPECT_EQ(s.line(), 2);
    EXPECT_EQ(std::string(s.next(ScanMode::Line)), c.cleaned);
    s.next(ScanMode::Rest);
    EXPECT_STREQ(s.next(ScanMode::Word), "B");
    EXPECT_EQ(s.line(), 4);
  }
}

// A long file's lines lie in many blocks, and its bytes are let go while it
// is cut: every line still comes back, in every pass, with its number.
TEST(Scanner, LinesOfALargeFileInEveryPass) {
  std::string source;
  const int lines = 400000;  // about 5 MB, many blocks of lines
  for (int i = 0; i < lines; ++i)
    source += i % 3 == 0 ? "; comment " + std::to_string(i) + "\n" : "\tW" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  test::TempDir dir;
  dir.write("big.m65", source);
  Context ctx;
  test::Capture err;
  ctx.err = err.file;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    push_input_file(ctx, (dir.path / "big.m65").string());
    for (int i = 0; i < lines; ++i) {
      if (i % 3 == 0) continue;
      char* w = next_word(ctx);
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(std::string(w), "W" + std::to_string(i));
      ASSERT_EQ(current_input(ctx)->line, i + 1);
      rest_of_line(ctx);
    }
    EXPECT_EQ(next_word(ctx), nullptr);
  }
}

}  // namespace
}  // namespace tessik
