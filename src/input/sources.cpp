// The source provider: files read once per run, from the disk or memory.
#include "input/sources.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
  struct stat st;
  bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  const size_t most = limit + kStep;  // room to see that a stream holds more
  size_t capacity = regular ? std::min(size_t(st.st_size), limit) + kStep : kStep;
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
  std::FILE* f = std::fopen(path.c_str(), "rb");
  struct stat st;
  if (f && folders == SourceProvider::Folders::NotFound && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// Buffers from this size on are mapped from the system, page by page.
constexpr size_t kMappedSize = size_t(1) << 20;

size_t page_size() { return size_t(sysconf(_SC_PAGESIZE)); }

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
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // The read that follows writes every page: a few faults of 2 MB pages
  // instead of one per 4 KB (only a hint).
  static_cast<void>(madvise(p, size, MADV_HUGEPAGE));
#endif
  data_ = static_cast<char*>(p);
}

TextBuffer::~TextBuffer() {
  if (!data_) return;
  if (size_ < kMappedSize)
    ::operator delete(data_);
  else
    munmap(data_ + released_, size_ - released_);
}

void TextBuffer::release_front(size_t bytes) {
  if (size_ < kMappedSize) return;
  size_t end = std::min(bytes, size_) / page_size() * page_size();
  if (end <= released_) return;
  munmap(data_ + released_, end - released_);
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
  if (base_folder_.empty() || name.empty() || name[0] == '/') return name;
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
  struct stat st;
  auto text = std::make_unique<SourceText>();
  if (fstat(fileno(f), &st) == 0) {
    note_identity(st);
    text->mtime = int64_t(st.st_mtime);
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
void SourceProvider::note_identity(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  FileIdentity id{st.st_dev, st.st_ino};
  if (std::find(files_read_.begin(), files_read_.end(), id) == files_read_.end()) files_read_.push_back(id);
}

void SourceProvider::note_read(const std::string& name) {
  struct stat st;
  if (stat(on_disk(name).c_str(), &st) == 0) note_identity(st);
}

bool SourceProvider::has_read(const struct stat& st) const {
  return S_ISREG(st.st_mode) &&
         std::find(files_read_.begin(), files_read_.end(), FileIdentity{st.st_dev, st.st_ino}) != files_read_.end();
}

}  // namespace tessik
