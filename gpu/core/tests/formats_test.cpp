/*
 * Checks the format tables and the scalar conversions for 24-bit depth floats, 7e3 floats and a
 * piecewise gamma curve. The tables are walked by numeric enum value, and the two float decoders
 * run over their whole encoding space against values worked out separately in double precision.
 * Hand-picked inputs then cover clamping, rounding ties and the points where segments meet. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "gpu/core/formats.h"

namespace qel::xenos {
namespace {

TEST(TextureFormatInfo, DescribesEachFormatByValue) {
  std::set<std::string> names;
  for (uint32_t value = 0; value < kTextureFormatCount; ++value) {
    const TextureFormatInfo& info = GetTextureFormatInfo(static_cast<TextureFormat>(value));
    // The entry found at an index must carry that same value, so a table entry left out or placed
    // out of order fails here.
    EXPECT_EQ(static_cast<uint32_t>(info.format), value);
    // The insert reports false for a name already in the set, which catches an entry copied
    // without being renamed.
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
  }

  struct Case {
    TextureFormat format;
    const char* name;
    FormatKind kind;
    uint32_t block_width, block_height, bytes_per_block;
    uint8_t channels[4];
    uint8_t fixed_point;
  };
  using F = TextureFormat;
  using enum FormatKind;
  // Channel widths run from the last number in the name to the first: k_6_5_5 gives 5, 5, 6. Bytes
  // are per block, not per texel: k_DXT1 packs 4x4 texels into 8 bytes, and k_32_AS_8 packs four
  // into 4. A format under one byte per block, such as k_1_REVERSE, reports 0.
  const Case cases[] = {
      {F::k_1_REVERSE, "k_1_REVERSE", kNonColor, 1, 1, 0, {0, 0, 0, 0}, 0},
      {F::k_6_5_5, "k_6_5_5", kColor, 1, 1, 2, {5, 5, 6, 0}, 1},
      {F::k_2_10_10_10, "k_2_10_10_10", kColor, 1, 1, 4, {10, 10, 10, 2}, 1},
      {F::k_Cr_Y1_Cb_Y0_REP, "k_Cr_Y1_Cb_Y0_REP", kBlock, 2, 1, 4, {0, 0, 0, 0}, 0},
      {F::k_DXT1, "k_DXT1", kBlock, 4, 4, 8, {0, 0, 0, 0}, 0},
      {F::k_DXT4_5, "k_DXT4_5", kBlock, 4, 4, 16, {0, 0, 0, 0}, 0},
      {F::k_16_16_16_16_EDRAM, "k_16_16_16_16_EDRAM", kNonColor, 1, 1, 8, {16, 16, 16, 16}, 1},
      {F::k_32_32_32_32_FLOAT, "k_32_32_32_32_FLOAT", kColor, 1, 1, 16, {0, 0, 0, 0}, 0},
      {F::k_32_AS_8, "k_32_AS_8", kBlock, 4, 1, 4, {0, 0, 0, 0}, 0},
      {F::k_32_AS_8_8, "k_32_AS_8_8", kBlock, 2, 1, 4, {0, 0, 0, 0}, 0},
      {F::k_32_AS_8_8_INTERLACED, "k_32_AS_8_8_INTERLACED", kBlock, 1, 1, 2, {0, 0, 0, 0}, 0},
      {F::k_DXN, "k_DXN", kBlock, 4, 4, 16, {8, 8, 0, 0}, 1},
      {F::k_10_11_11_AS_16_16_16_16, "k_10_11_11_AS_16_16_16_16", kColor, 1, 1, 4, {11, 11, 10, 0}, 1},
      {F::k_32_32_32_FLOAT, "k_32_32_32_FLOAT", kNonColor, 1, 1, 12, {0, 0, 0, 0}, 0},
      {F::k_CTX1, "k_CTX1", kBlock, 4, 4, 8, {8, 8, 0, 0}, 1},
      {F::k_2_10_10_10_FLOAT_EDRAM, "k_2_10_10_10_FLOAT_EDRAM", kNonColor, 1, 1, 4, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    const TextureFormatInfo& info = GetTextureFormatInfo(c.format);
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.block_width, c.block_width);
    EXPECT_EQ(info.block_height, c.block_height);
    EXPECT_EQ(info.bytes_per_block(), c.bytes_per_block);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(info.channel_bits[i], c.channels[i]) << i;
    EXPECT_EQ(info.fixed_point, c.fixed_point);
  }
}

TEST(RenderTargetFormats, NamesComponentsAndWidth) {
  const char* const names[] = {
      "k_8_8_8_8",      "k_8_8_8_8_GAMMA", "k_2_10_10_10",          "k_2_10_10_10_FLOAT",
      "k_16_16",        "k_16_16_16_16",   "k_16_16_FLOAT",         "k_16_16_16_16_FLOAT",
      "kUnknown",       "kUnknown",        "k_2_10_10_10_AS_10_10_10_10", "kUnknown",
      "k_2_10_10_10_FLOAT_AS_16_16_16_16", "kUnknown", "k_32_FLOAT", "k_32_32_FLOAT",
      "kUnknown",
  };
  const uint32_t components[] = {4, 4, 4, 4, 2, 4, 2, 4, 0, 0, 4, 0, 4, 0, 1, 2, 0};
  // Value 16 lies past the last named format, so the loop also pins the fallback: the name
  // kUnknown, no components and not 64bpp.
  for (uint32_t value = 0; value < 17; ++value) {
    const auto format = static_cast<ColorRenderTargetFormat>(value);
    EXPECT_STREQ(GetColorRenderTargetFormatName(format), names[value]) << value;
    EXPECT_EQ(GetColorRenderTargetFormatComponentCount(format), components[value]) << value;
    // The 64bpp formats are the two with four 16-bit components and the one with two 32-bit
    // floats. Value 12 is not among them, although its name ends in 16_16_16_16.
    EXPECT_EQ(IsColorRenderTargetFormat64bpp(format), value == 5 || value == 7 || value == 15) << value;
  }
  EXPECT_STREQ(GetDepthRenderTargetFormatName(DepthRenderTargetFormat::kD24S8), "kD24S8");
  EXPECT_STREQ(GetDepthRenderTargetFormatName(DepthRenderTargetFormat::kD24FS8), "kD24FS8");
  EXPECT_STREQ(GetDepthRenderTargetFormatName(static_cast<DepthRenderTargetFormat>(2)), "kUnknown");
}

// The value of a 24-bit depth float worked out from its fields.
double Float24Value(uint32_t v) {
  // The top 4 of the 24 bits are the exponent and the low 20 the mantissa. Callers pass no higher
  // bits, as they would leak into the exponent.
  const uint32_t exponent = v >> 20;
  const uint32_t mantissa = v & 0xFFFFF;
  // Denormals count in steps of 2^-34, so the largest, 0xFFFFF, sits one step below 0x100000,
  // which is 2^-14.
  if (exponent == 0) return std::ldexp(static_cast<double>(mantissa), -34);
  // The exponent bias is 15: 0xF00000 has exponent 15 and mantissa 0, giving 1.0, and 0xFFFFFF
  // gives 2 - 2^-20, the largest value.
  return std::ldexp(1.0 + std::ldexp(static_cast<double>(mantissa), -20), static_cast<int>(exponent) - 15);
}

// Failures are counted rather than expected one by one, since a broken conversion could otherwise
// print millions of messages. A decoded value is exactly representable, so encoding it must give
// the same bits with rounding on or off.
TEST(DepthFloat24, EveryEncodingDecodesToItsValueAndEncodesBack) {
  uint32_t wrong_value = 0, wrong_round_trip = 0, first_wrong = 0;
  for (uint32_t v = 0; v < (1u << 24); ++v) {
    const float decoded = DecodeDepthFloat24(v);
    const bool value_ok = static_cast<double>(decoded) == Float24Value(v);
    const bool trip_ok = EncodeDepthFloat24(decoded, false) == v && EncodeDepthFloat24(decoded, true) == v;
    // Must come before the counters are raised: their sum is still zero only at the first failure.
    if ((!value_ok || !trip_ok) && wrong_value + wrong_round_trip == 0) first_wrong = v;
    wrong_value += !value_ok;
    wrong_round_trip += !trip_ok;
  }
  EXPECT_EQ(wrong_value, 0u) << "first wrong encoding " << std::hex << first_wrong;
  EXPECT_EQ(wrong_round_trip, 0u) << "first wrong encoding " << std::hex << first_wrong;
  EXPECT_EQ(DecodeDepthFloat24(0xFF000000), 0.0f) << "only the low 24 bits count";
}

TEST(DepthFloat24, EncodesOutOfRangeAndInexactValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float value : {0.0f, -0.0f, -1.0f, nan, -std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(EncodeDepthFloat24(value, true), 0u) << value;
  }
  // The float just below 2.0 is 7/8 of a step above the largest encoding. Rounding it up would
  // carry to 0x1000000, outside 24 bits, so the result has to clamp.
  for (float value : {2.0f, std::nextafter(2.0f, 0.0f), 1000.0f, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(EncodeDepthFloat24(value, true), 0xFFFFFFu) << value;
    EXPECT_EQ(EncodeDepthFloat24(value, false), 0xFFFFFFu) << value;
  }
  // 1.0 is 0xF00000; one float step above it is 1/8 of a float24 step. Bits
  // dropped: 1..3 eighths round down, 5..7 up, 4 to even.
  const uint32_t one = std::bit_cast<uint32_t>(1.0f);
  // Adding to the bit pattern of a positive float moves it up by that many representable values.
  auto above_one = [&](uint32_t eighths) { return std::bit_cast<float>(one + eighths); };
  EXPECT_EQ(EncodeDepthFloat24(above_one(3), true), 0xF00000u);
  EXPECT_EQ(EncodeDepthFloat24(above_one(4), true), 0xF00000u);
  EXPECT_EQ(EncodeDepthFloat24(above_one(5), true), 0xF00001u);
  EXPECT_EQ(EncodeDepthFloat24(above_one(7), false), 0xF00000u);
  // Twelve eighths is 1.5 steps, halfway between 0xF00001 and 0xF00002.
  EXPECT_EQ(EncodeDepthFloat24(above_one(8 + 4), true), 0xF00002u) << "a tie rounds to the even encoding";
  // Below 2^-14 the encodings are denormal.
  EXPECT_EQ(EncodeDepthFloat24(std::ldexp(1.0f, -34), true), 1u);
  // Half a denormal step is a tie between 0 and 1, and 0 is even; the next line's 0.75 of a step
  // rounds up.
  EXPECT_EQ(EncodeDepthFloat24(std::ldexp(1.0f, -35), true), 0u);
  EXPECT_EQ(EncodeDepthFloat24(std::ldexp(3.0f, -36), true), 1u);
}

TEST(Float7e3, EveryEncodingDecodesToItsValueInIncreasingOrder) {
  // Starts below zero so that encoding 0, which decodes to 0.0, passes the strict comparison.
  float previous = -1.0f;
  for (uint32_t v = 0; v < 1024; ++v) {
    const uint32_t exponent = v >> 7;
    const uint32_t mantissa = v & 0x7F;
    // Three exponent bits with bias 3 sit above seven mantissa bits. Denormals step by 2^-9, so
    // 0x7F is 127/512 and 0x80 continues at 128/512. The top encoding, 0x3FF, is (1 + 127/128) *
    // 16 = 31.875.
    const double expected = exponent == 0 ? std::ldexp(static_cast<double>(mantissa), -9)
                                          : std::ldexp(1.0 + mantissa / 128.0, static_cast<int>(exponent) - 3);
    const float decoded = Decode7e3(v);
    ASSERT_EQ(static_cast<double>(decoded), expected) << v;
    ASSERT_GT(decoded, previous) << v;
    previous = decoded;
  }
  EXPECT_EQ(Decode7e3(0x3FF), 31.875f);
  EXPECT_EQ(Decode7e3(1), std::ldexp(1.0f, -9));
  EXPECT_EQ(Decode7e3(0x400), 0.0f) << "only the low 10 bits count";
}

TEST(PWLGamma, ClampsAndMapsTheSegmentEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float value : {0.0f, -0.5f, nan}) {
    EXPECT_EQ(EncodePWLGamma(value), 0.0f) << value;
    EXPECT_EQ(DecodePWLGamma(value), 0.0f) << value;
  }
  EXPECT_EQ(EncodePWLGamma(1.0f), 1.0f);
  EXPECT_EQ(EncodePWLGamma(7.0f), 1.0f);
  EXPECT_EQ(DecodePWLGamma(1.0f), 1.0f);
  EXPECT_EQ(DecodePWLGamma(7.0f), 1.0f);
  // Linear 64/255 and 96/255 start the second and third segments, and come
  // out where the segments before them end.
  EXPECT_EQ(EncodePWLGamma(64.0f / 255.0f), 64.0f / 1023.0f);
  // The second segment is twice as steep in these units: 32 linear steps, from 64 to 96, cover 64
  // gamma steps, from 64 to 128.
  EXPECT_EQ(EncodePWLGamma(96.0f / 255.0f), 128.0f / 1023.0f);
  EXPECT_EQ(DecodePWLGamma(64.0f / 1023.0f), 64.0f / 255.0f);
}

// Decoding truncates in single precision, so a step can come back one lower.
TEST(PWLGamma, DecodingUndoesEncodingToWithinALinearStep) {
  float previous = -1.0f;
  for (uint32_t step = 0; step < 256; ++step) {
    const float linear = step / 255.0f;
    const float gamma = EncodePWLGamma(linear);
    ASSERT_GE(gamma, previous) << step;
    previous = gamma;
    const float back = DecodePWLGamma(gamma);
    // The bounds are lopsided on purpose: the result may fall a whole 1/255 short but may exceed
    // the input only by float error, for which 1e-6 is the allowance.
    EXPECT_LE(back, linear + 1e-6f) << step;
    EXPECT_GE(back, linear - 1.0f / 255.0f - 1e-6f) << step;
  }
}

}  // namespace
}  // namespace qel::xenos
