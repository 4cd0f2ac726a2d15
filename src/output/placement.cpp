#include "output/placement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "util/temporary_files.h"

namespace tessik {

namespace {

// The folder part of a path, with its closing "/" ("" for a bare name).
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The temporary name of attempt `attempt`: the target's name with a suffix,
// unique by the process id and the attempt; or, when that would be longer
// than a name may be, a short name of its own in the same folder (the
// rename must stay within one file system to be atomic).
enum class TempForm { BesideTarget, Short };

std::string temp_name(const std::string& target, unsigned attempt, TempForm form) {
  if (form == TempForm::Short) return short_temporary_name(target, attempt);
  return target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

// The replacement keeps what the file it replaces had: its owner and group
// where this process may give them (the owner first, as a change of owner
// clears the set-id bits), then its mode.
void keep_owner_and_mode(int fd, const struct stat& existing) {
  struct stat made;
  if (fstat(fd, &made) == 0 && (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid))
    static_cast<void>(fchown(fd, existing.st_uid, existing.st_gid));
  static_cast<void>(fchmod(fd, existing.st_mode & 07777));
}

// Creates the temporary file; O_EXCL never reuses a file left by another
// run.  The file gets the mode of the file it replaces, or 0666 less the
// umask for a new one.  -1 with errno set when none can be made.
int open_temp(OutputPlacement& placement) {
  TempForm form = TempForm::BesideTarget;
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string name = temp_name(placement.target, attempt, form);
    int handle = -1;
    int fd = create_noted_file(name, handle);
    if (fd < 0 && errno == ENAMETOOLONG && form == TempForm::BesideTarget) {
      form = TempForm::Short;
      fd = create_noted_file(name = temp_name(placement.target, attempt, form), handle);
    }
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (placement.exists) keep_owner_and_mode(fd, placement.existing);
    placement.temp = std::move(name);
    placement.temp_handle = handle;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string short_temporary_name(const std::string& target, unsigned attempt) {
  return folder_of(target) + ".tessik-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

int create_noted_file(const std::string& name, int& handle) {
  handle = note_temporary(name.c_str());
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int error = errno;
    forget_temporary(handle);
    handle = -1;
    errno = error;
  }
  return fd;
}

std::string follow_links(const std::string& path) {
  std::string p = path;
  // As many links as the system itself follows; a loop ends here and then
  // fails to open.
  for (int hops = 0; hops < 40; ++hops) {
    char link[PATH_MAX];
    ssize_t n = readlink(p.c_str(), link, sizeof link);
    if (n < 0 || size_t(n) == sizeof link) break;  // not a link
    std::string next(link, size_t(n));
    p = next[0] == '/' ? next : folder_of(p) + next;
  }
  return p;
}

bool place_output(const std::string& path, OutputPlacement& placement, int& fd) {
  placement = OutputPlacement{};
  placement.target = follow_links(path);
  fd = -1;
  placement.exists = stat(placement.target.c_str(), &placement.existing) == 0;
  // A name that leads nowhere the system can follow must not have a new
  // file renamed over its last link; a loop of links is the one such name
  // whose folder would take the temporary file, and its reason is worth
  // the words.
  if (!placement.exists && errno != ENOENT) {
    if (errno == ELOOP) placement.unresolved = errno;
    return false;
  }
  const struct stat& st = placement.existing;
  if (placement.exists && (S_ISDIR(st.st_mode) || access(placement.target.c_str(), W_OK) != 0))
    return false;
  if (placement.exists && !S_ISREG(st.st_mode)) return true;  // a device or pipe
  fd = open_temp(placement);
  if (fd >= 0) return true;
  // A folder without write permission takes no temporary file, but a file
  // in it that may be written is written in place rather than refused.  A
  // folder that fails otherwise (no room for a new file, no such folder)
  // would fail an in-place write just as well.
  return placement.exists && (errno == EACCES || errno == EPERM);
}

bool commit_output(OutputPlacement& placement) {
  if (placement.temp.empty()) return true;
  if (std::rename(placement.temp.c_str(), placement.target.c_str()) != 0) {
    discard_output(placement);
    return false;
  }
  forget_temporary(placement.temp_handle);
  placement.temp.clear();
  placement.temp_handle = -1;
  return true;
}

void discard_output(OutputPlacement& placement) {
  if (placement.temp.empty()) return;
  unlink(placement.temp.c_str());
  forget_temporary(placement.temp_handle);
  placement.temp.clear();
  placement.temp_handle = -1;
}

std::string with_system_reason(const std::string& message, int error) {
  if (!error) return message;
  // The reason goes before the message's closing period and line end.
  const size_t end = message.find_last_not_of(".\n") + 1;
  return message.substr(0, end) + ": " + std::strerror(error) + message.substr(end);
}

std::string with_unresolved_reason(const std::string& message, const OutputPlacement& placement) {
  return with_system_reason(message, placement.unresolved);
}

bool same_file(const struct stat& st, const std::string& path) {
  struct stat other;
  return stat(path.c_str(), &other) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa;
  return stat(a.c_str(), &sa) == 0 && same_file(sa, b);
}

}  // namespace tessik
