// The value-binding setters: the event is raised only when the table entry
// changed, with the binding's key. The value classes by kind and their
// mirror classes, over descriptors the test builds (the getters are fakes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/classes/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::tracks {
namespace {

class ValueBindingTest : public guest::testing::GuestTest {};

TEST_F(ValueBindingTest, SettersRaiseTheEventOnlyOnAChange) {
  std::vector<std::string> calls;
  // Both setter fakes return this as their "entry changed" answer, so one variable drives the
  // float and the handle path alike.
  u32 changed = 0;
  const u32 binding = env.Alloc(32), record = env.Alloc(32);
  env.FakeAt(AddressOf(guest::script::routine::SetFloatCell), "float").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, record);
    // The table write is given the address binding + 16, while the event below is given binding +
    // 8. Swapping the two offsets would fail here.
    EXPECT_EQ(c.r4.u32, binding + 16);
    EXPECT_EQ(c.f[1], 1.5);
    calls.push_back("float");
    c.r3.u64 = changed;
  });
  env.FakeAt(AddressOf(guest::script::keys::routine::UpdateHandleTableEntry), "handle").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, record);
    EXPECT_EQ(c.r4.u32, binding + 16);
    EXPECT_EQ(c.r5.u32, 0x00210004u);
    EXPECT_EQ(c.r6.u32, 1u);
    calls.push_back("handle");
    c.r3.u64 = changed;
  });
  env.FakeAt(AddressOf(guest::script::routine::RaiseNodeEvent), "event").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, record);
    EXPECT_EQ(c.r4.u32, binding + 8);
    calls.push_back("event");
  });
  // One log covers both setters. With answer 0 it holds just the two writes; with answer 1 an
  // event follows each write, which also fixes the order: the entry is updated before the change
  // is announced.
  for (const u32 answer : {0u, 1u}) {
    changed = answer;
    calls.clear();
    env.Call(0x82229F38, binding, record, 1.5f);
    env.Call(0x82229F90, binding, record, 0x00210004u);
    const bool raised = (answer & 0xFF) != 0;
    EXPECT_EQ(calls, raised ? (std::vector<std::string>{"float", "event", "handle", "event"})
                            : (std::vector<std::string>{"float", "handle"}))
        << answer;
  }
}

// Descriptors for the three value classes under one common parent, and the
// mirror getters answering markers.
class ValueClassTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    root = Descriptor(0);
    // The three classes are siblings, so a walk up from one of them reaches `root` without meeting
    // another.
    floats = Descriptor(root), targets = Descriptor(root), handles = Descriptor(root);
    env.FakeAt(AddressOf(guest::script::routine::Class8942980CGetType)).Returns(floats);
    env.FakeAt(AddressOf(guest::script::routine::Class33D8C4B1GetType)).Returns(targets);
    env.FakeAt(AddressOf(guest::script::classes::routine::ClassD023D958GetType)).Returns(handles);
    env.FakeAt(AddressOf(guest::script::routine::ClassAD48A8B4GetType)).Returns(kFloatMirror);
    env.FakeAt(AddressOf(guest::script::routine::Class05FD0C0AGetType)).Returns(kTargetMirror);
    env.FakeAt(AddressOf(guest::script::routine::Class422CD051GetType)).Returns(kHandleMirror);
    binding = env.Alloc(32);
  }
  u32 Descriptor(u32 parent) {
    const u32 d = env.Alloc(44);
    // The word at offset 28 is the parent link that the ancestry walk follows, and 0 ends the
    // chain.
    g.Write<u32>(d + 28, parent);
    return d;
  }
  u32 MirrorOfKind(u32 kind) {
    // The binding's kind is the word at offset 16. All calls share one binding, so it is rewritten
    // before each query.
    g.Write<u32>(binding + 16, kind);
    return env.Call<u32>(0x82229FE8, binding);
  }
  // The mirrors are plain markers that are compared and not read through. The value types need
  // real descriptors, because their parent links are followed.
  static constexpr u32 kFloatMirror = 0x5100, kTargetMirror = 0x5200, kHandleMirror = 0x5300;
  u32 root = 0, floats = 0, targets = 0, handles = 0, binding = 0;
};

TEST_F(ValueClassTest, EachKindHasItsValueClassAndMirror) {
  enum Class { kFloat, kTarget, kHandle, kNone };
  struct Case {
    u32 kind;
    Class value;
  };
  // Kinds 16 to 18 are the exceptions, and the others up to 22 count as floats. The two large
  // values show that the limit is an unsigned comparison: taken as signed they would be negative,
  // get under the limit and come out as floats.
  const Case cases[] = {{0, kFloat},      {7, kFloat},      {15, kFloat},  {16, kTarget}, {17, kHandle},
                        {18, kHandle},    {19, kFloat},     {22, kFloat},  {23, kNone},   {0x80000000u, kNone},
                        {0xFFFFFFFFu, kNone}};
  // Both tables are indexed by the enum above and must keep its order; kNone lands on the final 0.
  const u32 types[] = {floats, targets, handles, 0};
  const u32 mirrors[] = {kFloatMirror, kTargetMirror, kHandleMirror, 0};
  for (const Case& c : cases) {
    EXPECT_EQ(env.Call<u32>(0x82228868, c.kind), types[c.value]) << c.kind;
    EXPECT_EQ(MirrorOfKind(c.kind), mirrors[c.value]) << c.kind;
  }
}

TEST_F(ValueClassTest, MirrorFollowsTheParentChainOfTheValueType) {
  u32 answered = 0, asked = 0;
  // Replacing the kind lookup lets the test hand in any descriptor, including ones that no kind
  // maps to.
  env.FakeAt(0x82228868).Does([&](PPCContext& c, u8*) {
    asked = c.r3.u32;
    c.r3.u64 = answered;
  });
  const u32 loop_a = Descriptor(0), loop_b = Descriptor(loop_a);
  // The second link closes a ring of two, a to b and back to a, with no value class in it. The
  // walk has to give up by itself, since no zero parent ever ends it.
  g.Write<u32>(loop_a + 28, loop_b);
  struct Case {
    const char* name;
    u32 type, mirror;
  };
  const Case cases[] = {
      {"no value class", 0, 0},
      {"the float class", floats, kFloatMirror},
      {"under the float class", Descriptor(Descriptor(floats)), kFloatMirror},
      {"under the handle class", Descriptor(handles), kHandleMirror},
      {"under the target class", Descriptor(targets), kTargetMirror},
      {"the common parent", root, 0},
      {"a sibling class", Descriptor(root), 0},
      {"a chain that loops", loop_a, 0},
  };
  for (const Case& c : cases) {
    answered = c.type;
    // Kind 41 is above the last kind, so the real lookup would answer 0. A mirror found here comes
    // from the faked type, and `asked` proves that the kind was read from the binding.
    EXPECT_EQ(MirrorOfKind(41), c.mirror) << c.name;
    EXPECT_EQ(asked, 41u) << c.name;
  }
}

}  // namespace
}  // namespace corvale::guest::script::tracks
