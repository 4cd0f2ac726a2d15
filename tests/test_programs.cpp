// The program files of tests/programs: multi-line programs that read best
// as source files, each with what it must give in its leading comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "harness.h"

namespace tessik::test {
namespace {

TEST(Programs, EachGivesWhatItsCommentsSay) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(TESSIK_PROGRAMS))
    if (entry.path().extension() == ".m65") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    ProgramCase c = read_program_file(file);
    EXPECT_FALSE(c.bytes.empty() && c.message.empty()) << file << " says neither bytes nor an error";
    expect_program(c);
  }
}

}  // namespace
}  // namespace tessik::test
