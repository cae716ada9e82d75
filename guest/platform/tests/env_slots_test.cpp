/*
 * Checks the table of ten environment slots through guest memory: who gets a slot, whose slot is
 * evicted, and when a slot's weight is published, raised or reset. An object stores a slot index
 * and the record stores the owner's handle, and ownership needs both to agree, so many tests break
 * one side on purpose. The slot tests replace the lock routines with fakes that only log. A second
 * fixture runs the cube seam filter and compares its output byte for byte with a host
 * implementation driven by edge and corner tables.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/device_state.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/env_slots.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::platform {
namespace {

namespace es = env_slot;

constexpr u32 kK0Bits = 0x3F000000;  // distinct values for the two ready weights
constexpr u32 kK1Bits = 0x3F800000;
constexpr s32 kNow = 500;

// Every test starts at tick kNow with known K0 and K1 weights. Helpers write objects, records and
// job entries straight into guest memory, so a test can also build states that the slot functions
// would not leave behind.
class EnvSlotTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<u32>(guest::core::title::kFloatZero, kK0Bits);
    env.PutTitle<u32>(guest::core::title::kFloatOne, kK1Bits);
    g.Write<s32>(guest::core::title::kFrameCounter, kNow);
    // Entering logs the lock's address and leaving logs its complement, so a balanced pair reads
    // as address, ~address and one vector shows both order and pairing.
    env.FakeAt(AddressOf(guest::platform::routine::RtlEnterCriticalSection)).Does([this](PPCContext& c, u8*) { locks.push_back(c.r3.u32); });
    env.FakeAt(AddressOf(guest::platform::routine::RtlLeaveCriticalSection)).Does([this](PPCContext& c, u8*) { locks.push_back(~c.r3.u32); });
  }

  static u32 Record(u32 i) { return guest::core::title::kRecords + es::kRecordSize * i; }
  // A live object at handle-table index `index`, holding slot index 99.
  u32 Live(u32 index) {
    // Index 7 gives handle 0x00050007, stored in the table at byte 28. Clearing the copy at offset
    // 68 later makes the handle dead while its table entry still leads to the object.
    const u32 handle = 0x00050000 | index;
    const u32 object = env.Alloc(160);
    g.Write<u32>(object + 68, handle);
    // 99 lies outside the table, so an index still at 99 shows that no slot was assigned.
    g.Write<u32>(object + es::kObjectSlot, 99);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return handle;
  }
  // Looks only at the low 16 bits and does not compare the handle, so it still finds the object of
  // a dead handle.
  u32 Object(u32 handle) { return g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF)); }
  // Slot i owned by a new live object, stamped `stamp`, in `state`.
  u32 Own(u32 i, s32 stamp, u32 state = 0) {
    // Owners use table entries from 0x100 up, clear of the small indices the tests pass to Live
    // for newcomers and strangers.
    const u32 handle = Live(0x100 + i);
    g.Write<u32>(Object(handle) + es::kObjectSlot, i);
    g.Write<u32>(Record(i) + offsetof(EnvSlotRecord, owner), handle);
    g.Write<s32>(Record(i) + offsetof(EnvSlotRecord, stamp), stamp);
    g.Write<u32>(Record(i) + offsetof(EnvSlotRecord, state), state);
    // This weight and the work value below differ from what a reset writes, so a reset, or the
    // lack of one, is visible.
    g.Write<u32>(Record(i) + offsetof(EnvSlotRecord, ready_weight), 0x12345678);
    g.Write<u32>(Record(i) + offsetof(EnvSlotRecord, work), 0x77);
    return handle;
  }
  void OwnAll(s32 stamp) {
    // Creates new owners and rewrites every record except its lock, which lets a table-driven test
    // call it per row without leftovers from the previous eviction.
    for (u32 i = 0; i < es::kCount; ++i) Own(i, stamp);
  }
  // Job entry j works on `record` in `state`.
  void Job(u32 j, u32 record, u32 state) {
    // Job entries are 48 bytes apart starting 36 bytes into the job object, so entry 1 is at kJobs
    // + 84. The state is the first word, and the expected lock log places each entry's lock at
    // offset 20.
    const u32 entry = guest::core::title::kJobs + 36 + 48 * j;
    g.Write<u32>(entry, state);
    g.Write<u32>(entry + es::kJobRecord, record);
  }
  u32 JobState(u32 j) { return g.Read<u32>(guest::core::title::kJobs + 36 + 48 * j); }

  std::vector<u32> locks;
};

TEST_F(EnvSlotTest, AcquireNeverEvictsASlotTouchedThisFrame) {
  // All stamps equal the current tick, so no record is old enough to be evicted and the request
  // has to fail without changing an owner.
  OwnAll(kNow);
  const u32 newcomer = Live(7);
  EnvSlotAcquire(g, newcomer);
  EXPECT_EQ(g.Read<u32>(Object(newcomer) + es::kObjectSlot), 99u);
  for (u32 i = 0; i < es::kCount; ++i) EXPECT_NE(g.Read<u32>(Record(i) + offsetof(EnvSlotRecord, owner)), newcomer);
  EXPECT_FALSE(EnvSlotIsOwnedBy(g, newcomer));
}

TEST_F(EnvSlotTest, AcquireEvictsTheOldestLowestIndexAndCancelsItsWaitingJob) {
  struct Row {
    const char* name;
    std::vector<std::pair<u32, s32>> stamps;  // slots stamped before now
    u32 taken;
  };
  const Row rows[] = {
      {"one two frames old", {{6, kNow - 2}}, 6},
      {"ties go to the lowest index", {{7, kNow - 2}, {3, kNow - 2}}, 3},
      {"the strictly oldest", {{2, kNow - 1}, {8, kNow - 3}}, 8},
      {"the first record", {{0, kNow - 2}}, 0},
      {"the second record", {{1, kNow - 2}}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OwnAll(kNow);
    for (const auto& [slot, stamp] : r.stamps) g.Write<s32>(Record(slot) + offsetof(EnvSlotRecord, stamp), stamp);
    const u32 evicted = g.Read<u32>(Record(r.taken) + offsetof(EnvSlotRecord, owner));
    // Four jobs separate the cases: entry 0 waits on the taken record and goes from 3 to 4, entry
    // 1 is on that record in state 5 and goes to 0, entry 2 waits on another record, and entry 3
    // has no record. The last two must keep state 3.
    Job(0, Record(r.taken), 3);
    Job(1, Record(r.taken), 5);
    // Picks a record that is certainly not the taken one: record 1 when 0 is taken, otherwise
    // record 0.
    Job(2, Record(r.taken == 0 ? 1 : 0), 3);
    Job(3, 0, 3);
    // A nonzero state, so that the 0 checked after the acquire can only come from the reset.
    g.Write<u32>(Record(r.taken) + offsetof(EnvSlotRecord, state), 6);
    const u32 newcomer = Live(7);
    locks.clear();
    EnvSlotAcquire(g, newcomer);

    EXPECT_EQ(g.Read<u32>(Object(newcomer) + es::kObjectSlot), r.taken);
    EXPECT_EQ(g.Read<u32>(Object(evicted) + es::kObjectSlot), r.taken) << "the old owner keeps its stale index";
    // The evicted object's index still names the slot, so the answer has to come from the record's
    // owner field.
    EXPECT_FALSE(EnvSlotIsOwnedBy(g, evicted));
    EXPECT_TRUE(EnvSlotIsOwnedBy(g, newcomer));
    const u32 record = Record(r.taken);
    EXPECT_EQ(g.Read<s32>(record + offsetof(EnvSlotRecord, stamp)), kNow);
    EXPECT_EQ(g.Read<u32>(record + offsetof(EnvSlotRecord, ready_weight)), kK0Bits);
    EXPECT_EQ(g.Read<u32>(record + offsetof(EnvSlotRecord, work)), 0u);
    EXPECT_EQ(g.Read<u32>(record + offsetof(EnvSlotRecord, state)), 0u);
    EXPECT_EQ(JobState(0), 4u) << "waiting job cancelled";
    EXPECT_EQ(JobState(1), 0u);
    EXPECT_EQ(JobState(2), 3u) << "another slot's job";
    EXPECT_EQ(JobState(3), 3u);
    // Job locks and the slot lock, each left as entered.
    const std::vector<u32> expected_locks{guest::core::title::kJobs + 36 + 20, ~(guest::core::title::kJobs + 36 + 20),
                                          guest::core::title::kJobs + 36 + 48 + 20, ~(guest::core::title::kJobs + 36 + 48 + 20),
                                          record + static_cast<u32>(offsetof(EnvSlotRecord, lock)), ~(record + static_cast<u32>(offsetof(EnvSlotRecord, lock))),
                                          record + static_cast<u32>(offsetof(EnvSlotRecord, lock)), ~(record + static_cast<u32>(offsetof(EnvSlotRecord, lock)))};
    // Comparing the whole log fixes the order too: the locks of jobs 0 and 1, then the slot lock
    // twice. Entries 2 and 3 leave no trace, so a job's lock is taken only when its record
    // matches.
    EXPECT_EQ(locks, expected_locks);
  }
}

// The tick starts again at 1 after its largest value: records stamped before
// that lie above it and are never taken, however old; a record touched since
// the restart, before this tick, is.
TEST_F(EnvSlotTest, AfterTheTickStartsAgainOnlyASlotStampedBeforeTheTickIsTaken) {
  struct Row {
    const char* name;
    std::vector<std::pair<u32, s32>> stamps;  // over 0x7FFFFFF0 for the rest
    s32 taken;                                // -1: none
  };
  const Row rows[] = {
      {"every stamp above the tick", {{5, 0x7FFFFF00}, {2, 0x7FFFFF80}}, -1},
      {"the first record the smallest, above the tick", {{0, 0x7FFFFF00}}, -1},
      {"one touched since the restart, before this tick", {{8, 1}, {3, 0x7FFFFF00}}, 8},
      {"the smallest of those before the tick", {{6, 2}, {4, 1}, {1, 0x7FFFFF00}}, 4},
      {"one of this very tick", {{9, 3}, {0, 0x7FFFFF00}}, -1},
  };
  // With the tick at 3, only stamps below 3 are candidates. In the fourth row slots 6 and 4 hold 2
  // and 1, so slot 4 wins; in the last row slot 9 holds 3 itself and nothing is taken.
  g.Write<s32>(guest::core::title::kFrameCounter, 3);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Also needed because each row's newcomer gets the same handle value, 0x00050007: without new
    // owners, a slot won in an earlier row would still carry it.
    OwnAll(0x7FFFFFF0);
    for (const auto& [slot, stamp] : r.stamps) g.Write<s32>(Record(slot) + offsetof(EnvSlotRecord, stamp), stamp);
    std::vector<u32> owners;
    // The owners are saved first so that each record can be checked for either the newcomer or
    // exactly its earlier owner.
    for (u32 i = 0; i < es::kCount; ++i) owners.push_back(g.Read<u32>(Record(i) + offsetof(EnvSlotRecord, owner)));
    const u32 newcomer = Live(7);
    EnvSlotAcquire(g, newcomer);
    EXPECT_EQ(EnvSlotIsOwnedBy(g, newcomer), r.taken >= 0);
    for (u32 i = 0; i < es::kCount; ++i) {
      const bool taken = static_cast<s32>(i) == r.taken;
      EXPECT_EQ(g.Read<u32>(Record(i) + offsetof(EnvSlotRecord, owner)), taken ? newcomer : owners[i]) << i;
      // The old owner loses its slot in the taken record only; everywhere else ownership must
      // survive the attempt.
      EXPECT_EQ(EnvSlotIsOwnedBy(g, owners[i]), !taken) << i;
    }
    if (r.taken < 0) {
      EXPECT_EQ(g.Read<u32>(Object(newcomer) + es::kObjectSlot), 99u);
    } else {
      EXPECT_EQ(g.Read<u32>(Object(newcomer) + es::kObjectSlot), static_cast<u32>(r.taken));
      EXPECT_EQ(g.Read<s32>(Record(static_cast<u32>(r.taken)) + offsetof(EnvSlotRecord, stamp)), 3);
    }
  }
}

TEST_F(EnvSlotTest, ADeadOwnersSlotIsReusedBeforeAnyEviction) {
  OwnAll(kNow);
  // Slot 2, stamped 450, is what an eviction would choose, so taking slot 8 instead shows that
  // dead owners are looked for first.
  g.Write<s32>(Record(2) + offsetof(EnvSlotRecord, stamp), kNow - 50);
  const u32 dead = g.Read<u32>(Record(8) + offsetof(EnvSlotRecord, owner));
  g.Write<u32>(Object(dead) + 68, 0);  // the object now carries another handle
  const u32 old_owner_2 = g.Read<u32>(Record(2) + offsetof(EnvSlotRecord, owner));
  const u32 newcomer = Live(7);
  EnvSlotAcquire(g, newcomer);
  EXPECT_EQ(g.Read<u32>(Object(newcomer) + es::kObjectSlot), 8u);
  EXPECT_EQ(g.Read<u32>(Record(2) + offsetof(EnvSlotRecord, owner)), old_owner_2);

  // A free record comes first too; a dead requester gets nothing.
  g.Write<u32>(Record(4) + offsetof(EnvSlotRecord, owner), 0);
  // Slot 8 now has a live owner, which leaves record 4, with owner 0, as the only one open without
  // an eviction.
  const u32 second = Live(9);
  EnvSlotAcquire(g, second);
  EXPECT_EQ(g.Read<u32>(Object(second) + es::kObjectSlot), 4u);
  // Nothing was stored at table index 11, so this handle has no object. Slot 2 is still old enough
  // to be evicted, and its unchanged owner shows that the request stopped before that.
  EnvSlotAcquire(g, 0x00060000 | 11);
  EXPECT_EQ(g.Read<u32>(Record(2) + offsetof(EnvSlotRecord, owner)), old_owner_2);
}

TEST_F(EnvSlotTest, TouchReleaseAndTheCompletionScans) {
  // State 6 is complete and 5 is still building. The weights start at 0x12345678, so publishing
  // shows as a change to K1 in slots 1 and 5 only.
  const u32 a = Own(1, 10, 6), b = Own(3, 10, 5), c = Own(5, 10, 6);
  const u32 d = Own(7, 10, 2);
  g.Write<u32>(Object(d) + 68, 0);  // dead
  // Slot 3 alone accounts for this result, since slot 7 is incomplete as well but its owner is
  // dead.
  EXPECT_EQ(EnvSlotAnyIncomplete(g), 1u);
  EnvSlotPublishComplete(g);
  EXPECT_EQ(g.Read<u32>(Record(1) + offsetof(EnvSlotRecord, ready_weight)), kK1Bits);
  EXPECT_EQ(g.Read<u32>(Record(5) + offsetof(EnvSlotRecord, ready_weight)), kK1Bits);
  EXPECT_EQ(g.Read<u32>(Record(3) + offsetof(EnvSlotRecord, ready_weight)), 0x12345678u) << "still building";
  EXPECT_EQ(g.Read<u32>(Record(7) + offsetof(EnvSlotRecord, ready_weight)), 0x12345678u) << "dead owner";

  g.Write<u32>(Record(3) + offsetof(EnvSlotRecord, state), 6);
  EXPECT_EQ(EnvSlotAnyIncomplete(g), 0u) << "the dead owner's record is not counted";
  EXPECT_TRUE(EnvSlotRecordIsComplete(g, Record(1)));
  EXPECT_FALSE(EnvSlotRecordIsComplete(g, Record(7)));

  EnvSlotTouch(g, a);
  EXPECT_EQ(g.Read<s32>(Record(1) + offsetof(EnvSlotRecord, stamp)), kNow);
  // The index now leads to record 1, whose owner is a. Touch and release must notice the mismatch
  // and leave both that record and c's own record 5 as they were.
  g.Write<u32>(Object(c) + es::kObjectSlot, 1);  // c's index names a's record
  EnvSlotTouch(g, c);
  EnvSlotRelease(g, c);
  EXPECT_EQ(g.Read<s32>(Record(5) + offsetof(EnvSlotRecord, stamp)), 10);
  EXPECT_EQ(g.Read<u32>(Record(1) + offsetof(EnvSlotRecord, owner)), a) << "not c's to release";

  EnvSlotRelease(g, b);
  EXPECT_EQ(g.Read<u32>(Record(3) + offsetof(EnvSlotRecord, owner)), 0u);
  EXPECT_EQ(g.Read<u32>(Record(3) + offsetof(EnvSlotRecord, stamp)), 0u);
  EXPECT_EQ(g.Read<u32>(Record(3) + offsetof(EnvSlotRecord, ready_weight)), kK0Bits);
  EXPECT_EQ(g.Read<u32>(Record(3) + offsetof(EnvSlotRecord, work)), 0u);
  EXPECT_EQ(g.Read<u32>(Record(3) + offsetof(EnvSlotRecord, state)), 0u);
  // Release resets the record but not the object's index. The stale 3 does no harm because the
  // record no longer names b as its owner.
  EXPECT_EQ(g.Read<u32>(Object(b) + es::kObjectSlot), 3u);
}

// The reference: the edge and corner tables applied to a host copy.
class CubeSeamTest : public guest::testing::GuestTest {
 protected:
  // Each row is a face with its start and end corner, then the neighbouring face with the corners
  // that meet them. Row 0 walks face 0 from corner 3 to corner 0 while face 4 goes from corner 2
  // to corner 1, both upwards.
  static constexpr int kEdges[12][6] = {
      {0, 3, 0, 4, 2, 1}, {0, 0, 1, 2, 2, 1}, {0, 1, 2, 5, 0, 3}, {0, 2, 3, 3, 2, 1},
      {1, 1, 2, 4, 0, 3}, {1, 2, 3, 3, 0, 3}, {1, 3, 0, 5, 2, 1}, {1, 0, 1, 2, 0, 3},
      {3, 1, 0, 4, 2, 3}, {3, 3, 2, 5, 2, 3}, {2, 2, 3, 4, 1, 0}, {2, 1, 0, 5, 0, 1},
  };
  // Each row is three pairs of face and corner that meet in one cube corner; row 0 joins face 3
  // corner 0, face 1 corner 2 and face 4 corner 3.
  static constexpr int kCorners[8][6] = {
      {3, 0, 1, 2, 4, 3}, {3, 1, 4, 2, 0, 3}, {3, 2, 5, 3, 0, 2}, {3, 3, 1, 3, 5, 2},
      {2, 2, 0, 0, 4, 1}, {2, 3, 4, 0, 1, 1}, {2, 0, 5, 1, 1, 0}, {2, 1, 5, 0, 0, 1},
  };

  static void Reference(std::vector<u8>& image, int stride, int size, u32 level) {
    const int last = size - 1;
    // Corners run 0 (0,0), 1 (last,0), 2 (last,last), 3 (0,last), the numbering both tables use.
    const int cx[4] = {0, last, last, 0}, cy[4] = {0, 0, last, last};
    // The stride counts texels from one face to the next, not bytes: with stride 32, face 1 starts
    // at byte 128.
    const auto texel = [&](int face, int x, int y) { return &image[4 * static_cast<size_t>(face * stride + y * size + x)]; };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    // The first byte of every seam texel carries the level times 16 instead of an average. It
    // wraps at a byte, so level 1 gives 0x10 and level 16 gives 0.
    const u8 fill = static_cast<u8>((level * 16) & 0xFF);
    for (const auto& e : kEdges) {
      const int dax = sign(cx[e[2]] - cx[e[1]]), day = sign(cy[e[2]] - cy[e[1]]);
      const int dbx = sign(cx[e[5]] - cx[e[4]]), dby = sign(cy[e[5]] - cy[e[4]]);
      // Leaves out both ends, which the corner pass averages over three faces; sizes 1 and 2
      // therefore have no edge texels at all.
      for (int k = 1; k <= size - 2; ++k) {
        u8* a = texel(e[0], cx[e[1]] + k * dax, cy[e[1]] + k * day);
        u8* b = texel(e[3], cx[e[4]] + k * dbx, cy[e[4]] + k * dby);
        a[0] = b[0] = fill;
        for (int c = 1; c < 4; ++c) a[c] = b[c] = static_cast<u8>((a[c] + b[c]) >> 1);
      }
    }
    for (const auto& r : kCorners) {
      // At size 1 all four corners of a face are the same texel, so later rows read what earlier
      // rows wrote and the row order of the table affects the result.
      u8* t[3] = {texel(r[0], cx[r[1]], cy[r[1]]), texel(r[2], cx[r[3]], cy[r[3]]), texel(r[4], cx[r[5]], cy[r[5]])};
      u8 out[4] = {fill};
      // The averages go to a separate buffer, so all three texels are read before one of them is
      // overwritten.
      for (int c = 1; c < 4; ++c) out[c] = static_cast<u8>((t[0][c] + t[1][c] + t[2][c]) / 3);
      for (u8* p : t) std::memcpy(p, out, 4);
    }
  }
};

TEST_F(CubeSeamTest, SizesOneTwoAndSixtyFourMatchTheTables) {
  struct Row {
    int size, stride;
    u32 level;
  };
  // Stride 32 for size 5 leaves 7 unused texels after each face's 25. They hold random bytes too,
  // so the full comparison also catches writes into the gaps.
  for (const Row r : {Row{1, 1, 3}, Row{2, 4, 16}, Row{64, 4096, 1}, Row{5, 32, 2}}) {
    SCOPED_TRACE(r.size);
    std::mt19937 random(static_cast<u32>(r.size));
    std::vector<u8> image(4 * static_cast<size_t>(6 * r.stride));
    for (u8& b : image) b = static_cast<u8>(random());
    const u32 faces = env.Alloc(static_cast<u32>(image.size()));
    // Has to happen before Reference changes the host image in place, so that both filters start
    // from the same bytes.
    std::memcpy(base + faces, image.data(), image.size());
    g.Call(guest::platform::routine::FilterCubeSeams, 0u, faces, static_cast<u32>(r.stride), static_cast<u32>(r.size), r.level);
    Reference(image, r.stride, r.size, r.level);
    EXPECT_EQ(std::memcmp(base + faces, image.data(), image.size()), 0);
  }
  // 255 and 0 average to 127 along an edge; 255, 255 and 0 to 170 at a corner.
  constexpr int kSize = 3;
  const u32 faces = env.Alloc(4 * 6 * 9);
  std::memset(base + faces, 0, 4 * 6 * 9);
  g.Write<u32>(faces + 4 * (0 * 9 + 1), 0x00FFFFFF);  // face 0 (1, 0), its edge with face 2
  g.Write<u32>(faces + 4 * (3 * 9 + 0), 0x00FFFFFF);  // corner row 0: face 3 corner 0
  g.Write<u32>(faces + 4 * (1 * 9 + 8), 0x00FFFFFF);  // face 1 corner 2
  g.Call(guest::platform::routine::FilterCubeSeams, 0u, faces, 9u, static_cast<u32>(kSize), 1u);
  // Guest words are big-endian, so the top byte is the fill 0x10 and the other three are the
  // averages, 127 being 0x7F.
  EXPECT_EQ(g.Read<u32>(faces + 4 * 1), 0x107F7F7Fu);
  // The third texel of this corner, on face 4, is still zero: 510 / 3 is 170, or 0xAA.
  EXPECT_EQ(g.Read<u32>(faces + 4 * (3 * 9)), 0x10AAAAAAu);
}

TEST_F(EnvSlotTest, HandleLevelsRiseByTheStepUpToTheCapForCompleteSlotsOnly) {
  // The amount one update adds. The cap is the K1 weight from SetUp, whose bits are 1.0f.
  env.PutTitle<float>(0x82001C9C, 0.25f);
  Own(0, kNow, es::kComplete);
  const u32 waiting = Own(1, kNow, 3);
  Own(2, kNow, es::kComplete);
  g.Write<float>(Record(0) + offsetof(EnvSlotRecord, ready_weight), 0.25f);
  g.Write<float>(Record(1) + offsetof(EnvSlotRecord, ready_weight), 0.25f);
  // 0.875 + 0.25 would be 1.125. All these values are exact in binary, so the checks can compare
  // floats for equality.
  g.Write<float>(Record(2) + offsetof(EnvSlotRecord, ready_weight), 1.0f - 0.125f);  // cap - step / 2
  HandleLevelUpdate(g);
  EXPECT_EQ(g.Read<float>(Record(0) + offsetof(EnvSlotRecord, ready_weight)), 0.5f);
  EXPECT_EQ(g.Read<float>(Record(1) + offsetof(EnvSlotRecord, ready_weight)), 0.25f) << "an incomplete slot keeps its level";
  EXPECT_EQ(g.Read<float>(Record(2) + offsetof(EnvSlotRecord, ready_weight)), 1.0f) << "capped exactly";
  HandleLevelUpdate(g);
  EXPECT_EQ(g.Read<float>(Record(2) + offsetof(EnvSlotRecord, ready_weight)), 1.0f);
  EXPECT_EQ(g.Read<u32>(Record(1) + offsetof(EnvSlotRecord, owner)), waiting) << "no reset pending: nothing released";
}

TEST_F(EnvSlotTest, EachHandleLevelUpdateEndsByAdvancingTheJobObjectsRequestSlots) {
  std::vector<u32> advanced;
  // The fake keeps the first argument of each call, so the final comparison checks the object
  // passed and that each update makes exactly one call.
  env.FakeAt(AddressOf(guest::objects::routine::RequestSlotsAdvance)).Does([&](PPCContext& c, u8*) {
    advanced.push_back(c.r3.u32);
  });
  HandleLevelUpdate(g);
  HandleLevelUpdate(g);
  EXPECT_EQ(advanced, (std::vector<u32>{guest::core::title::kJobs, guest::core::title::kJobs}));
}

TEST_F(EnvSlotTest, APendingLevelResetWaitsUntilNoUserIsCounted) {
  env.PutTitle<float>(0x82001C9C, 0.25f);
  const u32 owner = Own(4, kNow, 0);
  // This byte is the pending flag and the word written next is the user count; a count of 1 must
  // hold back both the release and the clearing of the flag.
  g.Write<u8>(0x8244DDE3, 1);
  g.Write<s32>(0x82451D8C, 1);
  HandleLevelUpdate(g);
  EXPECT_EQ(g.Read<u32>(Record(4) + offsetof(EnvSlotRecord, owner)), owner);
  EXPECT_EQ(g.Read<u8>(0x8244DDE3), 1);
  // A negative count is treated as no users, and the reset then sets it to 0 instead of leaving it
  // at -3.
  g.Write<s32>(0x82451D8C, -3);
  HandleLevelUpdate(g);
  EXPECT_EQ(g.Read<u32>(Record(4) + offsetof(EnvSlotRecord, owner)), 0u) << "released";
  EXPECT_EQ(g.Read<u8>(0x8244DDE3), 0);
  EXPECT_EQ(g.Read<s32>(0x82451D8C), 0);
}

TEST_F(EnvSlotTest, AHandleLevelIsK0UnlessTheSlotIsOwnedAndTheBindingAllowsIt) {
  const u32 binding = env.Alloc(8), masked = env.Alloc(8);
  g.Write<u32>(masked + 4, 0x2);
  const u32 owner = Own(3, kNow, es::kComplete);
  g.Write<float>(Record(3) + offsetof(EnvSlotRecord, ready_weight), 0.75f);
  const u32 stranger = Live(0x40);
  g.Write<u32>(Object(stranger) + es::kObjectSlot, 3);  // names slot 3, which another handle owns
  const u32 past_table = Live(0x41);
  g.Write<u32>(Object(past_table) + es::kObjectSlot, 10);
  // Gives the memory after the table a matching owner, so only a check of the index against the
  // slot count can reject this handle.
  g.Write<u32>(guest::core::title::kRecords + es::kRecordSize * 10 + offsetof(EnvSlotRecord, owner), past_table);  // beyond the ten
  // K0 is 0.5 here, distinct from the 0.75 stored in the slot, so the fallback cannot be mistaken
  // for the slot's own level.
  const float k0 = std::bit_cast<float>(kK0Bits);
  struct Row {
    const char* name;
    u32 handle, binding;
    float level;
  };
  const Row rows[] = {{"owned", owner, binding, 0.75f},
                      {"binding bit 0x2", owner, masked, k0},
                      {"slot owned by another handle", stranger, binding, k0},
                      {"slot index past the table", past_table, binding, k0},
                      {"dead handle", 0x00050099, binding, k0},
                      {"no handle", 0, binding, k0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(HandleLevelGet(g, r.handle, r.binding), r.level);
  }
}

}  // namespace
}  // namespace corvale::guest::platform
