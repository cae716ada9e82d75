/*
 * Checks routines that keep circular doubly linked lists in guest memory, with the head word in an
 * owner record and the two link words inside the members. A test allocates records, plants links
 * by hand or through earlier appends, runs a routine by its guest address through env, and then
 * walks the words to compare members, order and back links. Tables of offsets let one test body
 * serve several ring kinds that differ in where their words lie. Two rules recur throughout: a
 * sole member is linked to itself, and a zero in either link word means the member counts as
 * unlinked. Further tests cover edges that sit in two rings at once, heads selected by a flag,
 * appends guarded by a threshold, and a singly linked chain that may loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

// Rings are checked by their words: the head in the owner, the links in the
// members. Rings are built by hand, link by link.
class RingsTest : public guest::testing::GuestTest {
 protected:
  // One size serves owners and members alike; the largest offset in the family tables is 236. The
  // tests count on the record being zero-filled, which makes a fresh owner an empty ring and a
  // fresh member an unlinked one.
  u32 Record() { return env.Alloc(640); }

  // Links `members` into a ring headed at `head` with the given offsets.
  void Build(u32 head, u32 next, u32 prev, const std::vector<u32>& members) {
    // An empty list writes a zero head and skips the loop, so no member is touched. Members left
    // out of the list keep whatever links they had.
    g.Write<u32>(head, members.empty() ? 0u : members.front());
    for (size_t i = 0; i < members.size(); ++i) {
      g.Write<u32>(members[i] + next, members[(i + 1) % members.size()]);
      // The size is added before one is subtracted because i is unsigned and 0 - 1 would wrap. For
      // {a, b, c} and i = 0 the index is (0 + 3 - 1) % 3 = 2, so a's previous is c. With one
      // member both indices are 0 and the member is linked to itself.
      g.Write<u32>(members[i] + prev, members[(i + members.size() - 1) % members.size()]);
    }
  }

  // The ring from its head following the next links; checks every previous
  // link on the way.
  std::vector<u32> Ring(u32 head, u32 next, u32 prev) {
    std::vector<u32> ring;
    const u32 first = g.Read<u32>(head);
    // A zero head gives an empty vector. The cap of 16 ends the walk on a damaged ring that never
    // comes back to its first member, so the test fails on a wrong vector instead of hanging.
    for (u32 m = first; m != 0 && ring.size() < 16;) {
      ring.push_back(m);
      const u32 n = g.Read<u32>(m + next);
      // This runs before the test for the closing link, so the first member's previous link, which
      // must name the last member, is checked as well.
      EXPECT_EQ(g.Read<u32>(n + prev), m) << "previous link of " << std::hex << n;
      if (n == first) break;
      m = n;
    }
    return ring;
  }

  // Both words must be zero. A member alone in a ring points at itself, so zero links cannot be
  // confused with being the sole member.
  bool Unlinked(u32 member, u32 next, u32 prev) {
    return g.Read<u32>(member + next) == 0 && g.Read<u32>(member + prev) == 0;
  }

  // Takes a copy of the raw guest bytes, so a snapshot made before a call stays as it was while
  // the routine writes to the record. Comparing whole records catches writes outside the ring's
  // own words too.
  std::vector<u8> Bytes(u32 address, u32 size) {
    std::vector<u8> bytes(size);
    std::memcpy(bytes.data(), g.Host(address), size);
    return bytes;
  }
};

// One ring kind with a matching append and pop. `head` is an offset in the owner, while `next` and
// `prev` are offsets in the member.
struct AppendPopFamily {
  const char* name;
  u32 append;
  u32 pop;
  u32 head;
  u32 next;
  u32 prev;
  // Whether the append also writes zero to the member's first byte, a side effect apart from the
  // linking.
  bool clears_byte_0;
};

// The order of the two link words is not the same across kinds: ObjectRing4 has its previous link
// at 132, below the next link at 136, while the other two have next first. A swapped pair would
// still form a ring, but in the reverse direction.
constexpr AppendPopFamily kAppendPopFamilies[] = {
    {"ObjectRing3", AddressOf(guest::objects::routine::ObjectRing3Append), AddressOf(guest::objects::routine::ObjectRing3PopHead), 12, 100, 104, false},
    {"ObjectRing4", AddressOf(guest::objects::routine::ObjectRing4Append), AddressOf(guest::objects::routine::ObjectRing4PopHead), 4, 136, 132, true},
    {"EntryRing", AddressOf(guest::objects::routine::EntryRingAppend), AddressOf(guest::objects::routine::EntryRingPopHead), 20, 144, 148, false},
};

TEST_F(RingsTest, AppendedMembersComeOutInOrder) {
  for (const AppendPopFamily& f : kAppendPopFamilies) {
    SCOPED_TRACE(f.name);
    const u32 owner = Record();
    const u32 a = Record(), b = Record(), c = Record();
    // A nonzero first byte makes the clearing visible where it is expected, and makes an unwanted
    // write visible in the other kinds.
    for (u32 m : {a, b, c}) g.Write<u8>(m, 0xFF);
    // Stale links are overwritten.
    g.Write<u32>(a + f.next, 0x1234);

    env.Call(f.append, owner, a);
    EXPECT_EQ(Ring(owner + f.head, f.next, f.prev), std::vector<u32>{a});
    // The first append must replace the stale 0x1234 and close the ring on the member itself, not
    // leave a zero link.
    EXPECT_EQ(g.Read<u32>(a + f.next), a);
    EXPECT_EQ(g.Read<u8>(a), f.clears_byte_0 ? 0 : 0xFF) << "byte +0, also for an empty ring";

    env.Call(f.append, owner, b);
    env.Call(f.append, owner, c);
    EXPECT_EQ(Ring(owner + f.head, f.next, f.prev), (std::vector<u32>{a, b, c}));

    // Appends go to the tail and pops take the head, so members leave in the order they came.
    // After each pop the member's links must be zero, or a later add that tests them would take it
    // for linked.
    for (u32 expected : {a, b, c}) {
      EXPECT_EQ(env.Call<u32>(f.pop, owner), expected);
      EXPECT_TRUE(Unlinked(expected, f.next, f.prev));
    }
    EXPECT_EQ(g.Read<u32>(owner + f.head), 0u);
    // Popping an empty ring returns zero and leaves the head zero.
    EXPECT_EQ(env.Call<u32>(f.pop, owner), 0u);
    EXPECT_EQ(g.Read<u32>(owner + f.head), 0u);
  }
}

// A pop takes the head out of the ring only if both its links are set. With {a, b} and a's next
// zeroed, the pop still returns a and clears both of a's links, but it patches neither the owner
// nor b. The head therefore goes on naming a, and b's next link still points to it. The second
// round zeroes the previous link instead and expects the same.
TEST_F(RingsTest, PoppingAHeadWithAZeroLinkClearsItsLinksAndKeepsTheHead) {
  for (const AppendPopFamily& f : kAppendPopFamilies) {
    for (const bool zero_next : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (zero_next ? " next" : " previous"));
      const u32 owner = Record();
      const u32 a = Record(), b = Record();
      Build(owner + f.head, f.next, f.prev, {a, b});
      g.Write<u32>(a + (zero_next ? f.next : f.prev), 0);
      EXPECT_EQ(env.Call<u32>(f.pop, owner), a);
      EXPECT_TRUE(Unlinked(a, f.next, f.prev));
      EXPECT_EQ(g.Read<u32>(owner + f.head), a) << "the head pointer is unchanged";
      EXPECT_EQ(g.Read<u32>(b + f.next), a) << "the neighbour is untouched";
    }
  }
}

// Removals that take a member out of its ring. `flags` (at `flags_offset`,
// u16) chooses the head where the ring kind has two.
struct RemoveFamily {
  const char* name;
  u32 remove;
  u32 head;
  u32 next;
  u32 prev;
  // Zero doubles as the mark of a kind with a single head. The test then writes no flags and
  // plants no marker in a second head.
  u32 flags_offset;
  u16 flags;
};

// Two-headed kinds appear twice, once per head. The first row sets every flag bit except the
// selecting one (0xF7FF lacks 0x0800, 0xFEFF lacks 0x0100) and the second sets that bit alone, so
// a routine that looks at a wrong bit fails in both rows. The second ObjectRing7 row also has bit
// 0x1 clear, so removal must not depend on the bit that the conditional append tests.
constexpr RemoveFamily kRemoveFamilies[] = {
    {"owner ring", AddressOf(guest::objects::routine::SpatialNodeRemoveFromOwnerRing), 12, 228, 224, 0, 0},
    {"second ring", AddressOf(guest::objects::routine::SpatialNodeRemoveFromSecondRing), 16, 236, 232, 0, 0},
    {"ring 56", AddressOf(guest::objects::routine::RemoveFromRing56), 56, 48, 44, 0, 0},
    {"ObjectRing5", AddressOf(guest::objects::routine::ObjectRing5Remove), 8, 124, 120, 0, 0},
    {"ObjectRing6 first", AddressOf(guest::objects::routine::ObjectRing6Remove), 0, 32, 36, 64, 0xF7FF},
    {"ObjectRing6 second", AddressOf(guest::objects::routine::ObjectRing6Remove), 4, 32, 36, 64, 0x0800},
    {"ObjectRing7 first", AddressOf(guest::objects::routine::ObjectRing7Remove), 0, 112, 108, 104, 0xFEFF},
    {"ObjectRing7 second", AddressOf(guest::objects::routine::ObjectRing7Remove), 4, 112, 108, 104, 0x0100},
};

TEST_F(RingsTest, RemovingHeadMiddleAndOnlyMember) {
  for (const RemoveFamily& f : kRemoveFamilies) {
    SCOPED_TRACE(f.name);
    auto member = [&] {
      const u32 m = Record();
      // Flags go in before any removal because the routine reads them from the member to choose
      // the head.
      if (f.flags_offset != 0) g.Write<u16>(m + f.flags_offset, f.flags);
      return m;
    };
    const u32 owner = Record();
    const u32 a = member(), b = member(), c = member();
    // The two heads of a two-headed kind are the words at 0 and 4, so this picks the one not in
    // use. For single-headed kinds the value is computed but not used.
    const u32 other_head = owner + (f.head == 0 ? 4 : 0);
    // A marker that is no record address: a removal that works on the wrong head would change it
    // or leave the real head uncorrected.
    if (f.flags_offset != 0) g.Write<u32>(other_head, 0xAAAA);

    Build(owner + f.head, f.next, f.prev, {a, b, c});
    env.Call(f.remove, owner, b);
    EXPECT_EQ(Ring(owner + f.head, f.next, f.prev), (std::vector<u32>{a, c})) << "middle";
    EXPECT_TRUE(Unlinked(b, f.next, f.prev));

    // The ring is planted afresh for each case, since the removal before it left b with zero
    // links.
    Build(owner + f.head, f.next, f.prev, {a, b, c});
    env.Call(f.remove, owner, a);
    // Removing the head must move the owner's head word on to the next member, b, as well as join
    // b and c to each other.
    EXPECT_EQ(Ring(owner + f.head, f.next, f.prev), (std::vector<u32>{b, c})) << "head";
    EXPECT_TRUE(Unlinked(a, f.next, f.prev));

    Build(owner + f.head, f.next, f.prev, {a});
    env.Call(f.remove, owner, a);
    EXPECT_EQ(g.Read<u32>(owner + f.head), 0u) << "only member";
    EXPECT_TRUE(Unlinked(a, f.next, f.prev));

    // A member with a zero link is in no ring: nothing changes.
    Build(owner + f.head, f.next, f.prev, {a, b});
    // One zero link is enough, though a's next link still names b. Unlike the pops above, which
    // clear the head's links in this state, a removal must leave even that surviving link in
    // place, which the comparison of the full 640 bytes shows.
    g.Write<u32>(a + f.prev, 0);
    const std::vector<u8> before = Bytes(owner, 640);
    const std::vector<u8> member_before = Bytes(a, 640);
    env.Call(f.remove, owner, a);
    EXPECT_EQ(Bytes(owner, 640), before);
    EXPECT_EQ(Bytes(a, 640), member_before);
    if (f.flags_offset != 0) {
      EXPECT_EQ(g.Read<u32>(other_head), 0xAAAAu) << "the other head is untouched";
    }
  }
}

// The owner gets a marker at both 8 and 56, the head offsets of the two routines, so the same
// checks fit either one. The markers are not valid members, so the zero test has to come before
// any use of the ring.
TEST_F(RingsTest, RemovalsThatTakeAZeroMemberDoNothing) {
  for (const u32 remove : {AddressOf(guest::objects::routine::ObjectRing5Remove), AddressOf(guest::objects::routine::RemoveFromRing56)}) {
    const u32 owner = Record();
    g.Write<u32>(owner + 8, 0x5555);
    g.Write<u32>(owner + 56, 0x5555);
    env.Call(remove, owner, 0u);
    EXPECT_EQ(g.Read<u32>(owner + 8), 0x5555u);
    EXPECT_EQ(g.Read<u32>(owner + 56), 0x5555u);
  }
}

TEST_F(RingsTest, CountedEntryRingRemovesCountsAndFrees) {
  // The fake stands in for the free routine and records its calls, so a removed record stays
  // readable afterwards.
  auto& free = env.FakeAt(address::kObjectFree, "ObjectFree");
  const u32 owner = Record();
  const u32 a = Record(), b = Record();
  Build(owner + CountedEntryRing::kHead, CountedEntryRing::kNext, CountedEntryRing::kPrevious, {a, b});
  // Build links members but knows nothing of the count word, so the count has to be planted to
  // match the two members.
  g.Write<u32>(owner + CountedEntryRing::kCount, 2);

  env.Call(AddressOf(guest::objects::routine::CountedEntryRingRemoveAndFree), owner, a);
  EXPECT_EQ(g.Read<u32>(owner + CountedEntryRing::kHead), b);
  EXPECT_EQ(g.Read<u32>(b + CountedEntryRing::kNext), b) << "the other member is linked to itself";
  EXPECT_EQ(g.Read<u32>(b + CountedEntryRing::kPrevious), b);
  EXPECT_EQ(g.Read<u32>(owner + CountedEntryRing::kCount), 1u);
  ASSERT_EQ(free.calls().size(), 1u);
  // The first argument of the free call is the removed member itself. By then b must be the head,
  // linked to itself, with the count down from 2 to 1.
  EXPECT_EQ(free.calls()[0].r[0], a);

  // Removing the last member brings both head and count to zero, and it too is handed to the free
  // routine, which makes two calls in total.
  env.Call(AddressOf(guest::objects::routine::CountedEntryRingRemoveAndFree), owner, b);
  EXPECT_EQ(g.Read<u32>(owner + CountedEntryRing::kHead), 0u);
  EXPECT_EQ(g.Read<u32>(owner + CountedEntryRing::kCount), 0u);
  EXPECT_EQ(free.calls().size(), 2u);
}

// ---------------------------------------------------------------------------
// The spatial node's owner rings

TEST_F(RingsTest, AddingToOwnerRingsSkipsNodesThatAreLinked) {
  struct Case {
    const char* name;
    u32 add;
    u32 head;
    u32 next;
    u32 prev;
  };
  // The offsets are those of the first two rows of kRemoveFamilies, so the two tables have to
  // change together.
  for (const Case& c : {Case{"owner", AddressOf(guest::objects::routine::SpatialNodeAddToOwnerRing), 12, 228, 224},
                        Case{"second", AddressOf(guest::objects::routine::SpatialNodeAddToSecondRing), 16, 236, 232}}) {
    SCOPED_TRACE(c.name);
    const u32 owner = Record(), other = Record();
    const u32 a = Record(), b = Record(), x = Record();
    env.Call(c.add, owner, a);
    EXPECT_EQ(Ring(owner + c.head, c.next, c.prev), std::vector<u32>{a});
    env.Call(c.add, owner, b);
    EXPECT_EQ(Ring(owner + c.head, c.next, c.prev), (std::vector<u32>{a, b}));

    // x sits in another owner's ring: adding it does nothing.
    Build(other + c.head, c.next, c.prev, {x});
    env.Call(c.add, owner, x);
    EXPECT_EQ(Ring(owner + c.head, c.next, c.prev), (std::vector<u32>{a, b}));
    EXPECT_EQ(g.Read<u32>(x + c.next), x);

    // A node with only one link set is linked again.
    g.Write<u32>(x + c.prev, 0);
    // x's next link still points to x from its earlier ring of one. The add has to overwrite it
    // along with the zero previous link, giving a, b, x.
    env.Call(c.add, owner, x);
    EXPECT_EQ(Ring(owner + c.head, c.next, c.prev), (std::vector<u32>{a, b, x}));
  }
}

// ---------------------------------------------------------------------------
// Edge rings

class EdgeRingTest : public RingsTest {
 protected:
  // The new edge has its ends set but is in no ring until Insert is called for a node.
  u32 Edge(u32 a_end, u32 b_end) {
    const u32 e = env.Alloc(sizeof(EdgeRecord));
    g.At<EdgeRecord>(e).end_a = a_end;
    g.At<EdgeRecord>(e).end_b = b_end;
    return e;
  }
  // A node's ring, each edge followed on the node's side.
  std::vector<u32> Edges(u32 node) {
    std::vector<u32> ring;
    const u32 first = g.Read<u32>(node + kEdgeRingHead);
    for (u32 e = first; e != 0 && ring.size() < 16;) {
      ring.push_back(e);
      const EdgeRecord& r = g.At<EdgeRecord>(e);
      // End A is compared first, so for an edge whose two ends are the same node this walk follows
      // the A pair.
      const u32 n = r.end_a == node ? r.next_a : r.next_b;
      const EdgeRecord& rn = g.At<EdgeRecord>(n);
      // The neighbour's side is worked out from its own ends, since the node may be end A of one
      // edge and end B of the next.
      EXPECT_EQ(rn.end_a == node ? rn.previous_a : rn.previous_b, e);
      if (n == first) break;
      e = n;
    }
    return ring;
  }
  // Inserts into the ring of the given node and leaves the other end alone; the routine returns
  // the edge it was handed.
  void Insert(u32 node, u32 edge) { EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::EdgeRingInsert), node, edge), edge); }
};

TEST_F(EdgeRingTest, AnEdgeLeavesOneNodesRingAndStaysInTheOther) {
  const u32 x = Record(), y = Record(), z = Record(), w = Record();
  // The ends are chosen so that each ring mixes sides: x is end A of e and k but end B of f, while
  // y is end B of e and end A of h. Code that kept to one side for a whole ring would fail here.
  const u32 e = Edge(x, y);
  const u32 f = Edge(z, x);
  const u32 h = Edge(y, w);
  const u32 k = Edge(x, w);
  Insert(x, f);
  Insert(x, e);
  Insert(x, k);
  Insert(y, h);
  Insert(y, e);
  ASSERT_EQ(Edges(x), (std::vector<u32>{f, e, k}));
  ASSERT_EQ(Edges(y), (std::vector<u32>{h, e}));

  // Taking e out of x's ring must join f's B pair to k's A pair and zero e's A pair. The B pair,
  // which holds e in y's ring, has to survive.
  env.Call(AddressOf(guest::objects::routine::EdgeRingRemove), x, e);
  EXPECT_EQ(Edges(x), (std::vector<u32>{f, k}));
  EXPECT_EQ(g.At<EdgeRecord>(e).next_a, 0u);
  EXPECT_EQ(g.At<EdgeRecord>(e).previous_a, 0u);
  EXPECT_EQ(Edges(y), (std::vector<u32>{h, e})) << "y's ring is whole";
  EXPECT_EQ(g.At<EdgeRecord>(e).next_b, h);

  env.Call(AddressOf(guest::objects::routine::EdgeRingRemove), x, f);
  env.Call(AddressOf(guest::objects::routine::EdgeRingRemove), x, k);
  EXPECT_EQ(g.Read<u32>(x + kEdgeRingHead), 0u);
  env.Call(AddressOf(guest::objects::routine::EdgeRingRemove), y, h);
  // With h gone, e is alone in y's ring and its B pair closes on itself, although its A pair has
  // been zero since it left x.
  EXPECT_EQ(Edges(y), std::vector<u32>{e});
  EXPECT_EQ(g.At<EdgeRecord>(e).next_b, e);
}

// While inserting, a neighbour's side is judged by the end that matched for
// the new edge. A loop edge (both ends the node), here linked to itself on
// both sides, shows it: the new edge's end A updates the loop's A pair, its
// end B the loop's B pair.
TEST_F(EdgeRingTest, InsertionJudgesNeighboursByTheNewEdgesEnd) {
  for (const bool new_edge_end_a : {true, false}) {
    SCOPED_TRACE(new_edge_end_a ? "end A" : "end B");
    const u32 x = Record(), q = Record();
    const u32 loop = Edge(x, x);
    // A reference into guest memory, so the checks after Insert see what the routine wrote without
    // reading the edge again.
    EdgeRecord& l = g.At<EdgeRecord>(loop);
    // Both pairs have to start as complete rings of one. Otherwise a write to the wrong pair could
    // not be told from a link that was never set.
    l.next_a = l.previous_a = l.next_b = l.previous_b = loop;
    g.Write<u32>(x + kEdgeRingHead, loop);

    const u32 e = new_edge_end_a ? Edge(x, q) : Edge(q, x);
    Insert(x, e);
    const EdgeRecord& r = g.At<EdgeRecord>(e);
    EXPECT_EQ(new_edge_end_a ? r.next_a : r.next_b, loop);
    EXPECT_EQ(new_edge_end_a ? r.previous_a : r.previous_b, loop);
    // In a ring that held one edge, that edge is both the neighbour before and the neighbour after
    // the new one, so both links of the matching pair turn to e.
    EXPECT_EQ(new_edge_end_a ? l.next_a : l.next_b, e);
    EXPECT_EQ(new_edge_end_a ? l.previous_a : l.previous_b, e);
    EXPECT_EQ(new_edge_end_a ? l.next_b : l.next_a, loop) << "the other pair stays as it was";
    EXPECT_EQ(new_edge_end_a ? l.previous_b : l.previous_a, loop);
    // The new edge goes in at the tail, just before the head, so the head word does not move.
    EXPECT_EQ(g.Read<u32>(x + kEdgeRingHead), loop);
  }
}

// ---------------------------------------------------------------------------
// Selectable heads, busy owners and conditional appends

class SelectableRingsTest : public RingsTest {
 protected:
  // 0.25 has an exact binary form, so the case that sits at the threshold compares equal without
  // rounding.
  static constexpr float kThreshold = 0.25f;
  // The conditional appends read the threshold from title data, so it has to be in place before a
  // test calls them.
  void SetUp() override { env.PutTitle<float>(title::kRingThreshold, kThreshold); }
  // Builds the parameter record whose value the conditional appends compare with the threshold.
  u32 Parameter(float value) {
    const u32 p = env.Alloc(16);
    g.Write<float>(p + kRingParameterValue, value);
    return p;
  }
};

TEST_F(SelectableRingsTest, AppendsGoToTheHeadTheFlagSelects) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second);
    const u32 used = second ? 4 : 0;
    const u32 unused = second ? 0 : 4;
    // 1.0 lies above the threshold of 0.25, so the flags alone decide where the member goes.
    const u32 pass = Parameter(1.0f);

    const u32 owner7 = Record();
    g.Write<u32>(owner7 + unused, 0x7777);
    const u32 a = Record(), b = Record();
    // Both values have the enable bit 0x1 set. 0x0101 adds the selecting bit 0x0100, while 0xFEFF
    // has every bit but that one.
    for (u32 m : {a, b}) g.Write<u16>(m + ObjectRing7::kFlags, second ? 0x0101 : 0xFEFF);
    env.Call(AddressOf(guest::objects::routine::ObjectRing7AppendIfEnabled), owner7, a, pass);
    env.Call(AddressOf(guest::objects::routine::ObjectRing7AppendIfEnabled), owner7, b, pass);
    EXPECT_EQ(Ring(owner7 + used, ObjectRing7::kNext, ObjectRing7::kPrevious), (std::vector<u32>{a, b}));
    EXPECT_EQ(g.Read<u32>(owner7 + unused), 0x7777u);

    const u32 owner8 = Record();
    g.Write<u32>(owner8 + unused, 0x8888);
    const u32 c = Record(), d = Record();
    env.Call(AddressOf(guest::objects::routine::ObjectRing8Append), owner8, c, second);
    // Only the flag's low byte counts.
    env.Call(AddressOf(guest::objects::routine::ObjectRing8Append), owner8, d, second ? 0x201u : 0x200u);
    EXPECT_EQ(Ring(owner8 + used, ObjectRing8::kNext, ObjectRing8::kPrevious), (std::vector<u32>{c, d}));
    EXPECT_EQ(g.Read<u32>(owner8 + unused), 0x8888u);
  }
}

// A nonzero busy word blocks both the append and the removal. b is enabled and its parameter
// passes the threshold, and a is properly linked, so the busy word is the one thing that can stop
// either call.
TEST_F(SelectableRingsTest, ABusyOwnerChangesNothing) {
  const u32 owner = Record();
  const u32 a = Record(), b = Record();
  g.Write<u16>(b + ObjectRing7::kFlags, ObjectRing7::kEnabled);
  Build(owner, ObjectRing7::kNext, ObjectRing7::kPrevious, {a});
  g.Write<u32>(owner + ObjectRing7::kBusy, 1);
  // The snapshots come after the ring, the flags and the busy word are written, so any difference
  // found later was made by the two calls.
  const std::vector<u8> owner_before = Bytes(owner, 640), a_before = Bytes(a, 640), b_before = Bytes(b, 640);
  env.Call(AddressOf(guest::objects::routine::ObjectRing7AppendIfEnabled), owner, b, Parameter(1.0f));
  env.Call(AddressOf(guest::objects::routine::ObjectRing7Remove), owner, a);
  EXPECT_EQ(Bytes(owner, 640), owner_before);
  EXPECT_EQ(Bytes(a, 640), a_before);
  EXPECT_EQ(Bytes(b, 640), b_before);
}

TEST_F(SelectableRingsTest, ConditionalAppendsTestEnableBitAndThreshold) {
  struct Case {
    const char* name;
    bool enabled;
    float value;
    bool appended;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The append is refused when the value is less than the threshold. NaN compares false with
  // everything, so it gets through; a condition written as "append if value >= threshold" would
  // turn it away. nextafter gives the largest float below 0.25, which pins the boundary to one
  // step.
  const Case cases[] = {
      {"at the threshold", true, kThreshold, true},
      {"above", true, 7.0f, true},
      {"just below", true, std::nextafter(kThreshold, 0.0f), false},
      {"NaN", true, nan, true},
      {"disabled", false, 7.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 owner5 = Record(), m5 = Record();
    // 0x03 has bit 0 set and 0xFE has every bit except bit 0, so a test for any nonzero byte would
    // wrongly accept the disabled member.
    g.Write<u8>(m5 + ObjectRing5::kEnabled, c.enabled ? 0x03 : 0xFE);
    env.Call(AddressOf(guest::objects::routine::ObjectRing5AppendIfEnabled), owner5, m5, Parameter(c.value));
    EXPECT_EQ(g.Read<u32>(owner5 + ObjectRing5::kHead), c.appended ? m5 : 0u);
    EXPECT_EQ(g.Read<u32>(m5 + ObjectRing5::kNext), c.appended ? m5 : 0u);

    const u32 owner7 = Record(), m7 = Record();
    // Same idea in 16 bits. Neither value has 0x0100 set, so the member belongs under the first
    // head, at owner offset 0.
    g.Write<u16>(m7 + ObjectRing7::kFlags, c.enabled ? 0x8001 : 0x80FE);
    env.Call(AddressOf(guest::objects::routine::ObjectRing7AppendIfEnabled), owner7, m7, Parameter(c.value));
    EXPECT_EQ(g.Read<u32>(owner7), c.appended ? m7 : 0u);
    EXPECT_EQ(g.Read<u32>(m7 + ObjectRing7::kPrevious), c.appended ? m7 : 0u);
  }
}

// ---------------------------------------------------------------------------
// The chain of link nodes

TEST_F(RingsTest, IsInLinkChainFollowsTheLinksAndEndsOnALoop) {
  // These are single links toward a link node and are separate from the ring words used above.
  // Setting them directly leaves the ring words zero, which the chain query does not need.
  auto link = [&](u32 node, u32 to) { g.At<SpatialNode>(node).link = to; };
  const u32 n = Record(), l1 = Record(), l2 = Record(), l3 = Record(), stranger = Record();
  link(n, l1);
  link(l1, l2);
  link(l2, l3);
  auto in_chain = [&](u32 node, u32 candidate) { return env.Call<u32>(AddressOf(guest::objects::routine::IsInLinkChain), node, candidate); };
  EXPECT_EQ(in_chain(n, l1), 1u);
  EXPECT_EQ(in_chain(n, l3), 1u);
  EXPECT_EQ(in_chain(n, n), 0u) << "the node itself is not compared";
  EXPECT_EQ(in_chain(n, stranger), 0u);
  // Zero ends the chain but must not count as a member of it.
  EXPECT_EQ(in_chain(n, 0u), 0u);
  EXPECT_EQ(in_chain(stranger, l1), 0u) << "no chain";

  // The loop closes on l1 and leaves n outside, so a walk that stopped only on coming back to its
  // start would never end. Members on the loop must still be found.
  link(l3, l1);  // l1 -> l2 -> l3 -> l1 ...
  EXPECT_EQ(in_chain(n, l3), 1u);
  EXPECT_EQ(in_chain(n, stranger), 0u) << "a looping chain ends";
}

}  // namespace
}  // namespace corvale::guest::objects
