// One update of a DOS 2 disk image: the object file copied on as a file,
// replacing a file of the same name.  Shared by -x and --disk, which differ
// only in how they recognise the image and in their texts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xfd/disk.h"

namespace tessik {
struct Context;
}

namespace tessik::xfd {

// Why an update is not made.
enum class Problem { None, ReadImage, OpenObject, ReadObject, Locked, NoRoom, DirectoryFull };

// Sectors that the VTOC marks free although a file that stays uses them.
struct Damage {
  int sectors = 0;
  std::vector<std::string> files;  // their 11-character names, in directory order
};

// The whole update, decided before the image is touched.
struct Plan {
  long object_size = 0;
  std::vector<uint8_t> bytes;  // the object file, read once the plan is made
  int entry = -1;
  int sector_total = 0;        // the new entry's sector count
  uint8_t flag = FLAG_NEW_FILE;
  std::vector<int> removed_entries;
  std::vector<int> released;   // the replaced file's sectors, in chain order
  std::vector<int> data;       // the new file's sectors, ascending
  long free_sectors = 0;       // by the VTOC's count, with the replaced file's
  Damage damage;
};

// One update and what its messages name.
struct Update {
  Update(std::string image, std::string object, std::string disk_name)
      : image_path(std::move(image)), object_path(std::move(object)), name(std::move(disk_name)) {}
  std::string image_path;
  std::string object_path;
  std::string name;     // the 11-character disk name
  bool fresh = false;   // a disk formatted by this run: its boot sectors are written too
  bool bootable = false;
  Plan plan;
};

// The texts of a front end.  Each prints to the run's error stream.
struct Wording {
  const char* noun;  // what the damage warning calls the image
  void (*problem)(Context& ctx, const Disk& disk, const Update& update, Problem problem);
  void (*replacing)(Context& ctx, const Update& update);
};

// Plans the update on an image whose geometry is known and, when it can be
// made, writes it: the replaced file's removal, the new entry and the data
// sectors.  0 when written (write errors are in disk.io_failed), -1 when the
// image was left as it was (the reason printed).  Does not close the image.
int update_image(Context& ctx, Disk& disk, const Wording& wording, Update& update);

// "NAME.EXT" for an 11-character disk name.
std::string shown_name(const std::string& name);

}  // namespace tessik::xfd
