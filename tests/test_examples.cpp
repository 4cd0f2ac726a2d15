// The example programs of examples/: each is assembled by the command its
// header gives, run from the top folder of a copy of the examples, and its
// binary load file must equal the golden file examples/golden/NAME.65o.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace tessik {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = TESSIK_EXAMPLES;

std::vector<std::string> example_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kExamples / "golden"))
    if (entry.path().extension() == ".65o") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The words after "tessik" on the header line that tells how to assemble
// the example ("; ...   tessik -Iexamples/lib examples/NAME.m65").
std::vector<std::string> assemble_command(const fs::path& source) {
  std::ifstream in(source);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != ';') break;  // the header ends
    std::istringstream words(line.substr(1));
    std::string first;
    if (!(words >> first) || first != "tessik") continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    return args;
  }
  return {};
}

TEST(Examples, EveryExampleHasAGoldenFile) {
  for (const auto& entry : fs::directory_iterator(kExamples)) {
    if (entry.path().extension() != ".m65") continue;
    std::string name = entry.path().stem().string();
    EXPECT_TRUE(fs::exists(kExamples / "golden" / (name + ".65o"))) << name << ".m65 has no golden file";
  }
}

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, AssemblesToItsGoldenFile) {
  const std::string name = GetParam();
  const fs::path source = kExamples / (name + ".m65");
  ASSERT_TRUE(fs::exists(source)) << "the golden file " << name << ".65o has no source";
  std::vector<std::string> args = assemble_command(source);
  ASSERT_FALSE(args.empty()) << name << ".m65 does not say how to assemble it";
  ASSERT_EQ(args.back(), "examples/" + name + ".m65");

  test::TempDir dir;
  fs::copy(kExamples, dir.path / "examples", fs::copy_options::recursive);
  fs::remove(dir.path / "examples" / (name + ".65o"));  // a file left by a manual run
  test::RunResult r = test::run_binary(args, dir.path, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
  const std::string object = "examples/" + name + ".65o";
  ASSERT_TRUE(dir.exists(object)) << r.err;
  EXPECT_EQ(test::hex(dir.read_bytes(object)), test::hex(dir.read_bytes("examples/golden/" + name + ".65o")));
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace tessik
