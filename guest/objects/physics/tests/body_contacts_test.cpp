/*
 * Runs the body contact routines through their guest addresses against records laid out by hand in
 * guest memory. The fixture builds a contact, bodies, point lists and objects with a virtual
 * table, and puts fakes where the routines would free a node or call a virtual slot. Each test
 * writes fields by offset, calls the routine, then checks the memory and the calls the fakes
 * recorded. Those recordings add up within a test, so later checks use running totals or a count
 * taken beforehand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/memory.h"
#include "guest/objects/physics/tests/physics_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects::physics {
namespace {

// The contact has two point lists with different layouts. The first has its head at 72, count at
// 66, next at 12 and flags at 16; the second has its head at 76, count at 80, next at 20 and flags
// at 24.
class BodyContactTest : public testing::PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    // The activity test computes its expected results with k = 0.5, so the title constant has to
    // hold the same value.
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  }
  guest::testing::FakeFunction& free_ = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap), "FreeToOwningHeap");
  u32 contact = env.Alloc(96);

  // An object whose table has the fake at `slot`.
  u32 Object(u32 slot, u32 target, u32 size = 16) {
    // The table is just long enough to reach the slot: slot 37 takes 38 words. Only that last word
    // is filled in, so a routine under test must call no other slot.
    const u32 table = env.Alloc(4 * (slot + 1)), object = env.Alloc(size);
    g.Write<u32>(table + 4 * slot, target);
    g.Write<u32>(object, table);
    return object;
  }
  u32 Body(u32 flags) {
    const u32 body = env.Alloc(272);
    g.Write<u32>(body + offsetof(RigidBody, flags), flags);
    return body;
  }
  // A list of nodes with the given flags, linked through `next`.
  std::vector<u32> List(u32 head_field, u32 count_field, u32 next, u32 flags_field, std::vector<u16> flags) {
    std::vector<u32> nodes;
    for (u16 f : flags) {
      nodes.push_back(env.Alloc(32));
      g.Write<u16>(nodes.back() + flags_field, f);
    }
    // Written as i + 1 < size because size() - 1 would wrap on an empty list. The last node's next
    // field is not written, and it must be zero for a walk to end there.
    for (size_t i = 0; i + 1 < nodes.size(); ++i) g.Write<u32>(nodes[i] + next, nodes[i + 1]);
    // An empty flag list stores a zero head and a zero count, which also serves to reset a list
    // between cases.
    g.Write<u32>(contact + head_field, nodes.empty() ? 0 : nodes[0]);
    g.Write<u16>(contact + count_field, static_cast<u16>(nodes.size()));
    return nodes;
  }
  std::vector<u32> Walk(u32 head_field, u32 next) {
    std::vector<u32> nodes;
    // The limit of 16 nodes ends the walk if a routine links the list into a loop, so the
    // comparison fails and the test does not hang.
    for (u32 n = g.Read<u32>(contact + head_field); n != 0 && nodes.size() < 16; n = g.Read<u32>(n + next)) nodes.push_back(n);
    return nodes;
  }
};

TEST_F(BodyContactTest, FreeAllPointsEmptiesBothLists) {
  // The flags differ on purpose: every node is freed, whatever its flags.
  const auto first = List(72, 66, 12, 16, {0, 1, 2});
  const auto second = List(76, 80, 20, 24, {0, 0});
  g.Write<u16>(contact + 80, 1);  // a count out of step wraps
  env.Call(AddressOf(guest::objects::routine::BodyContactFreeAllPoints), contact);
  EXPECT_EQ(g.Read<u32>(contact + 72), 0u);
  EXPECT_EQ(g.Read<u32>(contact + 76), 0u);
  EXPECT_EQ(g.Read<u16>(contact + 66), 0);
  // Two nodes are freed from a count of 1, which goes 1, 0, 0xFFFF. The routine thus follows the
  // links and lowers the count once per node, without storing a zero.
  EXPECT_EQ(g.Read<u16>(contact + 80), 0xFFFF);
  ASSERT_EQ(free_.calls().size(), 5u);
  // Frees are expected from head to tail, the first list before the second.
  const u32 order[] = {first[0], first[1], first[2], second[0], second[1]};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(free_.calls()[i].r[0], order[i]);
}

TEST_F(BodyContactTest, DropMarkedPointsKeepsTheOrderOfSurvivors) {
  struct Case {
    const char* name;
    std::vector<u16> flags;
    std::vector<size_t> kept;
  };
  // Bit 0 is the mark: a node with flags 3 goes, one with flags 2 stays. The kept column holds
  // indices into the flags, in list order.
  const Case cases[] = {
      {"all marked", {1, 1, 3}, {}},
      {"leading marked", {1, 1, 0, 2}, {2, 3}},
      {"interleaved", {0, 1, 1, 0, 1, 0}, {0, 3, 5}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    for (const bool second : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (second ? " (second list)" : " (first list)"));
      const u32 head = second ? 76 : 72, count = second ? 80 : 66, next = second ? 20 : 12, flags = second ? 24 : 16;
      // Both lists are emptied first, so that nodes left from the previous case cannot add to the
      // number of frees.
      List(72, 66, 12, 16, {});
      List(76, 80, 20, 24, {});
      const auto nodes = List(head, count, next, flags, c.flags);
      const size_t frees = free_.calls().size();
      env.Call(AddressOf(guest::objects::routine::BodyContactDropMarkedPoints), contact);
      std::vector<u32> kept;
      for (size_t i : c.kept) kept.push_back(nodes[i]);
      EXPECT_EQ(Walk(head, next), kept);
      EXPECT_EQ(g.Read<u16>(contact + count), kept.size());
      EXPECT_EQ(free_.calls().size() - frees, nodes.size() - kept.size());
    }
  }
}

TEST_F(BodyContactTest, FindPointSkipsInactiveNodes) {
  // Node 0 has the wanted keys but carries flag 2, and node 1 gets a different second key below.
  // The search for 0x11 and 0x22 must therefore pass both and return node 2.
  const auto nodes = List(72, 66, 12, 16, {2, 0, 0});
  for (u32 n : nodes) {
    g.Write<u32>(n + 4, 0x11);
    g.Write<u32>(n + 8, 0x22);
  }
  g.Write<u32>(nodes[1] + 8, 0x23);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::BodyContactFindPoint), contact, 0x11u, 0x22u), nodes[2]);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::BodyContactFindPoint), contact, 0x11u, 0x23u), nodes[1]);
  g.Write<u16>(nodes[2] + 16, 2);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::BodyContactFindPoint), contact, 0x11u, 0x22u), 0u) << "only inactive ones match";
}

TEST_F(BodyContactTest, NotifyEntitiesCallsRestOnMovingExemptBodies) {
  auto& rest = env.AddFake("rest");
  const u32 entity = Object(PhysicsEntitySlot::kRest, rest.address());
  // A body's entity is called only when both 0x40 and 0x02 are set; 0x42 has both. The two bodies
  // share one entity, so the number of calls shows how many bodies passed.
  const u32 a = Body(0x42), b = Body(0x02);
  g.Write<u32>(a + offsetof(RigidBody, entity), entity);
  g.Write<u32>(b + offsetof(RigidBody, entity), entity);
  g.Write<u32>(contact + 16, a);
  g.Write<u32>(contact + 20, b);
  env.Call(AddressOf(guest::objects::routine::BodyContactNotifyEntities), contact, 7u);
  EXPECT_TRUE(rest.calls().empty()) << "no points";
  g.Write<u16>(contact + 66, 1);
  env.Call(AddressOf(guest::objects::routine::BodyContactNotifyEntities), contact, 7u);
  ASSERT_EQ(rest.calls().size(), 1u) << "B lacks 0x40";
  EXPECT_EQ(rest.calls()[0].r[0], entity);
  EXPECT_EQ(rest.calls()[0].r[1], 0u);
  EXPECT_EQ(rest.calls()[0].r[2], 7u);
  // The roles are swapped: B now has both bits and A only 0x40, so the total rises by one, to 2.
  g.Write<u32>(b + offsetof(RigidBody, flags), 0x42);
  g.Write<u32>(a + offsetof(RigidBody, flags), 0x40);
  env.Call(AddressOf(guest::objects::routine::BodyContactNotifyEntities), contact, 8u);
  ASSERT_EQ(rest.calls().size(), 2u) << "A lacks 0x02";
  // With a zero second body only A is left to call, which brings the total to 3.
  g.Write<u32>(contact + 20, 0);
  g.Write<u32>(a + offsetof(RigidBody, flags), 0x42);
  env.Call(AddressOf(guest::objects::routine::BodyContactNotifyEntities), contact, 9u);
  EXPECT_EQ(rest.calls().size(), 3u) << "no second body";
}

TEST_F(BodyContactTest, IsActiveCases) {
  float outputs[2][2] = {};
  // The fake captures outputs by reference, so each case changes what the shapes answer just by
  // storing new numbers before the call.
  auto& reach = env.AddFake("reach").Does([&](PPCContext& ctx, u8* base) {
    Guest gg(ctx, base);
    const u32 side = gg.Read<u32>(ctx.r5.u32 + 300);  // (shape, contact, body, out 1, out 2)
    gg.Write<float>(ctx.r6.u32, outputs[side][0]);
    gg.Write<float>(ctx.r7.u32, outputs[side][1]);
  });
  const u32 a = Body(0), b = Body(0);
  g.Write<u32>(b + 300, 1);
  g.Write<u32>(a + offsetof(RigidBody, shape), Object(37, reach.address()));
  g.Write<u32>(b + offsetof(RigidBody, shape), Object(37, reach.address()));
  g.Write<u32>(contact + 16, a);
  const auto active = [&](u32 fa, u32 fb, bool second, u16 flags) {
    g.Write<u32>(a + offsetof(RigidBody, flags), fa);
    g.Write<u32>(b + offsetof(RigidBody, flags), fb);
    g.Write<u32>(contact + 20, second ? b : 0);
    g.Write<u16>(contact + 64, flags);
    return env.Call<u32>(AddressOf(guest::objects::routine::BodyContactIsActive), contact) != 0;
  };
  EXPECT_TRUE(active(0x40, 0x40, true, 0));
  EXPECT_TRUE(active(0x40, 0, false, 0));
  EXPECT_TRUE(reach.calls().empty()) << "exempt bodies ask no shape";
  // One exempt body out of two is not enough. With flag 2 clear the result is false, and no shape
  // is asked.
  EXPECT_FALSE(active(0x40, 0, true, 0)) << "no reach test asked";
  EXPECT_FALSE(active(0, 0, false, 2)) << "no second body";
  EXPECT_TRUE(reach.calls().empty());

  // lo = a2 - a1, hi = a2 + a1; b1 - k lo - k hi and (b2 + k lo) - k hi against zero.
  struct Case {
    float a1, a2, b1, b2;
  };
  // For a1 = 1 and a2 = 3, k lo is 1 and k hi is 2. A b1 of 2.9 gives -0.1, so active; 3.0 gives
  // exactly 0, which is not below zero, so inactive. In the third case b1 fails, but b2 = 0.9
  // gives 0.9 + 1 - 2 = -0.1 and decides it.
  const Case cases[] = {{1.0f, 3.0f, 2.9f, 10.0f}, {1.0f, 3.0f, 3.0f, 10.0f}, {1.0f, 3.0f, 3.1f, 0.9f},
                        {0.3f, 0.7f, 0.7000001f, 0.3f}, {1.0f, 3.0f, 5.0f, 2.0f}};
  for (const Case& c : cases) {
    outputs[0][0] = c.a1;
    outputs[0][1] = c.a2;
    outputs[1][0] = c.b1;
    outputs[1][1] = c.b2;
    const float k = 0.5f, lo = c.a2 - c.a1, hi = c.a2 + c.a1, klo = k * lo, khi = k * hi;
    // On paper this is b1 < a2 or b2 < a1. The grouping is kept step by step because the fourth
    // case lies so close to the limit that rounding can decide it.
    const bool expected = (c.b1 - klo) - khi < 0.0f || (c.b2 + klo) - khi < 0.0f;
    const size_t before = reach.calls().size();
    EXPECT_EQ(active(0, 0, true, 2), expected) << c.a1 << " " << c.a2 << " " << c.b1 << " " << c.b2;
    // Both shapes are asked each time, A before B, even when the first answer would settle the
    // result.
    ASSERT_EQ(reach.calls().size(), before + 2);
    EXPECT_EQ(reach.calls()[before].r[0], g.Read<u32>(a + offsetof(RigidBody, shape)));
    EXPECT_EQ(reach.calls()[before].r[1], contact);
    EXPECT_EQ(reach.calls()[before].r[2], a);
    EXPECT_EQ(reach.calls()[before + 1].r[2], b);
  }
}

}  // namespace
}  // namespace corvale::guest::objects::physics
