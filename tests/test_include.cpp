// The include search: the name as given, then "." and each -I directory in
// command-line order; the main source file is searched the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "context.h"
#include "harness.h"

namespace tessik {
namespace {

using test::Capture;
using test::TempDir;

// Everything an open source file holds.
std::string contents(std::FILE* f) {
  std::string s;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

struct Search {
  TempDir dir;
  Capture err;
  Context ctx;
  Search() { ctx.err = err.file; }

  // Opens `name` with the working folder at the temporary folder.
  std::string open(const std::vector<std::string>& include_dirs, const std::string& name) {
    for (const std::string& d : include_dirs) add_include_dir(ctx, d);
    test::ScopedCwd cwd(dir.path);
    try {
      return contents(fopen_include(ctx, name));
    } catch (const FatalError&) {
      return "failed: " + err.text();
    }
  }
};

TEST(IncludeSearch, FindsTheFirstMatchInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path, content
    std::vector<std::string> dirs;
    std::string open;
    std::string expected;
  };
  const Case cases[] = {
      {"current folder wins over -I", {{"x.m65", "here"}, {"inc/x.m65", "inc"}}, {"inc"}, "x.m65",
       "here"},
      {"only under the second -I", {{"lib/x.m65", "lib"}}, {"inc", "lib"}, "x.m65", "lib"},
      {"first -I wins over the second", {{"inc/x.m65", "inc"}, {"lib/x.m65", "lib"}},
       {"inc", "lib"}, "x.m65", "inc"},
      {"same -I given twice", {{"inc/x.m65", "inc"}}, {"inc", "inc"}, "x.m65", "inc"},
      {"directory ending with /", {{"inc/x.m65", "inc"}}, {"inc/"}, "x.m65", "inc"},
      {"relative path inside -I", {{"inc/sub/x.m65", "sub"}}, {"inc"}, "sub/x.m65", "sub"},
      {"a folder of that name is not a source file", {{"inc/x.m65", "inc"}, {"x.m65/y", ""}},
       {"inc"}, "x.m65", "inc"},
      {"found nowhere", {{"inc/y.m65", ""}}, {"inc"}, "x.m65",
       "failed: Error: Cannot open file: 'x.m65'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Search s;
    for (const auto& [path, content] : c.files) s.dir.write(path, content);
    EXPECT_EQ(s.open(c.dirs, c.open), c.expected);
  }
}

TEST(IncludeSearch, AbsoluteDirectory) {
  Search s;
  TempDir other;
  other.write("x.m65", "other");
  EXPECT_EQ(s.open({other.path.string()}, "x.m65"), "other");
}

TEST(IncludeSearch, NotFoundMessageIsCutTo254Characters) {
  Search s;
  const std::string name(300, 'n');
  std::string message = ("Cannot open file: '" + name + "'").substr(0, 254);
  EXPECT_EQ(s.open({}, name), "failed: Error: " + message + "\n");
}

TEST(InputStack, FrameKeepsTheNameAsGiven) {
  Search s;
  s.dir.write("inc/x.m65", "LDA\n");
  add_include_dir(s.ctx, "inc");
  test::ScopedCwd cwd(s.dir.path);
  push_input_file(s.ctx, "x.m65");
  ASSERT_NE(current_input(s.ctx), nullptr);
  EXPECT_EQ(current_input(s.ctx)->name, "x.m65");
  EXPECT_EQ(current_input(s.ctx)->line, 0);
}

// Each file is included while the one before it is being read: 200 of them
// nest, the 201st is refused, and the message names the line being read.
TEST(InputStack, RunawayNestingStopsAt200Files) {
  Search s;
  s.dir.write("self.m65", "X\n");
  test::ScopedCwd cwd(s.dir.path);
  for (int i = 0; i < 200; ++i) {
    push_input_file(s.ctx, "self.m65");
    ASSERT_STREQ(get_next_word(s.ctx, SCAN_WORD), "X");
  }
  try {
    push_input_file(s.ctx, "self.m65");
    FAIL() << "the 201st file was opened";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(s.err.text(), "\nIn self.m65, line 1--\n Error: Include files nested more than 200 deep.\n");
  EXPECT_EQ(s.ctx.input.files.size(), 200u);
}

// Files pushed while an expansion runs (a repeat block's .INCLUDE, once per
// repetition) wait until the expansion ends: they are siblings, not a
// nesting, and the file being read stays the one messages name.
TEST(InputStack, WaitingFilesAreNotNested) {
  Search s;
  s.dir.write("main.m65", "A\nB\n");
  s.dir.write("inc.m65", "C\n");
  test::ScopedCwd cwd(s.dir.path);
  push_input_file(s.ctx, "main.m65");
  ASSERT_STREQ(get_next_word(s.ctx, SCAN_WORD), "A");
  for (int i = 0; i < 300; ++i) push_input_file(s.ctx, "inc.m65");
  EXPECT_EQ(s.ctx.input.files.size(), 301u);
  ASSERT_NE(current_input(s.ctx), nullptr);
  EXPECT_EQ(current_input(s.ctx)->name, "main.m65");
  EXPECT_EQ(current_input(s.ctx)->line, 1);
  for (int i = 0; i < 300; ++i) ASSERT_STREQ(get_next_word(s.ctx, SCAN_WORD), "C");
  EXPECT_STREQ(get_next_word(s.ctx, SCAN_WORD), "B");
  EXPECT_EQ(s.err.text(), "");
}

// A repeat block's .INCLUDE pushes one file per repetition; the files are
// read after the block, one after the other, never nested.
TEST(IncludeInRepeat, EveryRepetitionIncludesTheFileOnce) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\n .REPT 300\n .INCLUDE inc.m65\n .ENDR\n");
  dir.write("inc.m65", " .BYTE 1\n");
  test::RunResult r = test::run_binary({"prog.m65"}, dir.path, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Compiled 300 bytes"), std::string::npos) << r.err;
}

// A message raised while such files wait names the line being read, not
// "line 0" of a file that has not been read yet.
TEST(IncludeInRepeat, MessageNamesTheLineBeingRead) {
  TempDir dir;
  dir.write("prog.m65", "*=$600\n .REPT 2\n .INCLUDE inc.m65\n .INCLUDE missing.m65\n .ENDR\n");
  dir.write("inc.m65", " .BYTE 1\n");
  test::RunResult r = test::run_in_process({"prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nIn prog.m65, line 5--[while expanding macro 'repeat block']\n"
                       " Error: Cannot open file: 'missing.m65'\n"),
            std::string::npos)
      << r.err;
}

TEST(IncludeSearch, MainSourceIsSearchedToo) {
  TempDir dir;
  dir.write("inc/prog.m65", "; found under inc\n");
  test::RunResult r = test::run_in_process({"-Iinc", "prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  // The object name comes from the name as given, in the working folder.
  EXPECT_TRUE(dir.exists("prog.65o"));
  EXPECT_FALSE(dir.exists("inc/prog.65o"));
}

TEST(IncludeSearch, MissingMainSourceEndsTheFirstPass) {
  TempDir dir;
  dir.write("inc/other.m65", "");
  test::RunResult r = test::run_binary({"-Iinc", "prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(test::kBanner) + "Pass 1: Error: Cannot open file: 'prog.m65'\n");
}

TEST(IncludeSearch, FolderGivenAsSourceIsNotFound) {
  TempDir dir;
  dir.write("prog/keep", "");
  test::RunResult r = test::run_binary({"prog"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(test::kBanner) + "Pass 1: Error: Cannot open file: 'prog'\n");
}

}  // namespace
}  // namespace tessik
