// The Atari800 state file writer: templates of every layout, plain and gzip,
// the patched memory image, the header and truncation failures, and outputs
// that cannot be written.  Results are read back with the fixture's own
// gunzip and offsets.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "context.h"
#include "harness.h"
#include "records.h"
#include "state/state.h"
#include "state_fixture.h"

namespace tessik::test {
namespace {

namespace fs = std::filesystem;

const char* const kUpdateError = "Error updating state file.\n";
const char* const kBadMachineType = "Warning: Bad machine type in state save, defaulting to XL";

struct StateRun {
  int result = -2;       // write_state_file's result; -2 when it ended the program
  int fatal_status = 0;  // the status it ended the program with
  std::string err;
};

std::string read_all(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

class StateWriter : public ::testing::Test {
 protected:
  TempDir dir;
  Context ctx;
  std::map<uint16_t, uint8_t> written;

  std::string path(const std::string& name) const { return (dir.path / name).string(); }
  std::string created(const std::string& name) const {
    return "Created Atari800 state file '" + path(name) + "'\n";
  }

  void put(uint16_t address, uint8_t value) {
    ctx.memory->target_memory[address] = value;
    ctx.memory->mark(address);
    written[address] = value;
  }

  StateRun write(const std::string& template_name, const std::string& output_name) {
    ctx.err = std::tmpfile();
    StateRun r;
    try {
      r.result = write_state_file(ctx, path(template_name), path(output_name));
    } catch (const FatalError& e) {
      r.fatal_status = e.status;
    }
    r.err = read_all(ctx.err);
    std::fclose(ctx.err);
    ctx.err = stderr;
    return r;
  }

  // The names in the folder, so a test sees any temporary file left behind.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The decompressed state; the file must be one complete gzip stream.
  std::vector<uint8_t> read_state(const std::string& name) const {
    std::optional<std::vector<uint8_t>> data = gunzip_strict(dir.read_bytes(name));
    if (!data) {
      ADD_FAILURE() << name << " is not a complete gzip stream";
      return {};
    }
    return *data;
  }

  void expect_fatal(const StateRun& r, const std::string& err) {
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.fatal_status, -1);
    EXPECT_EQ(r.err, err);
  }
};

// Every layout: the written bytes land in the memory image and nothing else
// changes beyond the normalisations; the same template one byte short (in the
// final word) is refused, which pins the end of the memory section.
class StateLayouts : public StateWriter,
                     public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

TEST_P(StateLayouts, PatchesTheImageAndNeedsTheWholeMemorySection) {
  const auto [version, machine_type, optional_flag] = GetParam();
  StateLayout l;
  l.version = uint8_t(version);
  l.machine_type = uint8_t(machine_type);
  l.optional_flag = uint8_t(optional_flag);
  l.machine_flag = optional_flag ? 7 : 0;
  const std::vector<uint8_t> t = build_state_template(l, uint32_t(version * 100 + machine_type));
  dir.write_bytes("t.a8s", t);
  put(0x0000, 0x11);
  put(0x0600, 0xA9);
  put(0x0601, 0x01);
  put(0x0602, 0x4C);
  put(0xFFFF, 0xEE);

  const std::string warning = machine_type > 4 ? kBadMachineType : "";
  StateRun r = write("t.a8s", "out.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.err, warning + created("out.a8s"));
  EXPECT_EQ(state_difference(read_state("out.a8s"), expected_state(t, l, written)), "");

  dir.write_bytes("cut.a8s", std::vector<uint8_t>(t.begin(), t.end() - 1));
  expect_fatal(write("cut.a8s", "cut-out.a8s"), warning + kUpdateError);
  EXPECT_EQ(files(), (std::vector<std::string>{"cut.a8s", "out.a8s", "t.a8s"}));
}

INSTANTIATE_TEST_SUITE_P(AllMachines, StateLayouts,
                         ::testing::Combine(::testing::Values(2, 3),
                                            ::testing::Values(0, 1, 2, 3, 4, 9),
                                            ::testing::Values(0, 1)));

// The fixture's offsets against the documented layout, so the oracle itself
// is not wrong in the same way as the writer.
TEST(StateFixture, AgreesWithTheDocumentedLayout) {
  EXPECT_EQ(state_offsets({2, 0, 0, 0, 0}).memory_image, 2128u);
  EXPECT_EQ(state_offsets({3, 0, 0, 0, 0}).memory_image, 64u);
  EXPECT_EQ(state_offsets({3, 0, 1, 1, 0}).front_end, 64u + 2 * 65536 + 8192 + 16384 + 2);
  EXPECT_EQ(state_offsets({3, 1, 1, 2, 0}).front_end,
            64u + 2 * 65536 + 2 * 8192 + 2 * 16384 + 278528 + 2);
  EXPECT_EQ(state_offsets({2, 0, 0, 0, 0}).int_fields.size(), 45u);
}

TEST_F(StateWriter, MemoryImageStartsAt2128InVersion2And64InVersion3) {
  for (auto [version, offset] : {std::pair{2, 2128u}, std::pair{3, 64u}}) {
    StateLayout l;
    l.version = uint8_t(version);
    dir.write_bytes("t.a8s", build_state_template(l));
    put(0x0000, 0xA5);
    put(0x0001, 0x5A);
    ASSERT_EQ(write("t.a8s", "out.a8s").result, 1);
    std::vector<uint8_t> out = read_state("out.a8s");
    ASSERT_GT(out.size(), offset + 1);
    EXPECT_EQ(out[offset], 0xA5) << "version " << version;
    EXPECT_EQ(out[offset + 1], 0x5A) << "version " << version;
  }
}

// Tails around the 16384-byte chunk, from plain and gzip templates.
TEST_F(StateWriter, CopiesTheTailUnchanged) {
  const struct {
    size_t tail;
    bool gzip;
  } cases[] = {{0, false}, {1, true}, {16383, false}, {16384, true}, {16385, false}, {40000, true}};
  put(0x2000, 0x60);
  for (const auto& c : cases) {
    StateLayout l;
    l.tail = c.tail;
    const std::vector<uint8_t> t = build_state_template(l, uint32_t(c.tail));
    dir.write_bytes("t.a8s", c.gzip ? gzip_bytes(t) : t);
    StateRun r = write("t.a8s", "out.a8s");
    EXPECT_EQ(r.result, 1) << "tail " << c.tail;
    EXPECT_EQ(r.err, created("out.a8s"));
    EXPECT_EQ(state_difference(read_state("out.a8s"), expected_state(t, l, written)), "")
        << "tail " << c.tail;
  }
}

// One warning per byte, in address order, whatever the attribute; the bytes
// are replaced all the same, and unwritten marked addresses stay silent.
TEST_F(StateWriter, WarnsPerByteCompiledOutsideOrdinaryMemory) {
  StateLayout l;
  std::vector<uint8_t> t = build_state_template(l);
  const size_t attributes = state_offsets(l).attribute_map;
  for (size_t a : {0xD000, 0xD001, 0xD002, 0xD003}) t[attributes + a] = 2;
  t[attributes + 0xE000] = 1;
  t[attributes + 0x5000] = 7;
  dir.write_bytes("t.a8s", t);
  put(0xD000, 0xA9);
  put(0xD001, 0x01);
  put(0xD002, 0x4C);
  put(0xE000, 0x00);
  put(0x5000, 0x42);
  put(0x4000, 0x43);

  StateRun r = write("t.a8s", "out.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.err,
            "Warning: Compiling to attribute 7 at location 5000\n"
            "Warning: Compiling to HARDWARE at location D000\n"
            "Warning: Compiling to HARDWARE at location D001\n"
            "Warning: Compiling to HARDWARE at location D002\n"
            "Warning: Compiling to ROM at location E000\n" +
                created("out.a8s"));
  EXPECT_EQ(state_difference(read_state("out.a8s"), expected_state(t, l, written)), "");
}

// Nothing assembled: the template comes back apart from the normalised
// machine flag, machine type and negative zeros; type 9 is walked as a
// machine without extra blocks even with the optional flag set.
TEST_F(StateWriter, NoBytesGiveTheTemplateBackNormalised) {
  StateLayout l;
  l.version = 2;
  l.optional_flag = 1;
  l.machine_flag = 7;
  l.machine_type = 9;
  l.tail = 100;
  const std::vector<uint8_t> t = build_state_template(l);
  dir.write_bytes("t.a8s", t);
  StateRun r = write("t.a8s", "out.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.err, kBadMachineType + created("out.a8s"));
  std::vector<uint8_t> out = read_state("out.a8s");
  ASSERT_EQ(out.size(), t.size());
  EXPECT_EQ(out[10], 1);
  EXPECT_EQ(out[11], 1);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.begin() + 16),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(t[15], 0x80);
  EXPECT_EQ(state_difference(out, expected_state(t, l, written)), "");
}

TEST_F(StateWriter, OutputIsGzipAtTheUsualFileMode) {
  dir.write_bytes("t.a8s", build_state_template({}));
  ASSERT_EQ(write("t.a8s", "out.a8s").result, 1);
  std::vector<uint8_t> raw = dir.read_bytes("out.a8s");
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw[0], 0x1F);
  EXPECT_EQ(raw[1], 0x8B);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir.path / "out.a8s").permissions(), fs::perms(0666 & ~mask));
  EXPECT_EQ(files(), (std::vector<std::string>{"out.a8s", "t.a8s"}));
}

// An existing output keeps its mode; a symbolic link stays a link to the
// replaced file; a file with two names is replaced by a rename like any
// other, so the other name keeps the old content.
TEST_F(StateWriter, ReplacesAnExistingOutputLikeTheObjectFile) {
  StateLayout l;
  const std::vector<uint8_t> t = build_state_template(l);
  dir.write_bytes("t.a8s", t);
  put(0x0600, 0x60);
  const std::vector<uint8_t> want = expected_state(t, l, written);

  dir.write("kept-mode.a8s", "old");
  fs::permissions(dir.path / "kept-mode.a8s", fs::perms(0640));
  ASSERT_EQ(write("t.a8s", "kept-mode.a8s").result, 1);
  EXPECT_EQ(fs::status(dir.path / "kept-mode.a8s").permissions(), fs::perms(0640));

  dir.write("real.a8s", "old");
  fs::create_symlink("real.a8s", dir.path / "link.a8s");
  ASSERT_EQ(write("t.a8s", "link.a8s").result, 1);
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.a8s"));
  EXPECT_EQ(state_difference(read_state("real.a8s"), want), "");

  dir.write("first.a8s", "old");
  fs::create_hard_link(dir.path / "first.a8s", dir.path / "second.a8s");
  ASSERT_EQ(write("t.a8s", "second.a8s").result, 1);
  EXPECT_EQ(state_difference(read_state("second.a8s"), want), "");
  EXPECT_EQ(dir.read("first.a8s"), "old");
  EXPECT_EQ(fs::hard_link_count(dir.path / "first.a8s"), 1u);

  EXPECT_EQ(files(), (std::vector<std::string>{"first.a8s", "kept-mode.a8s", "link.a8s",
                                               "real.a8s", "second.a8s", "t.a8s"}));
}

// A second name of the template gets the new state by a rename: the
// template keeps its bytes.
TEST_F(StateWriter, SecondNameOfTheTemplateIsReplacedNotTruncated) {
  StateLayout l;
  const std::vector<uint8_t> t = build_state_template(l);
  const std::vector<uint8_t> packed = gzip_bytes(t);
  dir.write_bytes("t.a8s", packed);
  fs::create_hard_link(dir.path / "t.a8s", dir.path / "alias.a8s");
  put(0x0600, 0x60);
  StateRun r = write("t.a8s", "alias.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(state_difference(read_state("alias.a8s"), expected_state(t, l, written)), "");
  EXPECT_EQ(dir.read_bytes("t.a8s"), packed);
  EXPECT_EQ(files(), (std::vector<std::string>{"alias.a8s", "t.a8s"}));
}

// The template is read in full before the new state replaces it, so naming
// one file twice updates it in place.
TEST_F(StateWriter, TemplateMayBeItsOwnOutput) {
  StateLayout l;
  l.tail = 20000;
  const std::vector<uint8_t> t = build_state_template(l);
  dir.write_bytes("t.a8s", gzip_bytes(t));
  put(0x0600, 0x4C);
  StateRun r = write("t.a8s", "t.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(state_difference(read_state("t.a8s"), expected_state(t, l, written)), "");
  EXPECT_EQ(files(), (std::vector<std::string>{"t.a8s"}));
}

// Failures of the header: each returns 0 with its message and creates
// nothing.
TEST_F(StateWriter, RefusesTemplatesWithABadHeader) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string content;  // none for "missing"
    bool gzip;
    std::string message;  // %s is the template path
  } cases[] = {
      {"missing", "", false, "Could not open template state file '%s'."},
      {"empty", "", false, "'%s' is not an Atari800 state file."},
      {"short magic", "ATARI80", false, "'%s' is not an Atari800 state file."},
      {"other magic", "ATARI801\x03\x00"s, false, "'%s' is not an Atari800 state file."},
      {"gzip garbage", "HELLO, WORLD. NOT A STATE.", true, "'%s' is not an Atari800 state file."},
      {"no version", "ATARI800", false, "Couldn't read from state file '%s'."},
      {"no flag", "ATARI800\x03", true, "Couldn't read from state file '%s'."},
      {"version 4", "ATARI800\x04\x00"s + std::string(70000, 'x'), false,
       "'%s' is an incompatible state file version [4].\n"},
      {"version 1", "ATARI800\x01\x00"s, false,
       "'%s' is an incompatible state file version [1].\n"},
      {"version 255", "ATARI800\xFF\x01"s, true,
       "'%s' is an incompatible state file version [255].\n"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> content(c.content.begin(), c.content.end());
    if (std::string(c.what) != "missing")
      dir.write_bytes("t.a8s", c.gzip ? gzip_bytes(content) : content);
    StateRun r = write("t.a8s", "out.a8s");
    std::string message = c.message;
    message.replace(message.find("%s"), 2, path("t.a8s"));
    EXPECT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.err, message) << c.what;
    fs::remove(dir.path / "t.a8s");
    EXPECT_TRUE(files().empty()) << c.what;
  }
}

// A template that ends anywhere before the end of its memory section ends
// the program with status -1 before an output exists.  A failed word or
// integer array has its own message and reading goes on to the next byte
// field, which fails in turn.
TEST_F(StateWriter, EndsTheProgramOnATemplateCutShort) {
  const struct {
    const char* what;
    uint8_t version;
    size_t keep;
    int messages;
  } cases[] = {
      {"before the machine flag", 3, 10, 1},
      {"before the machine type", 3, 11, 1},
      {"inside the machine integers", 3, 14, 2},
      {"inside the version byte run", 3, 30, 1},
      {"inside the version words", 3, 43, 3},
      {"inside the leading bytes", 3, 60, 1},
      {"inside the memory image", 3, 64 + 100, 1},
      {"inside the attribute map", 3, 64 + 65536 + 7, 1},
      {"before the version-2 trailing byte", 2, 2121, 1},
      {"inside the final word", 2, 0, 1},
  };
  for (const auto& c : cases) {
    StateLayout l;
    l.version = c.version;
    const std::vector<uint8_t> t = build_state_template(l);
    const size_t keep = c.keep ? c.keep : t.size() - 1;
    dir.write_bytes("t.a8s", gzip_bytes({t.begin(), t.begin() + long(keep)}));
    std::string messages;
    for (int i = 0; i < c.messages; ++i) messages += kUpdateError;
    expect_fatal(write("t.a8s", "out.a8s"), messages);
    EXPECT_EQ(files(), std::vector<std::string>{"t.a8s"}) << c.what;
  }
}

// A gzip template whose stream is cut short or fails its check inside the
// tail must not yield a state with part of the tail announced as created.
TEST_F(StateWriter, EndsTheProgramOnABrokenGzipTail) {
  StateLayout l;
  l.tail = 40000;
  const std::vector<uint8_t> packed = gzip_bytes(build_state_template(l));
  std::vector<uint8_t> cut(packed.begin(), packed.end() - 100);
  std::vector<uint8_t> bad_check = packed;
  bad_check[bad_check.size() - 8] ^= 0xFF;  // the CRC of the trailer
  for (const auto& broken : {cut, bad_check}) {
    dir.write_bytes("t.a8s", broken);
    expect_fatal(write("t.a8s", "out.a8s"), kUpdateError);
    EXPECT_EQ(files(), std::vector<std::string>{"t.a8s"});
  }
}

// An output that cannot be created, including a folder standing at the
// output's name (the finished state cannot take its place), returns 0 and
// leaves no temporary file.
TEST_F(StateWriter, ReportsAnOutputThatCannotBeCreated) {
  dir.write_bytes("t.a8s", build_state_template({}));
  dir.write("plain-file", "x");
  fs::create_directory(dir.path / "folder");
  // /proc takes no new files, even from root.
  for (const char* name : {"missing/out.a8s", "plain-file/out.a8s", "folder", "/proc/out.a8s"}) {
    StateRun r = write("t.a8s", name);
    EXPECT_EQ(r.result, 0) << name;
    EXPECT_EQ(r.err, "Could not open '" + path(name) + "' for state save.\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"folder", "plain-file", "t.a8s"})) << name;
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
  }
}

TEST_F(StateWriter, ReportsAReadOnlyOutputFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  dir.write_bytes("t.a8s", build_state_template({}));
  fs::create_directory(dir.path / "locked");
  fs::permissions(dir.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  StateRun r = write("t.a8s", "locked/out.a8s");
  fs::permissions(dir.path / "locked", fs::perms::owner_all);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.err, "Could not open '" + path("locked/out.a8s") + "' for state save.\n");
  EXPECT_TRUE(fs::is_empty(dir.path / "locked"));
}

// Lowers the largest file this process may write, as a full disk would stop
// it; writes past it fail with EFBIG instead of raising SIGXFSZ.
struct FileSizeLimit {
  rlimit saved{};
  void (*saved_handler)(int) = nullptr;
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    saved_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);
  }
};

// A disk that fills up while the state is written, inside a block, in the
// tail, or only when the last compressed bytes go out at close: the program
// ends with status -1 and the earlier state file at the output's name stays
// as it was.
TEST_F(StateWriter, FullDiskNeverLeavesAStateAnnouncedAsCreated) {
  StateLayout noisy;
  noisy.tail = 1000;
  StateLayout quiet_front;
  quiet_front.tail = 300000;
  std::vector<uint8_t> quiet = build_state_template(quiet_front);
  std::fill(quiet.begin() + 12, quiet.end() - long(quiet_front.tail), 0);

  dir.write_bytes("noisy.a8s", build_state_template(noisy));
  ASSERT_EQ(write("noisy.a8s", "sized.a8s").result, 1);
  const size_t full_size = fs::file_size(dir.path / "sized.a8s");
  fs::remove(dir.path / "sized.a8s");
  dir.write_bytes("quiet.a8s", quiet);

  const struct {
    const char* what;
    const char* template_name;
    size_t limit;
  } cases[] = {
      {"in the memory image", "noisy.a8s", 20000},
      {"in the tail", "quiet.a8s", 60000},
      {"at close", "noisy.a8s", full_size - 1},
  };
  for (const auto& c : cases) {
    dir.write("out.a8s", "earlier state");
    StateRun r;
    {
      FileSizeLimit limit(c.limit);
      r = write(c.template_name, "out.a8s");
    }
    expect_fatal(r, kUpdateError);
    EXPECT_EQ(dir.read("out.a8s"), "earlier state") << c.what;
    EXPECT_EQ(files(), (std::vector<std::string>{"noisy.a8s", "out.a8s", "quiet.a8s"})) << c.what;
  }
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Through the real binary: the assembled program reaches the state named by
// the source, the writer's messages close the run, and a broken template
// ends the program with status 255 after the object file was written.
TEST(StateEndToEnd, WritesTheStateAfterTheObjectFile) {
  StateLayout l;
  std::vector<uint8_t> t = build_state_template(l);
  std::vector<uint8_t> hardware = t;
  for (size_t a : {0xD000, 0xD001, 0xD002}) hardware[state_offsets(l).attribute_map + a] = 2;
  const std::string program = "*=$600\nSTART LDA #1\n JMP START\n";
  const std::map<uint16_t, uint8_t> program_bytes{
      {0x600, 0xA9}, {0x601, 0x01}, {0x602, 0x4C}, {0x603, 0x00}, {0x604, 0x06}};
  const std::map<uint16_t, uint8_t> data_bytes{{0xD000, 1}, {0xD001, 2}, {0xD002, 3}};

  const struct {
    const char* what;
    std::string source;
    std::string option;  // -m with the template's name, if any
    std::string template_name;
    std::vector<uint8_t> template_data;
    int status;
    std::string err_tail;
    std::optional<std::vector<uint8_t>> state;  // prog.a8s decompressed, none when absent
  } cases[] = {
      {"default template", program, "-m", "atari800.a8s", gzip_bytes(t), 0,
       "Created Atari800 state file 'prog.a8s'\n", expected_state(t, l, program_bytes)},
      {"hardware", "*=$D000\n .BYTE 1,2,3\n", "-mhw.a8s", "hw.a8s", hardware, 0,
       "Warning: Compiling to HARDWARE at location D000\n"
       "Warning: Compiling to HARDWARE at location D001\n"
       "Warning: Compiling to HARDWARE at location D002\n"
       "Created Atari800 state file 'prog.a8s'\n",
       expected_state(hardware, l, data_bytes)},
      {"cut short", program, "-mcut.a8s", "cut.a8s", {t.begin(), t.begin() + 5000}, 255,
       kUpdateError, std::nullopt},
      {"missing", program, "-mmissing.a8s", "", {}, 0,
       "Could not open template state file 'missing.a8s'.", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("prog.m65", c.source);
    if (!c.template_name.empty()) dir.write_bytes(c.template_name, c.template_data);
    RunResult r = run_binary({c.option, "prog.m65"}, dir.path);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(ends_with(r.err, c.err_tail)) << c.what << ":\n" << r.err;
    EXPECT_TRUE(dir.exists("prog.65o")) << c.what;
    if (c.state)
      EXPECT_EQ(state_difference(gunzip_strict(dir.read_bytes("prog.a8s")).value_or(
                                     std::vector<uint8_t>{}),
                                 *c.state),
                "")
          << c.what;
    else
      EXPECT_FALSE(dir.exists("prog.a8s")) << c.what;
  }
}

}  // namespace
}  // namespace tessik::test
