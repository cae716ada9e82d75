// Claiming probes: the update and the destructor body.
#include <gtest/gtest.h>

#include "guest/input/nodes/tests/node_fixture.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"

namespace corvale::guest::input::nodes {
namespace {

using testing::NodeTest;

// Runs the probe's update and destructor on guest memory while the fixture logs the routines they
// call. An update asks Query for an object, and the probe then keeps, swaps or drops its target.
// Ownership is recorded on both sides as handles: the probe stores the target's handle and the
// target stores the handle of its holder. The fakes for Query and ClaimTarget supply the found
// object and write that holder, so each case can check call order and both fields. The destructor
// cases check the linked ring that starts at the global list head.
class ClaimProbeTest : public NodeTest {
 protected:
  ClaimProbeTest() {
    self = Live(160, 0x00010001);
    g.Write<u32>(self + offsetof(ClaimProbe, source), 0x7000);
    position = env.Alloc(16);
    for (u32 k = 0; k < 4; ++k) g.Write<float>(position + 4 * k, 1.0f + static_cast<float>(k));
    // Query answers with an object address, while the target and holder fields store handles, so
    // the tests must not mix the two forms.
    answers["Query"] = [this](PPCContext& c, u8*) { c.r3.u64 = found; };
    answers["ClaimTarget"] = [this](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32 + offsetof(ClaimedObject, holder), c.r4.u32); };
  }
  u32 self = 0, position = 0, found = 0;
};

TEST_F(ClaimProbeTest, Updates) {
  // The second probe is there only to make handle 0x00040004 resolve to something live, which is
  // what blocks a claim in the table below.
  const u32 old_target = Live(512, 0x00020002), fresh = Live(512, 0x00030003), other_probe = Live(160, 0x00040004);
  const u32 stale = 0x00090009;  // a handle nothing lives behind
  struct Case {
    const char* name;
    u32 target;        // +116 before
    u32 old_holder;    // of the old target
    u32 found;         // what the query finds
    u32 fresh_holder;  // of the found object
    std::vector<std::string> calls;
    u32 target_after, old_holder_after;
  };
  // In "a new target" the probe holds 0x00020002 and Query finds the fresh object, whose holder is
  // 0. It is claimed, the target becomes 0x00030003 and the old object's holder drops to 0. A live
  // foreign holder on the fresh object leaves the target at 0 instead, whereas a dead holder's
  // handle does not stop the claim.
  const Case cases[] = {
      {"same target", 0x00020002, 0x00010001, old_target, 0, {"Query", "ReleaseRecord"}, 0x00020002, 0x00010001},
      {"nothing, nothing held", 0, 0, 0, 0, {"Query", "ReleaseRecord"}, 0, 0},
      {"a new target", 0x00020002, 0x00010001, fresh, 0,
       {"Query", "ClaimTarget", "ReleaseRecord", "Reclaim"}, 0x00030003, 0},
      {"held by another live probe", 0x00020002, 0x00010001, fresh, 0x00040004,
       {"Query", "ReleaseRecord", "Reclaim"}, 0, 0},
      {"old held by another", 0x00020002, 0x00040004, 0, 0, {"Query", "ReleaseRecord", "Reclaim"}, 0, 0x00040004},
      {"stale old target kept", stale, 0, 0, 0, {"Query", "ReleaseRecord", "Reclaim"}, stale, 0},
      {"fresh held by a dead probe", stale, 0, fresh, stale, {"Query", "ClaimTarget", "ReleaseRecord", "Reclaim"},
       0x00030003, 0},
  };
  (void)other_probe;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    g.Write<u32>(self + offsetof(ClaimProbe, target), k.target);
    g.Write<u32>(old_target + offsetof(ClaimedObject, holder), k.old_holder);
    g.Write<u32>(fresh + offsetof(ClaimedObject, holder), k.fresh_holder);
    found = k.found;
    env.Call(AddressOf(guest::input::routine::ClaimProbeUpdate), self, position);
    EXPECT_EQ(Names(), k.calls);
    // Query receives the current target as an address, and a stale or zero handle arrives as 0.
    EXPECT_EQ(Calls("Query")[0].args[1], k.target == 0x00020002 ? old_target : 0u);
    EXPECT_EQ(Calls("Query")[0].args[2], self + offsetof(ClaimProbe, position));
    EXPECT_EQ(Calls("ReleaseRecord")[0].args[0], 0x00010001u);
    EXPECT_EQ(g.Read<u32>(self + offsetof(ClaimProbe, target)), k.target_after);
    EXPECT_EQ(g.Read<u32>(old_target + offsetof(ClaimedObject, holder)), k.old_holder_after);
    // The fourth float is 4.0 in the source, so this shows that the whole 16-byte position was
    // copied.
    EXPECT_EQ(g.Read<float>(self + offsetof(ClaimProbe, position) + 12), 4.0f);
  }
  // No query source: the position only.
  log.clear();
  // A zero source skips even ReleaseRecord, yet the position must still follow the argument.
  g.Write<u32>(self + offsetof(ClaimProbe, source), 0);
  g.Write<float>(position, 8.0f);
  env.Call(AddressOf(guest::input::routine::ClaimProbeUpdate), self, position);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<float>(self + offsetof(ClaimProbe, position)), 8.0f);
}

TEST_F(ClaimProbeTest, DestroyingUnlinksFromTheRing) {
  const u32 b = Live(160, 0x00050005), c = Live(160, 0x00060006);
  const auto ring = [&](std::vector<u32> probes) {
    for (size_t i = 0; i < probes.size(); ++i) {
      g.Write<u32>(probes[i] + offsetof(ClaimProbe, next), probes[(i + 1) % probes.size()]);
      // Adding the size before subtracting one keeps the unsigned index from wrapping at i = 0:
      // with three probes, (0 + 3 - 1) % 3 gives 2, the last one.
      g.Write<u32>(probes[i] + offsetof(ClaimProbe, prev), probes[(i + probes.size() - 1) % probes.size()]);
    }
    g.Write<u32>(guest::core::title::kListHead, probes.empty() ? 0 : probes[0]);
  };
  struct Case {
    const char* name;
    std::vector<u32> ring;
    u32 head_after;
  };
  for (const Case& k : {Case{"alone", {self}, 0}, Case{"head of three", {self, b, c}, b},
                        Case{"middle of three", {b, self, c}, b}, Case{"never linked", {b, c}, b}}) {
    SCOPED_TRACE(k.name);
    log.clear();
    // Zero links are how a probe outside the ring looks, and the "never linked" case must leave
    // the ring and its head alone.
    g.Write<u32>(self + offsetof(ClaimProbe, next), 0);
    g.Write<u32>(self + offsetof(ClaimProbe, prev), 0);
    ring(k.ring);
    env.Call(AddressOf(guest::input::routine::ClaimProbeDestroy), self);
    EXPECT_EQ(g.Read<u32>(self), guest::input::title::kVtable);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kListHead), k.head_after);
    EXPECT_EQ(g.Read<u32>(self + offsetof(ClaimProbe, next)), 0u);
    EXPECT_EQ(g.Read<u32>(self + offsetof(ClaimProbe, prev)), 0u);
    // Whichever place self had, the survivors are b and c, so one set of checks for a two-element
    // ring fits each case with a nonzero head.
    if (k.head_after != 0) {
      EXPECT_EQ(g.Read<u32>(b + offsetof(ClaimProbe, next)), c);
      EXPECT_EQ(g.Read<u32>(c + offsetof(ClaimProbe, next)), b);
      EXPECT_EQ(g.Read<u32>(b + offsetof(ClaimProbe, prev)), c);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"ReleaseRecord", "ManagedDestroy"}));
    EXPECT_EQ(Calls("ReleaseRecord")[0].args[0], 0x00010001u);
  }
}

}  // namespace
}  // namespace corvale::guest::input::nodes
