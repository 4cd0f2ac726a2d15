// The memory snapshot, byte emission, the trace line, and the writers of the
// binary load file and the raw image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessik {

struct Context;

// The order of the segments in the binary load file (--segment-order).
enum class SegmentOrder { Address, Source };

struct MemorySnapshot {
  std::array<uint8_t, 65536> target_memory{};
  std::array<uint8_t, 8192> written_map{};  // bit 0x80 >> (a & 7) of byte a >> 3

  // The order of first stores, kept only while `keeps_store_order` is on
  // (--segment-order=source): the addresses, in store order, whose first
  // store found the address below unwritten.  The earliest first store into
  // a run of written addresses is always one of them (the byte below it is
  // either outside the run or was stored later), so these few entries order
  // the runs as the source first stored into them.
  bool keeps_store_order = false;
  std::vector<uint16_t> run_openers;

  bool is_written(uint32_t a) const { return written_map[a >> 3] & (0x80 >> (a & 7)); }
  void mark(uint32_t a) { written_map[a >> 3] |= uint8_t(0x80 >> (a & 7)); }
  // Called by whatever emits a byte, before it marks an address that was
  // not yet written.
  void record_first_store(uint16_t a) {
    if (keeps_store_order && (a == 0 || !is_written(a - 1u))) run_openers.push_back(a);
  }
  void clear() { target_memory.fill(0); written_map.fill(0); run_openers.clear(); }
};

// One segment of the binary load file: a maximal run of written addresses.
struct Segment {
  uint32_t start = 0;
  uint32_t length = 0;
};

// The segments in the order the object file holds them: ascending
// addresses, or (SegmentOrder::Source) ordered by the earliest first store
// into any byte of each segment.
std::vector<Segment> file_segments(const MemorySnapshot& memory, SegmentOrder order);

// The text of the current trace line (-v).  Holds at most 255 characters;
// further text is cut.
struct TraceLine {
  char text[256] = {};
  size_t length = 0;
  void clear() { length = 0; text[0] = 0; }
  void append(const char* s);
  void pad_to(size_t width);
  const char* c_str() const { return text; }
};

// Stores a byte at the location counter (unless .OPT NO OBJ), feeds the
// trace, and advances.
void put_byte(Context& ctx, uint8_t b);
// put_byte for each of `count` bytes.
void store_bytes(Context& ctx, const uint8_t* data, size_t count);
void trace_address(Context& ctx);
// Writes the binary load file with its segments in ctx.settings.segment_order.
void write_binary_file(Context& ctx, const std::string& name);
void write_raw_image(Context& ctx, const std::string& name, uint8_t fill);

// The cartridge types --car makes: the raw image is the whole ROM.
struct CartridgeType {
  int number;         // in the cartridge file's header
  uint32_t rom_size;  // bytes
  const char* name;
  uint16_t first;     // where the machine sees the ROM: it ends at $BFFF
};

// The type with this number; nullptr for a type --car does not make.
const CartridgeType* find_cartridge_type(int number);

// Writes the raw image (as write_raw_image does, with the same messages)
// inside a cartridge file: a 16-byte header ("CART", the type and the sum of
// the ROM bytes, both 32-bit big-endian, four zero bytes), then the ROM.  An
// image whose size or place is not the type's is an error, and nothing is
// written.
void write_cartridge_file(Context& ctx, const std::string& name, uint8_t fill,
                          const CartridgeType& type);

// After write_binary_file: one warning when the file sets the INIT vector
// ($02E2) to a routine that the file loads after the vector, so the loader
// would call it before it is there.
void warn_if_init_loads_late(Context& ctx);

}  // namespace tessik
