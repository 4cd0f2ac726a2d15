// The --disk copy: an ATR or raw image of any of the three densities,
// recognised by its content and checked for a DOS 2 VTOC, or a new disk
// formatted first (--new-disk).
//
// A new disk holds no DOS: its boot sectors are what make_boot_sectors gives
// (zero without a boot loader), so it does not boot by itself, and an
// emulator runs the program by loading its file directly.  The new disk is
// made whole under a temporary name in the image's folder and then linked to
// its name, which fails when the name exists: two runs that make the same
// disk at once never see a half-formatted image, and an existing image is
// never reformatted (the run that comes second updates it instead).
#include <cerrno>
#include <cstring>

#include "context.h"
#include "output/placement.h"
#include "platform/platform.h"
#include "util/temporary_files.h"
#include "xfd/image_kind.h"
#include "xfd/image_lock.h"
#include "xfd/update.h"
#include "xfd/xfd.h"

namespace tessik {

using namespace xfd;

namespace {

void say_problem(Context& ctx, const Disk& disk, const Update& u, Problem problem) {
  const char* image = u.image_path.c_str();
  std::string file = shown_name(u.name);
  switch (problem) {
    case Problem::ReadImage: say(ctx, "Error reading disk image '%s'.\n", image); break;
    case Problem::OpenObject:
      say(ctx, "Cannot open object file '%s' to copy it onto the disk.\n", u.object_path.c_str());
      break;
    case Problem::ReadObject: say(ctx, "Cannot read object file '%s'.\n", u.object_path.c_str()); break;
    case Problem::Locked:
      say(ctx, "File %s on disk image '%s' is locked; it was not replaced.\n", file.c_str(), image);
      break;
    case Problem::NoRoom:
      say(ctx, "Not enough room on disk image '%s' for %s: %ld bytes at %d per sector.\n", image,
                   file.c_str(), u.plan.object_size, disk.geometry.data_bytes());
      break;
    case Problem::DirectoryFull:
      say(ctx, "The directory of disk image '%s' is full (%d files).\n", image, DIR_ENTRIES);
      break;
    case Problem::None: break;
  }
}

void say_replacing(Context& ctx, const Update& u) {
  inform(ctx, "Replacing %s on disk image '%s'\n", shown_name(u.name).c_str(), u.image_path.c_str());
}

const Wording kDiskWording{"disk image", say_problem, say_replacing};

bool ends_with_atr(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".atr") == 0;
}

int refuse(Context& ctx, const std::string& image_path, const std::string& why) {
  say(ctx, "'%s' is not a DOS 2 disk image: %s.\n", image_path.c_str(), why.c_str());
  return -1;
}

// Says how the update ended; `written`: the image holds the update.
int finish(Context& ctx, const Disk& disk, const Update& u, int result, bool written) {
  if (result < 0) return result;
  if (!written) {
    say(ctx, "Error writing disk image '%s'.\n", u.image_path.c_str());
    return -1;
  }
  inform(ctx, "Binary file '%s' saved as %s on disk image '%s' (%s)\n", u.object_path.c_str(),
               shown_name(u.name).c_str(), u.image_path.c_str(), describe(disk.geometry).c_str());
  return 0;
}

// Recognises the locked image and updates it.
int update_open_image(Context& ctx, Disk& disk, Update& u) {
  std::string why = recognise_image(disk.file, disk.geometry);
  if (why.empty()) {
    read_vtoc(disk);
    why = disk.io_failed ? "its VTOC cannot be read" : check_dos2_vtoc(disk);
  }
  if (!why.empty()) return refuse(ctx, u.image_path, why);
  return update_image(ctx, disk, kDiskWording, u);
}

int update_existing_image(Context& ctx, Update& u) {
  ImageUpdate image;
  switch (image.take(ctx.sources.on_disk(u.image_path))) {
    case ImageUpdate::Taken::Yes: break;
    case ImageUpdate::Taken::CannotOpen: {
      bool missing = image.error() == ENOENT;
      say(ctx, "Cannot open disk image '%s': %s%s.\n", u.image_path.c_str(), std::strerror(image.error()),
          missing ? " (--new-disk=sd, ed or dd makes a new one)" : "");
      return -1;
    }
    case ImageUpdate::Taken::Busy:
      say(ctx, "Disk image '%s' is busy: another program has held its lock for %d seconds.\n",
          u.image_path.c_str(), int(LOCK_WAIT.count()));
      return -1;
    case ImageUpdate::Taken::CannotCopy: say(ctx, "Error writing disk image '%s'.\n", u.image_path.c_str()); return -1;
  }
  Disk disk;
  disk.file = image.stream();
  int result = update_open_image(ctx, disk, u);
  return finish(ctx, disk, u, result, result == 0 && !disk.io_failed && image.replace());
}

// The new disk under its temporary name, removed however the run goes on.
struct NewDiskFile {
  std::string name;
  int handle = -1;  // as noted for the signal handler
  std::FILE* file = nullptr;
  NewDiskFile() = default;
  NewDiskFile(const NewDiskFile&) = delete;
  NewDiskFile& operator=(const NewDiskFile&) = delete;
  ~NewDiskFile() {
    if (file) std::fclose(file);
    if (!name.empty()) platform::remove_file(name);
    forget_temporary(handle);
  }
  bool create(const std::string& image_path);
};

bool NewDiskFile::create(const std::string& image_path) {
  for (int n = 0; n < 100; ++n) {
    std::string candidate = short_temporary_name(image_path, unsigned(n));
    file = create_noted_file(candidate, handle);
    if (!file && errno == EEXIST) continue;
    if (!file) return false;
    name = std::move(candidate);
    return true;
  }
  return false;
}

// Gives the finished new disk its name unless that name exists by now.
bool publish(const std::string& temporary, const std::string& image_path) {
  return platform::add_name(temporary, image_path);
}

constexpr int kImageAppeared = 1;

// Formats a new disk with the file on it under a temporary name and links
// it to the image's name (the file a symbolic link names, for a dangling
// link).  kImageAppeared when another run made the image meanwhile.
int create_new_disk(Context& ctx, Density density, Update& u, const std::string& target) {
  Disk disk;
  NewDiskFile temporary;
  if (!temporary.create(target)) {
    say(ctx, "Cannot create disk image '%s': %s.\n", u.image_path.c_str(), std::strerror(errno));
    return -1;
  }
  disk.file = temporary.file;
  disk.geometry = geometry_of(density, ends_with_atr(u.image_path));
  format_disk(disk);
  u.fresh = true;
  int result = disk.io_failed ? 0 : update_image(ctx, disk, kDiskWording, u);
  bool written = result == 0 && !disk.io_failed && std::fflush(disk.file) == 0;
  if (written) {
    if (!publish(temporary.name, target)) {
      if (errno == EEXIST) return kImageAppeared;
      say(ctx, "Cannot create disk image '%s': %s.\n", u.image_path.c_str(), std::strerror(errno));
      return -1;
    }
    inform(ctx, "Formatted new disk image '%s' (%s)\n", u.image_path.c_str(), describe(disk.geometry).c_str());
  }
  return finish(ctx, disk, u, result, written);
}

bool image_exists(const std::string& path) {
  return platform::entry_info(path).exists() || errno != ENOENT;
}

// A name from the object file that DOS 2 could not open is worth a word.
void check_derived_name(Context& ctx, const std::string& name) {
  std::string shown = shown_name(name);
  if (parse_dos_name(shown)) return;
  warn(ctx, "Disk file name '" + shown + "' (from the object file's name) is not one DOS 2 can open; " +
                "--disk-name=NAME.EXT gives the file another.");
}

}  // namespace

int write_disk_file(Context& ctx, const DiskRequest& request) {
  Update u{request.image_path, request.object_path, request.dos_name};
  u.bootable = request.bootable;
  if (u.name.empty()) {
    u.name = make_dos_name(request.object_path);
    check_derived_name(ctx, u.name);
  }
  const std::string target = follow_links(ctx.sources.on_disk(request.image_path));
  if (request.new_disk && !image_exists(target)) {
    int result = create_new_disk(ctx, *request.new_disk, u, target);
    if (result != kImageAppeared) return result;
    u.fresh = false;
    u.plan = Plan{};
  }
  return update_existing_image(ctx, u);
}

}  // namespace tessik
