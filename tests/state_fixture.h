// Synthetic Atari800 state templates and an independent reader for the
// state files written from them.  The offsets here are worked out from the
// file layout on their own, not taken from the writer.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessik::test {

struct StateLayout {
  uint8_t version = 3;
  uint8_t optional_flag = 0;
  uint8_t machine_flag = 1;
  uint8_t machine_type = 1;
  size_t tail = 0;  // bytes after the final word
};

struct StateOffsets {
  size_t memory_image = 0;
  size_t attribute_map = 0;
  size_t final_word = 0;
  size_t front_end = 0;              // just past the final word
  std::vector<size_t> int_fields;    // first byte of every 32-bit integer
};

inline StateOffsets state_offsets(const StateLayout& l) {
  StateOffsets o;
  for (size_t i = 0; i < 4; ++i) o.int_fields.push_back(12 + 4 * i);
  // Version block at 28: version 2 holds 1855 bytes, 37 words, 41 integers
  // and a byte (2094 in all); version 3 holds 14 bytes, 2 words, 3 integers.
  const bool v2 = l.version == 2;
  const size_t first_int = v2 ? 28 + 1855 + 2 * 37 : 28 + 14 + 2 * 2;
  for (size_t i = 0; i < (v2 ? 41u : 3u); ++i) o.int_fields.push_back(first_int + 4 * i);
  const size_t memory_section = v2 ? 2122 : 58;
  o.memory_image = memory_section + 6;
  o.attribute_map = o.memory_image + 65536;
  const bool extra = l.machine_type >= 1 && l.machine_type <= 3;
  const bool large = l.machine_type == 2 || l.machine_type == 3;
  size_t extras = 0;
  if (extra) extras = l.optional_flag ? 2 * 8192 + 2 * 16384 : 8192 + 16384;
  o.final_word = o.attribute_map + 65536 + extras + (large ? 278528 : 0);
  o.front_end = o.final_word + 2;
  return o;
}

// Deterministic noise, so templates differ at every byte that matters.
struct Noise {
  uint32_t state;
  uint8_t next() {
    state = state * 1664525u + 1013904223u;
    return uint8_t(state >> 24);
  }
};

// A template with noise in every block, an all-zero attribute map, and a
// negative zero in every other 32-bit integer (the rest are noise, of both
// signs).  The tail is noise too.
inline std::vector<uint8_t> build_state_template(const StateLayout& l, uint32_t seed = 1) {
  const StateOffsets o = state_offsets(l);
  std::vector<uint8_t> t(o.front_end + l.tail);
  Noise noise{seed};
  for (uint8_t& b : t) b = noise.next();
  const char magic[] = "ATARI800";
  for (size_t i = 0; i < 8; ++i) t[i] = uint8_t(magic[i]);
  t[8] = l.version;
  t[9] = l.optional_flag;
  t[10] = l.machine_flag;
  t[11] = l.machine_type;
  for (size_t i = 0; i < o.int_fields.size(); i += 2) {
    const size_t at = o.int_fields[i];
    t[at] = t[at + 1] = t[at + 2] = 0;
    t[at + 3] = 0x80;
  }
  std::fill(t.begin() + long(o.attribute_map), t.begin() + long(o.attribute_map + 65536), 0);
  return t;
}

// What the writer must produce from `t` when the addresses in `written`
// were assembled with `value_of(address)`: the machine flag as 0 or 1, an
// out-of-table machine type as 1, negative zeros as zeros, the memory image
// patched; everything else as in the template.
template <typename Written>
std::vector<uint8_t> expected_state(std::vector<uint8_t> t, const StateLayout& l,
                                    const Written& written) {
  const StateOffsets o = state_offsets(l);
  t[10] = t[10] != 0;
  if (t[11] > 4) t[11] = 1;
  for (size_t at : o.int_fields)
    if (t[at] == 0 && t[at + 1] == 0 && t[at + 2] == 0 && t[at + 3] == 0x80) t[at + 3] = 0;
  for (auto [address, value] : written) t[o.memory_image + address] = value;
  return t;
}

inline std::vector<uint8_t> gzip_bytes(const std::vector<uint8_t>& data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The contents of a complete, well-formed gzip stream; nothing for anything
// else (plain data, a stream cut short, trailing bytes).
inline std::optional<std::vector<uint8_t>> gunzip_strict(const std::vector<uint8_t>& data) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  std::vector<uint8_t> out;
  uint8_t chunk[65536];
  int rc;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (rc == Z_OK);
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// "" when the two states agree, else where they first differ, so a failure
// names an offset instead of printing half a megabyte.
inline std::string state_difference(const std::vector<uint8_t>& got,
                                    const std::vector<uint8_t>& want) {
  const size_t common = std::min(got.size(), want.size());
  for (size_t i = 0; i < common; ++i)
    if (got[i] != want[i])
      return "offset " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " +
             std::to_string(want[i]);
  if (got.size() != want.size())
    return std::to_string(got.size()) + " bytes instead of " + std::to_string(want.size());
  return "";
}

}  // namespace tessik::test
