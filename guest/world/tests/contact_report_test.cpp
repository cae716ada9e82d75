/*
 * Drives two contact report routines against guest memory laid out by hand, with fake functions
 * standing in the virtual tables they call through. For impacts, a report, its entries and two
 * bodies go in, and the fakes answer point velocities and record the events that come out. For
 * object lookup, a report leads through body A to a holder and a shape, whose fakes turn a part
 * index into an id and the id into a handle. The fixtures must fill the tables before a routine
 * runs, since the routines reach the fakes through them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/stack_arguments.h"
#include "guest/world/tests/articulated_body_fixture.h"

namespace corvale::guest::world {
namespace {

using testing::ArticulatedBodyTest;
namespace routine = guest::world::routine;
using testing::V;

// ---------------------------------------------------------------------------
// Impacts

// One impact event as the owning object's slot 60 saw it: the fourteen
// arguments, addresses read at the time of the call.
struct Event {
  // Fields stand in argument order, so the recorder can fill them with one braced list.
  u32 object;
  V midpoint, normal;
  float approach, ratio;
  u32 partner;
  u64 first, second;  // the 8-byte copies
  u32 body, other;
  float depth;
  u32 tag, passed, sides;
};

// Bodies, report and entries are built by the helpers, then Dispatch runs the routine. Events pile
// up in call order until a test clears them.
class ImpactTest : public ArticulatedBodyTest {
 protected:
  ImpactTest() {
    // The mask holds a sign bit for x, y and z and none for w, so reversing a normal with it
    // leaves the fourth lane alone.
    for (u32 l = 0; l < 4; ++l) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * l, l < 3 ? 0x80000000u : 0u);
    owner_vtable = env.Alloc(4 * 64);
    // Slots are 4 bytes wide, so slot 26 lies at +104 and slot 60 at +240. All owning objects
    // share this one table and are told apart by their address.
    g.Write<u32>(owner_vtable + 4 * 26, velocity.address());
    g.Write<u32>(owner_vtable + 4 * 60, impact.address());
    // The answer goes through the pointer in r6. The lookup uses at(), which throws for an object
    // that ReportBody did not register.
    velocity.Does([this](PPCContext& c, u8*) {
      const V v = velocities.at(c.r3.u32);
      SetVector(c.r6.u32, v[0], v[1], v[2], v[3]);
    });
    impact.Does([this](PPCContext& c, u8* m) {
      Guest guest(c, m);
      // Floating-point arguments take up a position without using its general register: f1 and f2
      // stand at positions 3 and 4, so the next word is in r8. Position 10 is f3, which is why the
      // stack reads skip from 9 to 11.
      events.push_back({c.r3.u32, Vector(c.r4.u32), Vector(c.r5.u32), float(c.f[1]), float(c.f[2]), c.r8.u32,
                        guest.Read<u64>(c.r9.u32), guest.Read<u64>(c.r10.u32), ReadStackArgument(guest, 8),
                        ReadStackArgument(guest, 9), float(c.f[3]), ReadStackArgument(guest, 11),
                        ReadStackArgument(guest, 12), ReadStackArgument(guest, 13)});
    });
    report = env.Alloc(80);
    u = env.Alloc(8);
    v = env.Alloc(8);
    // The two words differ, so an exchange of U and V shows in the recorded copies.
    g.Write<u64>(u, 0x1111222233334444ull);
    g.Write<u64>(v, 0x5555666677778888ull);
    // Room for four entries of 192 bytes; a higher index in Entry would write past the block.
    entries = env.Alloc(192 * 4);
  }
  // A body whose owning object answers `velocity` for its points; index byte `index`.
  u32 ReportBody(u32 flags, const V& moving, u8 index, bool owned = true) {
    const u32 body = Body(flags);
    CollisionBody& b = g.At(Ptr<CollisionBody>(body));
    b.model = env.Alloc(16);  // the holder: its address is the partner word
    b.attachment_index = index;
    // An unowned body drops `moving`: no object is made and nothing is registered for the velocity
    // fake to answer.
    if (owned) {
      const u32 object = env.Alloc(64);
      g.Write<u32>(object, owner_vtable);
      velocities[object] = moving;
      b.entity = object;
    }
    return body;
  }
  // Writes the normal at +0, the two contact points at +16 and +32, and the scalars behind them.
  // `sides` is a single byte at +189.
  void Entry(u32 i, const V& normal, const V& a, const V& b, float depth, u32 tag, u8 sides) {
    const u32 e = entries + 192 * i;
    SetVector(e, normal[0], normal[1], normal[2], normal[3]);
    SetVector(e + 16, a[0], a[1], a[2], a[3]);
    SetVector(e + 32, b[0], b[1], b[2], b[3]);
    g.Write<float>(e + 48, depth);
    g.Write<u32>(e + 56, tag);
    g.Write<u8>(e + 189, sides);
  }
  void Report(u32 a, u32 b, u16 flags = 0) {
    g.Write<u32>(report + 16, a);
    g.Write<u32>(report + 20, b);
    // A recognisable word that should reach an event as its partner just when the report has no
    // body B.
    g.Write<u32>(report + 24, 0xC0FFEE);
    g.Write<u16>(report + 64, flags);
  }
  void Dispatch(s32 count) { g.Call(routine::ContactReportDispatchImpacts, report, entries, count, u, v); }
  u32 Owner(u32 body) { return g.At(Ptr<CollisionBody>(body)).entity; }
  u32 Holder(u32 body) { return g.At(Ptr<CollisionBody>(body)).model; }

  u32 owner_vtable = 0, report = 0, u = 0, v = 0, entries = 0;
  std::map<u32, V> velocities;
  std::vector<Event> events;
  // These initializers run before the constructor's body, which already needs both addresses for
  // the table.
  guest::testing::FakeFunction& velocity = env.AddFake("point velocity");
  guest::testing::FakeFunction& impact = env.AddFake("impact");
};

// With B absent the relative velocity is A's own (3, 0, 4), of length 5. Along the normal (0, 0,
// 1) that gives approach 4 and ratio 4 / 5 = 0.8. The 9 in the fourth lane must stay out of the
// length, or the ratio would fall below 0.4.
TEST_F(ImpactTest, ASingleBodyReportGivesOneEventWithAllFourteenArguments) {
  const u32 a = ReportBody(BodyFlags::kMovable, {3, 0, 4, 9}, 7);
  Report(a, 0, 0x0005);
  Entry(0, {0, 0, 1, 0}, {1, 2, 3, 0}, {3, 2, 1, 0}, 0.25f, 0xAABBCCDD, 0x85);
  Dispatch(1);
  ASSERT_EQ(velocity.calls().size(), 1u) << "no body B: only A's velocity";
  // r[1] is the second argument, r4, which carries A's index byte.
  EXPECT_EQ(u32(velocity.calls()[0].r[1]), 7u);
  ASSERT_EQ(events.size(), 1u);
  const Event& e = events[0];
  EXPECT_EQ(e.object, Owner(a));
  EXPECT_EQ(e.midpoint, (V{2, 2, 2, 0}));
  EXPECT_EQ(e.normal, (V{0, 0, 1, 0}));
  EXPECT_EQ(e.approach, 4.0f) << "rel . normal with vB = (0, 0, 0)";
  EXPECT_EQ(e.ratio, 0.8f);
  EXPECT_EQ(e.partner, 0xC0FFEEu) << "the report's word without body B";
  EXPECT_EQ(e.first, g.Read<u64>(u));
  EXPECT_EQ(e.second, g.Read<u64>(v));
  EXPECT_EQ(e.body, a);
  EXPECT_EQ(e.other, 0u);
  EXPECT_EQ(e.depth, 0.25f);
  EXPECT_EQ(e.tag, 0xAABBCCDDu);
  // Report flags 0x0005 give 1 here, while 0x0003 in the two-body test gives 0, so bit 0 alone
  // does not decide it.
  EXPECT_EQ(e.passed, 1u);
  EXPECT_EQ(e.sides, 0x85u);
}

// The relative velocity is (1, 2, 2) - (-1, 0, 0) = (2, 2, 2). Its length is the root of 12 and
// its part along (1, 0, 0) is 2, so both events carry a ratio of about 0.577.
TEST_F(ImpactTest, TwoMovableBodiesGetMirroredEventsAFirst) {
  const u32 a = ReportBody(BodyFlags::kMovable, {1, 2, 2, 0}, 1), b = ReportBody(BodyFlags::kMovable, {-1, 0, 0, 0}, 2);
  Report(a, b, 0x0003);
  const u8 sides[] = {0, 1, 2, 3, 0x81};
  const u8 swapped[] = {0, 2, 1, 3, 0x82};
  // Depth and tag vary with i, so an event built from the wrong entry is noticed. The points (0,
  // 0, 0) and (2, 4, 6) meet at (1, 2, 3).
  for (u32 i = 0; i < 4; ++i) Entry(i, {1, 0, 0, 0}, {0, 0, 0, 0}, {2, 4, 6, 0}, float(i), 100 + i, sides[i]);
  Dispatch(4);
  ASSERT_EQ(events.size(), 8u);
  const float speed = std::sqrt(12.0f), ratio = std::fabs(2.0f / speed);
  for (u32 i = 0; i < 4; ++i) {
    // Events come entry by entry, A's before B's, so entry i owns positions 2i and 2i + 1.
    const Event &ea = events[2 * i], &eb = events[2 * i + 1];
    EXPECT_EQ(ea.object, Owner(a));
    EXPECT_EQ(eb.object, Owner(b));
    EXPECT_EQ(ea.midpoint, (V{1, 2, 3, 0}));
    EXPECT_EQ(eb.midpoint, ea.midpoint);
    EXPECT_EQ(ea.normal, (V{1, 0, 0, 0}));
    EXPECT_EQ(eb.normal, (V{-1, -0.0f, -0.0f, 0})) << "reversed by the sign mask";
    EXPECT_EQ(ea.approach, 2.0f);
    EXPECT_EQ(eb.approach, 2.0f) << "the same approach for both";
    EXPECT_EQ(ea.ratio, ratio);
    EXPECT_EQ(eb.ratio, ratio);
    EXPECT_EQ(ea.partner, Holder(b));
    EXPECT_EQ(eb.partner, Holder(a));
    EXPECT_EQ(ea.first, g.Read<u64>(u));
    EXPECT_EQ(eb.first, g.Read<u64>(v)) << "U and V exchanged for B";
    EXPECT_EQ(eb.second, g.Read<u64>(u));
    EXPECT_EQ(ea.body, a);
    EXPECT_EQ(ea.other, b);
    EXPECT_EQ(eb.body, b);
    EXPECT_EQ(eb.other, a);
    EXPECT_EQ(ea.depth, float(i));
    EXPECT_EQ(eb.tag, 100 + i);
    EXPECT_EQ(ea.passed, 0u);
    EXPECT_EQ(ea.sides, sides[i]);
    EXPECT_EQ(eb.sides, swapped[i]) << "bits 0 and 1 exchanged";
  }
}

// A body gets an event when it is movable and has an owning object. The slow pair has a relative
// velocity of zero, for which the ratio is a fixed 1 instead of a quotient with a zero length. An
// unowned B counts as standing still, so A's ratio stays 0.8.
TEST_F(ImpactTest, FlagsOwnersAndSlowPairsDecideTheEvents) {
  const struct {
    const char* what;
    u32 flags_a, flags_b;
    bool b_present, b_owned;
    V va, vb;
    // Listed in the expected order of the events; an empty list means that none may arrive, and
    // `ratio` is then not looked at.
    std::vector<u32> receivers;  // 0: A, 1: B
    float ratio;
  } cases[] = {
      {"only A movable", BodyFlags::kMovable, 0, true, true, {3, 0, 4, 0}, {0, 0, 0, 0}, {0}, 0.8f},
      {"only B movable", BodyFlags::kSimulated, BodyFlags::kMovable, true, true, {3, 0, 4, 0}, {0, 0, 0, 0}, {1}, 0.8f},
      {"neither", 0, 0, true, true, {3, 0, 4, 0}, {0, 0, 0, 0}, {}, 0.8f},
      {"a slow pair gets ratio K1", BodyFlags::kMovable, BodyFlags::kMovable, true, true, {1, 1, 1, 0}, {1, 1, 1, 0},
       {0, 1}, 1.0f},
      {"B without owning object: zero velocity, no event", BodyFlags::kMovable, BodyFlags::kMovable, true, false,
       {3, 0, 4, 0}, {7, 7, 7, 0}, {0}, 0.8f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    const u32 a = ReportBody(c.flags_a, c.va, 0), b = ReportBody(c.flags_b, c.vb, 0, c.b_owned);
    Report(a, c.b_present ? b : 0);
    Entry(0, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0);
    Dispatch(1);
    // Must stop the test on a mismatch, because the loop below indexes `receivers` by event
    // number.
    ASSERT_EQ(events.size(), c.receivers.size());
    for (size_t k = 0; k < events.size(); ++k) {
      EXPECT_EQ(events[k].body, c.receivers[k] == 0 ? a : b);
      EXPECT_EQ(events[k].ratio, c.ratio);
    }
  }
  // A count of 0 or less: nothing asked, nothing sent.
  const size_t asked = velocity.calls().size();
  events.clear();
  // The report still names the last case's bodies, so a loop that ran even once would ask for a
  // velocity.
  for (const s32 n : {0, -3}) Dispatch(n);
  EXPECT_EQ(velocity.calls().size(), asked);
  EXPECT_TRUE(events.empty());
}

// ---------------------------------------------------------------------------
// Objects of sub-parts

class ResolveObjectTest : public ArticulatedBodyTest {
 protected:
  // Builds the chain the routine follows: report +16 to body, body to holder and shape, and from
  // there to the ids 0x40 to 0x43. Each id has its own object, so the answer tells which path was
  // taken.
  ResolveObjectTest() {
    const u32 holder_vtable = env.Alloc(4 * 32);
    g.Write<u32>(holder_vtable + 4 * 22, handles.address());
    // The holder is in r3, the address for the result in r4 and the id in r5. An unknown id
    // answers handle 0.
    handles.Does([this](PPCContext& c, u8* m) {
      const auto it = handle_of.find(c.r5.u32);
      Guest(c, m).Write<u32>(c.r4.u32, it == handle_of.end() ? 0 : it->second);
    });
    holder = env.Alloc(32);
    g.Write<u32>(holder, holder_vtable);
    const u32 shape_vtable = env.Alloc(4 * 32);
    g.Write<u32>(shape_vtable + 4 * 14, sub_part.address());
    shape = env.Alloc(256);
    g.Write<u32>(shape, shape_vtable);
    a = Body(0x400, shape);
    g.At(Ptr<CollisionBody>(a)).model = holder;
    report = env.Alloc(80);
    g.Write<u32>(report + 16, a);
    // The report's own index is 2; the tests pass other indices, so a mix-up of the two gives a
    // different object.
    g.Write<s32>(report + 56, 2);
    parts = env.Alloc(24 * 4);
    g.Write<u32>(shape + 232, parts);
    for (u32 i = 0; i < 4; ++i) {
      // Entries are 24 bytes long and keep their id as a half-word at +22.
      g.Write<u16>(parts + 24 * i + 22, u16(0x40 + i));
      objects[i] = env.Alloc(128);
      handle_of[0x40 + i] = Live(objects[i], 20 + i);
    }
    // Slot 14's sub-part answers id 0x43 through its slot 16.
    const u32 part_vtable = env.Alloc(4 * 32);
    g.Write<u32>(part_vtable + 4 * 16, env.AddFake("sub-part id").Returns(0x43).address());
    part = env.Alloc(16);
    g.Write<u32>(part, part_vtable);
    sub_part.Returns(part);
  }
  u32 Resolve(s32 index) { return g.Call(routine::ContactReportResolveObject, report, index); }

  u32 holder = 0, shape = 0, a = 0, report = 0, parts = 0, part = 0;
  u32 objects[4] = {};
  std::map<u32, u32> handle_of;
  guest::testing::FakeFunction& handles = env.AddFake("handle query");
  guest::testing::FakeFunction& sub_part = env.AddFake("sub-part");
};

TEST_F(ResolveObjectTest, TheEntryArrayOrTheShapesSubPartNamesTheHandle) {
  // Flag 0x400: entry i of the array, the report's own index for a negative one.
  EXPECT_EQ(Resolve(1), objects[1]);
  // Index -1 falls back to the report's 2, whose entry holds id 0x42.
  EXPECT_EQ(Resolve(-1), objects[2]);
  EXPECT_EQ(u32(handles.calls().back().r[0]), holder);
  EXPECT_EQ(u32(handles.calls().back().r[2]), 0x42u);
  EXPECT_TRUE(sub_part.calls().empty());
  // Without it: slot 14 with the report's index (the argument unused), then slot 16.
  g.At(Ptr<CollisionBody>(a)).flags = 0;
  // objects[3] can come just from the sub-part's id 0x43: the array would give objects[0] for the
  // argument or objects[2] for the report's index.
  EXPECT_EQ(Resolve(0), objects[3]);
  ASSERT_EQ(sub_part.calls().size(), 1u);
  EXPECT_EQ(u32(sub_part.calls()[0].r[1]), 2u);
}

TEST_F(ResolveObjectTest, StaleOrMissingHandlesAndMissingSubPartsAnswerNoObject) {
  // 0x20015 has 0x15 = 21 in its low half, the same slot as before, but the whole word no longer
  // equals the handle the holder gives out, so the object is not accepted.
  g.Write<u32>(objects[1] + 68, 0x20015);  // slot 21 reused by another handle
  EXPECT_EQ(Resolve(1), 0u);
  handle_of[0x40] = 0;
  EXPECT_EQ(Resolve(0), 0u);
  const size_t asked = handles.calls().size();
  // Flag 0x400 is still set here, so the routine takes the array path and finds a null array
  // pointer.
  g.Write<u32>(shape + 232, 0);
  EXPECT_EQ(Resolve(0), 0u) << "no entry array";
  g.At(Ptr<CollisionBody>(a)).flags = 0;
  sub_part.Returns(0);
  EXPECT_EQ(Resolve(0), 0u) << "no sub-part";
  EXPECT_EQ(handles.calls().size(), asked) << "no handle asked for either";
}

}  // namespace
}  // namespace corvale::guest::world
