// Copy of the object file onto a single-density DOS 2 disk image.
#pragma once

#include <cstdio>
#include <string>

namespace tessik {

struct Context;

// 0 when written, -1 when a file cannot be opened or read, there is no room,
// the file on the image is locked or the image could not be written; -2 when
// the image is not an accepted .XFD image.  The image is changed only when
// the whole update is known to fit.
int write_xfd_file(Context& ctx, const std::string& image_path, const std::string& object_path);

// The same on an image already opened for reading and writing; closes it.
// `image_path` is only named in the messages.
int write_xfd_stream(Context& ctx, std::FILE* image, const std::string& image_path,
                     const std::string& object_path);

// The 11-character DOS 2 file name (name, then extension, space padded) of a
// host path.
std::string make_dos_name(const std::string& path);

}  // namespace tessik
