// The colour-range node's render parameters against a host reference at test
// values of the title constants, and its range copy.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::world {
namespace {

inline constexpr u32 kApply = 0x820FC1B8, kCopyRange = 0x820FC6D0;
// Planted in title memory by SetUp and used again in the expected values, so guest and host work
// from the same two numbers.
inline constexpr float kColourScale = 1.0f / 255.0f, kBound = 4.0f;

// Comparing bit patterns tells +0 from -0 and lets a NaN equal itself; a plain float EXPECT_EQ
// does neither.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

class ColorRangeNodeTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    env.PutTitle<float>(0x82001A40, kColourScale);
    env.PutTitle<float>(0x82003650, kBound);
    // The low digit of a word is its lane, so a copy from the wrong place shows: the checks look
    // for lane 3 of the first group and lane 1 of the second.
    for (u32 i = 0; i < 4; ++i) {
      env.PutTitle<u32>(0x82001730 + 4 * i, 0x17300000 + i);
      env.PutTitle<u32>(0x82002700 + 4 * i, 0x27000000 + i);
    }
    // The fakes capture `this` rather than the addresses, so they can be installed before node,
    // context and source are allocated below.
    env.FakeAt(0x820D7F78).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ((std::vector<u32>{c.r3.u32, c.r4.u32}), (std::vector<u32>{node, context}));
      log.push_back("base");
    });
    env.FakeAt(0x820B4F38).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r4.u32, node + 16);
      EXPECT_EQ(guest.Read<u32>(c.r5.u32 + 12), 0x17300003u);
      log.push_back("matrix params");
    });
    env.FakeAt(0x820D78A8).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, source);
      log.push_back("base copy");
    });
    env.FakeAt(0x820B53D8).Does([this](PPCContext& c, u8*) { set_value = static_cast<float>(c.f[1]); });
    context = env.Alloc(19408);
    node = env.Alloc(768);
    linked = env.Alloc(128);
    g.Write<u32>(node + 240, linked);
    g.Write<float>(linked + 96, 3.0f);
    g.Write<float>(linked + 100, 0.0f);
    g.Write<float>(linked + 104, -7.0f);
    // Element i holds i + 0.5, which makes a slot name its source: the 12.5 expected at context +
    // 18576 is element 12, at node + 64.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(node + 16 + 4 * i, static_cast<float>(i) + 0.5f);
    g.Write<u32>(node + 416, 0x00AB00CD);
    source = env.Alloc(32);
  }
  float Slot(u32 at) const { return g.Read<float>(context + at); }
  std::vector<std::string> log;
  u32 context = 0, node = 0, linked = 0, source = 0;
  float set_value = 0;
};

TEST_F(ColorRangeNodeTest, EverySlotMatchesTheHostReference) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float r, factor;
    u8 switch_byte;
    u32 colour;  // +552..+555 as a big-endian word
    float a, b;  // intensity factors +548, +532
  };
  // In the first row factor * r - r is exactly 2^-12 + 2^-24. A product rounded to single first
  // would lose the 2^-24 (a tie that goes to even) and leave 2^-12, so the row tells a fused step
  // from two separate ones. The second row gives 3 * 2 - 2 = 4; the last gives x = +0, whose
  // reciprocal is +infinity.
  const Case cases[] = {
      {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0, 0xFF000000, 1.0f, 1.0f},  // fused term below the bound
      {2.0f, 3.0f, 1, 0x10203040, 0.7f, 1.3f},                         // x equal to the bound
      {2.0f, nan, 9, 0x01020304, 2.0f, 0.5f},                          // NaN x takes the bound
      {0.0f, 1.0f, 0, 0, 1.0f, 1.0f},                                  // zero range, zero k
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    log.clear();
    g.Write<float>(node + 704, c.r);
    g.Write<float>(node + 404, c.factor);
    g.Write<u8>(node + 408, c.switch_byte);
    g.Write<u32>(node + 552, c.colour);
    g.Write<float>(node + 548, c.a);
    g.Write<float>(node + 532, c.b);
    env.Call(kApply, node, context);
    EXPECT_EQ(log, (std::vector<std::string>{"base", "matrix params"}));
    const float i = c.a * c.b;
    // Colour 0x10203040 gives the lanes 0x20, 0x30, 0x40, 0x10: the top byte goes last. The two
    // factors are multiplied together before they meet a lane, because another grouping could
    // round differently and the bits are compared.
    const u32 order[4] = {16, 8, 0, 24};  // bytes +553, +554, +555, +552
    for (u32 l = 0; l < 4; ++l) {
      const float lane = static_cast<float>((c.colour >> order[l]) & 0xFF) * kColourScale;
      EXPECT_EQ(Bits(Slot(18608 + 4 * l)), Bits(lane * i)) << l;
    }
    EXPECT_EQ(Slot(19152), c.switch_byte != 0 ? 0.0f : 1.0f);
    EXPECT_EQ(g.Read<u32>(context + 19280 + 4), 0x27000001u);
    EXPECT_EQ(Slot(18576), 12.5f);
    const float x = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(c.factor), c.r, -static_cast<double>(c.r)));
    // A NaN fails the comparison and so picks the bound; std::min(x, kBound) would hand back the
    // NaN.
    const float k = x < kBound ? x : kBound;
    EXPECT_EQ(Bits(Slot(18672)), Bits(1.0f / c.r));
    EXPECT_EQ(Bits(Slot(18676)), Bits(c.r));
    EXPECT_EQ(Bits(Slot(18680)), Bits(1.0f / k));
    EXPECT_EQ(Slot(18684), 0.0f);
    EXPECT_EQ(Bits(Slot(19296)), Bits(1.0f / 3.0f));
    EXPECT_EQ(Slot(19300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Bits(Slot(19304)), Bits(1.0f / -7.0f));
    for (u32 at : {19088u, 19092u, 19096u}) EXPECT_EQ(Slot(at), 0.0f);
    EXPECT_EQ(g.Read<u32>(context + 18656), 0x00AB00CDu);
  }
}

TEST_F(ColorRangeNodeTest, TheRangeCopyTakesTheLargerOfTwoAndTheThreeWords) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float at8, at20, expected;
  };
  const Case cases[] = {{5.0f, 2.0f, 5.0f}, {2.0f, 5.0f, 5.0f}, {3.0f, 3.0f, 3.0f}, {nan, 6.0f, 6.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at20);
    log.clear();
    g.Write<float>(source + 8, c.at8);
    g.Write<float>(source + 16, 11.0f);
    g.Write<float>(source + 20, c.at20);
    g.Write<float>(source + 24, 13.0f);
    env.Call(kCopyRange, node, source);
    EXPECT_EQ(log, (std::vector<std::string>{"base copy"}));
    EXPECT_EQ(set_value, c.expected);
    // +708 gets the word from +20 as it stood, not the larger value: the first row passes 5 to the
    // setter yet stores 2 here.
    EXPECT_EQ((std::vector<float>{g.Read<float>(node + 704), g.Read<float>(node + 708), g.Read<float>(node + 712)}),
              (std::vector<float>{11.0f, c.at20, 13.0f}));
  }
}

}  // namespace
}  // namespace corvale::guest::world
