// The language server's record of what each line of a file stored.
#include <gtest/gtest.h>

#include <vector>

#include "lsp/analysis.h"

namespace tessik::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const lsp::LineBytes& line) { return Bytes(line.bytes.begin(), line.bytes.end()); }

// Lines come in the order the emitting pass met them: a file included
// twice, or code placed back with .ORG, gives a line again or out of order.
TEST(LspFileRecord, KeepsTheFirstRecordOfEachLineInLineOrder) {
  lsp::FileRecord file;
  const Bytes lda{0xA9, 0x01}, rts{0x60}, again{0xEA};
  file.add_line(7, 0x2002, rts, false);
  file.add_line(3, 0x2000, lda, false);
  file.add_line(5, 0x3000, {}, true);
  file.add_line(3, 0x4000, again, false);
  file.finish();

  ASSERT_TRUE(file.line(3));
  EXPECT_EQ(file.line(3)->address, 0x2000);
  EXPECT_EQ(bytes_of(*file.line(3)), lda);
  EXPECT_TRUE(file.line(5)->reserved);
  EXPECT_TRUE(file.line(5)->bytes.empty());
  EXPECT_EQ(bytes_of(*file.line(7)), rts);
  for (int missing : {0, 4, 8}) EXPECT_FALSE(file.line(missing)) << missing;

  struct Case {
    int first, last;
    std::vector<int> lines;
  };
  for (const Case& c : {Case{1, 10, {3, 5, 7}}, Case{4, 7, {5, 7}}, Case{8, 100, {}}, Case{5, 4, {}}}) {
    std::vector<int> got;
    for (const auto& [number, bytes] : file.lines_between(c.first, c.last)) got.push_back(number);
    EXPECT_EQ(got, c.lines) << c.first << ".." << c.last;
  }
}

}  // namespace
}  // namespace tessik::test
