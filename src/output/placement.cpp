#include "output/placement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tessik {

namespace {

bool is_symlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The temporary name is unique by the process id and an attempt number;
// O_EXCL never reuses a file left by another run.  The file gets the mode of
// the file it replaces, or 0666 less the umask for a new one.
int open_temp(OutputPlacement& placement) {
  if (placement.exists && is_symlink(placement.target)) {
    char* real = realpath(placement.target.c_str(), nullptr);
    if (!real) return -1;
    placement.target = real;
    std::free(real);
  }
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string name = placement.target + ".tmp-" + std::to_string(getpid()) + "-" +
                       std::to_string(attempt);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (placement.exists) static_cast<void>(fchmod(fd, placement.existing.st_mode & 07777));
    placement.temp = std::move(name);
    return fd;
  }
  return -1;
}

}  // namespace

bool place_output(const std::string& path, OutputPlacement& placement, int& fd) {
  placement = OutputPlacement{};
  placement.target = path;
  fd = -1;
  placement.exists = stat(path.c_str(), &placement.existing) == 0;
  const struct stat& st = placement.existing;
  if (placement.exists && (S_ISDIR(st.st_mode) || access(path.c_str(), W_OK) != 0)) return false;
  bool replaceable =
      placement.exists ? S_ISREG(st.st_mode) && st.st_nlink == 1 : !is_symlink(path);
  if (replaceable) fd = open_temp(placement);
  return true;
}

bool commit_output(const OutputPlacement& placement) {
  if (placement.temp.empty()) return true;
  if (std::rename(placement.temp.c_str(), placement.target.c_str()) == 0) return true;
  discard_output(placement);
  return false;
}

void discard_output(const OutputPlacement& placement) {
  if (!placement.temp.empty()) unlink(placement.temp.c_str());
}

}  // namespace tessik
