// The source provider: every file the run reads (the main source, its
// includes, the binary includes) comes through it.  Each is read once per
// run and its bytes are kept, so later passes read the same text: a named
// pipe works as a source, and a file changed during the run cannot make the
// passes disagree.  Relative names are taken from the base folder (the
// working folder when none is set), and files can be given in memory, so
// tests and the fuzzer need neither a working folder of their own nor a
// file per input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "input/lines.h"
#include "platform/platform.h"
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

// A file by its identity once links are followed, however its name was
// spelled.
using FileIdentity = platform::FileId;

// The bytes of one file, followed by kSourcePadding zero bytes that a
// vector read past the last byte may touch.  A source file's bytes are
// there until the scanner first reads it: it then cuts them into `lines`,
// which every pass reads, and releases them.
struct SourceText {
  TextBuffer data;               // length + kSourcePadding bytes
  size_t length = 0;             // the file's own bytes
  bool read_failed = false;      // it opened, but reading it failed
  bool too_large = false;        // it holds more than the file limit (only that much was read)
  std::unique_ptr<SourceLines> lines;  // cut by the scanner's first read
  size_t cut_length = 0;         // the file's own bytes, once they are cut into lines
  std::string name;              // the name the run asked for it by
  std::string path;              // where it was found (the name, or a search folder joined to it)
  int64_t mtime = 0;             // its modification time (0 for a file given in memory)
  std::string_view text() const { return {data.get(), length}; }
  // The file's size in bytes, before and after it is cut into lines.
  size_t file_size() const { return lines ? cut_length : length; }
  // Takes `bytes` and adds the padding.
  void assign(std::string_view bytes);
};

// A line of a source file: the file (nullptr for none) and its number.
struct SourcePlace {
  const SourceText* file = nullptr;
  int line = 0;
};

// Whether a file the run opened holds source text or embedded bytes.
enum class FileRole : uint8_t { Source, Binary };

// A file the run opened, as the provider found it.
struct OpenedFile {
  const SourceText* text = nullptr;
  FileRole role = FileRole::Source;
};

// The most a file the run reads (a source, an included or an embedded
// file) may hold: far above any real program, and a pipe that never ends,
// or a file that keeps growing, stops there.
constexpr size_t kMaxFileSize = size_t(256) << 20;

// Reads the whole stream into `text`, followed by the padding, but no more
// than `limit` bytes: a stream that holds more sets `too_large`, and what
// is kept stays within the limit and one read step.  False when a read
// fails (a failing read must not pass for a shorter file).
bool read_stream(std::FILE* f, SourceText& text, size_t limit);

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
  void set_file_limit(size_t bytes) { file_limit_ = bytes; }
  size_t file_limit() const { return file_limit_; }
  // A file found under `name` (as the search forms it) before the disk.
  void add_file(const std::string& name, std::string content);

  // A text that stands for the file at `path` (an absolute path), in place
  // of what the disk holds: an editor's unsaved text.  Any name the search
  // forms that leads to that path reads it.
  void overlay_file(const std::string& path, std::shared_ptr<const std::string> content);

  // Where a file the provider found lies: absolute, without "." and ".." steps.
  std::string full_path(const SourceText& text) const;

  // The path under which `name` is opened on disk.
  std::string on_disk(const std::string& name) const;

  // A source file: `name` as given, then each folder of `dirs` joined with
  // "/".  A folder is no source file.  The answer for a name is kept for the
  // run.  nullptr when the file is found nowhere.
  SourceText* find_source(const std::string& name, const std::vector<std::string>& dirs);
  // A binary file: `name` as given, then each folder of `dirs` joined with
  // "/".  The name as given is taken even when it is a folder (which then
  // fails to read); in the folders a folder is passed over.  nullptr when
  // it is found nowhere.
  const SourceText* find_binary(const std::string& name, const std::vector<std::string>& dirs = {});

  // Every file found so far, sources and binaries, each once, in the order
  // they were first opened.
  const std::vector<OpenedFile>& opened() const { return opened_; }

  // Every regular file this run has read (sources, included and embedded
  // files, and what note_read adds), so that no output replaces one.
  void note_read(const std::string& name);
  bool has_read(const platform::FileInfo& file) const;

 private:
  SourceText* load(const std::string& path, Folders folders);
  // The first of `name` and `name` under each of `dirs` that loads.
  SourceText* search(const std::string& name, const std::vector<std::string>& dirs, Folders as_given);
  void note_identity(const platform::FileInfo& file);
  std::string base_folder_;
  size_t file_limit_ = kMaxFileSize;
  std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> memory_;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> overlays_;  // by normal absolute path
  std::vector<std::unique_ptr<SourceText>> loaded_;
  std::vector<FileIdentity> files_read_;
  std::vector<OpenedFile> opened_;
  std::unordered_map<std::string, SourceText*, NameHash, std::equal_to<>> sources_;
  std::unordered_map<std::string, const SourceText*, NameHash, std::equal_to<>> binaries_;
};

}  // namespace tessik
