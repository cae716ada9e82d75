// The state switch of a stateful object (leave and enter steps, states
// queued by an enter step, the round limit) and the refresh of a group's
// member links (keyed holder present, missing, broken element chains).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/script/services/pending_state.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;


class PendingStateTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    g.Write<u32>(guest::core::title::kCurrentSession, 0x5E55);
    // The world references carry their event code in their key word.
    env.FakeAt(AddressOf(guest::script::routine::AttachWorldPrimaryObject)).Does([](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32, 0x10001);
      Guest(c, b).Write<u32>(c.r3.u32 + 4, c.r5.u32);
    });
    evaluate = &env.FakeAt(AddressOf(guest::script::routine::EvaluateInWorldContext)).Does([this](PPCContext& c, u8*) {
      // Enter is the world key of code 0, leave that of code 1.
      const u32 code = g.Read<u32>(c.r4.u32 + 4);
      steps.push_back(code == 0 ? 'E' : code == 1 ? 'L' : '?');
      if (on_step) on_step(c);
    });
    object = env.Alloc(64);
  }
  void Queue(u32 a, u32 b, s32 value) {
    auto& o = g.At(Ptr<PendingStateObject>(object));
    o.pending[0] = a;
    o.pending[1] = b;
    o.pending_value = value;
    o.flags = static_cast<u8>(o.flags | kStateChangeOutstanding);
  }
  PendingStateObject& O() { return g.At(Ptr<PendingStateObject>(object)); }
  void Apply() { ApplyPendingState(g, object, default_params, default_block); }

  FakeFunction* evaluate = nullptr;
  std::function<void(PPCContext&)> on_step;
  std::string steps;
  u32 object = 0;
  u32 default_params = 0x7000;
  u32 default_block = 0x7100;
};

TEST_F(PendingStateTest, TheQueuedStateReplacesTheCurrentOneBetweenLeaveAndEnter) {
  struct Case {
    const char* what;
    u32 current_a, current_b;  // the current reference before the switch
    u32 pending_a, pending_b;
    std::string steps;
  };
  const Case cases[] = {
      {"nothing queued", 5, 6, 0, 0, ""},
      {"no current state: no leave step", 0, 0, 7, 8, "E"},
      {"a current state is left first", 5, 6, 7, 8, "LE"},
      {"either word names a state", 0, 6, 0, 8, "LE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    steps.clear();
    std::memset(g.Host(object), 0, 64);
    O().flags = 0x41;
    O().current[0] = c.current_a;
    O().current[1] = c.current_b;
    O().current_value = 3;
    O().pending_value = -1;
    if (c.pending_a != 0 || c.pending_b != 0) Queue(c.pending_a, c.pending_b, 9);
    Apply();
    EXPECT_EQ(steps, c.steps);
    if (c.steps.empty()) {
      EXPECT_EQ(O().current[0], c.current_a);
      EXPECT_EQ(O().current_value, 3u);
      continue;
    }
    EXPECT_EQ(O().current[0], c.pending_a);
    EXPECT_EQ(O().current[1], c.pending_b);
    EXPECT_EQ(O().pending[0], 0u);
    EXPECT_EQ(O().pending[1], 0u);
    EXPECT_EQ(O().current_value, 9u);
    EXPECT_EQ(O().pending_value, -1);
    EXPECT_EQ(O().flags, 0x41) << "the outstanding bit alone is cleared";
  }
}

TEST_F(PendingStateTest, StepsRunWithCopiesOfTheObjectsParametersOrTheDefaults) {
  Queue(7, 8, 1);
  Apply();
  ASSERT_EQ(evaluate->calls().size(), 1u);
  EXPECT_EQ(evaluate->calls()[0].r[0], object);
  EXPECT_EQ(evaluate->calls()[0].r[2], default_block);
  EXPECT_EQ(evaluate->calls()[0].r[3], default_params);

  const u32 block = env.Alloc(kStateEventBlockSize + 84);
  for (u32 i = 0; i < kStateEventBlockSize + 84; i += 4) g.Write<u32>(block + i, 0xA0000000 + i);
  g.At(Ptr<PendingStateObject>(object)).parameters = block;
  std::vector<std::string> seen;
  on_step = [&](PPCContext& c) {
    seen.push_back(std::string(reinterpret_cast<const char*>(g.Host(c.r5.u32)), kStateEventBlockSize) +
                   std::string(reinterpret_cast<const char*>(g.Host(c.r6.u32)), 84));
    EXPECT_NE(c.r5.u32, block) << "a copy";
    EXPECT_NE(c.r6.u32, block + kStateEventBlockSize) << "a copy";
  };
  Queue(9, 10, 2);
  Apply();
  const std::string original(reinterpret_cast<const char*>(g.Host(block)), kStateEventBlockSize + 84);
  ASSERT_EQ(seen.size(), 2u) << "leave and enter";
  EXPECT_EQ(seen[0], original);
  EXPECT_EQ(seen[1], original);
}

TEST_F(PendingStateTest, AStateQueuedByAnEnterStepIsAppliedInTheNextRoundUpToTheLimit) {
  int enters = 0;
  int queue_until = 1;
  on_step = [&](PPCContext& c) {
    if (g.Read<u32>(c.r4.u32 + 4) != kStateEnterCode) return;
    ++enters;
    if (enters <= queue_until) Queue(100 + static_cast<u32>(enters), 0, enters);
  };
  Queue(7, 8, 0);
  Apply();
  EXPECT_EQ(steps, "ELE");
  EXPECT_EQ(O().current[0], 101u);
  EXPECT_EQ(O().current_value, 1u);

  // Every enter step queues the next state: the switch stops after 64 rounds
  // and the last queued state stays pending.
  std::memset(g.Host(object), 0, 64);
  steps.clear();
  enters = 0;
  queue_until = 1000;
  Queue(7, 8, 0);
  Apply();
  EXPECT_EQ(enters, static_cast<int>(kMaxStateRounds));
  EXPECT_EQ(steps.size(), 2 * kMaxStateRounds - 1);
  EXPECT_EQ(O().pending[0], 100u + kMaxStateRounds);
  EXPECT_EQ(O().current[0], 100u + kMaxStateRounds - 1);
  EXPECT_NE(O().flags & kStateChangeOutstanding, 0);
}

class MemberLinksTest : public testing::ObjectWorldTest {
 protected:
  static constexpr u32 kKey = 0x00050001;  // names the holder's element 1

  // An element with a whole chain (element, owner, target with `value` at
  // +116, node); `owner_index` 0 leaves the owner handle dead.
  struct Element {
    u32 handle, object, node;
  };
  Element MakeElement(u32 index, u64 key, u32 value, bool live_owner = true) {
    const u32 target = Object();
    g.Write<u32>(target + 116, value);
    const u32 owner = Object();
    g.Write<u32>(owner + 88, Live(target, index + 1));
    const u32 e = Object();
    g.Write<u64>(e + 48, key);
    g.Write<u32>(e + 256, live_owner ? Live(owner, index + 2) : Live(owner, index + 2) + (1u << 17));
    const u32 node = Object();
    g.Write<u32>(node + 256, 0xDEAD);
    g.Write<u32>(node + 260, 0xBEEF);
    g.Write<u32>(e + 260, node);
    return {Live(e, index), e, node};
  }
  // The holder's member under kKey for value 7 of the elements' key,
  // released through its deleting destructor (slot 9).
  u32 KeyedMember(FakeFunction& release) {
    const u32 member = Object({{9, &release}});
    g.Write<u64>(member + 8, 0x1111222233334444);
    g.Write<u32>(member + 24, 7);
    g.Write<u32>(member + 36, kKey);
    g.Write<u32>(member + 48, kKey);
    return member;
  }
  u64 Pair(u32 node) { return g.Read<u64>(node + 256); }
  static u64 PairOf(u32 a, u32 b) { return (u64{a} << 32) | b; }
};

// The member a node's new pair names is the answer of the reference resolve
// at its own address, handed the node's pair and offset 0: a member it does
// not give is not marked, so it is released.
TEST_F(MemberLinksTest, TheNamedMemberIsWhatTheResolveAtItsAddressAnswers) {
  const Element matched = MakeElement(10, 0x1111222233334444, 7);
  FakeFunction& release = env.AddFake("release");
  const u32 member = KeyedMember(release);
  const u32 holder = Object();
  g.Write<u32>(holder + 100, Counted({0, member}));
  const u32 group = Object();
  g.Write<u32>(group + 92, Counted({matched.handle}));
  const u32 object = Object();
  g.Write<u32>(object + 108, Live(group, 60));
  g.Write<u32>(object + 116, Live(holder, 50));
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(routine::HandleRefResolve), "resolve").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
    c.r3.u64 = 0;
  });
  RefreshMemberLinks(g, object, 0x55);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{matched.node + 256, 0}}));
  EXPECT_EQ(g.Read<u8>(member + 32), 0);
  ASSERT_EQ(release.calls().size(), 1u);
  EXPECT_EQ(release.calls()[0].r[0], member);
}

TEST_F(MemberLinksTest, NodesArePointedAtTheHoldersKeyedMembersAndTheUnkeptMembersAreReleased) {
  const Element matched = MakeElement(10, 0x1111222233334444, 7);
  const Element unmatched = MakeElement(20, 0x1111222233334444, 8);  // no holder element with value 8
  const Element broken = MakeElement(30, 0x1111222233334444, 7, false);
  const u32 dead_element = MakeElement(40, 0, 7).handle + (1u << 17);

  // Members are released through their deleting destructor (slot 9).
  FakeFunction& release = env.AddFake("release");
  const u32 member = KeyedMember(release);
  // A member that no element names, and one that is kept already.
  const u32 unnamed = Object({{9, &release}}), kept = Object({{9, &release}});
  g.Write<u8>(kept + 32, 1);
  const u32 holder = Object();
  const u32 members = Counted({0, member, unnamed, kept});
  g.Write<u32>(holder + 100, members);
  const u32 holder_handle = Live(holder, 50);

  const u32 group = Object();
  g.Write<u32>(group + 92, Counted({matched.handle, unmatched.handle, broken.handle, dead_element}));
  FakeFunction& notify = env.AddFake("notify");
  const u32 notified = Object({{6, &notify}});
  const u32 object = Object();
  g.Write<u32>(object + 108, Live(group, 60));
  g.Write<u32>(object + 112, notified);
  g.Write<u32>(object + 116, holder_handle);

  RefreshMemberLinks(g, object, 0x55);
  // Pairs are stored as {handle, key} words.
  EXPECT_EQ(Pair(matched.node), PairOf(holder_handle, kKey));
  EXPECT_EQ(g.Read<u8>(member + 32), 1) << "the member the pair names is marked";
  EXPECT_EQ(Pair(unmatched.node), PairOf(holder_handle, 0));
  EXPECT_EQ(Pair(broken.node), PairOf(0xDEAD, 0xBEEF)) << "skipped";
  // Only the member that nothing kept is deleted, and its entry emptied.
  ASSERT_EQ(release.calls().size(), 1u);
  EXPECT_EQ(release.calls()[0].r[0], unnamed);
  EXPECT_EQ(release.calls()[0].r[1], 1u);
  EXPECT_EQ(g.Read<u32>(members + 4), member);
  EXPECT_EQ(g.Read<u32>(members + 8), 0u);
  EXPECT_EQ(g.Read<u32>(members + 12), kept);
  ASSERT_EQ(notify.calls().size(), 1u);
  EXPECT_EQ(notify.calls()[0].r[1], 0x55u);
  EXPECT_EQ(notify.calls()[0].r[2], 1u);

  // A dead holder: every element with a whole chain gets {0, 0}, and no
  // member is released.
  g.Write<u8>(member + 32, 0);
  g.Write<u32>(object + 116, holder_handle + (1u << 17));
  RefreshMemberLinks(g, object, 0x55);
  EXPECT_EQ(Pair(matched.node), 0u);
  EXPECT_EQ(Pair(unmatched.node), 0u);
  EXPECT_EQ(Pair(broken.node), PairOf(0xDEAD, 0xBEEF));
  EXPECT_EQ(g.Read<u8>(member + 32), 0);
  EXPECT_EQ(release.calls().size(), 1u);
  EXPECT_EQ(notify.calls().size(), 2u);

  // Without a group no pair is touched; the live holder's unkept member goes.
  g.Write<u32>(object + 108, 0);
  g.Write<u32>(object + 116, holder_handle);
  RefreshMemberLinks(g, object, 0x55);
  EXPECT_EQ(Pair(matched.node), 0u);
  ASSERT_EQ(release.calls().size(), 2u);
  EXPECT_EQ(release.calls()[1].r[0], member);
  EXPECT_EQ(g.Read<u32>(members + 4), 0u);
  EXPECT_EQ(g.Read<u32>(members + 12), kept);
  EXPECT_EQ(notify.calls().size(), 3u);
}

}  // namespace
}  // namespace corvale::guest::script
