// A disk image taken for one update: locked against other runs, and
// replaced whole by a changed copy, as every other output is.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "output/placement.h"

namespace tessik::xfd {

// How long a run waits for another run to finish with the image.
constexpr std::chrono::seconds LOCK_WAIT{5};

// Takes an exclusive lock on the open image, held until it is closed,
// waiting up to `wait` for another holder to let go; false when it did not.
// A stream without a file descriptor, or on a file system that has no
// locks, is taken as it is.
bool lock_image(std::FILE* image, std::chrono::milliseconds wait = LOCK_WAIT);

// The image of one update.  The update reads and writes a copy under a
// temporary name in the image's folder, which replace() renames over the
// image while the lock on the image is still held: a failure at any moment
// (a full disk, a file-size limit, a signal) leaves the old image byte for
// byte, and a run waiting for the lock finds the name taken by the new
// image and takes that instead.  The copy keeps the image's mode; a
// symbolic link stays a link and its file is replaced; a second hard link
// keeps the old image, as with every output.  An image that cannot be
// renamed over (a device, or a file in a folder that takes no new files)
// is updated in place; so is every image on a system that renames no file
// over one that is open (Windows), where the lock alone keeps two runs
// apart.
class ImageUpdate {
 public:
  enum class Taken { Yes, CannotOpen, Busy, CannotCopy };

  ImageUpdate() = default;
  ~ImageUpdate();
  ImageUpdate(const ImageUpdate&) = delete;
  ImageUpdate& operator=(const ImageUpdate&) = delete;

  // Opens the image `path` (a name on disk), takes its lock and makes the
  // copy; the system's reason for a failure is in error().
  Taken take(const std::string& path, std::chrono::milliseconds wait = LOCK_WAIT);
  // The stream the update reads and writes.
  std::FILE* stream() const { return copy_ ? copy_ : image_; }
  // Puts the updated copy in the image's place; false (the image as it
  // was) when the copy cannot be completed or renamed.
  bool replace();
  int error() const { return error_; }
  // ELOOP when the image's name is a loop of symbolic links, else 0.
  int unresolved() const { return unresolved_; }

 private:
  Taken open_locked(const std::string& path, std::chrono::steady_clock::time_point deadline);
  Taken make_copy();
  std::string target_;   // the image's file, links followed
  std::FILE* image_ = nullptr;
  std::FILE* copy_ = nullptr;
  PlacedOutput placed_;  // the copy's temporary file
  int error_ = 0;
  int unresolved_ = 0;
};

}  // namespace tessik::xfd
