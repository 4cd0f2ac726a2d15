// printf-style formatting into a string, whatever the length of the result
// (a file name in a record may be long).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// Marks a printf-style function (the places of its format and its first
// argument) for the compiler's checks.  MinGW's printf family is the C99
// one, which GCC checks as gnu_printf (its "printf" there is the system
// runtime's).
#ifdef __MINGW32__
#define TESSIK_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define TESSIK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

namespace tessik {

inline std::string vformatted(const char* format, va_list args) {
  char small[256];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n > 0 && size_t(n) < sizeof small) {
    text.assign(small, size_t(n));
  } else if (n > 0) {
    text.resize(size_t(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

inline std::string formatted(const char* format, ...) TESSIK_PRINTF(1, 2);
inline std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformatted(format, args);
  va_end(args);
  return text;
}

}  // namespace tessik
