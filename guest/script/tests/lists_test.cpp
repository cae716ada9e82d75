// Object lists (copy, load, deletion), the yield element, small classes and
// value classes, record copies and initialisers, and the small element
// utilities.
#include <bit>
#include <cstring>
#include <vector>

#include "guest/script/services/services.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {
namespace {

// The word is written straight after a chunk. Reading it back with NextWord proves that a load
// left the stream exactly at the chunk's end, however much of the chunk it took in.
constexpr u32 kMarker = 0x5E5E5E5E;

// The tests lay out guest objects word by word, call one guest routine by address, then compare
// guest memory, the event log and the number of used blocks. Leaf elements write their deletion,
// cloning and evaluation to the log, so the order of events can be checked as well as the outcome.
class ListsTest : public ScriptLoadTest {
 protected:
  // A list holder {first, owner} in a heap block of `in_heap`.
  u32 NewList(u32 in_heap, u32 owner) {
    // The holder lies in the arena of `in_heap` because the heap that holds a list decides where
    // its new elements go. The holder itself also counts as a used block until it is freed.
    const u32 list = world.Alloc(world.ArenaOf(in_heap), 8);
    g.Write<u32>(list, 0);
    g.Write<u32>(list + 4, owner);
    return list;
  }
  // Free blocks stay in the arena's block list, so they have to be left out. Comparing the count
  // before and after a scenario shows a leaked or doubly released element.
  size_t UsedBlocks(u32 in_heap) {
    size_t used = 0;
    for (const auto& b : world.Blocks(world.ArenaOf(in_heap))) used += b.free ? 0 : 1;
    return used;
  }
  // One list-chunk element: the leaf class and its chunk.
  static void Element(Writer& w, u32 value) {
    // The class id comes first because a list chunk holds mixed objects. An entry may also be
    // kNoClassId alone, with no chunk behind it.
    w.Word(kLeafClassId);
    LeafChunk(w, value);
  }
};

TEST_F(ListsTest, AssignedListsAreClonedInOrderIntoTheDestinationsHeap) {
  // A second heap, different from the source's, is needed here: with only one heap, clones made
  // beside the source would look the same as clones made beside the destination.
  const u32 other = world.NewBinnedHeap(0x40000, 0, "other");
  // The empty source matters as much as the full ones: assigning it must still delete 8 and 9 and
  // leave the destination's head at 0.
  for (const std::vector<u32>& source_values : {std::vector<u32>{}, {1}, {1, 2, 3}}) {
    SCOPED_TRACE(source_values.size());
    const u32 source = NewList(heap, 0x1111);
    g.Write<u32>(source, Chain(source_values));
    const u32 destination = NewList(other, 0x2222);
    g.Write<u32>(destination, Chain({8, 9}, other));
    // Clearing the log makes events 0 and 1 the first two of the call itself, so the checks below
    // prove that the old elements go before anything is cloned.
    log.events.clear();
    env.Call(AddressOf(guest::script::routine::AssignObjectList), destination, source);
    EXPECT_EQ(log.events[0], "leaf 8 deleted");
    EXPECT_EQ(log.events[1], "leaf 9 deleted");
    EXPECT_EQ(Values(g.Read<u32>(destination)), source_values);
    // The link at +8 carries flags in its two low bits, so they are masked off before it is used
    // as an address. A link of 0x1003, for example, leads to 0x1000.
    for (u32 e = g.Read<u32>(destination); e != 0; e = g.Read<u32>(e + 8) & ~3u) {
      EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), e), other);
      EXPECT_EQ(g.Read<u32>(e + 4), 0x2222u) << "owned by the destination's owner";
      if ((g.Read<u32>(e + 8) & ~3u) == 0) {
        // The loop ends on the masked link. The whole word is compared here, so flag bits left on
        // the final link would fail.
        EXPECT_EQ(g.Read<u32>(e + 8), 0u) << "the last next is 0";
      }
    }
    EXPECT_EQ(Values(g.Read<u32>(source)), source_values) << "the source stays";
  }
}

TEST_F(ListsTest, LoadedListsKeepStreamOrderAndReplaceTheOldElements) {
  Writer w;
  w.Header();
  size_t c = w.Begin(1);
  w.Word(3);
  for (const u32 v : {0x11u, 0x12u, 0x13u}) Element(w, v);
  w.End(c);
  c = w.Begin(7);  // any version; a missing object leaves a gap the next one closes
  // The count covers entries, not objects: it is 3 although only 0x21 and 0x23 have data, because
  // the missing one between them takes up an entry too.
  w.Word(3);
  Element(w, 0x21);
  w.Word(core::kNoClassId);
  Element(w, 0x23);
  w.End(c);
  w.Word(kMarker);
  // Both loads share one handle. The second finds its chunk only if the first stopped precisely
  // where its own chunk ended.
  const u32 handle = Open(w);
  const u32 list = NewList(heap, 0x3333);
  env.Call(AddressOf(guest::script::routine::LoadVersionedObjectList), list, handle);
  EXPECT_EQ(Values(g.Read<u32>(list)), (std::vector<u32>{0x11, 0x12, 0x13}));
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(list) + 4), 0x3333u);
  log.events.clear();
  env.Call(AddressOf(guest::script::routine::LoadVersionedObjectList), list, handle);
  // The log prints values in decimal, so 0x11, 0x12 and 0x13 appear as 17, 18 and 19. Only the
  // first three events are compared, which pins the deletions ahead of whatever the load logs
  // next.
  EXPECT_EQ(std::vector<std::string>(log.events.begin(), log.events.begin() + 3),
            (std::vector<std::string>{"leaf 17 deleted", "leaf 18 deleted", "leaf 19 deleted"}));
  EXPECT_EQ(Values(g.Read<u32>(list)), (std::vector<u32>{0x21, 0x23}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(ListsTest, AListAndPairLoadTakesVersionTwoAndPassesOverEveryOther) {
  constexpr u32 kUntouched = 0xEEEEEEEE;
  for (const u32 version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    Writer w;
    w.Header();
    // The list chunk is nested in the outer one. Only the outer version varies; the inner stays at
    // 1, so a refusal can come from the outer version alone.
    const size_t e = w.Begin(version);
    const size_t c = w.Begin(1);
    w.Word(2);
    Element(w, 0x31);
    Element(w, 0x32);
    w.End(c);
    w.Word(0x01020304);
    w.Word(0x05060708);
    w.End(e);
    w.Word(kMarker);
    const u32 handle = Open(w);
    const u32 object = world.Alloc(world.ArenaOf(heap), 28);
    // A pattern that no stream value here matches fills the object first, so a word the load
    // should leave alone shows up if it was written.
    for (u32 i = 0; i < 28; i += 4) g.Write<u32>(object + i, kUntouched);
    g.Write<u32>(object + 8, 0);  // an empty list owned by 0x4444
    g.Write<u32>(object + 12, 0x4444);
    const bool taken = version == 2;
    EXPECT_EQ(LoadVersionedListAndPair(g, object, handle, heap), taken ? 1u : 0u);
    // For versions 1 and 3 the list and the pair are never taken, yet the stream must still move
    // past them, or the next read would start inside the chunk.
    EXPECT_EQ(NextWord(handle), kMarker) << "the stream sits at the chunk's end";
    const std::vector<u32> listed = taken ? std::vector<u32>{0x31, 0x32} : std::vector<u32>{};
    EXPECT_EQ(Values(g.Read<u32>(object + 8)), listed);
    if (taken) {
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(object + 8) + 4), 0x4444u) << "owned by the list's owner";
    }
    // The words at 0, 4 and 16 must keep the pattern for each version. The pair lands at 20 and
    // 24, and only for version 2. The list holder at 8 and 12 is left out because its head is
    // checked above.
    EXPECT_EQ((std::vector<u32>{g.Read<u32>(object), g.Read<u32>(object + 4), g.Read<u32>(object + 16),
                                g.Read<u32>(object + 20), g.Read<u32>(object + 24)}),
              (std::vector<u32>{kUntouched, kUntouched, kUntouched, taken ? 0x01020304u : kUntouched,
                                taken ? 0x05060708u : kUntouched}));
  }
}

TEST_F(ListsTest, DamagedCountsCreateNothingAndStepOverTheChunk) {
  const size_t before = UsedBlocks(heap);
  // 7 elements need 28 bytes, more than the 24 left in the chunk (though not
  // more than the 32 left in the file).
  for (const u32 count : {0x7FFFFFFFu, 0xFFFFFFFFu, 7u}) {
    // At 4 bytes an entry, 0x7FFFFFFF and 0xFFFFFFFF both come to 0xFFFFFFFC in 32 bits, which is
    // -4 when read as signed. A limit check done on such a product could let them through, while 7
    // tests the plain case just over the chunk's size.
    SCOPED_TRACE(count);
    Writer w;
    w.Header();
    const size_t c = w.Begin(1);
    w.Word(count);
    Element(w, 0x31);  // one element where the count says more (or fewer)
    w.End(c);
    w.Word(kMarker);
    const u32 handle = Open(w);
    const u32 list = NewList(heap, 0);
    // The list starts with one element to show that a refused count still replaces the old
    // content: the result is an empty list, not the previous one.
    g.Write<u32>(list, Chain({5}));
    log.events.clear();
    env.Call(AddressOf(guest::script::routine::LoadVersionedObjectList), list, handle);
    EXPECT_EQ(g.Read<u32>(list), 0u);
    EXPECT_EQ(log.events, std::vector<std::string>{"leaf 5 deleted"}) << "the old element goes, nothing is made";
    EXPECT_EQ(NextWord(handle), kMarker);
    // The handle is closed and the holder freed in each round. Otherwise the holder alone would
    // add a used block per count and the final comparison would fail.
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, u8{0});
    world.Free(world.ArenaOf(heap), list);
  }
  EXPECT_EQ(UsedBlocks(heap), before);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ListsTest, DeletionReadsEachNextBeforeTheElementGoes) {
  const u32 head = env.Alloc(8);
  // The routine takes the address of the head word, not the first element, which lets it store 0
  // there once the chain is gone.
  g.Write<u32>(head, Chain({1, 2, 3}));
  // Followed without masking, this link would point 3 bytes into the second element. The deletions
  // of 2 and 3 in the log show that the flags were stripped.
  g.Write<u32>(g.Read<u32>(head) + 8, g.Read<u32>(g.Read<u32>(head) + 8) | 3);  // flag bits on a link
  // Counted after the chain is built, so the drop of 3 below stands for exactly the three
  // elements.
  const size_t before = UsedBlocks(heap);
  env.Call(AddressOf(guest::script::routine::DeleteObjectList), head);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 deleted", "leaf 2 deleted", "leaf 3 deleted"}));
  EXPECT_EQ(g.Read<u32>(head), 0u);
  EXPECT_EQ(UsedBlocks(heap), before - 3);
  env.Call(AddressOf(guest::script::routine::DeleteObjectList), head);  // empty: only stores 0
  EXPECT_EQ(log.events.size(), 3u);
  EXPECT_EQ(g.Read<u32>(head), 0u);
}

TEST_F(ListsTest, YieldStopsTheRunningChainBeforeItsNextElement) {
  constexpr u32 kYieldVtable = 0x82007A00;
  // Slot 13 is the one called to evaluate an element, and the other filled slot hands out the next
  // element. The yield therefore behaves like any element in a chain, except that evaluating it
  // sets a stop bit.
  env.PutTitleVtable(kYieldVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, AddressOf(guest::script::routine::SetFrameStopBit2), 0, 0, 0, 0, 0, 0,
                                    AddressOf(guest::script::routine::ElementGetNext)});
  const u32 holder = env.Alloc(16);
  const u32 first = Chain({1, 2, 3});
  const u32 second = g.Read<u32>(first + 8);
  // Only the vtable word is replaced, so the link to the third element stays intact. If leaf 3 is
  // not evaluated, the stop bit is the reason and not a broken chain.
  g.Write<u32>(second, kYieldVtable);
  g.Write<u32>(holder + offsetof(ElementChainHolder, first), first);
  const u32 record = env.Alloc(sizeof(FloatParamRecord));
  g.Write<s32>(guest::core::title::kScriptRunMode, 1);
  env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, 0u, record);
  // The yield element logs nothing, since it no longer has the leaf's methods. A missing stop
  // would show as a second event for leaf 3.
  EXPECT_EQ(log.events, std::vector<std::string>{"leaf 1 evaluated"});
  // The bit remains in the caller's record after the run, so the caller can tell a stopped chain
  // from a finished one. The mask keeps other bits of that word out of the comparison.
  EXPECT_EQ(g.Read<u32>(record) & kStopBits, kStopBit2);
  // A stopped run must still take its frame off the stack. The head has to be 0 again for the call
  // below, which relies on there being no running frame.
  EXPECT_EQ(g.Read<u32>(guest::script::title::kScriptFrameStackHead), 0u);
  // Outside a run there is nothing to stop: the default float.
  env.PutTitle<float>(guest::core::title::kFloatZero, -2.5f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SetFrameStopBit2), second), -2.5f);
}

TEST_F(ListsTest, ElementArrayHoldersConstructCopyAndDestroyWithoutLeaks) {
  const size_t before = UsedBlocks(heap);
  const u32 source = world.Alloc(world.ArenaOf(heap), 28);
  const u32 destination = world.Alloc(world.ArenaOf(heap), 28);
  for (const u32 h : {source, destination}) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ElementArrayHolderConstruct), h, 0x77u), h);
    EXPECT_EQ(g.Read<u32>(h + 4), 0x77u);
    // An array's element count sits in the word before its data, in the low 30 bits, so the top
    // two are masked off. The first array starts with 4 slots and the second with 2.
    EXPECT_EQ(g.Read<u32>(g.Read<u32>(h + 8) - 4) & 0x3FFFFFFF, 4u);
    EXPECT_EQ(g.Read<u32>(g.Read<u32>(h + 16) - 4) & 0x3FFFFFFF, 2u);
    // The low bit of an owning slot marks a pointer that must not be deleted. Without it,
    // destroying the holder would try to delete the holder through its own slot.
    EXPECT_EQ(g.Read<u32>(h + 24), h | 1) << "its own address, not owned";
  }
  const u32 data = g.Read<u32>(source + 8);
  g.Write<u32>(data, NewLeaf(1));
  // Slot 1 is skipped on purpose. A copy that packed the elements together would put leaf 2 in
  // slot 1 instead of slot 2, and the two checks after the assignment would catch it.
  g.Write<u32>(data + 8, NewLeaf(2));
  g.Write<u32>(g.Read<u32>(source + 16) + 4, NewLeaf(3));
  g.Write<u32>(g.Read<u32>(destination + 8), NewLeaf(9));
  log.events.clear();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ElementArrayHolderAssign), destination, source), destination);
  // The destination's old element goes before the first clone is made, and clones follow slot
  // order, first array before second. Null slots log nothing.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 9 deleted", "clone 1", "clone 2", "clone 3"}));
  const u32 copied = g.Read<u32>(destination + 8);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(copied + 8) + kLeafValue), 2u);
  EXPECT_EQ(g.Read<u32>(copied + 4), 0u);

  // From empty arrays: the destination's elements go and its arrays empty.
  const u32 empty = world.Alloc(world.ArenaOf(heap), 28);
  env.Call(AddressOf(guest::script::routine::ElementArrayHolderConstruct), empty, 0u);
  env.Call(AddressOf(guest::core::routine::ResizeOwnedPtrArray), empty + 8, 0u);
  env.Call(AddressOf(guest::core::routine::ResizeOwnedPtrArray), empty + 16, 0u);
  log.events.clear();
  env.Call(AddressOf(guest::script::routine::ElementArrayHolderAssign), destination, empty);
  // The leaves deleted here are the clones from the first assignment. The source still owns its
  // own 1, 2 and 3, which go when it is destroyed below.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 deleted", "leaf 2 deleted", "leaf 3 deleted"}));
  for (const u32 at : {8u, 16u}) {
    const u32 array = g.Read<u32>(destination + at);
    // An emptied array may be a null pointer or a live block whose count is 0; both are accepted,
    // and the null test comes first because a null array has no count word to read.
    EXPECT_TRUE(array == 0 || (g.Read<u32>(array - 4) & 0x3FFFFFFF) == 0);
  }
  // Destroying releases the members and puts back the root vtable but keeps the object's block, so
  // each block is freed by hand. Only then can the count match the one taken at the start.
  for (const u32 h : {source, destination, empty}) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ElementArrayHolderDestroy), h), h);
    EXPECT_EQ(g.Read<u32>(h), guest::core::title::kRootVtable);
    world.Free(world.ArenaOf(heap), h);
  }
  EXPECT_EQ(UsedBlocks(heap), before);
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

TEST_F(ListsTest, KeyedObjectsGetOddKeysAndPairedKeyObjectsTheirWords) {
  // One key could be odd by chance, so four objects are built.
  for (int i = 0; i < 4; ++i) {
    const u32 object = env.Alloc(28);
    // The fill has its low bit clear (0xCC is even), so a key that was never written would fail
    // the odd test, and the zeros at 8 to 20 must come from the constructor.
    std::memset(g.Host(object), 0xCC, 28);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::KeyedObjectConstruct), object, 0x99u), object);
    EXPECT_EQ(g.Read<u32>(object + 4), 0x99u);
    for (u32 at = 8; at <= 20; at += 4) EXPECT_EQ(g.Read<u32>(at + object), 0u);
    EXPECT_EQ(g.Read<u32>(object + 24) & 1, 1u) << "odd, so never 0";
  }
  const u32 a = env.Alloc(8), b = env.Alloc(8), block = env.Alloc(16), object = env.Alloc(40);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(block + 4 * i, 0x30 + i);
  // Each 64-bit key has two different halves, so their order can be checked. Guest memory is
  // big-endian: the high half 0x11 ends at object + 4 and the low half 0x12 at + 8.
  g.Write<u64>(a, 0x0000001100000012ull);
  g.Write<u64>(b, 0x0000002100000022ull);
  env.Call(AddressOf(guest::script::routine::PairedKeyObjectConstruct), object, a, b, block, 0x44u);
  EXPECT_EQ(g.Read<u32>(object), 0x8200A470u);
  EXPECT_EQ(g.Read<u32>(object + 4), 0x11u);
  EXPECT_EQ(g.Read<u32>(object + 8), 0x12u);
  EXPECT_EQ(g.Read<u32>(object + 12), 0x44u);
  EXPECT_EQ(g.Read<u32>(object + 20), 0x22u);
  // The last of the block's four words, 0x30 + 3, closes the object, which shows that the block is
  // copied to its end.
  EXPECT_EQ(g.Read<u32>(object + 36), 0x33u);
}

TEST_F(ListsTest, SmallManagedObjectsAndHoldersReleaseWhatTheyOwn) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 2.5f);
  const size_t before = UsedBlocks(heap);
  // Each constructor is paired with the vtable it must leave behind. All three follow the same
  // pattern: the owner at +4 and a float at +88 that comes from the title constant planted above.
  for (const auto& [construct, vtable] : {std::pair{0x82168900u, 0x82008DF8u}, std::pair{0x82169730u, 0x82009088u},
                                          std::pair{0x8216C148u, 0x82009450u}}) {
    const u32 object = world.Alloc(world.ArenaOf(heap), 96);
    EXPECT_EQ(env.Call<u32>(construct, object, 0x55u), object);
    EXPECT_EQ(g.Read<u32>(object), vtable);
    EXPECT_EQ(g.Read<u32>(object + 4), 0x55u);
    EXPECT_EQ(g.Read<float>(object + 88), 2.5f);
    world.Free(world.ArenaOf(heap), object);
  }
  // The owned member, the owned array, the owned-pointer holder.
  const u32 member_owner = world.Alloc(world.ArenaOf(heap), 96);
  // The base constructor gives the object a valid start, and the member at +92 is then set by
  // hand. The destructor called next has to delete that leaf and clear the slot.
  env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), member_owner, 0u);
  g.Write<u32>(member_owner + 92, NewLeaf(1));
  env.Call(0x8216AEE0, member_owner);
  EXPECT_EQ(g.Read<u32>(member_owner + 92), 0u);
  const u32 array_owner = world.Alloc(world.ArenaOf(heap), 96);
  env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), array_owner, 0u);
  // An owned array is a pair of words, data and owner. Both must be set before the first append,
  // because the base constructor is not relied on to fill fields past its own.
  g.Write<u32>(array_owner + 88, 0);
  g.Write<u32>(array_owner + 92, array_owner);
  env.Call(AddressOf(guest::core::routine::AppendOwnedPtr), array_owner + 88, NewLeaf(2));
  env.Call(AddressOf(guest::core::routine::AppendOwnedPtr), array_owner + 88, NewLeaf(3));
  env.Call(0x8216B1F0, array_owner);
  const u32 holder = world.Alloc(world.ArenaOf(heap), 12);
  g.Write<u32>(holder + 8, NewLeaf(4));
  // With flag 1 the destructor also frees the holder's block. It still returns the old address,
  // but that may only be compared, and the holder is therefore absent from the freeing loop below.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::OwnedPtrHolderDeletingDestructor), holder, 1u), holder);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 deleted", "leaf 2 deleted", "leaf 3 deleted", "leaf 4 deleted"}));
  for (const u32 o : {member_owner, array_owner}) {
    EXPECT_EQ(g.Read<u32>(o), guest::core::title::kRootVtable);
    world.Free(world.ArenaOf(heap), o);
  }
  EXPECT_EQ(UsedBlocks(heap), before) << "the holder freed itself";
}

TEST_F(ListsTest, CopiesTakeTheirFieldsOnly) {
  const u32 a = world.Alloc(world.ArenaOf(heap), 128), b = world.Alloc(world.ArenaOf(heap), 128);
  for (const u32 o : {a, b}) env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), o, 0u);
  for (u32 at = 88; at < 128; at += 4) {
    // Every word holds a tag for its object plus its own offset, so a word taken from the wrong
    // object and one taken from the wrong offset both show.
    g.Write<u32>(a + at, 0xA0000000 + at);
    g.Write<u32>(b + at, 0xB0000000 + at);
  }
  env.Call(0x82169F18, a, b);  // four words
  // Words 88, 92, 96 and 100 come from b. From 104 on a keeps its own, so a copy that ran one word
  // too far would fail at 104.
  for (u32 at = 88; at < 128; at += 4) EXPECT_EQ(g.Read<u32>(a + at), (at <= 100 ? 0xB0000000 : 0xA0000000) + at);

  const u32 c = env.Alloc(120), d = env.Alloc(120);
  for (u32 at = 0; at < 120; at += 4) {
    g.Write<u32>(c + at, 0xC0000000 + at);
    g.Write<u32>(d + at, 0xD0000000 + at);
  }
  env.Call(0x82175970, c, d);  // memory configuration: all but the table and owner words
  for (u32 at = 0; at < 120; at += 4) EXPECT_EQ(g.Read<u32>(c + at), (at < 8 ? 0xC0000000 : 0xD0000000) + at);

  const u32 e = env.Alloc(84), f = env.Alloc(84);
  // A copy through floating-point conversion could set the quiet bit, turning 0x7FA00000 into
  // 0x7FE00000. Comparing bytes rather than floats is what reveals it, since a NaN never equals
  // itself.
  for (u32 at = 0; at < 84; at += 4) g.Write<u32>(f + at, 0x7FA00000 + at);  // signalling NaN bits stay
  env.Call(0x82174C10, e, f);
  EXPECT_EQ(std::memcmp(g.Host(e), g.Host(f), 84), 0);
}

// ---------------------------------------------------------------------------
// Record initialisers

class RecordsTest : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    // All five constants differ, so each check on a record field also tells which constant the
    // field was loaded from.
    env.PutTitle<float>(0x82000A0C, 1.5f);  // A
    env.PutTitle<float>(0x82000A10, 2.5f);  // B
    env.PutTitle<float>(0x820052EC, 3.5f);  // C
    env.PutTitle<float>(0x82002338, 4.5f);  // D
    env.PutTitle<float>(0x82004F94, 5.5f);
  }
  u32 Filled(u32 size) {
    // Sixteen spare bytes follow the record and share its fill. A write past the end changes them,
    // and a field that was skipped still reads 0xA5.
    const u32 record = env.Alloc(size + 16);
    std::memset(g.Host(record), 0xA5, size + 16);
    return record;
  }
  float F(u32 at) { return g.Read<float>(at); }
  // The fourth lanes of a 64-byte vector block at `at`.
  static std::vector<u32> FourthLanes(u32 at) { return {at + 12, at + 28, at + 44, at + 60}; }
  // Offsets of all the words an initialiser must skip. The sub-record starts at 160, so its blocks
  // at 96, 160, 224 and 288 lie at 256, 320, 384 and 448 of the record. The loose vectors are
  // added last, one of them in the sub-record at 160 + 364 = 524.
  std::vector<u32> RecordFourthLanes(u32 record) {
    std::vector<u32> out = FourthLanes(record + 96);
    for (const u32 block : {96u, 160u, 224u, 288u}) {
      const auto lanes = FourthLanes(record + 160 + block);
      out.insert(out.end(), lanes.begin(), lanes.end());
    }
    for (const u32 w : {28u, 44u, 60u, 76u, 540u, 556u, 160u + 364u}) out.push_back(record + w);
    return out;
  }
};

TEST_F(RecordsTest, FloatRecordDefaultsLeaveEveryFourthLane) {
  const u32 record = Filled(572);
  env.Call(AddressOf(guest::script::routine::InitFloatRecordWithSub), record);
  // The failure message prints the lane's offset in the record, not its guest address.
  for (const u32 lane : RecordFourthLanes(record)) EXPECT_EQ(g.Read<u32>(lane), 0xA5A5A5A5u) << lane - record;
  EXPECT_EQ(g.Read<u32>(record), 0u);
  EXPECT_EQ(g.Read<u16>(record + 4), 0u);
  EXPECT_EQ(g.Read<u16>(record + 6), 0xA5A5u);
  for (const u32 at : {16u, 24u, 32u, 72u, 96u, 136u, 528u, 568u}) EXPECT_EQ(F(record + at), 1.5f) << at;
  EXPECT_EQ(F(record + 96 + 48), 2.5f);
  EXPECT_EQ(F(record + 96 + 56), 3.5f);
  const u32 sub = record + 160;
  EXPECT_EQ(g.Read<u32>(sub + 4), 0xFFFFFFFFu);
  // Only the upper three bytes of this word are cleared. The shift drops the lowest one, which in
  // big-endian order is the byte at sub + 11, and the next check requires it to keep its fill.
  EXPECT_EQ(g.Read<u32>(sub + 8) >> 8, 0u);
  EXPECT_EQ(g.Read<u8>(sub + 11), 0xA5);
  EXPECT_EQ(F(sub + 24), 2.5f);
  EXPECT_EQ(F(sub + 32), 3.5f);
  EXPECT_EQ(F(sub + 60), 4.5f);
  EXPECT_EQ(F(sub + 92), 3.5f);
  EXPECT_EQ(F(sub + 288 + 52), 2.5f);
  EXPECT_EQ(F(sub + 360), 1.5f);
  EXPECT_EQ(g.Read<u32>(record + 572), 0xA5A5A5A5u) << "nothing past the record";
}

TEST_F(RecordsTest, ResetRecordTakesTheTwoVectorsAndTheFlag) {
  const u32 record = Filled(572), a = env.Alloc(16), b = env.Alloc(16);
  for (u32 i = 0; i < 4; ++i) {
    g.Write<u32>(a + 4 * i, 0x100 + i);
    g.Write<u32>(b + 4 * i, 0x200 + i);
  }
  env.Call(AddressOf(guest::script::routine::ResetFloatRecordWithVectors), 0u, record, a, b);
  EXPECT_EQ(g.Read<u32>(record), 1u);
  for (u32 i = 0; i < 4; ++i) {
    // All four words of each vector are copied, so the fourth lanes at +28 and +44 are written
    // here, although the plain initialiser leaves them alone.
    EXPECT_EQ(g.Read<u32>(record + 16 + 4 * i), 0x100 + i);
    EXPECT_EQ(g.Read<u32>(record + 32 + 4 * i), 0x200 + i);
  }
  EXPECT_EQ(F(record + 48), 1.5f);
  // Fields beyond the flag and the two vectors still get their defaults, as this sub-record word
  // and the float after it show.
  EXPECT_EQ(g.Read<u32>(record + 160 + 4), 0xFFFFFFFFu);
  EXPECT_EQ(F(record + 560), 1.5f);
  EXPECT_EQ(g.Read<u32>(record + 60), 0xA5A5A5A5u) << "a fourth lane is not a field";
}

TEST_F(RecordsTest, MatrixRecordDefaultsAndTheConstantMatrix) {
  // The constant vectors' routine writes its matrix into the buffer it is
  // given and returns nothing: whatever r3 holds after it is no matrix.
  const u32 constants = env.Alloc(64), stale = env.Alloc(64);
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so the constants form an identity
  // matrix, while the stale block holds nothing but 9.0.
  for (u32 i = 0; i < 16; ++i) {
    g.Write<float>(constants + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    g.Write<float>(stale + 4 * i, 9.0f);
  }
  std::vector<u32> buffers;
  env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants), "constant vectors").Does([&](PPCContext& c, u8*) {
    buffers.push_back(c.r3.u32);
    std::memcpy(g.Host(c.r3.u32), g.Host(constants), 64);
    // The register is pointed at the stale matrix on purpose. An initialiser that copied from the
    // returned pointer would fill the record with 9.0 and fail the comparison below.
    c.r3.u64 = stale;
  });
  const u32 record = Filled(162);
  env.Call(AddressOf(guest::script::routine::InitMatrixParamRecord), record);
  // Exactly one call, with the record's own matrix at +80 as the buffer, so no temporary copy is
  // involved.
  EXPECT_EQ(buffers, (std::vector<u32>{record + 80}));
  EXPECT_EQ(g.Read<u32>(record + 8), 7u);
  EXPECT_EQ(g.Read<u32>(record + 16), 0xFF000000u);
  EXPECT_EQ(F(record + 20), 5.5f);
  EXPECT_EQ(g.Read<u32>(record + 36), 0xFFFFFFFFu);
  EXPECT_EQ(F(record + 64), 1.5f);
  EXPECT_EQ(g.Read<u64>(record + 72), 0u);
  EXPECT_EQ(std::memcmp(g.Host(record + 80), g.Host(constants), 64), 0);
  EXPECT_EQ(F(record + 156), 2.5f);
  EXPECT_EQ(g.Read<u16>(record + 160), 42u);
  EXPECT_EQ(g.Read<u16>(record + 162), 0xA5A5u);

  const u32 table = Filled(200);
  env.Call(AddressOf(guest::script::routine::ClearTableRecord), table);
  // Bytes 3, 6 and 7 are not cleared and must keep the fill. The loop runs 4 bytes past the 200 to
  // catch a clear that is too long.
  for (u32 b = 0; b < 204; ++b) EXPECT_EQ(g.Read<u8>(table + b), (b == 3 || b == 6 || b == 7 || b >= 200) ? 0xA5 : 0) << b;
}

// ---------------------------------------------------------------------------
// Value classes and small utilities

TEST_F(ListsTest, TagObjectsArePlacedOnlyBeforeTheOffsetWord) {
  const u32 owner = env.Alloc(1208);
  // The offset is advanced by 4 before it is used, so 1188 gives the first object at 1192 and the
  // second at 1196. The next step would reach 1200, where the offset itself is stored, and is
  // refused with 0.
  g.Write<u32>(owner + 1200, 1188);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::EmplaceTagObject), owner), owner + 1192);
  EXPECT_EQ(g.Read<u32>(owner + 1192), 0x82008DE8u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::EmplaceTagObject), owner), owner + 1196);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::EmplaceTagObject), owner), 0u);
  // A second refusal shows that a failed call does not advance the offset. If it did, this call
  // would move beyond the offset word.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::EmplaceTagObject), owner), 0u);
  EXPECT_EQ(g.Read<u32>(owner + 1200), 1196u) << "the offset word is never a place";
}

TEST_F(ListsTest, ValueAccessors) {
  const u32 object = env.Alloc(24), word = env.Alloc(8);
  g.Write<float>(word, 0.75f);
  EXPECT_EQ(env.Call<float>(0x82170A28, object, word), 0.75f);
  EXPECT_EQ(g.Read<float>(object + 16), 0.75f);
  // The value is changed in the object before the opposite accessor runs, so that one has to read
  // the object and overwrite the 0.75 still in the word.
  g.Write<float>(object + 16, -3.0f);
  EXPECT_EQ(env.Call<float>(0x82170A38, object, word), -3.0f);
  EXPECT_EQ(g.Read<float>(word), -3.0f);
  g.Write<u32>(word, 0x12345678);
  env.Call(0x82170A88, object, word);
  EXPECT_EQ(g.Read<u32>(object + 16), 0x12345678u);
  env.Call(0x821709D8, object, word);
  EXPECT_EQ(g.Read<u32>(word), 0u);

  // A dead handle names the default text.
  env.PutTitleText(guest::core::title::kStaleHandleText, "gone");
  g.Write<u32>(object + 16, 0x00010005);
  const u32 text = env.Alloc(16);
  env.Call(0x82170A48, object, text);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(text)), "gone");

  const u32 wide = env.Alloc(8);
  // Neither byte of the wide character is zero, so even a one-byte write would show. With length 3
  // the routine then stores an empty text, whose first character is the terminator.
  g.Write<u16>(wide, 0x4141);
  env.Call(0x821709B0, object, 0u, wide, 0);
  EXPECT_EQ(g.Read<u16>(wide), 0x4141u) << "length 0 writes nothing";
  env.Call(0x821709B0, object, 0u, wide, 3);
  EXPECT_EQ(g.Read<u16>(wide), 0u);
}

TEST_F(ListsTest, SmallElementUtilities) {
  // The result is the second argument minus one, with no clamping at zero: 0 gives -1 and 5 gives
  // 4.
  EXPECT_EQ(env.Call<s32>(0x8216A968, 0u, 0), -1);
  EXPECT_EQ(env.Call<s32>(0x8216A968, 0u, 5), 4);
  const u32 out = env.Alloc(8);
  g.Write<u64>(out, ~0ull);
  env.Call(0x82169108, 0u, 0u, out);
  EXPECT_EQ(g.Read<u64>(out), 0u);
  EXPECT_EQ(env.Call<float>(0x821690F8), 0.0f);
  EXPECT_EQ(env.Call<float>(0x8216C8C0), 1.0f);

  // The registry record: found and not found.
  auto& lookup = env.FakeAt(0x82265050, "registry lookup");
  const u32 record = env.Alloc(28), linked = env.Alloc(20);
  // The entry stands for the lookup's answer. In both cases the link, the two bytes and the
  // cleared flag at linked + 17 must come out the same; only the word at +16 depends on it.
  for (const u32 entry : {0x9000u, 0u}) {
    lookup.Returns(entry);
    g.Write<u8>(linked + 17, 1);
    env.Call(0x8216A980, record, linked, 0x0312u, u8{7}, u8{8});
    EXPECT_EQ(g.Read<u32>(record + 4), linked);
    EXPECT_EQ(g.Read<u8>(linked + 17), 0);
    // From the key 0x0312 only 0x12 is kept when an entry is found. Without one the word is -1,
    // which no such low part can equal.
    EXPECT_EQ(g.Read<s32>(record + 16), entry != 0 ? 0x12 : -1);
    EXPECT_EQ(g.Read<u8>(record + 24), 7);
    EXPECT_EQ(g.Read<u8>(record + 25), 8);
  }

  // The callback takes its arguments swapped; none, nothing.
  auto& callback = env.AddFake("callback");
  env.Call(0x8216A360, 1u, 2u, 3u, callback.address(), 4u);
  // A null callback has to be skipped, so the call count stays at 1. The earlier call passes on 3,
  // 1 and 4 in that order, and the 2 is not among them.
  env.Call(0x8216A360, 1u, 2u, 3u, 0u, 4u);
  ASSERT_EQ(callback.calls().size(), 1u);
  EXPECT_EQ(callback.calls()[0].r[0], 3u);
  EXPECT_EQ(callback.calls()[0].r[1], 1u);
  EXPECT_EQ(callback.calls()[0].r[2], 4u);
}

TEST_F(ListsTest, VectorNotifyAndTheSlotObjectCall) {
  auto& changed = env.AddFake("slot 42");
  const u32 vtable = env.Alloc(4 * 44);
  g.Write<u32>(vtable + 4 * 42, changed.address());
  const u32 object = env.Alloc(1960), vector = env.Alloc(16);
  g.Write<u32>(object, vtable);
  // The zero vector goes first. Both rounds must store the vector at 1936, but only the second may
  // notify, and the 0x77 in the fourth lane must not make the first vector count as non-zero.
  for (const float x : {0.0f, 3.0f}) {
    g.Write<float>(vector, x);
    g.Write<u32>(vector + 12, 0x77);
    env.Call(0x8216CD90, object, vector);
    EXPECT_EQ(g.Read<float>(object + 1936), x);
    EXPECT_EQ(g.Read<u32>(object + 1948), 0x77u);
  }
  ASSERT_EQ(changed.calls().size(), 1u) << "the zero vector notifies nothing";
  EXPECT_EQ(changed.calls()[0].r[1], 0u);
  EXPECT_EQ(changed.calls()[0].r[2], 1u);

  auto& get_slot = env.FakeAt(0x820D5608, "slot object");
  auto& slot20 = env.AddFake("slot 20");
  const u32 slot_vtable = env.Alloc(4 * 24);
  g.Write<u32>(slot_vtable + 4 * 20, slot20.address());
  const u32 slot_object = env.Alloc(16), record = env.Alloc(200);
  g.Write<u32>(slot_object, slot_vtable);
  g.Write<u32>(object + 4, record);
  // The first answer is null, for which no method may be called. The second leads to slot 20, so
  // exactly one call is expected after both rounds.
  for (const u32 answer : {0u, slot_object}) {
    get_slot.Returns(answer);
    env.Call(0x8216CF70, object, 5u, 6u);
  }
  // The lookup is given an address inside the record that the object points to at +4, not one
  // inside the object itself.
  EXPECT_EQ(get_slot.calls()[0].r[0], record + 176);
  ASSERT_EQ(slot20.calls().size(), 1u);
  EXPECT_EQ(slot20.calls()[0].r[1], 5u);
  EXPECT_EQ(slot20.calls()[0].r[2], 6u);
  EXPECT_EQ(slot20.calls()[0].r[3], 0u);
}

TEST_F(ListsTest, DualBaseEvaluateCopiesTheNameAsPlainText) {
  auto& evaluate = env.AddFake("second base evaluate");
  const u32 vtable = env.Alloc(4 * 16);
  g.Write<u32>(vtable + 4 * 13, evaluate.address());
  const u32 object = world.Alloc(world.ArenaOf(heap), 160);
  env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), object, 0u);
  // Nine bytes are the eight characters and the terminator. The %s is there because a name used as
  // a format string would be expanded instead of copied.
  std::memcpy(g.Host(object + 8), "50%s off", 9);
  g.Write<u16>(object + 8 + 36, 8);
  g.Write<u32>(object + 88, vtable);
  env.Call(0x821687D0, object);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(object + 96)), "50%s off");
  ASSERT_EQ(evaluate.calls().size(), 1u);
  // The second base lies at +88 with its own vtable, so its method must receive that address.
  // Passing the start of the object would make it read the wrong fields.
  EXPECT_EQ(evaluate.calls()[0].r[0], object + 88);
}

TEST_F(ListsTest, DeadlineFromTheCurveSaturatesAndPlaceBehindMovesThreeLanes) {
  auto& curve = env.FakeAt(0x820B9600, "curve");
  g.Write<s32>(0x824B4C40, 100);
  const u32 object = env.Alloc(80);
  // The curve's value is cut toward zero and added to the 100 stored above: 12.9 gives 112, and
  // -2.5 gives 98, where rounding down would give 97.
  for (const auto& [value, expected] : {std::pair{12.9f, 112u}, std::pair{-2.5f, 98u},
                                        std::pair{1e30f, 99u}}) {  // 2^63 - 1 taken to 32 bits is -1
    curve.Does([value](PPCContext& c, u8*) { c.f[1] = value; });
    env.Call(0x8216B710, object);
    EXPECT_EQ(g.Read<u32>(object + 12), expected) << value;
  }
  EXPECT_EQ(curve.calls()[0].r[0], object + 16);

  g.Write<float>(object + 64, 0.0f);
  g.Write<float>(object + 68, 0.0f);
  for (u32 i = 0; i < 3; ++i) g.Write<float>(object + 16 + 4 * i, 10.0f);
  g.Write<u32>(object + 28, 0x5678);
  g.Write<u32>(object + 60, 0x1234);
  const u32 direction = env.Alloc(16);
  // The expected direction comes from the guest's own routine, called with the same two zeros that
  // the object holds at +64 and +68. The test therefore checks the step back, not the
  // trigonometry.
  env.Call(0x8209E2A0, direction, 0.0f, 0.0f);
  env.Call(0x821684D0, object, 2.0f);
  for (u32 lane = 0; lane < 3; ++lane) {
    // Each lane is the target minus distance times direction. With a direction lane of 1 the
    // result is 10 - 2 * 1 = 8, and with 0 it stays 10.
    EXPECT_EQ(g.Read<float>(object + 48 + 4 * lane), 10.0f - 2.0f * g.Read<float>(direction + 4 * lane)) << lane;
  }
  EXPECT_EQ(g.Read<u32>(object + 60), 0x5678u) << "the target's fourth lane";
}

TEST_F(ListsTest, FirstOfPairKeepsTheSecond) {
  auto& get = env.AddFake("get pair");
  auto& set = env.AddFake("set pair");
  get.Does([this](PPCContext& c, u8*) {
    g.Write<float>(c.r3.u32, 1.0f);
    g.Write<float>(c.r3.u32 + 4, 2.0f);
  });
  std::vector<float> seen;
  set.Does([this, &seen](PPCContext& c, u8*) {
    // The pair is copied out during the call, because the buffer it is passed in need not outlive
    // the call.
    seen = {g.Read<float>(c.r4.u32), g.Read<float>(c.r4.u32 + 4)};
  });
  const u32 vtable = env.Alloc(4 * 20);
  g.Write<u32>(vtable + 4 * 17, get.address());
  g.Write<u32>(vtable + 4 * 18, set.address());
  const u32 object = env.Alloc(16);
  g.Write<u32>(object, vtable);
  env.Call(0x82167A08, object, 7.0f);
  // The object is the second argument here because the first is the address of the buffer for the
  // returned pair.
  EXPECT_EQ(get.calls()[0].r[1], object);
  // The 7 replaces the 1 while the 2 is carried over from the getter, so the pair has to be read
  // before it is written back.
  EXPECT_EQ(seen, (std::vector<float>{7.0f, 2.0f}));
}

}  // namespace
}  // namespace corvale::guest::script::testing

namespace corvale::guest::script::testing {
namespace {

TEST_F(ListsTest, CastsDestructorBodyAndArrayCopy) {
  // The cast takes the class and its subclasses; null and foreign objects give 0.
  const u32 base_type = env.Call<u32>(AddressOf(guest::script::routine::BaseClassAGetType));
  ASSERT_NE(base_type, 0u);
  // A fresh type is registered with the base as its parent, so the cast can succeed for it only by
  // walking up from the type to its parent.
  const u32 sub_type = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 970u, base_type, 0u, 0u, 0u, 0u);
  auto& type_of = env.AddFake("slot 0");
  const u32 vtable = env.Alloc(16);
  g.Write<u32>(vtable, type_of.address());
  const u32 object = env.Alloc(16);
  g.Write<u32>(object, vtable);
  for (const auto& [type, expected] : {std::pair{sub_type, object}, std::pair{base_type, object},
                                       std::pair{log.type, 0u}}) {
    // One object poses as three classes by changing what its type method returns. The leaf type in
    // the last case is unrelated to the base, so the cast must give 0.
    type_of.Returns(type);
    EXPECT_EQ(env.Call<u32>(0x8216FBB8, object), expected);
  }
  EXPECT_EQ(env.Call<u32>(0x8216FBB8, 0u), 0u);

  // The destructor body releases the slot, which names the object itself
  // without owning it: nothing is deleted.
  const u32 node = env.Alloc(16);
  g.Write<u32>(node + 12, node | 1);
  env.Call(0x8216F7F8, node);
  EXPECT_EQ(g.Read<u32>(node), guest::core::title::kRootVtable);
  EXPECT_TRUE(log.events.empty());
  // An owned element there goes with it.
  g.Write<u32>(node + 12, NewLeaf(4));
  env.Call(0x8216F7F8, node);
  EXPECT_EQ(g.Read<u32>(node + 12), 0u);
  EXPECT_EQ(log.events, std::vector<std::string>{"leaf 4 deleted"});
  log.events.clear();

  // The array copy clones the elements and takes the byte at +96.
  const u32 a = world.Alloc(world.ArenaOf(heap), 100), b = world.Alloc(world.ArenaOf(heap), 100);
  for (const u32 o : {a, b}) {
    env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), o, 0u);
    // The empty array at +88 and its owner at +92 are set up by hand for both objects, since the
    // append and the copy work on them.
    g.Write<u32>(o + 88, 0);
    g.Write<u32>(o + 92, o);
  }
  env.Call(AddressOf(guest::core::routine::AppendOwnedPtr), b + 88, NewLeaf(6));
  g.Write<u8>(b + 96, 0x3C);
  EXPECT_EQ(env.Call<u32>(0x821705F8, a, b), a);
  EXPECT_EQ(log.events, std::vector<std::string>{"clone 6"});
  EXPECT_EQ(g.Read<u8>(a + 96), 0x3C);
  // Two reads lead from each object through its array to the first element. Different addresses
  // prove that the copy holds its own clone, so that each object can delete its element
  // independently.
  EXPECT_NE(g.Read<u32>(g.Read<u32>(a + 88)), g.Read<u32>(g.Read<u32>(b + 88)));
}

}  // namespace
}  // namespace corvale::guest::script::testing
