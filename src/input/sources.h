// The source provider: every file the run reads (the main source, its
// includes, the binary includes) comes through it.  Each is read once per
// run and its bytes are kept, so later passes read the same text: a named
// pipe works as a source, and a file changed during the run cannot make the
// passes disagree.  Relative names are taken from the base folder (the
// working folder when none is set), and files can be given in memory, so
// tests and the fuzzer need neither a working folder of their own nor a
// file per input.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "input/lines.h"
#include "util/text.h"

namespace tessik {

constexpr size_t kSourcePadding = 32;

// The bytes of a file.  A large one is mapped from the system directly, so
// that its pages can go back while the scanner cuts it into lines
// (release_front): the file's bytes and its lines then never fill memory
// together.
class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(size_t size);
  TextBuffer(TextBuffer&& other) noexcept { swap(other); }
  TextBuffer& operator=(TextBuffer&& other) noexcept {
    swap(other);
    return *this;
  }
  ~TextBuffer();
  char* get() const { return data_; }
  // The first `bytes` bytes are no longer needed; the whole pages among
  // them may go back to the system (reading them is then wrong).
  void release_front(size_t bytes);

 private:
  void swap(TextBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(released_, other.released_);
  }
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t released_ = 0;  // bytes at the front already given back (mapped buffers)
};

// A file by its identity: the device and inode it has once links are
// followed, however its name was spelled.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The bytes of one file, followed by kSourcePadding zero bytes that a
// vector read past the last byte may touch.  A source file's bytes are
// there until the scanner first reads it: it then cuts them into `lines`,
// which every pass reads, and releases them.
struct SourceText {
  TextBuffer data;               // length + kSourcePadding bytes
  size_t length = 0;             // the file's own bytes
  bool read_failed = false;      // it opened, but reading it failed
  std::unique_ptr<SourceLines> lines;  // cut by the scanner's first read
  std::string_view text() const { return {data.get(), length}; }
  // Takes `bytes` and adds the padding.
  void assign(std::string_view bytes);
};

// Where a run finds its files (see SourceProvider).
struct RunFiles {
  std::string base_folder;
  std::vector<std::pair<std::string, std::string>> in_memory;  // name, content
};

class SourceProvider {
 public:
  // Whether a folder opens (to fail when read) or counts as not found.
  enum class Folders { NotFound, Open };

  void set_base_folder(std::string folder) { base_folder_ = std::move(folder); }
  // A file found under `name` (as the search forms it) before the disk.
  void add_file(const std::string& name, std::string content);

  // The path under which `name` is opened on disk.
  std::string on_disk(const std::string& name) const;

  // A source file: `name` as given, then each folder of `dirs` joined with
  // "/".  A folder is no source file.  The answer for a name is kept for the
  // run.  nullptr when the file is found nowhere.
  SourceText* find_source(const std::string& name, const std::vector<std::string>& dirs);
  // A binary file, by its name alone; nullptr when it cannot be opened.
  const SourceText* find_binary(const std::string& name);

  // Every regular file this run has read (sources, included and embedded
  // files, and what note_read adds), so that no output replaces one.
  void note_read(const std::string& name);
  bool has_read(const struct stat& st) const;

 private:
  SourceText* load(const std::string& path, Folders folders);
  void note_identity(const struct stat& st);
  std::string base_folder_;
  std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> memory_;
  std::vector<std::unique_ptr<SourceText>> loaded_;
  std::vector<FileIdentity> files_read_;
  std::unordered_map<std::string, SourceText*, NameHash, std::equal_to<>> sources_;
  std::unordered_map<std::string, const SourceText*, NameHash, std::equal_to<>> binaries_;
};

}  // namespace tessik
