#include "xfd/disk.h"

namespace tessik::xfd {

bool set_geometry(Disk& disk, long image_length) {
  if (image_length != SINGLE_DENSITY_BYTES) return false;
  disk.sector_size = SECTOR_SIZE;
  disk.sector_count = SINGLE_DENSITY_SECTORS;
  return true;
}

// Positions the image at sector `n`; false for a sector outside the image.
static bool seek_sector(Disk& disk, int n) {
  if (n < 1 || n > disk.sector_count) return false;
  if (std::fseek(disk.file, static_cast<long>(n - 1) * disk.sector_size, SEEK_SET) != 0) {
    disk.io_failed = true;
    return false;
  }
  return true;
}

void read_sector(Disk& disk, int n, SectorBuffer& buffer) {
  if (!seek_sector(disk, n)) return;
  if (std::fread(buffer.data(), 1, buffer.size(), disk.file) != buffer.size()) disk.io_failed = true;
}

void write_sector(Disk& disk, int n, const SectorBuffer& buffer) {
  if (!seek_sector(disk, n)) return;
  if (std::fwrite(buffer.data(), 1, buffer.size(), disk.file) != buffer.size()) disk.io_failed = true;
}

int free_count(const Disk& disk) { return get_word(&disk.vtoc_buffer[VTOC_FREE_COUNT]); }

bool has_bitmap_bit(int sector) { return sector >= 0 && sector < VTOC_BITMAP_BYTES * 8; }

static uint8_t& bitmap_byte(Disk& disk, int sector) { return disk.vtoc_buffer[VTOC_BITMAP + (sector >> 3)]; }
static uint8_t bitmap_mask(int sector) { return static_cast<uint8_t>(0x80 >> (sector & 7)); }

bool is_marked_free(const Disk& disk, int sector) {
  return has_bitmap_bit(sector) && (disk.vtoc_buffer[VTOC_BITMAP + (sector >> 3)] & bitmap_mask(sector));
}

// The free count is a 16-bit field; it wraps like the DOS's own counter.
static void add_to_free_count(Disk& disk, int delta) {
  put_word(&disk.vtoc_buffer[VTOC_FREE_COUNT], (free_count(disk) + delta) & 0xFFFF);
}

void allocate_sector(Disk& disk, int sector) {
  if (!has_bitmap_bit(sector)) return;
  bitmap_byte(disk, sector) &= static_cast<uint8_t>(~bitmap_mask(sector));
  add_to_free_count(disk, -1);
  write_vtoc(disk);
}

void release_sector(Disk& disk, int sector) {
  if (!has_bitmap_bit(sector)) return;
  bitmap_byte(disk, sector) |= bitmap_mask(sector);
  add_to_free_count(disk, +1);
  write_vtoc(disk);
}

}  // namespace tessik::xfd
