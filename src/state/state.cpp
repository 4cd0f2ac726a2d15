// The Atari800 state file writer.  The template is walked from the header
// to the program counter after the memory section (see walk.h) and held in
// memory; the memory image is patched with the assembled bytes, the bytes
// are written back as they were, and the rest of the template (the tail) is
// copied as is.
//
// Nothing of the emulator's state is interpreted beyond what the walk needs
// to find each section's size.
#include "state/state.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "context.h"
#include "output/placement.h"
#include "platform/gzip.h"
#include "state/walk.h"

namespace tessik {
namespace {

constexpr char kMagic[8] = {'A', 'T', 'A', 'R', 'I', '8', '0', '0'};
constexpr unsigned kTailChunk = 16384;
constexpr size_t kMagicSize = sizeof kMagic;
constexpr size_t kHeaderSize = 10;
constexpr size_t kVersionAt = 8;
constexpr size_t kImageSize = 65536;

enum : uint8_t { ATTRIBUTE_ROM = 1, ATTRIBUTE_HARDWARE = 2 };

// A gz stream closed when it goes out of scope, also on a fatal unwind.
struct GzFile {
  gzFile file = nullptr;
  explicit GzFile(gzFile f = nullptr) : file(f) {}
  GzFile(const GzFile&) = delete;
  GzFile& operator=(const GzFile&) = delete;
  ~GzFile() { close(); }
  int close() {
    int result = file ? gzclose(file) : Z_OK;
    file = nullptr;
    return result;
  }
};

// The new state, written through a temporary file where it can be (see
// place_output): a state cut short by a full disk is never left under the
// output's name, and a template that is also the output is not truncated
// while it is still being read.
struct PendingOutput {
  PlacedOutput placed;
  GzFile gz;  // closed before the placement may remove the temporary file
};

// A state written in place over its own template would truncate the template
// while its tail is still to be copied, so that is refused like an output
// that cannot be created.
bool open_output(PendingOutput& out, const std::string& output_path,
                 const std::string& template_path) {
  std::FILE* file = nullptr;
  if (!out.placed.place(output_path, file)) return false;
  if (file) {
    if ((out.gz.file = platform::gzip_over(file, "wb"))) return true;
    out.placed.write_in_place();
  }
  const OutputPlacement& placement = out.placed.placement();
  if (placement.exists && same_file(placement.existing, template_path)) return false;
  out.gz.file = platform::open_gzip(output_path, "wb");
  return out.gz.file != nullptr;
}

// The open template and output of one call.
struct StateIo {
  Context& ctx;
  gzFile in = nullptr;
  gzFile out = nullptr;
};

[[noreturn]] void fail_update(StateIo& io) { fail_state_update(io.ctx); }

bool write_exact(gzFile f, const void* buffer, size_t size) {
  return gzwrite(f, buffer, unsigned(size)) == int(size);
}

// Only 1 and 2 have names; any other nonzero attribute is shown by number.
void print_compiling_warning(Context& ctx, uint8_t attribute, uint32_t address) {
  char name[16];
  if (attribute == ATTRIBUTE_ROM)
    std::snprintf(name, sizeof name, "ROM");
  else if (attribute == ATTRIBUTE_HARDWARE)
    std::snprintf(name, sizeof name, "HARDWARE");
  else
    std::snprintf(name, sizeof name, "attribute %d", attribute);
  writer_warning(ctx, "Warning: Compiling to %s at location %.4X\n", name, address);
}

// Every written address takes the assembled byte, whatever its attribute;
// an address outside ordinary memory warns once per byte.  The attribute map
// follows the image.
void patch_memory(Context& ctx, uint8_t* image) {
  const uint8_t* attributes = image + kImageSize;
  const MemorySnapshot& snapshot = *ctx.memory;
  for (uint32_t a = 0; a < kImageSize; ++a) {
    if (!snapshot.is_written(a)) continue;
    image[a] = snapshot.target_memory[a];
    if (attributes[a] != 0) print_compiling_warning(ctx, attributes[a], a);
  }
}

// A tail read that reports an error (a gzip template that is corrupt or cut
// short) or a tail write that fails ends the run like a failed block: the
// copy would otherwise be announced complete while it is not.  The gz reader
// takes a gzip stream cut short for a plain end of file, so its error state
// is asked once the copy has stopped.
void copy_state_tail(StateIo& io) {
  std::vector<uint8_t> buffer(kTailChunk);
  int n;
  do {
    n = gzread(io.in, buffer.data(), kTailChunk);
    if (n < 0) fail_update(io);
    if (n > 0 && !write_exact(io.out, buffer.data(), size_t(n))) fail_update(io);
  } while (n == int(kTailChunk));
  int read_error = Z_OK;
  gzerror(io.in, &read_error);
  if (read_error != Z_OK) fail_update(io);
}

// What a template that the walk refuses prints: %s is its path, %d its
// version.
const char* refusal(TemplateLayout layout) {
  switch (layout) {
    case TemplateLayout::UNKNOWN_VERSION: return "'%s' is an incompatible state file version [%d].\n";
    case TemplateLayout::AMBIGUOUS: return "'%s' fits more than one layout of state file version [%d].\n";
    case TemplateLayout::NO_LAYOUT: return "'%s' fits no layout of state file version [%d].\n";
    case TemplateLayout::FOUND: break;
  }
  return "";
}

// Walks the template as far as its program counter; a template that cannot
// be walked is refused with its message, before an output exists.
bool read_state_front(Context& ctx, const std::string& template_path, TemplateBytes& bytes,
                      size_t& memory_image) {
  if (!bytes.reach(kMagicSize) || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0) {
    say(ctx, "'%s' is not an Atari800 state file.", template_path.c_str());
    return false;
  }
  if (!bytes.reach(kHeaderSize)) {
    say(ctx, "Couldn't read from state file '%s'.", template_path.c_str());
    return false;
  }
  const TemplateLayout layout = walk_state_template(ctx, bytes, memory_image);
  if (layout == TemplateLayout::FOUND) return true;
  say(ctx, refusal(layout), template_path.c_str(), int(bytes.data()[kVersionAt]));
  return false;
}

// The template's bytes as walked, with the image patched, after the magic.
void write_state_front(StateIo& io, TemplateBytes& bytes, size_t memory_image) {
  patch_memory(io.ctx, bytes.data() + memory_image);
  if (!write_exact(io.out, bytes.data() + kMagicSize, bytes.size() - kMagicSize)) fail_update(io);
}

}  // namespace

int write_state_file(Context& ctx, const std::string& template_path, const std::string& output_path) {
  GzFile in(platform::open_gzip(ctx.sources.on_disk(template_path), "rb"));
  if (!in.file) {
    say(ctx, "Could not open template state file '%s'.", template_path.c_str());
    return 0;
  }
  TemplateBytes bytes(in.file);
  size_t memory_image = 0;
  if (!read_state_front(ctx, template_path, bytes, memory_image)) return 0;
  StateIo io{ctx, in.file};

  PendingOutput out;
  if (!open_output(out, ctx.sources.on_disk(output_path), ctx.sources.on_disk(template_path))) {
    const std::string message = "Could not open '" + output_path + "' for state save.\n";
    say(ctx, "%s", with_unresolved_reason(message, out.placed.placement()).c_str());
    return 0;
  }
  io.out = out.gz.file;
  if (!write_exact(io.out, kMagic, sizeof kMagic)) {
    say(ctx, "Could not save to '%s'\n", output_path.c_str());
    return 0;
  }
  write_state_front(io, bytes, memory_image);
  copy_state_tail(io);

  // gzclose writes the last compressed data: a full disk may show only here.
  io.out = nullptr;
  if (out.gz.close() != Z_OK) fail_update(io);
  in.close();
  if (!out.placed.commit()) {
    say(ctx, "Could not open '%s' for state save.\n", output_path.c_str());
    return 0;
  }
  inform(ctx, "Created Atari800 state file '%s'\n", output_path.c_str());
  return 1;
}

}  // namespace tessik
