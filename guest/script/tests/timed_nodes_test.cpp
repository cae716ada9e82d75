// Timed nodes over synthetic owners, the two global lists and the hook
// holder: linking, finishing, starting, the notification hooks, the
// destructor, the cine managers' teardown and the two cinematic steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/script/flow/session.h"
#include "guest/script/tests/world_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace sf = flow::session_flag;
using Log = std::vector<std::string>;
using guest::testing::FakeFunction;
using testing::kDefault;
using testing::kTrue;

// Builds timed nodes, their owners, a session and a hook holder in guest memory and follows a node
// from linking through finishing to destruction. Linking puts a node in its owner's ring and in a
// global ring and sends phase code 0; finishing sends code 2 and then re-arms the node, parks it
// on a second list or deletes it. Calls land in a shared log by object name, so the tests check
// order as well as effect. CineTest adds two managers that each own a node and drives their
// teardown and the switch between them.
class TimedNodesTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    node_virtual = &Logged(0, "node");
    // The global named kCurrentSession receives the hook holder, while the session proper goes
    // into kGlobalStateObject. The tests change these two separately.
    holder = env.Alloc(6400);
    g.Write<u32>(guest::core::title::kCurrentSession, holder);
    session = Object({}, 6440);
    names[session] = "S";
    g.Write<u32>(guest::core::title::kGlobalStateObject, session);
    // Run mode 1 is the mode in which linking sends its notification.
    g.Write<u32>(guest::core::title::kScriptRunMode, 1);
    Logged(AddressOf(guest::script::routine::RunSessionObjectHook), "stop");
    Logged(AddressOf(guest::script::routine::StartReferencedFocusHosts), "release");
    Logged(AddressOf(guest::script::routine::DetachFromCineManagers), "detach");
    // The answer follows the fixture's flag at the time of the call, so a test can change the
    // owner's kind between calls.
    env.FakeAt(AddressOf(guest::script::routine::OwnerIsClass363)).Does([this](PPCContext& c, u8*) { c.r3.u64 = class363 ? 1 : 0; });
    // The hooks, named by their holder.
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([this](PPCContext& c, u8*) {
      const u32 h = c.r3.u32;
      // Hooks inside the holder are logged by offset, so holder + 800 becomes "H+800". Another
      // address is taken as the hook at +116 of a named object, which makes owner + 116 read
      // "O+116".
      std::string name = h >= holder && h < holder + 1000 ? "H+" + std::to_string(h - holder) : NameOf(h - 116) + "+116";
      log.push_back(name);
      // The context's first word is the hook's target. The parameter record carries the node's
      // time at +8 and the default constant at +12.
      hook_targets.push_back(g.Read<u32>(c.r4.u32));
      hook_times.push_back(g.Read<float>(c.r5.u32 + 8));
      EXPECT_EQ(g.Read<float>(c.r5.u32 + 12), kDefault);
    });
  }
  u32 NewNode(const std::string& name, u32 owner) {
    const u32 node = Object({{9, node_virtual}}, 96);
    names[node] = name;
    // Only the owner word is set. The node is in no ring until Link is called.
    g.Write<u32>(node + offsetof(flow::TimedNode, owner), owner);
    return node;
  }
  void Link(u32 node, u32 word, float time) { env.Call(AddressOf(guest::script::routine::LinkTimedNode), node, word, time); }
  // A and B read the first and second word of a link pair. The same helpers serve both rings,
  // because the pairs differ only in their offset.
  u32 A(u32 node, u32 links) { return g.Read<u32>(node + links); }
  u32 B(u32 node, u32 links) { return g.Read<u32>(node + links + 4); }
  u32 Head(u32 at) { return g.Read<u32>(at); }

  FakeFunction* node_virtual = nullptr;
  bool class363 = false;
  u32 holder = 0, session = 0;
  std::vector<u32> hook_targets;
  std::vector<float> hook_times;
};

// A node carries two link pairs, one for its owner's ring and one for the global ring, and linking
// or unlinking must keep both in step.
constexpr u32 kOwnerLinks = offsetof(flow::TimedNode, owner_links), kGlobalLinks = offsetof(flow::TimedNode, global_links);

TEST_F(TimedNodesTest, LinkingIntoEmptyAndNonEmptyRings) {
  // With the notification faked, its hooks do not run and the log shows just that it was sent.
  Logged(AddressOf(guest::script::routine::TimedNodeNotify), "notify");
  const u32 owner = NewObject("O");
  const u32 first = NewNode("N1", owner);
  // Old contents in these fields must not survive linking: +8 takes the new word and the others
  // are cleared, among them +60 and +64, which would otherwise name a next owner.
  for (const u32 field : {8u, 16u, 20u, 24u, 60u, 64u}) g.Write<u32>(first + field, 0xEEEE);
  Link(first, 0x42, 2.5f);
  EXPECT_EQ(Head(owner + offsetof(flow::TimedNodeOwner, node_head)), first);
  EXPECT_EQ(Head(guest::core::title::kRegisteredEntryRing), first);
  for (const u32 links : {kOwnerLinks, kGlobalLinks}) {
    // A ring of one points at itself in both directions, so later insertions need no special case
    // for null links.
    EXPECT_EQ(A(first, links), first);
    EXPECT_EQ(B(first, links), first);
  }
  EXPECT_EQ(g.Read<u32>(first + 8), 0x42u);
  EXPECT_EQ(g.Read<float>(first + 12), 2.5f);
  for (const u32 field : {16u, 20u, 24u, 60u, 64u}) EXPECT_EQ(g.Read<u32>(first + field), 0u) << field;
  EXPECT_EQ(log, (Log{"notify N1"}));
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::TimedNodeNotify)).calls()[0].r[1], 0u);
  // A second node goes in just before the head; no notification outside
  // run mode 1.
  log.clear();
  // In another run mode the node is linked just the same, but nothing is notified.
  g.Write<u32>(guest::core::title::kScriptRunMode, 2);
  const u32 second = NewNode("N2", owner);
  Link(second, 0x43, 1.0f);
  EXPECT_TRUE(log.empty());
  for (const u32 links : {kOwnerLinks, kGlobalLinks}) {
    // In a ring of two, both links of one node name the other. The head stays on the first node,
    // so the new one is the last in order.
    EXPECT_EQ(A(first, links), second) << "the head's A names it";
    EXPECT_EQ(B(first, links), second);
    EXPECT_EQ(A(second, links), first);
    EXPECT_EQ(B(second, links), first);
  }
  EXPECT_EQ(Head(owner + offsetof(flow::TimedNodeOwner, node_head)), first);
}

TEST_F(TimedNodesTest, FinishReArmsParksOrDeletes) {
  Logged(AddressOf(guest::script::routine::TimedNodeNotify), "notify");
  const u32 owner = NewObject("O");
  const u32 next = NewObject("X");
  // Re-armed under a live next owner.
  const u32 node = NewNode("N", owner);
  Link(node, 1, 1.0f);
  // The chained start: +60 holds the handle of the next owner, +64 its word and +68 its time. A
  // live handle here is what makes finishing re-arm the node instead of ending it.
  g.Write<u32>(node + 60, Live(next, 4));
  g.Write<u32>(node + 64, 0x99);
  g.Write<float>(node + 68, 6.0f);
  g.Write<u32>(node + 20, 0x2020);
  log.clear();
  // The second argument asks for deletion. It is 0 here, and the result 1 reports that the node
  // goes on under its next owner.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FinishTimedNode), node, 0u), 1u);
  EXPECT_EQ(log, (Log{"stop N", "release N", "notify N", "notify N"}));
  // Call 0 came from the first Link. Finishing then sends code 2 for the old run, and linking
  // under the next owner sends code 0 for the new one.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::TimedNodeNotify)).calls()[1].r[1], 2u);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::TimedNodeNotify)).calls()[2].r[1], 0u);
  EXPECT_EQ(g.Read<u32>(node + offsetof(flow::TimedNode, owner)), next);
  EXPECT_EQ(Head(owner + offsetof(flow::TimedNodeOwner, node_head)), 0u);
  EXPECT_EQ(Head(next + offsetof(flow::TimedNodeOwner, node_head)), node);
  EXPECT_EQ(Head(guest::core::title::kRegisteredEntryRing), node);
  EXPECT_EQ(g.Read<u32>(node + 8), 0x99u);
  EXPECT_EQ(g.Read<float>(node + 12), 6.0f);
  EXPECT_EQ(g.Read<u8>(node + offsetof(flow::TimedNode, finished)), 0u);
  // The chain is used up by re-arming. Left in place, it would arm the node again at its next
  // finish.
  EXPECT_EQ(g.Read<u32>(node + 60), 0u);
  // Parked: the next owner is gone.
  g.Write<u32>(node + 60, 0x50004);
  log.clear();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FinishTimedNode), node, 0u), 0u);
  EXPECT_EQ(log, (Log{"stop N", "release N", "notify N", "detach N"}));
  EXPECT_EQ(g.Read<u32>(node + 20), 0u);
  EXPECT_EQ(Head(next + offsetof(flow::TimedNodeOwner, node_head)), 0u);
  EXPECT_EQ(Head(guest::core::title::kRegisteredEntryRing), 0u);
  // A parked node has left both rings and is kept on the list of finished nodes, with its parked
  // byte telling the destructor which list to take it from.
  EXPECT_EQ(Head(guest::script::title::kRegisteredObjects), node);
  EXPECT_EQ(g.Read<u8>(node + offsetof(flow::TimedNode, parked)), 1u);
  EXPECT_EQ(g.Read<u8>(node + offsetof(flow::TimedNode, finished)), 1u);
  // Finishing again does nothing.
  log.clear();
  // The finished byte stops a second pass before the delete argument is looked at: 1 is passed,
  // yet the node's virtual is not called.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FinishTimedNode), node, 1u), 0u);
  EXPECT_TRUE(log.empty());
  // Deleted.
  const u32 other = NewNode("M", owner);
  Link(other, 1, 1.0f);
  log.clear();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FinishTimedNode), other, 1u), 0u);
  // Deletion goes through virtual 9 with argument 1. No detach is logged because that virtual is a
  // fake; the real destructor does the detaching, as the destructor test shows.
  EXPECT_EQ(log, (Log{"stop M", "release M", "notify M", "node M"}));
  EXPECT_EQ(node_virtual->calls().back().r[1], 1u);
}

TEST_F(TimedNodesTest, StartChainsBehindAPendingNodeOrCreatesOne) {
  const u32 owner = NewObject("O");
  const u32 handle = Live(owner, 7);
  const u32 pending = NewNode("P", 0);
  // The fakes read found and made by reference, so changing these variables changes what the next
  // start finds or creates.
  u32 found = pending;
  FakeFunction& find = Logged(AddressOf(guest::script::routine::FindClass363RegistryEntry), "find").Does([&](PPCContext& c, u8*) {
    log.push_back("find " + NameOf(c.r3.u32));
    c.r3.u64 = found;
  });
  const u32 created = NewNode("C", owner);
  u32 made = created;
  FakeFunction& create = Logged(AddressOf(guest::script::routine::CreateTimedNode), "create").Does([&](PPCContext& c, u8*) {
    log.push_back("create " + NameOf(c.r3.u32));
    c.r3.u64 = made;
  });
  Logged(AddressOf(guest::script::routine::LinkTimedNode), "link");
  // The arguments are the owner, the word to start with, the key to search by, the immediate flag
  // and the time. A pending node is returned as it is, and the new start is left in the three
  // chain fields that finishing re-arms from.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::StartTimedNode), owner, 0x55u, 0x77u, 0u, 4.5f), pending);
  EXPECT_EQ(find.calls()[0].r[0], 0x77u);
  EXPECT_EQ(find.calls()[0].r[1], 0u) << "the search for a pending node is not immediate";
  EXPECT_EQ(g.Read<u32>(pending + 60), handle);
  EXPECT_EQ(g.Read<u32>(pending + 64), 0x55u);
  EXPECT_EQ(g.Read<float>(pending + 68), 4.5f);
  EXPECT_TRUE(create.calls().empty());
  // Immediate: no pending lookup.
  log.clear();
  // With the immediate flag set, the key 0x77 goes unused: a node is created and linked at once
  // with its own word and time.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::StartTimedNode), owner, 0x56u, 0x77u, 1u, 2.0f), created);
  EXPECT_EQ(log, (Log{"create O", "link C"}));
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::LinkTimedNode)).calls()[0].r[1], 0x56u);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::LinkTimedNode)).calls()[0].f[0], 2.0);
  // Nothing pending and nothing created.
  found = 0;
  made = 0;
  log.clear();
  // With no node to link, start returns 0 and must not call the link routine. The key is no known
  // object, so the log prints it in decimal: 0x77 is 119.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::StartTimedNode), owner, 0x57u, 0x77u, 0u, 2.0f), 0u);
  EXPECT_EQ(log, (Log{"find 119", "create O"}));
}

// The pending node is found on the active list itself: the first linked node
// whose event word is the key and whose owner is not a cine manager's.
TEST_F(TimedNodesTest, StartFindsThePendingNodeOnTheActiveList) {
  // The search routine is left real here, so the two links below build the very list it walks. The
  // first node's word is 0x76, which makes a search that took the head fail.
  Logged(AddressOf(guest::script::routine::TimedNodeNotify), "notify");
  const u32 owner = NewObject("O");
  const u32 handle = Live(owner, 7);
  const u32 other = NewNode("A", NewObject("Q")), pending = NewNode("P", NewObject("R"));
  Link(other, 0x76, 1.0f);
  Link(pending, 0x77, 1.0f);
  FakeFunction& create = Logged(AddressOf(guest::script::routine::CreateTimedNode), "create");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::StartTimedNode), owner, 0x55u, 0x77u, 0u, 4.5f), pending);
  EXPECT_EQ(g.Read<u32>(pending + 60), handle);
  EXPECT_EQ(g.Read<u32>(pending + 64), 0x55u);
  EXPECT_EQ(g.Read<float>(pending + 68), 4.5f);
  EXPECT_TRUE(create.calls().empty());
  // A cine manager's node is not pending for the timed-node start.
  class363 = true;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::StartTimedNode), owner, 0x55u, 0x77u, 0u, 4.5f), 0u);
  EXPECT_EQ(create.calls().size(), 1u);
}

TEST_F(TimedNodesTest, NotifyRunsItsHooksByEventOwnerKindAndPhase) {
  const u32 owner = NewObject("O");
  const u32 target = NewObject("T");
  const u32 next = NewObject("X");
  const u32 slot_object = NewObject("P3");
  // Eight entries of 68 bytes with a handle at +8, so the fourth entry's handle is at 3 * 68 + 8 =
  // 212. The first entry holds a live object too, so a step that took the wrong entry would log P0
  // instead of P3.
  const u32 slots = env.Alloc(8 * 68);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, slots);
  g.Write<u32>(slots + 8, Live(NewObject("P0"), 20));
  g.Write<u32>(slots + 3 * 68 + 8, Live(slot_object, 21));
  FakeFunction& state_bit = Logged(AddressOf(guest::script::routine::SetObjectStateBit), "state bit");
  // The messages sent: one in the caller's frame, by its table word, and the
  // built query.
  Logged(AddressOf(guest::script::routine::LookupRegisteredAndCall), "send").Does([this](PPCContext& c, u8*) {
    // The address 0x5000 is what the query fake returns and marks the built query. A message in
    // the caller's frame is logged by its table word, because its address depends on the stack.
    const std::string what = c.r4.u32 == 0x5000 ? "query"
                             : InCallersFrame(c, c.r4.u32, 4) ? fmt::format("frame {:X}", g.Read<u32>(c.r4.u32))
                                                               : std::to_string(c.r4.u32);
    log.push_back(fmt::format("send {} {} {} {}", c.r3.u32, what, c.r5.u32, c.r6.u32));
  });
  // The state query is built in a 40-byte buffer of the caller's frame, with
  // the request flag.
  Logged(AddressOf(guest::script::routine::BuildStateQuery), "query").Does([this](PPCContext& c, u8*) {
    log.push_back(std::string("query ") + (InCallersFrame(c, c.r3.u32, 40) ? "frame " : "elsewhere ") + std::to_string(c.r4.u32));
    c.r3.u64 = 0x5000;
  });
  Logged(AddressOf(guest::script::routine::RefreshPhaseObjects), "refresh", 0, 0, 0);
  Logged(AddressOf(guest::render::routine::ClearPerPadCounters), "clear view", 0, 0, 0);
  // Decides the answer of the phase test. For a class 363 owner, success and failure lead to
  // different hooks.
  bool phase_ok = false;
  Logged(AddressOf(guest::script::routine::TestStatePhase), "phase").Does([&](PPCContext& c, u8*) {
    log.push_back("phase " + NameOf(c.r3.u32));
    c.r3.u64 = phase_ok ? 1 : 0;
  });
  struct Case {
    bool class363, chained, ok, with_session;
    u32 flags, code;
    Log hooks;
    u8 started;
    u32 flags_after;
  };
  // Code 2 takes these three bits away once the phase test has failed, and leaves the held bit
  // set.
  const u32 held = sf::kPhaseHeld, clearable = sf::kPhaseA | sf::kPhaseB | sf::kPhaseEnded;
  // The code picks the hook. Plain owners use +800, +828 and +856 for codes 0 to 2; a chained node
  // runs just +884 at code 0, marks itself started and stays silent at 1 and 2. Class 363 owners
  // ask the session's phase first: success runs +772 at code 0 and nothing later, failure runs
  // +688, +716 and +744. The held bit adds work on failure: code 0 sets the state bit and the
  // ended flag, and code 2 sends two messages and refreshes before the flags are cleared.
  const Case cases[] = {
      {false, false, false, true, 0, 0, {"H+800"}, 0, 0},
      {false, true, false, true, 0, 0, {"H+884"}, 1, 0},
      {false, false, false, true, 0, 1, {"H+828"}, 0, 0},
      {false, true, false, true, 0, 1, {}, 0, 0},
      {false, false, false, true, 0, 2, {"H+856", "O+116"}, 0, 0},
      {false, true, false, true, 0, 2, {}, 0, 0},
      {false, false, false, true, 0, 3, {}, 0, 0},
      {true, false, true, true, 0, 0, {"phase S", "H+772"}, 1, 0},
      {true, false, true, true, clearable, 1, {"phase S"}, 0, clearable},
      {true, false, true, true, clearable, 2, {"phase S"}, 0, clearable},
      {true, false, false, true, 0, 0, {"phase S", "H+688"}, 0, 0},
      {true, false, false, true, held, 0, {"phase S", "state bit P3", "H+688"}, 0, held | sf::kPhaseEnded},
      {true, false, false, true, 0, 1, {"phase S", "H+716"}, 0, 0},
      {true, false, false, true, clearable, 2, {"phase S", "H+744", "O+116", "clear view"}, 0, 0},
      {true, false, false, true, held | clearable, 2,
       {"phase S", "H+744", "O+116", fmt::format("send 2 frame {:X} 0 0", guest::script::title::kPhaseEndMessage), "query frame 1",
        "send 2 query 0 0", "refresh", "clear view"}, 0, held},
      // Without a session the phase fails and no flag is touched.
      {true, false, true, false, held, 0, {"H+688"}, 0, held},
      {true, false, true, false, held | clearable, 2, {"H+744", "O+116", "clear view"}, 0, held | clearable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.class363 << c.chained << c.ok << c.with_session << " code " << c.code
                                      << " flags " << std::hex << c.flags);
    log.clear();
    hook_targets.clear();
    hook_times.clear();
    class363 = c.class363;
    phase_ok = c.ok;
    // The flags are written to the session's memory even when the global is 0, so the check
    // afterwards can tell that a session that is not installed was left alone.
    g.Write<u32>(guest::core::title::kGlobalStateObject, c.with_session ? session : 0);
    g.Write<u32>(session + offsetof(flow::Session, flags), c.flags);
    const u32 node = NewNode("N", owner);
    g.Write<u32>(node + 8, Live(target, 11));
    g.Write<float>(node + 12, 9.5f);
    g.Write<u32>(node + 60, c.chained ? Live(next, 12) : 0);
    // The fake's calls add up over the rows, so the count before the call shows whether this row
    // added one.
    const size_t bits = state_bit.calls().size();
    env.Call(AddressOf(guest::script::routine::TimedNodeNotify), node, c.code);
    EXPECT_EQ(log, c.hooks);
    EXPECT_EQ(g.Read<u8>(node + offsetof(flow::TimedNode, started)), c.started);
    EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, flags)), c.flags_after);
    // Whichever hooks ran, they must share the target resolved from the handle at +8 and the time
    // at +12.
    for (size_t i = 0; i < hook_targets.size(); ++i) {
      EXPECT_EQ(hook_targets[i], target);
      EXPECT_EQ(hook_times[i], 9.5f);
    }
    if (state_bit.calls().size() > bits) {
      EXPECT_EQ(state_bit.calls().back().r[1], 0u);
    }
  }
  // A stale event word gives the hooks no target.
  log.clear();
  hook_targets.clear();
  class363 = false;
  const u32 node = NewNode("N", owner);
  // No live object carries this handle. The hook still runs and gets 0 as its target, not the raw
  // word.
  g.Write<u32>(node + 8, 0x70011);
  env.Call(AddressOf(guest::script::routine::TimedNodeNotify), node, 0u);
  EXPECT_EQ(hook_targets, (std::vector<u32>{0}));
}

// The destructor's handle release: the global holder's host of the object
// that the records name (once for a handle both hold) is started under its
// holder, and both records are cleared.
TEST_F(TimedNodesTest, TheDestructorStartsTheHostOfItsHandleRecordsAndClearsThem) {
  // The fixture replaced this routine with a logger. It has to be real here, as its search for the
  // host and its clearing of the records are what is tested.
  env.RestoreLinked(AddressOf(guest::script::routine::StartReferencedFocusHosts));
  Logged(AddressOf(guest::script::routine::TimedNodeNotify), "notify");
  std::vector<std::pair<u32, u32>> started;  // (holder, host)
  env.FakeAt(AddressOf(guest::script::routine::RunHostUnderHolder)).Does([&](PPCContext& c, u8*) {
    started.emplace_back(c.r3.u32, c.r4.u32);
  });
  const u32 global = guest::core::title::kWaitScreenSource;
  const u32 handle = Live(NewObject("T"), 0x40);
  const u32 host = env.Alloc(512);
  // Builds a ring with one host: its handle at +92, its holder at +468 and its next link at +484
  // pointing back to itself. The holder's word at +200 is the head. Without the closing link, a
  // walk of the ring would have no way to come round to its head.
  g.Write<u32>(host + 92, handle);
  g.Write<u32>(host + 468, global);
  g.Write<u32>(host + 484, host);
  g.Write<u32>(global + 200, host);
  const u32 node = NewNode("N", NewObject("O"));
  Link(node, 1, 1.0f);
  // Two records of two words each, from +40 to +55, and both start with the same handle. The host
  // must be started once, not once per record.
  for (u32 i = 0; const u32 word : {handle, 0x11u, handle, 0x22u}) g.Write<u32>(node + 40 + 4 * i++, word);
  env.Call(AddressOf(guest::script::routine::TimedNodeDestruct), node);
  EXPECT_EQ(started, (std::vector<std::pair<u32, u32>>{{global, host}}));
  for (u32 at = 40; at < 56; at += 4) EXPECT_EQ(g.Read<u32>(node + at), 0u) << at;
}

TEST_F(TimedNodesTest, DestructorUnlinksFromTheOwnerRingAndItsList) {
  Logged(AddressOf(guest::script::routine::TimedNodeNotify), "notify");
  const u32 owner = NewObject("O");
  const u32 a = NewNode("A", owner);
  const u32 b = NewNode("B", owner);
  Link(a, 1, 1.0f);
  Link(b, 1, 1.0f);
  log.clear();
  // Destroys the head of both rings, the case in which the heads have to move on to the remaining
  // node. The log holds no "notify": destruction does not report a phase.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::TimedNodeDestruct), a), a);
  EXPECT_EQ(log, (Log{"stop A", "release A", "detach A"}));
  EXPECT_EQ(g.Read<u32>(a), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(a + offsetof(flow::TimedNode, owner)), 0u);
  EXPECT_EQ(Head(owner + offsetof(flow::TimedNodeOwner, node_head)), b);
  EXPECT_EQ(Head(guest::core::title::kRegisteredEntryRing), b);
  for (const u32 links : {kOwnerLinks, kGlobalLinks}) {
    // The last node left must point at itself again. A link still naming the destroyed node would
    // lead a later walk into dead memory.
    EXPECT_EQ(A(b, links), b);
    EXPECT_EQ(B(b, links), b);
    EXPECT_EQ(A(a, links), 0u);
  }
  // The only node, parked on the finished list, deleted and freed.
  FakeFunction& free = Logged(AddressOf(guest::objects::routine::ObjectFree), "free");
  // The parked byte sends the unlinking to the finished list. The active head gets a marker value,
  // which would change if the destructor worked on the wrong list.
  g.Write<u8>(b + offsetof(flow::TimedNode, parked), 1);
  g.Write<u32>(guest::script::title::kRegisteredObjects, b);
  g.Write<u32>(guest::core::title::kRegisteredEntryRing, 0x1234);
  g.Write<u32>(b + kGlobalLinks, b);
  g.Write<u32>(b + kGlobalLinks + 4, b);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::TimedNodeDeletingDestructor), b, 1u), b);
  EXPECT_EQ(Head(owner + offsetof(flow::TimedNodeOwner, node_head)), 0u);
  EXPECT_EQ(Head(guest::script::title::kRegisteredObjects), 0u);
  EXPECT_EQ(Head(guest::core::title::kRegisteredEntryRing), 0x1234u);
  // Argument 1 asks the destructor to free the memory as well. The free routine is a fake, so the
  // node's bytes stay readable.
  EXPECT_EQ(free.calls().size(), 1u);
  // Links of 0 leave the lists alone.
  const u32 loose = NewNode("L", owner);
  g.Write<u32>(owner + offsetof(flow::TimedNodeOwner, node_head), 0x4444);
  env.Call(AddressOf(guest::script::routine::TimedNodeDestruct), loose);
  EXPECT_EQ(Head(owner + offsetof(flow::TimedNodeOwner, node_head)), 0x4444u);
  EXPECT_EQ(Head(guest::core::title::kRegisteredEntryRing), 0x1234u);
}

// Adds two cine managers, each owning one node, and replaces finishing, the owner lookup and the
// manager sweep with loggers. The node routines tested above are thus seen here only as calls, and
// what is checked is which manager is chosen and in which order its parts go.
class CineTest : public TimedNodesTest {
 protected:
  void SetUp() override {
    TimedNodesTest::SetUp();
    manager_virtual = &Logged(0, "manager");
    Logged(AddressOf(guest::script::routine::FinishTimedNode), "finish");
    // The lookup answers 0x7000, which is no real object. It is named R so that the log can show
    // it being handed on to the sweep.
    Logged(AddressOf(guest::core::routine::FindCoreClassBOwner), "next", 0x7000);
    Logged(AddressOf(guest::core::routine::SweepManagers), "visit");
    names[0x7000] = "R";
    for (u32 i = 0; i < 2; ++i) {
      managers[i] = Object({{9, manager_virtual}}, 256);
      names[managers[i]] = "M" + std::to_string(i);
      g.Write<u32>(guest::core::title::kCineManagers + 4 * i, managers[i]);
      // The words differ by manager, 0x920 and 0x921, so a later argument tells which manager it
      // came from.
      g.Write<u32>(managers[i] + offsetof(flow::CineManagerRecord, word), 0x920 + i);
      nodes[i] = NewNode("N" + std::to_string(i), managers[i]);
      g.Write<u32>(managers[i] + offsetof(flow::CineManagerRecord, node), nodes[i]);
    }
  }
  // Element lists: M1 holds e1 then e2.
  void Elements() {
    e1 = env.Alloc(16);
    e2 = env.Alloc(16);
    // The list starts at +4 of the manager and goes on through +4 of each element, so e2 is found
    // only by following e1.
    g.Write<u32>(managers[1] + 4, e1);
    g.Write<u32>(e1 + 4, e2);
  }
  FakeFunction* manager_virtual = nullptr;
  u32 managers[2] = {};
  u32 nodes[2] = {};
  u32 e1 = 0, e2 = 0;
};

TEST_F(CineTest, TeardownFindsTheManagerFinishesItsNodeAndDeletesIt) {
  Elements();
  struct Case {
    u32 element, current, flags;
    Log expected;
  };
  // An element that no manager holds ends the call with nothing done, whatever the index says. A
  // null element means the manager at the current index, and index 5 is beyond the two there are.
  // The node is finished before its manager is deleted, and the sweep comes last. The unload flag
  // in the session leaves out the sweep alone.
  const Case cases[] = {
      {0x9999, 0, 0, {}},
      {0, 5, 0, {}},
      {0, 1, 0, {"finish N1", "next M1", "manager M1", "visit R"}},
      {0, 0, sf::kUnloadThroughSlot19, {"finish N0", "next M0", "manager M0"}},
  };
  for (const Case& c : cases) {
    log.clear();
    g.Write<u32>(guest::core::title::kCineManagerIndex, c.current);
    g.Write<u32>(session + offsetof(flow::Session, flags), c.flags);
    // The value 0x9999 is swapped for a fresh block, which is a real address but in no manager's
    // list.
    env.Call(AddressOf(guest::script::routine::DestroyCineManager), c.element == 0x9999 ? env.Alloc(16) : c.element);
    EXPECT_EQ(log, c.expected) << c.current;
  }
  log.clear();
  g.Write<u32>(session + offsetof(flow::Session, flags), 0);
  g.Write<u32>(guest::core::title::kCineManagerIndex, 0);
  env.FakeAt(AddressOf(guest::script::routine::DestroyCineManager), "teardown").Does([this](PPCContext& c, u8*) {
    // Read during the teardown call, this shows that the element's own table is put back before
    // the manager is torn down. The root table follows once the teardown returns.
    EXPECT_EQ(g.Read<u32>(c.r3.u32), guest::script::title::kCineElementVtable);
    log.push_back("teardown");
  });
  env.Call(AddressOf(guest::script::routine::CineElementDestroy), e2);
  EXPECT_EQ(log, (Log{"teardown"}));
  EXPECT_EQ(g.Read<u32>(e2), guest::core::title::kRootVtable);
}

TEST_F(CineTest, ElementTeardownTakesTheManagerThatHoldsIt) {
  Elements();
  // The index names manager 0, while e2 is in the list of manager 1. The element decides, not the
  // index.
  g.Write<u32>(guest::core::title::kCineManagerIndex, 0);
  env.Call(AddressOf(guest::script::routine::CineElementDestroy), e2);
  EXPECT_EQ(log, (Log{"finish N1", "next M1", "manager M1", "visit R"}));
  // The node is finished with the delete argument set, and the manager's virtual is likewise
  // called with 1. The sweep receives 0x921, the word of manager 1.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::FinishTimedNode)).calls()[0].r[1], 1u);
  EXPECT_EQ(Fake(AddressOf(guest::core::routine::SweepManagers)).calls()[0].r[1], 0x921u);
  EXPECT_EQ(manager_virtual->calls()[0].r[1], 1u);
}

TEST_F(CineTest, SwitchStepTearsDownTheOtherManagerAndFinishesTheCurrentNode) {
  FakeFunction& session_virtual = Logged(0, "session");
  const u32 table = env.Alloc(64);
  // Offset 40 is entry 10 of the session's table, the virtual that takes the heap of the manager
  // being torn down.
  g.Write<u32>(table + 40, session_virtual.address());
  g.Write<u32>(session, table);
  Logged(AddressOf(guest::core::routine::FindHeapForPointer), "heap of", 0x8800);
  names[0x8800] = "heap";
  // Brings the session back to a pending switch before a step: the pending flag, a nonzero pair, a
  // descriptor and both managers enabled. The step uses these up, so each run needs them again.
  auto arm = [&](u32 flags) {
    log.clear();
    g.Write<u32>(session + offsetof(flow::Session, flags), flags | sf::kCinePending);
    g.Write<u64>(session + offsetof(flow::Session, cine_pair), 0x0000000100000002);
    g.Write<u32>(session + offsetof(flow::Session, cine_descriptor), 0xDDDD);
    for (u32 i = 0; i < 2; ++i) g.Write<u8>(managers[i] + offsetof(flow::CineManagerRecord, enabled), 1);
  };
  g.Write<u32>(guest::core::title::kCineManagerIndex, 0);
  arm(0);
  env.Call(AddressOf(guest::script::routine::StepCineSwitch), session);
  // With index 0 the other manager is M1. Its heap is looked up before the manager is deleted,
  // since afterwards there would be no object to look up. The current node is finished last.
  EXPECT_EQ(log, (Log{"heap of M1", "session S", "manager M1", "finish N0"}));
  EXPECT_EQ(session_virtual.calls()[0].r[1], 0x8800u);
  // The current node is finished without the delete argument, so it may be parked or re-armed,
  // unlike the node in a manager's teardown.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::FinishTimedNode)).calls()[0].r[1], 0u);
  EXPECT_EQ(g.Read<u64>(session + offsetof(flow::Session, cine_pair)), 0u);
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, flags)), 0u);
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, cine_descriptor)), 0u);
  // Busy: only the current node; a finish that changes the pair keeps it.
  arm(sf::kBusy);
  Fake(AddressOf(guest::script::routine::FinishTimedNode)).Does([&](PPCContext&, u8*) {
    log.push_back("finish");
    // Plays a finish that sets up a new switch while the step is running. The step has to notice
    // that the pair has changed and keep the pending flag and the descriptor, or the new request
    // would be lost.
    g.Write<u32>(session + offsetof(flow::Session, cine_pair), 9);
  });
  env.Call(AddressOf(guest::script::routine::StepCineSwitch), session);
  EXPECT_EQ(log, (Log{"finish"}));
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, flags)), sf::kBusy | sf::kCinePending);
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, cine_descriptor)), 0xDDDDu);
  // A finished node or a disabled manager is left alone.
  arm(sf::kBusy);
  // The node is already done, so with the busy flag also holding back the other manager's
  // teardown, the step has nothing left to call.
  g.Write<u8>(nodes[0] + offsetof(flow::TimedNode, finished), 1);
  env.Call(AddressOf(guest::script::routine::StepCineSwitch), session);
  EXPECT_TRUE(log.empty());
}

TEST_F(CineTest, StartStepStartsTheOtherManagersNodeAndSwitchesTheIndex) {
  Logged(AddressOf(guest::script::routine::StepCine), "step");
  Logged(AddressOf(guest::script::routine::StartTimedNode), "start");
  FakeFunction& descriptor_virtual = Logged(0, "descriptor");
  struct Case {
    u8 flagged;
    bool live, with_holder;
    u32 holder_flags;
    Log expected;
    float time;
  };
  // The descriptor's virtual is called only when its byte at +28 is 0 and its target is stale; a
  // live target or a set byte goes straight to the step. The byte also picks the time given to the
  // start. A missing holder, or bit 0x8 in the holder's flags, drops the start but not the
  // manager's step.
  const Case cases[] = {
      {0, false, true, 0, {"descriptor D", "step M1", "start"}, kDefault},
      {1, false, true, 0, {"step M1", "start"}, kTrue},
      {0, true, true, 0, {"step M1", "start"}, kDefault},
      {0, true, true, 0x8, {"step M1"}, 0},
      {0, true, false, 0, {"step M1"}, 0},
  };
  const u32 target = NewObject("T");
  for (const Case& c : cases) {
    log.clear();
    const u32 d = Object({{7, &descriptor_virtual}}, 64);
    names[d] = "D";
    names[managers[1] + 100] = "M1+100";
    g.Write<u8>(d + 28, c.flagged);
    // The second value is a handle without a live object behind it. The start below still expects
    // the raw word, so resolving it is left to the node.
    g.Write<u32>(d + 24, c.live ? Live(target, 30) : 0x70030);
    g.Write<u32>(session + offsetof(flow::Session, cine_descriptor), d);
    // The extra bit 0x1 has to survive: the step takes away the request bit and leaves the other
    // flags alone.
    g.Write<u32>(session + offsetof(flow::Session, flags), sf::kBatchRequested | 0x1);
    g.Write<u32>(guest::core::title::kCineManagerIndex, 0);
    g.Write<u32>(guest::core::title::kCurrentSession, c.with_holder ? holder : 0);
    g.Write<u32>(holder + offsetof(flow::HookHolder, flags), c.holder_flags);
    Fake(AddressOf(guest::script::routine::StartTimedNode)).Does([&](PPCContext& x, u8*) {
      log.push_back("start");
      // The node's owner is the part at +100 inside the other manager, not the manager itself. The
      // immediate flag is 1, so the start does not wait behind a pending node.
      EXPECT_EQ(x.r3.u32, managers[1] + 100);
      EXPECT_EQ(x.r4.u32, g.Read<u32>(d + 24));
      EXPECT_EQ(x.r6.u32, 1u);
      EXPECT_EQ(static_cast<float>(x.f[1]), c.time);
    });
    env.Call(AddressOf(guest::script::routine::StepCineStart), session);
    EXPECT_EQ(log, c.expected);
    // These three results hold for each row, also where no node is started: the request is used
    // up, the index moves to manager 1 and the descriptor is released from the session.
    EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, flags)), 0x1u);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kCineManagerIndex), 1u);
    EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, cine_descriptor)), 0u);
  }
  // The virtual's second argument is the address of a byte, and that byte must be 0.
  EXPECT_EQ(g.Read<u8>(descriptor_virtual.calls()[0].r[1]), 0u);
}

}  // namespace
}  // namespace corvale::guest::script
