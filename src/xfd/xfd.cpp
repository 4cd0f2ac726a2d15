// The -x copy onto a single-density XFD image: the image is taken by its
// length alone, and the texts are the original ones.
#include "xfd/xfd.h"

#include "context.h"
#include "xfd/image_lock.h"
#include "xfd/update.h"

namespace tessik {

using namespace xfd;

namespace {

constexpr long SINGLE_DENSITY_BYTES = 92160;
constexpr long DOUBLE_DENSITY_BYTES = 184320;

// Sets the geometry that update_image() needs before it reads a sector; on false it is left unset,
// and the update must not be started.
bool check_xfd_image(Context& ctx, Disk& disk, const std::string& image_path) {
  long length = stream_length(disk.file);
  if (length == SINGLE_DENSITY_BYTES) {
    disk.geometry = geometry_of(Density::Single, false);
    return true;
  }
  // This only adds a line: control goes on to the general refusal, so an image of 184320 bytes
  // gets both messages.
  if (length == DOUBLE_DENSITY_BYTES)
    say(ctx, "Tessik can currently only handle single density .XFDs\n");
  say(ctx, "'%s' is not a valid .XFD image", image_path.c_str());
  return false;
}

void say_problem(Context& ctx, const Disk&, const Update&, Problem problem) {
  switch (problem) {
    case Problem::ReadImage: say(ctx, "Error reading .XFD image.\n"); break;
    case Problem::OpenObject: say(ctx, "Unable to open input binary.\n"); break;
    case Problem::ReadObject: say(ctx, "Unable to read input binary.\n"); break;
    case Problem::Locked: say(ctx, "File on .XFD image is locked.\n"); break;
    case Problem::NoRoom:
    case Problem::DirectoryFull: say(ctx, "Not enough room on .XFD image.\n"); break;
    case Problem::None: break;
  }
}

void say_replacing(Context& ctx, const Update&) {
  say(ctx, "*Warning* Removing existing file on .XFD image.\n");
}

const Wording kXfdWording{".XFD image", say_problem, say_replacing};

}  // namespace

int write_xfd_stream(Context& ctx, std::FILE* image, const std::string& image_path,
                     const std::string& object_path) {
  Disk disk;
  disk.file = image;
  Update update{image_path, object_path, make_dos_name(object_path)};
  // The -2 of a refused image stays distinct from the -1 of an update that could not be made.
  int result = check_xfd_image(ctx, disk, image_path) ? update_image(ctx, disk, kXfdWording, update) : -2;
  // Closed for refused images too. Closing may still flush buffered bytes, so its failure counts
  // as a write error; it also gives up the lock.
  bool closed = std::fclose(image) == 0;
  // update_image() returns 0 even when a write failed, so io_failed has to be checked here.
  if (result == 0 && (disk.io_failed || !closed)) {
    say(ctx, "Error writing .XFD image.\n");
    return -1;
  }
  if (result < 0) return result;
  inform(ctx, "Binary file '%s' saved to .XFD image '%s'\n", object_path.c_str(), image_path.c_str());
  return 0;
}

int write_xfd_file(Context& ctx, const std::string& image_path, const std::string& object_path) {
  std::FILE* image = std::fopen(ctx.sources.on_disk(image_path).c_str(), "rb+");
  if (!image) {
    say(ctx, "Cannot open .XFD image");
    return -1;
  }
  // The lock is taken before the length is read, so another run that honours it cannot change the
  // image between check and update. On failure write_xfd_stream() is not reached, so the stream is
  // closed here.
  if (!lock_image(image)) {
    say(ctx, ".XFD image '%s' is busy: another program has held its lock for %d seconds.\n",
                 image_path.c_str(), int(LOCK_WAIT.count()));
    std::fclose(image);
    return -1;
  }
  return write_xfd_stream(ctx, image, image_path, object_path);
}

}  // namespace tessik
