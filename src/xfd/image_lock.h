// The lock that keeps two runs from updating one disk image at once.
#pragma once

#include <chrono>
#include <cstdio>

namespace tessik::xfd {

// How long a run waits for another run to finish with the image.
constexpr std::chrono::seconds LOCK_WAIT{5};

// Takes an exclusive lock on the open image, held until it is closed,
// waiting up to `wait` for another holder to let go; false when it did not.
// A stream without a file descriptor, or on a file system that has no
// locks, is taken as it is.
bool lock_image(std::FILE* image, std::chrono::milliseconds wait = LOCK_WAIT);

}  // namespace tessik::xfd
