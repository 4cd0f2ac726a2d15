// Single-density DOS 2 disk images for the tests, held in memory: a blank
// formatted disk, files added and deleted the way the DOS does it, and an
// independent reader that walks the directory and the sector chains and
// checks the VTOC against them.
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

using Image = std::vector<uint8_t>;
using Bytes = std::vector<uint8_t>;

inline uint8_t* sector(Image& image, int n) { return &image[static_cast<size_t>(n - 1) * kSectorSize]; }
inline const uint8_t* sector(const Image& image, int n) { return &image[static_cast<size_t>(n - 1) * kSectorSize]; }
inline uint8_t* entry(Image& image, int e) { return sector(image, kFirstDirSector + e / 8) + 16 * (e % 8); }
inline const uint8_t* entry(const Image& image, int e) { return sector(image, kFirstDirSector + e / 8) + 16 * (e % 8); }

inline int word(const uint8_t* p) { return p[0] | p[1] << 8; }
inline void set_word(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8 & 0xFF);
}

inline int free_count(const Image& image) { return word(sector(image, kVtoc) + 3); }
inline void set_free_count(Image& image, int n) { set_word(sector(image, kVtoc) + 3, n); }

inline bool is_free(const Image& image, int s) {
  return s >= 0 && s < 720 && (sector(image, kVtoc)[10 + (s >> 3)] & (0x80 >> (s & 7)));
}
inline void mark(Image& image, int s, bool free) {
  uint8_t& b = sector(image, kVtoc)[10 + (s >> 3)];
  uint8_t bit = static_cast<uint8_t>(0x80 >> (s & 7));
  b = static_cast<uint8_t>(free ? b | bit : b & ~bit);
}
inline int bitmap_free(const Image& image) {
  int n = 0;
  for (int s = 0; s < 720; ++s) n += is_free(image, s);
  return n;
}

// A freshly formatted DOS 2.0S disk: sector 0 (which does not exist), the
// boot sectors 1-3, the VTOC and the directory in use; 720 has no bit.
inline Image blank_image() {
  Image image(static_cast<size_t>(kSectors) * kSectorSize, 0);
  uint8_t* vtoc = sector(image, kVtoc);
  vtoc[0] = 2;
  set_word(vtoc + 1, kBlankFree);
  set_word(vtoc + 3, kBlankFree);
  for (int s = 4; s < 720; ++s) mark(image, s, s < 360 || s > 368);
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
// free sectors one by one.  False, with the image unchanged, when it does
// not fit.  `name` is the 11-character disk name.
class StepByStepWriter {
 public:
  explicit StepByStepWriter(Image& image) : image_(image) {}

  bool write(const std::string& name, const Bytes& data) {
    int old_first = find_dir_entry(name);
    long free_sectors = free_count(image_);
    if (old_first >= 0)
      for (int s = old_first; s != 0 && s <= kSectors; s = next_of(sector(image_, s))) ++free_sectors;
    if (free_sectors * 125 < static_cast<long>(data.size())) return false;
    if (old_first < 0 && find_free_dir_entry() < 0) return false;
    if (old_first >= 0) remove_dos_file(name);
    int e = find_free_dir_entry();
    int first = find_free_sector();
    read_sector(kFirstDirSector + e / 8);
    uint8_t* ent = &buffer_[16 * (e % 8)];
    ent[0] = 0x42;
    set_word(ent + 1, static_cast<int>((data.size() + 124) / 125));
    set_word(ent + 3, first);
    for (int i = 0; i < 11; ++i) ent[5 + i] = static_cast<uint8_t>(name[i]);
    write_sector(kFirstDirSector + e / 8);
    size_t full = data.size() / 125, rest = data.size() % 125, at = 0;
    int s = 0;
    for (size_t i = 0; i < full; ++i, at += 125) {
      s = find_free_sector();
      allocate(s);
      int n = find_free_sector();
      std::copy_n(data.begin() + static_cast<long>(at), 125, buffer_.begin());
      buffer_[125] = static_cast<uint8_t>(e << 2 | (n >> 8 & 3));
      buffer_[126] = static_cast<uint8_t>(n & 0xFF);
      buffer_[127] = 125;
      write_sector(s);
    }
    if (rest != 0) {
      s = find_free_sector();
      allocate(s);
      std::copy_n(data.begin() + static_cast<long>(at), rest, buffer_.begin());
      buffer_[125] = static_cast<uint8_t>(e << 2);
      buffer_[126] = 0;
      buffer_[127] = static_cast<uint8_t>(rest);
      write_sector(s);
    } else if (full != 0) {
      buffer_[125] = static_cast<uint8_t>(e << 2);
      buffer_[126] = 0;
      write_sector(s);
    }
    return true;
  }

 private:
  static int next_of(const uint8_t* data) { return (data[125] & 3) << 8 | data[126]; }
  void read_sector(int n) { std::copy_n(sector(image_, n), kSectorSize, buffer_.begin()); }
  void write_sector(int n) { std::copy_n(buffer_.begin(), kSectorSize, sector(image_, n)); }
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
  int find_free_sector() const {
    for (int s = 0; s < 720; ++s)
      if (is_free(image_, s)) return s;
    return 0;
  }
  void allocate(int s) {
    mark(image_, s, false);
    set_free_count(image_, (free_count(image_) - 1) & 0xFFFF);
  }
  void release(int s) {
    mark(image_, s, true);
    set_free_count(image_, (free_count(image_) + 1) & 0xFFFF);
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
    for (int s = first; s != 0 && s <= kSectors;) {
      read_sector(s);
      int next = next_of(buffer_.data());
      buffer_.fill(0);
      write_sector(s);
      release(s);
      s = next;
    }
  }

  Image& image_;
  std::array<uint8_t, kSectorSize> buffer_{};
};

// Adds a file as the DOS does; the caller knows that it fits.
inline void add_file(Image& image, const std::string& name, const Bytes& data) {
  StepByStepWriter(image).write(name, data);
}

// The in-use entry numbers with their sectors, by following the chain.
inline std::vector<int> chain_of(const Image& image, int e) {
  std::vector<int> chain;
  std::set<int> seen;
  for (int s = word(entry(image, e) + 3); s >= 1 && s <= kSectors && seen.insert(s).second;) {
    chain.push_back(s);
    const uint8_t* d = sector(image, s);
    s = (d[125] & 3) << 8 | d[126];
  }
  return chain;
}

// The DOS's own delete: the entry keeps its name with the deleted flag, its
// sectors go back to the VTOC with their contents left as they were.
inline void delete_file(Image& image, int e) {
  entry(image, e)[0] = 0x80;
  for (int s : chain_of(image, e)) {
    mark(image, s, true);
    set_free_count(image, free_count(image) + 1);
  }
}

inline std::string entry_name(const Image& image, int e) {
  const uint8_t* ent = entry(image, e);
  return std::string(ent + 5, ent + 16);
}

// The entry number of the in-use file with `name`, or -1.
inline int find_file(const Image& image, const std::string& name) {
  int found = -1;
  for (int e = 0; e < kEntries && entry(image, e)[0] != 0; ++e)
    if (entry_in_use(entry(image, e)[0]) && entry_name(image, e) == name) found = e;
  return found;
}

// Reads the file of entry `e`; `problem` says what is wrong with it.
struct FileContents {
  Bytes data;
  std::vector<int> sectors;
  std::string problem;
};

inline FileContents read_file(const Image& image, int e) {
  FileContents file;
  const uint8_t* ent = entry(image, e);
  std::set<int> seen;
  auto fail = [&](const std::string& what, int s) {
    file.problem = "entry " + std::to_string(e) + " sector " + std::to_string(s) + ": " + what;
    return file;
  };
  for (int s = word(ent + 3);;) {
    if (s < 1 || s >= 720 || (s >= 360 && s <= 368)) return fail("not a data sector", s);
    if (!seen.insert(s).second) return fail("chain loops", s);
    if (is_free(image, s)) return fail("marked free", s);
    const uint8_t* d = sector(image, s);
    int next = (d[125] & 3) << 8 | d[126];
    int count = d[127];
    if (d[125] >> 2 != e) return fail("file number " + std::to_string(d[125] >> 2), s);
    bool only_sector = next == 0 && file.sectors.empty();
    if (count > 125 || (next != 0 && count != 125) || (count == 0 && !only_sector)) return fail("byte count", s);
    file.sectors.push_back(s);
    file.data.insert(file.data.end(), d, d + count);
    if (next == 0) break;
    s = next;
  }
  if (static_cast<int>(file.sectors.size()) != word(ent + 1)) return fail("sector count of the entry", 0);
  return file;
}

// "" when the image is sound: the boot sectors, the VTOC and the directory
// are in use, the free count agrees with the bitmap, every in-use file reads
// cleanly, and no two files share a sector.
inline std::string check_image(const Image& image) {
  for (int s = 0; s < 720; s = s == 3 ? 360 : s + 1) {
    if (s > 368) break;
    if (is_free(image, s)) return "system sector " + std::to_string(s) + " marked free";
  }
  if (free_count(image) != bitmap_free(image))
    return "free count " + std::to_string(free_count(image)) + ", bitmap " + std::to_string(bitmap_free(image));
  std::set<int> owned;
  for (int e = 0; e < kEntries && entry(image, e)[0] != 0; ++e) {
    if (!entry_in_use(entry(image, e)[0])) continue;
    FileContents file = read_file(image, e);
    if (!file.problem.empty()) return file.problem;
    for (int s : file.sectors)
      if (!owned.insert(s).second) return "sector " + std::to_string(s) + " shared";
  }
  return "";
}

}  // namespace tessik::test::dos2
