// The memory snapshot, byte emission, the trace line, and the writers of the
// binary load file and the raw image.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessik {

struct Context;

struct MemorySnapshot {
  std::array<uint8_t, 65536> target_memory{};
  std::array<uint8_t, 8192> written_map{};  // bit 0x80 >> (a & 7) of byte a >> 3

  bool is_written(uint32_t a) const { return written_map[a >> 3] & (0x80 >> (a & 7)); }
  void mark(uint32_t a) { written_map[a >> 3] |= uint8_t(0x80 >> (a & 7)); }
  void clear() { target_memory.fill(0); written_map.fill(0); }
};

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
void write_binary_file(Context& ctx, const std::string& name);
void write_raw_image(Context& ctx, const std::string& name, uint8_t fill);

}  // namespace tessik
