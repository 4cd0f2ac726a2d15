// Short copies in whole 16-byte steps, for the scanner's fixed buffers and
// the kept lines, which have room behind their texts: no call and no branch
// per byte for texts of a few characters.
#pragma once

#include <cstddef>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tessik {

// Copies `n` bytes from `src` to `dst`.  Up to 15 bytes more may be read
// behind `src + n` and written behind `dst + n`; the two must not overlap.
inline void copy_in_steps(char* dst, const char* src, size_t n) {
#ifdef __SSE2__
  for (size_t i = 0; i < n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
#else
  std::memcpy(dst, src, n);
#endif
}

}  // namespace tessik
