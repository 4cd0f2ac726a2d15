// Copy of the object file onto a DOS 2 disk image: the single-density XFD
// image of -x, and the ATR and XFD images of --disk in single (DOS 2.0S),
// enhanced (DOS 2.5) and double density (DOS 2.0D).  Both go through the one
// writer; they differ in how the image is recognised and in their texts.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tessik {

struct Context;

// 0 when written, -1 when a file cannot be opened or read, there is no room,
// the file on the image is locked, another run holds the image or the image
// could not be written; -2 when the image is not an accepted .XFD image.  The
// image is changed only when the whole update is known to fit.
int write_xfd_file(Context& ctx, const std::string& image_path, const std::string& object_path);

// The same on an image already opened for reading and writing; closes it.
// `image_path` is only named in the messages.
int write_xfd_stream(Context& ctx, std::FILE* image, const std::string& image_path,
                     const std::string& object_path);

enum class Density { Single, Enhanced, Double };

// What --disk, --new-disk and --disk-name ask for.
struct DiskRequest {
  std::string image_path;
  std::string object_path;
  std::string dos_name;             // 11 characters; empty: derived from object_path
  std::optional<Density> new_disk;  // format the image first when it does not exist
  bool bootable = false;            // a new disk gets a boot loader (xfd/boot_sectors.h)
};

// Copies the object onto the image of the request, recognised by its
// content; 0 when written, -1 when not (the reason is printed, and the image
// is then as it was).
int write_disk_file(Context& ctx, const DiskRequest& request);

// The 11-character DOS 2 file name (name, then extension, space padded) of a
// host path.
std::string make_dos_name(const std::string& path);

// "NAME.EXT" (up to 8 letters or digits starting with a letter, then an
// optional extension of up to 3) to its 11-character form, upper case;
// nothing when the text is no such name.
std::optional<std::string> parse_dos_name(std::string_view text);

// "sd", "ed" or "dd" (either case) to its density.
std::optional<Density> density_named(std::string_view text);

}  // namespace tessik
