// Sector-level access to a DOS 2 disk image of any density: the open image,
// its geometry, its one sector buffer, the VTOC (and DOS 2.5's VTOC2) and
// the layout of directory entries and data sectors.  Internal to the disk
// image writer.
//
// The three file systems share one layout and differ only where noted:
//
//   DOS 2.0S, single density: 720 sectors of 128 bytes.
//   DOS 2.5, enhanced density: 1040 sectors of 128 bytes.
//   DOS 2.0D, double density: 720 sectors of 256 bytes, except the three
//     boot sectors, which are 128 bytes (an ATR stores them so; a raw image
//     gives each a 256-byte slot of which only the first half counts).
//
//   Sectors 1-3 boot record; never given to a file.
//   Sector 360  VTOC.  Byte 0 DOS code (2), bytes 1-2 total data sectors
//     (707; 1010 for DOS 2.5), bytes 3-4 free sectors, bytes 10-99 bitmap of
//     sectors 0-719: sector s is bit 0x80 >> (s & 7) of byte 10 + (s >> 3),
//     set when free.  Sector 0 does not exist and 720 has no bit, so DOS
//     2.0S and 2.0D use 707 sectors: 4-359 and 369-719.  In double density
//     the VTOC is a 256-byte sector whose bytes past 99 are unused.
//   Sectors 361-368  directory: 8 entries of 16 bytes per sector, in the
//     first 128 bytes of the sector in every density (entry e in sector
//     361 + e / 8 at byte 16 * (e % 8)).  Byte 0 flags ($00 never used, no
//     entry after it counts; bit 7 deleted; bit 6 in use; bit 5 locked;
//     bit 1 made by DOS 2; bit 0 open for output), 1-2 sector count, 3-4
//     first sector, 5-12 name and 13-15 extension, space padded.
//   Data sectors: the last three bytes are the link.  The first of them
//     holds the file number (the directory entry number, 0-63) in bits 7-2
//     and bits 9-8 of the next sector, the second bits 7-0 of the next
//     sector (0 ends the file), the third the count of data bytes.  So a
//     sector carries 125 data bytes (253 in double density).
//   DOS 2.5 only: sector 1024 is VTOC2.  Bytes 0-83 repeat the bitmap of
//     sectors 48-719 (VTOC bytes 16-99), bytes 84-121 map sectors 720-1023
//     by the same rule (sector s is byte (s >> 3) - 6), bytes 122-123 count
//     the free sectors above 719.  The VTOC's own free count covers sectors
//     0-719 only, so that DOS 2.0 reading the disk sees a sound VTOC; DOS
//     2.5 shows the sum.  A freshly formatted disk keeps sector 720 in use
//     as DOS 2.0S does, and 1024-1040 have no bit: 707 + 303 = 1010 free.
//     A file that uses any sector above 719 gets the flags $03 (made by
//     DOS 2, open for output, not in use) instead of $42, so that DOS 2.0,
//     which cannot reach those sectors, does not see it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "xfd/xfd.h"

namespace tessik::xfd {

constexpr int BOOT_SECTORS = 3;
constexpr int BOOT_SECTOR_SIZE = 128;
constexpr int MAX_SECTOR_SIZE = 256;
constexpr long ATR_HEADER_SIZE = 16;
constexpr int LINK_BYTES = 3;

constexpr int VTOC_SECTOR = 360;
constexpr int FIRST_DIR_SECTOR = 361;
constexpr int DIR_SECTORS = 8;
constexpr int ENTRIES_PER_SECTOR = 8;
constexpr int DIR_ENTRIES = DIR_SECTORS * ENTRIES_PER_SECTOR;
constexpr int ENTRY_SIZE = 16;
constexpr int DOS_NAME_LENGTH = 11;
constexpr int VTOC2_SECTOR = 1024;

// Directory entry flag bits.
constexpr uint8_t FLAG_NEVER_USED = 0x00;
constexpr uint8_t FLAG_LOCKED = 0x20;
constexpr uint8_t FLAG_DELETED = 0x80;
constexpr uint8_t FLAG_NEW_FILE = 0x42;       // in use, written by DOS 2
constexpr uint8_t FLAG_NEW_HIGH_FILE = 0x03;  // DOS 2.5: uses sectors above 719

// Offsets inside a directory entry, the VTOC and VTOC2.
constexpr int ENTRY_SECTOR_TOTAL = 1;
constexpr int ENTRY_FIRST_SECTOR = 3;
constexpr int ENTRY_NAME = 5;
constexpr int VTOC_DOS_CODE = 0;
constexpr int VTOC_TOTAL = 1;
constexpr int VTOC_FREE_COUNT = 3;
constexpr int VTOC_BITMAP = 10;
constexpr int VTOC_SECTORS_MAPPED = 720;  // bytes 10 to 99: sectors 0 to 719
constexpr int VTOC2_FIRST_SECTOR = 48;    // the first sector VTOC2 maps
constexpr int VTOC2_LAST_SECTOR = 1023;
constexpr int VTOC2_FREE_COUNT = 122;
constexpr uint8_t DOS2_CODE = 2;

struct Geometry {
  Density density = Density::Single;
  bool atr = false;
  int sector_count = 720;
  int sector_size = 128;  // of sectors 4 on
  long header = 0;        // bytes before sector 1
  int boot_slot = 128;    // bytes each of sectors 1-3 takes in the file

  int data_bytes() const { return sector_size - LINK_BYTES; }
  int link_high() const { return sector_size - 3; }  // file number << 2 | bits 9-8 of the next
  int link_low() const { return sector_size - 2; }
  int byte_count() const { return sector_size - 1; }
  bool has_vtoc2() const { return density == Density::Enhanced; }
  long image_length() const { return header + BOOT_SECTORS * boot_slot + long(sector_count - BOOT_SECTORS) * sector_size; }
};

// The geometry of each density, as a raw image or as an ATR.
Geometry geometry_of(Density density, bool atr);

using SectorBuffer = std::array<uint8_t, MAX_SECTOR_SIZE>;

// The working state of one update of an image.
struct Disk {
  std::FILE* file = nullptr;
  Geometry geometry;
  SectorBuffer sector_buffer{};
  SectorBuffer vtoc_buffer{};
  SectorBuffer vtoc2_buffer{};
  bool io_failed = false;  // a seek, read or write went wrong
};

// The length of an open file, or -1.
long stream_length(std::FILE* f);

// The bytes sector `n` holds: 128 for the boot sectors, else the sector size.
int sector_length(const Geometry& g, int n);

// Where sector `n` begins in the image file.
long sector_offset(const Geometry& g, int n);

// Moves sector `n` (1 to sector_count) between the image and `buffer`;
// other numbers do nothing.
void read_sector(Disk& disk, int n, SectorBuffer& buffer);
void write_sector(Disk& disk, int n, const SectorBuffer& buffer);
inline void read_sector(Disk& disk, int n) { read_sector(disk, n, disk.sector_buffer); }
inline void write_sector(Disk& disk, int n) { write_sector(disk, n, disk.sector_buffer); }

// Reads the VTOC (and VTOC2) into their buffers.
void read_vtoc(Disk& disk);

// The VTOC as held in its buffers.  A sector that two bitmaps map is free
// only when both say so.
int free_count(const Disk& disk);
bool has_bitmap_bit(const Disk& disk, int sector);
bool is_marked_free(const Disk& disk, int sector);

// The boot sectors, the VTOC, the directory and VTOC2 are never given to a
// file, whatever a damaged bitmap or chain says; sectors without a bitmap
// bit (0, 720 in single and double density, 1024 on) have no sound state.
bool is_data_sector(const Disk& disk, int sector);

// Change one sector's bits and its free count, and write the VTOC at once.
void allocate_sector(Disk& disk, int sector);
void release_sector(Disk& disk, int sector);

inline int get_word(const uint8_t* p) { return p[0] | p[1] << 8; }
inline void put_word(uint8_t* p, int value) {
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

inline int dir_sector_of(int entry) { return FIRST_DIR_SECTOR + entry / ENTRIES_PER_SECTOR; }
inline int entry_offset(int entry) { return ENTRY_SIZE * (entry % ENTRIES_PER_SECTOR); }

inline int file_number_of(const Geometry& g, const SectorBuffer& data) { return data[g.link_high()] >> 2; }
inline int next_sector_of(const Geometry& g, const SectorBuffer& data) {
  return (data[g.link_high()] & 3) << 8 | data[g.link_low()];
}

}  // namespace tessik::xfd
