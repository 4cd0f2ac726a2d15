// Large blocks in 2 MB pages.
#include "util/large_pages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace tessik {

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}

void* table_allocate(size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes);
  // Rounds up to whole pages, since aligned_alloc wants a multiple of the alignment: 3 MB takes 4
  // MB.
  void* p = std::aligned_alloc(kLargePage, (bytes + kLargePage - 1) & ~(kLargePage - 1));
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  static_cast<void>(madvise(p, bytes, MADV_HUGEPAGE));  // only a hint
#endif
  return p;
}

void table_deallocate(void* p, size_t bytes) {
  // `bytes` must be the size requested at allocation: it alone tells which allocator the block
  // came from.
  if (bytes < kLargePage)
    ::operator delete(p);
  else
    std::free(p);
}

}  // namespace tessik
