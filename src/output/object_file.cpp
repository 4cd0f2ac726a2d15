// The writers of the binary load file and the raw memory image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "context.h"

namespace tessik {

namespace {

bool is_symlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Where the object goes.  A new or ordinary file is written under a
// temporary name beside it and renamed over it only when complete, so a
// failed write never leaves a truncated object where a good one was.  What a
// rename would break is written in place, as a plain create-or-replace
// would: a device or pipe (such as /dev/null), a file with several links, a
// dangling symbolic link, and any file whose folder takes no new files.  A
// symbolic link to a file stays a link: the file it names is replaced.
struct ObjectOutput {
  Context& ctx;
  std::string target;  // the name the temporary file is renamed to
  std::string temp;    // empty when writing in place
  std::FILE* file = nullptr;

  ObjectOutput(Context& c, const std::string& name) : ctx(c), target(name) {
    struct stat st;
    bool exists = stat(name.c_str(), &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || access(name.c_str(), W_OK) != 0)) fail_open();
    bool replaceable = exists ? S_ISREG(st.st_mode) && st.st_nlink == 1 : !is_symlink(name);
    if (replaceable) open_temp(exists ? &st : nullptr);
    if (!file) file = std::fopen(name.c_str(), "wb");
    if (!file) fail_open();
  }

  ~ObjectOutput() {
    if (!file) return;  // committed
    std::fclose(file);  // an error unwound past us
    if (!temp.empty()) std::remove(temp.c_str());
  }

  ObjectOutput(const ObjectOutput&) = delete;
  ObjectOutput& operator=(const ObjectOutput&) = delete;

  // The temporary file gets the mode the object would have: that of the
  // file it replaces, or 0666 less the umask for a new one.
  void open_temp(const struct stat* existing) {
    if (existing && is_symlink(target)) {
      char* real = realpath(target.c_str(), nullptr);
      if (!real) return;
      target = real;
      std::free(real);
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      std::string name = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
      int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return;
      }
      if (existing) static_cast<void>(fchmod(fd, existing->st_mode & 07777));
      file = fdopen(fd, "wb");
      if (!file) {
        close(fd);
        unlink(name.c_str());
        return;
      }
      temp = std::move(name);
      return;
    }
  }

  void write(const void* data, size_t length) {
    if (length && std::fwrite(data, 1, length, file) != length) fail_write();
  }

  void commit() {
    std::FILE* f = file;
    file = nullptr;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (ok && (temp.empty() || std::rename(temp.c_str(), target.c_str()) == 0)) return;
    if (!temp.empty()) std::remove(temp.c_str());
    fail_write();
  }

  [[noreturn]] void fail_open() { fatal_error(ctx, "Cannot open file for writing."); }
  [[noreturn]] void fail_write() { fatal_error(ctx, "Cannot write object file."); }
};

void write_block(ObjectOutput& out, const MemorySnapshot& memory, uint32_t start, uint32_t length) {
  uint32_t end = start + length - 1;
  uint8_t header[4] = {uint8_t(start), uint8_t(start >> 8), uint8_t(end), uint8_t(end >> 8)};
  out.write(header, sizeof header);
  out.write(&memory.target_memory[start], length);
}

}  // namespace

void write_binary_file(Context& ctx, const std::string& name) {
  ObjectOutput out(ctx, name);
  static const uint8_t kMagic[2] = {0xFF, 0xFF};
  out.write(kMagic, 2);
  const MemorySnapshot& memory = *ctx.memory;
  uint32_t start = 0, length = 0;
  for (uint32_t a = 0; a <= 0x10000; ++a) {
    if (a < 0x10000 && memory.is_written(a)) {
      if (length++ == 0) start = a;
    } else if (length) {
      write_block(out, memory, start, length);
      std::fprintf(ctx.err, "    Block: %.4x-%.4x (%d bytes)\n", start, start + length - 1,
                   int(length));
      length = 0;
    }
  }
  out.commit();
  std::fprintf(ctx.err, "\nCompiled to binary file '%s'\n", name.c_str());
}

void write_raw_image(Context& ctx, const std::string& name, uint8_t fill) {
  ObjectOutput out(ctx, name);
  MemorySnapshot& memory = *ctx.memory;
  int first = -1, last = -1;
  for (uint32_t a = 0; a < 0x10000; ++a) {
    if (memory.is_written(a)) {
      if (first < 0) first = int(a);
      last = int(a);
    } else {
      memory.target_memory[a] = fill;
    }
  }
  if (first < 0) {
    out.commit();  // the file is created and stays empty
    std::fprintf(ctx.err, "No image written\n");
    return;
  }
  if (fill != 0xFF) std::fprintf(ctx.err, "  Using $%.2x as fill byte\n", fill);
  std::fprintf(ctx.err, "Writing raw binary image:\n");
  std::fprintf(ctx.err, "  %.4x-%.4x\n", first, last);
  out.write(&memory.target_memory[size_t(first)], size_t(last - first + 1));
  out.commit();
  std::fprintf(ctx.err, "\nCompiled to binary file '%s'\n", name.c_str());
}

}  // namespace tessik
