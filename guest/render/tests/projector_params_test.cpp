// The projector volume's parameter slots, bit for bit against a host
// reference at test values of the title constants.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

// Calls the parameter routine on a hand-built object, camera and context, then compares the
// context's slots with values worked out on the host. The helper routines that yield matrices are
// faked: they check their inputs and return known contents, so each result can be followed to its
// slot. The title constants are set from the same host constants that the reference uses. Float
// results are mostly compared as bit patterns, so the reference must round in the same places as
// the guest code.
inline constexpr u32 kSetParams = 0x8214C028;
inline constexpr u32 kCode = 0x8239F000;  // fake virtual methods
inline constexpr float kColourScale = 1.0f / 255.0f, kAngleScale = 0.017453292f, kCap = 4.0f, kHalf = 0.5f;

// Comparing bits tells 0.0 from -0.0 and catches a difference in the last place, which a tolerance
// would hide.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

class ProjectorParamsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, kHalf);
    env.PutTitle<float>(0x82001A40, kColourScale);
    env.PutTitle<float>(0x82003654, kAngleScale);
    env.PutTitle<float>(0x82003650, kCap);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(0x82002700 + 4 * i, 0x22220000 + i);
    for (u32 at : {0x820B4F38u, 0x82143D10u, 0x8210E5E8u, 0x820EB138u, 0x820EB438u, 0x820B3360u, 0x82107008u}) {
      env.FakeAt(at);
    }
    // This fake returns m1, which the expected plane is later computed from. Offset 48 is the
    // first element of the fourth row and must hold the 7 that SetUp puts at object + 1024; offset
    // 20 is the second diagonal element.
    env.FakeAt(0x8209E5A8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(guest.Read<float>(c.r4.u32 + 48), 7.0f) << "the translation replaces the fourth row";
      EXPECT_EQ(guest.Read<float>(c.r4.u32 + 20), 1.0f);
      for (u32 i = 0; i < 16; ++i) guest.Write<float>(c.r3.u32 + 4 * i, m1[i]);
    });
    // Each word carries its own index under a tag, so a check on one word shows both which matrix
    // arrived and whether it is shifted.
    env.FakeAt(0x8209E9D0).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      for (u32 i = 0; i < 16; ++i) guest.Write<u32>(c.r3.u32 + 4 * i, 0xAB000000u + i);
    });
    env.FakeAt(0x82106B60).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ((std::vector<u32>{c.r5.u32, c.r7.u32, c.r8.u32}), (std::vector<u32>{camera + 240, object + 736, 0}));
      EXPECT_EQ(c.r9.u32, c.r10.u32);
      // The two floats are copied during the call, because the pointer in r9 is only sure to be
      // valid until the caller goes on.
      pair = {Bits(guest.Read<float>(c.r9.u32)), Bits(guest.Read<float>(c.r9.u32 + 4))};
      for (u32 i = 0; i < 16; ++i) guest.Write<u32>(c.r3.u32 + 4 * i, 0xCD000000u + i);
    });
    // Two views: the first answered with a complete target record, the second not asked.
    env.FakeAt(0x820AA7B8).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 == 0 ? 1 : 0; });
    // The definition's virtual method 19 reports two views. SetUp stores this fake's address at
    // vtable + 4 * 19 so that the guest's indirect call reaches it.
    env.FakeAt(kCode + 16 * 19).Returns(2);
    context = env.Alloc(sizeof(RenderContext));
    camera = env.Alloc(960);
    object = env.Alloc(1100);
    definition = env.Alloc(160);
    const u32 vtable = env.Alloc(128);
    g.Write<u32>(definition, vtable);
    g.Write<u32>(vtable + 4 * 19, kCode + 16 * 19);
    g.Write<u32>(object + 240, definition);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(definition + 116 + 4 * i, 0x5150000 + i);
    for (u32 i = 0; i < 2; ++i) {
      const u32 record = object + 620 + 16 * i;
      g.Write<u32>(record, 0x7000 + i);
      // The first view is expected to yield its word 0x7000 in the context, while the second
      // yields 0 because its query answers 0.
      g.Write<u32>(record + 8, record);
      g.Write<u32>(record + 12, record);
    }
    g.Write<u32>(object + 552, 0x11223344);
    g.Write<float>(object + 548, 1.7f);
    g.Write<float>(object + 724, 0.3f);
    g.Write<float>(object + 712, 37.0f);
    g.Write<float>(object + 400, 3.0f);
    g.Write<float>(object + 404, 0.3429f);  // 3 * (k - 1) stays below the cap
    g.Write<float>(object + 728, 2.0f);
    // Here 2 * (9 - 1) = 16 exceeds the cap of 4, so the third lane becomes 1 / 4. The pair at 400
    // and 404 gives about -1.97 and passes unchanged.
    g.Write<float>(object + 732, 9.0f);   // 2 * 8 is capped
    // One plus 2^-12 is exact in a float, so subtracting 1 leaves exactly 2^-12, and half of that
    // is 2^-13.
    g.Write<float>(object + 716, 1.0f + 0x1p-12f);
    g.Write<float>(object + 720, 3.3f);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(object + 64 + 4 * i, 0x6400 + i);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(object + 32 + 4 * i, 0x3200 + i);
    const float plane[4] = {0.3f, -0.7f, 0.11f, 2.5f};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(object + 736 + 4 * i, plane[i]);
    g.Write<float>(object + 1024, 7.0f);
  }
  float Slot(u32 at) const { return g.Read<float>(context + at); }
  u32 Word(u32 at) const { return g.Read<u32>(context + at); }
  std::vector<u32> Row(u32 at) const { return {Word(at), Word(at + 4), Word(at + 8), Word(at + 12)}; }
  static std::vector<u32> Bits4(float a, float b, float c, float d) { return {Bits(a), Bits(b), Bits(c), Bits(d)}; }

  float m1[16] = {0.3f, 0.7f, -1.1f, 0, 1.7f, -0.2f, 0.9f, 0, -0.6f, 1.3f, 0.4f, 0, 3.1f, -2.9f, 5.3f, 1};
  u32 context = 0, camera = 0, object = 0, definition = 0;
  std::vector<u32> pair;
};

TEST_F(ProjectorParamsTest, EverySlotMatchesTheHostReference) {
  env.Call(kSetParams, object, context, camera);
  // Colour bytes 11 22 33 44 give lanes 22 33 44 11.
  const float c[4] = {kColourScale * 0x22, kColourScale * 0x33, kColourScale * 0x44, kColourScale * 0x11};
  std::vector<u32> c1, c2;
  for (float x : c) {
    c1.push_back(Bits(x * 1.7f));
    // The brackets fix the order of the two roundings; multiplying 1.7 by 0.3 first could change
    // the last bit.
    c2.push_back(Bits((x * 1.7f) * 0.3f));
  }
  EXPECT_EQ(Row(18608), c1);
  EXPECT_EQ(Row(18624), c2);
  const float product = 3.0f * (0.3429f - 1.0f);
  EXPECT_EQ(Row(18672), Bits4(1.0f / 3.0f, 3.0f, 1.0f / product, 0.0f));
  // A fused operation rounds once, while the subtraction followed by the multiplication rounds
  // twice. If these inputs gave equal bits, the row check above could not tell the two apart, so
  // this guards the choice of test values.
  EXPECT_NE(Bits(product), Bits(qel::FusedMultiplyAdd(0.3429f, 3.0f, -3.0f))) << "the inputs tell the separate rounding apart";
  EXPECT_EQ(Row(18688), Bits4(1.0f / 2.0f, 2.0f, 1.0f / kCap, 0.0f));
  // The angle is scaled in single precision, the sine is taken in double, and only the result is
  // narrowed.
  EXPECT_EQ(Row(18560), Bits4(static_cast<float>(std::sin(static_cast<double>(37.0f * kAngleScale))), 0, 0, 0));
  EXPECT_EQ(Row(18576), (std::vector<u32>{0x6400, 0x6401, 0x6402, 0x6403}));
  EXPECT_EQ(Row(18592), (std::vector<u32>{0x3200, 0x3201, 0x3202, 0x3203}));
  EXPECT_EQ(Word(18656), 0x5150003u) << "no handle: the definition's word";
  EXPECT_EQ(Row(19152), Bits4(1, 0, 0, 0));
  EXPECT_EQ((std::vector<u32>{Word(19088), Word(19092), Word(19096)}),
            (std::vector<u32>{0x5150000, 0x5150001, 0x5150002}));
  EXPECT_EQ((std::vector<u32>{Word(18768), Word(18772)}), (std::vector<u32>{0x7000, 0}));
  EXPECT_EQ(Word(18784), 0xAB000000u);
  EXPECT_EQ(Word(18704 + 60), 0xCD00000Fu);
  const float s0 = kHalf * ((1.0f + 0x1p-12f) - 1.0f), s1 = kHalf * (3.3f - 1.0f);
  EXPECT_EQ(pair, (std::vector<u32>{Bits(s0), Bits(s1)}));
  // The plane: the first view row's normal carried by M1's rows, its distance through M1's translation.
  const float x = 0.3f, y = -0.7f, z = 0.11f, w = 2.5f;
  float n[3];
  // The sums run left to right, as the bits depend on it. The first lane is 0.09 - 1.19 - 0.066,
  // about -1.166.
  for (u32 i = 0; i < 3; ++i) n[i] = (x * m1[i] + y * m1[4 + i]) + z * m1[8 + i];
  // With a normal of about (-1.166, 0.493, -0.916) and the translation (3.1, -2.9, 5.3), the
  // distance comes to about -9.899 + 2.5 = -7.399.
  const float d = ((n[0] * m1[12] + n[1] * m1[13]) + n[2] * m1[14]) + w;
  EXPECT_EQ(Row(18640), Bits4(n[0], n[1], n[2], d));
  EXPECT_EQ(Row(19280), (std::vector<u32>{0x22220000, 0x22220001, 0x22220002, 0x22220003}));
}

TEST_F(ProjectorParamsTest, ALiveHandleAndTheSwitchByteTakeTheirLanes) {
  struct Case {
    u32 handle_word, live;
    u8 switch_byte;
    u32 handle_slot;
    float first_lane;
  };
  const u32 target = env.Alloc(96);
  g.Write<u32>(0x82420300 + 4 * 9, target);
  // Both handles lead to table entry 9. In the second case the object there holds 0x00070009, so
  // the upper half differs, the handle is stale and the definition's fourth word is used. A switch
  // byte of 1 gives lane 0.0, and a byte of 0 gives 1.0.
  const std::vector<Case> cases = {{0x00060009, 0x00060009, 1, 0x00060009, 0.0f},
                                   {0x00060009, 0x00070009, 0, 0x5150003, 1.0f}};
  for (const Case& c : cases) {
    g.Write<u32>(target + 68, c.live);
    g.Write<u32>(object + 416, c.handle_word);
    g.Write<u8>(object + 408, c.switch_byte);
    // The context is reused, so the second case also shows that both slots are written again and
    // not left from the first.
    env.Call(kSetParams, object, context, camera);
    EXPECT_EQ(Word(18656), c.handle_slot);
    EXPECT_EQ(Slot(19152), c.first_lane);
  }
}

}  // namespace
}  // namespace corvale::guest::render
