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

// The form fuzz_xfd reads: the run, the object size, then the image region
// by region (ATR header, sectors 360-368, VTOC2, sectors 1, 2 ...), up to
// `data_sectors` of the sectors after the system area.
std::vector<uint8_t> seed(uint8_t run, uint16_t object_size, const dos2::Image& image, const dos2::Format& f,
                          int data_sectors) {
  std::vector<uint8_t> out{run, uint8_t(object_size), uint8_t(object_size >> 8)};
  auto add = [&](size_t from, size_t to) { out.insert(out.end(), image.begin() + long(from), image.begin() + long(to)); };
  if (f.atr) add(0, 16);
  add(f.offset(360), f.offset(369));
  if (f.density == dos2::Density::Enhanced) add(f.offset(1024), f.offset(1025));
  for (int s = 1; s <= data_sectors; ++s)
    if ((s < 360 || s > 368) && s != 1024) add(f.offset(s), f.offset(s) + (s <= 3 ? 128 : size_t(f.sector_size())));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  dos2::Image blank = dos2::blank_image();
  save(dir + "/xfd/blank_300", seed(0, 300, blank, {}, 0));
  dos2::Image same = blank;
  dos2::add_file(same, "O       65O", dos2::pattern(700, 1));
  dos2::add_file(same, "OTHER   DAT", dos2::pattern(260, 2));
  save(dir + "/xfd/replace_same_name", seed(0, 900, same, {}, 20));
  dos2::Image deleted = same;
  dos2::delete_file(deleted, 0);
  save(dir + "/xfd/behind_deleted", seed(0, 125, deleted, {}, 20));
  save(dir + "/xfd/full_image", seed(0, 1000, same, {}, 720));
  // --disk on each kind of image, with a file of the same name and one
  // that (in enhanced density) reaches above sector 719.
  std::vector<dos2::Format> formats = dos2::all_formats();
  for (size_t k = 0; k < formats.size(); ++k) {
    const dos2::Format& f = formats[k];
    dos2::Image image = dos2::blank_image(f);
    dos2::add_file(image, "BIG     DAT", dos2::pattern(size_t(700 * f.data_bytes()), 3), f);
    dos2::add_file(image, "O       65O", dos2::pattern(900, 4), f);
    save(dir + "/xfd/disk_" + f.label(), seed(uint8_t(k + 1), 2000, image, f, 8));
    save(dir + "/xfd/new_" + f.label(), seed(uint8_t(7 | k << 3), 5000, image, f, 0));
  }
  // Quiet templates (zeros where the fixture has noise) keep the seeds
  // small while every field stays where the layout puts it: one per version
  // and per layout that shares a version number.
  using tessik::test::StateLayout;
  using tessik::test::V2Release;
  const std::pair<const char*, StateLayout> states[] = {
      {"v2_0.9.8", {.version = 2, .v2_release = V2Release::R0_9_8, .emulator_sections = true}},
      {"v2_1.0.0", {.version = 2, .v2_release = V2Release::R1_0_0, .emulator_sections = true}},
      {"v3", {.version = 3, .tail = 40}},
      {"v4_cartridge_disk", {.version = 4, .cartridge = 3, .disk = "d1.atr"}},
      {"v5_800_axlon_mosaic", {.version = 5, .machine_type = 0, .axlon = 256, .mosaic = 128}},
      {"v6_130xe_verbose", {.version = 6, .optional_flag = 1, .machine_type = 2}},
      {"v7_130xe_self_test", {.version = 7, .ram = 128, .portb = 0x61, .mapram = true}},
      {"v8_piggyback", {.version = 8, .emulator_sections = true, .cartridge = -9}},
      {"v8_5.0.0_cartridge", {.version = 8, .cartridge = 9, .raw_flags = false}},
      {"v8_800_axlon", {.version = 8, .machine_type = 0, .axlon = 1, .mosaic = 1}},
  };
  for (const auto& [name, layout] : states) {
    const std::vector<uint8_t> t = tessik::test::build_state_template(layout, 1, true);
    save(dir + "/state/gzip_" + name, tessik::test::gzip_bytes(t));
    if (layout.version == 3) save(dir + "/state/plain_v3_cut", {t.begin(), t.begin() + 2048});
  }
  return 0;
}
