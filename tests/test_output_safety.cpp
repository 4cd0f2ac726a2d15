// Outputs lose no file.  No output of a run may replace a file the run
// reads (the source, an included or embedded file, the state template, the
// disk image the object is copied onto) or another of its outputs, however
// the names are spelled: the run ends with an error before anything is
// written.  An output replaces its file whole or not at all.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dos2_fixture.h"
#include "harness.h"
#include "state_fixture.h"

namespace tessik::test {
namespace {

namespace fs = std::filesystem;

// Everything in a folder: each regular file's bytes, each link's target.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
    const std::string name = fs::relative(e.path(), dir.path).string();
    if (e.is_symlink())
      files[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      files[name] = dir.read(name);
  }
  return files;
}

const char* kSource = "*=$600\n LDA #1\n";

void disk(const TempDir& d, const std::string& name) { d.write_bytes(name, dos2::blank_image()); }
void state_template(const TempDir& d, const std::string& name) {
  d.write_bytes(name, gzip_bytes(build_state_template(StateLayout{})));
}

struct ClashCase {
  const char* name;
  std::function<void(const TempDir&)> prepare;
  std::vector<std::string> args;
  std::string output;                 // the output named in the message
  const char* what = "an input";
};

void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }

const ClashCase kCases[] = {
    {"object_named_as_the_source", [](const TempDir& d) { d.write("t.m65", kSource); }, {"-ot.m65", "t.m65"},
     "t.m65"},
    {"source_named_as_its_object", [](const TempDir& d) { d.write("prog.65o", kSource); }, {"prog.65o"},
     "prog.65o"},
    {"object_is_a_link_to_the_source",
     [](const TempDir& d) {
       d.write("t.m65", kSource);
       test::symlink_or_skip("t.m65", d.path / "t.65o");
     },
     {"t.m65"}, "t.65o"},
    {"object_is_a_hard_link_to_the_source",
     [](const TempDir& d) {
       d.write("t.m65", kSource);
       fs::create_hard_link(d.path / "t.m65", d.path / "hl.65o");
     },
     {"-ohl.65o", "t.m65"}, "hl.65o"},
    {"object_is_the_source_spelled_otherwise", [](const TempDir& d) { d.write("d/t.m65", kSource); },
     {"-od/../d/t.m65", "d/t.m65"}, "d/../d/t.m65"},
    {"object_over_an_included_file",
     [](const TempDir& d) {
       d.write("t.m65", "*=$600\n .INCLUDE inc.m65\n");
       d.write("inc.m65", " LDA #1\n");
     },
     {"-oinc.m65", "t.m65"}, "inc.m65"},
    {"object_over_an_embedded_file",
     [](const TempDir& d) {
       d.write("t.m65", "*=$600\n .INCBIN \"data.bin\"\n");
       d.write("data.bin", "DA");
     },
     {"-odata.bin", "t.m65"}, "data.bin"},
    {"object_over_its_disk_image",
     [](const TempDir& d) {
       d.write("t.m65", kSource);
       disk(d, "disk.xfd");
     },
     {"-xdisk.xfd", "-odisk.xfd", "t.m65"}, "disk.xfd"},
    {"object_over_the_state_template",
     [](const TempDir& d) {
       d.write("t.m65", kSource);
       state_template(d, "tpl.a8s");
     },
     {"-mtpl.a8s", "-otpl.a8s", "t.m65"}, "tpl.a8s"},
    // The object would be read back as the template it was named after.
    {"object_named_as_a_template_not_yet_there", [](const TempDir& d) { d.write("t.m65", kSource); },
     {"-oatari800.a8s", "-m", "t.m65"}, "atari800.a8s"},
    {"disk_image_is_the_source", [](const TempDir& d) { d.write("t.m65", kSource); }, {"-xt.m65", "t.m65"},
     "t.m65"},
    {"disk_image_of_disk_is_the_source", [](const TempDir& d) { d.write("t.m65", kSource); },
     {"--disk=t.m65", "t.m65"}, "t.m65"},
    {"object_over_the_new_disk_of_disk", [](const TempDir& d) { d.write("t.m65", kSource); },
     {"--disk=new.atr", "--new-disk=sd", "-onew.atr", "t.m65"}, "new.atr"},
    {"disk_images_of_x_and_disk_spelled_otherwise",
     [](const TempDir& d) {
       d.write("t.m65", kSource);
       disk(d, "disk.xfd");
     },
     {"-xdisk.xfd", "--disk=./disk.xfd", "t.m65"}, "./disk.xfd"},
    // The object file would be written first: it must not be.
    {"state_file_over_the_source",
     [](const TempDir& d) {
       d.write("v.a8s", kSource);
       state_template(d, "tpl.a8s");
     },
     {"-mtpl.a8s", "v.a8s"}, "v.a8s"},
    {"state_file_is_a_link_to_the_source",
     [](const TempDir& d) {
       d.write("t.m65", kSource);
       test::symlink_or_skip("t.m65", d.path / "t.a8s");
       state_template(d, "tpl.a8s");
     },
     {"-mtpl.a8s", "t.m65"}, "t.a8s"},
    // The object and the disk copy would be written first: neither may be.
    {"state_file_over_the_disk_image",
     [](const TempDir& d) {
       d.write("t.m65", kSource);
       disk(d, "t.a8s");
       state_template(d, "tpl.a8s");
     },
     {"-xt.a8s", "-mtpl.a8s", "t.m65"}, "t.a8s"},
    {"state_file_over_the_object",
     [](const TempDir& d) {
       d.write("t.m65", kSource);
       state_template(d, "tpl.a8s");
     },
     {"-ot.a8s", "-mtpl.a8s", "t.m65"}, "t.a8s", "another output"},
    {"state_file_over_an_old_object_spelled_otherwise",
     [](const TempDir& d) {
       d.write("t.m65", kSource);
       d.write("t.a8s", "an old object");
       state_template(d, "tpl.a8s");
     },
     {"-o./t.a8s", "-mtpl.a8s", "t.m65"}, "t.a8s", "another output"},
};

class OutputClash : public testing::TestWithParam<ClashCase> {};

TEST_P(OutputClash, IsAnErrorAndNothingIsWritten) {
  const ClashCase& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  if (IsSkipped()) return;
  const auto before = snapshot(dir);
  RunResult r = run_binary(c.args, dir.path, 30);
  EXPECT_EQ(r.status, 1);
  const std::string message =
      "\nAssembly successful\n  Compiled 2 bytes (~0k)\nError: Output file '" + c.output + "' would overwrite " +
      c.what + " of this run.\n";
  ASSERT_GE(r.err.size(), message.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message);
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputClash, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ClashCase>& info) { return std::string(info.param.name); });

// Reading a file and writing another one of the same name elsewhere is no
// clash; nor is an output that is a device.
TEST(OutputClash, DistinctFilesAndDevicesPass) {
  TempDir dir;
  dir.write("t.m65", "*=$600\n .INCLUDE sub/t.m65\n");
  dir.write("sub/t.m65", " LDA #1\n");
  disk(dir, "disk.xfd");
  RunResult r = run_binary({"-osub/t.65o", "-xdisk.xfd", "t.m65"}, dir.path, 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("sub/t.65o"));
  RunResult to_device = run_binary({std::string("-o") + test::kNullDevice, "t.m65"}, dir.path, 30);
  EXPECT_EQ(to_device.status, 0) << to_device.err;
}

// The object and the state file are replaced by a rename: a second hard
// link keeps the old content, as with compilers.
TEST(AtomicOutput, HardLinkedOutputsAreReplacedNotRewritten) {
  TempDir dir;
  dir.write("t.m65", kSource);
  state_template(dir, "tpl.a8s");
  for (const char* name : {"t.65o", "t.a8s"}) {
    dir.write(name, "old");
    fs::create_hard_link(dir.path / name, dir.path / (std::string("keep-") + name));
  }
  RunResult r = run_binary({"-mtpl.a8s", "t.m65"}, dir.path, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(dir.read_bytes("t.65o")), "FF FF 00 06 01 06 A9 01");
  EXPECT_NE(dir.read("t.a8s"), "old");
  EXPECT_EQ(dir.read("keep-t.65o"), "old");
  EXPECT_EQ(dir.read("keep-t.a8s"), "old");
  EXPECT_EQ(fs::hard_link_count(dir.path / "t.65o"), 1u);
}

// A full disk while the object is written: the run fails, and no partial
// object is left under any name, the old one stays under both of its names.
TEST(AtomicOutput, FullDiskLeavesNoPartialFile) {
  SKIP_ON_WINDOWS("Windows has no file-size limit to stand in for a full disk");
  TempDir dir;
  dir.write("t.m65", "*=$600\n .DS 4000\n .BYTE 1\n*=$2000\n .REPT 8000\n NOP\n .ENDR\n");
  dir.write("t.65o", "old");
  fs::create_hard_link(dir.path / "t.65o", dir.path / "keep.65o");
  const auto before = snapshot(dir);
  RunResult r;
  {
    FileSizeLimit limit(4096);
    r = run_binary({"t.m65"}, dir.path, 30);
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: Cannot write object file.\n"), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(dir), before);
}

// A reader of the messages that goes away ("tessik prog.m65 2>&1 | head -1")
// costs only the messages: every output is still written and put in place,
// and no temporary file is left behind.
TEST(AtomicOutput, MessagesToAClosedPipeDoNotStopTheOutputs) {
  TempDir dir;
  dir.write("t.m65", "*=$600\n LDA #1\n*=$700\n LDA #2\n");
  disk(dir, "d.xfd");
  RunResult r = run_binary({"-xd.xfd", "t.m65"}, dir.path, 30, Streams::ClosedPipe);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read_bytes("t.65o").size(), 2u + 2 * (4 + 2));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d.xfd", "t.65o", "t.m65"}));
  EXPECT_NE(dir.read_bytes("d.xfd"), dos2::blank_image());
}

// The names of the temporary files a folder still holds.
std::vector<std::string> temporary_files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    std::string name = e.path().filename().string();
    if (contains(name, ".tmp")) names.push_back(name);
  }
  return names;
}

// A loop of symbolic links given as an output is refused with the system's
// reason in the writer's message for an output it cannot open; the links
// stay links, as a self loop and as a chain.
TEST(LinkLoopOutput, IsRefusedAndStaysALink) {
  SKIP_ON_WINDOWS("symbolic links need a privilege on Windows");
  const std::string loop = ": Too many levels of symbolic links";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string link;     // the output's name
    std::string message;  // how the run's messages end
    int status;
  } cases[] = {
      {"object", {"-oL"}, "L", "Error: Cannot open file for writing" + loop + ".\n", 1},
      {"raw image", {"-r", "-oL"}, "L", "Error: Cannot open file for writing" + loop + ".\n", 1},
      {"state", {"-mtpl.a8s"}, "t.a8s", "Could not open 't.a8s' for state save" + loop + ".\n", 0},
      {"-x", {"-xL"}, "L", "Cannot open .XFD image" + loop + "Warning: .XFD image not updated.\n", 0},
      {"--disk", {"--disk=L"}, "L",
       "Cannot open disk image 'L'" + loop + ".\nError: Disk image 'L' not updated.\n", 1},
      {"--new-disk", {"--disk=L", "--new-disk=sd"}, "L",
       "Cannot open disk image 'L'" + loop + ".\nError: Disk image 'L' not updated.\n", 1},
      {"--listing", {"--listing=L"}, "L", "Error: Cannot write listing file 'L'" + loop + ".\n", 1},
      {"--labels", {"--labels=L"}, "L", "Error: Cannot write label file 'L'" + loop + ".\n", 1},
      {"--debug-info", {"--debug-info=L"}, "L", "Error: Cannot write debug information file 'L'" + loop + ".\n", 1},
      {"--deps", {"--deps=L"}, "L", "Error: Cannot write dependency file 'L'" + loop + ".\n", 1},
  };
  for (const Case& c : cases) {
    for (bool chain : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (chain ? ", a chain" : ", a self loop"));
      TempDir dir;
      dir.write("t.m65", kSource);
      state_template(dir, "tpl.a8s");
      // Each link of the loop and what it names.
      std::map<std::string, std::string> links{{c.link, c.link}};
      if (chain) links = {{c.link, "M"}, {"M", "sub/N"}, {"sub/N", "../" + c.link}};
      fs::create_directory(dir.path / "sub");
      for (const auto& [name, target] : links) fs::create_symlink(target, dir.path / name);
      std::vector<std::string> args = c.args;
      args.push_back("t.m65");
      RunResult r = run_binary(args, dir.path, 30);
      EXPECT_EQ(r.status, c.status) << r.err;
      ASSERT_GE(r.err.size(), c.message.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message);
      for (const auto& [name, target] : links) {
        if (fs::is_symlink(dir.path / name))
          EXPECT_EQ(fs::read_symlink(dir.path / name), target);
        else
          ADD_FAILURE() << "the link " << name << " was replaced";
      }
      EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
    }
  }
}

// A file-size limit makes every writer fail as a full disk would: the run
// reports the write error (it is not ended by the signal), the file the
// writer would replace stays as it was, and no temporary file is left.  The
// limit is one byte below what the writer makes, so it is met at the last
// moment; the object file written before is smaller.
TEST(FileSizeLimitOutput, IsTheWriteErrorOfEveryWriter) {
  SKIP_ON_WINDOWS("Windows has no file-size limit to stand in for a full disk");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    std::string message;
    int status;
  } cases[] = {
      {"object", {}, "t.65o", "Error: Cannot write object file.\n", 1},
      {"raw image", {"-r"}, "t.bin", "Error: Cannot write object file.\n", 1},
      {"state", {"-mtpl.a8s"}, "t.a8s", "Error updating state file.\n", 255},
      {"-x", {"-xd.xfd"}, "d.xfd", "Error writing .XFD image.\nWarning: .XFD image not updated.\n", 0},
      {"--disk", {"--disk=d.atr"}, "d.atr",
       "Error writing disk image 'd.atr'.\nError: Disk image 'd.atr' not updated.\n", 1},
      {"--listing", {"--listing=t.lst"}, "t.lst", "Error: Cannot write listing file 't.lst'.\n", 1},
      {"--labels", {"--labels=t.lab"}, "t.lab", "Error: Cannot write label file 't.lab'.\n", 1},
      {"--debug-info", {"--debug-info=t.dbg"}, "t.dbg",
       "Error: Cannot write debug information file 't.dbg'.\n", 1},
      {"--deps", {"--deps=t.d"}, "t.d", "Error: Cannot write dependency file 't.d'.\n", 1},
  };
  // The sources, the inputs, and an old file under the output's name.
  auto prepare = [](const TempDir& d, const std::string& output) {
    d.write("t.m65", "*=$600\nTHE_PROGRAM_STARTS LDA #1\n JMP THE_PROGRAM_STARTS\n");
    state_template(d, "tpl.a8s");
    disk(d, "d.xfd");
    d.write_bytes("d.atr", dos2::blank_image(dos2::Format{dos2::Density::Single, true}));
    if (!d.exists(output)) d.write(output, "old");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("t.m65");
    TempDir sizing;
    prepare(sizing, c.output);
    ASSERT_EQ(run_binary(args, sizing.path, 30).status, 0);
    const auto limit = fs::file_size(sizing.path / c.output) - 1;
    if (c.output != "t.65o" && sizing.exists("t.65o")) {
      ASSERT_LT(fs::file_size(sizing.path / "t.65o"), limit);
    }

    TempDir dir;
    prepare(dir, c.output);
    const std::string before = dir.read(c.output);
    RunResult r;
    {
      FileSizeLimit small(limit);
      r = run_binary(args, dir.path, 30, Streams::Piped);
    }
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_GE(r.err.size(), c.message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message);
    EXPECT_TRUE(dir.read(c.output) == before);
    EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
  }
}

#ifndef _WIN32
// Reads what a run writes into the named pipe `path` until it closes it;
// false when nothing came within the time.
bool drain_fifo(const fs::path& path, int seconds) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool got = false;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got = true;
    if (n == 0 && got) break;  // the writer has closed it
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(fd);
  return got;
}

bool wait_for_temporary_file(const TempDir& dir, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!temporary_files(dir).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// SIGINT, SIGTERM and SIGHUP end a run as they would have (the run is
// ended by the signal), whatever it is doing: waiting for a source that is
// a named pipe, or half-way through a disk update, with the image's copy
// (or the new disk) under its temporary name while the update waits to
// read the object from a named pipe.  No temporary file is left and the
// image is as it was.
#endif

TEST(InterruptedRun, EndsAsTheSignalWouldAndLeavesNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signals to send a run, nor named pipes among its files";
#else
  struct Scenario {
    const char* what;
    std::vector<std::string> args;
    bool blocks_on_source;  // else: in the disk update
  } scenarios[] = {
      {"source", {"t.m65"}, true},
      {"-x", {"-oobj.fifo", "-xd.xfd", "t.m65"}, false},
      {"--disk", {"-oobj.fifo", "--disk=d.xfd", "t.m65"}, false},
      {"--new-disk", {"-oobj.fifo", "--disk=new.atr", "--new-disk=sd", "t.m65"}, false},
  };
  for (const Scenario& c : scenarios) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(signal_number));
      TempDir dir;
      if (c.blocks_on_source) {
        ASSERT_EQ(mkfifo((dir.path / "t.m65").c_str(), 0600), 0);
      } else {
        dir.write("t.m65", kSource);
        ASSERT_EQ(mkfifo((dir.path / "obj.fifo").c_str(), 0600), 0);
      }
      disk(dir, "d.xfd");
      const auto before = snapshot(dir);
      StartedRun started = start_binary(c.args, dir.path);
      if (c.blocks_on_source) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } else {
        EXPECT_TRUE(drain_fifo(dir.path / "obj.fifo", 20));
        EXPECT_TRUE(wait_for_temporary_file(dir, 20));
      }
      kill(started.pid, signal_number);
      RunResult r = finish_binary(started, 30);
      EXPECT_EQ(r.status, kSignalled + signal_number) << r.err;
      EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
      EXPECT_EQ(snapshot(dir), before);
    }
  }
#endif
}

}  // namespace
}  // namespace tessik::test

namespace tessik::test {
namespace {

// On Windows one file has more spellings: letters in another case, "\"
// for "/", a ".\" in front.  An output named by any of them is still the
// input it would overwrite.
TEST(OutputClash, WindowsSpellingsOfAnInputAreRefused) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows names one file regardless of case and of / or \\";
#else
  const struct {
    const char* what;
    const char* output;
  } cases[] = {
      {"another case", "D/PROG.M65"},
      {"backslash for slash", "d\\prog.m65"},
      {"a dot folder in front", ".\\d/prog.m65"},
      {"drive-relative folder, mixed separators", ".\\D\\.\\Prog.m65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("d/prog.m65", kSource);
    const auto before = snapshot(dir);
    RunResult r = run_binary({std::string("-o") + c.output, "d/prog.m65"}, dir.path, 30);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, std::string("Error: Output file '") + c.output +
                                    "' would overwrite an input of this run.\n"))
        << r.err;
    EXPECT_EQ(snapshot(dir), before);
  }
#endif
}

}  // namespace
}  // namespace tessik::test
