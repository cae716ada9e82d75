// Focus nodes in the loading world's heap: the updates from definitions of
// every node class (with and without a definition and the full step), the
// text node's set-up from its definition, saved state (twice, no shared
// array, nothing leaked), defaults, destruction order, copy, bit-stream read
// (from the writer's stream, cut at every length) and text append, the
// definition-built object kept, replaced and dropped, and the linked node's
// forwarding.
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"
#include "guest/script/ui/focus_nodes.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
namespace title = guest::core::title;
using Log = std::vector<std::string>;

// A pattern that none of the expected values use, so a word still holding it was not written,
// which a check against 0 could not tell.
constexpr u32 kUntouched = 0xEEEEEEEE;
// Called by address, so the reader is checked against bits the writer's routine laid out and not
// against a layout repeated in the test.
constexpr u32 kWriteTextNodeState = 0x8220C638;  // Class6B1A8F96's state writer

// Nodes are built in the heap of the base fixture, and the calls they make to faked routines land
// in one shared journal. Set-up steps log there too, so a test clears the journal just before the
// step whose calls it compares whole.
class FocusNodesTest : public testing::ManagedObjectsTest {
 protected:
  // Each Journal call puts a recorder in a routine's place. Its last argument is how many call
  // arguments are logged after the name: with 1 the entry is "base" and the node, with 2 (the copy
  // test) it is destination and source.
  void SetUp() override {
    ManagedObjectsTest::SetUp();
    Journal("base", AddressOf(elements::routine::BaseClassAApplyDefinition), 1);
    Journal("snapshot", AddressOf(elements::routine::TrackedElementCommitSnapshot), 1);
    // Room for 40 slots of four bytes. Only slot 36, at byte 144, is filled in here, which is the
    // slot the text node calls when its text has changed.
    table = env.Alloc(4 * 40);
    g.Write<u32>(table + 4 * 36, env.AddFake("text changed").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("slot 36 {:X}", c.r3.u32));
    }).address());
    source_text = Wide(u"HELLO");
    // Whatever text source a node passes in, it gets HELLO back, so the expected texts below
    // depend on the capacity alone.
    env.FakeAt(AddressOf(guest::script::routine::GetTargetPointerOrDefault)).Returns(source_text);
  }
  // A node of `size` bytes in the heap, every word kUntouched past its
  // tracked-element base, its table the one above.
  u32 NewNode(u32 size = 528) {
    const u32 n = New(size);
    // Filling starts at 304, past the base part, because the pattern there would be taken for real
    // base state such as the definition word at +12.
    for (u32 at = 304; at < size; at += 4) g.Write<u32>(n + at, kUntouched);
    // Written last into word 0, so that the node's slot 36 call reaches the journal.
    g.Write<u32>(n, table);
    return n;
  }
  // A text node, made by its constructor.
  u32 NewTextNode() {
    const u32 n = New(528);
    env.Call(AddressOf(ui::routine::Class6B1A8F96Construct), n, 0u);
    // Must follow the constructor, or a table the constructor stores in word 0 would replace this
    // one.
    g.Write<u32>(n, table);
    return n;
  }
  // Copies the units and a closing 0, which is why the loop runs to i equal to the size: HELLO
  // takes 12 bytes.
  u32 Wide(const std::u16string& t) {
    const u32 at = New(2 * static_cast<u32>(t.size()) + 2);
    for (size_t i = 0; i <= t.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < t.size() ? t[i] : 0);
    return at;
  }
  // Stops at the first 0 or after `max` units. Callers pass the buffer's capacity where the buffer
  // may be full and have no 0 in it.
  std::u16string Text(u32 at, u32 max = 64) {
    std::u16string t;
    for (u32 i = 0; i < max && g.Read<u16>(at + 2 * i) != 0; ++i) t.push_back(g.Read<u16>(at + 2 * i));
    return t;
  }
  // The elements of a counted array of `width`-byte values.
  std::vector<u32> Contents(u32 array, u32 width) {
    // The count comes from the array itself. Width 2 reads 16-bit units; any other width is read
    // as 32-bit words.
    std::vector<u32> out;
    for (u32 i = 0; i < core::CountedArrayCount(g, array); ++i) out.push_back(width == 2 ? g.Read<u16>(array + 2 * i) : g.Read<u32>(array + 4 * i));
    return out;
  }
  // The block's arrays compared with another block's: the same contents in
  // arrays of their own (the list's arrays too).
  void ExpectOwnCopies(u32 a, u32 b) {
    // Pairs of offset in the block and element width. For the block at n + 304 they are the words
    // n + 320, n + 324 and n + 332. The addresses must differ, so both blocks need arrays that
    // exist: two null words would fail here.
    for (const auto& [at, width] : std::initializer_list<std::pair<u32, u32>>{{16, 2}, {20, 4}, {28, 4}}) {
      EXPECT_NE(g.Read<u32>(a + at), g.Read<u32>(b + at)) << at;
      EXPECT_EQ(Contents(g.Read<u32>(a + at), width), Contents(g.Read<u32>(b + at), width)) << at;
    }
    // The list at +24 holds arrays in turn, so both the list and each array in it must be a
    // separate copy. The size check comes first because the loop indexes both lists with the same
    // i.
    const std::vector<u32> la = Elements(g.Read<u32>(a + 24)), lb = Elements(g.Read<u32>(b + 24));
    ASSERT_EQ(la.size(), lb.size());
    EXPECT_NE(g.Read<u32>(a + 24), g.Read<u32>(b + 24));
    for (size_t i = 0; i < la.size(); ++i) {
      EXPECT_NE(la[i], lb[i]) << "list array " << i;
      EXPECT_EQ(Contents(la[i], 2), Contents(lb[i], 2)) << "list array " << i;
    }
  }
  // A counted array of 16-bit units in the heap.
  u32 Units(const std::u16string& t, u32 capacity) {
    // A count word, the units, then two spare bytes: capacity 8 takes 22 bytes. The address handed
    // back is past the count word, so capacity 0 still gives a non-null array.
    const u32 block = world.Alloc(world.ArenaOf(heap), 4 + 2 * capacity + 2);
    g.Write<u32>(block, capacity);
    // Only `capacity` units are written. A text as long as the capacity therefore has no 0 among
    // its units, which one insertion case relies on.
    for (u32 i = 0; i < capacity; ++i) g.Write<u16>(block + 4 + 2 * i, i < t.size() ? t[i] : 0);
    return block + 4;
  }
  // A DefinitionRecordB: option bits 1, the source handle, the text source,
  // a text capacity, two floats, two texts of 3 and 5 units, one handle.
  u32 DefinitionB(u32 capacity, u32 source = 0) {
    // The values differ from field to field, so a node word filled from the wrong offset shows up
    // in the comparisons.
    const u32 d = New(272);
    g.Write<u16>(d + 192, 0x0001);
    g.Write<u32>(d + 196, source);
    g.Write<u32>(d + 200, 0xBEEF);
    g.Write<u32>(d + 204, 0xC0);
    g.Write<u16>(d + 208, static_cast<u16>(capacity));
    g.Write<u8>(d + 210, 2);
    // These are lengths, not texts: the node is expected to make one array of 3 units and one of
    // 5.
    g.Write<u32>(d + 212, Array({3, 5}));
    g.Write<u32>(d + 216, Array({0x5150}));
    // Gives 1.5, 2.5, 3.5 and 4.5 at +220 to +232. The set-up test looks for the first at node
    // word 356 and the fourth at 368.
    for (u32 i = 0; i < 4; ++i) g.Write<float>(d + 220 + 4 * i, 1.5f + static_cast<float>(i));
    g.Write<u32>(d + 240, 0xE240);
    g.Write<float>(d + 252, 25.0f);
    g.Write<float>(d + 256, 26.0f);
    return d;
  }
  u32 table = 0, source_text = 0;
};

// Runs five classes with and without the full step and with and without a definition, 20
// combinations, each on a new node.
TEST_F(FocusNodesTest, EveryNodeClassTakesItsFieldsFromItsDefinition) {
  using Update = void (*)(Guest&, u32, u32, u32);
  // A DefinitionRecordA (with the word +208 of its derived records) and a
  // DefinitionRecordB.
  const u32 a = New(256), b = DefinitionB(0);
  g.Write<u32>(a + 196, 0xA196);
  g.Write<float>(a + 200, 2.0f);
  g.Write<float>(a + 204, 3.0f);
  g.Write<u32>(a + 208, 0x0003);
  struct Field {
    u32 at, value;
  };
  // `fields` lists the node words expected after an update with a definition; `text_node` chooses
  // between the real constructor and a plain filled block.
  struct Case {
    const char* name;
    Update update;
    u32 definition;
    std::vector<Field> fields;
    bool text_node;
  };
  const u32 k = std::bit_cast<u32>(0.0f);
  // Floats are listed as their bit patterns because every field is read back as a 32-bit word. In
  // the text entry, for example, word 500 must hold the 0xE240 stored at +240 of the definition.
  const Case cases[] = {
      {"DefinitionANode", ui::DefinitionANodeUpdate, a, {{304, 0xA196}, {312, std::bit_cast<u32>(2.0f)}, {316, std::bit_cast<u32>(3.0f)}}, false},
      {"LatchNodeA", ui::LatchNodeAUpdate, a, {{336, 0}}, false},
      {"LatchNodeB", ui::LatchNodeBUpdate, a, {{336, 1}}, false},
      {"TextEntry", ui::TextEntryUpdate, b, {{496, 1}, {500, 0xE240}, {508, 0}}, true},
      {"FloatTextNode", ui::FloatTextNodeUpdate, b, {{496, 0}, {500, k}, {508, std::bit_cast<u32>(25.0f)}, {512, std::bit_cast<u32>(26.0f)}}, true},
  };
  for (const Case& c : cases) {
    for (const u32 full : {0u, 1u}) {
      for (const bool with_definition : {false, true}) {
        SCOPED_TRACE(fmt::format("{} full {} definition {}", c.name, full, with_definition));
        u32 n = 0;
        if (c.text_node) {
          n = NewTextNode();
          // The words past 496 belong to the derived classes, so they get the pattern after
          // construction. Without it, the check that a missing definition changes nothing would
          // have no known starting value.
          for (u32 at = 496; at < 528; at += 4) g.Write<u32>(n + at, kUntouched);
        } else {
          n = NewNode();
        }
        // Word 12 is where the update finds its definition; 0 there means none.
        g.Write<u32>(n + 12, with_definition ? c.definition : 0);
        journal.clear();
        c.update(g, n, heap, full);
        // With no definition each listed word must still hold the pattern, whether or not the full
        // step ran.
        for (const Field& f : c.fields) EXPECT_EQ(g.Read<u32>(n + f.at), with_definition ? f.value : kUntouched) << f.at;
        const std::string base = fmt::format("base {:X}", n);
        // Two truth values are compared, so this fails both when the base call is missing with
        // full and when it comes first without full. The empty test keeps journal[0] from being
        // read when nothing was logged.
        EXPECT_EQ(!journal.empty() && journal[0] == base, full != 0) << "the base level only with full";
        // The text node's level (its text source taken) runs with full.
        if (c.text_node) {
          // 0xBEEF is kept in word 312 only because this definition has capacity 0; with a buffer
          // to fill, the word would end as 0.
          EXPECT_EQ(g.Read<u32>(n + 312) == 0xBEEF, full != 0 && with_definition) << "text source";
        }
      }
    }
  }
}

TEST_F(FocusNodesTest, TheTextNodeTakesItsTextSourceAndArraysFromTheDefinition) {
  const u32 source = New(128);
  // Five different words at +100 to +116. The node takes them into 336 to 352, so 0x100 must
  // arrive at 336 and 0x104 at 352.
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(source + 100 + 4 * i, 0x100 + i);
  const u32 live = testing::EnterLive(g, source, 77);
  struct Case {
    const char* name;
    u32 capacity, source;
    std::u16string text;
    u32 text_source;
    u32 first_word;
  };
  // Capacity 4 leaves room for three units and the closing 0, hence HEL. In the last case the
  // handle differs from the live one only from bit 17 up, and it must find no object: the five
  // words keep the 0xFFFFFFFF the constructor gave them, while the text is still taken.
  for (const Case& k : {Case{"capacity 0 keeps the text source", 0, live, u"", 0xBEEF, 0x100},
                        Case{"capacity 4 takes 3 units", 4, live, u"HEL", 0, 0x100},
                        Case{"a dead source", 8, live + (1 << 17), u"HELLO", 0, 0xFFFFFFFF}}) {
    SCOPED_TRACE(k.name);
    const u32 n = NewTextNode(), d = DefinitionB(k.capacity, k.source);
    g.Write<u32>(n + 12, d);
    journal.clear();
    ui::Class6B1A8F96Update(g, n, heap, 0);
    // Each case starts from a newly constructed node, so nothing seen here can be left over from
    // the case before.
    EXPECT_EQ(g.Read<u16>(n + 304), 1u);
    EXPECT_EQ(g.Read<u32>(n + 308), k.source);
    EXPECT_EQ(g.Read<u32>(n + 312), k.text_source);
    EXPECT_EQ(g.Read<u32>(n + 336), k.first_word);
    EXPECT_EQ(g.Read<u32>(n + 352), k.first_word == 0x100 ? 0x104u : 0xFFFFFFFFu);
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(n + 320)), k.capacity);
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(n + 416)), k.capacity) << "the saved copy's buffer too";
    // With capacity 0 there is no buffer to read a text from.
    if (k.capacity > 0) {
      EXPECT_EQ(Text(g.Read<u32>(n + 320), k.capacity), k.text);
    }
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(n + 324)), 2u);
    const std::vector<u32> texts = Elements(g.Read<u32>(n + 328));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(core::CountedArrayCount(g, texts[0]), 3u);
    EXPECT_EQ(core::CountedArrayCount(g, texts[1]), 5u);
    EXPECT_EQ(Elements(g.Read<u32>(n + 332)), std::vector<u32>{0x5150});
    // The same field in the two blocks, 96 bytes apart: 304 + 28 and 400 + 28. A shared array
    // would be freed twice when the node is destroyed.
    EXPECT_NE(g.Read<u32>(n + 332), g.Read<u32>(n + 428)) << "each block its own copy";
    EXPECT_EQ(g.Read<float>(n + 356), 1.5f);
    EXPECT_EQ(g.Read<float>(n + 368), 4.5f);
    // The full argument was 0, so no base entry may appear, and the change is reported once
    // however many arrays were made.
    EXPECT_EQ(journal, Log{fmt::format("slot 36 {:X}", n)});
  }
}

TEST_F(FocusNodesTest, SavingTwiceGivesTheSameBlocksSharingNoArray) {
  const u32 n = NewTextNode();
  g.Write<u32>(n + 12, DefinitionB(6, 0));
  ui::Class6B1A8F96Update(g, n, heap, 0);
  // These three words of the current block are changed after the update, so that the save has to
  // carry them over. Each must turn up 96 bytes further on: 392 at 488, 388 at 484 and 340 at 436.
  g.Write<u16>(n + 392, 0x1234);
  g.Write<u32>(n + 388, 0x388);
  g.Write<u32>(n + 340, 0x340);
  ui::Class6B1A8F96SaveState(g, n);
  std::vector<u32> first;
  // The range covers the saved block's array addresses as well as its plain values, so the later
  // comparison also requires the second save to end with its arrays at the same places.
  for (u32 at = 400; at < 496; at += 4) first.push_back(g.Read<u32>(n + at));
  // Taken after the first save, which may need memory for the saved arrays; only the second has to
  // leave the total as it was.
  const u32 in_use = InUse();
  ui::Class6B1A8F96SaveState(g, n);
  std::vector<u32> second;
  for (u32 at = 400; at < 496; at += 4) second.push_back(g.Read<u32>(n + at));
  EXPECT_EQ(first, second);
  EXPECT_EQ(InUse(), in_use) << "the second copy allocates nothing more";
  ExpectOwnCopies(n + 304, n + 400);
  EXPECT_EQ(g.Read<u16>(n + 488), 0x1234u);
  EXPECT_EQ(g.Read<u32>(n + 484), 0x388u);
  EXPECT_EQ(g.Read<u32>(n + 436), 0x340u);
  EXPECT_EQ(journal.back(), fmt::format("snapshot {:X}", n)) << "the base level's snapshot first";

  // The text entry and the float text node keep their own words too.
  for (u32 at = 496; at < 528; at += 4) g.Write<u32>(n + at, at);
  // Every word now holds its own offset, so the value found tells where it was copied from: 500 in
  // word 504 means word 500 was saved there.
  ui::TextEntrySaveState(g, n);
  EXPECT_EQ(g.Read<u32>(n + 504), 500u);
  EXPECT_EQ(g.Read<u32>(n + 512), 508u);
  // Filled again, because the save before has changed words in this range.
  for (u32 at = 496; at < 528; at += 4) g.Write<u32>(n + at, at);
  ui::FloatTextNodeSaveState(g, n);
  EXPECT_EQ(g.Read<u32>(n + 504), 500u);
  EXPECT_EQ(g.Read<u32>(n + 516), 508u);
  EXPECT_EQ(g.Read<u32>(n + 520), 512u);
}

// The two blocks do not start alike: the five words at 336 are 0xFFFFFFFF in the current block,
// but their counterparts at 432 are 0.
TEST_F(FocusNodesTest, ANewTextNodeHasItsDefaultsAndIsDestroyedSavedCopyFirst) {
  const u32 n = NewTextNode();
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(g.Read<u32>(n + 336 + 4 * i), 0xFFFFFFFFu);
    EXPECT_EQ(g.Read<u32>(n + 432 + 4 * i), 0u);
  }
  for (const u32 at : {356u, 384u, 476u, 480u}) EXPECT_EQ(g.Read<float>(n + at), 0.0f) << at;
  for (const u32 at : {320u, 324u, 328u, 332u, 416u, 420u, 424u, 428u, 388u, 484u}) EXPECT_EQ(g.Read<u32>(n + at), 0u) << at;
  // The recorders go in only after the node is built, so the journal holds what destruction does.
  // They log the address of the word that holds an array, not the array, so each call shows even
  // though all those words are 0.
  Journal("free", AddressOf(guest::core::routine::FreeCountedArray), 1);
  Journal("release", AddressOf(guest::effects::routine::ReleasePointerArray), 1);
  Journal("tracked", AddressOf(elements::routine::TrackedElementDestroy), 1);
  journal.clear();
  ui::Class6B1A8F96Destroy(g, n);
  Log want;
  // Block 400 goes before 304, in each block the words go from +28 down to +16, and the base part
  // comes last: nine calls in all.
  for (const u32 block : {400u, 304u}) {
    want.push_back(fmt::format("free {:X}", n + block + 28));
    want.push_back(fmt::format("release {:X}", n + block + 24));
    want.push_back(fmt::format("free {:X}", n + block + 20));
    want.push_back(fmt::format("free {:X}", n + block + 16));
  }
  want.push_back(fmt::format("tracked {:X}", n));
  EXPECT_EQ(journal, want);
}

TEST_F(FocusNodesTest, TheCopyTakesBothBlocksOnceAndNothingFromItselfOrAnotherClass) {
  std::set<u32> text_nodes;
  // The cast answers only for nodes entered in the set. Only `src` is entered, so `other` counts
  // as an object of another class.
  env.FakeAt(AddressOf(guest::script::routine::Class6B1A8F96DynamicCast)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = text_nodes.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
  });
  Journal("element part", AddressOf(guest::script::routine::BaseClassAAssign), 2);
  const u32 src = NewTextNode(), dst = NewTextNode(), other = NewNode();
  text_nodes.insert(src);
  g.Write<u32>(src + 12, DefinitionB(4, 0));
  ui::Class6B1A8F96Update(g, src, heap, 0);
  ui::Class6B1A8F96SaveState(g, src);
  // Makes the source's two blocks differ after the save. A copy that filled both destination
  // blocks from one source block would miss one of these two values.
  g.Write<u32>(src + 400 + 84, 0x4484);
  g.Write<u16>(src + 304 + 94, 0x9494);
  journal.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(classes::routine::Class6B1A8F96Assign), dst, src), dst);
  EXPECT_EQ(journal, Log{fmt::format("element part {:X} {:X}", dst, src)});
  for (const u32 block : {304u, 400u}) {
    ExpectOwnCopies(dst + block, src + block);
    // Covers the plain words from +32 to +84. The 16-bit value at +94 lies outside this range and
    // is checked on its own below.
    for (u32 at = 32; at < 88; at += 4) EXPECT_EQ(g.Read<u32>(dst + block + at), g.Read<u32>(src + block + at)) << block << " " << at;
  }
  EXPECT_EQ(g.Read<u32>(dst + 484), 0x4484u);
  EXPECT_EQ(g.Read<u16>(dst + 398), 0x9494u);
  const u32 in_use = InUse();
  journal.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(classes::routine::Class6B1A8F96Assign), src, src), src);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(InUse(), in_use) << "onto itself nothing is freed or made";
  // The buffer's address must survive the refused copy, and the empty journal shows that the base
  // part was not copied either.
  const u32 before = g.Read<u32>(dst + 320);
  EXPECT_EQ(env.Call<u32>(AddressOf(classes::routine::Class6B1A8F96Assign), dst, other), dst);
  EXPECT_EQ(g.Read<u32>(dst + 320), before) << "a source of another class";
  EXPECT_TRUE(journal.empty());
}

// The text lists of a block (+24) are copied by the list assignment at its
// own address, handed (destination list, source list): the saving and both
// blocks of a copy.
TEST_F(FocusNodesTest, TextListsAreCopiedByTheListAssignmentsAddress) {
  std::set<u32> text_nodes;
  env.FakeAt(AddressOf(guest::script::routine::Class6B1A8F96DynamicCast)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = text_nodes.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
  });
  env.FakeAt(AddressOf(guest::script::routine::BaseClassAAssign));
  std::vector<std::vector<u32>> heard;
  // The recorder hands back its destination and copies nothing, so this test is about the
  // arguments and the order of the calls, not the contents.
  env.FakeAt(AddressOf(guest::script::routine::CopyRecordAt12), "list assignment").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
    c.r3.u64 = c.r3.u32;
  });
  const u32 src = NewTextNode(), dst = NewTextNode();
  text_nodes.insert(src);
  ui::Class6B1A8F96SaveState(g, src);
  // Saving goes from the current list at 304 + 24 to the saved one at 400 + 24. The lists are
  // empty here, and the assignment is called all the same.
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{src + 424, src + 328}}));
  heard.clear();
  env.Call<u32>(AddressOf(classes::routine::Class6B1A8F96Assign), dst, src);
  // A copy pairs current with current and saved with saved, in that order.
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{dst + 328, src + 328}, {dst + 424, src + 424}}));
}

TEST_F(FocusNodesTest, TheCurrentBlockIsReadBackFromItsWritersStreamCutAnywhere) {
  const u32 src = NewTextNode();
  g.Write<u32>(src + 12, DefinitionB(5, 0));
  ui::Class6B1A8F96Update(g, src, heap, 0);
  // These values replace what the update left, so that a field the reader skips cannot match by
  // still having its constructor default.
  g.Write<u16>(src + 304, 0x1FF1);
  g.Write<u8>(src + 306, 0x66);
  g.Write<u32>(src + 316, 0x3316);
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(src + 336 + 4 * i, 1000 + i);
  // Eight floats from 1.5 at word 356 to 8.5 at 384, all different, so a swapped pair would show.
  for (u32 at = 356; at < 388; at += 4) g.Write<float>(src + at, 0.25f * static_cast<float>(at - 350));
  g.Write<u32>(src + 388, 7777);
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(src + 392 + 2 * i, static_cast<u16>(0x700 + i));
  // The stream's first word is its buffer, the next its size in bytes, and the one at +8 its
  // cursor in bits.
  const u32 buffer = New(512), stream = New(24);
  g.Write<u32>(stream, buffer);
  g.Write<s32>(stream + 4, 512);
  env.Call(kWriteTextNodeState, src, stream);
  // Rounds the bits up to whole bytes: 161 bits would need 21 bytes. Rounding down would cut off
  // the last field.
  const u32 written = static_cast<u32>(g.Read<s32>(stream + 8) + 7) / 8;
  ASSERT_GT(written, 20u);

  // Reads a stream shortened to `bytes` into a new node. The pattern also covers the saved block's
  // array words, so the node returned is only fit for looking at, not for saving or destroying.
  const auto read = [&](u32 bytes) {
    const u32 n = NewTextNode();
    for (u32 at = 400; at < 496; at += 4) g.Write<u32>(n + at, kUntouched);
    g.Write<u32>(stream + 8, 0);
    g.Write<s32>(stream + 4, static_cast<s32>(bytes));
    ui::Class6B1A8F96ReadBits(g, n, stream);
    for (u32 at = 400; at < 496; at += 4) EXPECT_EQ(g.Read<u32>(n + at), kUntouched) << "the saved copy is not read";
    return n;
  };
  const u32 n = read(written);
  EXPECT_EQ(g.Read<u16>(n + 304), 0x1FF1u);
  EXPECT_EQ(g.Read<u8>(n + 306), 0x66u);
  EXPECT_EQ(g.Read<u32>(n + 316), 0x3316u);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(n + 320)), 5u);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(n + 324)), 2u);
  EXPECT_EQ(Elements(g.Read<u32>(n + 328)).size(), 2u);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(n + 332)), 1u);
  // Compares everything after the arrays: the five words, the eight floats, word 388 and the four
  // 16-bit values at 392 to 398.
  for (u32 at = 336; at < 400; at += 4) EXPECT_EQ(g.Read<u32>(n + at), g.Read<u32>(src + at)) << at;
  // Every shorter stream ends its read (the missing bits read as zeros),
  // and leaves the saved copy alone.
  for (u32 bytes = 0; bytes < written; ++bytes) {
    SCOPED_TRACE(bytes);
    read(bytes);
  }
  // The constructor's 0xFFFFFFFF tells the two outcomes apart: had the read gone on past the
  // arrays, the missing bits would have put 0 there.
  const u32 none = read(0);
  EXPECT_EQ(g.Read<u32>(none + 336), 0xFFFFFFFFu) << "an empty stream ends the read at its first array";
}

TEST_F(FocusNodesTest, ACountTheStreamCannotHoldEndsTheRead) {
  // A text of 1 unit, then a float count of 0x7FFFFFFF.
  const u32 buffer = New(64), stream = New(24);
  g.Write<u32>(stream, buffer);
  g.Write<s32>(stream + 4, 64);
  // The fields ahead of the text must be written in the reader's order and widths, or the large
  // count below would be read as part of some other field.
  for (const auto& [value, width] : std::initializer_list<std::pair<u32, s32>>{{0, 16}, {0, 8}})
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, value, width, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteObjectRef), New(8), stream);
  env.Call(AddressOf(guest::script::routine::HandleRefWriteBits), stream, New(8));
  env.Call(AddressOf(guest::core::routine::BitStreamWriteS32), stream, 1, 32, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x41u, 16, 1u);
  // At four bytes a value this count needs 0x1FFFFFFFC bytes, which no longer fits in 32 bits, so
  // the reader has to hold the count against what is left of the stream before it makes an array.
  env.Call(AddressOf(guest::core::routine::BitStreamWriteS32), stream, 0x7FFFFFFF, 32, 1u);
  const u32 n = NewTextNode();
  // This word comes after the arrays in the stream, so its value must survive once the read has
  // ended.
  g.Write<u32>(n + 336, 0xABCD);
  g.Write<u32>(stream + 8, 0);
  ui::Class6B1A8F96ReadBits(g, n, stream);
  EXPECT_EQ(g.Read<s32>(stream + 8), 64 * 8) << "the cursor at the stream's end";
  EXPECT_EQ(g.Read<u32>(n + 324), 0u) << "no float array made";
  EXPECT_EQ(g.Read<u32>(n + 336), 0xABCDu) << "nothing read after it";
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(n + 320)), 1u) << "the text before it is read";
}

TEST_F(FocusNodesTest, TextIsAppendedAtTheEndWhenABufferHoldsIt) {
  // A refresh in the journal is the sign that the text was taken; the three refused calls below
  // must leave none.
  Journal("refresh", AddressOf(elements::routine::BaseClassAUpdateFlag200FromTarget), 1);
  const u32 n = NewTextNode();
  g.Write<u32>(n + 12, New(256));
  g.Write<u32>(n + 508, 0);
  ui::Class6B1A8F96AppendText(g, n, Wide(u"AB"));
  EXPECT_TRUE(journal.empty()) << "no buffer";
  // Not the same case as the one before: the array now exists but has no room, not even for a
  // closing 0.
  g.Write<u32>(n + 320, Units(u"", 0));
  ui::Class6B1A8F96AppendText(g, n, Wide(u"AB"));
  EXPECT_TRUE(journal.empty()) << "a buffer of count 0";
  g.Write<u32>(n + 320, Units(u"XY", 8));
  ui::Class6B1A8F96AppendText(g, n, 0);
  EXPECT_TRUE(journal.empty()) << "no text";
  ui::Class6B1A8F96AppendText(g, n, Wide(u"AB"));
  EXPECT_EQ(Text(g.Read<u32>(n + 320)), u"XYAB");
  EXPECT_EQ(journal, Log{fmt::format("refresh {:X}", n)});
}

// A position of -1 means at the cursor. The cursor moves by the inserted length when the text goes
// in at or before it, and stays when the text goes in after it.
TEST_F(FocusNodesTest, InsertionFitsWholeKeepsItsPositionInsideTheTextAndMovesTheCursor) {
  Journal("refresh", AddressOf(elements::routine::BaseClassAUpdateFlag200FromTarget), 1);
  struct Case {
    const char* name;
    std::u16string before;
    u32 capacity;
    s32 cursor, position;
    std::u16string text, after;
    s32 cursor_after;
    bool changed;
  };
  // The closing 0 counts towards the capacity: 4 + 2 units need 7, so 7 is an exact fit and 6
  // refuses the whole text instead of cutting it. Position 9 in a text of two units becomes 2, and
  // a cursor of -5 counts as 0, so the X lands first and the cursor ends at 1.
  for (const Case& k : {Case{"at the cursor", u"abcd", 8, 2, -1, u"XY", u"abXYcd", 4, true},
                        Case{"an exact fit", u"abcd", 7, 0, 4, u"XY", u"abcdXY", 0, true},
                        Case{"one unit more", u"abcd", 6, 0, 4, u"XY", u"abcd", 0, false},
                        Case{"past the end appends", u"ab", 8, 0, 9, u"X", u"abX", 0, true},
                        Case{"before the cursor", u"abcd", 8, 3, 1, u"X", u"aXbcd", 4, true},
                        Case{"after the cursor", u"abcd", 8, 1, 3, u"X", u"abcXd", 1, true},
                        Case{"a negative cursor", u"abcd", 8, -5, -1, u"X", u"Xabcd", 1, true},
                        Case{"an empty text", u"abcd", 8, 0, 0, u"", u"abcd", 0, false},
                        Case{"a buffer without its terminator", u"abcdefgh", 8, 0, 0, u"X", u"abcdefgh", 0, false}}) {
    SCOPED_TRACE(k.name);
    const u32 n = NewTextNode(), definition = New(256);
    g.Write<u32>(definition + 244, 0x2244);
    g.Write<u32>(n + 12, definition);
    g.Write<u32>(n + 320, Units(k.before, k.capacity));
    // The constructor used here is the plain text node's, so the test itself gives the text
    // entry's own words their starting values.
    g.Write<s32>(n + 508, k.cursor);
    g.Write<u32>(n + 496, 0);
    g.Write<u32>(n + 516, 0);
    journal.clear();
    ui::TextEntryInsertText(g, n, Wide(k.text), k.position);
    // Reading is limited to the capacity because the last case's buffer has no 0 to stop at.
    EXPECT_EQ(Text(g.Read<u32>(n + 320), k.capacity), k.after);
    if (k.changed) {
      EXPECT_EQ(g.Read<s32>(n + 508), k.cursor_after);
      EXPECT_EQ(g.Read<u32>(n + 496), 1u);
      EXPECT_EQ(g.Read<u32>(n + 516), 0x2244u) << "the caret restarts";
      EXPECT_EQ(journal, Log{fmt::format("refresh {:X}", n)});
    } else {
      EXPECT_EQ(g.Read<u32>(n + 496), 0u);
      EXPECT_TRUE(journal.empty());
    }
  }
}

TEST_F(FocusNodesTest, TheDefinitionBuiltObjectIsKeptReplacedAndDropped) {
  env.FakeAt(AddressOf(guest::core::routine::ObjectNameMakeUnique), "unique name").Returns(0);
  // Logs the object's flags at the moment of the call, which the final state alone would not show.
  const u32 attach = env.AddFake("attach").Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("attach flags {:X}", g.Read<u32>(c.r3.u32 + 88)));
  }).address();
  // Logs the owner word as deletion starts: 0 there means the node had already let go of the
  // object.
  const u32 remove = env.AddFake("delete").Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("delete {} owner {:X}", c.r4.u32, g.Read<u32>(c.r3.u32 + 116)));
  }).address();
  // The attach routine sits in slot 6 and the delete routine in slot 9 of the table that the built
  // object uses.
  env.PutTitleVtable(guest::script::title::kClass7ABC85D2Vtable, {0, 0, 0, 0, 0, 0, attach, 0, 0, remove});
  const u32 run = env.AddFake("run").Does([this](PPCContext&, u8*) { journal.push_back("run"); }).address();
  const u32 runner = New(64), runner_table = env.Alloc(4 * 16);
  g.Write<u32>(runner, runner_table);
  g.Write<u32>(runner_table + 4 * 13, run);
  const u32 templ_a = New(128), templ_b = New(128);
  const u32 handle_a = testing::EnterLive(g, templ_a, 81), handle_b = testing::EnterLive(g, templ_b, 82);
  const u32 d = New(256);
  g.Write<u32>(d + 192, handle_a);
  // The null entry between the two must be skipped, so each pass over the array logs "run" twice.
  g.Write<u32>(d + 196, Array({runner, 0, runner}));
  const u32 n = NewNode();
  // NewNode left the pattern in this word, and the update would take it for an object built
  // earlier.
  g.Write<u32>(n + 304, 0);
  g.Write<u32>(n + 12, d);
  ui::DefinitionCNodeUpdate(g, n, heap, 0);
  const u32 made = g.Read<u32>(n + 304);
  ASSERT_NE(made, 0u);
  EXPECT_EQ(g.Read<u32>(made + 92), handle_a);
  EXPECT_EQ(g.Read<u32>(made + 116), n);
  // The flag is 8 again afterwards, although the second attach saw 0: it is taken off only around
  // the node's own attach.
  EXPECT_EQ(g.Read<u32>(made + 88), 0x08u);
  EXPECT_EQ(journal, (Log{"attach flags 8", "attach flags 0", "run", "run"})) << "the binding's attach, then the node's";
  journal.clear();
  ui::DefinitionCNodeUpdate(g, n, heap, 0);
  EXPECT_EQ(g.Read<u32>(n + 304), made) << "kept";
  // The template handle has not changed, so the binding's attach is not repeated; the node's
  // attach and the slot 13 calls are made on every update.
  EXPECT_EQ(journal, (Log{"attach flags 0", "run", "run"}));
  journal.clear();
  g.Write<u32>(d + 192, handle_b);
  ui::DefinitionCNodeUpdate(g, n, heap, 0);
  EXPECT_EQ(journal.front(), "delete 1 owner 0") << "replaced: the old one let go first";
  EXPECT_NE(g.Read<u32>(n + 304), 0u);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(n + 304) + 92), handle_b);
  journal.clear();
  g.Write<u32>(d + 192, handle_b + (1 << 17));
  ui::DefinitionCNodeUpdate(g, n, heap, 0);
  EXPECT_EQ(g.Read<u32>(n + 304), 0u) << "a dead template: none";
  EXPECT_EQ(journal, Log{"delete 1 owner 0"}) << "and no slot 13";
  // Builds an object once more, so that the next update has something to drop.
  g.Write<u32>(d + 192, handle_a);
  ui::DefinitionCNodeUpdate(g, n, heap, 0);
  journal.clear();
  g.Write<u32>(n + 12, 0);
  ui::DefinitionCNodeUpdate(g, n, heap, 0);
  EXPECT_EQ(g.Read<u32>(n + 304), 0u) << "no definition: dropped";
  EXPECT_EQ(journal, Log{"delete 1 owner 0"});
}

TEST_F(FocusNodesTest, ALinkedNodeHandsOnOnlyTheChangesItMade) {
  const u32 member_table = env.Alloc(4 * 40);
  // Only slot 29 logs its argument; the entries of the other two end in a fixed 0.
  for (const u32 slot : {27u, 28u, 29u}) {
    g.Write<u32>(member_table + 4 * slot, env.AddFake().Does([this, slot](PPCContext& c, u8*) {
      journal.push_back(fmt::format("member {} {}", slot, slot == 29 ? c.r4.u32 : 0));
    }).address());
  }
  const u32 linked = New(256);
  // The table belongs to the part at +112 of the linked object, so the calls must go to that part
  // and not to the object's start.
  g.Write<u32>(linked + 112, member_table);
  u32 changed = 1;
  for (const u32 at : {AddressOf(elements::routine::BaseClassAUpdateCombinedFlag1), AddressOf(elements::routine::BaseClassAUpdateCombinedFlag4)}) {
    // `changed` is captured by reference, so setting it later alters what both faked updates
    // answer.
    env.FakeAt(at).Does([&](PPCContext& c, u8*) { c.r3.u64 = changed; });
  }
  const u32 n = NewNode();
  g.Write<u32>(n + 304, 0);
  EXPECT_EQ(ui::LinkedFocusNodeRefreshBit01(g, n), 1u);
  EXPECT_TRUE(journal.empty()) << "no linked object";
  g.Write<u32>(n + 304, linked);
  // Any non-zero answer must come back as exactly 1, which an answer of 1 could not show.
  changed = 7;
  EXPECT_EQ(ui::LinkedFocusNodeRefreshBit01(g, n), 1u);
  EXPECT_EQ(ui::LinkedFocusNodeRefreshBit04(g, n), 1u);
  changed = 0;
  EXPECT_EQ(ui::LinkedFocusNodeRefreshBit01(g, n), 0u);
  EXPECT_EQ(ui::LinkedFocusNodeRefreshBit04(g, n), 0u);
  // Two entries for four calls: the changed answers were handed on, to slot 27 for bit 01 and slot
  // 28 for bit 04, and the two unchanged ones were not.
  EXPECT_EQ(journal, (Log{"member 27 0", "member 28 0"}));
  journal.clear();
  g.Write<u32>(n + 24, 0x11);
  ui::LinkedFocusNodeSetActive(g, n, 1, 0);
  EXPECT_EQ(journal, Log{"member 29 1"}) << "passed on even when the node itself refuses";
}

}  // namespace
}  // namespace corvale::guest::script
