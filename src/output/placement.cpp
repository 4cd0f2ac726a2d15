#include "output/placement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/temporary_files.h"

namespace tessik {

namespace {

// The folder part of a path, with its closing separator ("" for a bare name).
std::string folder_of(const std::string& path) {
  size_t slash = platform::last_separator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The temporary name of attempt `attempt`: the target's name with a suffix,
// unique by the process id and the attempt; or, when that would be longer
// than a name may be, a short name of its own in the same folder (the
// rename must stay within one file system to be atomic).
enum class TempForm { BesideTarget, Short };

std::string temp_name(const std::string& target, unsigned attempt, TempForm form) {
  if (form == TempForm::Short) return short_temporary_name(target, attempt);
  return target + ".tmp-" + std::to_string(platform::process_id()) + "-" + std::to_string(attempt);
}

// Creates the temporary file, never reusing a file left by another run.
// The file gets the owner and mode of the file it replaces, or 0666 less
// the umask for a new one.  nullptr with errno set when none can be made.
std::FILE* open_temp(OutputPlacement& placement) {
  const platform::FileInfo* like = placement.exists ? &placement.existing : nullptr;
  TempForm form = TempForm::BesideTarget;
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string name = temp_name(placement.target, attempt, form);
    int handle = -1;
    std::FILE* file = create_noted_file(name, handle, like);
    if (!file && errno == ENAMETOOLONG && form == TempForm::BesideTarget) {
      form = TempForm::Short;
      file = create_noted_file(name = temp_name(placement.target, attempt, form), handle, like);
    }
    if (!file) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    placement.temp = std::move(name);
    placement.temp_handle = handle;
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace

std::string short_temporary_name(const std::string& target, unsigned attempt) {
  return folder_of(target) + ".tessik-" + std::to_string(platform::process_id()) + "-" + std::to_string(attempt) +
         ".tmp";
}

std::FILE* create_noted_file(const std::string& name, int& handle, const platform::FileInfo* like) {
  handle = note_temporary(name.c_str());
  std::FILE* file = platform::create_new_file(name, "w+", like);
  if (!file) {
    int error = errno;
    forget_temporary(handle);
    handle = -1;
    errno = error;
  }
  return file;
}

std::string follow_links(const std::string& path) {
  std::string p = path;
  // As many links as the system itself follows; a loop ends here and then
  // fails to open.
  std::string next;
  for (int hops = 0; hops < 40 && platform::read_link(p, next); ++hops)
    p = platform::is_absolute(next) ? next : folder_of(p) + next;
  return p;
}

bool place_output(const std::string& path, OutputPlacement& placement, std::FILE*& file) {
  placement = OutputPlacement{};
  placement.target = follow_links(path);
  file = nullptr;
  placement.existing = platform::file_info(placement.target);
  placement.exists = placement.existing.exists();
  // A name that leads nowhere the system can follow must not have a new
  // file renamed over its last link; a loop of links is the one such name
  // whose folder would take the temporary file, and its reason is worth
  // the words.
  if (!placement.exists && errno != ENOENT) {
    if (errno == ELOOP) placement.unresolved = errno;
    return false;
  }
  const platform::FileInfo& st = placement.existing;
  if (placement.exists && (st.is_folder() || !platform::may_write(placement.target))) return false;
  if (placement.exists && !st.is_regular()) return true;  // a device or pipe
  file = open_temp(placement);
  if (file) return true;
  // A folder without write permission takes no temporary file, but a file
  // in it that may be written is written in place rather than refused.  A
  // folder that fails otherwise (no room for a new file, no such folder)
  // would fail an in-place write just as well.
  return placement.exists && (errno == EACCES || errno == EPERM);
}

bool commit_output(OutputPlacement& placement) {
  if (placement.temp.empty()) return true;
  if (!platform::replace_file(placement.temp, placement.target)) {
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
  platform::remove_file(placement.temp);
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

bool same_file(const platform::FileInfo& file, const std::string& path) {
  const platform::FileInfo other = platform::file_info(path);
  // A console or pipe has no identity to compare on every system.
  return file.exists() && other.exists() && file.id == other.id && file.id != platform::FileId{};
}

bool same_file(const std::string& a, const std::string& b) {
  return a == b || same_file(platform::file_info(a), b);
}

}  // namespace tessik
