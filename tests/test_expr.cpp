// The expression scanner, constants and the parser, driven in-process on a
// Context with the keywords and a few symbols entered.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "context.h"
#include "statements/keywords.h"
#include "harness.h"

namespace tessik {
namespace {

// A captured stream read piece by piece.
struct Stream {
  test::Capture capture;
  size_t seen = 0;
  // The text written since the last take().
  std::string take() {
    std::string all = capture.text();
    std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  }
};

class Expr : public ::testing::Test {
 protected:
  Context ctx;
  Stream out, err;

  Expr() {
    ctx.out = out.capture.file;
    ctx.err = err.capture.file;
    for (uint16_t i = 0; i < MNEMONIC_COUNT; ++i) add(kMnemonicNames[i], KIND_OPCODE, i);
    for (uint16_t i = 0; i < DIRECTIVE_COUNT; ++i) add(kDirectiveNames[i], KIND_DIRECTIVE, i);
    add("X", KIND_LABEL, 0x10);
    add("ABCDEFG", KIND_LABEL, 0x4321);
    add("EQ", KIND_EQUATE, 0x1234);
    add("MAC", KIND_MACRO, 0);
    ctx.pass.location_counter = 0x600;
  }

  Symbol* add(const std::string& name, SymbolKind kind, uint16_t value = 0) {
    return enter_symbol(ctx, name, kind, value);
  }

  // The message of the error that `text` ends the run with ("" if none).
  std::string error_of(const std::string& text, bool strict = true) {
    try {
      get_expression(ctx, text.c_str(), strict);
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status, 1);
      std::string printed = err.take();
      const std::string marker = "Error: ";
      size_t at = printed.rfind(marker);
      return at == std::string::npos ? "?" + printed : printed.substr(at + marker.size());
    }
    return "";
  }
};

struct ValueCase {
  const char* text;
  uint16_t value;
  const char* warning = "";  // printed on ctx.err, "" for none
};

// Every operator, precedence level and constant form in one table.
const ValueCase kValues[] = {
    // the location counter and "*"
    {"*", 0x600},
    {"**2", 0xC00},
    {"*+*", 0xC00},
    {"*-2", 0x5FE},
    {"2*3", 6},
    {"[2]*3", 6},
    // grouping
    {"(1+2)*3", 9},
    {"[1+2]*3", 9},
    {"((1))", 1},
    // constants
    {"$FF", 255},
    {"$ff", 255},
    {"$10000", 0},
    {"$ABCDEFG", 0x4321, "Warning: Interpreting '$ABCDEFG' as hex value '$4321'\n"},
    {"$x", 0x10, "Warning: Interpreting '$X' as hex value '$10'\n"},
    {"~101", 5},
    {"~", 0},
    {"~12", 2, "Warning: Malformed binary value\n"},
    {"'A", 65},
    {"'A'", 65, "Warning: Probably shouldn't be surrounded by '\n"},
    {"''", 39},
    {"'\xC1", 0xFFC1},  // a signed byte
    {"007", 7},
    // names
    {"X", 0x10},
    {"x+1", 0x11},
    {"EQ", 0x1234},
    // dot-operators
    {".DEFX", 1},
    {".defnope", 0},
    {".DEF", 0},
    {".not0", 1},
    {".NOT0+1", 2},
    {".NOT1", 0},
    {".NOT.NOT7", 1},
    {"2=2.AND3=3", 1},
    {"2=2.and3=4", 0},
    {"0.OR0=1", 0},
    {"0.Or1", 1},
    // precedence and associativity
    {"1+2*3", 7},
    {"10-4-3", 3},
    {"100/10/5", 2},
    {"1|2&4", 0},
    {"6&3^1", 3},
    {"1+2&6", 2},
    {"3&1=1", 1},
    {"1!2", 3},
    {"5^3", 6},
    {"1+1=2.AND2", 1},
    // prefix operators bind tightest and stack
    {"-1", 0xFFFF},
    {"<-1", 0xFF},
    {">-1", 0xFF},
    {"<$1234", 0x34},
    {">$1234", 0x12},
    {">$12345", 0x23},
    {"<$1234+1", 0x35},
    {"--1", 1},
    {"2*-3", 0xFFFA},
    {"1--1", 2},
    {"-5/2", 0xFFFE},
    // comparisons are signed, one level, left to right
    {"-1<0", 1},
    {"$FFFF<0", 0},
    {"5<=5", 1},
    {"5>=5", 1},
    {"2>=3", 0},
    {"3<=2", 0},
    {"5<>5", 0},
    {"5<>6", 1},
    {"3>2", 1},
    {"1<2<3", 1},
    {"3>2>1", 0},
    {"1=1=1", 1},
    {"<<$1234", 0x34},
    {"1<<$1234", 1},  // infix "<", then prefix "<"
    // 32-bit wrap-around
    {"$7FFFFFFF+1<0", 1},
    {"$80000000-1>0", 1},
    {"$80000000/-1<0", 1},
    {"65536*65536", 0},
    {"$FFFFFFFF=-1", 1},
    {"2147483647", 0xFFFF},
    {"-2147483647-1<0", 1},
};

TEST_F(Expr, OperatorsConstantsAndPrecedence) {
  for (const ValueCase& c : kValues) {
    EXPECT_EQ(get_expression(ctx, c.text, true), c.value) << c.text;
    EXPECT_EQ(err.take(), c.warning) << c.text;
    EXPECT_FALSE(ctx.pass.expression_guessed) << c.text;
  }
}

TEST_F(Expr, LoneStarAtPassStartIsFFFF) {
  ctx.pass = PassState{};
  EXPECT_EQ(get_expression(ctx, "*", true), 0xFFFF);
}

struct ErrorCase {
  const char* text;
  const char* message;
};

const ErrorCase kErrors[] = {
    // the token stream does not fit the grammar
    {"", "Error parsing expression\n"},
    {"1+", "Error parsing expression\n"},
    {"+1", "Error parsing expression\n"},
    {"**", "Error parsing expression\n"},
    {"<>$1234", "Error parsing expression\n"},
    {"(1", "Error parsing expression\n"},
    {"1)", "Error parsing expression\n"},
    {"()", "Error parsing expression\n"},
    {"1*/2", "Error parsing expression\n"},
    {"<=1", "Error parsing expression\n"},
    // two operands side by side
    {"2**", "Error parsing expression\n"},
    {"2**3", "Error parsing expression\n"},
    {"1X", "Error parsing expression\n"},
    {"$10'A", "Error parsing expression\n"},
    {"(1)2", "Error parsing expression\n"},
    // names that cannot be values
    {"LDA", "Cannot use reserved opcode as an address.\n"},
    {"1+lda", "Cannot use reserved opcode as an address.\n"},
    {".DEFLDA", "Cannot use reserved opcode as an address.\n"},
    {"MAC", "Cannot use macro name 'MAC' as an address.\n"},
    {".REFmac", "Cannot use macro name 'MAC' as an address.\n"},
    {".FOO", "Invalid compiler directive in expression.\n"},
    {".", "Invalid compiler directive in expression.\n"},
    {".NO", "Invalid compiler directive in expression.\n"},
    // constants
    {"$NOPE", "Non-hex expression\n"},
    {"$", "Malformed numeric constant.\n"},
    {"$+1", "Malformed numeric constant.\n"},
    {"$_X", "Malformed numeric constant.\n"},
    {"'", "Missing character after '\n"},
    {"1+'", "Missing character after '\n"},
    {"2147483648", "Number too large.\n"},
    {"99999999999999999999999", "Number too large.\n"},
    {"$100000000", "Number too large.\n"},
    {"~100000000000000000000000000000000", "Number too large.\n"},
    // arithmetic
    {"1/0", "Division by zero\n"},
    {"1/[X-$10]", "Division by zero\n"},
};

TEST_F(Expr, Errors) {
  for (const ErrorCase& c : kErrors) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST_F(Expr, LongConstantsWithinRangeAreExact) {
  EXPECT_EQ(get_expression(ctx, "$000000000000FFFF", true), 0xFFFF);
  EXPECT_EQ(get_expression(ctx, "~0000000000000000000000000000000000000001", true), 1);
  EXPECT_EQ(get_expression(ctx, "~10000000000000000000000000000000=$80000000", true), 1);
  EXPECT_EQ(get_expression(ctx, "0000000000000000000000000000000000000042", true), 42);
}

TEST_F(Expr, NestingIsBoundedLikeA200EntryParserStack) {
  // Entries: the start state, one per pending "[" or prefix operator, two
  // per pending infix operator (its left operand and itself), one for the
  // operand, and one for the innermost "]" as it is read.  The 200th entry
  // overflows.
  auto brackets = [](int n) { return std::string(n, '[') + "1" + std::string(n, ']'); };
  EXPECT_EQ(get_expression(ctx, brackets(196).c_str(), true), 1);
  EXPECT_EQ(error_of(brackets(197)), "Parser stack overflow\n");
  EXPECT_EQ(get_expression(ctx, (std::string(197, '-') + "1").c_str(), true), 0xFFFF);
  EXPECT_EQ(error_of(std::string(198, '-') + "1"), "Parser stack overflow\n");
  auto sums = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "1+[";
    return text + "1" + std::string(n, ']');
  };
  EXPECT_EQ(get_expression(ctx, sums(65).c_str(), true), 66);
  EXPECT_EQ(error_of(sums(66)), "Parser stack overflow\n");
  // Input far beyond the limit stops there, without deep recursion.
  EXPECT_EQ(error_of(std::string(100000, '(')), "Parser stack overflow\n");
}

TEST_F(Expr, LongExpressionsAndNamesAreNotCut) {
  // 300 operands in far more than 92 characters of tokens.
  std::string sum = "1";
  for (int i = 0; i < 299; ++i) sum += "+1";
  EXPECT_EQ(get_expression(ctx, sum.c_str(), true), 300);
  std::string name(200, 'N');
  add(name, KIND_LABEL, 0x4242);
  add(name + "Z", KIND_LABEL, 0x1111);
  EXPECT_EQ(get_expression(ctx, (name + "+1").c_str(), true), 0x4243);
  std::string lower(200, 'n');
  EXPECT_EQ(get_expression(ctx, (lower + "z").c_str(), true), 0x1111);
  EXPECT_EQ(error_of(name + "Y"), "Unknown symbol '" + name + "Y'\n");
}

// Operands copied into the word buffer have their names scanned 16 bytes
// at a time; every length around that width, lower case on either side of
// it, each character next to a name range, and the buffer's last bytes must
// read as the same text elsewhere does.
TEST_F(Expr, NamesInTheWordBufferReadAsAnyOtherText) {
  const std::string upper = "ABCDEFGHIJKLMNOPQ";
  for (size_t n : {15, 16, 17}) add(upper.substr(0, n), KIND_LABEL, uint16_t(0x100 + n));
  add("A_?@9Z", KIND_LABEL, 0x77);
  auto outcome = [&](const char* text) {
    std::string result = error_of(text, true);
    return result.empty() ? std::to_string(get_expression(ctx, text, true)) : result;
  };
  const char* texts[] = {
      "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ", "abcdefghijklmnop",
      "ABCDEFGHIJKLMNOPq", "aBCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOp+1", "ABCDEFGHIJKLMNO+ABCDEFG",
      "a_?@9z", "A_?@9Z/2", "ABCDEFG:", "ABCDEFG>1", "ABCDEFG[", "ABCDEFG`", "ABCDEFG{",
      "ABCDEFG^1", "ABCDEFG\xC1", "ABCDEFGHIJKLMNOPQR",
  };
  char* buffer = ctx.input.word_buffer;
  for (const char* text : texts) {
    std::string expected = outcome(std::string(text).c_str());
    size_t length = std::strlen(text);
    for (size_t offset : {size_t(0), size_t(1), LINE_CAPACITY - 1 - length, LINE_CAPACITY - length}) {
      std::memset(buffer, 'Z', sizeof ctx.input.word_buffer);
      std::memcpy(buffer + offset, text, length + 1);
      EXPECT_EQ(outcome(buffer + offset), expected) << text << " at " << offset;
    }
  }
}

TEST_F(Expr, ReferencedMarksAndDotRef) {
  EXPECT_EQ(get_expression(ctx, ".REFX", true), 0);
  EXPECT_EQ(get_expression(ctx, ".DEFX", true), 1);
  EXPECT_EQ(get_expression(ctx, ".REFX", true), 0) << ".DEF marks nothing";
  EXPECT_EQ(get_expression(ctx, "X+1", true), 0x11);
  EXPECT_EQ(get_expression(ctx, ".REFX", true), 1);
  EXPECT_EQ(get_expression(ctx, ".REFEQ", true), 0);
  get_expression(ctx, "$EQ", true);  // a name written as hex counts as used
  err.take();
  EXPECT_EQ(get_expression(ctx, ".refeq", true), 1);
}

TEST_F(Expr, UndefinedNameInSizingPassGetsTheForwardGuess) {
  EXPECT_EQ(get_expression(ctx, "FWD+1", false), 0xFFFF);
  EXPECT_TRUE(ctx.pass.expression_guessed);
  ASSERT_NE(find_forward_ref(ctx, "FWD"), nullptr);
  EXPECT_FALSE(find_forward_ref(ctx, "FWD")->zero_page);
  EXPECT_EQ(get_expression(ctx, "<FWD", false), 0xFFFF);
  // The rest of the expression is not even scanned.
  EXPECT_EQ(get_expression(ctx, "FWD+LDA", false), 0xFFFF);
  EXPECT_EQ(get_expression(ctx, "X", false), 0x10);
  EXPECT_FALSE(ctx.pass.expression_guessed);

  find_forward_ref(ctx, "FWD")->zero_page = true;
  EXPECT_EQ(get_expression(ctx, "FWD+1", false), 0x00FF);
  EXPECT_TRUE(ctx.pass.expression_guessed);
  EXPECT_EQ(get_expression(ctx, "<FWD", false), 0x00FF);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(err.take(), "");
}

TEST_F(Expr, UndefinedNameInFinalPassPrintsTheTableThenFails) {
  EXPECT_EQ(error_of("1+FWD"), "Unknown symbol 'FWD'\n");
  EXPECT_EQ(out.take(),
            "\nEquates:\n EQ: 1234\t\t\n\nSymbol table:\nABCDEFG: 4321\t\tX: 0010\t\t\n\n");
  // A local label is named as written, not in its stored form.
  EXPECT_EQ(error_of("?loop"), "Unknown symbol '?LOOP'\n");
  // A character that begins nothing is a name of length zero.
  EXPECT_EQ(error_of("#1"), "Unknown symbol ''\n");
  EXPECT_EQ(get_expression(ctx, "#1", false), 0xFFFF);
}

TEST_F(Expr, PlaceholderIsAlwaysTheForwardGuess) {
  Symbol* placeholder = add("NEXT", KIND_MACRO_LABEL, 0x700);
  EXPECT_EQ(get_expression(ctx, "NEXT", true), 0xFFFF);
  EXPECT_TRUE(ctx.pass.expression_guessed);
  EXPECT_FALSE(placeholder->referenced);
  EXPECT_EQ(out.take(), "") << "no listing for a placeholder";
  EXPECT_EQ(get_expression(ctx, ".DEFNEXT", true), 1);
}

TEST_F(Expr, EmptyNameIsNeverDefinedEvenIfEntered) {
  add("", KIND_LABEL, 5);  // "-d=5" enters such a symbol
  EXPECT_EQ(get_expression(ctx, "%1", false), 0xFFFF);
  EXPECT_EQ(get_expression(ctx, ".DEF+1", true), 1);
}

TEST_F(Expr, NamesInsideAnExpansionAndLocalRegions) {
  MacroDef def;
  def.name = "COPY";
  auto call = std::make_unique<MacroCall>();
  call->def = &def;
  call->call_number = 2;
  add("=0002_COPY=LOOP", KIND_MACRO_LABEL, 0x800)->plain_name = 11;
  add("LOOP", KIND_LABEL, 0x900);
  add("=1=L", KIND_LABEL, 0xA00);
  ctx.pass.local_region_count = 1;
  EXPECT_EQ(get_expression(ctx, "?L", true), 0xA00);
  EXPECT_EQ(get_expression(ctx, "LOOP", true), 0x900);
  ctx.macros.stack.push_back(std::move(call));
  sync_expansion_scope(ctx);
  EXPECT_EQ(get_expression(ctx, "LOOP", true), 0x800);
  EXPECT_EQ(get_expression(ctx, "?L+X", true), 0xA10);
  ctx.pass.local_region_count = 2;
  EXPECT_EQ(error_of("?L"), "Unknown symbol '?L'\n");
}

TEST_F(Expr, ConvertNumber) {
  EXPECT_EQ(convert_number(ctx, "123"), 123);
  EXPECT_EQ(convert_number(ctx, "12abc"), 12);
  EXPECT_EQ(convert_number(ctx, "$1F"), 31);
  EXPECT_EQ(convert_number(ctx, "$10G"), 16);
  EXPECT_EQ(convert_number(ctx, "$FFFFFFFF"), -1);
  EXPECT_EQ(convert_number(ctx, "~1010"), 10);
  EXPECT_EQ(convert_number(ctx, "~"), 0);
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(convert_number(ctx, "~1x1y"), 10);
  EXPECT_EQ(err.take(), "Warning: Malformed binary value\nWarning: Malformed binary value\n");
  for (const char* bad : {"A12", "", "-1", "$", "$G"}) {
    EXPECT_THROW(convert_number(ctx, bad), FatalError) << bad;
    EXPECT_EQ(err.take(), "Error: Malformed numeric constant.\n") << bad;
  }
}

TEST_F(Expr, CopyName) {
  std::string name = "old";
  EXPECT_EQ(copy_name("ab_?@9+x", name), 6u);
  EXPECT_EQ(name, "AB_?@9");
  EXPECT_EQ(copy_name("+x", name), 0u);
  EXPECT_EQ(name, "");
  EXPECT_EQ(copy_name("\xC1Z", name), 0u) << "only ASCII letters";
}

TEST_F(Expr, EvaluateTranslatedText) {
  EXPECT_EQ(expr_evaluate(ctx, "1+2*3"), 7);
  EXPECT_EQ(expr_evaluate(ctx, "5#5"), 0);
  EXPECT_EQ(expr_evaluate(ctx, "5<>6A1"), 1);
  EXPECT_EQ(expr_evaluate(ctx, "N0O0"), 1);
  EXPECT_EQ(expr_evaluate(ctx, "3G3"), 1);
  EXPECT_EQ(expr_evaluate(ctx, "-7/2"), -3);
  for (const char* bad : {"1+x", "[(1)]", "1 ", "1;"}) {
    EXPECT_THROW(expr_evaluate(ctx, bad), FatalError) << bad;
    EXPECT_EQ(err.take(), "Error: Malformed expression\n") << bad;
  }
  // Tokens are read as the parser needs them: a syntax error before the
  // bad character comes first.
  EXPECT_THROW(expr_evaluate(ctx, "1]x"), FatalError);
  EXPECT_EQ(err.take(), "Error: Error parsing expression\n");
}

}  // namespace
}  // namespace tessik
