// The boot loader's bytes and the patching of a disk's facts into them.
#include "xfd/boot_loader.h"

#include "output/output.h"

namespace tessik::boot {

namespace {

// The loader as assembled from its source; the test of the boot sectors
// assembles the source again and compares.
constexpr BootSectors kLoader = {
#include "xfd/boot_loader_bytes.inc"
};

// The facts table of the loader (FACTS in its source): right after the
// six header bytes and the JMP the OS enters through.
constexpr int FACT_FIRST_SECTOR = 9;  // two bytes, low first
constexpr int FACT_SECTOR_SIZE = 11;  // two bytes, low first
constexpr int FACT_LINK = 13;         // where a sector's link starts: its data bytes
constexpr int FACT_FILE_NUMBER = 14;

constexpr int LINK_BYTES = 3;  // file number and next sector, next sector, byte count

void put_word(uint8_t* p, int value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

}  // namespace

BootSectors make_boot_sectors(const BootFacts& facts) {
  BootSectors sectors = kLoader;
  put_word(&sectors[FACT_FIRST_SECTOR], facts.first_sector);
  put_word(&sectors[FACT_SECTOR_SIZE], facts.sector_size);
  sectors[FACT_LINK] = uint8_t(facts.sector_size - LINK_BYTES);
  sectors[FACT_FILE_NUMBER] = uint8_t(facts.file_number);
  return sectors;
}

int first_store_into_loader(const MemorySnapshot& memory) {
  for (uint32_t a = LOADER_FIRST; a <= LOADER_LAST; ++a)
    if (memory.is_written(a)) return int(a);
  return -1;
}

}  // namespace tessik::boot
