// The arrow marker's ten vertices read back from the reserved streams, with
// a negative length and a direction of length 2, and a refused batch.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/arrow_marker.h"

namespace corvale::guest::world {
namespace {

// kDefault stands in for a negative length, kFraction turns the length into the head size, and the
// two spreads place head points on opposite sides of the shaft.
inline constexpr float kDefault = 5.0f, kFraction = 0.25f, kSpreadA = 0.5f, kSpreadB = -0.5f;

using V = std::array<float, 4>;

class ArrowMarkerTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(0x82003308, kDefault);
    env.PutTitle<float>(0x82001A34, kFraction);
    env.PutTitle<float>(0x82000A08, kSpreadA);
    env.PutTitle<float>(0x82001D20, kSpreadB);
    env.PutTitle<float>(0x82000A0C, 0.0f);
    positions = env.Alloc(160);
    colours = env.Alloc(40);
    // Plays the batch preparation: it records the five arguments after the batch and stores the
    // two stream pointers at +8 and +16. The pointers are stored even when the answer is 0, so a
    // refusal shows only in the returned value.
    env.FakeAt(0x820AE268).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      prepared = {c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32};
      guest.Write<u32>(c.r3.u32 + 8, positions);
      guest.Write<u32>(c.r3.u32 + 16, colours);
      c.r3.u64 = refuse ? 0 : 1;
    });
    // By submit time both pointers must have moved past ten vertices: 10 * 16 = 160 bytes of
    // positions and 10 * 4 = 40 bytes of colours.
    env.FakeAt(0x820E0CB8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r4.u32, 0x5555u);
      EXPECT_EQ(guest.Read<u32>(c.r3.u32 + 8), positions + 160);
      EXPECT_EQ(guest.Read<u32>(c.r3.u32 + 16), colours + 40);
      ++submits;
    });
    arrow = env.Alloc(176);
    const V origin{1, 1, 1, 1}, direction{2, 0, 0, 0};
    for (u32 l = 0; l < 4; ++l) {
      g.Write<float>(arrow + 112 + 4 * l, origin[l]);
      g.Write<float>(arrow + 128 + 4 * l, direction[l]);
    }
    g.Write<u32>(arrow + 96, 0x11111111);
    g.Write<u32>(arrow + 160, 0x22222222);
  }
  V Vertex(u32 i) const {
    const u32 at = positions + 16 * i;
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
  }
  u32 arrow = 0, positions = 0, colours = 0, submits = 0;
  bool refuse = false;
  std::vector<u32> prepared;
};

TEST_F(ArrowMarkerTest, TenVerticesWithTheHeadAcrossTheUnnormalisedDirection) {
  struct Case {
    float length, reach, head;
  };
  // Direction (2, 0, 0): the tip lies 2 L along x; the frame gives U = (0, -1, 0)
  // (unit) and W = (0, 0, 2) (the direction's length).
  for (const Case& c : {Case{3.0f, 3.0f, kFraction * 3.0f}, Case{-1.0f, kDefault, kFraction * kDefault}}) {
    // Length 3 gives head 0.75, tip x = 1 + 3 * 2 = 7 and base x = 7 - 0.75 * 2 = 5.5. Length -1
    // is drawn as 5: head 1.25, tip x 11, base x 8.5.
    SCOPED_TRACE(c.length);
    g.Write<float>(arrow + 144, c.length);
    ArrowMarkerDraw(g, arrow, 0x5555);
    EXPECT_EQ(prepared, (std::vector<u32>{4, 5, 0, 5, 1}));
    const V tip{1 + c.reach * 2, 1, 1, 1};
    const float base = tip[0] - c.head * 2;
    const float a = kSpreadA * c.head, b = kSpreadB * c.head;
    // The vertices form five pairs that each end at the tip: the shaft from the origin, then two
    // head points along W and two along U.
    const std::vector<V> want = {{1, 1, 1, 1},          tip, {base, 1, 1 + a * 2, 1}, tip,
                                 {base, 1, 1 + b * 2, 1}, tip, {base, 1 - a, 1, 1},     tip,
                                 {base, 1 - b, 1, 1},     tip};
    for (u32 v = 0; v < 10; ++v) EXPECT_EQ(Vertex(v), want[v]) << v;
    // Only the origin vertex takes the colour at +96; the other nine take the one at +160.
    EXPECT_EQ(g.Read<u32>(colours), 0x11111111u);
    for (u32 v = 1; v < 10; ++v) EXPECT_EQ(g.Read<u32>(colours + 4 * v), 0x22222222u);
  }
  EXPECT_EQ(submits, 2u);
}

TEST_F(ArrowMarkerTest, ARefusedBatchDrawsNothing) {
  refuse = true;
  // The fake still hands out the stream, so an unchanged sentinel shows that the answer is tested
  // before a vertex is written.
  g.Write<u32>(positions, 0xEEEEEEEE);
  ArrowMarkerDraw(g, arrow, 0x5555);
  EXPECT_EQ(submits, 0u);
  EXPECT_EQ(g.Read<u32>(positions), 0xEEEEEEEEu);
}

}  // namespace
}  // namespace corvale::guest::world
