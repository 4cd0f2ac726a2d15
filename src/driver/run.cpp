// The program's entry: banner, options, assembly, summary and outputs.
#include <cstdio>
#include <new>

#include "context.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/unused.h"
#include "output/file_output.h"
#include "output/tool_outputs.h"
#include "output/placement.h"
#include "platform/platform.h"
#include "state/state.h"
#include "xfd/boot_loader.h"
#include "xfd/xfd.h"

namespace tessik {

namespace {

// The source name with the extension of its file-name part replaced: only
// the part after the last "/" is cut at its first ".", so folders with dots
// in their names keep them.
std::string derived_name(const std::string& source, const char* extension) {
  size_t base = platform::last_separator(source);
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = source.find('.', base);
  return source.substr(0, dot) + extension;
}

const char* object_extension(const Settings& s) {
  if (s.output_mode != OUTPUT_RAW) return ".65o";
  return s.cartridge_type ? ".car" : ".bin";  // .car: the name emulators know cartridges by
}

void write_object(Context& ctx) {
  const Settings& s = ctx.settings;
  if (s.output_mode != OUTPUT_RAW) {
    write_binary_file(ctx, s.object_name);
    warn_if_init_loads_late(ctx);
  } else if (const CartridgeType* type = find_cartridge_type(s.cartridge_type)) {
    write_cartridge_file(ctx, s.object_name, s.fill_byte, *type);
  } else {
    write_raw_image(ctx, s.object_name, s.fill_byte);
  }
}

// Before anything is written: a program that loads over the boot loader,
// or over what the OS's disk routine runs on, would break its own load.
void check_room_for_boot_loader(Context& ctx) {
  const boot::ReservedStore store = boot::first_reserved_store(*ctx.memory);
  if (!store.range) return;
  fatal_errorf(ctx, "The program stores into %.4x, where %s (%.4x-%.4x); a bootable disk cannot load it",
               store.address, store.range->what, store.range->first, store.range->last);
}

// --disk: a copy that fails ends the run with an error, unlike -x.
void copy_to_disk(Context& ctx) {
  const Settings& s = ctx.settings;
  DiskRequest request{s.disk_image, s.object_name, s.disk_file_name, density_named(s.new_disk),
                      s.bootable};
  if (write_disk_file(ctx, request) < 0)
    fatal_error(ctx, "Disk image '" + s.disk_image + "' not updated.");
}

std::string program_version() {
  char text[32];
  std::snprintf(text, sizeof text, "Tessik %d.%.2d", kVersionMajor, kVersionMinor);
  return text;
}

// The listeners the options ask for, attached to the emitters for the
// run and taken off again however it ends.
struct ToolListeners {
  Context& ctx;
  std::unique_ptr<Listing> listing;
  std::unique_ptr<DebugInfo> debug;
  std::unique_ptr<UnusedSymbols> unused;

  explicit ToolListeners(Context& c) : ctx(c) {
    const Settings& s = ctx.settings;
    if (!s.listing_file.empty()) attach(listing = std::make_unique<Listing>(program_version()));
    if (!s.debug_file.empty()) attach(debug = std::make_unique<DebugInfo>());
    if (s.warn_unused) attach(unused = std::make_unique<UnusedSymbols>());
    // Body lines name where they were written only when something reports them.
    ctx.macros.records_places = !ctx.emitters.listeners.empty() || s.diagnostics == DiagnosticForm::Gnu;
    ctx.input.keeps_comments = !ctx.emitters.listeners.empty();
  }
  ~ToolListeners() { ctx.emitters.listeners.clear(); }
  ToolListeners(const ToolListeners&) = delete;
  ToolListeners& operator=(const ToolListeners&) = delete;

  template <typename T>
  void attach(const std::unique_ptr<T>& listener) {
    ctx.emitters.listeners.push_back(listener.get());
  }
};

std::string warnings_text(int count) {
  return std::to_string(count) + (count == 1 ? " warning" : " warnings");
}

// --werror: the passes warned, so nothing is written; an old object stays
// as old as it was, and make, which sees it older than the sources,
// assembles again.
void refuse_outputs_after_warnings(Context& ctx) {
  if (!ctx.settings.werror || ctx.diag.warnings_printed == 0) return;
  fatal_error(ctx, warnings_text(ctx.diag.warnings_printed) + " with --werror: no file written.");
}

// --werror: a writer warned after the object was written (the object
// writer itself, -x, --disk, the state writer); the object goes again, so
// that make does not take it for up to date.  What a later writer already
// changed (a disk image, a state file) stays; the run fails all the same.
void take_back_object_after_warnings(Context& ctx) {
  if (!ctx.settings.werror || ctx.diag.warnings_printed == 0) return;
  const std::string& name = ctx.settings.object_name;
  remove_output_file(ctx, name);
  fatal_error(ctx, warnings_text(ctx.diag.warnings_printed) + " with --werror: '" + name + "' removed.");
}

// The files for other tools, checked with the other outputs before any is written.
std::vector<std::string> tool_files(const Settings& s) {
  std::vector<std::string> names;
  for (const std::string* name : {&s.listing_file, &s.label_file, &s.debug_file, &s.deps_file})
    if (!name->empty()) names.push_back(*name);
  return names;
}

// `rule`: the make rule of --deps, made before any output was written.
void write_tool_files(Context& ctx, ToolListeners& tools, const std::string& rule) {
  const Settings& s = ctx.settings;
  if (!s.label_file.empty()) write_label_file(ctx, s.label_file);
  if (tools.debug) write_text_file(ctx, s.debug_file, tools.debug->text(ctx), "debug information file");
  if (tools.listing) write_text_file(ctx, s.listing_file, tools.listing->text(ctx), "listing file");
  if (!s.deps_file.empty()) write_text_file(ctx, s.deps_file, rule, "dependency file");
}

int run(Context& ctx, int argc, char** argv) {
  const EarlyOptions early = scan_early_options(argc, argv);
  int status = answer_early_options(early, ctx.out, argv[0]);
  if (status >= 0) return status;
  ctx.settings.quiet = early.quiet;
  inform(ctx, "Tessik %d.%.2d (A mostly Zelkor compatible 6502 cross-assembler)\n",
               kVersionMajor, kVersionMinor);
  status = read_options(ctx, argc, argv);
  if (status >= 0) return status;
  ctx.input.cut_threads = ctx.settings.threads;
  ToolListeners tools(ctx);
  init_asm(ctx);
  assemble_file(ctx, ctx.settings.source_name);
  refuse_outputs_after_warnings(ctx);
  // .OPT NO ERR hides the source's warnings while it is assembled; what the
  // writers find afterwards (a disk not updated, an INIT vector loaded
  // before its routine) is always shown.
  ctx.pass.opt_err = true;
  if (ctx.settings.symbol_listing) dump_symbols(ctx);
  inform(ctx, "\nAssembly successful\n");
  inform(ctx, "  Compiled %d bytes (~%dk)\n", ctx.pass.bytes_written,
               ctx.pass.bytes_written / 1024);
  Settings& s = ctx.settings;
  if (s.object_name.empty()) s.object_name = derived_name(s.source_name, object_extension(s));
  const bool disk_copy = s.output_mode == OUTPUT_BINARY_AND_XFD;
  const std::string state_name = s.state_output ? derived_name(s.source_name, ".a8s") : "";
  std::vector<std::string> disk_images;
  if (disk_copy) disk_images.push_back(s.xfd_name);
  if (!s.disk_image.empty()) disk_images.push_back(s.disk_image);
  check_outputs(ctx, s.object_name, tool_files(s), disk_images, state_name, s.template_name);
  if (s.bootable) check_room_for_boot_loader(ctx);
  std::vector<std::string> targets{s.object_name};
  targets.insert(targets.end(), disk_images.begin(), disk_images.end());
  if (!state_name.empty()) targets.push_back(state_name);
  // Made now: a name make cannot read ends the run before any file is written.
  const std::string rule = s.deps_file.empty() ? "" : dependency_rule(ctx, targets);
  write_object(ctx);
  take_back_object_after_warnings(ctx);
  if (disk_copy && write_xfd_file(ctx, s.xfd_name, s.object_name) < 0) warn(ctx, ".XFD image not updated.");
  take_back_object_after_warnings(ctx);
  if (!s.disk_image.empty()) copy_to_disk(ctx);
  take_back_object_after_warnings(ctx);
  if (s.state_output) {
    // Compared by identity too: another spelling of the template's path must
    // not let the output overwrite the template.
    if (same_file(ctx.sources.on_disk(state_name), ctx.sources.on_disk(s.template_name))) {
      say(ctx, "Error: template state file and save state file cannot be the same!\n");
      return 1;
    }
    write_state_file(ctx, s.template_name, state_name);
    take_back_object_after_warnings(ctx);
  }
  write_tool_files(ctx, tools, rule);
  return 0;
}

}  // namespace

int run_main(int argc, char** argv, std::FILE* out, std::FILE* err, const RunFiles& files,
             const RunLimits& limits) {
  Context ctx;
  ctx.out = out;
  ctx.err = err;
  ctx.settings.limits = limits;
  ctx.sources.set_file_limit(limits.file_bytes);
  ctx.sources.set_base_folder(files.base_folder);
  for (const auto& [name, content] : files.in_memory) ctx.sources.add_file(name, content);
  int status;
  try {
    status = run(ctx, argc, argv);
  } catch (const FatalError& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    say(ctx, "Error: Out of memory.\n");
    status = 1;
  }
  std::fflush(ctx.out);
  std::fflush(ctx.err);
  return status;
}

}  // namespace tessik
