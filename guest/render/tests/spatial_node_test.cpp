/*
 * Runs the basic node routines on nodes laid out in guest memory and checks both the fields they
 * leave and the calls they make. The first part covers construction, matrix storing, flag changes,
 * linked-object changes and the resource word; the second covers values cached on the node and the
 * distance falloff. Ring operations and virtual slots are fakes that record their arguments, so
 * ring membership is judged by calls, not by list links. Those call logs grow through a test, so
 * loops note the counts before a step and compare differences. Handles go stale by changing the
 * word at offset 68 of the object they name.
 */
#include <bit>
#include <cmath>
#include <limits>

#include "guest/render/tests/spatial_node_fixture.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kConstruct = AddressOf(guest::render::routine::SpatialNodeConstruct);
constexpr u32 kTypeVirtual = AddressOf(guest::render::routine::SpatialNodeGetTypeVirtual);
constexpr u32 kStoreMatrix = AddressOf(guest::render::routine::SpatialNodeStoreMatrix);
constexpr u32 kSetLinkedObject = AddressOf(guest::render::routine::SpatialNodeSetLinkedObject);
constexpr u32 kChangeFlags = AddressOf(guest::render::routine::SpatialNodeChangeFlags);
constexpr u32 kCopyResourceField = AddressOf(guest::render::routine::SpatialNodeCopyResourceField);

using testing::FakeFunction;

class SpatialNodeTest : public testing::SpatialNodeFixture {};

TEST_F(SpatialNodeTest, AConstructedNodeHasTheDefaultsAndLeavesTheUnwrittenBytes) {
  const u32 node = env.Alloc(260);
  // The fill makes bytes the constructor skips recognisable, since fresh memory might hold zeros
  // that look like defaults.
  for (u32 i = 0; i < 260; ++i) g.Write<u8>(node + i, 0xA5);
  EXPECT_EQ(env.Call<u32>(kConstruct, node, 0x0C0FFEE0u), node);
  const SpatialNode& n = g.At<SpatialNode>(node);
  EXPECT_EQ(n.vtable, 0x82004320u);
  EXPECT_EQ(n.container, 0x0C0FFEE0u);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 lane = 0; lane < 4; ++lane) {
      // The diagonal is 1 for the first three rows only; the last element of the fourth row is 0,
      // so these defaults are not a full identity matrix.
      const float want = row == lane && lane < 3 ? 1.0f : 0.0f;
      EXPECT_EQ(n.world_matrix[4 * row + lane], want) << row << lane;
      EXPECT_EQ(n.local_matrix[4 * row + lane], want) << row << lane;
    }
  }
  EXPECT_EQ(n.block_a_scalars[0], testing::kMinusOne);
  EXPECT_EQ(n.block_a_scalars[1], testing::kMinusOne);
  EXPECT_EQ(n.block_a_scalars[2], 1.0f);
  EXPECT_EQ(n.block_a_half_words[0], 0);
  EXPECT_EQ(n.block_a_half_words[1], 0);
  for (const auto& word : n.block_a_words) EXPECT_EQ(word, 0u);
  EXPECT_EQ(n.size_factors[0], testing::kMinusOne);
  EXPECT_EQ(n.size_factors[1], 1.0f);
  EXPECT_EQ(n.flags, 0x00E0);
  EXPECT_EQ(n.resource_field, 0);
  EXPECT_EQ(n.second_ring_word, 0u);
  EXPECT_EQ(n.block_b_word, 0u);
  // These words are read by offset because the check is about the layout itself, not about named
  // fields.
  for (const u32 at : {224u, 228u, 232u, 236u, 240u, 244u}) EXPECT_EQ(g.Read<u32>(node + at), 0u) << at;
  EXPECT_EQ(n.scalar, testing::kMinusOne);
  // The four gaps at 8, 80, 212 and 252 must keep their fill. A constructor that cleared the whole
  // node first would pass the field checks above and fail here.
  for (u32 at = 8; at < 16; ++at) EXPECT_EQ(g.Read<u8>(node + at), 0xA5) << at;
  for (u32 at = 80; at < 92; ++at) EXPECT_EQ(g.Read<u8>(node + at), 0xA5) << at;
  for (u32 at = 212; at < 224; ++at) EXPECT_EQ(g.Read<u8>(node + at), 0xA5) << at;
  for (u32 at = 252; at < 260; ++at) EXPECT_EQ(g.Read<u8>(node + at), 0xA5) << at;
}

TEST_F(SpatialNodeTest, TheTypeVirtualAnswersTheClass22Descriptor) {
  env.FakeAt(AddressOf(guest::objects::routine::Class22GetType)).Returns(0x82B00022);
  EXPECT_EQ(env.Call<u32>(kTypeVirtual, NewNode()), 0x82B00022u);
}

TEST_F(SpatialNodeTest, StoringTheMatrixMarksTheNodeAndRequeuesItWithItsOwner) {
  const u32 source = env.Alloc(64);
  for (u32 i = 0; i < 16; ++i) g.Write<float>(source + 4 * i, static_cast<float>(i) + 0.5f);
  // The flag change is expected with and without an owner, while the requeue happens only with
  // one; hence exactly one add_owner call over both passes.
  for (const u32 owner : {0u, 0x7000u}) {
    const u32 node = NewNode();
    g.At<SpatialNode>(node).owner = owner;
    env.Call(kStoreMatrix, node, source);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.At<SpatialNode>(node).local_matrix[i], static_cast<float>(i) + 0.5f);
    // The recorded words are the node, the bits to set and the bits to clear: storing a matrix
    // asks for 0x0004 and clears nothing.
    EXPECT_EQ(Words(*change).back(), (std::array<u32, 3>{node, 4, 0}));
  }
  ASSERT_EQ(add_owner->calls().size(), 1u);
  EXPECT_EQ(add_owner->calls()[0].r[0], 0x7000u);
}

// One flag change: the node's flags and size before, the masks, and what the
// change did.
struct FlagCase {
  const char* name;
  u16 flags;
  float size1, size2;
  bool owner;
  u32 set, clear;
  u16 flags_after;
  // How many calls one change adds, in this order: add_second, add_owner, remove_second and
  // joined.
  size_t second_adds, first_adds, second_removes, joins;
  // Whether second_ring_word goes to 0, which in the cases below goes together with a removal from
  // the second ring.
  bool word_cleared;
};

TEST_F(SpatialNodeTest, ChangeFlagsKeepsTheRingsByTheActiveBitAndTheSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The new word is the old one with set added and clear then removed, so clear wins where both
  // name a bit: (0x00E0 | 0x1000) without 0x0020 is 0x10C0. When the active bit 0x0001 turns on,
  // the product of the two sizes decides: 2 x 0.5 = 1 is above zero, so 0x0004 is added and 0x00E5
  // results. A product that is negative, zero or not a number leaves the second ring instead.
  // Without an owner the flags still change, but no ring call is made.
  const FlagCase cases[] = {
      {"unchanged word touches nothing", 0x00E1, 2, 2, true, 0x0001, 0x0000, 0x00E1, 0, 0, 0, 0, false},
      {"set and clear cancel", 0x00E0, 2, 2, true, 0x0001, 0x0001, 0x00E0, 0, 0, 0, 0, false},
      {"active and large joins the second ring", 0x00E0, 2, 0.5f, true, 0x0001, 0, 0x00E5, 1, 1, 0, 1, false},
      {"active without owner only joins by flag", 0x00E0, 2, 0.5f, false, 0x0001, 0, 0x00E5, 0, 0, 0, 1, false},
      {"active but not large leaves", 0x00E0, -1, 1, true, 0x0001, 0, 0x00E1, 0, 1, 1, 0, true},
      {"a zero size is not above zero", 0x00E0, 0, 5, true, 0x0001, 0, 0x00E1, 0, 1, 1, 0, true},
      {"a NaN size is not above zero", 0x00E0, nan, 1, true, 0x0001, 0, 0x00E1, 0, 1, 1, 0, true},
      {"clearing the active bit leaves and keeps 0x0004", 0x00E5, 2, 2, true, 0, 0x0001, 0x00E4, 0, 1, 1, 0, true},
      {"asking for the second ring joins it", 0x00E0, 2, 2, true, 0x0004, 0, 0x00E4, 1, 0, 0, 0, false},
      {"asking for it without owner only stores", 0x00E0, 2, 2, false, 0x0004, 0, 0x00E4, 0, 0, 0, 0, false},
      {"other bits only store", 0x00E0, 2, 2, true, 0x1000, 0x0020, 0x10C0, 0, 0, 0, 0, false},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes are shared by all cases, so only the growth from here on belongs to the current
    // one.
    const size_t second0 = add_second->calls().size(), first0 = add_owner->calls().size(),
                 removes0 = remove_second->calls().size(), joins0 = joined->calls().size();
    const u32 node = NewNode();
    SpatialNode& n = g.At<SpatialNode>(node);
    n.flags = c.flags;
    n.size_factors[0] = c.size1;
    n.size_factors[1] = c.size2;
    n.owner = c.owner ? 0x7000u : 0u;
    // An arbitrary nonzero mark: it has to survive unless the node leaves the second ring.
    n.second_ring_word = 0x5A5A;
    env.Call(kChangeFlags, node, c.set, c.clear);
    EXPECT_EQ(n.flags, c.flags_after);
    EXPECT_EQ(add_second->calls().size() - second0, c.second_adds);
    EXPECT_EQ(add_owner->calls().size() - first0, c.first_adds);
    EXPECT_EQ(remove_second->calls().size() - removes0, c.second_removes);
    EXPECT_EQ(joined->calls().size() - joins0, c.joins);
    EXPECT_EQ(n.second_ring_word, c.word_cleared ? 0u : 0x5A5Au);
  }
}

TEST_F(SpatialNodeTest, ChangeFlagsComparesTheActiveBitWithTheFlagsTheSecondRingLeft) {
  // Joining the second ring sets the active bit on the node: asking for 0x0005
  // then no longer changes the active bit, so nothing else happens.
  const u32 node = NewNode();
  SpatialNode& n = g.At<SpatialNode>(node);
  n.flags = 0x00E0;
  n.size_factors[0] = 2;
  n.size_factors[1] = 2;
  n.owner = 0x7000;
  n.second_ring_word = 7;
  // The fake changes the node's flags in the middle of the routine, as the nested change would.
  // Comparing with a copy of the flags taken at entry would see the active bit go from 0 to 1 and
  // make the add_owner and joined calls that are ruled out below.
  add_second->Does([this, node](PPCContext&, u8*) { g.At<SpatialNode>(node).flags = 0x00E1; });
  env.Call(kChangeFlags, node, 0x0005u, 0u);
  // 0x00E5 is the requested word, 0x00E0 with 0x0005 set, so the 0x0004 that the fake did not set
  // is still stored.
  EXPECT_EQ(n.flags, 0x00E5);
  EXPECT_EQ(add_second->calls().size(), 1u);
  EXPECT_TRUE(add_owner->calls().empty());
  EXPECT_TRUE(joined->calls().empty());
  EXPECT_EQ(n.second_ring_word, 7u);
}

TEST_F(SpatialNodeTest, ChangeFlagsRoundsTheSizeProductToSingle) {
  // 1.5e-45 (the smallest denormal) x 0.5 is 7.5e-46 exactly, which rounds
  // to 0 in single: not above zero although the exact product is.
  const u32 node = NewNode();
  SpatialNode& n = g.At<SpatialNode>(node);
  n.flags = 0x00E0;
  n.size_factors[0] = std::bit_cast<float>(0x00000001u);
  // Half of the smallest denormal lies exactly midway between 0 and that denormal, and rounding to
  // nearest resolves the tie to the even value, 0.
  n.size_factors[1] = 0.5f;
  n.owner = 0x7000;
  env.Call(kChangeFlags, node, 0x0001u, 0u);
  EXPECT_EQ(n.flags, 0x00E1);
  EXPECT_EQ(remove_second->calls().size(), 1u);
  n.size_factors[1] = 1.0f;
  // The active bit has to go off and on again, because the size is only weighed when that bit
  // changes. This time the product is the denormal itself, which is above zero, so 0x0004 is set
  // too.
  env.Call(kChangeFlags, node, 0u, 0x0001u);
  env.Call(kChangeFlags, node, 0x0001u, 0u);
  EXPECT_EQ(n.flags, 0x00E5);
}

// One linked-object change.
struct LinkCase {
  const char* name;
  u16 flags;
  bool had_object;
  int handle;  // 0: handle 0, 1: live, 2: stale
  u32 notify;
  // The expected slot 13 calls in order, each as the bits to set and the bits to clear.
  std::vector<std::array<u32, 2>> slot13;
  bool notified;
};

TEST_F(SpatialNodeTest, SetLinkedObjectClearsAndRestoresTheModeAroundTheChange) {
  // The mode is the low two bits of the flags. 0x00E3 has mode 3, so {0, 3} clears both bits
  // before the change and {3, 0} puts them back; 0x00E1 restores 1. The clearing call needs an old
  // object and the restoring call a nonzero mode, even when the new handle is 0. The notify value
  // 0x100 gives no notice because its low byte is 0.
  const LinkCase cases[] = {
      {"handle 0 still runs the mode calls and the heap notice", 0x00E3, true, 0, 1, {{0, 3}, {3, 0}}, true},
      {"a live handle with mode 1", 0x00E1, true, 1, 0, {{0, 3}, {1, 0}}, false},
      {"no old object: only the mode is set", 0x00E2, false, 1, 0x100, {{2, 0}}, false},
      {"mode 0 never calls slot 13", 0x00E4, true, 1, 1, {}, true},
      {"a stale handle stores no object", 0x00E0, true, 2, 0, {}, false},
  };
  const u32 live = Live(17);
  const u32 stale = Live(18);
  g.Write<u32>(stale + 68, HandleOf(18) + 0x10000);  // the slot now holds a later object
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t change0 = change->calls().size(), notify0 = notify->calls().size(), heap0 = heap->calls().size();
    const u32 node = NewNode();
    g.At<SpatialNode>(node).flags = c.flags;
    // The old object matters here only by being nonzero; 0x4444 is not an object the test sets up.
    g.At<SpatialNode>(node).linked_object = c.had_object ? 0x4444u : 0u;
    const u32 handle = c.handle == 0 ? 0u : c.handle == 1 ? HandleOf(17) : HandleOf(18);
    env.Call(kSetLinkedObject, node, handle, c.notify);
    EXPECT_EQ(g.At<SpatialNode>(node).linked_object, c.handle == 1 ? live : 0u);
    std::vector<std::array<u32, 2>> calls;
    const auto words = Words(*change);
    // Earlier cases left their calls in the same log, so the comparison starts at this case's
    // first one.
    for (size_t i = change0; i < words.size(); ++i) calls.push_back({words[i][1], words[i][2]});
    EXPECT_EQ(calls, c.slot13);
    // This has to stop the test on a mismatch, because the indexing below relies on the notice
    // being there.
    ASSERT_EQ(notify->calls().size() - notify0, c.notified ? 1u : 0u);
    if (c.notified) {
      EXPECT_EQ(heap->calls().at(heap0).r[0], node);
      EXPECT_EQ(Words(*notify)[notify0], (std::array<u32, 3>{node, 0x5EA90000u, 1}));
    }
  }
}

TEST_F(SpatialNodeTest, CopyResourceFieldCopiesTheLiveResourcesWord) {
  const u32 resource = Live(21);
  g.Write<u16>(resource + 114, 0xBEEF);
  const u32 stale = Live(22);
  g.Write<u32>(stale + 68, 0x00030016);
  const u32 linked = env.Alloc(128);
  const u32 node = NewNode();
  // The mark tells two outcomes apart: without a linked object the field is left alone, but a
  // linked object whose resource handle is stale writes 0.
  g.At<SpatialNode>(node).resource_field = 0x1111;
  env.Call(kCopyResourceField, node);  // no linked object: nothing written
  EXPECT_EQ(g.At<SpatialNode>(node).resource_field, 0x1111);
  g.At<SpatialNode>(node).linked_object = linked;
  g.Write<u32>(linked + 92, HandleOf(21));
  env.Call(kCopyResourceField, node);
  EXPECT_EQ(g.At<SpatialNode>(node).resource_field, 0xBEEF);
  g.Write<u32>(linked + 92, HandleOf(22));
  env.Call(kCopyResourceField, node);
  EXPECT_EQ(g.At<SpatialNode>(node).resource_field, 0);
}


// ---------------------------------------------------------------------------
// Cached scalar and vector

constexpr u32 kEvaluateScalar = AddressOf(guest::render::routine::SpatialNodeEvaluateScalar);
constexpr u32 kFalloff = AddressOf(guest::render::routine::EvaluateDistanceFalloff);
constexpr u32 kCopyVector = AddressOf(guest::render::routine::CopyVectorAt256);

class CachedValuesTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    // The node table filled in below is set up by the base class, so its setup has to run before
    // the two slots are installed.
    SpatialNodeFixture::SetUp();
    // The scalar comes back in f1, which holds a double; reading next_scalar at call time lets a
    // test change the answer between calls.
    scalar_slot = &env.AddFake("slot 33").Does([this](PPCContext& c, u8*) { c.f[1] = next_scalar; });
    vector_slot = &env.AddFake("slot 34").Does([this](PPCContext& c, u8*) {
      // The lanes are written as raw words so that negative zero and NaN patterns arrive bit for
      // bit.
      for (u32 lane = 0; lane < 4; ++lane) g.Write<u32>(c.r4.u32 + 4 * lane, next_vector[lane]);
    });
    g.Write<u32>(node_table + 4 * kNodeSlotEvaluateScalar, scalar_slot->address());
    g.Write<u32>(node_table + 4 * kNodeSlotEvaluateVector, vector_slot->address());
  }
  // Starts from a node that passes both gates, active and with a size product of 1, and has an
  // owner so that requeues can be counted.
  u32 ActiveNode(float size1 = 1, float size2 = 1) {
    const u32 node = NewNode(320);
    SpatialNode& n = g.At<SpatialNode>(node);
    n.flags = 0x00E1;
    n.size_factors[0] = size1;
    n.size_factors[1] = size2;
    n.owner = 0x7000;
    return node;
  }
  CachedValueNode& C(u32 node) { return g.At<CachedValueNode>(node); }
  FakeFunction* scalar_slot = nullptr;
  FakeFunction* vector_slot = nullptr;
  double next_scalar = 0;
  std::array<u32, 4> next_vector{};
};

TEST_F(CachedValuesTest, OnlyAnActiveNodeNotBelowTheThresholdEvaluates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    u16 flags;
    float size1, size2;
    size_t calls;
  };
  // The gate is "not below zero", unlike the ring test in ChangeFlags, which needs a size above
  // zero: here 0 and NaN both evaluate, while -1 and an inactive node do not. The two slots are
  // called together or not at all.
  for (const Case c : {Case{0x00E0, 1, 1, 0}, Case{0x00E1, -1, 1, 0}, Case{0x00E1, nan, 1, 1}, Case{0x00E1, 0, 1, 1}}) {
    SCOPED_TRACE(c.size1);
    const size_t scalars = scalar_slot->calls().size(), vectors = vector_slot->calls().size();
    const u32 node = ActiveNode(c.size1, c.size2);
    g.At<SpatialNode>(node).flags = c.flags;
    env.Call(kEvaluateScalar, node, s32{-5});
    EXPECT_EQ(scalar_slot->calls().size() - scalars, c.calls);
    EXPECT_EQ(vector_slot->calls().size() - vectors, c.calls);
    if (c.calls != 0) {
      // The argument must arrive sign-extended to 64 bits; a zero-extended -5 would read as
      // 4294967291.
      EXPECT_EQ(static_cast<s64>(scalar_slot->calls().back().r[1]), -5) << "r4 passed on";
    }
  }
}

TEST_F(CachedValuesTest, EachChangedCacheRequeuesTheNode) {
  const u32 node = ActiveNode();
  C(node).cached_scalar = 2.0f;
  const std::array<u32, 4> cached = {std::bit_cast<u32>(1.0f), 0u, std::bit_cast<u32>(3.0f), std::bit_cast<u32>(4.0f)};
  for (u32 lane = 0; lane < 4; ++lane) C(node).cached_vector[lane] = cached[lane];
  struct Step {
    const char* name;
    double scalar;
    std::array<u32, 4> vector;
    size_t requeues;
    std::array<u32, 4> vector_after;
  };
  const u32 minus_zero = 0x80000000u;
  // The steps share one node, so each starts from the caches the previous one left: 2.5 replaces
  // 2.0 and is then itself replaced by 3.0. A changed scalar and a changed vector requeue
  // separately, hence 2 when both change. In the negative zero step the cache keeps its +0, which
  // shows that an equal vector is not stored.
  const Step steps[] = {
      {"nothing changed", 2.0, cached, 0, cached},
      {"-0 against a cached +0 is equal", 2.0, {cached[0], minus_zero, cached[2], cached[3]}, 0, cached},
      {"the scalar alone", 2.5, cached, 1, cached},
      {"both", 3.0, {cached[0], cached[1], cached[2], std::bit_cast<u32>(5.0f)}, 2,
       {cached[0], cached[1], cached[2], std::bit_cast<u32>(5.0f)}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const size_t requeues = add_owner->calls().size();
    next_scalar = s.scalar;
    next_vector = s.vector;
    env.Call(kEvaluateScalar, node, s32{0});
    EXPECT_EQ(add_owner->calls().size() - requeues, s.requeues);
    EXPECT_EQ(C(node).cached_scalar, static_cast<float>(s.scalar));
    // Comparing words, not floats, is what separates +0 from negative zero here.
    for (u32 lane = 0; lane < 4; ++lane) EXPECT_EQ(C(node).cached_vector[lane], s.vector_after[lane]) << lane;
  }
  // A NaN equals nothing: a NaN scalar or lane is stored and requeues every time.
  const u32 nan = 0x7FC00000u;
  next_scalar = std::numeric_limits<double>::quiet_NaN();
  next_vector = {nan, 0, 0, 0};
  // The second pass is the telling one: the cache already holds the same NaN bits, and a bitwise
  // comparison would find nothing changed.
  for (int i = 0; i < 2; ++i) {
    const size_t requeues = add_owner->calls().size();
    env.Call(kEvaluateScalar, node, s32{0});
    EXPECT_EQ(add_owner->calls().size() - requeues, 2u);
    EXPECT_EQ(C(node).cached_vector[0], nan);
  }
}

TEST_F(CachedValuesTest, TheDistanceFalloffInSinglePrecision) {
  env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
  float distance = 0;
  // The fake reads distance by reference, so each assignment below sets the answer for the next
  // call.
  FakeFunction& matrix_case = env.FakeAt(AddressOf(guest::render::routine::EvaluateMatrixCase)).Does([&](PPCContext& c, u8*) {
    c.f[1] = distance;
  });
  const u32 node = NewNode(320), linked = env.Alloc(128);
  EXPECT_EQ(env.Call<float>(kFalloff, node, 0x1234u), 0.0f) << "no linked object";
  EXPECT_TRUE(matrix_case.calls().empty());
  SpatialNode& n = g.At<SpatialNode>(node);
  n.linked_object = linked;
  // 0.7, 0.3 and 1.1 have no exact binary form, so rounding after each single-precision step
  // leaves a trace in the result.
  n.block_a_scalars[1] = 0.7f;
  n.block_a_scalars[2] = 0.3f;
  g.Write<float>(linked + 88, 1.1f);
  C(node).falloff_scale = 3.0f;
  // The falloff starts at the range plus the radius: 1.1 + 0.21 is about 1.31. Up to there the
  // result is the full scale of 3.
  const float w = 0.7f * 0.3f, inner = 1.1f + w;
  distance = inner;
  EXPECT_EQ(env.Call<float>(kFalloff, node, 0x1234u), 3.0f) << "at the inner radius";
  EXPECT_EQ(matrix_case.calls().back().r[0], 0x1234u);
  EXPECT_EQ(matrix_case.calls().back().r[1], node + 64);
  distance = 1.4f;
  // About 0.09 / 0.42 = 0.214 of the way out, which leaves roughly 3 x 0.786 = 2.357.
  const float x = (1.4f - inner) / (2.0f * w);
  const float want = 3.0f * (1.0f - x);
  // The same formula in double precision, rounded once at the end. The check after it guards the
  // test's own input: if both ways gave the same bits, the comparison could not reveal a missing
  // rounding step.
  const double unrounded = 3.0 * (1.0 - (1.4 - (1.1 + 0.7 * 0.3)) / (2.0 * (0.7 * 0.3)));
  ASSERT_NE(std::bit_cast<u32>(want), std::bit_cast<u32>(static_cast<float>(unrounded))) << "the input shows the rounding";
  EXPECT_EQ(std::bit_cast<u32>(env.Call<float>(kFalloff, node, 0x1234u)), std::bit_cast<u32>(want));
  distance = 50.0f;
  // At 50 the fraction is about 116, so the unclamped result would be far below zero.
  EXPECT_EQ(env.Call<float>(kFalloff, node, 0x1234u), 0.0f) << "clamped below";
  distance = std::numeric_limits<float>::quiet_NaN();
  // A NaN distance fails the "beyond the inner radius" comparison and therefore gets the full
  // scale, not 0.
  EXPECT_EQ(env.Call<float>(kFalloff, node, 0x1234u), 3.0f) << "unordered counts as within";
}

TEST_F(CachedValuesTest, TheVectorAt256IsCopied) {
  const u32 node = NewNode(320), out = env.Alloc(16);
  // Distinct words per lane show that the order is kept and that the bits are copied without
  // conversion.
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(node + 256 + 4 * i, 0x11110000u + i);
  env.Call(kCopyVector, node, out);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(out + 4 * i), 0x11110000u + i);
}

}  // namespace
}  // namespace corvale::guest::render
