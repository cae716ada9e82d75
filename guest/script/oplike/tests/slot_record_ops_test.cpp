// Class193 and Class268: construction defaults, the version windows of their
// loads on archives from the archive writer (the obsolete block of the oldest
// version, Class268's obsolete bool of version 6), sized passes, walks
// (Class268's record before its ElementRef), destruction, copies and
// Class193's describe text.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"

namespace corvale::guest::script::oplike {
namespace {

using testing::kParent;
using testing::kRefVtable;
using testing::kRootVtable;
using testing::kSlotVtable;
using testing::Writer;

// The vtable word of the record inside both classes: it sits at +56 in Class193 and at +80 in
// Class268. Records() ties it to the name c511, which the expected events use.
constexpr u32 kRecord511 = 0x8200D4F8;
constexpr u32 kCreate193 = 0x82211540, kSized193 = 0x821DFD68, kLoad193 = 0x821DFDF8, kAssign193 = 0x821E0240,
              kDelete193 = 0x821E02B8;
constexpr u32 kCreate268 = 0x82211618, kLoad268 = 0x821E0488, kAssign268 = 0x821E08C8;

class SlotRecordOpsTest : public testing::RecordOpsTest {
 protected:
  // Ties vtable addresses to the names the log prints. A record's load event gives the word it
  // read in hex and its offset in decimal, so the word 0x511 read at +80 appears as "c511 loaded
  // 511 +80".
  std::vector<std::pair<u32, std::string>> Records() const override {
    return {{kSlotVtable, "slot"}, {kRefVtable, "ref"}, {kRecord511, "c511"}};
  }
  // Replaces the fixture's op, so a test that needs two ops must keep the address of the first. A
  // heap of 0 means the fixture's own heap, and 0x5555 is the creator's second argument, found
  // again at op + 4.
  u32 New(u32 creator, u32 in_heap = 0) { return op = env.Call<u32>(creator, in_heap != 0 ? in_heap : heap, 0x5555u); }
};

TEST_F(SlotRecordOpsTest, ConstructionDefaults) {
  constexpr u32 kSelf = 0x40000000;
  struct Case {
    std::string name;
    u32 creator, vtable;
    std::vector<std::pair<u32, u32>> words;
  };
  // An empty element word holds its owner's address plus one. At +64 that is kSelf | 57, for the
  // record at +56, while at +76 it is kSelf | 1, for the op itself.
  for (const Case& c : {Case{"Class193", kCreate193, 0x82012420,
                             {{56, kRecord511}, {60, kSelf}, {64, kSelf | 57}, {68, 7}, {72, 0}, {76, kSelf | 1}}},
                        Case{"Class268", kCreate268, 0x820124B0,
                             {{56, kRefVtable}, {60, kSelf}, {64, 0}, {68, 0}, {72, 0}, {76, kSelf | 1}, {80, kRecord511},
                              {84, kSelf}, {88, kSelf | 81}, {92, 7}, {96, 0}, {100, kSelf | 1}}}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(New(c.creator), 0u);
    EXPECT_EQ(g.Read<u32>(op), c.vtable);
    EXPECT_EQ(g.Read<u32>(op + 4), 0x5555u);
    EXPECT_EQ(g.Read<u32>(op + 8), 0u);
    EXPECT_EQ(g.Read<u32>(op + 12), kSlotVtable);
    EXPECT_EQ(g.Read<u32>(op + 20), op + 13);
    EXPECT_EQ((std::vector<u8>{g.Read<u8>(op + 24), g.Read<u8>(op + 25), g.Read<u8>(op + 26)}), (std::vector<u8>{1, 0, 0}));
    for (const auto& [at, value] : c.words) {
      // Bit 30 marks an expected value as relative to op: kSelf | 57 becomes op + 57 and kSelf
      // alone becomes op. A vtable such as 0x8200D4F8 has that bit clear and is compared as it
      // stands.
      EXPECT_EQ(g.Read<u32>(op + at), (value & kSelf) ? op + (value & ~kSelf) : value) << "+" << at;
    }
  }
}

TEST_F(SlotRecordOpsTest, VersionWindowsAndTheObsoleteData) {
  struct Case {
    bool is268;
    u32 version;
    bool accepted;
  };
  // Both windows are tried one version beyond each end: Class193 takes 5 and 6, Class268 takes 4
  // to 7.
  for (const Case& c : {Case{false, 4, false}, Case{false, 5, true}, Case{false, 6, true}, Case{false, 7, false},
                        Case{true, 3, false}, Case{true, 4, true}, Case{true, 5, true}, Case{true, 6, true},
                        Case{true, 7, true}, Case{true, 8, false}}) {
    SCOPED_TRACE(fmt::format("{} version {}", c.is268 ? "Class268" : "Class193", c.version));
    New(c.is268 ? kCreate268 : kCreate193);
    log.events.clear();
    EXPECT_EQ(Load(c.is268 ? kLoad268 : kLoad193, op, c.version, [&](Writer& w, u32 v) {
      w.Word(0x12);
      if (c.is268) w.Word(0x56);
      // The obsolete block lies between the leading records and the c511 record, so a load that
      // did not consume it would read c511's word from the wrong place.
      if (v == (c.is268 ? 4u : 5u)) ObsoleteBlock(w);
      w.Word(0x511);
      // Class268's version 4 alone among the accepted versions has no element chunk. Its load logs
      // slot, ref and c511, and the element at +100 stays empty.
      if (!c.is268 || v >= 5) MemberChunk(w, 99);
      if (c.is268 && v == 6) w.Byte(1);
    }), c.accepted ? 1u : 0u);
    // For a refused version the list stays empty, so not even the first record may have been
    // loaded.
    std::vector<std::string> expected;
    if (c.accepted) {
      expected.push_back("slot loaded 12 +12");
      if (c.is268) expected.push_back("ref loaded 56 +56");
      expected.push_back(fmt::format("c511 loaded 511 +{}", c.is268 ? 80 : 56));
      if (!c.is268 || c.version >= 5) expected.push_back("leaf 99 loaded");
    }
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(Value(op, c.is268 ? 100 : 76), c.accepted && (!c.is268 || c.version >= 5) ? 99u : 0u);
  }
}

TEST_F(SlotRecordOpsTest, SizedPassesAndWalksInTheirOrders) {
  New(kCreate193);
  // The leaf's value equals its offset, so the event "leaf 76 sized" also tells which member was
  // reached.
  g.Write<u32>(op + 76, NewLeaf(76, heap, op));
  EXPECT_EQ(SizedEvents([&](u32 h) { env.Call(kSized193, op, h); }),
            (std::vector<std::string>{"slot sized +12", "c511 sized +56", "leaf 76 sized"}));
  log.events.clear();
  // With 0 in place of the report callback the walk still visits the members but logs no report
  // lines, unlike the Class268 walk below.
  Class193VisitMembers(g, op, 0, kParent, 0, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot walked +12", "c511 walked +56", "leaf 76 walked"}));

  New(kCreate268);
  g.Write<u32>(op + 100, NewLeaf(100, heap, op));
  EXPECT_EQ(SizedEvents([&](u32 h) { Class268LoadSized(g, op, h); }),
            (std::vector<std::string>{"slot sized +12", "ref sized +56", "c511 sized +80", "leaf 100 sized"}));
  log.events.clear();
  Class268VisitMembers(g, op, 0, kParent, report, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"report op from parent", "slot walked +12", "report +12 from op",
                                                  "c511 walked +80", "report +80 from op", "ref walked +56",
                                                  "report +56 from op", "leaf 100 walked", "report leaf 100 from op"}))
      << "the record at +80 before the ElementRef at +56";
}

TEST_F(SlotRecordOpsTest, DestructionAndCopies) {
  New(kCreate193);
  // +64 is the element word of the record at +56, so this leaf belongs to the record and the next
  // one to the op. The op's own element is deleted first.
  g.Write<u32>(op + 64, NewLeaf(1, heap, op + 56));
  g.Write<u32>(op + 76, NewLeaf(2, heap, op));
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kDelete193, op, 0u), op);
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 2 deleted", "leaf 1 deleted"}));
  EXPECT_EQ(g.Read<u32>(op + 56), kRootVtable);
  EXPECT_EQ(g.Read<u32>(op), kRootVtable) << "flags 0 keeps the memory";

  New(kCreate268);
  g.Write<u32>(op + 76, NewLeaf(3, heap, op));
  g.Write<u32>(op + 88, NewLeaf(4, heap, op + 80));
  g.Write<u32>(op + 100, NewLeaf(5, heap, op));
  log.events.clear();
  // Elements go from the highest offset down: +100, then +88 inside the record at +80, then +76.
  // After flags 1 only the returned address is compared, and nothing is read from the op.
  EXPECT_EQ(Class268Delete(g, op, 1), op);
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 5 deleted", "leaf 4 deleted", "leaf 3 deleted"}));

  // Source and destination live in different heaps, so the last check can tell that the copied
  // element was allocated in the destination's heap.
  const u32 other = world.NewBinnedHeap(0x40000, 0, "other");
  for (const bool is268 : {false, true}) {
    SCOPED_TRACE(is268 ? "Class268" : "Class193");
    const u32 element = is268 ? 100 : 76;
    const u32 source = New(is268 ? kCreate268 : kCreate193);
    g.Write<u32>(source + 8, 0xF2);
    g.Write<u32>(source + element, NewLeaf(element, heap, source));
    const u32 destination = New(is268 ? kCreate268 : kCreate193, other);
    // The two values differ in both halves: 0x0D without its low two bits is 0x0C, the low two
    // bits of 0xF2 are 2, and together they give 0x0E.
    g.Write<u32>(destination + 8, 0x0D);
    EXPECT_EQ(env.Call<u32>(is268 ? kAssign268 : kAssign193, destination, source), destination);
    EXPECT_EQ(g.Read<u32>(destination + 8), 0x0Eu) << "bits 0-1 from the source, 2-31 kept";
    EXPECT_EQ(Value(destination, element), element);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), g.Read<u32>(destination + element)), other);
  }
}

TEST_F(SlotRecordOpsTest, Class193DescribeEndsWithTheElementOrTheNullText) {
  const Class193Texts t{.record_format = Text(" rec(%s)"), .second_text = Text(" then "), .null_text = Text("null"),
                        .closing = Text(".")};
  New(kCreate193);
  // The record's own text fills the %s. With an empty element the null text takes the place that
  // the leaf's "<6>" takes below, and the closing text follows in both cases.
  EXPECT_EQ(Described([&](u32 out) { Class193Describe(g, op, out, t); }), "[slot] rec(c511) then null.");
  g.Write<u32>(op + 76, NewLeaf(6, heap, op));
  EXPECT_EQ(Described([&](u32 out) { Class193Describe(g, op, out, t); }), "[slot] rec(c511) then <6>.");
}

}  // namespace
}  // namespace corvale::guest::script::oplike
