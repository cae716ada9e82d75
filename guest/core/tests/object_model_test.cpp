/*
 * Calls guest routines by address inside a test environment and checks what they return and what
 * they leave in guest memory. The base fixture fills in the title's texts and vtables, builds a
 * heap and supplies fake virtual methods that record their calls, so a test can tell which object
 * was cloned or deleted and in what order. Tests set up object fields, type records or handle
 * slots directly and then let the routines work on them. The derived fixture adds one bit stream
 * over a small buffer. Writers and readers share its cursor, so a test sets the cursor back to 0
 * between writing and reading.
 */
#include <bit>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {
namespace {

using testing::HeapTest;

// An object takes its class from the vtable address in its first word. These addresses hold
// nothing until SetUp fills them, so a test can turn plain memory into an object by storing one of
// them.
constexpr u32 kThingVtable = 0x82007000;
constexpr u32 kOtherVtable = 0x82007100;  // a root object that is no managed object

// Managed objects of a test class (a SharedBase) in a binned heap, with
// recording fakes for clone, copy and name-changed and a deleting destructor
// that runs the base destructor and frees the block.
class ObjectModelTest : public HeapTest {
 protected:
  void SetUp() override {
    env.RestoreLinked(AddressOf(guest::core::routine::SharedBaseDynamicCast));
    // names and texts are parallel arrays and the loop below runs over the size of texts. A text
    // added without a name at the same index would read past the end of names.
    const char* names[] = {"root", "core", "shared", "aux", "classb", "c170", "classc", "c172", "c239", "classa",
                           "lang"};
    const u32 texts[] = {guest::core::title::kRootObjectSort, guest::core::title::kCoreObjectSort, guest::core::title::kSharedBaseSort,
                         guest::core::title::kCoreAuxSort, guest::core::title::kCoreClassBSort, guest::core::title::kClass170Sort,
                         guest::core::title::kCoreClassCSort, guest::core::title::kClass172Name, guest::core::title::kClass239Sort,
                         guest::core::title::kCoreClassASort, guest::core::title::kLanguageTableSort};
    // A text whose address nothing gives is no text: nothing to write.
    for (size_t i = 0; i < std::size(texts); ++i) {
      if (texts[i] != kNoText) env.PutTitleText(texts[i], names[i]);
    }
    heap = world.NewBinnedHeap(0x40000);
    // The clone arrives with the source in r3, the heap in r4 and the new owner in r5. The 40
    // copied bytes run from +8 up to +48, where id_a begins. The copy therefore shares the
    // source's name but keeps the vtable, owner and ids that NewThing gave it.
    clone.Does([this](PPCContext& ctx, u8*) {
      const u32 source = ctx.r3.u32;
      const u32 copy = NewThing(ctx.r5.u32, ctx.r4.u32);
      std::memcpy(env.base() + copy + 8, env.base() + source + 8, 40);
      ctx.r3.u64 = copy;
    });
    // The object is recorded before its destructor runs, so the list gives the order in which
    // deletions began. Bit 0 of r4 asks for the block to be freed as well. Without that bit the
    // object is destroyed in place and its memory stays allocated.
    destroy.Does([this](PPCContext& ctx, u8*) {
      const u32 object = ctx.r3.u32;
      const u32 flags = ctx.r4.u32;
      deleted.push_back(object);
      env.Call(AddressOf(guest::core::routine::ManagedObjectDestroy), object);
      if (flags & 1) env.Call(AddressOf(guest::objects::routine::ObjectFree), object);
      ctx.r3.u64 = object;
    });
    // A creator takes the heap first and the owner second, the reverse of NewThing's parameters. A
    // heap of 0 falls back to the fixture's heap.
    creator.Does([this](PPCContext& ctx, u8*) { ctx.r3.u64 = NewThing(ctx.r4.u32, ctx.r3.u32); });
    // The class is looked up at each call, not when the object is made. A test that sets
    // thing_type midway therefore changes the class of every object using this vtable, including
    // those already built.
    object_type.Does([this](PPCContext& ctx, u8*) {
      ctx.r3.u64 = thing_type != 0 ? thing_type : env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
    });
    // The position in the list is the vtable slot: 0 gives the object's type, 1 clones, 9 is the
    // deleting destructor, 12 copies and 13 reports a changed name. Adding or dropping a zero
    // shifts all later entries to other slots.
    env.PutTitleVtable(kThingVtable, {object_type.address(), clone.address(), 0, 0, 0, 0, 0, 0, 0,
                                      destroy.address(), 0, 0, copy.address(), name_changed.address()});
    env.PutTitleVtable(kOtherVtable, {AddressOf(guest::core::routine::RootObjectObjectType)});
    env.PutTitleVtable(guest::core::title::kCoreAuxVtable, {AddressOf(guest::core::routine::CoreAuxObjectType)});
    env.PutTitleVtable(guest::core::title::kRootVtable, {AddressOf(guest::core::routine::RootObjectObjectType)});
    // The same layout as the test objects' table as far as it is shared: type in slot 0, deleting
    // destructor in slot 9. Slot 11 visits members and slot 16 is the sweep consent fake.
    env.PutTitleVtable(guest::core::title::kClass172Vtable, {AddressOf(guest::core::routine::Class172ObjectType), 0, 0, 0, 0, 0, 0, 0, 0,
                                                AddressOf(guest::core::routine::CoreAuxDeletingDestructor), 0, AddressOf(guest::core::routine::CoreAuxVisitMembers),
                                                0, 0, 0, 0, sweep_consent.address()});
  }

  // A managed object in the test heap (or the heap given), constructed.
  u32 NewThing(u32 context = 0, u32 in_heap = 0) {
    const u32 arena = world.ArenaOf(in_heap ? in_heap : heap);
    // The tests treat a managed object as 88 bytes. The 8 bytes left over at +88 serve as an owned
    // slot or an array header that lies in the same heap block as its holder, which matters where
    // a routine finds the heap from the slot's address.
    const u32 object = world.Alloc(arena, 96);
    env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), object, context);
    // Written after the constructor has run, so that this vtable is the one that stays and virtual
    // calls reach the fakes.
    g.At<ManagedObject>(object).vtable = kThingVtable;
    return object;
  }
  // Builds the two-word id pair that the manager routines take by address, the first word for id_a
  // and the second for id_b.
  u32 Pair(u32 a, u32 b) {
    const u32 p = env.Alloc(8);
    g.Write<u32>(p, a);
    g.Write<u32>(p + 4, b);
    return p;
  }
  ManagedObject& O(u32 object) { return g.At<ManagedObject>(object); }
  // The ids must be in place before the call, because registration files the object under an id
  // made from both words. The result is 1 when a slot was found and 0 when the table is full.
  u32 Register(u32 object, u32 a, u32 b) {
    O(object).id_a = a;
    O(object).id_b = b;
    return env.Call<u32>(AddressOf(guest::core::routine::HandleTableRegister), object);
  }

  Guest& g = env.g();
  u32 heap = 0;
  u32 thing_type = 0;  // the class of the test objects; SharedBase while 0
  // Objects handed to the deleting destructor fake, oldest first. Objects destroyed by calling the
  // base destructor directly do not appear here.
  std::vector<u32> deleted;
  testing::FakeFunction& clone = env.AddFake("clone");
  testing::FakeFunction& destroy = env.AddFake("deleting destructor");
  testing::FakeFunction& copy = env.AddFake("copy from");
  testing::FakeFunction& name_changed = env.AddFake("name changed");
  testing::FakeFunction& creator = env.AddFake("creator");
  testing::FakeFunction& object_type = env.AddFake("object type");
  testing::FakeFunction& sweep_consent = env.AddFake("sweep consent");
};

// ---------------------------------------------------------------------------
// Run-time types

TEST_F(ObjectModelTest, ThePoolHoldsEightHundredTypesAndNoMore) {
  u32 last = 0;
  // Ids run from 1000 to 1799, one for each place in the pool. In the argument list the third
  // value is the id, the fourth the parent, the fifth the creator and the last the flags.
  for (u32 i = 0; i < kTypePoolSize; ++i) {
    last = env.Call<u32>(address::kRegisterType, 0u, 0u, 1000 + i, 0u, 0u, 0u, 0u, 0u);
    ASSERT_NE(last, 0u) << i;
  }
  // The records lie packed, so the 800th starts 799 record sizes into the pool, and its end is the
  // address of the guard word.
  EXPECT_EQ(last, guest::core::title::kTypePool + 799 * sizeof(TypeDescriptor));
  EXPECT_EQ(last + sizeof(TypeDescriptor), guest::core::title::kTypePoolGuard);
  EXPECT_EQ(env.Call<u32>(address::kRegisterType, 0u, 0u, 5000u, 0u, 0u, 0u, 0u, 0u), 0u);
  // Even a known id yields nothing once the pool is full.
  EXPECT_EQ(env.Call<u32>(address::kRegisterType, 0u, 0u, 1000u, 0u, 0u, 0u, 0u, 0u), 0u);
  // The refused registrations do not raise the count, and the id table still finds the last type
  // that did fit.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeCount), kTypePoolSize);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypePoolGuard), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindTypeById), 1799u), last);
  // A getter whose registration fails caches nothing and yields 0.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::RootObjectGetType)), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kRootObjectType), 0u);
}

TEST_F(ObjectModelTest, RegistrationInheritsAndLinksChildrenInOrder) {
  const u32 classc = env.Call<u32>(AddressOf(guest::core::routine::CoreClassCGetType));
  const u32 shared = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
  // A live view of the guest record: the children registered further down show up through it
  // without another lookup.
  const TypeDescriptor& c = g.At<TypeDescriptor>(classc);
  EXPECT_EQ(c.id, 171u);
  EXPECT_EQ(c.flags, 5u);
  EXPECT_EQ(c.parent, shared);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCoreClassCType), classc);
  // Both children name no extra words, so they take word_a and word_b from the parent. Flags of 0
  // mean inherit, giving the parent's 5. Flags of 4 replace the parent's value and are not merged
  // with it, since 4 | 5 would give 5.
  const u32 child = env.Call<u32>(address::kRegisterType, 0u, 0u, 900u, classc, 0u, 0u, 0u, 0u);
  const u32 child4 = env.Call<u32>(address::kRegisterType, 0u, 0u, 901u, classc, 0u, 0u, 0u, 4u);
  EXPECT_EQ(g.At<TypeDescriptor>(child).flags, 5u);
  EXPECT_EQ(g.At<TypeDescriptor>(child4).flags, 4u);
  EXPECT_EQ(g.At<TypeDescriptor>(child).word_a, guest::core::title::kCoreClassCDirectory);
  EXPECT_EQ(g.At<TypeDescriptor>(child).word_b, guest::core::title::kCoreClassCExtension);
  // The ring of classc's children: first child, then in registration order.
  EXPECT_EQ(c.first_child, child);
  // The list is circular in both directions. The first child's previous link is the last child, so
  // a new child can be appended without walking the ring.
  EXPECT_EQ(g.At<TypeDescriptor>(child).next, child4);
  EXPECT_EQ(g.At<TypeDescriptor>(child4).next, child);
  EXPECT_EQ(g.At<TypeDescriptor>(child).previous, child4);
  // A repeated id yields the first record unchanged.
  EXPECT_EQ(env.Call<u32>(address::kRegisterType, 0u, 0u, 900u, 0u, 0u, 0u, 0u, 1u), child);
  // The repeated registration asked for flags 1 and no parent, and neither reached the existing
  // record.
  EXPECT_EQ(g.At<TypeDescriptor>(child).flags, 5u);
  // The companion manager class takes flag 0x10 from classc's bit 0.
  EXPECT_EQ(g.At<TypeDescriptor>(env.CallAt<u32>(AddressOf(guest::core::routine::Class172GetType))).flags, kTypeManagerFlag);
}

// The core classes register the texts the title gives them; a text whose
// address nothing gives is no text (CoreClassB's name is not the path
// filter's delimiter set, which lies where a guess had put it).
TEST_F(ObjectModelTest, CoreClassesRegisterNoTextWhereNoneIsGiven) {
  struct Case {
    const char* name;
    u32 getter;
    u32 name_text;
    u32 sort_text;
  } const cases[] = {
      {"RootObject", AddressOf(guest::core::routine::RootObjectGetType), guest::core::title::kRootObjectName,
       guest::core::title::kRootObjectSort},
      {"CoreObject", AddressOf(guest::core::routine::CoreObjectGetType), guest::core::title::kCoreObjectName,
       guest::core::title::kCoreObjectSort},
      {"CoreClassC", AddressOf(guest::core::routine::CoreClassCGetType), guest::core::title::kCoreClassCName,
       guest::core::title::kCoreClassCSort},
      {"CoreClassB", AddressOf(guest::core::routine::CoreClassBGetType), 0, 0},
      {"SharedBase", AddressOf(guest::core::routine::SharedBaseGetType), 0, 0},
      {"CoreAux", address::kCoreAuxGetType, 0, 0},
      {"CoreClassA", AddressOf(guest::core::routine::CoreClassAGetType), 0, 0},
      {"Class170", AddressOf(guest::core::routine::Class170GetType), 0, 0},
      {"Class239", AddressOf(guest::core::routine::Class239GetType), 0, 0},
      {"LanguageTable", AddressOf(guest::core::routine::Class650GetType), 0, 0},
      {"Class172", AddressOf(guest::core::routine::Class172GetType), 0, 0},
  };
  // The comparison is between text addresses, not characters. A row with 0 in both columns
  // requires the record to hold no name and no sort text, even though SetUp may have placed a text
  // at the class's sort constant.
  for (const Case& c : cases) {
    const TypeDescriptor& t = g.At<TypeDescriptor>(env.CallAt<u32>(c.getter));
    EXPECT_EQ(t.name, c.name_text) << c.name;
    EXPECT_EQ(t.sort_text, c.sort_text) << c.name;
  }
}

TEST_F(ObjectModelTest, FindTypeByIdComparesUnsigned) {
  const u32 five = env.Call<u32>(address::kRegisterType, 0u, 0u, 5u, 0u, 0u, 0u, 0u, 0u);
  // Read as a signed number this id would be the smallest of all and sort first. Compared unsigned
  // it is larger than every other id here and belongs at the end.
  const u32 big = env.Call<u32>(address::kRegisterType, 0u, 0u, 0x80000000u, 0u, 0u, 0u, 0u, 0u);
  // Forty more ids, 140 to 413 in steps of 7, bring the table to 42 entries. The id 141 looked up
  // below falls between 140 and 147, so the search has to end between two neighbours and report 0.
  for (u32 id = 20; id < 60; ++id) env.Call<u32>(address::kRegisterType, 0u, 0u, id * 7, 0u, 0u, 0u, 0u, 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindTypeById), 5u), five);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindTypeById), 0x80000000u), big);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindTypeById), 141u), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeTable + 4 * 41), big);  // sorted last
  // Strictly less, so this also shows that no id sits in the table twice.
  for (u32 i = 1; i < 42; ++i) {
    EXPECT_LT(g.At<TypeDescriptor>(g.Read<u32>(guest::core::title::kTypeTable + 4 * (i - 1))).id,
              g.At<TypeDescriptor>(g.Read<u32>(guest::core::title::kTypeTable + 4 * i)).id);
  }
}

// The sort by id: a table sorted but for its last entry (what each
// registration leaves) and one out of order before that come out alike.
TEST_F(ObjectModelTest, SortByIdOrdersTablesSortedButForTheirLastEntryAndOthers) {
  // The first five tables are sorted except perhaps for the last entry, which belongs in the
  // middle, at the front, or where it already is. The next three are out of order earlier on, one
  // of them with an id above the signed range. The final table has a single entry.
  const std::vector<std::vector<u32>> cases = {
      {1, 4, 9, 16, 7},  {1, 4, 9, 16, 0}, {1, 4, 9, 16, 20}, {5, 2},  {2, 5},
      {9, 1, 4, 16, 7},  {1, 9, 4, 16, 0}, {0x80000000u, 3, 2}, {7},
  };
  for (const std::vector<u32>& ids : cases) {
    const u32 count = static_cast<u32>(ids.size());
    // Records are 44 bytes apart and the table holds their addresses. The sort moves the addresses
    // and leaves the records in place, so the result has to be read through the table.
    const u32 records = env.Alloc(44 * count);
    const u32 table = env.Alloc(4 * count);
    for (u32 i = 0; i < count; ++i) {
      g.At<TypeDescriptor>(records + 44 * i).id = ids[i];
      g.Write<u32>(table + 4 * i, records + 44 * i);
    }
    env.Call(AddressOf(guest::core::routine::SortTypeTableById), table, count, env.Alloc(16));
    std::vector<u32> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    std::vector<u32> got;
    for (u32 i = 0; i < count; ++i) got.push_back(g.At<TypeDescriptor>(g.Read<u32>(table + 4 * i)).id);
    EXPECT_EQ(got, sorted) << "table of " << count << " first " << ids[0];
  }
}

// Sorting again after an entry is appended: a record whose id changed
// in between, or a repeated id, still gives the full sort's order.
TEST_F(ObjectModelTest, SortByIdSeesIdsChangedSinceTheLastSort) {
  const u32 records = env.Alloc(44 * 5);
  const u32 table = env.Alloc(4 * 5);
  // Puts the records back into the table in index order before it sorts. Calling it again
  // therefore undoes the order an earlier sort left, which is why the second half of this test
  // fills the table by hand.
  const auto sort = [&](const std::vector<u32>& ids) {
    for (u32 i = 0; i < ids.size(); ++i) {
      g.At<TypeDescriptor>(records + 44 * i).id = ids[i];
      g.Write<u32>(table + 4 * i, records + 44 * i);
    }
    env.Call(AddressOf(guest::core::routine::SortTypeTableById), table, static_cast<u32>(ids.size()), env.Alloc(16));
    std::vector<u32> got;
    for (u32 i = 0; i < ids.size(); ++i) got.push_back(g.At<TypeDescriptor>(g.Read<u32>(table + 4 * i)).id);
    return got;
  };
  EXPECT_EQ(sort({1, 4, 9, 3}), (std::vector<u32>{1, 3, 4, 9}));
  // The same words as the sort left them, one record's id changed, and a
  // fifth entry.
  const std::vector<u32> left = {1, 3, 4, 9};
  for (u32 i = 0; i < 4; ++i) g.At<TypeDescriptor>(g.Read<u32>(table + 4 * i)).id = left[i];
  // The second entry now has id 12 and the appended one has id 5, so the table reads 1, 12, 4, 9,
  // 5. Inserting just the last entry into the four before it would leave 12 ahead of 4; the
  // expected order needs a full sort.
  g.At<TypeDescriptor>(g.Read<u32>(table + 4)).id = 12;
  g.At<TypeDescriptor>(records + 44 * 4).id = 5;
  g.Write<u32>(table + 16, records + 44 * 4);
  env.Call(AddressOf(guest::core::routine::SortTypeTableById), table, 5u, env.Alloc(16));
  std::vector<u32> got;
  for (u32 i = 0; i < 5; ++i) got.push_back(g.At<TypeDescriptor>(g.Read<u32>(table + 4 * i)).id);
  EXPECT_EQ(got, (std::vector<u32>{1, 4, 5, 9, 12}));
  EXPECT_EQ(sort({2, 6, 6}), (std::vector<u32>{2, 6, 6}));
}

TEST_F(ObjectModelTest, SmallSortMovesTheEarliestMaximumLast) {
  const u32 records = env.Alloc(4 * 44);
  // The earliest 3 is swapped with the last entry, giving 2, 1, 3, 3. The other 3 is already last
  // among those left, and then 2 and 1 change places. Of the two equal keys the first record ends
  // up behind the third, so the sort is not stable.
  const u32 keys[] = {3, 1, 3, 2};
  const u32 table = env.Alloc(16);
  for (u32 i = 0; i < 4; ++i) {
    g.At<TypeDescriptor>(records + 44 * i).id = keys[i];
    g.Write<u32>(table + 4 * i, records + 44 * i);
  }
  // The second address is that of the last entry itself, not one past it: four entries of 4 bytes
  // end at table + 12.
  env.Call(AddressOf(guest::core::routine::SmallSortById), table, table + 12);
  const u32 expected[] = {records + 44, records + 132, records + 88, records};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(table + 4 * i), expected[i]) << i;
}

TEST_F(ObjectModelTest, CastsAndKindTests) {
  const u32 thing = NewThing();
  // This object consists of a vtable word alone, whose type routine reports the root class. It is
  // enough for casts and kind tests, which here depend on the type an object reports.
  const u32 other = env.Alloc(16);
  g.Write<u32>(other, kOtherVtable);
  const u32 root = env.Call<u32>(AddressOf(guest::core::routine::RootObjectGetType));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::SharedBaseDynamicCast), 0u), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::SharedBaseDynamicCast), other), 0u);   // unrelated
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::SharedBaseDynamicCast), thing), thing);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::CoreObjectDynamicCast), thing), thing);       // derived
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::CoreAuxDynamicCast), thing), 0u);
  EXPECT_EQ(env.Call<u32>(address::kIsKindOf, thing, root), 1u);
  // Asking about type 0 answers no instead of reading a record at address 0.
  EXPECT_EQ(env.Call<u32>(address::kIsKindOf, thing, 0u), 0u);
  EXPECT_EQ(env.Call<u32>(address::kIsKindOf, other, root), 1u);
}

// ---------------------------------------------------------------------------
// Managed objects and names

TEST_F(ObjectModelTest, NamesKeepThirtyFiveCharactersAndTheirKey) {
  const u32 thing = NewThing();
  const u32 name = thing + 8;
  env.Call(AddressOf(guest::core::routine::ObjectNameFormat), name, env.AddText("ab"));
  EXPECT_EQ(O(thing).name.length, 2);
  // The key weights each character by its position: 7 for the first, 3 for the second. For "ab"
  // that is 679 + 294 = 973.
  EXPECT_EQ(O(thing).name.key, 7 * 97 + 3 * 98);
  env.Call(AddressOf(guest::core::routine::ObjectNameFormat), name, env.AddText("0123456789012345678901234567890123456789"));
  // Of the 40 characters given, 35 are kept, and the terminator follows them.
  EXPECT_EQ(O(thing).name.length, 35);
  EXPECT_EQ(std::string(O(thing).name.text), "01234567890123456789012345678901234");
  // Characters count as signed in the key: 0xE9 is -23, times 7 is -161, stored as 65375 in 16
  // bits. The length is set by hand to 1 while old text still follows, and updating the key also
  // writes the terminator at that length.
  O(thing).name.text[0] = static_cast<char>(0xE9);
  O(thing).name.length = 1;
  env.Call(AddressOf(guest::core::routine::ObjectNameUpdateKey), name);
  EXPECT_EQ(O(thing).name.key, static_cast<u16>(-23 * 7));
  EXPECT_EQ(O(thing).name.text[1], 0);

  const u32 other = NewThing();
  env.Call(AddressOf(guest::core::routine::ObjectNameFormat), other + 8, env.AddText("\xE9"));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::ObjectNameEquals), name, other + 8), 1u);
  // 0xC9 differs from 0xE9 by just the bit that separates capitals from small letters in ASCII.
  // The two names still count as different.
  env.Call(AddressOf(guest::core::routine::ObjectNameFormat), other + 8, env.AddText("\xC9"));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::ObjectNameEquals), name, other + 8), 0u);
}

TEST_F(ObjectModelTest, CopyFromTakesTheNameAndOnlyBit40) {
  const u32 a = NewThing();
  const u32 b = NewThing();
  env.Call(AddressOf(guest::core::routine::ObjectNameFormat), b + 8, env.AddText("source"));
  O(a).flags = 0x40;
  // The source has bits of its own and bit 0x40 clear. Afterwards the target holds exactly 0x40,
  // so none of the source's bits came across and the clear bit in the source did not clear the
  // target's. The source's id stays behind as well.
  O(b).flags = 0x13;
  O(b).id_a = 9;
  env.Call(AddressOf(guest::core::routine::ManagedObjectCopyFrom), a, b);
  EXPECT_EQ(std::string(O(a).name.text), "source");
  EXPECT_EQ(O(a).flags, 0x40u);
  EXPECT_EQ(O(a).id_a, 0u);
}

// ---------------------------------------------------------------------------
// Handles and the id table

TEST_F(ObjectModelTest, AHandleGoesStaleWhenItsSlotIsReused) {
  const u32 a = NewThing();
  ASSERT_EQ(Register(a, 1, 2), 1u);
  const u32 handle = O(a).handle;
  // The low 16 bits are the slot number, here 0, and bit 16 is set. The handle of slot 0 is
  // therefore still different from 0, which stands for no object.
  EXPECT_EQ(handle & 0x1FFFF, 0x10000u);
  EXPECT_EQ(ResolveHandle(g, handle), a);
  env.Call(AddressOf(guest::core::routine::HandleTableUnregister), a);
  EXPECT_EQ(ResolveHandle(g, handle), 0u);
  // Moves the search for a free slot back to the start, so that the next registration takes slot 0
  // again. Without it the new object could get another slot, and the test would not show how a
  // reused slot is told apart.
  g.Write<u32>(guest::core::title::kHandleCursor, 0);
  const u32 b = NewThing();
  ASSERT_EQ(Register(b, 3, 4), 1u);
  EXPECT_EQ(O(b).handle & 0xFFFF, 0u);  // the same slot
  // With the same slot and the same bit 16, the difference has to lie in the higher bits. It is
  // what makes the old handle resolve to nothing instead of to the new object.
  EXPECT_NE(O(b).handle, handle);
  EXPECT_EQ(ResolveHandle(g, handle), 0u);
  EXPECT_EQ(ResolveHandle(g, O(b).handle), b);
  EXPECT_EQ(ResolveHandle(g, 0x10000 | 30000), 0u);
  // The name lookup takes the address of a word holding a handle. It answers with one fixed text
  // for handle 0 and another for a handle whose object is gone.
  const u32 slot = env.Alloc(4);
  g.Write<u32>(slot, 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::GetObjectNameByHandle), slot), guest::core::title::kNoObjectText);
  g.Write<u32>(slot, handle);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::GetObjectNameByHandle), slot), guest::core::title::kStaleHandleText);
  EXPECT_TRUE(world.AllLeft());
}

TEST_F(ObjectModelTest, AFullTableRegistersNothing) {
  // These are blocks of plain memory spaced 88 bytes apart, not constructed objects. Registration
  // needs no more than the id fields set by Register and the fields it fills in itself.
  const u32 objects = env.Alloc(kHandleSlots * 88);
  for (u32 i = 0; i < kHandleSlots; ++i) ASSERT_EQ(Register(objects + 88 * i, i, 0), 1u) << i;
  const u32 extra = NewThing();
  EXPECT_EQ(Register(extra, 77, 0), 0u);
  // A refused object keeps handle 0 and is not linked into the id table either, so nothing refers
  // to it afterwards.
  EXPECT_EQ(O(extra).handle, 0u);
  EXPECT_EQ(O(extra).id_next, 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kHandleTable + 4 * (kHandleSlots - 1)), objects + 88 * (kHandleSlots - 1));
  EXPECT_EQ(g.Read<u32>(guest::core::title::kHandleTable + 4 * kHandleSlots), 0u);  // nothing past the table
  // A freed slot behind the cursor is found by wrapping around.
  env.Call(AddressOf(guest::core::routine::HandleTableUnregister), objects + 88 * 2);
  g.Write<u32>(guest::core::title::kHandleCursor, 10);
  // Slot 2 is the one free slot. The search runs from 10 to the end of the table, goes on from 0
  // and stops at 2, then leaves the cursor on the slot after it, 3.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::HandleTableFindFreeSlot)), 2);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kHandleCursor), 3u);
}

TEST_F(ObjectModelTest, TheIdTableFindsObjectsByIdPair) {
  const u32 a = NewThing();
  const u32 b = NewThing();
  const u32 c = NewThing();
  Register(a, 0x100, 0x23);  // id 0x123
  // Both objects have id 0x123 although their pairs differ. They share a chain in which the
  // earlier one is found first, and removing it uncovers the later one.
  Register(b, 0x123, 0);     // the same id, later
  Register(c, 0x5, 0x200);   // id 0x205, another bucket
  const u32 id = env.Alloc(4);
  g.Write<u32>(id, 0x123);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LookupObjectById), id), a);
  env.Call(AddressOf(guest::core::routine::HandleTableUnregister), a);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LookupObjectById), id), b);
  g.Write<u32>(id, 0x205);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LookupObjectById), id), c);
  env.Call(AddressOf(guest::core::routine::HandleTableUnregister), c);
  // The object with id 0x205 was alone in bucket 5, so removing it must leave the head of that
  // bucket at 0.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kIdHash + 4 * 5), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LookupObjectById), id), 0u);
  // Id 0 means no object and finds nothing.
  g.Write<u32>(id, 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LookupObjectById), id), 0u);
}

// ---------------------------------------------------------------------------
// Owned pointers

TEST_F(ObjectModelTest, OwnedSlotsKeepTheirContextWhenReleased) {
  const u32 owner = NewThing();
  const u32 slot = owner + 88;
  const u32 a = NewThing(owner);
  g.Write<u32>(slot, a);
  // Setting the slot to the object it already holds must not delete that object; otherwise the
  // slot would be left pointing at a freed block.
  env.Call(AddressOf(guest::core::routine::OwnedPtrSet), slot, a);
  EXPECT_TRUE(deleted.empty());
  env.Call(AddressOf(guest::core::routine::OwnedPtrSet), slot, 0u);
  // An emptied slot remembers its owner as the owner's address with bit 0 set. Objects lie at even
  // addresses, so an odd value cannot be taken for an object, and the next object stored can still
  // be given the right owner.
  EXPECT_EQ(g.Read<u32>(slot), owner | 1);
  EXPECT_EQ(deleted, std::vector<u32>{a});
  env.Call(AddressOf(guest::core::routine::OwnedPtrReset), slot);
  EXPECT_EQ(g.Read<u32>(slot), owner | 1);  // the tagged value stays
}

TEST_F(ObjectModelTest, AssignmentClonesIntoTheDestinationsHeap) {
  // Three places are kept apart here: the holder lies in the second heap, while the old object and
  // the source lie in the fixture's heap. The heap passed to the clone can therefore have come
  // from nothing but the address of the destination slot.
  const u32 other_heap = world.NewBinnedHeap(0x10000, 0, "other");
  const u32 holder = NewThing(0, other_heap);
  const u32 destination = holder + 88;
  const u32 source = env.Alloc(4);
  const u32 y = NewThing(0x1234);
  env.Call(AddressOf(guest::core::routine::ObjectNameFormat), y + 8, env.AddText("yy"));
  const u32 x = NewThing(holder);
  g.Write<u32>(destination, x);
  g.Write<u32>(source, y);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::OwnedPtrAssign), destination, source), destination);
  EXPECT_EQ(deleted, std::vector<u32>{x});
  ASSERT_EQ(clone.calls().size(), 1u);
  EXPECT_EQ(clone.calls()[0].r[0], y);
  EXPECT_EQ(clone.calls()[0].r[1], other_heap);
  // The new owner is the one the replaced object had. The source's own owner, 0x1234, plays no
  // part.
  EXPECT_EQ(clone.calls()[0].r[2], holder);  // X's owner
  const u32 copy = g.Read<u32>(destination);
  EXPECT_NE(copy, y);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), copy), other_heap);
  EXPECT_EQ(std::string(O(copy).name.text), "yy");
  // An empty source leaves the destination released, tagged with its owner.
  g.Write<u32>(source, 0x5001);
  env.Call(AddressOf(guest::objects::routine::OwnedPtrAssign), destination, source);
  EXPECT_EQ(g.Read<u32>(destination), holder | 1);
  // A destination at 0 is tagged with no owner.
  g.Write<u32>(destination, 0);
  env.Call(AddressOf(guest::objects::routine::OwnedPtrAssign), destination, source);
  // The value is owner | 1 with an owner of 0. It reads as empty just like any other tagged value.
  EXPECT_EQ(g.Read<u32>(destination), 1u);
}

TEST_F(ObjectModelTest, OwnedArraysResizeRemoveAndCopy) {
  const u32 holder = NewThing();
  const Ptr<OwnedPtrArray> array(holder + 88);
  g[array].context = holder;
  const u32 a = NewThing();
  const u32 b = NewThing();
  const u32 c = NewThing();
  for (u32 o : {a, b, c}) env.Call(AddressOf(guest::core::routine::AppendOwnedPtr), array, o);
  ASSERT_EQ(CountedArrayCount(g, g[array].data), 3u);
  // Appending hands the object over to the array: its owner becomes the array's context, although
  // it was created without one.
  EXPECT_EQ(O(b).context, holder);
  const u32 data = g[array].data;
  env.Call(AddressOf(guest::core::routine::ResizeOwnedPtrArray), array, 3u);
  // A resize to the current count keeps the same block, so addresses taken into the array stay
  // valid in that one case. After growing, the test reads the data pointer again.
  EXPECT_EQ(g[array].data, data);
  env.Call(AddressOf(guest::core::routine::ResizeOwnedPtrArray), array, 5u);
  EXPECT_EQ(g.Read<u32>(g[array].data + 8), c);
  EXPECT_EQ(g.Read<u32>(g[array].data + 16), 0u);
  env.Call(AddressOf(guest::core::routine::RemoveOwnedPtrAt), array, 1u);
  // Removal deletes the element and closes the gap, so the third object moves to index 1. The
  // array then holds two objects followed by two empty slots, a count of 4.
  EXPECT_EQ(deleted, std::vector<u32>{b});
  EXPECT_EQ(g.Read<u32>(g[array].data + 4), c);

  const u32 twin = NewThing();
  const Ptr<OwnedPtrArray> copy_array(twin + 88);
  g[copy_array].context = twin;
  env.Call(AddressOf(guest::core::routine::CloneOwnedPtrArray), copy_array, array);
  ASSERT_EQ(CountedArrayCount(g, g[copy_array].data), 4u);
  // Copying an array clones each object and gives the clones the new array's owner. Empty slots
  // stay empty, so the count still matches.
  EXPECT_NE(g.Read<u32>(g[copy_array].data), a);
  EXPECT_EQ(O(g.Read<u32>(g[copy_array].data)).context, twin);
  EXPECT_EQ(g.Read<u32>(g[copy_array].data + 8), 0u);

  deleted.clear();
  env.Call(AddressOf(guest::core::routine::ResizeOwnedPtrArray), array, 0u);
  EXPECT_EQ(g[array].data, 0u);
  // Shrinking to nothing deletes from the front and passes over the empty slots. The block is
  // released too, and the header returns to 0.
  EXPECT_EQ(deleted, (std::vector<u32>{a, c}));
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

TEST_F(ObjectModelTest, AnArrayThatCannotGrowKeepsItsElements) {
  // The heap has 4096 bytes, while 100000 slots of 4 bytes need 400000. The allocation fails, and
  // the old block has to stay in use with its element still owned.
  const u32 small = world.NewBinnedHeap(0x1000, 0, "small");
  const u32 holder = NewThing(0, small);
  const Ptr<OwnedPtrArray> array(holder + 88);
  const u32 a = NewThing();
  env.Call(AddressOf(guest::core::routine::AppendOwnedPtr), array, a);
  const u32 data = g[array].data;
  env.Call(AddressOf(guest::core::routine::ResizeOwnedPtrArray), array, 100000u);
  EXPECT_EQ(g[array].data, data);
  EXPECT_EQ(g.Read<u32>(data), a);
  EXPECT_TRUE(deleted.empty());
}

// ---------------------------------------------------------------------------
// Bit streams

class BitStreamTest : public ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    // The stream routines read these constants from title memory, so they have to be in place
    // before a float or fixed-point value is written.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    buffer = env.Alloc(64);
    Reset(16);
  }
  // The capacity is in bytes, while the cursor counts bits. Resetting clears the stream's fields
  // but not the buffer, so bits from an earlier case are still there. The tests that compare exact
  // bits after a reset therefore also check that writers store zeros over old ones.
  void Reset(s32 capacity) {
    std::memset(&g[stream], 0, sizeof(BitStream));
    g[stream].buffer = buffer;
    g[stream].capacity = capacity;
  }
  // Bits fill each byte from its lowest bit upward: bit 10 is bit 2 of byte 1. In these strings a
  // number therefore appears with its lowest bit first.
  std::string Bits(s32 from, s32 to) const {
    std::string out;
    for (s32 k = from; k < to; ++k) out += ((g.Read<u8>(buffer + (k >> 3)) >> (k & 7)) & 1) ? '1' : '0';
    return out;
  }
  // Reads at the current cursor and moves it on. Callers that want the start of the stream must
  // set the cursor to 0 first.
  u32 ReadU32(s32 n, bool compact, bool is_signed = false) {
    const u32 out = env.Alloc(4);
    env.Call(is_signed ? AddressOf(guest::core::routine::BitStreamReadS32) : AddressOf(guest::core::routine::BitStreamReadU32), stream, out, n, compact ? 1u : 0u);
    return g.Read<u32>(out);
  }
  Ptr<BitStream> stream{env.Alloc(sizeof(BitStream))};
  u32 buffer = 0;
};

TEST_F(BitStreamTest, ZeroAndOneTakeTwoBitsOtherValuesFullWidth) {
  struct Case {
    u32 value;
    s32 n;
    // In the compact form a leading 1 means the value is 0 or 1 and the next bit says which. A
    // leading 0 is followed by the full width, so 2 in 10 bits takes 11. At a width of 2 the short
    // form would save nothing, and the value is written plainly: 1 becomes "10".
    const char* bits;
  } cases[] = {{0, 10, "10"}, {1, 10, "11"}, {2, 10, "00100000000"}, {0, 2, "00"}, {1, 2, "10"}};
  for (const Case& c : cases) {
    Reset(16);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, c.value, c.n, 1u);
    EXPECT_EQ(Bits(0, g[stream].cursor), c.bits) << c.value << "/" << c.n;
    g[stream].cursor = 0;
    EXPECT_EQ(ReadU32(c.n, true), c.value);
  }
  Reset(16);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 15u, 4, 0u);
  g[stream].cursor = 0;
  // The same four 1 bits give -1 when the top bit is read as a sign and 15 when it is not.
  EXPECT_EQ(static_cast<s32>(ReadU32(4, false, true)), -1);
  g[stream].cursor = 0;
  EXPECT_EQ(ReadU32(4, false), 15u);
}

TEST_F(BitStreamTest, FloatsAndFixedPoint) {
  env.Call(AddressOf(guest::core::routine::BitStreamWriteFloat), stream, 1.0f, 0u);
  // Guest words are big-endian, so this value means that the first byte in the stream is 0x3F: the
  // float goes out in the order of its bytes in memory.
  EXPECT_EQ(g.Read<u32>(buffer), 0x3F800000u);
  Reset(16);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteFloat), stream, -0.0f, 1u);
  // Negative zero compares equal to 0, so it takes the short form and loses its sign.
  EXPECT_EQ(Bits(0, g[stream].cursor), "10");
  Reset(16);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, 0.5f, 4, 4, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, 1.0f, 4, 4, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, 0.0f, 4, 4, 1u);
  // With 4 fraction bits 0.5 is stored as 8: a 0 for the long form, then "00010000". 1.0 is "10"
  // and 0.0 is "11". The second bit here means zero when set, the opposite of the integers' short
  // form.
  EXPECT_EQ(Bits(0, g[stream].cursor), "0000100001011");
  g[stream].cursor = 0;
  const u32 out = env.Alloc(4);
  for (float expected : {0.5f, 1.0f, 0.0f}) {
    env.Call(AddressOf(guest::core::routine::BitStreamReadFixed), stream, out, 4, 4, 1u);
    EXPECT_EQ(g.Read<float>(out), expected);
  }
}

// Negative values round half away from zero, as positive ones do: the
// rounding constant is taken off, then the value is truncated.
TEST_F(BitStreamTest, NegativeFixedPointRoundsAwayFromZero) {
  // Each value is multiplied by 16, moved half a step away from zero and truncated. -0.53125 gives
  // -8.5, then -9.0, so -9. -0.46875 gives -7.5, then -8. -0.03 gives -0.48, then -0.98, which
  // truncates to 0. -8.0 is the lowest value that 8 bits can hold.
  const struct {
    float value;
    s32 stored;
  } cases[] = {{-0.5f, -8}, {-0.53125f, -9}, {-0.46875f, -8}, {-0.03f, 0}, {-8.0f, -128}, {0.53125f, 9}};
  for (const auto& c : cases) {
    Reset(16);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, c.value, 4, 4, 0u);
    EXPECT_EQ(g[stream].cursor, 8) << c.value;
    g[stream].cursor = 0;
    EXPECT_EQ(static_cast<s32>(ReadU32(8, false, true)), c.stored) << c.value;
  }
  Reset(16);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, -0.03f, 4, 4, 1u);
  EXPECT_EQ(Bits(0, g[stream].cursor), "11") << "a value that rounds to 0 takes the short form";
}

TEST_F(BitStreamTest, OverflowAtTheFirstBitPastTheBuffer) {
  Reset(1);
  for (int i = 0; i < 8; ++i) env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
  EXPECT_EQ(g[stream].overflow, 0);
  EXPECT_EQ(g.Read<u8>(buffer), 0xFF);
  // The ninth bit of a one-byte buffer is counted by the cursor but not stored. The flag goes up
  // on the first bit that does not fit, not on the one that fills the buffer.
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
  EXPECT_EQ(g[stream].overflow, 1);
  EXPECT_EQ(g[stream].cursor, 9);
  EXPECT_EQ(g.Read<u8>(buffer + 1), 0);
  // Byte blocks align first, and store nothing once the flag is set.
  Reset(4);
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteBytes), stream, 2, env.AddText("xy"));
  // One bit is in use, so the block starts at the next byte: 1 goes up to 8, and two bytes bring
  // the cursor to 24.
  EXPECT_EQ(g[stream].cursor, 24);
  EXPECT_EQ(g.Read<u8>(buffer + 1), 'x');
  // Bytes that fill the buffer to its last byte fit, and no bytes at its very
  // end raise nothing.
  Reset(3);
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteBytes), stream, 2, env.AddText("pq"));
  EXPECT_EQ(g[stream].overflow, 0);
  EXPECT_EQ(g.Read<u8>(buffer + 2), 'q');
  env.Call(AddressOf(guest::core::routine::BitStreamWriteBytes), stream, 0, env.AddText(""));
  EXPECT_EQ(g[stream].overflow, 0);
  EXPECT_EQ(g[stream].cursor, 24);
  // Bytes whose alignment alone passes the buffer: the cursor stops there.
  Reset(2);
  // Bit 17 is already past the 16 bits of this buffer. Aligning gives 24, and the writer ends
  // there without adding the two bytes, which would have made 40.
  g[stream].cursor = 17;
  env.Call(AddressOf(guest::core::routine::BitStreamWriteBytes), stream, 2, env.AddText("xy"));
  EXPECT_EQ(g[stream].overflow, 1);
  EXPECT_EQ(g[stream].cursor, 24);
}

// A stream whose writes would pass 2^31 bits raises the overflow flag before
// its cursor wraps: nothing is stored, and the cursor moves on as the title's
// 32-bit cursor does. A write that ends on the last bit fits.
TEST_F(BitStreamTest, WritesPastTwoToTheThirtyOneBitsOverflow) {
  struct Case {
    const char* name;
    s32 cursor;
    bool bytes;  // two bytes through the block writer, else eight bits
    u32 after;
  };
  const Case cases[] = {
      {"bits crossing the last bit", INT32_MAX - 3, false, 0x80000004u},
      {"bits from the last bit", INT32_MAX, false, 0x80000007u},
      {"bits ending exactly at 2^31", INT32_MAX - 7, false, 0x80000000u},
      {"bytes whose alignment passes it", INT32_MAX - 2, true, 0x80000000u},
      {"bytes running past it", INT32_MAX - 7, true, 0x80000008u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capacity is made as large as it can be, so that the range of the cursor sets the limit
    // and not the size of the buffer.
    Reset(INT32_MAX);
    g[stream].cursor = c.cursor;
    if (c.bytes) {
      env.Call(AddressOf(guest::core::routine::BitStreamWriteBytes), stream, 2, env.AddText("xy"));
    } else {
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0xA5u, 8, 0u);
    }
    EXPECT_EQ(g[stream].overflow, 1);
    // The wrapped cursor is negative as a signed number, so it is compared as unsigned. For the
    // first case 0x7FFFFFFC + 8 gives 0x80000004. In the case stopped by alignment, 0x7FFFFFFD
    // goes up to 0x80000000 and the two bytes are not added.
    EXPECT_EQ(static_cast<u32>(s32{g[stream].cursor}), c.after);
    // Later writes store nothing and only move the cursor on.
    env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
    EXPECT_EQ(static_cast<u32>(s32{g[stream].cursor}), c.after + 1);
    for (u32 i = 0; i < 64; ++i) EXPECT_EQ(g.Read<u8>(buffer + i), 0) << i;
  }
  // Eight bits that end on the last bit the cursor holds fit.
  Reset(INT32_MAX);
  g[stream].cursor = INT32_MAX - 8;
  env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0xA5u, 8, 0u);
  EXPECT_EQ(g[stream].overflow, 0);
  EXPECT_EQ(s32{g[stream].cursor}, INT32_MAX);
  // The first of the eight bits is the top bit of the byte before. The other seven fill the low
  // bits of this one, which is 0xA5 shifted right by one, 0x52.
  EXPECT_EQ(g.Read<u8>(buffer + 0x0FFFFFFF), 0xA5 >> 1);
}

TEST_F(BitStreamTest, ReadersStopAtTheCapacity) {
  g.Write<u32>(buffer, 0xFFFFFFFF);
  g.Write<u32>(buffer + 4, 0xFFFFFFFF);
  Reset(2);
  g[stream].cursor = 12;
  EXPECT_EQ(ReadU32(8, false), 0x0Fu);  // bits 12-15 from the buffer, 16-19 past it
  const u32 out = env.Alloc(4);
  // The buffer ends after byte 1. The first byte read is real, the other two come out as 0, and
  // the cursor still moves by all 24 bits, to 32.
  g[stream].cursor = 8;
  env.Call(AddressOf(guest::core::routine::BitStreamReadBytes), stream, 3, out);
  EXPECT_EQ(g.Read<u8>(out), 0xFF);
  EXPECT_EQ(g.Read<u8>(out + 1), 0);
  EXPECT_EQ(g[stream].cursor, 32);

  // The raw read across the end: bits past the capacity read 0, each
  // destination byte keeps only its m bits, bytes after the last are not
  // touched.
  const u32 raw = env.Alloc(4);
  struct Case {
    s32 cursor, n;
    u32 bytes;  // the four destination bytes, first in the low byte
    s32 after;
  };
  // In the third case five bits before the buffer read 0, then come four 1 bits. The first three
  // of those land in bits 5 to 7 of the first byte, 0xE0, and the last one in the second byte,
  // 0x01.
  const Case cases[] = {
      {12, 12, 0xAAAA000F, 24},                          // 4 bits of the buffer, 8 past it
      {16, 3, 0xAAAAAA00, 19},                           // wholly past the capacity
      {-5, 9, 0xAAAA01E0, 4},                            // before the buffer reads 0 too
      {0x7FFFFFF8, 16, 0xAAAA0000, static_cast<s32>(0x80000008u)},  // the cursor wraps as the title's does
  };
  for (const Case& c : cases) {
    // The 0xAA filling shows which destination bytes were written. A byte that receives just a few
    // bits is still replaced as a whole, its unused bits becoming 0.
    g.Write<u32>(raw, 0xAAAAAAAA);
    g[stream].cursor = c.cursor;
    env.Call(AddressOf(guest::core::routine::BitStreamReadBits), stream, raw, c.n);
    u32 bytes = 0;
    for (u32 i = 0; i < 4; ++i) bytes |= u32{g.Read<u8>(raw + i)} << (8 * i);
    EXPECT_EQ(bytes, c.bytes) << c.cursor;
    EXPECT_EQ(g[stream].cursor, c.after) << c.cursor;
  }
}

TEST_F(BitStreamTest, StringsAndObjectReferences) {
  Reset(64);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteString), stream, env.AddText("abcdefghij"));
  env.Call(AddressOf(guest::core::routine::BitStreamWriteString), stream, env.AddText("kl"));
  env.Call(AddressOf(guest::core::routine::BitStreamWriteString), stream, 0u);
  g[stream].cursor = 0;
  const u32 text = env.Alloc(16);
  std::memset(g.Host(text), '#', 16);
  // The capacity includes the terminator, so 4 keeps "abc". The reader still passes over the
  // remaining characters, and the reads below depend on that to find the next string.
  env.Call(AddressOf(guest::core::routine::BitStreamReadString), stream, text, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g.Host(text))), "abc");
  std::memset(g.Host(text), '#', 16);
  env.Call(AddressOf(guest::core::routine::BitStreamReadString), stream, text, 0);  // capacity 0 stores nothing
  EXPECT_EQ(g.Read<u8>(text), '#');
  // The null text was written as an empty string, so it reads back as a lone terminator.
  env.Call(AddressOf(guest::core::routine::BitStreamReadString), stream, text, 4);
  EXPECT_EQ(g.Read<u8>(text), 0);

  const u32 a = NewThing();
  Register(a, 0x1234, 0x5678);
  // This flag is what lets a reference travel. The object without it is written like an empty
  // reference, and its handle does not come back.
  O(a).flags = kObjectFromRecord;
  const u32 plain = NewThing();
  Register(plain, 0x99, 0);
  const u32 slot = env.Alloc(4);
  Reset(64);
  for (u32 h : {O(a).handle.value(), O(plain).handle.value(), 0u}) {
    g.Write<u32>(slot, h);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteObjectRef), slot, stream);
  }
  g[stream].cursor = 0;
  // A reference is stored as the object's id, the exclusive or of its two id words, 0x444C here.
  // The reader looks the id up and turns it back into a handle.
  EXPECT_EQ(ReadU32(32, true), 0x1234u ^ 0x5678u);
  g[stream].cursor = 0;
  env.Call(AddressOf(guest::core::routine::BitStreamReadObjectRef), slot, stream);
  EXPECT_EQ(g.Read<u32>(slot), O(a).handle);
  env.Call(AddressOf(guest::core::routine::BitStreamReadObjectRef), slot, stream);
  EXPECT_EQ(g.Read<u32>(slot), 0u);  // not created from a record
  env.Call(AddressOf(guest::core::routine::BitStreamReadObjectRef), slot, stream);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
}

TEST_F(BitStreamTest, TheRunningChecksumCoversWhatWasWritten) {
  const std::vector<u32> crc = testing::Crc32Table();
  // The usual table-driven CRC-32: it starts from all ones, takes a byte at a time and inverts the
  // result at the end.
  auto crc_of = [&](std::vector<u8> bytes) {
    u32 c = 0xFFFFFFFF;
    for (u8 b : bytes) c = crc[(c ^ b) & 0xFF] ^ (c >> 8);
    return ~c;
  };
  g[stream].checksum = 0xFFFFFFFF;
  g[stream].checksum_on = 1;
  env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0xA5u, 8, 0u);
  // A range ending on a byte boundary feeds one more zero byte.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::BitStreamUpdateChecksum), stream), crc_of({0xA5, 0x00}));
  EXPECT_EQ(g[stream].checksum_position, 8);
  const u32 first = g[stream].checksum;
  // The position has caught up with the cursor, so there is nothing new to add and the value stays
  // the same. The empty range from 3 to 3 below likewise returns its starting value.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::BitStreamUpdateChecksum), stream), first);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::ChecksumBitRange), buffer, 3, 3, 0x1234u), 0x1234u);
  g[stream].checksum_on = 0;
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
  // With the checksum switched off, the extra bit is not added and the last value is returned.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::BitStreamUpdateChecksum), stream), first);
}

// A damaged wide-string length moves the cursor up to 128 KiB past the
// capacity; the checksum still covers only the buffer.
TEST_F(BitStreamTest, TheChecksumStopsAtTheCapacityAfterADamagedStringRead) {
  // An 8-byte buffer followed by other bytes; its wide-string length reads
  // 0xFFFF (the short-form bit clear, then sixteen 1 bits).
  const u32 big = env.Alloc(0x20100);
  // The false length moves the cursor 17 + 65535 * 16 = 1048577 bits, a little over 131072 bytes,
  // and this block is larger than that. The 0xAB filling after the first 8 bytes would change the
  // result if the checksum ran beyond them.
  std::memset(g.Host(big), 0xAB, 0x20100);
  const u8 bytes[8] = {0xFE, 0xFF, 0x01, 0x33, 0x44, 0x55, 0x66, 0x77};
  std::memcpy(g.Host(big), bytes, 8);
  std::memset(&g[stream], 0, sizeof(BitStream));
  g[stream].buffer = big;
  g[stream].capacity = 8;
  g[stream].checksum = 0xFFFFFFFF;
  g[stream].checksum_on = 1;
  // Starting at bit 3 makes the covered range begin inside a byte. It ends at bit 64, the capacity
  // of 8 bytes.
  g[stream].checksum_position = 3;
  env.Call(AddressOf(guest::core::routine::BitStreamReadWideString), stream, env.Alloc(16), 8);
  ASSERT_EQ(g[stream].cursor, 17 + 0xFFFF * 16) << "the damaged length moved the cursor far past the buffer";
  const u32 expected = env.Call<u32>(AddressOf(guest::core::routine::ChecksumBitRange), big, 3, 64, 0xFFFFFFFFu);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::BitStreamUpdateChecksum), stream), expected);
  // The position still jumps to the cursor, although the bits past the buffer were not summed. A
  // later update continues from there.
  EXPECT_EQ(g[stream].checksum_position, g[stream].cursor);
}

TEST_F(BitStreamTest, WideStringsKeepWholeUnitsAndConsumeEverything) {
  const std::vector<u16> units = {0x41, 0x8001, 0xFFFF};
  const u32 text = env.Alloc(16);
  for (u32 i = 0; i < units.size(); ++i) g.Write<u16>(text + 2 * i, units[i]);
  struct Case {
    s32 capacity;
    bool destination;
    std::vector<u16> stored;  // the destination's first units afterwards, 0xEEEE untouched
  } cases[] = {
      {8, true, {0x41, 0x8001, 0xFFFF, 0, 0xEEEE}},
      {3, true, {0x41, 0x8001, 0, 0xEEEE}},
      {1, true, {0, 0xEEEE}},
      {0, true, {0xEEEE}},
      {8, false, {0xEEEE}},
  };
  for (const Case& c : cases) {
    Reset(16);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteWideString), stream, text);
    // The length in 16 bits behind the short-form bit, then each unit in 16.
    EXPECT_EQ(Bits(0, 33), "0" "1100000000000000" "1000001000000000");
    ASSERT_EQ(g[stream].cursor, 1 + 16 + 3 * 16);
    g[stream].cursor = 0;
    const u32 out = env.Alloc(16);
    std::memset(g.Host(out), 0xEE, 16);
    env.Call(AddressOf(guest::core::routine::BitStreamReadWideString), stream, c.destination ? out : 0u, c.capacity);
    EXPECT_EQ(g[stream].cursor, 1 + 16 + 3 * 16) << c.capacity;
    for (u32 i = 0; i < c.stored.size(); ++i) EXPECT_EQ(g.Read<u16>(out + 2 * i), c.stored[i]) << c.capacity;
  }
  // A null text is the empty text, in its short form.
  Reset(16);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteWideString), stream, 0u);
  EXPECT_EQ(Bits(0, g[stream].cursor), "10");
}

TEST_F(BitStreamTest, TheWideStringAdaptorReadsAtMost255Units) {
  // 300 units need 17 + 4800 = 4817 bits, about 603 bytes, which the fixture's 64-byte buffer
  // could not hold.
  buffer = env.Alloc(1024);
  Reset(1024);
  const u32 text = env.Alloc(2 * 301);
  for (u32 i = 0; i < 300; ++i) g.Write<u16>(text + 2 * i, static_cast<u16>(0x100 + i));
  env.Call(AddressOf(guest::core::routine::BitStreamWriteWideString), stream, text);
  const s32 end = g[stream].cursor;
  g[stream].cursor = 0;
  // Room for more than the adaptor stores, so that writing too far would show. Units 0 to 254 are
  // kept, unit 255 is the terminator, and unit 256 must still hold the filling.
  const u32 out = env.Alloc(2 * 300);
  std::memset(g.Host(out), 0xEE, 2 * 300);
  env.Call(AddressOf(guest::core::routine::ReadBitWString), out, stream);
  EXPECT_EQ(g[stream].cursor, end);
  EXPECT_EQ(g.Read<u16>(out + 2 * 254), 0x100 + 254);
  EXPECT_EQ(g.Read<u16>(out + 2 * 255), 0u);
  EXPECT_EQ(g.Read<u16>(out + 2 * 256), 0xEEEEu);
}

TEST_F(BitStreamTest, FloatsReadBackWhatWasWritten) {
  struct Case {
    float value;
    bool compact;
    s32 bits;
    float read;
  } cases[] = {
      {0.0f, true, 2, 0.0f},     {1.0f, true, 2, 1.0f},    {-0.0f, true, 2, 0.0f},
      {-2.5f, true, 33, -2.5f},  {1.0f, false, 32, 1.0f},  {0.0f, false, 32, 0.0f},
      {std::bit_cast<float>(0x7FC00123u), true, 33, std::bit_cast<float>(0x7FC00123u)},
  };
  const u32 out = env.Alloc(4);
  for (const Case& c : cases) {
    Reset(16);
    // The second half of each round overwrites both constants, so they have to be restored before
    // the next value is written. The writer compares against them to choose the short form.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteFloat), stream, c.value, c.compact ? 1u : 0u);
    EXPECT_EQ(g[stream].cursor, c.bits) << c.value;
    // The reader's short forms are 0.0 and 1.0 whatever the title's constants.
    env.PutTitle<float>(guest::core::title::kFloatZero, 7.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 9.0f);
    g[stream].cursor = 0;
    g.Write<u32>(out, 0x12345678);
    env.Call(AddressOf(guest::core::routine::BitStreamReadFloat), stream, out, c.compact ? 1u : 0u);
    EXPECT_EQ(g[stream].cursor, c.bits) << c.value;
    // Compared as bits, because a NaN is not equal to itself and the two zeros are. The NaN has to
    // keep its payload, and negative zero has to come back as plain zero.
    EXPECT_EQ(g.Read<u32>(out), std::bit_cast<u32>(c.read)) << c.value;
  }
}

TEST_F(BitStreamTest, MemberAdaptorsTakeThePointerFirstAndUseCompact32Bits) {
  struct Case {
    const char* what;
    u32 writer;
    u32 reader;
    std::vector<u32> words;
    s32 bits;
  } cases[] = {
      {"u32 one", AddressOf(guest::core::routine::WriteBitU32), AddressOf(guest::core::routine::ReadBitU32), {1}, 2},
      {"u32 top bit", AddressOf(guest::core::routine::WriteBitU32), AddressOf(guest::core::routine::ReadBitU32), {0x80000005}, 33},
      {"s32 zero", AddressOf(guest::core::routine::WriteBitS32), AddressOf(guest::core::routine::ReadBitS32), {0}, 2},
      {"s32 minus one", AddressOf(guest::core::routine::WriteBitS32), AddressOf(guest::core::routine::ReadBitS32), {0xFFFFFFFF}, 33},
      {"pair", AddressOf(guest::core::routine::WriteBitU32Pair), AddressOf(guest::core::routine::ReadBitU32Pair), {0, 0xABCDEF01}, 2 + 33},
  };
  for (const Case& c : cases) {
    Reset(16);
    const u32 in = env.Alloc(8);
    for (u32 i = 0; i < c.words.size(); ++i) g.Write<u32>(in + 4 * i, c.words[i]);
    env.Call(c.writer, in, stream);
    EXPECT_EQ(g[stream].cursor, c.bits) << c.what;
    g[stream].cursor = 0;
    // Reading the adaptor's output with the ordinary compact 32-bit reader shows that both use the
    // same format. The pair is two such values in a row, 2 bits for the 0 and 33 for the other
    // word.
    for (u32 i = 0; i < c.words.size(); ++i) EXPECT_EQ(ReadU32(32, true), c.words[i]) << c.what << " " << i;
    g[stream].cursor = 0;
    const u32 out = env.Alloc(8);
    std::memset(g.Host(out), 0xEE, 8);
    env.Call(c.reader, out, stream);
    EXPECT_EQ(g[stream].cursor, c.bits) << c.what;
    for (u32 i = 0; i < c.words.size(); ++i) EXPECT_EQ(g.Read<u32>(out + 4 * i), c.words[i]) << c.what << " " << i;
  }
  Reset(16);
  env.Call(AddressOf(guest::core::routine::WriteBitString), env.AddText("hey"), stream);
  g[stream].cursor = 0;
  const u32 text = env.Alloc(8);
  env.Call(AddressOf(guest::core::routine::BitStreamReadString), stream, text, 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(text))), "hey");
}

// ---------------------------------------------------------------------------
// Part references

TEST_F(ObjectModelTest, APartReferenceStopsResolvingOnceItsPartIsReplaced) {
  // The part fields lie beyond the 88 bytes of a managed object, so the host is a larger block
  // with a constructed object copied into its front.
  const u32 host = env.Alloc(128);
  std::memcpy(g.Host(host), g.Host(NewThing()), 88);
  Register(host, 1, 0);
  // The number of elements is stored in the word just before the array, so the address given to
  // the host is 4 bytes into the block.
  const u32 parts = env.Alloc(12) + 4;
  g.Write<u32>(parts - 4, 2);
  const u32 a = NewThing();
  const u32 b = NewThing();
  // A part's key holds its index in the low 16 bits, bit 16 as a mark that it is set, and further
  // bits that tell successive parts in the same place apart.
  O(a).id_b = 0x10000 | 0x2A0000;
  O(b).id_b = 0x10001 | 0x1F0000;
  g.Write<u32>(parts, a);
  g.Write<u32>(parts + 4, b);
  g.Write<u32>(host + kPartArrayOffset, parts);
  const u32 child = env.Alloc(128);
  std::memcpy(g.Host(child), g.Host(NewThing()), 88);
  Register(child, 2, 0);
  // The child has no parts of its own. Its owner handle leads to the host, and the routines called
  // with the child use the host's array.
  g.Write<u32>(child + kPartOwnerOffset, O(host).handle);

  const Ptr<HandleRef> ref(env.Alloc(8));
  env.Call(AddressOf(guest::core::routine::HandleRefMake), ref, child, 0);
  EXPECT_EQ(g[ref].handle, O(child).handle);  // the object's own handle
  EXPECT_EQ(g[ref].key, O(a).id_b);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::HandleRefGetPart), ref, 1), b);
  // Each offset reference the body writes, checked against the value form
  // that callers keep in registers.
  const Ptr<HandleRef> next(env.Alloc(8));
  const auto offset = [&](u32 object, u32 key, s32 delta) {
    env.Call(AddressOf(guest::core::routine::HandleRefMakeOffset), next, object, key, delta);
    const HandleRefValue v = HandleRefOffsetValue(g, object, key, delta);
    EXPECT_EQ(std::pair(v.handle, v.key), std::pair(g[next].handle.value(), g[next].key.value())) << key << " " << delta;
    return g[next].key.value();
  };
  // Starting from index 0, a step of 1 reaches the second part. Steps of 2 and -1 leave the
  // two-part array and give key 0.
  for (auto [delta, key] : {std::pair{1, O(b).id_b.value()}, {2, 0u}, {-1, 0u}}) {
    EXPECT_EQ(offset(child, g[ref].key.value(), delta), key) << delta;
  }
  EXPECT_EQ(offset(child, 0, 1), 0u);
  EXPECT_EQ(offset(0, g[ref].key.value(), 1), 0u);
  EXPECT_EQ(g[next].handle, 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::HandleRefHasPart), ref, 0), 1u);
  const u32 replacement = NewThing();
  // The same index 0 with different upper bits. The reference compares the whole key, so it no
  // longer matches, and even a step to the second part, which has not changed, gives nothing.
  O(replacement).id_b = 0x10000 | 0x440000;
  g.Write<u32>(parts, replacement);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::HandleRefHasPart), ref, 0), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::HandleRefGetPart), ref, 1), 0u);

  // Numbered slots: no parts are returned, keys are slot numbers.
  g.Write<u8>(host + kPartFlagsOffset, kPartNumberedSlots);
  g.Write<s32>(host + kPartSlotCountOffset, 3);
  // Three slots are numbered 0 to 2. From slot 1 a step of 1 reaches slot 2, and a step of 2 would
  // reach slot 3, which is outside.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostHasPart), child, 0x10001u, 1), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostHasPart), child, 0x10001u, 2), 0u);
  // A key past the numbered slots names no part, even when the step lands
  // on one.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostHasPart), child, 0x10003u, 0), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostHasPart), child, 0x10005u, -3), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostGetPart), child, 0x10001u, 1), 0u);
  // Making the offset key does not check the slot count, so slot 1 plus 5 gives 0x10006. Going
  // below slot 0 is caught and gives 0. Whether a slot exists is decided when the reference is
  // used.
  EXPECT_EQ(offset(child, 0x10001u, 5), 0x10006u);
  EXPECT_EQ(offset(child, 0x10001u, -1), 0x10000u);  // slot 0 is a slot
  EXPECT_EQ(offset(child, 0, 1), 0u);  // member word 0 names no slot
  EXPECT_EQ(offset(child, 0x10001u, -2), 0u);
  // A stale owner handle makes the child its own root.
  env.Call(AddressOf(guest::core::routine::HandleTableUnregister), host);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostUsesNumberedSlots), child), 0u);
}

TEST_F(ObjectModelTest, PartFlagsAndNamesAreReadAtTheRoot) {
  env.PutTitleText(guest::core::title::kNoObjectText, "<none>");
  env.PutTitleText(guest::core::title::kSlotNameFormat, "slot %d");
  auto host_object = [&](u32 id) {
    const u32 h = env.Alloc(128);
    std::memcpy(g.Host(h), g.Host(NewThing()), 88);
    Register(h, id, 0);
    return h;
  };
  const u32 root = host_object(1);
  const u32 child = host_object(2);
  g.Write<u32>(child + kPartOwnerOffset, O(root).handle);
  const u32 alpha = NewThing();
  const u32 beta = NewThing();
  env.Call(AddressOf(guest::core::routine::ObjectNameFormat), alpha + 8, env.AddText("alpha"));
  env.Call(AddressOf(guest::core::routine::ObjectNameFormat), beta + 8, env.AddText("beta"));
  O(alpha).id_a = 0x01000000;  // byte +48 has bit 0: flagged
  O(beta).id_a = 0xFE000001;   // byte +48 is 0xFE: not flagged
  const u32 parts = env.Alloc(16) + 4;
  g.Write<u32>(parts - 4, 3);
  g.Write<u32>(parts, alpha);
  // An empty place between two parts. It counts as not flagged and gets the text for no object,
  // while an index outside the array leaves the caller's buffer as it was.
  g.Write<u32>(parts + 4, 0);
  g.Write<u32>(parts + 8, beta);
  g.Write<u32>(root + kPartArrayOffset, parts);
  g.Write<u8>(root + kPartFlagsOffset, kPartKeysWithoutRandom);

  struct Case {
    s32 index;
    u32 flagged;
    const char* name;  // null: the buffer is left as it was
  } cases[] = {{-1, 0, nullptr}, {0, 1, "alpha"}, {1, 0, "<none>"}, {2, 0, "beta"}, {3, 0, nullptr}};
  const u32 buffer = env.Alloc(64);
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostIsPartFlagged), child, c.index), c.flagged) << c.index;
    // Filled again for each index, since otherwise a name from the round before could pass for an
    // untouched buffer.
    std::strcpy(reinterpret_cast<char*>(g.Host(buffer)), "unchanged");
    env.Call(AddressOf(guest::core::routine::PartHostGetPartName), child, c.index, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g.Host(buffer))), c.name ? c.name : "unchanged") << c.index;
  }

  // The any-part bit is recomputed only at a root, and keeps the other bits.
  g.Write<u8>(child + kPartFlagsOffset, kPartAnyFlagged);
  env.Call(AddressOf(guest::core::routine::PartHostUpdateAnyPartFlagged), child);
  // The child has the bit set in its own byte, and it stays there. The question is still answered
  // with no, because the answer comes from the root, whose byte the update did not touch.
  EXPECT_EQ(g.Read<u8>(child + kPartFlagsOffset), kPartAnyFlagged);
  EXPECT_EQ(g.Read<u8>(root + kPartFlagsOffset), kPartKeysWithoutRandom);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostIsAnyPartFlagged), child), 0u);
  env.Call(AddressOf(guest::core::routine::PartHostUpdateAnyPartFlagged), root);
  EXPECT_EQ(g.Read<u8>(root + kPartFlagsOffset), kPartKeysWithoutRandom | kPartAnyFlagged);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostIsAnyPartFlagged), child), 1u);
  O(alpha).id_a = 0;
  env.Call(AddressOf(guest::core::routine::PartHostUpdateAnyPartFlagged), root);
  // Recomputing also clears the bit once no part is flagged any more.
  EXPECT_EQ(g.Read<u8>(root + kPartFlagsOffset), kPartKeysWithoutRandom);

  // Numbered slots: a slot is flagged when any part is, and named by its number.
  g.Write<u8>(root + kPartFlagsOffset, kPartNumberedSlots | kPartAnyFlagged);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostUsesNumberedSlots), child), 1u);
  // No slot count is set in this test. The answer comes from the root's any-part bit alone, and
  // the name is made from the number 7 as given.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::PartHostIsPartFlagged), child, 7), 1u);
  env.Call(AddressOf(guest::core::routine::PartHostGetPartName), child, 7, buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g.Host(buffer))), "slot 7");
}

TEST_F(ObjectModelTest, OwnerChainSearchesStopAtTheRightKindOfObject) {
  constexpr u32 kClassBVtable = 0x82007140;
  // The class's type getter stands directly in slot 0. It takes no object, so every object with
  // this vtable reports that class.
  env.PutTitleVtable(kClassBVtable, {AddressOf(guest::core::routine::CoreClassBGetType)});
  env.PutTitleVtable(guest::core::title::kCoreClassCVtable, {AddressOf(guest::core::routine::CoreClassCObjectType)});
  // bottom (no managed object) -> thing -> own-file host -> class-B object -> top (no managed object)
  const u32 top = env.Alloc(16);
  g.Write<u32>(top, kOtherVtable);
  const u32 b = NewThing(top);
  O(b).vtable = kClassBVtable;
  const u32 host = env.Call<u32>(AddressOf(guest::core::routine::CoreClassCCreate), heap, b);
  ASSERT_NE(host, 0u);
  const u32 thing = NewThing(host);
  const u32 bottom = env.Alloc(16);
  g.Write<u32>(bottom, kOtherVtable);
  // The owner is the second word of an object, so even this block, which is no managed object, can
  // take part in the chain.
  g.Write<u32>(bottom + 4, thing);
  struct Case {
    const char* what;
    u32 start;
    u32 managed;
    u32 scope;
    u32 class_b_owner;
  } cases[] = {
      {"bottom", bottom, thing, host, b}, {"thing", thing, thing, host, b}, {"host", host, host, host, b},
      {"class-B object", b, b, 0, 0},     {"top", top, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindManagedInOwnerChain), c.start), c.managed) << c.what;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindScopeInOwnerChain), c.start), c.scope) << c.what;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindCoreClassBOwner), c.start), c.class_b_owner) << c.what;
  }
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindManagedInOwnerChain), 0u), 0u);
}

// ---------------------------------------------------------------------------
// Managers and the lifecycle of objects

// A manager class whose creator makes nothing keeps its place as a 0: the
// managers made move up in their order and are sorted, the 0 after them, and
// the sort never asks a 0 for its type.
TEST_F(ObjectModelTest, AClassThatMakesNoManagerLeavesAZeroAfterTheSortedManagers) {
  const u32 container = world.Alloc(world.ArenaOf(heap), 128);
  std::memset(g.Host(container), 0, 128);
  const u32 aux = env.Call<u32>(address::kCoreAuxGetType);
  // Classes in id order: "B" makes a manager, the next makes none, "A" makes one.
  std::vector<u32> managers;
  const auto manager_class = [&](u32 id, const char* sort, bool makes) {
    // Each class gets its own type routine and vtable, so that the sort can ask a manager for its
    // class and reach the matching sort text.
    testing::FakeFunction& type_of = env.AddFake();
    const u32 vtable = env.Alloc(16);
    g.Write<u32>(vtable, type_of.address());
    testing::FakeFunction& make = env.AddFake().Does([this, vtable, makes, &managers](PPCContext& c, u8*) {
      const u32 manager = makes ? env.Alloc(16) : 0;
      if (manager != 0) g.Write<u32>(manager, vtable);
      managers.push_back(manager);
      c.r3.u64 = manager;
    });
    // The type routine can be given its answer just now, because registering needs the creator's
    // address and the type exists only after that. The classes are registered under CoreAux so
    // that CreateManagers picks them up.
    type_of.Returns(env.Call<u32>(address::kRegisterType, 0u, env.AddText(sort), id, aux, make.address(), 0u, 0u, 0u));
  };
  manager_class(3100, "B", true);
  manager_class(3101, "N", false);
  manager_class(3102, "A", true);
  env.Call(AddressOf(guest::core::routine::CreateManagers), container, 1u, 1u);
  ASSERT_EQ(managers.size(), 3u);
  const u32 children = g.Read<u32>(container + kContainerChildrenOffset);
  ASSERT_EQ(CountedArrayCount(g, children), 3u);
  // The managers were made in the order of their ids: "B", none, "A". Sorting by text puts the
  // third before the first, and the 0 goes to the end.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(children), g.Read<u32>(children + 4), g.Read<u32>(children + 8)}),
            (std::vector<u32>{managers[2], managers[0], 0}));
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ObjectModelTest, ManagersCreateRegisterAndDestroyObjects) {
  // A container with a child array, in the heap; its managers by the registry.
  const u32 container = world.Alloc(world.ArenaOf(heap), 128);
  std::memset(g.Host(container), 0, 128);
  const u32 aux = env.Call<u32>(address::kCoreAuxGetType);
  const u32 plain = env.Call<u32>(address::kRegisterType, guest::core::title::kCoreObjectSort, guest::core::title::kCoreAuxSort, 3000u, aux,
                                  creator.address(), 0u, 0u, 0u);
  env.Call<u32>(AddressOf(guest::core::routine::Class172GetType));
  env.Call(AddressOf(guest::core::routine::CreateManagers), container, 1u, 1u);
  const u32 children = g.Read<u32>(container + kContainerChildrenOffset);
  ASSERT_EQ(CountedArrayCount(g, children), 2u);
  // Sorted by sort text: the manager class has none, so it comes first.
  const u32 manager = g.Read<u32>(children);
  ASSERT_EQ(g.At<Manager>(manager).vtable, guest::core::title::kClass172Vtable);
  EXPECT_EQ(g.At<Manager>(manager).context, container);
  EXPECT_EQ(g.At<Manager>(manager).persistent, 0);  // classc's flags have bit 0
  // Just the class registered with the fake creator goes through it; the other manager is made by
  // its own class's creator.
  EXPECT_EQ(creator.calls().size(), 1u);
  (void)plain;
  env.Call(AddressOf(guest::core::routine::CreateManagers), container, 0u, 1u);
  ASSERT_EQ(CountedArrayCount(g, g.Read<u32>(container + kContainerChildrenOffset)), 1u);

  // Creating, registering and finding objects under a manager.
  thing_type = env.Call<u32>(address::kRegisterType, 0u, 0u, 3001u,
                                       env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType)), creator.address(), 0u, 0u, 0u);
  const u32 first = env.Call<u32>(AddressOf(guest::core::routine::CreateRegisteredObject), manager, thing_type, Pair(1, 2), heap, 0u, 0u);
  const u32 second = env.Call<u32>(AddressOf(guest::core::routine::CreateRegisteredObject), manager, thing_type, Pair(1, 2), heap, 1u, 1u);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(O(first).flags & 6, 0u);
  // The last two arguments of the creating call set bits 2 and 4 of the flags. Both were 1 for
  // this object and 0 for the first.
  EXPECT_EQ(O(second).flags & 6, 6u);
  EXPECT_EQ(g.At<Manager>(manager).head, first);
  // With two objects the ring closes on itself: each one is both the next and the previous of the
  // other, and the manager points to the oldest.
  EXPECT_EQ(O(first).ring_next, second);
  EXPECT_EQ(O(first).ring_previous, second);
  // Both objects carry the pair 1, 2. The search begins at the head of the ring, so it returns the
  // older one.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::CoreAuxFindObject), manager, Pair(1, 2)), first);
  const u32 copy = env.Call<u32>(AddressOf(guest::core::routine::CloneRegisteredObject), manager, second, Pair(7, 8), heap);
  // The copy takes the flag bits from its source but the ids from the new pair.
  EXPECT_EQ(O(copy).flags & 6, 6u);
  EXPECT_EQ(O(copy).id_a, 7u);
  // The local variable named copy hides the fixture's fake, so the fake has to be reached through
  // this.
  ASSERT_EQ(this->copy.calls().size(), 1u);
  EXPECT_EQ(this->copy.calls()[0].r[1], second);

  // Deleting the manager deletes its ring in order and unregisters each object.
  const u32 handle = O(first).handle;
  env.Call(AddressOf(guest::core::routine::CoreAuxDeletingDestructor), manager, 1u);
  EXPECT_EQ(deleted, (std::vector<u32>{first, second, copy}));
  EXPECT_EQ(ResolveHandle(g, handle), 0u);
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

TEST_F(ObjectModelTest, TheDestructorLeavesRingsOfNonManagersAlone) {
  const u32 other = env.Alloc(16);
  g.Write<u32>(other, kOtherVtable);
  const u32 a = NewThing(other);
  Register(a, 4, 4);
  // A ring of one, linked by hand. The owner is not a manager, so the destructor must not unlink
  // the object from it, but it still gives up the handle.
  O(a).ring_next = a;
  // Calls the base destructor directly, which does not free the block, so the fields can still be
  // read below. It leaves the root class's vtable in the object.
  env.Call(AddressOf(guest::core::routine::ManagedObjectDestroy), a);
  EXPECT_EQ(O(a).ring_next, a);
  EXPECT_EQ(ResolveHandle(g, O(a).handle), 0u);
  EXPECT_EQ(O(a).vtable, guest::core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::core
