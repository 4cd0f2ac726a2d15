// The memory snapshot, byte emission with its trace text, and the writers of
// the binary load file and the raw image, driven directly.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "context.h"
#include "passes/passes.h"
#include "harness.h"

namespace tessik {
namespace {

using test::Capture;
using test::FileSizeLimit;
using test::TempDir;

// Every test here builds one of these, fills its snapshot through store or store_run, then hands
// ctx to a writer and compares the captured text. err is declared before ctx, so the capture
// exists when the constructor stores its file in ctx, and it is destroyed only after ctx.
struct Emitter {
  Capture err;
  Context ctx;
  Emitter() {
    ctx.err = err.file;
    // The pass is begun before any byte is put. Tests that want other pass settings, such as
    // verbose or opt_obj, change them after construction.
    begin_pass(ctx, PassKind::Emitting);
  }
  // Sets the location counter once and lets put_byte move it on, so a run given at 0xFFFF goes on
  // at 0. A second call may go back to an address already written, which is how the tests provoke
  // overwrites.
  void store(uint16_t address, std::vector<uint8_t> bytes) {
    ctx.pass.location_counter = address;
    for (uint8_t b : bytes) put_byte(ctx, b);
  }
  // Stores at each address its own low byte, so a reader of the result can check any value from
  // its address alone. Both ends are included. The bounds are 32 bits wide to let a run pass the
  // top: 0xFFFF to 0x10001 puts FF at FFFF, 00 at 0000 and 01 at 0001.
  void store_run(uint32_t first, uint32_t last) {
    ctx.pass.location_counter = uint16_t(first);
    // The counter must be wider than 16 bits: with last at 0xFFFF, a 16-bit one would wrap to 0
    // and the loop would not end.
    for (uint32_t a = first; a <= last; ++a) put_byte(ctx, uint8_t(a));
  }
  // The exit status of a writer that ends with an error, -1 when it returns.
  template <typename Writer>
  int status_of(Writer&& writer) {
    // Only FatalError is turned into a status. Another exception passes through and fails the
    // test, and -1 keeps a normal return apart from the status 1 the tests expect.
    try {
      writer();
    } catch (const FatalError& e) {
      return e.status;
    }
    return -1;
  }
};

TEST(PutByte, StoresMarksAndAdvances) {
  Emitter e;
  e.store(0x0600, {0xA9, 0x01});
  const MemorySnapshot& m = *e.ctx.memory;
  EXPECT_EQ(m.target_memory[0x600], 0xA9);
  EXPECT_EQ(m.target_memory[0x601], 0x01);
  // Address a is bit 0x80 >> (a & 7) of map byte a >> 3.
  EXPECT_EQ(m.written_map[0x600 >> 3], 0xC0);
  EXPECT_EQ(e.ctx.pass.location_counter, 0x602);
  // The two stored addresses have a & 7 equal to 0 and 1, so the map byte checked above is 0x80 |
  // 0x40 = 0xC0.
  EXPECT_EQ(e.ctx.pass.bytes_written, 2);
  EXPECT_EQ(e.err.text(), "");
}

TEST(PutByte, WrapsFromFFFFToZero) {
  Emitter e;
  e.store(0xFFFF, {0x11, 0x22});
  EXPECT_EQ(e.ctx.memory->target_memory[0xFFFF], 0x11);
  EXPECT_EQ(e.ctx.memory->target_memory[0x0000], 0x22);
  // The two ends of the map: 0xFFFF is bit 0x80 >> 7 = 0x01 of byte 0x1FFF, and address 0 is the
  // top bit of byte 0.
  EXPECT_EQ(e.ctx.memory->written_map[0x1FFF], 0x01);
  EXPECT_EQ(e.ctx.memory->written_map[0], 0x80);
  EXPECT_EQ(e.ctx.pass.location_counter, 1);
  EXPECT_EQ(e.ctx.pass.bytes_written, 2);
}

TEST(PutByte, OverwriteWarnsAndCountsTheAddressOnce) {
  Emitter e;
  e.store(0x0600, {0x01});
  e.store(0x0600, {0x02});
  EXPECT_EQ(e.ctx.memory->target_memory[0x600], 0x02);  // the last value wins
  // bytes_written counts distinct addresses, not calls of put_byte, so the second store at 0600
  // leaves it at 1.
  EXPECT_EQ(e.ctx.pass.bytes_written, 1);
  EXPECT_EQ(e.ctx.pass.warning_count, 1);
  EXPECT_EQ(e.err.text(), "Warning: Address 0600 over-written\n");
}

// With an input file on the stack the warning gains a heading with the file's name and line, and
// its own line is indented. With an empty stack, as in the test before, the bare warning is
// printed.
TEST(PutByte, OverwriteWarningNamesTheSourceLine) {
  Emitter e;
  auto frame = std::make_unique<InputFile>();
  frame->name = "prog.m65";
  frame->line = 4;
  e.ctx.input.files.push_back(std::move(frame));
  e.store(0xABCD, {1});
  e.store(0xABCD, {2});
  e.store(0xABCD, {3});  // same line, same text: printed once
  EXPECT_EQ(e.err.text(), "\nIn prog.m65, line 4--\n Warning: Address abcd over-written\n");
  // The repeated warning is left out of the count as well as of the text: two overwrites took
  // place, but one warning is counted.
  EXPECT_EQ(e.ctx.pass.warning_count, 1);
}

// Each byte takes three characters of the trace. With OBJ off the width is kept with blanks, so
// three bytes give nine blanks, and the location counter still advances although memory and its
// map stay untouched.
TEST(PutByte, TraceText) {
  struct Case {
    const char* name;
    bool verbose;
    bool opt_obj;
    std::vector<uint8_t> bytes;
    const char* trace;
    // Serves twice: as the expected bytes_written, and, when above 0, as the sign that address
    // 0600 must be marked as written.
    int stored;
  };
  const Case cases[] = {
      {"bytes in upper case", true, true, {0xA9, 0x0F, 0x4C}, "A9 0F 4C ", 3},
      {"OBJ off: blanks, nothing stored", true, false, {0xA9, 0x0F, 0x4C}, "         ", 0},
      {"no trace without -v", false, true, {0xA9}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Emitter e;
    e.ctx.pass.verbose = c.verbose;
    e.ctx.pass.opt_obj = c.opt_obj;
    e.store(0x0600, c.bytes);
    EXPECT_STREQ(e.ctx.trace.c_str(), c.trace);
    EXPECT_EQ(e.ctx.pass.bytes_written, c.stored);
    EXPECT_EQ(e.ctx.pass.location_counter, 0x600 + c.bytes.size());  // advances either way
    EXPECT_EQ(e.ctx.memory->is_written(0x600), c.stored > 0);
  }
}

// 100 bytes at three characters each need 300, even before the address prefix is added, while the
// trace keeps 255. The cut concerns the text alone: all 100 bytes must still reach memory.
TEST(PutByte, TraceLineIsCutNotOverrun) {
  Emitter e;
  e.ctx.pass.verbose = true;
  e.ctx.pass.origin_set = true;
  trace_address(e.ctx);
  for (int i = 0; i < 100; ++i) put_byte(e.ctx, 0xEA);
  // The length is taken through c_str, so it is the distance to the terminating zero, which must
  // still be there after the cut.
  EXPECT_EQ(std::string(e.ctx.trace.c_str()).size(), 255u);
  EXPECT_EQ(e.ctx.pass.bytes_written, 100);
}

// The prefix gives the low byte of the address first and the high byte after the colon, so 1F00
// reads as 00:1F. Until an origin is set it consists of blanks, whatever the location counter
// holds.
TEST(TraceAddress, Prefix) {
  struct Case {
    bool origin_set;
    uint16_t address;
    const char* prefix;
  };
  const Case cases[] = {
      {true, 0x1F00, "00:1F  "},
      {true, 0x0600, "00:06  "},
      {true, 0xABCD, "CD:AB  "},
      {false, 0x0600, "      "},
  };
  for (const Case& c : cases) {
    Emitter e;
    e.ctx.pass.origin_set = c.origin_set;
    e.ctx.pass.location_counter = c.address;
    trace_address(e.ctx);
    EXPECT_STREQ(e.ctx.trace.c_str(), c.prefix);
  }
}

// The file is FF FF once, then for each run of written addresses its first and last address, low
// byte first, and its data. Two runs of 3 and 2 bytes thus take 2 + (4 + 3) + (4 + 2) = 15 bytes.
TEST(BinaryFile, SegmentsInAddressOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // stored in this order
    std::vector<uint8_t> header_and_first;            // leading bytes of the file
    size_t size;
    std::string blocks;
  };
  // Segments follow from which addresses are written, not from the separate stores: 0603 stored
  // last still extends 0600-0602 and costs one byte, with no new header. A store that wraps gives
  // two segments, since a header's last address is not below its first. With nothing stored the
  // leading FF FF is still written.
  const Case cases[] = {
      {"two runs",
       {{0x600, 0x602}, {0x700, 0x701}},
       {0xFF, 0xFF, 0x00, 0x06, 0x02, 0x06, 0x00, 0x01, 0x02, 0x00, 0x07, 0x01, 0x07, 0x00, 0x01},
       15,
       "    Block: 0600-0602 (3 bytes)\n    Block: 0700-0701 (2 bytes)\n"},
      {"a later store joins a run",
       {{0x600, 0x602}, {0x700, 0x701}, {0x603, 0x603}},
       {0xFF, 0xFF, 0x00, 0x06, 0x03, 0x06},
       2 + 4 + 4 + 4 + 2,
       "    Block: 0600-0603 (4 bytes)\n    Block: 0700-0701 (2 bytes)\n"},
      {"source order does not matter",
       {{0x700, 0x701}, {0x600, 0x602}},
       {0xFF, 0xFF, 0x00, 0x06, 0x02, 0x06},
       15,
       "    Block: 0600-0602 (3 bytes)\n    Block: 0700-0701 (2 bytes)\n"},
      {"last run ends at FFFF",
       {{0xFFFE, 0xFFFF}},
       {0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF},
       8,
       "    Block: fffe-ffff (2 bytes)\n"},
      {"a wrap gives 0000 first and FFFF last",
       {{0xFFFF, 0x10001}},
       {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01},
       2 + 4 + 2 + 4 + 1,
       "    Block: 0000-0001 (2 bytes)\n    Block: ffff-ffff (1 bytes)\n"},
      {"the whole address space is one segment",
       {{0x0000, 0xFFFF}},
       {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01},
       2 + 4 + 65536,
       "    Block: 0000-ffff (65536 bytes)\n"},
      {"nothing stored", {}, {0xFF, 0xFF}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Emitter e;
    for (auto [first, last] : c.runs) e.store_run(first, last);
    std::string name = (dir.path / "out.65o").string();
    write_binary_file(e.ctx, name);
    std::vector<uint8_t> file = dir.read_bytes("out.65o");
    EXPECT_EQ(file.size(), c.size);
    // Cut to the shorter of the two lengths, so that a file that is too short is not padded with
    // zeros which might happen to match.
    file.resize(std::min(file.size(), c.header_and_first.size()));
    EXPECT_EQ(test::hex(file), test::hex(c.header_and_first));
    EXPECT_EQ(e.err.text(), c.blocks + "\nCompiled to binary file '" + name + "'\n");
  }
}

// Source order: the same segments as in address order, each placed by the
// earliest first store into any of its bytes.
TEST(BinaryFile, SegmentsInSourceOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // stored in this order
    std::string blocks;
  };
  // In the fourth case 0602-06FF closes the gap between 0600-0601 and 0700-0701, giving 0600-0701,
  // 0x102 = 258 bytes. It stands first because 0600 was stored before 0800. In the fifth,
  // 0700-07FF joins 0800-0801 from below, yet the result stays second, because its oldest store,
  // at 0800, came after the one at 0900.
  const Case cases[] = {
      {"the order of the stores",
       {{0x700, 0x701}, {0x600, 0x602}, {0x800, 0x800}},
       "    Block: 0700-0701 (2 bytes)\n    Block: 0600-0602 (3 bytes)\n"
       "    Block: 0800-0800 (1 bytes)\n"},
      {"a run extended upwards later keeps its place",
       {{0x700, 0x701}, {0x600, 0x601}, {0x702, 0x703}},
       "    Block: 0700-0703 (4 bytes)\n    Block: 0600-0601 (2 bytes)\n"},
      {"a run extended downwards later keeps its place",
       {{0x800, 0x801}, {0x700, 0x701}, {0x6FE, 0x6FF}},
       "    Block: 0800-0801 (2 bytes)\n    Block: 06fe-0701 (4 bytes)\n"},
      {"two runs joined later take the place of the older",
       {{0x600, 0x601}, {0x800, 0x801}, {0x700, 0x701}, {0x602, 0x6FF}},
       "    Block: 0600-0701 (258 bytes)\n    Block: 0800-0801 (2 bytes)\n"},
      {"joined from the middle",
       {{0x900, 0x901}, {0x800, 0x801}, {0x700, 0x7FF}},
       "    Block: 0900-0901 (2 bytes)\n    Block: 0700-0801 (258 bytes)\n"},
      {"a wrap keeps FFFF first",
       {{0xFFFF, 0x10001}},
       "    Block: ffff-ffff (1 bytes)\n    Block: 0000-0001 (2 bytes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Emitter e;
    // Both settings are needed, and this one before the first store: put_byte records the order
    // while it stores, and an order not recorded then cannot be recovered from the snapshot.
    // segment_order is the writer's side of the choice.
    e.ctx.memory->keeps_store_order = true;
    e.ctx.settings.segment_order = SegmentOrder::Source;
    for (auto [first, last] : c.runs) e.store_run(first, last);
    std::string name = (dir.path / "out.65o").string();
    write_binary_file(e.ctx, name);
    EXPECT_EQ(e.err.text(), c.blocks + "\nCompiled to binary file '" + name + "'\n");
    // Every segment holds what the snapshot holds at its addresses.
    std::map<uint16_t, uint8_t> image = test::load_image(dir.read_bytes("out.65o"));
    size_t written = 0;
    // Counts the written addresses one by one. Together with the equal size of the loaded image
    // this shows that no byte was dropped or added when segments were put in another order.
    for (uint32_t a = 0; a < 0x10000; ++a) written += e.ctx.memory->is_written(a);
    EXPECT_EQ(image.size(), written);
    // Works because store_run gave every address its own low byte: data written under the wrong
    // header would show here.
    for (auto [address, value] : image) EXPECT_EQ(value, uint8_t(address)) << address;
  }
}

TEST(BinaryFile, SourceOrderFileBytes) {
  TempDir dir;
  Emitter e;
  e.ctx.memory->keeps_store_order = true;
  e.ctx.settings.segment_order = SegmentOrder::Source;
  e.store(0x700, {0x70, 0x71});
  e.store(0x600, {0x60});
  write_binary_file(e.ctx, (dir.path / "out.65o").string());
  // FF FF opens the file and is not repeated before the second segment. Each segment's data
  // follows its own header directly, so 70 71 comes before the header of 0600.
  EXPECT_EQ(test::hex(dir.read_bytes("out.65o")), "FF FF 00 07 01 07 70 71 00 06 00 06 60");
}

// The order of first stores is kept only when asked for, and starts again
// with the snapshot.
TEST(MemorySnapshot, FirstStoresAreRecordedOnlyWhenKept) {
  Emitter off;
  off.store(0x700, {1, 2});
  off.store(0x600, {3});
  // The flag is off unless set, so an ordinary run keeps no list.
  EXPECT_TRUE(off.ctx.memory->run_openers.empty());
  Emitter on;
  on.ctx.memory->keeps_store_order = true;
  on.store(0x700, {1, 2});
  on.store(0x600, {3});
  on.store(0x700, {4});  // an overwrite is no first store
  on.store(0x5FF, {5});  // joins the run above, yet is recorded: 05fe is unwritten
  // An address is recorded when it is written for the first time while the one below it is still
  // unwritten. So 0701 is missing, as 0700 was there already, and 0600 stays in the list although
  // 05FF later joins it from below.
  EXPECT_EQ(on.ctx.memory->run_openers, (std::vector<uint16_t>{0x700, 0x600, 0x5FF}));
  on.ctx.memory->clear();
  EXPECT_TRUE(on.ctx.memory->run_openers.empty());
  // clear drops the recorded addresses but not the flag: the flag is a setting, and recording goes
  // on in the cleared snapshot.
  EXPECT_TRUE(on.ctx.memory->keeps_store_order);
}

TEST(RawImage, FillsTheGapsBetweenFirstAndLast) {
  struct Case {
    const char* name;
    uint8_t fill;
    // The fill byte is announced only when it differs from the default FF, so the first case
    // expects no line.
    std::string fill_line;
  };
  const Case cases[] = {
      {"default fill", 0xFF, ""},
      {"fill 0", 0x00, "  Using $00 as fill byte\n"},
      {"fill EA", 0xEA, "  Using $ea as fill byte\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Emitter e;
    e.store(0x700, {0x70, 0x71});
    e.store(0x600, {0x60, 0x61, 0x62});
    // The image runs from the lowest to the highest written address, whatever the order of the
    // stores: 0600 to 0701 is 0x102 = 258 bytes.
    write_raw_image(e.ctx, (dir.path / "out.bin").string(), c.fill);
    std::vector<uint8_t> file = dir.read_bytes("out.bin");
    ASSERT_EQ(file.size(), 258u);
    std::vector<uint8_t> expected(258, c.fill);
    // An index into the file is the address less 0600, so 0700 lands at 256. Indexes 3 to 255 are
    // the gap and keep the fill byte.
    expected[0] = 0x60, expected[1] = 0x61, expected[2] = 0x62;
    expected[256] = 0x70, expected[257] = 0x71;
    EXPECT_EQ(file, expected);
    EXPECT_EQ(e.err.text(), c.fill_line + "Writing raw binary image:\n  0600-0701\n\nCompiled to binary file '" +
                                (dir.path / "out.bin").string() + "'\n");
    // The writer only reads the snapshot: outside the written addresses it
    // still holds what it was cleared to.
    EXPECT_EQ(e.ctx.memory->target_memory[0x0000], 0);
    EXPECT_EQ(e.ctx.memory->target_memory[0x0650], 0);
    EXPECT_EQ(e.ctx.memory->target_memory[0x0600], 0x60);
    EXPECT_FALSE(e.ctx.memory->is_written(0x0650));
  }
}

TEST(RawImage, NothingStoredLeavesAnEmptyFile) {
  TempDir dir;
  Emitter e;
  write_raw_image(e.ctx, (dir.path / "out.bin").string(), 0);
  // This is the whole output: the fill 0 is not announced and no compiled file is reported, though
  // the file is created with length 0. The load file differs here, as it keeps its two leading
  // bytes even when empty.
  EXPECT_EQ(e.err.text(), "No image written\n");
  ASSERT_TRUE(dir.exists("out.bin"));
  EXPECT_EQ(dir.read("out.bin"), "");
}

// The full size, 65536, is one more than 16 bits can hold, so a length kept in a uint16_t would
// come out as 0.
TEST(RawImage, WholeAddressSpace) {
  TempDir dir;
  Emitter e;
  e.store_run(0, 0xFFFF);
  write_raw_image(e.ctx, (dir.path / "out.bin").string(), 0);
  EXPECT_EQ(dir.read_bytes("out.bin").size(), 65536u);
  EXPECT_NE(e.err.text().find("  0000-ffff\n"), std::string::npos);
}

// Names of the folder's entries: a failed or finished write leaves no
// temporary file behind.
std::vector<std::string> entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives names in no fixed order, so they are sorted here, and the lists the
  // tests compare with must be in sorted order too. Folders are listed by name without their
  // contents.
  std::sort(names.begin(), names.end());
  return names;
}

// In the 16-byte header, bytes 4 to 7 hold the type and bytes 8 to 11 the checksum, both high byte
// first, unlike the addresses of the load file. 0 + ... + 255 is 32640, and 32 times that is
// 0xFF000. 16 KB doubles it to 0x1FE000.
TEST(Cartridge, HeaderChecksumAndRom) {
  struct Case {
    int type;
    uint32_t first;
    uint32_t size;
    const char* header;
    const char* lines;
  };
  // Address a holds its low byte: 8 KB sum to 32 * (0 + ... + 255).
  const Case cases[] = {
      {1, 0xA000, 0x2000, "43 41 52 54 00 00 00 01 00 0F F0 00 00 00 00 00",
       "Writing raw binary image:\n  a000-bfff\n  Cartridge type 1 (standard 8 KB), checksum 000ff000\n"},
      {2, 0x8000, 0x4000, "43 41 52 54 00 00 00 02 00 1F E0 00 00 00 00 00",
       "Writing raw binary image:\n  8000-bfff\n  Cartridge type 2 (standard 16 KB), checksum 001fe000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    Emitter e;
    e.store_run(c.first, c.first + c.size - 1);
    std::string name = (dir.path / "out.car").string();
    // The result of find_cartridge_type is dereferenced at once, so a type number added to the
    // cases must be one it knows.
    write_cartridge_file(e.ctx, name, 0xFF, *find_cartridge_type(c.type));
    std::vector<uint8_t> file = dir.read_bytes("out.car");
    // An assertion that ends the test, because the loop below indexes the file up to this size.
    ASSERT_EQ(file.size(), 16 + c.size);
    EXPECT_EQ(test::hex({file.begin(), file.begin() + 16}), c.header);
    for (uint32_t i = 0; i < c.size; ++i) ASSERT_EQ(file[16 + i], uint8_t(c.first + i)) << i;
    EXPECT_EQ(e.err.text(), c.lines + std::string("\nCompiled to cartridge file '") + name + "'\n");
  }
}

// The gaps hold the fill byte and count in the checksum, as in the raw image.
TEST(Cartridge, GapsHoldTheFillByte) {
  TempDir dir;
  Emitter e;
  // One byte at each end of the ROM is enough to give the image its full 8 KB span. The 8190 bytes
  // between are all fill.
  e.store(0xA000, {0x01});
  e.store(0xBFFF, {0x02});
  write_cartridge_file(e.ctx, (dir.path / "out.car").string(), 0x00, *find_cartridge_type(1));
  std::vector<uint8_t> file = dir.read_bytes("out.car");
  ASSERT_EQ(file.size(), 16u + 0x2000);
  // The checksum is 1 + 2 + 8190 * 0 = 3. It covers the ROM alone: the header's own bytes would
  // make it larger.
  EXPECT_EQ(test::hex({file.begin() + 8, file.begin() + 12}), "00 00 00 03");
  EXPECT_EQ(file[16], 0x01);
  EXPECT_EQ(file[17], 0x00);
  EXPECT_EQ(file.back(), 0x02);
  // rfind with position 0 looks for a match only at the start, so this checks how the text begins
  // and leaves the rest open.
  EXPECT_EQ(e.err.text().rfind("  Using $00 as fill byte\nWriting raw binary image:\n  a000-bfff\n", 0),
            0u);
}

// The ROM must be the type's size and lie where the machine sees it: 8 KB
// at $A000-$BFFF, 16 KB at $8000-$BFFF.
TEST(Cartridge, WrongSizeOrPlaceIsAnErrorAndWritesNothing) {
  struct Case {
    int type;
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    const char* error;
  };
  // The size is checked before the place: A000-C000 is wrong in both ways and is reported for its
  // 0x2001 = 8193 bytes. Size means the span from first to last address, gaps included, so two
  // single bytes at 4000 and 7FFF pass as 16384 and fail only on their place.
  const Case cases[] = {
      {1, {{0xA000, 0xA0FF}},
       "Error: Cartridge type 1 (standard 8 KB) needs a raw image of 8192 bytes, not 256 (a000-a0ff)\n"},
      {1, {{0xA000, 0xA000}, {0xC000, 0xC000}},
       "Error: Cartridge type 1 (standard 8 KB) needs a raw image of 8192 bytes, not 8193 (a000-c000)\n"},
      {2, {{0xA000, 0xBFFF}},
       "Error: Cartridge type 2 (standard 16 KB) needs a raw image of 16384 bytes, not 8192 (a000-bfff)\n"},
      {2, {}, "Error: Cartridge type 2 (standard 16 KB) needs a raw image of 16384 bytes, "
              "but nothing was stored\n"},
      {1, {{0x8000, 0x9FFF}}, "Error: Cartridge type 1 (standard 8 KB) goes at a000-bfff, not 8000-9fff\n"},
      {1, {{0xA001, 0xC000}}, "Error: Cartridge type 1 (standard 8 KB) goes at a000-bfff, not a001-c000\n"},
      {1, {{0x0000, 0x1FFF}}, "Error: Cartridge type 1 (standard 8 KB) goes at a000-bfff, not 0000-1fff\n"},
      {1, {{0xE000, 0xFFFF}}, "Error: Cartridge type 1 (standard 8 KB) goes at a000-bfff, not e000-ffff\n"},
      {2, {{0xA000, 0xDFFF}}, "Error: Cartridge type 2 (standard 16 KB) goes at 8000-bfff, not a000-dfff\n"},
      {2, {{0x4000, 0x4000}, {0x7FFF, 0x7FFF}},
       "Error: Cartridge type 2 (standard 16 KB) goes at 8000-bfff, not 4000-7fff\n"},
      {2, {{0xC000, 0xFFFF}}, "Error: Cartridge type 2 (standard 16 KB) goes at 8000-bfff, not c000-ffff\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    // A file from before, so that the error is tried both on a new name and on one that would be
    // replaced.
    dir.write("old.car", "old");
    Emitter e;
    for (auto [first, last] : c.runs) e.store_run(first, last);
    int status = e.status_of([&] {
      write_cartridge_file(e.ctx, (dir.path / "out.car").string(), 0xFF, *find_cartridge_type(c.type));
    });
    int replaced = e.status_of([&] {
      write_cartridge_file(e.ctx, (dir.path / "old.car").string(), 0xFF, *find_cartridge_type(c.type));
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(replaced, 1);
    // The same error is expected twice, once for each target: unlike a repeated warning, it is
    // printed again.
    EXPECT_EQ(e.err.text(), std::string(c.error) + c.error);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"old.car"});
    EXPECT_EQ(dir.read("old.car"), "old");
  }
}

TEST(ObjectFile, CannotOpen) {
  struct Case {
    const char* name;
    const char* target;
  };
  const Case cases[] = {
      {"folder does not exist", "missing/out.65o"},
      {"target is a folder", "folder"},
  };
  for (bool raw : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (raw ? " (raw)" : ""));
      TempDir dir;
      // Creating a file inside it is what makes the folder, which then serves as a target that
      // cannot be opened as a file.
      dir.write("folder/keep", "");
      Emitter e;
      e.store(0x600, {1});
      std::string target = (dir.path / c.target).string();
      int status = e.status_of([&] {
        if (raw) write_raw_image(e.ctx, target, 0xFF);
        else write_binary_file(e.ctx, target);
      });
      EXPECT_EQ(status, 1);
      // The exact text shows that opening fails before any segment is reported: no Block line
      // comes first.
      EXPECT_EQ(e.err.text(), "Error: Cannot open file for writing.\n");
      EXPECT_EQ(entries(dir), std::vector<std::string>{"folder"});
    }
  }
}

// On POSIX systems a rename needs write permission on the folder, not on the file it replaces.
// Replacing by rename would therefore get past a read-only target, so the writer has to refuse it
// on its own account.
TEST(ObjectFile, ReadOnlyTargetCannotBeOpened) {
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
#endif
  TempDir dir;
  dir.write("out.65o", "old");
  // A read-only file (on Windows: the read-only attribute).
  std::filesystem::permissions(dir.path / "out.65o", std::filesystem::perms(0444));
  Emitter e;
  int status = e.status_of([&] { write_binary_file(e.ctx, (dir.path / "out.65o").string()); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(e.err.text(), "Error: Cannot open file for writing.\n");
  EXPECT_EQ(dir.read("out.65o"), "old");
}

// A full disk: the old object stays, under both names when it has a second
// hard link, and no temporary file is left.
TEST(ObjectFile, WriteFailureIsAnErrorAndKeepsTheOldObject) {
  SKIP_ON_WINDOWS("Windows has no file-size limit to stand in for a full disk");
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "with a second hard link" : "one name");
    TempDir dir;
    dir.write("out.65o", "old");
    if (linked) std::filesystem::create_hard_link(dir.path / "out.65o", dir.path / "alias.65o");
    Emitter e;
    // The whole address space makes a load file of 65542 bytes, far beyond the limit set below.
    e.store_run(0, 0xFFFF);
    int status;
    {
      // The limit is confined to this block, so it is lifted before the checks below run and
      // report. status is declared outside for that reason.
      FileSizeLimit limit(1000);
      status = e.status_of([&] { write_binary_file(e.ctx, (dir.path / "out.65o").string()); });
    }
    EXPECT_EQ(status, 1);
    // Searched for rather than compared whole, since Block lines may already have been printed
    // when the write fails. The next check makes sure that success is not reported as well.
    EXPECT_NE(e.err.text().find("Error: Cannot write object file.\n"), std::string::npos);
    EXPECT_EQ(e.err.text().find("Compiled to binary file"), std::string::npos);
    EXPECT_EQ(dir.read("out.65o"), "old");
    if (linked) {
      EXPECT_EQ(dir.read("alias.65o"), "old");
    }
    EXPECT_EQ(entries(dir), linked ? (std::vector<std::string>{"alias.65o", "out.65o"})
                                   : std::vector<std::string>{"out.65o"});
  }
}

// A pipe (like a device) cannot be replaced by a rename: it is written in
// place.  The test holds the pipe open for reading and writing, so the
// writer's open does not wait and the bytes can be read back.
TEST(ObjectFile, PipeIsWrittenInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no named pipes among its files (the device NUL is tested instead)";
#else
  TempDir dir;
  const std::string name = (dir.path / "pipe.65o").string();
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  // O_NONBLOCK also guards the read below: had the writer put nothing into the pipe, read would
  // return an error at once instead of waiting.
  int fd = open(name.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  Emitter e;
  e.store(0x600, {1});
  write_binary_file(e.ctx, name);
  // Larger than the 7 bytes expected, so that surplus output would show in the count.
  uint8_t buf[16];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  ASSERT_EQ(n, 7);
  EXPECT_EQ(test::hex({buf, buf + n}), "FF FF 00 06 00 06 01");
  EXPECT_EQ(e.err.text(), "    Block: 0600-0600 (1 bytes)\n\nCompiled to binary file '" + name + "'\n");
  struct stat st;
  // lstat looks at the name itself. Had the writer renamed a file over it, a regular file would be
  // found here instead of the pipe.
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
#endif
}

TEST(ObjectFile, ReplacesAnExistingFileKeepingItsModeAndNoTemporary) {
  TempDir dir;
  // Longer than the 7 bytes of the new object, so a tail left over from the old file would show.
  dir.write("out.65o", "an older and longer object file");
#ifndef _WIN32  // Windows files have no mode bits
  chmod((dir.path / "out.65o").c_str(), 0640);
#endif
  Emitter e;
  e.store(0x600, {1});
  write_binary_file(e.ctx, (dir.path / "out.65o").string());
  EXPECT_EQ(test::hex(dir.read_bytes("out.65o")), "FF FF 00 06 00 06 01");
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat((dir.path / "out.65o").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions to compare with the 0640 set above.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out.65o"});
}

// A symbolic link stays a link to the replaced file.  A second hard link
// keeps the old object, as with compilers: the file is replaced by a
// rename, never rewritten in place where a reader could see it half-done.
TEST(ObjectFile, SymbolicLinkSeesTheNewObjectHardLinkKeepsTheOld) {
  TempDir dir;
  dir.write("real.65o", "old");
  // The link's target is relative, so it is resolved from the folder that holds the link, not from
  // the current folder.
  test::symlink_or_skip("real.65o", dir.path / "sym.65o");
  // A skip inside the helper returns only from the helper, so the test has to leave by itself.
  if (IsSkipped()) return;
  std::filesystem::create_hard_link(dir.path / "real.65o", dir.path / "hard.65o");
  Emitter e;
  e.store(0x600, {1});
  write_binary_file(e.ctx, (dir.path / "sym.65o").string());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "sym.65o"));
  EXPECT_EQ(test::hex(dir.read_bytes("real.65o")), "FF FF 00 06 00 06 01");
  EXPECT_EQ(dir.read("hard.65o"), "old");
  // A count of 1 shows that real.65o is now a new file. Writing in place would have left it at 2,
  // with hard.65o showing the new bytes.
  EXPECT_EQ(std::filesystem::hard_link_count(dir.path / "real.65o"), 1u);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"hard.65o", "real.65o", "sym.65o"}));
}

// A dangling link names the file writing through it creates: that file is
// made by a rename too, and the link stays.
TEST(ObjectFile, DanglingLinkGetsItsFile) {
  TempDir dir;
  // Makes the folder sub, so that only the last part of the link's target is missing.
  dir.write("sub/keep", "");
  test::symlink_or_skip("sub/new.65o", dir.path / "link.65o");
  if (IsSkipped()) return;
  Emitter e;
  e.store(0x600, {1});
  write_binary_file(e.ctx, (dir.path / "link.65o").string());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "link.65o"));
  EXPECT_EQ(test::hex(dir.read_bytes("sub/new.65o")), "FF FF 00 06 00 06 01");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"link.65o", "sub"}));
}

// A name so long that the usual temporary name (the name and a suffix)
// would not fit is still replaced by a rename, through a short temporary
// name in the same folder: the hard link keeps the old object.
TEST(ObjectFile, LongestNameIsReplacedAtomically) {
  TempDir dir;
  // 251 + 4 characters reach the usual limit of 255 for one name, so not even a one-character
  // suffix could be added.
  const std::string name = std::string(251, 'n') + ".65o";  // 255 characters
  dir.write(name, "old");
  std::filesystem::create_hard_link(dir.path / name, dir.path / "alias.65o");
  Emitter e;
  e.store(0x600, {1});
  write_binary_file(e.ctx, (dir.path / name).string());
  EXPECT_EQ(test::hex(dir.read_bytes(name)), "FF FF 00 06 00 06 01");
  // The old bytes under the second link are the proof of the rename: a fallback to writing in
  // place would have changed them too.
  EXPECT_EQ(dir.read("alias.65o"), "old");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"alias.65o", name}));
}

}  // namespace
}  // namespace tessik
