// The value-forwarding node's step (a refused base step, the value reference
// with and without bit 0, an inactive target, an active node) and the
// Class155 activation op (the state gate, every Class155 element under the
// world and its two further roots, one referenced element).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/focus_host_fixture.h"
#include "guest/script/ui/focus_nodes.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
namespace title = guest::core::title;
using Log = std::vector<std::string>;

// Checks two ui routines by the calls they make, comparing journals of faked calls with exact
// lists. ValueForwardTest builds a node with a value reference and a target and covers one update:
// base step, row selection, activation poll, target update, and the jump and step handlers when
// the node itself is active. Virtual updates go to log and the other routines to neighbours, so
// order is checked within each list, not between the two. Class155OpTest uses a faked kind test
// and state gate to decide which elements the activation op may switch.
class ValueForwardTest : public testing::FocusHostTest {
 protected:
  void SetUp() override {
    FocusHostTest::SetUp();
    // Prints the float at +8 of the third argument, which is where the forwarded value arrives.
    slot22->Does([this](PPCContext& c, u8*) {
      Note(fmt::format("update{} {} {}", Name(c.r3.u32), c.r4.u32, g.Read<float>(c.r5.u32 + 8)));
    });
    // The base step answers `base`; the list element's activation poll and
    // its jump and step handlers are journalled.
    env.FakeAt(AddressOf(model::routine::MarkAndVisitSubtree), "base step").Does([this](PPCContext& c, u8*) {
      neighbours.push_back(fmt::format("step{} {} {} {}", Name(c.r3.u32), c.r4.u32, c.r5.u32, c.r6.u32));
      c.r3.u64 = base ? 1 : 0;
    });
    NeighbourAt(AddressOf(ui::routine::ListElementPollActivateInput), "poll", 1);
    NeighbourAt(AddressOf(ui::routine::ListElementHandleJumpInput), "jump", 1);
    NeighbourAt(AddressOf(ui::routine::ListElementHandleStepInput), "rows", 1);
    // 0x35 is 0x15 with bit 0x20 added; that bit is the whole difference between the active and
    // inactive rows.
    node = Item("node", 0x15);
    target = Item("target", 0x35);
    reference = env.Alloc(64);
    g.Write<s32>(reference + 20, -7);
    g.Write<u32>(node + 324, reference);
    g.Write<u32>(node + 332, target);
    // The row selection, at its address, wraps the row it is given to 3.
    env.FakeAt(AddressOf(ui::routine::ListElementSelectRow), "select").Does([this](PPCContext& c, u8*) {
      // The stored row changes from -7 to 3 here, so "update target 9 3" shows that the value is
      // read after the selection, while "select node -7" shows what was passed in.
      neighbours.push_back(fmt::format("select{} {}", Name(c.r3.u32), c.r4.s32));
      g.Write<s32>(reference + 20, 3);
    });
  }
  bool base = true;
  u32 node = 0, target = 0, reference = 0;
};

TEST_F(ValueForwardTest, TheValueGoesToAnActiveTargetAfterTheBaseStep) {
  struct Case {
    const char* name;
    bool base;
    u32 reference_bits, target_flags, node_flags;
    bool answer;
    Log log;
    Log neighbours;
  };
  // The base step gets (node, arg, x, y) with bit 0 of y set.
  for (const Case& k : {Case{"forwarded", true, 0, 0x35, 0x15, true, {"update target 9 3"}, {"step node 9 0 1", "select node -7", "poll node"}},
                        Case{"a reference with bit 0", true, 1, 0x35, 0x15, true, {"update target 9 0"}, {"step node 9 0 1", "poll node"}},
                        Case{"an inactive target", true, 0, 0x15, 0x15, true, {}, {"step node 9 0 1", "select node -7", "poll node"}},
                        Case{"an active node", true, 0, 0x15, 0x35, true, {},
                             {"step node 9 0 1", "select node -7", "poll node", "jump node", "rows node"}},
                        Case{"the base step refuses", false, 0, 0x35, 0x35, false, {}, {"step node 9 0 1"}}}) {
    SCOPED_TRACE(k.name);
    base = k.base;
    // With bit 0 set the reference is not followed: no row is selected and the target gets 0.
    g.Write<u32>(node + 324, reference | k.reference_bits);
    g.Write<u32>(target + 24, k.target_flags);
    g.Write<u32>(node + 24, k.node_flags);
    // Restored for each row because the select fake leaves 3 here.
    g.Write<s32>(reference + 20, -7);
    log.clear();
    neighbours.clear();
    EXPECT_EQ(ui::ValueForwardNodeUpdate(g, node, 9, 0, 0), k.answer);
    EXPECT_EQ(log, k.log);
    EXPECT_EQ(neighbours, k.neighbours);
  }
  g.Write<u32>(node + 332, 0);
  log.clear();
  // The last row cleared base, and a refused base step would end the update before the missing
  // target matters.
  base = true;
  EXPECT_TRUE(ui::ValueForwardNodeUpdate(g, node, 9, 0, 0));
  EXPECT_TRUE(log.empty()) << "no target";
}

// Steers the op through two members: only objects in class155 pass the kind test, and gate is the
// answer of the state check.
class Class155OpTest : public testing::FocusHostTest {
 protected:
  static constexpr u32 kClass155Type = 0x1550;
  void SetUp() override {
    FocusHostTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::CheckStateGate)).Does([this](PPCContext& c, u8*) { c.r3.u64 = gate ? 1 : 0; });
    env.FakeAt(AddressOf(guest::script::routine::Class155GetType)).Returns(kClass155Type);
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 == kClass155Type && class155.count(c.r3.u32) != 0 ? 1 : 0;
    });
    JournalAt(AddressOf(guest::script::routine::SetActiveFlag), "active", 2);
    op = env.Alloc(64);
    // This byte is the flag handed to SetActiveFlag: 1 here, 0 in the single-element test.
    g.Write<u8>(op + 40, 1);
    env.PutTitle<float>(title::kFloatOne, 1.0f);
  }
  u32 Object155(const std::string& name, bool is155, const std::vector<u32>& children = {}) {
    const u32 o = env.Alloc(128);
    names.emplace_back(o, name);
    if (is155) class155.insert(o);
    // The child array hangs at +96; an object without children keeps that word as allocated.
    if (!children.empty()) g.Write<u32>(o + 96, Counted(children));
    return o;
  }
  float Execute() { return ui::Class155ActiveOpExecute(g, op); }
  bool gate = true;
  std::set<u32> class155;
  u32 op = 0;
};

TEST_F(Class155OpTest, ModeOneSwitchesEveryClass155ElementUnderTheWorldAndItsRoots) {
  g.Write<u32>(op + 36, 1);
  env.PutTitle<u32>(title::kGlobalStateObject, 0u);
  EXPECT_EQ(Execute(), 0.0f) << "no world";
  EXPECT_TRUE(log.empty());
  const u32 deep = Object155("deep", true);
  // mid is not a Class155, yet its children are still visited, and the 0 entry in its array is
  // skipped.
  const u32 mid = Object155("mid", false, {deep, 0});
  const u32 near = Object155("near", true);
  const u32 world = Object155("world", true, {mid, near});
  const u32 root_b = Object155("root b", false, {Object155("under b", true)});
  // root b is reached through this word of the world, not through the child array. It is no
  // Class155 itself, so only its child is switched.
  g.Write<u32>(world + 396, root_b);
  env.PutTitle<u32>(title::kGlobalStateObject, world);
  EXPECT_EQ(Execute(), 1.0f);
  EXPECT_EQ(log, (Log{"active deep 1", "active near 1", "active under b 1"})) << "depth first, the world itself left out";
  gate = false;
  log.clear();
  EXPECT_EQ(Execute(), 0.0f);
  EXPECT_TRUE(log.empty()) << "the state gate holds the op back";
}

TEST_F(Class155OpTest, OtherModesSwitchTheOneReferencedElement) {
  g.Write<u32>(op + 36, 0);
  g.Write<u8>(op + 40, 0);
  u32 answer = 0;
  const u32 element = env.Alloc(64), table = env.Alloc(4 * 16);
  g.Write<u32>(element, table);
  // The fake reads the local answer at call time, so the same element first finds nothing and then
  // the object.
  g.Write<u32>(table + 4 * 13, env.AddFake("get").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r5.u32, kClass155Type);
    c.r3.u64 = answer;
  }).address());
  // The reference sits inside the op at +12 and its word +8 holds the element, which makes op +
  // 20.
  g.Write<u32>(op + 12 + 8, element);
  EXPECT_EQ(Execute(), 0.0f) << "nothing found";
  answer = Object155("one", true);
  EXPECT_EQ(Execute(), 1.0f);
  EXPECT_EQ(log, Log{"active one 0"});
}

}  // namespace
}  // namespace corvale::guest::script
