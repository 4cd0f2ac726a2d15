// The segments of the binary load file, in address or in source order, and
// the check of the INIT vector against the order the file loads them in.
//
// A segment is a maximal run of written addresses, in either order: the
// order changes where a segment stands in the file, never what it holds.
// In source order a segment's place is that of the earliest first store into
// any of its bytes, so a run that a later statement extended or joined keeps
// the place of its oldest part.
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "context.h"

namespace tessik {

namespace {

constexpr uint32_t INIT_VECTOR = 0x02E2;  // INITAD: called after each segment that sets it

// The first address at or after `a` whose written mark is `written`, or
// 0x10000 for none: 64 marks at a time, so the unwritten stretches of an
// image (most of it) cost a few steps.  The map holds the mark of the
// lowest address of a byte in its top bit, so 8 bytes read big-endian give
// 64 addresses from the top bit down.
uint32_t next_marked(const MemorySnapshot& memory, uint32_t a, bool written) {
  for (; a < 0x10000; a = (a & ~63u) + 64) {
    const uint8_t* bytes = &memory.written_map[(a >> 6) << 3];
    uint64_t marks = 0;
    for (int i = 0; i < 8; ++i) marks = marks << 8 | bytes[i];
    if (!written) marks = ~marks;
    marks &= ~uint64_t(0) >> (a & 63);  // the addresses from a on
    if (marks) return (a & ~63u) + uint32_t(__builtin_clzll(marks));
  }
  return 0x10000;
}

std::vector<Segment> address_order(const MemorySnapshot& memory) {
  std::vector<Segment> segments;
  for (uint32_t start = next_marked(memory, 0, true); start < 0x10000;) {
    uint32_t end = next_marked(memory, start, false);
    segments.push_back({start, end - start});
    start = next_marked(memory, end, true);
  }
  return segments;
}

// The index of the segment (of segments in address order) that holds
// address a; segments.size() when none does.
size_t segment_holding(const std::vector<Segment>& by_address, uint32_t a) {
  auto after = std::upper_bound(by_address.begin(), by_address.end(), a,
                                [](uint32_t x, const Segment& s) { return x < s.start; });
  if (after == by_address.begin() || a >= after[-1].start + after[-1].length)
    return by_address.size();
  return size_t(after - by_address.begin()) - 1;
}

// Each segment's key is the place of its earliest first store among the
// recorded run openers.  A segment without one (the order was not kept)
// follows the others in address order.
void sort_by_first_store(const MemorySnapshot& memory, std::vector<Segment>& segments) {
  std::vector<size_t> key(segments.size(), SIZE_MAX);
  for (size_t i = 0; i < memory.run_openers.size(); ++i) {
    size_t s = segment_holding(segments, memory.run_openers[i]);
    if (s < segments.size()) key[s] = std::min(key[s], i);
  }
  std::vector<size_t> order(segments.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
  std::vector<Segment> sorted;
  sorted.reserve(segments.size());
  for (size_t i : order) sorted.push_back(segments[i]);
  segments = std::move(sorted);
}

// The place in the file of the segment that holds address a.
size_t place_in_file(const std::vector<Segment>& segments, uint32_t a) {
  for (size_t i = 0; i < segments.size(); ++i)
    if (a >= segments[i].start && a < segments[i].start + segments[i].length) return i;
  return segments.size();
}

}  // namespace

std::vector<Segment> file_segments(const MemorySnapshot& memory, SegmentOrder order) {
  std::vector<Segment> segments = address_order(memory);
  if (order == SegmentOrder::Source) sort_by_first_store(memory, segments);
  return segments;
}

// A routine outside the file (in ROM, or loaded by something else) is no
// concern of the file's order, and neither is a vector of which only one
// byte is written.
void warn_if_init_loads_late(Context& ctx) {
  const MemorySnapshot& memory = *ctx.memory;
  if (!memory.is_written(INIT_VECTOR) || !memory.is_written(INIT_VECTOR + 1)) return;
  uint16_t routine = uint16_t(memory.target_memory[INIT_VECTOR] |
                              memory.target_memory[INIT_VECTOR + 1] << 8);
  if (!memory.is_written(routine)) return;
  SegmentOrder order = ctx.settings.segment_order;
  std::vector<Segment> segments = file_segments(memory, order);
  if (place_in_file(segments, routine) <= place_in_file(segments, INIT_VECTOR)) return;
  warnf(ctx, "INIT routine at %.4x is loaded after the INIT vector that calls it (%.4x)%s",
                routine, INIT_VECTOR,
                order == SegmentOrder::Address
                    ? "; --segment-order=source writes the segments in source order"
                    : "; store the routine before the vector");
}

}  // namespace tessik
