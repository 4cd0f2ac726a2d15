#include "xfd/image_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace tessik::xfd {

// flock, not fcntl: its lock belongs to this open file, so no other
// descriptor of the same file in this process can drop it by being closed.
bool lock_image(std::FILE* image, std::chrono::milliseconds wait) {
  int fd = fileno(image);
  if (fd < 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;  // no locks here
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tessik::xfd
