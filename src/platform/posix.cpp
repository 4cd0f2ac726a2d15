// The platform layer on Linux and other POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/gzip.h"
#include "platform/platform.h"

namespace tessik::platform {

bool is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

size_t last_separator(std::string_view path) { return path.rfind('/'); }

bool is_separator(char c) { return c == '/'; }

namespace {

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Folder : FileKind::Other;
  info.id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  info.size = uint64_t(st.st_size);
  info.mtime = int64_t(st.st_mtime);
  info.mode = unsigned(st.st_mode & 07777);
  info.owner = uint32_t(st.st_uid);
  info.group = uint32_t(st.st_gid);
  return info;
}

}  // namespace

FileInfo file_info(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? info_of(st) : FileInfo{};
}

FileInfo entry_info(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? info_of(st) : FileInfo{};
}

FileInfo stream_info(std::FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? info_of(st) : FileInfo{};
}

bool may_write(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool read_link(const std::string& path, std::string& target) {
  char link[PATH_MAX];
  ssize_t n = readlink(path.c_str(), link, sizeof link);
  if (n < 0 || size_t(n) == sizeof link) return false;
  target.assign(link, size_t(n));
  return true;
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

namespace {

// The owner first, as a change of owner clears the set-id bits; then the mode.
void keep_owner_and_mode(int fd, const FileInfo& like) {
  struct stat made;
  if (fstat(fd, &made) == 0 && (made.st_uid != like.owner || made.st_gid != like.group))
    static_cast<void>(fchown(fd, like.owner, like.group));
  static_cast<void>(fchmod(fd, like.mode));
}

}  // namespace

std::FILE* create_new_file(const std::string& path, const char* mode, const FileInfo* like) {
  const bool read_too = mode[0] && mode[1] == '+';
  int fd = open(path.c_str(), (read_too ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (like) keep_owner_and_mode(fd, *like);
  std::FILE* f = fdopen(fd, read_too ? "w+b" : "wb");
  if (!f) {
    int error = errno;
    close(fd);
    unlink(path.c_str());
    errno = error;
  }
  return f;
}

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool add_name(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  // A file system without hard links.
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

void remove_file_now(const char* path) { unlink(path); }

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

// flock, not fcntl: its lock belongs to this open file, so no other
// descriptor of the same file in this process can drop it by being closed.
LockResult try_lock(std::FILE* f) {
  int fd = fileno(f);
  if (fd < 0) return LockResult::NotSupported;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::Taken;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::NotSupported;
  }
}

size_t page_size() { return size_t(sysconf(_SC_PAGESIZE)); }

namespace {
void hint_large_pages([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes) {
#ifdef MADV_HUGEPAGE
  static_cast<void>(madvise(p, bytes, MADV_HUGEPAGE));
#endif
}
}  // namespace

void* map_memory(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  hint_large_pages(p, bytes);
  return p;
}

void release_memory(void*, void* p, size_t bytes) { munmap(p, bytes); }

void unmap_memory(void* base, size_t bytes, size_t released) {
  munmap(static_cast<char*>(base) + released, bytes - released);
}

void* allocate_aligned(size_t alignment, size_t bytes) {
  void* p = std::aligned_alloc(alignment, bytes);
  if (p) hint_large_pages(p, bytes);
  return p;
}

void free_aligned(void* p) { std::free(p); }

Arguments start_process(int argc, char** argv) {
  // A reader of the messages that goes away ("tessik prog.m65 2>&1 | head")
  // must not stop the run between two outputs or before an output is put in
  // place: the messages to it are lost, the files are still written.
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes a write fail, to be reported as the write error
  // it is (as on a full disk), instead of ending the run without a word.
  signal(SIGXFSZ, SIG_IGN);
  Arguments args;
  args.words.assign(argv, argv + argc);
  for (std::string& w : args.words) args.pointers.push_back(w.data());
  args.pointers.push_back(nullptr);
  return args;
}

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
void (*interruption_cleanup)() = nullptr;  // set once at the start, before any signal

void clean_up_and_end(int signal_number) {
  if (interruption_cleanup) interruption_cleanup();
  // The handler was installed to run once: the signal raised again while
  // it runs is delivered with the default action as soon as it returns.
  raise(signal_number);
}

}  // namespace

void on_interruption(void (*cleanup)()) {
  interruption_cleanup = cleanup;
  for (int signal_number : kEndingSignals) {
    struct sigaction old_action {};
    if (sigaction(signal_number, nullptr, &old_action) == 0 && old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = clean_up_and_end;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
  }
}

gzFile open_gzip(const std::string& path, const char* mode) { return gzopen(path.c_str(), mode); }

gzFile gzip_over(std::FILE* f, const char* mode) {
  int fd = dup(fileno(f));
  std::fclose(f);
  if (fd < 0) return nullptr;
  gzFile gz = gzdopen(fd, mode);
  if (!gz) close(fd);
  return gz;
}

std::FILE* open_discarding_stream() {
#ifdef __GLIBC__
  cookie_io_functions_t functions{};
  functions.write = [](void*, const char*, size_t size) -> ssize_t { return ssize_t(size); };
  return fopencookie(nullptr, "w", functions);
#else
  return std::fopen("/dev/null", "w");
#endif
}

void return_free_memory() {
#ifdef __GLIBC__
  // The allocator keeps what a thread freed for that thread.
  malloc_trim(0);
#endif
}

std::string path_of_uri_path(std::string uri_path) { return uri_path; }

std::string uri_path_of(std::string_view path) { return std::string(path); }

}  // namespace tessik::platform
