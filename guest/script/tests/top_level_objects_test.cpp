// The top-level managed objects and the copies of Class461 and Class221:
// destruction (children deleted once, globals cleared, nothing leaked), deep
// copies and member visits, on objects in a binned heap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/managed/top_level_objects.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::managed {
namespace {

using guest::testing::FakeFunction;
using script::testing::kLeafValue;
namespace mt = managed::title;

using TopLevelObjectsTest = script::testing::ManagedObjectsTest;

// Both destructors run against the same layout: an array of owned children at +96 and a global
// that holds the object. The array has a null slot between two leaves, so two deletions in the log
// show that the slot was passed over and neither leaf was deleted twice.
TEST_F(TopLevelObjectsTest, TheGameObjectAndTheHeldObjectDeleteEachChildOnceAndClearTheirGlobals) {
  for (const auto& [destroy, global] : {std::pair{AddressOf(routine::Class99Destroy), guest::core::title::kGameObject},
                                        std::pair{AddressOf(routine::Class399Destroy), guest::core::title::kHeldManagerObject}}) {
    SCOPED_TRACE(global);
    log.events.clear();
    // Taken before the object, its array and its leaves are allocated, so the comparison at the
    // end of the pass covers all of them.
    const u32 in_use = InUse();
    const u32 object = New(112);
    g.Write<u32>(object + 96, Array({NewLeaf(1, heap, object), 0, NewLeaf(2, heap, object)}));
    env.PutTitle<u32>(global, object);
    EXPECT_EQ(env.Call<u32>(destroy, object), object);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 deleted", "leaf 2 deleted"}));
    EXPECT_EQ(g.Read<u32>(global), 0u);
    // The destructor leaves the object's memory in place with the root vtable in its first word.
    // The object can therefore still be read here, and the test has to free it itself or the
    // in-use figure would not return to its start.
    EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
    world.Free(world.ArenaOf(heap), object);
    EXPECT_EQ(InUse(), in_use) << "nothing leaked";
  }
}

TEST_F(TopLevelObjectsTest, Class715CopiesBothHandleArraysAndBothListsAndReleasesThemAll) {
  const u32 in_use = InUse();
  const u32 from = New(152), to = New(152);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class715Construct), from, 0x4444u), from);
  env.Call(AddressOf(routine::Class715Construct), to, 0x4444u);
  EXPECT_EQ(g.Read<u32>(from), mt::kClass715Vtable);
  // A list holder's words sit at fixed distances from its start: vtable at +0, owned element at
  // +8, its own address at +12, descriptor at +16. For the holder at +96 that gives 96, 104, 108
  // and 112; for the one at +124 it gives 124, 132, 136 and 140.
  EXPECT_EQ(g.Read<u32>(from + 96), guest::app::title::kListVtable);
  EXPECT_EQ(g.Read<u32>(from + 108), from + 96);
  EXPECT_EQ(g.Read<u32>(from + 112), mt::kClass715FirstListDescriptor);
  EXPECT_EQ(g.Read<u32>(from + 136), from + 124);
  EXPECT_EQ(g.Read<u32>(from + 140), mt::kClass715SecondListDescriptor);
  g.Write<u32>(from + 88, Array({0x10001, 0x10002, 0x10003}));
  g.Write<u32>(from + 92, Array({0x20001}));
  g.Write<u32>(to + 92, Array({0x30001}));  // same count: kept in place
  // Remembered so the check after the assignment can tell an array overwritten in place from one
  // replaced by a new allocation. The array at +88 covers the other case, since the test gives the
  // target none there.
  const u32 in_place = g.Read<u32>(to + 92);
  g.Write<u32>(from + 104, NewLeaf(96, heap, from));
  g.Write<u32>(from + 132, NewLeaf(124, heap, from));
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class715Assign), to, from), to);
  EXPECT_EQ(Elements(g.Read<u32>(to + 88)), (std::vector<u32>{0x10001, 0x10002, 0x10003}));
  EXPECT_EQ(g.Read<u32>(to + 92), in_place);
  EXPECT_EQ(Elements(in_place), (std::vector<u32>{0x20001}));
  // The list elements are owned, so the copy must hold its own leaves: a different address with
  // the same value. A shared pointer would be deleted twice when both objects are destroyed below.
  const u32 first = g.Read<u32>(to + 104), second = g.Read<u32>(to + 132);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, g.Read<u32>(from + 104));
  EXPECT_EQ(g.Read<u32>(first + kLeafValue), 96u);
  EXPECT_EQ(g.Read<u32>(second + kLeafValue), 124u);
  log.events.clear();
  for (const u32 object : {from, to}) {
    env.Call(AddressOf(routine::Class715Destroy), object);
    world.Free(world.ArenaOf(heap), object);
  }
  // Within one object the holder at +124 goes before the one at +96, the reverse of their layout.
  // The four events are that pair for the source and then for the copy.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 124 deleted", "leaf 96 deleted", "leaf 124 deleted", "leaf 96 deleted"}));
  EXPECT_EQ(InUse(), in_use) << "nothing leaked";
}

// The destructors of the classes that embed list holders destroy each holder
// through the list holder's own destructor, in their order.
TEST_F(TopLevelObjectsTest, EnclosingDestructorsDestroyTheirHoldersThroughTheListHolderDestructor) {
  std::vector<u32> holders;
  u32 object = 0;
  // The fake stands in for the holder's destructor and records where the holder lies inside the
  // object. It captures `object` by reference, so `object` must be set before each call; a holder
  // at object + 124 is then logged as 124.
  env.FakeAt(AddressOf(script::routine::ListHolderDestroy), "holder").Does([&](PPCContext& c, u8*) {
    holders.push_back(c.r3.u32 - object);
  });
  struct Case {
    const char* what;
    u32 destructor;
    std::vector<u32> holders;
  };
  // Where a class has several holders they are expected from the highest offset down. The vector
  // comparison checks the order and the count together, so a holder destroyed twice or left out
  // also fails.
  const Case cases[] = {
      {"Class712", 0x821CDE10, {88}},
      {"Class715", 0x821CE5C8, {124, 96}},
      {"Class718", 0x821CDBB0, {100}},
      {"Class356", AddressOf(routine::Class356DestroyBody), {16}},
      {"Class355", AddressOf(routine::Class355DestroyBody), {116}},
      {"screen size", 0x821A7BD8, {108}},
      {"timed element", 0x821A6700, {172, 144, 116, 88}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    holders.clear();
    object = New(256);
    env.Call(c.destructor, object);
    EXPECT_EQ(holders, c.holders);
  }
}

TEST_F(TopLevelObjectsTest, Class461AndClass221CopiesCloneOwnedElementsAndCopyTheirWords) {
  const u32 from = New(160), to = New(160);
  g.Write<u32>(from + 88, 0x88);
  g.Write<u8>(from + 120, 1);
  g.Write<u32>(from + 124, Array({NewLeaf(1, heap, from), NewLeaf(2, heap, from)}));
  g.Write<u32>(from + 128, from);
  // The target starts with an element of its own, so the assignment has something to release
  // before it takes the clones.
  g.Write<u32>(to + 124, Array({NewLeaf(3, heap, to)}));
  g.Write<u32>(to + 128, to);
  g.Write<u32>(from + 108, 0xD108);  // the list holder's descriptor word
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class461Assign), to, from), to);
  // The old element is deleted before the first clone is made, and the source's leaves are cloned
  // in array order.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 3 deleted", "clone 1", "clone 2"}));
  const std::vector<u32> clones = Elements(g.Read<u32>(to + 124));
  ASSERT_EQ(clones.size(), 2u);
  // The inner read gives the array's address and the outer one its first element, the source's
  // leaf 1. The clone must be a different object.
  EXPECT_NE(clones[0], g.Read<u32>(g.Read<u32>(from + 124)));
  EXPECT_EQ(g.Read<u32>(clones[0] + kLeafValue), 1u);
  EXPECT_EQ(g.Read<u32>(clones[1] + kLeafValue), 2u);
  EXPECT_EQ(g.Read<u32>(to + 88), 0x88u);
  EXPECT_EQ(g.Read<u8>(to + 120), 1);
  EXPECT_EQ(g.Read<u32>(to + 108), 0xD108u);

  // The four holders are 28 bytes apart, and the last ends at 172 + 28 = 200, where the three
  // plain words begin. Each value is built from its offset, for example 0xE000 + 88 = 0xE058 in
  // the word at 104, so a word copied to the wrong place shows up.
  const u32 a = New(212), b = New(212);
  for (const u32 holder : {88u, 116u, 144u, 172u}) g.Write<u32>(a + holder + 16, 0xE000 + holder);
  for (const u32 at : {200u, 204u, 208u}) g.Write<u32>(a + at, 0xF000 + at);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class221Assign), b, a), b);
  for (const u32 holder : {88u, 116u, 144u, 172u}) EXPECT_EQ(g.Read<u32>(b + holder + 16), 0xE000 + holder);
  for (const u32 at : {200u, 204u, 208u}) EXPECT_EQ(g.Read<u32>(b + at), 0xF000 + at) << "with every list empty";
}

TEST_F(TopLevelObjectsTest, VisitsReportTheObjectThenItsLiveHandlesAndItsHolders) {
  std::vector<std::string> seen;
  FakeFunction& callback = env.AddFake().Does([&](PPCContext& c, u8*) { seen.push_back(fmt::format("report {:X}", c.r4.u32)); });
  FakeFunction& enter = env.AddFake().Does([&](PPCContext& c, u8*) { seen.push_back(fmt::format("enter {:X}", c.r3.u32)); });
  // An empty body leaves r3 as the caller set it, and r3 carries both the first argument and the
  // result. The cast therefore appears to succeed and to return the pointer it was given.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  // Offset 44 is the vtable entry through which a walk enters a member. The list's title table and
  // the targets' own table get the same fake, so the log tells them apart by address alone.
  env.PutTitle<u32>(guest::app::title::kListVtable + 44, enter.address());
  const u32 vtable = env.Alloc(4 * 12);
  g.Write<u32>(vtable + 44, enter.address());
  // Makes an object that can be entered and registers it as live, returning its address with the
  // handle that resolves to it.
  const auto target = [&](u32 index) {
    const u32 t = New(128);
    g.Write<u32>(t, vtable);
    return std::pair{t, script::testing::EnterLive(g, t, index)};
  };
  const auto [t1, h1] = target(11);
  const auto [t2, h2] = target(12);
  const u32 object = New(256);
  script::testing::EnterLive(g, object, 13);
  g.Write<u32>(object + 88, guest::app::title::kListVtable);
  // The second entry differs from h2 in a single bit and the third is null. Neither may resolve:
  // if that bit were ignored, t2 would be entered twice, because the fake leaves no mark on what
  // it enters.
  g.Write<u32>(object + 116, Array({h1, h2 ^ 0x20000, 0, h2}));
  Class712VisitMembers(g, object, 0x00100000, 0, callback.address(), 0, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("report {:X}", object), fmt::format("enter {:X}", object + 88),
                                             fmt::format("enter {:X}", t1), fmt::format("enter {:X}", t2)}))
      << "the dead handle is skipped";
  // The walk sets the visit's mask in the word at +56 of the object it reports.
  EXPECT_NE(g.Read<u32>(object + 56) & 0x00100000, 0u);

  // The game object: the shared base walk (itself reported, each child not
  // yet marked entered through its own visit), then its handles; a handle
  // target whose category matches is reported, not entered.
  seen.clear();
  const u32 child = New(128);
  g.Write<u32>(child, vtable);
  // The same memory now plays another class: +96 is an array of children, while +100 and +104 each
  // hold one handle directly. The holder and handle array left at +88 and +116 do not appear in
  // this walk's expected log.
  g.Write<u32>(object + 96, Array({child}));
  g.Write<u32>(object + 100, h1);
  g.Write<u32>(object + 104, h2);
  // Gives t2 the bits of the visit's mask, while t1 stays without them, so one walk exercises both
  // outcomes for a handle target.
  g.Write<u32>(t2 + 56, 0x00100000);
  // The previous walk left its mark here. Without clearing it, the check after this walk would
  // pass even if the walk set nothing.
  g.Write<u32>(object + 56, g.Read<u32>(object + 56) & ~0x00100000u);
  Class99VisitMembers(g, object, 0x00100000, 0, callback.address(), 0, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("report {:X}", object), fmt::format("enter {:X}", child),
                                             fmt::format("enter {:X}", t1), fmt::format("report {:X}", t2)}));
  EXPECT_NE(g.Read<u32>(object + 56) & 0x00100000, 0u) << "the walk marks the object with the visit's mask";

  // The held manager object: the same walk, then only the handle +100.
  seen.clear();
  g.Write<u32>(object + 56, g.Read<u32>(object + 56) & ~0x00100000u);
  // The handle to t2 is still stored at +104, so its absence from the log shows that this class
  // does not follow that word. The child is entered again because the fake enter never marked it.
  Class399VisitMembers(g, object, 0x00100000, 0, callback.address(), 0, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("report {:X}", object), fmt::format("enter {:X}", child),
                                             fmt::format("enter {:X}", t1)}));
  EXPECT_NE(g.Read<u32>(object + 56) & 0x00100000, 0u);
}

// The sized pass of Class712: its base levels, its list holder (with the
// stream) and its handle array, in that order, changing nothing.
TEST_F(TopLevelObjectsTest, Class712SizedPassSkipsItsBasesThenLoadsItsHolderAndItsHandles) {
  JournalSizedBlock();
  // The last argument is how many call arguments the journal records after the name, here the
  // object or array address and the stream.
  Journal("bases", AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), 2);
  Journal("handles", AddressOf(guest::render::routine::SerializeHandleArray), 2);
  const u32 holder_load = env.AddFake().Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("holder {:X} {:X}", c.r3.u32, c.r4.u32));
  }).address();
  const u32 holder_vtable = env.Alloc(32);
  // The holder's load is reached through its vtable at +16, so a private table with that one entry
  // is enough to observe it.
  g.Write<u32>(holder_vtable + 16, holder_load);
  const u32 object = New(120), stream = env.Alloc(16);
  g.Write<u32>(object + 88, holder_vtable);
  g.Write<u32>(object + 116, Array({0x20001, 0x20002}));
  // Thirty words are the whole 120-byte object, including the array pointer at +116. As the steps
  // are replaced by recorders, an unchanged snapshot means the sized pass itself stores nothing in
  // the object.
  const std::vector<u32> before = Words(object, 30);
  Class712LoadSized(g, object, stream);
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("begin {:X} 1", stream),
                                               fmt::format("bases {:X} {:X}", object, stream),
                                               fmt::format("holder {:X} {:X}", object + 88, stream),
                                               Step("handles", object + 116), fmt::format("end {:X}", reader)}));
  EXPECT_EQ(Words(object, 30), before);
}

TEST_F(TopLevelObjectsTest, Class461LoadsVersions2And3AndKeepsTheStreamInStepWithoutItsTemporary) {
  // Member loads journal and skip their own nested chunk; the base answers
  // `base_ok`.
  u32 base_ok = 1;
  // The skip routine takes the address of a word holding the stream, not the stream itself, hence
  // the small cell. Each faked member load must consume its nested chunk this way, or the fields
  // after it would be read from the wrong position.
  const auto skip_chunk = [this](u32 stream) {
    const u32 holder = env.Alloc(4);
    g.Write<u32>(holder, stream);
    env.Call(AddressOf(script::routine::SkipVersionedChunk), holder);
  };
  // The faked base and array loads read nothing from the stream, so the chunks written below hold
  // no bytes for them.
  env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([&](PPCContext& c, u8*) {
    journal.push_back("base");
    c.r3.u64 = base_ok;
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([this](PPCContext&, u8*) { journal.push_back("array"); });
  u32 object = 0;
  const auto member_load = [&](const char* name) {
    // `name` is copied because it is a parameter of the outer lambda and is gone by the time the
    // fake runs. `object` is taken by reference, as it changes with each case.
    return [&, name](PPCContext& c, u8*) {
      journal.push_back(fmt::format("{} +{}", name, c.r3.u32 - object));
      skip_chunk(c.r4.u32);
    };
  };
  const u32 member_vtable = env.Alloc(64);
  g.Write<u32>(member_vtable + 20, env.AddFake().Does(member_load("member")).address());
  // The obsolete reference's own table (the element-reference class's).
  const u32 old_load = env.AddFake().Does([&](PPCContext& c, u8*) {
    // The temporary must be tied to the object being loaded: its address at +4, and the same
    // address with the low bit set at +20.
    EXPECT_EQ(g.Read<u32>(c.r3.u32 + 4), object);
    EXPECT_EQ(g.Read<u32>(c.r3.u32 + 20), object | 1);
    journal.push_back("old reference");
    skip_chunk(c.r4.u32);
  }).address();
  const u32 old_delete = env.AddFake().Does([this](PPCContext& c, u8*) { journal.push_back(fmt::format("delete old {}", c.r4.u32)); }).address();
  env.PutTitle<u32>(script::title::kElementRefVtable + 20, old_load);
  env.PutTitle<u32>(script::title::kElementRefVtable + 36, old_delete);
  // A heap whose allocator fails.
  const u32 failing_arena = env.Alloc(16), failing_table = env.Alloc(32), failing_heap = env.Alloc(64);
  // Allocation goes from the heap's word at +40 to the arena, then to the arena's table, then to
  // the entry at +16. Returning 0 there makes the version 2 load run without its temporary, which
  // must still succeed and stay in step with the stream.
  g.Write<u32>(failing_table + 16, env.AddFake().Returns(0).address());
  g.Write<u32>(failing_arena, failing_table);
  g.Write<u32>(failing_heap + 40, failing_arena);

  struct Case {
    const char* name;
    u32 version;
    bool failing_allocator, base;
    u32 result;
    std::vector<std::string> calls;
  };
  // Versions outside 2 and 3 are rejected before the base is even called. A refused base ends the
  // load at once, so neither the array nor a member follows.
  const Case cases[] = {
      {"version 3", 3, false, true, 1, {"base", "array", "member +92", "member +132"}},
      {"version 2", 2, false, true, 1, {"base", "array", "member +92", "old reference", "delete old 1"}},
      {"version 2, no temporary", 2, true, true, 1, {"base", "array", "member +92"}},
      {"version 1", 1, false, true, 0, {}},
      {"version 4", 4, false, true, 0, {}},
      {"a refused base", 3, false, false, 0, {"base"}},
  };
  script::testing::Writer w;
  w.Header();
  for (const Case& c : cases) {
    const size_t chunk = w.Begin(c.version);
    // Version 1 gets one nested chunk and the others two, with the word and the flag byte between
    // them. Version 3 is laid out as chunk, word, byte, chunk; version 2 has one more byte before
    // its second chunk.
    for (int nested = 0; nested < 1 + (c.version >= 2 ? 1 : 0); ++nested) {
      if (nested == 1) {
        w.Word(0x88888888);  // +88
        w.Byte(1);           // +120
        if (c.version == 2) w.Byte(1);  // the obsolete reference's dropped bool
      }
      const size_t inner = w.Begin(1);
      w.Word(0x12345678);
      w.End(inner);
    }
    w.End(chunk);
  }
  // A marker after the last chunk. All the cases share one stream and are loaded in the order they
  // were written, so a load that stops short or runs over also upsets the cases behind it.
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  ASSERT_NE(stream, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    base_ok = c.base;
    object = New(156);
    // A value the stream never supplies, so a rejected load can be seen to have left +88 alone.
    g.Write<u32>(object + 88, 0xFFFFFFFF);
    g.Write<u32>(object + 92, member_vtable);
    g.Write<u32>(object + 132, member_vtable);
    EXPECT_EQ(Class461Load(g, object, stream, c.failing_allocator ? failing_heap : heap), c.result);
    EXPECT_EQ(journal, c.calls);
    EXPECT_EQ(g.Read<u32>(object + 88), c.result ? 0x88888888u : 0xFFFFFFFFu);
    EXPECT_EQ(g.Read<u8>(object + 120), c.result ? 1u : 0u);
    // In version 2 the second chunk goes to the temporary, not to this member, so its vtable word
    // must survive the load.
    EXPECT_EQ(g.Read<u32>(object + 132), member_vtable) << "the member +132 is the constructed one";
  }
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu) << "every chunk was consumed whole";
}

TEST_F(TopLevelObjectsTest, Class461VisitsItselfItsListItsLiveElementsAndItsReference) {
  std::vector<std::string> visits;
  // Records the visited address from r3 and the parent from r5.
  const u32 visit = env.AddFake().Does([&](PPCContext& c, u8*) { visits.push_back(fmt::format("{:X} parent {:X}", c.r3.u32, c.r5.u32)); }).address();
  const u32 vtable = env.Alloc(64);
  g.Write<u32>(vtable + 44, visit);
  const auto plain = [&]() {
    const u32 o = env.Alloc(16);
    g.Write<u32>(o, vtable);
    return o;
  };
  Journal("self", AddressOf(guest::core::routine::InvokeCallbackAndFlag), 5);
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Returns(0);  // none is a stop object
  const u32 object = New(156);
  // The members at +92 and +132 are embedded, so their vtables are written straight into the
  // object; the array at +124 holds pointers to separate objects instead.
  g.Write<u32>(object + 92, vtable);
  g.Write<u32>(object + 132, vtable);
  const u32 a = plain(), b = plain();
  g.Write<u32>(object + 124, Array({a, 0, b}));
  // The arguments are distinct values so that a swapped one is noticed. The object's own report
  // receives the mask, 0x7000, 0 and 0x33 unchanged.
  Class461VisitMembers(g, object, 0x100000, 0x7000, 0, 0x33, 0x44);
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("self {:X} 100000 7000 0 33", object)}));
  // The members receive the object as their parent in place of the 0x7000 passed in. The null
  // element is skipped, and the reference at +132 comes after the array.
  EXPECT_EQ(visits, (std::vector<std::string>{fmt::format("{:X} parent {:X}", object + 92, object), fmt::format("{:X} parent {:X}", a, object),
                                              fmt::format("{:X} parent {:X}", b, object), fmt::format("{:X} parent {:X}", object + 132, object)}));
}

}  // namespace
}  // namespace corvale::guest::script::managed
