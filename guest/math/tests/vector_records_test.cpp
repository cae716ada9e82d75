/*
 * Covers small guest routines on vectors in memory (bitwise comparison, reading from a stream,
 * handing words to a hook) and the unlinking of nodes from a circular doubly linked list. The
 * stream and hook tests replace the called routine with a fake and inspect the arguments it
 * recorded. The ring tests build their list by hand, publish its head in title data and follow the
 * links after the call.
 */
#include "guest/math/tests/math_test.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using VectorRecordsTest = MathTest;

TEST_F(VectorRecordsTest, Vec4BitsEqualComparesBitPatterns) {
  struct Case {
    // The lanes are kept as integers so that the sign of zero and the NaN patterns reach guest
    // memory exactly as written.
    std::array<u32, 4> a, b;
    u32 result;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0x80000000, 0, 0, 0}, 0},  // +0 and -0 differ
      {{0x7FC00001, 1, 2, 3}, {0x7FC00001, 1, 2, 3}, 1},  // equal NaN patterns match
      {{1, 2, 3, 4}, {1, 2, 3, 5}, 0},
      {{1, 2, 3, 4}, {9, 2, 3, 4}, 0},
  };
  for (const Case& c : cases) {
    const u32 a = env.Alloc(16), b = env.Alloc(16);
    for (u32 k = 0; k < 4; ++k) {
      g.Write<u32>(a + 4 * k, c.a[k]);
      g.Write<u32>(b + 4 * k, c.b[k]);
    }
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::Vec4BitsEqual), a, b), c.result);
  }
  // A floating-point comparison would call this vector unequal to itself because of the NaN.
  const u32 v = Vector(1, 2, 3, std::nanf(""));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::Vec4BitsEqual), v, v), 1u);
}

TEST_F(VectorRecordsTest, ReadVec3ReadsThreeFloatsFromTheReadersStream) {
  // reader -> stream handle -> block stream.
  const u32 stream = env.Alloc(16), handle = env.Alloc(16), reader = env.Alloc(16);
  // The routine is given only the reader and must follow two pointers, the first word of the
  // reader and then that of the handle, to find the stream.
  g.Write<u32>(handle, stream);
  g.Write<u32>(reader, handle);
  const float stored[3] = {1.5f, -2.0f, 8.25f};
  int next = 0;
  // Stands in for the block read: it stores the next float at the destination in r4 and returns
  // the size from r5 as the count read.
  auto& read = env.FakeAt(AddressOf(guest::core::routine::BlockStreamRead)).Does([&](PPCContext& c, u8*) {
    g.Write<float>(c.r4.u32, stored[next++]);
    c.r3.u64 = c.r5.u64;
  });
  const u32 v = Vector(0, 0, 0, 42);
  env.Call(AddressOf(guest::math::routine::ReadVec3), v, reader);
  // The 42 in w must survive, since only the first 12 bytes are read.
  EXPECT_EQ(ReadVector(v), (Vec4{1.5f, -2.0f, 8.25f, 42}));
  // Stops the test on a wrong count, because the loop below indexes the recorded calls.
  ASSERT_EQ(read.calls().size(), 3u);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(read.calls()[k].r[0], stream);
    EXPECT_EQ(read.calls()[k].r[1], v + 4 * k);
    EXPECT_EQ(read.calls()[k].r[2], 4u);
  }
}

TEST_F(VectorRecordsTest, VisitVec3HandsEachWordToTheHook) {
  auto& hook = env.FakeAt(AddressOf(guest::script::routine::EmptyHook));
  const u32 v = Vector(1, 2, 3, 4);
  env.Call(AddressOf(guest::math::routine::VisitVec3), v, 0x12345678u);
  ASSERT_EQ(hook.calls().size(), 3u);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(hook.calls()[k].r[0], 0x12345678u);
    // The hook gets the word itself and not its address, and w is never handed over. The second
    // argument of VisitVec3 is passed through as the hook's first.
    EXPECT_EQ(hook.calls()[k].r[1], W(v + 4 * k));
  }
}

class RingTest : public MathTest {
 protected:
  u32 Node() { return env.Alloc(32); }
  // Closes the nodes into a ring in the order given, next at offset 12 and previous at 16, and
  // makes the first one the head. The list must not be empty, as nodes[0] is read. A single node
  // ends up linked to itself both ways.
  void Link(std::initializer_list<u32> ring) {
    const std::vector<u32> nodes(ring);
    for (size_t i = 0; i < nodes.size(); ++i) {
      g.Write<u32>(nodes[i] + 12, nodes[(i + 1) % nodes.size()]);
      // Adding the size before subtracting 1 keeps the unsigned index from wrapping below zero at
      // i = 0, where the previous node is the last one.
      g.Write<u32>(nodes[i] + 16, nodes[(i + nodes.size() - 1) % nodes.size()]);
    }
    g.Write<u32>(guest::core::title::kCallbackRingHead, nodes[0]);
  }
  u32 Next(u32 n) { return W(n + 12); }
  u32 Previous(u32 n) { return W(n + 16); }
};

TEST_F(RingTest, UnlinkTheHeadOfThree) {
  const u32 a = Node(), b = Node(), c = Node();
  Link({a, b, c});
  env.Call(AddressOf(guest::math::routine::RingUnlink), a);
  // Removing the head moves it on to the next node, b; the two that remain point at each other in
  // both directions.
  EXPECT_EQ(W(guest::core::title::kCallbackRingHead), b);
  EXPECT_EQ(Next(b), c);
  EXPECT_EQ(Next(c), b);
  EXPECT_EQ(Previous(b), c);
  EXPECT_EQ(Previous(c), b);
  // The removed node's links are cleared, which is what marks it as belonging to no ring.
  EXPECT_EQ(Next(a), 0u);
  EXPECT_EQ(Previous(a), 0u);
}

TEST_F(RingTest, UnlinkAMemberThatIsNotTheHead) {
  const u32 a = Node(), b = Node(), c = Node();
  Link({a, b, c});
  env.Call(AddressOf(guest::math::routine::RingUnlink), b);
  // The head only changes when it is the node being removed.
  EXPECT_EQ(W(guest::core::title::kCallbackRingHead), a);
  EXPECT_EQ(Next(a), c);
  EXPECT_EQ(Previous(c), a);
}

TEST_F(RingTest, UnlinkTheOnlyMemberEmptiesTheRing) {
  const u32 a = Node();
  Link({a});
  env.Call(AddressOf(guest::math::routine::RingUnlink), a);
  // The node's next is itself, so moving the head on would leave it pointing at a removed node; it
  // has to become 0 instead.
  EXPECT_EQ(W(guest::core::title::kCallbackRingHead), 0u);
  EXPECT_EQ(Next(a), 0u);
  EXPECT_EQ(Previous(a), 0u);
}

TEST_F(RingTest, UnlinkedObjectsAndNullAreLeftAlone) {
  const u32 a = Node(), b = Node(), loose = Node();
  Link({a, b});
  g.Write<u32>(loose + 12, a);  // one link alone does not make a member
  env.Call(AddressOf(guest::math::routine::RingUnlink), loose);
  env.Call(AddressOf(guest::math::routine::RingUnlink), 0u);
  EXPECT_EQ(W(guest::core::title::kCallbackRingHead), a);
  // The loose node keeps its one link, so the routine returned before clearing anything, and the
  // ring of two is unchanged.
  EXPECT_EQ(Next(loose), a);
  EXPECT_EQ(Next(a), b);
  EXPECT_EQ(Next(b), a);
}

}  // namespace
}  // namespace corvale::guest::math::testing
