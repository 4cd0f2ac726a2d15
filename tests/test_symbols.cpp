// The symbol table: qualified names, lookups inside expansions and local
// regions, forward references with the zero-page restart, the restart's
// forgetting, and the listing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "context.h"
#include "statements/keywords.h"
#include "harness.h"

namespace tessik {
namespace {

// Drives the symbol table through a bare Context with no source text behind it: the tests enter
// symbols, push and pop macro expansions by hand, then look at lookups, forward-reference records
// and pass counters directly. A restart is played by calling forget_symbols, after which the
// keywords and the forward-reference records remain and the other symbols are gone. Printed text
// lands in the two captures and is compared there. The last tests leave the fixture and assemble
// whole sources, so that sizes, bytes, warnings and listings are checked through real passes.
class Symbols : public ::testing::Test {
 protected:
  Context ctx;
  test::Capture out, err;
  // Owns the definitions that expand() makes, because a call on the stack holds only a raw pointer
  // to its own. Each sits behind a unique_ptr, so its address survives growth of the vector.
  std::vector<std::unique_ptr<MacroDef>> defs;

  Symbols() {
    ctx.out = out.file;
    ctx.err = err.file;
  }

  Symbol* add(const std::string& name, SymbolKind kind, uint16_t value = 0) {
    return enter_symbol(ctx, name, kind, value);
  }

  // A keyword's value is its index in its name table, which is what lets a test expect a fixed
  // number for LDA.
  void add_keywords() {
    for (uint16_t i = 0; i < MNEMONIC_COUNT; ++i) add(kMnemonicNames[i], KIND_OPCODE, i);
    for (uint16_t i = 0; i < DIRECTIVE_COUNT; ++i) add(kDirectiveNames[i], KIND_DIRECTIVE, i);
  }

  // Enters an expansion of `macro` whose labels are numbered `number`.
  void expand(const std::string& macro, int number) {
    auto& def = defs.emplace_back(std::make_unique<MacroDef>());
    def->name = macro;
    def->call_count = 99;  // moved on by later calls; the frame's number counts
    auto call = std::make_unique<MacroCall>();
    call->def = def.get();
    call->call_number = number;
    ctx.macros.stack.push_back(std::move(call));
    // The stack has just changed, so the scope that lookups use must be brought in line with its
    // new top. leave() does the same after popping.
    sync_expansion_scope(ctx);
  }
  void leave() {
    ctx.macros.stack.pop_back();
    sync_expansion_scope(ctx);
  }

  // In these tests an unresolved name yields 0xFFFF, or 0x00FF once its forward-reference record
  // is marked zero-page.
  uint16_t value_of(const char* text) { return get_expression(ctx, text, false); }
};

TEST_F(Symbols, QualifiedNames) {
  struct Case {
    const char* name;
    int region;
    const char* macro;  // nullptr: no expansion
    int call;
    // When false, the expansion prefix is left off even inside an expansion, but a leading ? is
    // still replaced by the region.
    bool with_macro;
    const char* qualified;
  };
  // The region is written in decimal and the call number in lower-case hex, padded to four digits
  // but not cut at four. For ?L in region 1 of COPY call 0x2a, the ? becomes =1= and the prefix
  // =002a_COPY= goes in front, giving =002a_COPY==1=L. A name that already starts with = is
  // qualified and comes back unchanged, whatever the current region or expansion.
  const Case cases[] = {
      {"LOOP", 0, nullptr, 0, true, "LOOP"},
      {"?LOOP", 2, nullptr, 0, true, "=2=LOOP"},
      {"?L", 123, nullptr, 0, false, "=123=L"},
      {"=1=X", 5, nullptr, 0, true, "=1=X"},
      {"LOOP", 0, "COPY", 3, true, "=0003_COPY=LOOP"},
      {"LOOP", 0, "COPY", 3, false, "LOOP"},
      {"?L", 1, "COPY", 0x2a, true, "=002a_COPY==1=L"},
      {"=0001_M=X", 1, "COPY", 3, true, "=0001_M=X"},
      {"NEXT", 0, "repeat block", 0, true, "=0000_repeat block=NEXT"},
      {"X", 0, "BIG", 0x12345, true, "=12345_BIG=X"},
      {"", 0, "M", 1, true, "=0001_M="},
  };
  for (const Case& c : cases) {
    ctx.pass.local_region_count = c.region;
    if (c.macro) expand(c.macro, c.call);
    EXPECT_EQ(qualify_name(ctx, c.name, c.with_macro), c.qualified) << c.name;
    if (c.macro) leave();
  }
  // Long macro and label names must come through uncut. The region is still 0 from the last case,
  // hence the =0= in the middle.
  std::string long_name = "?" + std::string(400, 'Q');
  expand(std::string(300, 'M'), 1);
  EXPECT_EQ(qualify_name(ctx, long_name, true),
            "=0001_" + std::string(300, 'M') + "==0=" + std::string(400, 'Q'));
}

TEST_F(Symbols, LookupInsideExpansionTriesOwnLabelThenGlobal) {
  Symbol* global = add("LOOP", KIND_LABEL, 1);
  Symbol* own = add("=0002_COPY=LOOP", KIND_MACRO_LABEL, 2);
  Symbol* other = add("OTHER", KIND_LABEL, 3);
  EXPECT_EQ(find_symbol(ctx, "LOOP"), global);
  expand("COPY", 2);
  EXPECT_EQ(find_symbol(ctx, "LOOP"), own);
  // The third argument skips the expansion's own label and goes straight to the global one.
  EXPECT_EQ(find_symbol(ctx, "LOOP", true), global);
  EXPECT_EQ(find_symbol(ctx, "OTHER"), other);
  EXPECT_EQ(find_symbol(ctx, "=0002_COPY=LOOP"), own);
  EXPECT_EQ(find_symbol(ctx, "NONE"), nullptr);
  expand("COPY", 3);  // another call of the same macro has no such label
  // Call 2 is still on the stack below call 3, yet its LOOP is not found: the lookup tries the top
  // expansion and then the global name, not the enclosing expansions.
  EXPECT_EQ(find_symbol(ctx, "LOOP"), global);
  leave();
  leave();
  EXPECT_EQ(find_symbol(ctx, "loop"), nullptr) << "names are compared exactly";
}

TEST_F(Symbols, LocalLabelsBelongToTheirRegion) {
  ctx.pass.local_region_count = 0;
  // Qualifying turns the same ?L into =0=L here and =1=L below, so the two labels are separate
  // table entries.
  Symbol* first = add(qualify_name(ctx, "?L", false), KIND_LABEL, 0x10);
  ctx.pass.local_region_count = 1;
  Symbol* second = add(qualify_name(ctx, "?L", false), KIND_LABEL, 0x20);
  EXPECT_EQ(find_symbol(ctx, "?L"), second);
  ctx.pass.local_region_count = 0;
  EXPECT_EQ(find_symbol(ctx, "?L"), first);
  ctx.pass.local_region_count = 2;
  EXPECT_EQ(find_symbol(ctx, "?L"), nullptr);
  // Inside an expansion the expansion's own local label comes first.
  Symbol* own = add("=0001_M==2=L", KIND_MACRO_LABEL, 0x30);
  Symbol* region_two = add("=2=L", KIND_LABEL, 0x40);
  expand("M", 1);
  EXPECT_EQ(find_symbol(ctx, "?L"), own);
  // Skipping the expansion does not skip the region: ?L still becomes =2=L.
  EXPECT_EQ(find_symbol(ctx, "?L", true), region_two);
}

TEST_F(Symbols, OldestSymbolOfANameIsFoundUntilARestart) {
  Symbol* label = add("LDA", KIND_LABEL, 7);  // a predefinition entered before the keywords
  add_keywords();
  Symbol* younger = add("LDA", KIND_EQUATE, 8);
  EXPECT_EQ(find_symbol(ctx, "LDA"), label);
  forget_symbols(ctx);
  Symbol* keyword = find_symbol(ctx, "LDA");
  ASSERT_NE(keyword, nullptr);
  EXPECT_EQ(keyword->kind, KIND_OPCODE);
  // The index of LDA in kMnemonicNames, as add_keywords stored it.
  EXPECT_EQ(keyword->value, 32);
  // Both the older label and the younger equate must be unlinked, leaving the keyword alone in the
  // chain for its name.
  EXPECT_EQ(keyword->next_same, nullptr);
  // Reading through the old pointers works because a withdrawn symbol stays in storage until it is
  // reused.
  EXPECT_TRUE(label->withdrawn);
  EXPECT_TRUE(younger->withdrawn);
  // A name entered again after the restart comes behind the keyword.
  add("LDA", KIND_LABEL, 9);
  EXPECT_EQ(find_symbol(ctx, "LDA")->kind, KIND_OPCODE);
}

TEST_F(Symbols, ManyNamesThatShareBucketsStayApart) {
  // Every one-character name, and two-character names alike at the odd
  // position, which a bucket hash on odd positions would pile together.
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'Z'; ++c) names.emplace_back(1, c);
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = '0'; b <= '9'; ++b) names.push_back(std::string{a, 'Q', b, 'Q'});
  for (int i = 0; i < 20000; ++i) names.push_back("L" + std::to_string(i));
  // There are 26 + 260 + 20000 = 20286 names, fewer than 65536, so each gets a distinct 16-bit
  // value and a lookup that lands on the wrong symbol shows.
  for (size_t i = 0; i < names.size(); ++i) add(names[i], KIND_LABEL, uint16_t(i));
  for (size_t i = 0; i < names.size(); ++i) {
    Symbol* sym = find_symbol(ctx, names[i]);
    ASSERT_NE(sym, nullptr) << names[i];
    EXPECT_EQ(sym->value, uint16_t(i)) << names[i];
  }
  EXPECT_EQ(find_symbol(ctx, "L20000"), nullptr);
  // AQ is a prefix of entered names such as AQ0Q but was not entered itself, so a partial match
  // must not count.
  EXPECT_EQ(find_symbol(ctx, "AQ"), nullptr);
}

TEST_F(Symbols, ZeroPageCheck) {
  // Nobody referred to the name: nothing happens.
  check_zero_page(ctx, "NEVER", 0x80);
  EXPECT_EQ(ctx.pass.resize_pending, 0);

  add_forward_ref(ctx, "ZP");
  // A repeated reference shares the first one's record.
  add_forward_ref(ctx, "ZP");
  EXPECT_EQ(ctx.passes.forward_refs.size(), 1u);
  check_zero_page(ctx, "ZP", 0x80);
  EXPECT_EQ(err.text(), "Warning: Resizing label as zero-page, forcing another pass\n");
  EXPECT_EQ(ctx.pass.warning_count, 1);
  EXPECT_EQ(ctx.pass.resize_pending, 1);
  ASSERT_NE(find_forward_ref(ctx, "ZP"), nullptr);
  EXPECT_TRUE(find_forward_ref(ctx, "ZP")->zero_page);
  // Marked already: no second warning, no second restart.
  check_zero_page(ctx, "ZP", 0x00);
  EXPECT_EQ(ctx.pass.resize_pending, 1);
  // Later above $FF: the record goes, silently, and guesses start over.
  check_zero_page(ctx, "ZP", 0x100);
  EXPECT_EQ(find_forward_ref(ctx, "ZP"), nullptr);
  EXPECT_EQ(ctx.pass.warning_count, 1);

  add_forward_ref(ctx, "ABS");
  // A record that was never marked is dropped in the same way, and no restart is asked for.
  check_zero_page(ctx, "ABS", 0x1000);
  EXPECT_EQ(find_forward_ref(ctx, "ABS"), nullptr);
  EXPECT_EQ(ctx.pass.resize_pending, 1);

  ctx.pass.local_region_count = 3;
  // The name is given as written and stored under its region, while check_zero_page below takes
  // the name already qualified.
  add_forward_ref(ctx, "?T");
  EXPECT_NE(ctx.passes.forward_refs.find("=3=T"), ctx.passes.forward_refs.end());
  check_zero_page(ctx, "=3=T", 0x10);
  EXPECT_EQ(ctx.pass.resize_pending, 2);
}

// A program's passes, played by hand: a forward reference, the definition,
// the restart, and the reference again.
TEST_F(Symbols, ForwardReferenceFromAnExpansionToAZeroPageGlobalRestarts) {
  add_keywords();
  expand("M", 1);
  // The placeholder replaces the whole expression: 0xFFFF + 1 would have wrapped to 0 and passed
  // for a zero-page address.
  EXPECT_EQ(value_of("ZP+1"), 0xFFFF);
  leave();
  check_zero_page(ctx, "ZP", 0x80);  // ZP = $80 at the end of the source
  EXPECT_EQ(ctx.pass.resize_pending, 1);
  forget_symbols(ctx);
  // Cleared by hand to start the next pass, so that the later check counts new requests only.
  ctx.pass.resize_pending = 0;
  expand("M", 1);
  // The mark outlived forget_symbols. The result is again the bare placeholder, as 0x00FF + 1
  // would be 0x100 and size the instruction as absolute.
  EXPECT_EQ(value_of("ZP+1"), 0x00FF);
  leave();
  // The record is already marked, so the same definition asks for nothing more. Otherwise each
  // pass would request another and assembly would not end.
  check_zero_page(ctx, "ZP", 0x80);
  EXPECT_EQ(ctx.pass.resize_pending, 0) << "no second restart";
  // A second call of the macro in the next pass knows it too.
  expand("M", 2);
  EXPECT_EQ(value_of("ZP"), 0x00FF);
}

TEST_F(Symbols, ForwardReferenceToAnExpansionsOwnZeroPageLabelRestarts) {
  expand("M", 1);
  EXPECT_EQ(value_of("TMP"), 0xFFFF);
  check_zero_page(ctx, "=0001_M=TMP", 0x40);  // the label, defined later in the body
  EXPECT_EQ(ctx.pass.resize_pending, 1);
  leave();
  forget_symbols(ctx);
  expand("M", 1);
  EXPECT_EQ(value_of("TMP"), 0x00FF);
  leave();
  // The mark belongs to =0001_M=TMP and must not leak to a global TMP, which is still unresolved.
  EXPECT_EQ(value_of("TMP"), 0xFFFF) << "outside, TMP is another name";
}

TEST_F(Symbols, GlobalGivenItsValueFromInsideAnExpansionAnswersTheGlobalRecord) {
  add_forward_ref(ctx, "COUNT");
  add("COUNT", KIND_TRANSITORY, 0x1234);
  expand("M", 1);
  // The name is taken as it stands, without the prefix of the current expansion, so the record for
  // the global COUNT is the one marked.
  check_zero_page(ctx, "COUNT", 0x05);  // COUNT .= 5 inside the macro
  EXPECT_EQ(ctx.pass.resize_pending, 1);
  leave();
  EXPECT_TRUE(find_forward_ref(ctx, "COUNT")->zero_page);
}

TEST_F(Symbols, RestartForgetsEverythingButKeywordsAndForwardReferences) {
  add_keywords();
  add("PRE", KIND_LABEL, 1);
  add("EQ", KIND_EQUATE, 2);
  add("=0=L", KIND_LABEL, 3);
  add("MAC", KIND_MACRO, 0);
  ctx.macros.macro_list.push_back(std::make_unique<MacroDef>());
  add_forward_ref(ctx, "FWD");
  find_forward_ref(ctx, "FWD")->zero_page = true;
  size_t keywords = size_t(MNEMONIC_COUNT + DIRECTIVE_COUNT);

  forget_symbols(ctx);
  for (const char* name : {"PRE", "EQ", "=0=L", "MAC"}) EXPECT_EQ(find_symbol(ctx, name), nullptr) << name;
  EXPECT_NE(find_symbol(ctx, "JMP"), nullptr);
  EXPECT_NE(find_symbol(ctx, ".BYTE"), nullptr);
  EXPECT_TRUE(ctx.macros.macro_list.empty());
  ASSERT_NE(find_forward_ref(ctx, "FWD"), nullptr);
  EXPECT_TRUE(find_forward_ref(ctx, "FWD")->zero_page);
  // Names whose symbols have all gone must leave the index too, not stay behind as empty entries.
  EXPECT_EQ(ctx.symbols.by_name.size(), keywords);
  dump_symbols(ctx);
  EXPECT_EQ(out.text(), "\nEquates:\n\n\nSymbol table:\n\n");

  // Restarts do not make the table grow: the withdrawn symbols are reused.
  for (int pass = 0; pass < 5; ++pass) {
    for (int i = 0; i < 1000; ++i) add("L" + std::to_string(i), KIND_LABEL, uint16_t(i));
    forget_symbols(ctx);
  }
  // The 4 are the symbols entered at the top of this test. Without reuse, five passes of 1000
  // names would add 5000.
  EXPECT_LE(ctx.symbols.storage.size(), keywords + 4 + 1000);
  // Withdrawn symbols are waiting for reuse at this point, so nothing of an earlier name, mark or
  // state may show through.
  Symbol* fresh = new_symbol(ctx);
  EXPECT_TRUE(fresh->name.empty());
  EXPECT_EQ(fresh->plain_name, -1);
  EXPECT_FALSE(fresh->withdrawn);
  EXPECT_FALSE(fresh->referenced);
}

TEST_F(Symbols, PassResetClearsReferencedMarks) {
  add_keywords();
  add("X", KIND_LABEL, 1);
  EXPECT_EQ(get_expression(ctx, ".REFX", true), 0);
  // Evaluated only for its side effect of marking X as referenced.
  get_expression(ctx, "X", true);
  EXPECT_EQ(get_expression(ctx, ".REFX", true), 1);
  reset_symbol_flags(ctx);
  EXPECT_EQ(get_expression(ctx, ".REFX", true), 0);
}

TEST_F(Symbols, ListingLayout) {
  add_keywords();
  add("L3", KIND_LABEL, 0x30);
  add("TR", KIND_TRANSITORY, 2);
  add("L1", KIND_LABEL, 0x10);
  add("EQ", KIND_EQUATE, 1);
  add("L2", KIND_LABEL, 0xABCD);
  // never listed: local and expansion labels, placeholders, macros,
  // transitory equates of expansions, withdrawn symbols, the empty name
  add("=0=LOCAL", KIND_LABEL, 4);
  // plain_name is the offset of the bare name: =0001_M= takes 8 characters, so IN starts at index
  // 8.
  add("=0001_M=IN", KIND_MACRO_LABEL, 5)->plain_name = 8;
  add("IN", KIND_MACRO_LABEL, 5);
  add("MAC", KIND_MACRO, 0);
  add("=0001_M=T", KIND_MACRO_TRANSITORY, 6)->plain_name = 8;
  add("", KIND_LABEL, 7);
  dump_symbols(ctx);
  // A space marks a plain equate and a star a transitory one. The row count runs on from the
  // equates: EQ and TR are entries one and two, so L1 is the third and ends its row alone.
  EXPECT_EQ(out.text(),
            "\nEquates:\n"
            " EQ: 0001\t\t*TR: 0002\t\t"
            "\n\nSymbol table:\n"
            "L1: 0010\t\t\n"
            "L2: abcd\t\tL3: 0030\t\t\n");
}

TEST_F(Symbols, ListingSortsByBytesAndWrapsEveryThirdEntry) {
  // In ASCII order 0 comes before B and B before the underscore, hence A0, AB, A_. Eight entries
  // make rows of 3, 3 and 2.
  for (const char* name : {"B", "A_", "A", "AB", "@", "?", "A0", "Z"}) add(name, KIND_LABEL, 0);
  dump_symbols(ctx);
  EXPECT_EQ(out.text(),
            "\nEquates:\n\n\nSymbol table:\n"
            "?: 0000\t\t@: 0000\t\tA: 0000\t\t\n"
            "A0: 0000\t\tAB: 0000\t\tA_: 0000\t\t\n"
            "B: 0000\t\tZ: 0000\t\t\n");
}

// With no symbols at all, even the headings are left out. A table holding just keywords still
// prints them.
TEST_F(Symbols, EmptyTableListsNothing) {
  dump_symbols(ctx);
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace tessik

namespace tessik {
namespace {

using test::count_of;

// Whole programs: the restart must leave the sizing and the emitted bytes
// in agreement wherever the forward reference stands.
TEST(SymbolsProgram, ForwardReferencesSizeTheirInstructions) {
  struct Case {
    const char* what;
    const char* source;
    const char* bytes;
    // How often the resize warning is expected. It is also the expected number of warnings of any
    // kind.
    size_t resizes;
  };
  // In the first case the forward LDA is taken as three bytes, which puts FWD at $83. That is
  // zero-page, so a restart follows, LDA shrinks to two bytes and FWD settles at $82. In the last
  // case the macro's TEMP lies at $600 + 3 + 3 = $606 and stays absolute, while the global TEMP at
  // $80 gets the short form.
  const Case cases[] = {
      {"label found zero-page", " *=$80\n LDA FWD\nFWD NOP\n", "A5 82 EA", 1},
      {"label above $FF", " *=$1000\n LDA FWD\nFWD NOP\n", "AD 03 10 EA", 0},
      {"equate found zero-page", " *=$600\n LDA ZP\n RTS\nZP = $80\n", "A5 80 60", 1},
      {"from a macro to a global",
       " .MACRO LOADZP\n LDA ZPVAR\n .ENDM\n *=$600\n LOADZP\n LOADZP\n RTS\nZPVAR = $80\n",
       "A5 80 A5 80 60", 1},
      {"from a repeat block to a global", " *=$600\n .REPT 2\n LDA ZPVAR\n .ENDR\n RTS\nZPVAR = $80\n",
       "A5 80 A5 80 60", 1},
      {"to a macro's own label",
       " .MACRO VAR\n LDA TMP\n JMP DONE\nTMP .BYTE 0\nDONE\n .ENDM\n *=$80\n VAR\n",
       "A5 85 4C 86 00 00", 1},
      {"local label", " *=$80\n .LOCAL\n LDA ?V\n?V NOP\n", "A5 82 EA", 1},
      {"to a macro's own label above $FF while a global of its name is zero-page",
       " .MACRO M\n LDA TEMP\n JMP DONE\nTEMP .BYTE 0\nDONE\n .ENDM\n *=$600\n M\n LDA TEMP\n RTS\n"
       "TEMP = $80\n",
       "AD 06 06 4C 07 06 00 A5 80 60", 1},
  };
  for (const Case& c : cases) {
    test::Assembly a = test::assemble(c.source);
    EXPECT_EQ(a.run.status, 0) << c.what << "\n" << a.run.err;
    EXPECT_EQ(test::hex(test::image_bytes(a.object)), c.bytes) << c.what;
    EXPECT_EQ(count_of(a.run.err, "Warning: Resizing label as zero-page, forcing another pass\n"),
              c.resizes)
        << c.what << "\n" << a.run.err;
    EXPECT_EQ(count_of(a.run.err, "Warning: "), c.resizes) << c.what << "\n" << a.run.err;
  }
}

TEST(SymbolsProgram, ListingOfEquatesAndLabels) {
  // ?LOC takes the byte at $602, which is why L2 is at $603, but as a local label it is not
  // listed.
  test::Assembly a = test::assemble(
      "EQ = 1\nTR .= 2\n *=$600\nL3 NOP\nL1 NOP\n?LOC NOP\n .LOCAL\nL2 NOP\n", {"-s"});
  EXPECT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(a.run.out,
            "\nEquates:\n"
            " EQ: 0001\t\t*TR: 0002\t\t"
            "\n\nSymbol table:\n"
            "L1: 0601\t\t\n"
            "L2: 0603\t\tL3: 0600\t\t\n");
}

TEST(SymbolsProgram, UnknownSymbolPrintsTheTableFirst) {
  // No -s is passed here, so the table comes from the failure itself. The message shows the name
  // as written, not in its qualified form.
  test::Assembly a = test::assemble(" *=$600\nL1 NOP\n LDA ?MISSING\n");
  EXPECT_EQ(a.run.status, 1);
  EXPECT_EQ(a.run.out, "\nEquates:\n\n\nSymbol table:\nL1: 0600\t\t\n");
  EXPECT_NE(a.run.err.find("Error: Unknown symbol '?MISSING'\n"), std::string::npos) << a.run.err;
}

}  // namespace
}  // namespace tessik
