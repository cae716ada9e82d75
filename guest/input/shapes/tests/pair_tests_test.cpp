// Pair tests of sphere sets and compound shapes, the pair-table adapters, the
// casts through a candidate list and the solver's drive-to-zero step, over
// recording doubles of the sphere tests, the shape tests and the solver.
#include "guest/input/shapes/pair_tests.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/collision_pairs.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/collision_volumes.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::input::shapes {
namespace {

namespace cl = render::collision::contact_list;
using render::collision::ContactList;
using render::collision::ListedContact;
using guest::testing::FakeFunction;

// Title-data address of the made-up function table that the compound fixture gives its elements.
// Its slots 0 to 32 take 33 x 4 = 132 bytes from here, so other made-up tables have to start
// beyond that.
constexpr u32 kElementVtable = 0x82003000;

// Integer argument `i` (0 = r3) of a call a double receives.
u32 Arg(const PPCContext& c, unsigned i) {
  // The list covers the eight integer argument registers r3 to r10, so `i` runs from 0 to 7.
  // Nothing checks it, and a larger index reads past the array. Only the low 32 bits of the
  // register are returned, which is the width of a guest address.
  const qel::ppc::PPCRegister* regs[] = {&c.r3, &c.r4, &c.r5, &c.r6, &c.r7, &c.r8, &c.r9, &c.r10};
  return regs[i]->u32;
}

class PairTest : public guest::testing::GuestTest {
 protected:
  // The constants have to be in title data before a test calls guest code that loads them, so they
  // are placed here for the derived fixtures as well. The sign mask is written four times because
  // a vector load takes 16 bytes at once.
  PairTest() {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * i, 0x80000000u);
    env.PutTitle<float>(guest::input::title::kStepLimit, 1000.0f);
    // The collision layer's append, by its contract: 60 bytes of the contact
    // into the next place, nothing once the list holds its capacity.
    append = &env.FakeAt(AddressOf(guest::render::routine::ContactListAppend)).Does([this](PPCContext& c, u8*) {
      const u32 list = c.r3.u32, n = Count(list);
      if (n >= cl::kCapacity) return;
      // Only kAppendedBytes are copied, so whatever follows them in the destination place keeps
      // its old value. The count is raised after the copy, since `n` is both the old count and the
      // index of the free place.
      std::memmove(g.Host(Contact(list, n)), g.Host(c.r4.u32), cl::kAppendedBytes);
      g.Write<u32>(list + offsetof(ContactList, count), n + 1);
    });
  }
  FakeFunction* append = nullptr;

  // `w` defaults to 0, which suits directions and axes. A point or a translation row has to pass 1
  // itself, as Transform does for its last row.
  void PutVec(u32 at, float x, float y, float z, float w = 0.0f) {
    const float v[4] = {x, y, z, w};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  std::vector<float> Vec(u32 at) {
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
  }
  // Builds an unrotated transform: three unit axes at +0, +16 and +32, then the translation at
  // +48. The tests read a placement back through that +48 offset, and the sphere-set test
  // overwrites the axis at +32.
  u32 Transform(float tx, float ty, float tz) {
    const u32 t = env.Alloc(64);
    PutVec(t, 1, 0, 0);
    PutVec(t + 16, 0, 1, 0);
    PutVec(t + 32, 0, 0, 1);
    PutVec(t + 48, tx, ty, tz, 1);
    return t;
  }
  // The tests take a fresh allocation to read as zero, so a new list starts with count 0, the
  // separated flag clear and zeros in its first vector.
  u32 List() { return env.Alloc(sizeof(ContactList)); }
  u32 Count(u32 list) { return g.Read<u32>(list + offsetof(ContactList, count)); }
  u32 Contact(u32 list, u32 i) { return list + offsetof(ContactList, contacts) + sizeof(ListedContact) * i; }
  // Appends a contact whose normal is (x, 0, 0, 0) the way a test would.
  void Add(u32 list, float x) {
    // Works directly on guest memory and does not go through the `append` double, so these
    // contacts are missing from its call count. There is also no capacity check here: the caller
    // must keep the list below kCapacity. Only the first 16 bytes of the place are written.
    const u32 n = Count(list);
    PutVec(Contact(list, n), x, 0, 0);
    g.Write<u32>(list + offsetof(ContactList, count), n + 1);
  }
  // A double of a pair test whose list is argument `list_arg` (0-based):
  // adds `contacts(call)` contacts and returns non-zero when it added any.
  FakeFunction& ProducingAt(u32 address, unsigned list_arg, std::function<u32(size_t)> contacts) {
    auto& fake = env.FakeAt(address);
    // A call is already recorded when its handler runs, so `calls().size() - 1` is the 0-based
    // number of the present call, and that is what `contacts` receives. The handler also decides
    // the answer in r3, which is non-zero exactly when contacts were added.
    fake.Does([this, &fake, list_arg, contacts](PPCContext& c, u8*) {
      const u32 list = Arg(c, list_arg);
      const u32 n = contacts(fake.calls().size() - 1);
      for (u32 i = 0; i < n; ++i) Add(list, 1.0f + static_cast<float>(i));
      c.r3.u64 = n != 0 ? 1 : 0;
    });
    return fake;
  }
};

// ---- Sphere sets --------------------------------------------------------------

TEST_F(PairTest, SphereSetsPlaceEachSphereOnTheThirdAxisAndMarkItsContacts) {
  // The third axis and offsets chosen so that one multiply-add rounding
  // differs from the fused one: the kit's vector multiply-add rounds twice.
  const float axis = 1.0f + 0x1p-12f, offset = 1.0f + 0x1p-12f, origin = -1.0f;
  // The product is rounded to float before the addition. (1 + 2^-12)^2 is 1 + 2^-11 + 2^-24, which
  // rounds to 1 + 2^-11, and adding -1 leaves 2^-11. A fused operation keeps the small term and
  // gives 2^-11 + 2^-24, so the two results differ in their bits and the test can tell them apart.
  const float expected = static_cast<float>(static_cast<double>(static_cast<float>(double{offset} * axis)) + origin);
  ASSERT_NE(std::bit_cast<u32>(expected), std::bit_cast<u32>(static_cast<float>(qel::FusedMultiplyAdd(offset, axis, origin))));

  // Both entries go through the same checks. B takes one more argument, the 77 in third place, so
  // its transform and list arguments sit one position later than A's.
  for (const bool b : {false, true}) {
    SCOPED_TRACE(b ? "B" : "A");
    const u32 set = env.Alloc(512), other = env.Alloc(256), list = List();
    const u32 set_t = Transform(5, 6, origin), other_t = Transform(0, 0, 0);
    PutVec(set_t + 32, 0, 0, axis);
    g.Write<s32>(set + sphere_set::kCount, 3);
    // The 9s in x and y must not show up in a placement, because a sphere moves along the third
    // axis by its z alone. The z values are 0, `offset` and 4, and the fourth float is the radius:
    // 0.5, 1.5 and 2.5.
    for (u32 k = 0; k < 3; ++k)
      PutVec(set + sphere_set::kSpheres + 16 * k, 9, 9, k == 1 ? offset : 2.0f * static_cast<float>(k),
             0.5f + static_cast<float>(k));
    std::vector<std::vector<float>> translations;
    std::vector<float> radii;
    std::vector<u32> tables;
    const unsigned list_arg = b ? 5 : 4, transform_arg = b ? 3 : 2;
    // Sphere 1 misses; the others each bring two contacts.
    auto& sphere_test = env.FakeAt(b ? AddressOf(guest::world::routine::CollideConvexMeshBlock) : AddressOf(guest::world::routine::CollideSphereHull));
    // Everything about the sphere is copied out during the call. The sphere is a temporary whose
    // table word is different once the pair test has returned, as the check on the root table
    // further down shows.
    sphere_test.Does([&](PPCContext& c, u8*) {
      const u32 sphere = c.r3.u32;
      translations.push_back(Vec(Arg(c, transform_arg) + 48));
      radii.push_back(g.Read<float>(sphere + 132));
      tables.push_back(g.Read<u32>(sphere));
      const u32 l = Arg(c, list_arg);
      // The translation of this call has just been pushed, so a size of 2 means the second call,
      // which is sphere 1.
      const u32 n = translations.size() == 2 ? 0 : 2;
      for (u32 i = 0; i < n; ++i) Add(l, 1.0f + static_cast<float>(i));
      c.r3.u64 = n != 0;
    });
    const u32 result = b ? env.Call<u32>(AddressOf(guest::input::routine::ShapePairTestB), set, other, 77u, set_t, other_t, list)
                         : env.Call<u32>(AddressOf(guest::input::routine::ShapePairTestA), set, other, set_t, other_t, list);
    EXPECT_EQ(result, 1u);
    ASSERT_EQ(translations.size(), 3u);
    EXPECT_EQ(translations[0], (std::vector<float>{5, 6, origin, 1}));
    // Compared as bits, so a result that differs from the twice-rounded one only in its last
    // places still fails.
    EXPECT_EQ(std::bit_cast<u32>(translations[1][2]), std::bit_cast<u32>(expected));
    EXPECT_EQ(translations[2][2], 4.0f * axis + origin);
    EXPECT_EQ(radii, (std::vector<float>{0.5f, 1.5f, 2.5f}));
    for (const u32 t : tables) EXPECT_EQ(t, guest::core::title::kSphereVtable);
    const auto& calls = sphere_test.calls();
    EXPECT_EQ(static_cast<u32>(calls[0].r[1]), other);
    if (b) {
      EXPECT_EQ(static_cast<u32>(calls[0].r[2]), 77u);
    }
    EXPECT_EQ(g.Read<u32>(static_cast<u32>(calls[0].r[0])), guest::core::title::kRootVtable);  // given back after use
    ASSERT_EQ(Count(list), 4u);
    // The mark is the index of the sphere in the set and not a running number of hits: sphere 1
    // brought nothing, so the marks go from 0 straight to 2.
    const u8 marks[] = {0, 0, 2, 2};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u8>(Contact(list, i) + contact::kFirstElement), marks[i]);
  }
}

TEST_F(PairTest, EmptySphereSetsAndMissesLeaveTheListAlone) {
  const u32 set = env.Alloc(512), list = List(), t = Transform(0, 0, 0);
  // One contact is put in beforehand, so a pair test that cleared or rewrote the count would be
  // noticed even though it finds nothing itself.
  Add(list, 3.0f);
  auto& sphere_test = ProducingAt(AddressOf(guest::world::routine::CollideSphereHull), 4, [](size_t) { return 0u; });
  // The count is signed. Zero and a negative number both mean no spheres, and a loop that took -2
  // as unsigned would run on far past the set.
  for (const s32 count : {0, -2}) {
    g.Write<s32>(set + sphere_set::kCount, count);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::ShapePairTestA), set, set, t, t, list), 0u);
  }
  EXPECT_TRUE(sphere_test.calls().empty());
  g.Write<s32>(set + sphere_set::kCount, 2);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::ShapePairTestA), set, set, t, t, list), 0u);
  // With two spheres that both miss, the sphere test is asked twice: a miss does not end the walk
  // over the set.
  EXPECT_EQ(sphere_test.calls().size(), 2u);
  EXPECT_EQ(Count(list), 1u);
}

TEST_F(PairTest, ContactsPastTheListsCapacityAreDropped) {
  const u32 set = env.Alloc(512), list = List(), t = Transform(0, 0, 0);
  // The guard is the word straight after the list, the first one that a contact written past the
  // last place would reach.
  const u32 guard = list + sizeof(ContactList);
  g.Write<u32>(guard, 0xDEADBEEF);
  g.Write<s32>(set + sphere_set::kCount, 2);
  // Two spheres bring 20 contacts apiece. Places 0 to 19 belong to sphere 0 and the next ones to
  // sphere 1, so the contact at index 31 must carry mark 1.
  ProducingAt(AddressOf(guest::world::routine::CollideSphereHull), 4, [](size_t) { return 20u; });
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::ShapePairTestA), set, set, t, t, list), 1u);
  EXPECT_EQ(Count(list), cl::kCapacity);
  EXPECT_EQ(g.Read<u8>(Contact(list, 31) + contact::kFirstElement), 1u);
  EXPECT_EQ(g.Read<u32>(guard), 0xDEADBEEFu);
  // All 2 x 20 contacts are offered to the append, including those that no longer fit. Dropping
  // the surplus is the append's work, and the pair test does not stop early.
  EXPECT_EQ(append->calls().size(), 40u);
}

// ---- Compound shapes ----------------------------------------------------------

class CompoundTest : public PairTest {
 protected:
  CompoundTest() {
    slot32 = &env.AddFake("element pair test");
    env.PutTitleVtable(kElementVtable, {});
    // Slots 0 to 32 all lead to the same double, so a virtual call through one of them is recorded
    // in `slot32`.
    for (u32 i = 0; i <= 32; ++i) env.PutTitle<u32>(kElementVtable + 4 * i, slot32->address());
    for (u32 c = 0; c < 2; ++c) {
      compounds[c] = env.Alloc(256);
      // An element array has a 16-byte header whose last word, at +12, is the number of elements,
      // followed by the pointers. The compound points past the header, so the count lies 4 bytes
      // before the first pointer. Here that is 16 bytes plus two pointers of 4.
      const u32 block = env.Alloc(16 + 8);
      g.Write<u32>(block + 12, 2);
      g.Write<u32>(compounds[c] + compound::kElements, block + 16);
      for (u32 e = 0; e < 2; ++e) {
        const u32 element = env.Alloc(256);
        g.Write<u32>(element, kElementVtable);
        const u32 placement = element + compound::kElementTransform;
        PutVec(placement, 1, 0, 0);
        PutVec(placement + 16, 0, 1, 0);
        PutVec(placement + 32, 0, 0, 1);
        // Element 0 stands at x = 10 and element 1 at x = 20, so the placement seen by a double
        // reveals which element was chosen.
        PutVec(placement + 48, 10.0f * static_cast<float>(e + 1), 0, 0, 1);
        g.Write<u32>(block + 16 + 4 * e, element);
        elements[c][e] = element;
      }
    }
    copy = &env.FakeAt(AddressOf(guest::objects::routine::ApplyShapeOffset));
    // The second shape of the query is a temporary, so its table word is read while the call runs.
    // The vector (3, 0, 4) has length 5, which makes its unit form the easily checked (0.6, 0,
    // 0.8). The answer comes from `separated`, so a test can switch between found and not found.
    separation = &env.FakeAt(AddressOf(guest::world::routine::SeparationVector)).Does([this](PPCContext& c, u8*) {
      hull_table = g.Read<u32>(c.r4.u32);
      PutVec(c.r7.u32, 3, 0, 4);
      c.r3.u64 = separated;
    });
  }
  void Produce(u32 n) {
    // Replaces the handler set by an earlier Produce. The translation is taken from r8, the
    // transform of the second shape, and copied during the call because the pair test builds that
    // transform itself.
    slot32->Does([this, n](PPCContext& c, u8*) {
      placed = Vec(c.r8.u32 + 48);
      for (u32 i = 0; i < n; ++i) Add(static_cast<u32>(c.r9.u64), 2.0f);
      c.r3.u64 = n != 0;
    });
  }

  FakeFunction* slot32 = nullptr;
  FakeFunction* copy = nullptr;
  FakeFunction* separation = nullptr;
  u32 compounds[2] = {};
  u32 elements[2][2] = {};
  // Translation of the second shape as the latest element pair test received it.
  std::vector<float> placed;
  // First word of the second shape handed to the separation query, read before the temporary goes
  // away.
  u32 hull_table = 0;
  // What the separation double answers; 0 unless a test changes it.
  u32 separated = 0;
};

TEST_F(CompoundTest, ElementContactsCarryBothElementIndices) {
  const u32 shape = env.Alloc(256), t_shape = Transform(0, 0, 0), t1 = Transform(1, 2, 3), t2 = Transform(0, 5, 0);
  g.Write<u32>(shape, kElementVtable);
  // `i` and `j` are the element indices passed in, `first` and `second` the marks expected on the
  // contacts. Without `pair` there is a single index, `j` is not used, and the index lands in the
  // second mark because the compound is the second shape. The two pair cases use unequal indices
  // in both orders, so swapped marks would fail.
  struct Case {
    bool pair;
    u32 i, j;
    u8 first, second;
  };
  for (const Case k : {Case{false, 1, 0, 0, 1}, Case{true, 1, 0, 1, 0}, Case{true, 0, 1, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << k.pair << k.i << k.j);
    Produce(2);
    const u32 list = List();
    const u32 result =
        k.pair ? env.Call<u32>(0x82114D78, compounds[0], compounds[1], k.i, k.j, t1, t2, list)
               : env.Call<u32>(0x82114268, shape, compounds[0], k.i, t_shape, t1, list);
    EXPECT_EQ(result, 1u);
    ASSERT_EQ(Count(list), 2u);
    for (u32 n = 0; n < 2; ++n) {
      EXPECT_EQ(g.Read<u8>(Contact(list, n) + contact::kFirstElement), k.first);
      EXPECT_EQ(g.Read<u8>(Contact(list, n) + contact::kSecondElement), k.second);
    }
    const auto& call = slot32->calls().back();
    EXPECT_EQ(static_cast<u32>(call.r[0]), k.pair ? elements[0][k.i] : shape);
    EXPECT_EQ(static_cast<u32>(call.r[1]), k.pair ? elements[1][k.j] : elements[0][k.i]);
    // The second element stands at its placement moved by its compound.
    const float along = 10.0f * static_cast<float>((k.pair ? k.j : k.i) + 1);
    // For the pair with j = 0 the placement x = 10 moves by (0, 5, 0) to (10, 5, 0). For the
    // single shape with i = 1, x = 20 moves by (1, 2, 3) to (21, 2, 3).
    EXPECT_EQ(placed, k.pair ? (std::vector<float>{along, 5, 0, 1}) : (std::vector<float>{along + 1, 2, 3, 1}));
  }
  // The separation query is kept for misses: none of the three hits above may have asked it.
  EXPECT_TRUE(separation->calls().empty());
}

TEST_F(CompoundTest, ElementIndicesOutsideTheArrayFindNothing) {
  const u32 shape = env.Alloc(256), t = Transform(0, 0, 0);
  g.Write<u32>(shape, kElementVtable);
  Produce(2);
  const u32 list = List();
  // The compounds hold two elements, so 2 is the first index past the end. 0xFFFFFFFF would pass a
  // signed comparison as -1, so it has to be turned away too.
  for (const u32 bad : {2u, 0xFFFFFFFFu}) {
    EXPECT_EQ(env.Call<u32>(0x82114268, shape, compounds[0], bad, t, t, list), 0u);
    EXPECT_EQ(env.Call<u32>(0x821143D0, compounds[0], compounds[1], 0u, bad, t, t, list), 0u);
    EXPECT_EQ(env.Call<u32>(0x821143D0, compounds[0], compounds[1], bad, 0u, t, t, list), 0u);
  }
  g.Write<u32>(compounds[1] + compound::kElements, 0);  // no element array at all
  EXPECT_EQ(env.Call<u32>(0x821143D0, compounds[0], compounds[1], 0u, 0u, t, t, list), 0u);
  // A bad index ends the call before an element is looked at, and it does not count as a miss
  // either: the separated flag stays clear as well.
  EXPECT_TRUE(slot32->calls().empty());
  EXPECT_EQ(Count(list), 0u);
  EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 0u);
}

TEST_F(CompoundTest, AMissFallsBackToTheSeparationQuery) {
  const u32 shape = env.Alloc(256), t_shape = Transform(0, 0, 0), t1 = Transform(1, 2, 3);
  g.Write<u32>(shape, kElementVtable);
  Produce(0);
  for (const u32 found : {0u, 1u}) {
    for (const bool pair : {false, true}) {
      SCOPED_TRACE(::testing::Message() << found << pair);
      separated = found;
      // A new list for each round, so that a separation vector left by the round before cannot
      // pass for the present one.
      const u32 list = List();
      const u32 result = pair ? env.Call<u32>(0x821143D0, compounds[0], compounds[1], 1u, 1u, t1, t1, list)
                              : env.Call<u32>(0x82114268, shape, compounds[0], 1u, t_shape, t1, list);
      // The answer reports contacts only. It stays 0 even when the query finds a separation, which
      // the caller learns from the flag in the list.
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(hull_table, guest::core::title::kBoxVtable);
      EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), found);
      // The separation vector goes to the start of the list, scaled to length 1: (3, 0, 4) / 5 =
      // (0.6, 0, 0.8). When the query finds nothing, these 16 bytes remain untouched.
      EXPECT_EQ(Vec(list), found ? (std::vector<float>{0.6f, 0, 0.8f, 0}) : (std::vector<float>{0, 0, 0, 0}));
      EXPECT_EQ(Count(list), 0u);
      const auto& q = separation->calls().back();
      // In a pair, both compounds are replaced by temporary boxes that lie 256 bytes apart. The
      // latest placement filled the second box, so the first one is 256 below its destination. A
      // plain first shape is handed over as it is, with its own transform.
      EXPECT_EQ(static_cast<u32>(q.r[0]), pair ? static_cast<u32>(copy->calls().back().r[2]) - 256 : shape);
      // Each temporary's transform is the block its placement filled.
      const auto& placement = copy->calls();
      // A pair makes two placements, first compound first, so the last but one belongs to the
      // first box. A plain shape against a compound makes only one.
      EXPECT_EQ(static_cast<u32>(q.r[2]), pair ? static_cast<u32>(placement[placement.size() - 2].r[3]) : t_shape);
      EXPECT_EQ(static_cast<u32>(q.r[3]), static_cast<u32>(placement.back().r[3]));
      EXPECT_EQ(static_cast<u32>(copy->calls().back().r[0]), pair ? compounds[1] : compounds[0]);
    }
  }
}

// ---- Swapped and direct adapters ----------------------------------------------------

// On a hit every contact of the list is turned round, from index 0: those
// the list held before the call as well as the ones the test added.
TEST_F(PairTest, SwappedAdaptersNegateEveryContactOfTheListOnAHit) {
  // `args` maps test arguments back to adapter arguments. In the flip case {1, 0, 5, 4, 6} means
  // that the test must receive 0x200, 0x100, 0x600, 0x500 and the list: shapes and transforms
  // change places and both parameters are dropped. B keeps the first parameter, 0x300, in third
  // place.
  struct Case {
    const char* name;
    u32 adapter;
    u32 test;
    unsigned list_arg;
    std::vector<unsigned> args;  // which adapter argument each test argument is
  };
  // Adapter arguments: 0 shape1, 1 shape2, 2 param1, 3 param2, 4 transform1, 5 transform2, 6 list.
  const Case cases[] = {
      {"flip", 0x82114118, AddressOf(guest::world::routine::CollideSphereChainShape), 4, {1, 0, 5, 4, 6}},
      {"A", 0x821150B8, AddressOf(guest::input::routine::ShapePairTestA), 4, {1, 0, 5, 4, 6}},
      {"B", 0x82115FE8, AddressOf(guest::input::routine::ShapePairTestB), 5, {1, 0, 2, 5, 4, 6}},
  };
  // Hit and number of contacts are set apart because the adapter goes by the answer and not by a
  // grown count: in the case {1, 0} nothing is added, yet the contact held before is still turned
  // round.
  struct Outcome {
    u32 hit, produced;
  };
  for (const Case& k : cases) {
    for (const Outcome o : {Outcome{0, 0}, Outcome{1, 0}, Outcome{1, 2}}) {
      SCOPED_TRACE(::testing::Message() << k.name << ", hit " << o.hit << ", added " << o.produced);
      const u32 list = List();
      Add(list, 7.0f);  // held before the call
      // The fourth float is given a value as well, to show that all four are negated and not just
      // the three of the direction.
      g.Write<float>(Contact(list, 0) + 12, 1.0f);
      auto& test = env.FakeAt(k.test);
      test.Does([&](PPCContext& c, u8*) {
        const u32 l = Arg(c, k.list_arg);
        for (u32 i = 0; i < o.produced; ++i) {
          Add(l, 1.0f + static_cast<float>(i));
          g.Write<float>(Contact(l, Count(l) - 1) + 12, 2.0f);
        }
        c.r3.u64 = o.hit;
      });
      // Markers that differ from one another, so a wrongly routed argument is recognised. Only the
      // list is a real address: the test is a double and the adapters just pass the others on.
      const u32 args[7] = {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, list};
      EXPECT_EQ(env.Call<u32>(k.adapter, args[0], args[1], args[2], args[3], args[4], args[5], args[6]), o.hit);
      const auto& call = test.calls().back();
      for (size_t a = 0; a < k.args.size(); ++a) EXPECT_EQ(static_cast<u32>(call.r[a]), args[k.args[a]]) << a;
      ASSERT_EQ(Count(list), 1 + o.produced);
      EXPECT_EQ(Vec(Contact(list, 0)), o.hit ? (std::vector<float>{-7.0f, -0.0f, -0.0f, -1.0f})
                                             : (std::vector<float>{7, 0, 0, 1}));
      for (u32 i = 0; i < o.produced; ++i)
        EXPECT_EQ(Vec(Contact(list, 1 + i)), (std::vector<float>{-1.0f - static_cast<float>(i), -0.0f, -0.0f, -2.0f}));
    }
  }
}

// With a hit on an empty list there is nothing to turn: the count stays 0 and the unused first
// place is not written.
TEST_F(PairTest, ASwappedHitWithNoContactsChangesNothing) {
  const u32 list = List();
  env.FakeAt(AddressOf(guest::world::routine::CollideSphereChainShape)).Returns(1);
  EXPECT_EQ(env.Call<u32>(0x82114118, 1u, 2u, 3u, 4u, 5u, 6u, list), 1u);
  EXPECT_EQ(Count(list), 0u);
  EXPECT_EQ(Vec(Contact(list, 0)), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(PairTest, DirectAdaptersForwardTheArgumentsTheirTestTakes) {
  // The first shape must be real memory, large enough to reach +1364, since the "own" adapter
  // reads a word there and passes it as the fourth argument in place of the caller's 4. The "none"
  // adapter passes 0xFFFFFFFF in that place without regard to the word.
  const u32 shape1 = env.Alloc(2048);
  g.Write<u32>(shape1 + 1364, 0xABCD);
  struct Case {
    const char* name;
    u32 adapter, test;
    std::vector<u32> expected;
  };
  const Case cases[] = {
      {"A", 0x82116080, AddressOf(guest::input::routine::ShapePairTestA), {shape1, 2, 5, 6, 7}},
      {"B", 0x82116090, AddressOf(guest::input::routine::ShapePairTestB), {shape1, 2, 4, 5, 6, 7}},
      {"drop D", 0x82113F40, AddressOf(guest::input::routine::ShapePairTestD), {shape1, 2, 4, 5, 6, 7}},
      {"drop E", 0x821141B0, AddressOf(guest::input::routine::ShapePairTestE), {shape1, 2, 4, 5, 6, 7}},
      {"own", 0x821141C8, AddressOf(guest::world::routine::ClipPolygonAgainstDisc), {shape1, 2, 3, 0xABCD, 5, 6, 7}},
      {"none", 0x821141D0, AddressOf(guest::world::routine::ClipPolygonAgainstDisc), {shape1, 2, 3, 0xFFFFFFFF, 5, 6, 7}},
      {"compound", 0x82114D78, AddressOf(guest::input::routine::CollideCompoundElements), {shape1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The 9 shows that the test's answer comes back unchanged and is not reduced to 0 or 1.
    auto& test = env.FakeAt(k.test).Returns(9);
    EXPECT_EQ(env.Call<u32>(k.adapter, shape1, 2u, 3u, 4u, 5u, 6u, 7u), 9u);
    const auto& call = test.calls().back();
    for (size_t a = 0; a < k.expected.size(); ++a) EXPECT_EQ(static_cast<u32>(call.r[a]), k.expected[a]) << a;
  }
}

// ---- Through the world's tests ------------------------------------------------------

// The sphere set against a block of a collision mesh: each sphere meets the
// block's triangles through the sphere's triangle test, with its own radius;
// each contact carries the sphere (+56), the triangle (+57) and the block
// (+59).
TEST_F(PairTest, ASphereSetMeetsAMeshBlockSphereBySphere) {
  // The temporary spheres carry the sphere table, so virtual calls made on them by the mesh block
  // test end up in these doubles. A slot is a 4-byte word: slot 23 lies at +92.
  const auto fake_at_slot = [&](u32 slot, FakeFunction& fake) {
    env.PutTitle<u32>(guest::core::title::kSphereVtable + 4 * slot, fake.address());
  };
  FakeFunction& bounds = env.AddFake("sphere bounds").Does([this](PPCContext& c, u8*) {
    PutVec(c.r4.u32, -1, -1, -1);
    PutVec(c.r4.u32 + 16, 1, 1, 1);
  });
  fake_at_slot(23, bounds);
  fake_at_slot(38, env.AddFake("sphere record"));
  std::vector<float> radii;
  // Stands in for the sphere's triangle test. It notes the radius at +132 of the sphere it is
  // given, writes a normal along z and reports a hit, so both spheres go on to the contact stage.
  env.FakeAt(AddressOf(guest::world::routine::CollideTriangleSphere)).Does([&](PPCContext& c, u8*) {
    radii.push_back(g.Read<float>(c.r7.u32 + 132));
    PutVec(c.r10.u32, 0, 0, 1);
    c.r3.u64 = 1;
  });
  env.FakeAt(AddressOf(guest::world::routine::BuildTriangleContactFeature)).Does([this](PPCContext& c, u8*) {
    g.Write<u32>(c.r8.u32 + 1356, 3);
  });
  // Adds one contact for a sphere and triangle, which makes the expected total 2 x 1. The marks
  // are left to the code under test.
  env.FakeAt(AddressOf(guest::world::routine::CollideShapePair)).Does([this](PPCContext& c, u8*) { Add(c.r5.u32, 1.0f); });

  // One block (index 1 of two) of one triangle in the plane z = 0.
  const u32 mesh = env.Alloc(256), vertices = env.Alloc(48), planes = env.Alloc(16), triangles = env.Alloc(16),
            boxes = env.Alloc(32), blocks = env.Alloc(4 + 48) + 4;
  PutVec(vertices, -1, -1, 0, 1);
  PutVec(vertices + 16, 1, -1, 0, 1);
  PutVec(vertices + 32, 0, 1, 0, 1);
  PutVec(planes, 0, 0, 1, 0);
  for (u32 k = 0; k < 3; ++k) g.Write<u16>(triangles + 2 * k, static_cast<u16>(k));
  // A box of +-100 around everything, against sphere bounds of +-1, so the bounds do not rule the
  // block out.
  PutVec(boxes, -100, -100, -100);
  PutVec(boxes + 16, 100, 100, 100);
  // The word before the first block holds the number of blocks. Blocks are 24 bytes long, so 24 +
  // 20 on the next line is the halfword at +20 of block 1, the one the call asks for.
  g.Write<u32>(blocks - 4, 2);
  g.Write<u16>(blocks + 24 + 20, 1);
  g.Write<u32>(mesh + 208, vertices);
  g.Write<u32>(mesh + 216, planes);
  g.Write<u32>(mesh + 220, triangles);
  g.Write<u32>(mesh + 224, boxes);
  g.Write<u32>(mesh + 232, blocks);

  const u32 set = env.Alloc(512), list = List();
  g.Write<s32>(set + sphere_set::kCount, 2);
  // Radii of 0.25 and 1.25 tell the spheres apart in the triangle test, whose double reads nothing
  // but the radius.
  for (u32 k = 0; k < 2; ++k) PutVec(set + sphere_set::kSpheres + 16 * k, 0, 0, 0.5f * static_cast<float>(k), 0.25f + static_cast<float>(k));
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::input::routine::ShapePairTestB), set, mesh, 1u, Transform(0, 0, 1), Transform(0, 0, 0), list),
            1u);
  EXPECT_EQ(radii, (std::vector<float>{0.25f, 1.25f}));
  ASSERT_EQ(Count(list), 2u);
  for (u32 k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(g.Read<u8>(Contact(list, k) + contact::kFirstElement), k);
    EXPECT_EQ(g.Read<u8>(Contact(list, k) + contact::kSecondElement), 0u);
    EXPECT_EQ(g.Read<u8>(Contact(list, k) + 59), 1u);
  }
}

// The swapped flip entry with a capsule first: the chain's spheres meet the
// capsule one by one, each contact carries its sphere (+56) and comes back
// turned round for the capsule's side.
TEST_F(PairTest, TheFlipEntryRunsTheChainAgainstTheCapsuleAndTurnsItsContacts) {
  // The sphere chain test itself runs for real here; only the sphere against capsule test beneath
  // it is a double. The capsule is passed as first shape, and the checks inside the double show
  // that it has become the second one after the swap.
  const u32 chain = env.Alloc(512), capsule = env.Alloc(256), list = List();
  const u32 chain_t = Transform(0, 0, 0), capsule_t = Transform(3, 0, 0);
  g.Write<s32>(chain + sphere_set::kCount, 3);
  for (u32 k = 0; k < 3; ++k) PutVec(chain + sphere_set::kSpheres + 16 * k, 0, 0, static_cast<float>(k), 0.5f);
  std::vector<u32> seen;
  env.FakeAt(AddressOf(guest::world::routine::CollideSphereCapsule)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, capsule);
    EXPECT_EQ(c.r6.u32, capsule_t);
    seen.push_back(c.r3.u32);
    // Only the second sphere touches. The third must still be asked, hence three calls, and the
    // contact carries mark 1.
    const bool touches = seen.size() == 2;
    if (touches) Add(c.r7.u32, 1.0f);
    c.r3.u64 = touches ? 1 : 0;
  });
  EXPECT_EQ(env.Call<u32>(0x82114118, capsule, chain, 0u, 0u, capsule_t, chain_t, list), 1u);
  EXPECT_EQ(seen.size(), 3u);
  ASSERT_EQ(Count(list), 1u);
  EXPECT_EQ(g.Read<u8>(Contact(list, 0) + contact::kFirstElement), 1u);
  EXPECT_EQ(Vec(Contact(list, 0)), (std::vector<float>{-1, -0.0f, -0.0f, -0.0f}));
}

// ---- Casts through a candidate list ------------------------------------------------

TEST_F(PairTest, CastsReportTheFirstHitOnly) {
  // `segment` holds the two end points handed to the segment test, four floats each. The shape
  // keeps (1, 2, 3) at +208. The "vector" cast goes from that vector to its negative, while "pair"
  // uses only the first two numbers and leaves the second point at zero.
  struct Case {
    const char* name;
    u32 cast, segment_test;
    std::vector<float> segment;
  };
  const Case cases[] = {
      {"vector", 0x82113E50, AddressOf(guest::math::routine::SweptSphereVsBox), {1, 2, 3, 0, -1, -2, -3, -0.0f}},
      {"pair", 0x82114010, AddressOf(guest::math::routine::SweptSphereVsCylinder), {1, 2, 0, 0, 0, 0, 0, 0}},
  };
  // The report target is a hit collector on the identity frame, facing
  // nowhere: its nearest channel takes the first hit as it comes.
  env.PutTitle<float>(guest::core::title::kMathConstApproachTriangle, 1.0f);
  env.PutTitle<float>(guest::core::title::kRangeBound, 1.0f);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Three candidates: records lie 64 bytes apart and their vectors 16 bytes apart, so candidate
    // 1 is checked at `records` + 64 and `vectors` + 16.
    const u32 shape = env.Alloc(256), records = env.Alloc(64 * 3), vectors = env.Alloc(16 * 3);
    const u32 source = env.Alloc(16), object = env.Alloc(64);
    const u32 target = env.Alloc(sizeof(world::collision::ProbeHitCollector));
    std::memset(g.Host(target), 0, sizeof(world::collision::ProbeHitCollector));
    // A step of 20 bytes is one row of 16 plus one float of 4, which walks down the diagonal and
    // gives the identity matrix.
    for (u32 r = 0; r < 4; ++r) g.Write<float>(target + offsetof(world::collision::ProbeHitCollector, matrix) + 20 * r, 1.0f);
    PutVec(shape + 208, 1, 2, 3);
    // The owner's slot 21 fills the handle record (its first argument) and
    // answers its address.
    auto& describe = env.AddFake("source slot 21").Does([&](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0xAAAA0001);
      g.Write<u32>(c.r3.u32 + 4, 0xBBBB0002);
    });
    const u32 table = 0x82003100;
    env.PutTitleVtable(table, {});
    env.PutTitle<u32>(table + 4 * 21, describe.address());
    g.Write<u32>(object, table);
    g.Write<u32>(source, object);
    // The halfword 0x31 at +14 goes to the owner's slot 21 as an argument. The owner, 0x21 and
    // 0x77 are copied into the hit record as its three words, so distinct values show a mix-up.
    g.Write<u32>(source + 8, 0x77);
    g.Write<u16>(source + 12, 0x21);
    g.Write<u16>(source + 14, 0x31);
    std::vector<float> segment;
    std::vector<u32> tested;
    auto& test = env.FakeAt(k.segment_test).Does([&](PPCContext& c, u8*) {
      tested.push_back(c.r3.u32);
      // The third argument points to two addresses: the segment to test, and the place where the
      // hit is written.
      const u32 seg = g.Read<u32>(c.r5.u32), out = g.Read<u32>(c.r5.u32 + 4);
      segment = Vec(seg);
      const auto rest = Vec(seg + 16);
      segment.insert(segment.end(), rest.begin(), rest.end());
      PutVec(out, 4, 5, 6);        // the hit point
      // The normal is given length 2 on purpose: the collector must hold it as (0, 0, 1), scaled
      // to unit length.
      PutVec(out + 16, 0, 0, 2);   // its normal
      g.Write<float>(out + 32, 0.25f);
      // The first candidate misses and the second hits. The third would hit too if asked, so a
      // `tested` list of two entries proves that the cast stops at the first hit.
      c.r3.u64 = tested.size() >= 2;
    });
    EXPECT_EQ(env.Call<u32>(k.cast, shape, 3, records, vectors, source, target), 1u);
    EXPECT_EQ(tested, (std::vector<u32>{records, records + 64}));
    EXPECT_EQ(static_cast<u32>(test.calls()[1].r[1]), vectors + 16);
    EXPECT_EQ(segment, k.segment);
    ASSERT_EQ(describe.calls().size(), 1u);
    EXPECT_EQ(static_cast<u32>(describe.calls()[0].r[1]), object);
    EXPECT_EQ(static_cast<u32>(describe.calls()[0].r[2]), 0x31u);
    // The hit, in the collector's nearest channel.
    using world::collision::ProbeHitRecord;
    ASSERT_EQ(g.Read<u32>(target + offsetof(world::collision::ProbeHitCollector, counts)), 1u);
    const u32 hit = target + offsetof(world::collision::ProbeHitCollector, channels);
    EXPECT_EQ(Vec(hit + offsetof(ProbeHitRecord, point)), (std::vector<float>{4, 5, 6, 0}));
    EXPECT_EQ(Vec(hit + offsetof(ProbeHitRecord, normal)), (std::vector<float>{0, 0, 1, 0}));
    EXPECT_EQ(g.Read<float>(hit + offsetof(ProbeHitRecord, distance)), 0.25f);
    EXPECT_EQ((std::vector<u32>{g.Read<u32>(hit + offsetof(ProbeHitRecord, identity0)), g.Read<u32>(hit + offsetof(ProbeHitRecord, identity1)),
                                g.Read<u32>(hit + offsetof(ProbeHitRecord, word_a)), g.Read<u32>(hit + offsetof(ProbeHitRecord, word_b)),
                                g.Read<u32>(hit + offsetof(ProbeHitRecord, word_c))}),
              (std::vector<u32>{0xAAAA0001, 0xBBBB0002, object, 0x21, 0x77}));
    // No candidate hit: nothing reported.
    test.Returns(0).Does(nullptr);
    EXPECT_EQ(env.Call<u32>(k.cast, shape, 3, records, vectors, source, target), 0u);
    // The collector was not cleared after the first cast, so an unchanged count of 1 means that
    // the second cast added nothing.
    EXPECT_EQ(g.Read<u32>(target + offsetof(world::collision::ProbeHitCollector, counts)), 1u);
  }
}

// ---- Drive to zero -------------------------------------------------------------------

class DriveTest : public PairTest {
 protected:
  static constexpr u32 kD = 0;
  DriveTest() {
    record = env.Alloc(sizeof(ContactForceSolver));
    // Replaces the column solve with the plainest direction: all 32 entries are cleared, then the
    // driving index from r4 gets 1. Forces then change only at the driving index, and the expected
    // sums stay simple.
    solve = &env.FakeAt(AddressOf(guest::world::routine::ActiveSetSolveColumn)).Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 32; ++i) g.Write<float>(record + offsetof(ContactForceSolver, force_direction) + 4 * i, 0.0f);
      g.Write<float>(record + offsetof(ContactForceSolver, force_direction) + 4 * c.r4.u32, 1.0f);
    });
    compute = &env.FakeAt(AddressOf(guest::objects::routine::FindMinRatio)).Does([this](PPCContext& c, u8*) {
      const size_t k = compute->calls().size() - 1;
      // Call `k` answers with `steps[k]`, and the last entry repeats once the script runs out. A
      // test has to fill `steps` before it reaches this double, since back() on an empty vector is
      // undefined.
      const auto [j, s] = k < steps.size() ? steps[k] : steps.back();
      g.Write<s32>(c.r5.u32, j);
      g.Write<float>(c.r5.u32 + 4, s);
    });
  }
  u8 Byte(u32 array, u32 i) { return g.Read<u8>(record + array + i); }
  float F(u32 array, u32 i) { return g.Read<float>(record + array + 4 * i); }

  u32 record = 0;
  FakeFunction* solve = nullptr;
  FakeFunction* compute = nullptr;
  std::vector<std::pair<s32, float>> steps;
};

// Driving index 0, with 1 clamped and 2 not clamped at the start. Pass one is blocked by 1, which
// leaves the clamped set; pass two by 2, which enters it; pass three by 0 itself, which is clamped
// and ends the loop. The force on 0 is 0.5 + 0.25 + 0.25 = 1.
TEST_F(DriveTest, StepsMoveIndicesBetweenTheSetsUntilTheDrivingIndexBlocks) {
  g.Write<u8>(record + offsetof(ContactForceSolver, clamped) + 1, 1);
  g.Write<u8>(record + offsetof(ContactForceSolver, not_clamped) + 2, 1);
  steps = {{1, 0.5f}, {2, 0.25f}, {0, 0.25f}};
  env.Call(0x82114D80, record, 0, 3);
  EXPECT_EQ(compute->calls().size(), 3u);
  EXPECT_EQ(solve->calls().size(), 3u);
  EXPECT_EQ(static_cast<s32>(compute->calls()[0].r[3]), 3);
  EXPECT_EQ(Byte(offsetof(ContactForceSolver, failed), 0), 0u);
  EXPECT_EQ((std::vector<u8>{Byte(offsetof(ContactForceSolver, clamped), 0), Byte(offsetof(ContactForceSolver, clamped), 1), Byte(offsetof(ContactForceSolver, clamped), 2)}),
            (std::vector<u8>{1, 0, 1}));
  EXPECT_EQ((std::vector<u8>{Byte(offsetof(ContactForceSolver, not_clamped), 0), Byte(offsetof(ContactForceSolver, not_clamped), 1),
                             Byte(offsetof(ContactForceSolver, not_clamped), 2)}),
            (std::vector<u8>{0, 1, 0}));
  EXPECT_EQ(F(offsetof(ContactForceSolver, forces), 0), 1.0f);  // the three steps along df = e0
  EXPECT_EQ(F(offsetof(ContactForceSolver, forces), 1), 0.0f);
}

// The direction comes from the active-set column solve itself: df = e_d with
// the clamped rows solved so their accelerations stay put.
TEST_F(DriveTest, TheDirectionKeepsTheClampedRowsBalanced) {
  // Brings back the real column solve in place of the fixture's double, because the direction
  // itself is under test.
  env.RestoreLinked(AddressOf(guest::world::routine::ActiveSetSolveColumn));
  const u32 a = record + offsetof(ContactForceSolver, matrix);
  g.Write<float>(a, 2.0f);
  g.Write<float>(a + 4, 1.0f);
  g.Write<float>(a + solver::kRowSize, 1.0f);
  g.Write<float>(a + solver::kRowSize + 4, 2.0f);
  g.Write<u8>(record + offsetof(ContactForceSolver, clamped) + 1, 1);
  // The driving index blocks at once, so there is one pass and the record still holds its
  // direction. With the matrix (2, 1; 1, 2), row 0 accelerates by 2 x 1 + 1 x -0.5 = 1.5, and the
  // force on 1 becomes 0.5 x -0.5 = -0.25.
  steps = {{0, 0.5f}};
  env.Call(0x82114D80, record, 0, 2);
  // Row 1 is solved: 1 x 1 + 2 x df1 = 0 gives df1 = -0.5; row 0 is not.
  EXPECT_EQ(F(offsetof(ContactForceSolver, force_direction), 0), 1.0f);
  EXPECT_EQ(F(offsetof(ContactForceSolver, force_direction), 1), -0.5f);
  EXPECT_EQ(F(offsetof(ContactForceSolver, acceleration_direction), 0), 1.5f);
  EXPECT_EQ(F(offsetof(ContactForceSolver, acceleration_direction), 1), 0.0f);
  EXPECT_EQ(F(offsetof(ContactForceSolver, forces), 1), -0.25f);
  EXPECT_EQ(Byte(offsetof(ContactForceSolver, failed), 0), 0u);
}

TEST_F(DriveTest, StopsThatEndInFailure) {
  // `passes` is the number of step queries expected. The last two cases expect 0, because a
  // dimension above the 32 entries of the arrays, or a driving index not below `n`, is refused
  // before the loop starts. The step of 2000 lies above the limit of 1000 in title data.
  struct Case {
    const char* name;
    s32 d, n;
    std::vector<std::pair<s32, float>> steps;
    size_t passes;
  };
  const Case cases[] = {
      {"no blocking index", 0, 3, {{-1, 0.5f}}, 1},
      {"step past the limit", 0, 3, {{2, 2000.0f}}, 1},
      {"blocking index outside the system", 0, 3, {{40, 0.5f}}, 1},
      {"never blocked by d: 22 passes", 0, 3, {{1, 0.5f}}, 22},
      {"dimension past the record", 0, 33, {{0, 0.5f}}, 0},
      {"driving index outside the system", 3, 3, {{0, 0.5f}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The record is shared by the cases, so it is cleared in full: a failed flag or set membership
    // left by the case before would distort the next.
    for (u32 i = 0; i < sizeof(ContactForceSolver); ++i) g.Write<u8>(record + i, 0);
    g.Write<u8>(record + offsetof(ContactForceSolver, clamped) + 1, 1);
    steps = k.steps;
    // The double's call list keeps growing over the cases, so only the difference belongs to this
    // one.
    const size_t before = compute->calls().size();
    env.Call(0x82114D80, record, k.d, k.n);
    EXPECT_EQ(compute->calls().size() - before, k.passes);
    EXPECT_EQ(Byte(offsetof(ContactForceSolver, failed), 0), 1u);
    EXPECT_EQ(Byte(offsetof(ContactForceSolver, clamped), static_cast<u32>(k.d < 32 ? k.d : 0)), 0u);
  }
}

// Index 1 would not end the loop, so it is the failed flag that stops it after one pass. The flag
// is not acted on in mid-pass: the step is still computed and index 1 still moves to the not
// clamped set.
TEST_F(DriveTest, ASolveThatFailsEndsTheLoopAfterItsPass) {
  g.Write<u8>(record + offsetof(ContactForceSolver, clamped) + 1, 1);
  steps = {{1, 0.5f}};
  solve->Does([this](PPCContext&, u8*) { g.Write<u8>(record + offsetof(ContactForceSolver, failed), 1); });
  env.Call(0x82114D80, record, 0, 2);
  EXPECT_EQ(compute->calls().size(), 1u);
  EXPECT_EQ(Byte(offsetof(ContactForceSolver, not_clamped), 1), 1u);
}

TEST_F(DriveTest, ProductsAreFusedIntoEachSum) {
  // Inputs where one rounding and two roundings differ.
  const float a = 1.0f + 0x1p-12f, s = 1.0f + 0x1p-12f;
  ASSERT_NE(std::bit_cast<u32>(static_cast<float>(qel::FusedMultiplyAdd(a, a, -1.0))),
            std::bit_cast<u32>(static_cast<float>(static_cast<double>(a * a) - 1.0)));
  // Sets the direction to (-1, a) by hand, leaving the other entries alone. The -1 cancels the
  // leading 1 of a x a, which brings the small term 2^-24 into view.
  solve->Does([&](PPCContext&, u8*) {
    g.Write<float>(record + offsetof(ContactForceSolver, force_direction), -1.0f);
    g.Write<float>(record + offsetof(ContactForceSolver, force_direction) + 4, a);
  });
  // da[0] = 0 + A00*df0 + A01*df1 = 0 + (1)(-1) + a*a
  g.Write<float>(record + offsetof(ContactForceSolver, matrix), 1.0f);
  g.Write<float>(record + offsetof(ContactForceSolver, matrix) + 4, a);
  // f[1] = -1 + s*df1, a[1] = -1 + s*da1 with da1 = 0 + 1*df1... kept simple: row 1 is (0, 1).
  g.Write<float>(record + offsetof(ContactForceSolver, matrix) + solver::kRowSize + 4, 1.0f);
  g.Write<float>(record + offsetof(ContactForceSolver, forces) + 4, -1.0f);
  steps = {{0, s}};
  env.Call(0x82114D80, record, 0, 2);
  // The sum runs over the columns in order: 0 + 1 x -1 = -1 first, then a x a is fused onto it,
  // giving 2^-11 + 2^-24. With a product rounded beforehand it would be 2^-11. The force on 1, -1
  // + s x a, reaches the same number by the same rule.
  const float da0 = static_cast<float>(qel::FusedMultiplyAdd(a, a, static_cast<double>(static_cast<float>(qel::FusedMultiplyAdd(1.0f, -1.0f, 0.0f)))));
  EXPECT_EQ(std::bit_cast<u32>(F(offsetof(ContactForceSolver, acceleration_direction), 0)), std::bit_cast<u32>(da0));
  EXPECT_EQ(std::bit_cast<u32>(F(offsetof(ContactForceSolver, forces), 1)), std::bit_cast<u32>(static_cast<float>(qel::FusedMultiplyAdd(s, a, -1.0))));
  EXPECT_EQ(Byte(offsetof(ContactForceSolver, clamped), 0), 1u);
}

}  // namespace
}  // namespace corvale::guest::input::shapes
