// Class345's store into its target's word array (flag set with equal values,
// flag clear, a negative index, a null holder or target), Class346's
// list-head setter and Class192's bounded array entry getter.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/oplike/oplike.h"

namespace corvale::guest::script::oplike {
namespace {

class TargetAndArrayAccessTest : public ::corvale::guest::testing::GuestTest {};

TEST_F(TargetAndArrayAccessTest, Class345StoresIntoTheTargetsWordOnlyWhereItIsSafe) {
  struct Case {
    std::string name;
    u32 flag;
    s32 index;
    u32 value, compare;
    bool null_holder, null_target;
    u32 answer;
    s32 stored_at;  // word of the target's array that changes, or -1
  };
  for (const Case& c : {
           Case{"flag set, equal values", 1, 2, 9, 9, false, false, 1, -1},
           Case{"flag set, other values", 1, 2, 9, 8, false, false, 0, 2},
           Case{"flag clear, equal values", 0, 3, 9, 9, false, false, 0, 3},
           Case{"negative index", 0, -1, 9, 8, false, false, 0, -1},
           Case{"null holder", 0, 1, 9, 8, true, false, 0, -1},
           Case{"null target", 0, 1, 9, 8, false, true, 0, -1},
       }) {
    SCOPED_TRACE(c.name);
    const u32 op = env.Alloc(104), target = env.Alloc(80), holder = env.Alloc(4);
    g.Write<u32>(op + 12, c.flag);
    g.Write<s32>(op + 100, c.index);
    for (u32 at = 0; at < 80; at += 4) g.Write<u32>(target + at, 0xAAAA0000 + at);
    g.Write<u32>(holder, c.null_target ? 0u : target);
    EXPECT_EQ(Class345Store(g, op, c.null_holder ? 0 : holder, c.value, c.compare), c.answer);
    for (u32 at = 0; at < 80; at += 4) {
      const bool stored = c.stored_at >= 0 && at == 48 + 4 * static_cast<u32>(c.stored_at);
      EXPECT_EQ(g.Read<u32>(target + at), stored ? c.value : 0xAAAA0000 + at) << "+" << at;
    }
    // A null holder or target names the record at guest address 0.
    EXPECT_EQ(g.Read<u32>(48 + 4 * static_cast<u32>(c.index & 0xF)), 0u);
  }
}

TEST_F(TargetAndArrayAccessTest, Class346SetsOnlyItsListHead) {
  const u32 op = env.Alloc(108);
  g.Write<u32>(op + 104, 0x1234);
  Class346SetListHead(g, op, 0xDEAD, 0x4444);
  EXPECT_EQ(g.Read<u32>(op + 100), 0x4444u);
  EXPECT_EQ(g.Read<u32>(op + 104), 0x1234u);
}

TEST_F(TargetAndArrayAccessTest, Class192AnswersEntriesInsideItsArrayAndZeroOutside) {
  const u32 op = env.Alloc(96);
  EXPECT_EQ(Class192Entry(g, op, 0), 0u) << "no array";
  const u32 data = env.Alloc(20) + 4;  // a counted array of four entries
  g.Write<u32>(data - 4, 4);
  g.Write<u32>(op + 80, data);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(data + 4 * i, 0x5000 + i);
  for (const auto& [index, entry] : std::vector<std::pair<s32, u32>>{{0, 0x5000}, {3, 0x5003}, {4, 0}, {-1, 0}, {1000000, 0}}) {
    EXPECT_EQ(Class192Entry(g, op, index), entry) << index;
  }
}

}  // namespace
}  // namespace corvale::guest::script::oplike
