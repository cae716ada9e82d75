// The entry scan of a holder's scan record and its leaf steps, over
// synthetic holders, owners, entries and leaf items in a heap: the owner
// judges each entry by its selector score, the elements' evaluations
// journalled.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "guest/core/routines.h"
#include "guest/kit/handles.h"
#include "guest/script/flow/entry_scans.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/world_entity_fixture.h"

namespace corvale::guest::script::testing {
namespace {

namespace sr = ::corvale::guest::script::routine;
// Not an address of any allocated object: the fakes only hand it on and Name() turns it into
// "selected", so a journal line shows when a leaf step evaluates against the selected slot object.
constexpr u32 kSelected = 0x5E1;  // the holder's selected slot object
// Stored as the timebase frequency, so a leaf's seconds become ticks at 30 per second: 0.7 s gives
// 21.
constexpr s32 kFramesPerSecond = 30;

// Builds one holder with its scan record and a live owner, and replaces the element evaluation
// with a fake that writes "element second-object" lines to the journal. A test fills entries or
// groups, runs the scan or a leaf step, then compares the journal and the record's fields.
class EntryScanTest : public WorldEntityWorld {
 protected:
  void SetUp() override {
    WorldEntityWorld::SetUp();
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, kFramesPerSecond);
    env.FakeAt(AddressOf(guest::script::keys::routine::Class717GetType)).Returns(0x717);
    // Leaves are known by membership in `leaves`, not by their contents, so an item counts as a
    // leaf only when Leaf() made it; Object() items fail the check.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 == 0x717 && leaves.count(c.r3.u32) != 0 ? 1 : 0;
    });
    // The empty body leaves r3 untouched, so this cast gives back the object it was passed, while
    // the cast below answers 0 for every object.
    env.FakeAt(AddressOf(sr::Class717DynamicCast)).Does([](PPCContext&, u8*) {});
    env.FakeAt(AddressOf(sr::Class718DynamicCast)).Returns(0);
    env.FakeAt(AddressOf(sr::ResolveSelectedSlotObject)).Returns(kSelected);
    // r3 is the element and r4 a two-word context: the holder, then the object that the element is
    // evaluated against. The journal line joins the names of the element and that second object.
    env.FakeAt(AddressOf(sr::EvaluateFloatElement)).Does([this](PPCContext& c, u8*) {
      const u32 second = g.Read<u32>(c.r4.u32 + 4);
      EXPECT_EQ(g.Read<u32>(c.r4.u32), holder) << "the context names the holder";
      calls.push_back(fmt::format("{} {}", Name(c.r3.u32), Name(second)));
      // The element lies inside its leaf, so taking off the offset gives the leaf's address, the
      // key of leaf_values. Elements of the owner match no leaf and answer kDefault.
      const auto it = leaf_values.find(c.r3.u32 - flow::kLeafElement);
      c.f[1] = it != leaf_values.end() ? it->second : kDefault;
    });
    // A guest-callable function that Leaf() puts into each leaf's table. It accepts unless the
    // leaf's address is in `refusing`.
    applies = env.AddFake("applies").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, holder);
      c.r3.u64 = refusing.count(c.r3.u32) != 0 ? 0 : 1;
    }).address();
    holder = Zeroed(880);
    record = Zeroed(200);
    g.Write<u32>(holder + 868, record);
    owner = Named(Zeroed(256), "owner");
    // The record holds the owner as a handle, not an address. Its index 90 stays clear of the
    // other objects, whose indices count up from 100.
    g.Write<u32>(record + flow::kScanOwner, Live(owner, 90));
  }
  u32 Named(u32 object, const std::string& name) {
    names[object] = name;
    return object;
  }
  // The owner's two elements and the selected object are tried before the named objects. A leaf's
  // element and the leaf itself get different names, so the journal tells them apart; an unknown
  // address comes out in hex.
  std::string Name(u32 address) {
    if (address == owner + flow::kOwnerTestElement) return "test";
    if (address == owner + flow::kOwnerTakeElement) return "take-element";
    if (address == kSelected) return "selected";
    for (const auto& [object, name] : names) {
      if (address == object + flow::kLeafElement) return "leaf " + name;
      if (address == object) return name;
    }
    return fmt::format("{:X}", address);
  }
  // Returns a handle, not an address; use handles::Resolve to get the address. Each call takes a
  // fresh index, so no two objects share a handle slot.
  u32 Object(const std::string& name) { return Live(Named(Zeroed(256), name), next_index++); }
  // Entry i of the record: its first and second handles.
  void Entry(u32 i, u32 first, u32 second) {
    // Twelve first handles fill bytes 12 to 59 and twelve second handles bytes 60 to 107. An i of
    // 12 would therefore write its first handle over entry 0's second one.
    g.Write<u32>(record + 12 + 4 * i, first);
    g.Write<u32>(record + 60 + 4 * i, second);
  }
  // `value` is the element's answer in seconds, `fixed_ticks` a duration already in ticks. The
  // flag is separate from the ticks so that a fixed duration of 0 differs from having none.
  u32 Leaf(const std::string& name, float value, bool fixed = false, u32 fixed_ticks = 0) {
    const u32 leaf = Named(Zeroed(256), name);
    g.Write<u32>(leaf, Table({{flow::kLeafApplies, applies}}));
    g.Write<u8>(leaf + flow::kLeafHasFixedTicks, fixed ? 1 : 0);
    g.Write<u32>(leaf + flow::kLeafFixedTicks, fixed_ticks);
    leaves.insert(leaf);
    leaf_values[leaf] = value;
    return Live(leaf, next_index++);
  }
  // Writes the group count to byte 1 of the record and the group handles from byte 120 on. Each
  // group points at its items through the word at 116, with the item count in the word just before
  // the items.
  void Groups(const std::vector<std::vector<u32>>& groups) {
    g.Write<s8>(record + 1, static_cast<s8>(groups.size()));
    for (u32 k = 0; k < groups.size(); ++k) {
      const u32 group = Zeroed(128);
      g.Write<u32>(group + 116, Counted(groups[k]));
      g.Write<u32>(record + 120 + 4 * k, Live(group, next_index++));
    }
  }
  s16 Position() { return g.Read<s16>(record + 4); }
  // The record keeps the duration twice, so each read also checks that both copies agree.
  s32 Duration() {
    EXPECT_EQ(g.Read<s32>(record + flow::kScanDuration), g.Read<s32>(record + flow::kScanDurationCopy));
    return g.Read<s32>(record + flow::kScanDuration);
  }
  s32 Marker() { return g.Read<s32>(record + flow::kScanMarker); }

  std::map<u32, std::string> names;
  std::map<u32, float> leaf_values;
  // Both sets hold object addresses, while Leaf() returns a handle: resolve it before adding to
  // `refusing`.
  std::set<u32> leaves, refusing;
  u32 holder = 0, record = 0, owner = 0, applies = 0, next_index = 100;
};

// ---------------------------------------------------------------------------
// The scan

// An entry that is neither self-scoring nor a selector scores nothing: every
// examined entry runs the test element and none is taken.
TEST_F(EntryScanTest, EveryExaminedEntryRunsTheTestElementAndNoneIsTaken) {
  struct Case {
    const char* name;
    s8 count;
    // Per entry: 's' stale, 'l' a leaf item, 'n' an object.
    const char* entries;
    std::vector<std::string> want;
  };
  // The rows with a count of 0 or less still write one valid entry, so a scan that ignored the
  // count would show up as "test T0". In "nln" the leaf at entry 1 stops the scan before its own
  // test and before entry 2.
  const std::vector<Case> cases = {
      {"no entries", 0, "n", {}},
      {"a negative count", -3, "n", {}},
      {"a stale entry is skipped unjudged", 2, "sn", {"test T1"}},
      {"a leaf ends the scan", 3, "nln", {"test T0"}},
      {"nothing accepted", 2, "nn", {"test T0", "test T1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // Clears all 24 entry handles (2 x 12 x 4 bytes), so no entry of an earlier case remains.
    std::memset(g.Host(record + 12), 0, 96);
    for (u32 i = 0; c.entries[i] != 0; ++i) {
      const std::string n = std::to_string(i);
      u32 first = c.entries[i] == 'l' ? Leaf("E" + n, 0) : Object("E" + n);
      // The low 16 bits pick the handle's slot and the upper half must match it. Adding 0x20000
      // keeps the slot but breaks the match, so the handle no longer resolves.
      if (c.entries[i] == 's') first += 0x20000;
      Entry(i, first, Object("T" + n));
    }
    g.Write<s8>(record, c.count);
    // Nonzero start values make the reset visible: a scan with a positive count must bring both to
    // 0, even when it takes nothing.
    g.Write<u8>(record + 1, 7);
    g.Write<u16>(record + 4, 9);
    flow::ScanEntries(g, owner, holder);
    EXPECT_EQ(calls, c.want);
    if (c.count <= 0) {
      EXPECT_EQ(g.Read<u8>(record + 1), 7) << "an empty record is left as it is";
      EXPECT_EQ(Position(), 9);
    } else {
      EXPECT_EQ(g.Read<u8>(record + 1), 0);
      EXPECT_EQ(Position(), 0);
    }
  }
}

// The first entry whose score is not the no-score constant is taken: its
// selector path is pushed, the take element runs and the scan finishes. A
// NaN score counts as a score.
TEST_F(EntryScanTest, TheFirstEntryThatScoresIsTakenThroughItsSelectorPath) {
  env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
  // Keyed by the first handle, as the scorer receives it in r5. Each case makes new objects, so
  // scores of earlier cases are never looked up again.
  std::map<u32, float> scores;
  const auto entry_name = [&](const PPCContext& c) { return Name(guest::handles::Resolve(g, c.r5.u32)); };
  env.FakeAt(AddressOf(sr::EvaluateSelectorScore)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, owner);
    EXPECT_EQ(c.r4.u32, holder);
    calls.push_back("score " + entry_name(c));
    c.f[1] = scores.at(c.r5.u32);
  });
  env.FakeAt(AddressOf(sr::PushSelectorPath)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, owner);
    EXPECT_EQ(c.r4.u32, holder);
    calls.push_back("path " + entry_name(c));
  });
  env.FakeAt(AddressOf(sr::FinishEntryScan)).Does([&](PPCContext& c, u8*) { calls.push_back(fmt::format("finish {}", c.r3.u32 == holder)); });
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float first, second;
    std::vector<std::string> want;
  };
  // Each examined entry is scored before its test element runs, and the score decides only
  // afterwards. In the second row 0.5 takes E0, so E1 with 2.5 is never scored: the first score
  // wins, not the highest.
  const Case cases[] = {
      {-1.0f, 2.5f, {"score E0", "test T0", "score E1", "test T1", "path E1", "take-element T1", "finish true"}},
      {0.5f, 2.5f, {"score E0", "test T0", "path E0", "take-element T0", "finish true"}},
      {-1.0f, nan, {"score E0", "test T0", "score E1", "test T1", "path E1", "take-element T1", "finish true"}},
      {-1.0f, -1.0f, {"score E0", "test T0", "score E1", "test T1", "score E2", "test T2"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.first << " " << k.second);
    calls.clear();
    const float values[] = {k.first, k.second, -1.0f};
    for (u32 i = 0; i < 3; ++i) {
      const u32 first = Object("E" + std::to_string(i));
      scores[first] = values[i];
      Entry(i, first, Object("T" + std::to_string(i)));
    }
    g.Write<s8>(record, 3);
    flow::ScanEntries(g, owner, holder);
    EXPECT_EQ(calls, k.want);
  }
}

TEST_F(EntryScanTest, ACountPastTheTwelveEntriesExaminesTwelve) {
  // Entry 12 would be read from the second handles.
  for (u32 i = 0; i < 12; ++i) Entry(i, Object("E" + std::to_string(i)), Object("T" + std::to_string(i)));
  g.Write<s8>(record, 20);
  flow::ScanEntries(g, owner, holder);
  EXPECT_EQ(calls.size(), 12u) << "twelve tests, nothing taken";
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.starts_with("take"); }), 0);
  // Byte 2 is the current entry's index, left at the last one examined: 11 of 0 to 11.
  EXPECT_EQ(g.Read<s8>(record + 2), 11);
}

TEST_F(EntryScanTest, TheHolderScanNeedsALiveOwnerAndResetsTheStartMarker) {
  Entry(0, Object("E0"), Object("T0"));
  g.Write<s8>(record, 1);
  g.Write<s32>(record + flow::kScanMarkerReset, 5);
  g.Write<s32>(record + flow::kScanMarker, -1);
  // First the owner's handle is made stale: the scan must return before any evaluation and leave
  // the marker at -1. Taking the same amount off again revives the handle for the second call.
  g.Write<u32>(record + flow::kScanOwner, g.Read<u32>(record + flow::kScanOwner) + 0x20000);
  env.Call(AddressOf(guest::script::routine::ScanEntriesOfHolder), holder);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Marker(), -1);
  g.Write<u32>(record + flow::kScanOwner, g.Read<u32>(record + flow::kScanOwner) - 0x20000);
  env.Call(AddressOf(guest::script::routine::ScanEntriesOfHolder), holder);
  EXPECT_EQ(calls, (std::vector<std::string>{"test T0"}));
  EXPECT_EQ(Marker(), 5);
}

// ---------------------------------------------------------------------------
// The leaf steps

TEST_F(EntryScanTest, EachStepTakesTheNextLeafOrEndsTheList) {
  struct Case {
    const char* name;
    s16 position;
    s32 marker;
    bool owner_live;
    std::vector<std::string> want;
    s16 want_position;
    s32 want_duration;  // -7: unchanged
    s32 want_marker;
    s8 want_count;  // entries left (of 3)
  };
  // Group 0: L0 (0.7 s), L1 (0, no fixed: skipped), L2 (0, fixed 40),
  // L3 (-0.5 s, fixed 0), a plain item, L5 refusing; group 1: L6 (NaN, no
  // fixed) and L7 (0, no fixed).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const u32 l0 = Leaf("L0", 0.7f), l1 = Leaf("L1", 0), l2 = Leaf("L2", 0, true, 40), l3 = Leaf("L3", -0.5f, true, 0);
  const u32 plain = Object("plain"), l5 = Leaf("L5", 1.0f), l6 = Leaf("L6", nan), l7 = Leaf("L7", 0);
  // The fake compares addresses, so the handle has to be resolved first.
  refusing.insert(handles::Resolve(g, l5));
  Groups({{l0, l1, l2, l3, l5, plain}, {l6, l7}});
  // The position counts leaves only, so L6 is 5 and L7 is 6, while the item count of 8 includes
  // the plain item. From 5 both are skipped, 7 finds no leaf though it is below 8, and the list
  // ends. Ending stores a duration of 0 and removes the current entry; a refusal does neither.
  const std::vector<Case> cases = {
      // 30 x 0.7f is 21 in single precision (20.99999964 exactly).
      {"a leaf's evaluated ticks", 0, 0, true, {"leaf L0 selected"}, 1, 21, 0, 3},
      {"a zero leaf is skipped for the next", 1, 0, true, {"leaf L1 selected", "leaf L2 selected"}, 3, 40, 0, 3},
      {"a fixed duration of 0 is stored", 3, 0, true, {"leaf L3 selected"}, 4, 0, 0, 3},
      {"a refusing leaf runs the test element", 4, 0, true, {"test selected"}, 4, -7, -1, 3},
      {"a NaN and a zero leaf skip to the end of the list", 5, 0, true,
       {"leaf L6 selected", "leaf L7 selected", "test selected"}, 7, 0, -1, 2},
      {"the position at the item count ends the list", 8, 0, true, {"test selected"}, 8, 0, -1, 2},
      {"a start marker of -1 only evaluates", 0, -1, true, {"leaf L0 selected"}, 0, -7, -1, 3},
      {"no owner evaluates nothing at the end", 8, 0, false, {}, 8, 0, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // Recognisable marker values: when current entry 1 is removed, slot 1 must hold 0x102 and
    // 0x202, moved down from slot 2.
    for (u32 i = 0; i < 3; ++i) Entry(i, 0x100 + i, 0x200 + i);
    g.Write<s8>(record, 3);
    g.Write<s8>(record + 2, 1);
    g.Write<s16>(record + 4, c.position);
    // No case yields -7, so finding it afterwards proves that the step stored no duration.
    g.Write<s32>(record + flow::kScanDuration, -7);
    g.Write<s32>(record + flow::kScanDurationCopy, -7);
    g.Write<s32>(record + flow::kScanMarker, c.marker);
    const u32 handle = g.Read<u32>(record + flow::kScanOwner) & 0xFFFF;
    // The slot index is kept and only the upper half changes: 3 matches the live owner, 5 makes
    // the handle stale. Writing it for each case also undoes the stale handle of an earlier one.
    g.Write<u32>(record + flow::kScanOwner, c.owner_live ? handle | 0x30000 : handle | 0x50000);
    env.Call(AddressOf(guest::script::routine::FinishEntryScan), holder);
    EXPECT_EQ(calls, c.want);
    EXPECT_EQ(Position(), c.want_position);
    EXPECT_EQ(Duration(), c.want_duration);
    EXPECT_EQ(Marker(), c.want_marker);
    EXPECT_EQ(g.Read<s8>(record), c.want_count);
    if (c.want_count == 2) {
      EXPECT_EQ(g.Read<u32>(record + 12 + 4), 0x102u) << "the current entry is removed";
      EXPECT_EQ(g.Read<u32>(record + 60 + 4), 0x202u);
    }
  }
}

TEST_F(EntryScanTest, ALeafMissingBelowTheItemCountEndsTheList) {
  // Two named groups of one leaf each: the count says 2, but the search
  // reaches the second group only through a plain item of the first, so the
  // second position finds no leaf.
  Groups({{Leaf("L0", 1.0f)}, {Leaf("L1", 1.0f)}});
  g.Write<s8>(record, 1);
  g.Write<s16>(record + 4, 1);
  env.Call(AddressOf(guest::script::routine::FinishEntryScan), holder);
  EXPECT_EQ(calls, (std::vector<std::string>{"test selected"}));
  EXPECT_EQ(Marker(), -1);
  EXPECT_EQ(g.Read<s8>(record), 0);
}

TEST_F(EntryScanTest, RemovingAnEntryShiftsTheLaterOnesAndTheCurrentIndex) {
  struct Case {
    s8 index, current;
    std::vector<u32> want;
    s8 want_current;
  };
  // Removing index 1 below current 3 lowers current to 2, so it still names 0xA3. With both at 1
  // current stays and now names 0xA2. Indices 4 and -1 lie outside the four entries and change
  // nothing.
  for (const Case& c : {Case{1, 3, {0xA0, 0xA2, 0xA3}, 2}, {1, 1, {0xA0, 0xA2, 0xA3}, 1}, {3, 0, {0xA0, 0xA1, 0xA2}, 0},
                        {4, 2, {0xA0, 0xA1, 0xA2, 0xA3}, 2}, {-1, 2, {0xA0, 0xA1, 0xA2, 0xA3}, 2}}) {
    SCOPED_TRACE(::testing::Message() << int{c.index});
    for (u32 i = 0; i < 4; ++i) {
      Entry(i, 0xA0 + i, 0xB0 + i);
      // A third array, one byte per entry from 108 on, has to shift along with the two handle
      // arrays. The bases 0xA0, 0xB0 and 0xC0 let one list of wanted values check all three.
      g.Write<u8>(record + 108 + i, static_cast<u8>(0xC0 + i));
    }
    g.Write<s8>(record, 4);
    g.Write<s8>(record + 2, c.current);
    flow::EntryScanRecordRemoveEntry(g, holder, c.index);
    ASSERT_EQ(g.Read<s8>(record), static_cast<s8>(c.want.size()));
    for (u32 i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(g.Read<u32>(record + 12 + 4 * i), c.want[i]);
      EXPECT_EQ(g.Read<u32>(record + 60 + 4 * i), c.want[i] + 0x10);
      EXPECT_EQ(g.Read<u8>(record + 108 + i), c.want[i] + 0x20);
    }
    EXPECT_EQ(g.Read<s8>(record + 2), c.want_current);
  }
}

// The list goes on to the count of every item of the groups the record
// names, a plain item among them: the search meets L1 (through the plain
// item) first, then L0, which lies below that count.
TEST_F(EntryScanTest, TheListGoesOnToEveryItemOfTheNamedGroups) {
  Groups({{Object("plain"), Leaf("L0", 1.0f)}, {Leaf("L1", 2.0f)}});
  g.Write<s8>(record + 1, 1);  // only the first group is named
  struct Case {
    s16 position;
    std::vector<std::string> want;
    s16 want_position;
    s32 want_marker;
  };
  const Case cases[] = {
      {0, {"leaf L1 selected"}, 1, 0}, {1, {"leaf L0 selected"}, 2, 0}, {2, {"test selected"}, 2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    calls.clear();
    // The step that ends the list removes the entry and sets the marker to -1, so each case starts
    // again from one entry and a marker of 0.
    g.Write<s8>(record, 1);
    g.Write<s16>(record + 4, c.position);
    g.Write<s32>(record + flow::kScanMarker, 0);
    env.Call(AddressOf(guest::script::routine::FinishEntryScan), holder);
    EXPECT_EQ(calls, c.want);
    EXPECT_EQ(Position(), c.want_position);
    EXPECT_EQ(Marker(), c.want_marker);
  }
}

TEST_F(EntryScanTest, TheItemCountCoversEveryItemOfTheNamedGroupsThatAreLive) {
  Groups({{Object("a"), Leaf("L", 1.0f)}, {Object("c")}, {Object("d"), Object("e"), Object("f")}});
  // Offset 128 holds the third group's handle (120 + 4 x 2), and 116 leads to its items, whose
  // count word lies 4 bytes before them.
  const u32 third = g.Read<u32>(handles::Resolve(g, g.Read<u32>(record + 128)) + 116);
  g.Write<u32>(third - 4, g.Read<u32>(third - 4) | 0xC0000000);  // only the low 30 bits count
  g.Write<u32>(record + 124, g.Read<u32>(record + 124) + 0x20000);  // group 1 gone
  struct Case {
    s8 named;
    u32 want;
  };
  // With all three groups named the sum is 2 + 0 + 3 = 5, the stale group adding nothing. A count
  // of 127 gives the same 5, and -1 counts as no groups.
  for (const Case& c : {Case{3, 5}, Case{1, 2}, Case{0, 0}, Case{-1, 0}, Case{127, 5}}) {
    g.Write<s8>(record + 1, c.named);
    EXPECT_EQ(flow::CountLeafItems(g, holder), c.want) << int{c.named};
  }
}

// A leaf that the search finds at the position the item count names, in a
// group that only a plain item leads to, lies past the list.
TEST_F(EntryScanTest, ALeafTheSearchFindsAtTheItemCountEndsTheList) {
  // The search gives L0 position 0 and L1 position 1, but the named group has only one item.
  // Position 1 is therefore already the end: L1 is not evaluated, and the position stays at 1.
  Groups({{Object("plain")}, {Leaf("L0", 1.0f), Leaf("L1", 1.0f)}});
  g.Write<s8>(record + 1, 1);  // one item counted
  g.Write<s8>(record, 1);
  g.Write<s16>(record + 4, 1);
  env.Call(AddressOf(guest::script::routine::FinishEntryScan), holder);
  EXPECT_EQ(calls, (std::vector<std::string>{"test selected"}));
  EXPECT_EQ(Position(), 1);
  EXPECT_EQ(Marker(), -1);
  EXPECT_EQ(g.Read<s8>(record), 0);
}

}  // namespace
}  // namespace corvale::guest::script::testing
