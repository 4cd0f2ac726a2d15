// Outputs lose no file.  No output of a run may replace a file the run
// reads (the source, an included or embedded file, the state template, the
// disk image the object is copied onto) or another of its outputs, however
// the names are spelled: the run ends with an error before anything is
// written.  An output replaces its file whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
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

}  // namespace
}  // namespace tessik::test
