// The boot loader of bootable disks: its bytes against its source, the boot
// sector layout, and real boots on the 6502 simulator with the OS's boot
// procedure and disk handler stood in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "context.h"
#include "cpu6502.h"
#include "harness.h"
#include "xfd/boot_loader.h"
#include "xfd/boot_sectors.h"

namespace tessik {
namespace {

using test::Cpu6502;
using xfd::BootSectors;

// OS locations the boot and the disk handler use.
constexpr uint16_t DOSVEC = 0x000A;
constexpr uint16_t DOSINI = 0x000C;
constexpr uint16_t RUNAD = 0x02E0;
constexpr uint16_t DSCTLN = 0x02D5;
constexpr uint16_t DUNIT = 0x0301;
constexpr uint16_t DCOMND = 0x0302;
constexpr uint16_t DSTATS = 0x0303;
constexpr uint16_t DBUFLO = 0x0304;
constexpr uint16_t DAUX1 = 0x030A;
constexpr uint16_t DSKINV = 0xE453;
constexpr uint16_t HALT = 0xFFE0;  // the BRK vector points here, at a JAM

struct Density {
  const char* name;
  int sector_size;
  int sectors;
};
constexpr Density kSingle{"single", 128, 720};
constexpr Density kEnhanced{"enhanced", 128, 1040};
constexpr Density kDouble{"double", 256, 720};

// The boot sectors of a bootable disk whose file starts at `first_sector`.
BootSectors boot_sectors(int first_sector, int sector_size, int file_number = 0) {
  xfd::BootFacts facts;
  facts.bootable = true;
  facts.density = sector_size == 256 ? tessik::Density::Double : tessik::Density::Single;
  facts.sector_size = sector_size;
  facts.data_bytes = sector_size - 3;
  facts.first_sector = first_sector;
  facts.file_number = file_number;
  return xfd::make_boot_sectors(facts);
}

// A disk as the drive serves it: sectors 1 to 3 hold 128 bytes on every
// density, the others the density's sector size.
struct TestDisk {
  Density density;
  std::map<int, std::vector<uint8_t>> sectors;  // absent sectors read as zeros
  std::vector<int> bad;                          // sectors whose read fails
  std::vector<int> file_sectors;                 // the file's chain, in file order

  int size_of(int n) const { return n <= 3 ? 128 : density.sector_size; }
  std::vector<uint8_t> sector(int n) const {
    auto found = sectors.find(n);
    return found != sectors.end() ? found->second : std::vector<uint8_t>(size_t(size_of(n)));
  }
};

// One sector of a file: its data, and the link as DOS 2 writes it.
struct FileSector {
  int number;
  std::vector<uint8_t> data;
};

void put_file_sector(TestDisk& disk, const FileSector& s, int next, int file_number,
                     int count_override = -1) {
  std::vector<uint8_t> bytes(size_t(disk.size_of(s.number)));
  size_t link = bytes.size() - 3;
  std::copy(s.data.begin(), s.data.end(), bytes.begin());
  bytes[link] = uint8_t(file_number << 2 | next >> 8);
  bytes[link + 1] = uint8_t(next);
  bytes[link + 2] = uint8_t(count_override >= 0 ? count_override : int(s.data.size()));
  disk.sectors[s.number] = bytes;
}

// A disk with the boot sectors and the file in the first sectors of `pool`,
// linked in that order: full sectors but the last, unless `counts` gives
// each sector's number of bytes.
TestDisk make_disk(const Density& density, const std::vector<uint8_t>& file,
                   const std::vector<int>& pool, std::vector<int> counts = {},
                   int file_number = 0) {
  TestDisk disk{density, {}, {}, {}};
  BootSectors boot = boot_sectors(pool.at(0), density.sector_size, file_number);
  for (int i = 0; i < 3; ++i)
    disk.sectors[i + 1].assign(boot.begin() + 128 * i, boot.begin() + 128 * (i + 1));
  size_t data_bytes = size_t(density.sector_size - 3);
  if (counts.empty())
    for (size_t left = file.size(); left > 0; left -= std::min(left, data_bytes))
      counts.push_back(int(std::min(left, data_bytes)));
  EXPECT_LE(counts.size(), pool.size()) << "too few sectors for the file";
  std::vector<int>& chain = disk.file_sectors;
  chain.assign(pool.begin(), pool.begin() + long(std::min(counts.size(), pool.size())));
  size_t at = 0;
  for (size_t i = 0; i < chain.size() && i < counts.size(); ++i) {
    std::vector<uint8_t> data(file.begin() + long(at), file.begin() + long(at + size_t(counts[i])));
    at += size_t(counts[i]);
    put_file_sector(disk, {chain[i], data}, i + 1 < chain.size() ? chain[i + 1] : 0, file_number);
  }
  EXPECT_EQ(at, file.size());
  return disk;
}

// The machine: RAM, the disk handler (read sector, as the XL/XE OS does it,
// with the length in DSCTLN), and the OS's boot.
struct Machine {
  Cpu6502 cpu;
  const TestDisk& disk;
  std::vector<int> sectors_read;

  explicit Machine(const TestDisk& d) : disk(d) {
    cpu.traps[DSKINV] = [this](Cpu6502& c) { disk_handler(c); };
    cpu.memory[0xFFFE] = uint8_t(HALT);
    cpu.memory[0xFFFF] = uint8_t(HALT >> 8);
    cpu.memory[HALT] = 0x02;  // JAM: a crash stops the run
  }

  void disk_handler(Cpu6502& c) {
    int n = c.word_at(DAUX1);
    sectors_read.push_back(n);
    uint8_t status = 1;
    bool known = n >= 1 && n <= disk.density.sectors;
    if (c.memory[DCOMND] != 0x52 || c.memory[DUNIT] != 1 || !known ||
        c.word_at(DSCTLN) != disk.size_of(n) ||
        std::count(disk.bad.begin(), disk.bad.end(), n)) {
      status = 0x90;  // device error
    } else {
      uint16_t buffer = c.word_at(DBUFLO);
      std::vector<uint8_t> bytes = disk.sector(n);
      for (size_t i = 0; i < bytes.size(); ++i) c.memory[uint16_t(buffer + i)] = bytes[i];
    }
    c.memory[DSTATS] = status;
    c.y = status;
    c.set_nz(status);
    c.rts();
  }

  enum class Boot { Started, Error, Crashed };

  // What the OS does: reads sector 1, sets DOSINI from it, reads the boot
  // sectors to the load address and calls load address + 6; carry clear is
  // success, after which it calls through DOSINI and at last jumps through
  // DOSVEC.  A cleared DSCTLN would be 128 after the OS's start-up.
  Boot boot() {
    cpu.memory[DSCTLN] = 128;
    std::vector<uint8_t> first = disk.sector(1);
    int count = first[1];
    uint16_t load = uint16_t(first[2] | first[3] << 8);
    cpu.memory[DOSINI] = first[4];
    cpu.memory[DOSINI + 1] = first[5];
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> s = disk.sector(i + 1);
      std::copy(s.begin(), s.end(), cpu.memory.begin() + load + 128 * i);
    }
    uint8_t stack = cpu.sp;
    if (!cpu.call(uint16_t(load + 6))) return Boot::Crashed;
    EXPECT_EQ(cpu.sp, stack) << "the boot continuation must leave the stack as it found it";
    if (cpu.flag(Cpu6502::C)) return Boot::Error;
    if (!cpu.call(cpu.word_at(DOSINI))) return Boot::Crashed;
    cpu.pc = cpu.word_at(DOSVEC);
    return Boot::Started;
  }
};

// A binary load file built segment by segment.
struct LoadFile {
  std::vector<uint8_t> bytes{0xFF, 0xFF};
  std::map<uint16_t, uint8_t> image;  // what the file stores, the last store winning

  LoadFile& segment(uint16_t start, const std::vector<uint8_t>& data, bool marker = false) {
    if (marker) bytes.insert(bytes.end(), {0xFF, 0xFF});
    uint16_t end = uint16_t(start + data.size() - 1);
    bytes.insert(bytes.end(), {uint8_t(start), uint8_t(start >> 8), uint8_t(end), uint8_t(end >> 8)});
    bytes.insert(bytes.end(), data.begin(), data.end());
    for (size_t i = 0; i < data.size(); ++i) image[uint16_t(start + i)] = data[i];
    return *this;
  }
};

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

// Two INIT routines, each called once after the segment that sets it: the
// first runs before the block at $4000 is loaded, the second after it.
//   $3000: INC $0600 / LDA $4000 / STA $0601 / RTS
//   $3100: INC $0602 / LDA $4000 / STA $0603 / RTS
//   $3200: JMP $3200  (the RUN address)
LoadFile init_and_run_program(size_t block_size) {
  LoadFile f;
  f.segment(0x3000, {0xEE, 0x00, 0x06, 0xAD, 0x00, 0x40, 0x8D, 0x01, 0x06, 0x60})
      .segment(0x02E2, {0x00, 0x30})
      .segment(0x4000, pattern(block_size, 0x5A))
      .segment(0x3100, {0xEE, 0x02, 0x06, 0xAD, 0x00, 0x40, 0x8D, 0x03, 0x06, 0x60}, true)
      .segment(0x02E2, {0x00, 0x31})
      .segment(0x5000, pattern(300, 0x11), true)  // sets no INIT: none is called
      .segment(0x3200, {0x4C, 0x00, 0x32})
      .segment(RUNAD, {0x00, 0x32});
  return f;
}

void expect_loaded(const Machine& m, const LoadFile& f) {
  for (auto [address, value] : f.image)
    ASSERT_EQ(m.cpu.memory[address], value) << "at " << address;
}

TEST(BootSectors, Layout) {
  for (const Density& d : {kSingle, kEnhanced, kDouble}) {
    SCOPED_TRACE(d.name);
    BootSectors s = boot_sectors(600, d.sector_size, 5);
    EXPECT_EQ(s[0], 0x00);  // flags
    EXPECT_EQ(s[1], 3);     // sectors the OS reads
    EXPECT_EQ(s[2] | s[3] << 8, boot::LOADER_FIRST);
    int init = s[4] | s[5] << 8;  // DOSINI: a routine of the loader that only returns
    ASSERT_GT(init, boot::LOADER_FIRST + 6);
    ASSERT_LT(init, boot::LOADER_FIRST + int(s.size()));
    EXPECT_EQ(s[size_t(init - boot::LOADER_FIRST)], 0x60);
    EXPECT_EQ(s[6], 0x4C);  // the OS enters at load address + 6: a JMP to the loader
    // The facts: first sector, sector size, link offset, file number.
    EXPECT_EQ(test::hex({s.begin() + 9, s.begin() + 15}),
              d.sector_size == 128 ? "58 02 80 00 7D 05" : "58 02 00 01 FD 05");
  }
}

// A new disk that is not to boot keeps zero boot sectors.
TEST(BootSectors, ZeroUnlessBootable) {
  xfd::BootFacts facts;
  facts.first_sector = 4;
  EXPECT_EQ(xfd::make_boot_sectors(facts), BootSectors{});
}

// The checked-in bytes are the source's: assembled with -r it gives the
// sectors for its own facts (single density, first sector 4, file 0), and
// the facts table sits where the patching writes.
TEST(BootSectors, SourceAssemblesToTheBytes) {
  test::TempDir dir;
  test::RunResult r = test::run_in_process(
      {"-r", "-s", "-oloader.bin", std::string(TESSIK_SOURCE_DIR) + "/src/xfd/boot/loader.m65"},
      dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> assembled = dir.read_bytes("loader.bin");
  BootSectors own = boot_sectors(4, 128);
  EXPECT_EQ(test::hex(assembled), test::hex({own.begin(), own.end()}))
      << "run tools/boot-loader-bytes.sh after changing the loader";
  for (const char* symbol : {"FIRST: 0709", "SIZE: 070b", "LINK: 070d", "FILENO: 070e"})
    EXPECT_NE(r.out.find(symbol), std::string::npos) << symbol;
  BootSectors other = boot_sectors(1000, 256, 7);
  for (size_t i = 0; i < other.size(); ++i)
    if (i < 9 || i > 14) {
      EXPECT_EQ(other[i], own[i]) << "byte " << i;
    }
}

TEST(BootLoader, LoadsSegmentsCallsInitsAndStartsTheProgram) {
  struct Case {
    Density density;
    std::vector<int> sectors;  // for the file, in file order; the first ones are used
  };
  const Case cases[] = {
      {kSingle, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {kSingle, {719, 4, 100, 5, 362, 600, 9, 10, 11, 12, 300, 13, 14}},
      {kEnhanced, {1023, 4, 721, 1000, 5, 6, 7, 8, 9, 10, 11, 12, 900}},
      {kDouble, {4, 5, 6, 7, 8, 9, 10}},
      {kDouble, {720, 4, 511, 512, 6, 300, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.density.name) + " from sector " + std::to_string(c.sectors[0]));
    LoadFile f = init_and_run_program(1000);
    TestDisk disk = make_disk(c.density, f.bytes, c.sectors);
    ASSERT_GT(disk.file_sectors.size(), 5u);
    Machine m(disk);
    ASSERT_EQ(m.boot(), Machine::Boot::Started);
    EXPECT_EQ(m.cpu.pc, 0x3200);  // DOSVEC holds the RUN address
    EXPECT_TRUE(m.cpu.run_until(0x3200, 100));
    expect_loaded(m, f);
    EXPECT_EQ(m.cpu.memory[0x0600], 1);     // the first INIT ran once,
    EXPECT_EQ(m.cpu.memory[0x0601], 0x00);  // before $4000 was loaded
    EXPECT_EQ(m.cpu.memory[0x0602], 1);     // the second ran once,
    EXPECT_EQ(m.cpu.memory[0x0603], 0x5A);  // after it
    EXPECT_EQ(m.sectors_read, disk.file_sectors);  // every sector once, along the links
  }
}

// Sectors that DOS leaves short inside a file, or even empty, are followed
// like full ones.
TEST(BootLoader, ShortAndEmptySectorsInsideTheFile) {
  LoadFile f = init_and_run_program(200);
  std::vector<int> counts = {125, 3, 0, 1, 125, 125, 125};
  int rest = int(f.bytes.size()) - 504;
  ASSERT_GT(rest, 0);
  ASSERT_LE(rest, 125);
  counts.push_back(rest);
  TestDisk disk = make_disk(kSingle, f.bytes, {4, 5, 6, 7, 8, 9, 10, 11}, counts);
  Machine m(disk);
  ASSERT_EQ(m.boot(), Machine::Boot::Started);
  EXPECT_EQ(m.cpu.pc, 0x3200);
  expect_loaded(m, f);
}

// Without a RUN vector the program starts where its first segment does.
TEST(BootLoader, WithoutRunVectorStartsAtTheFirstSegment) {
  LoadFile f;
  f.segment(0x2000, {0xA9, 0x2A, 0x8D, 0x00, 0x06, 0x4C, 0x05, 0x20}).segment(0x2100, pattern(10, 1));
  TestDisk disk = make_disk(kDouble, f.bytes, {4});
  Machine m(disk);
  ASSERT_EQ(m.boot(), Machine::Boot::Started);
  EXPECT_EQ(m.cpu.pc, 0x2000);
  EXPECT_TRUE(m.cpu.run_until(0x2005, 100));
  EXPECT_EQ(m.cpu.memory[0x0600], 0x2A);
}

// A disk the loader cannot load from: the boot continuation returns with
// carry set (the OS then reports a boot error and tries again).
TEST(BootLoader, DamagedFilesAreBootErrors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<int> bad_sectors;
    int wrong_count_in_sector = -1;  // index in the chain
    int file_number_on_disk = 0;
  };
  LoadFile good;
  good.segment(0x2000, pattern(300, 3)).segment(RUNAD, {0x00, 0x20});
  std::vector<uint8_t> cut = good.bytes;
  cut.resize(200);
  std::vector<uint8_t> half_header = good.bytes;
  half_header.push_back(0x00);  // one byte of a further segment's start
  const Case cases[] = {
      {"no binary load file", {0x00, 0x20, 0x00, 0x20, 0x60}, {}},
      {"no segment", {0xFF, 0xFF}, {}},
      {"empty file", {}, {}},
      {"end below start", {0xFF, 0xFF, 0x10, 0x20, 0x0F, 0x20, 0x60}, {}},
      {"cut inside a segment", cut, {}},
      {"cut inside a header", half_header, {}},
      {"read error", good.bytes, {5}},
      {"sector of another file", good.bytes, {}, -1, 3},
      {"byte count beyond the data", good.bytes, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDisk disk = c.file.empty() ? make_disk(kSingle, {}, {4}, {0})
                                   : make_disk(kSingle, c.file, {4, 5, 6, 7});
    disk.bad = c.bad_sectors;
    for (int n : disk.file_sectors) {  // the loader looks for file 0
      uint8_t& link = disk.sectors[n][125];
      link = uint8_t(c.file_number_on_disk << 2 | (link & 3));
    }
    if (c.wrong_count_in_sector >= 0)
      disk.sectors[disk.file_sectors.at(size_t(c.wrong_count_in_sector))][127] = 126;
    Machine m(disk);
    EXPECT_EQ(m.boot(), Machine::Boot::Error);
  }
}

// The program of the INIT-vector warning: written in source order, the
// loader calls INIT once $3000 is loaded; in address order it calls $3000
// while that memory is still empty, and the machine crashes.
TEST(BootLoader, InitProgramLoadsInSourceOrderOnly) {
  const char* source =
      " *=$3000\nINIT LDA #$11\n STA $0600\n RTS\nSTART LDA #$22\n STA $0601\nDONE JMP DONE\n"
      " *=$02E2\n .WORD INIT\n *=$02E0\n .WORD START\n";
  test::Assembly by_source = test::assemble(source, {"--segment-order=source"});
  test::Assembly by_address = test::assemble(source);
  ASSERT_EQ(by_source.run.status, 0);
  TestDisk good_disk = make_disk(kEnhanced, by_source.object, {4});
  Machine good(good_disk);
  ASSERT_EQ(good.boot(), Machine::Boot::Started);
  EXPECT_TRUE(good.cpu.run_until(0x300B, 1000));  // DONE
  EXPECT_EQ(good.cpu.memory[0x0600], 0x11);
  EXPECT_EQ(good.cpu.memory[0x0601], 0x22);
  TestDisk bad_disk = make_disk(kEnhanced, by_address.object, {4});
  Machine bad(bad_disk);
  EXPECT_EQ(bad.boot(), Machine::Boot::Crashed);
  EXPECT_EQ(bad.cpu.memory[0x0600], 0x00);
}

// A disk image as Tessik writes it, read back sector by sector: an ATR has a
// 16-byte header and 128-byte boot sectors; a raw image gives the boot
// sectors the full sector size.
TestDisk read_image(const std::vector<uint8_t>& image, const Density& d, bool atr) {
  TestDisk disk{d, {}, {}, {}};
  size_t header = atr ? 16 : 0;
  size_t boot_slot = atr ? 128 : size_t(d.sector_size);
  EXPECT_EQ(image.size(), header + 3 * boot_slot + size_t(d.sectors - 3) * size_t(d.sector_size));
  if (image.size() != header + 3 * boot_slot + size_t(d.sectors - 3) * size_t(d.sector_size)) return disk;
  for (int n = 1; n <= d.sectors; ++n) {
    size_t at = n <= 3 ? header + size_t(n - 1) * boot_slot
                       : header + 3 * boot_slot + size_t(n - 4) * size_t(d.sector_size);
    disk.sectors[n].assign(image.begin() + long(at), image.begin() + long(at) + disk.size_of(n));
  }
  return disk;
}

// A program that spans several sectors, with an INIT routine before its
// vector in the source.
const char* const kBootProgram =
    " *=$3000\nINIT LDA #$11\n STA $0600\n RTS\nSTART LDA #$22\n STA $0601\nDONE JMP DONE\n"
    " *=$4000\n .DC 1000 $5A\n *=$02E2\n .WORD INIT\n *=$02E0\n .WORD START\n";
constexpr uint16_t kDone = 0x300B;

void expect_boot_program_runs(const TestDisk& disk) {
  Machine m(disk);
  ASSERT_EQ(m.boot(), Machine::Boot::Started);
  EXPECT_TRUE(m.cpu.run_until(kDone, 1000));
  EXPECT_EQ(m.cpu.memory[0x0600], 0x11);
  EXPECT_EQ(m.cpu.memory[0x0601], 0x22);
  for (uint16_t a = 0x4000; a < 0x4000 + 1000; ++a) ASSERT_EQ(m.cpu.memory[a], 0x5A) << a;
}

TEST(BootableDisk, BootsTheProgramTessikPutOnIt) {
  struct Case {
    const char* density;
    const char* image;
    Density geometry;
  };
  const Case cases[] = {
      {"sd", "game.atr", kSingle}, {"ed", "game.atr", kEnhanced}, {"dd", "game.atr", kDouble},
      {"sd", "game.xfd", kSingle}, {"dd", "game.xfd", kDouble},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.density) + " " + c.image);
    test::TempDir dir;
    dir.write("prog.m65", kBootProgram);
    test::RunResult r = test::run_in_process({"--segment-order=source", std::string("--disk=") + c.image,
                                              std::string("--new-disk=") + c.density, "--bootable", "prog.m65"},
                                             dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    TestDisk disk = read_image(dir.read_bytes(c.image), c.geometry, std::string(c.image).ends_with(".atr"));
    expect_boot_program_runs(disk);
  }
}

// A bootable disk made before gets boot sectors for its new file; a disk
// with other boot sectors keeps them, with a warning.
TEST(BootableDisk, ExistingImages) {
  test::TempDir dir;
  dir.write("prog.m65", kBootProgram);
  dir.write("data.m65", " *=$5000\n .DC 600 1\n");
  auto run = [&](std::vector<std::string> args) {
    test::RunResult r = test::run_in_process(args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  // The first file takes sectors 4 on; the program comes second.
  run({"--disk=boot.atr", "--new-disk=sd", "--bootable", "--disk-name=DATA.DAT", "data.m65"});
  test::RunResult again = run({"--segment-order=source", "--disk=boot.atr", "--new-disk=sd", "--bootable", "prog.m65"});
  EXPECT_EQ(again.err.find("Warning"), std::string::npos) << again.err;
  TestDisk disk = read_image(dir.read_bytes("boot.atr"), kSingle, true);
  expect_boot_program_runs(disk);
  Machine m(disk);
  ASSERT_EQ(m.boot(), Machine::Boot::Started);
  EXPECT_GT(m.sectors_read.front(), 4);

  run({"--disk=plain.atr", "--new-disk=sd", "prog.m65"});
  test::RunResult kept = run({"--disk=plain.atr", "--new-disk=sd", "--bootable", "prog.m65"});
  EXPECT_NE(kept.err.find("Warning: Disk image 'plain.atr' keeps its boot sectors, which are not Tessik's boot "
                          "loader: it does not boot the program (--bootable makes new disks)\n"),
            std::string::npos)
      << kept.err;
  std::vector<uint8_t> plain = dir.read_bytes("plain.atr");
  EXPECT_TRUE(std::all_of(plain.begin() + 16, plain.begin() + 16 + 384, [](uint8_t b) { return b == 0; }));
}

// What --bootable refuses before anything is written.
TEST(BootableDisk, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string source;
    std::string message;
  };
  const Case cases[] = {
      {{"--bootable"}, kBootProgram, "Option '--bootable' goes with --new-disk=sd|ed|dd\n"},
      {{"--disk=game.atr", "--bootable"}, kBootProgram, "Option '--bootable' goes with --new-disk=sd|ed|dd\n"},
      {{"-r", "--disk=game.atr", "--new-disk=sd", "--bootable"}, kBootProgram,
       "Option '--bootable' needs a binary load file: the boot loader cannot start the raw image of -r\n"},
      {{"--disk=game.atr", "--new-disk=sd", "--bootable"}, " *=$0800\n RTS\n",
       "Error: The program stores into 0800, where the boot loader of --bootable runs (0700-097f); "
       "a bootable disk cannot load it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::TempDir dir;
    dir.write("prog.m65", c.source);
    std::vector<std::string> args = c.args;
    args.push_back("prog.m65");
    test::RunResult r = test::run_in_process(args, dir.path);
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), c.message.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message);
    EXPECT_FALSE(dir.exists("game.atr"));
    EXPECT_FALSE(dir.exists("prog.65o"));
  }
}

TEST(BootLoader, ProgramsThatLoadOverTheLoaderAreFound) {
  struct Case {
    uint16_t address;
    int found;
  };
  const Case cases[] = {{0x06FF, -1}, {0x0700, 0x0700}, {0x0880, 0x0880}, {0x097F, 0x097F}, {0x0980, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Context ctx;
    ctx.memory->mark(0x2000);
    ctx.memory->mark(c.address);
    EXPECT_EQ(boot::first_store_into_loader(*ctx.memory), c.found);
  }
}

// A program that loads a byte at `address` besides the boot program.
std::string boot_program_storing_at(uint16_t address) {
  char origin[32];
  std::snprintf(origin, sizeof origin, " *=$%.4X\n .BYTE $A5\n", address);
  return kBootProgram + std::string(origin);
}

// A load into any memory the boot needs (the first and the last byte of
// each range) is refused before anything is written, naming the range.
TEST(BootableDisk, LoadsIntoWhatTheBootNeedsAreRefused) {
  const struct {
    uint16_t first, last;
  } ranges[] = {{0x0000, 0x007F}, {0x0100, 0x01FF}, {0x0202, 0x0229}, {0x0246, 0x0246},
                {0x02D5, 0x02D6}, {0x0300, 0x0319}, {0x0700, 0x097F}, {0xD200, 0xD3FF}};
  ASSERT_EQ(boot::reserved_while_booting().size(), std::size(ranges));
  for (size_t i = 0; i < std::size(ranges); ++i) {
    const boot::ReservedRange& range = boot::reserved_while_booting()[i];
    EXPECT_EQ(range.first, ranges[i].first);
    EXPECT_EQ(range.last, ranges[i].last);
    for (uint16_t address : {range.first, range.last}) {
      SCOPED_TRACE(address);
      test::TempDir dir;
      dir.write("prog.m65", boot_program_storing_at(address));
      test::RunResult r =
          test::run_in_process({"--disk=game.atr", "--new-disk=sd", "--bootable", "prog.m65"}, dir.path);
      EXPECT_EQ(r.status, 1);
      char message[64];
      std::snprintf(message, sizeof message, "Error: The program stores into %.4x, where ", address);
      EXPECT_TRUE(test::contains(r.err, message)) << r.err;
      std::snprintf(message, sizeof message, " (%.4x-%.4x); a bootable disk cannot load it\n", range.first,
                    range.last);
      EXPECT_TRUE(test::contains(r.err, message)) << r.err;
      EXPECT_FALSE(dir.exists("game.atr"));
      EXPECT_FALSE(dir.exists("prog.65o"));
    }
  }
}

// Loads right beside each range boot on the simulator: the program runs and
// the byte is where the file put it.
TEST(BootableDisk, LoadsBesideWhatTheBootNeedsBoot) {
  auto reserved = [](int address) {
    for (const boot::ReservedRange& range : boot::reserved_while_booting())
      if (address >= range.first && address <= range.last) return true;
    return false;
  };
  std::vector<uint16_t> beside;
  for (const boot::ReservedRange& range : boot::reserved_while_booting())
    for (int address : {range.first - 1, range.last + 1})
      if (address >= 0 && !reserved(address)) beside.push_back(uint16_t(address));
  ASSERT_GE(beside.size(), 10u);
  for (uint16_t address : beside) {
    SCOPED_TRACE(address);
    test::TempDir dir;
    dir.write("prog.m65", boot_program_storing_at(address));
    test::RunResult r = test::run_in_process(
        {"--segment-order=source", "--disk=game.atr", "--new-disk=sd", "--bootable", "prog.m65"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    TestDisk disk = read_image(dir.read_bytes("game.atr"), kSingle, true);
    expect_boot_program_runs(disk);
    Machine m(disk);
    ASSERT_EQ(m.boot(), Machine::Boot::Started);
    EXPECT_EQ(m.cpu.memory[address], 0xA5);
  }
}

// The simulator's own checks, where its flags matter to the loader or are
// easy to get wrong: a few instructions each, with what a 6502 leaves.
TEST(Cpu6502, Instructions) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;  // at $0200, ending where the run stops
    uint8_t a;
    uint8_t flags;  // N V - B D I Z C, of NVZC only
  };
  using F = Cpu6502;
  const Case cases[] = {
      {"ADC overflow", {0x18, 0xA9, 0x50, 0x69, 0x50}, 0xA0, F::N | F::V},
      {"ADC carry out", {0x38, 0xA9, 0xFF, 0x69, 0x00}, 0x00, F::Z | F::C},
      {"SBC borrow", {0x38, 0xA9, 0x00, 0xE9, 0x01}, 0xFF, F::N},
      {"SBC overflow", {0x38, 0xA9, 0x80, 0xE9, 0x01}, 0x7F, F::V | F::C},
      {"decimal ADC: N and V before the adjustment", {0xF8, 0x18, 0xA9, 0x58, 0x69, 0x46}, 0x04,
       F::N | F::V | F::C},
      {"decimal SBC", {0xF8, 0x38, 0xA9, 0x12, 0xE9, 0x21}, 0x91, F::N},
      {"CMP equal", {0xA9, 0x40, 0xC9, 0x40}, 0x40, F::Z | F::C},
      {"CPX below", {0xA2, 0x10, 0xE0, 0x20, 0x8A}, 0x10, 0},
      {"LSR into carry", {0xA9, 0x03, 0x4A}, 0x01, F::C},
      {"ROR through carry", {0x38, 0xA9, 0x02, 0x6A}, 0x81, F::N},
      {"BIT takes N and V from memory",
       {0xA9, 0xC0, 0x8D, 0x00, 0x03, 0xA9, 0x01, 0x2C, 0x00, 0x03}, 0x01, F::N | F::V | F::Z},
      {"(zp),Y", {0xA9, 0x00, 0x85, 0x80, 0xA9, 0x03, 0x85, 0x81, 0xA9, 0x77, 0x8D, 0x05, 0x03,
                  0xA0, 0x05, 0xA9, 0x00, 0xB1, 0x80}, 0x77, 0},
      {"JMP ($02FF) takes its high byte from $0200", {0xA9, 0x40, 0x8D, 0xFF, 0x02, 0x6C, 0xFF, 0x02},
       0x40, 0},
      {"JSR, PHA, PLA, RTS", {0x20, 0x06, 0x02, 0x4C, 0x0E, 0x02, 0xA9, 0x80, 0x48, 0xA9, 0x00, 0x68,
                              0x60, 0xEA}, 0x80, F::N},
  };
  // Where each case's run stops: after its code, or where a jump leads.
  const std::map<std::string, uint16_t> stops = {
      {"JMP ($02FF) takes its high byte from $0200", 0xA940},
      {"JSR, PHA, PLA, RTS", 0x020E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu6502 cpu;
    std::copy(c.code.begin(), c.code.end(), cpu.memory.begin() + 0x0200);
    cpu.pc = 0x0200;
    auto stop = stops.find(c.name);
    ASSERT_TRUE(cpu.run_until(stop == stops.end() ? uint16_t(0x0200 + c.code.size()) : stop->second, 100));
    EXPECT_EQ(cpu.a, c.a);
    EXPECT_EQ(cpu.p & (F::N | F::V | F::Z | F::C), c.flags);
    EXPECT_EQ(cpu.sp, 0xFF);
  }
}

}  // namespace
}  // namespace tessik
