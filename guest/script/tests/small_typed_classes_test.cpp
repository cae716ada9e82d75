// The small typed classes' thunks, accessors, casts, copy and creator; the
// member visitors of three small classes and the list holder's destructor;
// text references and the handle-selected text slots. Every routine is
// called through its guest address.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kClass114Type = 0x8219E670;
constexpr u32 kClass370Type = 0x8219FFD0;
constexpr u32 kClass103TypeExtra = 0x821A5410;
constexpr u32 kClass370CopyFrom = 0x8219FF98;
constexpr u32 kClass103Create = 0x821A3CF8;
constexpr u32 kClass103Construct = 0x8217C1E0;
constexpr u32 kStorePairAt16 = 0x8219A618;
constexpr u32 kVisitSecondHandle = 0x8219A180;
constexpr u32 kClassB1D5EE4CVisit = 0x8219A750;
constexpr u32 kClass339Visit = 0x8219D808;
constexpr u32 kListHolderDestroy = 0x8219E790;
constexpr u32 kTextRefGetText = 0x8219C750;
constexpr u32 kTargetPointerOrDefault = 0x8219C608;
constexpr u32 kReadTextSlot = 0x821A34E0;
constexpr u32 kWriteTextSlot = 0x821A3618;

constexpr u32 kCallback = 0x823F0100;
constexpr u32 kVisitSlot = 0x823F0104;
constexpr u32 kUser = 0x5500AA00;
constexpr u32 kMark = 0x00100000;

class SmallTypedClassesTest : public guest::testing::ClassRowTest {
 protected:
  // Builds a counted array. count_bits are extra bits for the count word, used below to show that
  // its top bits are not part of the length.
  u32 Counted(const std::vector<u32>& words, u32 count_bits = 0) { return script::testing::CountedWords(env, g, words, count_bits); }
  // Enters an object in the handle table and returns its handle. Entering another object at the
  // same index with a new generation makes the earlier handle stale.
  u32 Live(u32 object, u32 index, u32 generation = 1) { return script::testing::EnterLive(g, object, index, generation); }
  // A visit target whose slot 11 journals (target, mask); `shared` makes the
  // SharedBase cast take it.
  u32 Target(u32 flags, bool shared) {
    const u32 table = env.Alloc(4 * 24);
    g.Write<u32>(table + 4 * 11, Track(kVisitSlot, 2).address());
    const u32 object = env.Alloc(128);
    g.Write<u32>(object, table);
    g.Write<u32>(object + 56, flags);
    if (shared) shared_.insert(object);
    return object;
  }
  // Answers the cast with the object itself if Target marked it as shared, and with 0 otherwise.
  // The set is looked up at call time, so targets made after this call count too. It also puts the
  // recording callback in place, so visitor tests call it first.
  void FakeSharedCast() {
    F(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = shared_.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
    });
    Track(kCallback, 3);
  }
  std::set<u32> shared_;
};

TEST_F(SmallTypedClassesTest, ThunksAndTheDescriptorWordAnswerTheirGetters) {
  // The two extra words differ, so an accessor that took the second one would answer 0xCAFE and
  // fail.
  const u32 d114 = Descriptor(0), d370 = Descriptor(0), d103 = Descriptor(0, 0x0000BEEF, 0x0000CAFE);
  Answer(0x82174A20, d114);
  Answer(0x82178368, d370);
  Answer(AddressOf(guest::script::routine::Class103GetType), d103);
  EXPECT_EQ(env.Call<u32>(kClass114Type, 0x40000000u), d114);
  EXPECT_EQ(env.Call<u32>(kClass370Type, 0x40000000u), d370);
  EXPECT_EQ(env.Call<u32>(kClass103TypeExtra), 0x0000BEEFu) << "the first extra word, +20";
}

TEST_F(SmallTypedClassesTest, PairStoreAndClass370sCopyTakeOnlyTheirWords) {
  const u32 object = env.Alloc(32);
  // The fill makes stray writes visible: the words at +12 and +24, on either side of the stored
  // pair, must still hold it.
  for (u32 at = 0; at < 32; at += 4) g.Write<u32>(object + at, 0xEEEEEEEE);
  const u32 pair = env.Alloc(8);
  g.Write<u32>(pair, 0x01020304);
  g.Write<u32>(pair + 4, 0xA0B0C0D0);
  env.Call(kStorePairAt16, object, pair);
  EXPECT_EQ(g.Read<u8>(object + 16), 0x01) << "big-endian, unchanged";
  EXPECT_EQ(g.Read<u32>(object + 16), 0x01020304u);
  EXPECT_EQ(g.Read<u32>(object + 20), 0xA0B0C0D0u);
  EXPECT_EQ(g.Read<u32>(object + 12), 0xEEEEEEEEu);
  EXPECT_EQ(g.Read<u32>(object + 24), 0xEEEEEEEEu);

  Answer(0x82178368, Descriptor(0));
  // The kind test is answered yes, then no. With yes the word at +8 goes from 0x11 to 0x22, with
  // no it stays 0x11. The source's 0x99 at +4 must not arrive in either case.
  for (const u32 kind : {1u, 0u}) {
    Answer(AddressOf(guest::core::routine::IsKindOf), kind);
    const u32 to = env.Alloc(12), from = env.Alloc(12);
    g.Write<u32>(to + 8, 0x11);
    g.Write<u32>(from + 4, 0x99);
    g.Write<u32>(from + 8, 0x22);
    EXPECT_EQ(env.Call<u32>(kClass370CopyFrom, to, from), to);
    EXPECT_EQ(g.Read<u32>(to + 8), kind != 0 ? 0x22u : 0x11u) << "a source of another class copies nothing";
    EXPECT_EQ(g.Read<u32>(to + 4), 0u);
  }
}

TEST_F(SmallTypedClassesTest, Class103sCreatorRunsItsConstructorAndNothingWhenTheArenaFails) {
  const u32 block = env.Alloc(104);
  Track(kClass103Construct, 2, block);
  EXPECT_EQ(env.Call<u32>(kClass103Create, Heap(block), 0x4F000010u), block);
  // The order matters here: 104 bytes are allocated first, then the constructor gets that block
  // and the creator's second argument.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 104, 4, 0, 0}), Line(kClass103Construct, {block, 0x4F000010})}));
  journal.clear();
  EXPECT_EQ(env.Call<u32>(kClass103Create, Heap(0), 0x4F000010u), 0u);
  // With a null block the journal ends after the allocation, so the constructor is never run on
  // address 0.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 104, 4, 0, 0})}));
}

TEST_F(SmallTypedClassesTest, Class537sCreatorLeavesItsRecordAndSlotsUnsetAndNothingWhenTheArenaFails) {
  const u32 o = env.Alloc(36);
  // Filling the block first proves that each of the nine words is stored by the creator, including
  // the zero at +24.
  for (u32 at = 0; at < 36; at += 4) g.Write<u32>(o + at, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(0x821D20B8, Heap(o), 0x4F000020u), o);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 36, 4, 0, 0})}));
  // Words whose lowest bit is set refer to something without owning it. The word at +16 is the
  // address of +8 with that bit, and the last two are the object's own address with it, which
  // stands for an unset slot.
  const std::vector<u32> expected{0x8200DEF0, 0x4F000020, 0x8200D8E8, o, (o + 8) | 1, 1, 0, o | 1, o | 1};
  for (u32 i = 0; i < expected.size(); ++i) EXPECT_EQ(g.Read<u32>(o + 4 * i), expected[i]) << "+" << 4 * i;
  journal.clear();
  EXPECT_EQ(env.Call<u32>(0x821D20B8, Heap(0), 0x4F000020u), 0u);
}

// Class339 and ClassB1D5EE4C: the self report, array elements matched by
// category (reported), not matched or not SharedBase (entered), zero ones
// skipped, and Class339's element slot only when owned.
TEST_F(SmallTypedClassesTest, ArrayVisitorsReportMatchesEnterTheRestAndSkipBorrowedSlots) {
  FakeSharedCast();
  const u32 a = Target(kMark, true);    // matches
  const u32 b = Target(kMark, false);   // not a SharedBase: always entered
  const u32 c = Target(0, true);        // no category in common
  const u32 d = Target(kMark, true);    // the owned element
  const u32 parent = 0x4F000200;
  // One visitor call and the exact journal it must leave. The owned field decides whether
  // Class339's slot at +24 holds an element or the object's own tagged address.
  struct Case {
    const char* name;
    u32 visitor;
    u32 mask, callback;
    bool owned;
    std::vector<std::string> calls;
  };
  // Both objects are shared by the cases, so the loop writes their arrays and the slot again
  // before each call.
  const u32 o339 = env.Alloc(28), ob1 = env.Alloc(72);
  // With kMark and a callback, the object reports itself to its parent, a shares the category and
  // is reported, and b and c are entered through slot 11. Without a callback, a is neither
  // reported nor entered. With mask 0 nothing can match, so a is entered too, while the self
  // report still happens.
  const std::vector<Case> cases = {
      {"Class339 mask and callback", kClass339Visit, kMark, kCallback, false,
       {Line(kCallback, {parent, o339, kUser}), Line(kCallback, {o339, a, kUser}), Line(kVisitSlot, {b, kMark}),
        Line(kVisitSlot, {c, kMark})}},
      {"Class339 callback 0", kClass339Visit, kMark, 0, false, {Line(kVisitSlot, {b, kMark}), Line(kVisitSlot, {c, kMark})}},
      {"Class339 mask 0", kClass339Visit, 0, kCallback, false,
       {Line(kCallback, {parent, o339, kUser}), Line(kVisitSlot, {a, 0}), Line(kVisitSlot, {b, 0}), Line(kVisitSlot, {c, 0})}},
      {"Class339 owned +24", kClass339Visit, kMark, kCallback, true,
       {Line(kCallback, {parent, o339, kUser}), Line(kCallback, {o339, a, kUser}), Line(kVisitSlot, {b, kMark}),
        Line(kVisitSlot, {c, kMark}), Line(kCallback, {o339, d, kUser})}},
      {"ClassB1D5EE4C", kClassB1D5EE4CVisit, kMark, kCallback, false,
       {Line(kCallback, {parent, ob1, kUser}), Line(kCallback, {ob1, a, kUser}), Line(kVisitSlot, {b, kMark}),
        Line(kVisitSlot, {c, kMark})}},
  };
  for (const Case& k : cases) {
    const bool is339 = k.visitor == kClass339Visit;
    const u32 object = is339 ? o339 : ob1;
    // The zero between a and b checks that an empty element is skipped without ending the walk.
    // The two arrays lie at +8 and +16 in Class339 and at +56 and +64 in the other class.
    g.Write<u32>(object + (is339 ? 8 : 56), Counted({a, 0, b}));
    g.Write<u32>(object + (is339 ? 16 : 64), Counted({c}));
    // The address of d has its lowest bit clear and counts as owned. The object's own address with
    // that bit set must be passed over.
    if (is339) g.Write<u32>(object + 24, k.owned ? d : (object | 1));
    journal.clear();
    env.Call(k.visitor, object, k.mask, parent, k.callback, kUser, 0u);
    EXPECT_EQ(journal, k.calls) << k.name;
  }
}

TEST_F(SmallTypedClassesTest, SecondHandleVisitorFollowsBothHandlesAndNotAStaleOne) {
  FakeSharedCast();
  // Neither target has a category in common with the mask, so each is entered through slot 11
  // instead of being reported.
  const u32 first = Target(0, true), second = Target(0, true);
  const u32 object = env.Alloc(24);
  g.Write<u32>(object + 8, Live(first, 40));
  g.Write<u32>(object + 16, Live(second, 41));
  const u32 parent = 0x4F000300;
  env.Call(kVisitSecondHandle, object, kMark, parent, kCallback, kUser, 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kCallback, {parent, object, kUser}), Line(kVisitSlot, {first, kMark}),
                                               Line(kVisitSlot, {second, kMark})}));
  // Slot 41 reused by another object: the old handle names nothing.
  Live(Target(0, true), 41, 2);
  // The object is left as it was. Only the handle table changed, so the missing second line comes
  // from the generation check alone.
  journal.clear();
  env.Call(kVisitSecondHandle, object, kMark, parent, kCallback, kUser, 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kCallback, {parent, object, kUser}), Line(kVisitSlot, {first, kMark})}));
}

// The block's walkers: each base step first, then the members in order; a
// stale handle and a borrowed owned pointer are not walked.
TEST_F(SmallTypedClassesTest, BlockWalkersRunTheirBaseStepThenTheirMembersInOrder) {
  FakeSharedCast();
  // The base steps are replaced by recorders, so a journal line stands for the whole step and
  // nothing they would visit themselves appears in it.
  const u32 kBase = AddressOf(guest::core::routine::MarkAndVisitChildren);
  const u32 kFlag = AddressOf(guest::core::routine::InvokeCallbackAndFlag);
  Track(kBase, 2);
  Track(kFlag, 2);
  const u32 kHolder = AddressOf(guest::script::routine::HolderOpVisitMembers);
  Track(kHolder, 2);
  // Both are entered rather than reported, for different reasons: the first fails the SharedBase
  // cast, the second passes it but has no category bit.
  const u32 element = Target(0, false), named = Target(0, true);
  const u32 live = Live(named, 80);
  // Taken before index 81 is entered again with generation 4, so this handle no longer names
  // anything when the walkers run.
  const u32 stale = Live(Target(0, true), 81);
  Live(Target(0, true), 81, 4);
  const u32 parent = 0x4F000400;
  const u32 o = env.Alloc(176);
  // Written as the first word of members embedded in the object. Their slot 11 then journals their
  // own addresses, such as o + 16 or o + 96.
  const u32 record_table = env.Alloc(4 * 24);
  g.Write<u32>(record_table + 4 * 11, Track(kVisitSlot, 2).address());
  struct Case {
    const char* name;
    u32 walker;
    std::vector<std::string> calls;
  };
  // The member order is part of the expectation. The first walker goes through its array at +120
  // before the handle at +108, while the second takes the handle at +88 before the array at +92.
  const Case cases[] = {
      {"child array element", 0x821D0250, {Line(kBase, {o, kMark}), Line(kVisitSlot, {element, kMark}), Line(kVisitSlot, {named, kMark})}},
      {"flagged handle element", 0x821D23C0, {Line(kFlag, {o, kMark}), Line(kVisitSlot, {named, kMark}), Line(kVisitSlot, {element, kMark})}},
      {"member line element", 0x821DB4C8,
       {Line(kCallback, {parent, o, kUser}), Line(kVisitSlot, {o + 16, kMark}), Line(kVisitSlot, {o + 60, kMark}),
        Line(kVisitSlot, {element, kMark})}},
      {"holder records element", 0x821D7708, {Line(kHolder, {o, kMark}), Line(kVisitSlot, {o + 76, kMark}), Line(kVisitSlot, {o + 96, kMark})}},
  };
  for (const Case& c : cases) {
    // All four walkers use the same block, so the members of the previous layout have to be
    // cleared first.
    for (u32 at = 0; at < 176; at += 4) g.Write<u32>(o + at, 0);
    if (c.walker == 0x821D0250) {
      g.Write<u32>(o + 120, Counted({element}));
      g.Write<u32>(o + 108, live);
      // A second handle that is stale. The expected journal has no line for it.
      g.Write<u32>(o + 116, stale);
    } else if (c.walker == 0x821D23C0) {
      g.Write<u32>(o + 88, live);
      g.Write<u32>(o + 92, Counted({0, element}));
    } else if (c.walker == 0x821D7708) {
      g.Write<u32>(o + 76, record_table);
      g.Write<u32>(o + 96, record_table);
    } else {
      g.Write<u32>(o + 16, record_table);
      g.Write<u32>(o + 60, record_table);
      g.Write<u32>(o + 144, element);
      // The lowest bit marks this pointer as borrowed, so named must not show up for this walker
      // although the address is otherwise valid.
      g.Write<u32>(o + 148, named | 1);
    }
    journal.clear();
    env.Call(c.walker, o, kMark, parent, kCallback, kUser, 0u);
    EXPECT_EQ(journal, c.calls) << c.name;
  }
}

TEST_F(SmallTypedClassesTest, ListHolderDestructorDeletesItsListAndLeavesTheRootVtable) {
  const u32 next_slot = 0x823F0200, delete_slot = 0x823F0204;
  // Slot 20 answers the node's next (its word +8 here); slot 9 journals.
  F(next_slot).Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r3.u32 + 8); });
  Track(delete_slot, 2);
  // Slot 20 lies at +80 and slot 9 at +36, both within the 24 words of this table.
  const u32 table = env.Alloc(4 * 24);
  g.Write<u32>(table + 4 * 20, next_slot);
  g.Write<u32>(table + 4 * 9, delete_slot);
  // An empty list must cause no slot call at all and still end with a zero head and the root
  // vtable.
  for (const u32 n : {0u, 3u}) {
    std::vector<u32> nodes;
    for (u32 i = 0; i < n; ++i) {
      nodes.push_back(env.Alloc(16));
      g.Write<u32>(nodes.back(), table);
    }
    // Comparing i + 1 with n keeps the unsigned arithmetic from wrapping when n is 0. For three
    // nodes it links 0 to 1 and 1 to 2, and the last node's next word stays zero.
    for (u32 i = 0; i + 1 < n; ++i) g.Write<u32>(nodes[i] + 8, nodes[i + 1]);
    const u32 holder = env.Alloc(28);
    g.Write<u32>(holder, 0x8200DA74);
    g.Write<u32>(holder + 8, n != 0 ? nodes[0] : 0);
    journal.clear();
    env.Call(kListHolderDestroy, holder);
    std::vector<std::string> expected;
    // Nodes are deleted from the head on, each with flag 1.
    for (const u32 node : nodes) expected.push_back(Line(delete_slot, {node, 1}));
    EXPECT_EQ(journal, expected) << n << " nodes";
    EXPECT_EQ(g.Read<u32>(holder + 8), 0u);
    EXPECT_EQ(g.Read<u32>(holder), guest::core::title::kRootVtable);
  }
  // The element class that holds one at +48: freed only with bit 0 of the flags.
  const u32 kFree = AddressOf(guest::objects::routine::ObjectFree);
  // The free is only recorded, so the object's words can still be read after the call with flag 1.
  Track(kFree, 1);
  for (const u32 flags : {0u, 1u}) {
    const u32 object = env.Alloc(80);
    // A value that differs from the root vtable, so the later check can pass only if the
    // destructor stored a new one.
    g.Write<u32>(object, 0x8200AAAA);
    g.Write<u32>(object + 48, 0x8200DA74);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(0x821D0850, object, flags), object);
    EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(object + 48), guest::core::title::kRootVtable);
    EXPECT_EQ(journal, flags != 0 ? std::vector<std::string>{Line(kFree, {object})} : std::vector<std::string>{}) << flags;
  }
  // The holder is destroyed by the routine at the holder's own address.
  Track(kListHolderDestroy, 1);
  const u32 object = env.Alloc(80);
  journal.clear();
  env.Call<u32>(0x821D0850, object, 1u);
  // The embedded holder must be destroyed before the memory around it is released.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kListHolderDestroy, {object + 48}), Line(kFree, {object})}));
}

// Every edge of a text reference, free-standing and embedded at +304.
TEST_F(SmallTypedClassesTest, TextReferencesTakeTheEntryTheDefaultsOrTheLiteral) {
  const KeyedTable& t = kElementTable;
  const u32 text = env.Alloc(8);
  const u32 with_text = env.Alloc(64), without_text = env.Alloc(64);
  g.Write<u32>(with_text + 24, text);
  // The low half of a key is the entry's index and the whole word must equal the one stored in the
  // entry. Key 0x00070001 selects index 1 and matches with_text, while 0x00090001 selects the same
  // entry and fails the comparison.
  const u32 key1 = 0x00070001, key0 = 0x00050000;
  g.Write<u32>(without_text + t.key_at, key0);
  g.Write<u32>(with_text + t.key_at, key1);
  const u32 table = env.Alloc(256);
  // The order follows the keys: without_text has index 0 and with_text has index 1.
  g.Write<u32>(table + t.table, Counted({without_text, with_text}));
  const u32 live = Live(table, 50);
  const u32 gone = env.Alloc(256);
  // Index 51 is entered again with generation 3 right below, which turns this handle into one for
  // a deleted table.
  const u32 stale = Live(gone, 51);
  Live(env.Alloc(256), 51, 3);
  const u32 literal = Counted({0x00410042});
  const u32 empty = Counted({});
  // The count word is 0xC0000000, yet the array has no elements. A reader that did not mask the
  // top bits would take the literal for a text.
  const u32 flagged_empty = Counted({}, 0xC0000000);
  struct Case {
    const char* name;
    u32 handle, key, literal, result;
  };
  // A handle that names nothing falls back to the literal, whatever the key, and an empty literal
  // gives 0. Once the table is live the literal is ignored, and an entry without text or with
  // another key gives one of two different defaults.
  const Case cases[] = {
      {"nothing", 0, 0, 0, 0},
      {"no handle, empty literal", 0, 0, empty, 0},
      {"no handle, literal", 0, 0x12345678, literal, literal},
      {"entry with text", live, key1, literal, text},
      {"entry without text", live, key0, literal, guest::script::title::kDefaultName},
      {"live table, key no longer matches", live, 0x00090001, literal, guest::script::title::kDefaultArgumentText},
      {"deleted table", stale, key1, literal, literal},
      {"count's top bits only", 0, 0, flagged_empty, 0},
  };
  for (const Case& c : cases) {
    const u32 record = env.Alloc(24);
    g.Write<u32>(record + 8, c.handle);
    g.Write<u32>(record + 12, c.key);
    g.Write<u32>(record + 16, c.literal);
    EXPECT_EQ(env.Call<u32>(kTextRefGetText, record), c.result) << c.name;
    // The same record embedded at +304, so its words at +8, +12 and +16 become 312, 316 and 320.
    // Both routines must agree in each case.
    const u32 element = env.Alloc(328);
    g.Write<u32>(element + 312, c.handle);
    g.Write<u32>(element + 316, c.key);
    g.Write<u32>(element + 320, c.literal);
    EXPECT_EQ(env.Call<u32>(kTargetPointerOrDefault, element), c.result) << c.name << " at +304";
  }
}

// The describe step with an owned, a borrowed and an empty member at +144,
// over the title's format, separator and empty texts at test values.
TEST_F(SmallTypedClassesTest, DescribeStepWritesTheNameAndMemberLine) {
  env.PutTitleText(guest::script::title::kFlagTextFormat, "%s:%s");
  env.PutTitleText(guest::core::title::kPathSeparators, "|");
  env.PutTitleText(guest::core::title::kEmptyText, "");
  // Stands for the member's own describe slot. It appends to the text it is given: it looks for
  // the terminator at n, writes seven characters there and ends the text at n + 7.
  guest::testing::FakeFunction& line = F(0x823F0300).Does([this](PPCContext& c, u8*) {
    const u32 text = c.r4.u32;
    const char* what = "speed 3";
    u32 n = 0;
    while (g.Read<u8>(text + n) != 0) ++n;
    for (u32 i = 0; what[i] != 0; ++i) g.Write<u8>(text + n + i, static_cast<u8>(what[i]));
    g.Write<u8>(text + n + 7, 0);
  });
  const u32 table = env.Alloc(4 * 32);
  // The member is reached through slot 25, at +100 of its table.
  g.Write<u32>(table + 4 * 25, line.address());
  const u32 member = env.Alloc(16);
  g.Write<u32>(member, table);
  const u32 object = env.Alloc(160);
  const char* name = "Gate";
  for (u32 i = 0; name[i] != 0; ++i) g.Write<u8>(object + 104 + i, static_cast<u8>(name[i]));
  struct Case {
    const char* label;
    u32 at144;
    std::string text;
  };
  // Only the owned pointer gets its slot called. The tagged and the null one leave the same line,
  // which ends at the last colon.
  const Case cases[] = {{"owned", member, "pre|:Gate:speed 3"}, {"borrowed", object | 1, "pre|:Gate:"}, {"empty", 0, "pre|:Gate:"}};
  for (const Case& c : cases) {
    g.Write<u32>(object + 144, c.at144);
    // The step appends, so each case starts from a new text that already holds "pre".
    const u32 output = env.AddText("pre");
    env.Alloc(256);
    env.Call(0x821DB1A0, object, output);
    std::string got;
    for (u32 i = 0; g.Read<u8>(output + i) != 0; ++i) got += static_cast<char>(g.Read<u8>(output + i));
    EXPECT_EQ(got, c.text) << c.label;
  }
}

// Sets up two lists of objects and two matching arrays of text tables. The position at which a
// handle is found in a list picks the table at the same position in that list's array, and the
// slot number then picks the text inside it.
class TextSlotsTest : public SmallTypedClassesTest {
 protected:
  static constexpr u32 kH1 = 0x00021001, kH2 = 0x00021002, kH3 = 0x00021003;
  void SetUp() override {
    session = env.Alloc(6400);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    // First list: objects with handles H1, H2; second: H2 (again) and H3.
    first = {Listed(kH1), Listed(kH2)};
    second = {Listed(kH2), Listed(kH3)};
    // The two lists hang off the session at 6288 and 6308. They are plain pointer arrays without a
    // count, while the holder's arrays at +564 and +572 carry one.
    g.Write<u32>(session + 6272 + 16, Array(first));
    g.Write<u32>(session + 6272 + 36, Array(second));
    // Each table has four slots of 512 bytes, which is 256 sixteen-bit characters per slot.
    for (u32 i = 0; i < 4; ++i) tables.push_back(env.Alloc(512 * 4));
    holder = env.Alloc(600);
    g.Write<u32>(holder + 564, Counted({tables[0], tables[1]}));
    g.Write<u32>(holder + 572, Counted({tables[2], tables[3]}));
    // Every slot names itself: a letter for the table and a digit for the slot, so slot 2 of the
    // second table starts with "B2".
    for (u32 t = 0; t < 4; ++t) {
      for (u32 s = 0; s < 4; ++s) {
        g.Write<u16>(tables[t] + 512 * s, static_cast<u16>('A' + t));
        g.Write<u16>(tables[t] + 512 * s + 2, static_cast<u16>('0' + s));
      }
    }
  }
  u32 Listed(u32 handle) {
    const u32 o = env.Alloc(16);
    g.Write<u32>(o + 8, handle);
    return o;
  }
  u32 Array(const std::vector<u32>& objects) {
    const u32 a = env.Alloc(4 * static_cast<u32>(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) g.Write<u32>(a + 4 * static_cast<u32>(i), objects[i]);
    return a;
  }
  u32 Record(u32 handle) {
    const u32 r = env.Alloc(8);
    g.Write<u32>(r, handle);
    return r;
  }
  // The two characters of a buffer, or "--" when nothing was written.
  std::string Read(u32 handle, s32 slot) {
    // The slot number comes from this routine and not from the record, so the test can choose it
    // freely, including -1 for a handle that does not hold.
    Answer(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset), static_cast<u32>(slot));
    const u32 buffer = env.Alloc(64);
    // The dashes survive if the routine returns without writing, which separates that outcome from
    // an empty text.
    g.Write<u16>(buffer, '-');
    g.Write<u16>(buffer + 2, '-');
    env.Call(kReadTextSlot, holder, Record(handle), buffer, 32);
    return {static_cast<char>(g.Read<u16>(buffer)), static_cast<char>(g.Read<u16>(buffer + 2))};
  }
  u32 session = 0, holder = 0;
  std::vector<u32> first, second, tables;
};

// The changes to the holder, the list and the session build on each other, so the steps depend on
// their order.
TEST_F(TextSlotsTest, ReadTakesTheFirstListsTableThenTheSecondsAndNothingElse) {
  EXPECT_EQ(Read(kH1, 2), "A2");
  EXPECT_EQ(Read(kH2, 1), "B1") << "found in the first list, never looked for in the second";
  EXPECT_EQ(Read(kH3, 3), "D3");
  EXPECT_EQ(Read(0x00021009, 0), "--") << "no match";
  EXPECT_EQ(Read(kH1, -1), "--") << "a handle that does not hold";
  // H2 is at index 0 of the second list, so the answer moves from the second table to the third,
  // from "B" to "C".
  g.Write<u32>(holder + 564, Counted({}));
  EXPECT_EQ(Read(kH2, 0), "C0") << "an empty first array goes straight to the second";
  g.Write<u32>(g.Read<u32>(session + 6272 + 36), 0);
  EXPECT_EQ(Read(kH3, 1), "D1") << "a null listed object is passed over";
  g.Write<u32>(session + 6272 + 36, 0);
  EXPECT_EQ(Read(kH3, 1), "--") << "no second list";
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  EXPECT_EQ(Read(kH1, 0), "--") << "no session";
}

TEST_F(TextSlotsTest, WriteStoresIntoThePartsSlotAndCutsALongTextAtTheSlot) {
  const u32 part = env.Alloc(64);
  // The low half of this word is the slot number, here 1.
  g.Write<u32>(part + 52, 0x00440001);  // slot 1
  Answer(AddressOf(guest::core::routine::HandleRefGetPart), part);
  std::vector<u16> long_text(300, u16{'x'});
  // Room for the 300 characters and a zero behind them, longer than the 256 characters a slot can
  // hold.
  const u32 text = env.Alloc(2 * 301);
  for (size_t i = 0; i < long_text.size(); ++i) g.Write<u16>(text + 2 * static_cast<u32>(i), long_text[i]);
  env.Call(kWriteTextSlot, holder, Record(kH2), text);
  // H2 is at index 1 of the first list, so slot 1 of the second table is written.
  const u32 slot = tables[1] + 512;
  EXPECT_EQ(g.Read<u16>(slot), u16{'x'});
  EXPECT_EQ(g.Read<u16>(slot + 2 * 254), u16{'x'});
  EXPECT_EQ(g.Read<u16>(slot + 2 * 255), 0) << "255 characters and the terminator";
  EXPECT_EQ(g.Read<u16>(slot + 512), u16{'B'}) << "the next slot is untouched";

  const u32 short_text = env.Alloc(8);
  g.Write<u16>(short_text, 'q');
  env.Call(kWriteTextSlot, holder, Record(kH3), short_text);
  EXPECT_EQ(g.Read<u16>(tables[3] + 512), u16{'q'});
  // This unit held the digit '1' before, so the zero shows that the terminator is written for a
  // short text as well.
  EXPECT_EQ(g.Read<u16>(tables[3] + 514), 0);

  Answer(AddressOf(guest::core::routine::HandleRefGetPart), 0);
  env.Call(kWriteTextSlot, holder, Record(kH1), short_text);
  // H1 is in the first list, but without a part there is no slot number, and the old letter stays.
  EXPECT_EQ(g.Read<u16>(tables[0] + 512), u16{'A'}) << "no target part: nothing written";
}

}  // namespace
}  // namespace corvale::guest::script
