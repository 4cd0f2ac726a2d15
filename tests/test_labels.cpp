// Label definition: labels, equates and transitory equates, local regions,
// labels of macro expansions, the zero-page restart, and forward chains of
// equates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace tessik::test {
namespace {

const auto& has = contains;

using Case = ProgramCase;

const Case kCases[] = {
    {"label alone", " *=$2000\n NOP\nSTART\n JMP START\n", "EA 4C 01 20", ""},
    {"label before any origin", "EARLY\n *=$2000\n LDA #<EARLY\n LDA #>EARLY\n", "A9 FF A9 FF", ""},
    {"label before an instruction", " *=$2000\n NOP\nL LDA #1\n JMP L\n", "EA A9 01 4C 01 20", ""},
    {"label anywhere on the line", " *=$2000\n   L NOP\n JMP L\n", "EA 4C 00 20", ""},
    {"equate forms", "X = 5\nY=5\nZ = 2 + 3\n *=$2000\n LDA #X\n LDA #Y\n LDA #Z\n", "A9 05 A9 05 A9 05", ""},
    {"transitory equate", "T .= 1\n *=$2000\n LDA #T\n", "A9 01", ""},
    {"local label of another region", " *=$2000\n?L NOP\n .LOCAL\n JMP ?L\n", "", "Unknown symbol '?L'"},
    {"reserved A", "A\n", "", "'A' is a reserved operand."},
    {"name starting with a digit", " 9X\n", "", "Illegal label name, must start with '@','?', or a letter."},
    {"dot-word", " .FOO\n", "", "Illegal label name, must start with '@','?', or a letter."},
    {"star word", " *X\n", "", "Illegal label name, must start with '@','?', or a letter."},
    {"= inside quotes", " AB\"C=D\"\n", "", "Illegal label (cannot contain '='"},
    {"names @ and ?", "@AT = 1\n?Q = 2\n *=$2000\n LDA #@AT\n LDA #?Q\n", "A9 01 A9 02", ""},
    // Messages name the symbol as the source wrote it, never by the stored
    // qualified form of an expansion's or a local label.
    {"expansion transitory met with =", " .MACRO M\nT .= 1\nT = 2\n .ENDM\n M\n", "",
     "Equate 'T' defined multiple times"},
    {"expansion label met with .=", " .MACRO M\nL NOP\nL .= 2\n .ENDM\n *=$2000\n M\n", "",
     "Symbol 'L' is not a transitory equate!"},
    {"local name in a message", " *=$2000\n .LOCAL\n?L NOP\n?L .= 1\n", "",
     "Symbol '?L' is not a transitory equate!"},
    {"local label defined twice", " *=$2000\n?L NOP\n?L NOP\n", "", "Symbol '?L' already defined!"},
    {"local label in an expansion", " .MACRO M\n?L NOP\n?L .= 1\n .ENDM\n *=$2000\n M\n", "",
     "Symbol '?L' is not a transitory equate!"},
};

TEST(Labels, Definitions) {
  for (const Case& c : kCases) expect_program(c);
}

TEST(Labels, ListingShowsKindsAndHidesLocalAndExpansionNames) {
  Assembly a = assemble(" .MACRO M\nIN NOP\n .ENDM\nEQ = 1\nTR .= 2\n *=$2000\nL1 NOP\n?LOC NOP\n M\n", {"-s"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_TRUE(has(a.run.out, " EQ: 0001\t\t*TR: 0002\t\t")) << a.run.out;
  EXPECT_TRUE(has(a.run.out, "L1: 2000")) << a.run.out;
  EXPECT_FALSE(has(a.run.out, "LOC")) << a.run.out;
  EXPECT_FALSE(has(a.run.out, "IN:")) << a.run.out;
}

// A second definition of a name whose first value is $FF or less: accepted,
// the first value kept, and with --warn-redefined a warning that says which.
// Above $FF it stays refused.  A -d predefinition is the first definition.
struct SecondDefinition {
  const char* name;
  std::vector<std::string> args;
  const char* source;
  const char* bytes;    // "" when the run fails
  const char* message;  // the error, or the warning of --warn-redefined
};

const SecondDefinition kSecondDefinitions[] = {
    {"zero-page equate changed", {}, " *=$2000\nPARAM6 = $DB\nPARAM6 = $DC\n LDA PARAM6\n", "A5 DB",
     "Symbol 'PARAM6' defined again; keeping its first value $DB"},
    {"used before both definitions", {}, " *=$2000\n LDA X\nX = 5\nX = 6\n", "A5 05",
     "Symbol 'X' defined again; keeping its first value $05"},
    {"equate met again as a label", {}, "E = 5\n *=$2000\nE NOP\n LDA #E\n", "EA A9 05",
     "Symbol 'E' defined again; keeping its first value $05"},
    {"local label moved", {}, " *=$80\n?L NOP\n?L NOP\n *=$2000\n LDA ?L\n", "EA EA A5 80",
     "Symbol '?L' defined again; keeping its first value $80"},
    {"large equate given a small value", {}, "E = $1234\nE = 5\n", "", "Symbol 'E' already defined!"},
    {"small equate met with .=", {}, "E = 5\nE .= 6\n", "", "Symbol 'E' is not a transitory equate!"},
    {"small label met with =", {}, " *=$10\nL NOP\nL = 5\n", "", "Cannot use label 'L' as an equate"},
    {"small transitory met with =", {}, "T .= 5\nT = 6\n", "", "Use .= to assign 'T' new a value."},
    {"label of a predefined name", {"-dFASTNMI=1"}, " *=$E000\nFASTNMI NOP\n LDA #FASTNMI\n JMP FASTNMI\n",
     "EA A9 01 4C 01 00", "Symbol 'FASTNMI' is predefined with -d; keeping its value $01"},
    {"equate of a predefined name", {"-dWIDTH=2"}, "WIDTH = $A0\n *=$2000\n LDA #WIDTH\n", "A9 02",
     "Symbol 'WIDTH' is predefined with -d; keeping its value $02"},
    {"label of a large predefinition", {"-dBASE=$2000"}, " *=$2000\nBASE NOP\n", "",
     "Symbol 'BASE' already defined!"},
    {"equate of a large predefinition", {"-dBASE=$2000"}, "BASE = 5\n", "", "Symbol 'BASE' already defined!"},
};

TEST(Labels, SecondDefinitionOfASmallValueKeepsTheFirst) {
  for (const SecondDefinition& c : kSecondDefinitions) {
    SCOPED_TRACE(c.name);
    for (bool warned : {false, true}) {
      std::vector<std::string> args = c.args;
      if (warned) args.push_back("--warn-redefined");
      Assembly a = assemble(c.source, args);
      if (!*c.bytes) {
        EXPECT_EQ(a.run.status, 1);
        EXPECT_TRUE(has(a.run.err, std::string("Error: ") + c.message + "\n")) << a.run.err;
        continue;
      }
      ASSERT_EQ(a.run.status, 0) << a.run.err;
      EXPECT_EQ(hex(image_bytes(a.object)), c.bytes);
      EXPECT_EQ(has(a.run.err, std::string("Warning: ") + c.message + "\n"), warned) << a.run.err;
    }
  }
}

// The framework case: one include defines the constant, another defines it
// again; the warning names the second place, and --werror counts it.
TEST(Labels, SecondDefinitionInAnotherInclude) {
  TempDir dir;
  dir.write("a.inc", "PLAYFIELD_WIDTH_NORMAL = 2\n");
  dir.write("b.inc", "PLAYFIELD_WIDTH_NORMAL = $A0\n");
  dir.write("prog.m65", " .INCLUDE a.inc\n .INCLUDE b.inc\n *=$2000\n LDA #PLAYFIELD_WIDTH_NORMAL\n");
  RunResult quiet = run_in_process({"prog.m65"}, dir.path);
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(hex(image_bytes(dir.read_bytes("prog.65o"))), "A9 02");
  RunResult warned = run_in_process({"--warn-redefined", "--werror", "prog.m65"}, dir.path);
  EXPECT_EQ(warned.status, 1);
  EXPECT_TRUE(has(warned.err, "In b.inc, line 1--\n Warning: Symbol 'PLAYFIELD_WIDTH_NORMAL' defined again; "
                              "keeping its first value $02\n"))
      << warned.err;
}

TEST(Labels, ZeroPageForwardReferenceRestartsOnce) {
  Assembly a = assemble(" *=$2000\n LDA ZP\nNEXT JMP NEXT\nZP = $80\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), "A5 80 4C 02 20");
  EXPECT_EQ(count_of(a.run.err, "Warning: Resizing label as zero-page, forcing another pass\n"), 1u);
  EXPECT_TRUE(has(a.run.err, "Pass 3: Success. (1 warnings/1 label resized)\n")) << a.run.err;
  EXPECT_FALSE(has(a.run.err, "Pass 4")) << a.run.err;
}

TEST(Labels, FarForwardReferenceNeedsNoRestart) {
  Assembly a = assemble(" *=$2000\n LDA FAR\n *=$1000\nFAR RTS\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), "60 AD 00 10");
  EXPECT_FALSE(has(a.run.err, "Pass 3")) << a.run.err;
}

TEST(Labels, ExpansionLabelsPerCall) {
  Assembly a = assemble(" .MACRO M\nNEXT NOP\n BNE NEXT\n ?L NOP\n BEQ ?L\n .ENDM\n *=$2000\n M\n M\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), "EA D0 FD EA F0 FD EA D0 FD EA F0 FD");
}

TEST(Labels, EquateInAnExpansionWarns) {
  Assembly a = assemble(" .MACRO M\nE = 5\n LDA #E\n .ENDM\n *=$2000\n M\n M\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), "A9 05 A9 05");
  EXPECT_TRUE(has(a.run.err, "Warning: Defining an equate in macro\n")) << a.run.err;
}

// A global label defined after an expansion's label of the same name is
// the one that expressions outside the expansion get; a later expansion
// still defines a label of its own under that name.
TEST(Labels, GlobalLabelAfterAnExpansionLabelOfTheSameName) {
  Assembly a = assemble(
      " .MACRO M\nLOOP NOP\n BNE LOOP\n .ENDM\n *=$2000\n M\n JMP LOOP\nLOOP RTS\n JMP LOOP\n M\n JMP LOOP\n",
      {"-s"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), "EA D0 FD 4C 06 20 60 4C 06 20 EA D0 FD 4C 06 20");
  EXPECT_TRUE(has(a.run.out, "LOOP: 2006")) << a.run.out;
}

// References that stand before an equate whose own expression refers
// forward get the equate's final value: further sizing passes settle it.
struct ChainCase {
  const char* name;
  const char* source;
  const char* bytes;
  int passes;
};

const ChainCase kChainCases[] = {
    {"equate of a forward equate", " *=$2000\n LDA E\nE = FWD\nFWD = $1234\n", "AD 34 12", 3},
    {"two links", " *=$2000\n LDA C\nB = FWD\nC = B+1\nFWD = $1234\n", "AD 35 12", 3},
    {"chain ending in zero page", " *=$2000\n LDA C\nB = FWD\nC = B+1\nFWD = $80\n", "A5 81", 6},
    {"forward label", " *=$2000\n JMP E\nE = L+2\nL NOP\n", "4C 05 20 EA", 3},
    // No reference before the equate: the specified two passes.
    {"no reference before", " *=$2000\nE = FWD\n LDA E\nFWD = $1234\n", "AD 34 12", 2},
    {"settling pass with an expansion, a repeat block and a transitory",
     " .MACRO M\nIN NOP\n .ENDM\n *=$2000\n LDA E\nE = FWD\nFWD = $1234\n M\n .REPT 2\n?R NOP\n BNE ?R\n .ENDR\n"
     "T .= 1\nT .= T+1\n LDA #T\n",
     "AD 34 12 EA EA D0 FD EA D0 FD A9 02", 3},
    {".DS of a guessed equate", " *=$2000\nE = N\n .DS E\nL NOP\n JMP L\nN = $300\n", "EA 4C 00 23", 3},
    // Operands that sizing does not evaluate: the emitting pass that meets
    // the guess gives itself up for a settling pass and a new emitting pass.
    {"immediate above the equate", " *=$2000\n LDX #S\nS = E-B\nB .BYTE 1,2,3\nE\n", "A2 03 01 02 03", 4},
    {"data items above the equate", " *=$2000\n .WORD S\n .BYTE S,>S\n .DBYTE S\nS = E-B\nB NOP\nE\n",
     "01 00 01 00 00 01 EA", 4},
    {"indirect above a zero-page chain", " *=$2000\n LDA (P),Y\nP = Q+1\nQ = $7F\n", "B1 80", 5},
    {"immediate above a chain", " *=$2000\n LDA #>H\nH = S/2\nS = E-B\nB .DS $200\nE\n", "A9 01", 5},
};

TEST(Labels, ForwardChainsOfEquatesSettle) {
  for (const ChainCase& c : kChainCases) {
    SCOPED_TRACE(c.name);
    Assembly a = assemble(c.source);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(hex(image_bytes(a.object)), c.bytes);
    EXPECT_EQ(count_of(a.run.err, "Pass "), size_t(c.passes)) << a.run.err;
  }
}

// Equates that refer to each other never settle: an error, never a guess
// in the bytes and never endless passes.
TEST(Labels, CircularEquatesAreAnError) {
  const Case cases[] = {
      {"immediate", " *=$2000\n LDA #P\nP = Q+1\nQ = P+1\n", "", "Equate 'P' never settles: its value depends on itself."},
      {"direct", " *=$2000\n LDA P\nP = Q+1\nQ = P+1\n", "", "Equate 'P' never settles: its value depends on itself."},
      {"no use", " *=$2000\nP = Q+1\nQ = P+1\n NOP\n", "", "Equate 'Q' never settles: its value depends on itself."},
      {"transitory", " *=$2000\n .WORD T\nT .= U\nU = T\n", "", "Equate 'T' never settles: its value depends on itself."},
  };
  for (const Case& c : cases) expect_program(c);
}

// What the given-up emitting pass stored and reported is not repeated: the
// warning before the guess counts once, and the bytes are stored once.
TEST(Labels, AGivenUpEmittingPassLeavesNothingBehind) {
  Assembly a = assemble(" *=$2000\n LDA #$100\n LDX #S\nS = E-B\nB NOP\nE\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), "A9 00 A2 01 EA");
  EXPECT_EQ(count_of(a.run.err, "Warning: Immediate overflow\n"), 1u) << a.run.err;
  EXPECT_TRUE(has(a.run.err, "\nPass 3: Success. (1 warnings)\nPass 4: Success. (1 warnings)\n")) << a.run.err;
}

// An equate whose line the sizing passes skipped is created in the
// emitting pass.
TEST(Labels, EquateFirstMetInTheEmittingPass) {
  Assembly a = assemble(" *=$2000\n .IF .DEF LATER\nE = 5\n .ENDIF\nLATER = 1\n LDA #E\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), "A9 05");
}

// Code that the sizing passes did not see shifts the labels after it: an
// error, never silently shifted code.
TEST(Labels, LabelMovedBetweenPassesIsAnError) {
  Assembly a = assemble(" *=$2000\n .IF .DEF LATER\n NOP\n .ENDIF\nL RTS\nLATER = 1\n");
  EXPECT_EQ(a.run.status, 1);
  EXPECT_TRUE(has(a.run.err, "Error: Label 'L' moved between passes.\n")) << a.run.err;
}

// An operand whose size rests on .DEF or .REF of a name defined or used
// further down is sized otherwise by the emitting pass: an error, even with
// no label after it to show the shift (an equate of * would keep the sizing
// pass's address, and data after it would be stored one byte off).
TEST(Labels, OperandSizedOtherwiseByTheEmittingPassIsAnError) {
  const char* sources[] = {
      " *=$2000\n LDA .DEF LATER*$100\n E = *\n .WORD E\nLATER = 1\n",
      " *=$2000\n LDX LATER\n STA .REF LATER*$100\nLATER = 1\n",
      " *=$2000\n .REPT 2\n LDY .DEF LATER*$100\n .ENDR\nLATER = 1\n",
  };
  for (const char* source : sources) {
    Assembly a = assemble(source);
    EXPECT_EQ(a.run.status, 1) << source;
    EXPECT_TRUE(has(a.run.err, "Error: Operand size keeps changing between passes.")) << source << a.run.err;
  }
}

}  // namespace
}  // namespace tessik::test
