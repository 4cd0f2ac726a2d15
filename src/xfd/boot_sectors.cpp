// Without a boot loader, the boot sectors of a new disk stay zero: the disk
// does not boot, and an emulator runs the program by loading its file.
#include "xfd/boot_sectors.h"

namespace tessik::xfd {

BootSectors make_boot_sectors(const BootFacts&) { return BootSectors{}; }

}  // namespace tessik::xfd
