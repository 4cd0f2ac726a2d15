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

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace tessik {

struct OutputPlacement {
  std::string target;       // the name the finished file ends up under, links followed
  std::string temp;         // the temporary file in its folder; empty: write in place
  bool exists = false;      // something already stands at the path
  platform::FileInfo existing;  // what stands there (followed through links)
};

// Chooses where `path` is written.  False when it cannot be written at all
// (a folder, an existing file without write permission, or a folder that
// cannot take the temporary file for another reason, such as no room).
// Otherwise `file` is the open temporary file (with the mode the output
// should have), or nullptr when the caller opens `path` in place.
bool place_output(const std::string& path, OutputPlacement& placement, std::FILE*& file);

// Renames the temporary file over the target; true when that worked or the
// file was written in place.  On failure the temporary file is removed.
bool commit_output(const OutputPlacement& placement);

// Removes the temporary file of an output that is not kept.
void discard_output(const OutputPlacement& placement);

// The file `path` names once symbolic links at its end are followed; for a
// dangling link, the file that writing through it would create.
std::string follow_links(const std::string& path);

// Whether a path names the file `file`, or two paths name one file, by
// identity once links are followed.
bool same_file(const platform::FileInfo& file, const std::string& path);
bool same_file(const std::string& a, const std::string& b);

// An output being written, placed as above.  Unless it is committed, its
// temporary file goes when it goes (also when an error unwinds past it); a
// writer declares its open stream after it, so the stream is closed first.
class PlacedOutput {
 public:
  PlacedOutput() = default;
  PlacedOutput(const PlacedOutput&) = delete;
  PlacedOutput& operator=(const PlacedOutput&) = delete;
  ~PlacedOutput() {
    if (!kept_) discard_output(placement_);
  }
  // place_output for `path`.
  bool place(const std::string& path, std::FILE*& file) { return place_output(path, placement_, file); }
  // TEMPORARY, until file_output.cpp takes the stream: the file as a descriptor.
  bool place(const std::string& path, int& fd);
  // The temporary file could not be taken over by the caller's stream: it
  // goes, and the caller writes in place.
  void write_in_place() {
    discard_output(placement_);
    placement_.temp.clear();
  }
  // The finished file takes the target's name; false (and nothing left
  // behind) when the rename fails.
  bool commit() { return kept_ = commit_output(placement_); }
  const OutputPlacement& placement() const { return placement_; }

 private:
  OutputPlacement placement_;
  bool kept_ = false;
};

}  // namespace tessik
