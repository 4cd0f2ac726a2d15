// Synthetic Atari800 state templates and an independent reader for the
// state files written from them.  The offsets here are worked out from the
// file layout on their own, not taken from the writer.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessik::test {

// Which release wrote a version-2 state: they differ in the ANTIC and GTIA
// blocks.
enum class V2Release : uint8_t { R0_9_8, R0_9_9H, R0_9_9I, R0_9_9J, R1_0_0 };

struct StateLayout {
  uint8_t version = 3;
  uint8_t optional_flag = 0;  // the verbose flag: the ROM images of XL/XE machines
  uint8_t machine_flag = 1;   // the TV system
  uint8_t machine_type = 1;
  size_t tail = 0;  // bytes after the final word (after the emulator's sections, if any)
  V2Release v2_release = V2Release::R0_9_8;
  bool emulator_sections = false;  // GTIA, PIA, POKEY (and the devices) after the PC
  bool devices = false;            // with them, version 6 on: XEP80, MIO, Black Box, 1400XL present
  bool emulator_map = false;       // an attribute map like the emulator's, not all zeros
  int32_t cartridge = 0;           // version 4 on: 0 none, negative with a piggyback
  std::string cartridge_name = "games/star raiders.car";
  bool raw_flags = true;           // version 8 as written by 5.1.0 and later
  std::string drive_name = "Off";  // of every empty drive
  std::string disk{};              // mounted read-write in D1, when not empty
  uint32_t axlon = 0;              // 400/800, versions 5 and 6: bytes; 7 and 8: 16 KB banks
  uint32_t mosaic = 0;             // 400/800, versions 5 and 6: bytes; 7 and 8: 4 KB banks
  uint16_t ram = 0;                // versions 7 and 8, KB; 0: 48, 64 or 16 by machine
  bool compy_shop = false;         // versions 7 and 8, 320 KB
  uint8_t portb = 0xFF;
  bool mapram = false;
};

struct StateOffsets {
  size_t memory_image = 0;
  size_t attribute_map = 0;
  size_t final_word = 0;
  size_t front_end = 0;              // just past the final word
  std::vector<size_t> int_fields;    // first byte of every 32-bit integer of noise
};

// Deterministic noise, so templates differ at every byte that matters.
struct Noise {
  uint32_t state;
  uint8_t next() {
    state = state * 1664525u + 1013904223u;
    return uint8_t(state >> 24);
  }
};

// Appends a template field by field, or only counts when it has no output.
// Quiet templates have zeros where others have noise, and a ramp in the
// memory image, so that they compress.
class TemplateWriter {
 public:
  TemplateWriter(std::vector<uint8_t>* out, uint32_t seed, bool quiet)
      : out_(out), noise_{seed}, quiet_(quiet) {}
  size_t at() const { return at_; }
  void put(uint8_t b) {
    if (out_) out_->push_back(b);
    ++at_;
  }
  void noise(size_t n) {
    if (!out_) {
      at_ += n;
      return;
    }
    for (size_t i = 0; i < n; ++i) put(quiet_ ? 0 : noise_.next());
  }
  void word(uint16_t w) {
    put(uint8_t(w));
    put(uint8_t(w >> 8));
  }
  void value(int32_t v) {
    const uint32_t m = v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v);
    word(uint16_t(m));
    put(uint8_t(m >> 16));
    put(uint8_t((m >> 24 & 0x7F) | (v < 0 ? 0x80 : 0)));
  }
  // Integers of noise, every other one (the first included) a negative zero.
  void ints(size_t n) {
    for (size_t i = 0; i < n; ++i, ++ints_written_) {
      int_fields.push_back(at_);
      if (ints_written_ % 2 == 0) {
        value(0);
        if (out_) out_->back() = 0x80;
      } else {
        noise(4);
      }
    }
  }
  void name(const std::string& s) {
    word(uint16_t(s.size()));
    for (char c : s) put(uint8_t(c));
  }
  void image() {
    if (!out_ || !quiet_) return noise(65536);
    for (size_t a = 0; a < 65536; ++a) put(uint8_t(a * 7 + 3));
  }
  // All zeros, or like the emulator's: ROM above A000, hardware at D000-D7FF.
  void attribute_map(bool like_the_emulator) {
    for (size_t a = 0; a < 65536; ++a)
      put(!like_the_emulator || a < 0xA000 ? 0 : a >= 0xD000 && a < 0xD800 ? 2 : 1);
  }
  std::vector<size_t> int_fields;

 private:
  std::vector<uint8_t>* out_;
  Noise noise_;
  bool quiet_;
  size_t at_ = 0;
  size_t ints_written_ = 0;
};

// The machine table of versions 2 to 6.
inline bool machine_is_800(uint8_t code) { return code == 0 || code == 5; }
inline bool machine_has_xl_blocks(uint8_t code) {
  return code == 1 || code == 2 || code == 3 || (code >= 6 && code <= 9);
}
inline size_t machine_extended_memory(uint8_t code) {
  switch (code) {
    case 2:
    case 3: return 278528;
    case 7: return 540672;
    case 8: return 1064960;
    case 9: return 147456;
    default: return 0;
  }
}

// Versions 7 and 8: codes 0 400/800, 1 XL/XE, 2 5200; others are read as XL/XE.
inline bool new_machine_is_xl(uint8_t code) { return code == 1 || code > 2; }

// The ANTIC block of each version-2 release, and of every later version.
struct AnticSizes {
  size_t bytes, words, ints, trailing;
};
inline AnticSizes antic_sizes(const StateLayout& l) {
  if (l.version > 2 || l.v2_release >= V2Release::R0_9_9J) return {14, 2, 3, 0};
  if (l.v2_release == V2Release::R0_9_8) return {1855, 37, 41, 1};
  return {1603, 38, l.v2_release == V2Release::R0_9_9H ? 47u : 53u, 1};
}

inline void write_machine(TemplateWriter& w, const StateLayout& l) {
  w.put(l.machine_flag);
  w.put(l.machine_type);
  if (l.version <= 6) w.ints(4);
  else if (new_machine_is_xl(l.machine_type)) w.noise(6);
}

inline void write_cartridge(TemplateWriter& w, const StateLayout& l) {
  w.value(l.cartridge);
  if (l.cartridge == 0) return;
  const size_t raw = l.version == 8 && l.raw_flags;
  w.name(l.cartridge_name);
  w.ints((l.version >= 7) + raw);
  if (l.cartridge > 0) return;
  w.ints(1);
  w.name("piggyback.car");
  w.ints(1 + raw);
}

inline void write_drives(TemplateWriter& w, const StateLayout& l) {
  for (int drive = 0; drive < 8; ++drive) {
    const bool mounted = drive == 0 && !l.disk.empty();
    w.value(mounted ? 3 : 0);
    w.name(mounted ? l.disk : l.drive_name);
  }
}

inline void write_antic(TemplateWriter& w, const StateLayout& l) {
  const AnticSizes a = antic_sizes(l);
  w.noise(a.bytes + 2 * a.words);
  w.ints(a.ints);
  w.noise(a.trailing);
}

inline void write_image_and_map(TemplateWriter& w, const StateLayout& l, StateOffsets& o) {
  o.memory_image = w.at();
  w.image();
  o.attribute_map = w.at();
  w.attribute_map(l.emulator_map);
}

inline void write_rom_and_hidden_ram(TemplateWriter& w, const StateLayout& l) {
  w.noise((l.optional_flag ? 2 : 1) * 8192);
  w.noise((l.optional_flag ? 2 : 1) * 16384);
}

// Versions 2 to 6, from the CPU registers on.
inline void write_memory_v2(TemplateWriter& w, const StateLayout& l, StateOffsets& o) {
  w.noise(6);
  if (l.version >= 5 && machine_is_800(l.machine_type)) {
    for (auto [bytes, ints] : {std::pair{l.axlon, 3}, std::pair{l.mosaic, 2}}) {
      w.value(bytes != 0);
      if (bytes == 0) continue;
      w.ints(size_t(ints));
      w.value(int32_t(bytes));
      w.noise(bytes);
    }
  }
  write_image_and_map(w, l, o);
  if (machine_has_xl_blocks(l.machine_type)) write_rom_and_hidden_ram(w, l);
  w.noise(machine_extended_memory(l.machine_type));
}

// Versions 7 and 8, from the CPU registers on.
inline void write_memory_v7(TemplateWriter& w, const StateLayout& l, StateOffsets& o) {
  const bool xl = new_machine_is_xl(l.machine_type);
  const bool is_800 = l.machine_type == 0;
  w.noise(6);
  if (is_800) {
    w.value(int32_t(l.axlon));
    if (l.axlon) w.ints(2);
    w.noise(l.axlon * 16384);
    w.value(int32_t(l.mosaic));
    if (l.mosaic) w.ints(1);
    w.noise(l.mosaic * 4096);
  }
  const unsigned ram = l.ram ? l.ram : is_800 ? 48 : xl ? 64 : 16;
  const unsigned banks = ram > 64 ? (ram - 64) / 16 : 0;
  w.value(int32_t(std::min(ram, 64u)));
  write_image_and_map(w, l, o);
  if (xl) {
    write_rom_and_hidden_ram(w, l);
    w.noise(l.optional_flag ? 8192 : 0);  // the XEGS game ROM
  }
  w.value(int32_t(banks));
  if (ram == 320) w.value(l.compy_shop);
  w.put(l.portb);
  w.ints(1);
  if (ram > 64) w.noise((banks + 1) * 16384);
  const unsigned banking = l.portb & 0x30;
  const bool self_test = (l.portb & 0x81) == 0x01 && !(l.compy_shop && banking != 0x30);
  if ((ram == 128 || l.compy_shop) && (banking == 0x10 || banking == 0x20) && self_test)
    w.noise(2048);
  if (xl && ram > 20) {
    w.value(l.mapram);
    w.noise(l.mapram ? 2048 : 0);
  }
}

// GTIA, PIA and POKEY, and from version 6 on the devices, none present.
inline void write_emulator_sections(TemplateWriter& w, const StateLayout& l) {
  static const size_t v2_gtia[] = {1381, 114, 114, 56, 51};
  const size_t gtia = l.version == 2 ? v2_gtia[size_t(l.v2_release)] : l.version <= 6 ? 51 : 55;
  const size_t pia = l.version <= 6 ? 22 : l.version == 7 ? 6 : 30;
  w.noise(gtia + pia + 69);
  if (l.version < 6) return;
  w.value(l.devices);                                    // XEP80
  if (l.devices) w.noise(l.version == 6 ? 16166 : 8356);  // its state differs from 3.0.0 on
  w.noise(9);                                            // PBI
  if (!l.devices) {
    for (int device = 0; device < 3; ++device) w.value(0);  // MIO, Black Box, 1400XL
    return;
  }
  w.value(1);  // MIO: two names, its RAM size, an int, the RAM, a byte, an int
  w.name("mio.rom");
  w.name("mio.hd");
  w.value(1000);
  w.value(0);
  w.noise(1000 + 1);
  w.value(0);
  w.value(1);  // Black Box: two names, an int, 64 KB of RAM, a byte, an int, a byte
  w.name("bb.rom");
  w.name("bb.hd");
  w.value(0);
  w.noise(65536 + 1);
  w.value(0);
  w.noise(1);
  w.value(1);  // 1400XL: two ints, two names, 2 + 6 bytes, an int, 259 bytes, four ints
  w.value(0);
  w.value(0);
  w.name("xld.rom");
  w.name("");
  w.noise(8);
  w.value(0);
  w.noise(259);
  for (int i = 0; i < 4; ++i) w.value(0);
}

// Writes the template of `l` into `out`, or only measures it when `out` is
// null.
inline StateOffsets write_state_template(const StateLayout& l, std::vector<uint8_t>* out,
                                         uint32_t seed, bool quiet) {
  TemplateWriter w(out, seed, quiet);
  StateOffsets o;
  for (char c : std::string("ATARI800")) w.put(uint8_t(c));
  w.put(l.version);
  w.put(l.optional_flag);
  write_machine(w, l);
  if (l.version >= 4) {
    write_cartridge(w, l);
    write_drives(w, l);
  }
  write_antic(w, l);
  if (l.version <= 6)
    write_memory_v2(w, l, o);
  else
    write_memory_v7(w, l, o);
  o.final_word = w.at();
  w.noise(2);
  o.front_end = w.at();
  if (l.emulator_sections) write_emulator_sections(w, l);
  w.noise(l.tail);
  o.int_fields = std::move(w.int_fields);
  return o;
}

inline StateOffsets state_offsets(const StateLayout& l) {
  return write_state_template(l, nullptr, 0, false);
}

// A template with noise in every block (zeros when quiet), a negative zero
// in every other 32-bit integer of noise, and an all-zero attribute map
// unless the layout asks for the emulator's.  The tail is noise too.
inline std::vector<uint8_t> build_state_template(const StateLayout& l, uint32_t seed = 1,
                                                 bool quiet = false) {
  std::vector<uint8_t> t;
  write_state_template(l, &t, seed, quiet);
  return t;
}

// What the writer must produce from `t` when the addresses in `written`
// were assembled with `value_of(address)`: the memory image patched, an
// out-of-table machine type as 1 (XL), and in versions 2 and 3 the machine
// flag as 0 or 1 and negative zeros as zeros; everything else as in the
// template.
template <typename Written>
std::vector<uint8_t> expected_state(std::vector<uint8_t> t, const StateLayout& l,
                                    const Written& written) {
  const StateOffsets o = state_offsets(l);
  const bool legacy = l.version <= 3;
  if (legacy) t[10] = t[10] != 0;
  if (t[11] > (l.version <= 6 ? 9 : 2)) t[11] = 1;
  for (size_t at : o.int_fields)
    if (legacy && t[at] == 0 && t[at + 1] == 0 && t[at + 2] == 0 && t[at + 3] == 0x80) t[at + 3] = 0;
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
