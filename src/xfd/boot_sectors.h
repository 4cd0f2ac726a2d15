// The boot sectors of a disk that --new-disk formats.  The disk writer
// formats the disk, plans the sectors of the program's file, and then asks
// make_boot_sectors for sectors 1-3, which it writes with the rest of the
// update.  This is where a boot loader that finds and starts the file plugs
// in; the default gives zero sectors, as a disk formatted without DOS has.
#pragma once

#include <array>
#include <cstdint>

#include "xfd/xfd.h"

namespace tessik::xfd {

// What a loader needs to find the file on the new disk.  The file's sectors
// follow each other through their link bytes (see disk.h): the last three
// bytes of each data sector hold the file number and the next sector.
struct BootFacts {
  bool bootable = false;   // --bootable was asked for
  Density density = Density::Single;
  int sector_size = 128;   // of the sectors after the three boot sectors (256 in double density)
  int data_bytes = 125;    // file bytes per data sector (253 in double density)
  int file_number = 0;     // the directory entry, carried in bits 7-2 of each sector's link
  int first_sector = 0;    // of the file
  int sector_total = 0;    // sectors of the file
  long file_size = 0;      // bytes of the file (a binary load file, or what the run wrote)
};

// Sectors 1, 2 and 3, 128 bytes each, in that order.
using BootSectors = std::array<uint8_t, 3 * 128>;

// The boot sectors of the new disk that holds the file of `facts`.
BootSectors make_boot_sectors(const BootFacts& facts);

}  // namespace tessik::xfd
