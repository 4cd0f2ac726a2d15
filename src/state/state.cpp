// The Atari800 state file writer.  The template's blocks are walked from the
// header to the end of the memory section and held in memory; the memory
// image is patched with the assembled bytes, the blocks are written back in
// the same order, and the rest of the template (the tail) is copied as is.
//
// Nothing of the emulator's state is interpreted: a block is known only by
// its size, which depends on the state version, the machine type and the
// optional-block flag of the header.
#include "state/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "context.h"
#include "output/placement.h"

namespace tessik {
namespace {

constexpr char kMagic[8] = {'A', 'T', 'A', 'R', 'I', '8', '0', '0'};
constexpr unsigned kTailChunk = 16384;

// Sizes of the blocks of the memory section.
constexpr size_t kLeadingBytesSize = 6;
constexpr size_t kMemoryImageSize = 65536;
constexpr size_t kAttributeMapSize = 65536;
constexpr size_t kExtraBlockSmall = 8192;
constexpr size_t kExtraBlockLarge = 16384;
constexpr size_t kLargeBlockSize = 278528;

// Positions of the memory image and the attribute map among the blocks of
// the memory section, which always begins with the leading bytes.
constexpr size_t kMemoryImageBlock = 1;
constexpr size_t kAttributeMapBlock = 2;

enum : uint8_t { ATTRIBUTE_ROM = 1, ATTRIBUTE_HARDWARE = 2 };

// The version block: a byte run, words, integers and (version 2) one byte.
struct VersionLayout {
  size_t bytes;
  size_t words;
  size_t ints;
  bool trailing_byte;
};

VersionLayout version_layout(uint8_t version) {
  if (version == 2) return {1855, 37, 41, true};
  return {14, 2, 3, false};
}

struct StateTemplate {
  uint8_t version = 0;
  uint8_t optional_block_flag = 0;
  uint8_t machine_flag = 0;  // 0 or 1
  uint8_t machine_type = 0;  // 0 to 4
  bool has_extra_blocks = false;
  std::array<int32_t, 4> machine_ints{};
  std::vector<uint8_t> version_bytes;
  std::vector<uint16_t> version_words;
  std::vector<int32_t> version_ints;
  uint8_t version_trailing_byte = 0;
  std::vector<std::vector<uint8_t>> memory_blocks;  // the present ones, in file order
  uint16_t final_word = 0;
};

// The sizes of the memory section's blocks that are present, in file order.
std::vector<size_t> memory_block_sizes(const StateTemplate& t) {
  std::vector<size_t> sizes{kLeadingBytesSize, kMemoryImageSize, kAttributeMapSize};
  const bool optional = t.optional_block_flag != 0;
  if (t.has_extra_blocks) {
    if (optional) sizes.push_back(kExtraBlockSmall);
    sizes.push_back(kExtraBlockSmall);
    if (optional) sizes.push_back(kExtraBlockLarge);
    sizes.push_back(kExtraBlockLarge);
  }
  if (t.machine_type == 2 || t.machine_type == 3) sizes.push_back(kLargeBlockSize);
  return sizes;
}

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
  OutputPlacement placement;
  GzFile gz;
  bool kept = false;
  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() {
    gz.close();
    if (!kept) discard_output(placement);
  }
};

bool same_file(const struct stat& a, const std::string& path) {
  struct stat b;
  return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A state written in place over its own template would truncate the template
// while its tail is still to be copied, so that is refused like an output
// that cannot be created.
bool open_output(PendingOutput& out, const std::string& output_path,
                 const std::string& template_path) {
  int fd = -1;
  if (!place_output(output_path, out.placement, fd)) return false;
  if (fd >= 0) {
    if ((out.gz.file = gzdopen(fd, "wb"))) return true;
    close(fd);
    discard_output(out.placement);
    out.placement.temp.clear();
  }
  if (out.placement.exists && same_file(out.placement.existing, template_path)) return false;
  out.gz.file = gzopen(output_path.c_str(), "wb");
  return out.gz.file != nullptr;
}

// The open template and output of one call.
struct StateIo {
  Context& ctx;
  gzFile in = nullptr;
  gzFile out = nullptr;
  // A word or integer array could not be moved in full: the run goes on as
  // far as it can, but the state is incomplete and is not kept.
  bool incomplete = false;
};

[[noreturn]] void fail_update(StateIo& io) {
  std::fputs("Error updating state file.\n", io.ctx.err);
  throw FatalError(-1);
}

// A template block must be delivered in full: a template cut short inside a
// block is as broken as one that ends before it.
bool read_exact(gzFile f, void* buffer, size_t size) {
  return gzread(f, buffer, unsigned(size)) == int(size);
}

bool write_exact(gzFile f, const void* buffer, size_t size) {
  return gzwrite(f, buffer, unsigned(size)) == int(size);
}

uint8_t read_state_byte(StateIo& io) {
  uint8_t b = 0;
  if (!read_exact(io.in, &b, 1)) fail_update(io);
  return b;
}

void write_state_byte(StateIo& io, uint8_t b) {
  if (!write_exact(io.out, &b, 1)) fail_update(io);
}

void read_block(StateIo& io, std::vector<uint8_t>& block, size_t size) {
  block.resize(size);
  if (!read_exact(io.in, block.data(), size)) fail_update(io);
}

// Writes the block and releases it.
void write_block(StateIo& io, std::vector<uint8_t>& block) {
  if (!write_exact(io.out, block.data(), block.size())) fail_update(io);
  std::vector<uint8_t>().swap(block);
}

// A failed word or integer skips the rest of its array with one message.
void array_failed(StateIo& io) {
  std::fputs("Error updating state file.\n", io.ctx.err);
  io.incomplete = true;
}

// Words and integers move one byte per gz call.
template <size_t N>
bool read_field(gzFile f, std::array<uint8_t, N>& bytes) {
  for (uint8_t& b : bytes)
    if (gzread(f, &b, 1) != 1) return false;
  return true;
}

template <size_t N>
bool write_field(gzFile f, const std::array<uint8_t, N>& bytes) {
  for (const uint8_t& b : bytes)
    if (gzwrite(f, &b, 1) != 1) return false;
  return true;
}

uint16_t decode_word(const std::array<uint8_t, 2>& b) { return uint16_t(b[0] | b[1] << 8); }

std::array<uint8_t, 2> encode_word(uint16_t w) { return {uint8_t(w), uint8_t(w >> 8)}; }

// Sign-magnitude, low byte first; bit 7 of the last byte is the sign.
int32_t decode_int(const std::array<uint8_t, 4>& b) {
  const int32_t magnitude =
      int32_t(uint32_t(b[3] & 0x7F) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
  return (b[3] & 0x80) ? -magnitude : magnitude;
}

// A negative zero read from the template comes back as plain zero.
std::array<uint8_t, 4> encode_int(int32_t v) {
  const uint32_t magnitude = v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v);
  return {uint8_t(magnitude), uint8_t(magnitude >> 8), uint8_t(magnitude >> 16),
          uint8_t((magnitude >> 24 & 0x7F) | (v < 0 ? 0x80 : 0))};
}

template <size_t N, typename T, typename Decode>
void read_fields(StateIo& io, T* values, size_t count, Decode decode) {
  std::array<uint8_t, N> bytes{};
  for (size_t i = 0; i < count; ++i) {
    if (!read_field(io.in, bytes)) return array_failed(io);
    values[i] = decode(bytes);
  }
}

template <typename T, typename Encode>
void write_fields(StateIo& io, const T* values, size_t count, Encode encode) {
  for (size_t i = 0; i < count; ++i)
    if (!write_field(io.out, encode(values[i]))) return array_failed(io);
}

void read_state_word(StateIo& io, uint16_t* words, size_t count) {
  read_fields<2>(io, words, count, decode_word);
}
void write_state_word(StateIo& io, const uint16_t* words, size_t count) {
  write_fields(io, words, count, encode_word);
}
void read_state_int(StateIo& io, int32_t* ints, size_t count) {
  read_fields<4>(io, ints, count, decode_int);
}
void write_state_int(StateIo& io, const int32_t* ints, size_t count) {
  write_fields(io, ints, count, encode_int);
}

void read_machine_block(StateIo& io, StateTemplate& t) {
  t.machine_flag = read_state_byte(io) != 0;
  const uint8_t type = read_state_byte(io);
  if (type <= 4) {
    t.machine_type = type;
    t.has_extra_blocks = type >= 1 && type <= 3;
  } else {
    std::fputs("Warning: Bad machine type in state save, defaulting to XL", io.ctx.err);
    t.machine_type = 1;
    t.has_extra_blocks = false;
  }
  read_state_int(io, t.machine_ints.data(), t.machine_ints.size());
}

void write_machine_block(StateIo& io, const StateTemplate& t) {
  write_state_byte(io, t.machine_flag);
  write_state_byte(io, t.machine_type);
  write_state_int(io, t.machine_ints.data(), t.machine_ints.size());
}

void read_version_block(StateIo& io, StateTemplate& t) {
  const VersionLayout layout = version_layout(t.version);
  read_block(io, t.version_bytes, layout.bytes);
  t.version_words.resize(layout.words);
  read_state_word(io, t.version_words.data(), layout.words);
  t.version_ints.resize(layout.ints);
  read_state_int(io, t.version_ints.data(), layout.ints);
  if (layout.trailing_byte) t.version_trailing_byte = read_state_byte(io);
}

void write_version_block(StateIo& io, StateTemplate& t) {
  write_block(io, t.version_bytes);
  write_state_word(io, t.version_words.data(), t.version_words.size());
  write_state_int(io, t.version_ints.data(), t.version_ints.size());
  if (version_layout(t.version).trailing_byte) write_state_byte(io, t.version_trailing_byte);
  t.version_words = {};
  t.version_ints = {};
}

void read_memory_section(StateIo& io, StateTemplate& t) {
  const std::vector<size_t> sizes = memory_block_sizes(t);
  t.memory_blocks.resize(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) read_block(io, t.memory_blocks[i], sizes[i]);
  read_state_word(io, &t.final_word, 1);
}

void write_memory_section(StateIo& io, StateTemplate& t) {
  for (std::vector<uint8_t>& block : t.memory_blocks) write_block(io, block);
  write_state_word(io, &t.final_word, 1);
}

// Only 1 and 2 have names; any other nonzero attribute is shown by number.
void print_compiling_warning(std::FILE* err, uint8_t attribute, uint32_t address) {
  char name[16];
  if (attribute == ATTRIBUTE_ROM)
    std::snprintf(name, sizeof name, "ROM");
  else if (attribute == ATTRIBUTE_HARDWARE)
    std::snprintf(name, sizeof name, "HARDWARE");
  else
    std::snprintf(name, sizeof name, "attribute %d", attribute);
  std::fprintf(err, "Warning: Compiling to %s at location %.4X\n", name, address);
}

// Every written address takes the assembled byte, whatever its attribute;
// an address outside ordinary memory warns once per byte.
void patch_memory(Context& ctx, StateTemplate& t) {
  std::vector<uint8_t>& image = t.memory_blocks[kMemoryImageBlock];
  const std::vector<uint8_t>& attributes = t.memory_blocks[kAttributeMapBlock];
  const MemorySnapshot& snapshot = *ctx.memory;
  for (uint32_t a = 0; a < kMemoryImageSize; ++a) {
    if (!snapshot.is_written(a)) continue;
    image[a] = snapshot.target_memory[a];
    if (attributes[a] != 0) print_compiling_warning(ctx.err, attributes[a], a);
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

// Header, machine block, version block and memory section, up to the final
// word.  A template missing any of it ends the run before an output exists.
void read_state_front(StateIo& io, StateTemplate& t) {
  read_machine_block(io, t);
  read_version_block(io, t);
  read_memory_section(io, t);
  if (io.incomplete) throw FatalError(-1);
}

void write_state_front(StateIo& io, StateTemplate& t) {
  write_state_byte(io, t.version);
  write_state_byte(io, t.optional_block_flag);
  write_machine_block(io, t);
  write_version_block(io, t);
  patch_memory(io.ctx, t);
  write_memory_section(io, t);
}

}  // namespace

int write_state_file(Context& ctx, const std::string& template_path, const std::string& output_path) {
  GzFile in(gzopen(ctx.sources.on_disk(template_path).c_str(), "rb"));
  if (!in.file) {
    std::fprintf(ctx.err, "Could not open template state file '%s'.", template_path.c_str());
    return 0;
  }
  char magic[sizeof kMagic];
  if (!read_exact(in.file, magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) {
    std::fprintf(ctx.err, "'%s' is not an Atari800 state file.", template_path.c_str());
    return 0;
  }
  StateTemplate t;
  if (!read_exact(in.file, &t.version, 1) || !read_exact(in.file, &t.optional_block_flag, 1)) {
    std::fprintf(ctx.err, "Couldn't read from state file '%s'.", template_path.c_str());
    return 0;
  }
  if (t.version != 2 && t.version != 3) {
    std::fprintf(ctx.err, "'%s' is an incompatible state file version [%d].\n",
                 template_path.c_str(), t.version);
    return 0;
  }
  StateIo io{ctx, in.file};
  read_state_front(io, t);

  PendingOutput out;
  if (!open_output(out, ctx.sources.on_disk(output_path), ctx.sources.on_disk(template_path))) {
    std::fprintf(ctx.err, "Could not open '%s' for state save.\n", output_path.c_str());
    return 0;
  }
  io.out = out.gz.file;
  if (!write_exact(io.out, kMagic, sizeof kMagic)) {
    std::fprintf(ctx.err, "Could not save to '%s'\n", output_path.c_str());
    return 0;
  }
  write_state_front(io, t);
  copy_state_tail(io);

  // gzclose writes the last compressed data: a full disk may show only here.
  io.out = nullptr;
  if (out.gz.close() != Z_OK) fail_update(io);
  if (io.incomplete) throw FatalError(-1);  // its message came with the array
  in.close();
  if (!commit_output(out.placement)) {
    std::fprintf(ctx.err, "Could not open '%s' for state save.\n", output_path.c_str());
    return 0;
  }
  out.kept = true;
  std::fprintf(ctx.err, "Created Atari800 state file '%s'\n", output_path.c_str());
  return 1;
}

}  // namespace tessik
