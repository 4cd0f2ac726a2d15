// The instruction encoder: every opcode of every addressing mode, the index
// and operand rules, branches, the undocumented-opcode gate, the sizing
// rule across passes, and the trace line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace tessik::test {
namespace {

// Both opcode tests walk these rows. One compares the image with bytes, the other ignores bytes
// and gives mnemonic and operand to another assembler, so a new undocumented mnemonic also needs
// an entry in is_undocumented.
struct OpcodeCase {
  const char* mnemonic;
  // Empty for implied instructions, "A" for the accumulator. The oracle test compares this text
  // literally with "$2010" and "A" to rewrite those rows, so another spelling would pass through
  // unchanged.
  const char* operand;
  // Must equal the text hex() gives: upper-case pairs with one blank between them. Addresses come
  // low byte first, so $1234 ends as "34 12"; where a mode has no zero page form, $12 is widened,
  // as in ADC $12,Y giving "79 12 00".
  const char* bytes;
};

// One line per opcode and addressing mode, at $2000; relative targets are
// $2010 (displacement $0E).
const OpcodeCase kOpcodeCases[] = {
    {"ADC", "#$12", "69 12"}, {"ADC", "$12", "65 12"}, {"ADC", "$12,X", "75 12"},
    {"ADC", "$12,Y", "79 12 00"}, {"ADC", "($12,X)", "61 12"}, {"ADC", "($12),Y", "71 12"},
    {"ADC", "$1234,X", "7D 34 12"}, {"ADC", "$1234,Y", "79 34 12"}, {"ADC", "$1234", "6D 34 12"},
    {"AND", "#$12", "29 12"}, {"AND", "$12", "25 12"}, {"AND", "$12,X", "35 12"},
    {"AND", "$12,Y", "39 12 00"}, {"AND", "($12,X)", "21 12"}, {"AND", "($12),Y", "31 12"},
    {"AND", "$1234,X", "3D 34 12"}, {"AND", "$1234,Y", "39 34 12"}, {"AND", "$1234", "2D 34 12"},
    {"ASL", "A", "0A"}, {"ASL", "$12", "06 12"}, {"ASL", "$12,X", "16 12"},
    {"ASL", "$1234,X", "1E 34 12"}, {"ASL", "$1234", "0E 34 12"}, {"ASR", "#$12", "4B 12"},
    {"BCC", "$2010", "90 0E"}, {"BCS", "$2010", "B0 0E"}, {"BEQ", "$2010", "F0 0E"},
    {"BGE", "$2010", "B0 0E"}, {"BIT", "$12", "24 12"}, {"BIT", "$1234", "2C 34 12"},
    {"BLT", "$2010", "90 0E"}, {"BMI", "$2010", "30 0E"}, {"BNE", "$2010", "D0 0E"},
    {"BPL", "$2010", "10 0E"}, {"BRK", "", "00"}, {"BVC", "$2010", "50 0E"},
    {"BVS", "$2010", "70 0E"}, {"CLC", "", "18"}, {"CLD", "", "D8"}, {"CLI", "", "58"},
    {"CLV", "", "B8"}, {"CMP", "#$12", "C9 12"}, {"CMP", "$12", "C5 12"},
    {"CMP", "$12,X", "D5 12"}, {"CMP", "$12,Y", "D9 12 00"}, {"CMP", "($12,X)", "C1 12"},
    {"CMP", "($12),Y", "D1 12"}, {"CMP", "$1234,X", "DD 34 12"}, {"CMP", "$1234,Y", "D9 34 12"},
    {"CMP", "$1234", "CD 34 12"}, {"CPX", "#$12", "E0 12"}, {"CPX", "$12", "E4 12"},
    {"CPX", "$1234", "EC 34 12"}, {"CPY", "#$12", "C0 12"}, {"CPY", "$12", "C4 12"},
    {"CPY", "$1234", "CC 34 12"}, {"DEC", "$12", "C6 12"}, {"DEC", "$12,X", "D6 12"},
    {"DEC", "$1234,X", "DE 34 12"}, {"DEC", "$1234", "CE 34 12"}, {"DEX", "", "CA"},
    {"DEY", "", "88"}, {"EOR", "#$12", "49 12"}, {"EOR", "$12", "45 12"},
    {"EOR", "$12,X", "55 12"}, {"EOR", "$12,Y", "59 12 00"}, {"EOR", "($12,X)", "41 12"},
    {"EOR", "($12),Y", "51 12"}, {"EOR", "$1234,X", "5D 34 12"}, {"EOR", "$1234,Y", "59 34 12"},
    {"EOR", "$1234", "4D 34 12"}, {"INC", "$12", "E6 12"}, {"INC", "$12,X", "F6 12"},
    {"INC", "$1234,X", "FE 34 12"}, {"INC", "$1234", "EE 34 12"}, {"INX", "", "E8"},
    {"INY", "", "C8"}, {"JMP", "$12", "4C 12 00"}, {"JMP", "$1234", "4C 34 12"},
    {"JMP", "($1234)", "6C 34 12"}, {"JSR", "$12", "20 12 00"}, {"JSR", "$1234", "20 34 12"},
    {"LDA", "#$12", "A9 12"}, {"LDA", "$12", "A5 12"}, {"LDA", "$12,X", "B5 12"},
    {"LDA", "$12,Y", "B9 12 00"}, {"LDA", "($12,X)", "A1 12"}, {"LDA", "($12),Y", "B1 12"},
    {"LDA", "$1234,X", "BD 34 12"}, {"LDA", "$1234,Y", "B9 34 12"}, {"LDA", "$1234", "AD 34 12"},
    {"LDX", "#$12", "A2 12"}, {"LDX", "$12", "A6 12"}, {"LDX", "$12,Y", "B6 12"},
    {"LDX", "$1234,Y", "BE 34 12"}, {"LDX", "$1234", "AE 34 12"}, {"LDY", "#$12", "A0 12"},
    {"LDY", "$12", "A4 12"}, {"LDY", "$12,X", "B4 12"}, {"LDY", "$1234,X", "BC 34 12"},
    {"LDY", "$1234", "AC 34 12"}, {"LSR", "A", "4A"}, {"LSR", "$12", "46 12"},
    {"LSR", "$12,X", "56 12"}, {"LSR", "$1234,X", "5E 34 12"}, {"LSR", "$1234", "4E 34 12"},
    {"NOP", "", "EA"}, {"ORA", "#$12", "09 12"}, {"ORA", "$12", "05 12"},
    {"ORA", "$12,X", "15 12"}, {"ORA", "$12,Y", "19 12 00"}, {"ORA", "($12,X)", "01 12"},
    {"ORA", "($12),Y", "11 12"}, {"ORA", "$1234,X", "1D 34 12"}, {"ORA", "$1234,Y", "19 34 12"},
    {"ORA", "$1234", "0D 34 12"}, {"PHA", "", "48"}, {"PHP", "", "08"}, {"PLA", "", "68"},
    {"PLP", "", "28"}, {"ROL", "A", "2A"}, {"ROL", "$12", "26 12"}, {"ROL", "$12,X", "36 12"},
    {"ROL", "$1234,X", "3E 34 12"}, {"ROL", "$1234", "2E 34 12"}, {"ROR", "A", "6A"},
    {"ROR", "$12", "66 12"}, {"ROR", "$12,X", "76 12"}, {"ROR", "$1234,X", "7E 34 12"},
    {"ROR", "$1234", "6E 34 12"}, {"RTI", "", "40"}, {"RTS", "", "60"}, {"SBC", "#$12", "E9 12"},
    {"SBC", "$12", "E5 12"}, {"SBC", "$12,X", "F5 12"}, {"SBC", "$12,Y", "F9 12 00"},
    {"SBC", "($12,X)", "E1 12"}, {"SBC", "($12),Y", "F1 12"}, {"SBC", "$1234,X", "FD 34 12"},
    {"SBC", "$1234,Y", "F9 34 12"}, {"SBC", "$1234", "ED 34 12"}, {"SEC", "", "38"},
    {"SED", "", "F8"}, {"SEI", "", "78"}, {"STA", "$12", "85 12"}, {"STA", "$12,X", "95 12"},
    {"STA", "$12,Y", "99 12 00"}, {"STA", "($12,X)", "81 12"}, {"STA", "($12),Y", "91 12"},
    {"STA", "$1234,X", "9D 34 12"}, {"STA", "$1234,Y", "99 34 12"}, {"STA", "$1234", "8D 34 12"},
    {"STX", "$12", "86 12"}, {"STX", "$12,Y", "96 12"}, {"STX", "$1234", "8E 34 12"},
    {"STY", "$12", "84 12"}, {"STY", "$12,X", "94 12"}, {"STY", "$1234", "8C 34 12"},
    {"TAX", "", "AA"}, {"TAY", "", "A8"}, {"TSX", "", "BA"}, {"TXA", "", "8A"}, {"TXS", "", "9A"},
    {"TYA", "", "98"}, {"ANC", "#$12", "0B 12"}, {"ARR", "#$12", "6B 12"},
    {"ATX", "#$12", "AB 12"}, {"AXS", "#$12", "CB 12"}, {"AX7", "($12),Y", "93 12"},
    {"AX7", "$1234,Y", "9F 34 12"}, {"AXE", "#$12", "8B 12"}, {"DCP", "$12", "C7 12"},
    {"DCP", "$12,X", "D7 12"}, {"DCP", "($12,X)", "C3 12"}, {"DCP", "($12),Y", "D3 12"},
    {"DCP", "$1234,X", "DF 34 12"}, {"DCP", "$1234,Y", "DB 34 12"}, {"DCP", "$1234", "CF 34 12"},
    {"ISB", "$12", "E7 12"}, {"ISB", "$12,X", "F7 12"}, {"ISB", "($12,X)", "E3 12"},
    {"ISB", "($12),Y", "F3 12"}, {"ISB", "$1234,X", "FF 34 12"}, {"ISB", "$1234,Y", "FB 34 12"},
    {"ISB", "$1234", "EF 34 12"}, {"JAM", "", "02"}, {"LAS", "$1234,Y", "BB 34 12"},
    {"LAX", "$12", "A7 12"}, {"LAX", "$12,Y", "B7 12"}, {"LAX", "($12,X)", "A3 12"},
    {"LAX", "($12),Y", "B3 12"}, {"LAX", "$1234,Y", "BF 34 12"}, {"LAX", "$1234", "AF 34 12"},
    {"RLA", "$12", "27 12"}, {"RLA", "$12,X", "37 12"}, {"RLA", "($12,X)", "23 12"},
    {"RLA", "($12),Y", "33 12"}, {"RLA", "$1234,X", "3F 34 12"}, {"RLA", "$1234,Y", "3B 34 12"},
    {"RLA", "$1234", "2F 34 12"}, {"RRA", "$12", "67 12"}, {"RRA", "$12,X", "77 12"},
    {"RRA", "($12,X)", "63 12"}, {"RRA", "($12),Y", "73 12"}, {"RRA", "$1234,X", "7F 34 12"},
    {"RRA", "$1234,Y", "7B 34 12"}, {"RRA", "$1234", "6F 34 12"}, {"SAX", "$12", "87 12"},
    {"SAX", "$12,Y", "97 12"}, {"SAX", "($12,X)", "83 12"}, {"SAX", "$1234", "8F 34 12"},
    {"SLO", "$12", "07 12"}, {"SLO", "$12,X", "17 12"}, {"SLO", "($12,X)", "03 12"},
    {"SLO", "($12),Y", "13 12"}, {"SLO", "$1234,X", "1F 34 12"}, {"SLO", "$1234,Y", "1B 34 12"},
    {"SLO", "$1234", "0F 34 12"}, {"SRE", "$12", "47 12"}, {"SRE", "$12,X", "57 12"},
    {"SRE", "($12,X)", "43 12"}, {"SRE", "($12),Y", "53 12"}, {"SRE", "$1234,X", "5F 34 12"},
    {"SRE", "$1234,Y", "5B 34 12"}, {"SRE", "$1234", "4F 34 12"}, {"SXA", "$1234,Y", "9E 34 12"},
    {"SYA", "$1234,X", "9C 34 12"}, {"XEA", "#$12", "AB 12"}, {"XAS", "$1234,Y", "9B 34 12"},
};

// Each line needs its leading blank and final newline, since nothing is added here. A case may set
// its own origin afterwards: the rows that move to $2080 expect just the bytes from there on,
// because nothing was emitted at $2000.
std::string program(const std::string& lines) { return " *=$2000\n" + lines; }

// Each row is a run of its own, so each instruction sits at $2000. The branch rows depend on that:
// the displacement counts from the next instruction, $2010 - $2002 = $0E.
TEST(Encoder, EveryOpcodeOfEveryAddressingMode) {
  for (const OpcodeCase& c : kOpcodeCases) {
    // A failure inside the loop would otherwise show the same source position for each row; the
    // trace adds the instruction.
    SCOPED_TRACE(std::string(c.mnemonic) + " " + c.operand);
    Assembly a = assemble(program(std::string(" ") + c.mnemonic + " " + c.operand + "\n"), {"-u"});
    // ASSERT leaves the whole test, not just this row, so the rows after a refused instruction go
    // unchecked. A wrong byte below uses EXPECT and lets the loop go on.
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(hex(image_bytes(a.object)), c.bytes);
  }
}

// Exact, case-sensitive comparison with the mnemonics as kOpcodeCases spells them. A name missing
// here would reach the oracle test, which assembles without -u and expects success.
bool is_undocumented(const std::string& m) {
  static const char* const kNames[] = {"ASR", "ANC", "ARR", "ATX", "AXS", "AX7", "AXE",
                                       "DCP", "ISB", "JAM", "LAS", "LAX", "RLA", "RRA",
                                       "SAX", "SLO", "SRE", "SXA", "SYA", "XEA", "XAS"};
  for (const char* name : kNames)
    if (m == name) return true;
  return false;
}

// The documented instructions checked against an independent assembler.
struct Oracle {
  // Empty when no oracle was found. The path also selects the command line options, by whether it
  // contains "64tass".
  std::string binary;
  bool accumulator_operand;  // writes "ASL A" (else "ASL")
};

// Looks at two fixed paths and not at PATH. With both installed 64tass wins, and the flag returned
// beside the path must fit that program's accumulator syntax.
Oracle find_oracle() {
  if (std::filesystem::exists("/usr/bin/64tass")) return {"/usr/bin/64tass", true};
  if (std::filesystem::exists("/usr/bin/xa")) return {"/usr/bin/xa", false};
  return {"", false};
}

// Puts all documented rows into one program, written once for each assembler, and compares the two
// images. Unlike the test above it does not rely on the hand-written bytes column.
TEST(Encoder, DocumentedOpcodesAgreeWithAnIndependentAssembler) {
  SKIP_ON_WINDOWS("the independent assemblers are programs of the Linux host");
  Oracle oracle = find_oracle();
  if (oracle.binary.empty()) GTEST_SKIP() << "neither 64tass nor xa is installed";
  // The two sources grow in step, one line per row. They differ just where the assemblers' syntax
  // does, beginning with the blank before the origin.
  std::string ours = " *=$2000\n", theirs = "*=$2000\n";
  for (const OpcodeCase& c : kOpcodeCases) {
    std::string m = c.mnemonic;
    // ASR is an undocumented opcode under a documented index; BGE and BLT
    // are aliases of BCS and BCC that the oracles may lack.
    if (is_undocumented(m)) continue;
    std::string operand = c.operand;
    // The rows lie one after another here, so a fixed target of $2010 would soon be out of branch
    // range. A target relative to the instruction works at any address: 5 bytes on, less the 2 of
    // the branch itself, is a displacement of 3.
    if (operand == "$2010") operand = "*+5";
    std::string line = " " + m + " " + operand + "\n";
    ours += line;
    // Done after the line went into ours, so the aliases are still what our assembler reads, while
    // the oracle gets the name with the same opcode: $B0 for BGE and BCS, $90 for BLT and BCC.
    if (m == "BGE") m = "BCS";
    if (m == "BLT") m = "BCC";
    // Also has to follow the append to ours, which keeps the "A". It affects the ASL, LSR, ROL and
    // ROR rows when xa is the oracle.
    if (operand == "A" && !oracle.accumulator_operand) operand = "";
    theirs += " " + m + " " + operand + "\n";
  }
  TempDir dir;
  dir.write("oracle.s", theirs);
  // --nostart keeps 64tass from writing the load address ahead of the code, which would shift the
  // comparison by two bytes. xa writes bare code without an option.
  std::string command = oracle.binary + (oracle.binary.find("64tass") != std::string::npos
                                             ? " --quiet --nostart -o "
                                             : " -o ") +
                        (dir.path / "oracle.bin").string() + " " + (dir.path / "oracle.s").string() +
                        " >/dev/null 2>&1";
  // The oracle's own messages go to /dev/null, so a failure prints the generated source instead.
  ASSERT_EQ(std::system(command.c_str()), 0) << theirs;
  // No -u here: the rows that need it were skipped above.
  Assembly a = assemble(ours);
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // One comparison for the whole program. An instruction of the wrong length moves all that
  // follow, so the first differing byte is the one to look at.
  EXPECT_EQ(hex(image_bytes(a.object)), hex(dir.read_bytes("oracle.bin")));
}

// Rows come in three kinds: bytes alone for a silent success, bytes with a message for a warning,
// and a message with empty bytes for an error. LDA #$100 is of the second kind: it warns and still
// emits "A9 00", the low byte.
struct EdgeCase {
  const char* name;
  // Lines of one row follow each other in memory, which matters for branches. In "aliases" BGE
  // stands at $2004, so $2010 - $2006 = $0A, and BLT at $2006, so $2010 - $2008 = $08.
  const char* lines;     // after " *=$2000"
  const char* bytes;     // expected image, when the run succeeds
  const char* message;   // expected error (run fails) or warning text, or ""
  bool undocumented;     // run with -u
};

// The branch rows test both sides of each limit. From $2000 the base is $2002: $2081 is 127 away
// ($7F) and $2082 is 128, too far. From $2080 the base is $2082: $2002 is -128 ($80) and $2001 is
// -129. A target of $05 is taken as the displacement itself. In "implied leaves the line" the word
// after CLC becomes a label for the address behind it, so JMP LOOP goes to $2001.
const EdgeCase kEdgeCases[] = {
    {"zero page,Y promoted", " LDA $12,Y\n", "B9 12 00", "", false},
    {"zero page,Y kept", " LDX $12,Y\n", "B6 12", "", false},
    {"no zero page,Y form", " LAS $12,Y\n", "", "Illegal addressing mode.", true},
    {"JMP always absolute", " JMP $0012\n JSR $0012\n JMP ($0012)\n", "4C 12 00 20 12 00 6C 12 00", "", false},
    {"indirect forms", " LDA ($80,X)\n LDA ($80),Y\n", "A1 80 B1 80", "", false},
    {"indirect without index", " LDA ($80)\n", "", "Illegal indirect reference", false},
    {"indirect above zero page", " LDA ($180),Y\n", "", "Illegal zero page reference.", false},
    {"indirect JMP with index", " JMP ($1234,X)\n", "", "Illegal indirect JMP", false},
    {"immediate overflow", " LDA #$100\n", "A9 00", "Immediate overflow", false},
    {"branch forward 127", " BNE $2081\n", "D0 7F", "", false},
    {"branch forward 128", " BNE $2082\n", "", "Branch overflow! Target 128 bytes away.", false},
    {"branch back 128", " *=$2080\n BNE $2002\n", "D0 80", "", false},
    {"branch back 129", " *=$2080\n BNE $2001\n", "", "Branch overflow! Target -129 bytes away.", false},
    {"branch to a byte value", " BNE $05\n", "D0 05", "", false},
    {"branch with index", " BNE $2010,X\n", "", "Illegal operand for relative branch", false},
    {"implied leaves the line", " CLC LOOP\n JMP LOOP\n", "18 4C 01 20", "", false},
    {"blanks inside the operand", " LDA ( $80 ) , y\n", "B1 80", "", false},
    {"a leading parenthesis is indirect", " LDA (1)+2\n", "", "Illegal indirect reference", false},
    {"brackets group a direct operand", " LDA [1+2]*$100\n", "AD 00 03", "", false},
    {"index after immediate ignored", " LDA #1,X\n", "A9 01", "", false},
    {"character constant comma", " LDA #',\n", "A9 2C", "", false},
    {"quoted comma", " LDA #','\n", "A9 2C", "Probably shouldn't be surrounded by '", false},
    {"blank character constant", " CMP #' '\n", "C9 20", "Probably shouldn't be surrounded by '", false},
    {"blank character constant in a sum", " LDA #' '+1\n LDA #' +2 ; c\n", "A9 21 A9 22", "", false},
    {"blank character constant indexed", " LDA ' ,X\n", "B5 20", "", false},
    {"illegal index", " LDA $10,Z\n", "", "Illegal index", false},
    {"aliases", " ATX #5\n XEA #5\n BGE $2010\n BLT $2010\n", "AB 05 AB 05 B0 0A 90 08", "", true},
    {"undocumented refused", " LAX $12\n .OPT ILL\n", "", "6502 `illegal' opcode used without `.OPT ILL' or -u", false},
    {"no zero page,X form", " SYA $12,X\n", "", "Illegal addressing mode.", true},
    {"absolute,X only", " SYA $1234,X\n", "9C 34 12", "", true},
    {"X index never promoted", " STY $12,X\n LDY $1234,X\n", "94 12 BC 34 12", "", false},
};

TEST(Encoder, EdgeCases) {
  for (const EdgeCase& c : kEdgeCases) {
    std::vector<std::string> args;
    // The LAS and SYA rows need -u to get past the opcode gate to the addressing mode rules they
    // test. "undocumented refused" leaves it off because the gate is its subject.
    if (c.undocumented) args.push_back("-u");
    expect_program({c.name, program(c.lines), c.bytes, c.message, args});
  }
}

// Passes the source directly, since program() would supply the very origin that has to be absent.
TEST(Encoder, InstructionBeforeAnyOriginIsRefused) {
  Assembly a = assemble(" LDA #1\n");
  EXPECT_EQ(a.run.status, 1);
  EXPECT_NE(a.run.err.find("Error: No initial address specified.\n"), std::string::npos);
}

// The .OPT ILL comes after the instruction it would allow, so it must not help. The message itself
// is checked by the "undocumented refused" row; this test checks that the run ends before a second
// pass is announced.
TEST(Encoder, UndocumentedOpcodeIsRefusedInTheFirstPass) {
  Assembly a = assemble(" *=$2000\n LAX $12\n .OPT ILL\n");
  EXPECT_EQ(a.run.err.find("Pass 2"), std::string::npos) << a.run.err;
}

// With -u and a later .OPT NO ILL, every pass starts with -u again, so the
// emitting pass accepts what the sizing pass accepted.
TEST(Encoder, EveryPassStartsWithTheCommandLineIllegalSwitch) {
  Assembly a = assemble(" *=$2000\n ANC #1\n .OPT NO ILL\n", {"-u"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), "0B 01");
}

TEST(Encoder, TraceLinePadsToSixteenAndRepeatsTheSourceLine) {
  Assembly a = assemble(" *=$600\nSTART LDA #1\n JMP START\n CLC\n", {"-v"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // The address is printed low byte first, so $0602 is "02:06". Address and bytes are padded to 16
  // columns, then the source line follows with its own leading blank: START begins in the next
  // column, JMP and CLC one later. Each instruction appears once although there are several
  // passes, and the origin line has no entry.
  EXPECT_EQ(a.run.out,
            "\n"
            "00:06  A9 01    START LDA #1\n"
            "02:06  4C 00 06  JMP START\n"
            "05:06  18        CLC\n");
}

// The emitting pass keeps the size that sizing gave an instruction whose
// operand was a forward guess, so no address after it shifts.
struct SizingCase {
  const char* name;
  const char* source;
  // Code at separate origins is joined without filling the gap: the RTS at $3000 comes directly
  // after the last byte of the $2000 block.
  const char* bytes;
  int restarts;  // "Resizing instruction operand" warnings
};

// The JMP NEXT rows make the final size visible as an address. With STX cut to two bytes NEXT is
// $2002, giving "4C 02 20". With LDA ZP+$200 grown to three ($80 + $200 = $280) it is $2003,
// giving "4C 03 20". In the first row FWD is $3000, so its low byte is 0 and LDA still takes the
// absolute "AD 00 00".
const SizingCase kSizingCases[] = {
    // A guess sized it absolute; the low byte fits zero page: the absolute
    // form of the same mode keeps the size.
    {"low byte of a forward label", " *=$2000\n LDA <FWD\n LDA <FWD,X\n LDX <FWD,Y\n *=$3000\nFWD RTS\n",
     "AD 00 00 BD 00 00 BE 00 00 60", 0},
    // No absolute,Y form of STX: the next sizing pass sizes it as two bytes.
    {"no same-size form", " *=$2000\n STX <FWD,Y\nNEXT JMP NEXT\n *=$3000\nFWD RTS\n", "96 00 4C 02 20 60",
     1},
    // A zero-page name plus an offset beyond $FF: sized two, needs three.
    {"zero page plus offset", " *=$2000\n LDA ZP+$200\nNEXT JMP NEXT\nZP = $80\n", "AD 80 02 4C 03 20", 1},
    // Code that only the emitting pass assembles moves the instructions
    // after it: they are not held to sizes of other instructions.
    {"code only the emitting pass sees",
     " *=$2000\n .IF .DEF LATER\n NOP\n .ENDIF\n LDA $1234\n LDA $12\n LDA $12\nLATER = 1\n",
     "EA AD 34 12 A5 12 A5 12", 0},
};

// The bytes show which size won, and the warning count shows how: by keeping the sized length,
// with no warning, or by resizing.
TEST(Encoder, EmittingPassKeepsTheSizedSize) {
  for (const SizingCase& c : kSizingCases) {
    SCOPED_TRACE(c.name);
    Assembly a = assemble(c.source);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    // EXPECT, so that the count below is still reported when the bytes differ; the two together
    // tell a wrong size from a missing resize.
    EXPECT_EQ(hex(image_bytes(a.object)), c.bytes);
    size_t count = 0;
    for (size_t at = a.run.err.find("Resizing instruction operand"); at != std::string::npos;
         at = a.run.err.find("Resizing instruction operand", at + 1))
      ++count;
    // The cast gives both sides the same unsigned type, which avoids a signed/unsigned comparison
    // inside the macro.
    EXPECT_EQ(count, size_t(c.restarts)) << a.run.err;
  }
}

}  // namespace
}  // namespace tessik::test
