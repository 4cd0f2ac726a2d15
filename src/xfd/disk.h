// Sector-level access to a single-density DOS 2 disk image: the open image,
// its one sector buffer, the VTOC and the layout of directory entries and
// data sectors.  Internal to the disk image writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

namespace tessik::xfd {

constexpr int SECTOR_SIZE = 128;
constexpr int SINGLE_DENSITY_SECTORS = 720;
constexpr long SINGLE_DENSITY_BYTES = 92160;
constexpr long DOUBLE_DENSITY_BYTES = 184320;

constexpr int VTOC_SECTOR = 360;
constexpr int FIRST_DIR_SECTOR = 361;
constexpr int DIR_SECTORS = 8;
constexpr int ENTRIES_PER_SECTOR = 8;
constexpr int DIR_ENTRIES = DIR_SECTORS * ENTRIES_PER_SECTOR;
constexpr int ENTRY_SIZE = 16;
constexpr int DOS_NAME_LENGTH = 11;

// Directory entry flag bits.
constexpr uint8_t FLAG_NEVER_USED = 0x00;
constexpr uint8_t FLAG_LOCKED = 0x20;
constexpr uint8_t FLAG_DELETED = 0x80;
constexpr uint8_t FLAG_NEW_FILE = 0x42;  // in use, written by DOS 2

// Offsets inside a directory entry and inside the VTOC.
constexpr int ENTRY_SECTOR_TOTAL = 1;
constexpr int ENTRY_FIRST_SECTOR = 3;
constexpr int ENTRY_NAME = 5;
constexpr int VTOC_FREE_COUNT = 3;
constexpr int VTOC_BITMAP = 10;
constexpr int VTOC_BITMAP_BYTES = 90;  // bytes 10 to 99: sectors 0 to 719

// Layout of a data sector.
constexpr int DATA_BYTES = 125;
constexpr int LINK_HIGH = 125;  // file number << 2 | bits 9-8 of the next sector
constexpr int LINK_LOW = 126;
constexpr int BYTE_COUNT = 127;

using SectorBuffer = std::array<uint8_t, SECTOR_SIZE>;

// The working state of one update of an image.
struct Disk {
  std::FILE* file = nullptr;
  int sector_size = 0;
  int sector_count = 0;
  SectorBuffer sector_buffer{};
  SectorBuffer vtoc_buffer{};
  bool io_failed = false;  // a seek, read or write went wrong
};

// Sets the geometry from the image's length; false when it is not accepted.
bool set_geometry(Disk& disk, long image_length);

// Moves sector `n` (1 to sector_count) between the image and `buffer`;
// other numbers do nothing.
void read_sector(Disk& disk, int n, SectorBuffer& buffer);
void write_sector(Disk& disk, int n, const SectorBuffer& buffer);
inline void read_sector(Disk& disk, int n) { read_sector(disk, n, disk.sector_buffer); }
inline void write_sector(Disk& disk, int n) { write_sector(disk, n, disk.sector_buffer); }
inline void read_vtoc(Disk& disk) { read_sector(disk, VTOC_SECTOR, disk.vtoc_buffer); }
inline void write_vtoc(Disk& disk) { write_sector(disk, VTOC_SECTOR, disk.vtoc_buffer); }

// The VTOC as held in vtoc_buffer.
int free_count(const Disk& disk);
bool has_bitmap_bit(int sector);
bool is_marked_free(const Disk& disk, int sector);

// Change one sector's bit and the free count, and write the VTOC at once.
void allocate_sector(Disk& disk, int sector);
void release_sector(Disk& disk, int sector);

inline int get_word(const uint8_t* p) { return p[0] | p[1] << 8; }
inline void put_word(uint8_t* p, int value) {
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

inline int dir_sector_of(int entry) { return FIRST_DIR_SECTOR + entry / ENTRIES_PER_SECTOR; }
inline int entry_offset(int entry) { return ENTRY_SIZE * (entry % ENTRIES_PER_SECTOR); }

inline int file_number_of(const SectorBuffer& data) { return data[LINK_HIGH] >> 2; }
inline int next_sector_of(const SectorBuffer& data) { return (data[LINK_HIGH] & 3) << 8 | data[LINK_LOW]; }

}  // namespace tessik::xfd
