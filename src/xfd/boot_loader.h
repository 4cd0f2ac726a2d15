// The boot sectors of a bootable disk: a small loader (src/xfd/boot/
// loader.m65) that reads the disk's program file through the OS's disk
// handler, loads it as a binary load file and starts it, with no DOS on the
// disk.
#pragma once

#include <array>
#include <cstdint>

namespace tessik {

struct MemorySnapshot;

namespace boot {

constexpr int BOOT_SECTORS = 3;
constexpr int BOOT_SECTOR_SIZE = 128;  // on every density
constexpr uint16_t LOADER_FIRST = 0x0700;  // where the OS reads the boot sectors to
constexpr uint16_t LOADER_LAST = 0x097F;   // the loader, then its sector buffer

// What the loader needs to know about its disk.
struct BootFacts {
  int first_sector = 4;   // the program file's first sector
  int sector_size = 128;  // of the data sectors: 128 (single and enhanced density), 256 (double)
  int file_number = 0;    // the file's directory entry, which its sectors' links carry
};

using BootSectors = std::array<uint8_t, BOOT_SECTORS * BOOT_SECTOR_SIZE>;

// The three boot sectors for a disk with these facts: the loader's bytes
// with the facts patched in.
BootSectors make_boot_sectors(const BootFacts& facts);

// The lowest address of the loader's memory (LOADER_FIRST to LOADER_LAST)
// that the program stores into, -1 when it stores into none: a program that
// does would overwrite the loader while it loads.
int first_store_into_loader(const MemorySnapshot& memory);

}  // namespace boot
}  // namespace tessik
