// .FLOAT: decimal constants in the six-byte BCD format of the Atari
// operating system's floating-point package.  The conversion works on the
// decimal text digit by digit and truncates; no machine floating-point
// number is involved, so every constant comes out exact to ten digits.
#include <cstring>

#include "context.h"
#include "statements/data.h"

namespace tessik {
namespace {

// Sixteen characters of the work text, the point included, are looked at;
// later digits are dropped (truncation, never rounding).
constexpr size_t FLOAT_WINDOW = 16;
constexpr int FLOAT_BYTES = 6;

[[noreturn]] void malformed_float(Context& ctx) { fatal_error(ctx, "Malformed floating point constant."); }

// The digits of the constant, and P: the count of digits before the point.
struct FloatDigits {
  char digits[FLOAT_WINDOW + 2] = {};  // room for the leading pad digit
  size_t count = 0;
  size_t point = 0;
};

// Builds the work text ("0" before a leading point, a point if there is
// none, fourteen zeros after) and reads the digit window from it.
void read_float_digits(Context& ctx, const char* text, FloatDigits& d) {
  char work[LINE_CAPACITY + FLOAT_WINDOW + 2];
  size_t length = 0;
  if (text[0] == '.') work[length++] = '0';
  size_t text_length = std::strlen(text);
  std::memcpy(work + length, text, text_length);
  length += text_length;
  if (!std::strchr(text, '.')) work[length++] = '.';
  std::memset(work + length, '0', 14);
  length += 14;

  bool seen_point = false;
  d.count = 1;  // digits[0] is kept free for the pad digit
  for (size_t i = 0; i < length; ++i) {
    char c = work[i];
    if (c == '.') {
      if (seen_point) malformed_float(ctx);
      seen_point = true;
      d.point = i;
    } else if (!is_digit(c)) {
      malformed_float(ctx);
    } else if (i < FLOAT_WINDOW) {
      d.digits[d.count++] = c;
    }
  }
}

// Pairs the digits in base 100, normalizes, and packs sign, exponent and the
// first ten digits.  An all-zero digit window gives six zero bytes.
void encode_float(Context& ctx, FloatDigits& d, bool negative, uint8_t* bytes) {
  // An odd P gets a leading zero.
  const char* digits = d.digits + 1;
  size_t count = d.count - 1;
  int point = int(d.point);
  if (point % 2 != 0) {
    d.digits[0] = '0';
    --digits;
    ++count;
    ++point;
  }

  size_t first = 0;
  while (first < count && digits[first] == '0') ++first;
  if (first < count) {
    size_t skip = first & ~size_t(1);  // normalize by whole digit pairs
    digits += skip;
    count -= skip;
    point -= int(skip);
    int exponent = point / 2 - 1;
    if (exponent + 64 < 0 || exponent + 64 > 127)
      warn(ctx, "Floating point constant overflow.");
    bytes[0] = uint8_t((exponent + 64 + (negative ? 128 : 0)) & 0xFF);
    for (size_t i = 0; i < 10 && i < count; ++i) {
      uint8_t digit = uint8_t(digits[i] - '0');
      bytes[1 + i / 2] |= uint8_t(i % 2 == 0 ? digit << 4 : digit);
    }
  }
}

}  // namespace

void convert_float(Context& ctx, const char* item) {
  bool negative = false;
  while (*item == '+' || *item == '-') {
    if (*item == '-') negative = !negative;
    ++item;
  }
  while (item[0] == '0' && item[1] == '0') ++item;

  uint8_t bytes[FLOAT_BYTES] = {};
  FloatDigits d;
  if (*item == 0) malformed_float(ctx);
  read_float_digits(ctx, item, d);
  encode_float(ctx, d, negative, bytes);
  emit_bytes(ctx, bytes, FLOAT_BYTES);
}

int emit_float_list(Context& ctx) {
  char text[LINE_CAPACITY];
  char item[LINE_CAPACITY];
  take_data_operands(ctx, text, sizeof text);
  bool traced = tracing(ctx);
  bool source_printed = false;
  for (size_t pos = 0; text[pos] != 0;) {
    pos += get_list_item(text + pos, item, sizeof item);
    emit_computed(ctx, FLOAT_BYTES, [&] {
      if (traced) trace_address(ctx);
      convert_float(ctx, item);
      if (traced) print_data_trace(ctx, source_printed);
    });
  }
  ctx.trace.clear();
  return 1;
}

}  // namespace tessik
