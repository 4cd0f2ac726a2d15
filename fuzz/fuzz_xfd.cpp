// Copies an object file onto arbitrary disk images.  An input of 92160 bytes
// or more is the image itself (its first 92160 bytes).  A shorter input is
// laid over a blank formatted disk: bytes 0-1 give the object's size, the
// next 1152 bytes replace the VTOC and the directory (sectors 360-368), and
// the rest replaces sectors 1, 2, 3 ... in order.  Whatever the result, a
// failed update must leave the image byte for byte unchanged.
#include <cstdlib>

#include "context.h"
#include "dos2_fixture.h"
#include "fuzz_support.h"
#include "xfd/xfd.h"

namespace dos2 = tessik::test::dos2;

namespace {

constexpr size_t kImageSize = 92160;
constexpr size_t kSystemArea = 9 * 128;  // sectors 360-368

dos2::Image image_from(const uint8_t*& data, size_t& size, size_t& object_size) {
  if (size >= kImageSize) {
    object_size = 1000;
    return dos2::Image(data, data + kImageSize);
  }
  dos2::Image image = dos2::blank_image();
  object_size = size >= 2 ? (data[0] | data[1] << 8) % 60000 : 300;
  size_t skip = size >= 2 ? 2 : size;
  data += skip;
  size -= skip;
  size_t system = std::min(size, kSystemArea);
  std::copy(data, data + system, dos2::sector(image, dos2::kVtoc));
  size_t rest = std::min(size - system, static_cast<size_t>(359) * 128);
  std::copy(data + system, data + system + rest, image.begin());
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessik::fuzz::work_path;
  static const std::string image_path = work_path("disk.xfd");
  static const std::string object_path = work_path("o.65o");
  size_t object_size = 0;
  const dos2::Image image = image_from(data, size, object_size);
  const dos2::Bytes object = dos2::pattern(object_size, 3);
  tessik::fuzz::write_file(image_path, image.data(), image.size());
  tessik::fuzz::write_file(object_path, object.data(), object.size());
  tessik::Context ctx;
  ctx.out = ctx.err = tessik::fuzz::sink();
  int result = tessik::write_xfd_file(ctx, image_path, object_path);
  if (result < 0 && tessik::fuzz::read_file(image_path) != image) std::abort();  // lost data
  return 0;
}
