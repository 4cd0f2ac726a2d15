// Running the built binary, and the file-size limit, on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "harness.h"

// Starts the built binary with posix_spawn, collects its exit status and output, and can lower the
// file-size limit of the calling process for a scope. start_binary connects the child's output to
// temporary files, to pipes, or to a pipe without a reader, and hands the open streams and
// descriptors over in a StartedRun. finish_binary must follow it: it waits for the child, reads
// both outputs and closes what the run still holds.
extern char** environ;

namespace tessik::test {

namespace fs = std::filesystem;

std::FILE* temp_stream() { return std::tmpfile(); }

// Waits for the child; past the deadline (when there is one) it is killed.
static int wait_for(pid_t pid, int timeout_seconds) {
  int wstatus = 0;
  if (timeout_seconds <= 0) {
    waitpid(pid, &wstatus, 0);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 5 ms
    // until it ends or the deadline passes.
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // Collects the killed child, which would otherwise stay behind as a zombie.
        waitpid(pid, &wstatus, 0);
        return kTimedOut;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // A death by signal 11 gives kSignalled + 11, so callers can tell it from an exit code and
  // recover the signal number.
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
  // Both files are opened even for piped runs, since finish_binary closes them in every case.
  started.out = temp_stream();
  started.err = temp_stream();
  std::vector<std::string> words{TESSIK_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, which must not change until the spawn.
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
  // Ignored signals stay ignored across exec; without this reset, a child started under a
  // FileSizeLimit would inherit its ignored SIGXFSZ.
  for (int signal_number : {SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (gone_reader[1] >= 0) close(gone_reader[1]);
  // While the parent held a write end, read_pipe would never see the end of the data.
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

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  saved_soft = limit.rlim_cur;
  // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
  // process.
  saved_handler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes, so the destructor can raise it again without privileges.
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

}  // namespace tessik::test
