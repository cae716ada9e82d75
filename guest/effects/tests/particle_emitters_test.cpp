// The effect emitter's update, the emitter node's step and its advance with
// pre-roll, over a definition built by its constructor, a 64-record pool set
// up by the pool's own routine, and recording spawners and particle steps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/effect_elements.h"
#include "guest/effects/routines.h"
#include "guest/effects/tests/effect_element_fixture.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/particles.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using render::EffectParticle;
using render::EmitterState;

constexpr u32 kPoolInit = 0x820DA2B8, kConstruct = 0x820DB3A8, kAdvance = 0x821644F0;
constexpr u32 kUpdate = AddressOf(routine::UpdateEffectEmitter), kStep = AddressOf(routine::EffectEmitterNodeUpdateStep);
constexpr u32 kPoolRecords = 64;

class EmitterUpdateTest : public testing::ElementTest {
 protected:
  void SetUp() override {
    ElementTest::SetUp();
    const u32 config = env.Alloc(512);
    g.Write<u32>(config + 276, kPoolRecords);
    env.PutTitle<u32>(guest::core::title::kCameraSettings, config);
    pool = env.Alloc(32);
    env.PutTitle<u32>(guest::core::title::kRegistryPool, pool);
    auto& allocate = env.AddFake("allocate").Does([this](PPCContext& c, u8*) { c.r3.u64 = env.Alloc(c.r4.u32 + 16); });
    const u32 vtable = env.Alloc(32), arena = env.Alloc(16), heap = env.Alloc(64);
    g.Write<u32>(vtable + 16, allocate.address());
    g.Write<u32>(arena, vtable);
    g.Write<u32>(heap + 40, arena);
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(heap);
    env.Call<u32>(kPoolInit, pool);
    env.PutTitle<s32>(guest::core::title::kFrameCounter, 7);

    env.FakeAt(AddressOf(guest::core::routine::ManagedObjectConstruct));
    definition = env.Alloc(688);
    env.Call<u32>(kConstruct, definition, 0u);
    g.Write<s32>(definition + 256, 0);  // no emission unless a test asks
    node = Node();

    // Particle steps age the particle; spawners give it a lifetime and a
    // position, and record the time offsets they were given.
    for (u32 step : {AddressOf(routine::UpdateEffectParticle), AddressOf(routine::UpdateEffectElementMotion)}) {
      env.FakeAt(step).Does([this, step](PPCContext& c, u8*) {
        steps.push_back({step, c.r3.u32});
        triggers.push_back(c.r8.u32);
        EffectParticle& p = g.At<EffectParticle>(c.r3.u32);
        p.age = p.age + c.r7.s32;
      });
    }
    env.FakeAt(AddressOf(routine::InitSpawnedElement)).Does([this](PPCContext& c, u8*) {
      offsets.push_back(c.r7.s32);
      Spawned(c.r6.u32, 0);
    });
    env.FakeAt(AddressOf(routine::InitEffectElementMotion)).Does([this](PPCContext& c, u8*) {
      child_offsets.push_back(c.r6.s32);
      parents.push_back(c.r9.u32);
      Spawned(c.r5.u32, g.Read<u8>(c.r5.u32));
    });
    set_radius = &env.FakeAt(AddressOf(render::routine::SetFloatProperty));
  }

  void Spawned(u32 p, u8 flags) {
    EffectParticle& e = g.At<EffectParticle>(p);
    e.flags = flags | spawn_flags;
    e.age = 0;
    e.lifetime = spawn_lifetime;
    e.bounces = -1;
    e.size = 0.5f;
    WriteVec(p + 16, spawn_position);
  }

  u32 Node() {
    const u32 n = env.Alloc(560);
    g.Write<u32>(n + 240, definition);
    for (u32 row = 0; row < 4; ++row)
      WriteVec(n + 128 + 16 * row, {row == 0 ? 1.0f : 0.0f, row == 1 ? 1.0f : 0.0f, row == 2 ? 1.0f : 0.0f, 0.0f});
    WriteVec(n + 176, {10.0f, 0.0f, 0.0f, 1.0f});
    g.Write<s32>(n + 416 + 8, kPoolRecords);  // capacity
    return n;
  }
  EmitterState& State(u32 at) { return g.At<EmitterState>(at); }
  EmitterState& Own() { return State(node + 416); }

  // A live particle appended to the node's list.
  u32 Live(s32 age, s32 lifetime, u8 flags = 0, s32 bounces = -1) {
    const u32 p = g.Call(objects::routine::ObjectRing4PopHead, pool);
    EffectParticle& e = g.At<EffectParticle>(p);
    e.age = age, e.lifetime = lifetime, e.flags = flags, e.bounces = bounces, e.size = 0.25f;
    WriteVec(p + 16, {1.0f, 2.0f, 3.0f, 1.0f});
    u32 at = node + 400;
    while (g.Read<u32>(at) != 0) at = g.Read<u32>(at) + 136;
    g.Write<u32>(at, p);
    Own().live = Own().live + 1;
    if ((flags & render::kChildParticle) != 0) Own().live_child = Own().live_child + 1;
    return p;
  }
  std::vector<u32> List(u32 head) {
    std::vector<u32> members;
    for (u32 p = g.Read<u32>(head); p != 0 && members.size() < 100; p = g.Read<u32>(p + 136)) members.push_back(p);
    return members;
  }
  u32 FreeRecords() {
    u32 n = 0;
    const u32 first = g.Read<u32>(pool + 4);
    for (u32 p = first; p != 0 && n < 100; p = g.Read<u32>(p + 136)) {
      ++n;
      if (g.Read<u32>(p + 136) == first) break;
    }
    return n;
  }
  float Update(s32 dt) { return env.Call<float>(kUpdate, definition, node + 128, node + 400, node + 416, dt); }

  u32 pool = 0, definition = 0, node = 0;
  u8 spawn_flags = 0;
  s32 spawn_lifetime = 0;
  testing::Vec spawn_position = {4.0f, 0.0f, 0.0f, 1.0f};
  std::vector<std::pair<u32, u32>> steps;
  std::vector<u32> triggers, parents;
  std::vector<s32> offsets, child_offsets;
  guest::testing::FakeFunction* set_radius = nullptr;
};

TEST_F(EmitterUpdateTest, ZeroDtChangesNothing) {
  Live(5, 0);
  Own().clock = 40;
  EXPECT_EQ(Update(0), k.reverse);
  EXPECT_EQ(Own().clock, 40);
  EXPECT_TRUE(steps.empty());
}

// An empty emitter with nothing to spawn answers the empty radius; the clock
// still runs.
TEST_F(EmitterUpdateTest, EmptyEmitterAnswersTheEmptyRadius) {
  EXPECT_EQ(Update(30), k.reverse);
  EXPECT_EQ(Own().clock, 30);
  EXPECT_EQ(Own().live, 0);
}

// Colour from the colour track at the duration's fraction, alpha from the
// alpha track held in [k0, k1] into the first byte.
TEST_F(EmitterUpdateTest, ColourAndAlphaTracks) {
  const u32 colour = Track(0, 0x11223344), alpha = Track(5.0f);
  g.Write<u32>(definition + 152, colour);
  g.Write<u32>(definition + 160, alpha);
  g.Write<s32>(definition + 104, 200);
  Own().clock = 50;
  Update(10);
  const float u = (50.0f * k.tick) * (k.one / (200.0f * k.tick));
  EXPECT_EQ(sampled[0].second, u);
  const u32 a = static_cast<u8>(static_cast<s64>(k.byte_scale * k.one));
  EXPECT_EQ(Own().colour, ((0x11223344u ^ std::bit_cast<u32>(u)) & 0x00FFFFFF) | (a << 24));
  // Without an alpha track the definition's alpha is taken as it is.
  g.Write<u32>(definition + 160, 0);
  g.Write<float>(definition + 156, 0.5f);
  Update(10);
  EXPECT_EQ(Own().colour >> 24, static_cast<u32>(static_cast<s64>(k.byte_scale * 0.5f)) & 0xFF);
}

// Rate spawns: n periods in the elapsed time give n particles with offsets
// k × (dt / n), appended after the kept ones; the reference time moves to the
// clock plus what is left of the elapsed time; the basis rows are copied.
TEST_F(EmitterUpdateTest, RateSpawnsWithTimeOffsets) {
  const u32 kept = Live(0, 0);
  g.Write<s32>(definition + 256, 3);  // three per unit of track time
  g.Write<float>(definition + 264, 0.0f);  // periods without variance
  const s32 dt = 100;
  Update(dt);
  const float period = static_cast<float>(static_cast<double>(k.one) / 3.0);
  float elapsed = static_cast<float>(qel::FusedMultiplyAdd(100.0f, k.tick, -(0.0f * k.tick)));
  s32 n = 0;
  while (elapsed > period) ++n, elapsed = elapsed - period;
  if (!(elapsed > k.zero)) elapsed = k.zero;
  ASSERT_GT(n, 1);
  std::vector<s32> expected;
  for (s32 i = 0; i < n; ++i) expected.push_back(i * (dt / n));
  EXPECT_EQ(offsets, expected);
  const std::vector<u32> list = List(node + 400);
  ASSERT_EQ(list.size(), static_cast<size_t>(n + 1));
  EXPECT_EQ(list[0], kept);
  EXPECT_EQ(Own().live, n + 1);
  EXPECT_EQ(Own().emission_time, 100 + RefTrunc(static_cast<float>(k.lifetime_ticks) * elapsed));
  EXPECT_EQ(ReadVec(node + 416 + 80), ReadVec(node + 144));
  EXPECT_EQ(steps.size(), 1u);  // the new ones are stepped from the next update on
}

// Retiring by lifetime and by bounces returns the records and keeps both
// counts exact; a child is stepped by the child step.
TEST_F(EmitterUpdateTest, RetiresByLifetimeAndBounces) {
  const u32 a = Live(0, 10), b = Live(0, 0, 0, 0), c = Live(0, 0, render::kChildParticle), d = Live(5, 25, render::kChildParticle);
  const u32 free_before = FreeRecords();
  Update(15);
  EXPECT_EQ(List(node + 400), (std::vector<u32>{c, d}));
  EXPECT_EQ(Own().live, 2);
  EXPECT_EQ(Own().live_child, 2);
  EXPECT_EQ(FreeRecords(), free_before + 2);
  EXPECT_EQ(steps[0], std::make_pair(AddressOf(routine::UpdateEffectParticle), a));
  EXPECT_EQ(steps[1].second, b);
  EXPECT_EQ(steps[2], std::make_pair(AddressOf(routine::UpdateEffectElementMotion), c));
  Update(15);  // d reaches its lifetime
  EXPECT_EQ(List(node + 400), (std::vector<u32>{c}));
  EXPECT_EQ(Own().live_child, 1);
}

// Child modes: 0 on death, 2 once at the child age, 3 every interval from
// it, and any mode at once on a hit (0x10); the children follow the kept
// particles with offsets k × (dt / count).
TEST_F(EmitterUpdateTest, ChildModes) {
  struct Case {
    s32 mode;
    s32 lifetime;
    u8 flags;
    size_t children;
    u8 flags_after;
    s32 child_age_after;
  } cases[] = {{0, 10, 0x02, 2, 0x00, 4}, {0, 100, 0x02, 0, 0x02, 4}, {2, 100, 0x02, 2, 0x00, 4},
               {3, 100, 0x02, 2, 0x02, 9}, {5, 100, 0x12, 2, 0x10, 4}, {5, 100, 0x02, 0, 0x02, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g.Write<u32>(node + 400, 0), Own().live = 0, Own().live_child = 0;
    child_offsets.clear(), parents.clear();
    g.Write<s32>(definition + 396, c.mode);
    g.Write<s32>(definition + 404, 5);
    g.Write<s32>(definition + 416, 2);
    const u32 parent = Live(0, c.lifetime, c.flags);
    g.At<EffectParticle>(parent).next_child_age = 4;
    Update(11);
    EXPECT_EQ(child_offsets.size(), c.children);
    if (c.children == 2) {
      EXPECT_EQ(child_offsets, (std::vector<s32>{0, 5}));
      EXPECT_EQ(parents, (std::vector<u32>{parent, parent}));
    }
    EXPECT_EQ(Own().live_child, static_cast<s32>(c.children));
    const bool died = c.lifetime <= 11;
    EXPECT_EQ(Own().live, static_cast<s32>(c.children) + (died ? 0 : 1));
    if (!died) {
      EXPECT_EQ(g.At<EffectParticle>(parent).flags, c.flags_after);
      EXPECT_EQ(g.At<EffectParticle>(parent).next_child_age, c.child_age_after);
    }
    for (u32 p : List(node + 400)) g.Call(objects::routine::ObjectRing4Append, pool, p);
  }
}

// Spawns stop at the capacity and when the pool is empty; the reference time
// has moved for all of them.
TEST_F(EmitterUpdateTest, CapacityAndEmptyPoolEndTheSpawns) {
  g.Write<s32>(definition + 256, 30);
  Live(0, 0);
  Own().capacity = 3;
  Update(100);
  EXPECT_EQ(Own().live, 3);
  EXPECT_GT(Own().emission_time, 0);
  Own().capacity = 1000;
  while (g.Call(objects::routine::ObjectRing4PopHead, pool) != 0) {
  }
  offsets.clear();
  Update(100);
  EXPECT_TRUE(offsets.empty());
  EXPECT_EQ(Own().live, 3);
}

// A pulse period of 0 fires every update and leaves the accumulator; a
// period of 40 fires when the accumulator reaches it.
TEST_F(EmitterUpdateTest, PulseTrigger) {
  const u32 period = Track(0.0f - k.zero);  // sampled at u = 0: k0 + 0 held at k0 -> 0 ticks
  g.Write<u16>(definition + 92, kJitter);
  g.Write<u32>(definition + 372, period);
  env.PutTitle<float>(element_constant::kLifetimeHigh, 1000.0f);
  env.PutTitle<float>(element_constant::kZero, 0.0f);
  Live(0, 0);
  Own().pulse = 6;
  Update(10);
  Update(10);
  EXPECT_EQ(triggers, (std::vector<u32>{1, 1}));
  EXPECT_EQ(Own().pulse, 6);
}

// The radius of the box of positions widened by the largest size, from the
// matrix translation, or from the origin with flag 0x0002.
TEST_F(EmitterUpdateTest, RadiusFromTranslationOrOrigin) {
  Live(0, 0);  // at (1, 2, 3), size 0.25
  const float from_translation = Update(10);
  const float dx = 0.75f - 10.0f, dy = 2.25f, dz = 3.25f;
  EXPECT_EQ(from_translation, std::sqrt((dx * dx + dy * dy) + dz * dz));
  g.Write<u16>(definition + 92, kLocalFrame);
  const float from_origin = Update(10);
  EXPECT_EQ(from_origin, std::sqrt((1.25f * 1.25f + 2.25f * 2.25f) + 3.25f * 3.25f));
}

// A denormal size above a zero start is compared in the mode the box's
// vector work left: it widens the box by itself or, where the vector mode
// flushes, by nothing, which is what that mode makes of it either way; the
// radius is the scalar mode's in both.
TEST_F(EmitterUpdateTest, ADenormalSizeWidensTheBoxAsTheScalarModeWould) {
  env.PutTitle<float>(element_constant::kZero, 0.0f);
  const u32 p = Live(0, 0);
  g.At<EffectParticle>(p).size = std::ldexp(1.0f, -130);
  const float dx = 1.0f - 10.0f;
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    g.ctx.vscr_nj = nj;
    const float radius = Update(10);
    EnterScalarFloatMode(g.ctx);
    EXPECT_EQ(radius, std::sqrt((dx * dx + 2.0f * 2.0f) + 3.0f * 3.0f));
  }
}

// Two nodes of a shared definition: the first step of a game frame updates
// the shared state, the second takes the cached radius; the next frame
// updates again.
TEST_F(EmitterUpdateTest, SharedDefinitionUpdatesOncePerGameFrame) {
  g.Write<u16>(definition + 92, kShared);
  const u32 other = Node();
  EmitterState& shared = State(definition + 544);
  shared.capacity = 64;
  shared.clock = 0;
  env.Call(kStep, node, 20);
  env.Call(kStep, other, 20);
  EXPECT_EQ(shared.clock, 20);
  EXPECT_EQ(shared.updated_frame, 7);
  EXPECT_EQ(set_radius->calls().size(), 2u);  // both nodes take the radius
  env.PutTitle<s32>(guest::core::title::kFrameCounter, 8);
  env.Call(kStep, other, 20);
  EXPECT_EQ(shared.clock, 40);
}

// Pre-roll: 1000 ticks run as four steps of 300 before the real step, all
// under one stripe, and the pending bit is cleared; zero ticks take no lock.
TEST_F(EmitterUpdateTest, AdvanceRunsThePrerollUnderOneStripe) {
  std::vector<std::string> journal;
  env.FakeAt(AddressOf(objects::routine::StripedLockEnter)).Does([&](PPCContext& c, u8* m) {
    Guest(c, m).Write<u32>(c.r3.u32 + 4, 3);
    journal.push_back("enter");
  });
  env.FakeAt(AddressOf(platform::routine::RtlLeaveCriticalSection)).Does([&](PPCContext& c, u8*) {
    journal.push_back(c.r3.u32 == guest::core::title::kStripeSections + 3 * 28 ? "leave 3" : "leave ?");
  });
  env.FakeAt(AddressOf(render::routine::SpatialNodeEvaluateScalar));
  env.FakeAt(kStep).Does([&](PPCContext& c, u8*) { journal.push_back("step " + std::to_string(c.r4.s32)); });
  g.Write<s32>(definition + 108, 1000);
  Own().flags = 0x04;
  env.Call(kAdvance, node, 0);
  EXPECT_TRUE(journal.empty());
  env.Call(kAdvance, node, 17);
  EXPECT_EQ(journal, (std::vector<std::string>{"enter", "step 300", "step 300", "step 300", "step 300", "step 17", "leave 3"}));
  EXPECT_EQ(Own().flags, 0);
}

// Damaged: a cyclic live list is walked as far as the pool has records; a
// rate of 2^31 with a variance fraction of 5 spawns what the capacity allows
// and ends.
TEST_F(EmitterUpdateTest, CyclicListAndHugeRateEnd) {
  const u32 a = Live(0, 0), b = Live(0, 0);
  g.Write<u32>(b + 136, a);
  Update(10);
  EXPECT_EQ(steps.size(), kPoolRecords);
  g.Write<u32>(b + 136, 0);
  // The largest rate override, and a rate word of 0x80000000 (a negative
  // period, which every elapsed time exceeds), with a variance fraction of 5.
  g.Write<float>(definition + 264, 5.0f);
  Own().capacity = 10;
  Own().flags = 0x02;
  Own().rate_override = 0x7FFFFFFF;
  Update(1000);
  EXPECT_GE(Own().live, 3);
  EXPECT_LE(Own().live, 10);
  Own().flags = 0;
  Own().emission_time = Own().clock;  // the first pass left it well ahead of the clock
  g.Write<s32>(definition + 256, INT32_MIN);
  Own().capacity = 20;
  Update(1000);
  EXPECT_GE(Own().live, 11);
  EXPECT_LE(Own().live, 20);
}

}  // namespace
}  // namespace corvale::guest::effects
