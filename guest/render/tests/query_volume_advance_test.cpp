// The query volume's sweep step: a whole move without hits, a move up to
// the first hit, no move without sliding, and a slide along the surface hit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "guest/effects/query_volumes.h"
#include "guest/core/title_data.h"
#include "guest/effects/tests/vector_words.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render {
namespace {

using effects::QueryVolume;
using effects::testing::V;

// Each test sets up a volume at (1, 1, 1) heading along (0.6, -0.8, 0) with an amount of 2 left,
// optionally gives it one hit, calls the guest routine at this address and reads the volume back.
// Moves are seen through a fake in the volume's vtable, which lists the vectors it is handed. The
// routine answers 1 after a move, even an empty one, and 0 after a slide.
constexpr u32 kAdvance = 0x8213ADA0;

class QueryVolumeAdvanceTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kDepthOffsetScale2, 0.001f);
    // The fake notes the vector and leaves the volume alone, so the new positions that the tests
    // read are written by the step itself.
    translate = &env.AddFake("translate").Does([this](PPCContext& c, u8*) { moves.push_back(Get(c.r4.u32)); });
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 12, translate->address());
    volume = env.Alloc(sizeof(QueryVolume));
    g.Write<u32>(volume, vtable);
    Put(volume + offsetof(QueryVolume, position), {1, 1, 1, 1});
    Put(volume + offsetof(QueryVolume, direction), {0.6f, -0.8f, 0, 0});
    g.Write<float>(volume + offsetof(QueryVolume, amount), 2.0f);
  }
  void Put(u32 at, V v) { effects::testing::PutVector(g, at, v); }
  V Get(u32 at) { return effects::testing::GetVector(g, at); }
  // One hit with its normal and amount.
  void Hit(V normal, float amount) {
    g.Write<s32>(volume + offsetof(QueryVolume, hit_count), 1);
    Put(volume + offsetof(QueryVolume, hits), normal);
    // A repeated call overwrites the same first entry, and the count stays at 1.
    g.Write<float>(volume + offsetof(QueryVolume, hits) + offsetof(effects::QueryHit, amount), amount);
  }
  u8 Advance(u8 slide) { return env.Call<u8>(kAdvance, volume, slide); }
  float Amount() { return g.Read<float>(volume + offsetof(QueryVolume, amount)); }
  u8 HitFlag() { return g.Read<u8>(volume + offsetof(QueryVolume, hit_flag)); }

  guest::testing::FakeFunction* translate = nullptr;
  std::vector<V> moves;
  u32 volume = 0;
};

TEST_F(QueryVolumeAdvanceTest, WithoutHitsTheWholeAmountMoves) {
  EXPECT_EQ(Advance(1), 1u);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], (V{1.2f, -1.6f, 0, 0}));
  EXPECT_EQ(Get(volume + offsetof(QueryVolume, position)), (V{2.2f, 1 - 1.6f, 1, 1}));
  EXPECT_EQ(Amount(), 0.0f);
  // With the whole amount used up nothing lies ahead, so this point equals the new position.
  EXPECT_EQ(Get(volume + offsetof(QueryVolume, ahead)), (V{2.2f, 1 - 1.6f, 1, 1}));
  EXPECT_EQ(HitFlag(), 0u);
}

TEST_F(QueryVolumeAdvanceTest, AHitPartWayMovesUpToIt) {
  Hit({0, 1, 0, 0}, 0.5f);
  EXPECT_EQ(Advance(1), 1u);
  ASSERT_EQ(moves.size(), 1u);
  // 0.5 of the 2.0 is travelled, which leaves 1.5 for a later step.
  EXPECT_EQ(moves[0], (V{0.3f, -0.4f, 0, 0}));
  EXPECT_EQ(Amount(), 1.5f);
  const V p = Get(volume + offsetof(QueryVolume, position));
  EXPECT_EQ(p, (V{1 + 0.3f, 1 - 0.4f, 1, 1}));
  // Position plus what remains is (1.3 + 0.9, 0.6 - 1.2), the same end point as a move without
  // hits. It is worked out from the stored position to get the same rounding.
  EXPECT_EQ(Get(volume + offsetof(QueryVolume, ahead)), (V{p[0] + 1.5f * 0.6f, p[1] + 1.5f * -0.8f, 1, 1}));
  EXPECT_EQ(HitFlag(), 1u);
}

TEST_F(QueryVolumeAdvanceTest, AHitAtOnceSlidesAlongTheSurfaceOrStays) {
  Hit({0, 1, 0, 0}, 0.0f);
  EXPECT_EQ(Advance(0), 1u) << "no sliding: a move of nothing";
  EXPECT_EQ(Amount(), 2.0f);
  EXPECT_EQ(HitFlag(), 1u);
  // The hit and the full amount of 2 are still in place from the call before, so the slide starts
  // from the vector (1.2, -1.6, 0).
  EXPECT_EQ(Advance(1), 0u);
  EXPECT_EQ(moves.size(), 1u) << "a slide does not move the volume";
  // (1.2, -1.6, 0) without its part along the normal: (1.2, 0, 0).
  const V direction = Get(volume + offsetof(QueryVolume, direction));
  EXPECT_NEAR(direction[0], 1.0f, 1e-6f);
  EXPECT_EQ(direction[1], 0.0f);
  // The new amount is the length of what is left along the surface, and the direction is that
  // remainder normalised.
  EXPECT_NEAR(Amount(), 1.2f, 1e-6f);
  EXPECT_EQ(Get(volume + offsetof(QueryVolume, position)), (V{1, 1, 1, 1}));
}

}  // namespace
}  // namespace corvale::guest::render
