// The source provider: files read once per run, from the disk or memory.
#include "input/sources.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace tessik {

namespace {

// Reads the whole stream; false when a read fails (a failing read must not
// pass for a shorter file).
bool read_all(std::FILE* f, std::string& out) {
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return !std::ferror(f);
}

std::unique_ptr<SourceText> make_text(std::string bytes) {
  auto text = std::make_unique<SourceText>();
  text->length = bytes.size();
  text->bytes = std::move(bytes);
  text->bytes.append(kSourcePadding, '\0');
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

}  // namespace

void SourceProvider::add_file(const std::string& name, std::string content) {
  memory_[name] = std::move(content);
}

std::string SourceProvider::on_disk(const std::string& name) const {
  if (base_folder_.empty() || name.empty() || name[0] == '/') return name;
  return base_folder_ + "/" + name;
}

const SourceText* SourceProvider::load(const std::string& path, Folders folders) {
  auto in_memory = memory_.find(path);
  if (in_memory != memory_.end()) {
    loaded_.push_back(make_text(in_memory->second));
    return loaded_.back().get();
  }
  std::FILE* f = open_file(on_disk(path), folders);
  if (!f) return nullptr;
  std::string bytes;
  bool ok = read_all(f, bytes);
  std::fclose(f);
  loaded_.push_back(make_text(std::move(bytes)));
  loaded_.back()->read_failed = !ok;
  return loaded_.back().get();
}

const SourceText* SourceProvider::find_source(const std::string& name, const std::vector<std::string>& dirs) {
  auto known = sources_.find(name);
  if (known != sources_.end()) return known->second;
  const SourceText* text = load(name, Folders::NotFound);
  // Folders are joined with "/" on this system; one that already ends with
  // it gives two in a row, which the system accepts.  The joined name has no
  // length limit of its own: one the system refuses is simply not found.
  std::string joined;
  for (size_t i = 0; !text && i < dirs.size(); ++i) {
    joined.assign(dirs[i]).append("/").append(name);
    text = load(joined, Folders::NotFound);
  }
  if (text) sources_.emplace(name, text);
  return text;
}

const SourceText* SourceProvider::find_binary(const std::string& name) {
  auto known = binaries_.find(name);
  if (known != binaries_.end()) return known->second;
  const SourceText* text = load(name, Folders::Open);
  if (text) binaries_.emplace(name, text);
  return text;
}

}  // namespace tessik
