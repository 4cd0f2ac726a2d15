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

namespace {

// What the OS's disk routine (DSKINV and the serial routine under it), the
// interrupts that run meanwhile (the vertical blank, the serial port's) and
// the loader touch between the boot and the program's start.  Page 2 is
// taken only where an interrupt or the disk routine goes through it: RUNAD
// and INITAD ($02E0-$02E3), the shadow registers and a display-list
// interrupt's vector are the program's to load, as under DOS.
constexpr boot::ReservedRange kReserved[] = {
    {0x0000, 0x007F, "the OS keeps its page zero while the disk boots"},
    {0x0100, 0x01FF, "the stack of the OS and the boot loader lies while the disk boots"},
    {0x0202, 0x0229, "the OS keeps the interrupt vectors and timers the disk routine runs on"},
    {0x0246, 0x0246, "the disk routine keeps its timeout (DSKTIM)"},
    {0x02D5, 0x02D6, "the boot loader sets the sector length (DSCTLN)"},
    {0x0300, 0x0319, "the disk routine keeps its device control block and serial variables"},
    {boot::LOADER_FIRST, boot::LOADER_LAST, "the boot loader of --bootable runs"},
    {0xD200, 0xD3FF, "the serial port's chips (POKEY, PIA) carry the disk's data"},
};

int first_store_in(const MemorySnapshot& memory, uint16_t first, uint16_t last) {
  for (uint32_t a = first; a <= last; ++a)
    if (memory.is_written(a)) return int(a);
  return -1;
}

}  // namespace

std::span<const boot::ReservedRange> boot::reserved_while_booting() { return kReserved; }

boot::ReservedStore boot::first_reserved_store(const MemorySnapshot& memory) {
  for (const ReservedRange& range : kReserved)
    if (int address = first_store_in(memory, range.first, range.last); address >= 0) return {address, &range};
  return {-1, nullptr};
}

int boot::first_store_into_loader(const MemorySnapshot& memory) {
  return first_store_in(memory, LOADER_FIRST, LOADER_LAST);
}

}  // namespace tessik
