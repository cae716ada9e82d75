// Update marks of BaseClassA nodes: the four propagations, the float-pair
// store, the subtree state read from a bit stream, the parameter setters by
// code, the clamped scalar and the pair setters.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/tests/element_tree_fixture.h"

namespace corvale::guest::script {
namespace {

namespace r = elements::routine;
using testing::FakeFunction;

// Checks how nodes carry update marks in their flag word +24 and how setters and the bit-stream
// reader set them. The fixture links node to parent, grand and an outsider and hangs a scene
// object off the node. A propagation marks the node, in some variants its subtree, then the
// ancestors, and queues the scene. The setters store a changed field and start a propagation, so
// the parent's flags tell whether one ran. Marks left over from an earlier run make a propagation
// return at once, which is why the flag words are cleared between cases.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// node -> parent -> grand -> outside (not a BaseClassA); the node has one
// child when asked, and a widget whose screen holds a Class130 object.
class UpdateFlagsTest : public testing::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // Accepts only the fixture's scene object; other addresses get 0, as from a failed cast.
    env.FakeAt(AddressOf(guest::script::routine::Class130DynamicCast), "Class130 cast").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == scene ? scene : 0;
    });
    // The tests take this attach call as the queueing, and keep its first argument.
    env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), "attach").Does([this](PPCContext& c, u8*) {
      queued.push_back(c.r3.u32);
    });
    outside = Object({}, 64);
    grand = Node();
    parent = Node();
    node = Node();
    g.Write<u32>(grand + 4, outside);
    g.Write<u32>(parent + 4, grand);
    g.Write<u32>(node + 4, parent);
    const u32 widget = env.Alloc(512), screen = env.Alloc(16);
    scene = env.Alloc(16);
    // The scene is reached from the node by +20, then +468, then +4. A break in this chain stops
    // the queueing but not the marking.
    g.Write<u32>(node + 20, widget);
    g.Write<u32>(widget + 468, screen);
    g.Write<u32>(screen + 4, scene);
  }
  u32 outside = 0, grand = 0, parent = 0, node = 0, scene = 0;
  std::vector<u32> queued;
};

TEST_F(UpdateFlagsTest, EachPropagationMarksNodeSubtreeAndAncestorsOrReturnsAtOnce) {
  struct Case {
    const char* name;
    u32 routine;
    u32 node_flags;
    bool child;
    u32 node_after, child_after, parent_after, grand_after;
  };
  const u32 c_up = AddressOf(r::PropagateFlagCToAncestors), sub_c = AddressOf(r::PropagateFlagsToChildrenC);
  const u32 sub = AddressOf(r::PropagateFlagsToChildren), sub_b = AddressOf(r::PropagateFlagsToChildrenB);
  // Own marks are 0x0100 (A), 0x0200 (B) and 0x0400 (C); a parent records them shifted left by 3.
  // In "A subtree, leaf" the node takes 0x0500, so the parent takes 0x2800 plus a B of its own,
  // 0x2A00, and the grandparent adds 0x1000 for that B, giving 0x3A00. An inner node also records
  // its child: 0x0500 | 0x2800 = 0x2D00.
  const Case cases[] = {
      {"C up", c_up, 0, true, 0x0400, 0, 0x2000, 0x2000},
      {"C up, C set", c_up, 0x0400, true, 0x0400, 0, 0, 0},
      {"A subtree, inner", sub_c, 0, true, 0x2D00, 0x0500, 0x2A00, 0x3A00},
      {"A subtree, leaf", sub_c, 0, false, 0x0500, 0, 0x2A00, 0x3A00},
      {"A subtree, A alone", sub_c, 0x0100, false, 0x0500, 0, 0x2A00, 0x3A00},
      {"A subtree, A and C set", sub_c, 0x0500, true, 0x0500, 0, 0, 0},
      {"B subtree, inner", sub, 0, true, 0x3600, 0x0600, 0x3200, 0x3200},
      {"B subtree, leaf", sub, 0x0400, false, 0x0600, 0, 0x3200, 0x3200},
      {"B subtree, B and C set", sub, 0x0600, true, 0x0600, 0, 0, 0},
      {"B then A subtree, inner", sub_b, 0, true, 0x2F00, 0x0500, 0x3A00, 0x3A00},
      {"B then A subtree, leaf", sub_b, 0x0600, false, 0x0700, 0, 0x3A00, 0x3A00},
      {"B then A subtree, all set", sub_b, 0x0700, true, 0x0700, 0, 0, 0},
  };
  // The early return needs the full set of own marks the routine would add. A alone doesn't stop
  // the A routine, because that one sets C as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const u32 n : {grand, parent, node}) g.Write<u32>(n + 24, 0);
    g.Write<u32>(outside + 24, 0);
    g.Write<u32>(node + 24, c.node_flags);
    // A fresh child starts with clear flags; in the leaf rows it stays unlinked and has to keep 0.
    const u32 child = Node();
    Children(node, c.child ? std::vector<u32>{child} : std::vector<u32>{});
    queued.clear();
    env.Call(c.routine, node);
    EXPECT_EQ(Flags(node), c.node_after);
    EXPECT_EQ(Flags(child), c.child_after);
    EXPECT_EQ(Flags(parent), c.parent_after);
    EXPECT_EQ(Flags(grand), c.grand_after);
    EXPECT_EQ(Flags(outside), 0u) << "the walk stops at the first parent outside the family";
    // A run that did its work leaves marks on the parent, so 0 there identifies the early return,
    // which queues nothing.
    const bool early = c.parent_after == 0;
    EXPECT_EQ(queued, early ? std::vector<u32>{} : std::vector<u32>{scene});
  }
}

TEST_F(UpdateFlagsTest, QueueingNeedsAWidgetAScreenAndAClass130) {
  const u32 widget = g.Read<u32>(node + 20);
  // The chain is broken from its far end: first a wrong object, then no screen, then no widget.
  g.Write<u32>(g.Read<u32>(widget + 468) + 4, env.Alloc(16));  // not a Class130
  env.Call(AddressOf(r::PropagateFlagCToAncestors), node);
  g.Write<u32>(widget + 468, 0);
  // With the C mark still set the call would return early and prove nothing about the missing
  // screen.
  g.Write<u32>(node + 24, 0);
  env.Call(AddressOf(r::PropagateFlagCToAncestors), node);
  g.Write<u32>(node + 20, 0);
  g.Write<u32>(node + 24, 0);
  env.Call(AddressOf(r::PropagateFlagCToAncestors), node);
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(Flags(node), 0x0400u);
}

TEST_F(UpdateFlagsTest, AnAncestorCycleEndsTheWalk) {
  // No parent in this ring lies outside the family, so the walk can't rely on that to end. The
  // node is its own ancestor here and gets the ancestor marks on top of its own.
  g.Write<u32>(grand + 4, node);  // node -> parent -> grand -> node
  env.Call(AddressOf(r::PropagateFlagsToChildren), node);
  EXPECT_EQ(Flags(parent), 0x3200u);
  EXPECT_EQ(Flags(node) & 0x3200, 0x3200u);
  EXPECT_EQ(queued, std::vector<u32>{scene});
}

TEST_F(UpdateFlagsTest, FloatPairMarksWhatChanged) {
  // The node starts with one own bit, so the propagation returns at once
  // exactly when the routine set the other: the parent shows which.
  struct Case {
    const char* name;
    u32 flags;
    float current[2], incoming[2];
    u32 result, parent_after;
  };
  // A change in the first float sets B and one in the second sets C; B and C together make the
  // propagation return. In "second changed, C set" B is still missing, so the propagation runs and
  // the parent gets 0x3200. The comparison is by float value: a NaN differs even from its own
  // bits, while minus zero equals zero and is not stored.
  const Case cases[] = {
      {"equal", 0, {1.0f, 2.0f}, {1.0f, 2.0f}, 0, 0},
      {"first changed", 0x0400, {1.0f, 2.0f}, {3.0f, 2.0f}, 1, 0},
      {"second changed", 0x0200, {1.0f, 2.0f}, {1.0f, 3.0f}, 1, 0},
      {"second changed, C set", 0x0400, {1.0f, 2.0f}, {1.0f, 3.0f}, 1, 0x3200},
      {"same NaN bits first", 0x0400, {kNaN, 2.0f}, {kNaN, 2.0f}, 1, 0},
      {"zero against minus zero", 0, {0.0f, 2.0f}, {-0.0f, 2.0f}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(node + 24, c.flags);
    g.Write<u32>(parent + 24, 0);
    // The routine takes the address of the node's pair as a separate argument, so the test works
    // out node + 304 itself.
    const u32 current = node + 304, incoming = env.Alloc(8);
    for (u32 i = 0; i < 2; ++i) {
      g.Write<float>(current + 4 * i, c.current[i]);
      g.Write<float>(incoming + 4 * i, c.incoming[i]);
    }
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::SetNodeFloatPair), node, current, incoming), c.result);
    EXPECT_EQ(Flags(parent), c.parent_after);
    const u32 expected = c.result != 0 ? incoming : env.Alloc(8);
    if (c.result == 0) {
      for (u32 i = 0; i < 2; ++i) g.Write<float>(expected + 4 * i, c.current[i]);
    }
    // Reading both floats as one u64 compares their bits, which a float comparison can't do for
    // NaN and minus zero.
    EXPECT_EQ(g.Read<u64>(current), g.Read<u64>(expected)) << "a change is copied bit for bit";
    if (c.result == 0) {
      EXPECT_EQ(Flags(node), c.flags);
    }
  }
}

// ---------------------------------------------------------------------------
// Subtree state read

class TreeStateTest : public UpdateFlagsTest {
 protected:
  // Writes one node's fields as the reader takes them.
  void WriteNode(u32 stream, u32 value, u32 byte, float base_value) {
    // Order and widths have to match the reader: a 32-bit word, 8 bits, eight vectors of three
    // floats, one float. A change on one side alone shifts whatever follows in the stream.
    env.Call(AddressOf(core::routine::BitStreamWriteU32), stream, value, 32, 1);
    env.Call(AddressOf(core::routine::BitStreamWriteU32), stream, byte, 8, 1);
    const u32 vector = env.Alloc(16);
    for (u32 slot = 0; slot < 8; ++slot) {
      // Gives each lane its own number, so a swapped lane or slot shows: slot 7, lane 2 holds
      // base_value + 23.
      for (u32 i = 0; i < 3; ++i) g.Write<float>(vector + 4 * i, base_value + static_cast<float>(slot * 3 + i));
      env.Call(AddressOf(guest::script::routine::BitSyncWriteVec3), vector, stream, 0, 0, 0);
    }
    env.Call(AddressOf(core::routine::BitStreamWriteFloat), stream, static_cast<double>(base_value) / 8.0, 1);
  }
};

TEST_F(TreeStateTest, AThreeLevelTreeIsReadPreOrderAndRemarked) {
  std::vector<u32> read;
  FakeFunction& slot35 = env.AddFake("read state").Does([&](PPCContext& c, u8*) { read.push_back(c.r3.u32); });
  const u32 root = Node(0x00100000, {{35, &slot35}}), a = Node(0, {{35, &slot35}});
  // a1 starts with the whole 0x3F00 group and the bit 0x00200000. The group must be rebuilt,
  // ending as 0x0700, while the other bit has to survive the read.
  const u32 a1 = Node(0x3F00 | 0x00200000, {{35, &slot35}}), b = Node(0, {{35, &slot35}});
  g.Write<u32>(root + 4, outside);
  Children(root, {a, b});
  Children(a, {a1});
  const u32 stream = Stream(1024);
  // Preorder puts a1 before b. The stream has to be written in this order because WriteNode stores
  // nothing that tells which node the fields belong to.
  const std::vector<u32> order{root, a, a1, b};
  // The value has its bits above the low seven set, so a reader that takes too many of them fails:
  // 0xFFFFFF82 masked with 0x000E007F gives 0x000E0002 for the root.
  for (size_t i = 0; i < order.size(); ++i)
    WriteNode(stream, 0xFFFFFF80u | static_cast<u32>(i + 2), static_cast<u32>(0x40 + i), 100.0f * static_cast<float>(i));
  const s32 written = g.Read<s32>(stream + 8);
  // Rewinds for reading. The old position is kept because ending on it again proves that the read
  // used up exactly what was written.
  g.Write<s32>(stream + 8, 0);

  env.Call(AddressOf(r::ReadNodeTreeState), root, stream);
  EXPECT_EQ(read, order);
  EXPECT_EQ(g.Read<s32>(stream + 8), written);
  // Only 0x000E007F comes from the stream; 0x3F00 is redone: the leaves by
  // their own marks, the inner nodes by their children's too.
  const u32 state = 0x000E0000;
  EXPECT_EQ(Flags(root), 0x00100000u | state | 0x02 | 0x3F00);
  EXPECT_EQ(Flags(a), state | 0x03 | 0x3F00);
  EXPECT_EQ(Flags(a1), 0x00200000u | state | 0x04 | 0x0700);
  EXPECT_EQ(Flags(b), state | 0x05 | 0x0700);
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    const u32 n = order[i];
    const float base_value = 100.0f * static_cast<float>(i);
    EXPECT_EQ(g.Read<u8>(n + 40), 0x40 + i);
    // The vectors lie 16 bytes apart from +48, so slot 7, lane 2 is at 48 + 112 + 8 = 168.
    EXPECT_EQ(g.Read<float>(n + 48 + 16 * 7 + 8), base_value + 23.0f);
    EXPECT_EQ(g.Read<float>(n + 48 + 4), base_value + 1.0f);
    EXPECT_EQ(g.Read<u32>(n + 48 + 12), 0u) << "the fourth lane is not read";
    // For i = 1 this is 12.5: the reader stores the scalar as it comes, without the limit of 1
    // that SetNodeClampedScalar applies.
    EXPECT_EQ(g.Read<float>(n + 176), base_value / 8.0f);
  }
}

TEST_F(TreeStateTest, ASubtreeThatContainsItselfStopsAtTheDepthBound) {
  u32 reads = 0;
  FakeFunction& slot35 = env.AddFake("read state").Does([&](PPCContext&, u8*) { ++reads; });
  const u32 loop = Node(0, {{35, &slot35}});
  g.Write<u32>(loop + 4, outside);
  // Both link words, +28 and +36, lead back to the node itself, so the descent has no leaf to end
  // on and the bound of 256 has to stop it.
  g.Write<u32>(loop + 28, loop);
  g.Write<u32>(loop + 36, loop);
  env.Call(AddressOf(r::ReadNodeTreeState), loop, Stream(16));
  EXPECT_EQ(reads, 256u);
}

// ---------------------------------------------------------------------------
// Parameter setters

TEST_F(UpdateFlagsTest, ParameterCodesStoreTheirFieldAndMarkOrHandOn) {
  std::vector<std::string> calls;
  const auto record = [&](const char* name) {
    // r3 holds the node in the handlers faked here, so a record also shows that it was passed on
    // as the first argument.
    return [&calls, name](PPCContext& c, u8*) { calls.push_back(std::string(name) + " " + std::to_string(c.r3.u32)); };
  };
  // With the propagations faked the flags are not marked here; the test checks only which routine
  // is chosen.
  env.FakeAt(AddressOf(r::PropagateFlagsToChildrenC), "C").Does(record("subtreeA"));
  env.FakeAt(AddressOf(r::PropagateFlagsToChildrenB), "B").Does(record("subtreeBA"));
  FakeFunction& first = env.FakeAt(AddressOf(model::routine::SetFirstOfPair)).Does(record("param12"));
  FakeFunction& second = env.FakeAt(AddressOf(guest::script::routine::SetPairSecond)).Does(record("param13"));
  FakeFunction& clamped = env.FakeAt(AddressOf(r::SetNodeClampedScalar)).Does(record("scalar"));
  FakeFunction& index = env.FakeAt(AddressOf(elements::routine::TrackedElementSetChildIndex)).Does(record("index"));
  FakeFunction& bit1 = env.FakeAt(AddressOf(guest::script::routine::SetFlagBit1AndNotify)).Does(record("bit1"));
  const std::string n = " " + std::to_string(node);
  // Maps a code to the offset it stores at: 0 to 2 from +80, 3 to 11 as three vectors 16 bytes
  // apart from +96, and 20 to 22 from +160. Code 7 gives 96 + 16 * 1 + 4 * 1 = 116. -1 means that
  // no field is written.
  const auto field = [](u32 code) -> s32 {
    if (code < 3) return static_cast<s32>(80 + 4 * code);
    if (code < 12) return static_cast<s32>(96 + 16 * ((code - 3) / 3) + 4 * ((code - 3) % 3));
    if (code >= 20 && code < 23) return static_cast<s32>(160 + 4 * (code - 20));
    return -1;
  };
  // 1 + 0.75 ulp rounds up to the next single; a truncation would not.
  const double value = 1.0 + 0.75 * std::ldexp(1.0, -23);
  // Codes 16, 17, 18, 23 and 0xFFFFFFFF have no entry in the expectations below: they must neither
  // store nor call.
  for (const u32 code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u,
                         21u, 22u, 23u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    // Clearing the whole range lets the loop at the end prove that no second word was written.
    for (u32 at = 80; at < 176; at += 4) g.Write<u32>(node + at, 0);
    calls.clear();
    env.Call(AddressOf(r::SetNodeFloatParameter), code, node, value);
    std::vector<std::string> expected;
    if (code < 3 || (code >= 20 && code < 23)) expected = {"subtreeA" + n};
    if (code >= 3 && code < 12) expected = {"subtreeBA" + n};
    if (code == 12) expected = {"param12" + n};
    if (code == 13) expected = {"param13" + n};
    if (code == 14) expected = {"scalar" + n};
    if (code == 15) expected = {"index" + n};
    if (code == 19) expected = {"bit1" + n};
    EXPECT_EQ(calls, expected);
    for (u32 at = 80; at < 176; at += 4)
      EXPECT_EQ(g.Read<u32>(node + at), static_cast<s32>(at) == field(code) ? 0x3F800001u : 0u) << "+" << at;
  }
  // The cast rounds as well, so the check holds whether the handler got the raw double or the
  // rounded single; a truncated value would give 1 and fail.
  EXPECT_EQ(static_cast<float>(first.calls().back().f[0]), 0x1.000002p0f);
  EXPECT_EQ(static_cast<float>(second.calls().back().f[0]), 0x1.000002p0f);
  EXPECT_EQ(static_cast<float>(clamped.calls().back().f[0]), 0x1.000002p0f);

  // Code 15 truncates and saturates; code 19 passes "not Z".
  struct Conversion {
    double value;
    u32 index;
  };
  for (const Conversion& c : {Conversion{-2.7, 0xFFFFFFFEu}, Conversion{2.99, 2}, Conversion{std::nan(""), 0x80000000u},
                              Conversion{3e9, 0x7FFFFFFFu}, Conversion{-3e9, 0x80000000u}}) {
    env.Call(AddressOf(r::SetNodeFloatParameter), 15u, node, c.value);
    // Only the low 32 bits of the recorded register are compared: -2.7 becomes -2, which is
    // 0xFFFFFFFE.
    EXPECT_EQ(index.calls().back().r[1] & 0xFFFFFFFF, c.index) << c.value;
  }
  // Minus zero compares equal to zero and gives 0; NaN does not and gives 1.
  for (const auto& [v, flag] : {std::pair{0.0, 0u}, std::pair{-0.0, 0u}, std::pair{std::nan(""), 1u}, std::pair{0.5, 1u}}) {
    env.Call(AddressOf(r::SetNodeFloatParameter), 19u, node, v);
    EXPECT_EQ(bit1.calls().back().r[1] & 0xFF, flag) << v;
  }
}

TEST_F(UpdateFlagsTest, ClampedScalarComparesTheRawValueAndClampsToTheRange) {
  struct Case {
    float stored;
    double value;
    u32 result;
    float after;
  };
  // The comparison comes before the clamp: with 1.0 stored, 2.0 reports a change although the
  // field ends as 1.0 again. A NaN given ends as 0, and a stored NaN counts as different.
  const Case cases[] = {
      {0.5f, 0.5, 0, 0.5f},  {0.5f, 0.25, 1, 0.25f}, {1.0f, 2.0, 1, 1.0f},  {0.3f, -1.0, 1, 0.0f},
      {0.3f, std::nan(""), 1, 0.0f}, {kNaN, 0.5, 1, 0.5f}, {0.3f, 1.0, 1, 1.0f}, {0.3f, 0.0, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A C mark left by the previous row would make the propagation return early and leave the
    // parent at 0.
    g.Write<u32>(node + 24, 0);
    g.Write<u32>(parent + 24, 0);
    g.Write<float>(node + 176, c.stored);
    EXPECT_EQ(env.Call<u32>(AddressOf(r::SetNodeClampedScalar), node, c.value), c.result);
    if (c.result != 0) {
      EXPECT_EQ(g.Read<float>(node + 176), c.after);
      EXPECT_EQ(Flags(node), 0x0400u);
      EXPECT_EQ(Flags(parent), 0x2000u);
    } else {
      EXPECT_EQ(Flags(node), 0u);
    }
  }
}

TEST_F(UpdateFlagsTest, PairSettersStoreOnAnyDifferenceIncludingAStoredNaN) {
  struct Setter {
    u32 routine, offset;
  };
  // The one-branch entries into the +320 and +356 setters behave as the setters.
  for (const Setter& s : {Setter{AddressOf(r::Class6B1A8F96SetFloatPairAt356), 356},
                          Setter{AddressOf(r::Class6B1A8F96SetFloatPairAt364), 364},
                          Setter{AddressOf(r::Class4FDAC398SetFloatPairAt320), 320},
                          Setter{AddressOf(routine::Class6B1A8F96SetFloatPairAt356Entry), 356},
                          Setter{AddressOf(routine::Class4FDAC398SetFloatPairAt320Entry), 320}}) {
    SCOPED_TRACE(fmt::format("{:08X} +{}", s.routine, s.offset));
    const u32 pair = env.Alloc(8);
    g.Write<float>(pair, 1.0f);
    g.Write<float>(pair + 4, 2.0f);
    // The second half already matches, so the store hangs on the NaN alone. A test by less or
    // greater would miss it, since both are false for NaN.
    g.Write<float>(node + s.offset, kNaN);
    g.Write<float>(node + s.offset + 4, 2.0f);
    g.Write<u32>(node + 24, 0);
    EXPECT_EQ(env.Call<u32>(s.routine, node, pair), 1u);
    EXPECT_EQ(g.Read<float>(node + s.offset), 1.0f);
    // 0x0600 is B and C together, the same marks a B propagation leaves on a node without
    // children.
    EXPECT_EQ(Flags(node), 0x0600u);
    // Cleared so that the second call, with an equal pair, would show if it marked the node again.
    g.Write<u32>(node + 24, 0);
    EXPECT_EQ(env.Call<u32>(s.routine, node, pair), 0u) << "the same pair again";
    EXPECT_EQ(Flags(node), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::script
