// Byte emission into the memory snapshot, and the trace line.
#include <cstdio>
#include <cstring>

#include "context.h"

namespace tessik {

void TraceLine::append(const char* s) {
  // The line holds 255 characters; anything beyond is cut.
  while (*s && length < sizeof text - 1) text[length++] = *s++;
  // At most 255 characters precede this terminator, so it fits even when the text was cut.
  text[length] = 0;
}

void TraceLine::pad_to(size_t width) {
  // Leaves the last cell for the terminator. A line already at or past the width keeps its text.
  if (width > sizeof text - 1) width = sizeof text - 1;
  while (length < width) text[length++] = ' ';
  text[length] = 0;
}

namespace {

[[gnu::noinline]] void warn_overwrite(Context& ctx, uint16_t address) {
  warnf(ctx, "Address %.4x over-written", address);
}

}  // namespace

void store_bytes(Context& ctx, const uint8_t* data, size_t count) {
  PassState& pass = ctx.pass;
  if (pass.verbose) {
    // Each byte needs its own trace column, which put_byte appends.
    for (size_t i = 0; i < count; ++i) put_byte(ctx, data[i]);
    return;
  }
  // put_byte without the trace: the emitting pass's usual case.
  if (!pass.opt_obj) {
    // Nothing is stored or marked, yet later addresses still move on. The sum wraps at 16 bits:
    // $FFFE plus 4 gives $0002.
    pass.location_counter = uint16_t(pass.location_counter + count);
    return;
  }
  MemorySnapshot& memory = *ctx.memory;
  for (size_t i = 0; i < count; ++i) {
    uint16_t address = pass.location_counter;
    memory.target_memory[address] = data[i];
    // Tested before mark() below, or every byte would count as over-written. The new byte is
    // already in place, so the last store wins.
    if (memory.is_written(address)) [[unlikely]] {
      warn_overwrite(ctx, address);
    } else {
      ++pass.bytes_written;
      // Looks at the mark of the address below, so in a fresh ascending block stored at $2000 only
      // $2000 can become a run opener: $2001 finds $2000 marked.
      memory.record_first_store(address);
    }
    memory.mark(address);
    pass.location_counter = uint16_t(address + 1);
  }
}

void put_byte(Context& ctx, uint8_t b) {
  PassState& pass = ctx.pass;
  if (pass.verbose) {
    static const char kHex[] = "0123456789ABCDEF";
    const char column[4] = {kHex[b >> 4], kHex[b & 15], ' ', 0};
    // With object output off, three blanks take the place of the two digits and the space.
    ctx.trace.append(pass.opt_obj ? column : "   ");
  }
  if (pass.opt_obj) {
    MemorySnapshot& memory = *ctx.memory;
    uint16_t address = pass.location_counter;
    memory.target_memory[address] = b;
    if (memory.is_written(address)) {
      warn_overwrite(ctx, address);
    } else {
      ++pass.bytes_written;
      memory.record_first_store(address);
    }
    memory.mark(address);
  }
  // Advances with or without a store, and $FFFF wraps to 0.
  pass.location_counter = uint16_t(pass.location_counter + 1);
}

void trace_address(Context& ctx) {
  if (!ctx.pass.origin_set) {
    ctx.trace.append("      ");
    return;
  }
  char prefix[16];
  // The low byte comes first: a counter of $1234 prints as 34:12.
  std::snprintf(prefix, sizeof prefix, "%.2X:%.2X  ", ctx.pass.location_counter & 0xFF,
                ctx.pass.location_counter >> 8);
  ctx.trace.append(prefix);
}

}  // namespace tessik
