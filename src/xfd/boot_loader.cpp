// The boot sectors of new disks: the boot loader's bytes with the facts of
// the disk patched in when the disk is to boot, else zero, as a disk
// formatted without DOS has them.
#include "xfd/boot_loader.h"

#include "output/output.h"
#include "xfd/boot_sectors.h"

namespace tessik {

namespace {

// The loader as assembled from its source; the test of the boot sectors
// assembles the source again and compares.
constexpr xfd::BootSectors kLoader = {
#include "xfd/boot_loader_bytes.inc"
};

// The facts table of the loader (FACTS in its source): right after the
// six header bytes and the JMP the OS enters through.
constexpr size_t FACT_FIRST_SECTOR = 9;  // two bytes, low first
constexpr size_t FACT_SECTOR_SIZE = 11;  // two bytes, low first
constexpr size_t FACT_LINK = 13;         // where a sector's link starts: its data bytes
constexpr size_t FACT_FILE_NUMBER = 14;

void put_little_endian(uint8_t* p, int value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

}  // namespace

xfd::BootSectors xfd::make_boot_sectors(const BootFacts& facts) {
  if (!facts.bootable) return BootSectors{};
  BootSectors sectors = kLoader;
  put_little_endian(&sectors[FACT_FIRST_SECTOR], facts.first_sector);
  put_little_endian(&sectors[FACT_SECTOR_SIZE], facts.sector_size);
  sectors[FACT_LINK] = uint8_t(facts.data_bytes);
  sectors[FACT_FILE_NUMBER] = uint8_t(facts.file_number);
  return sectors;
}

bool boot::holds_boot_loader(const uint8_t* sectors) {
  for (size_t i = 0; i < kLoader.size(); ++i)
    if ((i < FACT_FIRST_SECTOR || i > FACT_FILE_NUMBER) && sectors[i] != kLoader[i]) return false;
  return true;
}

int boot::first_store_into_loader(const MemorySnapshot& memory) {
  for (uint32_t a = LOADER_FIRST; a <= LOADER_LAST; ++a)
    if (memory.is_written(a)) return int(a);
  return -1;
}

}  // namespace tessik
