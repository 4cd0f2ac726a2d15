// Large blocks in 2 MB pages.
#include "util/large_pages.h"

#include <new>

#include "platform/platform.h"

namespace tessik {

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}

void* table_allocate(size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes);
  void* p = platform::allocate_aligned(kLargePage, (bytes + kLargePage - 1) & ~(kLargePage - 1));
  if (!p) throw std::bad_alloc();
  return p;
}

void table_deallocate(void* p, size_t bytes) {
  if (bytes < kLargePage)
    ::operator delete(p);
  else
    platform::free_aligned(p);
}

}  // namespace tessik
