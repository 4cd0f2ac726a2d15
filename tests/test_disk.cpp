// The --disk copy onto ATR and raw images in single (DOS 2.0S), enhanced
// (DOS 2.5) and double density (DOS 2.0D): the written file read back by the
// test reader, replacement, room, locked files, damaged and foreign images,
// new disks, the options, and runs that write one image at once.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "context.h"
#include "disk_checks.h"
#include "dos2_fixture.h"
#include "harness.h"
#include "platform/platform.h"
#include "xfd/xfd.h"

namespace tessik::test::dos2 {
// Test names and failures show the kind of image, not its bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.label(); }
}  // namespace tessik::test::dos2

namespace tessik {
namespace {

using namespace test::dos2;
using test::dos2::Density;
using test::TempDir;

// Directory form of a name: eight characters padded with blanks, then three of extension, no dot.
// It is what demo.65o, the fixture's object file, becomes when the request gives no name.
const std::string kDemo = "DEMO    65O";

// Padding first and cutting afterwards gives exactly eight characters for a base of any length:
// "A" becomes "A", seven blanks and "BIN", while a longer base than eight loses its tail.
std::string disk_name(const std::string& base) { return (base + std::string(8, ' ')).substr(0, 8) + "BIN"; }

// The wording must match the program's messages exactly, since saved() puts it into the expected
// text. One refusal test also cuts it at the last "DOS", so the DOS name has to stay at the end.
std::string describe(const Format& f) {
  const char* d = f.density == Density::Single     ? "single density, DOS 2.0S"
                  : f.density == Density::Enhanced ? "enhanced density, DOS 2.5"
                                                   : "double density, DOS 2.0D";
  return std::string(f.atr ? "ATR, " : "XFD, ") + d;
}

// The test reader and the program each have a Density enumeration. The using-declaration above
// makes the plain name mean the reader's, so the program's is written with its namespace; a
// DiskRequest needs that one.
tessik::Density density_of(const Format& f) {
  return f.density == Density::Single ? tessik::Density::Single
         : f.density == Density::Enhanced ? tessik::Density::Enhanced : tessik::Density::Double;
}

// Runs write_disk_file in process on images and objects of a test folder.
class DiskTest : public DiskChecks {
 protected:
  // Must stay before object_path: members are initialised in the order they are declared, and
  // object_path is built from dir.path.
  TempDir dir;
  std::string image_name = "disk.img";
  std::string object_path = (dir.path / "demo.65o").string();

  std::string image_path() const { return (dir.path / image_name).string(); }

  void write_object(const Bytes& object) const { dir.write_bytes("demo.65o", object); }

  // Runs the copy on whatever the folder holds now, so a test can leave out the image or the
  // object. The paths in the request are overwritten. The image is read back afterwards, and stays
  // empty in the outcome if there is none.
  Outcome call(DiskRequest request) {
    Context ctx;
    test::Capture err;
    ctx.err = err.file;
    Outcome outcome;
    request.image_path = image_path();
    request.object_path = object_path;
    outcome.result = write_disk_file(ctx, request);
    outcome.messages = err.text();
    if (dir.exists(image_name)) outcome.image = dir.read_bytes(image_name);
    return outcome;
  }

  // Puts both files in place, replacing those of an earlier run, and copies with an empty request:
  // no new disk, and the name taken from the object file.
  Outcome run(const Image& image, const Bytes& object) override {
    dir.write_bytes(image_name, image);
    write_object(object);
    return call({});
  }

  // The whole success line, compared exactly. It depends on `format`, so a test that changes the
  // image kind must set that member before asking for the text.
  std::string saved(const std::string& name = "DEMO.65O") const {
    return "Binary file '" + object_path + "' saved as " + name + " on disk image '" + image_path() + "' (" +
           describe(format) + ")\n";
  }
  std::string replacing() const { return "Replacing DEMO.65O on disk image '" + image_path() + "'\n"; }
  // The sector size given here is the data part only, without the link bytes: 253 in double
  // density, for example.
  std::string no_room(size_t size) const {
    return "Not enough room on disk image '" + image_path() + "' for DEMO.65O: " + std::to_string(size) +
           " bytes at " + std::to_string(format.data_bytes()) + " per sector.\n";
  }

  Image blank() const { return blank_image(format); }
  void add(Image& image, const std::string& name, const Bytes& data) const { add_file(image, name, data, format); }
  // A file of `sectors` full sectors.
  Bytes sectors_of(int sectors, uint8_t seed) const { return pattern(size_t(sectors) * format.data_bytes(), seed); }
};

// The same behaviour on every kind of image.
class EveryFormat : public DiskTest, public ::testing::WithParamInterface<Format> {
 protected:
  // Set in the constructor, so that blank(), add() and the expected messages already follow the
  // parameter when the test body starts.
  EveryFormat() { format = GetParam(); }
};

// The labels become part of the test names, so GoogleTest needs them to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Disk, EveryFormat, ::testing::ValuesIn(all_formats()),
                         [](const auto& info) { return info.param.label(); });

TEST_P(EveryFormat, WritesTheFileAsTheDosDoes) {
  const size_t per = size_t(format.data_bytes());
  // The sizes lie around the sector boundaries: with 125 data bytes they are 1, 124, 125, 126 and
  // 375, then a longer chain of 40 sectors. An exact multiple must not get an extra empty sector.
  for (size_t size : {size_t(1), per - 1, per, per + 1, 3 * per, size_t(5000)}) {
    SCOPED_TRACE(size);
    expect_written(blank(), pattern(size, 3), saved());
    Image image = dir.read_bytes(image_name);
    // Sectors 1 to 3 are the boot sectors, so the first file on a blank disk begins at 4. The flag
    // $42 combines "in use" ($40) with "written by DOS 2" ($02). The division rounds up: 126 bytes
    // take (126 + 124) / 125 = 2 sectors.
    EXPECT_EQ(read_file(image, 0, format).sectors.front(), 4);
    EXPECT_EQ(entry(image, 0, format)[0], 0x42);
    EXPECT_EQ(free_count(image, format), format.blank_free() - int((size + per - 1) / per));
  }
}

// Before the copy A has sectors 4-6, DEMO 7-8 and C 9-12; deleting A opens a hole in front. The
// new DEMO needs seven sectors: the hole, its own two old ones, then 13 and 14 behind C. It moves
// to A's directory entry 0, and its former entry 1 is marked deleted ($80).
TEST_P(EveryFormat, ReplacesAFileAndFillsHoles) {
  Image image = blank();
  add(image, disk_name("A"), sectors_of(3, 1));
  add(image, kDemo, sectors_of(2, 2));
  add(image, disk_name("C"), sectors_of(4, 3));
  delete_file(image, 0, format);
  Bytes object = pattern(size_t(6 * format.data_bytes() + 7), 4);
  expect_written(image, object, replacing() + saved());
  Image out = dir.read_bytes(image_name);
  EXPECT_EQ(find_file(out, kDemo, format), 0);
  EXPECT_EQ(read_file(out, 0, format).sectors, (std::vector<int>{4, 5, 6, 7, 8, 13, 14}));
  EXPECT_EQ(entry(out, 1, format)[0], 0x80);
  EXPECT_TRUE(read_file(out, 2, format).data == sectors_of(4, 3));
}

// The old file's sectors count as room: 5 free plus 10 to be released hold exactly 15 full
// sectors. One byte more would need a sixteenth and is refused.
TEST_P(EveryFormat, RoomCountsTheReplacedFile) {
  Image image = blank();
  add(image, kDemo, sectors_of(10, 1));
  add(image, disk_name("FILLER"), sectors_of(format.blank_free() - 15, 2));
  // Guards the setup: the two limits below mean something only if exactly five sectors are left.
  ASSERT_EQ(free_count(image, format), 5);
  expect_written(image, sectors_of(15, 6), replacing() + saved());
  expect_refused(image, pattern(size_t(15 * format.data_bytes() + 1), 6), no_room(size_t(15 * format.data_bytes() + 1)));

  // The files are one sector long, so it is the directory that runs out and not the disk. None of
  // them is named DEMO.65O, so there is no entry to take over.
  Image full = blank();
  for (int i = 0; i < kEntries; ++i) add(full, disk_name("F" + std::to_string(i)), pattern(5));
  expect_refused(full, pattern(5), "The directory of disk image '" + image_path() + "' is full (64 files).\n");
}

TEST_P(EveryFormat, LockedFileIsNotReplaced) {
  Image image = blank();
  add(image, kDemo, pattern(300));
  // $20 is the lock bit of the directory flag. The new file is smaller than the old one, so room
  // cannot be the reason for the refusal.
  entry(image, 0, format)[0] |= 0x20;
  expect_refused(image, pattern(100),
                 "File DEMO.65O on disk image '" + image_path() + "' is locked; it was not replaced.\n");
}

// A damaged VTOC that marks system sectors or another file's sectors free:
// the new file goes around them, and the second case is said.
TEST_P(EveryFormat, DamagedVtocNeverCostsAnotherFile) {
  const std::string warning = "Warning: The VTOC of disk image '" + image_path() +
                              "' marks 2 sectors in use by OTHER.DAT as free; they were left untouched.\n";
  // `damage` changes a disk that already holds OTHER.DAT, `messages` is what must come before the
  // success line, and `sectors` is the chain the new file must get.
  struct Case {
    const char* what;
    std::function<void(Image&, const Format&)> damage;
    std::string messages;
    std::vector<int> sectors;  // the new file's
  } cases[] = {
      {"boot sectors marked free",
       [](Image& im, const Format& f) {
         // The free count is raised by the three sectors marked, so that count and bitmap still
         // agree and only the kind of sector tells that they are not available.
         for (int s = 1; s <= 3; ++s) mark(im, s, true, f);
         set_free_count(im, low_free_count(im, f) + 3, f);
       },
       "", {6, 7, 8}},
      {"VTOC and directory marked free",
       [](Image& im, const Format& f) {
         for (int s = 360; s <= 368; ++s) mark(im, s, true, f);
       },
       "", {6, 7, 8}},
      {"another file's sectors marked free",
       [](Image& im, const Format& f) {
         // OTHER.DAT is the first file added, so entry 0 leads to its chain, sectors 4 and 5.
         // These are the two sectors the warning counts.
         for (int s : chain_of(im, 0, f)) mark(im, s, true, f);
         set_free_count(im, low_free_count(im, f) + 2, f);
       },
       warning, {6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = blank();
    // Changes the extension from BIN to DAT, the name the warning shows. With sectors 4-5 taken, 6
    // is the first one really free, whatever the damaged bitmap says.
    add(image, disk_name("OTHER").replace(8, 3, "DAT"), sectors_of(2, 1));  // sectors 4-5
    c.damage(image, format);
    Bytes object = sectors_of(3, 2);
    Outcome out = run(image, object);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.messages, c.messages + saved());
    FileContents file = read_file(out.image, find_file(out.image, kDemo, format), format);
    EXPECT_EQ(file.problem, "");
    EXPECT_EQ(file.sectors, c.sectors);
    EXPECT_TRUE(file.data == object);
    // Compares everything in front of sector 6 byte for byte: the ATR header where there is one,
    // the boot sectors and both sectors of OTHER.DAT.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + long(format.offset(6)), out.image.begin()))
        << "boot sectors or OTHER.DAT changed";
  }
}

// A damaged directory whose first entry reads as never used hides the files
// after it from the DOS; the new entry there brings them back into view, so
// their sectors are kept too.
TEST_P(EveryFormat, FileBehindTheEndOfTheDirectoryIsKept) {
  Image image = blank();
  add(image, disk_name("A"), sectors_of(1, 1));                              // entry 0, sector 4
  add(image, disk_name("OTHER").replace(8, 3, "DAT"), sectors_of(2, 2));    // entry 1, sectors 5-6
  // A zero flag means "never used", and the DOS stops its directory search there. A is gone with
  // its entry, while OTHER.DAT in entry 1 is only hidden.
  std::fill(entry(image, 0, format), entry(image, 0, format) + 16, 0);
  for (int s : {4, 5, 6}) mark(image, s, true, format);
  set_free_count(image, low_free_count(image, format) + 3, format);
  Outcome out = run(image, sectors_of(3, 3));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.messages, "Warning: The VTOC of disk image '" + image_path() +
                              "' marks 2 sectors in use by OTHER.DAT as free; they were left untouched.\n" + saved());
  // Sector 4 belonged to A, which no entry names any more, so it is used again. Sectors 5 and 6
  // still belong to OTHER.DAT and are passed over, so the new file goes on at 7; the warning
  // counts two sectors although three were marked free.
  EXPECT_EQ(read_file(out.image, 0, format).sectors, (std::vector<int>{4, 7, 8}));
  for (int s : {5, 6})
    EXPECT_TRUE(std::equal(sector(image, s, format), sector(image, s, format) + format.sector_size(),
                           sector(out.image, s, format))) << s;
}

// Damaged chains of the file being replaced end where they loop or leave it.
TEST_P(EveryFormat, DamagedChainsAreBounded) {
  Image image = blank();
  add(image, kDemo, sectors_of(3, 1));                    // 4-6
  add(image, disk_name("OTHER"), sectors_of(3, 2));        // 7-9
  // The byte after the start of the link field holds the low part of the next sector number.
  // Pointing sector 6 back to 4 makes a loop, which following the chain must not run round for
  // ever.
  sector(image, 6, format)[format.link() + 1] = 4;         // back to its first sector
  sector(image, 9, format)[format.link() + 1] = 5;         // OTHER runs into DEMO
  Bytes object = sectors_of(5, 3);
  Outcome out = run(image, object);
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(read_file(out.image, 0, format).data == object);
  // The old DEMO gives back 4, 5 and 6, though OTHER's last sector now points to 5. OTHER keeps
  // its own 7-9, so the remaining two sectors come from 10 and 11.
  EXPECT_EQ(read_file(out.image, 0, format).sectors, (std::vector<int>{4, 5, 6, 10, 11}));
  for (int s = 7; s <= 9; ++s)
    EXPECT_TRUE(std::equal(sector(image, s, format), sector(image, s, format) + format.sector_size(),
                           sector(out.image, s, format))) << s;
}

TEST_P(EveryFormat, RefusesWhatIsNotADos2DiskAndLeavesItAlone) {
  // An empty `found` means that only the beginning of the message is compared: what a surplus byte
  // is reported as differs between ATR and raw images.
  struct Case {
    const char* what;
    std::function<void(Image&)> damage;
    std::string found;
  } cases[] = {
      {"no DOS code", [&](Image& im) { sector(im, kVtoc, format)[0] = 0; },
       "its VTOC (sector 360) has DOS code 0 and " + std::to_string(format.blank_free()) + " sectors, not the 2 and " +
           std::to_string(format.blank_free())},
      {"another total", [&](Image& im) { set_word(sector(im, kVtoc, format) + 1, 999); },
       "its VTOC (sector 360) has DOS code 2 and 999 sectors, not the 2 and " + std::to_string(format.blank_free())},
      {"one byte more", [](Image& im) { im.push_back(0); }, ""},
  };
  // Takes the description from its last "DOS" on, giving for example " of DOS 2.5", which ends the
  // messages about the VTOC.
  const std::string dos = " of " + describe(format).substr(describe(format).rfind("DOS"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = blank();
    add(image, kDemo, pattern(300));
    c.damage(image);
    Outcome out = run(image, pattern(10));
    EXPECT_EQ(out.result, -1);
    // Refusal has to come before any write: the image must equal the damaged one it was given,
    // DEMO.65O included.
    EXPECT_TRUE(out.image == image);
    if (!c.found.empty())
      EXPECT_EQ(out.messages, "'" + image_path() + "' is not a DOS 2 disk image: " + c.found + dos + ".\n");
    else
      EXPECT_EQ(out.messages.rfind("'" + image_path() + "' is not a DOS 2 disk image: ", 0), 0u) << out.messages;
  }
}

TEST_P(EveryFormat, NewDiskIsFreshlyFormattedWithTheFile) {
  // The request carries only a density, so the extension of the image name decides between ATR and
  // raw. The capitals show that its case does not matter.
  image_name = format.atr ? "new.ATR" : "new.xfd";
  write_object(pattern(700, 5));
  DiskRequest request;
  request.new_disk = density_of(format);
  Outcome out = call(request);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.messages, "Formatted new disk image '" + image_path() + "' (" + describe(format) + ")\n" + saved());
  // Stronger than reading the file back: the new disk must equal, byte for byte, a blank one onto
  // which the test's own code put the same file. This covers the boot sectors, the VTOC and the
  // unused sectors too.
  EXPECT_TRUE(out.image == reference(blank(), pattern(700, 5))) << "differs from a formatted disk with the file";
  EXPECT_EQ(check_image(out.image, format), "");
  if (format.atr) {
    // These are the header bytes behind the signature, the size and the sector size, up to the
    // sectors that begin at offset 16.
    EXPECT_TRUE(std::all_of(&out.image[7], &out.image[16], [](uint8_t b) { return b == 0; }));
  }
  // Just the object file and the image may remain in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2) << "a temporary file was left";

  // An existing image is used as it is, never formatted again.
  Image before = out.image;
  // The request still asks for a new disk, but the image now exists. The message has no
  // "Formatted" line, and the first file must survive beside the second.
  write_object(pattern(100, 6));
  request.dos_name = "SECOND  BIN";
  out = call(request);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.messages, saved("SECOND.BIN"));
  Image expected = before;
  add(expected, "SECOND  BIN", pattern(100, 6));
  EXPECT_TRUE(out.image == expected);
}

TEST_P(EveryFormat, NewDiskTooSmallForTheFileIsNotMade) {
  // One byte more than a blank disk can hold. In single density 4-359 and 369-719 are 707 free
  // sectors, so the size is 707 * 125 + 1 = 88376.
  size_t size = size_t(format.blank_free()) * format.data_bytes() + 1;
  write_object(pattern(size));
  DiskRequest request;
  request.new_disk = density_of(format);
  Outcome out = call(request);
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.messages, no_room(size));
  // Only the object file is there: the size was refused without leaving an empty disk or a
  // temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "something was left";
}

// DOS 2.5: a file that reaches above sector 719 is hidden from DOS 2.0, and
// VTOC2 counts and maps those sectors.
TEST_F(DiskTest, EnhancedDensityFileAboveSector719) {
  format = {Density::Enhanced, true};
  Image image = blank();
  // 700 full sectors: 356 from 4 to 359 and 344 from 369 to 712, going round the VTOC and
  // directory at 360-368. This leaves 713-719 free below the DOS 2.0 limit.
  add(image, disk_name("LOW"), pattern(700 * 125, 1));  // 4-359, 369-712
  Bytes object = pattern(20 * 125, 2);
  expect_written(image, object, saved());
  Image out = dir.read_bytes(image_name);
  int e = find_file(out, kDemo, format);
  // Flag $03 lacks the usual $40 "in use" bit, which is what keeps DOS 2.0 from seeing the file.
  EXPECT_EQ(entry(out, e, format)[0], 0x03);
  std::vector<int> sectors = read_file(out, e, format).sectors;
  // The 20 sectors are 713-719, seven of them, then thirteen from 721 to 733. Index 7 is thus the
  // first one behind the gap at 720.
  EXPECT_EQ(sectors.front(), 713);
  EXPECT_EQ(sectors[7], 721) << "sector 720 stays in use";
  EXPECT_EQ(sectors.back(), 733);
  // The two counts are kept apart: the seven low sectors bring the VTOC's count to 0, and the
  // thirteen high ones are taken from the 303 that VTOC2 counts.
  EXPECT_EQ(low_free_count(out, format), 0);
  EXPECT_EQ(high_free_count(out, format), 303 - 13);
  // The byte holds the entry number in its upper six bits and the top two bits of the next sector
  // number below. In the last sector of a file there is no next one, so only the entry number is
  // left.
  EXPECT_EQ(sector(out, 733, format)[125], e << 2);
}

TEST_F(DiskTest, DoubleDensityLayout) {
  format = {Density::Double, true};
  expect_written(blank(), pattern(300, 1), saved());
  Image out = dir.read_bytes(image_name);
  // The first three sectors have 128 bytes even in double density: 16 for the header + 3 * 128 +
  // 717 * 256 = 183952. Sector 4 therefore begins at 16 + 384 = 400.
  EXPECT_EQ(out.size(), 183952u);
  EXPECT_EQ(dir.read_bytes(image_name)[16 + 3 * 128 + 253], 0x00);   // sector 4 links to 5
  EXPECT_EQ(dir.read_bytes(image_name)[16 + 3 * 128 + 254], 5);
  // The last byte of a sector counts its data bytes. The 300 bytes are split into 253 here and 47
  // in sector 5.
  EXPECT_EQ(dir.read_bytes(image_name)[16 + 3 * 128 + 255], 253);
  const uint8_t* directory = sector(out, kFirstDirSector, format);
  // One 16-byte entry is in use, and the rest of the 256-byte sector must stay zero, so that the
  // entries behind it read as never used.
  EXPECT_TRUE(std::all_of(directory + 16, directory + 256, [](uint8_t b) { return b == 0; }));
}

// What an ATR of a size or sector size that no density has is said to be.
std::string not_a_disk(long sector_bytes, int sector_size) {
  // A function and not a constant, since the text repeats the size that follows the header and the
  // sector size the header gives.
  return "it is an ATR image of " + std::to_string(sector_bytes) + " bytes in sectors of " +
         std::to_string(sector_size) +
         " bytes, not a disk of 720 sectors of 128 bytes (single density), 1040 of 128 (enhanced) or 720 of 256 "
         "(double)";
}

// The ATR header gives its size in units of 16 bytes: a word of 100 announces 1600 bytes. Byte 6
// extends that word, so 1 there adds 65536 * 16 = 1048576 to the 92160 of a single density disk,
// which makes 1140736.
TEST_F(DiskTest, RecognisesImagesByTheirContent) {
  struct Case {
    const char* what;
    Image image;
    std::string found;  // "" when accepted
  } cases[] = {
      {"raw enhanced", blank_image({Density::Enhanced, false}), ""},
      {"ATR double", blank_image({Density::Double, true}), ""},
      {"short file", Image(5000, 0),
       "it has 5000 bytes and no ATR header, while a raw disk image has 92160 (single density), 133120 "
       "(enhanced) or 184320 (double)"},
      {"ATR of another size", [] { Image im = blank_image({Density::Single, true}); set_word(&im[2], 100); return im; }(),
       "its ATR header announces 1600 bytes of sectors, but 92160 follow the header"},
      {"ATR of 512-byte sectors", [] { Image im = blank_image({Density::Single, true}); set_word(&im[4], 512); return im; }(),
       not_a_disk(92160, 512)},
      {"ATR of sector size 0", [] { Image im = blank_image({Density::Single, true}); set_word(&im[4], 0); return im; }(),
       not_a_disk(92160, 0)},
      {"ATR double of sector size 0", [] { Image im = blank_image({Density::Double, true}); set_word(&im[4], 0); return im; }(),
       not_a_disk(183936, 0)},
      {"ATR enhanced of sector size 1", [] { Image im = blank_image({Density::Enhanced, true}); set_word(&im[4], 1); return im; }(),
       not_a_disk(133120, 1)},
      {"ATR single of 256-byte sectors", [] { Image im = blank_image({Density::Single, true}); set_word(&im[4], 256); return im; }(),
       not_a_disk(92160, 256)},
      {"ATR announcing no sectors", [] { Image im = blank_image({Density::Single, true}); set_word(&im[2], 0); return im; }(),
       "its ATR header announces 0 bytes of sectors, but 92160 follow the header"},
      {"ATR announcing 1 MB more", [] { Image im = blank_image({Density::Single, true}); im[6] = 1; return im; }(),
       "its ATR header announces 1140736 bytes of sectors, but 92160 follow the header"},
      {"ATR of 1440 sectors", [] {
         // 1440 * 128 = 184320 bytes is also the size of a raw double density disk. The header is
         // consistent, with 1440 * 8 units of 16 bytes, so the image must be refused for its
         // sector size and not be taken for a raw one.
         Image im(16 + 1440 * 128, 0);
         im[0] = 0x96, im[1] = 0x02, set_word(&im[2], 1440 * 8), im[4] = 128;
         return im;
       }(),
       not_a_disk(184320, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out = run(c.image, pattern(10));
    // Accepted rows check only the result: `format` is not set to the kind of each image here, so
    // saved() could not give the right text.
    if (c.found.empty()) {
      EXPECT_EQ(out.result, 0) << out.messages;
      continue;
    }
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.messages, "'" + image_path() + "' is not a DOS 2 disk image: " + c.found + ".\n");
    EXPECT_TRUE(out.image == c.image);
  }
}

TEST_F(DiskTest, MissingImageAndObject) {
  // Neither file exists yet, and the image is the one reported. Without a density in the request
  // it must not be created either.
  Outcome out = call({});
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.messages, "Cannot open disk image '" + image_path() +
                              "': No such file or directory (--new-disk=sd, ed or dd makes a new one).\n");
  EXPECT_FALSE(dir.exists(image_name));

  // Now only the object is missing; the image has been found by then and must stay as it was.
  dir.write_bytes(image_name, blank());
  out = call({});
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.messages, "Cannot open object file '" + object_path + "' to copy it onto the disk.\n");
  EXPECT_TRUE(out.image == blank());
}

TEST_F(DiskTest, NameFromTheRequestOrTheObject) {
  dir.write_bytes(image_name, blank());
  write_object(pattern(10));
  DiskRequest named;
  // A name in the request is already in the eleven-character directory form; the messages show it
  // with the blanks removed and a dot put in.
  named.dos_name = "GAME    XEX";
  Outcome out = call(named);
  EXPECT_EQ(out.messages, saved("GAME.XEX"));
  EXPECT_EQ(find_file(out.image, "GAME    XEX"), 0);

  // A name derived from the object file may hold characters that DOS 2 does not accept, here the
  // hyphen. That draws a warning, but the copy is still made under this name.
  object_path = (dir.path / "my-prog.65o").string();
  dir.write_bytes("my-prog.65o", pattern(10));
  out = call({});
  EXPECT_EQ(out.messages,
            "Warning: Disk file name 'MY-PROG.65O' (from the object file's name) is not one DOS 2 can open; "
            "--disk-name=NAME.EXT gives the file another.\n" + saved("MY-PROG.65O"));
}

// The accepted rows go up to the full 8 + 3 characters and show letters turned to capitals. The
// refused ones are one character too long in either part, begin with a digit, have an empty part,
// or hold a second dot, a hyphen, a blank or a byte outside ASCII.
TEST(DosName, ParsesWhatDos2Accepts) {
  struct Case {
    const char* text;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"GAME.XEX", "GAME    XEX"}, {"game.xex", "GAME    XEX"}, {"A", "A          "},
      {"ABCDEFGH.ABC", "ABCDEFGHABC"}, {"X1.2", "X1      2  "}, {"ABCDEFGHI", nullptr},
      {"A.ABCD", nullptr}, {"1GAME", nullptr}, {"", nullptr}, {".XEX", nullptr}, {"GAME.", nullptr},
      {"MY-PROG", nullptr}, {"A.B.C", nullptr}, {"G\xc4ME", nullptr}, {"GAME XEX", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> name = parse_dos_name(c.text);
    if (c.name)
      EXPECT_EQ(name.value_or("refused"), c.name) << c.text;
    else
      EXPECT_FALSE(name) << c.text;
  }
}

// Holds the lock another run would hold.
TEST_F(DiskTest, BusyImageIsLeftAlone) {
  Image image = blank();
  dir.write_bytes(image_name, image);
  write_object(pattern(10));
  // A second handle in the same process stands for the other program, so the lock has to conflict
  // between handles and not just between processes.
  std::FILE* holder = platform::open_file(image_path(), "rb");
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(platform::try_lock(holder), platform::LockResult::Taken);
  Outcome out = call({});
  EXPECT_EQ(out.result, -1);
  // The message says how long the call waits before it gives up. Both calls in this test wait that
  // long, which makes it a slow one.
  EXPECT_EQ(out.messages, "Disk image '" + image_path() + "' is busy: another program has held its lock for 5 seconds.\n");
  EXPECT_TRUE(out.image == image);

  Context ctx;
  test::Capture err;
  ctx.err = err.file;
  // The -x copy has to respect the same lock as --disk, as both may write one image.
  EXPECT_EQ(write_xfd_file(ctx, image_path(), object_path), -1);
  EXPECT_EQ(err.text(), ".XFD image '" + image_path() + "' is busy: another program has held its lock for 5 seconds.\n");
  // Closing the file releases the lock, so it must come after both calls.
  std::fclose(holder);
  EXPECT_TRUE(dir.read_bytes(image_name) == image);
}

// --- Runs of the program ---

bool ends_with(const std::string& text, const std::string& end) {
  // The length is compared first: with a shorter text the subtraction would wrap round and compare
  // would throw. The runs print a banner and other messages before the lines of interest, so only
  // the end is checked.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(DiskRun, AssemblesOntoANewAtr) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\nSTART LDA #1\n JMP START\n*=$2E0\n .WORD START\n");
  // --new-disk takes its value as the next argument here and after "=" in other tests; both forms
  // are accepted. The disk name is given in small letters and stored in capitals.
  test::RunResult run = test::run_binary({"--disk=game.atr", "--new-disk", "ed", "--disk-name=hello.xex", "prog.m65"},
                                         dir.path);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ends_with(run.err, "Formatted new disk image 'game.atr' (ATR, enhanced density, DOS 2.5)\n"
                                 "Binary file 'prog.65o' saved as HELLO.XEX on disk image 'game.atr' "
                                 "(ATR, enhanced density, DOS 2.5)\n")) << run.err;
  Format f{Density::Enhanced, true};
  Image image = dir.read_bytes("game.atr");
  EXPECT_EQ(check_image(image, f), "");
  // The file on the disk must equal the object byte for byte, and the object stays in the folder
  // beside it.
  EXPECT_TRUE(read_file(image, find_file(image, "HELLO   XEX", f), f).data == dir.read_bytes("prog.65o"));
}

TEST(DiskRun, AFailedCopyEndsTheRunWithAnError) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\n LDA #1\n");
  // 1000 bytes fit no disk size, so the copy fails after the assembly has succeeded. The status
  // becomes 1, but the object file is kept.
  dir.write_bytes("disk.xfd", Image(1000, 0));
  test::RunResult run = test::run_binary({"--disk=disk.xfd", "prog.m65"}, dir.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(ends_with(run.err, "Error: Disk image 'disk.xfd' not updated.\n")) << run.err;
  EXPECT_TRUE(dir.exists("prog.65o"));
}

// -x stays what it was: an ATR is no XFD image, whatever it holds.
TEST(DiskRun, AtrGivenToXIsNotAValidXfdImage) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\n LDA #1\n");
  Image atr = blank_image({Density::Single, true});
  dir.write_bytes("disk.atr", atr);
  test::RunResult run = test::run_binary({"-xdisk.atr", "prog.m65"}, dir.path);
  // A failed -x copy is only a warning and leaves the status at 0, while a failed --disk copy ends
  // the run with 1.
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ends_with(run.err, "'disk.atr' is not a valid .XFD imageWarning: .XFD image not updated.\n")) << run.err;
  EXPECT_TRUE(dir.read_bytes("disk.atr") == atr);
}

TEST(DiskRun, OptionErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--disk-name=1ST.XEX", "--disk=d.atr"},
       "Disk file name '1ST.XEX' is not valid: up to 8 letters or digits beginning with a letter, then optionally "
       "'.' and up to 3 letters or digits (example: --disk-name=GAME.XEX)\n"},
      {{"--disk=d.atr", "--new-disk=hd"},
       "Unknown density 'hd' for --new-disk: sd (single, DOS 2.0S), ed (enhanced, DOS 2.5) or dd (double, DOS 2.0D)\n"},
      {{"--new-disk=sd"}, "Option '--new-disk' goes with --disk=IMAGE\n"},
      {{"--disk-name=GAME"}, "Option '--disk-name' goes with --disk=IMAGE\n"},
      {{"--disk="}, "Option '--disk' needs the name of a disk image (example: --disk=game.atr)\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // No source file is named in these runs, and the option error must come out alone after the
    // banner. That the image is not created shows that the options are checked before any disk
    // work.
    test::RunResult run = test::run_in_process(c.args, dir.path);
    EXPECT_EQ(run.status, 1) << c.args[0];
    EXPECT_EQ(run.err, test::kBanner + c.message);
    EXPECT_FALSE(dir.exists("d.atr"));
  }
}

// Several runs that write one image at the same moment: each waits for the
// others, and each takes the image the one before it left (a run that
// waited on the lock of an image since replaced takes the new one), so
// every file ends up on a sound disk.
TEST(DiskRun, ConcurrentRunsAllWriteTheirFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* image;
    Format format;
    // False for --new-disk: there the runs also compete to create the image. One formats it, and
    // the others must add to that disk instead of formatting it again.
    bool blank_first;
    const char* saved;
  } cases[] = {
      {"-x", {"-xdisk.xfd"}, "disk.xfd", {}, true, "saved to .XFD image 'disk.xfd'\n"},
      {"--disk", {"--disk=disk.atr"}, "disk.atr", {Density::Double, true}, true, "(ATR, double density, DOS 2.0D)\n"},
      {"--new-disk", {"--disk=disk.atr", "--new-disk=ed"}, "disk.atr", {Density::Enhanced, true}, false,
       "(ATR, enhanced density, DOS 2.5)\n"},
  };
  const std::vector<std::string> sources{"a", "b", "c", "d", "e"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Five different programs, with origins from $2000 to $6000 and 200 to 600 bytes of code, so
    // that a file holding another run's data would be noticed.
    for (size_t i = 0; i < sources.size(); ++i)
      dir.write(sources[i] + ".m65", "*=$" + std::to_string(20 + 10 * i) + "00\n.REPT " +
                                         std::to_string(100 + 50 * i) + "\n LDA #1\n.ENDR\n");
    // The order in which the runs meet varies, so the race is repeated, each time from a fresh or
    // absent image.
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      std::filesystem::remove(dir.path / c.image);
      if (c.blank_first) dir.write_bytes(c.image, blank_image(c.format));
      // Sized before the threads start: each thread then writes only its own element, so no lock
      // is needed and the vector never moves. The index is captured by value because the loop goes
      // on changing it.
      std::vector<test::RunResult> results(sources.size());
      std::vector<std::thread> runs;
      for (size_t i = 0; i < sources.size(); ++i)
        runs.emplace_back([&, i] {
          std::vector<std::string> args = c.args;
          args.push_back(sources[i] + ".m65");
          results[i] = test::run_binary(args, dir.path, 60);
        });
      // The results and the image may be read only after the last run has ended.
      for (std::thread& run : runs) run.join();
      for (const test::RunResult& result : results) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(ends_with(result.err, c.saved)) << result.err;
      }
      Image image = dir.read_bytes(c.image);
      // Checks the whole disk first, since lost updates of the VTOC or crossed chains would show
      // here even if single files could still be read.
      ASSERT_EQ(check_image(image, c.format), "");
      for (const std::string& source : sources) {
        std::string name = source;
        for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // The source names have one letter, so seven blanks pad them to eight before the
        // extension.
        int e = find_file(image, name + "       65O", c.format);
        ASSERT_GE(e, 0) << name;
        EXPECT_TRUE(read_file(image, e, c.format).data == dir.read_bytes(source + ".65o")) << name;
      }
    }
  }
}

// The updated image is a new file renamed over the old one: it keeps the
// old one's mode; through a symbolic link, the file it names is replaced
// and the link stays; a second hard link keeps the old image, as a second
// hard link of every output does.
TEST(DiskRun, ReplacedImageKeepsItsModeAndLinks) {
  SKIP_ON_WINDOWS("symbolic links need a privilege on Windows, and its files have no mode bits");
  for (const char* option : {"-x", "--disk="}) {
    SCOPED_TRACE(option);
    TempDir dir;
    dir.write("prog.m65", "*=$600\n LDA #1\n");
    std::filesystem::create_directory(dir.path / "disks");
    dir.write_bytes("disks/real.xfd", blank_image());
    // 0640 is unlike the mode a new file commonly gets, so a replacement that did not copy the old
    // mode would show.
    std::filesystem::permissions(dir.path / "disks/real.xfd", std::filesystem::perms(0640));
    // A relative link target counts from the folder of the link, so the temporary folder's path is
    // not needed in it.
    std::filesystem::create_symlink("disks/real.xfd", dir.path / "link.xfd");
    std::filesystem::create_hard_link(dir.path / "disks/real.xfd", dir.path / "old.xfd");
    test::RunResult run = test::run_binary({std::string(option) + "link.xfd", "prog.m65"}, dir.path, 30);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "link.xfd"));
    Image image = dir.read_bytes("disks/real.xfd");
    EXPECT_GE(find_file(image, "PROG    65O"), 0);
    EXPECT_EQ(std::filesystem::status(dir.path / "disks/real.xfd").permissions(), std::filesystem::perms(0640));
    // The hard link still names the old file. Its blank content proves that the image was replaced
    // by a rename and not written over in place.
    EXPECT_TRUE(dir.read_bytes("old.xfd") == blank_image());
  }
}

// --new-disk through a symbolic link that names no file yet makes the disk
// where the link points, as every output follows links; the link stays.
TEST(DiskRun, NewDiskThroughADanglingLinkIsMadeWhereItPoints) {
  SKIP_ON_WINDOWS("symbolic links need a privilege on Windows");
  // The three targets lie beside the link, below it and above it, so resolving them against the
  // wrong folder would fail for at least one.
  for (const char* target : {"made.atr", "disks/made.atr", "../made.atr"}) {
    SCOPED_TRACE(target);
    TempDir dir;
    dir.write("work/prog.m65", "*=$600\n LDA #1\n");
    // The program runs in the subfolder work, which keeps "../made.atr" inside the temporary
    // folder; disks must exist, as only the image itself is to be created.
    std::filesystem::create_directory(dir.path / "work/disks");
    std::filesystem::create_symlink(target, dir.path / "work/link.atr");
    test::RunResult run =
        test::run_binary({"--disk=link.atr", "--new-disk=sd", "prog.m65"}, dir.path / "work", 30);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ends_with(run.err, "saved as PROG.65O on disk image 'link.atr' (ATR, single density, DOS 2.0S)\n"))
        << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "work/link.atr"));
    // Normalising turns "work/../made.atr" into "made.atr", the name below the temporary folder.
    Image image = dir.read_bytes((std::filesystem::path("work") / target).lexically_normal().string());
    Format f{Density::Single, true};
    EXPECT_EQ(check_image(image, f), "");
    EXPECT_GE(find_file(image, "PROG    65O", f), 0);
  }
}

// A write that fails at any moment of the update (here a file-size limit
// met early, half-way or at the last byte of the image) leaves the old
// image byte for byte, the file it held included, and no temporary file.
TEST(DiskRun, AFailureAtAnyMomentLeavesTheOldImage) {
  SKIP_ON_WINDOWS("Windows has no file-size limit to stand in for a full disk");
  struct Case {
    const char* what;
    std::string option;
    Format format;
    std::string failure;
  } cases[] = {
      {"-x", "-xdisk.img", {}, "Error writing .XFD image.\nWarning: .XFD image not updated.\n"},
      {"--disk", "--disk=disk.img", {Density::Single, true},
       "Error writing disk image 'disk.img'.\nError: Disk image 'disk.img' not updated.\n"},
  };
  for (const Case& c : cases) {
    Image before = blank_image(c.format);
    // The image already holds PROG.65O, the name this run writes, so a failure in the middle of a
    // replacement must not cost the old version.
    add_file(before, "PROG    65O", pattern(20000), c.format);
    // An image of 92160 bytes, plus a header if it is an ATR, meets the limit early, about
    // half-way, or with one byte to go. The object has some 6000 bytes and stays below the
    // smallest limit, so only the image write fails.
    for (unsigned long long limit : {16384ull, 46000ull, static_cast<unsigned long long>(before.size()) - 1}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(limit));
      TempDir dir;
      dir.write("prog.m65", "*=$600\n.REPT 3000\n LDA #1\n.ENDR\n");
      dir.write_bytes("disk.img", before);
      test::RunResult run;
      {
        // The block ends the limit before the test reads and compares files. The program's output
        // goes through pipes, which a file-size limit does not touch.
        test::FileSizeLimit small(limit);
        run = test::run_binary({c.option, "prog.m65"}, dir.path, 30, test::Streams::Piped);
      }
      // Exceeding the limit raises a signal that kills a process by default. A status below
      // kSignalled shows that the program handled the failed write and ended by itself.
      EXPECT_LT(run.status, test::kSignalled) << run.err;
      EXPECT_TRUE(ends_with(run.err, c.failure)) << run.err;
      EXPECT_TRUE(dir.read_bytes("disk.img") == before) << "image changed";
      for (const auto& e : std::filesystem::directory_iterator(dir.path))
        EXPECT_FALSE(test::contains(e.path().filename().string(), ".tmp")) << e.path();
    }
  }
}

}  // namespace
}  // namespace tessik
