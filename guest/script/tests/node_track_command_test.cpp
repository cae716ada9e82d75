// The node track command over a typed list of attached-node elements: the
// elements that take part, the seven modes (fades and the node's channel
// setters), and the tick conversion of NaN and huge times.
#include <cmath>
#include <limits>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/node_track_command.h"
#include "guest/script/routines.h"
#include "guest/script/tests/world_entity_fixture.h"

namespace corvale::guest::script::testing {
namespace {

namespace sr = ::corvale::guest::script::routine;

// Applies the node track command to small element lists and compares the recorded render calls and
// the fade fields left in the nodes. SetUp builds one command and fakes the routines it calls; the
// tests hang value elements on the command for its time and levels, pick a mode in its word +20
// and link elements into a ring. An element takes part if its mask, its takes-part byte and its
// node allow it; the mode then fades the node or calls a channel setter. The constants are type
// tokens that only need to differ from one another.
constexpr u32 kT8 = 0x80, kT13 = 0x130, kT21 = 0x210;

class NodeTrackCommandTest : public WorldEntityWorld {
 public:
  void SetUp() override {
    WorldEntityWorld::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    // Ticks are the time multiplied by this 60, so 0.5 becomes 30.
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 60);
    env.FakeAt(AddressOf(guest::render::routine::SetAttachedNodeEnabledA)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("enable {:X} {}", c.r3.u32, c.r4.u32 & 0xFF));
    });
    // The node's two channel setters, by their registers.
    env.FakeAt(AddressOf(guest::render::routine::ChannelNodeSetChannelA)).Does([this](PPCContext& c, u8*) {
      // One general register is skipped for each float argument: r6 beside f1 here, and r4, r6 and
      // r7 beside f1 to f3 in setter B.
      calls.push_back(fmt::format("channel A {:08X} {:X} {} {} {} {} {}", c.r3.u32, c.r4.u32, static_cast<s32>(c.r5.u32), c.r7.u32 & 0xFF,
                                  c.r8.u32 & 0xFF, static_cast<s32>(c.r9.u32), c.f[1]));
    });
    env.FakeAt(AddressOf(guest::render::routine::ChannelNodeSetChannelB)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("channel B {:08X} {:X} {} {} {} {} {} {}", c.r3.u32, c.r5.u32, c.r8.u32 & 0xFF, c.r9.u32 & 0xFF,
                                  static_cast<s32>(c.r10.u32), c.f[1], c.f[2], c.f[3]));
    });
    env.FakeAt(AddressOf(guest::render::routine::Class8GetType)).Returns(kT8);
    env.FakeAt(AddressOf(guest::render::routine::Class13GetType)).Returns(kT13);
    env.FakeAt(AddressOf(guest::render::routine::Class21GetType)).Returns(kT21);
    // Modes 3 and 5 take this answer as their track; 0 means there is none.
    env.FakeAt(AddressOf(sr::RunChildElement)).Does([this](PPCContext& c, u8*) { c.r3.u64 = child; });
    // The type token sits at +8 of the object, so a track of a given class is just a block with
    // that word set.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r3.u32 + 8) == c.r4.u32 ? 1 : 0; });
    const u32 evaluate = env.AddFake("evaluate").Does([this](PPCContext& c, u8*) { c.f[1] = g.Read<float>(c.r3.u32 + 8); }).address();
    value_table = Table({{13, evaluate}});
    command = Zeroed(128);
    // 0x6 shares a bit with the element masks 0x2 and 0x4 but not with 0x8, which keeps other_mask
    // out.
    g.Write<u32>(command + 12, 0x6);
    // Modes 3 and 5 hand this byte and the next to the setters; modes 2 and 4 pass zeros instead.
    g.Write<u8>(command + 24, 2);
    g.Write<u8>(command + 25, 3);
    // Mode 4 passes this word in the register where mode 5 passes the track.
    g.Write<u32>(command + 28, 0xAE5);
  }
  // A value element that evaluates to v.
  u32 ValueElement(float v) {
    const u32 e = Zeroed(16);
    g.Write<u32>(e, value_table);
    g.Write<float>(e + 8, v);
    return e;
  }
  u32 Element(u32 mask, u8 takes_part, bool node, bool attached) {
    const u32 e = Zeroed(192);
    g.Write<u32>(e + 148, mask);
    g.Write<u8>(e + 153, takes_part);
    if (node) g.Write<u32>(e + 172, Zeroed(kNodeSize));
    if (attached) {
      // An element with these two words set gets no enable call when it fades in.
      g.Write<u32>(e + 176, 1);
      g.Write<u32>(e + 180, 1);
    }
    return e;
  }
  u32 List(const std::vector<u32>& elements) {
    const u32 list = Zeroed(64);
    g.Write<u32>(list + 12, elements.empty() ? 0 : elements[0]);
    // Links the elements into a ring: the last one's +72 points back at the first, and a single
    // element points at itself. No link is null, so a walk has to stop on reaching the head again.
    for (size_t i = 0; i < elements.size(); ++i) g.Write<u32>(elements[i] + 72, elements[(i + 1) % elements.size()]);
    return list;
  }
  std::string NodeOf(u32 e) { return fmt::format("{:08X}", g.Read<u32>(e + 172)); }
  // The node's fade fields: current value, target value, ticks.
  std::string Fade(u32 e) {
    const u32 node = g.Read<u32>(e + 172);
    return fmt::format("{} {} {}", g.Read<float>(node + 532), g.Read<float>(node + 536), g.Read<s32>(node + 540));
  }
  void ClearFade(u32 e) {
    const u32 node = g.Read<u32>(e + 172);
    // Covers the three fade words +532, +536 and +540.
    for (u32 at = 532; at < 544; at += 4) g.Write<u32>(node + at, 0);
  }

  // Ends right after the tick count at +540.
  static constexpr u32 kNodeSize = 544;

  u32 command = 0, value_table = 0, child = 0;
};

TEST_F(NodeTrackCommandTest, EachModeActsOnTheElementsThatTakePart) {
  // These two take part; each element on the next line fails one condition. They stand first and
  // last in the list, so the walk has to go on past the skipped ones.
  const u32 detached = Element(0x2, 1, true, false), attached = Element(0x4, 1, true, true);
  const u32 no_node = Element(0x2, 1, false, false), other_mask = Element(0x8, 1, true, false), not_taking = Element(0x2, 0, true, false);
  const u32 list = List({detached, no_node, other_mask, not_taking, attached});
  // This is the time. Of the levels 2, 3 and 4 below, mode 2 uses the one at +100, mode 5 the one
  // at +104, and mode 3 those at +104 and +108.
  g.Write<u32>(command + 96, ValueElement(0.5f));
  g.Write<u32>(command + 100, ValueElement(2.0f));
  g.Write<u32>(command + 104, ValueElement(3.0f));
  g.Write<u32>(command + 108, ValueElement(4.0f));
  const u32 track13 = Zeroed(16), track21 = Zeroed(16);
  g.Write<u32>(track13 + 8, kT13);
  g.Write<u32>(track21 + 8, kT21);
  const std::string d = NodeOf(detached), a = NodeOf(attached);
  struct Case {
    u32 mode;
    u32 child;
    std::vector<std::string> want;
    std::string fade = "0 0 0";  // of both nodes that take part
  };
  // Mode 0 fades towards 1 and enables only the detached element; mode 1 fades towards -1 without
  // a call. Mode 3 accepts the kT13 track and mode 5 the kT21 track; given the other one, they
  // make no call. Mode 6 does nothing.
  const Case cases[] = {
      {0, 0, {fmt::format("enable {:X} 1", detached)}, "0 1 30"},
      {1, 0, {}, "0 -1 30"},
      {2, 0, {"channel B " + d + " 0 0 0 30 2 1 1", "channel B " + a + " 0 0 0 30 2 1 1"}},
      {3, track13, {fmt::format("channel B {} {:X} 2 3 30 1 3 4", d, track13), fmt::format("channel B {} {:X} 2 3 30 1 3 4", a, track13)}},
      {3, track21, {}},
      {3, 0, {}},
      {4, 0, {"channel A " + d + " AE5 0 0 0 30 1", "channel A " + a + " AE5 0 0 0 30 1"}},
      {5, track21, {fmt::format("channel A {} {:X} -1 2 3 30 3", d, track21), fmt::format("channel A {} {:X} -1 2 3 30 3", a, track21)}},
      {5, track13, {}},
      {6, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    calls.clear();
    // no_node is left out because its word +172 holds no node to clear.
    for (const u32 e : {detached, other_mask, not_taking, attached}) ClearFade(e);
    child = c.child;
    g.Write<u32>(command + 20, c.mode);
    flow::NodeTrackCommandApplyToList(g, command, list);
    EXPECT_EQ(calls, c.want);
    EXPECT_EQ(Fade(detached), c.fade);
    EXPECT_EQ(Fade(attached), c.fade);
    EXPECT_EQ(Fade(other_mask), "0 0 0");
    EXPECT_EQ(Fade(not_taking), "0 0 0");
  }
}

TEST_F(NodeTrackCommandTest, TimesBecomeSaturatedTicksAndAMissingTimeIsTheDefault) {
  const u32 e = Element(0x2, 1, true, true);
  const u32 list = List({e});
  g.Write<u32>(command + 20, 1);
  struct Case {
    u32 time;
    s32 want;
  };
  // NaN takes the lowest tick count, huge times stop at the ends of the s32 range, and the default
  // gives 0.25 * 60 = 15. Negative times are not raised to 0: -0.5 gives -30.
  const Case cases[] = {
      {ValueElement(std::numeric_limits<float>::quiet_NaN()), std::numeric_limits<s32>::min()},
      {ValueElement(1e30f), std::numeric_limits<s32>::max()},
      {ValueElement(-1e30f), std::numeric_limits<s32>::min()},
      {ValueElement(-0.5f), -30},
      {0, 15},  // no element: the default constant 0.25
      {1, 15},  // a tagged word is no element
  };
  for (const Case& c : cases) {
    ClearFade(e);
    g.Write<u32>(command + 96, c.time);
    flow::NodeTrackCommandApplyToList(g, command, list);
    EXPECT_EQ(Fade(e), fmt::format("0 -1 {}", c.want));
  }
  // No ticks: the current value at once (the default constant fading out,
  // one fading in), the target and the ticks left as they were.
  g.Write<u32>(command + 96, ValueElement(0.0f));
  for (const auto& [mode, want] : {std::pair{1u, "0.25 0 0"}, std::pair{0u, "1 0 0"}}) {
    // The zeros expected for target and ticks are the ones written here.
    ClearFade(e);
    g.Write<u32>(command + 20, mode);
    flow::NodeTrackCommandApplyToList(g, command, list);
    EXPECT_EQ(Fade(e), want) << mode;
  }
  g.Write<u32>(command + 20, 1);
  calls.clear();
  // A null list and a list whose head word is 0 both have to return before an element is read.
  flow::NodeTrackCommandApplyToList(g, command, 0);
  flow::NodeTrackCommandApplyToList(g, command, List({}));
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace corvale::guest::script::testing
