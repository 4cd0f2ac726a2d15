// Where a finished output file goes.  A regular file, new or existing, is
// written under a temporary name in its folder and renamed over the target
// only when complete: a failed or cut-short write (a full disk) never leaves
// a partial file under any name, and a reader never sees one half-written.
// A file with a second hard link is replaced the same way, as compilers do:
// the other name keeps the old content.  Only what a rename would break is
// written in place: a device, pipe or terminal (such as /dev/null), and a
// file whose folder takes no new files though the file itself may be
// written.  A symbolic link stays a link: the file it names (or would
// create, for a dangling one) is replaced.  A name the system cannot
// follow to a file or to a place for one (a part that is no folder, a loop
// of links) is refused, never replaced; for a loop, with the system's reason.
#pragma once

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace tessik {

struct OutputPlacement {
  std::string target;       // the name the finished file ends up under, links followed
  std::string temp;         // the temporary file in its folder; empty: write in place
  int temp_handle = -1;     // the temporary file as noted for the signal handler
  int unresolved = 0;       // ELOOP when the name is a loop of links, else 0
  bool exists = false;      // something already stands at the path
  platform::FileInfo existing;  // what stands there (followed through links)
};

// Chooses where `path` is written.  False when it cannot be written at all
// (a folder, an existing file without write permission, or a folder that
// cannot take the temporary file for another reason, such as no room).
// Otherwise `file` is the open temporary file, for reading and writing
// (with the owner and mode the output should have), or nullptr when the
// caller opens `path` in place.
bool place_output(const std::string& path, OutputPlacement& placement, std::FILE*& file);

// A short temporary name in the folder of `target`, so that a long name
// still has room for it, unique by the process and `attempt`.
std::string short_temporary_name(const std::string& target, unsigned attempt);

// Creates the new file `name` for reading and writing (never one that
// exists, and like `like` when given), noted as a temporary file for the
// signal handler before it is made (`handle`, for forget_temporary).
// nullptr with errno set when it cannot.
std::FILE* create_noted_file(const std::string& name, int& handle, const platform::FileInfo* like = nullptr);

// Renames the temporary file over the target; true when that worked or the
// file was written in place.  On failure the temporary file is removed.
bool commit_output(OutputPlacement& placement);

// Removes the temporary file of an output that is not kept.
void discard_output(OutputPlacement& placement);

// A writer's message that an output cannot be opened, with the system's
// reason `error` before its closing period ("Cannot ... 'L': Too many
// levels of symbolic links."); the message as it stands when `error` is 0.
std::string with_system_reason(const std::string& message, int error);

// The same with the reason why the output's name could not be followed.
std::string with_unresolved_reason(const std::string& message, const OutputPlacement& placement);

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
  // The temporary file could not be taken over by the caller's stream: it
  // goes, and the caller writes in place.
  void write_in_place() { discard_output(placement_); }
  // The finished file takes the target's name; false (and nothing left
  // behind) when the rename fails.
  bool commit() { return kept_ = commit_output(placement_); }
  const OutputPlacement& placement() const { return placement_; }

 private:
  OutputPlacement placement_;
  bool kept_ = false;
};

}  // namespace tessik
