#include "output/placement.h"

#include <unistd.h>  // TEMPORARY

#include <cerrno>
#include <cstdio>

namespace tessik {

namespace {

// The folder part of a path, with its closing "/" ("" for a bare name).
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
  std::string unique = std::to_string(platform::process_id()) + "-" + std::to_string(attempt);
  if (form == TempForm::Short) return folder_of(target) + ".tessik-" + unique + ".tmp";
  return target + ".tmp-" + unique;
}

// Creates the temporary file, never reusing a file left by another run.
// The file gets the mode of the file it replaces, or 0666 less the umask
// for a new one.  nullptr with errno set when none can be made.
std::FILE* open_temp(OutputPlacement& placement) {
  const platform::FileInfo* like = placement.exists ? &placement.existing : nullptr;
  TempForm form = TempForm::BesideTarget;
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string name = temp_name(placement.target, attempt, form);
    std::FILE* file = platform::create_new_file(name, "w", like);
    if (!file && errno == ENAMETOOLONG && form == TempForm::BesideTarget) {
      form = TempForm::Short;
      file = platform::create_new_file(name = temp_name(placement.target, attempt, form), "w", like);
    }
    if (!file) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    placement.temp = std::move(name);
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace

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
  if (placement.exists && (placement.existing.is_folder() || !platform::may_write(placement.target)))
    return false;
  if (placement.exists && !placement.existing.is_regular()) return true;  // a device or pipe
  file = open_temp(placement);
  if (file) return true;
  // A folder without write permission takes no temporary file, but a file
  // in it that may be written is written in place rather than refused.  A
  // folder that fails otherwise (no room for a new file, no such folder)
  // would fail an in-place write just as well.
  return placement.exists && (errno == EACCES || errno == EPERM);
}

bool commit_output(const OutputPlacement& placement) {
  if (placement.temp.empty()) return true;
  if (platform::replace_file(placement.temp, placement.target)) return true;
  discard_output(placement);
  return false;
}

void discard_output(const OutputPlacement& placement) {
  if (!placement.temp.empty()) platform::remove_file(placement.temp);
}

bool same_file(const platform::FileInfo& file, const std::string& path) {
  const platform::FileInfo other = platform::file_info(path);
  // A console or pipe has no identity to compare on every system.
  return file.exists() && other.exists() && file.id == other.id && file.id != platform::FileId{};
}

bool same_file(const std::string& a, const std::string& b) {
  return a == b || same_file(platform::file_info(a), b);
}

bool PlacedOutput::place(const std::string& path, int& fd) {
  std::FILE* file = nullptr;
  fd = -1;
  if (!place(path, file)) return false;
  if (file) {
    fd = dup(fileno(file));
    std::fclose(file);
  }
  return true;
}

}  // namespace tessik
