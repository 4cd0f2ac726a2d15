// .FLOAT: decimal text to the six-byte BCD constants of the Atari OS.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context.h"
#include "statements/data.h"
#include "passes/passes.h"
#include "harness.h"

namespace tessik {
namespace {

// Converts one item in process, as the emitting pass does, and returns the
// six bytes together with whatever was reported.
struct Converted {
  std::vector<uint8_t> bytes;
  std::string messages;
  bool fatal = false;
};

Converted convert(const std::string& item) {
  Context ctx;
  std::FILE* err = test::temp_stream();
  ctx.err = err;
  begin_pass(ctx, PassKind::Emitting);
  ctx.pass.origin_set = true;
  ctx.pass.location_counter = 0x3000;
  Converted c;
  try {
    convert_float(ctx, item.c_str());
  } catch (const FatalError&) {
    c.fatal = true;
  }
  for (uint16_t a = 0x3000; a < ctx.pass.location_counter; ++a) c.bytes.push_back(ctx.memory->target_memory[a]);
  std::rewind(err);
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf, err);
  c.messages.assign(buf, n);
  std::fclose(err);
  return c;
}

struct FloatCase {
  const char* text;
  std::vector<uint8_t> bytes;
};

TEST(ConvertFloat, TextToSixBytes) {
  const std::string ones_127 = "1" + std::string(127, '0');
  const std::string small_127 = "0." + std::string(126, '0') + "1";
  const std::string small_128 = "0." + std::string(127, '0') + "1";
  const std::string minus_small_128 = "-" + small_128;
  const FloatCase cases[] = {
      {"1", {0x40, 0x01, 0, 0, 0, 0}},
      {"100", {0x41, 0x01, 0, 0, 0, 0}},
      {"99.99", {0x40, 0x99, 0x99, 0, 0, 0}},
      {"12.5", {0x40, 0x12, 0x50, 0, 0, 0}},
      {"012.5", {0x40, 0x12, 0x50, 0, 0, 0}},
      {"0.5", {0x3F, 0x50, 0, 0, 0, 0}},
      {".5", {0x3F, 0x50, 0, 0, 0, 0}},
      {"00.5", {0x3F, 0x50, 0, 0, 0, 0}},
      {"0.05", {0x3F, 0x05, 0, 0, 0, 0}},
      {"0.1", {0x3F, 0x10, 0, 0, 0, 0}},
      {"0.005", {0x3E, 0x50, 0, 0, 0, 0}},
      {"-1.5", {0xC0, 0x01, 0x50, 0, 0, 0}},
      {"+-+1", {0xC0, 0x01, 0, 0, 0, 0}},
      {"--2", {0x40, 0x02, 0, 0, 0, 0}},
      {"-0", {0, 0, 0, 0, 0, 0}},
      {"0", {0, 0, 0, 0, 0, 0}},
      {"0.000", {0, 0, 0, 0, 0, 0}},
      {"3.14159265358979", {0x40, 0x03, 0x14, 0x15, 0x92, 0x65}},      // truncated
      {"0.99999999999999999", {0x3F, 0x99, 0x99, 0x99, 0x99, 0x99}},   // never rounded up
      {"1234567890123", {0x46, 0x01, 0x23, 0x45, 0x67, 0x89}},
      {"12345678901234567890", {0x49, 0x12, 0x34, 0x56, 0x78, 0x90}},
      {"0.00000000000001", {0x39, 0x01, 0, 0, 0, 0}},
      {"0.000000000000005", {0x38, 0x50, 0, 0, 0, 0}},
      {"1.", {0x40, 0x01, 0, 0, 0, 0}},
      {ones_127.c_str(), {0x7F, 0x10, 0, 0, 0, 0}},
      // Zeros after the point move the exponent and take no mantissa digit,
      // however many lead the first significant digit.
      {"0.00000000000000123", {0x38, 0x12, 0x30, 0, 0, 0}},
      {"0.000000000000001", {0x38, 0x10, 0, 0, 0, 0}},
      {"0.0000000000001234", {0x39, 0x12, 0x34, 0, 0, 0}},
      {"0.000000000000001234567890123", {0x38, 0x12, 0x34, 0x56, 0x78, 0x90}},
      {"0.0000000000000001234567891", {0x38, 0x01, 0x23, 0x45, 0x67, 0x89}},
      {"0.001234567890123", {0x3E, 0x12, 0x34, 0x56, 0x78, 0x90}},
      {"000.0001", {0x3E, 0x01, 0, 0, 0, 0}},
      {"0000000000000000000001.5", {0x40, 0x01, 0x50, 0, 0, 0}},
      {"1.000000000000000000000000001", {0x40, 0x01, 0, 0, 0, 0}},
      {"0.0000000000000000000000000", {0, 0, 0, 0, 0, 0}},
      {".", {0, 0, 0, 0, 0, 0}},
      // Ten digits fit when the first one starts a pair, nine when it ends
      // one; the rest are truncated, in the whole part as in the fraction.
      {"1234567890", {0x44, 0x12, 0x34, 0x56, 0x78, 0x90}},
      {"12345678901", {0x45, 0x01, 0x23, 0x45, 0x67, 0x89}},
      {"123456789012", {0x45, 0x12, 0x34, 0x56, 0x78, 0x90}},
      {"123.4567890123", {0x41, 0x01, 0x23, 0x45, 0x67, 0x89}},
      {"12.34567890123", {0x40, 0x12, 0x34, 0x56, 0x78, 0x90}},
      {"0.1234567890123", {0x3F, 0x12, 0x34, 0x56, 0x78, 0x90}},
      {"0.01234567890123", {0x3F, 0x01, 0x23, 0x45, 0x67, 0x89}},
      // The smallest exponent: 10^-127 and 10^-128.
      {small_127.c_str(), {0x00, 0x10, 0, 0, 0, 0}},
      {small_128.c_str(), {0x00, 0x01, 0, 0, 0, 0}},
      {minus_small_128.c_str(), {0x80, 0x01, 0, 0, 0, 0}},
  };
  for (const FloatCase& fc : cases) {
    Converted c = convert(fc.text);
    EXPECT_EQ(test::hex(c.bytes), test::hex(fc.bytes)) << fc.text;
    EXPECT_EQ(c.messages, "") << fc.text;
  }
}

TEST(ConvertFloat, MalformedTextIsAnError) {
  for (const char* text : {"1E5", "$10", "1 2", "1\t2", "1.2.3", "-", "+", "", "..5", "1.5a"}) {
    Converted c = convert(text);
    EXPECT_TRUE(c.fatal) << text;
    EXPECT_EQ(c.messages, "Error: Malformed floating point constant.\n") << text;
  }
}

// Below 10^-128 nothing is representable: the constant truncates to zero,
// with the same warning as an exponent above 63.
TEST(ConvertFloat, ExponentBelowMinus64WarnsAndGivesZero) {
  for (const std::string& text : {"0." + std::string(128, '0') + "1", "-0." + std::string(128, '0') + "99",
                                  "0." + std::string(200, '0') + "5"}) {
    Converted c = convert(text);
    EXPECT_FALSE(c.fatal);
    EXPECT_EQ(c.messages, "Warning: Floating point constant overflow.\n");
    EXPECT_EQ(test::hex(c.bytes), "00 00 00 00 00 00");
  }
}

TEST(ConvertFloat, ExponentAbove63WarnsAndWrapsTheExponentByte) {
  Converted c = convert("1" + std::string(128, '0'));
  EXPECT_FALSE(c.fatal);
  EXPECT_EQ(c.messages, "Warning: Floating point constant overflow.\n");
  EXPECT_EQ(test::hex(c.bytes), "80 01 00 00 00 00");
  // The sign bit is added before the byte is cut to eight bits.
  EXPECT_EQ(test::hex(convert("-1" + std::string(128, '0')).bytes), "00 01 00 00 00 00");
}

TEST(FloatDirective, EmitsOneConstantPerItemWithoutAnOrigin) {
  test::Assembly a = test::assemble(".FLOAT 1.5\n*=$2000\n.FLOAT 1,2\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // The first constant goes to $FFFF and wraps; only the placed ones matter.
  std::map<uint16_t, uint8_t> image = test::load_image(a.object);
  std::vector<uint8_t> at2000;
  for (uint16_t addr = 0x2000; addr < 0x200C; ++addr) at2000.push_back(image[addr]);
  EXPECT_EQ(test::hex(at2000), "40 01 00 00 00 00 40 02 00 00 00 00");
  EXPECT_EQ(image[0xFFFF], 0x40);
  EXPECT_EQ(image[0x0000], 0x01);
  EXPECT_EQ(image[0x0001], 0x50);
}

TEST(FloatDirective, AnEmptyItemBetweenCommasIsMalformedInTheFinalPass) {
  test::Assembly a = test::assemble("*=$2000\n.FLOAT 1,,2\n");
  EXPECT_EQ(a.run.status, 1);
  EXPECT_NE(a.run.err.find("Error: Malformed floating point constant."), std::string::npos) << a.run.err;
  // Reported once: sizing passes do not look at the items.
  EXPECT_EQ(a.run.err.find("Malformed"), a.run.err.rfind("Malformed"));
}

TEST(FloatDirective, SizingCountsSixBytesPerItem) {
  test::Assembly a = test::assemble("*=$2000\n.FLOAT 1,2,3\nEND .WORD END\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  std::vector<uint8_t> bytes = test::image_bytes(a.object);
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(test::hex({bytes[18], bytes[19]}), "12 20");
}

TEST(FloatDirective, TraceListsEveryConstantOnALineOfItsOwn) {
  test::Assembly a = test::assemble("*=$2000\n .FLOAT 1, 2\n", {"-v"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_NE(a.run.out.find("00:20  40 01 00 00 00 00   .FLOAT 1, 2\n"
                           "06:20  40 02 00 00 00 00 \n"),
            std::string::npos)
      << a.run.out;
}

}  // namespace
}  // namespace tessik
