// Copy of the object file onto a single-density DOS 2 disk image.
#pragma once

#include <string>

namespace tessik {

struct Context;

// 0 when written, -1 when a file cannot be opened or there is no room, -2 when
// the image is not an accepted .XFD image.
int write_xfd_file(Context& ctx, const std::string& image_path, const std::string& object_path);

}  // namespace tessik
