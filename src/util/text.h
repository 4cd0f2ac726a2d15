// Character classes, upper-casing and the name hash shared by every
// subsystem.  The lowest layer: it includes nothing of the assembler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessik {

// A blank of the source: space, tab, vertical tab or form feed.  Carriage
// return and line feed never survive the line clean-up.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
// What an operand loses when its white space goes: a blank, CR or LF.
constexpr bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// A character that may stand in a name: a letter, a digit, "_", "?", "@".
constexpr bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '?' || c == '@'; }
// ASCII upper case only: bytes with the high bit set stay as they are.
constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
// The value of a hexadecimal digit in either case; -1 for any other character.
constexpr int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  char u = to_upper(c);
  return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

inline void upper_case_in_place(char* text) {
  for (; *text; ++text) *text = to_upper(*text);
}

inline std::string upper_cased(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = to_upper(c);
  return s;
}

// Compares two terminated texts, ASCII letters in either case alike.
inline bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (to_upper(*a) != to_upper(*b)) return false;
  return *a == *b;
}

// The same for texts of known length.
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  return true;
}

// The hash of every name table: 8 bytes at a time through a 64x64->128-bit
// multiply, so a typical name of 3 to 16 characters costs one to three
// multiplications and no call.
inline uint64_t hash_name(std::string_view name) {
  __extension__ typedef unsigned __int128 Wide;
  auto mix = [](uint64_t a, uint64_t b) {
    Wide product = Wide(a) * b;
    return uint64_t(product) ^ uint64_t(product >> 64);
  };
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = 0x2d358dccaa6c78a5ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w, 0x8bb84b93962eacc9ull);
  }
  uint64_t tail = 0;
  if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    tail = uint64_t(first) << 32 | last;
  } else if (n > 0) {
    tail = uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n >> 1])) << 8 | uint8_t(p[n - 1]);
  }
  return mix(h ^ tail, 0x4b33a62ed433d4a3ull);
}

// Whether a stored name equals `name`, compared 8 bytes at a time: names
// are short, and a library call would cost more than the comparison.
inline bool same_name(std::string_view stored, std::string_view name) {
  size_t n = name.size();
  if (stored.size() != n) return false;
  const char* a = stored.data();
  const char* b = name.data();
  auto load8 = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  auto load4 = [](const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  };
  for (; n >= 8; a += 8, b += 8, n -= 8)
    if (load8(a) != load8(b)) return false;
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  if (n == 0) return true;
  return a[0] == b[0] && a[n >> 1] == b[n >> 1] && a[n - 1] == b[n - 1];
}

// The hash of the name-keyed standard maps, searchable with a string_view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return size_t(hash_name(s)); }
};

}  // namespace tessik
