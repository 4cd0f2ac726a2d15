#include "xfd/image_lock.h"

#include <cerrno>
#include <thread>

#include "platform/platform.h"

namespace tessik::xfd {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds time_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// Whether `path` still names the open file: another run may have renamed
// its new image over the name while this one waited for the old one's lock.
bool still_named(std::FILE* file, const std::string& path) {
  const platform::FileInfo open = platform::stream_info(file), named = platform::file_info(path);
  return open.exists() && named.exists() && open.id == named.id;
}

bool copy_stream(std::FILE* from, std::FILE* to) {
  char buffer[16384];
  if (std::fseek(from, 0, SEEK_SET) != 0) return false;
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
    if (std::fwrite(buffer, 1, n, to) != n) return false;
  return !std::ferror(from) && std::fflush(to) == 0;
}

}  // namespace

bool lock_image(std::FILE* image, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    if (platform::try_lock(image) != platform::LockResult::Busy) return true;  // taken, or no locks here
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ImageUpdate::~ImageUpdate() {
  if (copy_) std::fclose(copy_);  // before the placement removes its file
  // The lock goes with the old image, once the new one has its name (or the
  // copy is given up).
  if (image_) std::fclose(image_);
}

ImageUpdate::Taken ImageUpdate::take(const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    Taken taken = open_locked(follow_links(path), deadline);
    if (taken == Taken::Yes) return make_copy();
    if (taken != Taken::CannotOpen || error_ != EAGAIN) return taken;
    if (Clock::now() >= deadline) return Taken::Busy;
  }
}

// EAGAIN in error_: the name was given to another file meanwhile; try again.
ImageUpdate::Taken ImageUpdate::open_locked(const std::string& path, Clock::time_point deadline) {
  const platform::FileInfo st = platform::file_info(path);
  if (!st.exists()) {
    error_ = errno;
    if (error_ == ELOOP) unresolved_ = error_;
    return Taken::CannotOpen;
  }
  if (!(image_ = platform::open_file(path, "rb+"))) {
    error_ = errno;
    return Taken::CannotOpen;
  }
  if (!lock_image(image_, time_left(deadline))) return Taken::Busy;
  if (!st.is_regular() || still_named(image_, path)) {
    target_ = path;
    return Taken::Yes;
  }
  std::fclose(image_);
  image_ = nullptr;
  error_ = EAGAIN;
  return Taken::CannotOpen;
}

ImageUpdate::Taken ImageUpdate::make_copy() {
  if (!platform::kRenamesOverOpenFiles) return Taken::Yes;
  if (!placed_.place(target_, copy_)) {
    error_ = errno;
    return Taken::CannotOpen;
  }
  if (!copy_) return Taken::Yes;  // updated in place
  if (!copy_stream(image_, copy_)) {
    error_ = errno;
    return Taken::CannotCopy;
  }
  return Taken::Yes;
}

bool ImageUpdate::replace() {
  std::FILE* file = stream();
  bool ok = std::fflush(file) == 0 && !std::ferror(file);
  if (!copy_) return ok;
  copy_ = nullptr;
  ok = std::fclose(file) == 0 && ok;
  return ok && placed_.commit();
}

}  // namespace tessik::xfd
