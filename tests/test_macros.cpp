// Macros (.MACRO/.ENDM, calls, "%" parameters, per-call labels) and repeat
// blocks (.REPT/.ENDR).
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context.h"
#include "harness.h"

namespace tessik {
namespace {

using test::contains;

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Substitution in process: a frame of macro COPY with the given parameters,
// and an equate N = 2 for the %(name) form.
struct Substitution {
  Context ctx;
  MacroDef def;
  MacroCall call;

  explicit Substitution(std::vector<std::string> params) {
    def.name = "COPY";
    call.def = &def;
    call.params = std::move(params);
    add_value_symbol("N", KIND_EQUATE, 2);
    add_value_symbol("BIG", KIND_EQUATE, 9);
    Symbol* opcode = new_symbol(ctx);
    name_symbol(ctx, opcode, "LDA");
    opcode->kind = KIND_OPCODE;
    add_symbol(ctx, opcode);
  }
  void add_value_symbol(const char* name, SymbolKind kind, uint16_t value) {
    Symbol* sym = new_symbol(ctx);
    name_symbol(ctx, sym, name);
    sym->kind = kind;
    sym->value = value;
    add_symbol(ctx, sym);
  }

  // The substituted line, or "error: <message>" when the run would end.
  std::string run(const std::string& text) {
    char line[LINE_CAPACITY] = {};
    text.copy(line, LINE_CAPACITY - 1);
    std::FILE* err = test::temp_stream();
    ctx.err = err;
    std::string result;
    try {
      substitute_params(ctx, call, line);
      result = line;
    } catch (const FatalError&) {
      std::rewind(err);
      char buf[512] = {};
      size_t n = std::fread(buf, 1, sizeof buf - 1, err);
      result = "error: " + std::string(buf, n);
    }
    std::fclose(err);
    ctx.err = stderr;
    return result;
  }
};

TEST(SubstituteParams, EveryReferenceForm) {
  Substitution s({"SRC", "#VALUE", "\"HELLO\"", "@x_1?", "\"\"", "12", "%1"});
  const std::pair<const char*, const char*> cases[] = {
      {" LDA %1", " LDA SRC"},
      {" LDA %2,X ;%1 too", " LDA #VALUE,X ;SRC too"},  // comments are not spared
      {" .BYTE %0", " .BYTE 7"},
      {" .BYTE %$0", " .BYTE \"COPY\""},
      {" .BYTE %3,%$3", " .BYTE 5,\"HELLO\""},           // a string's length, the string
      {" .BYTE %$2", " .BYTE VALUE"},                     // the name from the first letter
      {" .BYTE %$4", " .BYTE X_1?"},
      {" .BYTE %$6", " .BYTE "},                          // no letter, no name
      {" .BYTE %5", " .BYTE 0"},
      {" LDA %(N)", " LDA #VALUE"},
      {" LDA %$(N)", " LDA VALUE"},
      {" LDA %(N", " LDA #VALUE"},                        // the line end closes the name
      {" LDA %7", " LDA %1"},                             // inserted text is not scanned again
      {"%1%2", "SRC#VALUE"},
      {"%01", "SRC"},
      {" NOP", " NOP"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(s.run(line), expected) << line;
}

TEST(SubstituteParams, BadReferencesEndTheRun) {
  Substitution s({"A", "B"});
  const std::pair<std::string, const char*> cases[] = {
      {" LDA #5%", "Error: Invalid macro parameter reference.\n"},
      {" LDA %X", "Error: Invalid macro parameter reference.\n"},
      {" LDA %$X", "Error: Invalid macro parameter reference.\n"},
      {" LDA %$", "Error: Invalid macro parameter reference.\n"},
      {" LDA %3", "Error: Not enough parameters passed to macro.\n"},
      {" LDA %(BIG)", "Error: Not enough parameters passed to macro.\n"},
      {" LDA %123456789012345", "Error: Number overflow in macro parameter\n"},
      {" LDA %(MISSING)", "Error: Reference to undefined label 'MISSING' in macro\n"},
      {" LDA %(n)", "Error: Reference to undefined label 'n' in macro\n"},  // exactly as written
      {" LDA %(LDA)", "Error: Illegal label type in macro parameter\n"},
  };
  for (const auto& [line, message] : cases) EXPECT_EQ(s.run(line), std::string("error: ") + message) << line;
  // Fourteen digits are still a number.
  EXPECT_EQ(s.run(" LDA %00000000000002"), " LDA B");
}

TEST(SubstituteParams, ALineThatWouldOutgrowTheBufferIsAnError) {
  Substitution s({std::string(200, 'X')});
  EXPECT_EQ(s.run(" .BYTE %1"), " .BYTE " + std::string(200, 'X'));
  EXPECT_EQ(s.run(" .BYTE %1,%1"), "error: Error: Macro line too long after parameter substitution.\n");
}

// ---------------------------------------------------------------------------
// Whole programs.

std::string bytes_of(const std::string& source, const std::vector<std::string>& args = {}) {
  test::Assembly a = test::assemble(source, args);
  EXPECT_EQ(a.run.status, 0) << source << "\n" << a.run.err;
  return test::hex(test::image_bytes(a.object));
}

const char* const kCopy =
    " .MACRO COPY\n"
    " LDA %1\n"
    " STA %2\n"
    " .ENDM\n"
    "SRC = $1234\n"
    "DST = $5678\n"
    "*=$2000\n";

TEST(Macros, ParametersAreFilledIn) {
  const std::pair<std::string, const char*> cases[] = {
      {" COPY SRC,DST\n", "AD 34 12 8D 78 56"},
      {" COPY SRC DST\n", "AD 34 12 8D 78 56"},
      {" COPY SRC , DST ; comment\n", "AD 34 12 8D 78 56"},
      {" copy DST,SRC\n", "AD 78 56 8D 34 12"},
  };
  for (const auto& [call, bytes] : cases) EXPECT_EQ(bytes_of(kCopy + call), bytes) << call;
}

TEST(Macros, CountNameAndStringParameters) {
  const char* source =
      " .MACRO SHOW\n"
      " .BYTE %0,%$0\n"
      " .BYTE %1\n"
      " .BYTE %$1\n"
      " .BYTE \"%$2\"\n"
      " .BYTE %(N)\n"
      " .ENDM\n"
      "N = 3\n"
      "*=$2000\n"
      " SHOW \"HELLO\",#ab,42\n";
  EXPECT_EQ(bytes_of(source), "03 53 48 4F 57 05 48 45 4C 4C 4F 41 42 2A");
}

// Backward and forward references inside each expansion reach that
// expansion's own label.
TEST(Macros, EveryCallHasItsOwnLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {" .MACRO WAIT\n"
       "LOOP DEX\n"
       " BNE LOOP\n"
       " JMP LOOP\n"
       " .ENDM\n",
       "CA D0 FD 4C 00 20 CA D0 FD 4C 06 20"},
      {" .MACRO WAIT\n"
       " JMP OVER\n"
       " .BYTE 1\n"
       "OVER\n"
       " .ENDM\n",
       "4C 04 20 01 4C 08 20 01"},
  };
  for (const auto& [definition, bytes] : cases)
    EXPECT_EQ(bytes_of(std::string(definition) + "*=$2000\n WAIT\n WAIT\n"), bytes) << definition;
}

// A label defined only inside expansions and used outside them gets the
// forward guess, by design, and the emitting pass says so once per line.
// A label of the same name outside the macro takes the name over.
TEST(Macros, AnExpansionLabelUsedOutsideWarns) {
  struct Case {
    const char* name;
    const char* lines;  // after a call of M
    const char* bytes;
    size_t warnings;
  };
  const Case cases[] = {
      {"only inside", "", "EA D0 FD", 0},
      {"jump", " JMP LOOP\n", "EA D0 FD 4C FF FF", 1},
      {"two uses on one line", " .WORD LOOP,LOOP\n", "EA D0 FD FF FF FF FF", 1},
      {"through an equate", " LDA X\nX = LOOP+1\n", "EA D0 FD AD FF FF", 1},
      {"immediate above the equate", " LDA #<X\nX = LOOP\n", "EA D0 FD A9 FF", 1},
      {"a label outside", " .WORD X\nX = LOOP+1\nLOOP RTS\n", "EA D0 FD 06 20 60", 0},
  };
  const std::string warning = "Warning: Label 'LOOP' is defined only inside macro expansions; using $FFFF\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Assembly a = test::assemble(std::string(" .MACRO M\nLOOP NOP\n BNE LOOP\n .ENDM\n *=$2000\n M\n") + c.lines);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(test::hex(test::image_bytes(a.object)), c.bytes);
    EXPECT_EQ(occurrences(a.run.err, warning), c.warnings) << a.run.err;
  }
}

// The inner call of a macro that calls itself raises the shared count; the
// outer expansion's later labels must still be its own.
TEST(Macros, ASelfCallingMacroKeepsEachExpansionsLabels) {
  const char* source =
      " .MACRO R\n"
      " .IF %1\n"
      " R %1-1\n"
      " .ENDIF\n"
      "HERE JMP HERE\n"
      " .ENDM\n"
      "*=$2000\n"
      " R 2\n";
  EXPECT_EQ(bytes_of(source), "4C 00 20 4C 03 20 4C 06 20");
}

TEST(Macros, AnInnerBodyIsReadBeforeTheRestOfTheOuter) {
  const char* source =
      " .MACRO INNER\n"
      " .BYTE %1,%1\n"
      " .ENDM\n"
      " .MACRO OUTER\n"
      " .BYTE 1\n"
      " INNER %1\n"
      " .BYTE 3\n"
      " .ENDM\n"
      "*=$2000\n"
      " OUTER 2\n"
      " .BYTE 4\n";
  EXPECT_EQ(bytes_of(source), "01 02 02 03 04");
}

TEST(Macros, DefinitionWordsIgnoreCaseAndLeaveTheEndLinesRest) {
  const char* source =
      "*=$2000\n"
      " .macro ONE\n"
      " .BYTE 1\n"
      " .endm .BYTE 9\n"
      " ONE\n";
  EXPECT_EQ(bytes_of(source), "09 01");
}

// Only the first word of a line ends a body, in the sizing pass that stores
// it and in the final pass that skips it alike.
TEST(Macros, ALabelFollowedByEndmDoesNotEndTheBody) {
  const char* source =
      " .MACRO M\n"
      "EXIT .ENDM\n"
      " .BYTE 1\n"
      " .ENDM\n"
      "*=$2000\n"
      " .BYTE 2\n";
  EXPECT_EQ(bytes_of(source), "02");
}

TEST(Macros, WordsAfterTheNameAreIgnoredWithAWarning) {
  test::Assembly a = test::assemble(" .MACRO ONE X, Y ; comment\n .BYTE 1\n .ENDM\n*=$2000\n ONE\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(test::hex(test::image_bytes(a.object)), "01");
  EXPECT_EQ(occurrences(a.run.err, "Warning: Words after the macro name ignored.\n"), 1u) << a.run.err;
  // A comment alone draws nothing; the name may stand on the next line.
  a = test::assemble(" .MACRO ; comment\nONE\n .BYTE 1\n .ENDM\n*=$2000\n ONE\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(test::hex(test::image_bytes(a.object)), "01");
  EXPECT_FALSE(contains(a.run.err, "Warning")) << a.run.err;
  // The end word right after the name closes an empty macro; the rest of
  // its line is the next statement.
  a = test::assemble("*=$2000\n .MACRO NONE .endm .BYTE 2\n NONE\n .BYTE 1\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(test::hex(test::image_bytes(a.object)), "02 01");
  EXPECT_FALSE(contains(a.run.err, "Warning")) << a.run.err;
}

// "M X=1" is two parameters; the "=" must not make the body's first label
// an equate.
TEST(Macros, AnEqualsSignAmongTheParametersAssignsNothing) {
  const char* source =
      " .MACRO M\n"
      "L .BYTE %1,%2\n"
      " .WORD L\n"
      " .ENDM\n"
      "*=$2000\n"
      " M 1=2\n";
  EXPECT_EQ(bytes_of(source), "01 02 00 20");
}

// A later sizing pass without a restart (here: for the forward equate)
// meets the stored definition again; that is no second definition.
TEST(Macros, ALaterSizingPassKeepsTheDefinition) {
  const char* source =
      "VAL = LATER\n"
      "LATER = 5\n"
      " .MACRO M\n"
      " .BYTE VAL\n"
      " .ENDM\n"
      "*=$2000\n"
      " M\n";
  EXPECT_EQ(bytes_of(source), "05");
}

TEST(Macros, ErrorsEndTheRun) {
  const std::pair<const char*, const char*> cases[] = {
      {" .MACRO COPY\n .ENDM\n .MACRO COPY\n .ENDM\n", "Error: Macro 'COPY' already defined.\n\n"},
      {" .MACRO LDA\n .ENDM\n", "Error: Cannot use opcode as macro name.\n\n"},
      {"X = 1\n .MACRO X\n .ENDM\n", "Error: Invalid macro name 'X', name already in use.\n\n"},
      {" .MACRO .BYTE\n .ENDM\n", "Error: Invalid macro name '.BYTE', name already in use.\n\n"},
      {" .MACRO\n", "Error: No macro name specified.\n"},
      {" .MACRO M\n NOP\n", "Error: Unterminated Macro\n"},
      {" .MACRO M\n .macro N\n .ENDM\n", "Error: No nested macro definitions.\n"},
      {" .MACRO M .MACRO N\n .ENDM\n", "Error: No nested macro definitions.\n"},
      {" .MACRO M\n .BYTE %2\n .ENDM\n*=$2000\n M 1\n", "Error: Not enough parameters passed to macro.\n"},
      {" .MACRO M\n .BYTE 5%\n .ENDM\n*=$2000\n M\n", "Error: Invalid macro parameter reference.\n"},
      {" .MACRO M\n M\n .ENDM\n M\n", "Error: Macro nesting too deep.\n"},
  };
  for (const auto& [source, message] : cases) {
    test::Assembly a = test::assemble(source);
    EXPECT_EQ(a.run.status, 1) << source;
    EXPECT_TRUE(contains(a.run.err, message)) << source << "\n" << a.run.err;
  }
}

TEST(Macros, MessagesInsideAnExpansionNameTheMacro) {
  test::Assembly a = test::assemble(" .MACRO TELL\n .WARN Careful\n .ENDM\n TELL\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_TRUE(contains(a.run.err, "\nIn prog.m65, line 4--[while expanding macro 'TELL']\n Warning: Careful\n"))
      << a.run.err;
}

// The final pass may read a definition the sizing pass never met (here the
// condition changes with the final pass's transitory equate); the skip then
// ends at the end of the input with an error instead of hanging.
TEST(Macros, InputEndingWhileSkippingADefinitionIsAnError) {
  const char* source =
      "F .= 0\n"
      "F .= 1\n"
      " .IF F\n"
      " .MACRO M\n"
      " .ENDIF\n"
      " NOP\n";
  test::Assembly a = test::assemble(source);
  EXPECT_EQ(a.run.status, 1);
  EXPECT_TRUE(contains(a.run.err, "Error: Unterminated Macro\n")) << a.run.err;
}

// Forward references made inside an expansion are recorded under the
// expansion's names and reach the zero-page restart like any other.
TEST(Macros, ForwardReferencesInAnExpansionReachTheZeroPageRestart) {
  const char* global =
      " .MACRO LD\n"
      " LDA ZP\n"
      " .ENDM\n"
      "*=$2000\n"
      " LD\n"
      "ZP = $80\n";
  test::Assembly a = test::assemble(global);
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(test::hex(test::image_bytes(a.object)), "A5 80");
  EXPECT_TRUE(contains(a.run.err, "Resizing label as zero-page, forcing another pass")) << a.run.err;

  const char* own_label =
      " .MACRO LV\n"
      " LDA V\n"
      "V .BYTE 0\n"
      " .ENDM\n"
      "*=$80\n"
      " LV\n";
  a = test::assemble(own_label);
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(test::hex(test::image_bytes(a.object)), "A5 82 00");
}

// ---------------------------------------------------------------------------
// Repeat blocks.

TEST(Repeat, RepeatsItsBody) {
  const std::pair<const char*, const char*> cases[] = {
      {" .REPT 3\n NOP\n .ENDR\n", "EA EA EA"},
      {" .REPT $4\n NOP\n .ENDR\n", "EA EA EA EA"},
      {" .REPT 2\n .BYTE 1\n .BYTE 2\n .ENDR\n", "01 02 01 02"},
      // The rest of the .ENDR line is a statement read before the body.
      {" .rept 2\n .BYTE %0,%$0\n .endr .BYTE 9\n",
       "09 00 72 65 70 65 61 74 20 62 6C 6F 63 6B 00 72 65 70 65 61 74 20 62 6C 6F 63 6B"},
      {" .REPT 2X\n NOP\n .ENDR\n", "EA EA"},  // characters after the number are ignored
      {" .REPT\n 2\n NOP\n .ENDR\n", "EA EA"},  // the count may stand on the next line
  };
  for (const auto& [block, bytes] : cases) {
    EXPECT_EQ(bytes_of(std::string("*=$2000\n") + block), bytes) << block;
  }
  std::string sixteen = bytes_of("*=$2000\n .REPT $10\n NOP\n .ENDR\n");
  EXPECT_EQ(occurrences(sixteen, "EA"), 16u);
  // The largest count fills the whole address space exactly once.
  test::Assembly full = test::assemble("*=$2000\n .REPT $10000\n NOP\n .ENDR\n");
  EXPECT_EQ(full.run.status, 0) << full.run.err;
  EXPECT_EQ(test::image_bytes(full.object).size(), 65536u);
}

TEST(Repeat, IgnoredBlocksWarnOnceInTheSizingPass) {
  const std::pair<const char*, const char*> cases[] = {
      {" .REPT 0\n NOP\n .ENDR\n", "Warning: Repeat block of 0 ignored.\n"},
      {" .REPT 5\n .ENDR\n", "Warning: Empty repeat block ignored.\n"},
      {" .REPT 5 .ENDR\n", "Warning: Empty repeat block ignored.\n"},
  };
  for (const auto& [block, warning] : cases) {
    test::Assembly a = test::assemble(std::string("*=$2000\n") + block + " .BYTE 1\n");
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(test::hex(test::image_bytes(a.object)), "01");
    EXPECT_EQ(occurrences(a.run.err, warning), 1u) << a.run.err;
    EXPECT_EQ(occurrences(a.run.err, "Warning"), 1u) << a.run.err;
  }
}

TEST(Repeat, WordsAfterTheCountAreIgnoredWithAWarning) {
  test::Assembly a = test::assemble("*=$2000\n .REPT 2 NOP\n .BYTE 1\n .ENDR\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(test::hex(test::image_bytes(a.object)), "01 01");
  EXPECT_EQ(occurrences(a.run.err, "Warning: Words after the repeat count ignored.\n"), 1u) << a.run.err;
}

TEST(Repeat, ErrorsEndTheRun) {
  const std::pair<const char*, const char*> cases[] = {
      {" .REPT COUNT\n NOP\n .ENDR\n", "Error: Malformed repeat value.\n"},
      {" .REPT ~11\n NOP\n .ENDR\n", "Error: Malformed repeat value.\n"},
      {" .REPT\n", "Error: No repetition parameter specified.\n"},
      {" .REPT 2\n NOP\n", "Error: Unterminated repeat statement\n"},
      {" .REPT 2\n .REPT 2\n .ENDR\n .ENDR\n", "Error: No nested repeat blocks.\n"},
      {" .REPT 2\n .rept 2\n .ENDR\n .ENDR\n", "Error: No nested repeat blocks.\n"},
      {" .REPT 2 .REPT 2\n .ENDR\n", "Error: No nested repeat blocks.\n"},
      {" .REPT 2\n .MACRO M\n .ENDR\n", "Error: No macro definitions inside repeat blocks.\n"},
      {" .REPT 2\n .ENDM\n .ENDR\n", "Error: No macro definitions inside repeat blocks.\n"},
      {" .REPT 2\n .BYTE %1\n .ENDR\n", "Error: Not enough parameters passed to macro.\n"},
      {" .REPT 2\n .BYTE 50%\n .ENDR\n", "Error: Invalid macro parameter reference.\n"},
      {" .REPT 65537\n NOP\n .ENDR\n", "Error: Repeat count too large (at most 65536).\n"},
      {" .REPT $7FFFFFFF\n NOP\n .ENDR\n", "Error: Repeat count too large (at most 65536).\n"},
      // Counts that do not fit 32 bits, or read as negative ones, are too
      // large as well, not blocks of 0 or "Number too large.".
      {" .REPT $FFFFFFFF\n NOP\n .ENDR\n", "Error: Repeat count too large (at most 65536).\n"},
      {" .REPT $80000000\n NOP\n .ENDR\n", "Error: Repeat count too large (at most 65536).\n"},
      {" .REPT $100000001\n NOP\n .ENDR\n", "Error: Repeat count too large (at most 65536).\n"},
      {" .REPT 4294967297\n NOP\n .ENDR\n", "Error: Repeat count too large (at most 65536).\n"},
      {" .REPT 99999999999999999999999\n NOP\n .ENDR\n", "Error: Repeat count too large (at most 65536).\n"},
      {" .REPT $\n NOP\n .ENDR\n", "Error: Malformed numeric constant.\n"},
  };
  for (const auto& [block, message] : cases) {
    test::Assembly a = test::assemble(std::string("*=$2000\n") + block);
    EXPECT_EQ(a.run.status, 1) << block;
    EXPECT_TRUE(contains(a.run.err, message)) << block << "\n" << a.run.err;
  }
}

// Every repetition has labels of its own, numbered alike in every pass and
// never shared between two blocks.  The last line of the last repetition
// still belongs to the block.
TEST(Repeat, EveryRepetitionHasItsOwnLabels) {
  const char* source =
      "*=$2000\n"
      " .REPT 2\n"
      " JMP NEXT\n"
      "NEXT\n"
      " .ENDR\n"
      " .REPT 2\n"
      "L JMP L\n"
      " .ENDR\n";
  EXPECT_EQ(bytes_of(source), "4C 03 20 4C 06 20 4C 06 20 4C 09 20");
}

TEST(Repeat, MessagesNameTheBlockUpToItsLastLine) {
  test::Assembly a = test::assemble(" .REPT 1\n .WARN Careful\n .ENDR\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_TRUE(contains(a.run.err, "--[while expanding macro 'repeat block']\n Warning: Careful\n")) << a.run.err;
}

TEST(Repeat, WorksWithMacros) {
  const char* source =
      " .MACRO FILL\n"
      " .REPT 3\n"
      " .BYTE %1\n"
      " .ENDR\n"
      " .ENDM\n"
      " .MACRO ONE\n"
      " .BYTE 1\n"
      " .ENDM\n"
      "*=$2000\n"
      " FILL 7\n"
      " .REPT 2\n"
      " ONE\n"
      " .ENDR\n";
  EXPECT_EQ(bytes_of(source), "07 07 07 01 01");
}

// Forward references in a repetition reach the zero-page restart.  What the
// restart learns about a label of the body holds for that label in every
// repetition, so the block costs one restart, not one per repetition; a
// block that runs out of zero page part way still settles on the right code.
TEST(Repeat, ForwardReferencesInARepetitionReachTheZeroPageRestart) {
  struct Case {
    const char* what;
    const char* source;
    const char* bytes;
    size_t passes;  // 0: not pinned
  };
  const Case cases[] = {
      {"labels of the body in zero page", "*=$80\n .REPT 2\n LDA V\nV .BYTE 0\n .ENDR\n",
       "A5 82 00 A5 85 00", 3},
      {"one restart for every repetition", "*=$80\n .REPT 5\n LDA L\nL NOP\n .ENDR\n",
       "A5 82 EA A5 85 EA A5 88 EA A5 8B EA A5 8E EA", 3},
      {"equates of the body", "*=$600\n .REPT 4\n LDA Z\nZ = $80\n .ENDR\n", "A5 80 A5 80 A5 80 A5 80", 3},
      {"labels running out of zero page", "*=$F8\n .REPT 4\n LDA L\nL NOP\n .ENDR\n",
       "A5 FA EA A5 FD EA AD 01 01 EA AD 05 01 EA", 0},
      // The first repetition's label lies above $FF, the later ones (past
      // the wrap of the address) in zero page; each repetition keeps what
      // was learnt about its own label, so the passes settle.
      {"labels moving into zero page", "*=$FFFA\n .REPT 4\n LDA L\nL NOP\n .ENDR\n",
       "EA A5 03 EA A5 06 EA AD FD FF EA A5 00", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Assembly a = test::assemble(c.source);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(test::hex(test::image_bytes(a.object)), c.bytes);
    size_t passes = 0;
    for (size_t at = a.run.err.find("Pass "); at != std::string::npos; at = a.run.err.find("Pass ", at + 1))
      ++passes;
    if (c.passes) {
      EXPECT_EQ(passes, c.passes) << a.run.err;
    }
  }
}

// Tens of thousands of calls: call numbers beyond four hexadecimal digits
// stay distinct, so the last call's label is not the one of call 4464
// (70000 - 65536), which stands at another address.
TEST(Macros, CallNumbersDoNotWrapAround) {
  std::string source = " .MACRO STEP\nL\n .IF %1\n .WORD L\n .ENDIF\n .ENDM\n*=$2000\n";
  for (int i = 1; i < 70000; ++i) source += " STEP 0\n";
  source += " .DS 5\n STEP 1\n";
  EXPECT_EQ(bytes_of(source), "05 20");
}

}  // namespace
}  // namespace tessik
