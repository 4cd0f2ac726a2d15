// The -x copy onto a single-density XFD image: the image is taken by its
// length alone, and the texts are the original ones.
#include "xfd/xfd.h"

#include "context.h"
#include "output/placement.h"
#include "xfd/image_lock.h"
#include "xfd/update.h"

namespace tessik {

using namespace xfd;

namespace {

constexpr long SINGLE_DENSITY_BYTES = 92160;
constexpr long DOUBLE_DENSITY_BYTES = 184320;

// Sets the geometry that update_image() needs before it reads the first sector. A length that
// matches neither constant, including a negative one from a failed measurement, is refused.
bool check_xfd_image(Context& ctx, Disk& disk, const std::string& image_path) {
  long length = stream_length(disk.file);
  if (length == SINGLE_DENSITY_BYTES) {
    disk.geometry = geometry_of(Density::Single, false);
    return true;
  }
  // This only adds a text: a double-density image is refused like any other wrong length, so both
  // messages appear.
  if (length == DOUBLE_DENSITY_BYTES)
    say(ctx, "Tessik can currently only handle single density .XFDs\n");
  say(ctx, "'%s' is not a valid .XFD image", image_path.c_str());
  return false;
}

// update_image() calls this once, before anything is written, and returns -1 whichever problem it
// was.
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

// Called once the plan is known to fit, just before the old entries are removed, so a refused
// update never announces a removal.
void say_replacing(Context& ctx, const Update&) {
  say(ctx, "*Warning* Removing existing file on .XFD image.\n");
}

const Wording kXfdWording{".XFD image", say_problem, say_replacing};

}  // namespace

namespace {

// Recognises and updates the image of `disk`; does not close it.
int update_xfd(Context& ctx, Disk& disk, const std::string& image_path, const std::string& object_path) {
  Update update{image_path, object_path, make_dos_name(object_path)};
  // -2 marks an image refused by its length; the object file has not been opened by then.
  return check_xfd_image(ctx, disk, image_path) ? update_image(ctx, disk, kXfdWording, update) : -2;
}

// A result of 0 only says that the update was carried out; whether its bytes arrived is in
// `written`. A negative result has had its message printed already.
int say_how_it_ended(Context& ctx, int result, bool written, const std::string& image_path,
                     const std::string& object_path) {
  if (result == 0 && !written) {
    say(ctx, "Error writing .XFD image.\n");
    return -1;
  }
  if (result < 0) return result;
  inform(ctx, "Binary file '%s' saved to .XFD image '%s'\n", object_path.c_str(), image_path.c_str());
  return 0;
}

}  // namespace

int write_xfd_stream(Context& ctx, std::FILE* image, const std::string& image_path,
                     const std::string& object_path) {
  Disk disk;
  disk.file = image;
  int result = update_xfd(ctx, disk, image_path, object_path);
  // Closing flushes what is still buffered, so a failure here counts as a write error even when
  // io_failed is clear.
  bool closed = std::fclose(image) == 0;
  return say_how_it_ended(ctx, result, !disk.io_failed && closed, image_path, object_path);
}

int write_xfd_file(Context& ctx, const std::string& image_path, const std::string& object_path) {
  ImageUpdate image;
  switch (image.take(ctx.sources.on_disk(image_path))) {
    case ImageUpdate::Taken::Yes: break;
    case ImageUpdate::Taken::CannotOpen:
      say(ctx, "%s", with_system_reason("Cannot open .XFD image", image.unresolved()).c_str());
      return -1;
    case ImageUpdate::Taken::Busy:
      // take() ran with its default wait, so LOCK_WAIT is the time really spent.
      say(ctx, ".XFD image '%s' is busy: another program has held its lock for %d seconds.\n",
          image_path.c_str(), int(LOCK_WAIT.count()));
      return -1;
    case ImageUpdate::Taken::CannotCopy: say(ctx, "Error writing .XFD image.\n"); return -1;
  }
  Disk disk;
  disk.file = image.stream();
  int result = update_xfd(ctx, disk, image_path, object_path);
  // The order matters: replace() runs only after an update without errors, otherwise the
  // destructor of `image` drops the copy. replace() closes the copy, so disk.file must not be used
  // after it.
  bool written = result == 0 && !disk.io_failed && image.replace();
  return say_how_it_ended(ctx, result, written, image_path, object_path);
}

}  // namespace tessik
