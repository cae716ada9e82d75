// Keyed children of a container, class counts over a slot record's lists,
// table float cells and key pairs on a handle's target, through their guest
// addresses.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

namespace keys = guest::script::keys::routine;

// Arbitrary, distinct type words: the fakes answer the first two as the types of class 261 and
// class 717, and no type getter answers `kOther`.
constexpr u32 kClass261 = 0x261, kClass717 = 0x717, kOther = 0x999;

// The fixture fakes the type and key tests that the lookups call, so a test decides what an object
// is by writing `kinds` and whether a key holds by the handle and second word it stores.
class KeyedChildLookupsTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.FakeAt(AddressOf(keys::Class261GetType)).Returns(kClass261);
    env.FakeAt(AddressOf(keys::Class717GetType)).Returns(kClass717);
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      // Kind is exact equality here, with no base classes. An object that was never entered in
      // `kinds` is of no kind, so each object meant to match must be entered.
      const auto it = kinds.find(c.r3.u32);
      c.r3.u64 = it != kinds.end() && it->second == c.r4.u32 ? 1 : 0;
    });
    // The key's target test: its handle resolves and its second word is not 0.
    env.FakeAt(AddressOf(guest::core::routine::HandleRefHasPart)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = core::ResolveHandle(g, g.Read<u32>(c.r3.u32)) != 0 && g.Read<u32>(c.r3.u32 + 4) != 0 ? 1 : 0;
    });
  }
  u32 Key(u32 a, u32 b) {
    const u32 k = env.Alloc(8);
    g.Write<u32>(k, a);
    g.Write<u32>(k + 4, b);
    return k;
  }
  // The key does not sit in the child itself: word +8 points to a record that holds the two key
  // words at +8 and +12.
  u32 Child(u32 a, u32 b, u32 type) {
    const u32 child = Object();
    g.Write<u32>(child + 8, env.Alloc(16));
    g.Write<u32>(g.Read<u32>(child + 8) + 8, a);
    g.Write<u32>(g.Read<u32>(child + 8) + 12, b);
    kinds[child] = type;
    return child;
  }
  std::map<u32, u32> kinds;
};

// A zero second key word matches any second word, and type 0 stands for class 261. `after` is the
// previous result, and the search resumes behind it.
TEST_F(KeyedChildLookupsTest, DefaultObjectsMatchTheirKeyAndTypeAndWalkOnWithAfter) {
  const u32 c0 = Child(5, 1, kClass261);
  const u32 c1 = Child(5, 2, kOther);  // the key's, of another type
  const u32 c2 = Child(5, 2, kClass261);
  const u32 c3 = Child(6, 2, kClass261);
  const u32 c4 = Child(5, 3, kClass261);
  const u32 keyless = Object();
  g.Write<u32>(keyless + 8, 0);
  kinds[keyless] = kClass261;
  const u32 container = Object();
  // The null entry and the child without a record stand between matches, so the search has to step
  // over both to reach c2.
  g.Write<u32>(container + 732, Counted({c0, 0, keyless, c1, c2, c3, c4}));
  const auto acquire = [&](u32 key, u32 after, u32 type = 0) {
    return env.Call<u32>(AddressOf(keys::AcquireDefaultObject), container, key, after, type, 1u);
  };
  const u32 wildcard = Key(5, 0), exact = Key(5, 2);
  // Every match of the wildcard key, one call at a time.
  std::vector<u32> walked;
  // From c0 the walk skips c1 for its type and reaches c2, then skips c3, whose first word is 6,
  // and reaches c4. The 0 after c4 ends the loop.
  for (u32 at = acquire(wildcard, 0); at != 0; at = acquire(wildcard, at)) walked.push_back(at);
  EXPECT_EQ(walked, (std::vector<u32>{c0, c2, c4}));
  EXPECT_EQ(acquire(exact, 0), c2) << "both words, past the one of another type";
  EXPECT_EQ(acquire(exact, c2), 0u);
  EXPECT_EQ(acquire(exact, 0, kOther), c1);
  // `after` only marks a place in the list: c0 is keyed 5, yet a search for 6 resumes behind it.
  EXPECT_EQ(acquire(Key(6, 0), c0), c3);
  EXPECT_EQ(acquire(wildcard, Object()), 0u) << "an after that is not listed";
  EXPECT_EQ(acquire(Key(0, 0), 0), 0u);
  EXPECT_EQ(acquire(Key(0, 1), 0), 0u) << "no record has key word a 0";
  g.Write<u32>(container + 732, 0);
  EXPECT_EQ(acquire(wildcard, 0), 0u);
}

TEST_F(KeyedChildLookupsTest, SlotListsCountTheirLiveObjectsOfTheClass) {
  std::vector<u32> handles;
  for (u32 i = 0; i < 4; ++i) {
    const u32 o = Object();
    kinds[o] = i == 2 ? kOther : kClass717;
    handles.push_back(Live(o, 70 + i));
  }
  // List A: three of class 717 (one stale) and one of another class; list B:
  // one of class 717.
  const u32 list_a = Object(), list_b = Object();
  // List A counts 2, from handles 0 and 3. The flag bits on its count word must not be taken as
  // part of the length.
  g.Write<u32>(list_a + 116, Counted({handles[0], handles[1] + 0x20000, handles[2], handles[3]}, 0xC0000000));
  g.Write<u32>(list_b + 116, Counted({handles[0]}));
  const u32 a = Live(list_a, 80), b = Live(list_b, 81);
  const u32 holder = Object();
  const u32 record = env.Alloc(256);
  g.Write<u32>(holder + 868, record);
  // All 32 slots are filled, more than the 20 that are counted, so a walk that ran past slot 19
  // would show as a larger sum.
  for (u32 k = 0; k < 32; ++k) g.Write<u32>(record + 120 + 4 * k, k % 2 == 0 ? a : b);
  // Slot 1 would have added list B's 1; with its list handle stale it adds nothing.
  g.Write<u32>(record + 120 + 4, b + 0x20000);  // a stale slot
  struct Case {
    u8 slots;
    u32 count;
  };
  // Slot 0: list A (2), slot 1: stale, slot 2: A, slot 3: B ...
  const Case cases[] = {{0, 0}, {1, 2}, {2, 2}, {4, 5}, {19, 2 + 2 * 9 + 8}, {20, 2 + 2 * 9 + 9}, {21, 2 + 2 * 9 + 9},
                        {127, 2 + 2 * 9 + 9}, {0x80, 0}, {0xFF, 0}};
  for (const Case& c : cases) {
    // The slot count is a signed byte, so 0x80 and 0xFF are negative and count nothing. For 19,
    // ten even slots give 20 and the odd slots 3 to 17 give 8, 28 in all; 21 gives the same 29 as
    // 20.
    g.Write<u8>(record + 1, c.slots);
    EXPECT_EQ(env.Call<u32>(AddressOf(keys::CountKindInSlotLists), holder), c.count) << int{c.slots};
  }
  g.Write<u32>(holder + 868, 0);
  EXPECT_EQ(env.Call<u32>(AddressOf(keys::CountKindInSlotLists), holder), 0u) << "no record";
}

TEST_F(KeyedChildLookupsTest, TableFloatsAndPairKeysGoThroughTheClientsTable) {
  // A value other than 0 shows that a miss answers this constant and not a literal zero.
  env.PutTitle<float>(guest::core::title::kFloatZero, -7.5f);
  const u32 table = Object();
  const u32 client = Object();
  g.Write<u32>(client + 88, Live(table, 90));
  const u32 target = Object();
  const u32 live = Live(target, 91);
  const u32 floats = env.Alloc(16);
  for (u32 i = 0; i < 4; ++i) g.Write<float>(floats + 4 * i, 1.5f + static_cast<float>(i));
  const u32 row = env.Alloc(16), bare_row = env.Alloc(16);
  g.Write<u32>(row + 8, live);
  g.Write<u32>(row + 12, floats);
  g.Write<u32>(bare_row + 8, 0x4444);
  g.Write<u32>(table + 152, Counted({bare_row, row}));
  // The column is the key's low 16 bits once the target test holds (the
  // core's offset routine is the real one).
  const auto lookup = [&](u32 key) { return env.Call<float>(AddressOf(keys::LookupTableFloat), client, key); };
  // The low half of 0x00090002 picks column 2, which holds 1.5 + 2 = 3.5; the high half 9 plays no
  // part.
  EXPECT_EQ(lookup(Key(live, 0x00090002)), 3.5f);
  EXPECT_EQ(lookup(Key(live, 0)), -7.5f) << "the key fails its test";
  // `bare_row` carries this very handle word, so only the target test keeps the key from matching
  // a row.
  EXPECT_EQ(lookup(Key(0x4444, 1)), -7.5f) << "a stale key";
  EXPECT_EQ(lookup(Key(live + 0x20000, 1)), -7.5f);
  g.Write<u32>(table + 152, Counted({row, row}));
  g.Write<u32>(row + 12, 0);
  EXPECT_EQ(lookup(Key(live, 1)), -7.5f) << "a row without floats";

  // Pair keys: {live, 4} is stored, so is {stale, 4}.
  const u32 stale = live + 0x20000;
  const u32 pairs = Counted({live, 3, live, 4, stale, 4}, 0x80000000);
  // `Counted` counted six words, but the length is in pairs of two words, so it is rewritten as 3
  // with the flag bit kept.
  g.Write<u32>(pairs - 4, 3 | 0x80000000);
  g.Write<u32>(table + 176, pairs);
  const auto has = [&](u32 key) { return env.Call<u32>(AddressOf(guest::script::routine::GroupHasHandlePair), client, key) & 0xFF; };
  EXPECT_EQ(has(Key(live, 4)), 1u);
  EXPECT_EQ(has(Key(live, 5)), 0u) << "the handle matches, the second word not";
  // The pair {stale, 4} is stored word for word, so the refusal comes from the handle not
  // resolving.
  EXPECT_EQ(has(Key(stale, 4)), 0u) << "a stale key is never found";
  // This routine takes the table itself, where the group's version reaches it through the client's
  // handle at +88.
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::HasHandlePair), table, Key(live, 3)) & 0xFF, 1u);
  g.Write<u32>(client + 88, 0);
  EXPECT_EQ(has(Key(live, 4)), 0u) << "no table";
}

}  // namespace
}  // namespace corvale::guest::script
