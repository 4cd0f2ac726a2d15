// The copy of the object file onto a DOS 2 disk image: layout of the written
// file, replacement, room, refused images, damaged images, and the -x run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "context.h"
#include "disk_checks.h"
#include "dos2_fixture.h"
#include "harness.h"
#include "xfd/xfd.h"

namespace tessik {
namespace {

using namespace test::dos2;
using test::TempDir;

// The directory form of demo.65o: eight name characters padded with spaces, then three for the
// extension, with no dot stored. Tests also copy these 11 bytes straight into a directory entry at
// offset 5.
const std::string kDemo = "DEMO    65O";
const std::string kRemoving = "*Warning* Removing existing file on .XFD image.\n";
// Expected for a shortage of sectors and also for a directory without a usable entry.
const std::string kNoRoom = "Not enough room on .XFD image.\n";

// "F07" -> "F07     BIN", a disk name for fixture files.
std::string disk_name(const std::string& base) { return (base + std::string(8, ' ')).substr(0, 8) + "BIN"; }


// Supplies the run step that DiskChecks leaves to its subclasses, using real files in a temporary
// directory. GoogleTest builds a new fixture for each test, so a changed object_path does not
// carry over into the next one.
class XfdWriter : public DiskChecks {
 protected:
  // Must stay ahead of the two paths: members are initialised in declaration order, and both paths
  // read dir.path.
  TempDir dir;
  std::string image_path = (dir.path / "disk.xfd").string();
  std::string object_path = (dir.path / "demo.65o").string();

  // Writes the image and the object file, copies the object onto the image.
  Outcome run(const Image& image, const Bytes& object) override {
    dir.write_bytes("disk.xfd", image);
    std::FILE* f = std::fopen(object_path.c_str(), "wb");
    // Opening with "wb" has already created the file, so an empty object still exists with length
    // 0. The guard avoids handing fwrite the data pointer of an empty vector, which may be null.
    if (!object.empty()) std::fwrite(object.data(), 1, object.size(), f);
    std::fclose(f);
    return call([&](Context& ctx) { return write_xfd_file(ctx, image_path, object_path); });
  }

  // Runs one write with a fresh Context whose error stream is a temporary file, then gathers the
  // return value, the messages and the image as it now stands on disk. The messages have to be
  // read before the stream is closed.
  Outcome call(const std::function<int(Context&)>& write) {
    Context ctx;
    ctx.err = test::temp_stream();
    Outcome outcome;
    outcome.result = write(ctx);
    outcome.messages = test::read_stream(ctx.err);
    std::fclose(ctx.err);
    // A missing image leaves outcome.image empty, which lets tests run the writer without creating
    // one first.
    if (dir.exists("disk.xfd")) outcome.image = dir.read_bytes("disk.xfd");
    return outcome;
  }

  // Built from the current object_path, so a test that changes the path gets the matching message.
  std::string saved() const {
    return "Binary file '" + object_path + "' saved to .XFD image '" + image_path + "'\n";
  }
};

// The name ends at the first dot after the last separator, and the extension is cut to three
// characters from there: my.prog.obj gives MY and PRO, and obj is dropped. Either slash counts as
// a separator, and short parts are padded with spaces.
TEST(DosName, TakesEightAndThreeCharactersAfterTheLastSeparator) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"demo.65o", "DEMO    65O"},
      {"work\\demo.65o", "DEMO    65O"},
      {"/tmp/work/demo.65o", "DEMO    65O"},
      {"a/b\\c/demo.65o", "DEMO    65O"},
      {"my.prog.obj", "MY      PRO"},
      {"averylongname.bin", "AVERYLONBIN"},
      {"noext", "NOEXT      "},
      {"x.", "X          "},
      {".65o", "        65O"},
      {"d1:game.xex", "D1:GAME XEX"},  // a drive colon is an ordinary character
      {"Mixed_Case-1.Ab", "MIXED_CAAB "},
      {"\xe9t\xe9.bin", "\xe9T\xe9     BIN"},  // only a to z change
  };
  for (const Case& c : cases) EXPECT_EQ(make_dos_name(c.path), c.name) << c.path;
}

// A sector carries 125 data bytes, so the sizes sit on both sides of that limit. 250 bytes fill
// exactly two sectors with no empty third one, while 251 bytes need a third holding a single byte.
TEST_F(XfdWriter, FileTakesLowestSectorsWithByteCountsAndLinks) {
  struct Case {
    size_t size;
    std::vector<int> counts;  // byte 127 of each sector
  } cases[] = {
      {1, {1}},
      {124, {124}},
      {125, {125}},
      {126, {125, 1}},
      {250, {125, 125}},
      {251, {125, 125, 1}},
      {1000, {125, 125, 125, 125, 125, 125, 125, 125}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes object = pattern(c.size, 3);
    expect_written(blank_image(), object, saved());
    Image image = dir.read_bytes("disk.xfd");
    const uint8_t* ent = entry(image, 0);
    // 0x42 is the DOS 2 flag for a file in use. The words behind it are the sector count and the
    // first sector, which is 4 because sectors 1 to 3 are boot sectors.
    EXPECT_EQ(ent[0], 0x42);
    EXPECT_EQ(word(ent + 1), static_cast<int>(c.counts.size()));
    EXPECT_EQ(word(ent + 3), 4);
    EXPECT_EQ(entry(image, 1)[0], 0x00);
    for (size_t i = 0; i < c.counts.size(); ++i) {
      const uint8_t* d = sector(image, 4 + static_cast<int>(i));
      // Sector 4 + i links to 5 + i, and the last sector links to 0, which ends the chain. Byte
      // 125 stays 0 here because the file number is 0 and the links are below 256.
      int next = i + 1 < c.counts.size() ? 5 + static_cast<int>(i) : 0;
      EXPECT_EQ(d[125], 0) << "sector " << i;
      EXPECT_EQ(d[126], next) << "sector " << i;
      EXPECT_EQ(d[127], c.counts[i]) << "sector " << i;
    }
    EXPECT_EQ(free_count(image), kBlankFree - static_cast<int>(c.counts.size()));
  }
}

TEST_F(XfdWriter, EmptyObjectTakesOneSectorWithoutData) {
  Outcome out = run(blank_image(), {});
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.messages, saved());
  const uint8_t* ent = entry(out.image, 0);
  EXPECT_EQ(word(ent + 1), 1);
  EXPECT_EQ(word(ent + 3), 4);
  EXPECT_FALSE(is_free(out.image, 4));
  // All 128 bytes are covered, so the link and the byte count must be 0 as well as the data area.
  EXPECT_TRUE(std::all_of(sector(out.image, 4), sector(out.image, 4) + 128, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(free_count(out.image), kBlankFree - 1);
  EXPECT_EQ(check_image(out.image), "");
  EXPECT_TRUE(read_file(out.image, 0).data.empty());
}

TEST_F(XfdWriter, LinkBytesCarryTheFileNumber) {
  Image image = blank_image();
  // Four files of 50 sectors and one of 51 take 251 sectors, 4 to 254. The next file thus becomes
  // number 5 and starts at 255, where its links cross from one byte into two.
  for (int i = 0; i < 5; ++i) add_file(image, disk_name("F" + std::to_string(i)), pattern(i < 4 ? 50 * 125 : 51 * 125));
  ASSERT_TRUE(is_free(image, 255) && !is_free(image, 254));
  expect_written(image, pattern(300, 9), saved());
  Image out = dir.read_bytes("disk.xfd");
  EXPECT_EQ(find_file(out, kDemo), 5);
  // Byte 125 holds the file number in its upper six bits and the top two bits of the next sector
  // in the rest. File 5 gives 5 * 4 = 0x14; a link to 256 adds 1, giving 0x15 with low byte 0x00.
  // The last sector has no successor, so 0x14 remains.
  const int expected[][3] = {{255, 0x15, 0x00}, {256, 0x15, 0x01}, {257, 0x14, 0x00}};
  for (const auto& [s, high, low] : expected) {
    EXPECT_EQ(sector(out, s)[125], high) << s;
    EXPECT_EQ(sector(out, s)[126], low) << s;
  }
}

// A takes sectors 4-6, B 7-8 and C 9-12. Deleting A and C frees exactly seven sectors below the
// untouched space, and 757 bytes need seven, so the new file must jump over B.
TEST_F(XfdWriter, FillsHolesLeftByDeletedFilesFirst) {
  Image image = blank_image();
  add_file(image, disk_name("A"), pattern(3 * 125));
  add_file(image, disk_name("B"), pattern(2 * 125));
  add_file(image, disk_name("C"), pattern(4 * 125));
  delete_file(image, 0);
  delete_file(image, 2);
  expect_written(image, pattern(6 * 125 + 7, 2), saved());
  Image out = dir.read_bytes("disk.xfd");
  EXPECT_EQ(read_file(out, 0).sectors, (std::vector<int>{4, 5, 6, 9, 10, 11, 12}));
}

// A single density image is 720 sectors of 128 bytes, 92160 in all. The cases are twice that
// length, one byte more, one byte less, and nothing. A refusal returns -2, unlike the -1 for files
// that cannot be opened, and leaves the bytes as they were.
TEST_F(XfdWriter, RefusesImagesOfOtherLengths) {
  const std::string not_valid = "'" + image_path + "' is not a valid .XFD image";
  struct Case {
    size_t length;
    std::string messages;
  } cases[] = {
      {184320, "Tessik can currently only handle single density .XFDs\n" + not_valid},
      {92161, not_valid},
      {92159, not_valid},
      {0, not_valid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Image image = pattern(c.length, 5);
    Outcome out = run(image, pattern(10));
    EXPECT_EQ(out.result, -2);
    EXPECT_EQ(out.messages, c.messages);
    EXPECT_TRUE(out.image == image);
  }
}

// Neither file exists at first, so the message shows that the image is opened before the object.
// The failed attempt must not create an image.
TEST_F(XfdWriter, ReportsFilesThatCannotBeOpened) {
  Outcome out = call([&](Context& ctx) { return write_xfd_file(ctx, image_path, object_path); });
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.messages, "Cannot open .XFD image");
  EXPECT_FALSE(dir.exists("disk.xfd"));

  // With the image present and only the object missing, the error must come before anything in the
  // image changes.
  Image image = blank_image();
  dir.write_bytes("disk.xfd", image);
  out = call([&](Context& ctx) { return write_xfd_file(ctx, image_path, object_path); });
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.messages, "Unable to open input binary.\n");
  EXPECT_TRUE(out.image == image);
}

// The new entry goes into the lowest free slot, 1, ahead of the old DEMO in slot 2. The old entry
// is then released separately instead of being overwritten.
TEST_F(XfdWriter, ReplacesFileBehindDeletedEntry) {
  Image image = blank_image();
  add_file(image, disk_name("A"), pattern(200, 1));
  add_file(image, disk_name("B"), pattern(300, 2));
  add_file(image, kDemo, pattern(900, 3));
  add_file(image, disk_name("C"), pattern(400, 4));
  delete_file(image, 1);
  Bytes object = pattern(500, 7);
  expect_written(image, object, kRemoving + saved());

  Image out = dir.read_bytes("disk.xfd");
  EXPECT_EQ(find_file(out, kDemo), 1);
  const uint8_t* removed = entry(out, 2);
  // The flag must be 0x80 for deleted, not 0x00. DOS 2 takes 0x00 as the end of the used
  // directory, which would hide C in entry 3.
  EXPECT_EQ(removed[0], 0x80);
  EXPECT_TRUE(std::all_of(removed + 1, removed + 16, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(find_file(out, disk_name("C")), 3);
  EXPECT_TRUE(read_file(out, 3).data == pattern(400, 4));
  EXPECT_TRUE(read_file(out, 0).data == pattern(200, 1));
}

// Only the 16 bytes of the new entry change in the directory, wherever it lies.
TEST_F(XfdWriter, NewEntryChangesOnlyItsSixteenBytes) {
  // A directory sector holds eight 16-byte entries, so entries 7 and 8 lie on either side of a
  // sector boundary, and 63 is the last of the directory. Where an entry was deleted, its slot is
  // used before the untouched ones at the end.
  struct Case {
    int files;
    int deleted;  // entry deleted before the write, or -1
    int expected_entry;
  } cases[] = {{0, -1, 0}, {4, 2, 2}, {7, -1, 7}, {8, -1, 8}, {12, 9, 9}, {63, -1, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_entry);
    Image image = blank_image();
    for (int i = 0; i < c.files; ++i) add_file(image, disk_name("F" + std::to_string(i)), pattern(10, static_cast<uint8_t>(i)));
    if (c.deleted >= 0) delete_file(image, c.deleted);
    expect_written(image, pattern(40), saved());
    Image out = dir.read_bytes("disk.xfd");
    EXPECT_EQ(find_file(out, kDemo), c.expected_entry);
    for (int e = 0; e < kEntries; ++e) {
      if (e == c.expected_entry) continue;
      EXPECT_TRUE(std::equal(entry(image, e), entry(image, e) + 16, entry(out, e))) << e;
    }
  }
}

// Old DEMO of 10 sectors, and a filler that leaves 5 sectors free.
Image nearly_full_disk() {
  // A blank image has 707 free sectors. DEMO takes 10, since 1247 bytes need ten sectors, and
  // FILLER takes 692, which leaves 5.
  Image image = blank_image();
  add_file(image, kDemo, pattern(10 * 125 - 3, 1));
  add_file(image, disk_name("FILLER"), pattern(692 * 125, 2));
  return image;
}

// The old file's 10 sectors count as room together with the 5 free ones, so a file of 15 sectors
// just fits and leaves none. The second size, 1751 bytes, also needs 15 sectors, the last holding
// one byte.
TEST_F(XfdWriter, ReplacementMayUseTheOldFilesSpace) {
  Image image = nearly_full_disk();
  ASSERT_EQ(free_count(image), 5);
  expect_written(image, pattern(15 * 125, 6), kRemoving + saved());
  EXPECT_EQ(free_count(dir.read_bytes("disk.xfd")), 0);
  expect_written(nearly_full_disk(), pattern(14 * 125 + 1, 6), kRemoving + saved());
}

TEST_F(XfdWriter, RefusesFileThatDoesNotFitEvenWithTheOldSpace) {
  // One byte more than 15 full sectors needs a sixteenth, and only 5 + 10 are available.
  expect_refused(nearly_full_disk(), pattern(15 * 125 + 1, 6), kNoRoom);
  Image full = blank_image();
  add_file(full, disk_name("FILLER"), pattern(kBlankFree * 125));
  ASSERT_EQ(free_count(full), 0);
  // An empty object is refused too, because even a file without data occupies one sector.
  expect_refused(full, {}, kNoRoom);
}

TEST_F(XfdWriter, FullDirectory) {
  Image image = blank_image();
  for (int i = 0; i < kEntries; ++i) add_file(image, disk_name("F" + std::to_string(i)), pattern(5));
  // Plenty of sectors remain free here; the refusal comes from the lack of a directory entry
  // alone.
  expect_refused(image, pattern(5), kNoRoom);

  // Renaming entry 40 to DEMO turns the same write into a replacement, which can take over the old
  // file's own slot in a full directory.
  std::copy(kDemo.begin(), kDemo.end(), entry(image, 40) + 5);
  expect_written(image, pattern(300), kRemoving + saved());
  EXPECT_EQ(find_file(dir.read_bytes("disk.xfd"), kDemo), 40);
}

TEST_F(XfdWriter, DiskNameIgnoresTheDirectoryPart) {
  for (const char* relative : {"sub/demo.65o", "sub\\demo.65o"}) {
    SCOPED_TRACE(relative);
    // The directory has to exist before run opens the object file, since fopen does not create
    // directories. Where a backslash is no separator for the system, the second path is a file
    // directly in dir with a backslash in its name, and the disk name must still come out as DEMO.
    std::filesystem::create_directories(dir.path / "sub");
    object_path = (dir.path / relative).string();
    Outcome out = run(blank_image(), pattern(20));
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.messages, saved());
    EXPECT_EQ(entry_name(out.image, 0), kDemo);
  }
}

TEST_F(XfdWriter, LockedFileIsNotReplaced) {
  Image image = blank_image();
  add_file(image, kDemo, pattern(300));
  // 0x62 is the in-use flag 0x42 with the lock bit 0x20 added.
  entry(image, 0)[0] = 0x62;
  expect_refused(image, pattern(100), "File on .XFD image is locked.\n");

  // Entry 0 is unlocked again, so the lock now sits only on the later match. The check must
  // therefore look past the first entry of that name.
  entry(image, 0)[0] = 0x42;
  std::copy(kDemo.begin(), kDemo.end(), entry(image, 1) + 5);  // a second, locked entry of the name
  entry(image, 1)[0] = 0x62;
  expect_refused(image, pattern(100), "File on .XFD image is locked.\n");
}

// The VTOC bytes outside the free count and the bitmap are as they were.
bool vtoc_kept(const Image& before, const Image& after) {
  const uint8_t* b = sector(before, kVtoc);
  const uint8_t* a = sector(after, kVtoc);
  // Bytes 3-4 hold the free count and bytes 10-99 the bitmap, 90 bytes for 720 sectors. The three
  // ranges compared are what remains of the 128 bytes.
  return std::equal(b, b + 3, a) && std::equal(b + 5, b + 10, a + 5) && std::equal(b + 100, b + 128, a + 100);
}

// Damaged images: the free count disagrees with the bitmap.  The count is
// neither repaired nor trusted beyond what the bitmap holds.
TEST_F(XfdWriter, FreeCountThatDisagreesWithTheBitmap) {
  // The count promises 700 sectors, but 707 - 705 leaves 2 in the bitmap, so a file of three
  // sectors must be refused.
  Image few = blank_image();
  add_file(few, disk_name("BIG"), pattern(705 * 125));
  set_free_count(few, 700);  // the bitmap holds 2
  expect_refused(few, pattern(3 * 125), kNoRoom);

  // The opposite case: the bitmap has room, yet a count of 0 is enough to refuse the file.
  Image zero = blank_image();
  set_free_count(zero, 0);
  expect_refused(zero, pattern(10), kNoRoom);

  // 260 bytes take three sectors. The count drops from 800 to 797 and the bitmap from 707 to 704,
  // so the difference between them is carried along, not recalculated.
  Image high = blank_image();
  set_free_count(high, 800);
  Outcome out = run(high, pattern(260));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(free_count(out.image), 797);
  EXPECT_EQ(bitmap_free(out.image), kBlankFree - 3);
  EXPECT_TRUE(read_file(out.image, 0).data == pattern(260));
}

// Damaged chains of the file being replaced: the update never hangs, never
// touches another file, and leaves a sound image.
TEST_F(XfdWriter, DamagedChainOfTheReplacedFile) {
  // The undamaged chain is 4, 5, 6, and most cases bend the link of sector 6, which should be 0.
  // The low two bits of byte 125 are the top of the link: 3 gives 768, past sector 720, while 1
  // with 104 or 105 gives 360, the VTOC, or 361, the first directory sector.
  struct Case {
    const char* what;
    std::function<void(Image&)> damage;
  } cases[] = {
      {"loops back to its first sector", [](Image& im) { sector(im, 6)[126] = 4; }},
      {"runs into another file", [](Image& im) { sector(im, 6)[126] = 8; }},
      {"runs into the middle of another file", [](Image& im) { sector(im, 6)[126] = 9; }},
      {"runs into a free sector", [](Image& im) { sector(im, 6)[126] = 200; }},
      {"runs past the disk", [](Image& im) { sector(im, 6)[125] |= 3; }},
      {"runs into the VTOC", [](Image& im) { sector(im, 6)[125] |= 1, sector(im, 6)[126] = 104; }},
      {"runs into the directory", [](Image& im) { sector(im, 6)[125] |= 1, sector(im, 6)[126] = 105; }},
      {"starts in another file", [](Image& im) { set_word(entry(im, 0) + 3, 8); }},
      {"shares its name with a later file",
       [](Image& im) { std::copy(kDemo.begin(), kDemo.end(), entry(im, 2) + 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = blank_image();
    add_file(image, kDemo, pattern(3 * 125, 1));          // sectors 4-6
    add_file(image, disk_name("OTHER"), pattern(300, 2));  // sectors 7-9
    add_file(image, disk_name("THIRD"), pattern(130, 3));  // sectors 10-11
    c.damage(image);
    Bytes object = pattern(600, 4);
    Outcome out = run(image, object);
    EXPECT_EQ(out.result, 0);
    // One removal message is expected even when two entries carry the name.
    EXPECT_EQ(out.messages, kRemoving + saved());
    EXPECT_EQ(check_image(out.image), "");
    ASSERT_EQ(find_file(out.image, kDemo), 0);
    EXPECT_TRUE(read_file(out.image, 0).data == object);
    for (int e : {1, 2}) {
      // In the shared-name case entry 2 is itself a DEMO to be replaced, so its old contents are
      // not expected to survive.
      if (entry_name(image, e) == kDemo) continue;
      EXPECT_TRUE(read_file(out.image, e).data == read_file(image, e).data) << e;
    }
    EXPECT_TRUE(vtoc_kept(image, out.image));
  }
}

TEST_F(XfdWriter, NeverAllocatesTheDirectoryEvenWhenMarkedFree) {
  Image image = blank_image();
  add_file(image, disk_name("LOW"), pattern(356 * 125));  // sectors 4-359
  // Sector 360 is the VTOC and 361-368 are the directory. With 4-359 in use, these would be the
  // lowest sectors marked free, so an allocator that followed the bitmap alone would overwrite
  // them. The file must start at 369.
  for (int s = 360; s <= 368; ++s) mark(image, s, true);
  // Keeps the count in step with the bitmap, so that the false marks are the only damage in this
  // image.
  set_free_count(image, bitmap_free(image));
  Outcome out = run(image, pattern(200));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(read_file(out.image, 1).sectors, (std::vector<int>{369, 370}));
  EXPECT_TRUE(vtoc_kept(image, out.image));
  EXPECT_TRUE(read_file(out.image, 0).data == pattern(356 * 125));
}

// A VTOC that marks the boot sectors or another file's sectors free: the
// new file goes around them; the second is a warning naming the file.
TEST_F(XfdWriter, NeverAllocatesBootSectorsOrAnotherFilesSectors) {
  const std::string other = "OTHER   DAT";
  // The number in the warning is the total over all files named, so one sector each of OTHER.DAT
  // and THIRD.DAT gives 2. Boot sectors belong to no file and are passed over without a warning.
  struct Case {
    const char* what;
    std::vector<int> marked_free;
    std::string warning;
  } cases[] = {
      {"boot sectors", {1, 2, 3}, ""},
      {"OTHER.DAT", {4, 5},
       "Warning: The VTOC of .XFD image '" + image_path +
           "' marks 2 sectors in use by OTHER.DAT as free; they were left untouched.\n"},
      {"one sector of OTHER.DAT and of THIRD.DAT", {5, 7},
       "Warning: The VTOC of .XFD image '" + image_path +
           "' marks 2 sectors in use by OTHER.DAT, THIRD.DAT as free; they were left untouched.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = blank_image();
    add_file(image, other, pattern(250, 1));                  // sectors 4-5
    add_file(image, "THIRD   DAT", pattern(130, 2));           // sectors 6-7
    for (int s : c.marked_free) mark(image, s, true);
    set_free_count(image, bitmap_free(image));
    Outcome out = run(image, pattern(300, 3));
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.messages, c.warning + saved());
    // The three sectors needed for 300 bytes start at 8, the first one that is both marked free
    // and unused.
    EXPECT_EQ(read_file(out.image, 2).sectors, (std::vector<int>{8, 9, 10}));
    // The first 7 * 128 bytes are sectors 1 to 7: the boot sectors and both existing files.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 7 * 128, out.image.begin())) << "boot or files changed";
    EXPECT_TRUE(read_file(out.image, 2).data == pattern(300, 3));
  }
}

#ifndef _WIN32
// An image stream that fails its reads or its writes.
struct FailingImage {
  Image bytes;
  long position = 0;
  bool fail_reads = false;
  bool fail_writes = false;
  // Set on any attempt to write, even one that then fails.
  bool written = false;

  static ssize_t read(void* cookie, char* buf, size_t size) {
    auto* self = static_cast<FailingImage*>(cookie);
    if (self->fail_reads) return -1;
    // A read near the end is cut to the bytes left, and at the end it returns 0, which stdio takes
    // as end of file.
    size_t n = std::min(size, self->bytes.size() - static_cast<size_t>(self->position));
    std::memcpy(buf, self->bytes.data() + self->position, n);
    self->position += static_cast<long>(n);
    return static_cast<ssize_t>(n);
  }
  static ssize_t write(void* cookie, const char* buf, size_t size) {
    auto* self = static_cast<FailingImage*>(cookie);
    self->written = true;
    // A write function given to fopencookie reports an error by returning 0, not a negative value
    // as the read function does.
    if (self->fail_writes) return 0;
    std::memcpy(self->bytes.data() + self->position, buf, size);
    self->position += static_cast<long>(size);
    return static_cast<ssize_t>(size);
  }
  static int seek(void* cookie, off64_t* offset, int whence) {
    auto* self = static_cast<FailingImage*>(cookie);
    long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self->position : static_cast<long>(self->bytes.size());
    // The new position also has to be stored back through offset, because stdio takes the result
    // of the seek from there.
    self->position = base + static_cast<long>(*offset);
    *offset = self->position;
    return 0;
  }
  std::FILE* open() {
    // The stream keeps a pointer to this object, so the object must outlive it. There is no close
    // function, so closing the stream leaves bytes and the flags available for checking.
    return fopencookie(this, "rb+", cookie_io_functions_t{&FailingImage::read, &FailingImage::write, &FailingImage::seek, nullptr});
  }
};

#endif

TEST_F(XfdWriter, NeverReportsSuccessAfterAFailedReadOrWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no stream over a program's own reads and writes";
#else
  dir.write_bytes("demo.65o", pattern(300));
  // Stdio buffers output, so the failure may surface only when the stream is flushed or closed. A
  // writer that checked nothing but fwrite could miss it.
  FailingImage failing_writes{blank_image()};
  failing_writes.fail_writes = true;
  Outcome out = call([&](Context& ctx) { return write_xfd_stream(ctx, failing_writes.open(), "disk.xfd", object_path); });
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.messages, "Error writing .XFD image.\n");

  FailingImage failing_reads{blank_image()};
  failing_reads.fail_reads = true;
  out = call([&](Context& ctx) { return write_xfd_stream(ctx, failing_reads.open(), "disk.xfd", object_path); });
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.messages, "Error reading .XFD image.\n");
  // A failed read must end the update before the first write, or an image built from incomplete
  // data could replace the real one.
  EXPECT_FALSE(failing_reads.written);
#endif
}

bool ends_with(const std::string& text, const std::string& end) {
  // The length test comes first because the subtraction is unsigned and would wrap around for a
  // text shorter than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs the whole program, with the image name directly after -x. Only the end of the error output
// is compared, and the file on the image must match the object file on disk byte for byte.
TEST(XfdRun, CopiesTheObjectFileOntoTheImage) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\nSTART LDA #1\n JMP START\n");
  dir.write_bytes("disk.xfd", blank_image());
  test::RunResult run = test::run_binary({"-xdisk.xfd", "prog.m65"}, dir.path);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ends_with(run.err, "Binary file 'prog.65o' saved to .XFD image 'disk.xfd'\n")) << run.err;
  Image image = dir.read_bytes("disk.xfd");
  int e = find_file(image, "PROG    65O");
  ASSERT_EQ(e, 0);
  EXPECT_TRUE(read_file(image, e).data == dir.read_bytes("prog.65o"));
  EXPECT_EQ(check_image(image), "");
}

TEST(XfdRun, WarnsWhenTheImageIsNotUpdated) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\n LDA #1\n");
  Image image = blank_image();
  // One extra byte makes the length 92161, which the writer refuses. The run still ends with
  // status 0 and keeps the object file, since a failed copy is only a warning.
  image.push_back(0);
  dir.write_bytes("disk.xfd", image);
  test::RunResult run = test::run_binary({"-xdisk.xfd", "prog.m65"}, dir.path);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ends_with(run.err, "'disk.xfd' is not a valid .XFD imageWarning: .XFD image not updated.\n")) << run.err;
  EXPECT_TRUE(dir.read_bytes("disk.xfd") == image);
  EXPECT_TRUE(dir.exists("prog.65o"));
}

}  // namespace
}  // namespace tessik
