// Recognising disk images, and formatting new ones.
//
// An ATR image begins with a 16-byte header: $96 $02, the size of the
// sector data in 16-byte paragraphs (bytes 2-3, and byte 6 for the high
// part), the sector size (bytes 4-5), and bytes 7-15 that other tools use
// for their own flags; a new image gets zeros there.  In double density the
// ATR stores the three boot sectors with 128 bytes each.  A raw (XFD) image
// is the sectors alone, every one of them in a slot of the sector size.
#include "xfd/image_kind.h"

#include <array>
#include <vector>

namespace tessik::xfd {

namespace {

constexpr uint8_t ATR_MAGIC_LOW = 0x96;
constexpr uint8_t ATR_MAGIC_HIGH = 0x02;
constexpr int DOS2_TOTAL = 707;   // data sectors of DOS 2.0S and 2.0D
constexpr int DOS25_TOTAL = 1010; // of DOS 2.5 on an enhanced-density disk

constexpr Density kDensities[] = {Density::Single, Density::Enhanced, Density::Double};

const char* density_name(Density d) {
  return d == Density::Single ? "single density" : d == Density::Enhanced ? "enhanced density" : "double density";
}

const char* dos_name(Density d) {
  return d == Density::Single ? "DOS 2.0S" : d == Density::Enhanced ? "DOS 2.5" : "DOS 2.0D";
}

int dos_total(Density d) { return d == Density::Enhanced ? DOS25_TOTAL : DOS2_TOTAL; }

struct AtrHeader {
  long data_length = 0;  // the sector data the header announces
  int sector_size = 0;
};

bool read_atr_header(std::FILE* image, long length, AtrHeader& header) {
  std::array<uint8_t, ATR_HEADER_SIZE> h{};
  if (length < ATR_HEADER_SIZE || std::fseek(image, 0, SEEK_SET) != 0 ||
      std::fread(h.data(), 1, h.size(), image) != h.size())
    return false;
  if (h[0] != ATR_MAGIC_LOW || h[1] != ATR_MAGIC_HIGH) return false;
  header.data_length = (long(h[2]) | long(h[3]) << 8 | long(h[6]) << 16) * 16;
  header.sector_size = h[4] | h[5] << 8;
  return true;
}

// The density whose image has `length` bytes; an ATR's must also have the
// sector size its header gives (0, or any other, is none of them).
bool find_geometry(bool atr, long length, int atr_sector_size, Geometry& g) {
  for (Density d : kDensities) {
    Geometry candidate = geometry_of(d, atr);
    if (candidate.image_length() == length && (!atr || candidate.sector_size == atr_sector_size)) {
      g = candidate;
      return true;
    }
  }
  return false;
}

std::string atr_problem(const AtrHeader& header, long length) {
  if (header.data_length + ATR_HEADER_SIZE != length)
    return "its ATR header announces " + std::to_string(header.data_length) + " bytes of sectors, but " +
           std::to_string(length - ATR_HEADER_SIZE) + " follow the header";
  return "it is an ATR image of " + std::to_string(header.data_length) + " bytes in sectors of " +
         std::to_string(header.sector_size) +
         " bytes, not a disk of 720 sectors of 128 bytes (single density), 1040 of 128 (enhanced) or "
         "720 of 256 (double)";
}

}  // namespace

std::string recognise_image(std::FILE* image, Geometry& g) {
  long length = stream_length(image);
  if (length < 0) return "its length cannot be read";
  AtrHeader header;
  bool atr = read_atr_header(image, length, header);
  if (atr && header.data_length + ATR_HEADER_SIZE == length && find_geometry(true, length, header.sector_size, g))
    return "";
  if (find_geometry(false, length, 0, g)) return "";
  if (atr) return atr_problem(header, length);
  return "it has " + std::to_string(length) +
         " bytes and no ATR header, while a raw disk image has 92160 (single density), 133120 (enhanced) or "
         "184320 (double)";
}

std::string check_dos2_vtoc(const Disk& disk) {
  Density d = disk.geometry.density;
  int code = disk.vtoc_buffer[VTOC_DOS_CODE];
  int total = get_word(&disk.vtoc_buffer[VTOC_TOTAL]);
  if (code == DOS2_CODE && total == dos_total(d)) return "";
  return "its VTOC (sector 360) has DOS code " + std::to_string(code) + " and " + std::to_string(total) +
         " sectors, not the " + std::to_string(DOS2_CODE) + " and " + std::to_string(dos_total(d)) + " of " +
         dos_name(d);
}

std::string describe(const Geometry& g) {
  return std::string(g.atr ? "ATR" : "XFD") + ", " + density_name(g.density) + ", " + dos_name(g.density);
}

// Every data sector is released into a zeroed VTOC, which also counts them:
// 4-359 and 369-719, and on DOS 2.5 721-1023 too, since a freshly formatted
// DOS 2.5 disk keeps sector 720 in use as DOS 2.0S does.  Boot sectors and
// directory are zero.
void format_disk(Disk& disk) {
  const Geometry& g = disk.geometry;
  std::vector<uint8_t> zeros(size_t(g.image_length()), 0);
  if (g.atr) {
    long paragraphs = (g.image_length() - ATR_HEADER_SIZE) / 16;
    zeros[0] = ATR_MAGIC_LOW;
    zeros[1] = ATR_MAGIC_HIGH;
    put_word(&zeros[2], int(paragraphs & 0xFFFF));
    put_word(&zeros[4], g.sector_size);
    zeros[6] = static_cast<uint8_t>(paragraphs >> 16);
  }
  if (std::fwrite(zeros.data(), 1, zeros.size(), disk.file) != zeros.size()) disk.io_failed = true;
  disk.vtoc_buffer.fill(0);
  disk.vtoc2_buffer.fill(0);
  disk.vtoc_buffer[VTOC_DOS_CODE] = DOS2_CODE;
  put_word(&disk.vtoc_buffer[VTOC_TOTAL], dos_total(g.density));
  for (int s = 1; s <= g.sector_count; ++s)
    if (is_data_sector(disk, s) && s != VTOC_SECTORS_MAPPED) release_sector(disk, s);
}

}  // namespace tessik::xfd
