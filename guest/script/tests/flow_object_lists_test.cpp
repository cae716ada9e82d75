/*
 * Runs guest routines for timed actions, object sweeps and owner lookups against objects
 * hand-built in a test heap, and checks which neighbouring routines they reach. The fixture
 * replaces those neighbours with recording fakes before a test calls a routine through env, so the
 * outcome is read from call records and guest memory. Objects are raw allocations whose links,
 * flags and handles are written at field offsets, and a test must fill in the ones its routine
 * follows before the call. Fake records build up within a test, so a test with several phases
 * moves kill_base forward between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/script/flow/flow.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

// Guest address that carries the evaluate fake. SetUp also stores it in the element's vtable, so a
// virtual call through kSlotEvaluate lands on the fake.
constexpr u32 kEvaluate = 0x823FE750;

// World objects in the global ring and member rings, with the neighbours
// that act on them faked.
class ObjectListTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    // Objects count as active unless a test says otherwise; with 0 here the timed action routine
    // would reach none of the other fakes.
    active = &env.FakeAt(AddressOf(guest::script::routine::IsObjectActive)).Returns(1);
    state_bit = &env.FakeAt(AddressOf(guest::script::routine::SetObjectStateBit));
    timer_b = &env.FakeAt(AddressOf(guest::script::routine::SetModeDurationA));
    timer = &env.FakeAt(AddressOf(guest::script::routine::SetModeDurationB));
    kill = &env.FakeAt(AddressOf(guest::script::routine::KillObject));
    slot_a = &env.FakeAt(AddressOf(guest::script::routine::TimedActionSlotA));
    slot_b = &env.FakeAt(AddressOf(guest::script::routine::TimedActionSlotB));
    pending = &env.FakeAt(AddressOf(guest::script::routine::ProcessPendingObjects));
    // The result goes back in f1, the PowerPC register for a floating-point return. The lambda
    // reads the duration member when it is called, so a test can change the value without
    // installing the fake again.
    evaluate = &env.FakeAt(kEvaluate).Does([this](PPCContext& ctx, u8*) { ctx.f[1] = duration; });
    // At 30 ticks per second the expected counts stay small: a duration of 0.5 becomes 15.
    g.Write<s32>(guest::core::title::kTimebaseFrequency, 30);
    // This global supplies the duration when the op has no element. Holding 2.0 here makes that
    // path visible, as 2.0 * 30 gives the 60 expected in the table below.
    g.Write<float>(guest::core::title::kFloatZero, 2.0f);
    // 64 bytes hold 16 four-byte slots, so kSlotEvaluate must stay below 16 or the write runs past
    // the block.
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * kSlotEvaluate, kEvaluate);
    element = env.Alloc(32);
    g.Write<u32>(element, vtable);
  }
  // Builds an op in guest memory. Without an element the duration field holds 1 instead of a
  // pointer, which sends the routine to the default duration rather than to evaluate.
  u32 Op(u32 mode, bool with_element) {
    const u32 op = env.Alloc(96);
    g.Write<u32>(op + offsetof(TimedActionOp, mode), mode);
    g.Write<u32>(op + offsetof(TimedActionOp, duration), with_element ? element : 1);
    return op;
  }
  // Objects linked in a ring through `next`; `head_at` gets the first.
  std::vector<u32> Ring(u32 count, u32 head_at, u32 next) {
    // The modulo links the last object back to the first, and a single object to itself. With
    // count 0 neither loop body runs, so there is no division by zero, and the head is set to
    // null.
    std::vector<u32> objects;
    for (u32 i = 0; i < count; ++i) objects.push_back(env.Alloc(800));
    for (u32 i = 0; i < count; ++i) g.Write<u32>(objects[i] + next, objects[(i + 1) % count]);
    g.Write<u32>(head_at, count ? objects[0] : 0);
    return objects;
  }
  // Lists the objects passed to the kill fake, in call order, starting at kill_base. r[0] is the
  // first argument, the object; the tick count is the second and is not looked at here.
  std::vector<u32> Killed() const {
    std::vector<u32> out;
    for (size_t i = kill_base; i < kill->calls().size(); ++i) out.push_back(kill->calls()[i].r[0]);
    return out;
  }

  u32 element = 0;
  // Index of the first kill call that belongs to the current phase. Set it to the current call
  // count before a new phase, or Killed() also returns the earlier kills.
  size_t kill_base = 0;
  double duration = 0.5;
  testing::FakeFunction *active, *state_bit, *timer_b, *timer, *kill, *slot_a, *slot_b, *pending, *evaluate;
};

TEST_F(ObjectListTest, TimedActionModes) {
  const u32 object = env.Alloc(800);
  struct Case {
    u32 mode;
    bool with_element;
    double value;
    std::string expected;  // the neighbour calls, in order
  };
  // Ticks are duration * 30. Mode 1 sets a timer only for a positive duration; 0.0 and -0.9 clear
  // the state bit instead. Mode 2 passes negative values on, and the conversion saturates: 1e30
  // gives the largest s32, while -1e30 and NaN give the smallest. Modes 3 and 6 reach none of the
  // recorded neighbours.
  const Case cases[] = {
      {0, true, 0.5, "bit 1;timerB 15;"},
      {1, true, 0.5, "timer 15;"},
      {1, true, 0.0, "bit 0;"},
      {1, true, -0.9, "bit 0;"},
      {2, true, 0.5, "kill 15;"},
      {2, false, 0.0, "kill 60;"},
      {2, true, 1e30, "kill 2147483647;"},
      {2, true, -1e30, "kill -2147483648;"},
      {2, true, std::numeric_limits<double>::quiet_NaN(), "kill -2147483648;"},
      {3, true, 0.5, ""},
      {4, true, 0.5, "A;"},
      {5, true, 0.5, "B;"},
      {6, true, 0.5, ""},
  };
  for (const Case& c : cases) {
    std::string calls;
    // The handlers are installed on each pass because they capture that pass's string by
    // reference. Appending to one string also checks order across different fakes, such as the bit
    // before the timer in mode 0.
    state_bit->Does([&](PPCContext& ctx, u8*) { calls += "bit " + std::to_string(ctx.r4.u32) + ";"; });
    timer_b->Does([&](PPCContext& ctx, u8*) { calls += "timerB " + std::to_string(ctx.r4.s32) + ";"; });
    timer->Does([&](PPCContext& ctx, u8*) { calls += "timer " + std::to_string(ctx.r4.s32) + ";"; });
    kill->Does([&](PPCContext& ctx, u8*) { calls += "kill " + std::to_string(ctx.r4.s32) + ";"; });
    slot_a->Does([&](PPCContext&, u8*) { calls += "A;"; });
    slot_b->Does([&](PPCContext&, u8*) { calls += "B;"; });
    duration = c.value;
    env.Call(AddressOf(guest::script::routine::ApplyTimedAction), Op(c.mode, c.with_element), object);
    EXPECT_EQ(calls, c.expected) << "mode " << c.mode << " value " << c.value;
  }
}

TEST_F(ObjectListTest, InactiveObjectIsUntouchedAndNotEvaluated) {
  active->Returns(0);
  for (u32 mode = 0; mode <= 5; ++mode) env.Call(AddressOf(guest::script::routine::ApplyTimedAction), Op(mode, true), env.Alloc(800));
  // Evaluate must stay uncalled too, so the activity check has to come before the duration is
  // worked out.
  EXPECT_TRUE(evaluate->calls().empty());
  for (auto* f : {state_bit, timer_b, timer, kill, slot_a, slot_b}) EXPECT_TRUE(f->calls().empty());
}

TEST_F(ObjectListTest, MembersByMask) {
  const u32 container = env.Alloc(64);
  const auto members = Ring(3, container + offsetof(RingOwner, first_member), offsetof(WorldObject, next_member));
  // One shared bit is enough for a match: with mask 0x2, category 0x6 matches (0x6 & 0x2 = 0x2)
  // and 0x1 does not. Mask 0 shares no bit with anything, so it selects no member.
  g.Write<u32>(members[0] + offsetof(WorldObject, category), 0x1);
  g.Write<u32>(members[1] + offsetof(WorldObject, category), 0x6);
  g.Write<u32>(members[2] + offsetof(WorldObject, category), 0x2);
  env.Call(AddressOf(guest::script::routine::ApplyTimedActionToMembers), Op(2, true), container, 0u);
  EXPECT_TRUE(kill->calls().empty()) << "mask 0";
  env.Call(AddressOf(guest::script::routine::ApplyTimedActionToMembers), Op(2, true), container, 0x2u);
  EXPECT_EQ(Killed(), (std::vector<u32>{members[1], members[2]}));
}

TEST_F(ObjectListTest, RingThatDoesNotCloseEndsAtTheBound) {
  const u32 container = env.Alloc(64);
  // Two members that point at each other, never back to the first.
  const u32 first = env.Alloc(800), a = env.Alloc(800), b = env.Alloc(800);
  g.Write<u32>(container + offsetof(RingOwner, first_member), first);
  g.Write<u32>(first + offsetof(WorldObject, next_member), a);
  g.Write<u32>(a + offsetof(WorldObject, next_member), b);
  g.Write<u32>(b + offsetof(WorldObject, next_member), a);
  // Each member matches mask 1, so a step of the walk is one kill. The count is then the number of
  // steps: first once, then a and b in turn until kMaxWalkSteps.
  for (const u32 m : {first, a, b}) g.Write<u32>(m + offsetof(WorldObject, category), 1);
  env.Call(AddressOf(guest::script::routine::ApplyTimedActionToMembers), Op(2, true), container, 1u);
  EXPECT_EQ(kill->calls().size(), kMaxWalkSteps);
}

TEST_F(ObjectListTest, Sweeps) {
  const auto ring = Ring(4, guest::script::title::kObjectRing, offsetof(WorldObject, next_in_ring));
  const u32 owner = env.Alloc(128);
  // The owner holds its own full handle and sits in table entry 0x21. Handle 0x10021 matches it;
  // 0x20021 leads to the same entry but differs from the stored value, so ring[3] counts as having
  // no owner.
  g.Write<u32>(owner + 68, 0x10021);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 0x21, owner);
  g.Write<u32>(ring[0] + offsetof(WorldObject, flags), kObjectMarked);  // owner gone
  g.Write<u32>(ring[1] + offsetof(WorldObject, flags), kObjectMarked);  // live owner
  g.Write<u32>(ring[1] + offsetof(WorldObject, attached), 0x10021);
  g.Write<u32>(ring[2] + offsetof(WorldObject, flags), 0);
  g.Write<u32>(ring[2] + offsetof(WorldObject, attached), 0x10021);
  g.Write<u32>(ring[3] + offsetof(WorldObject, flags), kObjectMarked);
  g.Write<u32>(ring[3] + offsetof(WorldObject, attached), 0x20021);  // stale
  // A nonzero filler, so that a cleared word can be told from an untouched one after the detach
  // call.
  for (const u32 o : ring) g.Write<u32>(o + 4, 0x5555);

  env.Call(AddressOf(guest::script::routine::KillMarkedObjects));
  EXPECT_EQ(Killed(), (std::vector<u32>{ring[0], ring[1], ring[3]}));
  // Pending objects are processed once for the whole sweep, not once per kill.
  EXPECT_EQ(pending->calls().size(), 1u);

  kill_base = kill->calls().size();
  // With the heap denying ownership, only marked objects without a live owner go. ring[1] has a
  // live owner, so it survives and keeps its word at +4.
  testing::FakeFunction& owns = env.FakeAt(AddressOf(guest::core::routine::HeapOwnsPointer)).Returns(0);
  env.Call(AddressOf(guest::script::routine::DetachHeapObjects), 0u);
  EXPECT_EQ(Killed(), (std::vector<u32>{ring[0], ring[3]})) << "mask 0 kills only the ownerless";
  EXPECT_EQ(g.Read<u32>(ring[3] + 4), 0u);
  EXPECT_EQ(g.Read<u32>(ring[1] + 4), 0x5555u);
  kill_base = kill->calls().size();
  owns.Returns(1);
  env.Call(AddressOf(guest::script::routine::DetachHeapObjects), 4u);
  // Once the heap claims the pointer, ring[1] is killed as well. ring[2] is still spared, because
  // it is not marked. The mask reaches the heap check as its third argument.
  EXPECT_EQ(Killed(), (std::vector<u32>{ring[0], ring[1], ring[3]}));
  EXPECT_EQ(owns.calls().back().r[2], 4u);

  // The container: its group's members, then the objects whose owner is in
  // its arena.
  kill_base = kill->calls().size();
  const u32 container = env.Alloc(64);
  g.Write<u32>(container + offsetof(ObjectContainer, arena), 0x7777);
  const u32 group = env.Alloc(64);
  const auto members = Ring(2, group + offsetof(RingOwner, first_member), offsetof(WorldObject, next_member));
  env.FakeAt(AddressOf(guest::script::routine::Class140GetType)).Returns(0x1400);
  testing::FakeFunction& find = env.FakeAt(AddressOf(guest::core::routine::FindChildForType)).Returns(group);
  // Answers yes only for this arena together with this owner, so the routine must pass both the
  // container's arena and the resolved owner, not the object itself.
  env.FakeAt(AddressOf(guest::core::routine::HeapArenaContainsPointer)).Does([&](PPCContext& ctx, u8*) {
    ctx.r3.u64 = ctx.r3.u32 == 0x7777 && ctx.r4.u32 == owner ? 1 : 0;
  });
  env.Call(AddressOf(guest::script::routine::KillContainerObjects), container);
  // Group members come first, then the ring. The mark plays no part here: ring[2] is unmarked but
  // its owner is in the arena, while ring[0] and ring[3] are marked and stay because they resolve
  // to no owner.
  EXPECT_EQ(Killed(), (std::vector<u32>{members[0], members[1], ring[1], ring[2]}));
  EXPECT_EQ(find.calls().back().r[1], 0x1400u);
  kill_base = kill->calls().size();
  find.Returns(0);
  env.Call(AddressOf(guest::script::routine::KillContainerObjects), container);
  // A container without a group skips the member walk but still sweeps the ring.
  EXPECT_EQ(Killed(), (std::vector<u32>{ring[1], ring[2]})) << "no group";
}

TEST_F(ObjectListTest, LookupsClimbOwners) {
  const u32 type = 0x4FF0;
  env.FakeAt(AddressOf(guest::script::routine::Class4FFA0C5BGetType)).Returns(type);
  std::vector<u32> typed;
  env.FakeAt(core::address::kIsKindOf).Does([&](PPCContext& ctx, u8*) {
    ctx.r3.u64 = std::find(typed.begin(), typed.end(), ctx.r3.u32) != typed.end() ? 1 : 0;
  });
  std::vector<u32> holders;
  // Acts like a cast that keeps the address: listed holders come back unchanged and others give 0.
  // Tests steer the climb by reassigning holders and typed, which both fakes read by reference.
  env.FakeAt(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast)).Does([&](PPCContext& ctx, u8*) {
    ctx.r3.u64 = std::find(holders.begin(), holders.end(), ctx.r3.u32) != holders.end() ? ctx.r3.u32 : 0;
  });
  // element -> node0 (+16); node0's owner h1 -> node1; node1's owner h2 -> node2 (typed).
  const u32 el = env.Alloc(64), node0 = env.Alloc(64), h1 = env.Alloc(64), node1 = env.Alloc(64), h2 = env.Alloc(64),
            node2 = env.Alloc(64);
  g.Write<u32>(el + 16, node0);
  g.Write<u32>(node0 + 4, h1);
  g.Write<u32>(h1 + 16, node1);
  g.Write<u32>(node1 + 4, h2);
  g.Write<u32>(h2 + 16, node2);
  holders = {h1, h2};
  typed = {node2};
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindEnclosingClass4FFA0C5B), el), node2);
  typed = {};
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindEnclosingClass4FFA0C5B), el), 0u) << "top reached";
  // An owner cycle ends at the bound.
  g.Write<u32>(h2 + 16, node0);
  // The climb now goes node0, h1, node1, h2 and back to node0 with no typed node on the way.
  // Without a step limit this call would not return.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindEnclosingClass4FFA0C5B), el), 0u);

  typed = {el};
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AsClass4FFA0C5B), el), el);
  typed = {};
  g.Write<u32>(el + 4, h1);
  g.Write<u32>(h1 + 20, 0x9999);
  // The element itself is not of the type, so the result comes from the word at +20 of its holder.
  // It is returned although typed is empty, so a kind test on it does not decide the outcome.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AsClass4FFA0C5B), el), 0x9999u);
  holders = {};
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AsClass4FFA0C5B), el), 0u);
}

TEST_F(ObjectListTest, ForwardToOwnerTarget) {
  const u32 slot19 = 0x823FE760;
  // The fake's 5 must come back as the routine's own result, which tells a forwarded call from the
  // 0 returned when there is no target.
  testing::FakeFunction& query = env.FakeAt(slot19).Returns(5);
  const u32 vtable = env.Alloc(128);
  g.Write<u32>(vtable + 4 * kSlotOwnerTarget, slot19);
  const u32 target = env.Alloc(32);
  g.Write<u32>(target, vtable);
  const u32 owner = env.Alloc(32), el = env.Alloc(32);
  g.Write<u32>(el + 4, owner);
  testing::FakeFunction& typed = env.FakeAt(AddressOf(guest::script::routine::Class7ABC85D2DynamicCast)).Returns(target);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ForwardToOwnerTarget), el, 1u, 2u, 3u), 5u);
  // The target replaces the element as first argument, while the last argument passes through
  // unchanged.
  EXPECT_EQ(query.calls().back().r[0], target);
  EXPECT_EQ(query.calls().back().r[3], 3u);
  typed.Returns(0);
  // When the first cast fails, the routine falls back to the base cast and takes the target from
  // the word at +16 of its result.
  testing::FakeFunction& base = env.FakeAt(AddressOf(guest::script::routine::BaseClassADynamicCast)).Returns(owner);
  g.Write<u32>(owner + 16, target);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ForwardToOwnerTarget), el, 1u, 2u, 3u), 5u);
  g.Write<u32>(owner + 16, 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ForwardToOwnerTarget), el, 1u, 2u, 3u), 0u);
  base.Returns(0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ForwardToOwnerTarget), el, 1u, 2u, 3u), 0u);
  // Only the two calls that found a target reached the slot; a null target and a failed base cast
  // both return 0 without a virtual call.
  EXPECT_EQ(query.calls().size(), 2u);
}

}  // namespace
}  // namespace corvale::guest::script::flow
