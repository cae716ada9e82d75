// Class448's node value (mode bits 5 to 7 by selector, the other bits kept,
// the floor for small values and NaN, nothing written without a node) and
// Class180's nested-list entry request (state gate, the announcement by the
// game-state flag word, no nested-list object; its lookup and request are
// least forms).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"

namespace corvale::guest::script::oplike {
namespace {

constexpr u32 kFloor = 0x820023FC, kDefault = 0x82000A0C, kNestedList = 0x824FA3C4;
constexpr u32 kAttachToOwner = 0x820AA1A8, kCheckStateGate = 0x8217ADF8, kLookupAndCall = 0x8217A898;

class NodeValueAndListEntryTest : public testing::RecordOpsTest {
 protected:
  void SetUp() override {
    RecordOpsTest::SetUp();
    LeavesEvaluateToTheirValues();
    env.PutTitle<float>(kFloor, 0.25f);
    env.PutTitle<float>(kDefault, 0.0f);
  }
};

TEST_F(NodeValueAndListEntryTest, Class448WritesTheRaisedValueAndTheModeBitsIntoTheNode) {
  std::vector<u32> attached;
  env.FakeAt(kAttachToOwner).Does([&](PPCContext& c, u8*) { attached.push_back(c.r3.u32); });
  const u32 op = env.Alloc(176), target = env.Alloc(16), node = env.Alloc(256);
  g.Write<u32>(target + 12, node);
  struct Case {
    std::string name;
    u32 selector;
    u32 number;  // owning word at +168
    float stored;
    u16 bits;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"selector 4", 4, Number(2.5f), 2.5f, 0x20}, {"selector 5", 5, Number(2.5f), 2.5f, 0x40},
      {"selector 6", 6, Number(2.5f), 2.5f, 0x80}, {"selector 0", 0, Number(2.5f), 2.5f, 0xE0},
      {"selector 7", 7, Number(2.5f), 2.5f, 0xE0}, {"below the floor", 4, Number(0.125f), 0.25f, 0x20},
      {"NaN", 4, Number(nan), 0.25f, 0x20},        {"no element", 5, op | 1, 0.25f, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attached.clear();
    g.Write<u32>(op + 12, c.selector);
    g.Write<u32>(op + 168, c.number);
    g.Write<float>(node + 196, -1.0f);
    g.Write<u16>(node + 200, 0xFFFF);
    Class448ApplyToNode(g, op, target);
    EXPECT_EQ(g.Read<float>(node + 196), c.stored);
    EXPECT_EQ(g.Read<u16>(node + 200), 0xFF1F | c.bits) << "bits 5 to 7 replaced, the others kept";
    g.Write<u16>(node + 200, 0x0000);
    Class448ApplyToNode(g, op, target);
    EXPECT_EQ(g.Read<u16>(node + 200), c.bits);
    EXPECT_EQ(attached, (std::vector<u32>{node, node}));
  }
  // Without a node nothing is written, but the element is still evaluated.
  g.Write<u32>(target + 12, 0);
  attached.clear();
  g.Write<u32>(op + 168, Number(3.0f));
  Class448ApplyToNode(g, op, target);
  EXPECT_TRUE(attached.empty());
}

class ListEntryTest : public NodeValueAndListEntryTest {
 protected:
  void SetUp() override {
    NodeValueAndListEntryTest::SetUp();
    env.FakeAt(kCheckStateGate).Does([this](PPCContext& c, u8*) { c.r3.u64 = gate; });
    // The registry's call is the announcement that can be seen: the lookup,
    // the entry's message and the request have no address and are least
    // forms (no entry found, an empty message, no request taken).
    env.FakeAt(kLookupAndCall).Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("announce {} {}", c.r3.u32, c.r5.u32));
    });
    list = env.Alloc(16);
    g.Write<u32>(kNestedList, list);
    op = env.Alloc(32);
    for (u32 b = 0; b < 32; b += 4) g.Write<u32>(op + b, 0);
    g.Write<u8>(op + 24, 1);
  }
  float Evaluate() {
    log.events.clear();
    return Class180Evaluate(g, op);
  }

  u32 list = 0, gate = 1;
};

TEST_F(ListEntryTest, TheEntryIsAnnouncedAndNotTakenInEitherMode) {
  const u32 flags = guest::core::title::kNetModeWord;
  g.Write<u32>(flags, 0);
  g.Write<u32>(op + 12, 42);
  EXPECT_EQ(Evaluate(), 0.0f) << "the default constant: no request is taken";
  EXPECT_EQ(log.events, std::vector<std::string>{"announce 2 1"});
  g.Write<u8>(op + 25, 1);
  g.Write<u32>(op + 16, Number(2.9f));
  g.Write<u32>(op + 20, Number(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(Evaluate(), 0.0f);
  EXPECT_EQ(log.events, std::vector<std::string>{"announce 2 1"});
}

TEST_F(ListEntryTest, TheGateTheFlagWordAndAMissingListDecideWhatHappens) {
  const u32 flags = guest::core::title::kNetModeWord;
  g.Write<u8>(op + 25, 1);
  g.Write<u32>(op + 16, Number(1.0f));
  g.Write<u32>(op + 20, Number(1.0f));
  gate = 0;
  g.Write<u32>(flags, 5);
  EXPECT_EQ(Evaluate(), 0.0f);
  EXPECT_TRUE(log.events.empty()) << "a closed gate announces nothing";
  gate = 1;
  for (const u32 word : {1u, 3u}) {
    SCOPED_TRACE(word);
    g.Write<u32>(flags, word);
    EXPECT_EQ(Evaluate(), 0.0f);
    EXPECT_TRUE(log.events.empty()) << "requested, not announced";
  }
  g.Write<u32>(flags, 5);
  EXPECT_EQ(Evaluate(), 0.0f);
  EXPECT_EQ(log.events, std::vector<std::string>{"announce 2 1"});
  g.Write<u32>(kNestedList, 0);
  EXPECT_EQ(Evaluate(), 0.0f);
  EXPECT_TRUE(log.events.empty()) << "no nested-list object: nothing announced";
}

}  // namespace
}  // namespace corvale::guest::script::oplike
