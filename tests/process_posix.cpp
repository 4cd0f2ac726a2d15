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

RunResult run_binary(const std::vector<std::string>& args, const fs::path& cwd, int timeout_seconds,
                     Streams streams) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::vector<std::string> words{TESSIK_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int gone_reader[2] = {-1, -1};
  if (streams == Streams::ClosedPipe && pipe(gone_reader) == 0) {
    close(gone_reader[0]);
    posix_spawn_file_actions_adddup2(&actions, gone_reader[1], 1);
    posix_spawn_file_actions_adddup2(&actions, gone_reader[1], 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child changes folder itself, so that runs may start from several
  // threads at once.
  std::string folder = fs::absolute(cwd).string();
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (gone_reader[1] >= 0) close(gone_reader[1]);
  RunResult r;
  if (rc == 0) r.status = wait_for(pid, timeout_seconds);
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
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

}  // namespace tessik::test
