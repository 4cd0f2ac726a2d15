// The one place where Tessik talks to the operating system: files and their
// identities, outputs put in place whole, the disk-image lock, memory in
// large pages, and the process's start.  Every other part works with the
// plain types declared here; posix.cpp and windows.cpp implement them.
//
// Names are UTF-8 everywhere (on Windows they are turned into the system's
// wide characters at this boundary).  A failing call leaves its reason in
// errno, with the <cerrno> values, on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::platform {

// --- Names ---------------------------------------------------------------

// Whether `path` stands on its own, not under a base folder: "/x" here;
// "/x", "\x" and "C:x" on Windows.
bool is_absolute(std::string_view path);

// The position of the last folder separator of `path` ("/" here; "/", "\"
// or a drive's ":" on Windows), or npos.
size_t last_separator(std::string_view path);
// Whether `c` separates folders in a path ("/" here; "/" or "\" on Windows).
bool is_separator(char c);

// --- Files and their identities -------------------------------------------

// A file as the system knows it, however its name is spelled: the device
// and inode here, the volume serial number and file index on Windows.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

enum class FileKind : uint8_t { Missing, Regular, Folder, Other };  // Other: a device, pipe or terminal

struct FileInfo {
  FileKind kind = FileKind::Missing;
  FileId id;
  uint64_t size = 0;
  int64_t mtime = 0;   // seconds since 1970
  unsigned mode = 0;   // the permission bits, where the system has them
  uint32_t owner = 0, group = 0;  // where the system has them
  bool exists() const { return kind != FileKind::Missing; }
  bool is_regular() const { return kind == FileKind::Regular; }
  bool is_folder() const { return kind == FileKind::Folder; }
};

// What stands at `path`, symbolic links followed (Missing when nothing, or
// when it cannot be asked).
FileInfo file_info(const std::string& path);
// What stands at `path` itself, a symbolic link not followed.
FileInfo entry_info(const std::string& path);
// The file an open stream reads or writes.
FileInfo stream_info(std::FILE* f);

// Whether this process may write the existing file `path`.
bool may_write(const std::string& path);

// The target of the symbolic link `path`, or false when it is none.
bool read_link(const std::string& path, std::string& target);

// Opens a file with an fopen mode; every file is opened in binary mode.
std::FILE* open_file(const std::string& path, const char* mode);

// Creates `path`, which must not exist yet, for writing ("w") or reading
// and writing ("w+"), with the owner (where this process may give it) and
// the mode of `like` when given; nullptr (errno set, EEXIST when the name
// is taken) when it cannot.
std::FILE* create_new_file(const std::string& path, const char* mode, const FileInfo* like = nullptr);

// Whether replace_file works while `to` is open (on Windows it does not:
// an open file's name cannot be given to another).
#ifdef _WIN32
constexpr bool kRenamesOverOpenFiles = false;
#else
constexpr bool kRenamesOverOpenFiles = true;
#endif

// Renames `from` over `to` in one step: a reader sees the old or the new
// file, never a mixture, and another hard link of `to` keeps the old one.
bool replace_file(const std::string& from, const std::string& to);

// Gives the file `from` the name `to` too, unless `to` exists (errno is then
// EEXIST); `from` keeps its name where the system has hard links.
bool add_name(const std::string& from, const std::string& to);

bool remove_file(const std::string& path);
// The same from a handler of a signal: no allocation, no lock.
void remove_file_now(const char* path);

// A number that tells this process's temporary files from another's.
unsigned long process_id();

// --- The disk-image lock -----------------------------------------------

enum class LockResult { Taken, Busy, NotSupported };

// One try at an exclusive lock on the whole open file, held until the
// stream is closed: another run trying meanwhile is told Busy.
LockResult try_lock(std::FILE* f);

// --- Memory -------------------------------------------------------------

size_t page_size();
// Zero-filled memory straight from the system, in pages, with a hint to use
// large pages (only a hint); nullptr when there is none.
void* map_memory(size_t bytes);
// Gives the pages of [p, p + bytes) back: reading them again is wrong.
// `p` and `bytes` are whole pages inside one mapping of `base`.
void release_memory(void* base, void* p, size_t bytes);
// Gives back the whole mapping of `bytes` at `base`, of which the first
// `released` bytes have gone back already.
void unmap_memory(void* base, size_t bytes, size_t released);

// Memory aligned to `alignment` (a power of two dividing `bytes`), from the
// heap, with the large-page hint; nullptr when there is none.
void* allocate_aligned(size_t alignment, size_t bytes);
void free_aligned(void* p);

// The path of a file: URI's (percent-decoded) path, and back: the same
// here; on Windows "/C:/dir/x.m65" is "C:\\dir\\x.m65".
std::string path_of_uri_path(std::string uri_path);
std::string uri_path_of(std::string_view path);

// A stream that takes whatever is written to it and keeps nothing;
// nullptr when none can be made.
std::FILE* open_discarding_stream();
// Hands the heap memory that is free again back to the system, as far as
// the allocator allows (a long-running process after a large piece of work).
void return_free_memory();

// --- The process ----------------------------------------------------------

// The set-up of a run of the program: no signal for a reader of the
// messages that has gone (the messages to it are lost, the files are still
// written); binary standard streams and UTF-8 on the console.  The arguments
// are given back as UTF-8 (on Windows as typed, whatever the code page).
struct Arguments {
  std::vector<std::string> words;
  std::vector<char*> pointers;  // into words, with a closing nullptr
  int count() const { return int(words.size()); }
  char** values() { return pointers.data(); }
};
Arguments start_process(int argc, char** argv);

// An interruption of the run (SIGINT, SIGTERM or SIGHUP here; Ctrl+C, Ctrl+Break
// or a closed console on Windows) first calls `cleanup` (which may only do
// what a signal handler may), then ends the run as it would have; one the
// run was started with ignored (as nohup does) stays ignored.
void on_interruption(void (*cleanup)());

}  // namespace tessik::platform
