// The proximity check of a trigger: candidates within the radius, the
// nearest one, the forced results, the switches and the listeners; the
// nearest candidate's cell link, line of sight and slot counters.
#include <gtest/gtest.h>

#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

// Runs ProximityTriggerCheck and UpdateObjectCellLink on zeroed guest records that are filled in
// by byte offset, with the routines they call replaced by fakes. The first fixture fakes
// UpdateObjectCellLink itself, so its tests see which candidate the trigger hands on and nothing
// of what happens to it. The second fixture runs that routine for real and fakes the cell search,
// the ray query and the type check beneath it. Guest memory and the fakes' call lists carry over
// from one call to the next within a test, so later expectations depend on the order of the
// earlier steps.
constexpr u32 kHandle = 0x00010007;
constexpr u32 kListenerVtable = 0x823FE800;

// The trigger reaches its node by pointer at +8 and its target by handle at +52. The node stays
// zeroed, so a candidate's distance from it is simply the size of its x.
class ProximityTriggerTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kMathConstFarDistance, 1.0e30f);
    trigger = Zeroed(64);
    node = Zeroed(96);
    target = Zeroed(96);
    event = Zeroed(184);
    candidates = Zeroed(64 * 4);
    // The handle is written into the target as well as the table: the low half, 7, picks the table
    // entry, and the word at +68 must equal the whole handle for the target to count as live.
    g.Write<u32>(target + 68, kHandle);
    g.Write<u32>(core::title::kHandleTable + 4 * 7, target);
    g.Write<u32>(trigger + 8, node);
    g.Write<s32>(trigger + 16, 2);
    g.Write<float>(trigger + 40, 2.0f);
    g.Write<u32>(trigger + 52, kHandle);
    g.Write<u32>(event + 20, 0x5A5A);
    nearest = &env.FakeAt(AddressOf(routine::UpdateObjectCellLink), "nearest");
    // The event reaches this routine as a copy in r6, so its fields are read inside the fake,
    // while the copy still exists.
    respond = &env.FakeAt(AddressOf(routine::ApplyTrackModulators), "respond").Does([this](PPCContext& c, u8*) {
      seen_nearest = g.Read<s32>(c.r6.u32 + 176);
      seen_word = g.Read<u32>(c.r6.u32 + 20);
    });
    listener_fake = &env.AddFake("listener");
    // Listeners are called through slot 5 of their vtable, which is byte offset 20.
    env.PutTitle<u32>(kListenerVtable + 4 * 5, listener_fake->address());
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  // Candidates are 64 bytes apart with x at +48; y and z stay zero.
  void Candidate(u32 k, float x) { g.Write<float>(candidates + 64 * k + 48, x); }
  // Links the listeners into a ring through the word at +48 and hangs it on the trigger at +56.
  // The count must be at least 1, because the closing link is written through the last listener.
  void Listeners(u32 count) {
    u32 first = 0, last = 0;
    for (u32 i = 0; i < count; ++i) {
      const u32 l = Zeroed(64);
      g.Write<u32>(l, kListenerVtable);
      if (first == 0) first = l;
      if (last != 0) g.Write<u32>(last + 48, l);
      last = l;
    }
    // The last listener points back to the first; a single one points to itself. The walk
    // therefore ends on meeting the first again, not on a null link.
    g.Write<u32>(last + 48, first);
    g.Write<u32>(trigger + 56, first);
  }
  void Check(s32 n) { env.Call(AddressOf(routine::ProximityTriggerCheck), trigger, static_cast<u32>(n), candidates, event); }
  u32 InRange() { return g.Read<u32>(trigger + 4) & 1; }

  u32 trigger = 0, node = 0, target = 0, event = 0, candidates = 0;
  s32 seen_nearest = -1;
  u32 seen_word = 0;
  FakeFunction *nearest, *respond, *listener_fake;
};

TEST_F(ProximityTriggerTest, TheNearestCandidateWithinTheRadiusIsHandedOn) {
  Listeners(2);
  // A bit other than the in-range bit is set beforehand, to show that the check changes bit 0
  // alone: 0x10 becomes 0x11 and later 0x10 again.
  g.Write<u32>(trigger + 4, 0x10);
  Candidate(0, 5.0f);
  Candidate(1, 2.0f);  // exactly at the radius: in range
  Candidate(2, -2.0f);  // as near: the first stays the nearest
  Candidate(3, 3.0f);
  Check(4);
  EXPECT_EQ(g.Read<u32>(trigger + 4), 0x11u);
  ASSERT_EQ(nearest->calls().size(), 1u);
  EXPECT_EQ(nearest->calls()[0].r[0], node);
  EXPECT_EQ(nearest->calls()[0].r[1], 1u);
  // The matrix handed on is the candidate's own, one 64-byte step into the array, and not a copy.
  EXPECT_EQ(nearest->calls()[0].r[2], candidates + 64);
  EXPECT_EQ(seen_nearest, 1);
  EXPECT_EQ(seen_word, 0x5A5Au) << "the event is copied";
  EXPECT_EQ(g.Read<u32>(event + 176), 0u) << "the caller's event is left alone";
  // One call for each listener in the ring, with the full candidate count and array and not just
  // the nearest.
  ASSERT_EQ(listener_fake->calls().size(), 2u);
  EXPECT_EQ(listener_fake->calls()[1].r[1], 4u);
  EXPECT_EQ(listener_fake->calls()[1].r[2], candidates);
  // Out of range: bit cleared, nearest still reported, no cell link.
  Candidate(1, 2.5f);
  // The distances are now 5, 2.5, 2.5 and 3 against a radius of 2, so nothing is in range and
  // index 1 wins the tie again.
  Candidate(2, 2.5f);
  Check(4);
  EXPECT_EQ(g.Read<u32>(trigger + 4), 0x10u);
  // The single call is the one from the first check.
  EXPECT_EQ(nearest->calls().size(), 1u);
  EXPECT_EQ(seen_nearest, 1);
}

TEST_F(ProximityTriggerTest, SwitchesForcedResultsAndNoListeners) {
  Candidate(0, 1.0f);
  // Without listeners only the flag changes.
  Check(1);
  EXPECT_EQ(InRange(), 1u);
  EXPECT_TRUE(respond->calls().empty());
  Listeners(1);
  // Mode 1, a closed gate, a zero radius, a dead target: no check.
  struct Case {
    u32 at;
    u32 value;
  };
  // A null gate pointer does not stop the check, as the runs above show; a gate whose memory is
  // all zero does.
  const u32 gate = Zeroed(16);
  // Each case spoils one word of a trigger that would otherwise be in range. The zero at +40 is
  // also the bit pattern of 0.0f. The handle 0x00020007 picks the same table entry as the live one
  // but differs in its high half, so it no longer matches the target.
  for (const Case c : {Case{16, 1}, Case{12, gate}, Case{40, 0}, Case{52, 0x00020007}}) {
    const u32 saved = g.Read<u32>(trigger + c.at);
    g.Write<u32>(trigger + c.at, c.value);
    // The bit is set first, so finding it clear proves that a refused check clears it and does not
    // merely leave it alone.
    g.Write<u32>(trigger + 4, 1);
    Check(1);
    EXPECT_EQ(InRange(), 0u) << c.at;
    g.Write<u32>(trigger + c.at, saved);
  }
  // This also covers the first check, which was in range but had no listeners: the cell link is
  // not updated then either.
  EXPECT_TRUE(nearest->calls().empty());
  // One response for each of the four refused checks: listeners hear of a refusal too.
  EXPECT_EQ(respond->calls().size(), 4u);
  // n = 0: cleared, listeners told with nearest 0.
  g.Write<u32>(trigger + 4, 1);
  Check(0);
  EXPECT_EQ(InRange(), 0u);
  EXPECT_EQ(seen_nearest, 0);
  // Forced by the target or by the node: in range, candidates not looked at.
  Candidate(0, 50.0f);
  g.Write<u32>(target + 88, 2);
  Check(1);
  EXPECT_EQ(InRange(), 1u);
  // The target's word goes back to zero, so that only the node's halfword can force the next
  // result.
  g.Write<u32>(target + 88, 0);
  g.Write<u16>(node + 8, 4);
  Check(1);
  EXPECT_EQ(InRange(), 1u);
  EXPECT_TRUE(nearest->calls().empty());
}

// An object at (1, 2, 3) looking at the candidate's position; its cell lists
// objects by handle, two of them Class783s.
class CellLinkTest : public guest::testing::GuestTest {
 protected:
  // The handles differ in their low halves, so each has its own table entry. No object is ever
  // made for kStale, so its lookup finds nothing live.
  static constexpr u32 kScene = 0x5CE0, kCells = 0x5CE1, kType = 0x7830;
  static constexpr u32 kCellHandle = 0x00010009, kFirst = 0x0002000A, kPlain = 0x0003000B, kLast = 0x0004000C, kStale = 0x0005000D;
  void SetUp() override {
    g.Write<u32>(input::title::kPoolSetting, kScene);
    g.Write<u32>(script::title::kCameraOwnerWord, kCells);
    object = Object(288, 0);
    // -1 marks an object that has not been given a slot yet.
    g.Write<s32>(object + 276, -1);
    for (u32 lane = 0; lane < 3; ++lane) g.Write<float>(object + 64 + 4 * lane, 1.0f + static_cast<float>(lane));
    candidate = Object(64, 0);
    event = Object(184, 0);
    cell = Object(256, kCellHandle);
    first = Object(96, kFirst);
    plain = Object(96, kPlain);
    last = Object(96, kLast);
    // The handle array starts one word into its block, because the count is kept in the word just
    // before the first handle.
    const u32 list = Object(16, 0), handles = Object(24, 0) + 4;
    g.Write<u32>(handles - 4, 4);
    // A plain object and a stale handle sit between the two matches, so the walk has to pass over
    // both to reach the last one.
    for (u32 i = 0; const u32 h : {kFirst, kPlain, kStale, kLast}) g.Write<u32>(handles + 4 * i++, h);
    g.Write<u32>(list + 8, handles);
    g.Write<u32>(cell + 248, list);
    find = &env.FakeAt(AddressOf(input::routine::QueryFirstLiveObject), "find").Returns(cell);
    // The query is read during the call, and the reply has a bit above the low byte set, so a miss
    // is 0x100: a caller testing the whole word would take it for a hit.
    sight = &env.FakeAt(AddressOf(routine::RayQueryRun), "sight").Does([this](PPCContext& c, u8*) {
      origin = g.Read<float>(c.r3.u32 + 128);
      flag = g.Read<u8>(c.r3.u32 + 176);
      owner = g.Read<u32>(c.r3.u32);
      c.r3.u64 = 0x100 | hit;  // only the low byte counts
    });
    env.FakeAt(AddressOf(math::routine::Vec3Normalize), "normalize").ReturnsFloat(4.0);
    env.FakeAt(AddressOf(render::routine::Class783GetType), "type").Returns(kType);
    // Says yes only for the first and last objects, and only when asked about the type that the
    // faked type getter returns.
    env.FakeAt(AddressOf(core::routine::IsKindOf), "kind").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 == kType && (c.r3.u32 == first || c.r3.u32 == last) ? 1 : 0;
    });
  }
  // A zeroed object; with a handle, live in the handle table.
  u32 Object(u32 size, u32 handle) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    if (handle != 0) {
      g.Write<u32>(at + 68, handle);
      g.Write<u32>(core::title::kHandleTable + 4 * (handle & 0xFFFF), at);
    }
    return at;
  }
  void Update(u32 who) { env.Call(AddressOf(routine::UpdateObjectCellLink), who, 3u, candidate, event); }
  // All 16 counters are zeroed before the given ones are written, so any slot not listed has room.
  void Counters(std::initializer_list<u32> values) {
    for (u32 k = 0; k < 16; ++k) g.Write<u32>(input::title::kSlotTable + 4 * k, 0);
    for (u32 k = 0; const u32 v : values) g.Write<u32>(input::title::kSlotTable + 4 * k++, v);
  }

  u32 object = 0, candidate = 0, event = 0, cell = 0, first = 0, plain = 0, last = 0;
  u8 hit = 1;
  float origin = 0.0f;
  u8 flag = 0;
  u32 owner = 0;
  FakeFunction *find, *sight;
};

TEST_F(CellLinkTest, TheObjectIsSightedOnItsSlotsTurn) {
  Counters({8, 3});
  // The object will get slot 1, since slot 0 is full, while the turn is slot 0's. The slot is
  // claimed, 3 becoming 4, but the sighting waits.
  g.Write<s32>(input::title::kCountdown, 0);
  Update(object);
  EXPECT_EQ(g.Read<s32>(object + 276), 1) << "the first counter below 8";
  EXPECT_EQ(g.Read<u32>(input::title::kSlotTable + 4), 4u);
  EXPECT_TRUE(find->calls().empty()) << "not this slot's turn";
  EXPECT_EQ(g.Read<u32>(event + 172), 0u);

  g.Write<s32>(input::title::kCountdown, 1);
  Update(object);
  EXPECT_EQ(g.Read<u32>(input::title::kSlotTable + 4), 4u) << "a slot is taken once";
  ASSERT_EQ(find->calls().size(), 1u);
  EXPECT_EQ(find->calls()[0].r[0], kCells);
  EXPECT_EQ(find->calls()[0].r[1], 0u) << "no cell yet";
  EXPECT_EQ(find->calls()[0].r[2], object + 64);
  EXPECT_EQ(g.Read<u32>(object + 272), kCellHandle);
  EXPECT_EQ(origin, 1.0f);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(owner, kScene);
  EXPECT_EQ(g.Read<u16>(object + 8), 0x8u);
  EXPECT_EQ(g.Read<u32>(event + 172), 0x2u) << "the sight changed";
  EXPECT_EQ(g.Read<u32>(event + 180), last) << "the last Class783 listed stays";

  // Still sighted: no change reported; the cell found is the hint.
  g.Write<u32>(event + 172, 0);
  g.Write<u32>(event + 180, 0);
  Update(object);
  // The handle stored at +272 by the last update is resolved back to the cell and passed as the
  // place to start.
  EXPECT_EQ(find->calls()[1].r[1], cell);
  EXPECT_EQ(g.Read<u32>(event + 172), 0u);
  EXPECT_EQ(g.Read<u32>(event + 180), last);

  // The list word of the cell with bit 0: no list object.
  g.Write<u32>(event + 180, 0);
  g.Write<u32>(cell + 248, g.Read<u32>(cell + 248) | 1);
  Update(object);
  EXPECT_EQ(g.Read<u32>(event + 180), 0u);

  // Out of sight: bit cleared, the change reported, nothing listed.
  hit = 0;
  find->Returns(0);
  Update(object);
  EXPECT_EQ(g.Read<u16>(object + 8), 0x0u);
  EXPECT_EQ(g.Read<u32>(event + 172), 0x2u);
  EXPECT_EQ(g.Read<u32>(object + 272), 0u) << "no cell: no handle";
  EXPECT_EQ(g.Read<u32>(event + 180), 0u);
}

TEST_F(CellLinkTest, SlotCountersFullOrNoScenesLeaveTheObjectAlone) {
  // All 16 slots hold 8 objects: no slot, never updated, even while the
  // slot being updated is -1.
  Counters({8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8});
  for (const s32 turn : {-1, 0, 15}) {
    g.Write<s32>(input::title::kCountdown, turn);
    // The sighted bit is set, as if left from an earlier update.
    g.Write<u16>(object + 8, 0x8);
    Update(object);
    EXPECT_EQ(g.Read<s32>(object + 276), -1);
  }
  for (u32 k = 0; k < 16; ++k) EXPECT_EQ(g.Read<u32>(input::title::kSlotTable + 4 * k), 8u);
  EXPECT_TRUE(find->calls().empty());
  EXPECT_TRUE(sight->calls().empty());
  // The last slot with room is found; a scene missing does nothing at all.
  g.Write<u32>(input::title::kSlotTable + 4 * 15, 7);
  g.Write<s32>(input::title::kCountdown, 15);
  // Each scene word is taken away in turn and put back. The object must not even claim a slot, or
  // the counter would already read 8 before the last update.
  for (const u32 missing : {input::title::kPoolSetting, script::title::kCameraOwnerWord}) {
    const u32 saved = g.Read<u32>(missing);
    g.Write<u32>(missing, 0);
    Update(object);
    EXPECT_EQ(g.Read<s32>(object + 276), -1);
    g.Write<u32>(missing, saved);
  }
  Update(object);
  EXPECT_EQ(g.Read<s32>(object + 276), 15);
  EXPECT_EQ(g.Read<u32>(input::title::kSlotTable + 4 * 15), 8u);
  // The one ray query belongs to the final update, with both scenes back in place.
  EXPECT_EQ(sight->calls().size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::effects
