// The outputs for the rest of an Atari tool chain, end to end against the
// real binary: the listing, the label file, the debug information, the make
// rule, the GNU form of messages, --warn-unused, --werror, --quiet and
// --incbin-dir.  Exact file contents are checked for one small program with
// an include, a macro, local regions and data; the label file is read back
// by the rules of both emulators and the debug information by Altirra's.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>  // the status of GNU make, run through the shell
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "harness.h"
#include "symbols/symbols.h"

namespace tessik {
namespace {

using test::kBanner;
using test::RunResult;
using test::TempDir;

// The program: an include, a macro with a local label called twice, two
// local regions, data and an embedded binary.
const char* const kProgram =
    "ZP = $80\n"
    " *=$2000\n"
    "START LDX #3\n"
    " .LOCAL\n"
    "?LOOP LDA TABLE,X\n"
    " STA ZP\n"
    " DEX\n"
    " BPL ?LOOP\n"
    " .INCLUDE \"lib.m65\"\n"
    " .MACRO PUT\n"
    "?W LDA #%1\n"
    " BEQ ?W\n"
    " STA %2\n"
    " .ENDM\n"
    " PUT 1,$D01A\n"
    " PUT 2,$D01B\n"
    " .LOCAL\n"
    "?LOOP JMP ?LOOP\n"
    "TABLE .BYTE 1,2,3,4,5\n"
    " .INCBIN \"data.bin\"\n";
const char* const kLibrary = "; helpers\nSUB JSR START\n RTS\n";

// The files' modification time, so that the debug information is exact.
constexpr time_t kMtime = 0x5F5E1000;

void set_mtime(const TempDir& dir, const std::string& name) {
  std::error_code failed;
  std::filesystem::last_write_time(
      dir.path / name, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kMtime}}),
      failed);
  ASSERT_FALSE(failed);
}

// The times are set after all three files are written, because a later write would put the current
// time back.
void write_program(const TempDir& dir) {
  dir.write("prog.m65", kProgram);
  dir.write("lib.m65", kLibrary);
  dir.write_bytes("data.bin", {0xAA, 0xBB});
  for (const char* name : {"prog.m65", "lib.m65", "data.bin"}) set_mtime(dir, name);
}

// The arguments are taken by value so that the source name can be added after the caller's
// options. With no object name given, the object is prog.65o, which the callers read back from the
// same folder.
RunResult assemble_program(const TempDir& dir, std::vector<std::string> args) {
  write_program(dir);
  args.push_back("prog.m65");
  return test::run_binary(args, dir.path);
}

const char* const kListing =
    "Tessik 1.04 listing of prog.m65, page 1\n"
    "\n"
    "    1         = 0080       ZP = $80\n"
    "    2   2000                *=$2000\n"
    "    3   2000  A2 03        START LDX #3\n"
    "    4                       .LOCAL\n"
    "    5   2002  BD 1F 20     ?LOOP LDA TABLE,X\n"
    "    6   2005  85 80         STA ZP\n"
    "    7   2007  CA            DEX\n"
    "    8   2008  10 F8         BPL ?LOOP\n"
    "    9                       .INCLUDE \"lib.m65\"\n"
    "      I                      --- lib.m65\n"
    "    1 I                      ; helpers\n"
    "    2 I 200A  20 00 20       SUB JSR START\n"
    "    3 I 200D  60              RTS\n"
    "                           --- prog.m65\n"
    "   10                       .MACRO PUT\n"
    "   11                      ?W LDA #%1\n"
    "   12                       BEQ ?W\n"
    "   13                       STA %2\n"
    "   14                       .ENDM\n"
    "   15                       PUT 1,$D01A\n"
    "   11 M 200E  A9 01          ?W LDA #1\n"
    "   12 M 2010  F0 FC           BEQ ?W\n"
    "   13 M 2012  8D 1A D0        STA $D01A\n"
    "   16                       PUT 2,$D01B\n"
    "   11 M 2015  A9 02          ?W LDA #2\n"
    "   12 M 2017  F0 FC           BEQ ?W\n"
    "   13 M 2019  8D 1B D0        STA $D01B\n"
    "   17                       .LOCAL\n"
    "   18   201C  4C 1C 20     ?LOOP JMP ?LOOP\n"
    "   19   201F  01 02 03 04  TABLE .BYTE 1,2,3,4,5\n"
    "        2023  05\n"
    "   20   2024  AA BB         .INCBIN \"data.bin\"\n"
    "\n"
    "Symbols:\n"
    "L1?LOOP                  2002  label\n"
    "L2?LOOP                  201C  label\n"
    "PUT#1?L1?W               200E  label\n"
    "PUT#2?L1?W               2015  label\n"
    "START                    2000  label\n"
    "SUB                      200A  label\n"
    "TABLE                    201F  label\n"
    "ZP                       0080  equate\n"
    "\n"
    "Cross-reference:\n"
    "L1?LOOP                  2002  5                8\n"
    "L2?LOOP                  201C  18               18\n"
    "PUT#1?L1?W               200E  11               12\n"
    "PUT#2?L1?W               2015  11               12\n"
    "START                    2000  3                lib.m65:2\n"
    "SUB                      200A  lib.m65:2        (unused)\n"
    "TABLE                    201F  19               5\n"
    "ZP                       0080  1                6\n";

// Compares the whole listing, then assembles the same program in a second folder without the
// option, so that both the messages and the object bytes can be held against a run that wrote no
// listing.
TEST(Listing, ExactFileOfAProgramWithAnIncludeAMacroLocalRegionsAndData) {
  TempDir dir;
  RunResult r = assemble_program(dir, {"--listing=prog.lst"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("prog.lst"), kListing);
  // Nothing the run prints changes.
  TempDir plain;
  RunResult without = assemble_program(plain, {});
  EXPECT_EQ(r.err, without.err);
  EXPECT_EQ(dir.read_bytes("prog.65o"), plain.read_bytes("prog.65o"));
}

// .TITLE heads the pages, .PAGE ends one, .OPT NO LIST and .OPT LIST switch
// the listing after their own lines; a skipped conditional part is marked.
TEST(Listing, PagesTitlesTheListSwitchAndSkippedLines) {
  // The addresses show what the listing leaves out. .DS 3 takes 3000 to 3002, the RTS of the .ELSE
  // part lands at 3003, and HIDDEN is assembled at 3004 though its row is switched off. LAST at
  // 3005 then stores 3004 and 2, low byte first: 04 30 02 00.
  const char* source =
      " .TITLE \"Tables\"\n"
      "COUNT = 2\n"
      " *=$3000\n"
      " .DS 3\n"
      " .IF 0\n"
      " NOP\n"
      " .ELSE\n"
      " RTS\n"
      " .ENDIF\n"
      " .OPT NO LIST\n"
      "HIDDEN NOP\n"
      " .OPT LIST\n"
      " .PAGE\n"
      "LAST .WORD HIDDEN,COUNT\n";
  TempDir dir;
  dir.write("prog.m65", source);
  RunResult r = test::run_binary({"--listing", "prog.lst", "prog.m65"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(test::contains(r.err, "Warning")) << r.err;
  EXPECT_EQ(dir.read("prog.lst"),
            "Tessik 1.04 listing of prog.m65, page 1  Tables\n"
            "\n"
            "    1                       .TITLE \"Tables\"\n"
            "    2         = 0002       COUNT = 2\n"
            "    3   3000                *=$3000\n"
            "    4   3000                .DS 3\n"
            "    5                       .IF 0\n"
            "    6 -                     NOP\n"
            "    7                       .ELSE\n"
            "    8   3003  60            RTS\n"
            "    9                       .ENDIF\n"
            "   10                       .OPT NO LIST\n"
            "   13                       .PAGE\n"
            "\fTessik 1.04 listing of prog.m65, page 2  Tables\n"
            "\n"
            "   14   3005  04 30 02 00  LAST .WORD HIDDEN,COUNT\n"
            "\n"
            "Symbols:\n"
            "COUNT                    0002  equate\n"
            "HIDDEN                   3004  label\n"
            "LAST                     3005  label\n"
            "\n"
            "Cross-reference:\n"
            "COUNT                    0002  2                14\n"
            "HIDDEN                   3004  11               14\n"
            "LAST                     3005  14               (unused)\n");
  // Without --listing the LIST switch is still an unknown word.
  RunResult plain = test::run_binary({"prog.m65"}, dir.path);
  // The source has two LIST switches and the total over the whole run is two, although the source
  // is read in more than one pass.
  EXPECT_EQ(test::count_of(plain.err, "Warning: Unknown .OPT directive."), 2u) << plain.err;
}

// Blank and comment lines, which the passes themselves pass over, are
// listed as written: numbered, a line number turned into blanks, a CR LF
// line end dropped.
TEST(Listing, BlankAndCommentLinesAsWritten) {
  TempDir dir;
  dir.write("prog.m65", "; head\n\n   \n10 ; numbered\n\t; tabbed\n *=$2000\r\n NOP\n");
  RunResult r = test::run_binary({"--listing", "prog.lst", "prog.m65"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // The "10 " in front of the fourth line becomes three blanks, so the text after it keeps its
  // column. The empty line and the line of blanks give rows with nothing after the number. Without
  // symbols both closing headings still appear, with no rows under them.
  EXPECT_EQ(dir.read("prog.lst"),
            "Tessik 1.04 listing of prog.m65, page 1\n"
            "\n"
            "    1                      ; head\n"
            "    2\n"
            "    3\n"
            "    4                         ; numbered\n"
            "    5                      \t; tabbed\n"
            "    6   2000                *=$2000\n"
            "    7   2000  EA            NOP\n"
            "\n"
            "Symbols:\n"
            "\n"
            "Cross-reference:\n");
}

// An emitting pass that is given up (a value rests on a guessed equate) or
// abandoned (an operand changes size) told the listeners what it stored;
// only the pass that completes is listed and described.
TEST(Listing, OnlyTheCompletedEmittingPassCounts) {
  const char* sources[] = {
      " *=$2000\n LDX #S\nS = E-B\nB .BYTE 1,2,3\nE\n",
      " *=$2000\n STX <FWD,Y\nNEXT JMP NEXT\n *=$3000\nFWD RTS\n",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    TempDir dir;
    dir.write("prog.m65", source);
    // Both outputs are asked for in one run, as each collects what the emitting pass stores and
    // could keep rows of a pass that did not complete.
    RunResult r = test::run_binary({"--listing=prog.lst", "--debug-info=prog.dbg", "prog.m65"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string listing = dir.read("prog.lst");
    EXPECT_EQ(test::count_of(listing, "\n    2 "), 1u) << listing;
    EXPECT_EQ(test::count_of(dir.read("prog.dbg"), "line\tid=0,"), 1u);
  }
}

// Both emulators' rules for a label file line: Altirra takes the address,
// a blank and the name; Atari800's monitor the first run of 4 to 8 hex
// digits followed by a blank as the address and the rest of the line as
// the name.
std::map<std::string, unsigned> read_labels_as_altirra(const std::string& file) {
  // Extraction with >> splits at white space, so this reading works only while names hold no
  // blank. The address is read as hexadecimal without a prefix, and a name that came twice would
  // keep its last address.
  std::map<std::string, unsigned> labels;
  std::istringstream in(file);
  std::string address, name;
  while (in >> address >> name) labels[name] = unsigned(std::stoul(address, nullptr, 16));
  return labels;
}

// Takes a line only if its first run of hex digits has the right length and a blank directly after
// it. For "0080 ZP" the run is characters 0 to 3 and the name starts at 5. Lines that do not fit
// are passed over without a failure, so a badly written row shows up as a name missing from the
// map.
std::map<std::string, unsigned> read_labels_as_atari800(const std::string& file) {
  std::map<std::string, unsigned> labels;
  std::istringstream in(file);
  for (std::string line; std::getline(in, line);) {
    size_t start = line.find_first_of("0123456789ABCDEFabcdef");
    // With no hex digit in the line, start is npos and this search gives npos too; the test below
    // drops such a line before either value is used for a substring.
    size_t end = line.find_first_not_of("0123456789ABCDEFabcdef", start);
    if (start == std::string::npos || end == std::string::npos || end - start < 4 || end - start > 8 ||
        line[end] != ' ')
      continue;
    labels[line.substr(end + 1)] = unsigned(std::stoul(line.substr(start, end - start), nullptr, 16));
  }
  return labels;
}

// The exact text fixes the order, which is by address, while the two maps check that each reader
// gets the same names and values from it. -dDEBUG=1 is passed so that there is a predefinition
// that must not appear in the file.
TEST(Labels, ExactFileThatBothEmulatorsRead) {
  TempDir dir;
  RunResult r = assemble_program(dir, {"--labels=prog.lab", "-dDEBUG=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = dir.read("prog.lab");
  EXPECT_EQ(file,
            "0080 ZP\n"
            "2000 START\n"
            "2002 L1?LOOP\n"
            "200A SUB\n"
            "200E PUT#1?L1?W\n"
            "2015 PUT#2?L1?W\n"
            "201C L2?LOOP\n"
            "201F TABLE\n");
  // Comparing whole maps catches a missing name, an extra name and a wrong address alike. The
  // names with ? and # matter most here, since they are not plain identifiers and must still come
  // back in one piece.
  const std::map<std::string, unsigned> expected{{"ZP", 0x80},          {"START", 0x2000},
                                                 {"L1?LOOP", 0x2002},   {"SUB", 0x200A},
                                                 {"PUT#1?L1?W", 0x200E}, {"PUT#2?L1?W", 0x2015},
                                                 {"L2?LOOP", 0x201C},   {"TABLE", 0x201F}};
  EXPECT_EQ(read_labels_as_altirra(file), expected);
  EXPECT_EQ(read_labels_as_atari800(file), expected);
}

// Predefinitions and transitory equates are left out; a repeat block's
// labels are named by the repetition; a readable name that a global
// already has gives way.
TEST(Labels, WhatTheFileNames) {
  // R is placed at 0600 and 0601 by the two repetitions, and the global L1?X follows at 0602. The
  // local ?X at 0603 is in region 1 and would read L1?X as well, so it gets the ending ~2 and the
  // global keeps its name. T, set twice with .=, and DEBUG are the two names that must be absent.
  TempDir dir;
  dir.write("prog.m65",
            " *=$600\nT .= 1\nT .= 2\n .REPT 2\nR NOP\n .ENDR\nL1?X NOP\n .LOCAL\n?X NOP\n JMP ?X\n JMP L1?X\n");
  RunResult r = test::run_binary({"--labels=prog.lab", "-dDEBUG", "prog.m65"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("prog.lab"), "0600 REPT#1?R\n0601 REPT#2?R\n0602 L1?X\n0603 L1?X~2\n");
}

// The stored form keeps the expansion number in hex and the readable one shows it in decimal: 000a
// becomes #10. A local region inside an expansion adds its own part, as in COPY#2?L3?W, and the
// stored macro name "repeat block" is shortened to REPT.
TEST(Labels, ReadableNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"START", "START"},
      {"=3=LOOP", "L3?LOOP"},
      {"=000a_COPY=NEXT", "COPY#10?NEXT"},
      {"=0002_COPY==3=W", "COPY#2?L3?W"},
      {"=0005_repeat block=R", "REPT#5?R"},
  };
  for (const auto& [stored, readable] : cases) EXPECT_EQ(readable_name(stored), readable) << stored;
}

// A debug information file read as Altirra reads it.
struct DebugFile {
  // Records keep the order of the file within their type, so front() is the first one written. The
  // id is looked up as a field and not taken from the position.
  std::map<std::string, std::vector<std::map<std::string, std::string>>> records;  // by type
  // An address appears here once at most; a second claim on it is reported as a failure while the
  // map is filled.
  std::map<unsigned, std::string> address_lines;  // address -> "file:line", from type=1 lines only

  // Reads the whole file before it maps any address, because line records refer to spans and
  // segments that come later in the file.
  explicit DebugFile(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      size_t tab = line.find('\t');
      records[line.substr(0, tab)].push_back(fields(line.substr(tab + 1)));
    }
    map_addresses();
  }

  // key=value pairs; a value in double quotes may hold commas.
  static std::map<std::string, std::string> fields(const std::string& text) {
    // Expects well-formed text: an = after each key and a closing quote for each opened one. For
    // name="prog.m65",size=239 the quoted branch ends just after the closing quote and the plain
    // one at the comma or at the end of the text, so stepping over one character always reaches
    // the next key.
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < text.size();) {
      size_t eq = text.find('=', i);
      std::string key = text.substr(i, eq - i), value;
      size_t j = eq + 1;
      if (text[j] == '"') {
        // A backslash in a quoted value is dropped and the character after it is taken as it is,
        // so an escaped quote does not end the value.
        for (++j; text[j] != '"'; ++j) value += text[j] == '\\' ? text[++j] : text[j];
        ++j;
      } else {
        size_t comma = text.find(',', j);
        value = text.substr(j, comma == std::string::npos ? std::string::npos : comma - j);
        j = comma == std::string::npos ? text.size() : comma;
      }
      out[key] = value;
      i = j + 1;
    }
    return out;
  }

  // A missing id is reported with a failure that does not stop the test, since gtest's fatal ones
  // cannot be used in a function that returns a value. The first record of the type is then
  // returned, so that the caller still has a valid reference. A type with no entry at all makes
  // at() throw.
  const std::map<std::string, std::string>& by_id(const std::string& type, const std::string& id) const {
    for (const auto& r : records.at(type))
      if (r.at("id") == id) return r;
    ADD_FAILURE() << type << " " << id << " missing";
    return records.at(type).front();
  }

  void map_addresses() {
    for (const auto& line : records["line"]) {
      if (line.at("type") != "1" || !line.count("span")) continue;
      std::string where = by_id("file", line.at("file")).at("name") + ":" + line.at("line");
      std::istringstream spans(line.at("span"));
      // A line may own several spans joined with +, as in 7+8+9 for the three instructions of one
      // PUT call.
      for (std::string id; std::getline(spans, id, '+');) {
        const auto& span = by_id("span", id);
        // The segment's start is hexadecimal with an 0x prefix, which stoul accepts in base 16,
        // while a span's start and size are decimal. Span 14 of the exact file starts at 0x2000 +
        // 31 = 0x201F and its size of 5 takes it to 0x2023.
        unsigned start = unsigned(std::stoul(by_id("seg", span.at("seg")).at("start"), nullptr, 16)) +
                         unsigned(std::stoul(span.at("start")));
        for (unsigned a = start; a < start + std::stoul(span.at("size")); ++a) {
          EXPECT_FALSE(address_lines.count(a)) << "address mapped twice";
          address_lines[a] = where;
        }
      }
    }
  }
};

// Builds the expected map by hand from byte counts and compares it with the one read through spans
// and segments. The counts add up to 38, or $26, the length of the single segment. Each PUT counts
// 7: two bytes for LDA, two for BEQ and three for STA.
TEST(DebugInfo, AltirraMapsEveryStoredByteToItsLine) {
  TempDir dir;
  RunResult r = assemble_program(dir, {"--debug-info=prog.dbg"});
  ASSERT_EQ(r.status, 0) << r.err;
  DebugFile debug(dir.read("prog.dbg"));
  // The lines of the program and the bytes each stores, in address order;
  // the expansions' bytes belong to their calls.
  const std::pair<const char*, int> lines[] = {
      {"prog.m65:3", 2},  {"prog.m65:5", 3},  {"prog.m65:6", 2},  {"prog.m65:7", 1},
      {"prog.m65:8", 2},  {"lib.m65:2", 3},   {"lib.m65:3", 1},   {"prog.m65:15", 7},
      {"prog.m65:16", 7}, {"prog.m65:18", 3}, {"prog.m65:19", 5}, {"prog.m65:20", 2},
  };
  std::map<unsigned, std::string> expected;
  // Addresses are handed out one after another, which holds only because the program has one
  // origin and no gaps. A second *= or a .DS in the program would need its own start here.
  unsigned address = 0x2000;
  for (const auto& [where, count] : lines)
    for (int i = 0; i < count; ++i) expected[address++] = where;
  EXPECT_EQ(debug.address_lines, expected);
  // This looks at the object itself: a byte stored at an address that none of the lines above
  // accounts for is a failure.
  for (const auto& [a, byte] : test::load_image(dir.read_bytes("prog.65o"))) EXPECT_TRUE(expected.count(a)) << a;
  // The body lines come as a second record each, of type 2.
  size_t body_lines = 0;
  // The body has three lines and was expanded twice, yet there are three records and not six, as
  // each one lists the spans of both calls.
  for (const auto& line : debug.records["line"]) body_lines += line.at("type") == "2";
  EXPECT_EQ(body_lines, 3u);
  // The info record counts what follows; every label is a sym record.
  const auto& info = debug.records["info"].front();
  for (const char* type : {"file", "line", "seg", "span", "sym"})
    EXPECT_EQ(std::stoul(info.at(type)), debug.records[type].size()) << type;
  // Collecting by name would hide a repeated symbol, but the sym records were counted just before,
  // and the exact file below shows the same eight.
  std::map<std::string, std::string> syms;
  for (const auto& sym : debug.records["sym"]) syms[sym.at("name")] = sym.at("val");
  EXPECT_EQ(syms.size(), 8u);
  EXPECT_EQ(syms["PUT#2?L1?W"], "0x2015");
  EXPECT_EQ(syms["SUB"], "0x200A");
}

// The fixed modification time makes this comparison possible. The sizes in the file records, 239
// and 29, are the lengths of the two source texts, so a change to either text must be carried over
// here.
TEST(DebugInfo, ExactFile) {
  TempDir dir;
  RunResult r = assemble_program(dir, {"--debug-info=prog.dbg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("prog.dbg"),
            "version\tmajor=2,minor=0\n"
            "info\tcsym=0,file=2,lib=0,line=16,mod=1,scope=1,seg=1,span=16,sym=8,type=0\n"
            "file\tid=0,name=\"prog.m65\",size=239,mtime=0x5F5E1000,mod=0\n"
            "file\tid=1,name=\"lib.m65\",size=29,mtime=0x5F5E1000,mod=0\n"
            "line\tid=0,file=0,line=3,type=1,span=0\n"
            "line\tid=1,file=0,line=5,type=1,span=1\n"
            "line\tid=2,file=0,line=6,type=1,span=2\n"
            "line\tid=3,file=0,line=7,type=1,span=3\n"
            "line\tid=4,file=0,line=8,type=1,span=4\n"
            "line\tid=5,file=1,line=2,type=1,span=5\n"
            "line\tid=6,file=1,line=3,type=1,span=6\n"
            "line\tid=7,file=0,line=15,type=1,span=7+8+9\n"
            "line\tid=8,file=0,line=11,type=2,count=1,span=7+10\n"
            "line\tid=9,file=0,line=12,type=2,count=1,span=8+11\n"
            "line\tid=10,file=0,line=13,type=2,count=1,span=9+12\n"
            "line\tid=11,file=0,line=16,type=1,span=10+11+12\n"
            "line\tid=12,file=0,line=18,type=1,span=13\n"
            "line\tid=13,file=0,line=19,type=1,span=14\n"
            "line\tid=14,file=0,line=20,type=1,span=15\n"
            "line\tid=15,file=0,line=1,type=1\n"
            "mod\tid=0,name=\"prog.m65\",file=0\n"
            "seg\tid=0,name=\"S2000\",start=0x002000,size=0x0026,addrsize=absolute,type=rw\n"
            "span\tid=0,seg=0,start=0,size=2\n"
            "span\tid=1,seg=0,start=2,size=3\n"
            "span\tid=2,seg=0,start=5,size=2\n"
            "span\tid=3,seg=0,start=7,size=1\n"
            "span\tid=4,seg=0,start=8,size=2\n"
            "span\tid=5,seg=0,start=10,size=3\n"
            "span\tid=6,seg=0,start=13,size=1\n"
            "span\tid=7,seg=0,start=14,size=2\n"
            "span\tid=8,seg=0,start=16,size=2\n"
            "span\tid=9,seg=0,start=18,size=3\n"
            "span\tid=10,seg=0,start=21,size=2\n"
            "span\tid=11,seg=0,start=23,size=2\n"
            "span\tid=12,seg=0,start=25,size=3\n"
            "span\tid=13,seg=0,start=28,size=3\n"
            "span\tid=14,seg=0,start=31,size=5\n"
            "span\tid=15,seg=0,start=36,size=2\n"
            "scope\tid=0,name=\"\",mod=0\n"
            "sym\tid=0,name=\"ZP\",addrsize=zeropage,scope=0,def=15,ref=2,val=0x80,type=equ\n"
            "sym\tid=1,name=\"START\",addrsize=absolute,scope=0,def=0,ref=5,val=0x2000,seg=0,type=lab\n"
            "sym\tid=2,name=\"L1?LOOP\",addrsize=absolute,scope=0,def=1,ref=4,val=0x2002,seg=0,type=lab\n"
            "sym\tid=3,name=\"SUB\",addrsize=absolute,scope=0,def=5,val=0x200A,seg=0,type=lab\n"
            "sym\tid=4,name=\"PUT#1?L1?W\",addrsize=absolute,scope=0,def=7,ref=7,val=0x200E,seg=0,type=lab\n"
            "sym\tid=5,name=\"PUT#2?L1?W\",addrsize=absolute,scope=0,def=11,ref=11,val=0x2015,seg=0,type=lab\n"
            "sym\tid=6,name=\"L2?LOOP\",addrsize=absolute,scope=0,def=12,ref=12,val=0x201C,seg=0,type=lab\n"
            "sym\tid=7,name=\"TABLE\",addrsize=absolute,scope=0,def=13,ref=1,val=0x201F,seg=0,type=lab\n");
}

// A repeat block written in the file is the file's text: its bytes map to
// its body lines; a macro called inside it maps to the line of the call.
TEST(DebugInfo, RepeatBlocksMapToTheirBodyLines) {
  TempDir dir;
  dir.write("prog.m65", " .MACRO TWO\n NOP\n NOP\n .ENDM\n *=$600\n .REPT 2\n INX\n TWO\n .ENDR\n");
  RunResult r = test::run_binary({"--debug-info=prog.dbg", "prog.m65"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  DebugFile debug(dir.read("prog.dbg"));
  std::map<unsigned, std::string> expected;
  // One repetition is three bytes long: INX at $600, then the two NOPs at $601 and $602. The
  // second starts at $603 and maps to the same two lines.
  for (unsigned rep = 0; rep < 2; ++rep) {
    expected[0x600 + 3 * rep] = "prog.m65:7";
    expected[0x601 + 3 * rep] = expected[0x602 + 3 * rep] = "prog.m65:8";
  }
  EXPECT_EQ(debug.address_lines, expected);
}

// A source name with a line end, a double quote or another control
// character in it stays inside its one record, read as cc65's reader reads
// strings (everything up to the next double quote, no line end inside); a
// backslash stands as it is, as that reader takes it.
TEST(DebugInfo, FileNamesStayInsideTheirRecord) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names cannot hold line ends, control characters or double quotes";
#endif
  const std::pair<const char*, const char*> cases[] = {
      {"a\nb.m65", "a\\x0Ab.m65"}, {"a\rb.m65", "a\\x0Db.m65"},     {"a\tb.m65", "a\\x09b.m65"},
      {"a\"b.m65", "a\\x22b.m65"}, {"a\x01" "b.m65", "a\\x01b.m65"}, {"a\x7f" "b.m65", "a\\x7Fb.m65"},
      {"a\\b.m65", "a\\b.m65"},    {"\xc3\xa9.m65", "\xc3\xa9.m65"},
  };
  const std::vector<std::string> types{"version", "info", "file", "line", "mod", "seg", "span", "scope", "sym"};
  for (const auto& [name, written] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write(name, " *=$600\nSTART NOP\n");
    RunResult r = test::run_binary({"--debug-info=prog.dbg", "-oprog.65o", name}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream records(dir.read("prog.dbg"));
    std::vector<std::string> names;  // of the file and mod records
    for (std::string record; std::getline(records, record);) {
      const std::string type = record.substr(0, record.find('\t'));
      ASSERT_NE(std::find(types.begin(), types.end(), type), types.end()) << "a stray line: " << record;
      if (type != "file" && type != "mod") continue;
      const size_t start = record.find(",name=\"");
      ASSERT_NE(start, std::string::npos) << record;
      const size_t end = record.find('"', start + 7);
      ASSERT_NE(end, std::string::npos) << record;
      EXPECT_EQ(record.substr(end, 2), end + 1 == record.size() ? "\"" : "\",") << record;
      names.push_back(record.substr(start + 7, end - start - 7));
    }
    EXPECT_EQ(names, (std::vector<std::string>{written, written}));
  }
}

// Long names are written whole: a label of 140 characters in the listing's
// cross-reference, the path of an include found through -I far below in
// the debug information's file record.
TEST(ToolOptions, LongNamesAreWrittenWhole) {
  TempDir dir;
  const std::string folder(200, 'd');
  // Three folders of 200 characters with two slashes make 602, and the file name brings the path
  // to 611. It is built from parts because common file systems limit a single name to 255 bytes.
  const std::string deep = folder + "/" + folder + "/" + folder;
  std::filesystem::create_directories(dir.path / deep);
  dir.write(deep + "/deep.m65", "X = 1\n");
  const std::string label(140, 'L');
  dir.write("prog.m65", " *=$600\n .INCLUDE \"deep.m65\"\n" + label + " LDA #X\n JMP " + label + "\n");
  RunResult r = test::run_binary({"-I" + deep, "--listing=prog.lst", "--debug-info=prog.dbg", "prog.m65"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::contains(dir.read("prog.lst"), label + " 0600  3                4\n"));
  EXPECT_TRUE(test::contains(dir.read("prog.dbg"), "file\tid=1,name=\"" + deep + "/deep.m65\",size=6,"));
}

// The files are spread so that each is found in its own way: two sources through -I, one binary
// through --incbin-dir, and d.bin by its name as written, although the file that asks for it lies
// in inc. The rule must name the path that was opened and not the name in the source.
TEST(Deps, RuleNamesEveryFileTheRunOpened) {
  TempDir dir;
  dir.write("prog.m65", " *=$600\n .INCLUDE \"my lib.m65\"\n .INCBIN \"a$b#c.bin\"\n .INCLUDE \"inc.m65\"\n");
  dir.write("inc/my lib.m65", " NOP\n");
  dir.write("inc/inc.m65", " .INCBIN \"d.bin\"\n");
  dir.write("bin/a$b#c.bin", "x");
  dir.write("d.bin", "y");
  RunResult r = test::run_binary({"-Iinc", "--incbin-dir=bin", "--deps=prog.d", "--disk=prog.atr",
                                  "--new-disk=sd", "prog.m65"},
                                 dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // Both written files are targets of the one rule. Sources come first and binaries after them, so
  // inc.m65 stands before the binary that the program embeds ahead of it. Blanks and # get a
  // backslash and $ is doubled, as make requires.
  EXPECT_EQ(dir.read("prog.d"),
            "prog.65o prog.atr: prog.m65 \\\n inc/my\\ lib.m65 \\\n inc/inc.m65 \\\n bin/a$$b\\#c.bin \\\n d.bin\n");
  // This run has no disk image, so the object is the only target. Each input except the main
  // source gets an empty rule of its own, which lets make carry on when an include has been
  // deleted or renamed.
  RunResult phony = test::run_binary({"-Iinc", "--incbin-dir=bin", "--deps=prog.d", "--deps-phony", "prog.m65"},
                                     dir.path);
  ASSERT_EQ(phony.status, 0) << phony.err;
  EXPECT_EQ(dir.read("prog.d"),
            "prog.65o: prog.m65 \\\n inc/my\\ lib.m65 \\\n inc/inc.m65 \\\n bin/a$$b\\#c.bin \\\n d.bin\n"
            "\ninc/my\\ lib.m65:\n\ninc/inc.m65:\n\nbin/a$$b\\#c.bin:\n\nd.bin:\n");
}

TEST(Deps, MakeQuoting) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain.m65", "plain.m65"},  {"a b.m65", "a\\ b.m65"},       {"cost$.m65", "cost$$.m65"},
      {"no#1.m65", "no\\#1.m65"}, {"dir\\ x", "dir\\\\\\ x"},     {"tab\tx", "tab\\\tx"},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(make_quoted(name), quoted) << name;
}

// GNU make itself reads the rule.  Each name is embedded by the source and
// is, with a "t" before it, the object: make must see exactly that target
// and that prerequisite (a recipe found by a match-anything rule prints
// $@ and $^), rebuild when the file changes and not when a decoy that a
// glob or a split name would find changes, take the empty rule of
// --deps-phony when the file is gone, and run nothing the names spell.
struct MakeReadCase {
  const char* name;
  const char* decoy;  // a file a wrong reading would depend on, or ""
  bool as_target;     // also the object's name (with a "t" before it) and an empty rule
};

const MakeReadCase kMakeReadCases[] = {
    {"a b", "b", true},           {"a\\ b", "b", true},       {"a\tb", "b", false},
    {"a$b", "a", true},           {"a$(X)b", "", true},       {"a#b", "a", true},
    {"a:b", "b", true},           {"a::b", "b", true},        {"a|b", "b", true},
    {"a|>CANARY", "", true},      {"a<b>CANARY", "", true},   {"a*b", "axyb", true},
    {"a?b", "axb", true},         {"a[bc]", "ab", true},      {"a]b", "", true},
    {"a=b", "", true},            {"=b", "", true},           {"a=", "", true},
    {"a%b", "", true},            {"%", "", true},            {"a\\", "", true},
    {"a\\\\", "", true},          {"a\\#b", "a\\", true},     {"a\\*b", "a\\xb", true},
    {"a\\:b", "b", true},         {"a\\|b", "b", true},       {"a\\=b", "", true},
    {"a\\%b", "", true},          {"a&", "", true},           {"a&b", "", true},
    {"a'b", "", true},            {"`touch CANARY`", "", true}, {"$(shell touch CANARY).m65", "", true},
    {"a(b", "", true},            {"a)b", "", true},          {"a,b!c@d^e{f}", "", true},
    {"-b", "", true},             {"\xc3\xa9t\xc3\xa9.m65", "", true}, {"sub/.c", "", true},
};

class GnuMake {
 public:
  explicit GnuMake(const TempDir& dir) : dir_(dir) {}
  // make's exit status, run in the folder with `args`; its messages in err().
  int run(const std::string& args) const {
    const std::string command =
        "cd '" + dir_.path.string() + "' && make --no-print-directory " + args + " >make.out 2>make.err";
    const int status = std::system(command.c_str());
#ifdef _WIN32
    return status;
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  }
  std::string err() const { return dir_.read("make.err"); }

 private:
  const TempDir& dir_;
};

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void set_age(const TempDir& dir, const std::string& name, int hours_ago) {
  std::filesystem::last_write_time(dir.path / name,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours_ago));
}

TEST(Deps, MakeReadsExactlyTheNamesAndRunsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "GNU make and its shell are this machine's programs, not Windows ones";
#endif
  if (!std::filesystem::exists("/usr/bin/make")) GTEST_SKIP() << "GNU make is not installed";
  for (const MakeReadCase& c : kMakeReadCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string name = c.name, target = c.as_target ? "t" + name : "obj";
    dir.write("main.m65", " *=$600\n .INCBIN \"" + name + "\"\n");
    dir.write(name, "x");
    std::filesystem::create_directories((dir.path / target).parent_path());
    std::vector<std::string> args{"--deps=main.d", "-o" + target, "main.m65"};
    if (c.as_target) args.insert(args.begin(), "--deps-phony");
    RunResult r = test::run_binary(args, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    dir.write("Makefile", "include main.d\n%::\n\t@$(file >>seen,$@ <- $^)\n");
    for (const std::string& f : {std::string("main.m65"), name}) set_age(dir, f, 3);
    set_age(dir, target, 2);
    GnuMake make(dir);
    // make takes a goal with "=" for a variable, and no target with "%" for
    // the default goal: those two rows use the other way.
    const std::string goal = target.find('=') == std::string::npos ? "-- " + shell_quoted(target) : "";
    ASSERT_EQ(make.run(goal), 0) << make.err() << dir.read("main.d");
    EXPECT_FALSE(dir.exists("seen")) << "up to date";
    set_age(dir, name, 1);
    ASSERT_EQ(make.run(goal), 0) << make.err();
    EXPECT_EQ(dir.read("seen"), target + " <- main.m65 " + name + "\n") << dir.read("main.d");
    std::filesystem::remove(dir.path / "seen");
    if (*c.decoy) {
      set_age(dir, name, 3);
      dir.write(c.decoy, "decoy");
      ASSERT_EQ(make.run(goal), 0) << make.err();
      EXPECT_FALSE(dir.exists("seen")) << "rebuilt for the decoy " << c.decoy;
    }
    if (c.as_target) {
      std::filesystem::remove(dir.path / name);
      EXPECT_EQ(make.run("-f main.d " + goal), 0) << make.err() << dir.read("main.d");
    }
    EXPECT_FALSE(dir.exists("CANARY")) << dir.read("main.d");
  }
}

// A name no spelling makes GNU make read as that one file ends the run
// before any output is written: as the main source, as an included file
// (with --deps-phony its empty rule is a target too) or as the object.
TEST(Deps, NamesMakeCannotReadAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "most of these names (line ends, control characters, ';' with '>') cannot be Windows file names";
#endif
  enum Use { Source, Include, PhonyInclude, Object };
  const std::pair<const char*, Use> cases[] = {
      {"lib;>CANARY", Include},  {"a;b", Object},     {"a\nb", Source},       {"a\rb", Source},
      {"a\x01" "b", Source},     {"a\x7f" "b", Source}, {"a\tb", PhonyInclude}, {"a\tb", Object},
      {"~", Include},            {"~/x", Object},     {"./~root", Include},   {"lib(member)", Include},
      {".SILENT", Object},       {"./.PHONY", Object}, {".c", PhonyInclude},
  };
  for (const auto& [name, use] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string program = " *=$600\n NOP\n";
    std::vector<std::string> args{"--deps=main.d", "--listing=main.lst"};
    if (use == Source) {
      dir.write(name, program);
      args.insert(args.end(), {"-oprog.65o", name});
    } else {
      dir.write("main.m65", use == Object ? program : program + " .INCBIN \"" + name + "\"\n");
      if (use != Object) dir.write(name, "x");
      if (use == PhonyInclude) args.push_back("--deps-phony");
      args.insert(args.end(), {use == Object ? "-o" + std::string(name) : "-oprog.65o", "main.m65"});
    }
    size_t files_before = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir.path); it != decltype(it)(); ++it) ++files_before;
    RunResult r = test::run_binary(args, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(test::contains(r.err, "Error: --deps: make cannot read the name '")) << r.err;
    EXPECT_TRUE(test::contains(r.err, "); no file written.\n")) << r.err;
    size_t files_after = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir.path); it != decltype(it)(); ++it) ++files_after;
    EXPECT_EQ(files_after, files_before) << "an output was written";
  }
}

// Each message is one line, file:line first; inside an expansion a note
// names the line that started it; a pending "Pass 1: " is ended first.
TEST(GnuDiagnostics, MessagesAsEditorsReadThem) {
  TempDir dir;
  dir.write("prog.m65", " .MACRO M\n .WARN \"inside\"\n LDA #%1\n .ENDM\n*=$600\n M 1\n .REPT 2\n"
                        " .WARN \"rep\"\n .ENDR\n M\n");
  RunResult r = test::run_binary({"--diagnostics=gnu", "prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(kBanner) +
                       "Pass 1: \n"
                       "prog.m65:2: warning: \"inside\"\n"
                       "prog.m65:6: note: in expansion of macro 'M'\n"
                       "prog.m65:8: warning: \"rep\"\n"
                       "prog.m65:7: note: in expansion of macro 'repeat block'\n"
                       "prog.m65:2: warning: \"inside\"\n"
                       "prog.m65:10: note: in expansion of macro 'M'\n"
                       "prog.m65:2: error: Not enough parameters passed to macro.\n"
                       "prog.m65:10: note: in expansion of macro 'M'\n");
  // A message that belongs to no file, and one in an included file.
  RunResult start = test::run_binary({"--diagnostics=gnu", "-d", "prog.m65"}, dir.path);
  EXPECT_EQ(start.status, 1);
  // A mistake on the command line has no file and line to show, so the program's name takes their
  // place.
  EXPECT_EQ(start.err, std::string(kBanner) + "tessik: error: -D option missing symbol\n");
  dir.write("main.m65", " *=$600\n .INCLUDE \"part.m65\"\n");
  dir.write("part.m65", " NOP\n LDA #\n");
  RunResult included = test::run_binary({"--diagnostics", "gnu", "--quiet", "main.m65"}, dir.path);
  // The included file is named with its own line number, and no note follows, as an include is not
  // an expansion. With --quiet there is no banner and no pass text either, so the message is all
  // there is.
  EXPECT_EQ(included.err, "part.m65:2: error: Error parsing expression\n");
}

TEST(WarnUnused, GlobalLabelsAndEquatesNeverUsed) {
  TempDir dir;
  dir.write("prog.m65",
            " .MACRO M\nINNER NOP\n .ENDM\n"
            " *=$600\n"
            "USED NOP\n"
            "IDLE NOP\n"
            "COUNT .= 1\n"
            "SIZE = 4\n"
            "FIRST = 1\n"
            " .IF .NOT .DEF LATER\n"
            "EARLY = FIRST\n"
            " .ENDIF\n"
            " .LOCAL\n"
            "?L NOP\n"
            " M\n"
            " JMP USED\n"
            " .IF .DEF FLAG\n .ENDIF\n"
            "FLAG = 1\n"
            "LATER NOP\n");
  RunResult r = test::run_binary({"--warn-unused", "-dDEBUG", "prog.m65"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // EARLY is defined in the sizing pass only (so its line is not known),
  // and FIRST is used there; .DEF names LATER and FLAG.
  EXPECT_EQ(r.err, std::string(kBanner) +
                       "Pass 1: Success. (0 warnings)\n"
                       "Pass 2: \nIn prog.m65, line 6--\n Warning: Label 'IDLE' is never used.\n"
                       "\nIn prog.m65, line 7--\n Warning: Equate 'COUNT' is never used.\n"
                       "\nIn prog.m65, line 8--\n Warning: Equate 'SIZE' is never used.\n"
                       "Warning: Equate 'EARLY' is never used.\n"
                       "Success. (4 warnings)\n"
                       "\nAssembly successful\n  Compiled 8 bytes (~0k)\n    Block: 0600-0607 (8 bytes)\n"
                       "\nCompiled to binary file 'prog.65o'\n");
}

TEST(Werror, AnyWarningFailsTheRunAndLeavesNoFreshObject) {
  TempDir dir;
  dir.write("prog.m65", " *=$600\n .WARN \"careful\"\n NOP\n");
  // An object from an earlier run is put in place first, so that the check below can tell an
  // untouched file from a missing or a new one.
  dir.write("prog.65o", "old");
  RunResult r = test::run_binary({"--werror", "--listing=prog.lst", "prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 1);
  // The warning is printed in pass 1 only, while the closing line of each pass gives the total so
  // far. That is why both say 1 and the last line counts one warning, not two.
  EXPECT_EQ(r.err, std::string(kBanner) +
                       "Pass 1: \nIn prog.m65, line 2--\n Warning: \"careful\"\n"
                       "Success. (1 warnings)\nPass 2: Success. (1 warnings)\n"
                       "Error: 1 warning with --werror: no file written.\n");
  EXPECT_EQ(dir.read("prog.65o"), "old");
  // The listing is held back as well, not just the object.
  EXPECT_FALSE(dir.exists("prog.lst"));
  // A warning of the object writer: the object it wrote goes again.
  dir.write("init.m65", " *=$02E2\n .WORD INIT\n *=$3000\nINIT RTS\n");
  // Here the passes give no warning and the object is already on disk when one arises, so the run
  // has to take the file away. That is why the message says "removed" instead of "no file
  // written".
  RunResult late = test::run_binary({"--werror", "--quiet", "init.m65"}, dir.path);
  EXPECT_EQ(late.status, 1);
  EXPECT_TRUE(test::contains(late.err, "Error: 1 warning with --werror: 'init.65o' removed.\n")) << late.err;
  EXPECT_FALSE(dir.exists("init.65o"));
  // A warning of the --disk copy (a name DOS cannot open) fails the run too.
  dir.write("my_prog.m65", " *=$600\n NOP\n");
  // The disk copy is made after the object, so its warning comes later still, and the object is
  // removed all the same.
  RunResult disk = test::run_binary({"--werror", "--quiet", "--disk=x.atr", "--new-disk=sd", "my_prog.m65"}, dir.path);
  EXPECT_EQ(disk.status, 1);
  EXPECT_TRUE(test::contains(disk.err, "Error: 1 warning with --werror: 'my_prog.65o' removed.\n")) << disk.err;
  EXPECT_FALSE(dir.exists("my_prog.65o"));
  // Without warnings nothing changes.
  dir.write("clean.m65", " *=$600\n NOP\n");
  // Without this check the test would also pass if --werror made every run fail.
  EXPECT_EQ(test::run_binary({"--werror", "clean.m65"}, dir.path).status, 0);
  EXPECT_TRUE(dir.exists("clean.65o"));
}

TEST(Quiet, OnlyWarningsErrorsAndFailuresArePrinted) {
  TempDir dir;
  dir.write("prog.m65", " *=$600\n NOP\n");
  // -v sends its trace to standard output, and --quiet is about standard error, so the first
  // stream must have content while the second is empty.
  RunResult clean = test::run_binary({"--quiet", "-v", "prog.m65"}, dir.path);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
  EXPECT_TRUE(test::contains(clean.out, "EA")) << "the trace is asked for, so it stays";
  EXPECT_TRUE(dir.exists("prog.65o"));
  dir.write("warn.m65", " .WARN \"note\"\n");
  // The option is given after the source name here and still works. The text begins with the line
  // feed of the message itself, which shows that no pass heading was printed before it.
  EXPECT_EQ(test::run_binary({"warn.m65", "--quiet"}, dir.path).err, "\nIn warn.m65, line 1--\n Warning: \"note\"\n");
  // A copy onto a file that is no disk image: the writer's failure and the
  // warning stay, its success lines go.
  dir.write("bad.xfd", "not a disk");
  RunResult copy = test::run_binary({"--quiet", "-xbad.xfd", "prog.m65"}, dir.path);
  // An image that cannot be updated is only a warning: the object has been written, so without
  // --werror the run counts as a success.
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(copy.err, "'bad.xfd' is not a valid .XFD imageWarning: .XFD image not updated.\n");
}

// Each case gets a folder of its own with just the files it lists, and the byte stored in the
// object tells which of them was taken. The byte values differ between folders for that reason.
TEST(IncbinDir, SearchedAfterTheNameAsWritten) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    const char* bytes;  // "" when the file is not found
  };
  // The file a/x.bin/f exists only to make a folder called x.bin inside a, so the search has to
  // check for a file and go on to b. In the case without the option a/x.bin is present but must
  // not be found.
  const Case cases[] = {
      {"the name as written wins", {{"x.bin", "\x11"}, {"a/x.bin", "\xAA"}}, {"--incbin-dir=a"}, "11"},
      {"the first folder that has it", {{"a/x.bin", "\xAA"}, {"b/x.bin", "\xBB"}},
       {"--incbin-dir=a", "--incbin-dir", "b"}, "AA"},
      {"a later folder", {{"b/x.bin", "\xBB"}}, {"--incbin-dir=a", "--incbin-dir=b"}, "BB"},
      {"a folder of that name is passed over", {{"a/x.bin/f", ""}, {"b/x.bin", "\xBB"}},
       {"--incbin-dir=a", "--incbin-dir=b"}, "BB"},
      {"without the option, only as written", {{"a/x.bin", "\xAA"}}, {}, ""},
      {"found nowhere", {}, {"--incbin-dir=a"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("prog.m65", " *=$600\n .INCBIN \"x.bin\"\n");
    for (const auto& [name, content] : c.files) dir.write(name, content);
    std::vector<std::string> args = c.args;
    args.push_back("prog.m65");
    RunResult r = test::run_binary(args, dir.path);
    // An empty string marks a case that must fail. It goes on to the next case here, since such a
    // run has no object to read.
    if (!*c.bytes) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(test::contains(r.err, "Error: Cannot open binary file")) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::hex(test::image_bytes(dir.read_bytes("prog.65o"))), c.bytes);
  }
}

TEST(ToolOptions, HelpListsEveryOptionAndMistakesStopTheRun) {
  TempDir dir;
  RunResult help = test::run_binary({"--help"}, dir.path);
  for (const char* option : {"--quiet", "--listing=FILE", "--labels=FILE", "--debug-info=FILE", "--deps=FILE",
                             "--deps-phony", "--incbin-dir=DIR", "--diagnostics=FORM", "--warn-unused",
                             "--warn-redefined", "--werror"})
    EXPECT_TRUE(test::contains(help.out, std::string("  ") + option + " ")) << option;
  dir.write("prog.m65", "");
  const std::pair<std::vector<std::string>, const char*> mistakes[] = {
      {{"--labels="}, "Option '--labels' needs the name of a file\n"},
      {{"--incbin-dir="}, "Option '--incbin-dir' needs the name of a folder\n"},
      {{"--diagnostics=xml"}, "Option '--diagnostics' takes 'classic' (default) or 'gnu', not 'xml'\n"},
      {{"--deps-phony"}, "Option '--deps-phony' goes with --deps=FILE\n"},
      {{"--werror=yes"}, "Option '--werror' takes no value\n"},
  };
  for (const auto& [args, message] : mistakes) {
    std::vector<std::string> all = args;
    all.push_back("prog.m65");
    RunResult r = test::run_binary(all, dir.path);
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_EQ(r.err, std::string(kBanner) + message);
    EXPECT_FALSE(dir.exists("prog.65o"));
  }
  // --quiet leaves out the banner before the options are read.
  EXPECT_EQ(test::run_binary({"--quiet", "--labels=", "prog.m65"}, dir.path).err,
            "Option '--labels' needs the name of a file\n");
}

// The new files are outputs like the object: never over an input or over
// one another, checked before anything is written.
TEST(ToolOptions, FilesNeverReplaceInputsOrEachOther) {
  TempDir dir;
  write_program(dir);
  // lib.m65 is not on the command line; the run knows it as an input only through the .INCLUDE in
  // prog.m65. The check therefore has to cover files met while assembling and not just the named
  // source.
  RunResult over_source = test::run_binary({"--listing=lib.m65", "prog.m65"}, dir.path);
  EXPECT_EQ(over_source.status, 1);
  EXPECT_TRUE(test::contains(over_source.err, "Output file 'lib.m65' would overwrite an input of this run."))
      << over_source.err;
  RunResult twice = test::run_binary({"--listing=out.txt", "--labels=out.txt", "prog.m65"}, dir.path);
  EXPECT_EQ(twice.status, 1);
  EXPECT_TRUE(test::contains(twice.err, "Output file 'out.txt' would overwrite another output of this run."))
      << twice.err;
  // Holds for both runs: neither got as far as writing the object, though its own name clashed
  // with nothing.
  EXPECT_FALSE(dir.exists("prog.65o"));
  // The message alone would not show that the include was left as it was, so its text is read
  // back.
  EXPECT_EQ(dir.read("lib.m65"), kLibrary);
}

}  // namespace
}  // namespace tessik
