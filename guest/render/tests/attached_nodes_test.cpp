// The ring of enabled attached nodes: enabling and disabling objects, and the
// per-tick walk that disables the objects whose node went inactive, with
// fakes for the node's virtuals and the spatial-node setters.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kHead = 0x8244DE98;
constexpr u32 kEnable = 0x820D8420, kUpdate = 0x820D85A0;

class AttachedNodesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    g.Write<u32>(kHead, 0);
    env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetOwner)).Does([this](PPCContext& c, u8*) {
      journal.push_back("owner " + Name(c.r3.u32) + " " + std::to_string(c.r4.u32));
    });
    env.FakeAt(AddressOf(guest::render::routine::SpatialNodeMarkMoved)).Does([this](PPCContext& c, u8*) {
      journal.push_back("moved " + Name(c.r3.u32));
    });
    auto& flags = env.AddFake("flags").Does([this](PPCContext& c, u8*) {
      journal.push_back("flags " + Name(c.r3.u32) + " " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
    });
    auto& advance = env.AddFake("advance").Does([this](PPCContext& c, u8*) {
      const u32 node = c.r3.u32;
      steps.push_back(c.r4.u32);
      if (auto it = on_advance.find(node); it != on_advance.end()) it->second();
      g.Write<float>(node + 532, activity.count(node) ? activity[node] : 1.0f);
    });
    vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * 13, flags.address());
    g.Write<u32>(vtable + 4 * 30, advance.address());
  }

  // An object with a node (named by its index) and owner word 100 + index.
  u32 Object() {
    const u32 object = env.Alloc(196), node = env.Alloc(544);
    g.Write<u32>(node, vtable);
    g.Write<u32>(object + 168, 100 + static_cast<u32>(objects.size()));
    g.Write<u32>(object + 172, node);
    names[node] = std::to_string(objects.size());
    objects.push_back(object);
    return object;
  }
  u32 Node(u32 object) { return g.Read<u32>(object + 172); }
  std::string Name(u32 node) { return names.count(node) ? names[node] : "?"; }
  void Enable(u32 object, u8 on) { env.Call(kEnable, object, on); }
  // The ring from the head by its next links.
  std::vector<u32> Ring() {
    std::vector<u32> ring;
    const u32 head = g.Read<u32>(kHead);
    for (u32 at = head; at != 0 && ring.size() < 5000;) {
      ring.push_back(at);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(at + 180) + 176), at) << "previous link of the next member";
      at = g.Read<u32>(at + 180);
      if (at == head) break;
    }
    return ring;
  }

  u32 vtable = 0;
  std::vector<u32> objects;
  std::map<u32, std::string> names;
  std::map<u32, float> activity;
  std::map<u32, std::function<void()>> on_advance;
  std::vector<std::string> journal;
  std::vector<u32> steps;
};

TEST_F(AttachedNodesTest, EnablingJoinsTheRingOnceAndDisablingLeavesIt) {
  const u32 a = Object(), b = Object(), c = Object();
  Enable(a, 1);
  Enable(a, 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"owner 0 100", "flags 0 3 0"})) << "enabling twice links once";
  Enable(b, 2);
  Enable(c, 1);
  EXPECT_EQ(Ring(), (std::vector<u32>{a, b, c}));
  EXPECT_EQ(g.Read<u8>(b + 192), 2u);
  journal.clear();
  Enable(a, 0);
  EXPECT_EQ(journal, (std::vector<std::string>{"flags 0 0 3", "moved 0"}));
  EXPECT_EQ(Ring(), (std::vector<u32>{b, c})) << "the head's next member becomes the head";
  EXPECT_EQ(g.Read<u32>(a + 176), 0u);
  EXPECT_EQ(g.Read<u32>(a + 180), 0u);
  journal.clear();
  Enable(a, 0);
  EXPECT_TRUE(journal.empty()) << "disabling an unlinked object only stores the byte";
  // Without a node only the byte changes.
  const u32 bare = env.Alloc(196);
  Enable(bare, 1);
  EXPECT_EQ(g.Read<u8>(bare + 192), 1u);
  EXPECT_EQ(Ring(), (std::vector<u32>{b, c}));
}

TEST_F(AttachedNodesTest, TheTickDisablesTheObjectsWhoseNodeWentInactive) {
  env.Call(kUpdate, 5);
  EXPECT_TRUE(steps.empty()) << "an empty ring";
  // One object whose node ends at the threshold: inactive.
  const u32 a = Object();
  Enable(a, 1);
  journal.clear();
  activity[Node(a)] = 0.0f;
  env.Call(kUpdate, 5);
  EXPECT_EQ(steps, std::vector<u32>{5}) << "the node advances by the tick step";
  EXPECT_EQ(journal, (std::vector<std::string>{"flags 0 0 3", "moved 0"}));
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  EXPECT_EQ(g.Read<u32>(a + 176) | g.Read<u32>(a + 180), 0u);
  EXPECT_EQ(g.Read<u8>(a + 192), 0u);
  // Of three, the middle one stays active.
  const u32 b = Object(), c = Object(), d = Object();
  for (const u32 o : {b, c, d}) Enable(o, 1);
  activity[Node(b)] = -1.0f;
  activity[Node(c)] = 0.5f;
  activity[Node(d)] = 0.0f;
  steps.clear();
  env.Call(kUpdate, 7);
  EXPECT_EQ(steps.size(), 3u);
  EXPECT_EQ(Ring(), std::vector<u32>{c});
}

TEST_F(AttachedNodesTest, TwoThousandObjectsGoInactiveInOneTick) {
  for (int i = 0; i < 2000; ++i) {
    const u32 o = Object();
    Enable(o, 1);
    activity[Node(o)] = 0.0f;
  }
  ASSERT_EQ(Ring().size(), 2000u);
  env.Call(kUpdate, 1);
  EXPECT_EQ(steps.size(), 2000u);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  for (const u32 o : objects) ASSERT_EQ(g.Read<u32>(o + 180), 0u);
}

TEST_F(AttachedNodesTest, ANodeThatDisablesItsOwnObjectEndsTheWalk) {
  const u32 a = Object(), b = Object();
  Enable(a, 1);
  Enable(b, 1);
  on_advance[Node(a)] = [&] { Enable(a, 0); };
  env.Call(kUpdate, 3);
  EXPECT_EQ(steps.size(), 1u) << "the walk stops at the zero next link";
  EXPECT_EQ(Ring(), std::vector<u32>{b});
}

}  // namespace
}  // namespace corvale::guest::render
