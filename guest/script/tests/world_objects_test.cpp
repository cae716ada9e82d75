// The title's top-level objects and the world's managers on objects in a
// binned heap: start-up, the game root object and its replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/script/save/title_data.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/effects/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/flow/world_objects.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tests/world_entries_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

using guest::testing::FakeFunction;
namespace sr = guest::script::routine;
namespace cr = guest::core::routine;
namespace ct = guest::core::title;
namespace st = guest::script::title;

// Goes into slot 9 of the Class99 vtable, the deletion slot, so that replacing a game root can
// delete the old one.
constexpr u32 kClass99Delete = 0x82206AF8;

class WorldObjectsTest : public script::testing::ManagedObjectsTest {
 protected:
  void SetUp() override {
    ManagedObjectsTest::SetUp();
    // Game roots are allocated from the heap this global names. Pointing it at the fixture's heap
    // lets InUse account for them.
    g.Write<u32>(ct::kGlobalHeapPointer, heap);
    env.PutTitleText(st::kGameRootName, "GameRoot");
    attach = &env.AddFake("attach");
    // Slot 9 deletes and slot 13 is the journalled attach call. The zeros matter as padding, since
    // a slot is found by its position in the list.
    env.PutTitleVtable(managed::title::kClass99Vtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, kClass99Delete, 0, 0, 0, attach->address()});
    link_delete = &env.AddFake("link delete").Does([this](PPCContext& c, u8*) {
      const u32 link = c.r3.u32, flags = c.r4.u32;
      journal.push_back(fmt::format("link {:X} {}", link, flags));
      // The fake really frees the link's block. Otherwise the heap comparison after a replacement
      // would show the old child as still in use.
      world.Free(world.ArenaOf(heap), link);
    });
    env.PutTitleVtable(ct::kClass172Vtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, link_delete->address()});
    // Each container's handle tells its slot count.
    env.FakeAt(AddressOf(sr::CreateSlotContainer)).Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0x10000 + c.r5.u32);
      containers.push_back(fmt::format("{:X} {} {:X} {} {}", c.r4.u32, c.r5.u32, c.r6.u32, g.Read<u32>(c.r7.u32),
                                       g.Read<u32>(c.r7.u32 + 4)));
      c.r3.u64 = c.r3.u32;
    });
  }
  // An application object whose start-up (slot 15) answers `answer`.
  void AppObject(u32 answer) {
    const u32 object = New(104);
    FakeFunction& start = env.AddFake("start").Returns(answer);
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 60, start.address());
    g.Write<u32>(object, vtable);
    env.FakeAt(AddressOf(sr::CreateGameServices)).Returns(object);
  }
  // A heap whose arena has no room.
  u32 FullHeap() {
    FakeFunction& none = env.AddFake("no room").Returns(0);
    const u32 arena = env.Alloc(64), vtable = env.Alloc(64), full = env.Alloc(216);
    g.Write<u32>(vtable + 16, none.address());
    g.Write<u32>(arena, vtable);
    g.Write<u32>(full + 40, arena);
    return full;
  }
  FakeFunction* attach = nullptr;
  FakeFunction* link_delete = nullptr;
  std::vector<std::string> containers;
};
TEST_F(WorldObjectsTest, StartUpFailsWithoutAnApplicationObjectOrWhenItsStartUpAnswersAZeroLowByte) {
  env.FakeAt(AddressOf(sr::CreateGameServices)).Returns(0);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::InitTopLevelObjects)), 0u);
  // 0x100 is non-zero as a word but its low byte is 0, so start-up must treat it as a failure and
  // stop before making the root or a container.
  AppObject(0x100);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::InitTopLevelObjects)), 0u);
  EXPECT_EQ(g.Read<u32>(ct::kGameObject), 0u) << "no game root object";
  EXPECT_TRUE(containers.empty());
}

TEST_F(WorldObjectsTest, StartUpMakesTheGameRootWithOneChildAndBothSlotContainers) {
  AppObject(1);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::InitTopLevelObjects)), 1u);
  const u32 root = g.Read<u32>(ct::kGameObject);
  ASSERT_NE(root, 0u);
  EXPECT_EQ(g.Read<u32>(root), managed::title::kClass99Vtable);
  EXPECT_EQ(g.Read<u32>(root + 56) & 0x10, 0x10u);
  EXPECT_EQ(g.Read<u32>(root + 88), 0u);
  EXPECT_EQ(g.Read<u32>(root + 92), 0x00100000u);
  EXPECT_EQ(g.Read<u32>(root + 48), 1u);
  EXPECT_EQ(g.Read<u32>(root + 52), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(root + 8))), "GameRoot");
  ASSERT_EQ(attach->calls().size(), 1u);
  EXPECT_EQ(attach->calls()[0].r[0], root);
  const std::vector<u32> children = Elements(g.Read<u32>(root + 96));
  // The root's child array at +96 holds a single link, whose word at +4 points back to the root.
  ASSERT_EQ(children.size(), 1u);
  ASSERT_NE(children[0], 0u);
  EXPECT_EQ(g.Read<u32>(children[0]), ct::kClass172Vtable);
  EXPECT_EQ(g.Read<u32>(children[0] + 4), root);
  EXPECT_EQ(g.Read<u32>(root + 100), 0x10000u + 53);
  EXPECT_EQ(g.Read<u32>(root + 104), 0x10000u + 11);
  // Both containers belong to the root and are made in this order: 53 slots with the words 1 and
  // 2, then 11 slots with 1 and 3.
  EXPECT_EQ(containers, (std::vector<std::string>{fmt::format("{:X} 53 {:X} 1 2", root, st::kGameRootFirstContainerName),
                                                  fmt::format("{:X} 11 {:X} 1 3", root, st::kGameRootSecondContainerName)}));
  EXPECT_EQ(g.Read<u32>(heap + 44), root) << "the heap's owner";
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(WorldObjectsTest, ASecondGameRootDeletesTheFirstAndLeavesOne) {
  const u32 first = env.Call<u32>(AddressOf(sr::CreateGameRoot));
  ASSERT_NE(first, 0u);
  // Measured with one complete root alive. After the replacement the figure must be the same,
  // which holds only if all blocks of the first root are returned.
  const u32 in_use = InUse();
  // Read before the second call, because the first root and its child array are gone afterwards.
  const u32 link = Elements(g.Read<u32>(first + 96))[0];
  const u32 second = env.Call<u32>(AddressOf(sr::CreateGameRoot));
  ASSERT_NE(second, 0u);
  EXPECT_EQ(g.Read<u32>(ct::kGameObject), second);
  // The 1 after the link is the deletion's flag word, passed on by the old root.
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("link {:X} 1", link)})) << "the first root's child deleted once";
  EXPECT_EQ(InUse(), in_use) << "the first root and its blocks freed";
  // No memory: the old root is gone and none replaces it.
  g.Write<u32>(ct::kGlobalHeapPointer, FullHeap());
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::CreateGameRoot)), 0u);
  EXPECT_EQ(g.Read<u32>(ct::kGameObject), 0u);
}


// The managers, the Class179 base and Class101 in the binned heap, with the
// type-table sizing journalled.
class ManagersTest : public WorldObjectsTest {
 protected:
  void SetUp() override {
    WorldObjectsTest::SetUp();
    Journal("managers", AddressOf(cr::CreateManagers), 3);
  }
  // The heap's manager entry, an object with an owner word.
  u32 AddManagerEntry() {
    // The word at +44 is the entry's owner, which the manager constructors fill in. The entry is
    // registered in the heap's table under its id, and that is how they find it.
    const u32 entry = New(64);
    const u32 id = env.Alloc(8);
    g.Write<u64>(id, kManagerEntryId);
    env.Call(AddressOf(cr::SetTableEntryById), heap, id, entry);
    return entry;
  }
  u32 TableEntry(u32 in_heap, u64 id_words) {
    // One block serves both arguments: the 8-byte id at +0 and the result word at +8. The result
    // is cleared first, so an id that isn't in the table reads as 0.
    const u32 id = env.Alloc(16);
    g.Write<u64>(id, id_words);
    g.Write<u32>(id + 8, 0);
    env.Call(AddressOf(cr::FindTableEntryById), in_heap, id, id + 8);
    return g.Read<u32>(id + 8);
  }
};

TEST_F(ManagersTest, ManagersOwnTheirHeapAndItsEntryAndTakeTheFreeCineEntry) {
  // The entry has to be in the table before a manager is constructed, since the constructor looks
  // it up and writes the owner there.
  const u32 entry = AddManagerEntry();
  const u32 held = New(104);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class399Construct), held, 0x4444u), held);
  EXPECT_EQ(g.Read<u32>(held), managed::title::kClass399Vtable);
  EXPECT_EQ(g.Read<u32>(held + 4), 0x4444u);
  EXPECT_EQ(g.Read<u32>(ct::kHeldManagerObject), held);
  EXPECT_EQ(g.Read<u32>(heap + 44), held);
  EXPECT_EQ(g.Read<u32>(entry + 44), held);
  // The line ends in 0 1 for this manager and in 1 1 for the Class363 managers below, so the two
  // constructors are told apart by the second argument.
  EXPECT_EQ(journal.back(), fmt::format("managers {:X} 0 1", held));

  struct Case {
    u32 selector, entry;
  };
  // The new manager goes into the entry that the selector does not name: selector 0 gives entry 1
  // and selector 1 gives entry 0. Any other value must still give a valid index, and 7 gives 0.
  for (const Case c : {Case{0, 1}, Case{1, 0}, Case{7, 0}}) {
    SCOPED_TRACE(c.selector);
    g.Write<u32>(ct::kCineManagerIndex, c.selector);
    // One 64-bit write clears both manager words, so that each case starts with an empty pair.
    g.Write<u64>(ct::kCineManagers, 0);
    const u32 cine = New(kClass363Size);
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class363Construct), cine, 0x5555u, 1u), cine);
    EXPECT_EQ(g.Read<u32>(cine), st::kCineManagerVtable);
    EXPECT_EQ(g.Read<u32>(cine + 256), c.entry);
    EXPECT_EQ(g.Read<u32>(ct::kCineManagers + 4 * c.entry), cine);
    // 1 - entry is the other index of the pair, which construction must leave at 0.
    EXPECT_EQ(g.Read<u32>(ct::kCineManagers + 4 * (1 - c.entry)), 0u);
    EXPECT_EQ(g.Read<u8>(cine + 252), 1u);
    EXPECT_EQ(g.Read<u32>(cine + 104), cine) << "the embedded Class355's owner";
    // The latest manager takes over both owner words, from `held` on the first pass and from the
    // previous pass's manager after that.
    EXPECT_EQ(g.Read<u32>(heap + 44), cine);
    EXPECT_EQ(g.Read<u32>(entry + 44), cine);
    EXPECT_EQ(journal.back(), fmt::format("managers {:X} 1 1", cine));
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ManagersTest, AHeapWithoutTheManagerEntryOnlyGetsItsOwnerWord) {
  // No entry is registered in this test, so the id lookup finds nothing and the constructors have
  // to pass over that write without a trap.
  const u32 held = New(104), cine = New(kClass363Size);
  env.Call(AddressOf(sr::Class399Construct), held, 0u);
  EXPECT_EQ(g.Read<u32>(heap + 44), held);
  env.Call(AddressOf(sr::Class363Construct), cine, 0u, 0u);
  EXPECT_EQ(g.Read<u32>(heap + 44), cine);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ManagersTest, Class179KeepsGoingWithoutItsSettingsRecord) {
  const u32 object = New(160);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class179Construct), object, 0x4444u), object);
  // The settings record is a separate block, held at +112, with the object as its owner at +4.
  const u32 settings = g.Read<u32>(object + 112);
  ASSERT_NE(settings, 0u);
  EXPECT_EQ(g.Read<u32>(settings + 4), object);
  EXPECT_EQ(g.Read<u32>(settings + 12), 2048u);
  EXPECT_EQ(g.Read<u32>(object), st::kManagedArrayOwnerVtable);
  EXPECT_EQ(g.Read<u32>(object + 124), object);

  // The second object's own block has to be allocated before the allocator is made to fail; only
  // the settings record should go without memory.
  const u32 other = New(160);
  env.FakeAt(AddressOf(cr::BinnedArenaAlloc)).Returns(0);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class179Construct), other, 0x4444u), other);
  EXPECT_EQ(g.Read<u32>(other + 112), 0u);
  // The heap's owner word is written although the record is missing, which shows that the
  // constructor didn't give up part-way.
  EXPECT_EQ(g.Read<u32>(heap + 44), other);
}

TEST_F(ManagersTest, Class102LeavesTheSlotsOfTheWorldObjectThatHoldIt) {
  Journal("holder", AddressOf(sr::ListHolderDestroy), 1);
  Journal("base", AddressOf(sr::Class179DestroyMembers), 1);
  const u32 object = New(216), other = New(216), world_object = New(944);
  // Both passes start with the two slots holding `object`. Destroying it clears them, while
  // destroying `other` must leave them, since a slot is cleared only when it holds the object
  // being destroyed.
  for (const u32 o : {object, other}) {
    g.Write<u32>(world_object + 392, object);
    g.Write<u32>(world_object + 396, object);
    g.Write<u32>(ct::kGlobalStateObject, world_object);
    journal.clear();
    env.Call(AddressOf(sr::Class102DestroyMembers), o);
    EXPECT_EQ(g.Read<u32>(o), st::kClass102Vtable);
    const u32 left = o == object ? 0 : object;
    EXPECT_EQ(g.Read<u32>(world_object + 392), left);
    EXPECT_EQ(g.Read<u32>(world_object + 396), left);
    // The holder at +188 goes before the one at +160 and the base last, the reverse of their order
    // in the object.
    EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("holder {:X}", o + 188), fmt::format("holder {:X}", o + 160),
                                                 fmt::format("base {:X}", o)}));
  }
  // Without a world object there are no slots to leave.
  g.Write<u32>(ct::kGlobalStateObject, 0);
  env.Call(AddressOf(sr::Class102DestroyMembers), other);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ManagersTest, Class101BuildsItsHeapsAndNamesTheWorldHeapsInItsOwnHeap) {
  env.PutTitleText(st::kClass101HeapNameFormat, "slot heap %d");
  // Region creation is faked so that its calls can be counted and their arena and size read.
  FakeFunction& region = env.FakeAt(AddressOf(cr::HeapArenaCreateRegion));
  const u32 config = New(128);
  // This size must arrive unchanged as the region size of the first private heap in mode 1.
  g.Write<u32>(config + 100, 0x30000);
  g.Write<u32>(ct::kMemoryConfig, config);
  const u32 world_at = New(6400);
  g.Write<u32>(ct::kCurrentSession, world_at);
  for (const u32 mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    const u32 object = world.Alloc(world.ArenaOf(heap), 944, 16);
    // The fill tells a member set to 0 from one that was not touched: +920 must read 0, while the
    // bytes at +919 and +925 keep 0xAB.
    std::memset(g.Host(object), 0xAB, 944);
    // The fake keeps its calls over all three modes, so each pass counts from here.
    const size_t regions = region.calls().size();
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class101Construct), object, 0x4444u, mode), object);
    EXPECT_EQ(g.Read<u32>(object), st::kClass101Vtable);
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class101GetMode), object), mode);
    EXPECT_EQ(g.Read<u32>(object + 360), 256u);
    // The 28-byte records at +160 and +328 each hold their own address at +12, hence +172 and
    // +340.
    EXPECT_EQ(g.Read<u32>(object + 172), object + 160);
    EXPECT_EQ(g.Read<u32>(object + 340), object + 328);
    EXPECT_EQ(g.Read<u32>(object + 176), guest::app::title::kSecondListTag);
    EXPECT_EQ(g.Read<u32>(object + 344), guest::app::title::kLastListTag);
    EXPECT_EQ(g.Read<u8>(object + 919), 0xABu) << "not written";
    EXPECT_EQ(g.Read<u8>(object + 925), 0xABu) << "not written";
    EXPECT_EQ(g.Read<u16>(object + 920), 0u);
    EXPECT_EQ(g.Read<u32>(object + 880), 0xFFFFFFFFu);
    // Read as 64 bits, this covers the two slots at +392 and +396, the ones a Class102 object
    // leaves when it is destroyed.
    EXPECT_EQ(g.Read<u64>(object + 392), 0u);
    EXPECT_EQ(g.Read<u32>(object + 836), object);
    EXPECT_NE(g.Read<u32>(object + 104), 0u) << "the 60-byte record";
    EXPECT_NE(g.Read<u32>(object + 112), 0u) << "the base's settings record";
    EXPECT_EQ(g.Read<u32>(ct::kGlobalStateObject), object);
    // +4424 and +5048 are the owner words, at +44, of the world's two entries at +4380 and +5004.
    // The table lookups below must return those same two entries.
    EXPECT_EQ(g.Read<u32>(world_at + 4424), object);
    EXPECT_EQ(g.Read<u32>(world_at + 5048), object);
    EXPECT_EQ(TableEntry(heap, kManagerEntryId), world_at + 5004);
    EXPECT_EQ(TableEntry(heap, kSecondManagerEntryId), world_at + 4380);
    // The private heaps are 216 bytes each and lie at +400 and +616. Their names count from 1, so
    // n = 0 gives "slot heap 1".
    for (u32 n = 0; n < 2; ++n) {
      const u32 private_heap = object + 400 + 216 * n;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(private_heap + 8))), fmt::format("slot heap {}", n + 1));
      const u32 arena = g.Read<u32>(private_heap + 40);
      // Mode 1 is the only one of the three that leaves the arena's 0x20 bit clear, and also the
      // only one that creates regions.
      EXPECT_EQ((g.Read<u32>(arena + 16) & 0x20) != 0, mode != 1);
    }
    if (mode == 1) {
      ASSERT_EQ(region.calls().size(), regions + 2);
      EXPECT_EQ(region.calls()[regions].r[0], g.Read<u32>(object + 400 + 40));
      EXPECT_EQ(region.calls()[regions].r[1], 0x30000u);
      EXPECT_EQ(region.calls()[regions + 1].r[0], g.Read<u32>(object + 616 + 40));
    } else {
      EXPECT_EQ(region.calls().size(), regions);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

// The world_at's managers: the old ones dropped by journalled fakes that hand
// out the test heap, managers started by a fake slot 15.
class WorldManagersTest : public ManagersTest {
 protected:
  // The base SetUp runs first because the arena, the heap and the journal used here come from it.
  void SetUp() override {
    ManagersTest::SetUp();
    world_at = New(6400);
    g.Write<u32>(world_at + kWorldManagerArena, world.ArenaOf(heap));
    g.Write<u32>(ct::kCurrentSession, world_at);
    // Both ways of dropping the old managers answer with the test heap, and the new manager is
    // allocated from the heap they return. The journal line tells which of the two was taken.
    env.FakeAt(AddressOf(sr::DestroyGlobalManagers)).Does([this](PPCContext& c, u8*) {
      journal.push_back("destroy");
      c.r3.u64 = heap;
    });
    env.FakeAt(AddressOf(sr::StepSessionManagers)).Does([this](PPCContext& c, u8*) {
      journal.push_back("prepare");
      c.r3.u64 = heap;
    });
    // The answer is read from start_answer at each call, so a test can make later starts fail
    // without installing a new fake.
    start = &env.AddFake("start").Does([this](PPCContext& c, u8*) { c.r3.u64 = start_answer; });
    // Slot 9 deletes a manager and slot 15 starts it, so a manager whose start fails can be taken
    // down through the same vtable.
    env.PutTitleVtable(st::kCineManagerVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x82208DB8, 0, 0, 0, 0, 0, start->address()});
    env.PutTitleText(ct::kIdPairFormat, "%08X-%08X");
  }
  // The key pair lies at +8 and +12. The byte at +29 chooses how the old managers are dropped: 0
  // destroys them, 1 goes through the step that journals "prepare".
  u32 Reference(u32 a, u32 b, u8 kept = 0) {
    const u32 r = New(32);
    g.Write<u32>(r + 8, a);
    g.Write<u32>(r + 12, b);
    g.Write<u8>(r + 29, kept);
    return r;
  }
  u32 world_at = 0;
  FakeFunction* start = nullptr;
  u32 start_answer = 1;
};

TEST_F(WorldManagersTest, AReferenceFindsTheSelectedManagerOfItsKeyOrMakesOne) {
  // An empty key and a null reference must both end before anything is dropped, so that asking for
  // nothing cannot cost the world its current manager.
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::FindOrCreateCineManager), world_at, Reference(0, 0)), 0u);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::CreateCineManager), world_at, 0u), 0u);
  EXPECT_TRUE(journal.empty()) << "nothing dropped for no key";

  const u32 ref = Reference(7, 9);
  // With selector 0 the new manager goes into entry 1. It is not the selected one until the
  // selector is changed below.
  g.Write<u32>(ct::kCineManagerIndex, 0);
  const u32 first = env.Call<u32>(AddressOf(sr::FindOrCreateCineManager), world_at, ref);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(g.Read<u32>(ct::kCineManagers + 4), first);
  EXPECT_EQ(g.Read<u32>(first + 92), 0x02000000u) << "entry 1's category";
  EXPECT_EQ(g.Read<u32>(first + 48), 7u);
  EXPECT_EQ(g.Read<u32>(first + 52), 9u);
  EXPECT_EQ(g.Read<u32>(first + 4), ref);
  // Counted instead of comparing the whole journal, because each construction adds a "managers"
  // line of its own.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "destroy"), 1);
  // Selected: found again without a start.
  g.Write<u32>(ct::kCineManagerIndex, 1);
  // The key 7, 9 now matches the manager in the selected entry, so it is returned as it is and the
  // start count stays at 1.
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::FindOrCreateCineManager), world_at, ref), first);
  EXPECT_EQ(start->calls().size(), 1u);
  // Not selected: a new one, in entry 0, from the kept heap.
  const u32 kept = Reference(7, 9, 1);
  g.Write<u32>(ct::kCineManagerIndex, 0);
  const u32 second = env.Call<u32>(AddressOf(sr::FindOrCreateCineManager), world_at, kept);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "prepare"), 1);
  EXPECT_EQ(start->calls().size(), 2u);

  // A manager whose start fails is deleted and its entry cleared.
  start_answer = 0x100;
  g.Write<u32>(ct::kCineManagerIndex, 1);
  g.Write<u64>(ct::kCineManagers, 0);
  const u32 in_use = InUse();
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::FindOrCreateCineManager), world_at, Reference(1, 2)), 0u);
  EXPECT_EQ(g.Read<u64>(ct::kCineManagers), 0u);
  // The 64 bytes allow for the reference: its 32-byte block is made inside the call above, after
  // in_use was read. A manager that was not freed is meant to exceed this margin.
  EXPECT_LE(InUse(), in_use + 64) << "the manager's block freed";
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(WorldManagersTest, NoMemoryMeansNoManagerAndNoKeyWritten) {
  // The reference comes from the heap, so it has to be made before the allocator is faked to fail.
  const u32 key = env.Alloc(8), ref = Reference(1, 2);
  g.Write<u64>(key, 0x0000000100000002ull);
  env.FakeAt(AddressOf(cr::BinnedArenaAlloc)).Returns(0);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::CreateClass399), world_at, key), 0u);
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::CreateCineManager), world_at, ref), 0u);
  // Two drops with no manager made: the old managers go before the memory for a new one is
  // requested, so a failed allocation does not bring them back.
  EXPECT_EQ(journal, (std::vector<std::string>{"destroy", "destroy"}));
  EXPECT_EQ(g.Read<u32>(ct::kHeldManagerObject), 0u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(WorldManagersTest, Class399IsMadeForAKeyUnderTheGameRoot) {
  // The value only has to reappear as the new object's owner at +4.
  g.Write<u32>(ct::kGameObject, 0x7777);
  const u32 key = env.Alloc(8);
  // The upper half of the 64-bit value is the first key word. The object therefore gets 1 at +48
  // and 2 at +52.
  g.Write<u64>(key, 0x0000000100000002ull);
  const u32 held = env.Call<u32>(AddressOf(sr::CreateClass399), world_at, key);
  ASSERT_NE(held, 0u);
  EXPECT_EQ(g.Read<u32>(held + 4), 0x7777u);
  EXPECT_EQ(g.Read<u32>(held + 48), 1u);
  EXPECT_EQ(g.Read<u32>(held + 52), 2u);
  EXPECT_EQ(g.Read<u32>(ct::kHeldManagerObject), held);
}

TEST_F(WorldManagersTest, NamesComeFromTheMatchingManagerEntryOneFirstOrFromTheKey) {
  // These blocks are not constructed. Just the members that the name lookup needs are filled in:
  // the key at +48, the text at +8 and its length at +44.
  const u32 a = New(kClass363Size), b = New(kClass363Size);
  for (const auto& [m, name] : {std::pair{a, "first"}, std::pair{b, "second"}}) {
    g.Write<u64>(m + 48, 0x0000000300000004ull);
    std::strcpy(reinterpret_cast<char*>(g.Host(m + 8)), name);
    g.Write<u16>(m + 44, static_cast<u16>(std::strlen(name)));
  }
  // Both managers carry the key 3, 4, so the name alone shows which entry was looked at first.
  g.Write<u32>(ct::kCineManagers, a);
  g.Write<u32>(ct::kCineManagers + 4, b);
  const u32 text = env.Alloc(64);
  env.Call(AddressOf(sr::CineReferenceGetName), Reference(3, 4), text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(text))), "second");
  g.Write<u32>(ct::kCineManagers + 4, 0);
  env.Call(AddressOf(sr::CineReferenceGetName), Reference(3, 4), text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(text))), "first");
  // No manager has this key, so the name is made with the pair format: 0xA and 0xB are padded to
  // eight digits each.
  env.Call(AddressOf(sr::CineReferenceGetName), Reference(0xA, 0xB), text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(text))), "0000000A-0000000B");
}

TEST_F(WorldManagersTest, AnObjectWithoutATargetTakesTheWorldPairOfItsKind) {
  // The world's pair at +1304 serves ordinary objects and the one at +1312 serves objects owned by
  // a Class363. Distinct values in all four words show which pair was copied.
  g.Write<u64>(world_at + 1304, 0x0000001100000012ull);
  g.Write<u64>(world_at + 1312, 0x0000002100000022ull);
  FakeFunction& is_cine = env.FakeAt(AddressOf(sr::OwnerIsClass363)).Returns(0);
  const u32 object = New(128), result = env.Alloc(8);
  env.Call(AddressOf(sr::GetObjectWorldKey), result, object);
  EXPECT_EQ(g.Read<u64>(result), 0x0000001100000012ull);
  is_cine.Returns(1);
  env.Call(AddressOf(sr::GetObjectWorldKey), result, object);
  EXPECT_EQ(g.Read<u64>(result), 0x0000002100000022ull);
  const u32 target = env.Alloc(8);
  g.Write<u64>(target, 0x0000003100000032ull);
  // The owner test still answers 1 here. Getting the target's pair and not the one at +1312 shows
  // that a target goes before both defaults.
  FakeFunction& resolve = env.FakeAt(AddressOf(sr::HandleRefResolveTableA)).Returns(target);
  env.Call(AddressOf(sr::GetObjectWorldKey), result, object);
  EXPECT_EQ(g.Read<u64>(result), 0x0000003100000032ull);
  // The target record at +100 is resolved through table A with offset 0.
  ASSERT_EQ(resolve.calls().size(), 1u);
  EXPECT_EQ(resolve.calls()[0].r[0], object + 100);
  EXPECT_EQ(resolve.calls()[0].r[1], 0u);
}

TEST_F(ManagersTest, Class155LoadsVersions3To5AndSkipsTheOthersWhole) {
  // The base load has to answer 1 for the rest of the members to be read.
  env.FakeAt(AddressOf(cr::LoadNameAndFlags)).Does([this](PPCContext& c, u8*) {
    journal.push_back("base");
    c.r3.u64 = 1;
  });
  env.FakeAt(AddressOf(cr::ReadObjectInOwnerHeap)).Does([this](PPCContext&, u8*) { journal.push_back("object"); });
  u32 object = 0;
  env.FakeAt(AddressOf(guest::effects::routine::ReadRawArrayB)).Does([&](PPCContext& c, u8*) {
    journal.push_back(fmt::format("handles +{}", c.r3.u32 - object));
  });
  const u32 member_vtable = env.Alloc(64);
  // The member load sits in slot 5, the word at +20. The fake has to consume the member's nested
  // chunk, or the words behind it would be read from the wrong place.
  g.Write<u32>(member_vtable + 20, env.AddFake().Does([&](PPCContext& c, u8*) {
    const u32 member = c.r3.u32, stream = c.r4.u32, in_heap = c.r5.u32;
    journal.push_back(fmt::format("member +{} {}", member - object, in_heap == heap ? "heap" : "?"));
    // The skip routine takes the address of a word that holds the stream, not the stream itself,
    // hence this one-word holder.
    const u32 holder = env.Alloc(4);
    g.Write<u32>(holder, stream);
    env.Call(AddressOf(script::routine::SkipVersionedChunk), holder);
  }).address());
  struct Case {
    u32 version, result, at176, at180;
  };
  // A member newer than the chunk keeps its constructor default. Version 3 leaves +176 at
  // 0xFFFFFFFF and +180 at 0, version 4 brings the first, and version 5 brings both. Versions 2
  // and 6 lie just outside the accepted range and leave everything alone.
  const Case cases[] = {{2, 0, 0xFFFFFFFF, 0}, {3, 1, 0xFFFFFFFF, 0}, {4, 1, 0x176, 0}, {5, 1, 0x176, 0x180}, {6, 0, 0xFFFFFFFF, 0}};
  script::testing::Writer w;
  w.Header();
  for (const Case& c : cases) {
    const size_t chunk = w.Begin(c.version);
    w.Byte(0);  // +184
    // One nested chunk for each embedded member, read in the order +88, +116, +144, +208.
    for (int m = 0; m < 4; ++m) {
      const size_t inner = w.Begin(1);
      w.Word(0x12345678);
      w.End(inner);
    }
    // Stored by each accepted version. It replaces the constructor's 4 at +188.
    w.Word(0x188);
    if (c.version >= 4) w.Word(0x176);
    if (c.version >= 5) w.Word(0x180);
    w.End(chunk);
  }
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  ASSERT_NE(stream, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    journal.clear();
    // A new object for each chunk, so that the defaults are checked from a fresh state and not
    // from what the last version left.
    object = world.Alloc(world.ArenaOf(heap), 352, 16);
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class155Construct), object, 0x4444u), object);
    EXPECT_EQ(g.Read<u32>(object + 100), object + 88);
    EXPECT_EQ(g.Read<u32>(object + 104), st::kClass155HolderA);
    EXPECT_EQ(g.Read<u32>(object + 160), st::kClass155HolderC);
    EXPECT_EQ(g.Read<u8>(object + 184), 1u);
    EXPECT_EQ(g.Read<u32>(object + 188), 4u);
    EXPECT_EQ(g.Read<u32>(object + 212), object) << "the embedded object's owner";
    // This must come after the constructor, which sets up the embedded members itself, and before
    // the load that calls them.
    for (const u32 at : {88u, 116u, 144u, 208u}) g.Write<u32>(object + at, member_vtable);
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class155Load), object, stream, heap), c.result);
    EXPECT_EQ(g.Read<u32>(object + 176), c.at176);
    EXPECT_EQ(g.Read<u32>(object + 180), c.at180);
    if (c.result) {
      EXPECT_EQ(journal, (std::vector<std::string>{"base", "member +88 heap", "member +116 heap", "member +144 heap", "member +208 heap",
                                                   "object", "handles +172"}));
      EXPECT_EQ(g.Read<u8>(object + 184), 0u);
      EXPECT_EQ(g.Read<u32>(object + 188), 0x188u);
    } else {
      // Not even the base load ran: the version is checked before anything is read into the
      // object.
      EXPECT_TRUE(journal.empty());
      EXPECT_EQ(g.Read<u32>(object + 188), 4u);
    }
  }
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu) << "every chunk was consumed whole";
  EXPECT_TRUE(env.traps().empty());
}

// Counted arrays in the binned heap.
using CountedArraysTest = script::testing::ManagedObjectsTest;

TEST_F(CountedArraysTest, CopiesKeepAnEqualBlockAndGiveANewOneAPlainCount) {
  struct Kind {
    u32 routine, size;
  };
  for (const Kind k : {Kind{AddressOf(sr::PointerArrayAssign), 4}, Kind{AddressOf(sr::Array24Assign), 24},
                       Kind{AddressOf(sr::Array56Assign), 56}}) {
    SCOPED_TRACE(k.size);
    // The count word comes first in the block, and the returned address is that of the first
    // element, 4 bytes in. Flag bits share the count's word.
    const auto make = [&](u32 count, u32 flags, u8 fill) {
      const u32 block = world.Alloc(world.ArenaOf(heap), 4 + count * k.size);
      g.Write<u32>(block, count | flags);
      std::memset(g.Host(block + 4), fill, count * k.size);
      return block + 4;
    };
    const u32 members = New(16), dst = members, src = members + 4;
    // Equal counts: in place, the flag bits stay.
    g.Write<u32>(dst, make(2, 0x80000000, 0x11));
    g.Write<u32>(src, make(2, 0x40000000, 0x22));
    const u32 kept = g.Read<u32>(dst);
    EXPECT_EQ(env.Call<u32>(k.routine, dst, src), dst);
    EXPECT_EQ(g.Read<u32>(dst), kept);
    // The destination keeps its own flag, 0x80000000, and does not take over the source's
    // 0x40000000.
    EXPECT_EQ(g.Read<u32>(kept - 4), 0x80000002u);
    // The last payload byte shows that the copy covers full elements: for size 24 and two elements
    // it is byte 47.
    EXPECT_EQ(g.Read<u8>(kept + 2 * k.size - 1), 0x22u);
    // A different count: a new array without flag bits.
    g.Write<u32>(src, make(3, 0xC0000000, 0x33));
    env.Call(k.routine, dst, src);
    const u32 fresh = g.Read<u32>(dst);
    ASSERT_NE(fresh, 0u);
    EXPECT_NE(fresh, g.Read<u32>(src));
    // The source's count word was 0xC0000003, and the new block holds plain 3. Copying the word as
    // it is would carry flags over to a block they were not set for.
    EXPECT_EQ(g.Read<u32>(fresh - 4), 3u);
    EXPECT_EQ(g.Read<u8>(fresh + 3 * k.size - 1), 0x33u);
    // No room: the destination is left empty.
    g.Write<u32>(src, make(5, 0, 0x44));
    env.FakeAt(AddressOf(cr::BinnedArenaAlloc)).Returns(0);
    env.Call(k.routine, dst, src);
    // The three-element array is not kept when its replacement can't be allocated, so the old
    // contents are lost in that case.
    EXPECT_EQ(g.Read<u32>(dst), 0u);
    // The real allocator has to be back before the next kind runs, or its copies would fail as
    // well.
    env.RestoreLinked(AddressOf(cr::BinnedArenaAlloc));
    // An empty source frees the destination.
    g.Write<u32>(dst, make(1, 0, 0x55));
    g.Write<u32>(src, 0);
    const u32 in_use = InUse();
    env.Call(k.routine, dst, src);
    EXPECT_EQ(g.Read<u32>(dst), 0u);
    EXPECT_LT(InUse(), in_use);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(CountedArraysTest, AListOfPointerArraysIsResizedByCopiesAndTheDefault) {
  const u32 list = New(8);
  const auto words = [&](std::vector<u32> w) { return Array(w); };
  // A list of five counted arrays of different contents, so that each row can be recognised after
  // a resize.
  g.Write<u32>(list, Array({words({1}), words({2, 2}), words({3}), words({4}), words({5})}));
  const u32 fallback = New(8);
  g.Write<u32>(fallback, words({9, 9, 9}));
  const u32 resized = AddressOf(sr::PointerArrayAssignResized);
  // The same count: nothing changes.
  const u32 before = g.Read<u32>(list);
  EXPECT_EQ(env.Call<u32>(resized, list, 5u, fallback), 1u);
  // The list's address is unchanged, so the early return for an equal count neither allocates nor
  // copies.
  EXPECT_EQ(g.Read<u32>(list), before);
  // Shrink 5 -> 2: copies of elements 0 and 1.
  const u32 in_use = InUse();
  EXPECT_EQ(env.Call<u32>(resized, list, 2u, fallback), 1u);
  std::vector<u32> rows = Elements(g.Read<u32>(list));
  ASSERT_EQ(rows.size(), 2u);
  // The rows are compared by content. A resize copies the inner arrays and does not move their
  // pointers, which is why the old ones can be released.
  EXPECT_EQ(Elements(rows[0]), (std::vector<u32>{1}));
  EXPECT_EQ(Elements(rows[1]), (std::vector<u32>{2, 2}));
  EXPECT_LT(InUse(), in_use) << "the old list and its five arrays released";
  // Grow 2 -> 4: elements 2 and 3 copy the default.
  EXPECT_EQ(env.Call<u32>(resized, list, 4u, fallback), 1u);
  rows = Elements(g.Read<u32>(list));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Elements(rows[1]), (std::vector<u32>{2, 2}));
  EXPECT_EQ(Elements(rows[2]), (std::vector<u32>{9, 9, 9}));
  EXPECT_EQ(Elements(rows[3]), (std::vector<u32>{9, 9, 9}));
  EXPECT_NE(rows[2], g.Read<u32>(fallback)) << "copies, not the default's array";
  // No room for the new list: 0, the old one kept.
  const u32 old = g.Read<u32>(list);
  env.FakeAt(AddressOf(cr::BinnedArenaAlloc)).Returns(0);
  // Unlike the plain assign above, a failed resize leaves the destination as it was and reports it
  // with 0.
  EXPECT_EQ(env.Call<u32>(resized, list, 6u, fallback), 0u);
  EXPECT_EQ(g.Read<u32>(list), old);
  env.RestoreLinked(AddressOf(cr::BinnedArenaAlloc));
  // Resizing to 0 releases everything.
  EXPECT_EQ(env.Call<u32>(resized, list, 0u, fallback), 1u);
  // An empty list is a 0 pointer, not a block with a count of 0.
  EXPECT_EQ(g.Read<u32>(list), 0u);
  EXPECT_TRUE(env.traps().empty());
}

// The setting node over a world of three player entries, with the pads'
// and the targets' routines journalled.
class SettingNodeTest : public script::testing::WorldEntriesTest {
 protected:
  void SetUp() override {
    WorldEntriesTest::SetUp();
    MakeWorld(3, 64);
    entry_vtable = env.Alloc(64);
    // Mode 6 ends in slot 2 of the chosen entry, the word at +8, so the journal line gives the
    // index that was picked.
    g.Write<u32>(entry_vtable + 8, env.AddFake().Does([this](PPCContext& c, u8*) { Note("slot2", c.r3.u32); }).address());
    for (const u32 e : entries) g.Write<u32>(e, entry_vtable);
    env.FakeAt(AddressOf(sr::ElementRefEvaluate)).Does([this](PPCContext& c, u8*) {
      // Logs the output word before filling it, which shows that the caller passes a cleared one.
      // The 0x10005 written back must then turn up in the apply call.
      journal.push_back(fmt::format("evaluate +{} {}", c.r3.u32 - node, g.Read<u64>(c.r4.u32)));
      g.Write<u32>(c.r4.u32, 0x10005);
    });
    env.FakeAt(AddressOf(sr::ApplyFloatToHandleSlot)).Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("apply {} {:X} {}", Entry(c.r3.u32), g.Read<u32>(c.r4.u32), c.f[1]));
    });
    env.FakeAt(AddressOf(sr::GetCurrentSlotEntry)).Does([this](PPCContext& c, u8*) {
      Note("pad of", c.r3.u32);
      // The detour through s64 sign-extends the value, so a pad of -1 fills the whole register and
      // is still negative when read as a signed number.
      c.r3.u64 = static_cast<u64>(static_cast<s64>(pad));
    });
    env.FakeAt(AddressOf(guest::platform::routine::StopPadVibration)).Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("stop {}", c.r3.s32));
    });
    env.FakeAt(AddressOf(sr::SetTimeStep)).Does([this](PPCContext& c, u8*) { journal.push_back(fmt::format("amount {}", c.f[1])); });
    node = New(40);
    // The node's own address with bit 0 set means that no index element is attached.
    g.Write<u32>(node + 12, node | 1);
  }
  void Note(const char* what, u32 e) { journal.push_back(fmt::format("{} {}", what, Entry(e))); }
  void Set(u32 mode, double amount) {
    g.Write<u32>(node + 8, mode);
    env.Call(AddressOf(sr::Class436SetValue), node, amount);
  }
  // Controller states are 2116 bytes apart, and the enable byte lies at +2080 of each.
  u8 Enabled(u32 p) { return g.Read<u8>(ct::kControllerStates + 2116 * p + 2080); }
  u32 node = 0, entry_vtable = 0;
  s32 pad = 2;
};

TEST_F(SettingNodeTest, TheIndexElementOrTheCurrentIndexChoosesTheEntry) {
  FakeFunction& index = env.AddFake("index");
  const u32 element = New(16), vtable = env.Alloc(64);
  // The index is asked for through slot 13, the word at +52, and comes back as a float.
  g.Write<u32>(vtable + 52, index.address());
  g.Write<u32>(element, vtable);
  struct Case {
    u32 element;
    double value;
    u32 filter;
    std::vector<std::string> calls;
  };
  // The float is truncated toward zero and then checked against the three entries. 2.9 picks 2 and
  // -0.5 picks 0, while -1.0 and 3.0 pick none. A NaN converts to 0x80000000, which is also out of
  // range.
  const std::vector<Case> cases = {
      {0, 0, 0, {"slot2 1"}},           // no element: the current index
      {1, 0, 0, {"slot2 1"}},           // a tagged word holds no element
      {element, 2.9, 0, {"slot2 2"}},   // truncated toward zero
      {element, -0.5, 0, {"slot2 0"}},
      {element, -1.0, 0, {}},
      {element, 3.0, 0, {}},            // past the list
      {element, std::nan(""), 0, {}},  // 0x80000000
      {element, 2.9, 1, {"slot2 1"}},   // the filter bit: the element is not asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    journal.clear();
    g.Write<u32>(node + 12, c.element);
    g.Write<u32>(ct::kNetModeWord, c.filter);
    index.ReturnsFloat(c.value);
    const size_t asked = index.calls().size();
    Set(6, 1.0);
    EXPECT_EQ(journal, c.calls);
    // element > 1 leaves out both the 0 and the tagged word. A real element is asked exactly once,
    // and not at all when the filter bit is set.
    EXPECT_EQ(index.calls().size(), asked + (c.element > 1 && c.filter == 0 ? 1 : 0));
  }
  // Without a world object nothing is written.
  g.Write<u32>(ct::kCurrentSession, 0);
  journal.clear();
  Set(6, 1.0);
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(SettingNodeTest, EachModeWritesItsTarget) {
  Set(0, 0.75);
  // The handle is evaluated from the node's +16 first, and the result goes to entry 1, the current
  // index, together with the amount.
  EXPECT_EQ(journal, (std::vector<std::string>{"evaluate +16 0", "apply 1 10005 0.75"}));
  journal.clear();
  Set(8, 0.25);
  EXPECT_EQ(journal, (std::vector<std::string>{"amount 0.25"}));
  journal.clear();
  Set(9, 0.1);
  // The amount is passed as a double and stored as a float, so it is compared with 0.1f; the
  // double 0.1 would not be equal.
  EXPECT_EQ(g.Read<float>(guest::script::save::title::kSettingsLevel), 0.1f);
  Set(3, 1.0);
  Set(11, 1.0);
  EXPECT_TRUE(journal.empty()) << "modes outside the table write nothing";

  // Mode 4: the entry's pad; the off amount disables and stops it.
  for (u32 p = 0; p < 4; ++p) g.Write<u8>(ct::kControllerStates + 2116 * p + 2080, 1);
  Set(4, 0.0);
  EXPECT_EQ(journal, (std::vector<std::string>{"pad of 1", "pad of 1", "stop 2"}));
  EXPECT_EQ(Enabled(2), 0u);
  EXPECT_EQ(Enabled(1), 1u);
  journal.clear();
  // The same pad was just switched off, so reading 1 afterwards means the call enabled it again.
  // Nothing compares equal to NaN, so it can't match the off amount and no stop follows.
  Set(4, std::nan(""));
  EXPECT_EQ(journal, (std::vector<std::string>{"pad of 1", "pad of 1"})) << "NaN is not the off amount";
  EXPECT_EQ(Enabled(2), 1u);
  journal.clear();
  pad = -1;
  Set(4, 0.0);
  // A negative pad ends the call after the first question. Going on would index the controller
  // states in front of the array.
  EXPECT_EQ(journal, (std::vector<std::string>{"pad of 1"})) << "no pad: nothing";

  // Mode 10: all four pads, stopped in pad order for the off amount.
  journal.clear();
  Set(10, 0.0);
  EXPECT_EQ(journal, (std::vector<std::string>{"stop 0", "stop 1", "stop 2", "stop 3"}));
  for (u32 p = 0; p < 4; ++p) EXPECT_EQ(Enabled(p), 0u);
  journal.clear();
  Set(10, 0.5);
  // An amount other than the off one sets the four enable bytes back to 1 without stopping a pad.
  EXPECT_TRUE(journal.empty());
  for (u32 p = 0; p < 4; ++p) EXPECT_EQ(Enabled(p), 1u);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::flow
