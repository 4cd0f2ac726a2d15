// The writers of the binary load file and the raw memory image.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "context.h"
#include "output/placement.h"

namespace tessik {

namespace {

// The object file being written, through a temporary file where it can be
// (see place_output).
struct ObjectOutput {
  Context& ctx;
  PlacedOutput placed;
  std::FILE* file = nullptr;

  ObjectOutput(Context& c, const std::string& shown_name) : ctx(c) {
    std::string name = ctx.sources.on_disk(shown_name);
    int fd = -1;
    if (!placed.place(name, fd)) fail_open();
    if (fd >= 0 && !(file = fdopen(fd, "wb"))) {
      close(fd);
      placed.write_in_place();
    }
    if (!file) file = std::fopen(name.c_str(), "wb");
    if (!file) fail_open();
  }

  ~ObjectOutput() {
    if (file) std::fclose(file);  // an error unwound past us
  }

  ObjectOutput(const ObjectOutput&) = delete;
  ObjectOutput& operator=(const ObjectOutput&) = delete;

  void write(const void* data, size_t length) {
    if (length && std::fwrite(data, 1, length, file) != length) fail_write();
  }

  void commit() {
    std::FILE* f = file;
    file = nullptr;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !placed.commit()) fail_write();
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
      say(ctx, "    Block: %.4x-%.4x (%d bytes)\n", start, start + length - 1,
                   int(length));
      length = 0;
    }
  }
  out.commit();
  say(ctx, "\nCompiled to binary file '%s'\n", name.c_str());
}

// The snapshot is only read: addresses never written take the fill byte in
// the image, not in the snapshot.
void write_raw_image(Context& ctx, const std::string& name, uint8_t fill) {
  ObjectOutput out(ctx, name);
  const MemorySnapshot& memory = *ctx.memory;
  int first = -1, last = -1;
  for (uint32_t a = 0; a < 0x10000; ++a) {
    if (memory.is_written(a)) {
      if (first < 0) first = int(a);
      last = int(a);
    }
  }
  if (first < 0) {
    out.commit();  // the file is created and stays empty
    say(ctx, "No image written\n");
    return;
  }
  if (fill != 0xFF) say(ctx, "  Using $%.2x as fill byte\n", fill);
  say(ctx, "Writing raw binary image:\n");
  say(ctx, "  %.4x-%.4x\n", first, last);
  std::vector<uint8_t> image(memory.target_memory.begin() + first, memory.target_memory.begin() + last + 1);
  for (int a = first; a <= last; ++a)
    if (!memory.is_written(uint32_t(a))) image[size_t(a - first)] = fill;
  out.write(image.data(), image.size());
  out.commit();
  say(ctx, "\nCompiled to binary file '%s'\n", name.c_str());
}

}  // namespace tessik
