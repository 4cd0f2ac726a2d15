// The statement processor's directives: conditional assembly, the origin
// statement, .OPT, .LOCAL, .DS, .DC, .INCLUDE, .INCBIN, .ERROR/.WARN and
// the small ones, and the revisits of labels, equates and transitory
// equates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace tessik::test {
namespace {

// Assembles prog.m65 in `dir`, beside whatever files the test put there.
Assembly assemble_in(const TempDir& dir, const std::string& source, std::vector<std::string> args = {}) {
  // The folder outlives the call, so a test can assemble several programs in it: prog.m65 is
  // overwritten, while a prog.65o left by an earlier call would be read again. Tests that call
  // this twice therefore check the status before the bytes.
  dir.write("prog.m65", source);
  args.push_back("prog.m65");
  Assembly a;
  a.run = run_in_process(args, dir.path);
  // A run that leaves no object gives an empty a.object instead of a read error, so callers can
  // still look at the status and messages.
  if (dir.exists("prog.65o")) a.object = dir.read_bytes("prog.65o");
  return a;
}

const auto& has = contains;

using Case = ProgramCase;


// A row holds a name, the source, the expected image bytes in hex and a message. In "EA 4C 00 20"
// the NOP under L is at $2000 and the jump's operand is that address, low byte first, which shows
// that L became a label and not an equate.
const Case kConditionalCases[] = {
    {"false takes the else part", " *=$2000\n .IF 0\n LDA #1\n .ELSE\n LDA #2\n .ENDIF\n", "A9 02", ""},
    {"true skips the else part", " *=$2000\n .IF 1\n LDA #1\n .ELSE\n LDA #2\n .ENDIF\n NOP\n", "A9 01 EA", ""},
    {"similar words do not count", " *=$2000\n .IF 0\n .IFX\n .ENDIFX\n .ENDIF\n NOP\n", "EA", ""},
    {"words count anywhere on a line", " *=$2000\n .IF 0\n LDA #1 .ENDIF\n NOP\n", "EA", ""},
    {"missing .ENDIF", " *=$2000\n .IF 0\n NOP\n", "", "Mismached .IF/.ELSE/.ENDIF statements."},
    {"forward symbol in .IF", " *=$2000\n .IF LATER\n .ENDIF\nLATER = 1\n", "", "Unknown symbol 'LATER'"},
    {".END does not stop", " *=$2000\n NOP\n .END\n NOP\n", "EA EA", ""},
    // An "=" read by .IF or by the skip must not turn the next word into an
    // equate.
    {".IF= clears the assignment", " *=$2000\n .IF=1\nL NOP\n JMP L\n", "EA 4C 00 20", ""},
    {"a skipped equate clears it", " *=$2000\n .IF 0\nX = 1\n .ENDIF\nL NOP\n JMP L\n", "EA 4C 00 20", ""},
};

TEST(Directives, ConditionalAssembly) { for (const Case& c : kConditionalCases) expect_program(c); }

// Worked rows: after the NOP at $2000, .DS 16 moves the counter from $2001 to $2011, so the jump
// reads 4C 11 20 and the reserved gap adds no bytes. A blank constant is $20, so the last row
// gives B = $20, the origin $20 * $100 = $2000, a true .IF, and .DS $20 - $1F = 1, which puts L at
// $2001.
const Case kOriginCases[] = {
    {"relative origin", " *=$2000\n NOP\n *=*+16\n NOP\n", "EA EA", ""},
    {"blank before =", " * = $2000\n NOP\n", "EA", ""},
    {"backwards adjustment", " *=$2000\n *=*-16\n", "", "Illegal relative adjustment."},
    {"relative first", " *=*+16\n", "", "No inital address specified."},
    {"no =", " * $2000\n", "", "Malformed * operator."},
    {".= is no origin", " *.=$2000\n", "", "Malformed * operator."},
    {".DS reserves", " *=$2000\n NOP\n .DS 16\nL NOP\n JMP L\n", "EA EA 4C 11 20", ""},
    {".DC fills", " *=$2000\n .DC 4 $EA\n .DC 0 1\n .DC -1 1\n NOP\n", "EA EA EA EA EA", ""},
    {".DC takes the low byte", " *=$2000\n .DC 2 $1234\n", "34 34", ""},
    // Every blank-free operand keeps a blank character constant.
    {"blank character constants", "B = ' +0\n *= ' *$100\n .IF ' =$20\n .DS ' -$1F\n .ENDIF\nL LDA #B\n JMP L\n",
     "A9 20 4C 01 20", ""},
};

TEST(Directives, OriginAndReservation) { for (const Case& c : kOriginCases) expect_program(c); }

// The "relative origin" row compares only a string of bytes. Here the map is keyed by address, so
// it shows where the byte went: $2000 + 16 = $2010, with nothing stored in between.
TEST(Directives, RelativeOriginMovesTheCounter) {
  Assembly a = assemble(" *=$2000\n *=*+16\n NOP\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(load_image(a.object), (std::map<uint16_t, uint8_t>{{0x2010, 0xEA}}));
}

// With "NO OBJ ERR" the NO covers both words, so the NOP is not stored and only CLC (18) remains.
// "OBJ,ERR" is read as one unknown word, so OBJ stays on and the NOP is stored along with the
// warning.
const Case kOptionCases[] = {
    {"NO OBJ stores nothing", " *=$2000\n NOP\n .OPT NO OBJ\n LDA #1\n .OPT OBJ\n CLC\n", "EA 18", ""},
    {"NO applies to the rest of the line", " *=$2000\n .OPT NO OBJ ERR\n NOP\n .OPT OBJ\n CLC\n", "18", ""},
    {"unknown word", " *=$2000\n .OPT LIST\n NOP\n", "EA", "Unknown .OPT directive."},
    {"commas do not separate", " *=$2000\n .OPT NO OBJ,ERR\n NOP\n", "EA", "Unknown .OPT directive."},
    {"ILL allows", " *=$2000\n .OPT ILL\n ANC #1\n", "0B 01", ".OPT ILL encountered (code would not compile on Zelkor)"},
    {"NO ILL warns too", " *=$2000\n .OPT NO ILL\n NOP\n", "EA", ".OPT ILL encountered (code would not compile on Zelkor)"},
};

TEST(Directives, Options) { for (const Case& c : kOptionCases) expect_program(c); }

// $100 is one more than an immediate byte can hold, which draws the overflow warning while ERR is
// on.
TEST(Directives, OptNoErrHidesWarnings) {
  Assembly a = assemble(" *=$2000\n .OPT NO ERR\n LDA #$100\n");
  ASSERT_EQ(a.run.status, 0);
  EXPECT_FALSE(has(a.run.err, "Immediate overflow")) << a.run.err;
}

// The listing row also shows that these directives take their arguments with them: the title
// string and the numbers would otherwise be assembled as statements, and they come before any
// origin is set.
const Case kSmallCases[] = {
    {".ERROR keeps the quotes", " *=$2000\n .ERROR \"Stop here\"\n", "", "\"Stop here\""},
    {".WARN goes on", " *=$2000\n .WARN Check\n NOP\n", "EA", "Check"},
    {"listing directives do nothing", " .TITLE \"My program\" 1\n .PAGE\n .SET 1 2\n .TAB 8\n *=$2000\n NOP\n",
     "EA", ""},
    {".ENDM alone", " .ENDM\n", "", "No matching .MACRO definition for .ENDM"},
    {".ENDR alone", " .ENDR\n", "", "No matching .REPT definition for .ENDR"},
};

TEST(Directives, SmallDirectives) { for (const Case& c : kSmallCases) expect_program(c); }

// The 62 regions and the 63rd are tested on both sides of the limit. The source sets no origin,
// which is allowed because .LOCAL emits nothing.
TEST(Directives, LocalRegionsWarnFromTheSixtyThird) {
  std::string locals;
  for (int i = 0; i < 62; ++i) locals += " .LOCAL\n";
  Assembly quiet = assemble(locals);
  ASSERT_EQ(quiet.run.status, 0);
  EXPECT_FALSE(has(quiet.run.err, "Over 62 local regions")) << quiet.run.err;
  Assembly loud = assemble(locals + " .LOCAL\n");
  ASSERT_EQ(loud.run.status, 0);
  EXPECT_TRUE(has(loud.run.err, "Warning: Over 62 local regions defined, will not compile on Zelkor.\n"));
}

// VALUE is defined only in the included file, so the operand 07 proves that its lines were read.
// The second call reuses the folder and finds the same defs.m65.
TEST(Directives, IncludeWithOrWithoutQuotes) {
  TempDir dir;
  dir.write("defs.m65", "VALUE = 7\n");
  Assembly quoted = assemble_in(dir, " .INCLUDE \"defs.m65\"\n *=$2000\n LDA #VALUE\n");
  ASSERT_EQ(quoted.run.status, 0) << quoted.run.err;
  EXPECT_EQ(hex(image_bytes(quoted.object)), "A9 07");
  Assembly bare = assemble_in(dir, " *=$2000\n .INCLUDE defs.m65 NOP\n LDA #VALUE\n");
  ASSERT_EQ(bare.run.status, 0) << bare.run.err;
  // Words left on the .INCLUDE line are assembled before the file.
  EXPECT_EQ(hex(image_bytes(bare.object)), "EA A9 07");
}

TEST(Directives, IncbinEmbedsBytesWithoutTrace) {
  TempDir dir;
  std::vector<uint8_t> data(300);
  // The value wraps after 255, so 300 bytes go past one full cycle; the last one, at index 299, is
  // 299 - 256 = 43.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  dir.write_bytes("data.bin", data);
  Assembly a = assemble_in(dir, " *=$2000\n .INCBIN \"data.bin\"\nEND NOP\n JMP END\n", {"-v"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  std::map<uint16_t, uint8_t> image = load_image(a.object);
  // 300 embedded bytes, one for NOP and three for JMP. END is therefore $2000 + 300 = $212C, and
  // the low byte of the jump's operand is at $212E.
  ASSERT_EQ(image.size(), 304u);
  EXPECT_EQ(image[0x2000 + 299], 299 & 0xFF);
  EXPECT_EQ(image[0x212E], 0x2C);  // END is $212C
  // The trace shows addresses low byte first, so "2C:21" is $212C. The embedded bytes have no
  // lines of their own here, but the address column has moved past them.
  EXPECT_EQ(a.run.out, "\n2C:21  EA       END NOP\n2D:21  4C 2C 21  JMP END\n");
}

// A file that cannot be read must not pass for an empty one.
TEST(Directives, IncbinOfAFileThatCannotBeRead) {
  TempDir dir;
  // A directory exists under the given name, so the failure is reported as one of reading, while
  // the missing file already fails at opening.
  std::filesystem::create_directory(dir.path / "folder.bin");
  const Case cases[] = {
      {"missing file", " *=$2000\n .INCBIN nothing.bin\n", "", "Cannot open binary file"},
      {"directory", " *=$2000\n .INCBIN folder.bin\n NOP\n", "", "Cannot read binary file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assembly a = assemble_in(dir, c.source);
    EXPECT_EQ(a.run.status, 1);
    EXPECT_TRUE(has(a.run.err, std::string("Error: ") + c.message + "\n")) << a.run.err;
  }
}

TEST(Directives, DcListsFourBytesALine) {
  Assembly a = assemble(" *=$2000\n .DC 6 $EA\n .DC 0 1\n", {"-v"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // Six bytes fill one line of four and a second of two, whose address is $2004. The .DC with
  // count 0 lists neither an address nor a byte.
  EXPECT_EQ(a.run.out, "\n00:20  EA EA EA EA \n04:20  EA EA \n\n");
}

// Revisits: what a label, equate or transitory equate met again does.
const Case kRevisitCases[] = {
    {"equate re-evaluated when it stayed a guess", " *=$2000\nE = FWD\n LDA E\n *=$3000\nFWD RTS\n",
     "AD 00 30 60", ""},
    {"label line does nothing in the emitting pass", " *=$2000\nL NOP\n JMP L\n", "EA 4C 00 20", ""},
    {"equate of a label", " *=$10\nL NOP\nL = 5\n", "", "Cannot use label 'L' as an equate"},
    {".= on an equate", "E = 1\nE .= 2\n", "", "Symbol 'E' is not a transitory equate!"},
    {".= on a label", " *=$2000\nL NOP\nL .= 2\n", "", "Symbol 'L' is not a transitory equate!"},
    {"transitory without .=", "T .= 1\nT = 2\n", "", "Use .= to assign 'T' new a value."},
    {"label above $FF again", " *=$2000\nL NOP\nL NOP\n", "", "Symbol 'L' already defined!"},
    {"equate above $FF again", "E = $1234\nE = $1234\n", "", "Symbol 'E' already defined!"},
    // A second definition whose first value is $FF or less is accepted and
    // keeps the first value.
    {"small equate changed", "X = 5\nX = 6\n *=$2000\n LDA #X\n", "A9 05", ""},
    {"small label moved", " *=$10\nZ NOP\nZ NOP\n LDA #Z\n", "EA EA A9 10", ""},
    {"identical small equate", " *=$2000\nX = 5\nX = 5\n LDA #X\n", "A9 05", ""},
    // Every .= takes effect in the sizing passes too, so sizes agree.
    {"re-assignment sizes the operand",
     " *=$2000\nT .= $1234\nT .= $12\n LDA T\nL RTS\n JMP L\n", "A5 12 60 4C 02 20", ""},
    {"re-assignments apply in order", " *=$2000\nT .= 1\n LDA #T\nT .= T+1\n LDA #T\n", "A9 01 A9 02", ""},
};

// In the sizing row the second .= makes T $12, so LDA T takes the two-byte form and RTS is at
// $2002. Had a sizing pass used $1234, the operand would have been a byte longer and L would have
// come out as $2003.
TEST(Directives, Revisits) { for (const Case& c : kRevisitCases) expect_program(c); }

// The value is above $FF because a repeated small equate is accepted. "Symbol '" takes 8
// characters, so the cut at 79 leaves 71 of the 100 letters and drops the closing quote and the
// rest of the text.
TEST(Directives, SymbolMessagesAreCutToSeventyNineCharacters) {
  std::string name(100, 'N');
  Assembly a = assemble(name + " = $1234\n" + name + " = $1234\n");
  EXPECT_EQ(a.run.status, 1);
  std::string message = "Symbol '" + name + "' already defined!";
  EXPECT_TRUE(has(a.run.err, "Error: " + message.substr(0, 79) + "\n")) << a.run.err;
}

// The example program: prints a line through CIO, started through RUNAD,
// then loops (no DOS to return to when an emulator starts it).
TEST(Directives, ExampleProgramIsABinaryLoadFileWithARunAddress) {
  // The example is found from this source file's own path, two levels up, so __FILE__ must still
  // lead to the source tree when the test runs.
  std::filesystem::path source = std::filesystem::path(__FILE__).parent_path().parent_path() / "examples/hello.m65";
  TempDir dir;
  std::ifstream in(source);
  ASSERT_TRUE(in) << source;
  std::stringstream text;
  text << in.rdbuf();
  Assembly a = assemble_in(dir, text.str());
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  std::map<uint16_t, uint8_t> image = load_image(a.object);
  // $02E0 and $02E1 hold the run address, low byte first: $2000, where the code checked below
  // begins.
  EXPECT_EQ(image[0x02E0], 0x00);
  EXPECT_EQ(image[0x02E1], 0x20);
  std::vector<uint8_t> code;
  // Reads the 24 bytes from $2000 to $2017. Because operator[] creates absent keys, an address the
  // object does not fill reads as 0.
  for (uint16_t at = 0x2000; at < 0x2018; ++at) code.push_back(image[at]);
  // LDX #0, LDA #PUT RECORD, STA ICCOM,X ... JSR CIOV
  EXPECT_EQ(hex(code), "A2 00 A9 09 9D 42 03 A9 21 9D 44 03 A9 20 9D 45 03 A9 13 9D 48 03 A9 00");
  EXPECT_EQ(hex({image[0x201E], image[0x201F], image[0x2020]}), "4C 1E 20");  // JMP to itself
  // The code loads the message address as $21 and $20, and its length as $13. Nineteen bytes from
  // $2021 end at $2033, so the EOL is counted in the length.
  EXPECT_EQ(image[0x2021], 'H');   // the message follows
  EXPECT_EQ(image[0x2033], 0x9B);  // the line ends with EOL
}

}  // namespace
}  // namespace tessik::test
