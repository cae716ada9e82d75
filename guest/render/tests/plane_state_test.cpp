/*
 * Runs the update and apply routines on one object laid out by hand in guest memory, with the
 * routines they call replaced by fakes. Update refreshes the flag word at +2064 and the floats
 * from +1956, then either pushes the body or picks a class bit; apply reads that state and hands
 * contacts to the solver. The fakes answer from fixture members such as asleep, resting_after and
 * link_offset, so a test sets these before the call. What the fakes receive is kept in pushes,
 * contacts and lookup_keys for the checks afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/scene_record.h"
#include "guest/render/spatial_trees.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using Vec = std::array<float, 4>;
using guest::testing::FakeFunction;

constexpr u32 kUpdate = 0x82148C78, kApply = 0x82148F48;
constexpr u32 kUpdateLink = 0x820F9AA8, kLookupPair = 0x820F3690, kResolve = 0x820D6020, kContact = 0x820C80D8;
constexpr u32 kType45 = 0x45;
constexpr u32 kElementIndex = 2, kResolvedWord = 0x5150, kKeyWord = 0x77;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Bits of the u16 at +2064. kPlaneMode chooses between pushing and contacts; the two class bits,
// 0x0004 and 0x0008, appear as literals in the tests.
constexpr u16 kResting = 0x0001, kLostBelow = 0x0010, kFlat = 0x0020, kPlaneMode = 0x0040;

// What the solver received, the vectors read at the time of the call.
struct Contact {
  u32 solver, body, link, mode;
  Vec point, reference, direction;
  // The guest addresses are kept beside the values so a test can tell a vector passed in place
  // from a temporary copy.
  u32 point_at, direction_at;
  double coefficient, step;
};

// A Class1363F5B0 object with its main element and body, the title constants
// and fakes for what the plane routines call.
class PlaneStateTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    // Four sign bits, which negate a vector lane by lane when XORed in, and the four lane bounds
    // of 1 that the classification test counts on.
    for (u32 lane = 0; lane < 4; ++lane) {
      env.PutTitle<u32>(0x82001780 + 4 * lane, 0x80000000u);
      env.PutTitle<float>(0x82008050 + 4 * lane, 1.0f);
    }
    // 0.5 is the distance a damping contact has to exceed, and 0.125 is the coefficient expected
    // when kFlat is set.
    env.PutTitle<float>(0x820023FC, 0.5f);
    env.PutTitle<float>(0x820052EC, 0.125f);

    object = env.Alloc(2112);
    const u32 vtable = env.Alloc(4 * 72);
    g.Write<u32>(object, vtable);
    g.Write<u32>(vtable + 4 * 33, force.address());
    // Any index but kElementIndex gets 0, so a routine that reads the wrong index finds no
    // element.
    g.Write<u32>(vtable + 4 * 55, element_at.Does([this](PPCContext& x, u8*) {
      x.r3.u64 = x.r4.u32 == kElementIndex ? element : 0;
    }).address());
    // The two answers differ only in the low byte. A caller that tested the whole register would
    // take 0x100, awake, for asleep.
    g.Write<u32>(vtable + 4 * 66, env.AddFake("asleep").Does([this](PPCContext& x, u8*) {
      x.r3.u64 = asleep ? 0x101 : 0x100;
    }).address());
    g.Write<u32>(object + 2068, kElementIndex);
    element = env.Alloc(64);
    body = env.Alloc(272);
    g.Write<u32>(element + 36, body);

    // The body's pair key comes from two objects: +264 answers a word, +240
    // writes the key for it.
    const u32 word_source = VirtualObject(16, env.AddFake("key word").Returns(kKeyWord));
    // The key is returned through memory: r3 is the address to fill, which moves the owner to r4
    // and the key word to r5. The last two checks of the normal contact test rely on this order.
    const u32 key_owner = VirtualObject(21, pair_key.Does([this](PPCContext& x, u8*) {
      g.Write<u32>(x.r3.u32, 0xA1);
      g.Write<u32>(x.r3.u32 + 4, 0xA2);
    }));
    g.Write<u32>(body + 264, word_source);
    g.Write<u32>(body + 240, key_owner);

    // Changes only the resting bit. The flag word a test writes is therefore the state before the
    // update, and resting_after is the state after it.
    update_link.Does([this](PPCContext& x, u8*) {
      const u16 flags = g.Read<u16>(x.r3.u32 + 2064);
      g.Write<u16>(x.r3.u32 + 2064, resting_after ? flags | kResting : flags & ~kResting);
    });
    link_vector.Does([this](PPCContext& x, u8*) { Put(x.r4.u32, link_offset); });
    env.FakeAt(AddressOf(guest::render::routine::Class45GetType)).Returns(kType45);
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& x, u8*) {
      const auto it = kinds.find(x.r3.u32);
      x.r3.u64 = it != kinds.end() && it->second == x.r4.u32 ? 1 : 0;
    });
    resolve.Does([this](PPCContext& x, u8*) { g.Write<u32>(x.r5.u32, kResolvedWord); });
    pair_record = env.Alloc(48);
    g.Write<float>(pair_record + 36, 3.0f);
    // The keys are copied during the call, since the addresses in r3 and r4 may hold something
    // else once the caller returns.
    lookup.Does([this](PPCContext& x, u8*) {
      lookup_keys = {g.Read<u32>(x.r3.u32), g.Read<u32>(x.r3.u32 + 4), g.Read<u32>(x.r4.u32), g.Read<u32>(x.r4.u32 + 4)};
      x.r3.u64 = pair_record;
    });
    contact.Does([this](PPCContext& x, u8*) {
      contacts.push_back({x.r3.u32, x.r4.u32, x.r5.u32, x.r10.u32, Get(x.r6.u32), Get(x.r7.u32), Get(x.r9.u32), x.r6.u32,
                          x.r9.u32, x.f[1], x.f[2]});
    });
    force.Does([this](PPCContext& x, u8*) { pushes.push_back({Get(x.r5.u32), Get(x.r6.u32)}); });
  }

  u32 VirtualObject(u32 slot, FakeFunction& fake) {
    const u32 o = env.Alloc(16), vtable = env.Alloc(4 * (slot + 1));
    g.Write<u32>(o, vtable);
    g.Write<u32>(vtable + 4 * slot, fake.address());
    return o;
  }
  void Put(u32 at, const Vec& v) {
    for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(at + 4 * lane, v[lane]);
  }
  Vec Get(u32 at) const {
    Vec v;
    for (u32 lane = 0; lane < 4; ++lane) v[lane] = g.Read<float>(at + 4 * lane);
    return v;
  }
  u16 Flags() const { return g.Read<u16>(object + 2064); }
  // Normal n, point P, offset d and the body's measured row B.
  void Plane(const Vec& n, const Vec& p, float d, const Vec& b) {
    Put(object + 1888, n);
    Put(object + 1936, p);
    g.Write<float>(object + 1952, d);
    Put(body + 128, b);
  }

  u32 object = 0, element = 0, body = 0, pair_record = 0;
  // Read by the fakes when they run, not when they are installed, so changing them between calls
  // is enough.
  bool asleep = false, resting_after = false;
  Vec link_offset{};
  std::map<u32, u32> kinds;
  std::vector<Contact> contacts;
  std::vector<std::array<Vec, 2>> pushes;
  std::array<u32, 4> lookup_keys{};
  FakeFunction& element_at = env.AddFake("element at");
  FakeFunction& force = env.AddFake("force");
  FakeFunction& pair_key = env.AddFake("pair key");
  FakeFunction& update_link = env.FakeAt(kUpdateLink);
  FakeFunction& link_vector = env.FakeAt(AddressOf(guest::render::routine::QuerySceneEntryVector));
  FakeFunction& resolve = env.FakeAt(kResolve);
  FakeFunction& lookup = env.FakeAt(kLookupPair);
  FakeFunction& contact = env.FakeAt(kContact);
};

// P - B is (3, 4, 5, 0). Taking out its part along n leaves (3, 4, 0, 0), while kFlat keeps all
// three lanes. When resting, the link vector is added to the point first: (5, 7, 9, 0) - B is (4,
// 5, 6, 0), or (4, 5, 0, 0) once projected.
TEST_F(PlaneStateTest, PushModeMovesTheBodyTowardsThePlanePoint) {
  struct Case {
    const char* what;
    bool resting;
    u16 flags;
    Vec push;
    float damping_scale;
  };
  // n = z, B = (1, 2, 3, 0), P = (4, 6, 8, 0), d = 0.5, link vector (1, 1, 1, 0).
  const Case cases[] = {
      {"projected onto the plane", false, 0, {3, 4, 0, 0}, 2.5f + 8.0f},
      {"kept along the normal", false, kFlat, {3, 4, 5, 0}, 2.5f + 8.0f},
      {"resting: the link vector moves the point", true, 0, {4, 5, 0, 0}, 8.0f + 1.0f},
      {"resting, kept along the normal", true, kFlat, {4, 5, 6, 0}, 8.0f + 1.0f},
  };
  for (const Case& c : cases) {
    Plane({0, 0, 1, 0}, {4, 6, 8, 0}, 0.5f, {1, 2, 3, 0});
    // kPlaneMode is left out, which selects push mode. The 0x0008 is there to show that this mode
    // does not touch the class bits.
    g.Write<u16>(object + 2064, c.flags | 0x0008);
    resting_after = c.resting;
    link_offset = {1, 1, 1, 0};
    pushes.clear();
    // Recorded calls pile up over the cases, so each case compares against the count from before
    // its own call.
    const size_t vectors = link_vector.calls().size();
    g.CallAt(kUpdate, object);
    ASSERT_EQ(pushes.size(), 1u) << c.what;
    EXPECT_EQ(pushes[0][0], c.push) << c.what;
    EXPECT_EQ(pushes[0][1], (Vec{0, 0, 0, 0})) << c.what;
    const auto& call = force.calls().back();
    EXPECT_EQ(call.r[0], object) << c.what;
    EXPECT_EQ(call.r[1], kElementIndex) << c.what;
    // With these inputs 2.5 equals n·B less d, 3 - 0.5, and 8 equals n·P.
    EXPECT_EQ(g.Read<float>(object + 1956), 2.5f) << c.what;
    EXPECT_EQ(g.Read<float>(object + 1960), 8.0f) << c.what;
    EXPECT_EQ(g.Read<float>(object + 1964), c.damping_scale) << c.what;
    EXPECT_EQ(Get(object + 1936), (Vec{4, 6, 8, 0})) << c.what << ": the stored point is not moved";
    EXPECT_EQ(Flags() & 0x000C, 0x0008) << c.what << ": push mode leaves the class";
    EXPECT_EQ(link_vector.calls().size() - vectors, c.resting ? 1u : 0u) << c.what;
  }
  EXPECT_TRUE(contact.calls().empty());
}

TEST_F(PlaneStateTest, AnAsleepObjectOrOneWithoutBodyIsLeftAlone) {
  Plane({0, 0, 1, 0}, {4, 6, 8, 0}, -1.0f, {1, 2, 3, 0});
  g.Write<u16>(object + 2064, kResting | kLostBelow | kPlaneMode);
  // The starting state is one an update would alter: resting with no surface afterwards, and a
  // negative offset. Comparing all 2112 bytes catches a write to any field.
  const std::vector<u8> before(g.Host(object), g.Host(object) + 2112);
  asleep = true;
  g.CallAt(kUpdate, object);
  EXPECT_EQ(std::vector<u8>(g.Host(object), g.Host(object) + 2112), before);
  EXPECT_TRUE(update_link.calls().empty());
  EXPECT_TRUE(element_at.calls().empty());

  asleep = false;
  // An element without a body stops both routines. kPlaneMode is set, so in apply it is the
  // missing body, not the mode, that prevents the contact.
  g.Write<u32>(element + 36, 0);
  g.CallAt(kUpdate, object);
  EXPECT_EQ(std::vector<u8>(g.Host(object), g.Host(object) + 2112), before);
  EXPECT_TRUE(update_link.calls().empty());
  g.CallAt(kApply, object, 0x1234u);
  EXPECT_TRUE(contact.calls().empty());
}

TEST_F(PlaneStateTest, LosingTheSurfaceBelowTheOffsetSetsTheLostBit) {
  struct Case {
    const char* what;
    // before goes into the flag word by hand; after is what the link fake leaves there during the
    // update.
    bool before, after;
    float d;
    bool lost;
  };
  const Case cases[] = {
      {"lost below the offset", true, false, -0.25f, true},
      {"lost at offset zero", true, false, 0.0f, false},
      {"lost above the offset", true, false, 1.0f, false},
      {"never resting", false, false, -1.0f, false},
      {"still resting", true, true, -1.0f, false},
  };
  for (const Case& c : cases) {
    Plane({0, 0, 1, 0}, {0, 0, 0, 0}, c.d, {0, 0, 0, 0});
    // kLostBelow starts out set, so the cases that expect false prove that the update clears it
    // rather than merely not setting it. It stays only when resting ends and d is strictly below
    // 0.
    g.Write<u16>(object + 2064, (c.before ? kResting : 0) | kLostBelow | kFlat);
    resting_after = c.after;
    g.CallAt(kUpdate, object);
    EXPECT_EQ((Flags() & kLostBelow) != 0, c.lost) << c.what;
    EXPECT_EQ(Flags() & kFlat, kFlat) << c.what;
  }
}

// The cases fit s as the dot product of B with P - B after the normal part is removed. For B = (1,
// 0, 0) and P = (-1, 0, 0) the difference is (-2, 0, 0), s is -2 and the x lane reaches its bound
// of 1, which gives class 8. In the resting case P - B is (4, -2, 0); dropping x leaves s = -2 and
// class 8, whereas dropping z leaves s = 20 - 2 = 18 and class 4. A NaN fails either comparison
// and so ends in class 4.
TEST_F(PlaneStateTest, PlaneModeClassifiesByTheSideAndTheLaneBounds) {
  struct Case {
    const char* what;
    bool resting;
    Vec b, p;
    u16 cls;
  };
  // n = z; the link normal is x; every lane bound is 1.
  const Case cases[] = {
      {"s not negative", false, {1, 0, 5, 0}, {3, 0, 9, 0}, 4},
      {"s negative, x lane past its bound", false, {1, 0, 0, 0}, {-1, 0, 0, 0}, 8},
      {"s negative, lane equal to its bound", false, {1, 0, 0, 0}, {0, 0, 0, 0}, 8},
      {"s negative, every lane below its bound", false, {1, 0, 0, 0}, {0.5f, 0, 0, 0}, 4},
      {"s negative, only the fourth lane past", false, {1, 0, 0, 0}, {0.5f, 0, 0, 2}, 8},
      {"s negative, a NaN lane compares false", false, {1, 0, 0, 0}, {0.5f, 0, 0, kNaN}, 4},
      {"s not a number", false, {kNaN, 0, 0, 0}, {-3, 0, 0, 0}, 4},
      {"resting: measured across the link normal", true, {5, 1, 0, 0}, {9, -1, 0, 0}, 8},
      {"not resting: the same across the plane normal", false, {5, 1, 0, 0}, {9, -1, 0, 0}, 4},
  };
  for (const Case& c : cases) {
    // Starts from each class bit and from both at once. The whole word is compared, so the old
    // class has to go and 0x0100 has to survive.
    for (const u16 old_class : {u16{0x0004}, u16{0x0008}, u16{0x000C}}) {
      Plane({0, 0, 1, 0}, c.p, 0.0f, c.b);
      Put(object + 2016, {1, 0, 0, 0});
      link_offset = {0, 0, 0, 0};
      g.Write<u16>(object + 2064, static_cast<u16>(kPlaneMode | 0x0100 | old_class | (c.resting ? kResting : 0)));
      resting_after = c.resting;
      g.CallAt(kUpdate, object);
      EXPECT_EQ(Flags(), kPlaneMode | 0x0100 | c.cls | (c.resting ? kResting : 0)) << c.what << " from " << old_class;
    }
  }
  EXPECT_TRUE(force.calls().empty());
}

// Distance 100, kFlat and kLostBelow would each bring a damping contact in plane mode. Without the
// mode bit, apply returns before it even asks for the element.
TEST_F(PlaneStateTest, ForcesNeedPlaneMode) {
  g.Write<u16>(object + 2064, kResting | kFlat | kLostBelow | 0x0004);
  g.Write<float>(object + 1960, 100.0f);
  g.CallAt(kApply, object, 0x1234u);
  EXPECT_TRUE(contact.calls().empty());
  EXPECT_TRUE(element_at.calls().empty());
  EXPECT_TRUE(pair_key.calls().empty());
}

// The coefficient is a factor times a class value: +1968 for class 4, +1972 for class 8. The
// factor is the object's own at +1980, or the one at +36 of the pair record when the object rests
// and a record is found. Resting in class 8 with a record gives 3.0 * 0.7, about 2.1.
TEST_F(PlaneStateTest, TheNormalContactTakesItsCoefficientFromTheRightSource) {
  constexpr float kOwn = 1.1f, kClass4 = 0.3f, kClass8 = 0.7f;
  constexpr double kStep = 0.1;  // not a single: handed on as it came
  struct Case {
    const char* what;
    u16 flags;
    bool class45, pair_found;
    float factor, coefficient;
    u32 link;
    bool from_link;
  };
  const Case cases[] = {
      {"free, class 4: own factor", kPlaneMode | 0x0004, false, true, kOwn, kClass4, 0, false},
      {"free, class 8: own factor", kPlaneMode | 0x0008, false, true, kOwn, kClass8, 0, false},
      {"resting on a Class45: pair factor and link", kPlaneMode | kResting | 0x0008, true, true, 3.0f, kClass8,
       kResolvedWord, true},
      {"resting on another kind: no link word", kPlaneMode | kResting | 0x0004, false, true, 3.0f, kClass4, 0, true},
      {"resting, no pair record: own factor", kPlaneMode | kResting | 0x0004, true, false, kOwn, kClass4,
       kResolvedWord, true},
  };
  for (const Case& c : cases) {
    Plane({0, 0.6f, 0.8f, 0}, {4, 5, 6, 1}, 0.0f, {0, 0, 0, 0});
    Put(body + 48, {7, 8, 9, 1});
    Put(object + 2000, {11, 12, 13, 1});
    Put(object + 2016, {0, 1, 0, 0});
    g.Write<u32>(object + 2040, 0xB1);
    g.Write<u32>(object + 2044, 0xB2);
    const u32 linked = env.Alloc(16);
    kinds[linked] = c.class45 ? kType45 : 0x99;
    g.Write<u32>(object + 2048, linked);
    g.Write<u32>(object + 2052, 0x31);
    g.Write<float>(object + 1980, kOwn);
    g.Write<float>(object + 1968, kClass4);
    g.Write<float>(object + 1972, kClass8);
    // Distance 0 with neither kFlat nor kLostBelow keeps the damping contact away, so exactly one
    // contact is expected.
    g.Write<float>(object + 1960, 0.0f);
    g.Write<u16>(object + 2064, c.flags);
    // Replaces the fixture's lookup so that a case can answer 0 for no record. It captures the
    // loop's c by reference and is therefore installed anew in each round.
    lookup.Does([&](PPCContext& x, u8*) {
      lookup_keys = {g.Read<u32>(x.r3.u32), g.Read<u32>(x.r3.u32 + 4), g.Read<u32>(x.r4.u32), g.Read<u32>(x.r4.u32 + 4)};
      x.r3.u64 = c.pair_found ? pair_record : 0;
    });
    contacts.clear();
    const size_t resolves = resolve.calls().size(), lookups = lookup.calls().size();
    // The step travels in f1, which the integer arguments of CallAt do not fill.
    ctx.f[1] = kStep;
    g.CallAt(kApply, object, 0x1234u);
    ASSERT_EQ(contacts.size(), 1u) << c.what;
    const Contact& first = contacts[0];
    EXPECT_EQ(first.solver, 0x1234u) << c.what;
    EXPECT_EQ(first.body, body) << c.what;
    EXPECT_EQ(first.link, c.link) << c.what;
    EXPECT_EQ(first.mode, 0u) << c.what;
    EXPECT_EQ(first.point_at, object + 1936) << c.what;
    EXPECT_EQ(first.reference, c.from_link ? (Vec{11, 12, 13, 1}) : (Vec{7, 8, 9, 1})) << c.what;
    using Bits = std::array<u32, 4>;
    const Bits direction = std::bit_cast<Bits>(first.direction);
    // Compared as bits because -0.0f == 0.0f holds for floats and would hide a zero lane whose
    // sign was not flipped.
    const Bits flipped = std::bit_cast<Bits>(Vec{-0.0f, -0.6f, -0.8f, -0.0f});
    EXPECT_EQ(direction, c.from_link ? std::bit_cast<Bits>(Vec{0, 1, 0, 0}) : flipped)
        << c.what << ": sign bits flipped in every lane";
    // One single-precision product, against the double product rounded once.
    const float expected = static_cast<float>(static_cast<double>(c.factor) * static_cast<double>(c.coefficient));
    EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(first.coefficient)), std::bit_cast<u32>(expected)) << c.what;
    EXPECT_EQ(first.step, kStep) << c.what;
    const bool rests = (c.flags & kResting) != 0;
    EXPECT_EQ(lookup.calls().size() - lookups, rests ? 1u : 0u) << c.what;
    if (rests) {
      EXPECT_EQ(lookup_keys, (std::array<u32, 4>{0xA1, 0xA2, 0xB1, 0xB2})) << c.what;
      EXPECT_EQ(lookup.calls().back().r[2], 0u) << c.what;
    }
    EXPECT_EQ(resolve.calls().size() - resolves, rests && c.class45 ? 1u : 0u) << c.what;
    if (rests && c.class45) {
      EXPECT_EQ(resolve.calls().back().r[0], linked) << c.what;
      EXPECT_EQ(resolve.calls().back().r[1], 0x31u) << c.what;
    }
  }
  EXPECT_EQ(pair_key.calls().back().r[1], g.Read<u32>(body + 240));
  EXPECT_EQ(pair_key.calls().back().r[2], kKeyWord);
}

// The second contact needs a distance whose magnitude is strictly above 0.5, so 0.5 itself and NaN
// give none. kFlat and kLostBelow bring it at 0.25 as well, and kFlat also swaps the coefficient
// at +1976 for the title's 0.125.
TEST_F(PlaneStateTest, TheDampingContactFollowsDistanceAndFlags) {
  struct Case {
    const char* what;
    u16 flags;
    float distance;
    bool damped;
    float coefficient;
  };
  const Case cases[] = {
      {"above the threshold", 0, 0.75f, true, 0.9f},
      {"below minus the threshold", 0, -0.75f, true, 0.9f},
      {"at the threshold", 0, 0.5f, false, 0},
      {"distance not a number", 0, kNaN, false, 0},
      {"flat: title damping", kFlat, 0.25f, true, 0.125f},
      {"lost below the offset", kLostBelow, 0.25f, true, 0.9f},
  };
  for (const Case& c : cases) {
    // A normal of length 2 makes the scaling visible: +1964 holds 1.5, and 1.5 * 2 gives the 3
    // expected in the contact point.
    Plane({0, 0, 2, 0}, {0, 0, 0, 0}, 0.0f, {0, 0, 0, 0});
    Put(body + 48, {7, 8, 9, 1});
    g.Write<float>(object + 1960, c.distance);
    g.Write<float>(object + 1964, 1.5f);
    g.Write<float>(object + 1976, 0.9f);
    g.Write<u16>(object + 2064, kPlaneMode | c.flags);
    contacts.clear();
    ctx.f[1] = 0.25;
    g.CallAt(kApply, object, 0x1234u);
    ASSERT_EQ(contacts.size(), c.damped ? 2u : 1u) << c.what;
    if (!c.damped) continue;
    const Contact& second = contacts[1];
    EXPECT_EQ(second.mode, 1u) << c.what;
    EXPECT_EQ(second.point, (Vec{0, 0, 3, 0})) << c.what;
    EXPECT_EQ(second.reference, (Vec{7, 8, 9, 1})) << c.what;
    // The stored normal is passed in place and unflipped, unlike the free normal contact, which
    // gets a negated copy.
    EXPECT_EQ(second.direction_at, object + 1888) << c.what;
    EXPECT_EQ(second.coefficient, static_cast<double>(c.coefficient)) << c.what;
    EXPECT_EQ(second.step, 0.25) << c.what;
    EXPECT_EQ(second.body, body) << c.what;
  }
}

}  // namespace
}  // namespace corvale::guest::render
