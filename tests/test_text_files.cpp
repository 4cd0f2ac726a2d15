// Source files that are not plain LF-ended text: CR and CR LF line ends,
// ATASCII files written by an Atari, UTF-16 text and NUL bytes.  None of
// them may assemble to part of the program and report success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace tessik::test {
namespace {

using namespace std::string_literals;

// `text` (ASCII) as UTF-16 in the given byte order, with or without a
// byte-order mark.
std::string utf16(const std::string& text, bool little_endian, bool bom) {
  std::string out;
  auto put = [&](unsigned char low, unsigned char high) {
    out += char(little_endian ? low : high);
    out += char(little_endian ? high : low);
  };
  if (bom) put(0xFF, 0xFE);
  for (char c : text) put(static_cast<unsigned char>(c), 0);
  return out;
}

std::string times(const std::string& text, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += text;
  return s;
}

// More than one 64 KB block of ATASCII comment lines: the whole file must
// be looked at to know it holds no line feed.
const std::string kLongAtasciiComments = times(";" + std::string(100, 'x') + "\x9b", 700);

// A first line of 76,500 characters, in pieces of 255 that each begin with
// ";", with a $9B inside it, and a line feed only after the first block.
std::string long_line_with_eol_byte() {
  std::string line = times(";" + std::string(254, 'x'), 300);
  line[10] = '\x9b';
  return line;
}

struct TextCase {
  const char* name;
  std::string source;
  std::string bytes;  // the assembled bytes, for a run that succeeds
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

const TextCase kReadable[] = {
    {"cr_line_ends", "*=$600\r LDA #1\r NOP\r", "A9 01 EA"},
    {"utf8_byte_order_mark", "\xEF\xBB\xBF*=$600\n LDA #1\n", "A9 01"},
    {"utf8_mark_only_at_the_start", "*=$600\n .BYTE \"\xEF\xBB\xBF\"\n", "EF BB BF"},
    {"cr_lf_line_ends", "*=$600\r\n LDA #1\r\n NOP\r\n", "A9 01 EA"},
    {"mixed_line_ends", "*=$600\n LDA #1\r NOP\r\n RTS", "A9 01 EA 60"},
    {"atascii", "*=$600\x9b\x7fLDA\x7f#1\x9b\x7fNOP\x9b", "A9 01 EA"},
    // In a string $7F is the character, not a tab.
    {"atascii_string_keeps_its_bytes", "*=$600\x9b .BYTE \"a\x7f\" ,\x7f$7F\x9b", "61 7F 7F"},
    {"atascii_longer_than_a_block", "*=$600\x9b" + kLongAtasciiComments + " NOP\x9b", "EA"},
    // A file with line feeds is read as text: its $9B bytes end no line.
    {"eol_byte_in_a_utf8_comment", "*=$600\n NOP ; \xe2\x80\x9b JMP\n RTS\n", "EA 60"},
    {"eol_byte_in_a_string", "*=$600\n .BYTE \"\x9b\"\n", "9B"},
    {"eol_byte_before_the_first_line_feed", "*=$600\r" + long_line_with_eol_byte() + "\n NOP\n", "EA"},
};

class ReadableText : public testing::TestWithParam<TextCase> {};

TEST_P(ReadableText, AssemblesEveryLine) {
  Assembly a = assemble(GetParam().source);
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), GetParam().bytes);
  EXPECT_EQ(a.run.err.find("Warning"), std::string::npos) << a.run.err;
}

INSTANTIATE_TEST_SUITE_P(Table, ReadableText, testing::ValuesIn(kReadable),
                         [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::string source;
  std::string message;  // the whole report on standard error
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const std::string kProgram = "*=$600\n NOP\n";

const RefusedCase kRefused[] = {
    {"utf16le_with_bom", utf16(kProgram, true, true),
     "\nIn prog.m65, line 1--\n Error: Source file is UTF-16LE text; save it as ASCII or UTF-8.\n"},
    {"utf16le", utf16(kProgram, true, false),
     "\nIn prog.m65, line 1--\n Error: Source file is UTF-16LE text; save it as ASCII or UTF-8.\n"},
    {"utf16be_with_bom", utf16(kProgram, false, true),
     "\nIn prog.m65, line 1--\n Error: Source file is UTF-16BE text; save it as ASCII or UTF-8.\n"},
    {"utf16be", utf16(kProgram, false, false),
     "\nIn prog.m65, line 1--\n Error: Source file is UTF-16BE text; save it as ASCII or UTF-8.\n"},
    // Before, the line silently ended at the NUL and 1, 2 were stored.
    {"nul_in_a_line", "*=$600\n .BYTE 1,2\0,3,4\n"s, "\nIn prog.m65, line 2--\n Error: Line holds a NUL byte.\n"},
    {"nul_in_a_comment", "*=$600\n\n NOP ;\0\n"s, "\nIn prog.m65, line 3--\n Error: Line holds a NUL byte.\n"},
    {"nul_in_an_atascii_line", "*=$600\x9b NOP\x9b NOP\0\x9b"s,
     "\nIn prog.m65, line 3--\n Error: Line holds a NUL byte.\n"},
    // Lines of an ATASCII file are numbered as those of a text file.
    {"atascii_error_names_its_line", "*=$600\x9b" + kLongAtasciiComments + " LDA\x9b",
     "\nIn prog.m65, line 702--\n Error: Error parsing expression\n"},
};

class RefusedText : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedText, EndsWithAClearErrorAndNoObject) {
  Assembly a = assemble(GetParam().source);
  EXPECT_EQ(a.run.status, 1);
  EXPECT_NE(a.run.err.find(GetParam().message), std::string::npos) << a.run.err;
  EXPECT_EQ(a.run.err.find("Assembly successful"), std::string::npos);
  EXPECT_TRUE(a.object.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedText, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(TextFiles, IncludedUtf16FileIsNamed) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\n .INCLUDE wide.m65\n");
  dir.write("wide.m65", utf16(" NOP\n", true, true));
  RunResult r = run_in_process({"prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nIn wide.m65, line 1--\n Error: Source file is UTF-16LE text"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tessik::test
