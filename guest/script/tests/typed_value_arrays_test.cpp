// The typed value arrays' element operations, called through fixture
// addresses: float conversions that saturate through 64 or 32 bits, text
// parses, compares (unsigned, signed, unordered) and indices outside the
// array, which touch nothing past its data.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "guest/script/model/typed_value_arrays.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Non-zero, so a read that strays outside the data returns something other than 0, and differs
// from the 7 that the tests write.
constexpr u8 kGuard = 0xA5;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class TypedValueArraysTest : public testing::ObjectWorldTest {
 protected:
  // An object whose +8 array holds `count` elements of `width` bytes, all
  // 0, with guard bytes before the count and after the data.
  u32 Array(u32 count, u32 width) {
    // In order: 8 guard bytes, the 4-byte count, the elements and 8 more guard bytes. That puts
    // the data at +12 with its count at data - 4.
    const u32 block = env.Alloc(8 + 4 + count * width + 8);
    std::memset(g.Host(block), kGuard, 8 + 4 + count * width + 8);
    const u32 data = block + 12;
    g.Write<u32>(data - 4, count);
    std::memset(g.Host(data), 0, count * width);
    const u32 object = env.Alloc(12);
    g.Write<u32>(object + 8, data);
    return object;
  }
  u32 Data(u32 object) { return g.Read<u32>(object + 8); }
  // The count's low 30 bits locate the end of the data, and the element width must come from the
  // caller because the array does not store it. The count is not compared itself, but a changed
  // one moves the place where the rear guard is looked for.
  bool GuardsIntact(u32 object, u32 width) {
    const u32 data = Data(object);
    const u32 end = data + (g.Read<u32>(data - 4) & 0x3FFFFFFF) * width;
    for (u32 i = 0; i < 8; ++i) {
      if (g.Read<u8>(data - 12 + i) != kGuard || g.Read<u8>(end + i) != kGuard) return false;
    }
    return true;
  }
  // Registers the host function as the body of a fake and returns its guest address, so a test
  // calls it with guest registers as guest code would.
  template <auto Fn>
  u32 At(const char* name) {
    return env.AddFake(name).Does(&guest::RunBody<Fn>).address();
  }
  // Writes 16-bit characters and a closing 0, which the loop's last pass at i == size() adds.
  // Meant for plain ASCII, as each char is simply widened.
  u32 Text(const std::string& text) {
    const u32 at = env.Alloc(2 * static_cast<u32>(text.size()) + 2);
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
    return at;
  }
};

TEST_F(TypedValueArraysTest, FloatsStoreTheLowBitsOfASaturatedConversion) {
  const u32 set8 = At<Class578SetFromFloat>("Class578::SetFromFloat");
  const u32 get8 = At<Class578GetAsFloat>("Class578::GetAsFloat");
  const u32 set16 = At<Class579SetFromFloat>("Class579::SetFromFloat");
  const u32 get16 = At<Class579GetAsFloat>("Class579::GetAsFloat");
  struct Case {
    double value;
    u8 byte;     // through 64 bits
    u16 half;    // through 32 bits
  };
  // 300.7 truncates to 300, whose low byte is 44, and -1.5 truncates towards zero to -1, not to
  // -2. The 3.0e9 row separates the two widths: 64 bits hold 0xB2D05E00 with low byte 0x00, while
  // 32 bits saturate to 0x7FFFFFFF and leave 0xFFFF.
  const Case cases[] = {
      {300.7, 44, 300},
      {-1.0, 255, 0xFFFF},
      {40000.0, 0x40, 0x9C40},
      {-1.5, 255, 0xFFFF},
      {kNaN, 0x00, 0x0000},                // the most negative value
      {3.0e9, 0x00, 0xFFFF},               // 3e9 fits 64 bits; 32 bits saturate at 2^31 - 1
      {-3.0e9, 0x00, 0x0000},              // below -2^31: -2^31
      {1.0e30, 0xFF, 0xFFFF},              // past 2^63: 2^63 - 1
      {-1.0e30, 0x00, 0x0000},             // below -2^63: -2^63
      {2147483647.0, 0xFF, 0xFFFF},
      {std::numeric_limits<double>::infinity(), 0xFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // New arrays for each case, with the write going to index 1, so element 0 must still be 0
    // afterwards.
    const u32 bytes = Array(2, 1), halves = Array(2, 2);
    env.CallAt(set8, bytes, 1, c.value);
    env.CallAt(set16, halves, 1, c.value);
    EXPECT_EQ(g.Read<u8>(Data(bytes) + 1), c.byte);
    EXPECT_EQ(g.Read<u16>(Data(halves) + 2), c.half);
    EXPECT_EQ(g.Read<u8>(Data(bytes)), 0u);
    EXPECT_EQ(g.Read<u16>(Data(halves)), 0u);
    // Bytes read back as 0 to 255, so a stored -1.0 returns as 255.0, while the 16-bit elements
    // below return it as -1.0.
    EXPECT_EQ(env.CallAt<float>(get8, bytes, 1), static_cast<float>(c.byte)) << "unsigned";
    EXPECT_EQ(env.CallAt<float>(get16, halves, 1), static_cast<float>(static_cast<s16>(c.half))) << "sign-extended";
  }
  // 40000.0 reads back as -25536.0.
  const u32 halves = Array(1, 2);
  env.CallAt(set16, halves, 0, 40000.0);
  EXPECT_EQ(env.CallAt<float>(get16, halves, 0), -25536.0f);
}

TEST_F(TypedValueArraysTest, FloatElementsAreRoundedToSingleAndTextsParsed) {
  const u32 set = At<Class580SetFromFloat>("Class580::SetFromFloat");
  const u32 text8 = At<Class578SetFromText>("Class578::SetFromText");
  const u32 text16 = At<Class579SetFromText>("Class579::SetFromText");
  const u32 text32 = At<Class580SetFromText>("Class580::SetFromText");
  const u32 floats = Array(2, 4);
  // 1 + 2^-24 + 2^-30 rounds up to 1 + 2^-23; a truncation gives 1.0.
  env.CallAt(set, floats, 0, 1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -30));
  // Singles just above 1.0 are 2^-23 apart, so 2^-24 alone would be a tie and round to the even
  // 1.0. The extra 2^-30 pushes the value past the tie to the next single, 0x3F800001.
  EXPECT_EQ(g.Read<u32>(Data(floats)), 0x3F800001u);
  // A float element keeps NaN as NaN, where the integer arrays turn it into 0.
  env.CallAt(set, floats, 1, kNaN);
  EXPECT_TRUE(std::isnan(g.Read<float>(Data(floats) + 4)));

  const u32 bytes = Array(1, 1), halves = Array(1, 2);
  // Parsed integers wrap to the element width and are not clamped: 300 - 256 leaves 44, and 70000
  // - 65536 leaves 4464.
  env.CallAt(text8, bytes, 0, Text("300"));
  EXPECT_EQ(g.Read<u8>(Data(bytes)), 44u);
  env.CallAt(text16, halves, 0, Text("70000"));
  EXPECT_EQ(g.Read<s16>(Data(halves)), 4464);
  env.CallAt(text32, floats, 0, Text("0.1"));
  EXPECT_EQ(g.Read<u32>(Data(floats)), std::bit_cast<u32>(0.1f));
}

TEST_F(TypedValueArraysTest, ComparesOrderUnsignedSignedAndUnorderedElements) {
  const u32 cmp8 = At<Class578Compare>("Class578::Compare");
  const u32 cmp16 = At<Class579Compare>("Class579::Compare");
  const u32 cmp32 = At<Class580Compare>("Class580::Compare");
  const u32 bytes = Array(3, 1), halves = Array(3, 2), floats = Array(3, 4);
  // Values that change order if the sign is misread: 200 as a signed byte is -56, below 100, and
  // the -1 halves below would be 65535 if read as unsigned.
  g.Write<u8>(Data(bytes), 200);
  g.Write<u8>(Data(bytes) + 1, 100);
  g.Write<u8>(Data(bytes) + 2, 200);
  g.Write<s16>(Data(halves), -1);
  g.Write<s16>(Data(halves) + 2, 1);
  g.Write<s16>(Data(halves) + 4, -1);
  g.Write<float>(Data(floats), std::numeric_limits<float>::quiet_NaN());
  g.Write<float>(Data(floats) + 4, 1.0f);
  g.Write<float>(Data(floats) + 8, 2.0f);
  struct Case {
    u32 routine, object;
    s32 a, b, want;
    const char* what;
  };
  // A result of 0 covers equal elements, unordered ones and indices outside the array, so it does
  // not prove equality. In the row with b past the count, an unchecked read would meet the guard
  // byte 165 and give 1, since 200 is larger.
  const Case cases[] = {
      {cmp8, bytes, 0, 1, 1, "200 > 100 unsigned"},   {cmp8, bytes, 1, 0, -1, "100 < 200"},
      {cmp8, bytes, 0, 2, 0, "equal bytes"},          {cmp16, halves, 0, 1, -1, "-1 < 1 signed"},
      {cmp16, halves, 1, 0, 1, "1 > -1"},             {cmp16, halves, 0, 2, 0, "equal words"},
      {cmp32, floats, 0, 1, 0, "NaN, 1.0"},           {cmp32, floats, 1, 0, 0, "1.0, NaN"},
      {cmp32, floats, 0, 0, 0, "NaN, NaN"},           {cmp32, floats, 1, 2, -1, "1.0 < 2.0"},
      {cmp32, floats, 2, 1, 1, "2.0 > 1.0"},          {cmp8, bytes, 0, 3, 0, "b past the count"},
      {cmp16, halves, -1, 1, 0, "a negative"},        {cmp32, floats, 3, 1, 0, "a past the count"},
  };
  for (const Case& c : cases) EXPECT_EQ(env.CallAt<s32>(c.routine, c.object, c.a, c.b), c.want) << c.what;
}

TEST_F(TypedValueArraysTest, IndicesOutsideTheArrayTouchNothing) {
  const u32 set8 = At<Class578SetFromFloat>("Class578::SetFromFloat");
  const u32 set16 = At<Class579SetFromFloat>("Class579::SetFromFloat");
  const u32 set32 = At<Class580SetFromFloat>("Class580::SetFromFloat");
  const u32 text8 = At<Class578SetFromText>("Class578::SetFromText");
  const u32 text16 = At<Class579SetFromText>("Class579::SetFromText");
  const u32 text32 = At<Class580SetFromText>("Class580::SetFromText");
  const u32 get8 = At<Class578GetAsFloat>("Class578::GetAsFloat");
  const u32 get16 = At<Class579GetAsFloat>("Class579::GetAsFloat");
  const u32 get32 = At<Class580GetAsFloat>("Class580::GetAsFloat");
  const u32 number = Text("7");
  // 2 is the first index past the end. The two extreme values catch 32-bit offset overflow:
  // 0x80000000 times a width of 2 or 4 wraps to 0 and would hit element 0, and 0x7FFFFFFF times 4
  // wraps to -4, the count word.
  for (const s32 index : {-1, 2, 3, 0x7FFFFFFF, static_cast<s32>(0x80000000)}) {
    SCOPED_TRACE(index);
    const u32 bytes = Array(2, 1), halves = Array(2, 2), floats = Array(2, 4);
    env.CallAt(set8, bytes, index, 7.0);
    env.CallAt(set16, halves, index, 7.0);
    env.CallAt(set32, floats, index, 7.0);
    env.CallAt(text8, bytes, index, number);
    env.CallAt(text16, halves, index, number);
    env.CallAt(text32, floats, index, number);
    EXPECT_TRUE(GuardsIntact(bytes, 1));
    EXPECT_TRUE(GuardsIntact(halves, 2));
    EXPECT_TRUE(GuardsIntact(floats, 4));
    // The read widths cover both elements at once: 2 bytes, 4 bytes and 8 bytes.
    EXPECT_EQ(g.Read<u16>(Data(bytes)), 0u);
    EXPECT_EQ(g.Read<u32>(Data(halves)), 0u);
    EXPECT_EQ(g.Read<u64>(Data(floats)), 0u);
    // Guard bytes would read as non-zero values.
    EXPECT_EQ(env.CallAt<float>(get8, bytes, index), 0.0f);
    EXPECT_EQ(env.CallAt<float>(get16, halves, index), 0.0f);
    // This getter returns the default its caller passes, where the other two return 0.0. 0.25 is
    // used because it cannot be mistaken for a zeroed element.
    EXPECT_EQ(env.CallAt<float>(get32, floats, index, 0.25f), 0.25f) << "the default float";
  }
  // An empty array (no data) has no index at all.
  const u32 empty = env.Alloc(12);
  // The data pointer is 0, so it has to be tested before the count at data - 4 is read. The set
  // must not create an array either.
  env.CallAt(set8, empty, 0, 7.0);
  EXPECT_EQ(g.Read<u32>(empty + 8), 0u);
  EXPECT_EQ(env.CallAt<float>(get8, empty, 0), 0.0f);
}

}  // namespace
}  // namespace corvale::guest::script
