// DOS 2 disk images for the tests, held in memory: blank formatted disks of
// DOS 2.0S (single density), DOS 2.5 (enhanced density) and DOS 2.0D
// (double density), raw or as ATR images; files added and deleted the way
// the DOS does it; and an independent reader that walks the directory and
// the sector chains and checks the VTOC (and VTOC2) against them.
//
// Every function takes the image's Format last; without it the image is a
// raw single-density disk of 92160 bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tessik::test::dos2 {

constexpr int kSectorSize = 128;
constexpr int kSectors = 720;
constexpr int kVtoc = 360;
constexpr int kFirstDirSector = 361;
constexpr int kEntries = 64;
constexpr int kBlankFree = 707;  // 1-3 boot, 360-368 VTOC and directory, 720 outside the bitmap
constexpr int kVtoc2 = 1024;     // DOS 2.5

using Image = std::vector<uint8_t>;
using Bytes = std::vector<uint8_t>;

enum class Density { Single, Enhanced, Double };

// Where the sectors of an image lie.  An ATR has a 16-byte header and keeps
// the three boot sectors at 128 bytes in double density; a raw image gives
// every sector a slot of the sector size.
struct Format {
  Density density = Density::Single;
  bool atr = false;

  int sectors() const { return density == Density::Enhanced ? 1040 : 720; }
  int sector_size() const { return density == Density::Double ? 256 : 128; }
  int data_bytes() const { return sector_size() - 3; }
  int link() const { return sector_size() - 3; }  // file number and next sector, then the byte count
  int highest_bit() const { return density == Density::Enhanced ? 1023 : 719; }
  int blank_free() const { return density == Density::Enhanced ? 1010 : 707; }
  size_t header() const { return atr ? 16 : 0; }
  size_t boot_slot() const { return atr ? 128 : size_t(sector_size()); }
  size_t offset(int n) const {
    return n <= 3 ? header() + size_t(n - 1) * boot_slot()
                  : header() + 3 * boot_slot() + size_t(n - 4) * size_t(sector_size());
  }
  size_t bytes() const { return offset(sectors()) + size_t(sector_size()); }
  std::string label() const {
    const char* d = density == Density::Single ? "SingleDensity" : density == Density::Enhanced ? "Enhanced" : "Double";
    return std::string(atr ? "Atr" : "Raw") + d;
  }
};

// The six kinds of image the writer of --disk takes.
inline std::vector<Format> all_formats() {
  std::vector<Format> formats;
  for (Density d : {Density::Single, Density::Enhanced, Density::Double})
    for (bool atr : {false, true}) formats.push_back({d, atr});
  return formats;
}

inline uint8_t* sector(Image& image, int n, const Format& f = {}) { return &image[f.offset(n)]; }
inline const uint8_t* sector(const Image& image, int n, const Format& f = {}) { return &image[f.offset(n)]; }
inline uint8_t* entry(Image& image, int e, const Format& f = {}) {
  return sector(image, kFirstDirSector + e / 8, f) + 16 * (e % 8);
}
inline const uint8_t* entry(const Image& image, int e, const Format& f = {}) {
  return sector(image, kFirstDirSector + e / 8, f) + 16 * (e % 8);
}

inline int word(const uint8_t* p) { return p[0] | p[1] << 8; }
inline void set_word(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8 & 0xFF);
}

// The VTOC's count (sectors 0-719), VTOC2's (720-1023), and their sum.
inline int low_free_count(const Image& image, const Format& f = {}) { return word(sector(image, kVtoc, f) + 3); }
inline int high_free_count(const Image& image, const Format& f = {}) {
  return f.density == Density::Enhanced ? word(sector(image, kVtoc2, f) + 122) : 0;
}
inline int free_count(const Image& image, const Format& f = {}) {
  return low_free_count(image, f) + high_free_count(image, f);
}
inline void set_free_count(Image& image, int n, const Format& f = {}) { set_word(sector(image, kVtoc, f) + 3, n); }

// The bit of sector s in the VTOC (0-719) or in VTOC2 (48-1023).
inline bool vtoc_bit(const Image& image, int s, const Format& f = {}) {
  return s >= 0 && s < 720 && (sector(image, kVtoc, f)[10 + (s >> 3)] & (0x80 >> (s & 7)));
}
inline bool vtoc2_bit(const Image& image, int s, const Format& f) {
  return f.density == Density::Enhanced && s >= 48 && s <= 1023 &&
         (sector(image, kVtoc2, f)[(s >> 3) - 6] & (0x80 >> (s & 7)));
}

// Free by the bitmap that DOS 2.5 itself counts: VTOC2 above 719.
inline bool is_free(const Image& image, int s, const Format& f = {}) {
  return s < 720 ? vtoc_bit(image, s, f) : vtoc2_bit(image, s, f);
}

// Sets or clears the bit of sector s in every bitmap that maps it.
inline void mark(Image& image, int s, bool free, const Format& f = {}) {
  auto set = [&](uint8_t& b) {
    auto bit = static_cast<uint8_t>(0x80 >> (s & 7));
    b = static_cast<uint8_t>(free ? b | bit : b & ~bit);
  };
  if (s >= 0 && s < 720) set(sector(image, kVtoc, f)[10 + (s >> 3)]);
  if (f.density == Density::Enhanced && s >= 48 && s <= 1023) set(sector(image, kVtoc2, f)[(s >> 3) - 6]);
}

inline int bitmap_free(const Image& image, int from, int to, const Format& f) {
  int n = 0;
  for (int s = from; s <= to; ++s) n += is_free(image, s, f);
  return n;
}
inline int bitmap_free(const Image& image, const Format& f = {}) { return bitmap_free(image, 0, f.highest_bit(), f); }

// A freshly formatted disk: sector 0 (which does not exist), the boot
// sectors 1-3, the VTOC and the directory in use; 720 has no bit in single
// and double density and is kept in use by DOS 2.5, whose VTOC2 in sector
// 1024 maps 720-1023 and repeats the VTOC's bits of 48-719.
inline Image blank_image(const Format& f = {}) {
  Image image(f.bytes(), 0);
  if (f.atr) {
    size_t paragraphs = (f.bytes() - 16) / 16;
    image[0] = 0x96;
    image[1] = 0x02;
    set_word(&image[2], int(paragraphs & 0xFFFF));
    set_word(&image[4], f.sector_size());
    image[6] = static_cast<uint8_t>(paragraphs >> 16);
  }
  uint8_t* vtoc = sector(image, kVtoc, f);
  vtoc[0] = 2;
  set_word(vtoc + 1, f.blank_free());
  set_word(vtoc + 3, kBlankFree);
  for (int s = 4; s <= f.highest_bit(); ++s) mark(image, s, (s < 360 || s > 368) && s != 720, f);
  if (f.density == Density::Enhanced) set_word(sector(image, kVtoc2, f) + 122, f.blank_free() - kBlankFree);
  return image;
}

// Bytes 0, 1, 2 ... shifted by `seed`, so that files and sectors differ.
inline Bytes pattern(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}

inline bool entry_in_use(uint8_t flag) { return flag != 0 && !(flag & 0x80); }

// The DOS's own write of a file, one step after another over one sector
// buffer, as a reference for images that are sound: removal of every entry of
// the name and of the last one's chain, the first free entry, the lowest
// free sectors one by one; on DOS 2.5 a file that reaches above sector 719
// gets the flags $03.  False, with the image unchanged, when it does not
// fit.  `name` is the 11-character disk name.
class StepByStepWriter {
 public:
  explicit StepByStepWriter(Image& image, const Format& f = {}) : image_(image), f_(f) {}

  bool write(const std::string& name, const Bytes& data) {
    const size_t per = size_t(f_.data_bytes());
    const int link = f_.link();
    int old_first = find_dir_entry(name);
    long free_sectors = free_count(image_, f_);
    if (old_first >= 0)
      for (int s = old_first; s != 0 && s <= f_.sectors(); s = next_of(sector(image_, s, f_))) ++free_sectors;
    if (free_sectors * long(per) < static_cast<long>(data.size())) return false;
    if (old_first < 0 && find_free_dir_entry() < 0) return false;
    if (old_first >= 0) remove_dos_file(name);
    int e = find_free_dir_entry();
    int first = find_free_sector();
    int sectors = static_cast<int>((data.size() + per - 1) / per);
    read_sector(kFirstDirSector + e / 8);
    uint8_t* ent = &buffer_[16 * (e % 8)];
    ent[0] = nth_free_sector(sectors) > 719 ? 0x03 : 0x42;
    set_word(ent + 1, sectors);
    set_word(ent + 3, first);
    for (int i = 0; i < 11; ++i) ent[5 + i] = static_cast<uint8_t>(name[i]);
    write_sector(kFirstDirSector + e / 8);
    size_t full = data.size() / per, rest = data.size() % per, at = 0;
    int s = 0;
    for (size_t i = 0; i < full; ++i, at += per) {
      s = find_free_sector();
      allocate(s);
      int n = find_free_sector();
      std::copy_n(data.begin() + static_cast<long>(at), per, buffer_.begin());
      buffer_[link] = static_cast<uint8_t>(e << 2 | (n >> 8 & 3));
      buffer_[link + 1] = static_cast<uint8_t>(n & 0xFF);
      buffer_[link + 2] = static_cast<uint8_t>(per);
      write_sector(s);
    }
    if (rest != 0) {
      s = find_free_sector();
      allocate(s);
      std::copy_n(data.begin() + static_cast<long>(at), rest, buffer_.begin());
      buffer_[link] = static_cast<uint8_t>(e << 2);
      buffer_[link + 1] = 0;
      buffer_[link + 2] = static_cast<uint8_t>(rest);
      write_sector(s);
    } else if (full != 0) {
      buffer_[link] = static_cast<uint8_t>(e << 2);
      buffer_[link + 1] = 0;
      write_sector(s);
    }
    return true;
  }

 private:
  int next_of(const uint8_t* data) const { return (data[f_.link()] & 3) << 8 | data[f_.link() + 1]; }
  size_t length(int n) const { return n <= 3 ? 128 : size_t(f_.sector_size()); }
  void read_sector(int n) { std::copy_n(sector(image_, n, f_), length(n), buffer_.begin()); }
  void write_sector(int n) { std::copy_n(buffer_.begin(), length(n), sector(image_, n, f_)); }
  static bool names_equal(const uint8_t* ent, const std::string& name) {
    return std::equal(name.begin(), name.end(), ent + 5);
  }

  int find_dir_entry(const std::string& name) {
    int found = -1;
    for (int e = 0; e < kEntries; ++e) {
      if (e % 8 == 0) read_sector(kFirstDirSector + e / 8);
      const uint8_t* ent = &buffer_[16 * (e % 8)];
      if (ent[0] == 0) break;
      if (entry_in_use(ent[0]) && names_equal(ent, name)) found = word(ent + 3);
    }
    return found;
  }
  int find_free_dir_entry() {
    for (int e = 0; e < kEntries; ++e) {
      if (e % 8 == 0) read_sector(kFirstDirSector + e / 8);
      if (!entry_in_use(buffer_[16 * (e % 8)])) return e;
    }
    return -1;
  }
  int find_free_sector() const { return nth_free_sector(1); }
  int nth_free_sector(int n) const {
    for (int s = 0; s <= f_.highest_bit(); ++s)
      if (is_free(image_, s, f_) && --n <= 0) return s;
    return 0;
  }
  void count(int s, int delta) {
    uint8_t* c = s < 720 ? sector(image_, kVtoc, f_) + 3 : sector(image_, kVtoc2, f_) + 122;
    set_word(c, (word(c) + delta) & 0xFFFF);
  }
  void allocate(int s) {
    mark(image_, s, false, f_);
    count(s, -1);
  }
  void release(int s) {
    mark(image_, s, true, f_);
    count(s, +1);
  }
  void remove_dos_file(const std::string& name) {
    int first = 0;
    for (int e = 0; e < kEntries; ++e) {
      if (e % 8 == 0) read_sector(kFirstDirSector + e / 8);
      uint8_t* ent = &buffer_[16 * (e % 8)];
      if (ent[0] == 0) break;
      if (!entry_in_use(ent[0]) || !names_equal(ent, name)) continue;
      first = word(ent + 3);
      std::fill(ent, ent + 16, 0);
      ent[0] = 0x80;
      write_sector(kFirstDirSector + e / 8);
    }
    for (int s = first; s != 0 && s <= f_.sectors();) {
      read_sector(s);
      int next = next_of(buffer_.data());
      buffer_.fill(0);
      write_sector(s);
      release(s);
      s = next;
    }
  }

  Image& image_;
  Format f_;
  std::array<uint8_t, 256> buffer_{};
};

// Adds a file as the DOS does; the caller knows that it fits.
inline void add_file(Image& image, const std::string& name, const Bytes& data, const Format& f = {}) {
  StepByStepWriter(image, f).write(name, data);
}

inline int next_sector(const uint8_t* d, const Format& f) { return (d[f.link()] & 3) << 8 | d[f.link() + 1]; }

// The in-use entry numbers with their sectors, by following the chain.
inline std::vector<int> chain_of(const Image& image, int e, const Format& f = {}) {
  std::vector<int> chain;
  std::set<int> seen;
  for (int s = word(entry(image, e, f) + 3); s >= 1 && s <= f.sectors() && seen.insert(s).second;) {
    chain.push_back(s);
    s = next_sector(sector(image, s, f), f);
  }
  return chain;
}

// The DOS's own delete: the entry keeps its name with the deleted flag, its
// sectors go back to the VTOC with their contents left as they were.
inline void delete_file(Image& image, int e, const Format& f = {}) {
  entry(image, e, f)[0] = 0x80;
  for (int s : chain_of(image, e, f)) {
    mark(image, s, true, f);
    uint8_t* c = s < 720 ? sector(image, kVtoc, f) + 3 : sector(image, kVtoc2, f) + 122;
    set_word(c, word(c) + 1);
  }
}

inline std::string entry_name(const Image& image, int e, const Format& f = {}) {
  const uint8_t* ent = entry(image, e, f);
  return std::string(ent + 5, ent + 16);
}

// The entry number of the in-use file with `name`, or -1.
inline int find_file(const Image& image, const std::string& name, const Format& f = {}) {
  int found = -1;
  for (int e = 0; e < kEntries && entry(image, e, f)[0] != 0; ++e)
    if (entry_in_use(entry(image, e, f)[0]) && entry_name(image, e, f) == name) found = e;
  return found;
}

// Reads the file of entry `e`; `problem` says what is wrong with it.
struct FileContents {
  Bytes data;
  std::vector<int> sectors;
  std::string problem;
};

inline bool is_system_sector(int s) { return s <= 3 || (s >= 360 && s <= 368); }

inline FileContents read_file(const Image& image, int e, const Format& f = {}) {
  FileContents file;
  const uint8_t* ent = entry(image, e, f);
  std::set<int> seen;
  auto fail = [&](const std::string& what, int s) {
    file.problem = "entry " + std::to_string(e) + " sector " + std::to_string(s) + ": " + what;
    return file;
  };
  int highest = 0;
  for (int s = word(ent + 3);;) {
    if (s < 1 || s > f.highest_bit() || is_system_sector(s))
      return fail("not a data sector", s);
    if (!seen.insert(s).second) return fail("chain loops", s);
    if (is_free(image, s, f)) return fail("marked free", s);
    const uint8_t* d = sector(image, s, f);
    int next = next_sector(d, f);
    int count = d[f.link() + 2];
    if (d[f.link()] >> 2 != e) return fail("file number " + std::to_string(d[f.link()] >> 2), s);
    bool only_sector = next == 0 && file.sectors.empty();
    if (count > f.data_bytes() || (next != 0 && count != f.data_bytes()) || (count == 0 && !only_sector))
      return fail("byte count", s);
    file.sectors.push_back(s);
    file.data.insert(file.data.end(), d, d + count);
    highest = std::max(highest, s);
    if (next == 0) break;
    s = next;
  }
  if (static_cast<int>(file.sectors.size()) != word(ent + 1)) return fail("sector count of the entry", 0);
  // DOS 2.0 must not see a file that reaches where it cannot read.
  if ((highest > 719) == bool(ent[0] & 0x40)) return fail("flags " + std::to_string(ent[0]), 0);
  return file;
}

// "" when the header of an ATR says what the image holds.
inline std::string check_header(const Image& image, const Format& f) {
  if (image.size() != f.bytes()) return "image of " + std::to_string(image.size()) + " bytes";
  if (!f.atr) return "";
  if (image[0] != 0x96 || image[1] != 0x02) return "no ATR magic";
  if ((size_t(word(&image[2])) | size_t(image[6]) << 16) * 16 + 16 != image.size()) return "ATR paragraphs";
  if (word(&image[4]) != f.sector_size()) return "ATR sector size";
  return "";
}

// "" when the bitmaps agree with their counts and with each other.
inline std::string check_vtoc(const Image& image, const Format& f) {
  const uint8_t* vtoc = sector(image, kVtoc, f);
  if (vtoc[0] != 2 || word(vtoc + 1) != f.blank_free()) return "not a DOS 2 VTOC";
  for (int s = 0; s < 720; s = s == 3 ? 360 : s + 1) {
    if (s > 368) break;
    if (vtoc_bit(image, s, f)) return "system sector " + std::to_string(s) + " marked free";
  }
  int low = bitmap_free(image, 0, 719, f);
  if (low_free_count(image, f) != low)
    return "free count " + std::to_string(low_free_count(image, f)) + ", bitmap " + std::to_string(low);
  if (f.density != Density::Enhanced) return "";
  for (int s = 48; s < 720; ++s)
    if (vtoc_bit(image, s, f) != vtoc2_bit(image, s, f)) return "VTOC2 differs from the VTOC at " + std::to_string(s);
  int high = bitmap_free(image, 720, 1023, f);
  if (high_free_count(image, f) != high)
    return "VTOC2 free count " + std::to_string(high_free_count(image, f)) + ", bitmap " + std::to_string(high);
  return "";
}

// "" when the image is sound: the header fits, the boot sectors, the VTOC
// and the directory are in use, the free counts agree with the bitmaps,
// every in-use file reads cleanly, and no two files share a sector.
inline std::string check_image(const Image& image, const Format& f = {}) {
  std::string problem = check_header(image, f);
  if (problem.empty()) problem = check_vtoc(image, f);
  if (!problem.empty()) return problem;
  std::set<int> owned;
  for (int e = 0; e < kEntries && entry(image, e, f)[0] != 0; ++e) {
    if (!entry_in_use(entry(image, e, f)[0])) continue;
    FileContents file = read_file(image, e, f);
    if (!file.problem.empty()) return file.problem;
    for (int s : file.sectors)
      if (!owned.insert(s).second) return "sector " + std::to_string(s) + " shared";
  }
  return "";
}

}  // namespace tessik::test::dos2
