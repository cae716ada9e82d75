// Class224: construction defaults, destruction in reverse offset order with
// nothing left owned, the copy (handles as words, texts as 40-byte blocks,
// owned elements cloned), the walk order (+256 after the record at +304)
// and the describe text by both modes.
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {
namespace {

constexpr u32 kPairRecord = 0x8200D610, kKindRecord = 0x82010848;
constexpr u32 kCreate224 = 0x82212AD8, kAssign224 = 0x821E8168;
// The eighteen owning words that lie directly in the op. The embedded records own elements too, at
// +20, +32, +56 and +312; those are left out here and tests fill them separately.
constexpr u32 kOwned[] = {156, 244, 248, 252, 256, 272, 276, 284, 288, 292, 296, 324, 328, 332, 336, 340, 344, 348};

// Every test works on an op made by New. Leaves are given their own offset as value, so a log line
// or a copied value tells at once which member it belongs to.
class TextParameterOpTest : public testing::RecordOpsTest {
 protected:
  std::vector<std::pair<u32, std::string>> Records() const override {
    // These names appear in the walk log and, in square brackets, in the describe texts.
    return {{testing::kSlotVtable, "slot"}, {testing::kRefVtable, "ref"}, {kPairRecord, "pair"}, {kKindRecord, "kind"}};
  }
  void SetUp() override {
    RecordOpsTest::SetUp();
    LeavesEvaluateToTheirValues();
  }
  u32 New() { return op = env.Call<u32>(kCreate224, heap, 0x5555u); }
  // A leaf owned at every owning word, valued by its offset.
  void OwnEverything(u32 object) {
    // The leaf at +244 has value 244 and so on, which lets the expected event lists be written as
    // lists of offsets.
    for (const u32 at : kOwned) g.Write<u32>(object + at, NewLeaf(at));
  }
};

TEST_F(TextParameterOpTest, ConstructionDefaults) {
  New();
  EXPECT_EQ(g.Read<u32>(op + 44), 3u) << "first mode";
  EXPECT_EQ(g.Read<u32>(op + 300), 0u) << "second mode";
  EXPECT_EQ(g.Read<u8>(op + 261), 1);
  for (const u32 at : {260u, 262u, 263u, 264u, 265u}) EXPECT_EQ(g.Read<u8>(op + at), 0) << at;
  // Twelve bytes into a slot lies its flag: +80 for the first slot and +172 for the second. They
  // start out different, and the describe text depends on the second.
  EXPECT_EQ(g.Read<u8>(op + 68 + 12), 1) << "the first slot's flag";
  EXPECT_EQ(g.Read<u8>(op + 160 + 12), 0) << "the second slot's flag";
  EXPECT_EQ(g.Read<u32>(op + 12), kPairRecord);
  // The record's first owning word is tagged with the record's own address, while its second, at
  // +32, is tagged with the op's.
  EXPECT_EQ(g.Read<u32>(op + 20), (op + 12) | 1);
  EXPECT_EQ(g.Read<u32>(op + 24), 7u);
  EXPECT_EQ(g.Read<u32>(op + 32), op | 1);
  for (const u32 record : {48u, 304u}) {
    EXPECT_EQ(g.Read<u32>(op + record), kKindRecord);
    EXPECT_EQ(g.Read<u32>(op + record + 12), 7u);
  }
  for (const u32 at : kOwned) EXPECT_EQ(g.Read<u32>(op + at), op | 1) << at;
  for (const u32 at : {36u, 40u, 112u, 268u, 280u}) EXPECT_EQ(g.Read<u32>(op + at), 0u) << at;
}

// Fills every owning word, including those inside the records, so that an element that is missed
// or released twice shows up in the list of deletions.
TEST_F(TextParameterOpTest, DestructionReleasesInReverseOffsetOrderAndLeavesTheHandles) {
  New();
  OwnEverything(op);
  // A record's element lies eight bytes in, so this one is at +312; it is valued 304 to name its
  // record.
  g.Write<u32>(op + 312, NewLeaf(304));  // the record at +304's element
  g.Write<u32>(op + 56, NewLeaf(48));    // the record at +48's element
  g.Write<u32>(op + 20, NewLeaf(20));    // the Class422 record's two
  g.Write<u32>(op + 32, NewLeaf(32));
  g.Write<u32>(op + 36, 0x00010002);
  g.Write<u32>(op + 112, 0x00030004);
  log.events.clear();
  // Flag word 0 leaves the memory in place, and the words of the op can be inspected after its
  // destruction.
  EXPECT_EQ(Class224Delete(g, op, 0), op);
  std::vector<std::string> expected;
  // A record's element is released at the record's place in the order: 304 falls between 324 and
  // 296. The pair record gives 32 before 20.
  for (const u32 v : {348, 344, 340, 336, 332, 328, 324, 304, 296, 292, 288, 284, 276, 272, 256, 252, 248, 244, 156, 48, 32, 20}) {
    expected.push_back(fmt::format("leaf {} deleted", v));
  }
  EXPECT_EQ(Deletions(), expected);
  EXPECT_EQ(g.Read<u32>(op), testing::kRootVtable);
  for (const u32 record : {12u, 48u, 304u}) EXPECT_EQ(g.Read<u32>(op + record), testing::kRootVtable) << record;
  EXPECT_EQ(g.Read<u32>(op + 36), 0x00010002u);
  EXPECT_EQ(g.Read<u32>(op + 112), 0x00030004u);
}

TEST_F(TextParameterOpTest, TheCopyTakesHandlesAsWordsTextsAsBlocksAndClonesOwnedElements) {
  New();
  const u32 source = op;
  OwnEverything(source);
  g.Write<u32>(source + 8, 0xFFFFFFFF);
  g.Write<u32>(source + 36, 0xABCD0001);
  g.Write<u32>(source + 112, 0x77);
  // Both texts are filled with 40 nonzero bytes, 0x30 to 0x57 and 0x90 to 0xB7. Without a
  // terminator, a copy that worked on strings could not pass for a block copy.
  for (u32 b = 0; b < 40; ++b) {
    g.Write<u8>(source + 116 + b, static_cast<u8>(0x30 + b));
    g.Write<u8>(source + 204 + b, static_cast<u8>(0x90 + b));
  }
  g.Write<u8>(source + 264, 9);
  g.Write<u32>(source + 300, 2);
  const u32 destination = env.Call<u32>(kCreate224, heap, 0x6666u);
  g.Write<u32>(destination + 8, 0x10);
  EXPECT_EQ(env.Call<u32>(kAssign224, destination, source), destination);
  // Worked through: the destination's 0x10 is kept and the source's low two bits add 3, which
  // gives 0x13.
  EXPECT_EQ(g.Read<u32>(destination + 8), 0x13u) << "flag bits 0 and 1 only";
  EXPECT_EQ(g.Read<u32>(destination + 36), 0xABCD0001u);
  EXPECT_EQ(g.Read<u32>(destination + 112), 0x77u);
  EXPECT_EQ(std::memcmp(g.Host(destination + 116), g.Host(source + 116), 40), 0);
  EXPECT_EQ(std::memcmp(g.Host(destination + 204), g.Host(source + 204), 40), 0);
  EXPECT_EQ(g.Read<u8>(destination + 264), 9);
  EXPECT_EQ(g.Read<u32>(destination + 300), 2u);
  for (const u32 at : kOwned) {
    // An equal value together with a different address is what shows a clone; either check alone
    // would let a shared or a wrong element through.
    EXPECT_EQ(Value(destination, at), at) << at;
    EXPECT_NE(g.Read<u32>(destination + at), g.Read<u32>(source + at)) << at << ": a clone, not the source's element";
  }
  EXPECT_EQ(g.Read<u32>(destination + 4), 0x6666u);
}

TEST_F(TextParameterOpTest, TheWalkVisitsTheElementOfTheFirstParameterAfterTheLastRecord) {
  New();
  OwnEverything(op);
  HandleLeaf(0x00010005, 36);
  // The leaf for +112 exists but its handle is stale, so the walk has to pass over it and go on
  // with +156.
  HandleLeaf(0x00010006, 112, /*stale=*/true);
  g.Write<u32>(op + 36, 0x00010005);
  g.Write<u32>(op + 112, 0x00010006);
  log.events.clear();
  // Without a callback the log holds only the entries into members, which makes the order easy to
  // read.
  Class224VisitMembers(g, op, 0, testing::kParent, 0, 0, 0);
  std::vector<std::string> expected = {"pair walked +12", "leaf 36 walked", "kind walked +48", "slot walked +68",
                                       "leaf 156 walked", "slot walked +160"};
  for (const u32 v : {244, 248, 252, 272, 276, 284, 288, 292, 296}) expected.push_back(fmt::format("leaf {} walked", v));
  expected.push_back("kind walked +304");
  // 256 comes after the record at +304 and not between 252 and 272, where its offset would put it.
  for (const u32 v : {256, 324, 328, 332, 336, 340, 344, 348}) expected.push_back(fmt::format("leaf {} walked", v));
  EXPECT_EQ(log.events, expected) << "the stale handle +112 is skipped";
}

TEST_F(TextParameterOpTest, DescribeByTheFirstAndSecondModes) {
  New();
  Class224Texts t;
  t.marker_format = Text("<%s>");
  t.common_lead = Text("lead");
  t.label = Text("L:");
  t.separator = Text("|");
  t.mode_formats[0] = Text("m0(%s)");
  t.mode_formats[1] = Text("m1(%s,%s)");
  t.mode_formats[2] = Text("m2(%s)");
  t.mode_formats[3] = Text("m3(%s)");
  t.choice_owned = Text("yes");
  t.choice_none = Text("no");
  t.second_lead = Text(" then ");
  t.second_fallback = Text("fallback");
  t.second_mode3 = Text("third");
  t.tail_lead = Text(" tail{");
  t.tail_trail = Text("}");
  t.closing = Text(".");
  // A parameter's description: the name and its element's text by the
  // title's pair format, behind the separator when that is not empty.
  env.PutTitleText(guest::script::title::kFlagTextFormat, "%s%s");
  env.PutTitleText(guest::core::title::kPathSeparators, "=");
  env.PutTitleText(guest::core::title::kEmptyText, "");
  // The texts are written straight into the op's two 40-byte blocks, terminator included.
  std::strcpy(reinterpret_cast<char*>(g.Host(op + 116)), "first");
  std::strcpy(reinterpret_cast<char*>(g.Host(op + 204)), "second");
  auto describe = [&] { return Described([&](u32 out) { Class224Describe(g, op, out, t); }); };
  struct Case {
    u32 first, second;
    std::string text;
  };
  // First mode 4 matches no format and prints nothing, which leaves the second mode's text
  // standing alone. Second mode 1 gives the fallback here because the second slot's flag is still
  // 0. Second mode 4 prints the lead and nothing behind it.
  for (const Case& c : std::vector<Case>{
           {3, 0, "L:[pair]|m3([slot])=first."},
           {2, 0, "L:[pair]|m2([slot])=first."},
           {1, 0, "L:[pair]|m1(no,[kind])."},
           {0, 0, "L:[pair]|m0(no)."},
           {4, 0, "L:[pair]|."},
           {4, 1, "L:[pair]| then fallback."},
           {4, 2, "L:[pair]| then [kind]."},
           {4, 3, "L:[pair]| then third."},
           {4, 4, "L:[pair]| then ."},
       }) {
    SCOPED_TRACE(fmt::format("modes {} {}", c.first, c.second));
    g.Write<u32>(op + 44, c.first);
    g.Write<u32>(op + 300, c.second);
    EXPECT_EQ(describe(), c.text);
  }
  // An empty stored text without an element gives an empty pair: no separator.
  g.Write<u8>(op + 116, 0);
  g.Write<u32>(op + 44, 3);
  g.Write<u32>(op + 300, 0);
  EXPECT_EQ(describe(), "L:[pair]|m3([slot]).");
  std::strcpy(reinterpret_cast<char*>(g.Host(op + 116)), "first");
  // The second slot's flag set: its text and the second parameter with its
  // element's text; the choice word of an owned +156; the marker; +344.
  g.Write<u8>(op + 172, 1);
  g.Write<u32>(op + 244, NewLeaf(5));
  g.Write<u32>(op + 156, NewLeaf(6));
  g.Write<u32>(op + 344, NewLeaf(7));
  g.Write<u8>(op + 262, 1);
  g.Write<u32>(op + 44, 0);
  g.Write<u32>(op + 300, 1);
  // Here +262 adds the "<lead>" in front, the leaf at +156 turns "no" into "yes", the one at +244
  // follows "second" as "<5>", and the one at +344 is set between the tail texts.
  EXPECT_EQ(describe(), "<lead>L:[pair]|m0(yes) then [slot]=second<5> tail{<7>}.");
}

}  // namespace
}  // namespace corvale::guest::script::oplike
