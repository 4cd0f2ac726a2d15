// .BYTE, .CBYTE, .SBYTE, .WORD and .DBYTE: values, strings, screen codes,
// the inverted last byte, the additive modifier and the trace layout.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "statements/data.h"

namespace tessik {
namespace {

using test::contains;

struct ItemCase {
  const char* text;
  const char* item;
  size_t consumed;
};

TEST(GetListItem, CutsAtCommasOutsideQuotes) {
  const ItemCase cases[] = {
      {"1,2", "1", 2},
      {"  $FF  ,2", "$FF", 8},        // leading spaces skipped, trailing removed
      {"\t1,2", "\t1", 3},            // a tab is not skipped
      {"\"A,B\",0", "\"A,B\"", 6},    // the comma inside quotes belongs to the string
      {"\"A\"\"B,C\",D", "\"A\"\"B,C\"", 9},  // every quote flips the state
      {"last", "last", 4},
      {",x", "", 1},
      {"1 \t", "1", 3},
      {"", "", 0},
  };
  for (const ItemCase& c : cases) {
    char out[256];
    EXPECT_EQ(get_list_item(c.text, out, sizeof out), c.consumed) << c.text;
    EXPECT_STREQ(out, c.item) << c.text;
  }
}

TEST(GetListItem, NeverWritesPastItsBuffer) {
  std::string text(300, 'x');
  char out[8];
  EXPECT_EQ(get_list_item(text.c_str(), out, sizeof out), 300u);
  EXPECT_STREQ(out, "xxxxxxx");
}

struct DataCase {
  const char* line;
  const char* bytes;    // hex of the image, in address order
  const char* warning;  // a warning the line must draw, or ""
};

// Each line assembled after "*=$2000".
TEST(DataDirectives, EmitTheirBytes) {
  const DataCase cases[] = {
      {".BYTE 1,2,$FF", "01 02 FF", ""},
      {".BYTE 256", "00", "Warning: Immediate overflow\n"},
      {".BYTE -1", "FF", "Warning: Immediate overflow\n"},
      {".BYTE \"AB\",0", "41 42 00", ""},
      {".BYTE \"A,B\"", "41 2C 42", ""},
      {".BYTE 1,\t2", "01 02", ""},
      {".byte 1 , 2", "01 02", ""},
      // Blanks are dropped, except in a blank character constant.
      {".BYTE 1 + 2,' '", "03 20", "Warning: Probably shouldn't be surrounded by '\n"},
      {".CBYTE \"AB\"", "41 C2", ""},
      {".CBYTE \"AB\",1", "41 42 81", ""},
      {".CBYTE 1,\"AB\"", "01 41 C2", ""},
      {".CBYTE +1,\"AB\"", "42 C3", ""},  // inverted after adding
      {".SBYTE \"A[ a\"", "21 3B 00 61", ""},
      {".SBYTE 1,$41,$61,$C1", "41 21 61 A1", ""},  // bit 7 carried over
      {".SBYTE +$80,\"HI\"", "A8 A9", ""},           // converted before adding
      {".BYTE +1,\"AB\"", "42 43", ""},
      {".BYTE 1,+1,2", "01 03", "Warning: Misplaced additive modifier.\n"},
      {".BYTE +$1FF,1", "00", "Warning: Immediate overflow\n"},
      {".WORD $1234,5", "34 12 05 00", ""},
      {".DBYTE $1234", "12 34", ""},
      {".WORD +1,$12FF", "00 13", ""},
      {".WORD +2,$FFFF", "01 00", ""},  // the addend wraps modulo $10000
  };
  for (const DataCase& c : cases) {
    test::Assembly a = test::assemble(std::string("*=$2000\n ") + c.line + "\n");
    EXPECT_EQ(a.run.status, 0) << c.line << "\n" << a.run.err;
    EXPECT_EQ(test::hex(test::image_bytes(a.object)), c.bytes) << c.line;
    if (*c.warning) {
      EXPECT_TRUE(contains(a.run.err, c.warning)) << c.line << "\n" << a.run.err;
    } else {
      EXPECT_FALSE(contains(a.run.err, "Warning")) << c.line << "\n" << a.run.err;
    }
  }
}

// Statements that emit nothing must not move the location counter either.
TEST(DataDirectives, EmptyResultsAdvanceNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {".BYTE +5", "Warning: Useless statement.\n"},
      {".BYTE \"AB", "Warning: Malformed string.\n"},
      {".BYTE \"", ""},
      {".BYTE \"\"", ""},
  };
  for (const auto& [line, warning] : cases) {
    test::Assembly a = test::assemble(std::string("*=$2000\n ") + line + "\n .BYTE 7\n");
    EXPECT_EQ(a.run.status, 0) << line << "\n" << a.run.err;
    EXPECT_EQ(test::hex(test::image_bytes(a.object)), "07") << line;
    if (*warning) {
      EXPECT_TRUE(contains(a.run.err, warning)) << line << "\n" << a.run.err;
    }
  }
}

TEST(DataDirectives, ErrorsEndTheRun) {
  const std::pair<const char*, const char*> cases[] = {
      {"*=$2000\n .WORD \"AB\"\n", "Error: String must be in xbyte format.\n"},
      {"*=$2000\n .DBYTE 1,\"A\"\n", "Error: String must be in xbyte format.\n"},
      {" .BYTE 1\n", "Error: No initial address specified.\n"},
      {" .WORD 1\n", "Error: No initial address specified.\n"},
  };
  for (const auto& [source, message] : cases) {
    test::Assembly a = test::assemble(source);
    EXPECT_EQ(a.run.status, 1) << source;
    EXPECT_TRUE(contains(a.run.err, message)) << source << "\n" << a.run.err;
  }
}

// The modifier is evaluated in every pass, so its symbols must be known
// before it; the first pass already fails.
TEST(DataDirectives, ModifierMayNotReferForward) {
  test::Assembly a = test::assemble("*=$2000\n .BYTE +FWD,1\nFWD = 1\n");
  EXPECT_EQ(a.run.status, 1);
  EXPECT_TRUE(contains(a.run.err, "Error: ") && contains(a.run.err, "FWD")) << a.run.err;
  EXPECT_FALSE(contains(a.run.err, "Pass 2:")) << a.run.err;
}

TEST(DataDirectives, ValuesMayReferForward) {
  test::Assembly a = test::assemble("*=$2000\n .BYTE FWD,<END\n .WORD END\nFWD = 9\nEND\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(test::hex(test::image_bytes(a.object)), "09 04 04 20");
}

TEST(DataDirectives, TraceListsFourBytesOrTwoWordsPerLine) {
  const std::pair<const char*, const char*> cases[] = {
      {" .BYTE 1,2,3,4,5", "00:20  01 02 03 04   .BYTE 1,2,3,4,5\n04:20  05 \n"},
      // The tab after the comma is a step of its own and takes a column.
      {" .BYTE 1,\t2,3,4", "00:20  01 02 03   .BYTE 1,\t2,3,4\n03:20  04 \n"},
      {" .WORD 1,2,3", "00:20  01 00 02 00   .WORD 1,2,3\n04:20  03 00 \n"},
      {" .BYTE \"ABCDEF\"", "00:20  41 42 43 44   .BYTE \"ABCDEF\"\n04:20  45 46 \n"},
      {" .BYTE +1,2", "00:20  03   .BYTE +1,2\n"},
  };
  for (const auto& [line, listing] : cases) {
    test::Assembly a = test::assemble(std::string("*=$2000\n") + line + "\n", {"-v"});
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_TRUE(contains(a.run.out, listing)) << line << "\n" << a.run.out;
  }
}

}  // namespace
}  // namespace tessik
