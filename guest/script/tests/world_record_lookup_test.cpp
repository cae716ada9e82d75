// The keyed record lookup over the world's element arrays, through its guest
// address.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

class WorldRecordLookupTest : public testing::ObjectWorldTest {
 protected:
  // The two words at offsets 8 and 12 are the key that a lookup compares.
  u32 Record(u32 a, u32 b) {
    const u32 r = env.Alloc(16);
    g.Write<u32>(r + 8, a);
    g.Write<u32>(r + 12, b);
    return r;
  }
  u32 Element(const std::vector<u32>& records) {
    const u32 e = env.Alloc(64);
    g.Write<u32>(e + 48, Counted(records));
    return e;
  }
  // Returns the guest address of the matching record, or 0 when there is none.
  u32 Find(u32 a, u32 b) {
    const u32 key = env.Alloc(8);
    g.Write<u32>(key, a);
    g.Write<u32>(key + 4, b);
    return env.Call<u32>(AddressOf(guest::script::routine::ForEachWorldEntry), key);
  }
};

TEST_F(WorldRecordLookupTest, TheWorldComesFirstThenTheStateObjectAndItsChildrenInOrder) {
  const u32 world = env.Alloc(6440);
  const u32 state = env.Alloc(512);
  // Keys (1, 1) and (3, 3) each occur in two places. The records have different addresses, so the
  // result tells which place was searched first.
  const u32 in_world = Record(1, 1), in_state = Record(2, 2), in_child0 = Record(1, 1), in_child2 = Record(3, 3),
            in_child1 = Record(3, 3), near_miss = Record(4, 5);
  // The world's array: a null element, an element without records, one whose
  // record matches one word only, then the match.
  g.Write<u32>(world + 6432, Counted({0, Element({}), Element({0, near_miss}), Element({in_world})}));
  // The state object and its children keep their element array at offset 120, the world at 6432.
  g.Write<u32>(state + 120, Counted({Element({in_state})}));
  const u32 child0 = env.Alloc(128), child1 = env.Alloc(128), child2 = env.Alloc(128);
  g.Write<u32>(child0 + 120, Counted({Element({in_child0, Record(2, 2)})}));
  g.Write<u32>(child1 + 120, Counted({Element({in_child1})}));
  g.Write<u32>(child2 + 120, Counted({Element({in_child2, Record(6, 6)})}));
  // Child pointers start at 392, four bytes apart. Child 1's slot at 396 is left unwritten for
  // now, so the search has to carry on past a gap to reach child 2.
  g.Write<u32>(state + 392, child0);
  g.Write<u32>(state + 400, child2);
  env.PutTitle<u32>(guest::core::title::kCurrentSession, world);
  env.PutTitle<u32>(guest::core::title::kGlobalStateObject, state);
  EXPECT_EQ(Find(1, 1), in_world) << "the world's record before the child's";
  EXPECT_EQ(Find(2, 2), in_state) << "the state object before its child";
  EXPECT_EQ(Find(3, 3), in_child2) << "past the absent child 1";
  g.Write<u32>(state + 396, child1);
  EXPECT_EQ(Find(3, 3), in_child1) << "child 1 before child 2";
  // The record (4, 5) shares only its first word with this key. The next lookup finds it by its
  // full key, so the miss here is not due to its element being skipped.
  EXPECT_EQ(Find(4, 4), 0u);
  EXPECT_EQ(Find(4, 5), near_miss);
  env.PutTitle<u32>(guest::core::title::kGlobalStateObject, 0);
  EXPECT_EQ(Find(2, 2), 0u) << "no state object";
  EXPECT_EQ(Find(1, 1), in_world);
  env.PutTitle<u32>(guest::core::title::kGlobalStateObject, state);
  env.PutTitle<u32>(guest::core::title::kCurrentSession, 0);
  // The state object is back and holds (2, 2), yet nothing is found: without a world the search
  // does not go on to the state object.
  EXPECT_EQ(Find(2, 2), 0u) << "no world object";
}

}  // namespace
}  // namespace corvale::guest::script
