// Class343 (through Class345 and Class346) and Class310: construction
// defaults, the walks over their records, lists and handle arrays (dead
// handles skipped, stop members reported, a cycle through the ops capped),
// copies and destruction, Class346's evaluation, Class310's element setter
// and the describe texts of every mode.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"

namespace corvale::guest::script::oplike {
namespace {

using testing::kParent;
using testing::kRootVtable;
using testing::kSlotVtable;

// Construction leaves this vtable word at +72 of Class345 and Class346 and at +20 of Class310.
// Records() names it "pair", so the walk log and the describe texts show the embedded record under
// that name.
constexpr u32 kPairVtable = 0x8200D610;
// Guest entry addresses reached through env.Call: a create takes a heap and an owner word, an
// assign takes the destination before the source, and a delete takes the op and a flag word.
constexpr u32 kCreate345 = 0x822108E8, kCreate346 = 0x82211068, kCreate310 = 0x82210D00;
constexpr u32 kAssign343 = 0x821DCF18, kDelete345 = 0x822109E0, kDelete346 = 0x82211258;
constexpr u32 kEvaluate346 = 0x821DDD68, kSetElement310 = 0x821DD808, kVisit310 = 0x821DDA18, kAssign310 = 0x821DDC50,
              kDestroy310 = 0x821DDCF0;
// The walk test uses this one bit both as a leaf's category and as the walk's mask, which turns
// that leaf into a stop member.
constexpr u32 kCategory = 0x00100000;

// The fixture keeps the op under test in the inherited op field. The record fakes log what is
// walked, reported and deleted, so tests compare whole event lists and thereby pin the order as
// well as the set of calls.
class TargetSetOpsTest : public testing::RecordOpsTest {
 protected:
  std::vector<std::pair<u32, std::string>> Records() const override {
    return {{kSlotVtable, "slot"}, {testing::kRefVtable, "ref"}, {kPairVtable, "pair"}};
  }
  // The base setup has to run first, because the fake installed here writes through the
  // environment that the base prepares.
  void SetUp() override {
    RecordOpsTest::SetUp();
    // Each entry's object path: its handle's slot number and the two flag
    // arguments; slot 9 writes a path longer than a local text.
    env.FakeAt(AddressOf(guest::render::routine::DescribeObjectPath)).Does([this](PPCContext& c, u8*) {
      // A handle carries its slot number in the low 16 bits, so 0x00050001 gives slot 1.
      const u32 slot = g.Read<u32>(c.r3.u32) & 0xFFFF;
      // For handle 0x00050001 with flag arguments 0 and 1 the path reads "obj101": slot 1, then 0,
      // then 1. The describe cases below therefore check the two flag arguments too.
      Append(c.r4.u32, slot == 9 ? std::string(600, 'x') : fmt::format("obj{}{}{}", slot, c.r5.u32, c.r6.u32));
    });
  }
  // Each call overwrites op, so a test that needs two ops keeps the earlier address itself. The
  // owner word 0x5555 is what the construction test looks for at +4.
  u32 New(u32 creator) { return op = env.Call<u32>(creator, heap, 0x5555u); }
};

TEST_F(TargetSetOpsTest, ConstructionDefaults) {
  struct Case {
    std::string name;
    u32 creator, vtable;
    std::vector<std::pair<u32, u32>> words;  // offset, value (kSelf + k: the op's address + k)
  };
  // A marker bit for values that depend on where the op was allocated. The vtable addresses and
  // small numbers in the table leave bit 30 clear, so the check can tell the two kinds apart. For
  // example kSelf | 17 stands for op + 17, which is the address of the record at +16 with its low
  // bit set.
  constexpr u32 kSelf = 0x40000000;
  // Class345 and Class346 share these words; only what follows +96 differs between them. The
  // entries of the form kSelf plus an odd number are owning words that hold nothing yet: a tagged
  // address, not a null.
  const std::vector<std::pair<u32, u32>> base = {
      {12, 0}, {16, kSlotVtable}, {20, kSelf}, {24, kSelf | 17}, {32, 0}, {56, kSelf | 17}, {60, 3}, {64, 2}, {68, 0},
      {72, kPairVtable}, {76, kSelf}, {80, kSelf | 73}, {84, 7}, {88, 0}, {92, kSelf | 1}, {96, 0}};
  // Puts the shared words in front of the class's own ones, so a failure is reported in offset
  // order.
  auto with = [&](std::vector<std::pair<u32, u32>> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  for (const Case& c : {Case{"Class345", kCreate345, 0x82011FD0, with({{100, 0}})},
                        Case{"Class346", kCreate346, 0x820121C0, with({{100, 0}, {104, kSelf}})},
                        Case{"Class310", kCreate310, 0x82012100,
                             {{12, 0}, {16, 0}, {20, kPairVtable}, {24, kSelf}, {28, kSelf | 21}, {32, 7}, {36, 0},
                              {40, kSelf | 1}, {44, 0}, {48, kSelf}, {52, 0}, {60, kSelf | 1}}}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(New(c.creator), 0u);
    EXPECT_EQ(g.Read<u32>(op), c.vtable);
    EXPECT_EQ(g.Read<u32>(op + 4), 0x5555u);
    EXPECT_EQ(g.Read<u32>(op + 8), 0u);
    for (const auto& [at, value] : c.words) {
      // Values with the marker bit are rebased onto the op that was just created; others are
      // compared as they stand.
      EXPECT_EQ(g.Read<u32>(op + at), (value & kSelf) ? op + (value & ~kSelf) : value) << "+" << at;
    }
    // The all-ones mask at +56 is checked apart from the table because it contains the marker bit
    // and would be taken for an address relative to the op.
    if (c.creator == kCreate310) {
      EXPECT_EQ(g.Read<u32>(op + 56), 0xFFFFFFFFu) << "every slot";
    } else {
      // These are single bytes, so they are read one at a time and stay out of the word table.
      EXPECT_EQ((std::vector<u8>{g.Read<u8>(op + 28), g.Read<u8>(op + 29), g.Read<u8>(op + 30)}), (std::vector<u8>{1, 0, 0}));
    }
  }
}

// Covers both walks with the same five-entry handle array. In the expected logs an entered member
// gives a "walked" line and then its report, while a stop member gives a report alone.
TEST_F(TargetSetOpsTest, WalksEnterRecordsListsAndLiveHandlesOnly) {
  // Pairs: a live leaf, a dead handle, 0, a stale handle, a leaf of a category in the mask.
  HandleLeaf(0x00050000 | 40, 80);
  // The third argument makes the handle stale: a leaf exists for slot 42, but the walk must not
  // reach it.
  HandleLeaf(0x00050000 | 42, 82, true);
  HandleLeaf(0x00050000 | 43, 83, false, kCategory);
  // Slot 41 never received a leaf, so three of the five entries (41, 0 and 42) have to vanish from
  // the log without ending the walk early.
  const u32 pairs = Pairs({0x00050000 | 40, 0x00050000 | 41, 0, 0x00050000 | 42, 0x00050000 | 43});

  New(kCreate346);
  g.Write<u32>(op + 96, pairs);
  g.Write<u32>(op + 100, Chain({90, 91}));
  // Drops whatever creation and setup logged, so that the comparison starts at the walk.
  log.events.clear();
  Class346VisitMembers(g, op, kCategory, kParent, report, 0, 0);
  // Class346 takes its two records first, then the handle array, then its list. Leaf 83 has no
  // "walked" line because its category is in the mask.
  EXPECT_EQ(log.events, (std::vector<std::string>{
                            "report op from parent", "slot walked +16", "report +16 from op", "pair walked +72",
                            "report +72 from op", "leaf 80 walked", "report leaf 80 from op", "report leaf 83 from op",
                            "leaf 90 walked", "report leaf 90 from op", "leaf 91 walked", "report leaf 91 from op"}));

  // Callback 0: every member is still entered; the stop member is neither
  // reported nor entered; Class310's owned element is not walked.
  New(kCreate310);
  g.Write<u32>(op + 52, pairs);
  g.Write<u32>(op + 44, Chain({92}));
  // Leaf 93 sits in the owning word at +60 and must appear in neither of the logs below.
  g.Write<u32>(op + 60, NewLeaf(93, heap, op));
  log.events.clear();
  // With no callback there is nothing to report, so leaf 83, which is also barred from being
  // entered, leaves no trace at all.
  env.Call(kVisit310, op, kCategory, kParent, 0u, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"pair walked +20", "leaf 92 walked", "leaf 80 walked"}));
  log.events.clear();
  // The same op with mask 0: leaf 83 is no longer a stop member and is both walked and reported.
  // Class310 takes its list before its handle array, the reverse of Class346.
  env.Call(kVisit310, op, 0u, kParent, report, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"report op from parent", "pair walked +20", "report +20 from op",
                                                  "leaf 92 walked", "report leaf 92 from op", "leaf 80 walked",
                                                  "report leaf 80 from op", "leaf 83 walked", "report leaf 83 from op"}));
}

TEST_F(TargetSetOpsTest, AWalkThroughAHandleCycleEndsAtTheCap) {
  New(kCreate345);
  // The op names itself through its handle array.
  const u32 handle = 0x00050000 | 60;
  // Table entries are four bytes wide, so slot 60, the low half of the handle, lies 240 bytes into
  // the table.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 60, op);
  g.Write<u32>(op + 68, handle);
  g.Write<u32>(op + 96, Pairs({handle}));
  // Passes the guest argument registers r3 to r8 straight to the function under test, so that a
  // virtual walk call on the op comes back into it.
  const u32 walk = env.AddFake().Does([this](PPCContext& c, u8*) {
    Class343VisitMembers(g, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32);
  }).address();
  // Entry 11 of Class345's vtable, at byte +44. Putting the forwarding fake there closes the
  // cycle: each entry into the op through its handle starts another walk of the same op.
  env.PutTitle<u32>(0x82011FD0 + 4 * 11, walk);
  u32 reports = 0;
  // Only the number of reports matters here, so this callback replaces the logging one.
  const u32 count = env.AddFake().Does([&](PPCContext&, u8*) { ++reports; }).address();
  Class343VisitMembers(g, op, 0, kParent, count, 0, 0);
  // Each level reports the op and its two records; past the cap the op is
  // reported once more and not entered.
  EXPECT_EQ(reports, 3 * (members::kVisitNestingCap + 1) + 1);
}

// Source and destination live in different heaps, which lets the test ask of each cloned element
// which heap it came from.
TEST_F(TargetSetOpsTest, CopiesCloneIntoTheDestinationsHeapAndKeepFlagBits) {
  const u32 source = New(kCreate310);
  HandleLeaf(0x00050000 | 44, 84);
  g.Write<u32>(source + 8, 0xF1);
  g.Write<u32>(source + 12, 1);
  g.Write<u32>(source + 16, 1);
  g.Write<u32>(source + 28, NewLeaf(30, heap, source + 20));
  g.Write<u32>(source + 44, Chain({94}));
  g.Write<u32>(source + 52, Pairs({0x00050000 | 44}));
  g.Write<u32>(source + 56, 5);
  g.Write<u32>(source + 60, NewLeaf(31, heap, source));
  const u32 other = world.NewBinnedHeap(0x40000, 0, "other");
  // Created directly and not through New, with another owner word, so that the copy can be seen to
  // leave the destination's owner alone.
  const u32 destination = env.Call<u32>(kCreate310, other, 0x6666u);
  ASSERT_NE(destination, 0u);
  g.Write<u32>(destination + 8, 0x0C);
  EXPECT_EQ(env.Call<u32>(kAssign310, destination, source), destination);
  // Worked through: 0x0C with bits 0 and 1 cleared is 0x0C, the source's 0xF1 contributes 1, and
  // the result is 0x0D.
  EXPECT_EQ(g.Read<u32>(destination + 8), 0x0Du) << "bits 0-1 from the source, 2-31 kept";
  EXPECT_EQ(g.Read<u32>(destination + 4), 0x6666u);
  EXPECT_EQ(g.Read<u32>(destination + 56), 5u);
  for (const u32 at : {28u, 60u}) {
    const u32 clone = g.Read<u32>(destination + at);
    // A clone has to be a real owned pointer: neither null nor carrying the low tag bit.
    ASSERT_TRUE(clone != 0 && (clone & 1) == 0) << at;
    EXPECT_NE(clone, g.Read<u32>(source + at));
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), clone), other) << at;
  }
  const u32 pairs = g.Read<u32>(destination + 52);
  ASSERT_NE(pairs, 0u);
  EXPECT_NE(pairs, g.Read<u32>(source + 52));
  // The array is duplicated but its handles are copied as they are, so both ops refer to the same
  // leaf 84.
  EXPECT_EQ(g.Read<u32>(pairs), 0x00050000u | 44);
  EXPECT_EQ(Values(g.Read<u32>(destination + 44)), (std::vector<u32>{94}));

  // Class343's part: a borrowed (tagged) element is not cloned.
  const u32 from = New(kCreate345);
  g.Write<u32>(from + 8, 0x2);
  // Each word gets a value derived from its own offset, for example 0x13C at +60, so a copy that
  // mixed two members up would be noticed.
  for (const u32 at : {12u, 60u, 64u, 68u}) g.Write<u32>(from + at, 0x100 + at);
  g.Write<u32>(from + 80, NewLeaf(32, heap, from + 72));
  // The low bit marks the pointer as borrowed. The element is real, so only the tag can keep the
  // copy from cloning it.
  g.Write<u32>(from + 92, NewLeaf(33, heap) | 1);
  const u32 to = env.Call<u32>(kCreate345, other, 0x6666u);
  g.Write<u32>(to + 8, 0xFFFFFFF0);
  EXPECT_EQ(env.Call<u32>(kAssign343, to, from), to);
  // The destination keeps its upper bits 0xFFFFFFF0 and takes 2 from the source.
  EXPECT_EQ(g.Read<u32>(to + 8), 0xFFFFFFF2u);
  for (const u32 at : {12u, 60u, 64u, 68u}) EXPECT_EQ(g.Read<u32>(to + at), 0x100 + at);
  EXPECT_EQ(Value(to, 80), 32u);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), g.Read<u32>(to + 80)), other);
  EXPECT_NE(g.Read<u32>(to + 92) & 1, 0u) << "a borrowed element stays borrowed";
}

TEST_F(TargetSetOpsTest, DestructionReleasesTheListTheRecordAndTheArray) {
  New(kCreate346);
  g.Write<u32>(op + 80, NewLeaf(1, heap, op + 72));
  g.Write<u32>(op + 92, NewLeaf(2, heap, op));
  g.Write<u32>(op + 100, Chain({3, 4}));
  g.Write<u32>(op + 96, Pairs({0x00050000 | 45}));
  log.events.clear();
  // Flag word 0 runs the destructor without freeing the op, which is why its vtable words can
  // still be read afterwards.
  EXPECT_EQ(env.Call<u32>(kDelete346, op, 0u), op);
  // The list goes first and in list order, then the element at +92, then the one at +80 inside the
  // record at +72.
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 3 deleted", "leaf 4 deleted", "leaf 2 deleted", "leaf 1 deleted"}));
  EXPECT_EQ(g.Read<u32>(op), kRootVtable);
  EXPECT_EQ(g.Read<u32>(op + 72), kRootVtable);

  New(kCreate345);
  EXPECT_EQ(env.Call<u32>(kDelete345, op, 1u), op) << "an empty op frees with bit 0";

  New(kCreate310);
  g.Write<u32>(op + 60, NewLeaf(5, heap, op));
  g.Write<u32>(op + 44, Chain({6}));
  g.Write<u32>(op + 28, NewLeaf(7, heap, op + 20));
  g.Write<u32>(op + 40, NewLeaf(8, heap, op));
  log.events.clear();
  env.Call(kDestroy310, op);
  // Leaf 8 at +40 goes before leaf 7 at +28: the record at +20 gives up its two elements from the
  // higher offset down.
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 5 deleted", "leaf 6 deleted", "leaf 8 deleted", "leaf 7 deleted"}));
  EXPECT_EQ(g.Read<u32>(op + 20), kRootVtable);
  EXPECT_EQ(g.Read<u32>(op), kRootVtable);
}

// Class346's evaluation is a plain hand-over, so a fake stands in for the routine and records what
// it was given.
TEST_F(TargetSetOpsTest, Class346EvaluatesInItsListAndClass310SetsItsListHead) {
  New(kCreate346);
  std::vector<u32> args;
  env.FakeAt(AddressOf(guest::script::routine::EvaluateElementInFrame)).Does([&](PPCContext& c, u8*) {
    args = {c.r3.u32, c.r4.u32, c.r5.u32};
    c.r3.u64 = 0x55;
  });
  EXPECT_EQ(env.Call<u32>(kEvaluate346, op, 0x1234u, 0x99u), 0x55u);
  // The op itself is not passed on: the routine gets the two arguments unchanged and then the
  // address of the list head word, not the list's first element.
  EXPECT_EQ(args, (std::vector<u32>{0x1234, 0x99, op + 100}));

  New(kCreate310);
  const u32 first = Chain({1}), second = Chain({2});
  g.Write<u32>(op + 44, first);
  // The index plays no part in the setter, so an ordinary, a large and an all-ones index must have
  // the same effect.
  for (const u32 index : {0u, 7u, 0xFFFFFFFFu}) {
    env.Call(kSetElement310, op, index, second);
    EXPECT_EQ(g.Read<u32>(op + 44), second) << index;
  }
  EXPECT_EQ(Values(first), (std::vector<u32>{1})) << "the previous list is not released";
}

TEST_F(TargetSetOpsTest, DescribeTextsOfEveryMode) {
  ops::OpTexts bits{};
  bits.separator = Text(",");
  bits.none_selected = Text("none");
  bits.empty = Text("");
  bits.number_format = Text("%d");
  const HandleListTexts list{.open = Text(" ("), .first_format = Text("%s"), .join_format = Text(" & %s"),
                             .join_mode1_format = Text(" | %s"), .close = Text(")")};
  const Class310Texts t310{.label = Text("T310"), .marker = Text("*"), .separator = Text(":"), .list = list,
                           .reference_text = Text(" ref="), .slot_list_format = Text(" slots[%s]"), .all = Text("all"),
                           .element_text = Text(" el="), .null_text = Text("null"), .fallback_format = Text(" other%s"),
                           .closing = Text("."), .bits = bits};
  // One op serves every Class310 case, so each case writes all the words its text depends on and
  // nothing carries over from the one before.
  New(kCreate310);
  struct Case {
    u32 mode, flag, mask;
    std::vector<u32> handles;
    bool element;
    std::string text;
  };
  // Mode 0 joins paths with " & " and mode 1 with " | ". Slot 9's 600 characters are cut to 255.
  // Mask 5 has bits 0 and 2 set and reads "1,3", since slots are counted from 1. Mode 4 shows the
  // fallback, where the marker appears twice: after the label and inside the fallback format.
  for (const Case& c : {
           Case{0, 0, 0, {1, 2, 3}, false, "T310: (obj101 & obj201 & obj301)."},
           Case{1, 0, 0, {1, 2}, false, "T310: (obj101 | obj201)."},
           Case{0, 1, 0, {}, false, "T310*: ()."},
           Case{0, 0, 0, {9}, false, "T310: (" + std::string(255, 'x') + ")."},
           Case{2, 0, 0, {}, false, "T310: ref=pair."},
           Case{5, 0, 0xFFFFFFFF, {}, false, "T310: slots[all]."},
           Case{5, 0, 5, {}, false, "T310: slots[1,3]."},
           Case{5, 0, 0, {}, false, "T310: slots[none]."},
           Case{6, 0, 0, {}, false, "T310: el=null."},
           Case{6, 0, 0, {}, true, "T310: el=<7>."},
           Case{4, 1, 0, {}, false, "T310*: other*."},
       }) {
    SCOPED_TRACE(c.text);
    g.Write<u32>(op + 12, c.mode);
    g.Write<u32>(op + 16, c.flag);
    g.Write<u32>(op + 56, c.mask);
    std::vector<u32> handles;
    for (const u32 h : c.handles) handles.push_back(0x00050000 | h);
    // A case without handles stores a null array, not an empty one, and mode 0 still prints its
    // brackets around nothing.
    g.Write<u32>(op + 52, c.handles.empty() ? 0u : Pairs(handles));
    // The op's own address with the low bit set is the unset form that construction leaves; in
    // mode 6 it must read as "null" and never be followed as a pointer.
    g.Write<u32>(op + 60, c.element ? NewLeaf(7, heap, op) : op | 1);
    EXPECT_EQ(Described([&](u32 out) { Class310Describe(g, op, out, t310); }), c.text);
  }

  const TargetSetTexts set{.marker = Text("*"), .label_format = Text("<%s>"), .slot_set_format = Text(" set%s"),
                           .slot_clear_format = Text(" clear%s"), .flag_format = Text(" flag%s"),
                           .marker_format = Text(" m%s"), .list = list, .reference_text = Text(" ref="),
                           .closing = Text(".")};
  // The leading "F%s" belongs to Class345 alone and receives the marker, which gives the "F*" in
  // front of the label.
  const Class345Texts t345{.format = Text("F%s"), .label = Text("345"), .set = set};
  const Class346Texts t346{.label = Text("346"), .set = set};
  New(kCreate345);
  EXPECT_EQ(Described([&](u32 out) { Class345Describe(g, op, out, t345); }), "F*<345> clear[slot] m*.")
      << "a fresh op (mode 3) describes no target set";
  // The word at +12 chooses between the "set" and "clear" texts, and +60 chooses the target text:
  // 2 names the record at +72.
  g.Write<u32>(op + 12, 1);
  g.Write<u32>(op + 60, 2);
  EXPECT_EQ(Described([&](u32 out) { Class345Describe(g, op, out, t345); }), "F*<345> set[slot] flag* m* ref=pair.");
  g.Write<u32>(op + 12, 2);
  g.Write<u32>(op + 60, 1);
  // With 1 at +60 the handles are joined by " | ", as in Class310's mode 1.
  g.Write<u32>(op + 96, Pairs({0x00050000 | 4, 0x00050000 | 5}));
  EXPECT_EQ(Described([&](u32 out) { Class345Describe(g, op, out, t345); }), "F*<345> set[slot] m* (obj401 | obj501).")
      << "only a flag word of 1 adds the flag text";
  New(kCreate346);
  // A fresh Class346 prints the flag text although its +12 is 0, where a fresh Class345 prints
  // none.
  EXPECT_EQ(Described([&](u32 out) { Class346Describe(g, op, out, t346); }), "<346> clear[slot] flag* m*.");
}

}  // namespace
}  // namespace corvale::guest::script::oplike
