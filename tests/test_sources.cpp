// The source provider: every file is read once per run, so a pipe works as
// a source and a file changed during the run cannot make the passes
// disagree; files can come from memory, and assemblies share nothing, so
// two can run at once.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "context.h"
#include "driver/driver.h"
#include "harness.h"

namespace tessik {
namespace {

using test::RunResult;
using test::TempDir;

const char* const kProgram = " *=$600\nSTART LDA #1\n JMP START\n";
const char* const kObject = "FF FF 00 06 04 06 A9 01 4C 00 06";

#ifndef _WIN32
// Writes `text` into the named pipe once, when the assembler opens it.
std::thread feed_pipe(const std::string& path, const std::string& text) {
  return std::thread([path, text] {
    int fd = open(path.c_str(), O_WRONLY);  // waits for the reader
    if (fd < 0) return;
    for (size_t at = 0; at < text.size();) {
      ssize_t n = write(fd, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    close(fd);
  });
}

// A pipe can be read only once: a second opening would wait forever, which
// the deadline turns into a failure.
#endif

TEST(Sources, PipesAreReadOnceAsMainSourceAndAsInclude) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no named pipes among its files";
#else
  struct Case {
    const char* what;
    std::string pipe;
    std::string main_text;  // written as prog.m65 unless the pipe is the main source
    std::vector<std::string> args;
    size_t comment_lines = 0;  // the piped text grows past the first read
  };
  const Case cases[] = {
      {"main source", "prog.m65", "", {"prog.m65"}},
      {"include", "part.m65", " .INCLUDE part.m65\n", {"-oprog.65o", "main.m65"}},
      {"long main source", "prog.m65", "", {"prog.m65"}, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.main_text.empty()) dir.write("main.m65", c.main_text);
    std::string pipe = (dir.path / c.pipe).string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string text;
    for (size_t i = 0; i < c.comment_lines; ++i) text += "; a comment line of the long source\n";
    std::thread writer = feed_pipe(pipe, text + kProgram);
    RunResult r = test::run_binary(c.args, dir.path, 20);
    if (r.status == test::kTimedOut) {  // unblock the writer
      int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::hex(dir.read_bytes("prog.65o")), kObject);
  }
#endif
}

#ifndef _WIN32
// Writes lines of text to `fd` until the reader has gone (the write then
// fails: SIGPIPE is ignored meanwhile), or `bytes` have gone, then closes it.
std::thread feed_lines(int fd, size_t bytes) {
  return std::thread([fd, bytes] {
    const std::string chunk(4096, '\n');
    for (size_t sent = 0; sent < bytes;) {
      ssize_t n = write(fd, chunk.data(), std::min(chunk.size(), bytes - sent));
      if (n <= 0) break;
      sent += size_t(n);
    }
    close(fd);
  });
}

constexpr size_t kEndless = SIZE_MAX;

// A pipe whose reader went away must end the feeder's writes with EPIPE,
// not kill the tests.
struct PipeSignalIgnored {
  void (*saved)(int) = signal(SIGPIPE, SIG_IGN);
  ~PipeSignalIgnored() { signal(SIGPIPE, saved); }
};
#endif

// The reader keeps no more than the file limit, from a pipe of any length
// or a file larger than the limit, and says when there was more.
TEST(Sources, StreamsAreReadUpToTheFileLimit) {
  constexpr size_t kLimit = 100000;
#ifndef _WIN32  // (no anonymous pipes to a C stream there: the file below stands)
  PipeSignalIgnored ignored;
  for (size_t bytes : {size_t(0), kLimit - 1, kLimit, kLimit + 1, 3 * kLimit, kEndless}) {
    SCOPED_TRACE(bytes);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer = feed_lines(fds[1], bytes);
    std::FILE* f = fdopen(fds[0], "rb");
    SourceText text;
    EXPECT_TRUE(read_stream(f, text, kLimit));
    std::fclose(f);
    writer.join();
    EXPECT_EQ(text.too_large, bytes > kLimit);
    EXPECT_EQ(text.length, std::min(bytes, kLimit));
  }
#endif
  TempDir dir;
  dir.write("big.m65", std::string(kLimit + 1, '\n'));
  std::FILE* f = std::fopen((dir.path / "big.m65").string().c_str(), "rb");
  SourceText text;
  EXPECT_TRUE(read_stream(f, text, kLimit));
  std::fclose(f);
  EXPECT_TRUE(text.too_large);
  EXPECT_EQ(text.length, kLimit);
}

// A named pipe that never ends, as the main source, an included file or an
// embedded one, ends the run with an error at the (lowered) limit.
TEST(Sources, EndlessPipeEndsTheRunAtTheFileLimit) {
  struct Case {
    const char* what;
    const char* main_text;  // "" when the pipe is the main source
    const char* message;
  };
  const Case cases[] = {
      {"main source", "", "Error: File 'endless' is larger than 1 MB, the most a source file may hold.\n"},
      {"include", " .INCLUDE endless\n",
       "Error: File 'endless' is larger than 1 MB, the most a source file may hold.\n"},
      {"embedded", " *=$2000\n .INCBIN endless\n",
       "Error: Binary file 'endless' is larger than 1 MB, the most a file may hold.\n"},
  };
  RunLimits limits;
  limits.file_bytes = size_t(1) << 20;
#ifndef _WIN32
  PipeSignalIgnored ignored;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string source = *c.main_text ? "prog.m65" : "endless";
    if (*c.main_text) dir.write("prog.m65", c.main_text);
#ifdef _WIN32
    // No named pipes there: a file past the limit stands for the endless one.
    dir.write("endless", std::string(limits.file_bytes + 1, '\n'));
    std::thread writer([] {});
#else
    std::string pipe = (dir.path / "endless").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([pipe] {
      int fd = open(pipe.c_str(), O_WRONLY);  // waits for the reader
      if (fd >= 0) feed_lines(fd, kEndless).join();
    });
#endif
    RunResult r = test::run_in_process({"-oprog.65o", source}, dir.path, limits);
    writer.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(test::contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(dir.exists("prog.65o"));
  }
}

TEST(Sources, FileIsReadOnceAndKeptForTheRun) {
  TempDir dir;
  dir.write("x.m65", "first");
  dir.write("x.bin", "AB");
  SourceProvider sources;
  sources.set_base_folder(dir.path.string());
  const SourceText* text = sources.find_source("x.m65", {"."});
  const SourceText* binary = sources.find_binary("x.bin");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(binary, nullptr);
  dir.write("x.m65", "changed since");
  dir.write("x.bin", "CDEF");
  EXPECT_EQ(sources.find_source("x.m65", {"."}), text);
  EXPECT_EQ(text->text(), "first");
  EXPECT_EQ(sources.find_binary("x.bin")->length, 2u);
  // Every vector read past the end finds zeros.
  EXPECT_EQ(std::string_view(text->data.get() + text->length, kSourcePadding), std::string(kSourcePadding, '\0'));
}

TEST(Sources, FilesGivenInMemoryNeedNoDisk) {
  TempDir dir;  // holds only what the run writes
  RunFiles files;
  files.base_folder = dir.path.string();
  files.in_memory = {{"prog.m65", " *=$600\n .INCLUDE inc/part.m65\n .INCBIN data.bin\n"},
                     {"inc/part.m65", "START LDA #1\n JMP START\n"},
                     {"data.bin", std::string("\x01\x02", 2)}};
  std::vector<std::string> words{"tessik", "prog.m65"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  test::Capture out, err;
  EXPECT_EQ(run_main(2, argv.data(), out.file, err.file, files), 0) << err.text();
  EXPECT_EQ(test::hex(dir.read_bytes("prog.65o")), "FF FF 00 06 06 06 A9 01 4C 00 06 01 02");
  EXPECT_FALSE(dir.exists("prog.m65"));
}

// Each run has its own context and base folder: run side by side on two
// threads, both give what each gives alone.
TEST(Sources, TwoAssembliesRunAtOnce) {
  const std::string programs[2] = {
      std::string(kProgram) + " .REPT 2000\n NOP\n .ENDR\n",
      " *=$2000\nLOOP DEX\n BNE LOOP\n .INCLUDE more.m65\n",
  };
  TempDir dirs[2];
  dirs[0].write("prog.m65", programs[0]);
  dirs[1].write("prog.m65", programs[1]);
  dirs[1].write("more.m65", " .BYTE 1,2,3\n");
  std::vector<uint8_t> alone[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(test::run_in_process({"prog.m65"}, dirs[i].path).status, 0);
    alone[i] = dirs[i].read_bytes("prog.65o");
  }
  for (int round = 0; round < 5; ++round) {
    RunResult results[2];
    std::thread other([&] { results[1] = test::run_in_process({"-oboth.65o", "prog.m65"}, dirs[1].path); });
    results[0] = test::run_in_process({"-oboth.65o", "prog.m65"}, dirs[0].path);
    other.join();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(results[i].status, 0) << results[i].err;
      EXPECT_EQ(dirs[i].read_bytes("both.65o"), alone[i]);
    }
  }
}

}  // namespace
}  // namespace tessik
