// The copies, destructor body and constructors of the op classes that have
// guest addresses, as one table over their layouts, and the child-access
// virtuals.
#include <algorithm>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::ops {
namespace {

using script::testing::kLeafValue;

// A class's layout as its copy sees it.
struct Layout {
  const char* name;
  u32 assign;
  u32 size;
  // Offsets in bytes from the start of the object. A slot is one word holding a child pointer,
  // with bit 0 set when the child isn't owned. An array or list takes two words, the pointer and
  // then an owner word, so {12} under arrays covers +12 and +16.
  std::vector<u32> words, bytes, slots, arrays, lists;
};

// IfOp has to stay first, because the destructor test picks it up as element 0.
const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"IfOp", 0x82183270, 32, {}, {}, {12}, {}, {16, 24}},
      {"Class119", 0x821871A8, 16, {}, {}, {12}, {}, {}},
      {"Class168", 0x82187DA0, 20, {}, {}, {12, 16}, {}, {}},
      {"Class169", 0x82189BD8, 28, {12, 16, 20}, {}, {24}, {}, {}},
      {"Class215", 0x82188B68, 28, {}, {}, {}, {12}, {20}},
      {"Class338", 0x82186ED0, 100, {12, 44, 48, 60, 64, 68, 72, 76}, {56}, {52, 80, 84, 88, 92, 96}, {}, {}},
      {"Class362", 0x82186780, 52, {12, 16, 20, 24, 28}, {}, {32, 44, 48}, {36}, {}},
      {"Class423", 0x821889D0, 32, {12}, {}, {16, 20, 24, 28}, {}, {}},
      {"Class424", 0x82186210, 24, {12}, {}, {16, 20}, {}, {}},
      {"Class509", 0x82187AE8, 28, {12}, {}, {24}, {16}, {}},
      {"Class612", 0x82186628, 20, {12}, {}, {16}, {}, {}},
      {"Class694", 0x82188570, 24, {}, {}, {20}, {12}, {}},
      {"Class85C582E2", 0x82189750, 36, {12, 16}, {32}, {28}, {20}, {}},
      {"Class454", 0x82184680, 24, {12}, {20}, {16}, {}, {}},
      {"Class385", 0x82184CE8, 28, {12}, {}, {16, 20, 24}, {}, {}},
  };
  return layouts;
}

class OpGroupMembersTest : public script::testing::ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // The copy lives in a second heap, so an element's heap tells whether it was cloned for the
    // destination or merely shared with the source.
    other = world.NewBinnedHeap(0x40000, 0, "destination");
  }
  // An object of the layout with its defaults, in `in_heap`.
  u32 New(const Layout& l, u32 in_heap) {
    const u32 o = world.Alloc(world.ArenaOf(in_heap), l.size);
    for (u32 b = 0; b < l.size; b += 4) g.Write<u32>(o + b, 0);
    g.Write<u32>(o, 0x8200B000);
    g.Write<u32>(o + 4, 0x4444);
    // An empty slot holds its owner's address with bit 0 set, not 0: an object at 0x1000 has
    // 0x1001 in each one.
    for (u32 s : l.slots) g.Write<u32>(o + s, o | 1);
    for (u32 a : l.arrays) g.Write<u32>(o + a + 4, o);
    for (u32 a : l.lists) g.Write<u32>(o + a + 4, o);
    return o;
  }
  // Two leaves in a pointer array.
  void FillArray(u32 o, u32 at, u32 first) {
    env.Call(AddressOf(guest::core::routine::ResizeOwnedPtrArray), o + at, 2u);
    // The data pointer is read only after the resize, since New leaves that word 0 until the call
    // allocates the array.
    const u32 data = g.Read<u32>(o + at);
    g.Write<u32>(data, NewLeaf(first, heap, o));
    g.Write<u32>(data + 4, NewLeaf(first + 1, heap, o));
  }
  u32 Live(u32 in_heap) {
    u32 n = 0;
    // Counts allocated blocks rather than bytes, so a single child left behind raises the result
    // by one.
    for (const auto& b : world.Blocks(world.ArenaOf(in_heap))) n += b.free ? 0 : 1;
    return n;
  }
  u32 HeapOf(u32 pointer) { return env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), pointer); }

  u32 other = 0;
};

TEST_F(OpGroupMembersTest, CopiesTakeFlagBitsZeroAndOneAndDeepCopyIntoTheDestinationsHeap) {
  for (const Layout& l : Layouts()) {
    SCOPED_TRACE(l.name);
    const u32 source = New(l, heap), copy = New(l, other);
    g.Write<u32>(source + 8, 0xF0F0'0001);
    // Source and destination differ in both low bits and in the upper ones. Replacing bits 0 and 1
    // gives (0x0F06 & ~3) | 1 = 0x0F05, while OR-ing them in would give 0x0F07 and copying the
    // whole word 0xF0F00001.
    g.Write<u32>(copy + 8, 0x0000'0F06);
    // Each value carries its own offset, so two swapped fields would show up: +12 holds
    // 0xC0DE000C.
    for (u32 w : l.words) g.Write<u32>(source + w, 0xC0DE0000 + w);
    for (u32 b : l.bytes) g.Write<u8>(source + b, static_cast<u8>(b));
    for (u32 s : l.slots) g.Write<u32>(source + s, NewLeaf(s, heap, source));
    for (u32 a : l.arrays) FillArray(source, a, 100 + a);
    for (u32 li : l.lists) g.Write<u32>(source + li, Chain({200 + li, 201 + li}, heap));

    EXPECT_EQ(env.Call<u32>(l.assign, copy, source), copy);
    // Taken after the first assignment, when the copy already owns its children. The second
    // assignment must release as many blocks as it allocates for the count to hold.
    const u32 live = Live(other);
    EXPECT_EQ(env.Call<u32>(l.assign, copy, source), copy);  // again: the first copies are released
    EXPECT_EQ(Live(other), live) << "nothing leaked";
    EXPECT_EQ(world.Check(world.ArenaOf(other)), "");

    EXPECT_EQ(g.Read<u32>(copy + 8), 0x0000'0F05u);
    EXPECT_EQ(g.Read<u32>(copy + 4), 0x4444u);
    for (u32 w : l.words) EXPECT_EQ(g.Read<u32>(copy + w), 0xC0DE0000 + w) << w;
    for (u32 b : l.bytes) EXPECT_EQ(g.Read<u8>(copy + b), b) << b;
    for (u32 s : l.slots) {
      const u32 element = g.Read<u32>(copy + s);
      // An assertion rather than an expectation, because the checks below read through this
      // pointer.
      ASSERT_TRUE(Owns(element)) << s;
      EXPECT_NE(element, g.Read<u32>(source + s));
      EXPECT_EQ(g.Read<u32>(element + kLeafValue), s);
      EXPECT_EQ(HeapOf(element), other);
    }
    for (u32 a : l.arrays) {
      const u32 data = g.Read<u32>(copy + a);
      ASSERT_NE(data, 0u);
      // The word just before the array data keeps the element count in its low 30 bits; the top
      // two bits are masked off before comparing.
      EXPECT_EQ(g.Read<u32>(data - 4) & 0x3FFFFFFF, 2u);
      // FillArray numbered the leaves from 100 + a, so the second element of an array at +12 must
      // read 113.
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(data + 4) + kLeafValue), 101 + a);
      EXPECT_EQ(HeapOf(g.Read<u32>(data)), other);
      EXPECT_EQ(g.Read<u32>(copy + a + 4), copy) << "the array's owner word stays";
    }
    for (u32 li : l.lists) {
      EXPECT_EQ(Values(g.Read<u32>(copy + li)), (std::vector<u32>{200 + li, 201 + li}));
      EXPECT_EQ(g.Read<u32>(copy + li + 4), copy) << "the list's owner word stays";
    }
  }
}

TEST_F(OpGroupMembersTest, IfOpsDestructorEndsTheListsFromTheLastAndThenTheCondition) {
  const Layout& l = Layouts()[0];
  const u32 op = New(l, heap);
  g.Write<u32>(op + 12, NewLeaf(1, heap, op));
  g.Write<u32>(op + 16, Chain({2, 3}, heap));
  g.Write<u32>(op + 24, Chain({4}, heap));
  // Drops whatever building the op logged, so that the comparison sees the destructor's events
  // alone.
  log.events.clear();
  env.Call(0x821832E8, op);
  // Members end from the highest offset down, +24, +16, then +12, but inside a list the nodes go
  // from head to tail, which is why 2 comes before 3.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 4 deleted", "leaf 2 deleted", "leaf 3 deleted", "leaf 1 deleted"}));
  EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(op + 16), 0u);
  EXPECT_EQ(g.Read<u32>(op + 20), op) << "the owner words stay";
}

TEST_F(OpGroupMembersTest, ConstructorsLayDownTheirDefaultsAndArraysOfNullPointers) {
  struct Case {
    u32 address, size, vtable, array, count;
    std::vector<u32> slots;
    // Offset 0 means the class has no list. It can't clash with a real one, as +0 holds the
    // vtable.
    u32 list;
    u32 byte = 0;  // a flag byte (the rest of its word is padding)
  };
  const std::vector<Case> cases = {
      {0x82186688, 52, 0x8200B480, 36, 1, {32, 44, 48}, 0},
      {0x821883D8, 24, 0x8200B9C8, 12, 4, {20}, 0},
      {0x82188AB0, 28, 0x8200BAB8, 12, 3, {}, 20},
      {0x821896C0, 36, 0x8200BCA0, 20, 4, {28}, 0, 32},
      {0x82183428, 28, 0x8200AF40, 16, 4, {24}, 0},  // Class115: its handle +12 starts at 0
      {0x821B2408, 32, 0x8200EAA8, 20, 4, {28}, 0},  // Class201: its handle and word start at 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vtable);
    const u32 o = world.Alloc(world.ArenaOf(heap), c.size);
    // The block is filled with a nonzero pattern first, so a field the constructor skips can't
    // pass for a zero default.
    for (u32 b = 0; b < c.size; b += 4) g.Write<u32>(o + b, 0xDDDDDDDD);
    EXPECT_EQ(env.Call<u32>(c.address, o, 0x4444u), o);
    EXPECT_EQ(g.Read<u32>(o), c.vtable);
    EXPECT_EQ(g.Read<u32>(o + 4), 0x4444u);
    EXPECT_EQ(g.Read<u32>(o + 8), 0u);
    const u32 data = g.Read<u32>(o + c.array);
    ASSERT_NE(data, 0u);
    EXPECT_EQ(g.Read<u32>(data - 4) & 0x3FFFFFFF, c.count);
    for (u32 i = 0; i < c.count; ++i) EXPECT_EQ(g.Read<u32>(data + 4 * i), 0u);
    EXPECT_EQ(g.Read<u32>(o + c.array + 4), o);
    for (u32 s : c.slots) EXPECT_EQ(g.Read<u32>(o + s), o | 1);
    if (c.list != 0) {
      EXPECT_EQ(g.Read<u32>(o + c.list), 0u);
      EXPECT_EQ(g.Read<u32>(o + c.list + 4), o);
    }
    // Every word past the 12-byte header that isn't an array, list or slot must be 0. For the
    // 52-byte case that leaves +12 to +28, since +32 to +48 are slots and the array pair.
    for (u32 at = 12; at < c.size; at += 4) {
      if (at == c.array || at == c.array + 4 || at == c.list || (c.list != 0 && at == c.list + 4)) continue;
      if (std::find(c.slots.begin(), c.slots.end(), at) != c.slots.end()) continue;
      if (at == c.byte && c.byte != 0) {
        // Only the byte is compared, as the padding after it may still hold the fill pattern.
        EXPECT_EQ(g.Read<u8>(o + at), 0u);
        continue;
      }
      EXPECT_EQ(g.Read<u32>(o + at), 0u) << at;
    }
  }
}

TEST_F(OpGroupMembersTest, ChildAccessStaysInsideTheArrayAndClass120GivesUpItsOldChild) {
  const u32 o = world.Alloc(world.ArenaOf(heap), 52);
  env.Call<u32>(0x82186688, o, 0x4444u);  // Class362: one slot
  // The value is an arbitrary number, not a real object, so this works only while the accessors
  // store and return it without following it.
  Class362SetChild(g, o, 0, 0x1235);
  EXPECT_EQ(Class362GetChild(g, o, 0), 0x1235u) << "stored as given, tag bit included";
  Class362SetChild(g, o, 1, 0x9999);
  Class362SetChild(g, o, -1, 0x9999);
  EXPECT_EQ(Class362GetChild(g, o, 1), 0u);
  EXPECT_EQ(Class362GetChild(g, o, -1), 0u);
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "") << "nothing written past the array";

  const u32 t = world.Alloc(world.ArenaOf(heap), 28);
  env.Call<u32>(0x82188AB0, t, 0x4444u);  // Class215: three slots and a list
  Class215SetArrayChild(g, t, 2, 0x2000);
  EXPECT_EQ(Class215GetArrayChild(g, t, 2), 0x2000u);
  Class215SetArrayChild(g, t, 3, 0x3000);
  // Valid indices for three elements are 0 to 2; a set at 3 is dropped and a get there returns 0.
  EXPECT_EQ(Class215GetArrayChild(g, t, 3), 0u);
  Class215SetListChild(g, t, 0, 0x4000);
  Class215SetListChild(g, t, 1, 0x5000);
  EXPECT_EQ(Class215GetListChild(g, t, 0), 0x4000u);
  // The list accessors answer to index 0 alone, and the set at index 1 leaves the 0x4000 stored
  // before it in place.
  EXPECT_EQ(Class215GetListChild(g, t, 1), 0u);

  const u32 c = world.Alloc(world.ArenaOf(heap), 24);
  for (u32 b = 0; b < 24; b += 4) g.Write<u32>(c + b, 0);
  g.Write<u32>(c + 16, c | 1);
  const u32 old = NewLeaf(7, heap, 0x7770);
  g.Write<u32>(c + 20, old);
  // The unset slot at +16 reads back as 0, not as its tagged word.
  EXPECT_EQ(Class120GetChild(g, c, 0), 0u);
  // An index well above 1 still reaches the child at +20, so 0 is expected here only from an unset
  // slot.
  EXPECT_EQ(Class120GetChild(g, c, 5), old);
  const u32 fresh = NewLeaf(8, heap, c);
  log.events.clear();
  Class120SetChild(g, c, 1, fresh);
  EXPECT_EQ(g.Read<u32>(c + 20), fresh);
  // By now the op no longer refers to the old leaf, and this call makes it let go of the fresh one
  // too. Neither is deleted, so whoever replaces a child stays responsible for the previous one.
  Class120SetChild(g, c, 1, 0);
  EXPECT_EQ(g.Read<u32>(c + 20), c | 1) << "a 0 pointer leaves the slot unset";
  Class120SetChild(g, c, 2, fresh);
  EXPECT_EQ(g.Read<u32>(c + 16), c | 1);
  EXPECT_TRUE(log.events.empty()) << "no child is deleted";
}

}  // namespace
}  // namespace corvale::guest::script::ops
