// Storage for large blocks (the name index, the source texts), in whole
// 2 MB pages where the system offers them.
#pragma once

#include <cstddef>

namespace tessik {

// A large block costs a few page faults instead of one per 4 KB page, and a
// lookup in a table of some 100,000 names no page-table walk.  Smaller sizes
// come from operator new.
void* table_allocate(size_t bytes);
void table_deallocate(void* p, size_t bytes);

template <typename T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <typename U>
  TableAllocator(const TableAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(table_allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { table_deallocate(p, n * sizeof(T)); }
  bool operator==(const TableAllocator&) const { return true; }
};

}  // namespace tessik
