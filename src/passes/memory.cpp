// The knowledge that outlives a pass: the forward-reference table, and the
// pass-start and restart parts of the pass memory.
#include "passes/memory.h"

#include <algorithm>

namespace tessik {

void start_pass_memory(PassMemory& memory, PassKind kind) {
  memory.next_slot = 0;
  memory.current_slot = 0;
  memory.next_sized = 0;
  if (kind != PassKind::Emitting) memory.instruction_sizes.clear();
  if (kind == PassKind::Emitting) memory.guesses_at_emitting = memory.guessed.size();
}

// A restart recycles Symbol records, so nothing may point at them after it.
void restart_pass_memory(PassMemory& memory) {
  memory.guessed.clear();
  memory.adopted_placeholders.clear();
  // The next passes count their guesses afresh.
  memory.guesses_when_given_up = SIZE_MAX;
}

size_t ForwardRefTable::probe(std::string_view name, uint64_t hash) const {
  size_t mask = slots_.size() - 1;
  uint32_t tag = uint32_t(hash);
  for (size_t i = tag & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.record == kFree) return i;
    if (slot.record != kRemoved && slot.tag == tag && same_name(records_[slot.record - 1].name, name)) return i;
  }
}

ForwardRef* ForwardRefTable::find(std::string_view name, uint64_t hash) const {
  if (count_ == 0) return nullptr;
  const Slot& slot = slots_[probe(name, hash)];
  // Records are handed out for changing: only the table itself is const here.
  return slot.record == kFree ? nullptr : const_cast<ForwardRef*>(&records_[slot.record - 1]);
}

ForwardRef* ForwardRefTable::insert(std::string_view name) {
  uint64_t hash = hash_name(name);
  if ((used_slots_ + 1) * 4 > slots_.size() * 3) rebuild(std::max<size_t>(64, (count_ + 1) * 4));
  size_t i = probe(name, hash);
  if (slots_[i].record != kFree) return &records_[slots_[i].record - 1];
  uint32_t index;
  if (unused_.empty()) {
    index = uint32_t(records_.size());
    records_.emplace_back();
  } else {
    index = unused_.back();
    unused_.pop_back();
  }
  ForwardRef& ref = records_[index];
  ref.name.assign(name);
  ref.zero_page = false;
  slots_[i] = Slot{uint32_t(hash), index + 1};
  ++count_;
  ++used_slots_;
  return &ref;
}

void ForwardRefTable::erase(ForwardRef* ref) {
  // The record's own slot is the one a lookup of its name arrives at.
  size_t i = probe(ref->name, hash_name(ref->name));
  unused_.push_back(slots_[i].record - 1);
  slots_[i].record = kRemoved;
  --count_;
}

void ForwardRefTable::rebuild(size_t slot_count) {
  size_t size = 64;
  while (size < slot_count) size *= 2;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot{});
  used_slots_ = count_;
  size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.record == kFree || slot.record == kRemoved) continue;
    size_t i = slot.tag & mask;
    while (slots_[i].record != kFree) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace tessik
