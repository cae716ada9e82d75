// The op classes' sized passes and deleting destructors: which owned
// elements each visits or releases, in order, and where the stream ends.
#include <map>
#include <string>
#include <vector>

#include "guest/script/ops/ops.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kMarker;
using testing::Writer;

// Tells Fill how to populate a member. kNested and kDirect are filled alike, with a single leaf.
// kEach is an owned pointer array that gets two leaves, and kListed is a chain of two leaves whose
// head is followed by an owner word.
enum What { kNested, kDirect, kEach, kListed };
struct Step {
  What what;
  u32 offset;
};
// name must match the entry in the host table unless address is set. The steps are in visiting
// order, which need not be offset order: Class423 visits +20 before +16, and Class338 ends with
// +52.
struct SizedCase {
  std::string name;
  u32 size;
  std::vector<Step> steps;
  u32 address = 0;  // a pass bound at its guest address, not in the host table
};

// The table is built once, on first use. Class479 has to stay the first row, because the test of
// borrowed and empty members takes it by index.
const std::vector<SizedCase>& Cases() {
  static const std::vector<SizedCase> cases = {
      {"Class479", 36, {{kNested, 20}, {kNested, 24}, {kDirect, 28}, {kDirect, 32}}},
      {"IfOp", 32, {{kDirect, 12}, {kListed, 16}, {kListed, 24}}},
      {"Class180", 28, {{kNested, 16}, {kNested, 20}}},
      {"Class394", 20, {{kNested, 16}}},
      {"Class454", 24, {{kNested, 16}}},
      {"Class499", 24, {{kNested, 20}}},
      {"Class385", 28, {{kNested, 16}, {kNested, 20}, {kDirect, 24}}},
      {"Class291", 44, {{kNested, 20}, {kNested, 24}, {kDirect, 28}, {kDirect, 32}, {kNested, 36}, {kNested, 40}}},
      {"Class459", 28, {{kNested, 20}}},
      {"Class424", 24, {{kNested, 16}, {kDirect, 20}}},
      {"Class612", 20, {{kNested, 16}}},
      {"Class331", 24, {{kNested, 16}, {kNested, 20}}},
      {"Class168", 20, {{kNested, 12}, {kNested, 16}}},
      {"Class119", 16, {{kDirect, 12}}},
      {"Class423", 32, {{kNested, 20}, {kNested, 16}, {kNested, 24}, {kNested, 28}}},
      {"Class246", 20, {{kDirect, 16}}},
      {"Class509", 28, {{kEach, 16}, {kNested, 24}}},
      {"Class312", 20, {{kDirect, 12}, {kDirect, 16}}},
      {"Class384", 20, {{kDirect, 12}, {kDirect, 16}}},
      {"Class120", 24, {{kDirect, 16}, {kDirect, 20}}},
      {"Class694", 24, {{kEach, 12}, {kDirect, 20}}},
      {"Class231", 32, {{kNested, 16}, {kNested, 20}, {kDirect, 24}, {kDirect, 28}}},
      {"Class215", 28, {{kListed, 20}, {kEach, 12}}},  // a two-element array: two visits
      {"Class85C582E2", 36, {{kEach, 20}, {kDirect, 28}}, 0x821B4110},  // its handle at +12 is 0
      {"Class115", 28, {{kEach, 16}, {kDirect, 24}}, 0x821ACEB0},
      {"Class362", 52, {{kDirect, 32}, {kEach, 36}, {kNested, 44}, {kNested, 48}}, 0x821AFEA0},
      {"Class338", 100, {{kDirect, 80}, {kNested, 84}, {kNested, 88}, {kNested, 92}, {kDirect, 52}}, 0x821B0AD0},
  };
  return cases;
}

class OpSizedFormsTest : public testing::OpLoadTest {
 protected:
  // The op with a leaf in every step's member (value: the offset; array
  // elements 100 + offset and 101 + offset; lists 200 + offset, 201 + offset)
  // and the leaves' sized passes it should run, in order.
  u32 Fill(const SizedCase& c, std::vector<std::string>& expected) {
    const u32 op = NewOp(c.size, 0x8200B000, {});
    // Expected events are appended in step order, so the order of a row's steps is itself part of
    // what the tests check.
    for (const Step& s : c.steps) {
      const u32 at = op + s.offset;
      switch (s.what) {
        case kNested:
        case kDirect:
          g.Write<u32>(at, NewLeaf(s.offset, heap, op));
          expected.push_back(fmt::format("leaf {} sized", s.offset));
          break;
        case kEach:
          // The array is sized by the guest's own routine, and its data pointer is read back from
          // the member only afterwards, since the resize is what sets it. For Class509's array at
          // +16 the leaves are 116 and 117.
          env.Call(AddressOf(guest::core::routine::ResizeOwnedPtrArray), at, 2u);
          for (u32 i = 0; i < 2; ++i) {
            g.Write<u32>(g.Read<u32>(at) + 4 * i, NewLeaf(100 + s.offset + i, heap, op));
            expected.push_back(fmt::format("leaf {} sized", 100 + s.offset + i));
          }
          break;
        case kListed:
          // The chain's head goes into the member and the op itself into the word after it. IfOp's
          // list at +16 gets leaves 216 and 217, the one at +24 gets 224 and 225.
          g.Write<u32>(at, Chain({200 + s.offset, 201 + s.offset}, heap));
          g.Write<u32>(at + 4, op);
          for (u32 i = 0; i < 2; ++i) expected.push_back(fmt::format("leaf {} sized", 200 + s.offset + i));
          break;
      }
    }
    return op;
  }
  // Searches a table by name and answers null when there is no such entry, which is how a case
  // bound only at its guest address is recognised.
  template <class Entry>
  static const Entry* Find(const auto& table, const std::string& name) {
    for (const Entry& e : table) {
      if (name == e.name) return &e;
    }
    return nullptr;
  }
};

TEST_F(OpSizedFormsTest, EachPassVisitsItsOwnedMembersInOrderAndEndsAtTheWritersBlockEnd) {
  for (const SizedCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const OpSized* pass = Find<OpSized>(OpSizedPasses(), c.name);
    ASSERT_TRUE(pass != nullptr || c.address != 0);
    std::vector<std::string> expected;
    const u32 op = Fill(c, expected);
    Writer w;
    w.Header();
    // The single byte puts the stream off its word alignment. The test reads it before the pass
    // runs, so the pass starts unaligned and has to move past the padding for the marker to be the
    // next word.
    w.Byte(0x99);
    w.Align();
    w.Word(kMarker);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(NextByte(handle), 0x99u);
    // Filling the op and opening the stream may log events of their own, so the log is cleared
    // right before the pass.
    log.events.clear();
    if (pass != nullptr) {
      pass->pass(g, op, handle);
    } else {
      env.Call(c.address, op, handle);
    }
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(NextWord(handle), kMarker) << "the blocks end aligned, reading nothing";
    Close(handle);
  }
}

TEST_F(OpSizedFormsTest, TheLoopDialogUiStateAndRangePassesVisitTheirMembers) {
  struct Named {
    SizedCase c;
    // These passes are called directly through a host function pointer, so the names in this table
    // serve only as trace labels and need no match elsewhere.
    void (*pass)(Guest&, u32, u32);
  };
  const Named cases[] = {
      {{"WhileOp", 24, {{kDirect, 12}, {kListed, 16}}}, &WhileOpLoadSized},
      {{"MessageDialogOp", 40, {{kDirect, 12}, {kDirect, 16}, {kDirect, 24}, {kDirect, 28}, {kDirect, 32}}},
       &MessageDialogOpLoadSized},
      {{"Class648", 20, {{kNested, 16}}}, &Class648LoadSized},
      {{"RangeNode", 16, {{kEach, 8}}}, &RangeNodeLoadSized},
  };
  for (const Named& n : cases) {
    SCOPED_TRACE(n.c.name);
    std::vector<std::string> expected;
    const u32 op = Fill(n.c, expected);
    Writer w;
    w.Header();
    w.Word(kMarker);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    log.events.clear();
    n.pass(g, op, handle);
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
  }
}

TEST_F(OpSizedFormsTest, BorrowedAndEmptyMembersAreNotVisited) {
  const SizedCase& c = Cases()[0];  // Class479
  // Covers both ways a member can have nothing to visit: +20, +24 and +28 keep the unset value
  // from NewOp, and +32 is cleared to 0. The pass must skip all four and still leave the stream at
  // the marker.
  const u32 op = NewOp(c.size, 0x8200ADD0, {20, 24, 28});
  g.Write<u32>(op + 32, 0);
  Writer w;
  w.Header();
  w.Word(kMarker);
  const u32 handle = Open(w);
  log.events.clear();
  Find<OpSized>(OpSizedPasses(), "Class479")->pass(g, op, handle);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(NextWord(handle), kMarker);
  Close(handle);
}

TEST_F(OpSizedFormsTest, DeletingDestructorsReleaseFromTheLastMemberAndFreeOnlyForBitZero) {
  // Members are released from the last to the first, but the elements of one array go forwards.
  // Class362 gives 48, 44, then 136 and 137 from its array at +36, and finally 32.
  const std::map<std::string, std::vector<std::string>> released = {
      {"Class479", {"leaf 32 deleted", "leaf 28 deleted", "leaf 24 deleted", "leaf 20 deleted"}},
      {"Class291", {"leaf 40 deleted", "leaf 36 deleted", "leaf 32 deleted", "leaf 28 deleted", "leaf 24 deleted", "leaf 20 deleted"}},
      {"Class424", {"leaf 20 deleted", "leaf 16 deleted"}},
      {"Class362", {"leaf 48 deleted", "leaf 44 deleted", "leaf 136 deleted", "leaf 137 deleted", "leaf 32 deleted"}},
      {"Class338", {"leaf 96 deleted", "leaf 92 deleted", "leaf 88 deleted", "leaf 84 deleted", "leaf 80 deleted", "leaf 52 deleted"}},
      {"Class509", {"leaf 24 deleted", "leaf 116 deleted", "leaf 117 deleted"}},
      {"Class694", {"leaf 20 deleted", "leaf 112 deleted", "leaf 113 deleted"}},
      {"Class231", {"leaf 28 deleted", "leaf 24 deleted", "leaf 20 deleted", "leaf 16 deleted"}},
      {"LoadMapOp", {"leaf 52 deleted", "leaf 48 deleted", "leaf 36 deleted", "leaf 20 deleted"}},
      {"Class85C582E2", {"leaf 28 deleted", "leaf 120 deleted", "leaf 121 deleted"}},
  };
  // These layouts are separate from the sized cases because the two sets of members can differ:
  // Class338 releases +96, which its sized pass does not visit. A destructor added to the host
  // table needs an entry both here and in released, or the at() lookups below throw.
  const std::map<std::string, std::pair<u32, std::vector<Step>>> layouts = {
      {"Class479", {36, {{kNested, 20}, {kNested, 24}, {kNested, 28}, {kNested, 32}}}},
      {"Class291", {44, {{kNested, 20}, {kNested, 24}, {kNested, 28}, {kNested, 32}, {kNested, 36}, {kNested, 40}}}},
      {"Class424", {24, {{kNested, 16}, {kNested, 20}}}},
      {"Class362", {52, {{kNested, 32}, {kEach, 36}, {kNested, 44}, {kNested, 48}}}},
      {"Class338", {100, {{kNested, 52}, {kNested, 80}, {kNested, 84}, {kNested, 88}, {kNested, 92}, {kNested, 96}}}},
      {"Class509", {28, {{kEach, 16}, {kNested, 24}}}},
      {"Class694", {24, {{kEach, 12}, {kNested, 20}}}},
      {"Class231", {32, {{kNested, 16}, {kNested, 20}, {kNested, 24}, {kNested, 28}}}},
      {"LoadMapOp", {56, {{kNested, 20}, {kNested, 36}, {kNested, 48}, {kNested, 52}}}},
      {"Class85C582E2", {36, {{kEach, 20}, {kNested, 28}}}},
  };
  // Class85C582E2's is bound at its guest address.
  std::vector<OpDestroy> destructors(OpDeletingDestructors().begin(), OpDeletingDestructors().end());
  destructors.push_back({"Class85C582E2", [](Guest& guest, u32 op, u32 flags) { return guest.CallAt<u32>(0x821B41B0, op, flags); }});
  for (const OpDestroy& d : destructors) {
    SCOPED_TRACE(d.name);
    const auto& [size, steps] = layouts.at(d.name);
    std::vector<std::string> ignored;
    const u32 op = Fill({d.name, size, steps}, ignored);
    log.events.clear();
    // With flags 0 the members are released but the op's own block is not freed, so its vtable
    // word can still be read below. It must then hold the root vtable.
    EXPECT_EQ(d.destroy(g, op, 0), op);
    EXPECT_EQ(log.events, released.at(d.name));
    EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
    // A second object with every member at its default frees only itself.
    const u32 empty = NewOp(size, 0x8200B000, {});
    // An array defaults to 0 and a single slot to the object's own address with bit 0 set. Neither
    // counts as owned, so destroying this object must log no leaf.
    for (const Step& s : steps) g.Write<u32>(empty + s.offset, s.what == kEach ? 0 : empty | 1);
    log.events.clear();
    EXPECT_EQ(d.destroy(g, empty, 1), empty);
    EXPECT_TRUE(log.events.empty());
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
