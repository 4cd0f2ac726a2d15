// Where a finished output file goes.  A regular file, new or existing, is
// written under a temporary name in its folder and renamed over the target
// only when complete: a failed or cut-short write (a full disk) never leaves
// a partial file under any name, and a reader never sees one half-written.
// A file with a second hard link is replaced the same way, as compilers do:
// the other name keeps the old content.  Only what a rename would break is
// written in place: a device, pipe or terminal (such as /dev/null), and a
// file whose folder takes no new files though the file itself may be
// written.  A symbolic link stays a link: the file it names (or would
// create, for a dangling one) is replaced.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tessik {

struct OutputPlacement {
  std::string target;       // the name the finished file ends up under, links followed
  std::string temp;         // the temporary file in its folder; empty: write in place
  bool exists = false;      // something already stands at the path
  struct stat existing {};  // what stands there (followed through links)
};

// Chooses where `path` is written.  False when it cannot be written at all
// (a folder, an existing file without write permission, or a folder that
// cannot take the temporary file for another reason, such as no room).
// Otherwise `fd` is the open temporary file (with the mode the output
// should have), or -1 when the caller opens `path` in place.
bool place_output(const std::string& path, OutputPlacement& placement, int& fd);

// Renames the temporary file over the target; true when that worked or the
// file was written in place.  On failure the temporary file is removed.
bool commit_output(const OutputPlacement& placement);

// Removes the temporary file of an output that is not kept.
void discard_output(const OutputPlacement& placement);

// The file `path` names once symbolic links at its end are followed; for a
// dangling link, the file that writing through it would create.
std::string follow_links(const std::string& path);

}  // namespace tessik
