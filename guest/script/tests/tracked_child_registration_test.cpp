// Child registration in slot tables: slots taken from the handle's low 16
// bits or the first free one, the arrays grown with zero fill, 0x7FFFFFFF
// kept out, AddChild's ring moves, and the cut subtree walks.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {
namespace {

constexpr u32 kRegisterInOwner = 0x823F5C00, kRegisterSubtree = 0x823F5C04, kRegisterInTable = 0x823F5C08;
GUEST_FUNCTION(0x823F5C00, Class132RegisterInOwner);
GUEST_FUNCTION(0x823F5C04, Class132RegisterSubtree);
GUEST_FUNCTION(0x823F5C08, BaseClassARegisterInTable);
constexpr u32 kAddChild = AddressOf(routine::BaseClassAAddChild);
constexpr u32 kUnregistered = 0x7FFFFFFF;

class ChildRegistrationTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    // The resize: a fresh array of exactly the new count, the old prefix
    // copied and the rest filled with the fill word.
    F(AddressOf(guest::core::routine::PointerArraySetCountB)).Does([this](PPCContext& c, u8*) {
      ++resizes;
      const u32 field = c.r3.u32, count = c.r4.u32, fill = g.Read<u32>(c.r5.u32);
      const std::vector<u32> old = Entries(field);
      const u32 data = Array(std::vector<u32>(count, fill));
      for (u32 i = 0; i < count && i < old.size(); ++i) g.Write<u32>(data + 4 * i, old[i]);
      g.Write<u32>(field, data);
      c.r3.u64 = 1;
    });
    // Every non-zero owner is a BaseClassA here.
    F(AddressOf(guest::script::routine::BaseClassADynamicCast)).Does([](PPCContext&, u8*) {});
  }
  u32 Array(const std::vector<u32>& words) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block, static_cast<u32>(words.size()) | 0x40000000);  // a header flag bit that must not count
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * i, words[i]);
    return block + 4;
  }
  std::vector<u32> Entries(u32 field) {
    const u32 data = g.Read<u32>(field);
    std::vector<u32> out;
    for (u32 i = 0; i < CountedArrayCount(g, data); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
  u32 Object(u32 size = 352) { return env.Alloc(size); }
  // A BaseClassA child ring in parent order.
  std::vector<u32> Ring(u32 parent) {
    std::vector<u32> out;
    const u32 first = g.Read<u32>(parent + 28);
    for (u32 n = first; n != 0 && out.size() < 8;) {
      out.push_back(n);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(n + 36) + 32), n) << "previous of next";
      n = g.Read<u32>(n + 36);
      if (n == first) break;
    }
    return out;
  }
  int resizes = 0;
};

TEST_F(ChildRegistrationTest, Class132TakesItsHandleSlotOrTheFirstFreeOne) {
  const u32 a = 0xA0, b = 0xB0, c = 0xC0;
  struct Case {
    const char* name;
    std::vector<u32> before;  // empty: no array
    bool has_array;
    u32 handle;
    u32 slot;                  // where the child must be
    size_t count;              // entries after
  } cases[] = {
      {"index 5 into three entries", {a, b, c}, true, 0x00320005, 5, 6},
      {"index inside the array", {a, b, c}, true, 0x00010001, 1, 3},
      {"no handle: first free slot", {a, 0, c}, true, 0, 1, 3},
      {"no handle, full array: grows by one", {a, b}, true, 0, 2, 3},
      {"no handle, no array", {}, false, 0, 0, 1},
  };
  for (const Case& k : cases) {
    const u32 table = Object(), child = Object();
    if (k.has_array) g.Write<u32>(table + 136, Array(k.before));
    g.Write<u32>(child + 56, k.handle);
    env.Call(kRegisterInOwner, table, child);
    EXPECT_EQ(g.Read<u32>(child + 48), table) << k.name;
    const std::vector<u32> after = Entries(table + 136);
    ASSERT_EQ(after.size(), k.count) << k.name;
    for (u32 i = 0; i < after.size(); ++i) {
      const u32 expected = i == k.slot ? child : i < k.before.size() ? k.before[i] : 0u;
      EXPECT_EQ(after[i], expected) << k.name << " [" << i << "]";
    }
    const u32 handle = g.Read<u32>(child + 56);
    if (k.handle != 0) {
      EXPECT_EQ(handle, k.handle) << k.name;
    } else {
      EXPECT_EQ(handle & 0xFFFF, k.slot) << k.name;
      EXPECT_NE(handle & 0x10000, 0u) << k.name;
    }
  }
}

TEST_F(ChildRegistrationTest, UnregisteredChildrenOnlyLearnTheirTable) {
  const u32 table = Object(), data = Array({0, 0});
  g.Write<u32>(table + 136, data);
  g.Write<u32>(table + 96, data);
  const u32 c132 = Object(), base = Object();
  g.Write<u32>(c132 + 56, kUnregistered);
  g.Write<u32>(base + 8, kUnregistered);
  env.Call(kRegisterInOwner, table, c132);
  env.Call(kRegisterInTable, table, base);
  EXPECT_EQ(g.Read<u32>(c132 + 48), table);
  EXPECT_EQ(g.Read<u32>(base + 16), table);
  EXPECT_EQ(g.Read<u32>(c132 + 56), kUnregistered);
  EXPECT_EQ(Entries(table + 136), (std::vector<u32>{0, 0}));
  EXPECT_EQ(resizes, 0);
}

TEST_F(ChildRegistrationTest, BaseClassATakesTheHandleSlotAndHandleZeroIsSlotZero) {
  const u32 table = Object(), first = Object(), third = Object();
  g.Write<u32>(first + 8, 0);
  g.Write<u32>(third + 8, 0x00460002);
  env.Call(kRegisterInTable, table, third);
  env.Call(kRegisterInTable, table, first);
  EXPECT_EQ(Entries(table + 96), (std::vector<u32>{first, 0, third}));
  EXPECT_EQ(g.Read<u32>(first + 8), 0u);  // no handle is made here
  EXPECT_EQ(g.Read<u32>(third + 16), table);
}

TEST_F(ChildRegistrationTest, AddChildMovesTheChildIntoTheParentsRingAndTable) {
  const u32 table = Object(), other_table = Object();
  const u32 parent = Object(), old_parent = Object(), a = Object(), b = Object(), c = Object();
  g.Write<u32>(parent + 16, table);
  g.Write<u32>(old_parent + 16, other_table);
  g.Write<u32>(a + 8, 0x00010001);
  g.Write<u32>(b + 8, 0x00010002);
  g.Write<u32>(c + 8, 0x00010000);

  // The first child is its own ring.
  env.Call(kAddChild, parent, a);
  EXPECT_EQ(g.Read<u32>(parent + 28), a);
  EXPECT_EQ(g.Read<u32>(a + 36), a);
  EXPECT_EQ(g.Read<u32>(a + 32), a);
  EXPECT_EQ(g.Read<u32>(a + 4), parent);

  // c starts under another parent together with b; moving c leaves b alone
  // there and puts c last in the new ring.
  env.Call(kAddChild, old_parent, b);
  env.Call(kAddChild, old_parent, c);
  ASSERT_EQ(Ring(old_parent), (std::vector<u32>{b, c}));
  env.Call(kAddChild, parent, c);
  EXPECT_EQ(Ring(old_parent), (std::vector<u32>{b}));
  EXPECT_EQ(Ring(parent), (std::vector<u32>{a, c}));
  EXPECT_EQ(g.Read<u32>(c + 4), parent);
  EXPECT_EQ(g.Read<u32>(c + 16), table);
  EXPECT_EQ(Entries(table + 96), (std::vector<u32>{c, a}));

  // Moving the old parent's only child (its head) empties that ring.
  env.Call(kAddChild, parent, b);
  EXPECT_EQ(g.Read<u32>(old_parent + 28), 0u);
  EXPECT_EQ(Ring(parent), (std::vector<u32>{a, c, b}));
  EXPECT_EQ(Entries(table + 96), (std::vector<u32>{c, a, b}));

  // Adding a child to the parent it has changes nothing, not even the table.
  g.Write<u32>(table + 96, Array({0}));
  const int before = resizes;
  env.Call(kAddChild, parent, a);
  EXPECT_EQ(Ring(parent), (std::vector<u32>{a, c, b}));
  EXPECT_EQ(Entries(table + 96), (std::vector<u32>{0}));
  EXPECT_EQ(resizes, before);
}

TEST_F(ChildRegistrationTest, SubtreeRegistersEveryChildAndCutsOpenRingsAndDeepTrees) {
  // root -> ring {x, y}; y -> ring {z}.
  {
    const u32 table = Object(), root = Object(), x = Object(), y = Object(), z = Object();
    g.Write<u32>(root + 60, x);
    g.Write<u32>(x + 68, y);
    g.Write<u32>(y + 68, x);
    g.Write<u32>(y + 60, z);
    g.Write<u32>(z + 68, z);
    env.Call(kRegisterSubtree, root, table);
    EXPECT_EQ(Entries(table + 136), (std::vector<u32>{root, x, y, z}));
    for (u32 o : {root, x, y, z}) EXPECT_EQ(g.Read<u32>(o + 48), table);
  }
  // A ring that never returns to its first node: x -> y -> y -> ...
  {
    const u32 table = Object(), root = Object(), x = Object(), y = Object();
    g.Write<u32>(root + 60, x);
    g.Write<u32>(x + 68, y);
    g.Write<u32>(y + 68, y);
    env.Call(kRegisterSubtree, root, table);
    EXPECT_EQ(Entries(table + 136), (std::vector<u32>{root, x, y}));
  }
  // A chain 300 deep: registered down to depth 255 only.
  {
    const u32 table = Object();
    std::vector<u32> chain;
    for (int i = 0; i < 300; ++i) chain.push_back(Object(72));
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      g.Write<u32>(chain[i] + 60, chain[i + 1]);
      g.Write<u32>(chain[i + 1] + 68, chain[i + 1]);
    }
    env.Call(kRegisterSubtree, chain[0], table);
    EXPECT_EQ(Entries(table + 136).size(), 256u);
    EXPECT_EQ(g.Read<u32>(chain[255] + 48), table);
    EXPECT_EQ(g.Read<u32>(chain[256] + 48), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
