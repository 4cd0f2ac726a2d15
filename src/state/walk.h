// The walk over an Atari800 state template: its sections are followed in
// the order in which the emulator writes them, from the header to the
// program counter after the memory section, to find the 64 KB memory image.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessik {

struct Context;

// The decompressed template as far as it has been read, from its first byte.
class TemplateBytes {
 public:
  explicit TemplateBytes(gzFile in) : in_(in) {}
  // Reads on until the first `end` bytes are held; false when the template
  // ends (or its stream breaks) before that.
  bool reach(size_t end);
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  gzFile in_;
  std::vector<uint8_t> bytes_;
  bool ended_ = false;
};

enum class TemplateLayout {
  FOUND,
  UNKNOWN_VERSION,  // a version byte outside 2 to 8
  AMBIGUOUS,        // more than one layout of its version fits, with different images
  NO_LAYOUT,        // no layout of its version fits
};

// Walks the template whose 10-byte header `bytes` holds, as far as the
// program counter.  On FOUND, `memory_image` is the image's offset and
// `bytes` holds every byte up to the program counter, with the few fields
// that are written back differently already rewritten (a machine code
// outside the table, and in versions 2 and 3 the machine flag and negative
// zeros).  The machine-type warning goes to ctx.err.  A template that ends
// inside its sections prints "Error updating state file.\n" and throws
// FatalError(-1).
TemplateLayout walk_state_template(Context& ctx, TemplateBytes& bytes, size_t& memory_image);

// Prints "Error updating state file.\n" and ends the run with status -1.
[[noreturn]] void fail_state_update(Context& ctx);

}  // namespace tessik
