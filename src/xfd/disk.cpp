/*
 * Maps sector numbers to file offsets, moves whole sectors between the image and buffers, and
 * keeps the free-sector bitmaps. A failed seek or short transfer only sets io_failed, which
 * nothing here clears, so a run of calls can be tested once at its end. The bitmap queries look at
 * the VTOC buffers alone, so these must be filled first; changing a sector edits them and writes
 * the bitmap sectors that map it.
 */
#include "xfd/disk.h"

namespace tessik::xfd {

Geometry geometry_of(Density density, bool atr) {
  Geometry g;
  g.density = density;
  g.atr = atr;
  g.sector_count = density == Density::Enhanced ? 1040 : 720;
  g.sector_size = density == Density::Double ? 256 : 128;
  g.header = atr ? ATR_HEADER_SIZE : 0;
  g.boot_slot = atr ? BOOT_SECTOR_SIZE : g.sector_size;
  return g;
}

long stream_length(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  return std::ftell(f);
}

int sector_length(const Geometry& g, int n) { return n <= BOOT_SECTORS ? BOOT_SECTOR_SIZE : g.sector_size; }

// In double density sector 4 begins at 3 * 256 = 768 in a raw image, but at 16 + 3 * 128 = 400 in
// an ATR.
long sector_offset(const Geometry& g, int n) {
  if (n <= BOOT_SECTORS) return g.header + long(n - 1) * g.boot_slot;
  return g.header + long(BOOT_SECTORS) * g.boot_slot + long(n - 1 - BOOT_SECTORS) * g.sector_size;
}

// Positions the image at sector `n`; false for a sector outside the image.
static bool seek_sector(Disk& disk, int n) {
  if (n < 1 || n > disk.geometry.sector_count) return false;
  if (std::fseek(disk.file, sector_offset(disk.geometry, n), SEEK_SET) != 0) {
    disk.io_failed = true;
    return false;
  }
  return true;
}

// A number outside the image leaves the buffer's old contents and does not set io_failed, so
// callers following links must check the number themselves.
void read_sector(Disk& disk, int n, SectorBuffer& buffer) {
  if (!seek_sector(disk, n)) return;
  size_t length = size_t(sector_length(disk.geometry, n));
  if (std::fread(buffer.data(), 1, length, disk.file) != length) disk.io_failed = true;
}

void write_sector(Disk& disk, int n, const SectorBuffer& buffer) {
  if (!seek_sector(disk, n)) return;
  size_t length = size_t(sector_length(disk.geometry, n));
  if (std::fwrite(buffer.data(), 1, length, disk.file) != length) disk.io_failed = true;
}

void read_vtoc(Disk& disk) {
  read_sector(disk, VTOC_SECTOR, disk.vtoc_buffer);
  if (disk.geometry.has_vtoc2()) read_sector(disk, VTOC2_SECTOR, disk.vtoc2_buffer);
}

namespace {

// One bitmap bit: the buffer and byte that hold it, and its mask.
struct Bit {
  bool in_vtoc2 = false;
  int index = 0;
  uint8_t mask = 0;
};

uint8_t mask_of(int sector) { return static_cast<uint8_t>(0x80 >> (sector & 7)); }

bool in_vtoc(int sector) { return sector >= 0 && sector < VTOC_SECTORS_MAPPED; }

bool in_vtoc2(const Disk& disk, int sector) {
  return disk.geometry.has_vtoc2() && sector >= VTOC2_FIRST_SECTOR && sector <= VTOC2_LAST_SECTOR;
}

// The bits that map `sector`: none, one, or both copies of DOS 2.5.
int bits_of(const Disk& disk, int sector, Bit (&bits)[2]) {
  // Sector 100 is mask 0x08 of VTOC byte 10 + 12 = 22 and, in enhanced density, of VTOC2 byte 12 -
  // 6 = 6 as well.
  int n = 0;
  if (in_vtoc(sector)) bits[n++] = {false, VTOC_BITMAP + (sector >> 3), mask_of(sector)};
  if (in_vtoc2(disk, sector)) bits[n++] = {true, (sector >> 3) - 6, mask_of(sector)};
  return n;
}

const uint8_t& byte_of(const Disk& disk, const Bit& bit) {
  return (bit.in_vtoc2 ? disk.vtoc2_buffer : disk.vtoc_buffer)[bit.index];
}

uint8_t& byte_of(Disk& disk, const Bit& bit) { return (bit.in_vtoc2 ? disk.vtoc2_buffer : disk.vtoc_buffer)[bit.index]; }

// The free count a sector belongs to: VTOC2's for the sectors above 719.
uint8_t* count_of(Disk& disk, int sector) {
  return in_vtoc(sector) ? &disk.vtoc_buffer[VTOC_FREE_COUNT] : &disk.vtoc2_buffer[VTOC2_FREE_COUNT];
}

void write_vtoc(Disk& disk, int sector) {
  if (in_vtoc(sector)) write_sector(disk, VTOC_SECTOR, disk.vtoc_buffer);
  if (in_vtoc2(disk, sector)) write_sector(disk, VTOC2_SECTOR, disk.vtoc2_buffer);
}

// The free counts are 16-bit fields; they wrap like the DOS's own counters.
void set_bits(Disk& disk, int sector, bool free) {
  Bit bits[2];
  int n = bits_of(disk, sector, bits);
  // Without this return, a sector with no bit would still change VTOC2's free count, which
  // count_of picks for whatever the VTOC does not map.
  if (n == 0) return;
  for (int i = 0; i < n; ++i) {
    uint8_t& b = byte_of(disk, bits[i]);
    b = static_cast<uint8_t>(free ? b | bits[i].mask : b & ~bits[i].mask);
  }
  // One count moves even when two bitmap copies change, and it moves whether or not the bits did:
  // pass only sectors that are in the opposite state.
  uint8_t* count = count_of(disk, sector);
  put_word(count, (get_word(count) + (free ? 1 : -1)) & 0xFFFF);
  write_vtoc(disk, sector);
}

}  // namespace

int free_count(const Disk& disk) {
  int count = get_word(&disk.vtoc_buffer[VTOC_FREE_COUNT]);
  if (disk.geometry.has_vtoc2()) count += get_word(&disk.vtoc2_buffer[VTOC2_FREE_COUNT]);
  return count;
}

bool has_bitmap_bit(const Disk& disk, int sector) { return in_vtoc(sector) || in_vtoc2(disk, sector); }

bool is_marked_free(const Disk& disk, int sector) {
  Bit bits[2];
  int n = bits_of(disk, sector, bits);
  for (int i = 0; i < n; ++i)
    if (!(byte_of(disk, bits[i]) & bits[i].mask)) return false;
  // A sector that no bitmap maps counts as not free.
  return n > 0;
}

bool is_data_sector(const Disk& disk, int s) {
  // This covers 1-3 and 360-368; sector 1024 falls out for want of a bit. Sector 720 passes in
  // enhanced density, so format_disk skips it itself.
  bool system = s <= BOOT_SECTORS || (s >= VTOC_SECTOR && s < FIRST_DIR_SECTOR + DIR_SECTORS);
  return s >= 1 && s <= disk.geometry.sector_count && has_bitmap_bit(disk, s) && !system;
}

void allocate_sector(Disk& disk, int sector) { set_bits(disk, sector, false); }

void release_sector(Disk& disk, int sector) { set_bits(disk, sector, true); }

}  // namespace tessik::xfd
