// Copies an object file onto arbitrary disk images of every kind the disk
// writer takes, and checks what must hold whatever the image held.
//
// Input: byte 0 chooses the run: 0 is -x onto a raw single-density image;
// 1-6 is --disk onto a raw or ATR image of single, enhanced or double
// density (in that order); 7 is --new-disk, the density and container taken
// from bits 3-5.  Bytes 1-2 give the object's size.  The rest is laid over a
// blank formatted disk of the kind, region by region: the ATR header, the
// VTOC and directory (sectors 360-368), VTOC2 (sector 1024), then sectors
// 1, 2, 3 ... in order, so that short inputs damage the file system and long
// ones replace the whole image.
//
// What must hold: a failed update leaves the image byte for byte unchanged
// (a new disk is not made at all); a successful one leaves the header, the
// boot sectors and the sectors of every other file as they were, and the
// new file reads back cleanly; a new disk is a sound DOS 2 disk.
#include <cstdlib>
#include <filesystem>
#include <map>

#include "context.h"
#include "dos2_fixture.h"
#include "fuzz_support.h"
#include "xfd/xfd.h"

namespace dos2 = tessik::test::dos2;

namespace {

const std::string kName = "O       65O";

struct Run {
  int mode = 0;
  dos2::Format format;
  size_t object_size = 300;
};

Run run_from(const uint8_t*& data, size_t& size) {
  Run run;
  uint8_t selector = size > 0 ? data[0] : 0;
  run.mode = selector & 7;
  std::vector<dos2::Format> formats = dos2::all_formats();
  if (run.mode >= 1 && run.mode <= 6) run.format = formats[size_t(run.mode - 1)];
  if (run.mode == 7) run.format = formats[(selector >> 3) % formats.size()];
  if (size >= 3) run.object_size = (data[1] | data[2] << 8) % 60000;
  size_t skip = std::min<size_t>(size, 3);
  data += skip;
  size -= skip;
  return run;
}

// Copies input bytes over [from, to) of the image; false when none are left.
bool overlay(dos2::Image& image, size_t from, size_t to, const uint8_t*& data, size_t& size) {
  size_t n = std::min(size, to - from);
  std::copy(data, data + n, image.begin() + long(from));
  data += n;
  size -= n;
  return size > 0;
}

dos2::Image image_from(const Run& run, const uint8_t* data, size_t size) {
  const dos2::Format& f = run.format;
  dos2::Image image = dos2::blank_image(f);
  if (f.atr && !overlay(image, 0, 16, data, size)) return image;
  if (!overlay(image, f.offset(360), f.offset(369), data, size)) return image;
  if (f.density == dos2::Density::Enhanced && !overlay(image, f.offset(1024), f.offset(1025), data, size))
    return image;
  for (int s = 1; s <= f.sectors(); ++s)
    if ((s < 360 || s > 368) && s != 1024 && !overlay(image, f.offset(s), f.offset(s) + (s <= 3 ? 128 : size_t(f.sector_size())), data, size))
      break;
  return image;
}

bool is_data_sector(int s, const dos2::Format& f) {
  return s >= 4 && s <= f.highest_bit() && (s < 360 || s > 368) && (s != 720 || f.density == dos2::Density::Enhanced);
}

// The sectors of every entry that looks in use, but those of the name that
// is replaced (in use before the directory's end), as far as each carries
// its file number, with their bytes.  Entries past the end count too: the
// new entry may bring them back into view.
std::map<int, dos2::Bytes> other_files(const dos2::Image& image, const dos2::Format& f) {
  std::map<int, dos2::Bytes> sectors;
  bool ended = false;
  for (int e = 0; e < dos2::kEntries; ++e) {
    uint8_t flag = dos2::entry(image, e, f)[0];
    ended = ended || flag == 0;
    if (!dos2::entry_in_use(flag) || (!ended && dos2::entry_name(image, e, f) == kName)) continue;
    std::vector<bool> seen(size_t(f.sectors()) + 1);
    for (int s = dos2::word(dos2::entry(image, e, f) + 3); is_data_sector(s, f) && !seen[size_t(s)];) {
      const uint8_t* d = dos2::sector(image, s, f);
      if (d[f.link()] >> 2 != e) break;
      seen[size_t(s)] = true;
      sectors[s] = dos2::Bytes(d, d + f.sector_size());
      s = dos2::next_sector(d, f);
    }
  }
  return sectors;
}

bool kept(const dos2::Image& before, const dos2::Image& after, const dos2::Format& f) {
  if (!std::equal(before.begin(), before.begin() + long(f.offset(4)), after.begin())) return false;
  for (const auto& [s, bytes] : other_files(before, f))
    if (!std::equal(bytes.begin(), bytes.end(), dos2::sector(after, s, f))) return false;
  return true;
}

// The new file is the first of its name, as the DOS finds it.
bool reads_back(const dos2::Image& image, const dos2::Format& f, const dos2::Bytes& object) {
  for (int e = 0; e < dos2::kEntries && dos2::entry(image, e, f)[0] != 0; ++e) {
    if (!dos2::entry_in_use(dos2::entry(image, e, f)[0]) || dos2::entry_name(image, e, f) != kName) continue;
    dos2::FileContents file = dos2::read_file(image, e, f);
    return file.problem.empty() && file.data == object;
  }
  return false;
}

bool leftovers(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".tessik-", 0) == 0) return true;
  return false;
}

tessik::Density density_of(const dos2::Format& f) {
  return f.density == dos2::Density::Single     ? tessik::Density::Single
         : f.density == dos2::Density::Enhanced ? tessik::Density::Enhanced
                                                : tessik::Density::Double;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessik::fuzz::work_path;
  static const std::string object_path = work_path("o.65o");
  Run run = run_from(data, size);
  const dos2::Format& f = run.format;
  const std::string image_path = work_path(f.atr ? "disk.atr" : "disk.xfd");
  const dos2::Image image = image_from(run, data, size);
  const dos2::Bytes object = dos2::pattern(run.object_size, 3);
  tessik::fuzz::write_file(object_path, object.data(), object.size());
  std::filesystem::remove(image_path);
  if (run.mode != 7) tessik::fuzz::write_file(image_path, image.data(), image.size());

  tessik::Context ctx;
  ctx.out = ctx.err = tessik::fuzz::sink();
  tessik::DiskRequest request{image_path, object_path, "", std::nullopt};
  if (run.mode == 7) request.new_disk = density_of(f);
  int result = run.mode == 0 ? tessik::write_xfd_file(ctx, image_path, object_path)
                             : tessik::write_disk_file(ctx, request);

  const dos2::Image after = tessik::fuzz::read_file(image_path);
  if (run.mode == 7) {
    bool sound = result < 0 ? after.empty() : dos2::check_image(after, f).empty() && reads_back(after, f, object);
    if (!sound || leftovers(tessik::fuzz::work_dir())) std::abort();
    return 0;
  }
  if (result < 0 && after != image) std::abort();                                  // lost data
  if (result == 0 && !(kept(image, after, f) && reads_back(after, f, object))) std::abort();  // another file hurt
  return 0;
}
