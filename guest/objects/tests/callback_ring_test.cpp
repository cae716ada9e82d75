/*
 * Walks rings of callback nodes built in guest memory and checks which functions are called, in
 * what order and where the walk stops. Each node holds three function addresses, one per walker,
 * and the fakes behind them add their names to a shared list that the tests read afterwards. The
 * walkers find the ring through a head word in title data, so a ring has to be built before a
 * walk, and the list is cleared between walks.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

class CallbackRingTest : public guest::testing::GuestTest {
 protected:
  // Nodes linked in a ring in the given order; the head is the first.
  std::vector<u32> Ring(std::vector<std::array<u32, 3>> functions) {
    std::vector<u32> nodes;
    for (const auto& f : functions) {
      const u32 node = env.Alloc(sizeof(CallbackNode));
      g.At<CallbackNode>(node) = {f[0], f[1], f[2], 0, 0};
      nodes.push_back(node);
    }
    // Linking needs a second pass because a node's neighbours must have addresses first. With
    // three nodes, the last one's next is (2 + 1) % 3 = 0 and the first one's previous is (0 + 3 -
    // 1) % 3 = 2; adding the size before subtracting keeps the unsigned index from wrapping. A
    // single node links to itself.
    for (size_t i = 0; i < nodes.size(); ++i) {
      g.At<CallbackNode>(nodes[i]).next = nodes[(i + 1) % nodes.size()];
      g.At<CallbackNode>(nodes[i]).previous = nodes[(i + nodes.size() - 1) % nodes.size()];
    }
    g.Write<u32>(guest::core::title::kCallbackRingHead, nodes.empty() ? 0 : nodes[0]);
    return nodes;
  }
  // A function that notes its name and answers `answer`.
  u32 Function(const std::string& name, u32 answer = 1) {
    // Name and answer are captured by value, since the fake runs long after this call has
    // returned.
    return env.AddFake(name)
        .Does([this, name, answer](PPCContext& c, u8*) {
          calls.push_back(name);
          c.r3.u64 = answer;
        })
        .address();
  }
  std::vector<std::string> calls;
};

TEST_F(CallbackRingTest, AnEmptyRingConsentsAndNotifiesNobody) {
  Ring({});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CallbackRingAskAll)), 1u);
  env.Call(AddressOf(guest::objects::routine::CallbackRingNotifyAll1));
  env.Call(AddressOf(guest::objects::routine::CallbackRingNotifyAll2));
  EXPECT_TRUE(calls.empty());
}

TEST_F(CallbackRingTest, EachWalkerCallsItsOwnSlotRoundTheRingSkippingEmptyOnes) {
  // The second node is empty throughout and the fourth has only a notify-1 function, so a zero
  // slot is met both inside the ring and at its end. For the asking walk an empty slot counts as
  // consent.
  Ring({{Function("ask a"), Function("one a"), Function("two a")},
        {0, 0, 0},
        {Function("ask c"), 0, Function("two c")},
        {0, Function("one d"), 0}});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CallbackRingAskAll)), 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"ask a", "ask c"}));
  calls.clear();
  env.Call(AddressOf(guest::objects::routine::CallbackRingNotifyAll1));
  EXPECT_EQ(calls, (std::vector<std::string>{"one a", "one d"}));
  calls.clear();
  env.Call(AddressOf(guest::objects::routine::CallbackRingNotifyAll2));
  EXPECT_EQ(calls, (std::vector<std::string>{"two a", "two c"}));
}

TEST_F(CallbackRingTest, TheSecondOfThreeRefusingStopsTheAsking) {
  // Only the low byte of the answer counts: 0x100 refuses.
  Ring({{Function("first"), 0, 0}, {Function("second", 0x100), 0, 0}, {Function("third"), 0, 0}});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CallbackRingAskAll)), 0u);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST_F(CallbackRingTest, AWalkEndsAtTheHeadAsItStandsAfterEachCall) {
  // Declared ahead of the mover, which captures it by reference: the ring needs the mover's
  // address, and the mover reads nodes[2] only once the walk runs.
  std::vector<u32> nodes;
  // The first function moves the head on to the third node: the walk ends
  // when it comes round to it.
  const u32 mover = env.AddFake("mover")
                        .Does([&](PPCContext&, u8*) {
                          calls.push_back("mover");
                          g.Write<u32>(guest::core::title::kCallbackRingHead, nodes[2]);
                        })
                        .address();
  nodes = Ring({{0, 0, mover}, {0, 0, Function("b")}, {0, 0, Function("c")}});
  env.Call(AddressOf(guest::objects::routine::CallbackRingNotifyAll2));
  // After "b" the walk reaches the new head and ends. Comparing with the head as it was at the
  // start would have called "c" too.
  EXPECT_EQ(calls, (std::vector<std::string>{"mover", "b"}));
}

}  // namespace
}  // namespace corvale::guest::objects
