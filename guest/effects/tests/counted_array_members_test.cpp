/*
 * Calls guest routines at fixed addresses and checks what they leave in guest memory when arrays
 * are released, assigned or resized, when records are copied, and when an element reference is
 * turned into text. The array tests hand a routine the address of a slot that holds the array
 * pointer, then read the slot again, because the routine may have replaced the storage. Fakes
 * stand in for callees where the order of calls, a failed allocation or a chosen answer matters. A
 * heap check that yields an empty string and an empty trap list close the steps that use them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/effects/tests/heap_arrays_fixture.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kReleasePointerArray = 0x82121B28;
constexpr u32 kPairAssign = 0x821252A8;

// Arrays in a binned heap whose block list and bins are checked after each
// step.
class CountedArrayMembersTest : public testing::HeapArraysTest {
 protected:
  CountedArrayMembersTest() : HeapArraysTest(0x20000) {}
};

TEST_F(CountedArrayMembersTest, ReleasePointerArrayFreesEachElementThenTheOuterBlock) {
  // Two live elements surround a null one, so the release has to pass over the zero and still
  // reach the third pointer.
  const u32 first = Array(2, 4), last = Array(1, 4);
  const u32 outer = Array(3, 4);
  g.Write<u32>(outer, first);
  g.Write<u32>(outer + 4, 0);
  g.Write<u32>(outer + 8, last);
  // The routine takes the address of the pointer, not the pointer itself, which is how it can
  // leave zero behind.
  const u32 slot = Slot(outer);
  env.Call(kReleasePointerArray, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  // The element pointers live inside the outer block, so they have to be read before that block is
  // given back.
  for (const u32 data : {first, last, outer}) EXPECT_FALSE(Allocated(data)) << std::hex << data;
  EXPECT_EQ(world.Check(arena), "");

  // With no array in the slot the call must leave it zero and raise no trap.
  const u32 empty = Slot();
  env.Call(kReleasePointerArray, empty);
  EXPECT_EQ(g.Read<u32>(empty), 0u);
  EXPECT_TRUE(env.traps().empty());
}

// Assignments of counted arrays: (routine, element bytes, the bytes of an
// element that are copied, the allocator a failing case fakes).
struct AssignCase {
  const char* name;
  // The element size is also the stride between elements of the array.
  u32 address, element;
  // Half-open byte ranges within one element: {16, 32} covers bytes 16 to 31.
  std::vector<std::pair<u32, u32>> copied;
  u32 allocator;
};

TEST_F(CountedArrayMembersTest, AssignmentsKeepEqualCountsAndReplaceOthers) {
  // For the tagged vectors bytes 4 to 15 of an element lie in neither range, so the test makes no
  // demand on them.
  const AssignCase cases[] = {
      {"pairs", kPairAssign, 8, {{0, 8}}, 0x8216FEA0},
      {"byte quads", 0x8213E110, 4, {{0, 4}}, 0x820B1C70},
      {"tagged vectors", 0x8213E288, 32, {{0, 4}, {16, 32}}, 0x820E4F70},
  };
  for (const AssignCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares only the listed ranges. With a stride of 32 and the range {16, 32}, element 1 is
    // compared at bytes 48 to 63 of the data.
    auto expect_copied = [&](u32 to, u32 from, u32 count) {
      for (u32 e = 0; e < count; ++e) {
        for (const auto& [begin, end] : c.copied) {
          for (u32 i = begin; i < end; ++i) {
            EXPECT_EQ(g.Read<u8>(to + e * c.element + i), g.Read<u8>(from + e * c.element + i)) << e << "+" << i;
          }
        }
      }
    };
    // Equal counts: in place, the storage kept.
    const u32 source = Slot(Array(3, c.element, 0x40));
    // The data address is remembered because an unchanged pointer after the call is what shows
    // that the three-element storage was reused.
    const u32 kept = Array(3, c.element, 0x90);
    const u32 destination = Slot(kept);
    env.Call(c.address, destination, source);
    EXPECT_EQ(g.Read<u32>(destination), kept);
    expect_copied(kept, g.Read<u32>(source), 3);
    // Another count: new storage of the source's count, the old block freed.
    const u32 grown = Slot(Array(5, c.element, 0x10));
    env.Call(c.address, destination, grown);
    // Going from three elements to five replaces the storage, so the slot has to be read again;
    // the address in kept no longer describes the member.
    const u32 fresh = g.Read<u32>(destination);
    EXPECT_EQ(core::CountedArrayCount(g, fresh), 5u);
    expect_copied(fresh, g.Read<u32>(grown), 5);
    // An empty source empties the destination.
    env.Call(c.address, destination, Slot());
    // Only the count is checked, which leaves open what pointer an emptied destination holds.
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(destination)), 0u);
    EXPECT_FALSE(Allocated(fresh));
    EXPECT_EQ(world.Check(arena), "");
    // A failing allocator leaves an empty member and frees the old array.
    const u32 old = Array(2, c.element);
    // Two elements against the source's three rule out the in-place path, so the call has to reach
    // the allocator.
    g.Write<u32>(destination, old);
    env.FakeAt(c.allocator).Returns(0);
    env.Call(c.address, destination, source);
    EXPECT_EQ(g.Read<u32>(destination), 0u);
    EXPECT_FALSE(Allocated(old));
    // Puts the linked routine back before the heap check and the next case, so the zero answer is
    // confined to the one call above.
    env.RestoreLinked(c.allocator);
    EXPECT_EQ(world.Check(arena), "");
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(CountedArrayMembersTest, ByteArrayListResizeKeepsOldListsAndFillsNewOnes) {
  auto byte_array = [&](std::initializer_list<u8> bytes) {
    const u32 data = Array(static_cast<u32>(bytes.size()), 1);
    u32 i = 0;
    for (const u8 b : bytes) g.Write<u8>(data + i++, b);
    return data;
  };
  auto bytes_of = [&](u32 data) {
    std::vector<u8> out;
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<u8>(data + i));
    return out;
  };
  const u32 list = Array(2, 4);
  g.Write<u32>(list, byte_array({1, 2}));
  g.Write<u32>(list + 4, byte_array({3}));
  const u32 member = Slot(list);
  const u32 fill = Slot(byte_array({9, 9, 9}));
  // The arguments are the member's address, the wanted count and the slot of the list that fills
  // new elements.
  EXPECT_EQ(env.Call<u32>(0x82140868, member, 2u, fill), 1u);
  EXPECT_EQ(g.Read<u32>(member), list);  // equal counts: nothing reallocated

  // Growing from two to three keeps the contents of elements 0 and 1 and gives element 2 the bytes
  // of the fill list.
  EXPECT_EQ(env.Call<u32>(0x82140868, member, 3u, fill), 1u);
  const u32 grown = g.Read<u32>(member);
  EXPECT_EQ(bytes_of(g.Read<u32>(grown)), (std::vector<u8>{1, 2}));
  EXPECT_EQ(bytes_of(g.Read<u32>(grown + 4)), (std::vector<u8>{3}));
  EXPECT_EQ(bytes_of(g.Read<u32>(grown + 8)), (std::vector<u8>{9, 9, 9}));
  EXPECT_FALSE(Allocated(list));

  // Shrinking from three to one keeps the leading element; the heap check below covers the blocks
  // of the dropped ones.
  EXPECT_EQ(env.Call<u32>(0x82140868, member, 1u, fill), 1u);
  const u32 shrunk = g.Read<u32>(member);
  EXPECT_EQ(core::CountedArrayCount(g, shrunk), 1u);
  EXPECT_EQ(bytes_of(g.Read<u32>(shrunk)), (std::vector<u8>{1, 2}));
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(CountedArrayMembersTest, LinkedListRecordCopyFreesClonesAndCopiesTheWord) {
  std::vector<std::string> journal;
  // The fake clears the word its first argument points to, as a release would, so the empty source
  // case ends with a head of 0 without a clone.
  env.FakeAt(0x820E41D0).Does([&](PPCContext& x, u8* b) {
    journal.push_back("free");
    Guest(x, b).Write<u32>(x.r3.u32, 0);
  });
  env.FakeAt(0x8210A4E0).Does([&](PPCContext& x, u8*) {
    journal.push_back("clone");
    // Only the head 0xC0FFEE can be cloned. Any other, such as 0xBAD, is answered with 0, which
    // plays the failed clone.
    x.r3.u64 = x.r4.u32 == 0xC0FFEE ? 0xC10E : 0;
  });
  struct Case {
    const char* name;
    u32 source_head, destination_head;
    // The expected journal, in order. A destination head of 0 brings no free call, while 0xAAAA is
    // freed before the clone is made.
    std::vector<std::string> calls;
    u32 head;
  } cases[] = {
      {"clone", 0xC0FFEE, 0xAAAA, {"free", "clone"}, 0xC10E},
      {"empty source", 0, 0xAAAA, {"free"}, 0},
      {"failed clone", 0xBAD, 0, {"clone"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    const u32 source = env.Alloc(8), destination = env.Alloc(8);
    g.Write<u32>(source, c.source_head);
    g.Write<u32>(source + 4, 0x5EC0);
    g.Write<u32>(destination, c.destination_head);
    env.Call(0x82122D98, destination, source);
    EXPECT_EQ(journal, c.calls);
    EXPECT_EQ(g.Read<u32>(destination), c.head);
    // The second word has to arrive in every case, even when the clone failed.
    EXPECT_EQ(g.Read<u32>(destination + 4), 0x5EC0u);
  }
  journal.clear();
  const u32 same = env.Alloc(8);
  g.Write<u32>(same, 0xC0FFEE);
  // Source and destination are the same record. Freeing first would destroy the list that is about
  // to be cloned, so neither callee may run.
  env.Call(0x82122D98, same, same);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(g.Read<u32>(same), 0xC0FFEEu);
}

TEST_F(CountedArrayMembersTest, LoadableMembersCopyLeavesTheWordAt120) {
  std::vector<std::pair<u32, u32>> calls;  // (routine, destination offset)
  const u32 destination = env.Alloc(160), source = env.Alloc(160);
  for (const u32 routine : {0x82092900u, 0x82099360u, 0x82110478u, 0x822274F0u, 0x8210E1F8u}) {
    // Recording the first argument less the destination gives member offsets. The fakes write no
    // memory, so any word that changes was moved by the routine itself.
    env.FakeAt(routine).Does([&, routine](PPCContext& x, u8*) { calls.push_back({routine, x.r3.u32 - destination}); });
  }
  // Each source word names its own offset, for example 0x1058 at +88, while the destination holds
  // one uniform value.
  for (u32 at = 0; at < 160; at += 4) g.Write<u32>(source + at, 0x1000 + at), g.Write<u32>(destination + at, 0xEEEE);
  EXPECT_EQ(env.Call<u32>(0x82125628, destination, source), destination);
  // The order counts as well as the offsets, and 0x82099360 is expected twice, for the members at
  // +96 and +116.
  EXPECT_EQ(calls, (std::vector<std::pair<u32, u32>>{{0x82092900, 0},
                                                      {0x82099360, 96},
                                                      {0x82110478, 108},
                                                      {0x822274F0, 112},
                                                      {0x82099360, 116},
                                                      {0x8210E1F8, 140}}));
  for (const u32 at : {88u, 92u, 104u, 124u, 128u, 132u, 136u}) EXPECT_EQ(g.Read<u32>(destination + at), 0x1000 + at);
  // The source holds 0x1078 here, so the surviving 0xEEEE shows that the word was not copied.
  EXPECT_EQ(g.Read<u32>(destination + 120), 0xEEEEu);
}

TEST_F(CountedArrayMembersTest, DescribeElementRefCoversEveryBranch) {
  // Title texts, each naming itself.
  env.PutTitleText(guest::core::title::kEmptyText, "[live]");
  env.PutTitleText(guest::core::title::kNoObjectText, "[none]");
  env.PutTitleText(guest::core::title::kPathSeparators, ":");
  env.PutTitleText(title::kTextRefNoSlot, "[no slot]");
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "[no index]");
  env.PutTitleText(title::kTextRefIndexFormat, "#%d");
  const u32 name = env.AddText("Thing");
  env.FakeAt(0x8209E068).Returns(name);
  // Both variables are captured by reference, so each case changes what the fakes answer without
  // installing them again.
  s32 index = 0;
  u32 slot_object = 0;
  // Widening through s64 extends the sign, so -1 fills the whole 64-bit register with ones.
  env.FakeAt(0x82108980).Does([&](PPCContext& x, u8*) { x.r3.u64 = static_cast<u64>(static_cast<s64>(index)); });
  env.FakeAt(0x820E40B0).Does([&](PPCContext& x, u8*) { x.r3.u64 = slot_object; });
  // A slot object whose description (virtual slot 7) appends "<obj>".
  auto& describe = env.AddFake("describe").Does([](PPCContext& x, u8* b) {
    Guest guest(x, b);
    const char* text = "<obj>";
    // Six bytes are written, the five characters and the terminating zero. They go exactly where
    // the second argument points, so that must be the end of the text so far.
    for (u32 i = 0; i <= 5; ++i) guest.Write<u8>(x.r4.u32 + i, static_cast<u8>(text[i]));
  });
  const u32 vtable = env.Alloc(64);
  g.Write<u32>(vtable + 4 * 7, describe.address());
  const u32 object = env.Alloc(128), holder = env.Alloc(128);
  g.Write<u32>(holder, vtable);
  // The low half, 7, picks the table entry, and the object repeats the whole handle at +68.
  // 0x00060007 finds the same entry but differs from that copy, which makes it stale.
  const u32 handle = 0x00050007;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, object);
  g.Write<u32>(object + 68, handle);

  struct Case {
    const char* name;
    // The second value is the word at +4 of the reference; 0 there means that no slot is looked
    // up.
    u32 handle, second;
    u8 none_marker, by_name;
    s32 index;
    bool slot;
    std::string text;
  } cases[] = {
      {"stale handle", 0x00060007, 1, 0, 0, 0, false, "[none]"},
      {"stale handle by name", 0x00060007, 1, 0, 1, 0, false, "Thing"},
      {"no second word", handle, 0, 0, 0, 0, false, "[live][none]"},
      {"no second word, marker", handle, 0, 1, 0, 0, false, "[live][no slot]"},
      {"by name", handle, 0, 1, 1, 0, false, "Thing:[no slot]"},
      {"negative index", handle, 1, 0, 0, -1, false, "[live][no index]"},
      {"index without slot object", handle, 1, 0, 0, 12, false, "[live]#12"},
      {"slot object", handle, 1, 0, 0, 3, true, "[live]<obj>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    index = c.index;
    // The holder's first word is the table with the describing entry; 0 sends the routine to the
    // index text instead, such as "#12".
    slot_object = c.slot ? holder : 0;
    const u32 reference = env.Alloc(8), buffer = env.Alloc(128);
    g.Write<u32>(reference, c.handle);
    g.Write<u32>(reference + 4, c.second);
    EXPECT_EQ(env.Call<u32>(0x82121908, reference, buffer, u32{c.none_marker}, u32{c.by_name}), buffer);
    std::string text;
    for (u32 at = buffer; g.Read<u8>(at) != 0; ++at) text += static_cast<char>(g.Read<u8>(at));
    EXPECT_EQ(text, c.text);
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::effects
