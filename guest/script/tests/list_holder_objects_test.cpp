// Managed objects with embedded list holders: the holders' initial words,
// B's fields in construction order, and destruction that deletes the listed
// objects holder by holder in reverse order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/script/elements/list_holder_objects.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::elements {
namespace {

using script::testing::ScriptLoadTest;

// The routines are templates over this set of title addresses, so the test can give them addresses
// of its own and plant the constants there.
constexpr ListHolderObjectTitle kTitle{.vtable_a = 0x82007A10,
                                       .vtable_b = 0x82007A20,
                                       .base_vtable_b = 0x82007A30,
                                       .default_float = 0x82007A40,
                                       .keys = {0x82007A50, 0x82007A54, 0x82007A58, 0x82007A5C},
                                       .init_word = 0x82007A60};
constexpr u32 kConstructA = 0x823F4500;
constexpr u32 kDestroyA = 0x823F4504;
constexpr u32 kConstructB = 0x823F4508;
constexpr u32 kDestroyB = 0x823F450C;
// Ties each template instance to an address, so that env.Call can reach it like any other guest
// routine. The literal has to match the constant of the same name above.
GUEST_FUNCTION(0x823F4500, ListHolderObjectAConstruct<kTitle>);
GUEST_FUNCTION(0x823F4504, ListHolderObjectADestroy<kTitle>);
GUEST_FUNCTION(0x823F4508, ListHolderObjectBConstruct<kTitle>);
GUEST_FUNCTION(0x823F450C, ListHolderObjectBDestroy<kTitle>);

class ListHolderObjectsTest : public ScriptLoadTest {
 protected:
  // Checks the seven words of an empty holder: vtable, owner, list head, a link to itself, key and
  // two zero words.
  void ExpectHolder(u32 holder, u32 owner, u32 key) {
    EXPECT_EQ(g.Read<u32>(holder), guest::app::title::kListVtable);
    EXPECT_EQ(g.Read<u32>(holder + 4), owner);
    EXPECT_EQ(g.Read<u32>(holder + 8), 0u) << "an empty list";
    EXPECT_EQ(g.Read<u32>(holder + 12), holder) << "linked to itself";
    EXPECT_EQ(g.Read<u32>(holder + 16), key);
    EXPECT_EQ(g.Read<u32>(holder + 20), 0u);
    EXPECT_EQ(g.Read<u32>(holder + 24), 0u);
  }
  // The filler is non-zero so that a word the constructor forgets cannot pass as a stored zero.
  u32 Dirty(u32 size) {
    const u32 o = env.Alloc(size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(o + b, 0xCDCDCDCD);
    return o;
  }
};

TEST_F(ListHolderObjectsTest, TheConstructorsLayOutTheirHolders) {
  env.PutTitle<float>(kTitle.default_float, 0.25f);
  env.PutTitle<u32>(kTitle.init_word, 0x1212);
  const u32 a = Dirty(128);
  EXPECT_EQ(env.Call<u32>(kConstructA, a, 0x4444u), a);
  EXPECT_EQ(g.Read<u32>(a), kTitle.vtable_a);
  EXPECT_EQ(g.Read<u32>(a + 4), 0x4444u);
  // A's single holder has the key 0, whereas each of B's four takes its key from the title set.
  ExpectHolder(a + 88, a, 0);

  const u32 b = Dirty(224);
  EXPECT_EQ(env.Call<u32>(kConstructB, b, 0x4444u), b);
  EXPECT_EQ(g.Read<u32>(b), kTitle.vtable_b);
  EXPECT_EQ(g.Read<u8>(b + 88), 1);
  EXPECT_EQ(g.Read<float>(b + 92), 0.25f);
  // A holder takes 28 bytes. The third ends at 152 + 28 = 180, where a 16-bit field sits before
  // the last holder at 184; that one ends at 212, where the init word follows.
  const u32 holders[] = {96, 124, 152, 184};
  for (u32 i = 0; i < 4; ++i) {
    SCOPED_TRACE(holders[i]);
    ExpectHolder(b + holders[i], b, kTitle.keys[i]);
  }
  EXPECT_EQ(g.Read<u16>(b + 180), 0u);
  EXPECT_EQ(g.Read<u32>(b + 212), 0x1212u);
}

TEST_F(ListHolderObjectsTest, DestructionDeletesTheListsInReverseOrderAndKeepsTheMemory) {
  std::vector<std::string> order;
  // The fake reads the vtable at the moment of the call. Finding B's base vtable there proves that
  // B's destructor had already switched it before it ran the base part.
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8* base) {
    Guest guest(c, base);
    order.push_back(guest.Read<u32>(c.r3.u32) == kTitle.base_vtable_b ? "base after B" : "base after A");
  });
  const u32 b = world.Alloc(world.ArenaOf(heap), 224);
  env.Call(kConstructB, b, 0u);
  // The list head is the holder's third word, at +8. Filling the first and the last holder is
  // enough to show the order, since 184 has to be emptied before 96.
  g.Write<u32>(b + 96 + 8, NewLeaf(96, heap, b));
  g.Write<u32>(b + 184 + 8, NewLeaf(184, heap, b));
  env.Call(kDestroyB, b);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 184 deleted", "leaf 96 deleted"})) << "the empty holders delete nothing";
  // The object can still be read after its destructor: the memory is not given back, and freeing
  // it is left to the caller.
  EXPECT_EQ(g.Read<u32>(b), kTitle.base_vtable_b);

  log.events.clear();
  const u32 a = world.Alloc(world.ArenaOf(heap), 128);
  env.Call(kConstructA, a, 0u);
  g.Write<u32>(a + 88 + 8, NewLeaf(88, heap, a));
  env.Call(kDestroyA, a);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 88 deleted"}));
  EXPECT_EQ(order, (std::vector<std::string>{"base after B", "base after A"}));
  // The head is cleared as well, so the destroyed holder does not keep a pointer to the deleted
  // leaf.
  EXPECT_EQ(g.Read<u32>(a + 88 + 8), 0u);
}

}  // namespace
}  // namespace corvale::guest::script::elements
