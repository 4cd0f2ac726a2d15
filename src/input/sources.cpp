// The source provider: files read once per run, from the disk or memory.
#include "input/sources.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <memory>
#include <new>

namespace tessik {

// A regular file is read straight into storage of its size.  A pipe (or a
// file that grows while it is read) moves once into storage of the limit
// and one step: a large buffer is mapped page by page as it is written, so
// what is kept is what was read, and it never grows past the limit.
bool read_stream(std::FILE* f, SourceText& text, size_t limit) {
  constexpr size_t kStep = 65536;
  const platform::FileInfo file = platform::stream_info(f);
  const size_t most = limit + kStep;  // room to see that a stream holds more
  size_t capacity = file.is_regular() ? std::min(size_t(file.size), limit) + kStep : kStep;
  TextBuffer data(capacity + kSourcePadding);  // not cleared: it is read over
  size_t length = 0;
  for (;;) {
    if (capacity - length < kStep && capacity < most) {
      TextBuffer larger(most + kSourcePadding);
      std::memcpy(larger.get(), data.get(), length);
      data = std::move(larger);
      capacity = most;
    }
    size_t n = std::fread(data.get() + length, 1, std::min(capacity, limit + 1) - length, f);
    length += n;
    if (n == 0 || length > limit) break;
  }
  text.too_large = length > limit;
  length = std::min(length, limit);
  std::memset(data.get() + length, 0, kSourcePadding);
  text.data = std::move(data);
  text.length = length;
  return !std::ferror(f);
}

namespace {

std::unique_ptr<SourceText> make_text(std::string_view bytes) {
  auto text = std::make_unique<SourceText>();
  text->assign(bytes);
  return text;
}

// Opens a file for reading.  A folder opens on this system, but every read
// of it fails; for a source it counts as not found, so the search goes on.
std::FILE* open_file(const std::string& path, SourceProvider::Folders folders) {
  std::FILE* f = platform::open_file(path, "rb");
  if (f && folders == SourceProvider::Folders::NotFound && platform::stream_info(f).is_folder()) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// Buffers from this size on are mapped from the system, page by page.
constexpr size_t kMappedSize = size_t(1) << 20;

// The one spelling of a path: absolute (from the working folder) and
// without "." and ".." steps.
std::string normal_path(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace

TextBuffer::TextBuffer(size_t size) : size_(size) {
  if (size < kMappedSize) {
    data_ = static_cast<char*>(::operator new(size));
    return;
  }
  // The read that follows writes every page: a few faults of 2 MB pages
  // instead of one per 4 KB where the system gives them.
  void* p = platform::map_memory(size);
  if (!p) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
}

TextBuffer::~TextBuffer() {
  if (!data_) return;
  if (size_ < kMappedSize)
    ::operator delete(data_);
  else
    platform::unmap_memory(data_, size_, released_);
}

void TextBuffer::release_front(size_t bytes) {
  if (size_ < kMappedSize) return;
  const size_t page = platform::page_size();
  size_t end = std::min(bytes, size_) / page * page;
  if (end <= released_) return;
  platform::release_memory(data_, data_ + released_, end - released_);
  released_ = end;
}

void SourceText::assign(std::string_view bytes) {
  data = TextBuffer(bytes.size() + kSourcePadding);
  std::memcpy(data.get(), bytes.data(), bytes.size());
  std::memset(data.get() + bytes.size(), 0, kSourcePadding);
  length = bytes.size();
}

void SourceProvider::add_file(const std::string& name, std::string content) {
  memory_[name] = std::move(content);
}

std::string SourceProvider::on_disk(const std::string& name) const {
  if (base_folder_.empty() || name.empty() || platform::is_absolute(name)) return name;
  return base_folder_ + "/" + name;
}

std::string SourceProvider::full_path(const SourceText& text) const { return normal_path(on_disk(text.path)); }

void SourceProvider::overlay_file(const std::string& path, std::shared_ptr<const std::string> content) {
  overlays_[normal_path(path)] = std::move(content);
}

SourceText* SourceProvider::load(const std::string& path, Folders folders) {
  auto in_memory = memory_.find(path);
  if (in_memory != memory_.end()) {
    loaded_.push_back(make_text(in_memory->second));
    return loaded_.back().get();
  }
  if (!overlays_.empty()) {
    auto overlay = overlays_.find(normal_path(on_disk(path)));
    if (overlay != overlays_.end()) {
      loaded_.push_back(make_text(*overlay->second));
      return loaded_.back().get();
    }
  }
  std::FILE* f = open_file(on_disk(path), folders);
  if (!f) return nullptr;
  auto text = std::make_unique<SourceText>();
  const platform::FileInfo file = platform::stream_info(f);
  if (file.exists()) {
    note_identity(file);
    text->mtime = file.mtime;
  }
  text->read_failed = !read_stream(f, *text, file_limit_);
  std::fclose(f);
  loaded_.push_back(std::move(text));
  return loaded_.back().get();
}

// Folders are joined with "/" on this system; one that already ends with
// it gives two in a row, which the system accepts.  The joined name has no
// length limit of its own: one the system refuses is simply not found.
SourceText* SourceProvider::search(const std::string& name, const std::vector<std::string>& dirs,
                                   Folders as_given) {
  SourceText* text = load(name, as_given);
  std::string joined = name;
  for (size_t i = 0; !text && i < dirs.size(); ++i) {
    joined.assign(dirs[i]).append("/").append(name);
    text = load(joined, Folders::NotFound);
  }
  if (!text) return nullptr;
  text->name = name;
  text->path = joined;  // the name itself when it was found as given
  return text;
}

SourceText* SourceProvider::find_source(const std::string& name, const std::vector<std::string>& dirs) {
  auto known = sources_.find(name);
  if (known != sources_.end()) return known->second;
  SourceText* text = search(name, dirs, Folders::NotFound);
  if (!text) return nullptr;
  sources_.emplace(name, text);
  opened_.push_back({text, FileRole::Source});
  return text;
}

const SourceText* SourceProvider::find_binary(const std::string& name, const std::vector<std::string>& dirs) {
  auto known = binaries_.find(name);
  if (known != binaries_.end()) return known->second;
  const SourceText* text = search(name, dirs, Folders::Open);
  if (!text) return nullptr;
  binaries_.emplace(name, text);
  opened_.push_back({text, FileRole::Binary});
  return text;
}

// A device or pipe cannot be overwritten by an output: only regular files
// are noted, each once.
void SourceProvider::note_identity(const platform::FileInfo& file) {
  if (!file.is_regular()) return;
  if (std::find(files_read_.begin(), files_read_.end(), file.id) == files_read_.end()) files_read_.push_back(file.id);
}

void SourceProvider::note_read(const std::string& name) { note_identity(platform::file_info(on_disk(name))); }

bool SourceProvider::has_read(const platform::FileInfo& file) const {
  return file.is_regular() && std::find(files_read_.begin(), files_read_.end(), file.id) != files_read_.end();
}

}  // namespace tessik
