// The game session's constructor over the core runtime's real heaps and
// pools, on a synthetic configuration record.
#include "guest/app/tests/app_fixture.h"
#include "guest/core/testing/heap_world.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

// Guest address of the id look-up, called directly by Entry. It takes a heap, the address of a
// two-word id and the address that receives the entry found.
constexpr u32 kFindTableEntryById = 0x820927D8;

// Fixture that runs the real constructor on real heaps. The base constructor, the script part, the
// managers, one type getter and the child search are faked, so their arguments can be checked and
// their results chosen.
class SessionConstructorTest : public AppTest {
 protected:
  void SetUp() override {
    const char* sub_names[] = {"SubA", "SubB", "SubC", "SubD", "SubE"};
    for (u32 h = 0; h < 5; ++h) env.PutTitleText(title::kSubHeapNames[h], sub_names[h]);
    const char* pool_names[] = {"PoolA", "PoolB", "PoolC", "PoolD"};
    for (u32 k = 0; k < 4; ++k) env.PutTitleText(title::kPoolNames[k], pool_names[k]);
    env.PutTitleText(guest::core::title::kEmptyText, "");
    // The %d receives the slot number, so the two heaps made with this format are named "first 0"
    // and "first 1".
    env.PutTitleText(title::kSlotHeapFormat[0], "first %d");
    env.PutTitleText(title::kSlotHeapFormat[1], "second %d");
    env.PutTitleText(title::kSlotHeapFormat[2], "third %d");
    env.PutTitleText(guest::app::title::kSessionNameFormat, "Session");
    name_slot = &env.AddFake("slot 13");

    config = Zeroed(128);
    // Words of the record that kSizes does not list stay 0, which is why the first three pools are
    // expected to have size 0.
    for (const auto& [offset, size] : kSizes) g.Write<u32>(config + offset, size);
    g.Write<u32>(guest::core::title::kMemoryConfig, config);

    // The heap that holds the session.
    holder = world.NewLinearHeap(0x10000, 0, "holder");
    // The session has to lie inside a real heap: sub-heaps 0 and 1 are later looked up in the id
    // table of this holder, and the managers' creators receive the heap found from the session's
    // address.
    session = world.Alloc(world.ArenaOf(holder), sizeof(GameSession), 16);
    ASSERT_NE(session, 0u);

    // The fake leaves 3 in the word at +88, and the test expects 2 after construction: bit 0 is
    // gone and bit 1 is still set. Without this write the word would start at 0 and show nothing.
    base_construct = &Track(AddressOf(guest::effects::routine::SessionBaseConstruct), "base", 0, [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<u32>(c.r3.u32 + 88, 0x3);
    });
    script = &Track(AddressOf(guest::script::routine::SessionSaveContextConstruct), "script");
    // Faked so that the first test builds no managers; the second test puts the real routine back.
    Track(AddressOf(guest::core::routine::CreateManagers), "global table");
    Track(AddressOf(guest::script::routine::Class357GetType), "type", 0x999);
    // The object the child search returns. The constructor is expected to set its byte at +8 to 1.
    found = Zeroed(16);
    visit = &Track(AddressOf(guest::core::routine::FindChildForType), "visit", found);
  }

  u32 SubHeap(u32 h) const { return session + offsetof(GameSession, sub_heaps) + h * sizeof(core::LinearHeap); }
  // The slot heaps lie family by family with two slots each, so family 2, slot 1 is at index 5,
  // the last of the six.
  u32 SlotHeap(u32 family, u32 slot) const {
    return session + offsetof(GameSession, slot_heaps) + (2 * family + slot) * sizeof(core::LinearHeap);
  }
  u32 Pool(u32 k) const { return session + offsetof(GameSession, pools) + k * sizeof(objects::MemoryPool); }
  const core::HeapArena& ArenaOf(u32 heap) { return g.At<core::HeapArena>(g.At<core::Heap>(heap).arena); }
  std::string NameOf(u32 heap) { return g.At<core::Heap>(heap).name; }
  // The entry under an id in a heap's id table, or 0.
  u32 Entry(u32 heap, u32 first, u32 second) {
    // One block serves both ways: the id goes into its first 8 bytes, and the look-up writes the
    // entry it finds at +8.
    const u32 id = Zeroed(16);
    g.Write<u32>(id, first);
    g.Write<u32>(id + 4, second);
    // The look-up answers in the low byte of its result; the word at +8 is read only when that
    // byte is not 0.
    return env.Call<u32>(kFindTableEntryById, heap, id, id + 8) & 0xFF ? g.Read<u32>(id + 8) : 0;
  }

  // Pairs of an offset in the configuration record and the size stored there. The words at +12,
  // +20, +24, +28 and +36 come back as the sizes of the five sub-heaps, and the one at +104 as the
  // size of the last pool.
  static constexpr std::pair<u32, u32> kSizes[] = {{8, 0x10000}, {12, 0x8000},  {20, 0x4000}, {24, 0x20000},
                                                   {28, 0x6000}, {36, 0x3000}, {104, 0x2000}};
  core::testing::HeapWorld world{env};
  u32 config = 0;
  u32 holder = 0;
  u32 session = 0;
  u32 found = 0;
  FakeFunction* name_slot = nullptr;
  FakeFunction* base_construct = nullptr;
  FakeFunction* script = nullptr;
  FakeFunction* visit = nullptr;
};

TEST_F(SessionConstructorTest, BuildsTheListsHeapsPoolsAndIds) {
  // The session's own table, whose slot 13 is a fake.
  env.PutTitleVtable(guest::app::title::kSessionVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, name_slot->address()});
  env.Call(AddressOf(guest::app::routine::ConstructGameSession), session, 0x4321u);
  const GameSession& s = g.At<GameSession>(session);

  EXPECT_EQ(base_construct->calls()[0].r[1], 0x4321u);
  EXPECT_EQ(s.vtable, guest::app::title::kSessionVtable);
  for (u32 i = 0; i < kSessionListCount; ++i) {
    const TypedObjectList& list = s.lists[i];
    const u32 own = session + offsetof(GameSession, lists) + i * sizeof(TypedObjectList);
    ASSERT_EQ(list.vtable, guest::app::title::kListVtable) << i;
    ASSERT_EQ(list.owner, session) << i;
    // The head of a new list's ring points at the list itself, so the expected address is computed
    // for each element of the array.
    ASSERT_EQ(list.ring_head, own) << i;
    ASSERT_EQ(list.word8 + list.word20 + list.word24, 0u) << i;
  }
  EXPECT_EQ(s.lists[0].element_tag, guest::app::title::kFirstListTag);
  EXPECT_EQ(s.lists[1].element_tag, guest::app::title::kSecondListTag);
  EXPECT_EQ(s.lists[42].element_tag, guest::app::title::kLastListTag);

  // Five sub-heaps sized from the record, with their flags and names.
  const u32 sizes[] = {0x8000, 0x4000, 0x20000, 0x6000, 0x3000};
  // Only the bits under the mask 0x6 are compared; an arena may carry other flags as well.
  const u32 flags[] = {2, 4, 0, 2, 4};
  const char* names[] = {"SubA", "SubB", "SubC", "SubD", "SubE"};
  for (u32 h = 0; h < 5; ++h) {
    SCOPED_TRACE(h);
    EXPECT_EQ(ArenaOf(SubHeap(h)).size, sizes[h]);
    EXPECT_NE(ArenaOf(SubHeap(h)).base, 0u);
    EXPECT_EQ(ArenaOf(SubHeap(h)).flags & 0x6, flags[h]);
    EXPECT_EQ(NameOf(SubHeap(h)), names[h]);
  }
  // Six slot heaps over the two halves of their parents (sub-heaps 2-4).
  const char* family_names[] = {"first ", "second ", "third "};
  for (u32 family = 0; family < 3; ++family) {
    // Family 0 divides sub-heap 2, family 1 sub-heap 3 and family 2 sub-heap 4.
    const core::HeapArena& parent = ArenaOf(SubHeap(2 + family));
    for (u32 slot = 0; slot < 2; ++slot) {
      SCOPED_TRACE(family * 2 + slot);
      const core::HeapArena& arena = ArenaOf(SlotHeap(family, slot));
      // For family 1 the parent has 0x6000 bytes, so each slot heap gets 0x3000 and slot 1 begins
      // at the parent's base plus 0x3000.
      EXPECT_EQ(arena.base, parent.base + slot * (parent.size / 2));
      EXPECT_EQ(arena.size, parent.size / 2);
      EXPECT_NE(arena.flags & core::kArenaExternalMemory, 0u);
      // These are the same flag bits that the parents carry: 0, 2 and 4 for sub-heaps 2, 3 and 4.
      EXPECT_EQ(arena.flags & 0x6, family == 0 ? 0u : family == 1 ? 0x2u : 0x4u);
      EXPECT_EQ(NameOf(SlotHeap(family, slot)), family_names[family] + std::to_string(slot));
    }
  }
  // Four pools; only the last is sized.
  for (u32 k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ArenaOf(Pool(k)).size, k == 3 ? 0x2000u : 0u);
  }
  EXPECT_EQ(g.At<core::Heap>(SubHeap(0)).root, session);
  EXPECT_EQ(g.At<core::Heap>(SubHeap(1)).root, session);
  EXPECT_EQ(g.At<core::Heap>(Pool(3)).root, session);

  // The heap ids, found again through the id tables.
  EXPECT_EQ(Entry(holder, 0x722B2D81, 0xF9A1E8B1), SubHeap(0));
  EXPECT_EQ(Entry(holder, 0x722B2D91, 0xFAA1E8B1), SubHeap(1));
  // These two ids are the ones used with the holder, with the four bytes of each word in reverse
  // order.
  EXPECT_EQ(Entry(SubHeap(2), 0x812D2B72, 0xB1E8A1F9), SubHeap(3));
  EXPECT_EQ(Entry(SubHeap(2), 0x912D2B72, 0xB1E8A1FA), SubHeap(4));
  for (u32 slot = 0; slot < 2; ++slot) {
    // The same two ids work in each slot heap of family 0, but lead to the heaps of the other
    // families with the same slot number. A mix-up of the two slots would show here.
    EXPECT_EQ(Entry(SlotHeap(0, slot), 0x812D2B72, 0xB1E8A1F9), SlotHeap(1, slot));
    EXPECT_EQ(Entry(SlotHeap(0, slot), 0x912D2B72, 0xB1E8A1FA), SlotHeap(2, slot));
  }

  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentSession), session);
  EXPECT_EQ(s.self, session);
  EXPECT_EQ(script->calls()[0].r[0], session + 6272);
  EXPECT_EQ(script->calls()[0].r[1], session);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(session + 8)), "Session");
  // Slot 13 is reached through the session's own table, so the constructor must have stored that
  // table before it makes this call.
  ASSERT_EQ(name_slot->calls().size(), 1u);
  EXPECT_EQ(name_slot->calls()[0].r[0], session);
  EXPECT_EQ(s.first_key, (WorldKey{1, 1}));
  EXPECT_EQ(s.word88, 0x2u);
  EXPECT_TRUE(s.pending_key.IsZero());
  EXPECT_EQ(visit->calls()[0].r[1], 0x999u);
  EXPECT_EQ(g.Read<u8>(found + 8), 1);
}

// The session makes the flagged managers of the registry. The four manager
// companions whose tables are not known (Class11, Class39, Class784 and
// Class143, flagged by their element classes) make none: the child array
// keeps a place for each of the six classes, the managers made first,
// sorted by their classes' sort texts, then four 0s; nothing is called
// through address 0.
TEST_F(SessionConstructorTest, TheChildArrayKeepsAPlaceForEveryClassTakenTheManagersMadeFirst) {
  // Puts the real routine back in place of the fixture's fake, since this test is about the
  // managers it makes.
  env.RestoreLinked(AddressOf(guest::core::routine::CreateManagers));
  env.PutTitleVtable(guest::app::title::kSessionVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, name_slot->address()});
  const u32 aux = env.Call<u32>(AddressOf(guest::core::routine::CoreAuxGetType));
  // A flagged manager class that makes objects: its creator builds a manager
  // whose slot 0 answers the class.
  struct Made {
    u32 type = 0;
    FakeFunction* creator = nullptr;
  };
  // Registers a class that can be made. The table needs the fake getter's address first, but the
  // type that getter must return exists only after RegisterType, so its answer is set last.
  const auto made_class = [&](u32 id, const char* sort, u32 vtable) {
    Made m;
    FakeFunction& type_of = env.AddFake(std::string("type of ") + sort);
    // The table address is captured by value because the creator runs long after made_class has
    // returned.
    m.creator = &env.AddFake(std::string("create ") + sort).Does([this, vtable](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 manager = env.Alloc(16);
      guest.Write<u32>(manager, vtable);
      c.r3.u64 = manager;
    });
    env.PutTitleVtable(vtable, {type_of.address()});
    m.type = env.Call<u32>(AddressOf(guest::core::routine::RegisterType), 0u, env.AddText(sort), id, aux,
                           m.creator->address(), 0u, 0u, core::kTypeManagerFlag);
    type_of.Returns(m.type);
    return m;
  };
  // "B" is registered before "A" and has the lower id, so neither order would put "A" first; only
  // sorting by text does.
  const Made second = made_class(7001, "B", 0x82007180);
  // The companions' getters (Class11, Class39, Class784, Class143).
  for (const u32 getter : {0x8210C860u, 0x8210CAC0u, 0x8210D1C0u, AddressOf(guest::script::routine::Class143GetType)}) {
    const u32 type = env.Call<u32>(getter);
    ASSERT_NE(type, 0u);
    // Confirms that the four classes without a usable creator are flagged too. With the two made
    // here, that gives the six places expected below.
    ASSERT_EQ(g.At<core::TypeDescriptor>(type).flags & core::kTypeManagerFlag, core::kTypeManagerFlag) << std::hex << getter;
  }
  const Made first = made_class(7002, "A", 0x820071A0);

  env.Call(AddressOf(guest::app::routine::ConstructGameSession), session, 0x4321u);

  const u32 children = g.Read<u32>(session + core::kContainerChildrenOffset);
  ASSERT_EQ(CountedArrayCount(g, children), 6u);
  // Two reads after the array address: the array entry gives the manager, and the manager's first
  // word gives its table, which tells the two classes apart.
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(children)), 0x820071A0u);  // "A" before "B"
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(children + 4)), 0x82007180u);
  for (u32 i = 2; i < 6; ++i) EXPECT_EQ(g.Read<u32>(children + 4 * i), 0u) << i;
  const u32 heap = env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), session);
  for (const Made* m : {&first, &second}) {
    ASSERT_EQ(m->creator->calls().size(), 1u);
    // Each creator is called once, with the heap that contains the session and then the session
    // itself.
    EXPECT_EQ(m->creator->calls()[0].r[0], heap);
    EXPECT_EQ(m->creator->calls()[0].r[1], session);
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::app
