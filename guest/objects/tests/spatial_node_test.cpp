/*
 * Checks nodes that can hang from a link node, from an owner and on to an attachment, all held in
 * guest memory. A test builds nodes whose vtable entries are recording fakes, may give a slot an
 * action that plays the part of the virtual method, runs a routine and then compares the log of
 * virtual calls with the bytes left behind. The log fixes the order of calls as well as their
 * number, so tests with several parts clear it between them. Matrix expectations are made by
 * running the math routines on the same input. The tests go from detaching and link matrices
 * through forwarded queries and tree walks to flags and attachment setters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/objects/objects.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

using Matrix = std::array<float, 16>;

// Spatial nodes over a synthetic vtable whose slots are recording fakes; the
// math library's routines are the real ones. Every virtual call is logged as
// "<slot> <node name>", with its arguments where they matter.
class SpatialNodeTest : public guest::testing::GuestTest {
 protected:
  // The tables are written at fixed title addresses and must not overlap: 52 entries of four bytes
  // take 0xD0 bytes, well short of the next table 0x200 further on.
  static constexpr u32 kNodeVtable = 0x82003000;
  static constexpr u32 kAttachmentVtable = 0x82003200;

  // The math constants go in because the real math routines run here. The tables reach just past
  // the highest slots used, 51 for nodes and 21 for attachments, and the other entries stay zero,
  // with no fake behind them.
  SpatialNodeTest() {
    math::testing::PutMathTitleData(env);
    std::vector<u32> node_table(52, 0);
    for (u32 slot : {kSlotSetDirty, kSlotBringUpToDate, kSlotLinkScale, kSlotLinkVector, kSlotAttachmentMatrix,
                     kSlotCapabilityCount}) {
      node_table[slot] = Slot(slot).address();
    }
    std::vector<u32> attachment_table(22, 0);
    for (u32 slot : {kSlotAttachmentClassify, kSlotAttachmentDetail}) attachment_table[slot] = Slot(slot).address();
    PutTable(kNodeVtable, node_table);
    PutTable(kAttachmentVtable, attachment_table);
  }

  // The fake logs first and runs the action afterwards, so the log shows calls in the order they
  // began. Actions are looked up at the time of the call, which lets a test set or replace one
  // long after the constructor built the tables.
  guest::testing::FakeFunction& Slot(u32 slot) {
    return env.AddFake("slot " + std::to_string(slot)).Does([this, slot](PPCContext& c, u8* b) {
      std::string entry = std::to_string(slot) + " " + Name(c.r3.u32);
      if (slot == kSlotSetDirty) entry += " " + std::to_string(c.r4.u32) + "," + std::to_string(c.r5.u32);
      log.push_back(entry);
      // Checking count first keeps the lookup from adding an empty function to the map, which
      // would throw when called.
      if (actions.count(slot)) actions[slot](c, b);
    });
  }
  void PutTable(u32 at, const std::vector<u32>& functions) {
    for (size_t i = 0; i < functions.size(); ++i) env.PutTitle<u32>(at + 4 * static_cast<u32>(i), functions[i]);
  }

  // An attachment index of -1 is also what a detached node ends up with. The name is what the log
  // prints for this address.
  u32 Node(const std::string& name) {
    const u32 n = env.Alloc(sizeof(SpatialNode));
    g.At<SpatialNode>(n).vtable = kNodeVtable;
    g.At<SpatialNode>(n).attachment_index = -1;
    names[n] = name;
    return n;
  }
  u32 Attachment(const std::string& name) {
    const u32 a = env.Alloc(sizeof(NodeAttachment));
    g.At<NodeAttachment>(a).vtable = kAttachmentVtable;
    names[a] = name;
    return a;
  }
  // An address that was never named gives "?", so an unexpected object shows in the log instead of
  // passing for a known one.
  std::string Name(u32 address) { return names.count(address) ? names[address] : "?"; }

  // Links `members` to `link` as its ring of linked nodes, in that order.
  void LinkAll(u32 link, const std::vector<u32>& members) {
    g.At<SpatialNode>(link).linked_head = members.front();
    for (size_t i = 0; i < members.size(); ++i) {
      SpatialNode& m = g.At<SpatialNode>(members[i]);
      m.link = link;
      m.linked_next = members[(i + 1) % members.size()];
      // Adding the size before taking one away keeps the unsigned index from wrapping at i = 0.
      m.linked_previous = members[(i + members.size() - 1) % members.size()];
    }
  }

  void PutMatrix(u32 at, const Matrix& m) {
    for (u32 i = 0; i < 16; ++i) g.Write<float>(at + 4 * i, m[i]);
  }
  // A copy, so it keeps the state from before a call and can be compared with the record
  // afterwards.
  std::vector<u8> Bytes(u32 address, u32 size) {
    std::vector<u8> bytes(size);
    std::memcpy(bytes.data(), g.Host(address), size);
    return bytes;
  }

  std::vector<std::string> log;
  // Optional behaviour by slot number. A slot without an entry just logs and returns.
  std::map<u32, std::function<void(PPCContext&, u8*)>> actions;
  std::map<u32, std::string> names;
};

// Not orthonormal, so that orthonormalising shows.
constexpr Matrix kSkewed = {2.0f, 0.5f, 0.0f, 0.0f, 0.0f, 3.0f, 0.25f, 0.0f,
                            0.0f, 0.0f, 4.0f, 0.0f, 5.0f, 6.0f, 7.0f, 1.0f};

// ---------------------------------------------------------------------------
// Detaching from the link node

TEST_F(SpatialNodeTest, DetachingAnUnlinkedNodeChangesNothing) {
  const u32 n = Node("n");
  // The pending flag is set on purpose: without a link node even the update has to be skipped, as
  // the empty log shows.
  g.At<SpatialNode>(n).flags = kNodeUpdatePending;
  const std::vector<u8> before = Bytes(n, sizeof(SpatialNode));
  env.Call(AddressOf(guest::objects::routine::SpatialNodeSyncFromLink), n);
  EXPECT_EQ(Bytes(n, sizeof(SpatialNode)), before);
  EXPECT_TRUE(log.empty());
}

TEST_F(SpatialNodeTest, DetachingTheOnlyMemberKeepsTheOrthonormalisedMatrix) {
  const u32 link = Node("link"), n = Node("n");
  LinkAll(link, {n});
  // A value other than -1, so the reset of the index can be seen.
  g.At<SpatialNode>(n).attachment_index = 3;
  g.At<SpatialNode>(n).flags = kNodeUpdatePending;
  PutMatrix(n + offsetof(SpatialNode, matrix), kSkewed);
  // What the update leaves in the node matrix is what is kept.
  actions[kSlotBringUpToDate] = [&](PPCContext&, u8*) { g.Write<float>(n + offsetof(SpatialNode, matrix), 9.0f); };
  const u32 expected = env.Alloc(64);
  PutMatrix(expected, kSkewed);
  // The expected matrix takes the 9.0 before it is orthonormalised, because the pending update
  // runs first and the stored copy is made from what it leaves behind.
  g.Write<float>(expected, 9.0f);
  env.Call(AddressOf(guest::math::routine::Mat33Orthonormalize), expected);

  env.Call(AddressOf(guest::objects::routine::SpatialNodeSyncFromLink), n);
  const SpatialNode& s = g.At<SpatialNode>(n);
  EXPECT_EQ(g.At<SpatialNode>(link).linked_head, 0u);
  EXPECT_EQ(s.linked_next, 0u);
  EXPECT_EQ(s.linked_previous, 0u);
  EXPECT_EQ(s.link, 0u);
  EXPECT_EQ(s.attachment_index, -1);
  // All 64 bytes are compared, so the fourth column and the translation row have to match what the
  // math routine gives as well.
  EXPECT_EQ(Bytes(n + offsetof(SpatialNode, link_matrix), 64), Bytes(expected, 64));
  EXPECT_EQ(g.Read<float>(n + offsetof(SpatialNode, matrix)), 9.0f) << "the node matrix itself stays";
  // The update comes first, while the node is still linked, and the dirty call follows. Reversing
  // them or leaving one out changes the log.
  EXPECT_EQ(log, (std::vector<std::string>{"26 n", "13 n 4,0"}));
}

// Removing the head moves the link node's head to b. With two members left, b and c are each
// other's next and previous.
TEST_F(SpatialNodeTest, TheHeadOfThreeLeavesItsTwoFellowsLinkedToEachOther) {
  const u32 link = Node("link"), a = Node("a"), b = Node("b"), c = Node("c");
  LinkAll(link, {a, b, c});
  env.Call(AddressOf(guest::objects::routine::SpatialNodeSyncFromLink), a);
  EXPECT_EQ(g.At<SpatialNode>(link).linked_head, b);
  EXPECT_EQ(g.At<SpatialNode>(b).linked_next, c);
  EXPECT_EQ(g.At<SpatialNode>(b).linked_previous, c);
  EXPECT_EQ(g.At<SpatialNode>(c).linked_next, b);
  EXPECT_EQ(g.At<SpatialNode>(c).linked_previous, b);
  EXPECT_EQ(log, std::vector<std::string>{"13 a 4,0"}) << "no update was pending";
}

// With either ring link zero the node counts as being in no ring, so neither the link node's head
// nor the neighbour m may be written; the head even goes on naming n. The rest of the detaching
// still takes place: link cleared, index at -1, matrix stored and dirty call made.
TEST_F(SpatialNodeTest, ANodeWithAZeroRingLinkLeavesTheRingAlone) {
  for (const bool pending : {false, true}) {
    for (const u32 zero : {offsetof(SpatialNode, linked_previous), offsetof(SpatialNode, linked_next)}) {
      SCOPED_TRACE(std::to_string(pending) + " " + std::to_string(zero));
      log.clear();
      const u32 link = Node("link"), n = Node("n"), m = Node("m");
      LinkAll(link, {n, m});
      g.Write<u32>(n + zero, 0);
      if (pending) g.At<SpatialNode>(n).flags = kNodeUpdatePending;
      PutMatrix(n + offsetof(SpatialNode, matrix), kSkewed);
      const std::vector<u8> node_before = Bytes(n, sizeof(SpatialNode));
      const std::vector<u8> link_before = Bytes(link, sizeof(SpatialNode));
      const std::vector<u8> m_before = Bytes(m, sizeof(SpatialNode));

      env.Call(AddressOf(guest::objects::routine::SpatialNodeSyncFromLink), n);
      EXPECT_EQ(Bytes(link, sizeof(SpatialNode)), link_before);
      EXPECT_EQ(Bytes(m, sizeof(SpatialNode)), m_before);
      std::vector<u8> node_after = Bytes(n, sizeof(SpatialNode));
      for (u32 i = 0; i < sizeof(SpatialNode); ++i) {
        // The bytes allowed to change are the 64 of the link matrix from 304, the two after it,
        // and the word at 372. All others must match the snapshot, including the ring link that
        // was left nonzero.
        const bool may_change = (i >= 304 && i < 370) || (i >= 372 && i < 376);
        if (!may_change) {
          EXPECT_EQ(node_after[i], node_before[i]) << "byte +" << i;
        }
      }
      EXPECT_EQ(g.At<SpatialNode>(n).link, 0u);
      EXPECT_EQ(g.At<SpatialNode>(n).attachment_index, -1);
      // The node matrix is at 128. It is skewed, so a plain copy would be equal and this check
      // would fail.
      EXPECT_NE(Bytes(n + 304, 64), Bytes(n + 128, 64)) << "the orthonormalised matrix is stored";
      EXPECT_EQ(log, pending ? (std::vector<std::string>{"26 n", "13 n 4,0"})
                             : (std::vector<std::string>{"13 n 4,0"}));
    }
  }
}

// ---------------------------------------------------------------------------
// Link matrix, forwarding queries, linked tree

TEST_F(SpatialNodeTest, StoreLinkMatrixExpressesTheMatrixRelativeToTheAttachmentPoint) {
  constexpr Matrix kAttachment = {0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, 1.0f, 0.0f, 10.0f, 20.0f, 30.0f, 1.0f};
  const u32 link = Node("link"), n = Node("n");
  LinkAll(link, {n});
  // A negative index other than -1 shows both that the index is passed on and that its sign
  // survives widening to a register.
  g.At<SpatialNode>(n).attachment_index = -2;
  s32 asked_index = 0;
  // Plays the link node's answer: the index comes in the second argument, and the matrix is
  // written to the buffer that the third one points to.
  actions[kSlotAttachmentMatrix] = [&](PPCContext& c, u8*) {
    asked_index = static_cast<s32>(c.r4.u64);
    PutMatrix(c.r5.u32, kAttachment);
  };
  const u32 given = env.Alloc(64);
  PutMatrix(given, kSkewed);
  const u32 attachment = env.Alloc(64);
  PutMatrix(attachment, kAttachment);
  const u32 expected = env.Alloc(64);
  // The same math routine supplies the expectation, so the test fixes which matrix is taken
  // relative to which, not the arithmetic itself.
  env.Call(AddressOf(guest::math::routine::Mat44RelativeTransform), expected, given, attachment);

  env.Call(AddressOf(guest::objects::routine::SpatialNodeStoreLinkMatrix), n, given);
  EXPECT_EQ(asked_index, -2) << "the index is sign-extended";
  EXPECT_EQ(Bytes(n + offsetof(SpatialNode, link_matrix), 64), Bytes(expected, 64));
  // The link node is asked once, and the dirty call then goes to the node that was changed, not to
  // its link.
  EXPECT_EQ(log, (std::vector<std::string>{"37 link", "13 n 4,0"}));

  // Unlinked: the matrix as it is.
  log.clear();
  const u32 alone = Node("alone");
  env.Call(AddressOf(guest::objects::routine::SpatialNodeStoreLinkMatrix), alone, given);
  EXPECT_EQ(Bytes(alone + offsetof(SpatialNode, link_matrix), 64), Bytes(given, 64));
  EXPECT_EQ(log, std::vector<std::string>{"13 alone 4,0"});
}

TEST_F(SpatialNodeTest, ForwardingQueriesAskTheLinkNode) {
  env.PutTitle<float>(title::kUnscaledLink, 1.0f);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(guest::core::title::kScreenVectorValue + 4 * i, 0.5f + static_cast<float>(i));
  // The scale comes back in the float result register, whereas the vector is written through the
  // pointer passed as second argument.
  actions[kSlotLinkScale] = [](PPCContext& c, u8*) { c.f[1] = 3.0; };
  actions[kSlotLinkVector] = [&](PPCContext& c, u8*) { g.Write<u32>(c.r4.u32, 0xABCD); };

  const u32 link = Node("link"), n = Node("n"), alone = Node("alone");
  LinkAll(link, {n});
  g.At<SpatialNode>(n).scale = 1.5f;
  g.At<SpatialNode>(alone).scale = 2.5f;

  // Having a link is not enough: while the link node has no attachment, the node's own 1.5 is
  // returned and no virtual call is made.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::SpatialNodeGetLinkedScale), n), 1.5f) << "the link node has no attachment";
  EXPECT_TRUE(log.empty());
  g.At<SpatialNode>(link).attachment = Attachment("att");
  // The link node's answer multiplies the node's own scale: 3.0 * 1.5 = 4.5.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::SpatialNodeGetLinkedScale), n), 4.5f);
  EXPECT_EQ(log, std::vector<std::string>{"33 link"});
  // A node without a link returns its own scale unchanged.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::SpatialNodeGetLinkedScale), alone), 2.5f);

  const u32 out = env.Alloc(16);
  env.Call(AddressOf(guest::objects::routine::SpatialNodeGetLinkVector), n, out);
  EXPECT_EQ(g.Read<u32>(out), 0xABCDu);
  env.Call(AddressOf(guest::objects::routine::SpatialNodeGetLinkVector), alone, out);
  // Without a link there is nobody to ask, so the four words come from the title's screen vector.
  EXPECT_EQ(Bytes(out, 16), Bytes(guest::core::title::kScreenVectorValue, 16));
}

// Two nodes linked to each other whose scale query is the forwarding one: the
// nested queries end.
TEST_F(SpatialNodeTest, ForwardingAroundALoopOfLinksEnds) {
  env.PutTitle<float>(title::kUnscaledLink, 1.0f);
  constexpr u32 kLoopVtable = 0x82003400;
  std::vector<u32> table(35, 0);
  // The slots point to the routines under test instead of fakes, so each query calls the next
  // through the vtable and would go round between a and b without end if nothing stopped it.
  table[kSlotLinkScale] = AddressOf(guest::objects::routine::SpatialNodeGetLinkedScale);
  table[kSlotLinkVector] = AddressOf(guest::objects::routine::SpatialNodeGetLinkVector);
  PutTable(kLoopVtable, table);
  const u32 a = Node("a"), b = Node("b");
  for (u32 n : {a, b}) {
    g.At<SpatialNode>(n).vtable = kLoopVtable;
    // Scales of 1.0 make the product 1.0 however many rounds are taken, so the test does not
    // depend on the depth at which the nesting stops.
    g.At<SpatialNode>(n).scale = 1.0f;
    // Both nodes need an attachment, since the scale query does not forward to a link node that
    // lacks one.
    g.At<SpatialNode>(n).attachment = Attachment("att");
  }
  g.At<SpatialNode>(a).link = b;
  g.At<SpatialNode>(b).link = a;
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::SpatialNodeGetLinkedScale), a), 1.0f);
  const u32 out = env.Alloc(16);
  env.Call(AddressOf(guest::objects::routine::SpatialNodeGetLinkVector), a, out);
  // When the nesting stops, the vector falls back to the screen vector, the same answer an
  // unlinked node gives.
  EXPECT_EQ(Bytes(out, 16), Bytes(guest::core::title::kScreenVectorValue, 16));
}

TEST_F(SpatialNodeTest, UpdateLinkedTreeVisitsTheLinkedNodesDepthFirst) {
  const u32 root = Node("root"), a = Node("a"), b = Node("b"), c = Node("c");
  LinkAll(root, {a, b});
  LinkAll(a, {c});
  env.Call(AddressOf(guest::objects::routine::SpatialNodeUpdateLinkedTree), root);
  // Each node is updated before the nodes linked to it, and a's subtree is finished before its
  // neighbour b is visited.
  EXPECT_EQ(log, (std::vector<std::string>{"26 root", "26 a", "26 c", "26 b"}));

  // A node whose update empties its link node's ring ends the walk there.
  log.clear();
  // An update may change the ring that is being walked. Here a's update zeroes root's head: a's
  // own subtree is still finished, so c appears, but the walk then finds no ring to go on with and
  // b is left out.
  actions[kSlotBringUpToDate] = [&](PPCContext& ctx, u8*) {
    if (ctx.r3.u32 == a) g.At<SpatialNode>(root).linked_head = 0;
  };
  env.Call(AddressOf(guest::objects::routine::SpatialNodeUpdateLinkedTree), root);
  EXPECT_EQ(log, (std::vector<std::string>{"26 root", "26 a", "26 c"}));
}

// a hangs from b and b from a, so the tree has no leaf to end at. The walk stops after exactly
// kLinkWalkLimit updates, one log entry for each.
TEST_F(SpatialNodeTest, UpdateLinkedTreeEndsOnACycle) {
  const u32 a = Node("a"), b = Node("b");
  LinkAll(a, {b});
  LinkAll(b, {a});
  env.Call(AddressOf(guest::objects::routine::SpatialNodeUpdateLinkedTree), a);
  EXPECT_EQ(log.size(), kLinkWalkLimit);
}

// ---------------------------------------------------------------------------
// Owner ring, flags and modes

TEST_F(SpatialNodeTest, AttachToOwnerJoinsTheOwnersRing) {
  const u32 owner = Node("owner"), n = Node("n"), m = Node("m");
  // The owner word is still zero here, so the call has to return without linking the node to
  // anything.
  env.Call(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), n);
  EXPECT_EQ(g.At<SpatialNode>(n).owner_next, 0u) << "no owner, no ring";
  g.At<SpatialNode>(n).owner = owner;
  g.At<SpatialNode>(m).owner = owner;
  env.Call(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), n);
  env.Call(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), m);
  EXPECT_EQ(g.Read<u32>(owner + SpatialNode::kOwnerRingHead), n);
  // With two members the ring closes at once: n is the head, and m is both its next and its
  // previous.
  EXPECT_EQ(g.At<SpatialNode>(n).owner_next, m);
  EXPECT_EQ(g.At<SpatialNode>(n).owner_previous, m);
  EXPECT_EQ(g.At<SpatialNode>(m).owner_next, n);
}

TEST_F(SpatialNodeTest, FlagAndModeSetters) {
  const u32 n = Node("n");
  SpatialNode& s = g.At<SpatialNode>(n);

  // The flags are still zero, so no update is due. 0x8004 then triggers one although another bit
  // is set beside it.
  env.Call(AddressOf(guest::objects::routine::SpatialNodeUpdateIfPending), n);
  EXPECT_TRUE(log.empty());
  s.flags = 0x8004;
  env.Call(AddressOf(guest::objects::routine::SpatialNodeUpdateIfPending), n);
  EXPECT_EQ(log, std::vector<std::string>{"26 n"});

  log.clear();
  s.second_flags = 0x1001;
  // 0x100 is nonzero as a word, but just the low byte is taken as the switch, so neither the flag
  // nor the update follows.
  env.Call(AddressOf(guest::objects::routine::SpatialNodeMarkAndUpdate), n, 0x100u);  // low byte 0: off
  EXPECT_EQ(s.second_flags, 0x1001);
  EXPECT_TRUE(log.empty());
  env.Call(AddressOf(guest::objects::routine::SpatialNodeMarkAndUpdate), n, 1u);
  // Bit 0x40 is added and the bits already there stay: 0x1001 becomes 0x1041.
  EXPECT_EQ(s.second_flags, 0x1041);
  EXPECT_EQ(log, std::vector<std::string>{"26 n"});

  // The first mask is set and the second cleared after it: 0x1041 | 0x0006 = 0x1047, and taking
  // away 0x1004 leaves 0x0043. In the opposite order bit 0x4 would end up set.
  env.Call(AddressOf(guest::objects::routine::SpatialNodeChangeSecondFlags), n, 0x0006u, 0x1004u);
  EXPECT_EQ(s.second_flags, 0x0043) << "a bit both set and cleared ends clear";

  s.extra_word = 0xFEEDF00D;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SpatialNodeGetExtraWord), n), 0xFEEDF00Du);
  env.Call(AddressOf(guest::objects::routine::SpatialNodeSetModeA), n);
  EXPECT_EQ(s.mode, 25);
  env.Call(AddressOf(guest::objects::routine::SpatialNodeSetModeB), n);
  EXPECT_EQ(s.mode, 1);

  const std::vector<u8> before = Bytes(n, sizeof(SpatialNode));
  for (u32 empty : {AddressOf(guest::objects::routine::SpatialNodeNothing), AddressOf(guest::objects::routine::SpatialNodeEmptyB), AddressOf(guest::objects::routine::SpatialNodeEmptyC)}) {
    // These routines do nothing, so the register that carries both the first argument and the
    // result must still hold the node after the call.
    ctx.r3.u64 = n;
    env.Call(empty, n);
    EXPECT_EQ(ctx.r3.u32, n);
  }
  EXPECT_EQ(Bytes(n, sizeof(SpatialNode)), before);
}

// ---------------------------------------------------------------------------
// Attachment queries and guarded setters

TEST_F(SpatialNodeTest, QueryThroughVirtualsSettlesClassTwoByTheDetailedValue) {
  struct Case {
    s32 classify;
    s32 detail;
    s32 expected;
  };
  // Capability count 3: 23 >> 3 = 2 < 3; 24 >> 3 = 3; -1 >> 3 = -1.
  for (const Case& c : {Case{2, 23, 2}, Case{2, 24, 1}, Case{2, -1, 2}}) {
    SCOPED_TRACE(c.detail);
    log.clear();
    actions[kSlotCapabilityCount] = [](PPCContext& ctx, u8*) { ctx.r3.u64 = 3; };
    actions[kSlotAttachmentClassify] = [&](PPCContext& ctx, u8*) { ctx.r3.s64 = c.classify; };
    actions[kSlotAttachmentDetail] = [&](PPCContext& ctx, u8*) { ctx.r3.s64 = c.detail; };
    const u32 n = Node("n");
    g.At<SpatialNode>(n).attachment = Attachment("att");
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::QueryThroughVirtuals), n, 77), c.expected);
    // The node is asked for its count before the attachment is asked anything. The detailed value
    // is fetched after the class is known to be 2.
    EXPECT_EQ(log, (std::vector<std::string>{"51 n", "20 att", "21 att"}));
  }

  // Any other class: asked a second time, and that answer counts.
  log.clear();
  s32 answers = 0;
  s32 argument = 0;
  actions[kSlotAttachmentClassify] = [&](PPCContext& ctx, u8*) {
    argument = static_cast<s32>(ctx.r4.u64);
    // The first answer, 1, leads to a second query and the second one, 7, is returned. Different
    // answers are needed to tell which of the two counts.
    ctx.r3.s64 = answers++ == 0 ? 1 : 7;
  };
  const u32 n = Node("n");
  g.At<SpatialNode>(n).attachment = Attachment("att");
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::QueryThroughVirtuals), n, -5), 7);
  EXPECT_EQ(argument, -5);
  // Slot 21 is missing: the detailed value is not asked for outside class 2.
  EXPECT_EQ(log, (std::vector<std::string>{"51 n", "20 att", "20 att"}));
}

TEST_F(SpatialNodeTest, SignedStateSetsItsBitsAndKeepsTheOthers) {
  struct Case {
    s32 value;
    u8 bits;
  };
  // Bit 0 says the value is zero and bit 1 that it is not negative; the other bits stay. From
  // 0xF5, -1 clears bit 0 and gives 0xF4, 0 sets both for 0xF7, and 1 gives 0xF6. -70000 does not
  // fit in 16 bits, so it also shows that the state is stored at full width.
  for (const Case& c : {Case{-1, 0xF4}, Case{0, 0xF7}, Case{1, 0xF6}, Case{-70000, 0xF4}}) {
    SCOPED_TRACE(c.value);
    const u32 n = Node("n");
    g.At<SpatialNode>(n).attachment = Attachment("att");
    g.At<SpatialNode>(n).state_bits = 0xF5;
    env.Call(AddressOf(guest::objects::routine::SpatialNodeSetSignedState), n, c.value);
    EXPECT_EQ(g.At<SpatialNode>(n).state, c.value);
    EXPECT_EQ(g.At<SpatialNode>(n).state_bits, c.bits);
  }
}

// Three setters share one guard: the node needs an attachment, and that attachment must not have
// the hold flag. Both ways of failing it are tried, and the node is compared byte for byte after
// all three calls.
TEST_F(SpatialNodeTest, GuardedSettersLeaveAHeldOrUnattachedNodeAlone) {
  for (const bool attached : {false, true}) {
    const u32 n = Node("n");
    if (attached) {
      const u32 att = Attachment("att");
      g.At<NodeAttachment>(att).flags = kAttachmentHold;
      g.At<SpatialNode>(n).attachment = att;
    }
    const std::vector<u8> before = Bytes(n, sizeof(SpatialNode));
    env.Call(AddressOf(guest::objects::routine::SpatialNodeSetSignedState), n, 5);
    env.Call(AddressOf(guest::objects::routine::SpatialNodeSetRateValue), n, 2.0f);
    const u32 point = env.Alloc(16);
    g.Write<float>(point, 3.0f);
    env.Call(AddressOf(guest::objects::routine::SpatialNodeSetLocalTarget), n, point);
    EXPECT_EQ(Bytes(n, sizeof(SpatialNode)), before);
  }
  const u32 n = Node("n");
  g.At<SpatialNode>(n).attachment = Attachment("att");
  // With an attachment that does not hold, the same setter does store its value, which shows that
  // the guard was what stopped it above.
  env.Call(AddressOf(guest::objects::routine::SpatialNodeSetRateValue), n, 2.0f);
  EXPECT_EQ(g.At<SpatialNode>(n).rate, 2.0f);
}

TEST_F(SpatialNodeTest, LocalTargetIsThePointInTheNodesFrame) {
  // Rows: x' = y, y' = -x, z' = z; translation (1, 2, 3).
  constexpr Matrix kFrame = {0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, 1.0f, 0.0f, 1.0f,  2.0f, 3.0f, 1.0f};
  const u32 n = Node("n");
  const u32 att = Attachment("att");
  g.At<SpatialNode>(n).attachment = att;
  PutMatrix(n + offsetof(SpatialNode, matrix), kFrame);
  // Filling with 9 shows that all four components are written, the last one with zero.
  for (u32 i = 0; i < 4; ++i) g.At<SpatialNode>(n).local_target[i] = 9.0f;
  const u32 point = env.Alloc(16);
  auto target = [&](float x, float y, float z) {
    g.Write<float>(point, x);
    g.Write<float>(point + 4, y);
    g.Write<float>(point + 8, z);
    env.Call(AddressOf(guest::objects::routine::SpatialNodeSetLocalTarget), n, point);
    const SpatialNode& s = g.At<SpatialNode>(n);
    return std::array<float, 4>{s.local_target[0], s.local_target[1], s.local_target[2], s.local_target[3]};
  };
  EXPECT_EQ(target(1.0f, 2.0f, 3.0f), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f})) << "the node's own position";
  // The translation is taken off first and the rest is projected on each row. (2, 2, 3) - (1, 2,
  // 3) = (1, 0, 0), which gives 0 on the first row, -1 on the second and 0 on the third.
  EXPECT_EQ(target(2.0f, 2.0f, 3.0f), (std::array<float, 4>{0.0f, -1.0f, 0.0f, 0.0f}));
  // Here the difference is (0, 3, -2), so the first row gives 3, the second 0 and the third -2.
  EXPECT_EQ(target(1.0f, 5.0f, 1.0f), (std::array<float, 4>{3.0f, 0.0f, -2.0f, 0.0f}));
  EXPECT_TRUE(log.empty());

  // An update that makes the attachment hold: the point also goes to the
  // attachment, after a second update.
  g.At<SpatialNode>(n).flags = kNodeUpdatePending;
  // Hold is set during the update, after the guard has let the call through, whereas hold set
  // beforehand blocks the setter. The flag therefore has to be read again once the update is done.
  actions[kSlotBringUpToDate] = [&](PPCContext&, u8*) { g.At<NodeAttachment>(att).flags = kAttachmentHold; };
  EXPECT_EQ(target(2.0f, 2.0f, 3.0f), (std::array<float, 4>{0.0f, -1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(log, (std::vector<std::string>{"26 n", "26 n"}));
  EXPECT_EQ(g.At<NodeAttachment>(att).point[1], -1.0f);

  // A stopped attachment: nothing.
  log.clear();
  // The node still has its update pending, yet the log stays empty: the stopped flag is tested
  // before the update. The target keeps the -1 from the call before.
  g.At<NodeAttachment>(att).flags = kAttachmentStopped;
  target(7.0f, 7.0f, 7.0f);
  EXPECT_EQ(g.At<SpatialNode>(n).local_target[1], -1.0f);
  EXPECT_TRUE(log.empty());
}

TEST_F(SpatialNodeTest, AttachmentGettersAndStop) {
  const u32 n = Node("n");
  // Each getter has to test for the attachment itself and answer zero when there is none.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SpatialNodeGetAttachmentByte), n), 0u) << "no attachment";
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SpatialNodeGetAttachmentEntry), n, 3u), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SpatialNodeGetAttachmentWord), n), 0u);

  const u32 att = Attachment("att");
  g.At<SpatialNode>(n).attachment = att;
  NodeAttachment& a = g.At<NodeAttachment>(att);
  a.word = 0x11223344;
  a.stop_word = 0xA1B2C3D4;
  a.table[3] = 0x5E;
  // The byte is the first one of the stop word in guest order, the top byte 0xA1 of 0xA1B2C3D4.
  // Once a stop zeroes that word, this getter would read zero too.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SpatialNodeGetAttachmentByte), n), 0xA1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SpatialNodeGetAttachmentEntry), n, 3u), 0x5Eu);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SpatialNodeGetAttachmentWord), n), 0x11223344u);

  // Hold is bit 0x1. 0x8000 lacks it, so the stop leaves both the word and the flags as they are.
  a.flags = 0x8000;
  env.Call(AddressOf(guest::objects::routine::NodeAttachmentStop), att);
  EXPECT_EQ(a.stop_word, 0xA1B2C3D4u) << "without hold nothing changes";
  EXPECT_EQ(a.flags, 0x8000);
  a.flags = 0x8001;
  env.Call(AddressOf(guest::objects::routine::NodeAttachmentStop), att);
  EXPECT_EQ(a.stop_word, 0u);
  // Stopping adds 0x2 and keeps both hold and the unrelated top bit: 0x8001 becomes 0x8003.
  EXPECT_EQ(a.flags, 0x8003);
}

}  // namespace
}  // namespace corvale::guest::objects
