// The signal handler sees only what lies outside every run: a fixed table of
// names, filled before each temporary file is made, so that the handler
// needs no allocation and no lock (it removes files and ends the run by
// the calls a signal handler may make).  This table is the one state the
// runs of a process share.
#include "util/temporary_files.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace tessik {

namespace {

// A slot is free, claimed by a run that is copying a name into it, or
// armed: its name is complete and the handler removes the file.
enum SlotState : int { kFree, kClaimed, kArmed };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

// Outputs are written one after another, so a run holds one or two
// temporary files at a time; the rest is room for runs in other threads.
constexpr int kSlots = 16;
Slot slots[kSlots];

void remove_temporaries() {
  for (Slot& slot : slots)
    if (slot.state.load() == kArmed) platform::remove_file_now(slot.path);
}

}  // namespace

int note_temporary(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(slots[i].path, path, length + 1);
    slots[i].state.store(kArmed);
    return i;
  }
  return -1;
}

void forget_temporary(int handle) {
  if (handle >= 0 && handle < kSlots) slots[handle].state.store(kFree);
}

void remove_temporaries_on_interruption() { platform::on_interruption(remove_temporaries); }

}  // namespace tessik
