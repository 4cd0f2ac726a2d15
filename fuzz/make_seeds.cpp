// Writes the seed corpora of fuzz_xfd and fuzz_state from the test fixtures:
// make_seeds <corpus folder>  (creates xfd/ and state/ inside it).
#include <cstdio>
#include <string>

#include "dos2_fixture.h"
#include "state_fixture.h"

namespace dos2 = tessik::test::dos2;

namespace {

void save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The short form read by fuzz_xfd: object size, sectors 360-368, sectors 1..n.
std::vector<uint8_t> short_form(const dos2::Image& image, uint16_t object_size, int data_sectors) {
  std::vector<uint8_t> out{uint8_t(object_size), uint8_t(object_size >> 8)};
  const uint8_t* system = dos2::sector(image, dos2::kVtoc);
  out.insert(out.end(), system, system + 9 * 128);
  out.insert(out.end(), image.begin(), image.begin() + data_sectors * 128);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  dos2::Image blank = dos2::blank_image();
  save(dir + "/xfd/blank_300", short_form(blank, 300, 0));
  dos2::Image same = blank;
  dos2::add_file(same, "O       65O", dos2::pattern(700, 1));
  dos2::add_file(same, "OTHER   DAT", dos2::pattern(260, 2));
  save(dir + "/xfd/replace_same_name", short_form(same, 900, 20));
  dos2::Image deleted = same;
  dos2::delete_file(deleted, 0);
  save(dir + "/xfd/behind_deleted", short_form(deleted, 125, 20));
  save(dir + "/xfd/full_image", same);
  // The fixture's noise does not compress; zeros after the header keep the
  // seeds small while every field stays where the layout puts it.
  for (int version : {3, 6, 7}) {
    tessik::test::StateLayout layout;
    layout.version = uint8_t(version);
    layout.optional_flag = uint8_t(version == 6);
    layout.tail = 40;
    std::vector<uint8_t> t = tessik::test::build_state_template(layout, uint32_t(version));
    std::fill(t.begin() + 12, t.end(), 0);
    save(dir + "/state/gzip_v" + std::to_string(version), tessik::test::gzip_bytes(t));
    if (version == 3) save(dir + "/state/plain_v3_cut", std::vector<uint8_t>(t.begin(), t.begin() + 2048));
  }
  return 0;
}
