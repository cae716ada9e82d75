// Point sweeps over a source object with tracked points: each new hit object
// runs the hit element once, the four hit slots, a hit element that destroys
// the source, the hit frame and the bound on the number of points.
#include <bit>
#include <deque>
#include <vector>

#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::testing {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kSweep = 0x821F50E0;
constexpr u32 kSourceHandle = 0x00030009;

class PointSweepTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.FakeAt(AddressOf(routine::IsObjectActive)).Returns(1);
    positions = &env.FakeAt(AddressOf(routine::ComputePointPositions), "positions").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < points; ++i) {
        for (u32 l = 0; l < 4; ++l) g.Write<float>(c.r5.u32 + 16 * i + 4 * l, static_cast<float>(100 + i));
      }
    });
    setup = &env.FakeAt(AddressOf(routine::SphereQuerySetup), "setup");
    env.FakeAt(AddressOf(guest::objects::routine::FixedIdList8Add), "ignore");
    hit_record = env.Alloc(16);
    env.FakeAt(AddressOf(guest::effects::routine::SphereQueryRun), "run").Does([this](PPCContext& c, u8*) {
      const u32 record = c.r3.u32;
      const u32 id = hits.empty() ? 0 : hits.front();
      if (!hits.empty()) hits.pop_front();
      c.r3.u64 = id != 0;
      if (id == 0) return;
      g.Write<u32>(hit_record + 4, id);
      g.Write<u32>(record + 108, hit_record);
      const float p[4] = {1.5f, 2.25f, -3.0f, 1.0f}, v[4] = {0.1f, 0.7f, 0.3f, 0.0f};
      for (u32 l = 0; l < 4; ++l) {
        g.Write<float>(record + 64 + 4 * l, p[l]);
        g.Write<float>(record + 80 + 4 * l, v[l]);
      }
      g.Write<float>(record + 176, 0.3f);
    });
    env.FakeAt(AddressOf(guest::math::routine::FrameFromDirection), "frame");
    env.FakeAt(AddressOf(routine::FloatParamRecordInit), "params");
    env.FakeAt(AddressOf(routine::ElementRefEvaluateIndexed), "key");
    env.FakeAt(AddressOf(guest::input::routine::LookupPairRecord), "pair").Returns(0);
    element = &env.FakeAt(AddressOf(routine::EvaluateFloatElement), "hit element").Does([this](PPCContext& c, u8*) {
      reported.push_back(g.Read<u32>(c.r4.u32 + 4));
      const u32 frame = g.Read<u32>(c.r4.u32 + 16);
      for (u32 l = 0; l < 4; ++l) hit_row3.push_back(g.Read<float>(frame + 48 + 4 * l));
      if (destroy_on_hit) g.Write<u32>(source + 68, 0);
    });
    source = env.Alloc(256);
    g.Write<u32>(source + 68, kSourceHandle);
    env.PutTitle<u32>(guest::core::title::kHandleTable + 4 * (kSourceHandle & 0xFFFF), source);
    owner = env.Alloc(512);
    state = env.Alloc(32 + 16 * 320);
    g.Write<u32>(state, kSourceHandle);
  }
  void Points(u32 n) {
    points = n;
    const u32 list = env.Alloc(4 + 4 * n);
    g.Write<u32>(list, n);
    const u32 point = env.Alloc(64);
    for (u32 i = 0; i < n; ++i) g.Write<u32>(list + 4 + 4 * i, point);
    g.Write<u32>(source + 124, list + 4);
  }
  u32 Slot(u32 j) { return g.Read<u32>(state + 4 + 4 * j); }

  u32 source = 0, owner = 0, state = 0, hit_record = 0, points = 0;
  bool destroy_on_hit = false;
  std::deque<u32> hits;
  std::vector<u32> reported;
  std::vector<float> hit_row3;
  FakeFunction *positions = nullptr, *setup = nullptr, *element = nullptr;
};

// One object hit by two points is reported once; the previous positions move
// on to the current ones.
TEST_F(PointSweepTest, AnObjectHitTwiceIsReportedOnce) {
  Points(3);
  hits = {0x51, 0x51, 0};
  env.Call(kSweep, state, owner, 0u);
  EXPECT_EQ(reported, std::vector<u32>{0x51});
  EXPECT_EQ(Slot(0), 0x51u);
  EXPECT_EQ(Slot(1), 0u);
  EXPECT_EQ(setup->calls().size(), 3u);
  EXPECT_EQ(g.Read<float>(state + 32 + 16 * 2), 102.0f);
  // The hit frame's row 3 is P - t * V, each lane rounded as the vector unit does.
  const float p[4] = {1.5f, 2.25f, -3.0f, 1.0f}, v[4] = {0.1f, 0.7f, 0.3f, 0.0f};
  for (u32 l = 0; l < 4; ++l) {
    const float tv = 0.3f * v[l];
    EXPECT_EQ(std::bit_cast<u32>(hit_row3[l]), std::bit_cast<u32>(p[l] - tv)) << l;
  }
}

// With the four slots used, a fifth object replaces slot 0, and the object
// that was there is reported again when hit next.
TEST_F(PointSweepTest, AFifthObjectReplacesSlotZero) {
  Points(1);
  for (u32 id : {0x61u, 0x62u, 0x63u, 0x64u, 0x65u, 0x62u, 0x61u}) {
    hits = {id};
    env.Call(kSweep, state, owner, 0u);
  }
  EXPECT_EQ(reported, (std::vector<u32>{0x61, 0x62, 0x63, 0x64, 0x65, 0x61}));
  EXPECT_EQ(Slot(0), 0x61u);
  EXPECT_EQ(Slot(3), 0x64u);
}

// A hit element that destroys the source ends the loop after that hit.
TEST_F(PointSweepTest, TheLoopStopsWhenTheHitElementDestroysTheSource) {
  Points(4);
  hits = {0x71, 0x72, 0x73, 0x74};
  destroy_on_hit = true;
  env.Call(kSweep, state, owner, 0u);
  EXPECT_EQ(reported, std::vector<u32>{0x71});
  EXPECT_EQ(setup->calls().size(), 1u);
}

// Up to 256 points are swept from the routine's own frame; a longer list is
// not swept at all (and the state is left as it was).
TEST_F(PointSweepTest, PointCountBound) {
  Points(256);
  env.Call(kSweep, state, owner, 0u);
  EXPECT_EQ(setup->calls().size(), 256u);
  EXPECT_EQ(g.Read<float>(state + 32 + 16 * 255), 355.0f);

  Points(300);
  g.Write<float>(state + 32, -1.0f);
  env.Call(kSweep, state, owner, 0u);
  EXPECT_EQ(setup->calls().size(), 256u);
  EXPECT_EQ(positions->calls().size(), 1u);
  EXPECT_EQ(g.Read<float>(state + 32), -1.0f);
}

}  // namespace
}  // namespace corvale::guest::script::testing
