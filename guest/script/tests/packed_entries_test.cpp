// The removal of a packed entry: the bytes after it move down, the offsets
// after it follow, and offsets or lengths from sync data that lie outside
// the used bytes change nothing.
#include <cstring>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script::testing {
namespace {

class PackedEntriesTest : public ObjectWorldTest {
 protected:
  // An owner with the given slot offsets over the given buffer bytes; the
  // finder answers the slot whose number the key's first byte holds (-1 for
  // an all-zero key).
  void Make(const std::vector<s32>& offsets, const std::string& bytes, u32 used) {
    owner = env.Alloc(512);
    std::vector<u32> words(offsets.begin(), offsets.end());
    g.Write<u32>(owner + 376, Counted(words));
    buffer = env.Alloc(64);
    std::memcpy(g.Host(buffer), bytes.data(), bytes.size());
    g.Write<u32>(owner + 380, buffer);
    g.Write<u32>(owner + 384, used);
    finder = &env.FakeAt(AddressOf(routine::FindPackedEntry), "find").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, owner);
      const u64 key = g.Read<u64>(c.r4.u32);
      c.r3.u64 = key == 0 ? ~u64{0} : (key >> 56) - 1;
    });
  }
  // Removes the entry of slot `slot_plus_one` - 1; 0 gives an all-zero key.
  void Remove(u32 slot_plus_one) {
    const u32 key = env.Alloc(8);
    g.Write<u64>(key, slot_plus_one == 0 ? 0 : (u64{slot_plus_one} << 56 | 0x1234));
    env.Call(AddressOf(routine::RemovePackedEntry), owner, key);
  }
  std::vector<s32> Offsets() {
    const u32 data = g.Read<u32>(owner + 376);
    std::vector<s32> out;
    for (u32 i = 0; i < CountedArrayCount(g, data); ++i) out.push_back(g.Read<s32>(data + 4 * i));
    return out;
  }
  std::string Bytes(u32 n) { return std::string(reinterpret_cast<const char*>(g.Host(buffer)), n); }
  u32 Used() { return g.Read<u32>(owner + 384); }

  u32 owner = 0, buffer = 0;
  FakeFunction* finder = nullptr;
};

TEST_F(PackedEntriesTest, RemovingAnEntryMovesTheLaterBytesAndOffsetsDown) {
  // Slots: 0 at 0 ("aaa"), 1 empty, 2 at 7 ("cc"), 3 at 3 ("bbbb").
  struct Case {
    u32 slot;
    std::vector<s32> offsets;
    std::string bytes;
    u32 used;
  };
  for (const Case& c : {Case{4, {0, -1, 3, -1}, "aaaccbbcc", 5},  // the middle entry
                        Case{1, {-1, -1, 4, 0}, "bbbbccbcc", 6},  // the first
                        Case{3, {0, -1, -1, 3}, "aaabbbbcc", 7},  // the last: no bytes move
                        Case{2, {0, -1, 7, 3}, "aaabbbbcc", 9},   // an empty slot
                        Case{0, {0, -1, 7, 3}, "aaabbbbcc", 9}}) { // an all-zero key
    SCOPED_TRACE(c.slot);
    Make({0, -1, 7, 3}, "aaabbbbccxxx", 9);
    Remove(c.slot);
    EXPECT_EQ(Offsets(), c.offsets);
    EXPECT_EQ(Bytes(9), c.bytes);
    EXPECT_EQ(Used(), c.used);
  }
}

TEST_F(PackedEntriesTest, EntriesOutsideTheUsedBytesChangeNothing) {
  struct Case {
    const char* what;
    std::vector<s32> offsets;
    u32 used;
    u32 slot;
  };
  for (const Case& c : {Case{"an entry that starts past the used bytes", {0, 12}, 9, 2},
                        Case{"an entry that ends past them", {0, 7}, 6, 1},
                        Case{"an entry longer than the used bytes", {0, 3}, 2, 1},
                        Case{"an entry up to an offset near the top of the range", {0, 0x7FFFFFF0}, 9, 1},
                        Case{"a slot past the offsets", {0, 3}, 9, 3}}) {
    SCOPED_TRACE(c.what);
    Make(c.offsets, "aaabbbbccxxx", c.used);
    const u32 used = Used();
    Remove(c.slot);
    EXPECT_EQ(Offsets(), c.offsets);
    EXPECT_EQ(Bytes(12), "aaabbbbccxxx");
    EXPECT_EQ(Used(), used);
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
