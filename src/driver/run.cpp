// The program's entry: banner, options, assembly, summary and outputs.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <new>

#include "context.h"
#include "driver/driver.h"
#include "state/state.h"
#include "xfd/xfd.h"

namespace tessik {

namespace {

constexpr int kExitUsage = 1;

bool option_is(const char* arg, char letter) {
  return arg[0] == '-' && std::tolower(static_cast<unsigned char>(arg[1])) == letter;
}

bool whole_option(const char* arg, char letter) { return option_is(arg, letter) && arg[2] == 0; }

void print_usage(Context& ctx, const char* program) {
  std::FILE* e = ctx.err;
  std::fprintf(e, "\nUsage: %s [-v] [-s] [-r] [-d[symbol=value] [-o[fname.out] [-m[fname.state]] "
                  "<fname.m65>\n", program);
  std::fprintf(e, "  where  -v: prints assembly trace\n");
  std::fprintf(e, "         -s: prints symbol table\n");
  std::fprintf(e, "         -u: enables undocumented opcodes\n");
  std::fprintf(e, "         -m[fname]: defines template emulator state file\n");
  std::fprintf(e, "         -x[fname]: saves object file to .XFD image [fname]\n");
  std::fprintf(e, "         -r: saves object code as a raw binary image\n");
  std::fprintf(e, "         -f[value]: set raw binary fill byte to [value]\n");
  std::fprintf(e, "         -o[fname]: saves object file to [fname] instead of <fname>.65o\n");
  std::fprintf(e, "         -d[symbol=value]: pre-defines [symbol] to [value]\n");
  std::fprintf(e, "         -Idirectory: search [directory] for .INCLUDE files\n");
}

// The source name with the extension of its file-name part replaced: only
// the part after the last "/" is cut at its first ".", so folders with dots
// in their names keep them.
std::string derived_name(const std::string& source, const char* extension) {
  size_t base = source.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = source.find('.', base);
  return source.substr(0, dot) + extension;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void write_object(Context& ctx) {
  const Settings& s = ctx.settings;
  if (s.output_mode == OUTPUT_RAW)
    write_raw_image(ctx, s.object_name, s.fill_byte);
  else
    write_binary_file(ctx, s.object_name);
}

int run(Context& ctx, int argc, char** argv) {
  std::fprintf(ctx.err, "Tessik %d.%.2d (A mostly Zelkor compatible 6502 cross-assembler)\n", 1, 4);
  int status = read_options(ctx, argc, argv);
  if (status >= 0) return status;
  init_asm(ctx);
  assemble_file(ctx, ctx.settings.source_name);
  if (ctx.settings.symbol_listing) dump_symbols(ctx);
  std::fprintf(ctx.err, "\nAssembly successful\n");
  std::fprintf(ctx.err, "  Compiled %d bytes (~%dk)\n", ctx.pass.bytes_written,
               ctx.pass.bytes_written / 1024);
  Settings& s = ctx.settings;
  if (s.object_name.empty())
    s.object_name = derived_name(s.source_name, s.output_mode == OUTPUT_RAW ? ".bin" : ".65o");
  const bool disk_copy = s.output_mode == OUTPUT_BINARY_AND_XFD;
  const std::string state_name = s.state_output ? derived_name(s.source_name, ".a8s") : "";
  check_outputs(ctx, s.object_name, disk_copy ? s.xfd_name : "", state_name, s.template_name);
  write_object(ctx);
  if (disk_copy && write_xfd_file(ctx, s.xfd_name, s.object_name) < 0)
    report_error(ctx, ".XFD image not updated.", SEVERITY_WARNING);
  if (s.state_output) {
    // Compared by identity too: another spelling of the template's path must
    // not let the output overwrite the template.
    if (same_file(state_name, s.template_name)) {
      std::fprintf(ctx.err, "Error: template state file and save state file cannot be the same!\n");
      return 1;
    }
    write_state_file(ctx, s.template_name, state_name);
  }
  return 0;
}

}  // namespace

int read_options(Context& ctx, int argc, char** argv) {
  Settings& s = ctx.settings;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = arg[0] && arg[1] ? arg + 2 : arg;
    bool has_value = arg[0] == '-' && arg[1] && arg[2];
    if (whole_option(arg, 'v')) {
      s.verbose = true;
    } else if (whole_option(arg, 'u')) {
      s.opt_ill_cmdline = true;
    } else if (whole_option(arg, 'r')) {
      s.output_mode = OUTPUT_RAW;
    } else if (option_is(arg, 'f')) {
      if (has_value)
        s.fill_byte = uint8_t(get_expression(ctx, value, true));
      else
        std::fprintf(ctx.err, "Missing fill value for -f (example: -f0)\n");
    } else if (option_is(arg, 'o')) {
      if (!has_value) {
        std::fprintf(ctx.err, "Must specify output file for -o (example: -omyprog.bin)\n");
        return kExitUsage;
      }
      s.object_name = value;
    } else if (arg[0] == '-' && arg[1] == 'I') {  // the one option whose letter's case matters
      if (!has_value) {
        std::fprintf(ctx.err, "Must specify directory for -I (example: -Imyincludes or "
                              "-I\\stuff\\nonsense)\n");
        return kExitUsage;
      }
      add_include_dir(ctx, value);
    } else if (option_is(arg, 'd')) {
      s.predefs.emplace_back(value);
    } else if (whole_option(arg, 's')) {
      s.symbol_listing = true;
    } else if (option_is(arg, 'x')) {
      if (!has_value) {
        std::fprintf(ctx.err, "Must specify .XFD file.\n");
        return kExitUsage;
      }
      s.xfd_name = value;
      s.output_mode = OUTPUT_BINARY_AND_XFD;
    } else if (option_is(arg, 'm')) {
      if (has_value)
        s.template_name = value;
      else
        std::fprintf(ctx.err, "Using default state file: '%s'\n", s.template_name.c_str());
      s.state_output = true;
    } else if (whole_option(arg, 'h')) {
      print_usage(ctx, argv[0]);
      return kExitUsage;
    } else {
      s.source_name = arg;
    }
  }
  if (s.source_name.empty()) s.source_name = "test.m65";
  return -1;
}

int run_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  Context ctx;
  ctx.out = out;
  ctx.err = err;
  int status;
  try {
    status = run(ctx, argc, argv);
  } catch (const FatalError& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    std::fprintf(ctx.err, "Error: Out of memory.\n");
    status = 1;
  }
  std::fflush(ctx.out);
  std::fflush(ctx.err);
  return status;
}

}  // namespace tessik
