// The beam node's update and spline trace: the wander of the inner control
// points, the trace's casts through a recording ray cast (their segments,
// the excluded ids they carry, the hit they stop at), and the no-trace and
// no-step cases.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/tests/effect_element_fixture.h"
#include "guest/input/routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using testing::Vec;

constexpr u32 kUpdate = 0x8215FA78, kTrace = AddressOf(routine::EffectBeamNodeTraceSpline);

class BeamNodeTest : public testing::ElementTest {
 protected:
  struct Cast {
    Vec start, end;
    std::vector<u32> excluded;
    u32 group, mask;
    u8 option;
  };

  void SetUp() override {
    ElementTest::SetUp();
    node = env.Alloc(768);
    definition = env.Alloc(144);
    g.Write<u32>(node + 240, definition);
    env.FakeAt(AddressOf(render::routine::SpatialNodeEvaluateScalar));
    env.FakeAt(AddressOf(objects::routine::StripedLockEnter)).Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32 + 4, 2);
      journal.push_back(1);
    });
    env.FakeAt(AddressOf(platform::routine::RtlLeaveCriticalSection)).Does([this](PPCContext& c, u8*) {
      journal.push_back(c.r3.u32 == guest::core::title::kStripeSections + 2 * 28 ? 2 : 99);
    });
    env.FakeAt(AddressOf(render::routine::SetFloatProperty));
    // The spline's point of span s at t is (10 s + t, 0, 0, 1).
    env.FakeAt(AddressOf(math::routine::EvaluateSpline)).Does([this](PPCContext& c, u8*) {
      WriteVec(c.r9.u32, {10.0f * static_cast<float>(c.r4.s32) + static_cast<float>(c.f[1]), 0.0f, 0.0f, 1.0f});
    });
    // The cast sees the request as the ray set-up (at its own address) and
    // the trace left it: the ray from its origin along its unit direction for
    // its length.
    env.FakeAt(AddressOf(routine::RayQueryRun)).Does([this](PPCContext& c, u8*) {
      const u32 request = c.r3.u32;
      Cast cast{ReadVec(request + 128), {}, {}, g.Read<u32>(request), g.Read<u32>(request + 4), g.Read<u8>(request + 176)};
      const Vec direction = ReadVec(request + 144);
      for (u32 i = 0; i < 4; ++i) cast.end[i] = cast.start[i] + direction[i] * g.Read<float>(request + 160);
      for (s32 i = 0; i < g.Read<s32>(request + 8); ++i) cast.excluded.push_back(g.Read<u32>(request + 12 + 4 * i));
      casts.push_back(cast);
      const bool hit = casts.size() == hit_on;
      if (hit) {
        g.Write<float>(request + 48, 0.25f);
        g.Write<float>(request + 160, 1.0f);
        WriteVec(request + 64, {7.0f, 8.0f, 9.0f, 1.0f});
        for (u32 w = 0; w < 3; ++w) g.Write<u32>(request + 108 + 4 * w, 0xA0 + w);
      }
      c.r3.u64 = hit ? 1 : 0;
    });
    frames = &env.FakeAt(AddressOf(math::routine::FrameFromDirection));
  }

  u32 node = 0, definition = 0;
  size_t hit_on = 0;
  std::vector<Cast> casts;
  std::vector<int> journal;
  guest::testing::FakeFunction* frames = nullptr;
};

// At the end of the wander period six draws give the new targets of the two
// offsets; the offsets move one step toward them every update, and with a
// period of 0 they keep the steps they have.
TEST_F(BeamNodeTest, WanderDrawsNewTargetsAtThePeriod) {
  g.Write<float>(definition + 124, 2.0f);
  g.Write<s32>(definition + 128, 10);
  g.Write<s32>(node + 528, 5);
  WriteVec(node + 544, {0.5f, 0.25f, -0.5f, 0.0f});
  WriteVec(node + 560, {1.0f, 2.0f, 3.0f, 0.0f});
  env.Call(kUpdate, node, 6);
  EXPECT_EQ(journal, (std::vector<int>{1, 2}));
  float d[6];
  for (float& v : d) v = RefFloat() * 2.0f;
  const float f = (k.tick * 6.0f) / (k.tick * 10.0f);
  const Vec r1 = {d[2], d[1], d[0]}, r2 = {d[5], d[4], d[3]}, o1 = {0.5f, 0.25f, -0.5f}, o2 = {1.0f, 2.0f, 3.0f};
  const Vec got1 = ReadVec(node + 544), got2 = ReadVec(node + 560);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(got1[i], o1[i] + f * (r1[i] - o1[i])) << i;
    EXPECT_EQ(got2[i], o2[i] + f * (r2[i] - o2[i])) << i;
  }
  EXPECT_EQ(g.Read<s32>(node + 528), 0);
  EXPECT_EQ(draws, 6u);
  g.Write<s32>(definition + 128, 0);
  g.Write<s32>(node + 528, 100);
  const Vec step = ReadVec(node + 576);
  env.Call(kUpdate, node, 6);
  EXPECT_EQ(draws, 6u);
  EXPECT_EQ(ReadVec(node + 544)[0], got1[0] + step[0]);
}

// The trace walks the spans in steps, each cast from the last end; only the
// first eight of ten excluded ids reach a request; the hit on the third cast
// (span 1 at one step) is recorded and ends the walk.
TEST_F(BeamNodeTest, TraceStopsAtTheFirstHit) {
  g.Write<u8>(node + 608, 1);
  g.Write<s32>(node + 612, 2);
  g.Write<u32>(node + 720, 0x33);
  g.Write<s32>(node + 724, 10);
  for (u32 i = 0; i < 10; ++i) g.Write<u32>(node + 728 + 4 * i, i + 1);  // ids 9 and 10 lie past the list
  hit_on = 3;
  env.Call(kTrace, node);
  ASSERT_EQ(casts.size(), 3u);
  const float step = k.one / 2.0f;
  EXPECT_EQ(casts[0].start[0], k.zero);  // the spline at t = k0
  EXPECT_EQ(casts[0].end[0], step);
  EXPECT_EQ(casts[1].start[0], step);
  EXPECT_EQ(casts[1].end[0], step + step);
  EXPECT_EQ(casts[2].start[0], step + step);
  EXPECT_EQ(casts[2].end[0], 10.0f + step);
  for (const Cast& c : casts) {
    EXPECT_EQ(c.excluded, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8})) << "the set-up starts with no exclusions";
    EXPECT_EQ(c.group, 0x33u);
    EXPECT_EQ(c.mask, 0xFFFFFFFFu);
    EXPECT_EQ(c.option, 0);
  }
  EXPECT_EQ(g.Read<u8>(node + 616), 1);
  EXPECT_EQ(g.Read<s32>(node + 620), 1);
  EXPECT_EQ(g.Read<float>(node + 624), testing::Fused(0.25f, step, step));
  EXPECT_EQ(ReadVec(node + 688), (Vec{7.0f, 8.0f, 9.0f, 1.0f}));
  EXPECT_EQ(g.Read<u32>(node + 704), 0xA0u);
  EXPECT_EQ(g.Read<u32>(node + 712), 0xA2u);
  ASSERT_EQ(frames->calls().size(), 1u);
  EXPECT_EQ(frames->calls()[0].r[0], node + 640);
}

// Every cast's request comes from the ray set-up: an empty exclusion list
// that the trace fills with the node's ids, the group, an open mask and the
// ray between the two spline points.
TEST_F(BeamNodeTest, EachCastStartsFromTheRaySetUpsEmptyRequest) {
  g.Write<u8>(node + 608, 1);
  g.Write<s32>(node + 612, 1);
  g.Write<u32>(node + 720, 0x44);
  g.Write<s32>(node + 724, 2);
  g.Write<u32>(node + 728, 0x70);
  g.Write<u32>(node + 732, 0x71);
  env.Call(kTrace, node);
  ASSERT_EQ(casts.size(), 5u) << "one step in each span, no hit";
  for (size_t i = 0; i < casts.size(); ++i) {
    EXPECT_EQ(casts[i].excluded, (std::vector<u32>{0x70, 0x71})) << i;
    EXPECT_EQ(casts[i].group, 0x44u) << i;
    EXPECT_EQ(casts[i].mask, 0xFFFFFFFFu) << i;
  }
  EXPECT_EQ(casts[1].start[0], 10.0f * 0 + k.one);
  EXPECT_EQ(casts[1].end[0], 10.0f * 1 + k.one);
}

// Without tracing the result is "no hit"; with no steps per span nothing is
// cast and the last span and parameter stay.
TEST_F(BeamNodeTest, NoTraceAndNoSteps) {
  env.Call(kTrace, node);
  EXPECT_EQ(g.Read<s32>(node + 620), 5);
  EXPECT_EQ(g.Read<float>(node + 624), k.one);
  g.Write<u8>(node + 608, 1);
  g.Write<s32>(node + 612, 0);
  g.Write<u8>(node + 616, 1);
  g.Write<s32>(node + 620, 3);
  env.Call(kTrace, node);
  EXPECT_TRUE(casts.empty());
  EXPECT_EQ(g.Read<u8>(node + 616), 0);
  EXPECT_EQ(g.Read<s32>(node + 620), 3);
}

}  // namespace
}  // namespace corvale::guest::effects
