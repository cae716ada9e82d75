/*
 * Exercises the guest routines of the core classes: search and clone by registered type, the
 * global object list, the copy operations, string formatting and cleared arrays. SetUp registers
 * two types and writes virtual tables into the title data, with recording fakes in the slots under
 * test, so a test can see which virtual calls a routine makes and with what arguments. Objects are
 * either made by the guest's own creators in the heap or laid out by hand with a virtual table and
 * a context word. Fakes keep their calls for the whole test, so counts in later steps include the
 * earlier ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/language.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {
namespace {

using testing::HeapTest;

// The three tables lie 64 bytes apart, room for 16 slots of 4 bytes each, so a longer table would
// run into its neighbour.
constexpr u32 kThingVtable = 0x82007000;  // objects of the test class
constexpr u32 kSubVtable = 0x82007040;    // objects of its subclass
constexpr u32 kArenaVtable = 0x82007080;  // an arena whose Alloc is a fake

// The core classes in a binned heap with their own virtual tables, a test
// class (900) and its subclass (901) with recording creator and copy, and a
// language table in use.
class CoreClassTest : public HeapTest {
 protected:
  // The order matters. The heap comes first because the language table is created in it, and the
  // class is registered before its subclass, whose registration names it as the parent. The two
  // type fakes can return their types only after that. The language table's creator runs last,
  // when the virtual tables are in place.
  void SetUp() override {
    env.RestoreLinked(AddressOf(guest::core::routine::SharedBaseDynamicCast));
    heap = world.NewBinnedHeap(0x20000);
    thing_type = env.Call<u32>(address::kRegisterType, 0u, 0u, 900u, env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType)),
                               creator.address(), 0u, 0u, 0u);
    sub_type = env.Call<u32>(address::kRegisterType, 0u, 0u, 901u, thing_type, creator.address(), 0u, 0u, 0u);
    thing_object_type.Returns(thing_type);
    sub_object_type.Returns(sub_type);
    env.PutTitleVtable(kThingVtable, {thing_object_type.address(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, copy.address()});
    env.PutTitleVtable(kSubVtable, {sub_object_type.address()});
    env.PutTitleVtable(guest::core::title::kCoreObjectVtable, {AddressOf(guest::core::routine::CoreObjectObjectType)});
    env.PutTitleVtable(guest::core::title::kClass170Vtable, {AddressOf(guest::core::routine::Class170ObjectType)});
    env.PutTitleVtable(guest::core::title::kClass239Vtable, {AddressOf(guest::core::routine::Class239ObjectType), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, languages.address()});
    env.PutTitleVtable(guest::core::title::kCoreClassCVtable, {AddressOf(guest::core::routine::CoreClassCObjectType)});
    env.PutTitleVtable(guest::core::title::kClass172Vtable, {AddressOf(guest::core::routine::Class172ObjectType)});
    env.PutTitleVtable(guest::core::title::kLanguageTableVtable, {AddressOf(guest::core::routine::LanguageTableObjectType)});
    table = env.Call<u32>(AddressOf(guest::core::routine::LanguageTableCreate), heap, 0u);
  }

  // Lays out the least that the searches need: the virtual table at +0 and the context, the next
  // object up the chain, at +4. No creator runs and the heap is not involved.
  u32 Object(u32 vtable, u32 context) {
    const u32 object = env.Alloc(96);
    g.Write<u32>(object, vtable);
    g.Write<u32>(object + 4, context);
    return object;
  }
  // The first word of the list data is the head of the circular object list, and 0 when the list
  // is empty.
  u32 Head() const { return g.Read<u32>(guest::core::title::kObjectLists); }
  ListenerRecord& R(u32 object) { return g.At<ListenerRecord>(object); }

  Guest& g = env.g();
  u32 heap = 0;
  u32 table = 0;
  u32 thing_type = 0;
  u32 sub_type = 0;
  testing::FakeFunction& creator = env.AddFake("creator");
  testing::FakeFunction& copy = env.AddFake("copy from");
  testing::FakeFunction& thing_object_type = env.AddFake("thing type");
  testing::FakeFunction& sub_object_type = env.AddFake("sub type");
  testing::FakeFunction& languages = env.AddFake("slot 18: enabled language");
};

// ---------------------------------------------------------------------------
// Searches and clones by class

TEST_F(CoreClassTest, FindFirstOfTypeSearchesOnlyAboveTheObject) {
  // a (class 900) -> b (901, derived from 900) -> c (900).
  const u32 c = Object(kThingVtable, 0);
  const u32 b = Object(kSubVtable, c);
  const u32 a = Object(kThingVtable, b);
  struct Case {
    const char* what;
    u32 object;
    u32 type;
    u32 found;
  } cases[] = {
      {"a derived context counts as its base class", a, thing_type, b},
      {"the nearest context wins", a, sub_type, b},
      {"the object's own class is not tested", b, sub_type, 0},
      {"a matching object with no context", c, thing_type, 0},
      {"no type", a, 0, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindFirstOfType), k.object, k.type), k.found) << k.what;
  }
}

TEST_F(CoreClassTest, CloneByTypeCopiesIntoWhatTheCreatorMade) {
  const u32 source = Object(kThingVtable, 0x1111);
  const u32 made = Object(kThingVtable, 0);
  // The second pass lets the creator return 0, as a failed creation would. The clone then has to
  // return 0 too and must not call the copy.
  for (const u32 result : {made, 0u}) {
    creator.Returns(result);
    // Calls pile up over both passes, so the count is taken before the clone and compared
    // afterwards.
    const size_t copies = copy.calls().size();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::CloneByType), source, heap, 0x2222u), result);
    ASSERT_FALSE(creator.calls().empty());
    EXPECT_EQ(creator.calls().back().r[0], heap);
    EXPECT_EQ(creator.calls().back().r[1], 0x2222u);
    if (result == 0) {
      EXPECT_EQ(copy.calls().size(), copies) << "nothing to copy into";
    } else {
      ASSERT_EQ(copy.calls().size(), copies + 1);
      // The destination is the first argument of the copy and the source the second.
      EXPECT_EQ(copy.calls().back().r[0], made);
      EXPECT_EQ(copy.calls().back().r[1], source);
    }
  }
}

// ---------------------------------------------------------------------------
// The global object list and Class239

TEST_F(CoreClassTest, ActivationLinksAndTellsTheEnabledLanguages) {
  LanguageTable& t = g.At<LanguageTable>(table);
  // Entries 0 and 4 stand for the languages 1 and 5, so each activation should make two calls to
  // slot 18, in that order.
  t.enabled[0] = 1;
  t.enabled[4] = 1;
  const u32 a = env.Call<u32>(AddressOf(guest::core::routine::Class239Create), heap, 0x77u);
  const u32 b = env.Call<u32>(AddressOf(guest::core::routine::Class239Create), heap, 0x77u);
  const u32 c = env.Call<u32>(AddressOf(guest::core::routine::Class239Create), heap, 0x77u);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u);

  env.Call(AddressOf(guest::core::routine::Class239Activate), a);
  EXPECT_EQ(R(a).active, 1);
  EXPECT_EQ(Head(), a);
  // A record alone in the list is its own neighbour on both sides, which spares the links a null
  // case.
  EXPECT_EQ(R(a).list_previous, a);
  EXPECT_EQ(R(a).list_next, a);
  ASSERT_EQ(languages.calls().size(), 2u);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(languages.calls()[i].r[0], a);
    EXPECT_EQ(languages.calls()[i].r[1], i == 0 ? 1u : 5u) << "language numbers are 1-based";
  }
  // Later records join at the tail: a -> b -> c -> a.
  env.Call(AddressOf(guest::core::routine::Class239Activate), b);
  env.Call(AddressOf(guest::core::routine::Class239Activate), c);
  EXPECT_EQ(Head(), a);
  EXPECT_EQ(R(a).list_next, b);
  EXPECT_EQ(R(b).list_next, c);
  EXPECT_EQ(R(c).list_next, a);
  EXPECT_EQ(R(a).list_previous, c);
  EXPECT_EQ(R(c).list_previous, b);
  // Three activations with two enabled languages each make six calls.
  EXPECT_EQ(languages.calls().size(), 6u);

  // Deactivating an active record unlinks it and resets its words but +32.
  R(a).word20 = 1;
  R(a).word24 = 2;
  R(a).word28 = 3;
  R(a).word32 = 4;
  env.Call(AddressOf(guest::core::routine::Class239Deactivate), a);
  // Removing the head moves it on to the next record, and b and c close the ring between them.
  EXPECT_EQ(Head(), b);
  EXPECT_EQ(R(c).list_next, b);
  EXPECT_EQ(R(b).list_previous, c);
  EXPECT_EQ(R(a).list_next, 0u);
  EXPECT_EQ(R(a).active, 0);
  EXPECT_EQ(R(a).word20, 0xFFFFFFFFu);
  EXPECT_EQ(R(a).word24, 0xFFFFFFFFu);
  EXPECT_EQ(R(a).word28, 0u);
  EXPECT_EQ(R(a).word32, 4u);
  // An inactive record keeps its words.
  R(a).word20 = 5;
  R(a).word28 = 6;
  env.Call(AddressOf(guest::core::routine::Class239Deactivate), a);
  EXPECT_EQ(R(a).word20, 5u);
  EXPECT_EQ(R(a).word28, 6u);
  EXPECT_EQ(Head(), b);
  env.Call(AddressOf(guest::core::routine::Class239Deactivate), b);
  EXPECT_EQ(Head(), c);
  env.Call(AddressOf(guest::core::routine::Class239Deactivate), c);
  EXPECT_EQ(Head(), 0u);

  // Without a table in use no language is told.
  g.Write<u32>(guest::core::title::kLanguageTableInUse, 0);
  env.Call(AddressOf(guest::core::routine::Class239Activate), a);
  EXPECT_EQ(languages.calls().size(), 6u);
  EXPECT_EQ(Head(), a);
}

// ---------------------------------------------------------------------------
// Copy operations

TEST_F(CoreClassTest, CopyOperationsCopyTheirClassFieldsAndNothingElse) {
  struct Range {
    u32 from;
    u32 to;
  };
  struct Case {
    const char* what;
    u32 create;
    u32 copy;
    u32 size;
    std::vector<Range> copied;
    std::vector<Range> left_out;  // fields with rules of their own, checked below
  };
  // Ranges are half open, so {8, 49} copies the bytes 8 to 48. The gaps between ranges matter as
  // much as the ranges: bytes 49 to 51 of Class170 have to keep the destination's values.
  const std::vector<Case> cases = {
      {"CoreObject", AddressOf(guest::core::routine::CoreObjectCreate), AddressOf(guest::core::routine::CoreObjectCopyFrom), 48, {{8, 48}}, {}},
      {"Class170", AddressOf(guest::core::routine::Class170Create), AddressOf(guest::core::routine::Class170CopyFrom), 56, {{8, 49}, {52, 56}}, {}},
      {"Class239", AddressOf(guest::core::routine::Class239Create), AddressOf(guest::core::routine::Class239CopyFrom), 36, {{16, 17}, {20, 36}}, {}},
      {"Class172", AddressOf(guest::core::routine::Class172Create), AddressOf(guest::core::routine::Class172CopyFrom), 16, {{8, 9}, {12, 16}}, {}},
      {"CoreClassC", AddressOf(guest::core::routine::CoreClassCCreate), AddressOf(guest::core::routine::CoreClassCCopyFrom), 108, {{8, 48}, {96, 97}, {100, 108}},
       {{56, 60}, {88, 96}}},
      {"LanguageTable", AddressOf(guest::core::routine::LanguageTableCreate), AddressOf(guest::core::routine::LanguageTableCopyFromAny), 580, {{8, 580}}, {}},
  };
  auto in = [](const std::vector<Range>& ranges, u32 at) {
    for (const Range& r : ranges) {
      if (at >= r.from && at < r.to) return true;
    }
    return false;
  };
  for (const Case& c : cases) {
    const u32 destination = env.Call<u32>(c.create, heap, 0x1000u);
    const u32 source = env.Call<u32>(c.create, heap, 0x2000u);
    ASSERT_NE(destination, 0u) << c.what;
    ASSERT_NE(source, 0u) << c.what;
    // Filling starts at 4 to leave the virtual table whole. The two patterns differ by 2 * at + 2
    // in 8 bits and first agree at byte 127, past the end of the classes here other than
    // LanguageTable, so a byte copied or left alone by mistake shows up there.
    for (u32 at = 4; at < c.size; ++at) {
      if (in(c.left_out, at)) continue;
      g.Write<u8>(source + at, static_cast<u8>(at * 7 + 3));
      g.Write<u8>(destination + at, static_cast<u8>(at * 5 + 1));
    }
    // The value lacks bit 0x40 and the source has all bits set, so any further bit let through
    // would show. The result is 0x215 | 0x40 = 0x255.
    const u32 old_flags = 0x00000215;
    if (c.copy == AddressOf(guest::core::routine::CoreClassCCopyFrom)) {
      g.Write<u32>(destination + 56, old_flags);
      g.Write<u32>(source + 56, 0xFFFFFFFF);
    }
    // The snapshot is taken after the flag word is set, and supplies the expected value of bytes
    // that the copy must leave alone.
    const std::vector<u8> before(g.Host(destination), g.Host(destination) + c.size);
    env.Call(c.copy, destination, source);
    for (u32 at = 0; at < c.size; ++at) {
      if (in(c.left_out, at)) continue;
      EXPECT_EQ(g.Read<u8>(destination + at), in(c.copied, at) ? g.Read<u8>(source + at) : before[at])
          << c.what << ", byte " << at;
    }
    if (c.copy == AddressOf(guest::core::routine::CoreClassCCopyFrom)) {
      EXPECT_EQ(g.Read<u32>(destination + 56), old_flags | 0x40) << "only bit 0x40 joins the flag word";
      g.Write<u32>(source + 56, 0);
      env.Call(c.copy, destination, source);
      EXPECT_EQ(g.Read<u32>(destination + 56), old_flags | 0x40) << "and it is never cleared";
    }
  }
}

// ---------------------------------------------------------------------------
// Formatting and cleared arrays

TEST_F(CoreClassTest, StrFormatVFormatsOrRefusesNullArguments) {
  struct Case {
    bool buffer;
    bool format;
    s32 result;
    std::string text;  // the buffer afterwards
  } cases[] = {
      {true, true, 5, "42-ab"},
      {false, true, -1, "untouched"},
      {true, false, -1, "untouched"},
  };
  for (const Case& c : cases) {
    const u32 buffer = env.AddText("untouched");
    const u32 format = env.AddText("%d-%s");
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrFormatV), c.buffer ? buffer : 0u, c.format ? format : 0u, 42u,
                            env.AddText("ab")),
              c.result);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(buffer))), c.text);
  }
}

TEST_F(CoreClassTest, AllocZeroedArrayClearsExactlyWhatItAskedFor) {
  auto& alloc = env.AddFake("arena alloc");
  // The arena's Alloc is reached through slot 4 of its virtual table, so this bare object can
  // stand for an arena.
  env.PutTitleVtable(kArenaVtable, {0, 0, 0, 0, alloc.address()});
  const u32 arena = Object(kArenaVtable, 0);
  struct Case {
    u32 count;
    u32 size;
    bool arena_gives;
    u32 total;  // asked of the arena and cleared
  } cases[] = {
      {3, 12, true, 36},
      {0, 12, true, 0},
      {0x40000001, 4, true, 4},  // the product is taken in 32 bits
      {3, 12, false, 36},
  };
  for (const Case& c : cases) {
    const u32 block = env.Alloc(64);
    // The block is larger than the largest total of 36 and filled with a non-zero byte, so
    // clearing too much is as visible as clearing too little.
    std::memset(g.Host(block), 0xAB, 64);
    alloc.Returns(c.arena_gives ? block : 0u);
    const u32 text = env.AddText("file.cpp");
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::AllocZeroedArray), arena, c.count, c.size, 16, text, 77),
              c.arena_gives ? block : 0u);
    const auto& call = alloc.calls().back();
    EXPECT_EQ(call.r[0], arena);
    EXPECT_EQ(call.r[1], c.total) << c.count << " x " << c.size;
    EXPECT_EQ(call.r[2], 16u);
    EXPECT_EQ(call.r[3], text);
    EXPECT_EQ(call.r[4], 77u);
    for (u32 i = 0; i < 64; ++i) {
      // When the arena gives nothing, the block must keep its fill from end to end.
      EXPECT_EQ(g.Read<u8>(block + i), c.arena_gives && i < c.total ? 0 : 0xAB) << c.count << " x " << c.size;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::core
