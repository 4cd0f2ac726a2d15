// The boot loader of bootable disks (src/xfd/boot/loader.m65): it reads the
// disk's program file through the OS's disk handler, loads it as a binary
// load file and starts it, with no DOS on the disk.  make_boot_sectors
// (boot_sectors.h) gives it to a bootable new disk.
#pragma once

#include <cstdint>
#include <span>

namespace tessik {

struct MemorySnapshot;

namespace boot {

constexpr uint16_t LOADER_FIRST = 0x0700;  // where the OS reads the boot sectors to
constexpr uint16_t LOADER_LAST = 0x097F;   // the loader, then its sector buffer

// True when these 384 bytes (sectors 1-3) hold the boot loader, whatever
// disk's facts are patched in: a bootable disk made by an earlier run.
bool holds_boot_loader(const uint8_t* sectors);

// Memory that the OS and the loader use while the disk boots: a program
// that loads into it would break the load under its own feet.
struct ReservedRange {
  uint16_t first;
  uint16_t last;
  const char* what;  // for a message: "where <what> (<first>-<last>)"
};

// Every such range, in address order.
std::span<const ReservedRange> reserved_while_booting();

// The lowest address in a reserved range that the program stores into,
// with its range; address -1 (and no range) when it stores into none.
struct ReservedStore {
  int address;
  const ReservedRange* range;
};
ReservedStore first_reserved_store(const MemorySnapshot& memory);

// The lowest address of the loader's memory (LOADER_FIRST to LOADER_LAST)
// that the program stores into, -1 when it stores into none: a program that
// does would overwrite the loader while it loads.
int first_store_into_loader(const MemorySnapshot& memory);

}  // namespace boot
}  // namespace tessik
