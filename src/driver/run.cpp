// The program's entry: banner, options, assembly, summary and outputs.
#include <cstdio>
#include <new>

#include "context.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "output/placement.h"
#include "state/state.h"
#include "xfd/boot_loader.h"
#include "xfd/xfd.h"

namespace tessik {

namespace {

// The source name with the extension of its file-name part replaced: only
// the part after the last "/" is cut at its first ".", so folders with dots
// in their names keep them.
std::string derived_name(const std::string& source, const char* extension) {
  size_t base = source.rfind('/');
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

// Before anything is written: a program that loads over the boot loader
// would overwrite it while it loads.
void check_room_for_boot_loader(Context& ctx) {
  int address = boot::first_store_into_loader(*ctx.memory);
  if (address < 0) return;
  fatal_errorf(ctx, "The program stores into %.4x, where the boot loader of "
                "--bootable runs (%.4x-%.4x); a bootable disk cannot load it", address,
                boot::LOADER_FIRST, boot::LOADER_LAST);
}

// --disk: a copy that fails ends the run with an error, unlike -x.
void copy_to_disk(Context& ctx) {
  const Settings& s = ctx.settings;
  DiskRequest request{s.disk_image, s.object_name, s.disk_file_name, density_named(s.new_disk),
                      s.bootable};
  if (write_disk_file(ctx, request) < 0)
    fatal_error(ctx, "Disk image '" + s.disk_image + "' not updated.");
}

int run(Context& ctx, int argc, char** argv) {
  int status = answer_early_options(scan_early_options(argc, argv), ctx.out, argv[0]);
  if (status >= 0) return status;
  inform(ctx, "Tessik %d.%.2d (A mostly Zelkor compatible 6502 cross-assembler)\n",
               kVersionMajor, kVersionMinor);
  status = read_options(ctx, argc, argv);
  if (status >= 0) return status;
  init_asm(ctx);
  assemble_file(ctx, ctx.settings.source_name);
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
  check_outputs(ctx, s.object_name, disk_images, state_name, s.template_name);
  if (s.bootable) check_room_for_boot_loader(ctx);
  write_object(ctx);
  if (disk_copy && write_xfd_file(ctx, s.xfd_name, s.object_name) < 0) warn(ctx, ".XFD image not updated.");
  if (!s.disk_image.empty()) copy_to_disk(ctx);
  if (s.state_output) {
    // Compared by identity too: another spelling of the template's path must
    // not let the output overwrite the template.
    if (same_file(ctx.sources.on_disk(state_name), ctx.sources.on_disk(s.template_name))) {
      say(ctx, "Error: template state file and save state file cannot be the same!\n");
      return 1;
    }
    write_state_file(ctx, s.template_name, state_name);
  }
  return 0;
}

}  // namespace

int run_main(int argc, char** argv, std::FILE* out, std::FILE* err, const RunFiles& files) {
  Context ctx;
  ctx.out = out;
  ctx.err = err;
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
