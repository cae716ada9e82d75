/*
 * Runs the articulated body's part queries and setters, the rigid body set's queries, two constant
 * owners and the longest clip selection on records laid out in guest memory, and compares what
 * they write with values worked out on the host. Parts come from the fixture's host list through
 * faked virtual slots, so a test changes what the routines see by editing that list. Output
 * buffers are filled with sentinels beforehand, which shows the lanes a routine leaves alone. The
 * clip tests use a fake frame counter and sources reached through the handle table.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <map>
#include <random>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/tests/articulated_body_fixture.h"

namespace corvale::guest::world {
namespace {

using testing::ArticulatedBodyTest;
namespace routine = guest::world::routine;
using testing::Bits;
using testing::V;

// Bit comparison tells 0.0 from -0.0, which a float comparison would accept as equal. The w lane
// is left out here.
void ExpectXyzBits(const V& got, const V& want) {
  for (u32 l = 0; l < 3; ++l) EXPECT_EQ(Bits(got[l]), Bits(want[l])) << "lane " << l;
}
void ExpectBits(const V& got, const V& want) {
  for (u32 l = 0; l < 4; ++l) EXPECT_EQ(Bits(got[l]), Bits(want[l])) << "lane " << l;
}

// v + w x (p - x), every lane's operations rounded to single precision.
V HostPointVelocity(const V& v, const V& w, const V& p, const V& x) {
  V r, out;
  for (u32 l = 0; l < 4; ++l) r[l] = p[l] - x[l];
  // Lane 3 maps to itself in both orders, so its two products cancel and the result keeps the w of
  // v.
  const u32 yzx[4] = {1, 2, 0, 3}, zxy[4] = {2, 0, 1, 3};
  for (u32 l = 0; l < 4; ++l) {
    const float left = w[yzx[l]] * r[zxy[l]];
    const float right = w[zxy[l]] * r[yzx[l]];
    out[l] = v[l] + (left - right);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Part queries

class PartQueryTest : public ArticulatedBodyTest {
 protected:
  void SetUp() override {
    std::mt19937 rng(148);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    for (u32 b = 0; b < 2; ++b) {
      bodies[b] = Body(BodyFlags::kSimulated, PlainShape());
      // The 160 bytes cover the three rotation rows, the position at +48 and the linear and
      // angular velocities at +128 and +144. The fixed seed makes each run see the same values.
      for (u32 at = 0; at < 160; at += 4) g.Write<float>(bodies[b] + at, d(rng));
      g.Write<float>(Shape(b) + PartShapeField::kInverseMass, d(rng));
      SetVector(Shape(b) + PartShapeField::kCentre, d(rng), d(rng), d(rng), d(rng));
    }
    Part(bodies[0]);
    Part(0);                // a part without body
    Part(bodies[1], kId + 1);  // another owner's: the queries do not ask
    // A set whose array holds both bodies' copies.
    array = env.Alloc(2 * sizeof(CollisionBody));
    // Copied after the random fill, so body b of the set holds the same values as bodies[b]. The
    // 288-byte step has to agree with sizeof(CollisionBody), which sizes the array.
    for (u32 b = 0; b < 2; ++b)
      for (u32 at = 0; at < sizeof(CollisionBody); at += 4) g.Write<u32>(array + b * 288 + at, g.Read<u32>(bodies[b] + at));
    // The set reaches its bodies through two steps: the field holds a record, and the record's
    // first word holds the array.
    const u32 record = env.Alloc(16);
    g.Write<u32>(record, array);
    set = env.Alloc(64);
    g.Write<u32>(set + RigidBodySet::kBodies, record);
  }
  u32 Shape(u32 b) { return g.At(Ptr<CollisionBody>(bodies[b])).shape; }
  V At(u32 body, u32 offset) { return Vector(body + offset); }

  u32 bodies[2] = {}, array = 0, set = 0;
};

TEST_F(PartQueryTest, EachQueryAnswersFromThePartsBodyOrItsDefaults) {
  const V zero{0, 0, 0, 0};
  const V point{0.75f, -1.25f, 2.5f, 0.0f};
  // index, body answered (0: none): no part (index 7), a part without body,
  // another owner's part, an own part.
  const struct { u32 index; u32 body; } cases[] = {{7, 0}, {1, 0}, {2, bodies[1]}, {0, bodies[0]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const u32 out = env.Alloc(64), f = env.Alloc(16);
    SetVector(out, 9, 9, 9, 9);
    g.Write<float>(f, 9.0f);
    g.Call(routine::ArticulatedBodyGetPartInverseMass, self, c.index, f, out);
    EXPECT_EQ(g.Read<float>(f), c.body ? g.Read<float>(g.At(Ptr<CollisionBody>(c.body)).shape + 144) : 0.0f);
    // Only x, y and z are cleared, so the sentinel 9 survives in w, whether or not the part has a
    // body.
    EXPECT_EQ(Vector(out), (V{0, 0, 0, 9}));

    g.Call(routine::ArticulatedBodyGetPartInverseMassAndCentre, self, c.index, f, out);
    if (c.body == 0) {
      EXPECT_EQ(g.Read<float>(f), 0.0f);
      // Unlike the query above, this one also clears w when there is no body.
      ExpectBits(Vector(out), zero);
    } else {
      const u32 shape = g.At(Ptr<CollisionBody>(c.body)).shape;
      const V cc = Vector(shape + 160);
      V want;
      // The centre is turned by the body's three rows and the position is not added. The sums must
      // be taken in this order, since the comparison is bit for bit and float addition depends on
      // grouping.
      for (u32 l = 0; l < 4; ++l) {
        const float a = cc[0] * At(c.body, 0)[l], b = cc[1] * At(c.body, 16)[l], d = cc[2] * At(c.body, 32)[l];
        want[l] = (a + b) + d;
      }
      EXPECT_EQ(g.Read<float>(f), g.Read<float>(shape + 144));
      ExpectBits(Vector(out), want);
    }

    g.Call(routine::ArticulatedBodyGetPartVelocity, self, c.index, out, out + 16);
    ExpectBits(Vector(out), c.body ? At(c.body, 128) : zero);
    ExpectBits(Vector(out + 16), c.body ? At(c.body, 144) : zero);

    const u32 p = env.Alloc(16);
    SetVector(p, point[0], point[1], point[2], point[3]);
    g.Call(routine::ArticulatedBodyGetPointVelocity, self, c.index, p, out);
    ExpectBits(Vector(out), c.body ? HostPointVelocity(At(c.body, 128), At(c.body, 144), point, At(c.body, 48)) : zero);
    // With p equal to the position the arm is zero, so the angular velocity adds nothing.
    if (c.body) {  // at the body's own position: the linear velocity
      g.Call(routine::ArticulatedBodyGetPointVelocity, self, c.index, c.body + 48, out);
      ExpectXyzBits(Vector(out), At(c.body, 128));
    }

    g.Call(routine::ArticulatedBodyGetPartPosition, self, c.index, out);
    ExpectBits(Vector(out), c.body ? At(c.body, 48) : zero);

    // The earlier queries wrote into this buffer, so the sentinels are set again before the
    // transform is read.
    for (u32 r = 0; r < 4; ++r) SetVector(out + 16 * r, 9, 9, 9, 9);
    g.Call(routine::ArticulatedBodyGetPartTransform, self, c.index, out);
    for (u32 r = 0; r < 4; ++r) {
      // Without a body the answer is an identity whose first three rows keep their old w, here 9,
      // while the fourth row is cleared in all four lanes.
      V want = c.body ? At(c.body, 16 * r) : (r == 3 ? zero : V{r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f, 9});
      ExpectBits(Vector(out + 16 * r), want);
    }
  }
  // The body set: body i of its array, the same answers as the body's own.
  for (u32 b = 0; b < 2; ++b) {
    const u32 body = array + 288 * b, out = env.Alloc(32), p = env.Alloc(16);
    g.Call(routine::RigidBodySetGetPartVelocity, set, b, out, out + 16);
    ExpectBits(Vector(out), At(body, 128));
    ExpectBits(Vector(out + 16), At(body, 144));
    SetVector(p, point[0], point[1], point[2], point[3]);
    g.Call(routine::RigidBodySetGetPointVelocity, set, b, p, out);
    ExpectBits(Vector(out), HostPointVelocity(At(body, 128), At(body, 144), point, At(body, 48)));
  }
  // The constant owners: the same for any index.
  for (const u32 index : {0u, 5u, 0xFFFFFFFFu}) {
    const u32 out = env.Alloc(64), f = env.Alloc(16);
    g.Write<float>(f, 9.0f);
    for (u32 r = 0; r < 4; ++r) SetVector(out + 16 * r, 9, 9, 9, 9);
    g.Call(routine::ConstantInverseMass, set, index, f, out);
    EXPECT_EQ(g.Read<float>(f), 0.0f);
    EXPECT_EQ(Vector(out), (V{0, 0, 0, 9}));
    g.Call(routine::IdentityPartTransform, set, index, out);
    EXPECT_EQ(Vector(out), (V{1, 0, 0, 9}));
    EXPECT_EQ(Vector(out + 16), (V{0, 1, 0, 9}));
    EXPECT_EQ(Vector(out + 32), (V{0, 0, 1, 9}));
    EXPECT_EQ(Vector(out + 48), zero);
  }
}

TEST_F(PartQueryTest, SettersReachOwnPartsAndAlwaysWake) {
  const u32 v = env.Alloc(16);
  SetVector(v, 1.5f, -2.5f, 3.5f, 4.5f);
  const V before1 = At(bodies[1], 128);
  g.Call(routine::ArticulatedBodySetLinearVelocity, self, v);
  EXPECT_EQ(At(bodies[0], 128), (V{1.5f, -2.5f, 3.5f, 4.5f}));
  EXPECT_EQ(At(bodies[1], 128), before1);  // another owner's part
  // One wake for the whole call, not one for each part in the list.
  ASSERT_EQ(wake.calls().size(), 1u);

  // No own part changed: the wake still runs, with (0, 1).
  parts = {parts[1], parts[2]};
  g.Call(routine::ArticulatedBodySetLinearVelocity, self, v);
  ASSERT_EQ(wake.calls().size(), 2u);
  EXPECT_EQ(u32(wake.calls().back().r[1]), 0u);
  EXPECT_EQ(u32(wake.calls().back().r[2]), 1u);

  // Accumulators: every part's force and torque x, y, z, no owner test.
  parts.push_back(0);
  for (const u32 part : parts) {
    SetVector(part, 1, 2, 3, 4);
    SetVector(part + 16, 5, 6, 7, 8);
  }
  // The list now holds a part without a body, another owner's part and a null entry. The w lanes,
  // 4 and 8, must survive the clearing.
  g.Call(routine::ArticulatedBodyClearAccumulators, self);
  for (const u32 part : parts) {
    if (part == 0) continue;
    EXPECT_EQ(Vector(part), (V{0, 0, 0, 4}));
    EXPECT_EQ(Vector(part + 16), (V{0, 0, 0, 8}));
  }
}

// ---------------------------------------------------------------------------
// Longest clip

class LongestClipTest : public ArticulatedBodyTest {
 protected:
  LongestClipTest() {
    // Stands in for the frame counter: it looks the entry's address up in counts and writes the
    // number through the result pointer in r3.
    frames.Does([this](PPCContext& c, u8*) { g.Write<s32>(c.r3.u32, counts[c.r4.u32]); });
    owner = env.Alloc(160);
    // The element count sits in the word just before the array, so the array starts 16 bytes into
    // the allocation to leave room for it.
    clips = env.Alloc(64) + 16;
    g.Write<u32>(owner + 88, clips);
  }
  // An entry of `count` frames whose source (handle slot `slot`, 0: none) has the ready byte.
  u32 Entry(s32 count, u32 slot = 0, u8 ready = 0) {
    const u32 entry = env.Alloc(16);
    counts[entry] = count;
    if (slot != 0) {
      const u32 source = env.Alloc(128), handle = 0x10000 | slot;
      // A handle resolves only while the object in its table slot carries the same handle at +68,
      // so both sides are written here.
      g.Write<u32>(source + 68, handle);
      g.Write<u8>(source + 100, ready);
      g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, source);
      g.Write<u32>(entry + 8, handle);
    }
    return entry;
  }
  void List(std::vector<u32> entries) {
    g.Write<u32>(clips - 4, u32(entries.size()));
    for (u32 i = 0; i < entries.size(); ++i) g.Write<u32>(clips + 4 * i, entries[i]);
  }
  // The selected index is one byte, with 0xFF for no selection.
  u8 Selected() { return g.Read<u8>(owner + 153); }
  u8 Ready() { return g.Read<u8>(owner + 152) & 1; }

  u32 owner = 0, clips = 0;
  std::map<u32, s32> counts;
  guest::testing::FakeFunction& frames =
      env.FakeAt(AddressOf(guest::render::routine::ScaledHandleIntEvaluateWithOffset), "clip frame count");
};

TEST_F(LongestClipTest, TheFirstLongestEntryIsSelectedWithItsSourceReadiness) {
  // Empty list: none, the ready bit cleared (other bits stay).
  g.Write<u8>(owner + 152, 0x81);
  List({});
  g.Call(routine::SelectLongestClip, owner);
  EXPECT_EQ(Selected(), 0xFF);
  EXPECT_EQ(g.Read<u8>(owner + 152), 0x80);
  g.Write<u32>(owner + 88, 0);  // a null array counts 0
  g.Call(routine::SelectLongestClip, owner);
  EXPECT_EQ(Selected(), 0xFF);
  // Puts the array back, as the cases below fill it through List.
  g.Write<u32>(owner + 88, clips);

  // Equal counts: the earlier; -1 or less never; a null entry (kNull) skipped.
  constexpr s32 kNull = -100;
  // In {3, 7, 7, 2} the first 7 beats 3 and the second does not beat it, giving 1. In {-1, 0} the
  // count 0 is enough to win. A null entry still takes up an index, so 9 after it is selected as
  // 1.
  const struct {
    std::vector<s32> counts;
    u8 want;
  } cases[] = {{{3, 7, 7, 2}, 1}, {{-1, -5}, 0xFF}, {{kNull, 9, 0}, 1}, {{-1, 0}, 1}};
  for (const auto& c : cases) {
    std::vector<u32> entries;
    // The entries of a case share slot 5, so their common handle leads to the source made last;
    // each is ready, so the result does not depend on which one that is.
    for (const s32 n : c.counts) entries.push_back(n == kNull ? 0u : Entry(n, 5, 1));
    List(entries);
    g.Call(routine::SelectLongestClip, owner);
    EXPECT_EQ(Selected(), c.want);
    // With nothing selected the bit is clear even though the sources are ready.
    EXPECT_EQ(Ready(), c.want == 0xFF ? 0 : 1);
  }
  // The source not ready, a stale handle, no handle: the bit stays clear.
  List({Entry(4, 6, 0)});
  g.Call(routine::SelectLongestClip, owner);
  EXPECT_EQ(Ready(), 0);
  const u32 stale = Entry(4, 7, 1);
  // The table still points at the source, but the source now carries 0x20007 while the entry holds
  // 0x10007, so the handle no longer matches.
  g.Write<u32>(g.Read<u32>(guest::core::title::kHandleTable + 4 * 7) + 68, 0x20007);
  List({stale});
  g.Call(routine::SelectLongestClip, owner);
  // The entry is selected all the same: a stale source affects the ready bit, not the choice.
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Ready(), 0);
  List({Entry(4)});
  g.Call(routine::SelectLongestClip, owner);
  EXPECT_EQ(Ready(), 0);
}

}  // namespace
}  // namespace corvale::guest::world
