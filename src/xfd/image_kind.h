// What kind of disk image a file is: an ATR or a raw image, its density,
// and whether it holds a DOS 2 file system.  Internal to the disk writer.
#pragma once

#include <cstdio>
#include <string>

#include "xfd/disk.h"

namespace tessik::xfd {

// Recognises the open image by its content: an ATR by its header, a raw
// image by its length.  "" with `g` set when it is a disk of one of the
// three densities, else what was found.
std::string recognise_image(std::FILE* image, Geometry& g);

// "" when the VTOC read into `disk` is that of the density's DOS, else
// what was found.
std::string check_dos2_vtoc(const Disk& disk);

// "ATR, single density, DOS 2.0S" and the like.
std::string describe(const Geometry& g);

// Writes an empty disk of the geometry onto the (empty) image, as its DOS
// formats it.
void format_disk(Disk& disk);

}  // namespace tessik::xfd
