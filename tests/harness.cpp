#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "driver/driver.h"

extern char** environ;

namespace tessik::test {

const char* const kBanner = "Tessik 1.04 (A mostly Zelkor compatible 6502 cross-assembler)\n";

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path = fs::temp_directory_path() / ("tessik-test-" + std::to_string(rd()));
    if (fs::create_directory(path)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path p = path / relative;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << content;
}

void TempDir::write_bytes(const std::string& relative, const std::vector<uint8_t>& content) const {
  write(relative, std::string(content.begin(), content.end()));
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream f(path / relative, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<uint8_t> TempDir::read_bytes(const std::string& relative) const {
  std::string s = read(relative);
  return {s.begin(), s.end()};
}

bool TempDir::exists(const std::string& relative) const { return fs::exists(path / relative); }

std::string read_stream(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Waits for the child; past the deadline (when there is one) it is killed.
static int wait_for(pid_t pid, int timeout_seconds) {
  int wstatus = 0;
  if (timeout_seconds <= 0) {
    waitpid(pid, &wstatus, 0);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        return kTimedOut;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : kSignalled + WTERMSIG(wstatus);
}

// Everything left in a pipe whose writer has gone; closes it.
static std::string read_pipe(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  close(fd);
  return s;
}

StartedRun start_binary(const std::vector<std::string>& args, const fs::path& cwd, Streams streams) {
  StartedRun started;
  started.out = std::tmpfile();
  started.err = std::tmpfile();
  std::vector<std::string> words{TESSIK_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int gone_reader[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (streams == Streams::ClosedPipe && pipe(gone_reader) == 0) {
    close(gone_reader[0]);
    posix_spawn_file_actions_adddup2(&actions, gone_reader[1], 1);
    posix_spawn_file_actions_adddup2(&actions, gone_reader[1], 2);
  } else if (streams == Streams::Piped && pipe2(out_pipe, O_CLOEXEC) == 0 && pipe2(err_pipe, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fileno(started.out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(started.err), 2);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child changes folder itself, so that runs may start from several
  // threads at once.
  std::string folder = fs::absolute(cwd).string();
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (gone_reader[1] >= 0) close(gone_reader[1]);
  for (int* ends : {out_pipe, err_pipe})
    if (ends[1] >= 0) close(ends[1]);
  started.out_pipe = out_pipe[0];
  started.err_pipe = err_pipe[0];
  if (rc == 0) started.pid = pid;
  return started;
}

RunResult finish_binary(StartedRun& started, int timeout_seconds) {
  RunResult r;
  if (started.pid > 0) r.status = wait_for(started.pid, timeout_seconds);
  started.pid = -1;
  r.out = started.out_pipe >= 0 ? read_pipe(started.out_pipe) : read_stream(started.out);
  r.err = started.err_pipe >= 0 ? read_pipe(started.err_pipe) : read_stream(started.err);
  started.out_pipe = started.err_pipe = -1;
  std::fclose(started.out);
  std::fclose(started.err);
  started.out = started.err = nullptr;
  return r;
}

RunResult run_binary(const std::vector<std::string>& args, const fs::path& cwd, int timeout_seconds,
                     Streams streams) {
  StartedRun started = start_binary(args, cwd, streams);
  return finish_binary(started, timeout_seconds);
}

RunResult run_in_process(const std::vector<std::string>& args, const fs::path& cwd, const RunLimits& limits) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::vector<std::string> words{"tessik"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  RunResult r;
  RunFiles files;
  files.base_folder = cwd.string();  // relative names are taken from there
  r.status = tessik::run_main(int(words.size()), argv.data(), out, err, files, limits);
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

Assembly assemble(const std::string& source, const std::vector<std::string>& extra_args) {
  TempDir dir;
  dir.write("prog.m65", source);
  std::vector<std::string> args = extra_args;
  args.push_back("prog.m65");
  Assembly a;
  a.run = run_in_process(args, dir.path);
  if (dir.exists("prog.65o")) a.object = dir.read_bytes("prog.65o");
  return a;
}

void expect_program(const ProgramCase& c) {
  SCOPED_TRACE(c.name);
  Assembly a = assemble(c.source, c.args);
  if (c.bytes.empty()) {
    EXPECT_EQ(a.run.status, 1);
    EXPECT_TRUE(contains(a.run.err, "Error: " + c.message + "\n")) << a.run.err;
    return;
  }
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), c.bytes);
  if (!c.message.empty()) {
    EXPECT_TRUE(contains(a.run.err, "Warning: " + c.message + "\n")) << a.run.err;
  }
}

ProgramCase read_program_file(const fs::path& path) {
  ProgramCase c;
  c.name = path.filename().string();
  std::ifstream f(path, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  c.source = text.str();
  std::istringstream lines(c.source);
  auto field = [](const std::string& line, const char* key, std::string& out) {
    std::string prefix = std::string("; ") + key + ": ";
    if (line.rfind(prefix, 0) != 0) return false;
    out = line.substr(prefix.size());
    return true;
  };
  std::string args;
  for (std::string line; std::getline(lines, line) && line.rfind(";", 0) == 0;) {
    if (field(line, "bytes", c.bytes) || field(line, "error", c.message) || field(line, "warning", c.message))
      continue;
    if (field(line, "args", args)) {
      std::istringstream words(args);
      for (std::string w; words >> w;) c.args.push_back(w);
    }
  }
  return c;
}

std::map<uint16_t, uint8_t> load_image(const std::vector<uint8_t>& object) {
  std::map<uint16_t, uint8_t> image;
  if (object.size() < 2 || object[0] != 0xFF || object[1] != 0xFF) {
    ADD_FAILURE() << "not a binary load file";
    return image;
  }
  size_t i = 2;
  while (i < object.size()) {
    if (i + 4 > object.size()) {
      ADD_FAILURE() << "segment header cut short";
      return image;
    }
    unsigned start = object[i] | object[i + 1] << 8;
    unsigned end = object[i + 2] | object[i + 3] << 8;
    i += 4;
    if (end < start || i + (end - start + 1) > object.size()) {
      ADD_FAILURE() << "segment data cut short";
      return image;
    }
    for (unsigned a = start; a <= end; ++a) image[uint16_t(a)] = object[i++];
  }
  return image;
}

std::vector<uint8_t> image_bytes(const std::vector<uint8_t>& object) {
  std::vector<uint8_t> bytes;
  for (auto& [address, value] : load_image(object)) bytes.push_back(value);
  return bytes;
}

Capture::Capture() : file(std::tmpfile()) {}
Capture::~Capture() { std::fclose(file); }

std::string Capture::text() const {
  std::fflush(file);
  std::string s = read_stream(file);
  std::fseek(file, 0, SEEK_END);
  return s;
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  saved_soft = limit.rlim_cur;
  saved_handler = signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = rlim_t(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(saved_soft);
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, saved_handler);
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i) s += ' ';
    s += buf;
  }
  return s;
}

}  // namespace tessik::test
