/*
 * Checks how a reference, a handle word followed by a key word, is resolved to a live object in
 * guest memory and how the key then selects one of that object's members. The fixture builds one
 * target with a primary and a secondary member table, and the tests reach it through references
 * with live, stale or empty handles. Later tests change the target's flags, owner handle and count
 * words in place, so the order of statements inside a test matters. The remaining tests cover
 * owner chains, the circular list of owned items, and loading a reference from a stream.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/tests/world_fixture.h"
#include "guest/world/world.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

// The low half picks the table slot and the whole word must match the object found there. This
// handle and the stale one both pick slot 7, but differ above it (0x1234 against 0x5555), so only
// this one resolves.
constexpr u32 kHandle = 0x12340007;
constexpr u32 kStaleHandle = 0x55550007;  // slot 7 holds an object with another handle
constexpr u32 kEmptyHandle = 0x12340009;  // slot 9 is empty
// A key works the same way: its low half is the slot of the group's head, and the head must carry
// the whole key. 0x00700003 and 0x00800003 both lead to slot 3, where only the first matches.
constexpr u32 kKey = 0x00700003;          // group head in slot 3
constexpr u32 kOtherKey = 0x00800003;     // same slot, another key
// Slot 2 is occupied in both tables, so looking this key up in the primary table fails on the key
// comparison and not on an empty slot.
constexpr u32 kSecondaryKey = 0x00900002;

class HandleRefTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    target = objects.Object(kHandle);
    for (u32& m : members) m = env.Alloc(64);
    // +88: [m0, 0, m2, head, m4, m5]; the head carries the key at +56 and +60.
    g.Write<u32>(members[3] + kMemberKey, kKey);
    g.Write<u32>(members[3] + kGroupKey, kKey);
    // Only the head in slot 3 is given a key, so the members after it are found by position alone.
    // The zero in slot 1 is needed by the existence case with n = -2.
    g.Write<u32>(target + kMemberTable,
                 objects.Array({members[0], 0, members[2], members[3], members[4], members[5]}));
    // +100: [s0, s1, head, s3], the head's key at +36.
    for (u32& s : secondary) s = env.Alloc(64);
    g.Write<u32>(secondary[2] + kSecondaryGroupKey, kSecondaryKey);
    g.Write<u32>(target + kSecondaryMemberTable, objects.Array({secondary[0], secondary[1], secondary[2], secondary[3]}));
  }

  testing::WorldObjects objects{env};
  u32 target = 0;
  u32 members[6] = {};
  u32 secondary[4] = {};
};

// One table over every lookup that starts from a reference: resolution
// first, then the key and the slot rules of each table.
TEST_F(HandleRefTest, ReferencesResolveAndLookUpMembers) {
  // The lookups return a member's address, while the existence query returns 0 or 1; kOne is for
  // the latter.
  enum Want { kZero, kMember, kSecondary, kOne };
  struct Case {
    const char* what;
    u32 function;
    u32 handle;
    u32 key;
    // Signed offset added to the slot in the key. With the head in slot 3 of six, n = 2 reaches
    // slot 5 and n = 3 gives 6, which is out of range.
    s32 n;
    Want want;
    // Read only for kMember and kSecondary, as an index into the fixture's arrays; the other rows
    // leave it 0.
    int index;
  };
  // The two kinds of query differ on negative offsets. Member lookups give zero for n = -1
  // although slot 2 is set, while the existence query tests slot 3 - 1 = 2 and answers 1. It gives
  // zero only when the slot is empty or falls below 0.
  const Case cases[] = {
      {"null handle", AddressOf(guest::world::routine::HandleRefMemberAt), 0, kKey, 0, kZero, 0},
      {"empty table entry", AddressOf(guest::world::routine::HandleRefMemberAt), kEmptyHandle, kKey, 0, kZero, 0},
      {"stale generation", AddressOf(guest::world::routine::HandleRefMemberAt), kStaleHandle, kKey, 0, kZero, 0},
      {"stale generation, secondary", AddressOf(guest::world::routine::HandleRefSecondaryMemberAt), kStaleHandle, kSecondaryKey, 0, kZero, 0},
      {"stale generation, existence", AddressOf(guest::world::routine::HandleRefHasMemberAt), kStaleHandle, kKey, 0, kZero, 0},
      {"stale generation, find", AddressOf(guest::world::routine::ObjectHandleFindMember), kStaleHandle, kKey, 0, kZero, 0},
      {"live, key 0", AddressOf(guest::world::routine::HandleRefMemberAt), kHandle, 0, 0, kZero, 0},
      {"live, key 0, existence", AddressOf(guest::world::routine::HandleRefHasMemberAt), kHandle, 0, 0, kZero, 0},
      {"live, key 0, find", AddressOf(guest::world::routine::ObjectHandleFindMember), kHandle, 0, 0, kZero, 0},
      {"n = 0 is the head", AddressOf(guest::world::routine::HandleRefMemberAt), kHandle, kKey, 0, kMember, 3},
      {"n = 1", AddressOf(guest::world::routine::HandleRefMemberAt), kHandle, kKey, 1, kMember, 4},
      {"n = 2 (last slot)", AddressOf(guest::world::routine::HandleRefMemberAt), kHandle, kKey, 2, kMember, 5},
      {"s + n equal to the count", AddressOf(guest::world::routine::HandleRefMemberAt), kHandle, kKey, 3, kZero, 0},
      {"n = -1", AddressOf(guest::world::routine::HandleRefMemberAt), kHandle, kKey, -1, kZero, 0},
      {"n = -1 tests slot 2, which is set", AddressOf(guest::world::routine::HandleRefHasMemberAt), kHandle, kKey, -1, kOne, 0},
      {"n = -2 tests slot 1, which is empty", AddressOf(guest::world::routine::HandleRefHasMemberAt), kHandle, kKey, -2, kZero, 0},
      {"n = -4 is slot -1", AddressOf(guest::world::routine::HandleRefHasMemberAt), kHandle, kKey, -4, kZero, 0},
      {"existence at the last slot", AddressOf(guest::world::routine::HandleRefHasMemberAt), kHandle, kKey, 2, kOne, 0},
      {"existence at s + n equal to the count", AddressOf(guest::world::routine::HandleRefHasMemberAt), kHandle, kKey, 3, kZero, 0},
      {"key mismatch", AddressOf(guest::world::routine::HandleRefMemberAt), kHandle, kOtherKey, 0, kZero, 0},
      {"key mismatch, existence", AddressOf(guest::world::routine::HandleRefHasMemberAt), kHandle, kOtherKey, 0, kZero, 0},
      {"key mismatch, find", AddressOf(guest::world::routine::ObjectHandleFindMember), kHandle, kOtherKey, 0, kZero, 0},
      {"secondary head", AddressOf(guest::world::routine::HandleRefSecondaryMemberAt), kHandle, kSecondaryKey, 0, kSecondary, 2},
      {"secondary next", AddressOf(guest::world::routine::HandleRefSecondaryMemberAt), kHandle, kSecondaryKey, 1, kSecondary, 3},
      {"secondary s + n equal to the count", AddressOf(guest::world::routine::HandleRefSecondaryMemberAt), kHandle, kSecondaryKey, 2, kZero, 0},
      {"secondary n = -1", AddressOf(guest::world::routine::HandleRefSecondaryMemberAt), kHandle, kSecondaryKey, -1, kZero, 0},
      {"secondary key in the primary table", AddressOf(guest::world::routine::HandleRefMemberAt), kHandle, kSecondaryKey, 0, kZero, 0},
      {"find, offset 0", AddressOf(guest::world::routine::ObjectHandleFindMember), kHandle, kKey, 0, kMember, 3},
      {"find, offset 2", AddressOf(guest::world::routine::ObjectHandleFindMember), kHandle, kKey, 2, kMember, 5},
      {"find, slot + offset equal to the count", AddressOf(guest::world::routine::ObjectHandleFindMember), kHandle, kKey, 3, kZero, 0},
      {"find, offset -1", AddressOf(guest::world::routine::ObjectHandleFindMember), kHandle, kKey, -1, kZero, 0},
  };
  // The stale handle's slot holds the target; the empty slot holds nothing.
  for (const Case& c : cases) {
    const u32 ref = objects.Ref(c.handle, c.key);
    // One call form serves every row, since each routine listed takes the reference and then the
    // signed offset.
    const u32 got = env.Call<u32>(c.function, ref, c.n);
    u32 want = 0;
    if (c.want == kMember) want = members[c.index];
    if (c.want == kSecondary) want = secondary[c.index];
    if (c.want == kOne) want = 1;
    EXPECT_EQ(got, want) << c.what;
  }
}

// The count word is compared whole and signed: top bits set make every slot
// lie past it.
TEST_F(HandleRefTest, CountWordsAreComparedWholeAndSigned) {
  const u32 data = g.Read<u32>(target + kMemberTable);
  // The count sits in the word just before the elements. Read as signed, 0x80000006 is negative,
  // so even slot 3 is not below it and the lookup gives zero. Its low 30 bits are still 6, which
  // is why the existence query below finds the slot.
  g.Write<u32>(data - 4, 0x80000006);
  const u32 ref = objects.Ref(kHandle, kKey);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::HandleRefMemberAt), ref, s32{0}), 0u);
  // The slot query behind HasMemberAt counts the low 30 bits only: the flag
  // bits neither hide the slots nor add any.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::HandleRefHasMemberAt), ref, s32{0}), 1u);
  // Bit 30 leaves the signed value positive, so slot 3 is far below the count and the head is
  // returned.
  g.Write<u32>(data - 4, 0x40000006);  // a count word with padding bits is larger, not smaller
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::HandleRefMemberAt), ref, s32{0}), members[3]);
  g.Write<u32>(target + kMemberTable, 0);
  // This routine takes the object's address instead of a reference, so no handle is resolved
  // before the absent table is met.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::ManagedObjectMemberAt), target, kKey, s32{0}), 0u) << "no table";
}

TEST_F(HandleRefTest, TargetKeyOffsetFollowsTheCoresTargetTest) {
  // A root that counts numbered slots: ten of them.
  g.Write<u8>(target + kMemberFlags, kCountAtRoot);
  g.Write<u32>(target + kMemberCountAtRoot, 10);
  // Key slot 5 plus offset 1 gives 6, below the ten slots. Offset 5 gives 10, equal to the count,
  // and so -1; a stale handle gives the same -1, so callers cannot tell the two apart.
  EXPECT_EQ(ObjectHandleTargetKeyOffset(g, Ptr<core::HandleRef>(objects.Ref(kHandle, 0x00000005)), 1), 6);
  EXPECT_EQ(ObjectHandleTargetKeyOffset(g, Ptr<core::HandleRef>(objects.Ref(kHandle, 0x00000005)), 5), -1);
  EXPECT_EQ(ObjectHandleTargetKeyOffset(g, Ptr<core::HandleRef>(objects.Ref(kStaleHandle, 0x00000005)), 1), -1);
}

TEST_F(HandleRefTest, CountAtOwnerRootClimbsLiveOwners) {
  const u32 root = objects.Object(0x0001000B);
  g.Write<u32>(target + kOwnerHandle, 0x0001000B);
  // The entries 1 and 2 are not object addresses; the expected result depends only on the array's
  // length.
  g.Write<u32>(root + kMemberTable, objects.Array({1, 2}));
  EXPECT_EQ(CountAtOwnerRoot(g, target), 2u) << "the root's member array";
  g.Write<u8>(root + kMemberFlags, kCountAtRoot);
  g.Write<u32>(root + kMemberCountAtRoot, 40);
  EXPECT_EQ(CountAtOwnerRoot(g, target), 40u) << "the root's count word, whatever its array";
  // Same slot as the root's handle but a different upper half, so the climb stops at the target
  // and its own six-entry table is counted.
  g.Write<u32>(target + kOwnerHandle, 0x0002000B);  // dead: the object is its own root
  EXPECT_EQ(CountAtOwnerRoot(g, target), 6u);
  g.Write<u32>(target + kOwnerHandle, 0x0001000B);
  g.Write<u32>(root + kOwnerHandle, kHandle);  // the chain loops: it still ends
  const u32 count = CountAtOwnerRoot(g, target);
  // Either object may end up as the root of a loop: the target counts six array entries, the
  // flagged root its word of 40. What is required is that the call returns.
  EXPECT_TRUE(count == 6u || count == 40u);
}

TEST_F(HandleRefTest, OwnerRingsKeepOrderHeadAndCount) {
  const u32 owner = env.Alloc(96);
  u32 item[3];
  for (u32& i : item) i = env.Alloc(16);
  // Adding returns the new count, and new items go to the tail, so the first one stays head.
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::OwnedRingAdd), owner, item[k]), k + 1);
  EXPECT_EQ(g.Read<u32>(owner + kRingHead), item[0]);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(g.At<RingItem>(item[k]).next, item[(k + 1) % 3]);
    // Adding 2 modulo 3 steps back by one: the head's previous item is item[2], the tail, which
    // closes the ring.
    EXPECT_EQ(g.At<RingItem>(item[k]).previous, item[(k + 2) % 3]);
    EXPECT_EQ(g.At<RingItem>(item[k]).owner, owner);
  }
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::OwnedRingRemove), owner, item[0]), 2u);
  // Removing the head passes that role to its successor, and the removed item's links and owner
  // are cleared.
  EXPECT_EQ(g.Read<u32>(owner + kRingHead), item[1]);
  EXPECT_EQ(g.At<RingItem>(item[0]).owner, 0u);
  EXPECT_EQ(g.At<RingItem>(item[0]).next, 0u);
  // A node that is not linked is counted down all the same.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::OwnedRingRemove), owner, item[0]), 1u);
  EXPECT_EQ(g.Read<u32>(owner + kRingHead), item[1]);
  // The repeated removal left the count at 1 with two items still linked. Restoring 2 makes the
  // add below return 3 and lets the last removal reach 0 exactly as the ring empties.
  g.Write<u16>(owner + kRingCount, 2);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::OwnedRingAdd), owner, item[0]), 3u);
  env.Call(AddressOf(guest::world::routine::OwnedRingRemove), owner, item[1]);
  env.Call(AddressOf(guest::world::routine::OwnedRingRemove), owner, item[2]);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::OwnedRingRemove), owner, item[0]), 0u);
  EXPECT_EQ(g.Read<u32>(owner + kRingHead), 0u);
  EXPECT_EQ(g.Read<u16>(owner + kRingCount), 0u);
}

// ObjectHandle::Load reads the object reference (here a handle word, read by a
// stand-in for the core's record reader) and then the key from the stream.
TEST_F(HandleRefTest, LoadNormalisesTheKeyOnlyForFlaggedTargets) {
  core::testing::ArchiveFiles files(env, "world-load");
  ASSERT_TRUE(files.ready());
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* b) {
    // The destination arrives in r3 and the reader in r4, while the word reader takes the reader
    // first, so the two are passed on in swapped order.
    Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
  struct Case {
    u32 handle;
    u8 flags;
    u32 key_read;
    u32 key_stored;
  };
  // In the flagged rows the low 16 bits and the top bit survive and the bits between become 1:
  // 0xFFFF1234 turns into 0x80011234. The last row shows that the flag has no effect when the
  // handle does not resolve to the target.
  const Case cases[] = {
      {kHandle, kNormalisedKeys, 0xFFFF1234, 0x80011234},
      {kHandle, kNormalisedKeys, 0x00001234, 0x00011234},
      {kHandle, 0, 0xFFFF1234, 0xFFFF1234},
      {kStaleHandle, kNormalisedKeys, 0xFFFF1234, 0xFFFF1234},
  };
  core::testing::Writer w;
  // Handle before key, the order in which the load consumes them. A single reader runs through all
  // rows, so a load that read too much or too little would shift every later one.
  for (const Case& c : cases) {
    w.Word(c.handle);
    w.Word(c.key_read);
  }
  files.WriteFile("refs.bin", w.bytes);
  const u32 handle = env.Alloc(sizeof(core::StreamHandle));
  g.Write<u32>(handle, env.Call<u32>(AddressOf(guest::core::routine::FileOpen), env.AddText("game:/data/%s"), env.AddText("refs.bin")));
  ASSERT_NE(g.Read<u32>(handle), 0u);
  const u32 reader = env.Alloc(20);
  g.Write<u32>(reader, handle);
  for (const Case& c : cases) {
    // Must be set before the load, which consults the target's flags while handling the key.
    g.Write<u8>(target + kMemberFlags, c.flags);
    // Both words start with a value no row expects, so a load that leaves either one unwritten
    // fails the checks.
    const u32 ref = objects.Ref(0xDEAD, 0xDEAD);
    env.Call(AddressOf(guest::world::routine::ObjectHandleLoad), ref, reader);
    EXPECT_EQ(g.Read<u32>(ref), c.handle);
    EXPECT_EQ(g.Read<u32>(ref + 4), c.key_stored) << std::hex << c.key_read;
  }
}

}  // namespace
}  // namespace corvale::guest::world
