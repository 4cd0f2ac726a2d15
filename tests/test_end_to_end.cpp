// Whole runs over real programs: the exact texts on both streams, the exit
// status and the bytes written, for the behaviours of the driver, the
// scanner, the include search, the diagnostics and the object writers that
// only a program with statements can show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace tessik {
namespace {

using test::kBanner;
using test::RunResult;
using test::TempDir;

const char* const kResize = "Warning: Resizing label as zero-page, forcing another pass\n";

// Builds the end of the error stream after a successful run: the total, the size in kilobytes by
// integer division (1500 / 1024 gives 1), then the writer's own lines. The leading newline is part
// of the expected text, because tests cut the stream at "\nAssembly successful" and compare from
// there.
std::string tail(size_t bytes, const std::string& object) {
  return "\nAssembly successful\n  Compiled " + std::to_string(bytes) + " bytes (~" +
         std::to_string(bytes / 1024) + "k)\n" + object;
}

// Joins the block lines to the closing file name line. The newline between them makes a blank line
// in the output, and it is still wanted when blocks is empty, as for a raw image.
std::string compiled(const std::string& blocks, const char* name = "prog.65o") {
  return blocks + "\nCompiled to binary file '" + name + "'\n";
}

// The object begins with FF FF, then the first and last address of the segment, low byte first.
// The last address is inclusive: 0600 to 0604 is five bytes, two for LDA and three for JMP.
TEST(EndToEnd, TypicalRun) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\nSTART LDA #1\nJMP START\n");
  RunResult r = test::run_binary({"prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kBanner + std::string("Pass 1: Success. (0 warnings)\nPass 2: Success. (0 warnings)\n") +
                       tail(5, compiled("    Block: 0600-0604 (5 bytes)\n")));
  EXPECT_EQ(test::hex(dir.read_bytes("prog.65o")), "FF FF 00 06 04 06 A9 01 4C 00 06");
}

// With -v the "Pass 2: " line ends at once, without a success text, and the listing goes to the
// other stream.
TEST(EndToEnd, VerboseTraceGoesToStandardOutput) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\nSTART LDA #1\nJMP START\n");
  RunResult r = test::run_binary({"-v", "prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner + std::string("Pass 1: Success. (0 warnings)\nPass 2: \n") +
                       tail(5, compiled("    Block: 0600-0604 (5 bytes)\n")));
  // The trace gives addresses low byte first, so 00:06 is $0600 and 02:06 is $0602. Just these
  // fragments are looked for, which leaves the rest of the trace layout free to change.
  EXPECT_NE(r.out.find("00:06  A9 01 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("02:06  4C 00 06 "), std::string::npos) << r.out;
}

// Programs whose bytes show one behaviour each.
TEST(EndToEnd, ProgramsAssembleTo) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> args;
    // The whole file in hex, so the FF FF mark and the address pair of each segment count as part
    // of the expectation.
    const char* object;
  };
  // The branch in the first case sits at 0602 and counts from 0604, so reaching LOOP at 0600 takes
  // -4, which is FC. In the wrap case 1 lands at FFFF and 2 at 0000; these become two one-byte
  // segments, and address order puts the later byte first in the file.
  const Case cases[] = {
      {"line numbers, and a label, mnemonic and operand on one line",
       "10 *=$600\n20 LOOP LDA #1\n30 BNE LOOP\n", {}, "FF FF 00 06 03 06 A9 01 D0 FC"},
      // The restart after ZP's resize must keep VAL.
      {"predefinitions survive a restart", " *=$600\n LDA #VAL\n LDA ZP\nZP = $10\n", {"-dVAL=5"},
       "FF FF 00 06 03 06 A9 05 A5 10"},
      // Sizing ends with ILL off; the emitting pass must again see it on at LAX.
      {"every pass starts with the -u setting", " *=$600\n .OPT ILL\n LAX $10\n .OPT NO ILL\n", {},
       "FF FF 00 06 01 06 A7 10"},
      {"a wrap gives the low segment first", " *=$FFFF\n .BYTE 1,2\n", {},
       "FF FF 00 00 00 00 02 FF FF FF FF 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Assembly a = test::assemble(c.source, c.args);
    EXPECT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(test::hex(a.object), c.object);
  }
}

// A label used before its definition is first sized as a two-byte address. When the definition
// turns out to fit in zero page, the pass stops there and a new one starts with the shorter form.
TEST(EndToEnd, ResizeSummaries) {
  struct Case {
    const char* name;
    std::string source;
    std::string progress;
    const char* bytes;
  };
  const Case cases[] = {
      {"one label",
       " *=$600\n LDA ZP\n RTS\nZP = $10\n",
       "Pass 1: \nIn prog.m65, line 4--\n " + std::string(kResize) +
           "Pass 2: Success. (1 warnings/1 label resized)\n"
           "Pass 3: Success. (1 warnings/1 label resized)\n",
       "A5 10 60"},
      {"two labels",
       " *=$600\n LDA Z1\n LDA Z2\nZ1 = $10\nZ2 = $20\n",
       "Pass 1: \nIn prog.m65, line 4--\n " + std::string(kResize) + "Pass 2: \nIn prog.m65, line 5--\n " +
           kResize +
           "Pass 3: Success. (2 warnings/2 labels resized)\n"
           "Pass 4: Success. (2 warnings/2 labels resized)\n",
       "A5 10 A5 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Assembly a = test::assemble(c.source);
    EXPECT_EQ(a.run.status, 0);
    // Takes what lies before the closing summary, so the progress text must match completely,
    // including the number of passes.
    EXPECT_EQ(a.run.err.substr(0, a.run.err.find("\nAssembly successful")), kBanner + c.progress);
    // Compares the stored bytes without the file mark and segment addresses. A5 is the zero-page
    // form of LDA, so a label left at its first size would show as a longer instruction here.
    EXPECT_EQ(test::hex(test::image_bytes(a.object)), c.bytes);
  }
}

// The definition that forces the resize stands in the included file, so the restart has to leave
// both the include and the file that included it.
TEST(EndToEnd, ResizeInsideAnIncludeAbandonsTheRestOfThePass) {
  TempDir dir;
  dir.write("inc.m65", " LDA ZP\nZP = $10\n .WARN INC_AFTER\n");
  dir.write("prog.m65", " *=$600\n .INCLUDE \"inc.m65\"\n .WARN MAIN_AFTER\n");
  RunResult r = test::run_in_process({"prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0);
  // Nothing after the resize is assembled in pass 1: both warnings first
  // appear in pass 2.
  EXPECT_EQ(r.err, kBanner + std::string("Pass 1: \nIn inc.m65, line 2--\n ") + kResize +
                       "Pass 2: \nIn inc.m65, line 3--\n Warning: INC_AFTER\n"
                       "\nIn prog.m65, line 3--\n Warning: MAIN_AFTER\n"
                       "Success. (3 warnings/1 label resized)\n"
                       "Pass 3: Success. (3 warnings/1 label resized)\n" +
                       tail(2, compiled("    Block: 0600-0601 (2 bytes)\n")));
}

TEST(EndToEnd, Predefinitions) {
  struct Case {
    std::vector<std::string> args;
    const char* bytes;
  };
  // A name without a value becomes 1, while a name followed by "=" and nothing else becomes 0. The
  // option letter works in either case, and values may use the source's $ notation for hex.
  const Case cases[] = {
      {{"-dDEBUG"}, "01 01"},
      {{"-DDEBUG"}, "01 01"},
      {{"-dDEBUG="}, "01 00"},
      {{"-dDEBUG=$7F"}, "01 7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    test::Assembly a = test::assemble(" *=$600\n .BYTE 1\n .BYTE DEBUG\n", c.args);
    EXPECT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(test::hex(test::image_bytes(a.object)), c.bytes);
  }
  // A lower-case predefinition is never found by the upper-cased source.
  test::Assembly lower = test::assemble(" *=$600\n .BYTE debug\n", {"-ddebug=1"});
  EXPECT_EQ(lower.run.status, 1);
}

// The equates refer forward, so a pass settles one link of the chain, starting from its end: X3 in
// pass 1, X2 in pass 2, X1 in pass 3. Only then is the origin *=X1 known, and pass 4 can emit.
TEST(EndToEnd, UnresolvedEquatesGetMoreSizingPasses) {
  test::Assembly a = test::assemble("X1 = X2\nX2 = X3\nX3 = $1234\n *=X1\n NOP\n");
  EXPECT_EQ(a.run.status, 0);
  EXPECT_EQ(a.run.err.substr(0, a.run.err.find("\nAssembly successful")),
            kBanner + std::string("Pass 1: Success. (0 warnings)\nPass 2: Success. (0 warnings)\n"
                                  "Pass 3: Success. (0 warnings)\nPass 4: Success. (0 warnings)\n"));
  // NOP is the single byte EA at 1234, so the first and last address of the segment are equal.
  EXPECT_EQ(test::hex(a.object), "FF FF 34 12 34 12 EA");
}

TEST(EndToEnd, Diagnostics) {
  struct Case {
    const char* name;
    std::string source;
    int status;
    std::string after_banner;  // up to "Assembly successful" for runs that succeed
  };
  // A message is repeated only if its kind, text, file or line differs. Hence .WARN X and .ERROR X
  // on one line both appear, while the repeat block, whose two rounds report the same line, prints
  // one warning. With ERR off, nothing is printed and the count grows from 1 to 2 in the second
  // pass. The over-written address is found while emitting, so it first appears in pass 2.
  const Case cases[] = {
      {"a warning is printed once but counted in every summary", " .WARN W\n", 0,
       "Pass 1: \nIn prog.m65, line 1--\n Warning: W\nSuccess. (1 warnings)\n"
       "Pass 2: Success. (1 warnings)\n"},
      {"one text on two lines is printed twice", " .WARN W\n .WARN W\n", 0,
       "Pass 1: \nIn prog.m65, line 1--\n Warning: W\n\nIn prog.m65, line 2--\n Warning: W\n"
       "Success. (2 warnings)\nPass 2: Success. (2 warnings)\n"},
      {"two warnings on one line", " .WARN A .WARN B\n", 0,
       "Pass 1: \nIn prog.m65, line 1--\n Warning: A\n\nIn prog.m65, line 1--\n Warning: B\n"
       "Success. (2 warnings)\nPass 2: Success. (2 warnings)\n"},
      {"ERR off counts silently in every pass", " .OPT NO ERR\n .WARN W\n", 0,
       "Pass 1: Success. (1 warnings)\nPass 2: Success. (2 warnings)\n"},
      {"an error is never hidden by an earlier warning", " .WARN X .ERROR X\n", 1,
       "Pass 1: \nIn prog.m65, line 1--\n Warning: X\n\nIn prog.m65, line 1--\n Error: X\n"},
      {"error text keeps its quotes", " .ERROR \"Stop here\"\n", 1,
       "Pass 1: \nIn prog.m65, line 1--\n Error: \"Stop here\"\n"},
      {"macro name in the header", " .MACRO SAY\n .WARN HI\n .ENDM\n SAY\n", 0,
       "Pass 1: \nIn prog.m65, line 4--[while expanding macro 'SAY']\n Warning: HI\n"
       "Success. (1 warnings)\nPass 2: Success. (1 warnings)\n"},
      {"repeat block in the header", " .REPT 2\n .WARN R\n .ENDR\n", 0,
       "Pass 1: \nIn prog.m65, line 3--[while expanding macro 'repeat block']\n Warning: R\n"
       "Success. (1 warnings)\nPass 2: Success. (1 warnings)\n"},
      {"unterminated string", " .WARN \"abc\n", 1,
       "Pass 1: \nIn prog.m65, line 1--\n Error: Unterminated string constant.\n"},
      {"overwritten address", " *=$600\n .BYTE 1\n *=$600\n .BYTE 2\n", 0,
       "Pass 1: Success. (0 warnings)\nPass 2: \nIn prog.m65, line 4--\n Warning: Address 0600 "
       "over-written\nSuccess. (1 warnings)\n"},
      {"a 300-character line counts as two", ";" + std::string(299, ' ') + "\n .WARN W\n", 0,
       "Pass 1: \nIn prog.m65, line 3--\n Warning: W\nSuccess. (1 warnings)\n"
       "Pass 2: Success. (1 warnings)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Assembly a = test::assemble(c.source);
    EXPECT_EQ(a.run.status, c.status);
    // A failing run has no "Assembly successful" text. find then returns npos, substr keeps the
    // whole stream, and the comparison also proves that nothing follows the error message.
    EXPECT_EQ(a.run.err.substr(0, a.run.err.find("\nAssembly successful")), kBanner + c.after_banner);
    // Diagnostics and summaries belong to the error stream; without -v the standard output stays
    // empty even when the run fails.
    EXPECT_EQ(a.run.out, "");
  }
}

// Both warnings have the same text and the same line number, so the file name must take part in
// deciding whether a message was already printed.
TEST(EndToEnd, SameLineOfTwoFilesIsReportedForEach) {
  TempDir dir;
  dir.write("inc.m65", " .WARN W\n");
  dir.write("prog.m65", " .WARN W\n .INCLUDE inc.m65\n");
  RunResult r = test::run_in_process({"prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0);
  // Cuts at the first "Success.", the end of pass 1, since both messages belong to that pass.
  EXPECT_EQ(r.err.substr(0, r.err.find("Success.")),
            kBanner + std::string("Pass 1: \nIn prog.m65, line 1--\n Warning: W\n"
                                  "\nIn inc.m65, line 1--\n Warning: W\n"));
}

TEST(EndToEnd, IncludeSearch) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    int status;
    // Read according to status: image bytes in hex when the run succeeds, otherwise the text
    // expected straight after "Pass 1: ".
    std::string bytes_or_error;
  };
  // In 02 01 01 03 the 2 comes from the rest of the .INCLUDE line, the two 1s from the quoted and
  // the unquoted include, and the 3 from the last line. The 9 in inc/defs.m65 is a decoy: it would
  // replace the 1s if -I were searched before the current folder.
  const Case cases[] = {
      {"quoted and unquoted names", {{"defs.m65", " .BYTE 1\n"}}, {}, 0, "02 01 01 03"},
      {"found under -I", {{"inc/defs.m65", " .BYTE 1\n"}}, {"-Iinc"}, 0, "02 01 01 03"},
      {"current folder first", {{"defs.m65", " .BYTE 1\n"}, {"inc/defs.m65", " .BYTE 9\n"}},
       {"-Iinc"}, 0, "02 01 01 03"},
      {"missing file names the includer's line", {}, {}, 1,
       "\nIn prog.m65, line 2--\n Error: Cannot open file: 'defs.m65'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [path, content] : c.files) dir.write(path, content);
    // The words after .INCLUDE come first, then the file, then the next line.
    dir.write("prog.m65", " *=$600\n .INCLUDE \"defs.m65\" .BYTE 2\n .INCLUDE defs.m65\n .BYTE 3\n");
    std::vector<std::string> args = c.args;
    args.push_back("prog.m65");
    RunResult r = test::run_in_process(args, dir.path);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(test::hex(test::image_bytes(dir.read_bytes("prog.65o"))), c.bytes_or_error);
    } else {
      // The complete stream is compared, so a missing include must end the run in pass 1 with this
      // one message.
      EXPECT_EQ(r.err, kBanner + std::string("Pass 1: ") + c.bytes_or_error);
    }
  }
}

TEST(EndToEnd, RunawaySelfInclusionStops) {
  TempDir dir;
  dir.write("prog.m65", " .INCLUDE prog.m65\n");
  RunResult r = test::run_in_process({"prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kBanner + std::string("Pass 1: \nIn prog.m65, line 1--\n Error: Include files nested "
                                         "more than 200 deep.\n"));
}

TEST(EndToEnd, RawImageAndFillByte) {
  struct Case {
    std::vector<std::string> args;
    std::string fill_line;
    const char* bytes;
  };
  // The source stores bytes at 0600 and 0603, so two fill bytes lie between them. Without a value,
  // -f leaves the default FF and prints no note. A value is cut to its low byte: 300 - 256 = 44,
  // which is $2C. The order of -f and -r makes no difference.
  const Case cases[] = {
      {{"-r"}, "", "01 FF FF 02"},
      {{"-r", "-f"}, "", "01 FF FF 02"},
      {{"-r", "-f$EA"}, "  Using $ea as fill byte\n", "01 EA EA 02"},
      {{"-f300", "-r"}, "  Using $2c as fill byte\n", "01 2C 2C 02"},
      {{"-r", "-f0"}, "  Using $00 as fill byte\n", "01 00 00 02"},
  };
  for (const Case& c : cases) {
    // The argument list serves as the case name, because these cases carry no name of their own.
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    dir.write("prog.m65", " *=$600\n .BYTE 1\n *=$603\n .BYTE 2\n");
    std::vector<std::string> args = c.args;
    args.push_back("prog.m65");
    RunResult r = test::run_in_process(args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::hex(dir.read_bytes("prog.bin")), c.bytes);
    // The total is 2 although the image is four bytes long: fill bytes are not counted as
    // compiled. A raw image lists its address range in place of the block lines, so compiled gets
    // an empty first argument.
    EXPECT_EQ(r.err.substr(r.err.find("\nAssembly successful")),
              tail(2, c.fill_line + "Writing raw binary image:\n  0600-0603\n" +
                          compiled("", "prog.bin")));
  }
}

TEST(EndToEnd, KilobyteCountIsRoundedDown) {
  std::string source = " *=$1000\n";
  // 150 lines of ten bytes give 1500, or about 1.46 times 1024, which rounding to the nearest
  // could not tell from rounding down. The last address is $1000 + 1499 = $15DB.
  for (int i = 0; i < 150; ++i) source += " .BYTE 0,1,2,3,4,5,6,7,8,9\n";
  test::Assembly a = test::assemble(source);
  EXPECT_EQ(a.run.status, 0);
  EXPECT_NE(a.run.err.find("  Compiled 1500 bytes (~1k)\n"), std::string::npos) << a.run.err;
  EXPECT_NE(a.run.err.find("    Block: 1000-15db (1500 bytes)\n"), std::string::npos);
}

// The source stores $700 first, but the file and the block list both begin with $600.
TEST(EndToEnd, SegmentsFollowAddressOrderNotSourceOrder) {
  test::Assembly a = test::assemble(" *=$700\n .BYTE 7,8\n *=$600\n .BYTE 1,2,3\n");
  EXPECT_EQ(a.run.status, 0);
  EXPECT_EQ(test::hex(a.object), "FF FF 00 06 02 06 01 02 03 00 07 01 07 07 08");
  EXPECT_NE(a.run.err.find("    Block: 0600-0602 (3 bytes)\n    Block: 0700-0701 (2 bytes)\n"),
            std::string::npos);
}

// A program whose INIT routine lies above its INIT vector: in address order
// the loader calls $3000 before it is loaded.
const char* const kInitProgram =
    " *=$3000\nINIT LDA #$11\n STA $0600\n RTS\nSTART LDA #$22\n STA $0601\nDONE JMP DONE\n"
    " *=$02E2\n .WORD INIT\n *=$02E0\n .WORD START\n";

// The expected line includes its newline, since tests append it to the run's closing text and also
// compare it with a line cut out of the stream.
const char* const kLateInit =
    "Warning: INIT routine at 3000 is loaded after the INIT vector that calls it (02e2); "
    "--segment-order=source writes the segments in source order\n";

TEST(EndToEnd, SourceOrderLoadsTheInitRoutineBeforeItsVector) {
  test::Assembly by_address = test::assemble(kInitProgram);
  test::Assembly by_source = test::assemble(kInitProgram, {"--segment-order=source"});
  // Segment 3000-300D with its address pair in front. INIT takes six bytes, so START is at 3006,
  // and DONE at 300B jumps to itself.
  const char* code = "00 30 0D 30 A9 11 8D 00 06 60 A9 22 8D 01 06 4C 0B 30";
  // The source writes 02E2 before 02E0, yet the two adjoining words form one segment, 02E0-02E3,
  // in both orders. It holds START (3006) and then INIT (3000), low byte first.
  const char* vectors = "E0 02 E3 02 06 30 00 30";
  EXPECT_EQ(test::hex(by_address.object), std::string("FF FF ") + vectors + " " + code);
  EXPECT_EQ(test::hex(by_source.object), std::string("FF FF ") + code + " " + vectors);
  EXPECT_EQ(by_address.run.status, 0);
  EXPECT_EQ(by_source.run.status, 0);
  // One warning, after the object file's lines, in the run's own texts.
  EXPECT_EQ(by_address.run.err.substr(by_address.run.err.find("\nAssembly successful")),
            tail(18, compiled("    Block: 02e0-02e3 (4 bytes)\n    Block: 3000-300d (14 bytes)\n") +
                         kLateInit));
  // The expected text ends with the file name line, so this also proves that source order prints
  // no warning here.
  EXPECT_EQ(by_source.run.err.substr(by_source.run.err.find("\nAssembly successful")),
            tail(18, compiled("    Block: 3000-300d (14 bytes)\n    Block: 02e0-02e3 (4 bytes)\n")));
  // --segment-order=address is the default, byte for byte.
  test::Assembly explicit_address = test::assemble(kInitProgram, {"--segment-order", "address"});
  // Passing the value as a separate argument must work like the "=" form, and naming the default
  // must change neither the object nor the messages.
  EXPECT_EQ(explicit_address.object, by_address.object);
  EXPECT_EQ(explicit_address.run.err, by_address.run.err);
}

// The warning depends on the order of loading, not on the addresses alone: it appears when the
// file holds both vector bytes and the routine they point to, and the routine's segment comes
// after the vector's.
TEST(EndToEnd, InitVectorWarning) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> args;
    std::string warning;  // empty: none
  };
  // The advice differs from kLateInit because source order is already chosen; what remains is to
  // move the routine in the source.
  const std::string late_in_source_order =
      "Warning: INIT routine at 3000 is loaded after the INIT vector that calls it (02e2); "
      "store the routine before the vector\n";
  // In the own-segment case INIT is at 02E4, directly behind the vector, so both arrive together.
  // $E477 lies in no segment of the file, so there is no load order to judge. Half a vector stores
  // 02E2 without 02E3, and the case without a vector sets 02E0 alone.
  const Case cases[] = {
      {"routine above the vector", kInitProgram, {}, kLateInit},
      {"seen by -x too", kInitProgram, {"-xdisk.xfd"}, kLateInit},
      {"source order puts the routine first", kInitProgram, {"--segment-order=source"}, ""},
      {"source order with the vector first",
       " *=$02E2\n .WORD INIT\n *=$3000\nINIT RTS\n", {"--segment-order=source"},
       late_in_source_order},
      {"routine below the vector", " *=$0280\nINIT RTS\n *=$02E2\n .WORD INIT\n", {}, ""},
      {"routine in the vector's own segment", " *=$02E2\n .WORD INIT\nINIT RTS\n", {}, ""},
      {"routine outside the file", " *=$02E2\n .WORD $E477\n *=$3000\n RTS\n", {}, ""},
      {"half a vector", " *=$02E2\n .BYTE $00\n *=$3000\n RTS\n", {}, ""},
      {"no vector", " *=$02E0\n .WORD $3000\n *=$3000\n RTS\n", {}, ""},
      {"raw image", kInitProgram, {"-r"}, ""},
      // .OPT NO ERR speaks of the source's own warnings, not of the file.
      {"after a source that ends with .OPT NO ERR", std::string(kInitProgram) + " .OPT NO ERR\n", {}, kLateInit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("prog.m65", c.source);
    std::vector<std::string> args = c.args;
    args.push_back("prog.m65");
    RunResult r = test::run_in_process(args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t at = r.err.find("Warning: INIT");
    // Cuts out the whole warning line with its newline, or yields an empty string when there is
    // none, so one comparison serves both kinds of case.
    EXPECT_EQ(at == std::string::npos ? "" : r.err.substr(at, r.err.find('\n', at) + 1 - at),
              c.warning);
    if (!c.warning.empty()) {  // one warning, printed after the object file's line
      EXPECT_EQ(r.err.find("Warning: INIT", at + 1), std::string::npos);
      EXPECT_LT(r.err.find("Compiled to binary file"), at);
    }
  }
}

TEST(EndToEnd, CartridgeFile) {
  std::string rom = " *=$A000\n .BYTE 1\n *=$BFFF\n .BYTE 2\n";
  TempDir dir;
  dir.write("prog.m65", rom);
  RunResult r = test::run_in_process({"-r", "--car=1", "prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> file = dir.read_bytes("prog.car");
  // Must stop the test on failure: the next check forms begin() + 16, which is invalid for a
  // shorter file. The size is the 16-byte header plus the image from A000 to BFFF.
  ASSERT_EQ(file.size(), 16u + 8192);
  // The gap holds the default fill byte $FF: 8190 * 255 + 1 + 2.
  EXPECT_EQ(test::hex({file.begin(), file.begin() + 16}),
            "43 41 52 54 00 00 00 01 00 1F DE 05 00 00 00 00");
  EXPECT_EQ(r.err.substr(r.err.find("\nAssembly successful")),
            tail(2, "Writing raw binary image:\n  a000-bfff\n"
                    "  Cartridge type 1 (standard 8 KB), checksum 001fde05\n"
                    "\nCompiled to cartridge file 'prog.car'\n"));
  // The cartridge file takes the place of the plain raw image; the run must not leave both.
  EXPECT_FALSE(dir.exists("prog.bin"));
  // The type may also be a separate argument, and -o changes the name without changing the
  // contents.
  RunResult named = test::run_in_process({"--car", "1", "-r", "-ocart.rom", "prog.m65"}, dir.path);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(dir.read_bytes("cart.rom"), file);
  // Type 2 wants 16384 bytes and the image has 8192. It is not padded to fit: the run fails after
  // the byte count has been printed.
  RunResult too_small = test::run_in_process({"-r", "--car=2", "prog.m65"}, dir.path);
  EXPECT_EQ(too_small.status, 1);
  EXPECT_EQ(too_small.err.substr(too_small.err.find("  Compiled")),
            "  Compiled 2 bytes (~0k)\nError: Cartridge type 2 (standard 16 KB) needs a raw image "
            "of 16384 bytes, not 8192 (a000-bfff)\n");
}

// Names are UTF-8 throughout, on Windows too: a source with a non-ASCII
// letter in a folder with a blank and non-ASCII letters, found through -I
// and --incbin-dir with its include and its embedded file, and the object
// written beside it under the name the messages give.
TEST(EndToEnd, NamesWithBlanksAndNonAsciiLetters) {
  namespace fs = std::filesystem;
  TempDir dir;
  // A path built from a u8 literal is read as UTF-8 on every platform, whereas a plain char string
  // would be taken in the system's own narrow encoding on Windows.
  const fs::path folder = dir.path / fs::path(u8"Mein Ordner \u00e4");
  fs::create_directories(folder);
  // Writes one file in binary mode, so line ends stay as given. The stream is a temporary and
  // closes at the end of the statement, before the assembler runs.
  auto put = [&](const char8_t* name, const std::string& text) {
    std::ofstream(folder / fs::path(name), std::ios::binary) << text;
  };
  put(u8"\u00dcbung.m65", "*=$600\n .INCLUDE \"Teil \u00f6.m65\"\n .INCBIN \"Daten \u00fc.bin\"\n");
  put(u8"Teil \u00f6.m65", " LDA #1\n");
  put(u8"Daten \u00fc.bin", "AB");
  RunResult r = test::run_binary(
      {"-IMein Ordner \u00e4", "--incbin-dir=Mein Ordner \u00e4", "Mein Ordner \u00e4/\u00dcbung.m65"}, dir.path, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Compiled to binary file 'Mein Ordner \u00e4/\u00dcbung.65o'\n"), std::string::npos) << r.err;
  std::ifstream object(folder / fs::path(u8"\u00dcbung.65o"), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(object), std::istreambuf_iterator<char>()};
  // LDA #1 comes from the include and 41 42 is the embedded "AB", so both searches must have found
  // their files.
  EXPECT_EQ(test::hex(bytes), "FF FF 00 06 03 06 A9 01 41 42");
}

// Windows names: "\\" as the separator and a drive letter in front, in -I,
// --incbin-dir, -o, --disk and a tool-chain file option; the outputs land
// where the names say and the messages give the names as written.
TEST(EndToEnd, WindowsFolderNamesInEveryOption) {
#ifndef _WIN32
  // Reports the test as skipped rather than passed on other systems, where a backslash is an
  // ordinary character in a file name.
  GTEST_SKIP() << "\\ separates folders and C: names a drive only on Windows";
#else
  TempDir dir;
  dir.write("lib/m.m65", " LDA #1\n");
  dir.write("data/d.bin", "AB");
  dir.write("prog.m65", "*=$600\n .INCLUDE m.m65\n .INCBIN d.bin\n");
  std::filesystem::create_directory(dir.path / "out");
  // make_preferred turns forward slashes into backslashes, so the names built from this string
  // contain no mixed separators.
  std::string absolute = std::filesystem::absolute(dir.path).make_preferred().string();  // C:\...
  // The second character must be the colon of a drive letter; with another kind of path the
  // options below would not test one.
  ASSERT_EQ(absolute[1], ':');
  // Relative and absolute names are mixed on purpose across the options, and the messages checked
  // below must repeat them as typed, backslashes included.
  RunResult r = test::run_binary({"-Ilib", "--incbin-dir=" + absolute + "\\data", "-oout\\prog.65o",
                                  "--disk=" + absolute + "\\out\\d.atr", "--new-disk=sd", "--labels=out\\prog.lab",
                                  "prog.m65"},
                                 dir.path, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Compiled to binary file 'out\\prog.65o'\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("on disk image '" + absolute + "\\out\\d.atr'"), std::string::npos) << r.err;
  EXPECT_EQ(test::hex(dir.read_bytes("out/prog.65o")), "FF FF 00 06 03 06 A9 01 41 42");
  EXPECT_TRUE(dir.exists("out/d.atr"));
  EXPECT_TRUE(dir.exists("out/prog.lab"));
#endif
}

}  // namespace
}  // namespace tessik
