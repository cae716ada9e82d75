// Class448's node value (mode bits 5 to 7 by selector, the other bits kept,
// the floor for small values and NaN, nothing written without a node) and
// Class180's nested-list entry request (the entry by key or by indices, its
// key-pair message as broadcast, the request taken; the state gate, the
// game-state flag word and no world object).
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_state.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {
namespace {

constexpr u32 kFloor = 0x820023FC, kDefault = 0x82000A0C;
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

// Class180 over a world object whose nested list holds, in element 2, an
// entry 1 with the key pair (0x4B45, 0x5921) and its second key pair.
class ListEntryTest : public NodeValueAndListEntryTest {
 protected:
  void SetUp() override {
    NodeValueAndListEntryTest::SetUp();
    env.FakeAt(kCheckStateGate).Does([this](PPCContext& c, u8*) { c.r3.u64 = gate; });
    // The broadcast: its channel and flag, and the message as it is then.
    env.FakeAt(kLookupAndCall).Does([this](PPCContext& c, u8*) {
      std::string line = fmt::format("announce {} {}", c.r3.u32, c.r5.u32);
      for (u32 at = 0; at < 20; at += 4) line += fmt::format(" {:X}", g.Read<u32>(c.r4.u32 + at));
      log.events.push_back(line + fmt::format(" {}", g.Read<u8>(c.r4.u32 + 20)));
    });
    service = Zeroed(sizeof(app_services::ThreadedService));
    env.FakeAt(AddressOf(guest::script::routine::ThreadedServiceInstance)).Returns(service);
    list = Zeroed(sizeof(SessionState));
    entry = Zeroed(32);
    for (u32 at = 8; at < 24; at += 4) g.Write<u32>(entry + at, 0xE0 + at);
    g.Write<u32>(entry + 8, 0x4B45);
    g.Write<u32>(entry + 12, 0x5921);
    const u32 other = Zeroed(32), element = Zeroed(64);
    g.Write<u32>(element + 48, script::testing::CountedWords(env, g, {other, entry}));
    g.Write<u32>(list + offsetof(SessionState, elements), script::testing::CountedWords(env, g, {0, 0, element}));
    At().pair_count = 1;  // a request is pending: a taken one is deferred
    At().deferred_outer = -1;
    At().deferred_inner = -1;
    g.Write<u32>(guest::core::title::kGlobalStateObject, list);
    key = Zeroed(8);
    op = Zeroed(32);
    g.Write<u32>(op + 12, key);
    g.Write<u8>(op + 24, 1);
    g.Write<u32>(guest::core::title::kNetModeWord, 0);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  SessionState& At() { return g.At(Ptr<SessionState>(list)); }
  float Evaluate() {
    log.events.clear();
    return Class180Evaluate(g, op);
  }
  // The announcement of a message with these keys.
  static std::string Announced(u32 k0, u32 k1, u32 k2, u32 k3) {
    return fmt::format("announce 2 1 {:X} {:X} {:X} {:X} {:X} 0", guest::script::title::kKeyPairMessage, k0, k1, k2, k3);
  }

  u32 list = 0, entry = 0, key = 0, op = 0, service = 0, gate = 1;
};

// The entry the key names is announced with its keys before it is
// requested; the request is taken (deferred behind the pending one).
TEST_F(ListEntryTest, AnEntryFoundByItsKeyIsAnnouncedWithItsKeysAndRequested) {
  g.Write<u32>(key, 0x4B45);
  g.Write<u32>(key + 4, 0x5921);
  EXPECT_EQ(Evaluate(), 1.0f) << "the success constant";
  EXPECT_EQ(log.events, std::vector<std::string>{Announced(0x4B45, 0x5921, 0xF0, 0xF4)});
  EXPECT_EQ(At().deferred_outer, 2);
  EXPECT_EQ(At().deferred_inner, 1);
  EXPECT_NE(At().flags & 0x20, 0u) << "the op's flag byte";

  // A key no entry knows: an empty message, and no entry to request.
  At().deferred_outer = -1;
  g.Write<u32>(key + 4, 0x5922);
  EXPECT_EQ(Evaluate(), 0.0f);
  EXPECT_EQ(log.events, std::vector<std::string>{Announced(0, 0, 0, 0)});
  EXPECT_EQ(At().deferred_outer, -1);
}

TEST_F(ListEntryTest, TheIndicesOfTheElementsNameTheEntry) {
  g.Write<u8>(op + 25, 1);
  struct Case {
    float i, j;
    bool found;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{2.9f, 1.0f, true}, Case{1.0f, 2.0f, false}, Case{nan, 1.0f, false}, Case{-1.0f, 1.0f, false}}) {
    SCOPED_TRACE(::testing::Message() << c.i << " " << c.j);
    At().deferred_outer = -1;
    g.Write<u32>(op + 16, Number(c.i));
    g.Write<u32>(op + 20, Number(c.j));
    EXPECT_EQ(Evaluate(), c.found ? 1.0f : 0.0f);
    EXPECT_EQ(log.events, std::vector<std::string>{c.found ? Announced(0x4B45, 0x5921, 0xF0, 0xF4) : Announced(0, 0, 0, 0)});
    EXPECT_EQ(At().deferred_outer, c.found ? 2 : -1);
  }
}

TEST_F(ListEntryTest, TheGateTheFlagWordAndAMissingListDecideWhatHappens) {
  const u32 flags = guest::core::title::kNetModeWord;
  g.Write<u8>(op + 25, 1);
  g.Write<u32>(op + 16, Number(2.0f));
  g.Write<u32>(op + 20, Number(1.0f));
  gate = 0;
  g.Write<u32>(flags, 5);
  EXPECT_EQ(Evaluate(), 0.0f);
  EXPECT_TRUE(log.events.empty()) << "a closed gate announces nothing";
  EXPECT_EQ(At().deferred_outer, -1) << "nor requests";
  gate = 1;
  for (const u32 word : {1u, 3u}) {
    SCOPED_TRACE(word);
    At().deferred_outer = -1;
    g.Write<u32>(flags, word);
    EXPECT_EQ(Evaluate(), 1.0f);
    EXPECT_TRUE(log.events.empty()) << "requested, not announced";
    EXPECT_EQ(At().deferred_outer, 2);
  }
  g.Write<u32>(flags, 5);
  EXPECT_EQ(Evaluate(), 1.0f);
  EXPECT_EQ(log.events, std::vector<std::string>{Announced(0x4B45, 0x5921, 0xF0, 0xF4)});
  // Without a world object nothing is found or taken; the announcement of
  // the missing entry still goes out, empty.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  g.Write<u8>(op + 25, 0);
  g.Write<u32>(key, 0x4B45);
  g.Write<u32>(key + 4, 0x5921);
  EXPECT_EQ(Evaluate(), 0.0f);
  EXPECT_EQ(log.events, std::vector<std::string>{Announced(0, 0, 0, 0)});
}

}  // namespace
}  // namespace corvale::guest::script::oplike
