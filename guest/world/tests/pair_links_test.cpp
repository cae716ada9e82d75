/*
 * Checks the guest routines for pair links, motion monitors, part activation and body bounds,
 * using host models for the lists, the monitors and the bounds and fixed values for the rest. The
 * fixtures build bodies, links and parts in guest memory, and the tests call a routine and read
 * the fields back. The link and monitor models take the same steps in the same order as the guest,
 * because a list's order and a float's last bit both count as results. Where a test counts calls,
 * a fake takes the inner routine's place and records the arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "guest/effects/routines.h"
#include "guest/math/routines.h"
#include "guest/world/tests/collision_body_fixture.h"

namespace corvale::guest::world {
namespace {

using testing::CollisionBodyTest;
namespace routine = guest::world::routine;

// ---------------------------------------------------------------------------
// Link placement and re-filing

class PairLinkTest : public CollisionBodyTest {
 protected:
  // A link with b = 0 has a single body. It starts outside both lists: next and previous are not
  // set here, and the tests file it through PairLinkPlace.
  u32 Link(u32 a, u32 b) {
    const u32 link = env.Alloc(96);
    g.At(Ptr<PairLink>(link)).first_body = a;
    g.At(Ptr<PairLink>(link)).second_body = b;
    g.Write<u16>(link + 64, 0x1234 & ~PairLink::kInSecondRing);  // other bits stay
    return link;
  }
  // Each body's ring in the order given.
  void BuildRings(const std::vector<u32>& bodies, const std::vector<u32>& links) {
    // A link between two bodies goes into both bodies' rings, in the same relative order. The
    // index wraps, so with three links the third points to the first, and a lone link points to
    // itself.
    for (const u32 body : bodies) {
      std::vector<u32> ring;
      for (const u32 l : links) {
        if (g.At(Ptr<PairLink>(l)).first_body == body || g.At(Ptr<PairLink>(l)).second_body == body) ring.push_back(l);
      }
      g.At(Ptr<CollisionBody>(body)).contacts = ring.empty() ? 0 : ring[0];
      for (size_t i = 0; i < ring.size(); ++i) SetRingNext(ring[i], body, ring[(i + 1) % ring.size()]);
    }
  }
  // The link has one next field per body, at +40 for its first body and +48 for its second, since
  // it can sit in two rings at once. A body that is not the first is taken to be the second.
  void SetRingNext(u32 link, u32 body, u32 next) {
    g.Write<u32>(link + (g.At(Ptr<PairLink>(link)).first_body == body ? 40 : 48), next);
  }
  // The list from its head by next links, checking the previous links.
  std::vector<u32> List(u32 head_offset) {
    std::vector<u32> out;
    const u32 first = g.Read<u32>(lists + head_offset);
    if (first == 0) return out;
    u32 l = first;
    do {
      out.push_back(l);
      const u32 next = g.At(Ptr<PairLink>(l)).next;
      EXPECT_EQ(u32{g.At(Ptr<PairLink>(next)).previous}, l);
      l = next;
    } while (l != first && out.size() <= 1000);
    return out;
  }
  bool Asleep(u32 body) { return (g.At(Ptr<CollisionBody>(body)).flags & BodyFlags::kAsleep) != 0; }
  // A missing second body does not keep a link active; otherwise one body awake is enough. The
  // result also indexes the host model: false is the list at offset 0, true the one at offset 4.
  bool WantsInactive(u32 link) {
    const u32 a = g.At(Ptr<PairLink>(link)).first_body, b = g.At(Ptr<PairLink>(link)).second_body;
    return Asleep(a) && (b == 0 || Asleep(b));
  }
  void SetAsleep(u32 body, bool asleep) {
    auto& flags = g.At(Ptr<CollisionBody>(body)).flags;
    flags = asleep ? flags | BodyFlags::kAsleep : flags & ~BodyFlags::kAsleep;
  }
};

TEST_F(PairLinkTest, RandomSleepAndWakeKeepBothListsAsAHostModelDoes) {
  std::mt19937 rng(147);
  std::vector<u32> bodies;
  for (int i = 0; i < 50; ++i) bodies.push_back(Body(rng() % 2 ? BodyFlags::kAsleep : 0));
  std::vector<u32> links;
  for (int i = 0; i < 200; ++i) {
    const u32 a = bodies[rng() % 50];
    u32 b = rng() % 5 == 0 ? 0 : bodies[rng() % 50];
    // A link with the same body twice would be ambiguous, since SetRingNext picks the field by
    // comparing with the first body, so such a draw becomes a one-body link.
    if (b == a) b = 0;
    links.push_back(Link(a, b));
  }
  BuildRings(bodies, links);
  // The model: each list in order; a placed link goes last, a removed one
  // leaves its place (the head moves on to the next).
  std::vector<u32> model[2];
  for (const u32 l : links) {
    g.Call(routine::PairLinkPlace, lists, l);
    model[WantsInactive(l)].push_back(l);
  }
  auto check = [&](const char* what) {
    ASSERT_EQ(List(0), model[0]) << what;
    ASSERT_EQ(List(4), model[1]) << what;
    for (const u32 l : links) {
      const u16 flags = g.Read<u16>(l + 64);
      EXPECT_EQ((flags & PairLink::kInSecondRing) != 0, WantsInactive(l)) << what;
      EXPECT_EQ(flags & ~PairLink::kInSecondRing, 0x1234 & ~PairLink::kInSecondRing) << what;
    }
  };
  check("placed");
  for (int step = 0; step < 400; ++step) {
    const u32 body = bodies[rng() % 50];
    SetAsleep(body, rng() % 2 == 0);
    // The walk re-files the body's links in ring order.
    const u32 head = g.At(Ptr<CollisionBody>(body)).contacts;
    for (u32 l = head; l != 0;) {
      const bool want = WantsInactive(l);
      // model[!want] is the list the link must leave. A link not found there is already filed
      // right and keeps its place; moving it anyway would send it to the tail and break the
      // compared order.
      auto& from = model[!want];
      const auto it = std::find(from.begin(), from.end(), l);
      if (it != from.end()) {
        from.erase(it);
        model[want].push_back(l);
      }
      l = g.Read<u32>(l + (g.At(Ptr<PairLink>(l)).first_body == body ? 40 : 48));
      if (l == head) break;
    }
    g.Call(routine::SyncPairLinkLists, body);
    check("step");
  }
  check("after the sequence");
}

TEST_F(PairLinkTest, ReFilingKeepsOrderAndPlacingIntoAnEmptyListMakesARing) {
  const u32 a = Body(), b = Body(), c = Body(BodyFlags::kAsleep);
  const u32 l1 = Link(a, b), l2 = Link(a, 0), l3 = Link(c, 0);
  BuildRings({a, b, c}, {l1, l2, l3});
  for (const u32 l : {l1, l2, l3}) g.Call(routine::PairLinkPlace, lists, l);
  EXPECT_EQ(List(0), (std::vector<u32>{l1, l2}));
  EXPECT_EQ(List(4), (std::vector<u32>{l3}));
  EXPECT_EQ(u32{g.At(Ptr<PairLink>(l3)).next}, l3);
  // A link already filed right keeps its place; a link with one body follows it.
  SetAsleep(a, true);
  g.Call(routine::SyncPairLinkLists, a);
  EXPECT_EQ(List(0), (std::vector<u32>{l1}));
  EXPECT_EQ(List(4), (std::vector<u32>{l3, l2}));
  SetAsleep(b, true);
  g.Call(routine::SyncPairLinkLists, b);
  EXPECT_EQ(List(0), std::vector<u32>{});
  EXPECT_EQ(List(4), (std::vector<u32>{l3, l2, l1}));

  // Disabled: re-filing changes nothing, placing still files.
  World().enabled = 0;
  // Waking a makes l1 and l2 belong in the first list, so the unchanged second list shows that the
  // routine held back rather than found nothing to do.
  SetAsleep(a, false);
  g.Call(routine::SyncPairLinkLists, a);
  EXPECT_EQ(List(4), (std::vector<u32>{l3, l2, l1}));
  const u32 l4 = Link(a, 0);
  g.Call(routine::PairLinkPlace, lists, l4);
  EXPECT_EQ(List(0), std::vector<u32>{l4});
  // An empty ring reads no link.
  const u32 lonely = Body();
  World().enabled = 1;
  g.Call(routine::SyncPairLinkLists, lonely);
  EXPECT_EQ(List(0), std::vector<u32>{l4});
}

TEST_F(PairLinkTest, ADamagedRingEndsAtANullLinkOrAfterItsLimit) {
  const u32 a = Body(), b = Body();
  // a's ring: first -> second -> third -> second ... never back to first.
  const u32 first = Link(a, 0), second = Link(a, b), third = Link(a, 0);
  g.At(Ptr<CollisionBody>(a)).contacts = first;
  SetRingNext(first, a, second);
  SetRingNext(second, a, third);
  SetRingNext(third, a, second);
  for (const u32 l : {first, second, third}) g.Call(routine::PairLinkPlace, lists, l);
  // The fake goes in after the links are placed, so its record holds only the calls of the walks
  // below. The first walk visits first once and then goes round second and third until its limit.
  auto& update = env.FakeAt(AddressOf(routine::PairLinkUpdatePlacement));
  g.Call(routine::SyncPairLinkLists, a);
  EXPECT_EQ(update.calls().size(), 65536u);
  // A null link ends the walk.
  g.At(Ptr<CollisionBody>(b)).contacts = second;
  g.Write<u32>(second + 48, 0);
  const size_t before = update.calls().size();
  g.Call(routine::SyncPairLinkLists, b);
  EXPECT_EQ(update.calls().size() - before, 1u);
}

// ---------------------------------------------------------------------------
// Motion monitors

struct HostMonitor {
  // sphere holds a centre and, in its fourth lane, the radius. counter rises on quiet updates up
  // to limit, and countdown runs from 30 towards 0 during movement that is neither quiet nor fast.
  float sphere[4], previous[4], movement[4];
  s32 limit, counter, countdown;
};

class MotionMonitorTest : public CollisionBodyTest {
 protected:
  HostMonitor Read(u32 m) {
    HostMonitor h{};
    for (u32 l = 0; l < 4; ++l) {
      h.sphere[l] = g.Read<float>(m + 4 * l);
      h.previous[l] = g.Read<float>(m + 16 + 4 * l);
      h.movement[l] = g.Read<float>(m + 32 + 4 * l);
    }
    h.limit = g.Read<s32>(m + 48);
    h.counter = g.Read<s32>(m + 52);
    h.countdown = g.Read<s32>(m + 56);
    return h;
  }
  // The update as stated, the normalisation taken from the math library.
  void Reference(HostMonitor& m, const float p[4], const float v[4]) {
    const float k0 = Title(0x82000A0C), low = Title(0x8200213C), high = Title(0x82002334);
    float d[3];
    for (int l = 0; l < 3; ++l) d[l] = p[l] - m.previous[l];
    // The dot product with the previous movement is negative when the direction reverses. It has
    // to be taken before movement is overwritten, and the additions keep this grouping because the
    // results are compared bit for bit.
    const float turn = (d[0] * m.movement[0] + d[1] * m.movement[1]) + d[2] * m.movement[2];
    for (int l = 0; l < 3; ++l) m.movement[l] = d[l];
    const float speed = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
    bool quiet = false;
    // A turn back or a low speed is quiet and reloads the countdown, a high speed clears the
    // counter at once, and speeds between clear it only after 30 such updates in a row. The test
    // for countdown > 0 stops the count at 0.
    if (turn < k0 || speed < low) {
      quiet = true;
      m.countdown = 30;
    } else if (speed > high) {
      m.counter = 0;
      m.countdown = 30;
    } else if (m.countdown > 0 && --m.countdown == 0) {
      m.counter = 0;
    }
    float off[3];
    for (int l = 0; l < 3; ++l) off[l] = p[l] - m.sphere[l];
    const float sq = (off[0] * off[0] + off[1] * off[1]) + off[2] * off[2];
    const u32 scratch = env.Alloc(16);
    SetVector(scratch, off[0], off[1], off[2]);
    g.Call(guest::math::routine::Vec3Normalize, scratch);
    const float r = m.sphere[3];
    float step;
    // Outside the sphere the counter is cleared even when the update was quiet, and the centre
    // moves by the distance less the radius times a constant. Inside, it moves by the distance
    // times another constant.
    if (sq > r * r) {
      m.counter = 0;
      step = std::sqrt(sq) - r * Title(0x82003A84);
    } else {
      if (quiet && m.counter < m.limit) ++m.counter;
      step = std::sqrt(sq) * Title(0x82002404);
    }
    for (int l = 0; l < 3; ++l) m.sphere[l] = m.sphere[l] + step * g.Read<float>(scratch + 4 * l);
    // previous takes all four lanes, while movement and sphere change in three, so the radius in
    // sphere[3] survives.
    for (int l = 0; l < 4; ++l) m.previous[l] = p[l];
  }
  void ExpectSame(const HostMonitor& a, const HostMonitor& b, int step) {
    for (int l = 0; l < 4; ++l) {
      // Comparing bits tells 0 from -0 and lets identical NaNs match, which a float comparison
      // would not do.
      ASSERT_EQ(std::bit_cast<u32>(a.sphere[l]), std::bit_cast<u32>(b.sphere[l])) << step << " lane " << l;
      ASSERT_EQ(std::bit_cast<u32>(a.previous[l]), std::bit_cast<u32>(b.previous[l])) << step;
      ASSERT_EQ(std::bit_cast<u32>(a.movement[l]), std::bit_cast<u32>(b.movement[l])) << step;
    }
    ASSERT_EQ(a.counter, b.counter) << step;
    ASSERT_EQ(a.countdown, b.countdown) << step;
  }
  // Runs updates of the first monitor of a new part; returns the counters.
  std::vector<s32> Run(const std::function<void(int, float*, float*)>& motion, int steps) {
    const u32 part = env.Alloc(192);
    g.Call(routine::ArticulatedPartInit, part);
    const u32 m = part + 48, p = env.Alloc(16), v = env.Alloc(16);
    HostMonitor host = Read(m);
    std::vector<s32> counters;
    for (int i = 0; i < steps; ++i) {
      float pp[4] = {0, 0, 0, 1}, vv[4] = {0, 0, 0, 0};
      motion(i, pp, vv);
      SetVector(p, pp[0], pp[1], pp[2], pp[3]);
      SetVector(v, vv[0], vv[1], vv[2], vv[3]);
      g.Call(routine::MotionMonitorUpdate, m, p, v);
      Reference(host, pp, vv);
      ExpectSame(Read(m), host, i);
      counters.push_back(host.counter);
    }
    return counters;
  }
};

TEST_F(MotionMonitorTest, InitStoresTwoResetMonitorsWithLimitsTenAndFive) {
  const u32 part = env.Alloc(192);
  for (u32 i = 0; i < 184; i += 4) g.Write<u32>(part + i, 0xA5A5A5A5u);
  g.Call(routine::ArticulatedPartInit, part);
  EXPECT_EQ(g.Read<s32>(part + 96), 10);
  EXPECT_EQ(g.Read<s32>(part + 160), 5);
  for (const u32 m : {part + 48, part + 112}) {
    EXPECT_EQ(g.Read<float>(m + 12), 1.75f);
    EXPECT_EQ(g.Read<s32>(m + 52), 0);
    EXPECT_EQ(g.Read<s32>(m + 56), 30);
    for (u32 o : {0u, 4u, 8u, 16u, 20u, 24u, 28u, 32u, 44u}) EXPECT_EQ(g.Read<u32>(m + o), 0u) << o;
  }
  for (u32 o : {0u, 4u, 8u, 16u, 20u, 24u, 32u, 36u, 180u}) EXPECT_EQ(g.Read<u32>(part + o), 0u) << o;
  EXPECT_EQ(g.Read<u8>(part + 176), 0);
}

TEST_F(MotionMonitorTest, CasesMatchTheReferenceBitForBit) {
  // At rest and slow: the counter climbs to the limit and stays.
  const auto rest = Run([](int, float* p, float*) { p[0] = 0.25f; }, 14);
  EXPECT_EQ(rest.back(), 10);
  // Leaving the sphere clears the counter even on a quiet update.
  const auto leave = Run([](int i, float* p, float*) { p[0] = i < 8 ? 0.0f : 5.0f; }, 9);
  // Eight quiet updates at the origin count to 8. The ninth still has zero speed, but 5.0 lies
  // beyond the radius of 1.75.
  EXPECT_EQ(leave[7], 8);
  EXPECT_EQ(leave[8], 0);
  // Fast: the counter stays 0.
  const auto fast = Run([](int, float* p, float* v) { p[1] = 0.1f; v[2] = 4.0f; }, 5);
  EXPECT_EQ(fast.back(), 0);
  // Between the speeds without turning: the 30th update clears the counter.
  const auto drift = Run([](int i, float* p, float* v) {
    p[0] = i < 5 ? 0.0f : 0.001f * static_cast<float>(i);
    v[0] = i < 5 ? 0.0f : 1.0f;
  }, 40);
  // Updates 0 to 4 are quiet and leave the counter at 5 and the countdown at 30. Updates 5 to 34
  // are the 30 at the middle speed, so index 33 still shows 5 and index 34 shows 0.
  EXPECT_EQ(drift[4], 5);
  EXPECT_EQ(drift[33], 5);
  EXPECT_EQ(drift[34], 0);
  // Seeded random motion, reversals and both sides of the sphere included.
  std::mt19937 rng(121);
  std::uniform_real_distribution<float> pos(-3.0f, 3.0f), vel(-2.5f, 2.5f);
  Run([&](int, float* p, float* v) {
    for (int l = 0; l < 3; ++l) {
      p[l] = pos(rng) * 0.3f;
      v[l] = vel(rng);
    }
  }, 300);
}

// ---------------------------------------------------------------------------
// Part activation

class PartActivationTest : public CollisionBodyTest {
 protected:
  void SetUp() override {
    body = Body(BodyFlags::kAsleep | BodyFlags::kMovable, Shape({-1, -1, -1, 0, 1, 1, 1, 0}));
    part = env.Alloc(192);
    g.Call(routine::ArticulatedPartInit, part);
    // The body is stored after the init call, because init zeroes +36.
    g.Write<u32>(part + 36, body);
    SetVector(body + 128, 1, 2, 3, 4);
    SetVector(body + 144, 5, 6, 7, 8);
  }
  // A monitor's counter is at +52, so the monitors at +48 and +112 have theirs at +100 and +164.
  void Counters(s32 a, s32 b) {
    g.Write<s32>(part + 100, a);
    g.Write<s32>(part + 164, b);
  }
  u32 body = 0, part = 0;
  // The fake is installed while the fixture is constructed, before SetUp and the test body, so the
  // sync calls are recorded and do not reach the real routine.
  guest::testing::FakeFunction& sync = env.FakeAt(AddressOf(routine::SyncPairLinkLists));
};

TEST_F(PartActivationTest, WakeMarksTheRegionOnceAndCostsOneStepPerUpdate) {
  Counters(4, 0);
  g.Call(routine::ArticulatedPartWake, part, u8{0});
  EXPECT_EQ(g.At(Ptr<CollisionBody>(body)).flags & (BodyFlags::kAsleep | BodyFlags::kRegistered), BodyFlags::kRegistered);
  EXPECT_EQ(World().dirty.count, 1);
  EXPECT_EQ(g.Read<s32>(part + 100), 3);
  EXPECT_EQ(g.Read<s32>(part + 164), 0);  // never below 0
  g.Call(routine::ArticulatedPartWake, part, u8{0});
  // The byte at +176, set by the first wake, keeps the second from taking 3 to 2; the links are
  // synced on both wakes all the same.
  EXPECT_EQ(g.Read<s32>(part + 100), 3);  // the second wake in one update is free
  EXPECT_EQ(sync.calls().size(), 2u);
  EXPECT_EQ(g.Read<u8>(part + 176), 1);
  // Moving away and waking again marks nothing more: only the first wake does.
  SetVector(body + 48, 100, 0, 0);
  g.Call(routine::ArticulatedPartWake, part, u8{0});
  EXPECT_EQ(World().dirty.count, 1);
  // Reset (the low byte counts).
  Counters(7, 2);
  g.Write<s32>(part + 104, 3);
  g.Call(routine::ArticulatedPartWake, part, u8{1});
  EXPECT_EQ(g.Read<s32>(part + 100), 0);
  EXPECT_EQ(g.Read<s32>(part + 104), 30);
  EXPECT_EQ(g.Read<s32>(part + 164), 0);
  EXPECT_EQ(g.Read<s32>(part + 168), 30);
}

TEST_F(PartActivationTest, SleepClearsVelocitiesAndUpdateHoldsOrRunsTheMonitors) {
  g.Call(routine::ArticulatedPartSleep, part);
  EXPECT_NE(g.At(Ptr<CollisionBody>(body)).flags & BodyFlags::kAsleep, 0u);
  EXPECT_EQ(sync.calls().size(), 1u);
  EXPECT_EQ(sync.calls()[0].r[0], body);
  for (u32 o = 128; o < 160; o += 4) EXPECT_EQ(g.Read<float>(body + o), 0.0f);

  auto& update = env.FakeAt(AddressOf(routine::MotionMonitorUpdate));
  // Setting the byte by hand stands for an earlier wake. The update clears it, after which the
  // next wake can lower the counters again.
  g.Write<u8>(part + 176, 1);
  g.Call(routine::ArticulatedPartUpdateMonitors, part);
  ASSERT_EQ(update.calls().size(), 2u);
  EXPECT_EQ(update.calls()[0].r[0], part + 48);
  EXPECT_EQ(update.calls()[1].r[0], part + 112);
  EXPECT_EQ(update.calls()[1].r[1], body + 48);
  EXPECT_EQ(update.calls()[1].r[2], body + 128);
  EXPECT_EQ(g.Read<u8>(part + 176), 0);
  // Held: both monitors reset, none updated.
  g.At(Ptr<CollisionBody>(body)).flags = BodyFlags::kHoldMonitors;
  Counters(3, 3);
  g.Call(routine::ArticulatedPartUpdateMonitors, part);
  EXPECT_EQ(update.calls().size(), 2u);
  EXPECT_EQ(g.Read<s32>(part + 100), 0);
  EXPECT_EQ(g.Read<s32>(part + 168), 30);
}

// ---------------------------------------------------------------------------
// Body bounds

class BodyBoundsTest : public CollisionBodyTest {
 protected:
  // The bounds as stated: shape box at the position, margin, then the union
  // with its copy shifted by the capped sweep.
  std::array<float, 8> Reference(const std::array<float, 8>& local, const float pos[3], const float vel[3], u32 flags,
                                 bool tight) {
    // Lanes 0 to 3 hold the minimum and 4 to 7 the maximum. The fourth lane of each takes neither
    // position nor margin.
    std::array<float, 8> b{};
    for (int l = 0; l < 4; ++l) {
      b[l] = local[l] + (l < 3 ? pos[l] : 0.0f);
      b[4 + l] = local[4 + l] + (l < 3 ? pos[l] : 0.0f);
    }
    // Both bits of 0x42 must be set; one alone still gets the margin and the sweep, as the case
    // that is only asleep shows.
    if (tight || (flags & 0x42) == 0x42) return b;
    const float margin = (flags & 2) != 0 ? 1.75f : 0.4375f;
    for (int l = 0; l < 3; ++l) {
      b[l] -= margin;
      b[4 + l] += margin;
    }
    const u32 scratch = env.Alloc(16);
    SetVector(scratch, vel[0], vel[1], vel[2], 0.0f);
    const float speed = g.Call(guest::math::routine::Vec3Normalize, scratch);
    float s = 0.5f * speed;
    // Written with a negation, the test also sends a NaN to 2.125. For the velocity (30, 0, -40)
    // the speed is 50, half of it is 25, and the cap gives a step of about (1.275, 0, -1.7).
    if (!(s < 2.125f)) s = 2.125f;
    for (int l = 0; l < 4; ++l) {
      const float step = s * g.Read<float>(scratch + 4 * l);
      // The box grows only towards the motion: with that velocity the x maximum goes from 11.4375
      // to about 12.7125, while the x minimum stays at 8.5625.
      b[l] = std::min(b[l], b[l] + step);
      b[4 + l] = std::max(b[4 + l], b[4 + l] + step);
    }
    return b;
  }
};

TEST_F(BodyBoundsTest, CasesMatchTheReference) {
  struct Case {
    const char* what;
    u32 flags;
    u32 tight;
    float velocity[3];
    bool tight_flag;
  };
  const Case cases[] = {
      {"at rest", 0, 0, {0, 0, 0}, false},
      {"movable, slow", BodyFlags::kMovable, 0, {0.5f, -1.0f, 0.25f}, false},
      {"fast: the sweep stops at the cap", 0, 0, {30.0f, 0, -40.0f}, false},
      {"tight asked", 0, 1, {3, 3, 3}, true},
      {"movable and asleep", BodyFlags::kMovable | BodyFlags::kAsleep, 0, {3, 3, 3}, true},
      {"asleep only", BodyFlags::kAsleep | BodyFlags::kTightBounds, 0, {-2, 0, 1}, false},
  };
  const std::array<float, 8> local = {-1.0f, -0.5f, -2.0f, 0.0f, 1.0f, 0.5f, 2.0f, 0.0f};
  const float pos[3] = {10.0f, -3.0f, 0.5f};
  for (const Case& c : cases) {
    const u32 body = Body(c.flags, Shape(local));
    SetVector(body + 48, pos[0], pos[1], pos[2], 1.0f);
    SetVector(body + 128, c.velocity[0], c.velocity[1], c.velocity[2]);
    g.Call(routine::UpdateBodyBounds, body, c.tight);
    const auto want = Reference(local, pos, c.velocity, c.flags, c.tight != 0);
    const auto got_min = Vector(body + 208), got_max = Vector(body + 224);
    for (int l = 0; l < 4; ++l) {
      EXPECT_EQ(std::bit_cast<u32>(got_min[l]), std::bit_cast<u32>(want[l])) << c.what << " min " << l;
      EXPECT_EQ(std::bit_cast<u32>(got_max[l]), std::bit_cast<u32>(want[4 + l])) << c.what << " max " << l;
    }
    // The last case enters with kTightBounds set and expects it cleared, so the routine must write
    // the flag both ways.
    EXPECT_EQ((g.At(Ptr<CollisionBody>(body)).flags & BodyFlags::kTightBounds) != 0, c.tight_flag) << c.what;
  }
  // Without a shape the bounds stay as they were.
  const u32 bare = Body();
  SetVector(bare + 208, 1, 2, 3);
  g.Call(routine::UpdateBodyBounds, bare, 0u);
  EXPECT_EQ(Vector(bare + 208), (std::array<float, 4>{1, 2, 3, 0}));
}

// Called in the scalar mode, the normalising of the velocity meets a lane
// that flushing could change (a squared 2^-64) and makes its work in the
// vector mode's steps; the sweep after it adds in the scalar mode all the
// same, so the box's denormal fourth lanes reach the union as they are.
TEST_F(BodyBoundsTest, TheSweepAfterTheNormalisingKeepsDenormals) {
  const float d = std::ldexp(1.0f, -140);
  const u32 body = Body(0, Shape({-1, -1, -1, d, 1, 1, 1, d}));
  SetVector(body + 48, 0, 0, 0, 1);
  // 2^-64 is itself a normal float, but its square 2^-128 is below the smallest normal one,
  // 2^-126. The 2^-140 in the box is denormal from the start.
  SetVector(body + 128, 3.12f, 0, std::ldexp(1.0f, -64));
  std::array<u32, 8> unioned{};
  // The fake copies the box given as the second argument, whose fourth lanes, words 3 and 7, must
  // still hold 2^-140; flushing would have made them 0.
  env.FakeAt(AddressOf(guest::math::routine::BoxUnion)).Does([&](PPCContext& c, u8*) {
    for (u32 i = 0; i < 8; ++i) unioned[i] = g.Read<u32>(c.r4.u32 + 4 * i);
  });
  ctx.vscr_nj = 1;
  EnterScalarFloatMode(ctx);
  g.Call(routine::UpdateBodyBounds, body, 0u);
  EXPECT_EQ(unioned[3], std::bit_cast<u32>(d));
  EXPECT_EQ(unioned[7], std::bit_cast<u32>(d));
}

TEST_F(BodyBoundsTest, ShapeExtentsStoreTheFactorTimesTheSmallestExtent) {
  struct Case {
    const char* what;
    std::array<float, 8> box;
    float want;
  };
  // An extent is maximum less minimum, so in the third row y gives 0.5 - 0 and wants 0.34375. A
  // box empty on all axes wants 0, while one empty only in y keeps 1 - 2 = -1 as its smallest
  // extent and wants -0.6875.
  const Case cases[] = {
      {"x smallest", {0, 0, 0, 0, 1, 3, 2, 0}, 0.6875f * 1.0f},
      {"z smallest", {0, 0, 0, 0, 4, 3, 2, 0}, 0.6875f * 2.0f},
      {"y smallest", {-1, 0, 0, 0, 4, 0.5f, 2, 0}, 0.6875f * 0.5f},
      {"empty on all three", {1, 1, 1, 0, 0, 0, 0, 0}, 0.0f},
      {"empty on one: its negative extent", {0, 2, 0, 0, 3, 1, 3, 0}, 0.6875f * -1.0f},
  };
  for (const Case& c : cases) {
    const u32 shape = Shape(c.box);
    g.Write<float>(shape + 136, 99.0f);
    g.Call(guest::effects::routine::ComputeFromShapeExtents, shape);
    EXPECT_EQ(g.Read<float>(shape + 136), c.want) << c.what;
  }
}

}  // namespace
}  // namespace corvale::guest::world
