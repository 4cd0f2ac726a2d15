// The writers of the binary load file and the raw memory image.

#include <cstdio>
#include <string>
#include <vector>

#include "context.h"
#include "output/file_output.h"

namespace tessik {

namespace {

// The object file being written, through a temporary file where it can be.
struct ObjectOutput : FileOutput {
  ObjectOutput(Context& c, const std::string& shown_name)
      : FileOutput(c, shown_name, "Cannot open file for writing.", "Cannot write object file.") {}
};

void write_block(ObjectOutput& out, const MemorySnapshot& memory, uint32_t start, uint32_t length) {
  uint32_t end = start + length - 1;
  uint8_t header[4] = {uint8_t(start), uint8_t(start >> 8), uint8_t(end), uint8_t(end >> 8)};
  out.write(header, sizeof header);
  out.write(&memory.target_memory[start], length);
}

}  // namespace

void write_binary_file(Context& ctx, const std::string& name) {
  ObjectOutput out(ctx, name);
  static const uint8_t kMagic[2] = {0xFF, 0xFF};
  out.write(kMagic, 2);
  const MemorySnapshot& memory = *ctx.memory;
  for (const Segment& s : file_segments(memory, ctx.settings.segment_order)) {
    write_block(out, memory, s.start, s.length);
    inform(ctx, "    Block: %.4x-%.4x (%d bytes)\n", s.start, s.start + s.length - 1,
                 int(s.length));
  }
  out.commit();
  inform(ctx, "\nCompiled to binary file '%s'\n", name.c_str());
}

namespace {

// The first and the last written address; -1 for both when nothing was.
struct WrittenRange {
  int first = -1;
  int last = -1;
  uint32_t size() const { return first < 0 ? 0 : uint32_t(last - first + 1); }
};

WrittenRange written_range(const MemorySnapshot& memory) {
  WrittenRange range;
  for (uint32_t a = 0; a < 0x10000; ++a) {
    if (memory.is_written(a)) {
      if (range.first < 0) range.first = int(a);
      range.last = int(a);
    }
  }
  return range;
}

// The bytes of the written range, the fill byte at every address never
// written.  The snapshot is only read: the writers after this one (the
// disk copy, the state file) see it as the passes left it.
std::vector<uint8_t> filled_image(const MemorySnapshot& memory, const WrittenRange& range, uint8_t fill) {
  std::vector<uint8_t> image(range.size());
  for (uint32_t i = 0; i < range.size(); ++i) {
    uint32_t a = uint32_t(range.first) + i;
    image[i] = memory.is_written(a) ? memory.target_memory[a] : fill;
  }
  return image;
}

void announce_raw_image(Context& ctx, const WrittenRange& range, uint8_t fill) {
  if (fill != 0xFF) inform(ctx, "  Using $%.2x as fill byte\n", fill);
  inform(ctx, "Writing raw binary image:\n");
  inform(ctx, "  %.4x-%.4x\n", range.first, range.last);
}

void put_big_endian(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (24 - 8 * i));
}

[[noreturn]] void fail_cartridge_size(Context& ctx, const CartridgeType& type,
                                      const WrittenRange& range) {
  if (range.first < 0)
    fatal_errorf(ctx, "Cartridge type %d (%s) needs a raw image of %u bytes, but nothing was stored",
                 type.number, type.name, type.rom_size);
  fatal_errorf(ctx, "Cartridge type %d (%s) needs a raw image of %u bytes, not %u (%.4x-%.4x)", type.number,
               type.name, type.rom_size, range.size(), range.first, range.last);
}

// An image of the right size elsewhere in memory would be a ROM the
// machine never sees where the program was assembled for.
[[noreturn]] void fail_cartridge_place(Context& ctx, const CartridgeType& type, const WrittenRange& range) {
  fatal_errorf(ctx, "Cartridge type %d (%s) goes at %.4x-%.4x, not %.4x-%.4x", type.number, type.name,
               type.first, unsigned(type.first + type.rom_size - 1), range.first, range.last);
}

constexpr CartridgeType kCartridgeTypes[] = {
    {1, 0x2000, "standard 8 KB", 0xA000},
    {2, 0x4000, "standard 16 KB", 0x8000},
};

}  // namespace

void write_raw_image(Context& ctx, const std::string& name, uint8_t fill) {
  ObjectOutput out(ctx, name);
  const MemorySnapshot& memory = *ctx.memory;
  WrittenRange range = written_range(memory);
  if (range.first < 0) {
    out.commit();  // the file is created and stays empty
    say(ctx, "No image written\n");
    return;
  }
  announce_raw_image(ctx, range, fill);
  std::vector<uint8_t> image = filled_image(memory, range, fill);
  out.write(image.data(), image.size());
  out.commit();
  inform(ctx, "\nCompiled to binary file '%s'\n", name.c_str());
}

const CartridgeType* find_cartridge_type(int number) {
  for (const CartridgeType& type : kCartridgeTypes)
    if (type.number == number) return &type;
  return nullptr;
}

// The raw writer's lines describe the ROM as they would the raw image; a
// line with the header's facts follows, and the last line names the file a
// cartridge file.
void write_cartridge_file(Context& ctx, const std::string& name, uint8_t fill,
                          const CartridgeType& type) {
  const MemorySnapshot& memory = *ctx.memory;
  WrittenRange range = written_range(memory);
  if (range.size() != type.rom_size) fail_cartridge_size(ctx, type, range);
  if (range.first != type.first) fail_cartridge_place(ctx, type, range);
  ObjectOutput out(ctx, name);
  announce_raw_image(ctx, range, fill);
  std::vector<uint8_t> image = filled_image(memory, range, fill);
  const uint8_t* rom = image.data();
  uint32_t checksum = 0;
  for (uint32_t i = 0; i < type.rom_size; ++i) checksum += rom[i];
  inform(ctx, "  Cartridge type %d (%s), checksum %.8x\n", type.number, type.name,
               checksum);
  uint8_t header[16] = {'C', 'A', 'R', 'T'};
  put_big_endian(header + 4, uint32_t(type.number));
  put_big_endian(header + 8, checksum);
  out.write(header, sizeof header);
  out.write(rom, type.rom_size);
  out.commit();
  inform(ctx, "\nCompiled to cartridge file '%s'\n", name.c_str());
}

}  // namespace tessik
