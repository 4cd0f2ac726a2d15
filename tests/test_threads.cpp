// A large source file is cut into lines on several threads: whatever their
// number, every line and every output must come out the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "input/input.h"
#include "input/lines.h"

namespace tessik {
namespace {

namespace fs = std::filesystem;

// Every line of a cut text as a reader sees it: its result and its text.
std::vector<std::string> read_all(const SourceLines& lines) {
  std::vector<std::string> seen;
  size_t pos = 0;
  LineStart start;
  // The buffer passed to put_together. Its result is added to `line` as an offset, so the text
  // need not begin at the first byte; it is then read up to its NUL.
  char line[LINE_CAPACITY + 16];
  for (;;) {
    ReadResult result = lines.read(pos, start);
    if (result == ReadResult::EndOfFile) return seen;
    // The "T:" prefix keeps a text line apart from the other results: a line that reads E becomes
    // "T:E", while an empty one is plain "E".
    std::string text = result == ReadResult::Text    ? "T:" + std::string(line + SourceLines::put_together(start, line))
                       : result == ReadResult::Empty ? "E"
                                                     : "NUL";
    seen.push_back(text);
  }
}

std::vector<std::string> cut_text(const std::string& text, unsigned threads, bool keep_comments) {
  // The size passed on is that of `text`, so the 64 NULs can be read but are not part of the
  // source.
  std::string padded = text + std::string(64, '\0');  // the cut reads ahead
  SourceLines lines(keep_comments);
  // One thread takes the plain cut, so comparing with it sets cut_on_threads against a separate
  // entry point, not against itself with a count of 1.
  if (threads == 1)
    lines.cut(padded.data(), text.size(), [](size_t) {});
  else
    lines.cut_on_threads(padded.data(), text.size(), threads, [](size_t) {});
  return read_all(lines);
}

TEST(CutOnThreads, LinesAreTheSameOnAnyNumberOfThreads) {
  // Lengths on both sides of 255: 254, 255, 256 (`full` plus a W) and 300.
  const std::string long_line(300, 'X'), full(255, 'Y'), almost(254, 'Z');
  // The case with a NUL gives its length, 40, because a string built from the bare literal would
  // end at that NUL.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF, CR LF and lone CR", " LDA #1\r\n STA $D01A\rLOOP JMP LOOP\n\n\r\n; note\n X = 5\n"},
      {"a CR LF pair around every split", std::string(40, '\r') + "\n" + std::string(40, '\n') + "A\r\nB\r\n"},
      {"lines of 254, 255, 256 and 300 characters", almost + "\n" + full + "\n" + full + "W\n" + long_line + "\n"},
      {"a long line cut at 255 just before its CR LF", full + "\r\n" + full + "\r" + " NOP\n"},
      {"line numbers, tabs and blank runs", "10 LDA #1\n\t\tRTS\n  \t X .= 3\n20\n \v\f\n  LABEL\n"},
      {"a NUL in a line: nothing after it", std::string(" LDA #1\n LDX #2\n LD\0Y #3\n LDA #4\n LDA #5\n", 40)},
      {"a byte-order mark and no last line feed", "\xEF\xBB\xBF START NOP\n END RTS"},
      {"no line feed at all", " LDA #1\r LDX #2\r RTS"},
      {"only line feeds", std::string(50, '\n')},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    for (bool keep_comments : {false, true}) {
      // The reference is made anew for each comment setting, as the setting may change what is
      // read back.
      const std::vector<std::string> one = cut_text(c.text, 1, keep_comments);
      // Up to nine threads also covers texts with fewer characters than threads, down to the empty
      // one.
      for (unsigned threads = 2; threads <= 9; ++threads)
        EXPECT_EQ(cut_text(c.text, threads, keep_comments), one)
            << c.name << ", " << threads << " threads" << (keep_comments ? ", comments kept" : "");
    }
  }
}

TEST(CutOnThreads, OptionTakesOneToSixtyFourThreads) {
  // 0 and 65 lie just outside the range; "2x" starts with a valid number, so reading only the
  // leading digits would let it pass.
  for (const char* value : {"0", "65", "2x", ""}) {
    test::TempDir dir;
    dir.write("prog.m65", " NOP\n");
    test::RunResult r = test::run_in_process({std::string("--threads=") + value, "prog.m65"}, dir.path);
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(r.err, test::kBanner + std::string("Option '--threads' takes a number of threads from 1 to 64, not '") +
                         value + "'\n");
    EXPECT_FALSE(dir.exists("prog.65o")) << value;
  }
  test::TempDir dir;
  dir.write("prog.m65", " *=$600\n NOP\n");
  // 64 is the upper limit and still accepted.
  EXPECT_EQ(test::run_in_process({"--threads=64", "prog.m65"}, dir.path).status, 0);
  // The $FFFF mark, then first and last address, both $0600 with the low byte first, then the one
  // byte of NOP.
  EXPECT_EQ(test::hex(dir.read_bytes("prog.65o")), "FF FF 00 06 00 06 EA");
}

// Everything a run gives: its status, its streams and every file it wrote.
std::string run_outputs(const fs::path& dir, std::vector<std::string> args, unsigned threads) {
  // Files of an earlier run go first; otherwise a run that writes nothing would be credited with
  // the old ones.
  for (const char* file : {"out.65o", "out.lst", "out.lab", "out.dbg"}) fs::remove(dir / file);
  // The output names are the same for each thread count, so a name that shows up in a message or a
  // listing makes no difference between runs.
  args.insert(args.begin(), {"-oout.65o", "-s", "--listing=out.lst", "--labels=out.lab", "--debug-info=out.dbg",
                             "--threads=" + std::to_string(threads)});
  test::RunResult r = test::run_in_process(args, dir);
  std::string all = "status " + std::to_string(r.status) + "\nout:\n" + r.out + "\nerr:\n" + r.err;
  for (const char* file : {"out.65o", "out.lst", "out.lab", "out.dbg"}) {
    // A file that was not written adds an empty section under its name, so it differs from one
    // with content but not from an empty one.
    std::ifstream in(dir / file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    all += std::string("\n") + file + ":\n" + bytes.str();
  }
  return all;
}

// Returns the outputs with one thread.
std::string expect_same_on_threads(const fs::path& dir, const std::vector<std::string>& args,
                                   const std::string& name) {
  const std::string one = run_outputs(dir, args, 1);
  for (unsigned threads : {2u, 5u, 16u}) EXPECT_EQ(run_outputs(dir, args, threads), one) << name << ", " << threads;
  return one;
}

// The number of files a test program includes is small: the whole folder
// is copied, so that includes and embedded files are found.
TEST(CutOnThreads, OutputsAreTheSameWithOneAndManyThreads) {
  test::TempDir dir;
  fs::copy(TESSIK_PROGRAMS, dir.path / "programs", fs::copy_options::recursive);
  fs::copy(TESSIK_EXAMPLES, dir.path / "examples", fs::copy_options::recursive);
  // The outputs go to the folder above, so the runs do not add them to the folder being walked.
  for (const auto& entry : fs::directory_iterator(dir.path / "programs")) {
    if (entry.path().extension() != ".m65") continue;
    test::ProgramCase c = test::read_program_file(entry.path());
    std::vector<std::string> args = c.args;
    args.push_back("programs/" + entry.path().filename().string());
    // Only sameness is checked here: a program that fails passes if it fails alike on each thread
    // count.
    expect_same_on_threads(dir.path, args, args.back());
  }
  for (const auto& entry : fs::directory_iterator(dir.path / "examples")) {
    if (entry.path().extension() != ".m65") continue;
    expect_same_on_threads(dir.path, {"-Iexamples/lib", "examples/" + entry.path().filename().string()},
                           entry.path().filename().string());
  }
}

// The generated programs of bench/, small: both shapes and the macro-heavy one.
TEST(CutOnThreads, GeneratedProgramsAreTheSameWithOneAndManyThreads) {
  const std::string python = TESSIK_PYTHON;
  if (python.empty()) GTEST_SKIP() << "no Python to run the generators of bench/";
  test::TempDir dir;
  const std::string bench = TESSIK_SOURCE_DIR "/bench/";
  // The second word of `args` is also the folder in which `source` is looked for afterwards.
  const struct {
    std::string generator, args, source;
  } programs[] = {
      {"gen_program.py", "3000 code --shape code --syntax tessik", "code/prog.m65"},
      {"gen_program.py", "3000 symbols --shape symbols --syntax tessik", "symbols/prog.m65"},
      {"gen_macro_program.py", "300 macros --syntax tessik", "macros/macros.m65"},
  };
  for (const auto& p : programs) {
    const std::string command =
        "cd '" + dir.path.string() + "' && '" + python + "' '" + bench + p.generator + "' " + p.args + " > /dev/null";
    // Without the generated source the comparison would only match equal failures, so the test
    // stops here.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Searching back from position 0 finds the text only at the very start, so 0 means the run
    // succeeded.
    EXPECT_EQ(expect_same_on_threads(dir.path, {p.source}, p.source).rfind("status 0\n", 0), 0u) << p.source;
  }
}

}  // namespace
}  // namespace tessik
