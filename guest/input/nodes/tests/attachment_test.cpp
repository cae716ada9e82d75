// Node and record attachment, the owner's rings and queues and the serial
// broadcast, over logging doubles of the attachment services.
#include <gtest/gtest.h>

#include "guest/input/nodes/tests/node_fixture.h"
#include "guest/input/routines.h"

namespace corvale::guest::input::nodes {
namespace {

namespace n = node;
namespace o = owner;
namespace r = record;
using testing::NodeTest;

// Drives the attachment routines against service doubles and checks which services are called, in
// what order and with what arguments. The fixture holds one owner, one node and two objects:
// `object` is what a node or record starts attached to, `other` is what a query may find. Tests
// steer the doubles through the fixture's fields, run the routine by its guest address, then read
// the log and guest memory. The log is cleared between runs, since the expected call lists cover a
// single run.
class AttachmentTest : public NodeTest {
 protected:
  AttachmentTest() {
    owner = env.Alloc(64);
    node = Node();
    object = Live(256, 0x00010007);
    other = Live(256, 0x00020008);
    // Position 1, 2, 3 has distinct values, so a copy from the wrong component would show.
    for (u32 k = 0; k < 3; ++k) g.Write<float>(node + offsetof(SpatialNode, position) + 4 * k, 1.0f + static_cast<float>(k));
    // The vector list says the point is inside `inside_of`.
    answers["ApplyVectorList"] = [this](PPCContext& c, u8*) {
      // r3 holds the address the result goes to. It receives the object's word at 68, or zero for
      // a point that is inside nothing.
      g.Write<u32>(c.r3.u32, inside_of == 0 ? 0 : g.Read<u32>(inside_of + 68));
    };
    // The answers read the fixture's fields when they are called, so a case changes a service's
    // reply by setting a field, with no need to register it again.
    answers["Clamp"] = [this](PPCContext& c, u8*) { c.r3.u64 = clamp; };
    answers["Query"] = [this](PPCContext& c, u8*) { c.r3.u64 = found; };
    answers["Attach"] = [this](PPCContext& c, u8*) { c.r3.u64 = accept; };
    answers["Keep"] = [this](PPCContext& c, u8*) { c.r3.u64 = keep; };
  }

  u32 owner = 0, node = 0, object = 0, other = 0;
  // Replies of the doubles. At zero the point is inside nothing, the query finds nothing, and both
  // Attach and Keep refuse.
  u32 inside_of = 0, clamp = 0, found = 0, accept = 0, keep = 0;
};

// Covers the early exits, staying, being refused, entering and leaving. The first three rows
// expect no service call at all, so zero speed, zero time scale and a held owner must each stop
// the update by themselves.
TEST_F(AttachmentTest, MovingNodes) {
  struct Case {
    const char* name;
    float speed, scale, travel;
    bool attached, hold;
    // `inside_of_object`, `found_other` and `accept` serve as switches, while `clamp` is returned
    // to the routine as it stands.
    u32 inside_of_object, clamp, found_other, accept;
    std::vector<std::string> calls;
    // Says whether the attached word still holds `object` afterwards. Otherwise zero is expected,
    // even in the entering case, where the Attach double accepts but stores nothing.
    bool keeps_attachment;
  };
  const Case cases[] = {
      {"no speed", 0, 2, 0, true, false, 1, 0, 0, 1, {}, true},
      {"no time scale", 2, 0, 0, true, false, 1, 0, 0, 1, {}, true},
      {"held", 2, 2, 0, true, true, 1, 0, 0, 1, {}, true},
      {"still inside, unchanged", 2, 2, 1, true, false, 1, 2, 0, 1, {"ApplyVectorList", "Clamp"}, true},
      {"inside, accepted", 2, 2, 0, true, false, 1, 0, 0, 1, {"ApplyVectorList", "Attach"}, true},
      {"inside, refused", 2, 2, 0, true, false, 1, 0, 0, 0,
       {"ApplyVectorList", "Attach", "DetachNode", "PlaceUnattached"}, false},
      {"unattached, entering", 2, 2, 0, false, false, 0, 0, 1, 1, {"NoteUnattached", "Query", "Attach"}, false},
      {"left, nothing there", 2, 2, 1, true, false, 0, 2, 0, 1,
       {"ApplyVectorList", "Clamp", "DetachNode", "Query", "PlaceUnattached"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    g.Write<float>(node + offsetof(SpatialNode, speed), k.speed);
    g.Write<float>(node + offsetof(SpatialNode, time_scale), k.scale);
    g.Write<float>(node + offsetof(SpatialNode, travel), k.travel);
    // Each run starts from a fully rewritten node, so the rows do not depend on what the previous
    // one left in it.
    g.Write<u32>(node + offsetof(SpatialNode, attached), k.attached ? object : 0);
    g.Write<u32>(owner + offsetof(NodeOwner, hold), k.hold ? 1 : 0);
    inside_of = k.inside_of_object ? object : 0;
    clamp = k.clamp;
    found = k.found_other ? other : 0;
    accept = k.accept;
    env.Call(AddressOf(guest::input::routine::UpdateMovingNodeAttachment), owner, node);
    EXPECT_EQ(Names(), k.calls);
    EXPECT_EQ(g.Read<u32>(node + offsetof(SpatialNode, attached)), k.keeps_attachment ? object : 0u);
    // Picks the rows that get as far as storing the vector. The row ending in Clamp also makes two
    // calls but stores nothing, which is why the second name is checked too.
    if (k.calls.size() > 2 || (k.calls.size() == 2 && k.calls[1] == "Attach")) {
      // The stored vector: the position with travel base + step.
      EXPECT_EQ(g.Read<float>(node + offsetof(SpatialNode, sphere)), 1.0f);
      // With speed and scale both 2 the step is 4, so travel becomes 4.5 whatever it was before
      // the run.
      EXPECT_EQ(g.Read<float>(node + offsetof(SpatialNode, travel)), 0.5f + k.speed * k.scale);
    } else {
      EXPECT_EQ(g.Read<float>(node + offsetof(SpatialNode, travel)), k.travel);
    }
  }
  // The entering flag and the hint of the query.
  EXPECT_EQ(Calls("Query").back().args[1], object);
  log.clear();
  // This run relies on the last row for speed, scale, `accept` and a released hold; only the
  // attachment, the travel and the found object are set anew.
  g.Write<u32>(node + offsetof(SpatialNode, attached), 0);
  g.Write<float>(node + offsetof(SpatialNode, travel), 0.0f);
  found = other;
  env.Call(AddressOf(guest::input::routine::UpdateMovingNodeAttachment), owner, node);
  EXPECT_EQ(Calls("Query")[0].args[1], 0u);
  EXPECT_EQ(Calls("Attach")[0].args[0], other);
  EXPECT_EQ(Calls("Attach")[0].args[3], 1u);
}

// A record is let go and searched for again unless the object it is attached to keeps it. The rows
// differ in where that chain stops, and InitFloatParams is expected whenever nothing kept the
// record.
TEST_F(AttachmentTest, TrackedRecords) {
  const u32 rec = env.Alloc(128);
  g.Write<float>(rec + r::kFourth, 9.0f);
  struct Case {
    const char* name;
    bool attached;
    bool inside;
    u32 found_other, keep;
    std::vector<std::string> calls;
    // Set when the query should receive the object just left as its hint; an unattached record
    // passes zero.
    u32 query_hint;
  };
  const Case cases[] = {
      {"unattached, kept by another", false, false, 1, 1, {"RingRemove", "Query", "Keep"}, 0},
      {"unattached, nothing there", false, false, 0, 0, {"RingRemove", "Query", "InitFloatParams"}, 0},
      {"inside and kept", true, true, 0, 1, {"ApplyVectorList", "Keep"}, 0},
      {"inside, let go", true, true, 0, 0, {"ApplyVectorList", "Keep", "DetachAll", "InitFloatParams"}, 0},
      {"left", true, false, 1, 0, {"ApplyVectorList", "DetachAll", "Query", "Keep", "InitFloatParams"}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    g.Write<u32>(rec + r::kAttached, k.attached ? object : 0);
    inside_of = k.inside ? object : 0;
    found = k.found_other ? other : 0;
    keep = k.keep;
    env.Call(AddressOf(guest::input::routine::UpdateRecordAttachment), owner, rec);
    EXPECT_EQ(Names(), k.calls);
    if (!Calls("Query").empty()) {
      EXPECT_EQ(Calls("Query")[0].args[1], k.query_hint ? object : 0u);
    }
    // The ring drained is the record's, named second after the object it
    // was attached to.
    for (const auto& detach : Calls("DetachAll")) {
      EXPECT_EQ(detach.args[0], object);
      EXPECT_EQ(detach.args[1], rec);
    }
    // The word keeps `object` only if the record was attached, still inside and kept. A record
    // kept by `other` still reads zero here, since the Keep double writes nothing.
    const bool kept_first = k.attached && k.inside && k.keep;
    EXPECT_EQ(g.Read<u32>(rec + r::kAttached), kept_first ? object : 0u);
    // The query point carries the record's fourth word.
    const auto last = log.back();
    // InitFloatParams and Keep both take the point as their third argument, so the point comes
    // from whichever ran last. It is read after the routine has returned, so no other guest call
    // may come in between.
    const u32 point = last.name == "InitFloatParams" ? last.args[2] : Calls("Keep").back().args[2];
    EXPECT_EQ(g.Read<float>(point + 12), 9.0f);
  }
}

TEST_F(AttachmentTest, OwnerRingsRefreshNodesAndUpdateEveryRecord) {
  // Replaces the record update with a logging double, so this test sees the ring walk alone.
  Service(AddressOf(guest::input::routine::UpdateRecordAttachment), "UpdateRecord");
  // An owner with empty rings must cause no calls.
  env.Call(AddressOf(guest::input::routine::UpdateOwnerRings), owner);
  EXPECT_TRUE(log.empty());

  // Ring A: a node flagged for refresh and one without its first-live handle.
  const u32 first = Node(), second = Node();
  g.Write<u32>(first + offsetof(SpatialNode, next), second);
  g.Write<u32>(second + offsetof(SpatialNode, next), first);
  // Each node triggers one path: `first` has the refresh flag and a first-live handle, so it gets
  // slot 26 alone, while `second` lacks the handle and gets slot 13 and a ring insertion.
  g.Write<u16>(first + offsetof(SpatialNode, flags), n::kRefresh);
  g.Write<u32>(first + offsetof(SpatialNode, first_live), 1);
  g.Write<u32>(second + offsetof(SpatialNode, owner), owner);
  g.Write<u32>(owner + offsetof(NodeOwner, ring_a), first);
  // A record ring of 5,000, linked through the previous links.
  constexpr u32 kRecords = 5000;
  const u32 records = env.Alloc(128 * kRecords);
  // The modulo closes the ring, with record 4999 pointing back to record 0. Only the previous
  // links are written, so the walk has to follow those.
  for (u32 i = 0; i < kRecords; ++i) g.Write<u32>(records + 128 * i + r::kPrev, records + 128 * ((i + 1) % kRecords));
  g.Write<u32>(owner + offsetof(NodeOwner, records), records);
  env.Call(AddressOf(guest::input::routine::UpdateOwnerRings), owner);
  const auto updates = Calls("UpdateRecord");
  ASSERT_EQ(updates.size(), kRecords);
  // Samples records 0, 999, 1998 and so on up to 4995 to check the order; the size check above
  // covers the total.
  for (u32 i = 0; i < kRecords; i += 999) EXPECT_EQ(updates[i].args[1], records + 128 * i);
  EXPECT_EQ(Calls("slot26").size(), 1u);
  ASSERT_EQ(Calls("slot13").size(), 1u);
  EXPECT_EQ(Calls("slot13")[0].args, (std::vector<u32>{second, 0x200, 0}));
  EXPECT_EQ(Calls("AddToOwnerRing")[0].args[1], second);
}

TEST_F(AttachmentTest, SlotsAndTheDirtyQueue) {
  struct Case {
    const char* name;
    u32 pending[3], current[3];
    u32 after[3];
    size_t reclaims;
  };
  // A pending value fills an empty slot, a zero pending value clears it, and a slot already in use
  // keeps its value: 5 pending over 8 stays 8. Filling two slots in one run still expects a single
  // Reclaim.
  const Case cases[] = {
      {"fills", {5, 6, 0}, {0, 0, 0}, {5, 6, 0}, 1},
      {"clears", {0, 0, 0}, {5, 0, 7}, {0, 0, 0}, 0},
      {"kept", {5, 0, 0}, {8, 0, 0}, {8, 0, 0}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    for (u32 i = 0; i < 3; ++i) {
      g.Write<u32>(owner + offsetof(NodeOwner, pending) + 4 * i, k.pending[i]);
      g.Write<u32>(owner + offsetof(NodeOwner, current) + 4 * i, k.current[i]);
    }
    env.Call(AddressOf(guest::input::routine::UpdateThreeSlots), owner);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(owner + offsetof(NodeOwner, current) + 4 * i), k.after[i]);
    EXPECT_EQ(Calls("Reclaim").size(), k.reclaims);
  }
  // Two queued nodes leave through the ring removal; a third, queued on an
  // owner that is not its own, never leaves and stops the drain.
  const u32 a = Node(), b = Node(), stray = Node(), elsewhere = env.Alloc(64);
  g.Write<u32>(a + offsetof(SpatialNode, owner), owner);
  g.Write<u32>(b + offsetof(SpatialNode, owner), owner);
  g.Write<u32>(stray + offsetof(SpatialNode, owner), elsewhere);
  // Only `a` is flagged, so slot 26 is expected once, ahead of the first slot 24.
  g.Write<u16>(a + offsetof(SpatialNode, flags), n::kRefresh);
  const std::map<u32, u32> next = {{a, b}, {b, stray}};
  // Stands in for the real removal by moving the queue head on, but only when the owner passed in
  // is the one being drained. For `stray` the head stays put, and that is the condition under
  // which the drain must end.
  answers["RemoveFromOwnerRing"] = [&](PPCContext& c, u8*) {
    if (c.r3.u32 == owner) g.Write<u32>(owner + offsetof(NodeOwner, dirty), next.at(c.r4.u32));
  };
  g.Write<u32>(owner + offsetof(NodeOwner, dirty), a);
  log.clear();
  env.Call(AddressOf(guest::input::routine::UpdateThreeSlots), owner);
  // Three groups, one per node: `a` with its refresh, then `b`, then one attempt at `stray` that
  // is not repeated.
  EXPECT_EQ(Names(), (std::vector<std::string>{"slot26", "slot24", "RemoveFromOwnerRing", "slot24",
                                               "RemoveFromOwnerRing", "slot24", "RemoveFromOwnerRing"}));
  EXPECT_EQ(g.Read<u32>(owner + offsetof(NodeOwner, dirty)), stray);
}

TEST_F(AttachmentTest, BroadcastReachesRecordsAndPendingSlots) {
  const u32 probing = env.Alloc(640);
  answers["NextSerial"] = [](PPCContext& c, u8*) { c.r3.u64 = 42; };
  const u32 r1 = env.Alloc(128), r2 = env.Alloc(128);
  g.Write<u32>(r1 + r::kPrev, r2);
  g.Write<u32>(r2 + r::kPrev, r1);
  g.Write<u32>(owner + offsetof(NodeOwner, records), r1);
  // Only the middle slot is filled, so a single ProbeSlot call is expected. The value is just a
  // number to pass on: 0x1000 + 88 must arrive at the double.
  g.Write<u32>(owner + offsetof(NodeOwner, pending) + 4, 0x1000);
  env.Call(AddressOf(guest::input::routine::BroadcastSerialToOwner), owner, probing, 7u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"NextSerial", "ProbeRecord", "ProbeRecord", "ProbeSlot"}));
  const auto probes = Calls("ProbeRecord");
  // The fifth argument is compared with itself, so only the record, the serial, the probing object
  // and the argument are pinned down.
  EXPECT_EQ(probes[0].args, (std::vector<u32>{r1, 42, probing, 7, probes[0].args[4]}));
  EXPECT_EQ(probes[1].args[0], r2);
  EXPECT_EQ(Calls("ProbeSlot")[0].args[0], 0x1000u + 88);
  // A probing object with its own target probes only that.
  log.clear();
  // The serial is still drawn in this case, but the owner's records and slots are passed over even
  // though they are still set up from the first run.
  g.Write<u32>(probing + 572, 0x2000);
  env.Call(AddressOf(guest::input::routine::BroadcastSerialToOwner), owner, probing, 7u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"NextSerial", "ProbeRecord"}));
  EXPECT_EQ(Calls("ProbeRecord")[0].args[0], 0x2000u);
}

}  // namespace
}  // namespace corvale::guest::input::nodes
