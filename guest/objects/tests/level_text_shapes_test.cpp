// Level and gain conversions, inline text tags and segment shapes, each
// called at its guest address with distinct values at every title constant;
// the rounding of the float routines is pinned bit for bit against host
// references built with a fused multiply-add and single-precision casts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects_engine.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::objects {
namespace {

constexpr u32 kLogFactor = 0x82041250;  // the C runtime's f64 logarithm factor
// Called by its address; takes the guest address of a float level and returns the gain.
constexpr u32 kEvalFloatWithCrtMath = 0x8209FB58;

// ---------------------------------------------------------------------------
// Level and gain

class LevelGainTest : public guest::testing::GuestTest {
 protected:
  // Must run before Gain or Level, as the fixture has no SetUp of its own. The words named zero
  // and one get 0.0625 and 1.5, so a routine that uses a built-in 0 or 1, or reads the wrong word,
  // gives a visibly different result.
  void Constants(float scale, double base_value, float threshold) {
    env.PutTitle<float>(guest::core::title::kDepthOffsetScale1, scale);
    env.PutTitle<double>(guest::objects::title::kLevelBase, base_value);
    env.PutTitle<float>(guest::objects::title::kGainThreshold, threshold);
    env.PutTitle<float>(guest::core::title::kFloatZero, kSilentGain);
    env.PutTitle<float>(guest::core::title::kFloatOne, kUnit);
    env.PutTitle<float>(guest::core::title::kLogScale, kLogScale);
    env.PutTitle<float>(guest::objects::title::kSilentLevel, kSilentLevel);
    // Turns a natural logarithm into a base 10 one: the log of 100, about 4.605, times this factor
    // gives 2.
    env.PutTitle<double>(kLogFactor, 1.0 / std::log(10.0));
    g.Write<float>(guest::core::title::kMasterGain, kMaster);
  }
  // The routine takes its level by address, so the value goes through a fresh guest word.
  float Gain(float level) {
    const u32 at = env.Alloc(4);
    g.Write<float>(at, level);
    return env.Call<float>(kEvalFloatWithCrtMath, at);
  }
  float Level(float gain) {
    const u32 at = env.Alloc(4);
    // A marker that none of the expected levels equals, so a routine that returns without storing
    // is noticed.
    g.Write<float>(at, 12345.0f);
    env.Call(AddressOf(guest::objects::routine::StoreLevelFromGain), at, gain);
    return g.Read<float>(at);
  }
  static constexpr float kSilentGain = 0.0625f, kUnit = 1.5f, kLogScale = 8.6858897f, kSilentLevel = -100.5f;
  static constexpr float kMaster = 0.75f;
};

// The comparison is strict: a gain has to exceed the threshold to count as sound. With base 2 and
// scale 1, level -3 gives 0.125 without rounding error, so equality is really reached here.
TEST_F(LevelGainTest, AGainExactlyAtTheThresholdIsSilenceBothWays) {
  Constants(1.0f, 2.0, 0.125f);  // level -3 gives exactly 2^-3
  EXPECT_EQ(Gain(-3.0f), kSilentGain) << "at the threshold";
  EXPECT_EQ(Gain(-2.999f), static_cast<float>(std::pow(2.0, static_cast<double>(-2.999f)))) << "just above";
  EXPECT_EQ(Gain(-3.001f), kSilentGain) << "below";
  EXPECT_EQ(Level(0.125f), kSilentLevel) << "at the threshold";
  // Gain 0 must be caught by the threshold, since its logarithm would be minus infinity.
  EXPECT_EQ(Level(0.0f), kSilentLevel);
  // The very next float after the threshold, the smallest gain that still goes through the
  // logarithm.
  const float above = std::nextafter(0.125f, 1.0f);
  EXPECT_EQ(Level(above), static_cast<float>(kLogScale * (std::log(static_cast<double>(above)) / std::log(10.0))));
}

TEST_F(LevelGainTest, ConversionsMatchAHostReferenceBitForBit) {
  const float scale = 0.11512925f;  // ln 10 / 20
  const double e = 2.718281828459045;
  Constants(scale, e, 1e-5f);
  const double factor = 1.0 / std::log(10.0);
  // The levels -99 and -100 lie close to the threshold: with this scale they give gains of about
  // 1.12e-5 and 1e-5.
  for (const float level : {0.0f, -0.5f, -6.0f, -20.0f, -37.7f, 3.25f, 11.9f, -99.0f, -100.0f, 0.001f}) {
    // The exponent is rounded to single before the power is taken in double; keeping the product
    // in double could change the last bits of the gain.
    const float exponent = level * scale;
    const float gain = static_cast<float>(std::pow(e, static_cast<double>(exponent)));
    const float want = 1e-5f < gain ? gain : kSilentGain;
    EXPECT_EQ(std::bit_cast<u32>(Gain(level)), std::bit_cast<u32>(want)) << level;
  }
  for (const float gain : {1.0f, 0.5f, 2.0f, 1e-4f, 0.3333f, 123.0f}) {
    // The logarithm is multiplied by the factor first and by the scale second, both in double,
    // with a single rounding at the end. Another grouping could round differently, and the check
    // compares bits.
    const float want = static_cast<float>(static_cast<double>(kLogScale) * (std::log(static_cast<double>(gain)) * factor));
    EXPECT_EQ(std::bit_cast<u32>(Level(gain)), std::bit_cast<u32>(want)) << gain;
  }
}

TEST_F(LevelGainTest, EntryAndCombinedGainsReadTheLevelTable) {
  Constants(0.11512925f, 2.718281828459045, 1e-5f);
  // One leading word, then entries of 16 bytes with the level in their first word: entry 3 has its
  // level at 4 + 48 = 52.
  const u32 owner = env.Alloc(4 + 16 * 4);
  const float levels[4] = {-3.0f, -7.5f, 1.25f, -200.0f};
  for (u32 i = 0; i < 4; ++i) g.Write<float>(owner + 4 + 16 * i, levels[i]);
  float gains[4];
  for (u32 i = 0; i < 4; ++i) gains[i] = Gain(levels[i]);
  // Level -200 gives about 1e-10, far below the threshold, so the table holds a silent entry as
  // well.
  EXPECT_EQ(gains[3], kSilentGain);
  for (s32 i = 0; i < 4; ++i) EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::EntryGain), owner, i), gains[i]) << i;
  // Starts from the title's word for one, here 1.5, so the expected result carries that factor.
  // The fourth entry stays out of the product, and the master gain comes last.
  float product = kUnit;
  for (u32 i = 0; i < 3; ++i) product = product * gains[i];
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::CombinedGainOfThree), owner), kMaster * product);
}

TEST_F(LevelGainTest, TheGainAndEachProductRoundToSingle) {
  // The power rounds down to the threshold itself before the comparison, so
  // the gain is silence (unrounded it lies above the threshold).
  Constants(0.11512925f, 2.718281828459045, std::bit_cast<float>(0x3FA74CECu));
  // The level is about 2.326 and its gain about 1.307. After rounding, gain and threshold are
  // equal, and equal counts as silence.
  EXPECT_EQ(Gain(std::bit_cast<float>(0x4014D900u)), kSilentGain);
  // Each product of the combined gain rounds to single (unrounded: 0x3E7E1026).
  Constants(0.11512925f, 2.718281828459045, 1e-5f);
  const u32 owner = env.Alloc(4 + 16 * 3);
  // Given as bit patterns because decimal literals would hide that these exact values matter: the
  // expected product differs from the unrounded one in its last bit.
  const u32 levels[3] = {0xC0E78D10, 0x401B26C0, 0xC1051889};
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(owner + 4 + 16 * i, levels[i]);
  EXPECT_EQ(std::bit_cast<u32>(env.Call<float>(AddressOf(guest::objects::routine::CombinedGainOfThree), owner)), 0x3E7E1027u);
}

// ---------------------------------------------------------------------------
// Text tags

class TextTagTest : public guest::testing::GuestTest {
 protected:
  // Together these sets describe tags such as {text 7:hello} and {color rgb(1,2,3)}. Each set
  // lists the characters that may end one part, and the skip sets hold the blanks to pass over.
  void SetUp() override {
    Wide(guest::objects::title::kTagNameDelimiters, u" :}");
    Wide(guest::objects::title::kTagNameSkip, u" ");
    Wide(guest::objects::title::kTagTextDelimiters, u"}");
    Wide(guest::objects::title::kColourKeywordDelimiters, u"(");
    Wide(guest::objects::title::kColourKeyword, u"rgb");
    Wide(guest::objects::title::kColourRedDelimiters, u",");
    Wide(guest::objects::title::kColourSkip, u" ");
    Wide(guest::objects::title::kColourGreenDelimiters, u",");
    Wide(guest::objects::title::kColourBlueDelimiters, u")}");
    const char16_t* names[] = {u"text", u"num", u"icon", u"br", u"color", u"other"};
    // Names start at entry 1, and the position is the number a parsed tag reports: text is 1, num
    // 2, icon 3, br 4, color 5 and other 6. Number 0 is left for an unknown name.
    for (u32 k = 0; k < 6; ++k) g.Write<u32>(guest::objects::title::kTagNames + 4 * (k + 1), Text(names[k]));
    // The zero word closes the list after "other".
    g.Write<u32>(guest::objects::title::kTagNames + 4 * 7, 0);
  }
  void Wide(u32 at, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), text[i]);
    g.Write<u16>(at + 2 * static_cast<u32>(text.size()), 0);
  }
  u32 Text(std::u16string_view text) {
    // Two bytes for each unit and two more for the terminator that Wide adds.
    const u32 at = env.Alloc(2 * static_cast<u32>(text.size()) + 2);
    Wide(at, text);
    return at;
  }
  u32 Record() {
    const u32 tag = env.Alloc(sizeof(TextTag));
    for (u32 i = 0; i < sizeof(TextTag); ++i) g.Write<u8>(tag + i, 0);
    // Value and colour start with markers instead of 0, so a test can tell a field the parser left
    // alone from one it set to 0.
    g.At(Ptr<TextTag>(tag)).value = -77;
    g.At(Ptr<TextTag>(tag)).colour = 0x12345678;
    return tag;
  }
  std::u16string Argument(u32 tag) {
    std::u16string out;
    // Bounded by the field's 256 units, so a text stored without its terminator still ends the
    // loop.
    for (u32 i = 0; i < 256; ++i) {
      const u16 unit = g.At(Ptr<TextTag>(tag)).text[i];
      if (unit == 0) break;
      out.push_back(static_cast<char16_t>(unit));
    }
    return out;
  }
  // Returns the guest address at which parsing stopped, or 0 when there was no tag.
  u32 Parse(u32 text, u32 tag) { return env.Call<u32>(AddressOf(guest::objects::routine::ParseTextTag), text, tag); }
};

TEST_F(TextTagTest, TextsWithoutATagAnswerZeroAndLeaveTheRecord) {
  for (const char16_t* text : {u"", u"plain text } here"}) {
    const u32 tag = Record();
    // A non-zero start shows that number is left alone too; an unknown tag, by contrast, sets it
    // to 0. A closing brace on its own does not make a tag.
    g.At(Ptr<TextTag>(tag)).number = 9;
    EXPECT_EQ(Parse(Text(text), tag), 0u);
    EXPECT_EQ(g.At(Ptr<TextTag>(tag)).number, 9u);
    EXPECT_EQ(g.At(Ptr<TextTag>(tag)).value, -77);
  }
  // A null text is accepted and answers like one without a tag.
  EXPECT_EQ(Parse(0, Record()), 0u);
}

TEST_F(TextTagTest, NamesMatchWholeIgnoringCapitalsAndSelectTheArgumentForm) {
  struct Case {
    const char16_t* text;
    u32 number;
    s32 value;
    const char16_t* argument;
    // In "{Num 42} x" the brace is unit 7, so rest is 8. A known name is left one unit past its
    // delimiter, so "{br 5}" gives 4, while an unknown name stops on the delimiter: "{tex 1}" also
    // gives 4, which there is the blank itself. In "{text 5 x}" the value 5 is kept although the
    // missing colon leaves the argument empty.
    u32 rest;  // units to the returned position: past the closing brace, or where
               // a form that reads nothing stopped
  } cases[] = {
      {u"ab{TEXT 7:hello there}tail", 1, 7, u"hello there", 22},
      {u"{Num 42} x", 2, 42, u"", 8},
      {u"{icon -3}", 3, -3, u"", 9},
      {u"{br}next", 4, -77, u"", 4},
      {u"{br 5}", 4, -77, u"", 4},
      {u"{other 5}", 6, -77, u"", 7},
      {u"{num}", 2, -77, u"", 5},
      {u"{tex 1}", 0, -77, u"", 4},
      {u"{texts 1}", 0, -77, u"", 6},
      {u"{text 5 x}", 1, 5, u"", 8},
  };
  for (const Case& c : cases) {
    const u32 tag = Record();
    const u32 text = Text(c.text);
    const u32 end = Parse(text, tag);
    // Narrows unit by unit, which is enough here because the case texts are plain ASCII.
    const std::string label(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(g.At(Ptr<TextTag>(tag)).number, c.number) << label;
    EXPECT_EQ(g.At(Ptr<TextTag>(tag)).value, c.value) << label;
    EXPECT_EQ(Argument(tag), std::u16string(c.argument)) << label;
    EXPECT_EQ(end, text + 2 * c.rest) << label;
    // None of these forms is a colour, so the marker from Record must survive in each case.
    EXPECT_EQ(g.At(Ptr<TextTag>(tag)).colour, 0x12345678u) << label;
  }
}

TEST_F(TextTagTest, ColoursKeepTheLowBytesAndAFailedStepChangesNothing) {
  const u32 tag = Record();
  Parse(Text(u"{COLOR RGB(300,2,513)}"), tag);
  EXPECT_EQ(g.At(Ptr<TextTag>(tag)).number, 5u);
  EXPECT_EQ(g.At(Ptr<TextTag>(tag)).value, 1);
  // Each component keeps its low eight bits: 300 is 0x12C and gives 2C, 2 gives 02, and 513 is
  // 0x201 and gives 01. The top byte is FF.
  EXPECT_EQ(g.At(Ptr<TextTag>(tag)).colour, 0xFF2C0201u);
  // The faults are a missing comma after red, one after green, a keyword other than rgb and a
  // missing bracket. The number is already 5 by then, because the name matched, but value and
  // colour change only once the whole colour has been read.
  for (const char16_t* broken : {u"{color rgb(1 2,3)}", u"{color rgb(1,2 3)}", u"{color hsv(1,2,3)}",
                                 u"{color rgb 1,2,3}"}) {
    const u32 untouched = Record();
    Parse(Text(broken), untouched);
    EXPECT_EQ(g.At(Ptr<TextTag>(untouched)).number, 5u);
    EXPECT_EQ(g.At(Ptr<TextTag>(untouched)).value, -77);
    EXPECT_EQ(g.At(Ptr<TextTag>(untouched)).colour, 0x12345678u);
  }
}

TEST_F(TextTagTest, ALongArgumentIsCutInsideItsField) {
  const u32 tag = Record();
  const std::u16string text = u"{text 2:" + std::u16string(300, u'a') + u"}z";
  const u32 at = Text(text);
  // The whole argument is consumed even though it is not all stored. The text has 310 units with
  // the closing brace at 308, so the result points at the z, unit 309.
  EXPECT_EQ(Parse(at, tag), at + 2 * static_cast<u32>(text.size() - 1));
  // The field holds 256 units, which leaves 255 for the text and the last for the terminator.
  EXPECT_EQ(Argument(tag), std::u16string(255, u'a'));
  EXPECT_EQ(g.At(Ptr<TextTag>(tag)).text[255], 0u);
  EXPECT_EQ(g.At(Ptr<TextTag>(tag)).colour, 0x12345678u);
}

TEST_F(TextTagTest, TextHasKnownTagLooksAtTheFirstTag) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::TextHasKnownTag), Text(u"go {NUM 1} now")), 1u);
  // The first tag alone decides: an unknown one gives 0 even with a known tag behind it.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::TextHasKnownTag), Text(u"{nope} {num 1}")), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::TextHasKnownTag), Text(u"no tag")), 0u);
}

// ---------------------------------------------------------------------------
// Segment shapes

class SegmentShapeTest : public guest::testing::GuestTest {
 protected:
  // The values are deliberately a little off from 0, 1, 0.5, 3 and 2, so a routine with one of
  // those built in fails. ReferenceShape repeats them as its own constants, and both sets must
  // change together.
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kZero);
    env.PutTitle<float>(guest::core::title::kFloatOne, kOne);
    env.PutTitle<float>(guest::core::title::kFloatHalf, kHalf);
    env.PutTitle<float>(guest::core::title::kSmoothStepC3, kA);
    env.PutTitle<float>(guest::core::title::kFloatTwo, kB);
  }
  static constexpr float kZero = -0.125f, kOne = 1.25f, kHalf = 0.4375f, kA = 3.1f, kB = 2.03f;
};

// Single-precision steps: a fused step is a fused multiply-add in double rounded once.
float Sub(float a, float b) { return a - b; }
float Mul(float a, float b) { return a * b; }
// The product of two floats fits a double exactly, so the fused form loses nothing before the
// subtraction. The other form rounds the product to single first and serves to show where the two
// differ.
float FusedMulSub(float a, float b, float c, bool fused) {  // a b - c
  return fused ? static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(a), b, -static_cast<double>(c))) : Mul(a, b) - c;
}
float FusedMulAdd(float a, float b, float c, bool fused) {  // a b + c
  return fused ? static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(a), b, static_cast<double>(c))) : Mul(a, b) + c;
}
// Computed as the negative of a b - c, which also settles the sign of zero: where a b equals c the
// fused form gives -0, while plain c - a b gives +0. A comparison of bits sees that difference.
float FusedSubMul(float a, float b, float c, bool fused) {  // c - a b
  return fused ? static_cast<float>(-qel::FusedMultiplyAdd(static_cast<double>(a), b, -static_cast<double>(c))) : c - Mul(a, b);
}

// Shape 1 returns the linear parameter and shape 2 a clamped smooth step. Shapes 3 to 5 first work
// out a curved position v between the ends and then turn it back into a parameter at the bottom.
// The order of the products is part of the reference, since each one rounds.
float ReferenceShape(float x, float x0, float x1, int shape, bool fused) {
  constexpr float Z = -0.125f, O = 1.25f, H = 0.4375f, A = 3.1f, B = 2.03f;
  const float t = Sub(x, x0) / Sub(x1, x0);
  float v;
  switch (shape) {
    case 1:
      return t;
    case 2:
      // Has to come before any use of t, which is 0 / 0 or infinite for an empty segment. Equal
      // ends therefore give Z even for an x beyond them.
      if (x0 == x1 || x <= x0) return Z;
      if (x >= x1) return O;
      return Mul(t * t, FusedSubMul(B, t, A, fused));
    case 3:
      if (t < H) {
        // Two smooth steps joined at the middle. With H 0.5, A 3 and B 2, this half would run from
        // x0 at t 0 to the mean of x0 and x1 at t 0.5, and the other half from there to x1, with
        // the curve flat where they meet.
        const float u = t + H, p = FusedMulSub(x0, A, x1, fused), hp = H * p;
        const float w = FusedMulSub(x0 + x1, H, hp, fused);
        v = FusedMulAdd(w * FusedSubMul(B, u, A, fused) * u, u, hp, fused);
      } else {
        const float d = t - H, p = FusedMulSub(x1, A, x0, fused), s = (x0 + x1) * H;
        const float w = FusedMulSub(p, H, s, fused);
        v = FusedMulAdd(w * FusedSubMul(B, d, A, fused) * d, d, s, fused);
      }
      break;
    case 4: {
      // The lower half of a smooth step, flat at its start. With the plain constants, t 1 gives u
      // 0.5, a step of 0.5 and m = 2 (x1 - x0), so v reaches x1.
      const float u = t * H, m = FusedMulSub(x1, B, x0 + x0, fused);
      v = FusedMulAdd(FusedSubMul(B, u, A, fused) * m * u, u, x0, fused);
      break;
    }
    case 5: {
      // The upper half of a smooth step, flat at its end. With the plain constants, p is 2 x0 -
      // x1, so t 0 gives u 0.5 and v comes out at x0.
      const float u = (t + O) * H, p = FusedMulSub(x0, B, x1, fused);
      v = FusedMulAdd(FusedSubMul(B, u, A, fused) * (x1 - p) * u, u, p, fused);
      break;
    }
    default:
      return Z;
  }
  // With equal ends the divisor is 0, so the callers must be ready for a NaN or an infinity.
  return (v - x0) / (x1 - x0);
}

TEST_F(SegmentShapeTest, EveryShapeMatchesTheFusedReferenceBitForBit) {
  // The third segment is empty and brings out the divisions by zero.
  struct Segment {
    float x0, x1;
  } segments[] = {{0.3f, 1.7f}, {-2.1f, 5.3f}, {0.7f, 0.7f}, {10.01f, 10.9f}};
  int fused_differs = 0;
  for (const Segment& s : segments) {
    // Points on either side of the middle, inside and outside the segment
    // (values on which a rounding left out shows).
    const float xs[] = {s.x0,
                        s.x1,
                        s.x0 + (s.x1 - s.x0) * 0.3f,
                        s.x0 + (s.x1 - s.x0) * 0.77f,
                        s.x0 + (s.x1 - s.x0) * 0.1234567f,
                        s.x0 + (s.x1 - s.x0) * 0.4321f,
                        s.x0 + (s.x1 - s.x0) * 0.5555f,
                        s.x0 + (s.x1 - s.x0) * 0.8765f,
                        s.x0 - 1.3f,
                        s.x1 + 2.6f};
    // Shapes 0, 6 and 7 have no formula and must answer with the title's zero word.
    for (int shape = 0; shape <= 7; ++shape) {
      for (const float x : xs) {
        const float got = env.Call<float>(AddressOf(guest::objects::routine::ShapeSegmentParameter), x, s.x0, s.x1, shape);
        const float want = ReferenceShape(x, s.x0, s.x1, shape, true);
        // 0 / 0 of an empty segment: any NaN (the guest's default NaN is positive).
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got)) << "shape " << shape;
          continue;
        }
        EXPECT_EQ(std::bit_cast<u32>(got), std::bit_cast<u32>(want))
            << "shape " << shape << " x " << x << " segment " << s.x0 << ".." << s.x1;
        // Counts the inputs on which separate rounding would give other bits. If there were none,
        // the comparison above could not tell a fused routine from an unfused one.
        if (std::bit_cast<u32>(want) != std::bit_cast<u32>(ReferenceShape(x, s.x0, s.x1, shape, false))) {
          ++fused_differs;
        }
      }
    }
  }
  EXPECT_GT(fused_differs, 0) << "the cases must tell fused from separate rounding";
  // Points on which one rounded step of shapes 3 and 5 shows: P = x0 A - x1,
  // d = t - H far past the segment, x0 + x1, and x1 - P.
  const struct {
    u32 x, x0, x1;
    int shape;
  } probes[] = {{0x3FC44725, 0x3FBF2C9A, 0x40296550, 3},
                {0x4BBD7122, 0x3F3438B4, 0x404E9CD8, 3},
                {0x40384EBC, 0x3FE1E0D8, 0x403B45FB, 3},
                {0x3FB06900, 0x3F172F78, 0x40724016, 5}};
  for (const auto& p : probes) {
    const float x = std::bit_cast<float>(p.x), x0 = std::bit_cast<float>(p.x0), x1 = std::bit_cast<float>(p.x1);
    EXPECT_EQ(std::bit_cast<u32>(env.Call<float>(AddressOf(guest::objects::routine::ShapeSegmentParameter), x, x0, x1, p.shape)),
              std::bit_cast<u32>(ReferenceShape(x, x0, x1, p.shape, true)))
        << std::hex << p.x;
  }
}

TEST_F(SegmentShapeTest, TheSmoothShapeIsClampedAndTheOthersExtrapolate) {
  const auto shape = [&](float x, float x0, float x1, int n) {
    return env.Call<float>(AddressOf(guest::objects::routine::ShapeSegmentParameter), x, x0, x1, n);
  };
  EXPECT_EQ(shape(0.3f, 0.3f, 1.7f, 2), kZero);
  EXPECT_EQ(shape(1.7f, 0.3f, 1.7f, 2), kOne);
  // Both ends are 2 and x lies beyond them, yet the result is the zero word: the test for equal
  // ends comes before the one for x past the end.
  EXPECT_EQ(shape(5.0f, 2.0f, 2.0f, 2), kZero);
  EXPECT_EQ(shape(-1.0f, 0.3f, 1.7f, 2), kZero);
  EXPECT_EQ(shape(0.5f, 0.0f, 1.0f, 7), kZero);
  EXPECT_EQ(shape(0.5f, 0.0f, 1.0f, 0), kZero);
  // (3 - 1) / (2 - 1) is 2, and below (-1 - 0) / (2 - 0) is -0.5; the linear shape does not clamp.
  EXPECT_EQ(shape(3.0f, 1.0f, 2.0f, 1), 2.0f) << "past the segment";
  EXPECT_EQ(shape(-1.0f, 0.0f, 2.0f, 1), -0.5f) << "before the segment";
}

float F(u32 bits) { return std::bit_cast<float>(bits); }

TEST_F(SegmentShapeTest, AdvanceKeyStepsTheCursorToItsNextKey) {
  // The scale flag multiplies the difference between length and key value by the half word before
  // adding the base, the add flag adds it unscaled, and with neither the value is the base. In the
  // first case that is 7.5 * 0.4375 + 0.75 = 4.03125, in the second 8.25. Where length equals
  // start, the time left is the title's zero word, -0.125, and not a computed 0.
  struct Case {
    u8 scale, add;
    float length, start, key_value, base;
    float time_left, value;
  } cases[] = {
      {1, 0, 10.0f, 4.0f, 2.5f, 0.75f, (10.0f - 4.0f) * kHalf, static_cast<float>(qel::FusedMultiplyAdd(10.0 - 2.5, kHalf, 0.75))},
      {0, 1, 10.0f, 4.0f, 2.5f, 0.75f, (10.0f - 4.0f) * kHalf, (10.0f - 2.5f) + 0.75f},
      {0, 0, 10.0f, 4.0f, 2.5f, 0.75f, (10.0f - 4.0f) * kHalf, 0.75f},
      {0, 0, 4.0f, 4.0f, 2.5f, 0.75f, kZero, 0.75f},
      // Differences that round to single before their product or sum.
      {1, 0, 10.3f, 0.37f, 2.7f, 0.77f, (10.3f - 0.37f) * kHalf,
       static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(10.3f - 2.7f), kHalf, 0.77f))},
      {0, 1, 10.3f, 0.37f, 2.7f, 0.77f, (10.3f - 0.37f) * kHalf, (10.3f - 2.7f) + 0.77f},
      // Values on which the difference's own rounding shows in the product
      // and in the fused step.
      {1, 0, F(0x41143528), F(0x3E43227D), F(0x405D8DF4), F(0x4033BDBC), (F(0x41143528) - F(0x3E43227D)) * kHalf,
       static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(F(0x41143528) - F(0x405D8DF4)), kHalf, F(0x4033BDBC)))},
      {1, 0, F(0x4114F66C), F(0x40AA0A82), F(0x3EA7A3E4), F(0x3EE9F733), (F(0x4114F66C) - F(0x40AA0A82)) * kHalf,
       static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(F(0x4114F66C) - F(0x3EA7A3E4)), kHalf, F(0x3EE9F733)))},
  };
  for (const Case& c : cases) {
    const u32 definition = env.Alloc(128);
    g.Write<float>(definition + 100, c.length);
    const u32 cursor = env.Alloc(5320);
    g.Write<u32>(cursor + 8, definition);
    g.Write<u8>(cursor + 80, c.scale);
    g.Write<u8>(cursor + 81, c.add);
    g.Write<u32>(cursor + 84, 0xABCD);
    // The index is 2 before the call, and the values go into key 3, because the routine steps
    // first and then reads the key it arrived at.
    g.Write<u32>(cursor + 1144, 2);
    // Keys are pairs of floats, value then start, 8 bytes apart: key 3 has its value at 144 and
    // its start at 148.
    g.Write<float>(cursor + 120 + 8 * 3, c.key_value);
    g.Write<float>(cursor + 124 + 8 * 3, c.start);
    g.Write<u32>(cursor + 5264, 7);
    g.Write<float>(cursor + 5300, c.base);
    g.Write<float>(cursor + 5312, 6.5f);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::TrackCursorAdvanceKey), cursor), 1u);
    EXPECT_EQ(g.Read<u32>(cursor + 1144), 3u);
    // The word at +84 must be carried over to +88.
    EXPECT_EQ(g.Read<u32>(cursor + 88), 0xABCDu);
    // The start of the new key is taken off the running time and the remainder is kept: with a
    // start of 4, 6.5 becomes 2.5.
    EXPECT_EQ(g.Read<float>(cursor + 5312), 6.5f - c.start);
    EXPECT_EQ(g.Read<float>(cursor + 96), c.time_left) << c.length << " " << c.start;
    EXPECT_EQ(g.Read<float>(cursor + 5308), c.value) << c.length << " " << c.key_value;
    // Was set to 7 above, so the 0 shows that the step clears it.
    EXPECT_EQ(g.Read<u32>(cursor + 5264), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::objects
