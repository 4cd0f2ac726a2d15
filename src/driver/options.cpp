// The command line: the single-letter options, read as the original tool
// reads them, and the long options (GNU style) that extend them.
#include "driver/options.h"

#include <zlib.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>

#include "context.h"
#include "driver/driver.h"
#include "xfd/xfd.h"

namespace tessik {

namespace {

// The status for a command line that cannot be used; the handlers below print their own message
// before returning it.
constexpr int kExitUsage = 1;
// Shares the int with the exit statuses of this code, which are 0 and 1, so one return value says
// both whether to stop and with what status. Callers compare with kGoOn rather than test for zero,
// because 0 is the successful stop of --help and --version.
constexpr int kGoOn = -1;

// Tests a prefix, in either case: "-Ogame.bin" matches 'o' and leaves "game.bin" as the value.
// `letter` must be lower case. An empty argument fails on its first character, so arg[1] is not
// read; the cast is there because tolower is undefined for negative char values.
bool option_is(const char* arg, char letter) {
  return arg[0] == '-' && std::tolower(static_cast<unsigned char>(arg[1])) == letter;
}

// For the options without a value. "-v" and "-V" match but "-verbose" does not, and read_options
// then takes that argument as the source name. arg[2] is read after option_is has matched a letter
// in arg[1], so it is at most the terminator.
bool whole_option(const char* arg, char letter) { return option_is(arg, letter) && arg[2] == 0; }

// "--" alone is no long option: like any argument that matches no option,
// it names the source file.
bool is_long_option(const char* arg) { return arg[0] == '-' && arg[1] == '-' && arg[2] != 0; }

enum class Takes { Nothing, Value };

// One long option.  `apply` returns kGoOn, or the exit status the run ends
// with.  Options that end the run before the banner (--help, --version)
// are found by the early scan and do nothing here.
struct LongOption {
  std::string_view name;        // without the leading "--"
  Takes takes;
  std::string_view value_name;  // shown by --help
  std::string_view help;
  // A plain function pointer, so a handler keeps no state of its own and reaches the settings
  // through ctx. It gets an empty value when the option takes none.
  int (*apply)(Context& ctx, std::string_view value);
  // Null leaves an empty value to the handler, which may refuse it in its own words, as set_disk
  // does.
  const char* names = nullptr;  // "a file", "a folder": an empty value is refused
};

// Also serves --quiet, which the early scan records, and --lsp, which main looks for before
// run_main is called.
int nothing_more(Context&, std::string_view) { return kGoOn; }

int bad_value(Context& ctx, std::string_view option, std::string_view value, const char* accepted) {
  // A string_view need not end in a zero byte, so the lengths are passed along with the pointers.
  say(ctx, "Option '--%.*s' takes %s, not '%.*s'\n", int(option.size()),
               option.data(), accepted, int(value.size()), value.data());
  return kExitUsage;
}

// A value that is one of a few words.
template <typename T>
struct Choice {
  std::string_view word;
  T value;
};

// Compares the words exactly, case included, and leaves `setting` untouched when none matches.
// `accepted` is text for the message alone and has to be kept in step with `choices` by hand.
template <typename T, size_t N>
int choose(Context& ctx, std::string_view option, std::string_view value, const Choice<T> (&choices)[N],
           const char* accepted, T& setting) {
  for (const Choice<T>& choice : choices) {
    if (choice.word != value) continue;
    setting = choice.value;
    return kGoOn;
  }
  return bad_value(ctx, option, value, accepted);
}

// A switch of the settings that an option without a value turns on.
template <bool Settings::*kSwitch>
int switch_on(Context& ctx, std::string_view) {
  // The member is a template argument, so each switch becomes a separate plain function that fits
  // LongOption::apply.
  ctx.settings.*kSwitch = true;
  return kGoOn;
}

int set_segment_order(Context& ctx, std::string_view value) {
  static constexpr Choice<SegmentOrder> kOrders[] = {{"address", SegmentOrder::Address},
                                                     {"source", SegmentOrder::Source}};
  return choose(ctx, "segment-order", value, kOrders, "'address' or 'source'", ctx.settings.segment_order);
}

int set_cartridge_type(Context& ctx, std::string_view value) {
  int number = 0;
  // from_chars skips no blanks and stops at the first character that is no digit, so `end` must be
  // checked too: "1x" parses as 1 with `end` at the x and is refused. An empty value fails through
  // `error`.
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || !find_cartridge_type(number))
    return bad_value(ctx, "car", value, "1 (standard 8 KB) or 2 (standard 16 KB)");
  // Zero stands for no cartridge in check_option_combinations.
  ctx.settings.cartridge_type = number;
  return kGoOn;
}

int set_disk(Context& ctx, std::string_view value) {
  // An empty disk_image is how check_disk_options knows that --disk was not given, so an empty
  // name must not get through.
  if (value.empty()) {
    say(ctx, "Option '--disk' needs the name of a disk image (example: --disk=game.atr)\n");
    return kExitUsage;
  }
  ctx.settings.disk_image = value;
  return kGoOn;
}

int set_new_disk(Context& ctx, std::string_view value) {
  if (!density_named(value)) {
    say(ctx, "Unknown density '%.*s' for --new-disk: sd (single, DOS 2.0S), ed (enhanced, DOS 2.5) "
                          "or dd (double, DOS 2.0D)\n", int(value.size()), value.data());
    return kExitUsage;
  }
  // The word itself is stored, once density_named has accepted it; an empty string means the
  // option was not given.
  ctx.settings.new_disk = value;
  return kGoOn;
}

int set_disk_name(Context& ctx, std::string_view value) {
  std::optional<std::string> name = parse_dos_name(value);
  if (!name) {
    say(ctx, "Disk file name '%.*s' is not valid: up to 8 letters or digits beginning with a letter, "
                          "then optionally '.' and up to 3 letters or digits (example: --disk-name=GAME.XEX)\n",
                 int(value.size()), value.data());
    return kExitUsage;
  }
  // What parse_dos_name returned is stored, not the text as typed.
  ctx.settings.disk_file_name = *name;
  return kGoOn;
}


// The name of an output file.
template <std::string Settings::*kFile>
int set_file(Context& ctx, std::string_view value) {
  // A repeated option replaces the earlier name, unlike --incbin-dir, which adds to a list.
  ctx.settings.*kFile = value;
  return kGoOn;
}

int add_incbin_dir(Context& ctx, std::string_view value) {
  // Folders are kept in command-line order, and a repeated one is entered again.
  ctx.settings.incbin_dirs.emplace_back(value);
  return kGoOn;
}

int set_diagnostics(Context& ctx, std::string_view value) {
  static constexpr Choice<DiagnosticForm> kForms[] = {{"classic", DiagnosticForm::Classic},
                                                      {"gnu", DiagnosticForm::Gnu}};
  return choose(ctx, "diagnostics", value, kForms, "'classic' (default) or 'gnu'", ctx.settings.diagnostics);
}

// More threads than this would only wait for each other.
constexpr unsigned kMaxThreads = 64;

int set_threads(Context& ctx, std::string_view value) {
  unsigned number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // Parsing into an unsigned makes "-1" an error instead of a huge number, and a number too large
  // for the type fails through `error`. The message spells out the 64, so it has to change
  // together with kMaxThreads.
  if (error != std::errc() || end != value.data() + value.size() || number < 1 || number > kMaxThreads)
    return bad_value(ctx, "threads", value, "a number of threads from 1 to 64");
  ctx.settings.threads = number;
  return kGoOn;
}

// One table drives the parsing, the early scan and the --help text, which lists the options in
// this order. The search takes the first entry with a matching name, so names must be unique.
const LongOption kLongOptions[] = {
    {"help", Takes::Nothing, "", "print this text on standard output and stop", nothing_more},
    {"version", Takes::Nothing, "", "print the version and build facts and stop", nothing_more},
    {"lsp", Takes::Nothing, "",
     "serve an editor: a language server on standard input and output (no source name; writes no file)",
     nothing_more},
    {"segment-order", Takes::Value, "ORDER",
     "'address' (default) or 'source': load file segments by address, or as the source stored them",
     set_segment_order},
    {"car", Takes::Value, "TYPE",
     "with -r: a cartridge file, type 1 (standard 8 KB) or 2 (standard 16 KB)", set_cartridge_type},
    {"disk", Takes::Value, "IMAGE", "also copy the object file onto this ATR or XFD disk image (DOS 2.0S, 2.5, 2.0D)",
     set_disk},
    {"new-disk", Takes::Value, "sd|ed|dd", "with --disk: format IMAGE as an empty disk first if it does not exist",
     set_new_disk},
    {"disk-name", Takes::Value, "NAME.EXT", "with --disk: the file's name on the disk (default: the object's)",
     set_disk_name},
    {"bootable", Takes::Nothing, "",
     "with --new-disk: the new disk boots into the program (a boot loader, no DOS)", switch_on<&Settings::bootable>},
    {"quiet", Takes::Nothing, "", "no banner, pass progress or summary: only warnings, errors and failures",
     nothing_more},
    {"listing", Takes::Value, "FILE", "write an assembly listing with a symbol table and a cross-reference",
     set_file<&Settings::listing_file>, "a file"},
    {"labels", Takes::Value, "FILE", "write a label file (HHHH NAME) for Altirra and Atari800's monitor",
     set_file<&Settings::label_file>, "a file"},
    {"debug-info", Takes::Value, "FILE", "write cc65-style debug information (ld65 --dbgfile) for Altirra",
     set_file<&Settings::debug_file>, "a file"},
    {"deps", Takes::Value, "FILE", "write a make rule: the outputs depend on every file the run read",
     set_file<&Settings::deps_file>, "a file"},
    {"deps-phony", Takes::Nothing, "", "with --deps: an empty rule for each file but the source (as gcc -MP)",
     switch_on<&Settings::deps_phony>},
    {"incbin-dir", Takes::Value, "DIR", "search DIR for .INCBIN files (after the name as written; may repeat)",
     add_incbin_dir, "a folder"},
    {"diagnostics", Takes::Value, "FORM", "'classic' (default) or 'gnu': messages as file:line: error: text",
     set_diagnostics},
    {"warn-unused", Takes::Nothing, "", "warn about global labels and equates that are never used",
     switch_on<&Settings::warn_unused>},
    {"warn-redefined", Takes::Nothing, "",
     "warn at each second definition of a label or equate of $FF or less (the first value is kept)",
     switch_on<&Settings::warn_redefined>},
    {"werror", Takes::Nothing, "", "any warning fails the run (status 1); no file is written then",
     switch_on<&Settings::werror>},
    {"threads", Takes::Value, "N",
     "cut each source file into lines on N threads (default 1); the outputs are the same", set_threads},
};

// Combinations that only the whole command line shows.
int check_option_combinations(Context& ctx) {
  const Settings& s = ctx.settings;
  // -r and -x both set output_mode and the later one wins, so "--car=1 -r -xd.xfd" is refused
  // although -r was given.
  if (s.cartridge_type && s.output_mode != OUTPUT_RAW) {
    say(ctx, "Option '--car' needs -r: the cartridge holds the raw image\n");
    return kExitUsage;
  }
  // check_disk_options has already run and tied --new-disk to --disk, so a run that passes both
  // checks with --bootable has a disk image as well.
  if (s.bootable && s.new_disk.empty()) {
    say(ctx, "Option '--bootable' goes with --new-disk=sd|ed|dd\n");
    return kExitUsage;
  }
  if (s.deps_phony && s.deps_file.empty()) {
    say(ctx, "Option '--deps-phony' goes with --deps=FILE\n");
    return kExitUsage;
  }
  if (s.bootable && s.output_mode == OUTPUT_RAW) {
    say(ctx, "Option '--bootable' needs a binary load file: the boot loader cannot start "
                          "the raw image of -r\n");
    return kExitUsage;
  }
  return kGoOn;
}

// The options that only go with --disk.
int check_disk_options(Context& ctx) {
  const Settings& s = ctx.settings;
  if (!s.disk_image.empty()) return kGoOn;
  // When both are given without --disk, the message names --new-disk alone.
  const char* alone = !s.new_disk.empty() ? "new-disk" : !s.disk_file_name.empty() ? "disk-name" : nullptr;
  if (!alone) return kGoOn;
  say(ctx, "Option '--%s' goes with --disk=IMAGE\n", alone);
  return kExitUsage;
}

const LongOption* find_long_option(std::string_view name) {
  // The name must match in full and in case: no abbreviations are accepted. The pointer returned
  // points into the static table, so it stays valid.
  for (const LongOption& option : kLongOptions)
    if (option.name == name) return &option;
  return nullptr;
}

// A long option as written: its name, and its value when given after "=".
struct LongArgument {
  // Both views point into argv and copy nothing; handlers that keep a value store it in the
  // settings.
  std::string_view name;
  std::string_view value;
  // Tells "--deps=" (an empty value was given) from "--deps" (the value is the next argument).
  bool has_value = false;
};

LongArgument split_long_argument(const char* arg) {
  // Skips the two dashes, so callers must have checked is_long_option first.
  std::string_view text(arg + 2);
  LongArgument a;
  // The first "=" divides, so later ones belong to the value: "--deps=a=b" gives the name "deps"
  // and the value "a=b". Without one, substr up to npos yields the whole text as the name.
  size_t eq = text.find('=');
  a.name = text.substr(0, eq);
  if (eq != std::string_view::npos) {
    a.value = text.substr(eq + 1);
    a.has_value = true;
  }
  return a;
}

// `format` must hold exactly one "%.*s", which takes the length and the pointer of `name`.
int option_failure(Context& ctx, const char* format, std::string_view name) {
  say(ctx, format, int(name.size()), name.data());
  return kExitUsage;
}

// Reads the long option at argv[i]; a value given as the next argument
// moves i past it.
int read_long_option(Context& ctx, int argc, char** argv, int& i) {
  LongArgument a = split_long_argument(argv[i]);
  const LongOption* option = find_long_option(a.name);
  if (!option) return option_failure(ctx, "Unknown option '--%.*s'\n", a.name);
  if (option->takes == Takes::Nothing) {
    if (a.has_value) return option_failure(ctx, "Option '--%.*s' takes no value\n", a.name);
  } else if (!a.has_value) {
    // The next argument is taken whatever it looks like: "--listing --quiet" writes the listing to
    // a file called "--quiet". scan_early_options skips values by the same rule, and the two must
    // agree.
    if (i + 1 >= argc) return option_failure(ctx, "Option '--%.*s' needs a value\n", a.name);
    a.value = argv[++i];
  }
  // Catches both "--deps=" and an empty argument after "--deps", since the value is settled by
  // now.
  if (option->names && a.value.empty()) {
    say(ctx, "Option '--%.*s' needs the name of %s\n", int(a.name.size()), a.name.data(), option->names);
    return kExitUsage;
  }
  return option->apply(ctx, a.value);
}

void print_version(std::FILE* out) {
  // The minor number is padded to two digits: 5 prints as "05".
  std::fprintf(out, "Tessik %d.%.2d\n", kVersionMajor, kVersionMinor);
#if defined(__clang__)
  // clang defines __GNUC__ as well, so it has to be tested before GCC.
  std::fprintf(out, "built with clang %s", __clang_version__);
#elif defined(__GNUC__)
  std::fprintf(out, "built with GCC %s", __VERSION__);
#endif
#ifdef __SSE2__
  std::fprintf(out, ", SSE2");
#endif
#ifdef NDEBUG
  std::fprintf(out, ", optimised");
#endif
  // zlibVersion reports the library in use at run time, which can differ from the header compiled
  // against.
  std::fprintf(out, "; zlib %s\n", zlibVersion());
}

void print_long_options(std::FILE* out) {
  std::fprintf(out, "\nLong options (--name=VALUE or --name VALUE):\n");
  for (const LongOption& option : kLongOptions) {
    std::string left = "--" + std::string(option.name);
    if (option.takes == Takes::Value) left.append("=").append(option.value_name);
    // Pads the left column to 24 characters without cutting: "--car=TYPE" gets 14 blanks, while a
    // longer entry would push its help text to the right.
    std::fprintf(out, "  %-24s %.*s\n", left.c_str(), int(option.help.size()), option.help.data());
  }
}

}  // namespace

// Shared by -h, which prints it on the error stream and ends with status 1, and --help, which
// prints it on `out`, adds the long options and ends with status 0.
void print_usage(std::FILE* out, const char* program) {
  std::fprintf(out, "\nUsage: %s [-v] [-s] [-r] [-d[symbol=value] [-o[fname.out] [-m[fname.state]] "
                    "<fname.m65>\n", program);
  std::fprintf(out, "  where  -v: prints assembly trace\n");
  std::fprintf(out, "         -s: prints symbol table\n");
  std::fprintf(out, "         -u: enables undocumented opcodes\n");
  std::fprintf(out, "         -m[fname]: defines template emulator state file\n");
  std::fprintf(out, "         -x[fname]: saves object file to .XFD image [fname]\n");
  std::fprintf(out, "         -r: saves object code as a raw binary image\n");
  std::fprintf(out, "         -f[value]: set raw binary fill byte to [value]\n");
  std::fprintf(out, "         -o[fname]: saves object file to [fname] instead of <fname>.65o\n");
  std::fprintf(out, "         -d[symbol=value]: pre-defines [symbol] to [value]\n");
  std::fprintf(out, "         -Idirectory: search [directory] for .INCLUDE files\n");
}

// Works without a Context: it prints nothing and changes no setting, so it can run before the
// banner. Single-letter options carry their values in the same argument, so just the long ones
// need their values skipped.
EarlyOptions scan_early_options(int argc, char** argv) {
  EarlyOptions early;
  for (int i = 1; i < argc; ++i) {
    if (!is_long_option(argv[i])) continue;
    LongArgument a = split_long_argument(argv[i]);
    const LongOption* option = find_long_option(a.name);
    if (!option) continue;  // reported in its turn by read_options
    // Without this, "--listing --help" would print the help instead of naming a file. When the
    // value is absent, i merely passes argc and the loop ends.
    if (option->takes == Takes::Value && !a.has_value) ++i;  // its value is no option
    // "--help=x" therefore prints no help, and read_long_option refuses it for having a value.
    if (a.has_value) continue;  // misused: reported in its turn
    if (a.name == "help") early.help = true;
    if (a.name == "version") early.version = true;
    if (a.name == "quiet") early.quiet = true;
  }
  return early;
}

int answer_early_options(const EarlyOptions& early, std::FILE* out, const char* program) {
  // With both given, --version wins and the help is not printed.
  if (early.version) {
    print_version(out);
    return 0;
  }
  if (early.help) {
    print_usage(out, program);
    print_long_options(out);
    return 0;
  }
  return kGoOn;
}

// Fills ctx.settings from left to right and returns kGoOn or the exit status of the first failure;
// what was set before a failure stays set. Checks that involve several options wait until the loop
// is done, so options may come in any order.
int read_options(Context& ctx, int argc, char** argv) {
  Settings& s = ctx.settings;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Steps past the dash and letter only when both exist; for "" or "-" the pointer stays at the
    // start rather than running beyond the terminator. For a bare "-d" it points at an empty
    // string.
    const char* value = arg[0] && arg[1] ? arg + 2 : arg;
    bool has_value = arg[0] == '-' && arg[1] && arg[2];
    if (is_long_option(arg)) {
      // i is passed by reference and may advance over a separate value.
      int status = read_long_option(ctx, argc, argv, i);
      if (status != kGoOn) return status;
    } else if (whole_option(arg, 'v')) {
      s.verbose = true;
    } else if (whole_option(arg, 'u')) {
      s.opt_ill_cmdline = true;
    } else if (whole_option(arg, 'r')) {
      s.output_mode = OUTPUT_RAW;
    } else if (option_is(arg, 'f')) {
      // The expression is evaluated right here, whereas -d texts are merely collected, and just
      // its low byte is kept: a result of 256 stores 0. A bare -f prints a message and reading
      // goes on with the fill byte unchanged, unlike a bare -o, which ends the run.
      if (has_value)
        s.fill_byte = uint8_t(get_expression(ctx, value, Strictness::Strict));
      else
        say(ctx, "Missing fill value for -f (example: -f0)\n");
    } else if (option_is(arg, 'o')) {
      if (!has_value) {
        say(ctx, "Must specify output file for -o (example: -omyprog.bin)\n");
        return kExitUsage;
      }
      s.object_name = value;
    } else if (arg[0] == '-' && arg[1] == 'I') {  // the one option whose letter's case matters
      // A lower-case "-i" matches nothing in this chain and ends up as the source name.
      if (!has_value) {
        say(ctx, "Must specify directory for -I (example: -Imyincludes or "
                              "-I\\stuff\\nonsense)\n");
        return kExitUsage;
      }
      add_include_dir(ctx, value);
    } else if (option_is(arg, 'd')) {
      // Stored unparsed; define_cmdline_symbol splits it later. "-dFOO" defines FOO as 1, "-dFOO="
      // as 0, and a bare "-d" stores an empty text that ends the run there with an error.
      s.predefs.emplace_back(value);
    } else if (whole_option(arg, 's')) {
      s.symbol_listing = true;
    } else if (option_is(arg, 'x')) {
      if (!has_value) {
        say(ctx, "Must specify .XFD file.\n");
        return kExitUsage;
      }
      s.xfd_name = value;
      // Replaces the mode of an earlier -r. A later -r replaces this one in turn, though xfd_name
      // stays set.
      s.output_mode = OUTPUT_BINARY_AND_XFD;
    } else if (option_is(arg, 'm')) {
      // A bare -m keeps the name already in the settings, and the state file is switched on either
      // way.
      if (has_value)
        s.template_name = value;
      else
        inform(ctx, "Using default state file: '%s'\n", s.template_name.c_str());
      s.state_output = true;
    } else if (whole_option(arg, 'h')) {
      print_usage(ctx.err, argv[0]);
      return kExitUsage;
    } else {
      // The last such argument wins, and a mistyped single-letter option such as "-q" lands here
      // too, to be taken as a file name.
      s.source_name = arg;
    }
  }
  if (s.source_name.empty()) s.source_name = "test.m65";
  // Runs before the combination check, so "--new-disk=sd --bootable -r" without --disk is reported
  // as lacking --disk, not for its -r.
  int status = check_disk_options(ctx);
  if (status != kGoOn) return status;
  return check_option_combinations(ctx);
}

}  // namespace tessik
