/*
 * Builds touch lists by hand in guest memory, runs the guest routines on them and reads the result
 * back out of the same memory. The fixture writes an owner whose list header holds the first
 * node's address and a count, while fakes stand in for freeing and member lookup. The tests then
 * cover finding, purging, freeing, choosing a resting contact and forgetting an object. A last
 * test runs the owner's own steps, where the shared call log proves the order of effects.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "guest/world/tests/contact_solving_fixture.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::testing {
namespace {

using N = TouchNode;
using T = TouchOwnerLayout;
using guest::testing::FakeFunction;

// Both the free fake and the slot 42 fake append here, so one vector shows their order relative to
// each other. It outlives each test's fixture, which is why SetUp clears it.
std::vector<std::string> g_sequence;

// A touch owner with up vector +y and a slope limit of 45 (test angles are
// degrees, the resting angle limit 90: the least accepted angle is 45). A
// node's member reference names its member object directly.
class TouchListTest : public ContactSolvingTest {
 protected:
  void SetUp() override {
    ContactSolvingTest::SetUp();
    g_sequence.clear();
    owner = ObjectWithTable(2112, 64);
    PutVec(owner + offsetof(T, up), {0, 1, 0, 0});
    g.Write<float>(owner + offsetof(T, slope_limit), 45.0f);
    list = owner + offsetof(T, list);
    free_ = &env.FakeAt(address::kObjectFree, "ObjectFree").Does([](PPCContext& c, u8*) {
      g_sequence.push_back("free " + std::to_string(c.r3.u32));
    });
    // The fake returns the first word of the reference it is given, so a node's member word can
    // simply hold the member's address.
    env.FakeAt(AddressOf(guest::world::routine::ObjectHandleFindMember), "FindMember").Does([](PPCContext& c, u8* base) {
      Guest guest(c, base);
      c.r3.u64 = guest.Read<u32>(c.r3.u32);
    });
  }

  struct NodeSetup {
    // The defaults describe a node that lies flat against the up vector and has both state bits,
    // so a test states only what should disqualify it.
    V4 normal = {0, 1, 0, 0};
    u8 state = N::kPresent | N::kTouched;
    bool no_rest = false;
    bool carries = false;
    u32 object = 0x0B1E0000;
  };
  // The list of the nodes, linked in order and counted.
  std::vector<u32> MakeList(const std::vector<NodeSetup>& setups) {
    // Every value is derived from the index, so a field taken from the wrong node or offset shows
    // up: node 1 holds 101, 201, 301 and 401. Calling this again overwrites the header and leaves
    // the earlier nodes where they are, without a free.
    std::vector<u32> nodes;
    for (u32 i = 0; i < setups.size(); ++i) {
      const NodeSetup& s = setups[i];
      const u32 node = env.Alloc(64);
      PutVec(node + offsetof(N, point), {static_cast<float>(i), 0, 0, 0});
      PutVec(node + offsetof(N, normal), s.normal);
      g.Write<u32>(node + offsetof(N, pair_a), 100 + i);
      g.Write<u32>(node + offsetof(N, pair_a) + 4, 200 + i);
      if (s.no_rest) {
        // Only a no-rest node gets a member object, with bit 0x1 set in its word at +52. The other
        // nodes' member word is left unwritten.
        const u32 member = env.Alloc(64);
        g.Write<u32>(member + 52, 0x1);
        g.Write<u32>(node + offsetof(N, member), member);
      }
      g.Write<u32>(node + offsetof(N, member) + 4, 300 + i);
      g.Write<u32>(node + offsetof(N, object), s.object);
      g.Write<u32>(node + offsetof(N, extra), 400 + i);
      g.Write<u8>(node + offsetof(N, state), s.state);
      g.Write<u8>(node + offsetof(N, carries), s.carries ? 1 : 0);
      // A node is linked when its successor is made, so the last node's next is never written. The
      // end of the list therefore depends on Alloc giving zeroed memory.
      if (!nodes.empty()) g.Write<u32>(nodes.back() + offsetof(N, next), node);
      nodes.push_back(node);
    }
    g.Write<u32>(list, nodes.empty() ? 0 : nodes[0]);
    g.Write<u32>(list + 4, static_cast<u32>(nodes.size()));
    return nodes;
  }
  std::vector<u32> Chain() {
    std::vector<u32> out;
    // The limit of 64 nodes lets the walk end even if a routine leaves a cycle behind.
    for (u32 n = g.Read<u32>(list); n != 0 && out.size() < 64; n = g.Read<u32>(n + offsetof(N, next))) out.push_back(n);
    return out;
  }
  // The record covers the whole test and is not reset between calls, so a test that frees twice
  // must compare by index or by difference.
  std::vector<u32> Freed() {
    std::vector<u32> out;
    for (const auto& c : free_->calls()) out.push_back(static_cast<u32>(c.r[0]));
    return out;
  }
  u16 Flags() { return g.Read<u16>(owner + offsetof(T, flags)); }

  u32 owner = 0, list = 0;
  FakeFunction* free_ = nullptr;
};

// A unit normal at `tilt` degrees from the up vector.
V4 Tilted(double tilt) {
  // The y part is the dot product with the up vector: 30 degrees gives about 0.87 and 60 gives
  // 0.5, on either side of the 0.71 that belongs to 45.
  const double r = tilt * 3.14159265358979323846 / 180.0;
  return {static_cast<float>(std::sin(r)), static_cast<float>(std::cos(r)), 0, 0};
}

TEST_F(TouchListTest, FindNeedsIdentityAndANearNormal) {
  // Two nodes of one identity with different normals.
  const auto nodes = MakeList({{.normal = {0, 1, 0, 0}}, {.normal = {1, 0, 0, 0}}});
  // The second node takes over the first one's keys (it had 101, 201 and 301) and already shares
  // its object, so only the normal can tell the two apart.
  g.Write<u32>(nodes[1] + offsetof(N, pair_a), 100);
  g.Write<u32>(nodes[1] + offsetof(N, pair_a) + 4, 200);
  g.Write<u32>(nodes[1] + offsetof(N, member) + 4, 300);
  struct Case {
    const char* name;
    u32 object, a0, a1, m0, m1;
    V4 normal;
    std::optional<u32> found;
  };
  const u32 object = 0x0B1E0000;
  // The first node's normal is (0, 1, 0), so a probe of (0, t, 0) has a dot product of exactly t.
  // A dot equal to the tolerance is refused and the next larger float accepted, so the comparison
  // is strict. With (0, -1, 0) the dots are -1 and 0, and the routine returns 0 instead of the
  // nearest node.
  const Case cases[] = {
      {"match", object, 100, 200, 0, 300, {0, 1, 0, 0}, nodes[0]},
      {"normal test passes the first over", object, 100, 200, 0, 300, {1, 0, 0, 0}, nodes[1]},
      {"dot equal to the tolerance", object, 100, 200, 0, 300, {0, kNormalTolerance, 0, 0}, std::nullopt},
      {"dot just past the tolerance", object, 100, 200, 0, 300, {0, std::nextafter(kNormalTolerance, 1.0f), 0, 0},
       nodes[0]},
      {"identity right, normal wrong, nothing else", object, 100, 200, 0, 300, {0, -1, 0, 0}, std::nullopt},
      {"other object", object + 1, 100, 200, 0, 300, {0, 1, 0, 0}, std::nullopt},
      {"pair A", object, 100, 999, 0, 300, {0, 1, 0, 0}, std::nullopt},
      {"member key", object, 100, 200, 0, 999, {0, 1, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::TouchListFind), list, c.object, Words({c.a0, c.a1}), Words({c.m0, c.m1}), Vec(c.normal)),
              c.found.value_or(0));
  }
}

TEST_F(TouchListTest, PurgeKeepsNodesPresentAndTouched) {
  struct Case {
    const char* name;
    std::vector<u8> states;
    std::vector<u32> kept;
  };
  // Only state 3 survives. The mixed case drops three neighbours in a row, so the link of node 0
  // must jump to node 4; a dead first node means that the header word itself must move.
  const Case cases[] = {
      {"mixed", {3, 1, 2, 0, 3}, {0, 4}},
      {"first dead", {1, 3, 3}, {1, 2}},
      {"all dead", {0, 2}, {}},
      {"all alive", {3, 3}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NodeSetup> setups;
    for (const u8 s : c.states) setups.push_back({.state = s});
    const auto nodes = MakeList(setups);
    // Recorded frees add up over the cases, so only the difference belongs to this one.
    const size_t freed_before = free_->calls().size();
    env.Call(AddressOf(guest::world::routine::TouchListPurge), list);
    std::vector<u32> kept;
    for (const u32 k : c.kept) kept.push_back(nodes[k]);
    EXPECT_EQ(Chain(), kept);
    EXPECT_EQ(g.Read<u32>(list + 4), kept.size());
    EXPECT_EQ(free_->calls().size() - freed_before, nodes.size() - kept.size());
  }
}

TEST_F(TouchListTest, CyclicListsEndWithoutADoubleFree) {
  auto cycle = [&](u8 state) {
    const auto nodes = MakeList({{.state = state}, {.state = state}});
    g.Write<u32>(nodes[1] + offsetof(N, next), nodes[0]);
    // The count claims five nodes where two exist. A walk bounded by the count alone would come
    // back to the first node on its third step and free it again.
    g.Write<u32>(list + 4, 5);
    return nodes;
  };
  auto nodes = cycle(0);
  env.Call(AddressOf(guest::world::routine::TouchListPurge), list);
  EXPECT_EQ(Freed(), (std::vector<u32>{nodes[0], nodes[1]}));

  nodes = cycle(3);
  env.Call(AddressOf(guest::world::routine::FreeNodeChain), list, 1u);
  // Two of the four frees come from the purge above, so entries 2 and 3 are those of this call.
  EXPECT_EQ(Freed().size(), 4u);
  EXPECT_EQ(Freed()[2], nodes[0]);
  EXPECT_EQ(Freed()[3], nodes[1]);
  EXPECT_EQ(g.Read<u32>(list), 0u);
  EXPECT_EQ(g.Read<u32>(list + 4), 0u);
}

TEST_F(TouchListTest, FreeNodeChainFreesOnlyWhenAsked) {
  auto nodes = MakeList({{}, {}, {}});
  // The last argument decides whether the nodes are freed. With 0 the header is still emptied, so
  // the nodes are merely detached; with 1 they are freed in list order.
  env.Call(AddressOf(guest::world::routine::FreeNodeChain), list, 0u);
  EXPECT_TRUE(Freed().empty());
  EXPECT_EQ(g.Read<u32>(list), 0u);
  EXPECT_EQ(g.Read<u32>(list + 4), 0u);
  nodes = MakeList({{}, {}, {}});
  env.Call(AddressOf(guest::world::routine::FreeNodeChain), list, 1u);
  EXPECT_EQ(Freed(), nodes);
  EXPECT_EQ(g.Read<u32>(list), 0u);
}

TEST_F(TouchListTest, RestingContactSelection) {
  const V4 flat = Tilted(0), gentle = Tilted(30), steep = Tilted(60);
  struct Case {
    const char* name;
    std::vector<NodeSetup> nodes;
    u16 flags;
    int chosen;  // node index, -1 none
  };
  const Case cases[] = {
      {"the flattest wins", {{.normal = gentle}, {.normal = flat}}, T::kResting, 1},
      {"first of equal candidates", {{.normal = gentle}, {.normal = gentle}}, T::kResting, 0},
      {"steep before a valid one", {{.normal = steep}, {.normal = gentle}}, T::kResting, 1},
      {"steep after a valid one", {{.normal = gentle}, {.normal = steep}}, T::kResting, 0},
      {"only steep", {{.normal = steep}}, T::kNoCarrier, -1},
      {"no-rest member is ignored", {{.normal = flat, .no_rest = true}}, 0, -1},
      {"no-rest member that carries", {{.normal = flat, .no_rest = true, .carries = true}}, T::kResting, 0},
      {"not touched this step", {{.normal = flat, .state = N::kPresent}}, 0, -1},
      {"no longer present", {{.normal = flat, .state = N::kTouched}}, 0, -1},
      {"empty list", {}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NodeSetup> setups = c.nodes;
    // Nodes share one object by default; separate ones let the check on the copied object tell
    // which node was chosen.
    for (u32 i = 0; i < setups.size(); ++i) setups[i].object = 0x0B1E0000 + i;
    MakeList(setups);
    // The two low bits start set and must be worked out anew, while the high byte must survive. A
    // list with nothing to consider thus goes from 0xFF03 to 0xFF00.
    g.Write<u16>(owner + offsetof(T, flags), 0xFF03);
    // The pattern fills the whole resting copy, so a field the routine fails to write cannot pass
    // by chance.
    for (u32 off = offsetof(T, rest_point); off < offsetof(T, rest_extra) + 4; off += 4) g.Write<u32>(owner + off, 0xC0C0C0C0);
    env.Call(AddressOf(guest::world::routine::SelectRestingContact), owner);
    EXPECT_EQ(Flags(), 0xFF00 | c.flags);
    if (c.chosen < 0) {
      EXPECT_EQ(g.Read<u32>(owner + offsetof(T, rest_object)), 0xC0C0C0C0u);  // the old copy stays
      continue;
    }
    const u32 i = static_cast<u32>(c.chosen);
    EXPECT_EQ(ReadVec(owner + offsetof(T, rest_point)), (V4{static_cast<float>(i), 0, 0, 0}));
    EXPECT_EQ(ReadVec(owner + offsetof(T, rest_normal)), setups[i].normal);
    EXPECT_EQ(g.Read<u32>(owner + offsetof(T, rest_pair_a)), 100 + i);
    EXPECT_EQ(g.Read<u32>(owner + offsetof(T, rest_pair_a) + 4), 200 + i);
    EXPECT_EQ(g.Read<u32>(owner + offsetof(T, rest_member) + 4), 300 + i);
    EXPECT_EQ(g.Read<u32>(owner + offsetof(T, rest_object)), 0x0B1E0000 + i);
    EXPECT_EQ(g.Read<u32>(owner + offsetof(T, rest_extra)), 400 + i);
  }
}

TEST_F(TouchListTest, ForgetObject) {
  constexpr u32 kA = 0xA0, kB = 0xB0;
  struct Case {
    const char* name;
    u32 forget, resting;
    u16 flags_after;
    u32 resting_after;
    std::vector<u8> states_after;  // empty: the list was freed
  };
  // Forgetting clears bit 0x1 of each matching node and leaves it in the list: with A, B, A,
  // forgetting A turns 3, 3, 3 into 2, 3, 2. The resting contact is compared on its own, so it is
  // dropped even when no node has that object.
  const Case cases[] = {
      {"object of the resting contact", kA, kA, 0x0002, 0, {0x2, 0x3, 0x2}},
      {"another object", kB, kA, 0x0003, kA, {0x3, 0x2, 0x3}},
      {"resting object without a node", 0xC0, 0xC0, 0x0002, 0, {0x3, 0x3, 0x3}},
      {"null object frees the list", 0, kA, 0x0002, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto nodes = MakeList({{.object = kA}, {.object = kB}, {.object = kA}});
    g.Write<u32>(owner + offsetof(T, rest_object), c.resting);
    g.Write<u16>(owner + offsetof(T, flags), 0x0003);
    env.Call(AddressOf(guest::world::routine::TouchOwnerForgetObject), owner, c.forget);
    EXPECT_EQ(Flags(), c.flags_after);
    EXPECT_EQ(g.Read<u32>(owner + offsetof(T, rest_object)), c.resting_after);
    if (c.states_after.empty()) {
      EXPECT_EQ(g.Read<u32>(list), 0u);
      continue;
    }
    for (u32 i = 0; i < nodes.size(); ++i) EXPECT_EQ(g.Read<u8>(nodes[i] + offsetof(N, state)), c.states_after[i]) << i;
  }
}

// The base class's steps that run first are least forms (nothing done); the
// purge, the touched bits and the freeing are the owner's own.
TEST_F(TouchListTest, EndStepClearAndResetCallInOrder) {
  auto nodes = MakeList({{.state = 3}, {.state = 1}, {.state = 3}});
  env.Call(AddressOf(guest::world::routine::TouchOwnerEndStep), owner);
  EXPECT_EQ(g_sequence, (std::vector<std::string>{"free " + std::to_string(nodes[1])}));
  EXPECT_EQ(Chain(), (std::vector<u32>{nodes[0], nodes[2]}));
  // The survivors lose their touched bit only after the purge has read it. In the other order no
  // node would still count as touched, and the purge would free them all.
  EXPECT_EQ(g.Read<u8>(nodes[0] + offsetof(N, state)), N::kPresent);
  EXPECT_EQ(g.Read<u8>(nodes[2] + offsetof(N, state)), N::kPresent);

  g_sequence.clear();
  nodes = MakeList({{}, {}});
  env.Call(AddressOf(guest::world::routine::TouchOwnerClearTouches), owner);
  EXPECT_EQ(g_sequence, (std::vector<std::string>{"free " + std::to_string(nodes[0]), "free " + std::to_string(nodes[1])}));
  EXPECT_EQ(g.Read<u32>(list), 0u);
  EXPECT_EQ(g.Read<u32>(list + 4), 0u);

  g_sequence.clear();
  nodes = MakeList({{}});
  FakeFunction& slot42 = env.AddFake("slot 42").Does([](PPCContext&, u8*) { g_sequence.push_back("slot 42"); });
  // The entry goes into the owner's function table, so the reset reaches the fake through its
  // virtual call. The log must show that call before the node is freed.
  SetSlot(owner, 42, slot42.address());
  g.Write<u16>(owner + offsetof(T, flags), 0x0003);
  g.Write<float>(owner + offsetof(T, reset_value), 5.0f);
  env.Call(AddressOf(guest::world::routine::TouchOwnerReset), owner, 2u, 3u, 4u, 5u, 6u);
  EXPECT_EQ(g_sequence, (std::vector<std::string>{"slot 42", "free " + std::to_string(nodes[0])}));
  const auto& args = slot42.calls()[0].r;
  // The caller's 2 and 3 are replaced by 0 and 1, while 4, 5 and 6 stay in the same argument
  // positions and a 0 is added as the seventh.
  EXPECT_EQ((std::vector<u64>{args[0], args[1], args[2], args[3], args[4], args[5], args[6]}),
            (std::vector<u64>{owner, 0, 1, 4, 5, 6, 0}));
  EXPECT_EQ(Flags(), 0);
  EXPECT_EQ(g.Read<float>(owner + offsetof(T, reset_value)), 0.0f);
  EXPECT_EQ(g.Read<u32>(list + 4), 0u);
}

}  // namespace
}  // namespace corvale::guest::world::testing
