// Where a finished output file goes.  A new or ordinary file is written under
// a temporary name beside it and renamed over it only when complete, so a
// failed write never leaves a truncated file where a good one was.  What a
// rename would break is written in place, as a plain create-or-replace would:
// a device or pipe (such as /dev/null), a file with several links, a dangling
// symbolic link, and any file whose folder takes no new files.  A symbolic
// link to a file stays a link: the file it names is replaced.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tessik {

struct OutputPlacement {
  std::string target;       // the name the finished file ends up under
  std::string temp;         // the temporary file beside it; empty: write in place
  bool exists = false;      // something already stands at the path
  struct stat existing {};  // what stands there (followed through links)
};

// Chooses where `path` is written.  False when it cannot be written at all
// (a folder, or an existing file without write permission).  Otherwise `fd`
// is the open temporary file (with the mode the output should have), or -1
// when the caller opens `path` in place.
bool place_output(const std::string& path, OutputPlacement& placement, int& fd);

// Renames the temporary file over the target; true when that worked or the
// file was written in place.  On failure the temporary file is removed.
bool commit_output(const OutputPlacement& placement);

// Removes the temporary file of an output that is not kept.
void discard_output(const OutputPlacement& placement);

}  // namespace tessik
