// ElementRef slots and the records beside them: copies between heaps,
// destructor bodies, sized and versioned loads from archive images, and the
// descriptor's description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/title_data.h"
#include "guest/kit/members.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script {
namespace {

using testing::ScriptLoadTest;
using testing::Writer;

constexpr u32 kRoot = guest::core::title::kRootVtable;
constexpr u32 kSlotVtable = 0x82007A00;
constexpr u32 kLabelText = 0x82007A40;
constexpr u32 kSuffixFormat = 0x82007A60;
// The description routines take these addresses as a template argument, so each test plants its
// own texts there before calling. With "<ref>" and "[%s]" the suffix reads "[<ref>]".
constexpr RefDescriptorTexts kTexts{.label = kLabelText, .suffix_format = kSuffixFormat};

// Spare fixture addresses of the routines no title address names yet.
constexpr u32 kRefRecordFDestroyAndFree = 0x823FC000;
constexpr u32 kDestroyWithOwnedPtrAt20 = 0x823FC004;
constexpr u32 kRefRecordFLoadSized = 0x823FC008;
constexpr u32 kFlagPairRefLoadVersioned = 0x823FC010;
constexpr u32 kFlagPairRefBLoadVersioned = 0x8219E578;  // its guest address
constexpr u32 kFlagTripleRefLoadSized = AddressOf(guest::script::routine::HandleFlagsRecordLoadSized);
constexpr u32 kLoadTargetRecord = 0x823FC018;
constexpr u32 kDescribe = 0x823FC01C;
constexpr u32 kRefRecordEAssign = 0x823FC020;
constexpr u32 kCopyFrom = 0x823FC024;
// CopyValueClassFrom is instantiated with this address as its cast. No routine is registered here;
// the test that uses it puts a fake in place and decides what the cast returns.
constexpr u32 kValueCast = 0x823FC028;
constexpr u32 kFlagPairRefLoadSized = 0x823FC02C;
GUEST_FUNCTION(0x823FC000, RefRecordFDestroyAndFree);
GUEST_FUNCTION(0x823FC004, DestroyWithOwnedPtrAt20);
GUEST_FUNCTION(0x823FC008, RefRecordFLoadSized);
GUEST_FUNCTION(0x823FC010, FlagPairRefLoadVersioned);
GUEST_FUNCTION(0x823FC018, LoadTargetRecord);
GUEST_FUNCTION(0x823FC01C, RefDescriptorDescribe<kTexts>);
GUEST_FUNCTION(0x823FC020, RefRecordEAssign);
GUEST_FUNCTION(0x823FC024, CopyValueClassFrom<kValueCast>);
GUEST_FUNCTION(0x823FC02C, FlagPairRefLoadSized);
constexpr u32 kElementRefDescribe = 0x823FC030;
GUEST_FUNCTION(0x823FC030, ElementRefDescribe<kTexts>);

// A class embedding each record kind, with its rows at spare addresses.
constexpr u32 kHolderVtable = 0x82007A80;
// The rows stand in ascending order, and the tests rely on it: the copy runs from the first row to
// the last, the destruction from the last to the first. The offsets leave 20 bytes for OwnedRef,
// 44 for RefRecordE, 24 for RefRecordF and 8 for FlagTripleRef, and they appear as bare numbers in
// the test of the record kinds.
GUEST_MEMBER_TABLE(kRecordHolder, {.size = 128, .vtable = kHolderVtable, .members = {{
    {.offset = 12, .kind = members::Kind::kRecord, .width = sizeof(OwnedRef), .record = kOwnedRefRecord},
    {.offset = 32, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = 76, .kind = members::Kind::kRecord, .width = sizeof(RefRecordF), .record = kRefRecordFRecord},
    {.offset = 100, .kind = members::Kind::kRecord, .width = sizeof(FlagTripleRef), .record = kFlagTripleRefRecord},
    {.offset = 108, .kind = members::Kind::kRecord, .width = sizeof(FlagPairRef), .record = kFlagPairRefRecord},
}}});
constexpr u32 kHolderAssign = 0x823FC040;
constexpr u32 kHolderDestroy = 0x823FC044;
constexpr u32 kHolderSized = 0x823FC048;
constexpr u32 kHolderLoad = 0x823FC04C;
GUEST_MEMBER_ASSIGN(0x823FC040, kRecordHolder, {});
GUEST_MEMBER_DESTRUCTOR(0x823FC044, kRecordHolder, {});
// The steps name the two plain records at +100 and +108. The owned records at +12, +32 and +76 are
// left out, so this pass sends nothing to their elements.
GUEST_MEMBER_SIZED_PASS(0x823FC048, kRecordHolder,
                        {.steps = {{{100, members::Sized::kRecord}, {108, members::Sized::kRecord}}}});
// A hand-written versioned load of the holder: its FlagPairRef in the chunk.
u32 HolderLoad(Guest& g, u32 object, u32 stream) {
  // Version 1 is both the first and the last accepted. The record is read on acceptance, while
  // Close runs either way and supplies the result. PlainRecord expects the record's own chunk
  // nested within the holder's.
  members::VersionedLoad load(g, object, stream, {.version = 1, .first = 1, .last = 1});
  if (load.accepted()) load.PlainRecord<kFlagPairRefRecord>(108);
  return load.Close();
}
GUEST_FUNCTION(0x823FC04C, HolderLoad);

// Written after the data under test. If the next word read equals it, the load consumed exactly
// what it should; a load that stopped short or ran on would yield something else.
constexpr u32 kSentinel = 0x5E5E5E5E;

class RefRecordsTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // The handle serialiser and the object-record reader each take one word,
    // which they note; the trace hook notes what it is handed.
    env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 slot = c.r3.u32, reader = c.r4.u32, word = env.Alloc(4);
      // The word goes to scratch memory instead of the slot, so the handle stays as it was and the
      // log shows both, for example "handle 10005 data D1".
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      log.events.push_back(fmt::format("handle {:X} data {:X}", guest.Read<u32>(slot), guest.Read<u32>(word)));
    });
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // Reads straight into the address in r3, so the loaded reference field holds the raw stream
      // word and a test can compare it with what it wrote.
      guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("trace {:X}", c.r4.u32));
    });
  }

  // A slot at +16 of a 64-byte container in `in_heap`, in its default state.
  u32 NewSlot(u32 in_heap) {
    // The slot's owner is the container, stored at slot + 4. The descriptor at +8 to +19 is zero
    // and the element word at +20 is the owner's address with the low bit set, a key that owns
    // nothing. Taking the container from the given heap matters for tests that check where a clone
    // was allocated.
    const u32 container = world.Alloc(world.ArenaOf(in_heap), 64);
    const u32 slot = container + 16;
    g.Write<u32>(slot, kSlotVtable);
    g.Write<u32>(slot + 4, container);
    for (u32 b = 8; b < 20; b += 4) g.Write<u32>(slot + b, 0);
    g.Write<u32>(slot + 20, container | 1);
    return slot;
  }
  // Counts the blocks in use, not their bytes, so each freed object lowers the result by one
  // whatever its size.
  u32 InUse(u32 in_heap) const {
    u32 n = 0;
    for (const auto& b : world.Blocks(world.ArenaOf(in_heap))) n += b.free ? 0 : 1;
    return n;
  }
  u32 Assign(u32 to, u32 from) { return env.Call<u32>(AddressOf(guest::script::routine::ElementRefAssign), to, from); }

  u32 heap_b = 0;
};

// ---------------------------------------------------------------------------
// ElementRef::Assign

TEST_F(RefRecordsTest, ElementRefAssignCopiesTheDescriptorAndClonesTheElementIntoTheDestination) {
  // With source and destination in different heaps, looking up the heap of the clone's address
  // proves that it was allocated for the destination and not beside the original.
  heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 from = NewSlot(heap), to = NewSlot(heap_b);
  const u32 element = NewLeaf(31, heap, g.Read<u32>(from + 4));
  g.Write<u32>(from + 20, element);
  g.Write<u8>(from + 8, 1);
  g.Write<u8>(from + 9, 1);
  // The source has 0xAAAA here and the destination 0x1234, so the later check can tell a copy that
  // skips these two bytes from one that moves the whole descriptor word.
  g.Write<u16>(from + 10, 0xAAAA);
  g.Write<u32>(from + 12, 0x00050007);
  g.Write<u32>(from + 16, 0x99);
  g.Write<u16>(to + 10, 0x1234);
  const u32 to_owner = g.Read<u32>(to + 4);

  // To itself: nothing changes, nothing is cloned or deleted.
  EXPECT_EQ(Assign(from, from), from);
  EXPECT_EQ(g.Read<u32>(from + 20), element);
  EXPECT_TRUE(log.events.empty());

  // From an owned element: a separate clone in the destination's heap, owned
  // by the destination's owner; +10/+11, the vtable and the owner stay.
  EXPECT_EQ(Assign(to, from), to);
  const u32 clone = g.Read<u32>(to + 20);
  ASSERT_NE(clone, 0u);
  EXPECT_NE(clone, element);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), clone), heap_b);
  EXPECT_EQ(g.Read<u32>(clone + 4), to_owner);
  EXPECT_EQ(g.Read<u32>(clone + testing::kLeafValue), 31u);
  EXPECT_EQ(g.Read<u8>(to + 8), 1u);
  EXPECT_EQ(g.Read<u8>(to + 9), 1u);
  EXPECT_EQ(g.Read<u16>(to + 10), 0x1234u);
  EXPECT_EQ(g.Read<u32>(to + 12), 0x00050007u);
  EXPECT_EQ(g.Read<u32>(to + 16), 0x99u);
  EXPECT_EQ(g.Read<u32>(to), kSlotVtable);
  EXPECT_EQ(g.Read<u32>(to + 4), to_owner);
  // The clone survives the source's element.
  g.Call(guest::core::routine::OwnedPtrReset, from + 20);
  EXPECT_EQ(g.Read<u32>(clone + testing::kLeafValue), 31u);
  // The log still holds everything since the start. One clone and one deletion, the latter from
  // the reset just above, mean that the assignment deleted nothing: the destination held a key
  // until then.
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 31", "leaf 31 deleted"}));

  // From a key: the descriptor comes over, the owned clone is deleted and the
  // destination keeps its own owner key.
  const u32 keyed = NewSlot(heap);
  // This slot keeps the key NewSlot gave it, naming its own container. The destination must not
  // take over that word; it gets its own owner with the low bit set, or its key would name a
  // foreign owner. Byte +9 falls from 1 to 0, showing that zeros are copied too.
  g.Write<u8>(keyed + 8, 3);
  g.Write<u32>(keyed + 12, 0x77);
  log.events.clear();
  Assign(to, keyed);
  EXPECT_EQ(g.Read<u32>(to + 20), to_owner | 1);
  EXPECT_EQ(g.Read<u8>(to + 8), 3u);
  EXPECT_EQ(g.Read<u8>(to + 9), 0u);
  EXPECT_EQ(g.Read<u32>(to + 12), 0x77u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 31 deleted"}));
}

TEST_F(RefRecordsTest, RepeatedElementRefAssignsLeakNothing) {
  heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 from = NewSlot(heap), to = NewSlot(heap_b);
  g.Write<u32>(from + 20, NewLeaf(5, heap, g.Read<u32>(from + 4)));
  Assign(to, from);
  // Taken after the first assignment, which adds the first clone. Each of the 50 that follow must
  // delete the clone it replaces, so the count has to stay level; a clone left behind would raise
  // it every round.
  const u32 blocks = InUse(heap_b);
  for (int i = 0; i < 50; ++i) Assign(to, from);
  EXPECT_EQ(InUse(heap_b), blocks);
  EXPECT_EQ(world.Check(world.ArenaOf(heap_b)), "");
}

TEST_F(RefRecordsTest, RefRecordECopyIsTheOwnedRefThenTheSlot) {
  const u32 to = world.Alloc(world.ArenaOf(heap), sizeof(RefHolder)), from = world.Alloc(world.ArenaOf(heap), sizeof(RefHolder));
  BuildRefHolder(g, to, 0x4000, {.slot = kSlotVtable});
  BuildRefHolder(g, from, 0x4000, {.slot = kSlotVtable});
  // The record sits at +12 of its holder, and the offsets below count from the record. Its own
  // element is at +8, two plain words at +12 and +16, and the embedded slot starts at +20. So +28
  // is the slot's first descriptor byte and +40 its element word.
  const u32 rt = to + 12, rf = from + 12;
  g.Write<u32>(rf + 8, NewLeaf(1, heap, rf));
  g.Write<u32>(rf + 12, 0x01020304);
  g.Write<u32>(rf + 16, 9);
  g.Write<u32>(rf + 40, NewLeaf(2, heap, rf));
  g.Write<u8>(rf + 28, 1);
  env.Call(kRefRecordEAssign, rt, rf);
  // The head's element is cloned before the slot's. The order is part of the expected behaviour,
  // as the log is compared as a list.
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 1", "clone 2"}));
  EXPECT_EQ(g.Read<u32>(rt + 12), 0x01020304u);
  EXPECT_EQ(g.Read<u32>(rt + 16), 9u);
  EXPECT_EQ(g.Read<u8>(rt + 28), 1u);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(rt + 8) + 4), rt);   // the record's element: owned by the record
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(rt + 40) + 4), rt);  // the slot's: owned by the slot's owner, the record
}

// RefRecordE copies its owned-reference part through the owned reference's
// assignment at its own address, handed (destination, source); the
// owned-pointer pair copies the same layout by its own steps.
TEST_F(RefRecordsTest, RefRecordECopiesItsHeadThroughTheOwnedReferencesAssignment) {
  std::vector<std::vector<u32>> heard;
  // Replaces the owned reference's assignment and copies nothing itself. What matters is that the
  // record's copy calls it once, with the record's own address as destination and not that of the
  // holder.
  env.FakeAt(AddressOf(guest::script::routine::OwnedRefAssign), "owned reference").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
    c.r3.u64 = c.r3.u32;
  });
  const u32 to = world.Alloc(world.ArenaOf(heap), sizeof(RefHolder)), from = world.Alloc(world.ArenaOf(heap), sizeof(RefHolder));
  BuildRefHolder(g, to, 0x4000, {.slot = kSlotVtable});
  BuildRefHolder(g, from, 0x4000, {.slot = kSlotVtable});
  env.Call(kRefRecordEAssign, to + 12, from + 12);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{to + 12, from + 12}}));
  heard.clear();
  const u32 a = world.Alloc(world.ArenaOf(heap), 40), b = world.Alloc(world.ArenaOf(heap), 40);
  // Both owned members are keys, so the pair's copy has nothing to clone or delete and the two
  // plain words between them can be checked alone.
  for (const u32 r : {a, b}) {
    g.Write<u32>(r + 8, r | 1);
    g.Write<u32>(r + 20, r | 1);
  }
  g.Write<u32>(b + 12, 0x12);
  g.Write<u32>(b + 16, 0x16);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::CopyRecordWithOwnedPtrA), a, b), a);
  // Still empty after the pair's copy. If the pair were routed through the owned reference's
  // assignment, the fake would have noted it and the words at +12 and +16 would not have come
  // over.
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(g.Read<u32>(a + 12), 0x12u);
  EXPECT_EQ(g.Read<u32>(a + 16), 0x16u);
}

// ---------------------------------------------------------------------------
// Destruction

TEST_F(RefRecordsTest, DestructorsResetMembersFirstAndFreeOnlyForFlagBit0) {
  // A default RefHolder deletes nothing and ends with root vtables.
  const u32 holder = env.Alloc(sizeof(RefHolder));
  BuildRefHolder(g, holder, 0x4000, {.slot = kSlotVtable});
  EXPECT_EQ(g.Read<u32>(holder), kRefHolderVtable);
  EXPECT_EQ(g.Read<u32>(holder + 12), kRefRecordEVtable);
  EXPECT_EQ(g.Read<u32>(holder + 12 + 4), holder);
  EXPECT_EQ(g.Read<u32>(holder + 12 + 8), (holder + 12) | 1);
  EXPECT_EQ(g.Read<u32>(holder + 12 + 24), holder + 12);
  EXPECT_EQ(g.Read<u32>(holder + 12 + 40), (holder + 12) | 1);
  // The body resets the members and does not free the holder, so its words can be read afterwards.
  // Holder + 32 is the slot inside the record, 12 + 20, which has a table pointer of its own to
  // reset.
  env.Call(AddressOf(guest::script::routine::RefHolderDestroyBody), holder);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(g.Read<u32>(holder), kRoot);
  EXPECT_EQ(g.Read<u32>(holder + 12), kRoot);
  EXPECT_EQ(g.Read<u32>(holder + 32), kRoot);

  // Owned members: the slot's element before the record's own.
  const u32 record = env.Alloc(sizeof(RefRecordE));
  // The leaf's value is the offset it is stored at, so the log shows directly which member was
  // released: "leaf 40 deleted" is the slot's element.
  g.Write<u32>(record + 8, NewLeaf(8));
  g.Write<u32>(record + 40, NewLeaf(40));
  env.Call(AddressOf(guest::script::routine::DestroyOwnedPair), record);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 40 deleted", "leaf 8 deleted"}));
  EXPECT_EQ(g.Read<u32>(record + 8), 0u);
  EXPECT_EQ(g.Read<u32>(record + 40), 0u);

  // RefRecordF and the one-member class: flags 0 keeps the memory, 1 frees it.
  struct Case {
    u32 routine;
    std::vector<u32> owned;  // offsets holding leaves, in their release order
  };
  for (const Case& c : {Case{kRefRecordFDestroyAndFree, {20, 8}}, Case{kDestroyWithOwnedPtrAt20, {20}}}) {
    for (const u32 flags : {0u, 1u}) {
      SCOPED_TRACE(fmt::format("routine {:X} flags {}", c.routine, flags));
      // Allocated from the heap whose blocks are counted, since flag 1 must hand this very block
      // back.
      const u32 object = world.Alloc(world.ArenaOf(heap), 24);
      // For RefRecordF the loop below replaces this key with a leaf. For the class with one member
      // it stays, and the expected log shows that nothing is deleted for it.
      g.Write<u32>(object + 8, object | 1);  // a key: deletes nothing
      std::vector<std::string> expected;
      for (const u32 at : c.owned) {
        g.Write<u32>(object + at, NewLeaf(at));
        expected.push_back(fmt::format("leaf {} deleted", at));
      }
      const u32 before = InUse(heap);
      log.events.clear();
      EXPECT_EQ(env.Call<u32>(c.routine, object, flags), object);
      EXPECT_EQ(log.events, expected);
      // Every owned leaf is one block, and flag 1 adds the object's own. For RefRecordF with flag
      // 1 that is 2 + 1, three blocks fewer than before; with flag 0 it is two.
      EXPECT_EQ(InUse(heap), before - static_cast<u32>(c.owned.size()) - flags);
      if (flags == 0) {
        EXPECT_EQ(g.Read<u32>(object), kRoot);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Copies of the plain-word records

TEST_F(RefRecordsTest, RecordCopiesMoveOwnedMembersAndTheWordsBetweenThem) {
  const u32 to = world.Alloc(world.ArenaOf(heap), 40), from = world.Alloc(world.ArenaOf(heap), 40);
  // Every word holds 0x100 plus its offset, so a copied value tells where it came from: 0x10C at
  // +12 and 0x110 at +16.
  for (u32 b = 0; b < 40; b += 4) g.Write<u32>(from + b, 0x100 + b);
  g.Write<u32>(from + 8, NewLeaf(8, heap, from));
  g.Write<u32>(from + 20, from | 1);  // the second member a key
  g.Write<u32>(to, 0xABCD);
  g.Write<u32>(to + 4, 0x4000);
  g.Write<u32>(to + 8, to | 1);
  g.Write<u32>(to + 20, NewLeaf(20, heap, to));
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::CopyRecordWithOwnedPtrA), to, from), to);
  // One member is cloned and the other loses its leaf: the source's second member is a key, so the
  // destination drops leaf 20 and marks the word with its own address. The first two words, table
  // and owner, stay the destination's.
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 8", "leaf 20 deleted"}));
  EXPECT_EQ(g.Read<u32>(to + 12), 0x10Cu);
  EXPECT_EQ(g.Read<u32>(to + 16), 0x110u);
  EXPECT_EQ(g.Read<u32>(to + 20), to | 1);
  EXPECT_EQ(g.Read<u32>(to), 0xABCDu);
  EXPECT_EQ(g.Read<u32>(to + 4), 0x4000u);

  // RefRecordC onto itself keeps its child; onto another copies +12, the two
  // bytes and the four words, not the bytes +18/+19.
  const u32 child = g.Read<u32>(from + 8);
  log.events.clear();
  env.Call(AddressOf(guest::script::routine::RefRecordCAssign), from, from);
  EXPECT_EQ(g.Read<u32>(from + 8), child);
  EXPECT_TRUE(log.events.empty());
  // The fill shows which bytes are written. The source word is 0x00000110, whose first two bytes
  // in guest order are zero, so copying just those turns 0xEEEEEEEE into 0x0000EEEE.
  g.Write<u32>(to + 16, 0xEEEEEEEE);
  env.Call(AddressOf(guest::script::routine::RefRecordCAssign), to, from);
  EXPECT_EQ(g.Read<u32>(to + 16), 0x0000EEEEu);
  // For this record +20 is a plain word. It still holds the source's address with the low bit set
  // from the test above, and it must arrive unchanged, where the pair's copy would have put the
  // destination's own key.
  for (const u32 at : {12u, 20u, 24u, 28u, 32u}) EXPECT_EQ(g.Read<u32>(to + at), g.Read<u32>(from + at)) << at;
}

TEST_F(RefRecordsTest, ValueClassCopyFromCopiesNothingFromAnotherClass) {
  auto& cast = env.FakeAt(kValueCast);
  const u32 to = env.Alloc(40), from = env.Alloc(40);
  // The bytes run from 1 to 40, so none is zero and a zero in the destination means that the byte
  // was not copied.
  for (u32 b = 0; b < 40; ++b) g.Write<u8>(from + b, static_cast<u8>(b + 1));
  cast.Returns(0);
  env.Call(kCopyFrom, to, from);
  for (u32 b = 0; b < 40; ++b) EXPECT_EQ(g.Read<u8>(to + b), 0u);
  cast.Returns(from);
  env.Call(kCopyFrom, to, from);
  for (u32 b = 0; b < 40; ++b) {
    // The copied ranges are +8 to +16 and +20 to +35. Byte 16 therefore reads 17, while 17 to 19
    // stay zero although they lie between the two ranges.
    const bool copied = (b >= 8 && b < 17) || (b >= 20 && b < 36);
    EXPECT_EQ(g.Read<u8>(to + b), copied ? b + 1 : 0u) << b;
  }
}

// ---------------------------------------------------------------------------
// Loads

TEST_F(RefRecordsTest, SizedLoadsConsumeOnlyTheHandlesData) {
  // FlagTripleRef: three bytes to the trace, then the handle's word.
  {
    Writer w;
    w.Header();
    // This loader's data is written inside a sized block; the two cases below place the bare words
    // in the stream.
    w.BeginSized();
    w.Word(0xD1);
    w.EndSized();
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 record = env.Alloc(8);
    // Guest words are big-endian, so this stores the bytes 1, 2 and 3 at +0 to +2, the order in
    // which they are traced. The last byte, 0, must not show up in the log.
    g.Write<u32>(record, 0x01020300);
    g.Write<u32>(record + 4, 0x10005);
    env.Call(kFlagTripleRefLoadSized, record, ReaderOver(stream));
    EXPECT_EQ(log.events, (std::vector<std::string>{"trace 1", "trace 2", "trace 3", "handle 10005 data D1"}));
    // The sized pass reports the fields and consumes the handle's data but leaves the record as it
    // was.
    EXPECT_EQ(g.Read<u32>(record), 0x01020300u);
    EXPECT_EQ(NextWord(stream), kSentinel);
  }
  // RefRecordF: the child in its nested block, the plain word to the trace and
  // the handle's data, then the owned second member directly.
  {
    log.events.clear();
    Writer w;
    w.Header();
    w.Word(0xD2);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 record = env.Alloc(24);
    g.Write<u32>(record + 8, NewLeaf(8));
    g.Write<u32>(record + 12, 0xC);
    g.Write<u32>(record + 16, 0x20006);
    g.Write<u32>(record + 20, NewLeaf(20));
    env.Call(kRefRecordFLoadSized, record, stream);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 8 sized", "trace C", "handle 20006 data D2", "leaf 20 sized"}));
    EXPECT_EQ(NextWord(stream), kSentinel);
    // A key in place of the second member loads nothing for it.
    log.events.clear();
    // The low bit marks the second member as not owned. Following the word as a pointer would call
    // into the record itself.
    g.Write<u32>(record + 20, record | 1);
    Writer w2;
    w2.Header();
    w2.Word(0xD3);
    const u32 again = Open(w2);
    env.Call(kRefRecordFLoadSized, record, again);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 8 sized", "trace C", "handle 20006 data D3"}));
  }
  // FlagPairRef: both bytes to the trace, then the handle.
  {
    log.events.clear();
    Writer w;
    w.Header();
    w.Word(0xD4);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 record = env.Alloc(8);
    // The flags 8 and 9 are the first two bytes. The 0xFF bytes behind them belong to neither flag
    // and would appear in the log if the loader traced too much.
    g.Write<u32>(record, 0x0809FFFF);
    g.Write<u32>(record + 4, 0x30007);
    env.Call(kFlagPairRefLoadSized, record, ReaderOver(stream));
    EXPECT_EQ(log.events, (std::vector<std::string>{"trace 8", "trace 9", "handle 30007 data D4"}));
    EXPECT_EQ(NextWord(stream), kSentinel);
  }
}

TEST_F(RefRecordsTest, VersionedFlagPairLoadsByVersion) {
  // A marker in the test's data, not part of the stream. An entry whose top byte is 0xFF is
  // written as its single low byte, any other as a whole word, so a payload word must not itself
  // begin with 0xFF. For example kByte | 5 becomes the byte 5, and 0xA2 becomes four bytes.
  constexpr u32 kByte = 0xFF000000;
  struct Case {
    u32 routine;
    u32 version;
    std::vector<u32> words;  // the chunk's payload: words, or single bytes marked by kByte
    u32 first, second, reference, value;
  };
  const Case cases[] = {
      // FlagPairRef: an older chunk holds a word whose low byte is the first flag.
      {kFlagPairRefLoadVersioned, 3, {0x00000102, 0xA1}, 2, 0x77, 0xA1, 0},
      {kFlagPairRefLoadVersioned, 4, {kByte | 5, kByte | 6, 0xA2}, 5, 6, 0xA2, 0},
      {kFlagPairRefLoadVersioned, 9, {kByte | 5, kByte | 6, 0xA3}, 5, 6, 0xA3, 0},  // newer: the newest layout
      // FlagPairRefB: an older chunk clears the second flag.
      {kFlagPairRefBLoadVersioned, 1, {0x00000107, 0xB1, 0x1234}, 7, 0, 0xB1, 0x1234},
      {kFlagPairRefBLoadVersioned, 2, {kByte | 8, kByte | 9, 0xB2, 0x5678}, 8, 9, 0xB2, 0x5678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("routine {:X} version {}", c.routine, c.version));
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    for (const u32 word : c.words) {
      if ((word & kByte) == kByte) {
        w.Byte(static_cast<u8>(word));
      } else {
        w.Word(word);
      }
    }
    w.End(chunk);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const bool b = c.routine == kFlagPairRefBLoadVersioned;
    // FlagPairRefB has its flags at +4, its reference at +8 and a value at +12; FlagPairRef starts
    // with the flags and has its reference at +4.
    const u32 record = env.Alloc(16), flags = record + (b ? 4 : 0);
    g.Write<u8>(flags, 0x66);
    // The seed separates two outcomes for an older chunk that has no second flag. FlagPairRef at
    // version 3 keeps the 0x77, while FlagPairRefB at version 1 writes 0 over it.
    g.Write<u8>(flags + 1, 0x77);
    env.Call(c.routine, record, ReaderOver(stream));
    EXPECT_EQ(g.Read<u8>(flags), c.first);
    EXPECT_EQ(g.Read<u8>(flags + 1), c.second);
    EXPECT_EQ(g.Read<u32>(record + (b ? 8 : 4)), c.reference);
    if (b) {
      EXPECT_EQ(g.Read<u32>(record + 12), c.value);
    }
    EXPECT_EQ(NextWord(stream), kSentinel);
  }
}

// Class378: versions 2 and 3 over the base level; version 2 holds the
// member's legacy flag-pair form, version 3 the member's own form (its slot
// 5, here a fake that reads one word); the two raw words follow either.
TEST_F(RefRecordsTest, Class378TakesVersionsTwoAndThreeWithTheLegacyMemberBeforeThree) {
  constexpr u32 kUntouched = 0xEEEEEEEE;
  constexpr u32 kMemberLoad = 0x823FC0F0;
  std::vector<std::pair<u32, u32>> member_loads;  // the stream handle, the heap
  env.FakeAt(kMemberLoad).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    // Notes the heap as well as the handle, because the load is called with 0x0C0C0C0C while the
    // member must be given the heap that really contains the object.
    member_loads.push_back({c.r4.u32, c.r5.u32});
    // The member reads its word from the stream handle it is given.
    const u32 reader = env.Alloc(16);
    guest.Write<u32>(reader, c.r4.u32);
    guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, env.Alloc(4));
    c.r3.u64 = 1;
  });
  // The taken column needs both a version of 2 or 3 and a base level that succeeds: version 2 with
  // base 0 is refused although the version itself fits. The faked base reads nothing, so the chunk
  // carries no data for it.
  const struct {
    u32 version, base;
    bool taken;
  } cases[] = {{1, 1, false}, {2, 1, true}, {2, 0, false}, {3, 1, true}, {4, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("version {} base {}", c.version, c.base));
    env.FakeAt(AddressOf(guest::render::routine::LoadVersion1Chunk)).Returns(c.base);
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    // Version 1 gets the same nested chunk as version 2. It is a plausible payload that must be
    // skipped unread, which the untouched object and the stream position confirm.
    if (c.version < 3) {
      const size_t member = w.Begin(2);
      w.Byte(8);
      w.Byte(9);
      w.Word(0xB2);
      w.Word(0x5678);
      w.End(member);
    } else {
      w.Word(0x33);
    }
    w.Word(0x44444444);
    w.Word(0x48484848);
    w.End(chunk);
    w.Word(kSentinel);
    const u32 handle = Open(w);
    const u32 object = world.Alloc(world.ArenaOf(heap), 52), table = env.Alloc(32);
    for (u32 i = 0; i < 52; i += 4) g.Write<u32>(object + i, kUntouched);
    // The member sits at +8 and its load is found through the table stored there. Just the load
    // entry is filled in, as this path uses no other.
    g.Write<u32>(object + 8, table);
    g.Write<u32>(table + 4 * kSlotLoad, kMemberLoad);
    member_loads.clear();
    EXPECT_EQ(Class378LoadVersioned(g, object, handle, 0x0C0C0C0C), c.taken ? 1u : 0u);
    EXPECT_EQ(NextWord(handle), kSentinel) << "the stream sits at the chunk's end";
    // The expected object is spelled out as 13 words, one for each four bytes, so a stray write
    // anywhere in its 52 bytes fails the comparison. Index times four is the offset: entries 11
    // and 12 are the raw words at +44 and +48.
    std::vector<u32> expected(13, kUntouched);
    expected[2] = table;
    if (c.taken) {
      expected[11] = 0x44444444;
      expected[12] = 0x48484848;
    }
    // The legacy chunk fills a flag pair whose flags start at +24, followed by the reference at
    // +28 and the value at +32. For version 3 these words stay as they were, because the faked
    // member load does not write to the object.
    if (c.taken && c.version == 2) {
      expected[6] = 0x0809EEEE;  // the flags at +24 and +25
      expected[7] = 0xB2;
      expected[8] = 0x5678;
      expected[9] = 0x0100EEEE;  // bytes +36 and +37 reset
      expected[10] = 0;
    }
    std::vector<u32> words;
    for (u32 i = 0; i < 52; i += 4) words.push_back(g.Read<u32>(object + i));
    EXPECT_EQ(words, expected);
    const std::vector<std::pair<u32, u32>> loads =
        c.taken && c.version == 3 ? std::vector<std::pair<u32, u32>>{{handle, heap}} : std::vector<std::pair<u32, u32>>{};
    EXPECT_EQ(member_loads, loads) << "the member's own load, with the stream handle, in the heap that holds it";
  }
}

// The family base's embedded-object level: version 2 only, the element
// reference at +8 loading itself in the heap that holds it; ClassD0E6F5A4's
// load takes version 1 over that level, then its flag-pair target.
TEST_F(RefRecordsTest, FamilyBaseLevelAndClassD0E6F5A4LoadsTakeTheirVersionOnly) {
  constexpr u32 kUntouched = 0xEEEEEEEE;
  constexpr u32 kMemberLoad = 0x823FC0F4;
  std::vector<u32> member_heaps;
  env.FakeAt(kMemberLoad).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    member_heaps.push_back(c.r5.u32);
    // Reads the block stream's address out of the handle and takes four bytes from it, exactly the
    // one word this chunk holds.
    guest.Call(guest::core::routine::BlockStreamRead, guest.Read<u32>(c.r4.u32), env.Alloc(4), 4u);
    c.r3.u64 = 1;
  });
  for (const u32 version : {1u, 2u, 3u}) {
    SCOPED_TRACE(fmt::format("level version {}", version));
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(version);
    w.Word(0x12345678);
    w.End(chunk);
    w.Word(kSentinel);
    const u32 handle = Open(w);
    // The object must come from a real heap: the expected value is that heap, found from the
    // object's address, and not the 0x0C0C0C0C passed by the caller.
    const u32 object = world.Alloc(world.ArenaOf(heap), 40), table = env.Alloc(32);
    g.Write<u32>(object + 8, table);
    g.Write<u32>(table + 4 * kSlotLoad, kMemberLoad);
    member_heaps.clear();
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::LoadVersion2Object), object, handle, 0x0C0C0C0Cu) & 0xFF,
              version == 2 ? 1u : 0u);
    EXPECT_EQ(member_heaps, version == 2 ? std::vector<u32>{heap} : std::vector<u32>{});
    EXPECT_EQ(NextWord(handle), kSentinel) << "the stream sits at the chunk's end";
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, u8{0});
  }

  const struct {
    u32 version, base;
    bool taken;
  } cases[] = {{1, 1, true}, {1, 0, false}, {2, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("version {} base {}", c.version, c.base));
    // From here the level tested above is itself replaced, so its real code has to be exercised
    // first. Faking it again each round also keeps the call count to that round: the second
    // version 1 case expects 1, not 2.
    auto& base = env.FakeAt(AddressOf(guest::script::routine::LoadVersion2Object)).Returns(c.base);
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    // The target has a chunk of its own inside the outer one, in FlagPairRef's version 4 layout of
    // two bytes and a word. It loads at +32, giving 0x0506EEEE there and 0xA2 at +36.
    const size_t target = w.Begin(4);
    w.Byte(5);
    w.Byte(6);
    w.Word(0xA2);
    w.End(target);
    w.End(chunk);
    w.Word(kSentinel);
    const u32 handle = Open(w);
    const u32 object = env.Alloc(40);
    for (u32 i = 0; i < 40; i += 4) g.Write<u32>(object + i, kUntouched);
    EXPECT_EQ(ClassD0E6F5A4LoadVersioned(g, object, handle, 0x0C0C0C0C), c.taken ? 1u : 0u);
    EXPECT_EQ(NextWord(handle), kSentinel);
    // For version 2 the base is never called, so the version is checked first. With version 1 and
    // a failing base the call happens, but the target stays unread.
    EXPECT_EQ(base.calls().size(), c.version == 1 ? 1u : 0u) << "the base level only for version 1";
    if (!base.calls().empty()) {
      EXPECT_EQ(base.calls().back().r[0], object);
      // The caller's heap argument is passed on to the base level unchanged.
      EXPECT_EQ(base.calls().back().r[2], 0x0C0C0C0Cu);
    }
    EXPECT_EQ(g.Read<u32>(object + 32), c.taken ? 0x0506EEEEu : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 36), c.taken ? 0xA2u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 28), kUntouched);
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, u8{0});
  }
}

// The handle-list element's sized load reads nothing: the base's flag trace,
// the value array and the handle array, in that order, inside one block.
TEST_F(RefRecordsTest, HandleListElementSizedLoadPassesItsBaseAndBothArrays) {
  std::vector<std::string> calls;
  auto record = [&](const char* name, u32 routine) {
    // The name is captured by value because the fake runs after this lambda has returned, when its
    // parameter no longer exists; the list outlives the call and is captured by reference.
    env.FakeAt(routine).Does([&calls, name](PPCContext& c, u8*) { calls.push_back(fmt::format("{} {:X}", name, c.r3.u32)); });
  };
  record("base", AddressOf(guest::script::routine::LoadSizedFlagTrace));
  record("values", AddressOf(guest::core::routine::DebugTraceArray));
  record("handles", AddressOf(guest::render::routine::SerializeHandleArray));
  Writer w;
  w.Header();
  w.Word(kSentinel);
  const u32 handle = Open(w);
  const u32 object = env.Alloc(24);
  HandleListElementLoadSized(g, object, handle);
  EXPECT_EQ(calls, (std::vector<std::string>{fmt::format("base {:X}", object), fmt::format("values {:X}", object + 16),
                                             fmt::format("handles {:X}", object + 20)}));
  EXPECT_EQ(NextWord(handle), kSentinel) << "nothing read";
}

// Class55D40D7C's copy: both element references and the record between them.
TEST_F(RefRecordsTest, Class55D40D7CsCopyAssignsItsThreeMembersInOrder) {
  std::vector<std::string> calls;
  auto record = [&](const char* name, u32 routine) {
    env.FakeAt(routine).Does([&calls, name](PPCContext& c, u8*) {
      calls.push_back(fmt::format("{} {:X} {:X}", name, c.r3.u32, c.r4.u32));
    });
  };
  record("ref", AddressOf(guest::script::routine::ElementRefAssign));
  record("record", AddressOf(guest::script::routine::RefRecordCAssign));
  const u32 to = env.Alloc(92), from = env.Alloc(92);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class55D40D7CAssign), to, from), to);
  // The offsets tile the object: a 24-byte reference at +8 ends at +32, the record reaches to +68,
  // and a second reference ends at +92, the size allocated. Each member is handed its own address
  // on both sides.
  EXPECT_EQ(calls, (std::vector<std::string>{fmt::format("ref {:X} {:X}", to + 8, from + 8),
                                             fmt::format("record {:X} {:X}", to + 32, from + 32),
                                             fmt::format("ref {:X} {:X}", to + 68, from + 68)}));
}

TEST_F(RefRecordsTest, TargetRecordLoadSkipsAnotherVersion) {
  for (const u32 version : {1u, 2u}) {
    SCOPED_TRACE(version);
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(version);
    w.Word(0xC1);
    w.Word(0xC2);
    w.End(chunk);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 record = env.Alloc(12);
    // The seed shows whether the field was written: version 1 replaces it with the chunk's first
    // word, 0xC1, and version 2 leaves 0x4444 in place.
    g.Write<u32>(record + 8, 0x4444);
    EXPECT_EQ(env.Call<u32>(kLoadTargetRecord, record, stream) & 0xFF, version == 1 ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(record + 8), version == 1 ? 0xC1u : 0x4444u);
    if (version == 2) {
      EXPECT_EQ(NextWord(stream), kSentinel);
    }
  }
}

// ---------------------------------------------------------------------------
// RefDescriptor::Describe

TEST_F(RefRecordsTest, DescriptorDescribesByNameOrPathWithTheSelectorSuffix) {
  env.PutTitleText(kLabelText, "<ref>");
  env.PutTitleText(kSuffixFormat, "[%s]");
  auto& name = env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle));
  // The name goes through the formatter without arguments. The "%s" in it must survive as text
  // while "%%" shrinks to "%", which turns this name into "a%sb%".
  const u32 name_text = env.AddText("a%sb%%");
  name.Returns(name_text);
  env.FakeAt(AddressOf(guest::render::routine::DescribeObjectPath)).Does([this](PPCContext& c, u8* b) {
    Guest guest(c, b);
    // The path text spells out the arguments received: the handle read through r3, then the low
    // bytes of r5 and r6. A wrong or swapped flag therefore changes the visible description.
    const std::string path = fmt::format("path:{:X}:{}{}", guest.Read<u32>(c.r3.u32), c.r5.u32 & 0xFF, c.r6.u32 & 0xFF);
    for (size_t i = 0; i <= path.size(); ++i) guest.Write<u8>(c.r4.u32 + static_cast<u32>(i), i < path.size() ? path[i] : 0);
  });
  auto text_of = [&](u8 kind, u8 selector) {
    const u32 descriptor = env.Alloc(12), text = env.Alloc(512);
    g.Write<u8>(descriptor, kind);
    g.Write<u8>(descriptor + 1, selector);
    g.Write<u32>(descriptor + 4, 0x9000A);
    // A character already in the buffer makes sure that the description is appended and does not
    // overwrite what the caller wrote before.
    g.Write<u8>(text, '>');
    env.Call(kDescribe, descriptor, text);
    std::string out;
    for (u32 i = 0; g.Read<u8>(text + i) != 0; ++i) out += static_cast<char>(g.Read<u8>(text + i));
    return out;
  };
  // The two bytes choose the form. Kind 1 gives the object's name when the selector is set and its
  // path when it is not; kinds 0 and 2 give the label. The suffix follows the name or label when
  // the selector is set, and none of the cases without a selector has one.
  EXPECT_EQ(text_of(1, 1), ">a%sb%[<ref>]");
  EXPECT_EQ(text_of(1, 0), ">path:9000A:11");
  EXPECT_EQ(text_of(0, 1), "><ref>[<ref>]");
  EXPECT_EQ(text_of(2, 0), "><ref>");

  // A name longer than the local text is cut at 255 characters.
  name.Returns(env.AddText(std::string(400, 'n')));
  // The cut applies to the name alone: the leading character and the suffix are still there in
  // full.
  EXPECT_EQ(text_of(1, 1), ">" + std::string(255, 'n') + "[<ref>]");
}

TEST_F(RefRecordsTest, DescribePiecesCutNamesAndTellOperandsWithoutElements) {
  // Slot 7 writes a 300-character name, slot 25 a short operand text.
  constexpr u32 kNamedVtable = 0x82007B00;
  auto& name = env.AddFake("name");
  name.Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    // Writes 300 characters and a terminator whatever room the caller had in mind, so the buffer
    // passed to slot 7 must hold at least 301 bytes. The cut to 255 has to happen afterwards, when
    // the text is appended.
    for (u32 i = 0; i < 300; ++i) guest.Write<u8>(c.r4.u32 + i, 'x');
    guest.Write<u8>(c.r4.u32 + 300, 0);
  });
  auto& operand = env.AddFake("operand");
  operand.Does([](PPCContext& c, u8* b) { Guest(c, b).Call(guest::core::routine::StrCat, c.r4.u32, 0x82007B80u); });
  env.PutTitleVtable(kNamedVtable, {0, 0, 0, 0, 0, 0, 0, name.address(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    operand.address()});
  env.PutTitleText(0x82007B80, "op");
  env.PutTitleText(0x82007BA0, "none");
  const u32 object = env.Alloc(16);
  g.Write<u32>(object, kNamedVtable);
  auto text_after = [&](auto&& append) {
    const u32 text = env.Alloc(1024);
    append(text);
    std::string out;
    for (u32 i = 0; g.Read<u8>(text + i) != 0; ++i) out += static_cast<char>(g.Read<u8>(text + i));
    return out;
  };
  EXPECT_EQ(text_after([&](u32 t) { describe::AppendNameText(g, t, object); }), std::string(255, 'x'));
  EXPECT_EQ(text_after([&](u32 t) { describe::AppendOperandText(g, t, object, 0x82007BA0); }), "op");
  // An operand word can lack an element in two ways, as zero or as a key with the low bit set.
  // Both must give the fallback text without a call through the object.
  for (const u32 empty : {0u, object | 1}) {
    EXPECT_EQ(text_after([&](u32 t) { describe::AppendOperandText(g, t, empty, 0x82007BA0); }), "none");
  }
  // A format without arguments: "%%" gives "%", any other "%" stays.
  EXPECT_EQ(text_after([&](u32 t) { describe::FormatWithoutArguments(g, t, env.AddText("%d%%%s%")); }), "%d%%s%");
}

// ---------------------------------------------------------------------------
// The records as member-table records

TEST_F(RefRecordsTest, RecordKindsCopyDestroyAndLoadTheirMembersInTheirOwnWays) {
  const u32 to = world.Alloc(world.ArenaOf(heap), 128), from = world.Alloc(world.ArenaOf(heap), 128);
  for (const u32 o : {to, from}) {
    for (u32 b = 0; b < 128; b += 4) g.Write<u32>(o + b, 0);
    for (const u32 at : {12u, 32u, 76u}) g.Write<u32>(o + at + 4, o);
    // Gives every element word a set low bit, so that it counts as a key and the copy has nothing
    // to clone for it. At a record's +8 this is the record's own address, such as 12 + 8 - 8 = 12;
    // at +40 and +20 it is merely some tagged address.
    for (const u32 word : {12u + 8, 32u + 8, 32u + 40, 76u + 8, 76u + 20}) g.Write<u32>(o + word, (o + word - 8) | 1);
    g.Write<u32>(o + 32 + 24, o + 32);
  }
  // Each owning record gets one leaf, numbered in table order, so the logs of the copy and the
  // destruction show the order in which the records are handled.
  g.Write<u32>(from + 12 + 8, NewLeaf(1, heap, from + 12));       // OwnedRef's element
  g.Write<u32>(from + 12 + 16, 0x16);
  g.Write<u32>(from + 32 + 40, NewLeaf(2, heap, from + 32));      // RefRecordE's slot element
  g.Write<u32>(from + 32 + 16, 0x32);
  g.Write<u32>(from + 76 + 20, NewLeaf(3, heap, from + 76));      // RefRecordF's second member
  g.Write<u32>(from + 76 + 12, 0x76);
  g.Write<u32>(from + 100, 0x01020300);
  g.Write<u32>(from + 104, 0x10005);
  // Every owned member is cloned, never shared; the plain words come over.
  env.Call(kHolderAssign, to, from);
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 1", "clone 2", "clone 3"}));
  for (const u32 word : {12u + 8, 32u + 40, 76u + 20}) {
    const u32 clone = g.Read<u32>(to + word);
    // Checked before the comparison below, because a tagged word would also differ from the
    // source's pointer and could pass for a clone.
    ASSERT_EQ(clone & 1, 0u) << word;
    EXPECT_NE(clone, g.Read<u32>(from + word));
  }
  EXPECT_EQ(g.Read<u32>(to + 12 + 16), 0x16u);
  EXPECT_EQ(g.Read<u32>(to + 32 + 16), 0x32u);
  EXPECT_EQ(g.Read<u32>(to + 76 + 12), 0x76u);
  EXPECT_EQ(g.Read<u32>(to + 104), 0x10005u);

  // Destruction deletes each clone once, members in reverse order; every
  // record ends with the root vtable.
  log.events.clear();
  env.Call(kHolderDestroy, to);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 3 deleted", "leaf 2 deleted", "leaf 1 deleted"}));
  // Offset 52 is the slot within RefRecordE, which has its own table pointer. The two flag records
  // are absent from the list since they begin with flag bytes and have no table.
  for (const u32 at : {0u, 12u, 32u, 32u + 20, 76u}) EXPECT_EQ(g.Read<u32>(to + at), kRoot) << at;

  // The sized pass: the plain records' own sized loads, each consuming only
  // its handle's data.
  {
    log.events.clear();
    Writer w;
    w.Header();
    w.Word(0xD1);
    w.Word(0xD2);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    g.Write<u32>(from + 108, 0x0809FFFF);
    g.Write<u32>(from + 112, 0x30007);
    // Run on the source object, whose flag records were set by hand; the destination has been
    // destroyed by now. The record at +100 must take the first data word and the one at +108 the
    // second, as the steps list them.
    env.Call(kHolderSized, from, stream);
    EXPECT_EQ(log.events, (std::vector<std::string>{"trace 1", "trace 2", "trace 3", "handle 10005 data D1", "trace 8",
                                                    "trace 9", "handle 30007 data D2"}));
    EXPECT_EQ(NextWord(stream), kSentinel);
  }
  // A versioned load reads the plain FlagPairRef in its own chunk.
  {
    Writer w;
    w.Header();
    const size_t outer = w.Begin(1);
    // The outer chunk's version belongs to the holder, the inner one to FlagPairRef, where 4 means
    // two single bytes and a word. The new flags 5 and 6 replace the 8 and 9 written above, so old
    // values cannot pass for loaded ones.
    const size_t chunk = w.Begin(4);
    w.Byte(5);
    w.Byte(6);
    w.Word(0xA2);
    w.End(chunk);
    w.End(outer);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    EXPECT_EQ(env.Call<u32>(kHolderLoad, from, stream), 1u);
    EXPECT_EQ(g.Read<u8>(from + 108), 5u);
    EXPECT_EQ(g.Read<u8>(from + 109), 6u);
    EXPECT_EQ(g.Read<u32>(from + 112), 0xA2u);
    EXPECT_EQ(NextWord(stream), kSentinel);
  }
}

// ---------------------------------------------------------------------------
// ElementRef::Describe

TEST_F(RefRecordsTest, ElementRefDescribesItsDescriptorThenItsOwnedElement) {
  env.PutTitleText(kLabelText, "<ref>");
  env.PutTitleText(kSuffixFormat, "[%s]");
  env.PutTitleText(guest::script::title::kElementRefSeparator, " = ");
  env.PutTitleText(guest::script::title::kPlaceholderText, "(none)");
  // The element's text contains a "%s" on purpose. It must come out as "op%s", which shows that
  // the text is appended as it stands and not used as a format.
  env.PutTitleText(0x82007B80, "op%s");
  auto& operand = env.AddFake("operand");
  operand.Does([](PPCContext& c, u8* b) { Guest(c, b).Call(guest::core::routine::StrCat, c.r4.u32, 0x82007B80u); });
  constexpr u32 kElementVtable = 0x82007B00;
  for (u32 s = 0; s < 26; ++s) env.PutTitle<u32>(kElementVtable + 4 * s, s == 25 ? operand.address() : 0);
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, kElementVtable);
  const u32 slot = NewSlot(heap);
  auto text_of = [&](u32 element_word, u8 selector) {
    g.Write<u32>(slot + 20, element_word);
    g.Write<u8>(slot + 9, selector);
    const u32 text = env.Alloc(512);
    env.Call(kElementRefDescribe, slot, text, 0u);
    std::string out;
    for (u32 i = 0; g.Read<u8>(text + i) != 0; ++i) out += static_cast<char>(g.Read<u8>(text + i));
    return out;
  };
  EXPECT_EQ(text_of(element, 0), "<ref> = op%s");
  EXPECT_EQ(text_of(element, 1), "<ref>[<ref>] = op%s");
  // A borrowed or empty element word adds nothing after the descriptor.
  EXPECT_EQ(text_of(g.Read<u32>(slot + 4) | 1, 0), "<ref>");
  EXPECT_EQ(text_of(0, 0), "<ref>");
  // An object by path: the path flag reaches the path's description.
  env.FakeAt(AddressOf(guest::render::routine::DescribeObjectPath)).Does([this](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const std::string path = fmt::format("path{}{}", c.r5.u32 & 0xFF, c.r6.u32 & 0xFF);
    for (size_t i = 0; i <= path.size(); ++i) guest.Write<u8>(c.r4.u32 + static_cast<u32>(i), i < path.size() ? path[i] : 0);
  });
  // Kind 1 with a clear selector switches to the path form, and the empty element word keeps the
  // path as the entire text. The loop then shows that the third argument arrives in r5, giving
  // "path01" and "path11", while r6 is 1 both times.
  g.Write<u8>(slot + 8, 1);
  g.Write<u8>(slot + 9, 0);
  g.Write<u32>(slot + 20, 0);
  for (const u32 flag : {0u, 1u}) {
    const u32 text = env.Alloc(64);
    env.Call(kElementRefDescribe, slot, text, flag);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(text))), fmt::format("path{}1", flag));
  }
}

}  // namespace
}  // namespace corvale::guest::script
