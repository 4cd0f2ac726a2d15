// .FLOAT: decimal constants in the six-byte BCD format of the Atari
// operating system's floating-point package.  The conversion works on the
// decimal text digit by digit and truncates; no machine floating-point
// number is involved, so every constant comes out exact to the ten digits
// of its mantissa.
#include "context.h"
#include "statements/data_listing.h"

namespace tessik {
namespace {

// The mantissa holds ten decimal digits in base-100 pairs; later digits are
// dropped (truncation, never rounding).
constexpr size_t FLOAT_DIGITS = 10;
constexpr int FLOAT_BYTES = 6;
constexpr long FLOAT_EXPONENT_BIAS = 64;

// An error ends the run; should the report be suppressed as a repeat, the
// constant comes out as zero so that the sizes stay right.
bool malformed_float(Context& ctx) {
  report_error(ctx, "Malformed floating point constant.", SEVERITY_ERROR);
  return false;
}

// The significant digits of the constant, from its first nonzero digit, and
// P: where the point stands, counted in digits from that first digit (zero or
// negative when the constant is below 1, as in 0.005).
struct FloatDigits {
  char digits[FLOAT_DIGITS + 1] = {};  // room for the leading pad digit
  size_t count = 0;
  long point = 0;
};

// Reads the digits and at most one point.  Zeros before the first nonzero
// digit are not kept: after the point each moves the point instead, so a
// small constant keeps its digits however many zeros lead them.
bool read_float_digits(Context& ctx, const char* text, FloatDigits& d) {
  bool seen_point = false;
  d.count = 1;  // digits[0] is kept free for the pad digit
  for (const char* c = text; *c != 0; ++c) {
    if (*c == '.') {
      if (seen_point) return malformed_float(ctx);
      seen_point = true;
    } else if (*c < '0' || *c > '9') {
      return malformed_float(ctx);
    } else if (d.count == 1 && *c == '0') {
      if (seen_point) --d.point;
    } else {
      if (!seen_point) ++d.point;
      if (d.count <= FLOAT_DIGITS) d.digits[d.count++] = *c;
    }
  }
  return true;
}

// Pairs the digits in base 100 (an odd P gets a leading zero, so a constant
// whose first digit is the second of its pair keeps nine digits) and packs
// sign, exponent and the first ten digits.  No significant digit gives six
// zero bytes.  A constant above the largest exponent warns and keeps the
// wrapped exponent byte; one below the smallest (under 10^-128) warns the
// same way and comes out as zero, the value it truncates to.
void encode_float(Context& ctx, FloatDigits& d, bool negative, uint8_t* bytes) {
  if (d.count == 1) return;
  const char* digits = d.digits + 1;
  size_t count = d.count - 1;
  long point = d.point;
  if (point % 2 != 0) {
    d.digits[0] = '0';
    --digits;
    ++count;
    ++point;
  }
  const long exponent = point / 2 - 1;
  if (exponent + FLOAT_EXPONENT_BIAS < 0 || exponent + FLOAT_EXPONENT_BIAS > 127)
    report_error(ctx, "Floating point constant overflow.", SEVERITY_WARNING);
  if (exponent + FLOAT_EXPONENT_BIAS < 0) return;
  bytes[0] = uint8_t((exponent + FLOAT_EXPONENT_BIAS + (negative ? 128 : 0)) & 0xFF);
  for (size_t i = 0; i < FLOAT_DIGITS && i < count; ++i) {
    uint8_t digit = uint8_t(digits[i] - '0');
    bytes[1 + i / 2] |= uint8_t(i % 2 == 0 ? digit << 4 : digit);
  }
}

}  // namespace

void convert_float(Context& ctx, const char* item) {
  bool negative = false;
  while (*item == '+' || *item == '-') {
    if (*item == '-') negative = !negative;
    ++item;
  }

  uint8_t bytes[FLOAT_BYTES] = {};
  FloatDigits d;
  if (*item == 0 ? malformed_float(ctx) : read_float_digits(ctx, item, d))
    encode_float(ctx, d, negative, bytes);
  for (uint8_t b : bytes) put_byte(ctx, b);
}

int emit_float_list(Context& ctx) {
  char text[LINE_CAPACITY];
  char item[LINE_CAPACITY];
  take_data_operands(ctx, text, sizeof text);
  bool tracing = ctx.pass.final_pass && ctx.pass.verbose;
  bool source_printed = false;
  for (size_t pos = 0; text[pos] != 0;) {
    pos += get_list_item(text + pos, item, sizeof item);
    if (!ctx.pass.final_pass) {
      ctx.pass.location_counter = uint16_t(ctx.pass.location_counter + FLOAT_BYTES);
      continue;
    }
    if (tracing) trace_address(ctx);
    convert_float(ctx, item);
    if (tracing) print_data_trace(ctx, source_printed);
  }
  ctx.trace.clear();
  return 1;
}

}  // namespace tessik
