// The command line, the run sequence with its texts and exit statuses, the
// names of the files written, start-up and the pass loop.  The sources here
// hold no statements (comments at most), so the runs show the driver alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "harness.h"

namespace tessik {
namespace {

using test::kBanner;
using test::RunResult;
using test::TempDir;

// Kept apart from clean_run because a raw run of an empty program prints the same two pass lines
// but ends differently.
const std::string kTwoPasses = "Pass 1: Success. (0 warnings)\nPass 2: Success. (0 warnings)\n";

// What a clean run of an empty program prints after the banner.
std::string clean_run(const std::string& object_name) {
  // Output is compared as one whole string, so the blank lines and the two leading spaces count.
  // The object name is the only part that varies between clean runs.
  return kTwoPasses + "\nAssembly successful\n  Compiled 0 bytes (~0k)\n\nCompiled to binary file '" +
         object_name + "'\n";
}

// Starts right after the program name, which the tests put in front: the binary's path for a real
// process, plain "tessik" for an in-process run.
const char* const kUsageTail =
    " [-v] [-s] [-r] [-d[symbol=value] [-o[fname.out] [-m[fname.state]] <fname.m65>\n"
    "  where  -v: prints assembly trace\n"
    "         -s: prints symbol table\n"
    "         -u: enables undocumented opcodes\n"
    "         -m[fname]: defines template emulator state file\n"
    "         -x[fname]: saves object file to .XFD image [fname]\n"
    "         -r: saves object code as a raw binary image\n"
    "         -f[value]: set raw binary fill byte to [value]\n"
    "         -o[fname]: saves object file to [fname] instead of <fname>.65o\n"
    "         -d[symbol=value]: pre-defines [symbol] to [value]\n"
    "         -Idirectory: search [directory] for .INCLUDE files\n";

TEST(Run, EmptyProgramEndToEnd) {
  TempDir dir;
  dir.write("prog.m65", "");
  RunResult r = test::run_binary({"prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kBanner + clean_run("prog.65o"));
  // An empty program still leaves a two-byte object file. The "Compiled 0 bytes" text does not
  // count these two bytes.
  EXPECT_EQ(test::hex(dir.read_bytes("prog.65o")), "FF FF");
}

TEST(Run, NoArgumentsAssemblesTestM65) {
  // With no arguments the source name stays at its default, test.m65, and the object name is
  // derived from it as for a named source.
  TempDir dir;
  dir.write("test.m65", "; nothing\n");
  RunResult r = test::run_binary({}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner + clean_run("test.65o"));
  EXPECT_TRUE(dir.exists("test.65o"));
}

TEST(Run, VerboseEmittingPassHasNoSummary) {
  TempDir dir;
  dir.write("prog.m65", "");
  RunResult r = test::run_binary({"-v", "prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Spelled out instead of using clean_run, because with -v the second pass prints only its
  // heading and no "Success" text. The std::string around kBanner makes the + a string
  // concatenation.
  EXPECT_EQ(r.err, std::string(kBanner) + "Pass 1: Success. (0 warnings)\nPass 2: \n" +
                       "\nAssembly successful\n  Compiled 0 bytes (~0k)\n\nCompiled to binary file "
                       "'prog.65o'\n");
}

TEST(Run, UsageEndToEnd) {
  TempDir dir;
  RunResult r = test::run_binary({"-h"}, dir.path);
  // A usage request with -h counts as an unsuccessful run: status 1, text on the error stream,
  // nothing on standard output.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The first line names the program as invoked.
  EXPECT_EQ(r.err, kBanner + std::string("\nUsage: ") + TESSIK_BINARY + kUsageTail);
}

// Runs that end while the options are read, before any pass.
TEST(Options, MessagesAndExitStatuses) {
  // One run that ends early: its arguments, its exit status, and everything the error stream holds
  // after the banner. Standard output must stay empty in each case.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string after_banner;
  };
  const std::string usage = std::string("\nUsage: tessik") + kUsageTail;
  // The rows also show which mistakes end the reading. A bare -f or -m prints its message and
  // reading goes on, so {"-f", "-o"} gives two messages. A bare -o stops at once, so in {"-O",
  // "-h"} the usage text does not follow.
  const Case cases[] = {
      {{"-h"}, 1, usage},
      {{"-H"}, 1, usage},
      {{"-v", "-s", "prog.m65", "-h"}, 1, usage},  // -h after arguments that did not fail
      {{"-o"}, 1, "Must specify output file for -o (example: -omyprog.bin)\n"},
      {{"-O", "-h"}, 1, "Must specify output file for -o (example: -omyprog.bin)\n"},
      {{"-I"}, 1, "Must specify directory for -I (example: -Imyincludes or -I\\stuff\\nonsense)\n"},
      {{"-x"}, 1, "Must specify .XFD file.\n"},
      {{"-X"}, 1, "Must specify .XFD file.\n"},
      {{"-f", "-o"}, 1,
       "Missing fill value for -f (example: -f0)\n"
       "Must specify output file for -o (example: -omyprog.bin)\n"},
      {{"-m", "-x"}, 1, "Using default state file: 'atari800.a8s'\nMust specify .XFD file.\n"},
      {{"-d"}, 1, "Error: -D option missing symbol\n"},
      {{"-D", "prog.m65"}, 1, "Error: -D option missing symbol\n"},
      {{"-dX=1", "-d"}, 1, "Error: -D option missing symbol\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    // The source exists, so a run that wrongly went on would assemble and print pass lines instead
    // of failing on a missing file.
    dir.write("prog.m65", "");
    RunResult r = test::run_in_process(c.args, dir.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, kBanner + c.after_banner);
    EXPECT_EQ(r.out, "");
  }
}

// Arguments that match no option row become the source name.
TEST(Options, UnknownArgumentsAreSourceNames) {
  // An option that takes no value must match as a whole, so "-vq" is not -v with a rest, and "-uu"
  // is not -u twice. "-ifoo" fails to match because of its small letter.
  for (const char* arg : {"-q", "-vq", "-sx", "-hx", "-ifoo", "-", "-uu", "-rr"}) {
    SCOPED_TRACE(arg);
    TempDir dir;
    RunResult r = test::run_in_process({arg}, dir.path);
    EXPECT_EQ(r.status, 1);
    // No source is written to the folder, so the open error of pass 1 quotes the name that was
    // looked for. That shows the argument became the source name unchanged.
    EXPECT_EQ(r.err, kBanner + std::string("Pass 1: Error: Cannot open file: '") + arg + "'\n");
  }
}

// Long options: unknown ones and misused values stop the run before any
// pass; "--" alone is a source name like any other argument.
TEST(Options, LongOptionMistakes) {
  struct Case {
    std::vector<std::string> args;
    std::string after_banner;
  };
  // An unknown option is reported without its value, so "--frob=1" gives '--frob'. An empty value
  // still counts as a value: "--car=" is told that '' is out of range, not that a value is
  // missing. The -r that --car needs is judged by the final output mode, so a later -x cancels it.
  const Case cases[] = {
      {{"--frobnicate", "prog.m65"}, "Unknown option '--frobnicate'\n"},
      {{"prog.m65", "--frob=1"}, "Unknown option '--frob'\n"},
      {{"--version=2"}, "Option '--version' takes no value\n"},
      {{"--"}, "Pass 1: Error: Cannot open file: '--'\n"},
      {{"--segment-order=random", "prog.m65"},
       "Option '--segment-order' takes 'address' or 'source', not 'random'\n"},
      {{"--segment-order"}, "Option '--segment-order' needs a value\n"},
      {{"-r", "--car=3", "prog.m65"},
       "Option '--car' takes 1 (standard 8 KB) or 2 (standard 16 KB), not '3'\n"},
      {{"-r", "--car=1k", "prog.m65"},
       "Option '--car' takes 1 (standard 8 KB) or 2 (standard 16 KB), not '1k'\n"},
      {{"-r", "--car=", "prog.m65"},
       "Option '--car' takes 1 (standard 8 KB) or 2 (standard 16 KB), not ''\n"},
      {{"--car=1", "prog.m65"}, "Option '--car' needs -r: the cartridge holds the raw image\n"},
      {{"-r", "--car=1", "-xdisk.xfd", "prog.m65"},
       "Option '--car' needs -r: the cartridge holds the raw image\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    dir.write("prog.m65", "");
    RunResult r = test::run_in_process(c.args, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + c.after_banner);
    // Neither a bad option nor a source that cannot be opened may leave an object file behind.
    EXPECT_FALSE(dir.exists("prog.65o"));
  }
}

// --help and --version answer on standard output without the banner, and
// end the run with status 0 wherever they stand; -h keeps its status 1.
TEST(Options, HelpAndVersion) {
  TempDir dir;
  RunResult help = test::run_binary({"prog.m65", "--help"}, dir.path);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  // More text may follow the usage part, and the next checks look for it.
  EXPECT_EQ(help.out.rfind(std::string("\nUsage: ") + TESSIK_BINARY + kUsageTail, 0), 0u) << help.out;
  EXPECT_NE(help.out.find("\nLong options"), std::string::npos);
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  RunResult version = test::run_binary({"--version"}, dir.path);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out.rfind("Tessik 1.04\n", 0), 0u) << version.out;
  EXPECT_FALSE(dir.exists("prog.65o"));
}

TEST(Options, LaterSourceNameWins) {
  TempDir dir;
  // Only b.m65 is created. Status 0 therefore also shows that the earlier name a.m65 was dropped
  // without being opened.
  dir.write("b.m65", "");
  RunResult r = test::run_in_process({"a.m65", "b.m65"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("b.65o"));
  EXPECT_FALSE(dir.exists("a.65o"));
}

TEST(Options, FillMessageDoesNotStopTheRun) {
  TempDir dir;
  dir.write("prog.m65", "");
  RunResult r = test::run_in_process({"-f", "prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner + std::string("Missing fill value for -f (example: -f0)\n") +
                       clean_run("prog.65o"));
}

// The settings each argument list leaves behind.
struct Parsed {
  // Runs read_options alone on a fresh Context, so settings can be checked without assembling
  // anything. Messages go to the capture instead of the real error stream.
  Context ctx;
  test::Capture err;
  int status;
  explicit Parsed(std::vector<std::string> args) {
    ctx.err = err.file;
    // Takes the place of argv[0], the program name, so that the first real argument is at index 1.
    // It must be inserted before the pointers are collected, as inserting can move the strings.
    args.insert(args.begin(), "tessik");
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which live only until the constructor returns.
    for (std::string& a : args) argv.push_back(a.data());
    // -1 means the options were read and the run may go on. Other values are exit statuses.
    status = read_options(ctx, int(argv.size()), argv.data());
  }
  const Settings& s() const { return ctx.settings; }
};

TEST(Options, Settings) {
  // The expected settings after one argument list. The first row, with no arguments, gives the
  // defaults that the other rows depart from.
  struct Case {
    std::vector<std::string> args;
    bool verbose, opt_ill, listing, state;
    int output_mode;
    int fill;
    std::string source, object, xfd, state_template;
  };
  // The last of -r and -x sets the output mode, but -x keeps its file name even when a later -r
  // wins. Fill values are cut to one byte: 300 - 256 = 44. A bare -f leaves the earlier fill value
  // as it was, and a bare -m leaves the earlier template name.
  const Case cases[] = {
      {{}, false, false, false, false, OUTPUT_BINARY, 0xFF, "test.m65", "", "", "atari800.a8s"},
      {{"-V", "-U", "-S", "p.m65"}, true, true, true, false, OUTPUT_BINARY, 0xFF, "p.m65", "", "",
       "atari800.a8s"},
      {{"-r"}, false, false, false, false, OUTPUT_RAW, 0xFF, "test.m65", "", "", "atari800.a8s"},
      {{"-R", "-xd.xfd"}, false, false, false, false, OUTPUT_BINARY_AND_XFD, 0xFF, "test.m65", "",
       "d.xfd", "atari800.a8s"},
      {{"-Xd.xfd", "-r"}, false, false, false, false, OUTPUT_RAW, 0xFF, "test.m65", "", "d.xfd",
       "atari800.a8s"},
      {{"-f$EA"}, false, false, false, false, OUTPUT_BINARY, 0xEA, "test.m65", "", "", "atari800.a8s"},
      {{"-F300"}, false, false, false, false, OUTPUT_BINARY, 44, "test.m65", "", "", "atari800.a8s"},
      {{"-f0", "-f"}, false, false, false, false, OUTPUT_BINARY, 0, "test.m65", "", "", "atari800.a8s"},
      {{"-oout.xex", "-Oother.xex"}, false, false, false, false, OUTPUT_BINARY, 0xFF, "test.m65",
       "other.xex", "", "atari800.a8s"},
      {{"-m"}, false, false, false, true, OUTPUT_BINARY, 0xFF, "test.m65", "", "", "atari800.a8s"},
      {{"-Mbase.a8s"}, false, false, false, true, OUTPUT_BINARY, 0xFF, "test.m65", "", "",
       "base.a8s"},
      {{"-mbase.a8s", "-m"}, false, false, false, true, OUTPUT_BINARY, 0xFF, "test.m65", "", "",
       "base.a8s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parsed p(c.args);
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.s().verbose, c.verbose);
    EXPECT_EQ(p.s().opt_ill_cmdline, c.opt_ill);
    EXPECT_EQ(p.s().symbol_listing, c.listing);
    EXPECT_EQ(p.s().state_output, c.state);
    EXPECT_EQ(p.s().output_mode, c.output_mode);
    EXPECT_EQ(p.s().fill_byte, c.fill);
    EXPECT_EQ(p.s().source_name, c.source);
    EXPECT_EQ(p.s().object_name, c.object);
    EXPECT_EQ(p.s().xfd_name, c.xfd);
    EXPECT_EQ(p.s().template_name, c.state_template);
  }
}

TEST(Options, DefaultTemplateMessageNamesTheCurrentTemplate) {
  Parsed p({"-mbase.a8s", "-m"});
  // A bare -m switches the state file on but does not put the built-in name back, so the message
  // must quote the name given before.
  EXPECT_EQ(p.err.text(), "Using default state file: 'base.a8s'\n");
}

TEST(Options, IncludeDirectoriesAndPredefinitionsKeepTheirOrder) {
  // The bare -d is stored as an empty entry and the arguments after it are still read, as "A=3"
  // shows. The list of include directories begins with the current folder before any -I is added.
  Parsed p({"-Iinc", "-dA", "-DB=2", "-Ilib", "-d", "-dA=3", "-iother"});
  EXPECT_EQ(p.s().include_dirs, (std::vector<std::string>{".", "inc", "lib"}));
  // Repeated symbols are not merged here: both "A" and "A=3" stay in the list, in the order given.
  EXPECT_EQ(p.s().predefs, (std::vector<std::string>{"A", "B=2", "", "A=3"}));
  EXPECT_EQ(p.s().source_name, "-iother");  // -I needs a capital I
}

TEST(Options, ManyPredefinitionsAndLongNamesAreAccepted) {
  std::vector<std::string> args;
  // Gives SYM0=0 up to SYM299=299, so each symbol's value can be checked against the number in its
  // name.
  for (int i = 0; i < 300; ++i) args.push_back("-dSYM" + std::to_string(i) + "=" + std::to_string(i));
  const std::string long_name = std::string(120, 'n') + ".m65";
  args.push_back("-o" + std::string(100, 'o'));
  args.push_back(long_name);
  Parsed p(args);
  EXPECT_EQ(p.status, -1);
  EXPECT_EQ(p.s().predefs.size(), 300u);
  EXPECT_EQ(p.s().source_name, long_name);
  EXPECT_EQ(p.s().object_name, std::string(100, 'o'));
  // read_options only stores the definition texts. init_asm turns them into symbols, so it must
  // run before find_symbol can see them.
  init_asm(p.ctx);
  // The first and last entries, plus the pair on either side of 256, where a fixed table or a
  // one-byte index would break.
  for (int i : {0, 255, 256, 299}) {
    Symbol* sym = find_symbol(p.ctx, "SYM" + std::to_string(i));
    // ASSERT rather than EXPECT: it leaves the test on a null pointer before the next line reads
    // through it.
    ASSERT_NE(sym, nullptr) << i;
    EXPECT_EQ(sym->value, i);
  }
}

TEST(Startup, Predefinitions) {
  struct Case {
    std::string text;
    const char* name;
    int value;
  };
  // No equals sign gives 1, while an equals sign with nothing after it gives 0. A $ marks a
  // hexadecimal value. 70000 does not fit in 16 bits and becomes 70000 - 65536 = 4464.
  const Case cases[] = {
      {"DEBUG", "DEBUG", 1},
      {"DEBUG=", "DEBUG", 0},
      {"DEBUG=7", "DEBUG", 7},
      {"ORG=$600", "ORG", 0x600},
      {"BIG=70000", "BIG", 70000 & 0xFFFF},  // kept to 16 bits
      {"lower=1", "lower", 1},               // as typed, not upper-cased
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Context ctx;
    ctx.settings.predefs = {c.text};
    init_asm(ctx);
    Symbol* sym = find_symbol(ctx, c.name);
    ASSERT_NE(sym, nullptr);
    // Predefined symbols are entered as ordinary labels, not as a kind of their own.
    EXPECT_EQ(sym->kind, KIND_LABEL);
    EXPECT_EQ(sym->value, c.value);
  }
  Context ctx;
  ctx.settings.predefs = {"lower=1"};
  init_asm(ctx);
  EXPECT_EQ(find_symbol(ctx, "LOWER"), nullptr);  // the source's upper-cased names never match
}

TEST(Startup, KeywordTable) {
  Context ctx;
  init_asm(ctx);
  struct Case {
    const char* name;
    SymbolKind kind;
    uint16_t value;
  };
  // Values are numbered separately for each kind: ADC and .BYTE both have 0, so a value means
  // something only together with its kind. ANC and XAS are in the table although -u is not set
  // here.
  const Case cases[] = {
      {"ADC", KIND_OPCODE, 0},        {"BGE", KIND_OPCODE, 7},     {"TYA", KIND_OPCODE, 58},
      {"ANC", KIND_OPCODE, 59},       {"XAS", KIND_OPCODE, 78},    {".BYTE", KIND_DIRECTIVE, 0},
      {"*", KIND_DIRECTIVE, 18},      {".DC", KIND_DIRECTIVE, 26}, {".INCLUDE", KIND_DIRECTIVE, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Symbol* sym = find_symbol(ctx, c.name);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->kind, c.kind);
    EXPECT_EQ(sym->value, c.value);
  }
  // init_asm also leaves the context ready for the first pass, with the run-wide counters at zero.
  EXPECT_EQ(ctx.pass.kind, PassKind::Sizing);
  EXPECT_EQ(ctx.pass.warning_count, 0);
  EXPECT_EQ(ctx.pass.bytes_written, 0);
}

TEST(Passes, ResetPassState) {
  // Both -u settings are tried, so that a reset that merely forced opt_ill to one fixed value
  // would fail in one of the rounds.
  for (bool u : {false, true}) {
    Context ctx;
    ctx.settings.opt_ill_cmdline = u;
    ctx.settings.verbose = true;
    init_asm(ctx);
    // A reference to the live state, so the checks after the reset read what reset_pass_state
    // left. The fields below are first moved away from the expected values; otherwise a reset that
    // did nothing could pass.
    PassState& p = ctx.pass;
    p.location_counter = 0x1234;
    p.local_region_count = 5;
    p.origin_set = true;
    p.opt_obj = p.opt_err = false;
    p.opt_ill = !u;  // a .OPT of the previous pass
    p.verbose = false;
    p.warning_count = 3;
    p.bytes_written = 9;
    ctx.input.assign_mode = ASSIGN_EQUATE;
    reset_pass_state(ctx);
    // The location counter goes to 0xFFFF, not 0, and origin_set is cleared with it.
    EXPECT_EQ(p.location_counter, 0xFFFF);
    EXPECT_EQ(p.local_region_count, 0);
    EXPECT_FALSE(p.origin_set);
    EXPECT_TRUE(p.opt_obj);
    EXPECT_TRUE(p.opt_err);
    EXPECT_EQ(p.opt_ill, u);  // every pass starts from the -u setting
    EXPECT_TRUE(p.verbose);
    EXPECT_EQ(ctx.input.assign_mode, 0);
    EXPECT_EQ(p.warning_count, 3);  // run-wide counters stay
    EXPECT_EQ(p.bytes_written, 9);
  }
}

TEST(Passes, AbandonedPassRestartsCleanly) {
  // The same steps are taken in a sizing pass (0) and an emitting pass (1). Only the fate of the
  // written byte differs.
  for (int final_pass : {0, 1}) {
    SCOPED_TRACE(final_pass);
    TempDir dir;
    dir.write("prog.m65", "A B\n");
    Context ctx;
    // The source is pushed by its bare name below, so the base folder has to point at the
    // temporary folder first.
    ctx.sources.set_base_folder(dir.path.string());
    ctx.settings.predefs = {"VAL=5"};
    init_asm(ctx);
    ctx.pass.kind = final_pass ? PassKind::Emitting : PassKind::Sizing;
    ctx.pass.location_counter = 0x600;
    // Puts one byte at 0x600 and raises bytes_written to 1, which the last two checks look at.
    put_byte(ctx, 0xEA);
    push_input_file(ctx, "prog.m65");
    // Reads just one word of "A B", so the pass is abandoned in the middle of a line with the file
    // still open.
    get_next_word(ctx, ScanMode::Word);
    ctx.pass.resize_pending = 1;
    abandon_pass(ctx);
    EXPECT_EQ(current_input(ctx), nullptr);
    EXPECT_EQ(ctx.pass.resize_pending, 0);
    // The restart goes back to sizing, even from an emitting pass.
    EXPECT_EQ(ctx.pass.kind, PassKind::Sizing);
    Symbol* val = find_symbol(ctx, "VAL");
    ASSERT_NE(val, nullptr);  // entered again after the restart
    EXPECT_EQ(val->value, 5);
    ASSERT_NE(find_symbol(ctx, "LDA"), nullptr);
    // Bytes of an abandoned emitting pass go; nothing else touches the snapshot.
    EXPECT_EQ(ctx.memory->is_written(0x600), final_pass == 0);
    // The counter must agree with the memory: it stays at 1 when the byte is kept and returns to 0
    // when the byte is dropped.
    EXPECT_EQ(ctx.pass.bytes_written, final_pass == 0 ? 1 : 0);
  }
}

// The files a run writes, from the source name and the options.
TEST(OutputNames, DerivedFromTheSourceName) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* source;  // written relative to the folder "work"
    const char* object;  // expected, relative to "work"
  };
  // The extension is cut at the first dot after the last folder separator: "a.b.m65" gives
  // "a.65o", while the dot in "v1.2/" is left alone. -r changes the ending to .bin unless a later
  // -x returns to the load file. A name given with -o is used as it stands, in either mode.
  const Case cases[] = {
      {"plain", {}, "prog.m65", "prog.65o"},
      {"no extension", {}, "prog", "prog.65o"},
      {"cut at the first dot of the file name", {}, "a.b.m65", "a.65o"},
      {"dot in a folder name", {}, "v1.2/prog.m65", "v1.2/prog.65o"},
      {"parent folder", {}, "../src/prog.m65", "../src/prog.65o"},
      {"current folder", {}, "./t.m65", "./t.65o"},
      {"raw image", {"-r"}, "prog.m65", "prog.bin"},
      {"-r then -x: load file", {"-r", "-xdisk.xfd"}, "prog.m65", "prog.65o"},
      {"-x then -r: raw image", {"-xdisk.xfd", "-r"}, "prog.m65", "prog.bin"},
      {"-o names the object", {"-oout.xex"}, "prog.m65", "out.xex"},
      {"-o with -r", {"-r", "-oout.xex"}, "prog.m65", "out.xex"},
      {"long name", {}, "a-source-file-name-of-more-than-seventy-nine-characters-is-accepted-"
                        "without-any-limit.m65",
       "a-source-file-name-of-more-than-seventy-nine-characters-is-accepted-without-any-limit.65o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Made explicitly because the "../src" row puts no file inside it, yet the run starts there
    // and the path "work/../src" passes through it. The extra level keeps the parent folder inside
    // the temporary one.
    std::filesystem::create_directories(dir.path / "work");
    dir.write((std::filesystem::path("work") / c.source).string(), "");
    std::vector<std::string> args = c.args;
    args.push_back(c.source);
    RunResult r = test::run_in_process(args, dir.path / "work");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.exists((std::filesystem::path("work") / c.object).string())) << r.err;
    // A raw image of nothing prints no name.
    if (r.err.find("No image written\n") == std::string::npos) {
      // Skipped only for an empty raw image, where the existence check above has already covered
      // the name.
      EXPECT_NE(r.err.find("Compiled to binary file '" + std::string(c.object) + "'"),
                std::string::npos)
          << r.err;
    }
  }
}

TEST(OutputNames, NoDiskCopyWhenRawWinsAndWarningWhenTheCopyFails) {
  TempDir dir;
  dir.write("prog.m65", "");
  RunResult raw_last = test::run_in_process({"-xdisk.xfd", "-r", "prog.m65"}, dir.path);
  EXPECT_EQ(raw_last.status, 0);
  EXPECT_EQ(raw_last.err.find(".XFD image not updated."), std::string::npos);
  // clean_run does not fit here: an empty raw image ends with "No image written" and names no
  // file.
  EXPECT_EQ(raw_last.err, kBanner + kTwoPasses +
                              "\nAssembly successful\n  Compiled 0 bytes (~0k)\nNo image written\n");
  // disk.xfd does not exist: the copy fails, which is a warning only.
  RunResult xfd_last = test::run_in_process({"-r", "-xdisk.xfd", "prog.m65"}, dir.path);
  EXPECT_EQ(xfd_last.status, 0);
  EXPECT_TRUE(dir.exists("prog.65o"));
  const std::string tail = "Warning: .XFD image not updated.\n";
  // Must stop the test when the text is too short, since the subtraction on the next line would
  // wrap around and substr would throw.
  ASSERT_GE(xfd_last.err.size(), tail.size());
  EXPECT_EQ(xfd_last.err.substr(xfd_last.err.size() - tail.size()), tail);
}

// The state file's name comes from the source name, never from -o, and it
// must not be the template.
TEST(OutputNames, StateFileClashesWithItsTemplate) {
  // A run whose template is also the state file it would write. The object is the file that must
  // exist in spite of the error.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* source;
    const char* object;
  };
  // The state name is the source name with .a8s, so prog.m65 clashes with prog.a8s even when -o
  // names out.xex. The last row shows that files are compared, not spellings: "./sub/../foo.a8s"
  // is foo.a8s.
  const Case cases[] = {
      {"same name", {"-mfoo.a8s"}, "foo.m65", "foo.65o"},
      {"-o does not change the state name", {"-oout.xex", "-mprog.a8s"}, "prog.m65", "out.xex"},
      {"current folder", {"-m./t.a8s"}, "./t.m65", "./t.65o"},
      {"dot in a folder name", {"-mv1.2/t.a8s"}, "v1.2/t.m65", "v1.2/t.65o"},
      {"another spelling of the same file", {"-m./sub/../foo.a8s"}, "foo.m65", "foo.65o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(c.source, "");
    // Creates the folder "sub", so that the path "./sub/../foo.a8s" leads through a real folder.
    dir.write("sub/keep", "");
    dir.write("foo.a8s", "template");
    std::vector<std::string> args = c.args;
    args.push_back(c.source);
    RunResult r = test::run_in_process(args, dir.path);
    EXPECT_EQ(r.status, 1);
    // The clash is found only after both passes and the success summary, so the full clean output
    // comes before the error and the status is still 1.
    EXPECT_EQ(r.err, kBanner + clean_run(c.object) +
                         "Error: template state file and save state file cannot be the same!\n");
    EXPECT_TRUE(dir.exists(c.object));  // written before the check
    // The template must keep its contents: the run has to stop before opening the state file for
    // writing.
    EXPECT_EQ(dir.read("foo.a8s"), "template");
  }
}

TEST(OutputNames, DefaultTemplateIsAnnouncedAtOnce) {
  TempDir dir;
  dir.write("prog.m65", "");
  RunResult r = test::run_in_process({"-m", "prog.m65"}, dir.path);
  const std::string start = kBanner + std::string("Using default state file: 'atari800.a8s'\n") +
                            clean_run("prog.65o");
  // Only the beginning is compared. The folder holds no atari800.a8s, and what the run prints
  // after the summary is not the subject here.
  EXPECT_EQ(r.err.substr(0, start.size()), start);
}

TEST(Passes, CommentsAndBlankLinesOnlyStillRunTwoPasses) {
  TempDir dir;
  // Covers a comment, an empty line, a line of spaces, a line with nothing but a number, and a
  // last line without a newline. None of them may add a byte or a warning.
  dir.write("prog.m65", "; a comment\n\n   \n10\n\t; another");
  RunResult r = test::run_in_process({"prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner + clean_run("prog.65o"));
}

}  // namespace
}  // namespace tessik
