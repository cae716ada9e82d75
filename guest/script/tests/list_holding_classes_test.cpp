// The list-holding classes Class356, Class355 and Class521: construction,
// destruction (nothing leaked, self-unlinking objects), deep copy and member
// visits, on objects in a binned heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/managed/list_holding_classes.h"
#include "guest/script/managed/routines.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::managed {
namespace {

namespace mt = managed::title;
using guest::testing::FakeFunction;

using ListHoldingClassesTest = script::testing::ManagedObjectsTest;

TEST_F(ListHoldingClassesTest, ConstructorsLayTheirMembersAndDestructorsReleaseThemAll) {
  // Taken before anything is allocated, so that the comparison at the end covers both objects and
  // all that was hung on them.
  const u32 in_use = InUse();
  const u32 a = New(76);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class356Construct), a, 0x4444u), a);
  EXPECT_EQ(Words(a, 10), (std::vector<u32>{mt::kClass356Vtable, 0x4444, 0, 0, guest::app::title::kListVtable, a, 0, a + 16,
                                            mt::kClass356ListDescriptor, 0}));
  // The empty owned element is the owner's address with the low bit set, here a + 1.
  EXPECT_EQ(g.Read<u32>(a + 68), a + 1);
  // The owned element, the list and the counted array go with the body.
  g.Write<u32>(a + 68, NewLeaf(68, heap, a));
  // The holder starts at +16 and its list head is 8 bytes in, hence +24.
  g.Write<u32>(a + 24, NewLeaf(16, heap, a));
  // The counted array writes no log entry when it is released, so only the heap count at the end
  // of the test shows that it went.
  g.Write<u32>(a + 8, Array({1, 2}));
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class356DestroyBody), a), a);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 68 deleted", "leaf 16 deleted"}));
  EXPECT_EQ(g.Read<u32>(a), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(a + 16), guest::core::title::kRootVtable);

  const u32 b = New(236);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class521Construct), b, 0x4444u), b);
  // Class521 holds a Class355 object at +88. The sizes agree: 236 - 88 = 148, the size the other
  // tests allocate for Class355.
  const u32 body = b + 88;
  EXPECT_EQ(g.Read<u32>(b), mt::kClass521Vtable);
  EXPECT_EQ(g.Read<u32>(body), mt::kClass355Vtable);
  EXPECT_EQ(g.Read<u32>(body + 4), b) << "the embedded object's owner";
  EXPECT_EQ(Words(body + 88, 2), (std::vector<u32>{0, body}));
  EXPECT_EQ(Words(body + 116, 8), (std::vector<u32>{guest::app::title::kListVtable, body, 0, body + 116,
                                                    mt::kClass355ListDescriptor, 0, 0, 0}));
  // The second entry is null, so the release has to step over empty elements.
  g.Write<u32>(body + 88, Array({NewLeaf(1, heap, body), 0}));
  g.Write<u32>(body + 124, NewLeaf(2, heap, body));
  log.events.clear();
  env.Call(AddressOf(routine::Class521DestroyBody), b);
  // The list is emptied before the array, the reverse of their order in the object (+116 against
  // +88).
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 2 deleted", "leaf 1 deleted"}));
  EXPECT_EQ(g.Read<u32>(b), guest::core::title::kRootVtable);
  // The destructor bodies leave the objects' own memory allocated, so it has to be freed here
  // before the count can return to its start.
  world.Free(world.ArenaOf(heap), a);
  world.Free(world.ArenaOf(heap), b);
  EXPECT_EQ(InUse(), in_use) << "nothing leaked";
}

// The sized pass reaches each member's routine in the member order with the
// block's reader (the list holder with the stream), and changes nothing.
TEST_F(ListHoldingClassesTest, Class356SizedPassVisitsEveryMemberInOrderWithTheBlocksReader) {
  JournalSizedBlock();
  Journal("values", AddressOf(script::routine::TraceTwoValues), 2);
  Journal("trace", AddressOf(script::routine::EmptyHook), 2);
  Journal("handle", AddressOf(guest::core::routine::SerializeHandleTarget), 2);
  Journal("member", AddressOf(script::routine::LoadSizedPolymorphicMember), 2);
  const u32 holder_load = env.AddFake().Does([&](PPCContext& c, u8*) {
    journal.push_back(fmt::format("holder {:X} {:X}", c.r3.u32, c.r4.u32));
  }).address();
  const u32 holder_vtable = env.Alloc(32);
  g.Write<u32>(holder_vtable + 16, holder_load);

  const u32 object = New(76), stream = env.Alloc(16);
  // Each word carries its own offset, so a traced value names the member it came from: 0x1034 is
  // the word at 52 and 0x1040 the one at 64.
  for (u32 at = 8; at < 76; at += 4) g.Write<u32>(object + at, 0x1000 + at);
  // This must follow the fill, which would overwrite the vtable pointer. Its slot 4, at byte 16 of
  // the table, is the holder's load routine.
  g.Write<u32>(object + 16, holder_vtable);
  for (u32 at = 72; at <= 74; ++at) g.Write<u8>(object + at, static_cast<u8>(at));
  // The copy is taken after the last setup write, so any difference at the end comes from the pass
  // itself.
  const std::vector<u8> before(g.Host(object), g.Host(object) + 76);
  Class356LoadSized(g, object, stream);
  const auto t = [&](u32 v) { return fmt::format("trace {:X} {:X}", reader, v); };
  // The begin entry fixes 9 as the second argument of the block. Between begin and end the order
  // is that of the members, with the handles at 44, 48, 56 and 60 passed by address and the traced
  // words by value.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         fmt::format("begin {:X} 9", stream), Step("values", object + 8), t(0x100C),
                         fmt::format("holder {:X} {:X}", object + 16, stream), Step("handle", object + 44),
                         Step("handle", object + 48), t(0x1034), Step("handle", object + 56), Step("handle", object + 60),
                         t(0x1040), Step("member", object + 68), t(72), t(73), t(74), fmt::format("end {:X}", reader)}));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g.Host(object)));
}

// Objects on the +144 list unlink themselves when deleted (the head moves to
// their +8 word); one that does not stops the deletions.
TEST_F(ListHoldingClassesTest, Class355DeletesItsSelfUnlinkingObjectsHeadFirstAndStopsAtOneThatStays) {
  const u32 object = New(148);
  env.Call(AddressOf(routine::Class355Construct), object, 0u);
  std::vector<u32> deleted;
  bool unlink = true;
  // Stands for an object's deleting routine in slot 9. With `unlink` set it moves the owner's head
  // to the object's +8 word, which is what lets the loop go on.
  FakeFunction& remove = env.AddFake().Does([&](PPCContext& c, u8*) {
    deleted.push_back(c.r3.u32);
    if (unlink) g.Write<u32>(object + 144, g.Read<u32>(c.r3.u32 + 8));
  });
  const u32 table = env.Alloc(4 * 12);
  g.Write<u32>(table + 4 * 9, remove.address());
  std::vector<u32> listed;
  for (u32 i = 0; i < 3; ++i) {
    listed.push_back(env.Alloc(16));
    g.Write<u32>(listed.back(), table);
  }
  // Chains the three objects 0, 1, 2 through +8. The last link is the zero that ends the loop and
  // leaves the head null.
  g.Write<u32>(listed[0] + 8, listed[1]);
  g.Write<u32>(listed[1] + 8, listed[2]);
  g.Write<u32>(object + 144, listed[0]);
  env.Call(AddressOf(routine::Class355DestroyBody), object);
  EXPECT_EQ(deleted, listed);
  EXPECT_EQ(g.Read<u32>(object + 144), 0u);

  const u32 other = New(148);
  env.Call(AddressOf(routine::Class355Construct), other, 0u);
  // Now the head still names the same object after its deletion. A loop that waited only for a
  // null head would delete listed[0] again and again, so it has to notice that the head did not
  // move.
  unlink = false;
  deleted.clear();
  g.Write<u32>(other + 144, listed[0]);
  // This leaf hangs in the list holder at +116, whose head is at +124. Its deletion shows that
  // leaving the loop does not leave the destructor.
  g.Write<u32>(other + 124, NewLeaf(5, heap, other));
  log.events.clear();
  env.Call(AddressOf(routine::Class355DestroyBody), other);
  EXPECT_EQ(deleted, (std::vector<u32>{listed[0]})) << "one deletion, then the loop stops";
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 5 deleted"})) << "the rest of the body still runs";
}

TEST_F(ListHoldingClassesTest, Class355AssignClonesTheOwnedArrayAndCopiesTheWordsButNotTheHoldersTail) {
  const u32 from = New(148), to = New(148);
  env.Call(AddressOf(routine::Class355Construct), from, 0u);
  env.Call(AddressOf(routine::Class355Construct), to, 0u);
  const u32 element = NewLeaf(7, heap, from);
  g.Write<u32>(from + 88, Array({element, 0}));
  // The target starts with an element of its own, so the assignment has something to release
  // before it takes the clones.
  g.Write<u32>(to + 88, Array({NewLeaf(9, heap, to)}));
  g.Write<u8>(from + 96, 0xA1);
  g.Write<u8>(from + 97, 0xA2);
  // The words hold 0xB000 plus their offset; the one at 100 becomes 0xB064.
  for (u32 at = 100; at <= 112; at += 4) g.Write<u32>(from + at, 0xB000 + at);
  g.Write<u32>(from + 144, 0xC144);
  // +136 and +140 are the last two words of the holder at +116. One is marked in the source and
  // the other in the target: the first must not arrive and the second must survive.
  g.Write<u32>(from + 136, 0xD136);
  g.Write<u32>(to + 140, 0xE140);
  g.Write<u32>(from + 124, NewLeaf(3, heap, from));
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class355Assign), to, from), to);
  const u32 copied = g.Read<u32>(to + 88);
  ASSERT_NE(copied, 0u);
  // The count is the word just before the first element. It is 2 because the null entry is kept in
  // its place.
  ASSERT_EQ(g.Read<u32>(copied - 4), 2u);
  const u32 clone = g.Read<u32>(copied);
  // A different address with the same value 7 shows a deep copy. Sharing the pointer would leave
  // two arrays that both delete the same element.
  EXPECT_NE(clone, element);
  EXPECT_EQ(g.Read<u32>(clone + script::testing::kLeafValue), 7u);
  EXPECT_EQ(g.Read<u32>(copied + 4), 0u);
  EXPECT_EQ(log.events.front(), "leaf 9 deleted") << "the old element goes";
  EXPECT_EQ(g.Read<u8>(to + 96), 0xA1);
  EXPECT_EQ(g.Read<u8>(to + 97), 0xA2);
  EXPECT_EQ(Words(to + 100, 4), (std::vector<u32>{0xB064, 0xB068, 0xB06C, 0xB070}));
  // The head at +144 is copied as a plain word; the objects on that list are not cloned.
  EXPECT_EQ(g.Read<u32>(to + 144), 0xC144u);
  const u32 listed = g.Read<u32>(to + 124);
  ASSERT_NE(listed, 0u);
  EXPECT_NE(listed, g.Read<u32>(from + 124)) << "the list is copied, not shared";
  EXPECT_EQ(g.Read<u32>(listed + script::testing::kLeafValue), 3u);
  EXPECT_EQ(g.Read<u32>(to + 136), 0u);
  EXPECT_EQ(g.Read<u32>(to + 140), 0xE140u);
}

// The visits through a recording callback: which members are reported, which
// entered (their slot 11), and which skipped.
TEST_F(ListHoldingClassesTest, VisitsReportMatchingMembersEnterTheOthersAndSkipDeadHandlesAndEmptyWords) {
  std::vector<std::string> seen;
  // A report carries the member in r4 and its parent in r3; an entry through slot 11 carries the
  // member in r3 and the parent in r5.
  FakeFunction& callback = env.AddFake().Does([&](PPCContext& c, u8*) { seen.push_back(fmt::format("report {:X}", c.r4.u32)); });
  FakeFunction& enter = env.AddFake().Does([&](PPCContext& c, u8*) {
    seen.push_back(fmt::format("enter {:X} parent {:X}", c.r3.u32, c.r5.u32));
  });
  // Every member that the cast sees as shared is shared.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  const u32 vtable = env.Alloc(4 * 12);
  // Byte 44 is slot 11. The list vtable gets the same entry in title memory, because the
  // constructors give the embedded holders that table.
  g.Write<u32>(vtable + 44, enter.address());
  env.PutTitle<u32>(guest::app::title::kListVtable + 44, enter.address());
  const auto member = [&](u32 flags) {
    const u32 m = env.Alloc(128);
    g.Write<u32>(m, vtable);
    // The category word at +56 decides between the two paths: a bit shared with the mask means a
    // report, none means the member is entered.
    g.Write<u32>(m + 56, flags);
    return m;
  };
  const u32 matching = member(0x00100000), other = member(0x00200000);
  const u32 live = member(0x00200000);
  const u32 live_handle = script::testing::EnterLive(g, live, 7);

  const u32 a = New(76);
  env.Call(AddressOf(routine::Class356Construct), a, 0u);
  g.Write<u32>(a + 68, other);
  g.Write<u32>(a + 44, live_handle);
  // The flipped bit lies above the low 16 that index the handle table, so the same entry is found
  // but the handle no longer matches the object's own.
  g.Write<u32>(a + 48, live_handle ^ 0x20000);  // stale
  g.Write<u32>(a + 60, live_handle);            // not visited
  Class356VisitMembers(g, a, 0x00100000, 0x9999, callback.address(), 0x55, 0);
  // The object reports itself first, followed by the holder, the owned element and last the live
  // handle. The live handle at +60 adds no entry, which shows that the visit passes that member
  // over.
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("report {:X}", a), fmt::format("enter {:X} parent {:X}", a + 16, a),
                                             fmt::format("enter {:X} parent {:X}", other, a),
                                             fmt::format("enter {:X} parent {:X}", live, a)}));
  // The holder's category word (+56 of the holder) matches: reported.
  seen.clear();
  // The holder's category word falls at 16 + 56 = 72, inside the 76 bytes of the object.
  g.Write<u32>(a + 16 + 56, 0x00100000);
  g.Write<u32>(a + 68, matching);
  // A zero handle is skipped, so the third report is the last.
  g.Write<u32>(a + 44, 0);
  Class356VisitMembers(g, a, 0x00100000, 0x9999, callback.address(), 0x55, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("report {:X}", a), fmt::format("report {:X}", a + 16), fmt::format("report {:X}", matching)}));
  EXPECT_EQ(callback.calls()[0].r[0], 0x9999u) << "the self report names the parent";

  const u32 b = New(236);  // the holder's category word lies past the object
  env.Call(AddressOf(routine::Class355Construct), b, 0u);
  // The null entry and the one with its low bit set are both empty and are skipped. The mask used
  // here, 0x00300000, covers both category bits, so `matching` and `other` are both reported.
  g.Write<u32>(b + 88, Array({0, matching, a | 1, other}));
  g.Write<u32>(b + 100, live_handle ^ 0x20000);
  g.Write<u32>(b + 108, live_handle);
  script::testing::EnterLive(g, b, 8);
  seen.clear();
  Class355VisitMembers(g, b, 0x00300000, 0x9999, callback.address(), 0x55, 0);
  // The stale handle at +100 leaves no trace, and the live one at +108 is reported because its
  // category is in the mask. The list holder comes last and is entered.
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("report {:X}", b), fmt::format("report {:X}", matching),
                                             fmt::format("report {:X}", other), fmt::format("report {:X}", live),
                                             fmt::format("enter {:X} parent {:X}", b + 116, b)}));
  EXPECT_EQ(g.Read<u32>(b + 56) & 0x00300000, 0x00300000u) << "the object carries the mask's category bits";
}

}  // namespace
}  // namespace corvale::guest::script::managed
