// The item list's index rebuild over scratch criteria whose comparisons come
// from a table of row values (the merge sort and the sort-key comparison are
// the bound ones), and the text slot objects of an owner in a binned heap.
#include <map>

#include "guest/core/title_data.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/item_lists.h"
#include "guest/script/tracks/routines.h"
#include "guest/script/elements/routines.h"

namespace corvale::guest::script::tracks {
namespace {

using guest::testing::FakeFunction;

// Runs an index rebuild and a text slot setter at their guest addresses and checks what they leave
// in guest memory. The first fixture lays out a list, two element arrays and three holders; a test
// changes some of these, calls Rebuild and reads the row numbers back. Its fakes answer from the
// fixture's own tables, so sorting is steered through the arrays and filtering through the row
// sets. The second fixture writes wide texts into guest memory and reads a slot object's text
// back.
class IndexListTest : public script::testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    list = env.Alloc(128);
    // Four entries make four rows. Neither the 9s nor the count of 77 can come from a rebuild of
    // four rows, so a word left unwritten shows up in a comparison.
    g.Write<u32>(list + kListNumbers, Counted({9, 9, 9, 9}));
    g.Write<u32>(list + kListValid, 77);
    FakeFunction& usable = env.AddFake("usable").Returns(1);
    FakeFunction& refusing = env.AddFake("refusing").Returns(0);
    // r4 and r5 carry the two row numbers to compare. Rows 0 and 2 both hold 5 and compare as 0,
    // which lets a test see whether ties keep their order.
    FakeFunction& compare = env.AddFake("compare").Does([this](PPCContext& c, u8*) {
      const s32 a = values.at(c.r4.u32), b = values.at(c.r5.u32);
      c.r3.u64 = static_cast<u32>(a < b ? -1 : a > b ? 1 : 0);
    });
    // Criterion 0 accepts through slot 15, criterion 1 refuses, and entry 2 is null. Both objects
    // share the comparison in slot 23, so an unsorted result for criterion 1 is due to slot 15.
    g.Write<u32>(list + kListItems, Counted({Object({{15, &usable}, {23, &compare}}), Object({{15, &refusing}, {23, &compare}}), 0}));
    // r3 holds the holder, r4 the arguments record, and r5 a value whose float at offset 8 is the
    // row number. Calls are logged in order, because one test checks the order of evaluation.
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([this](PPCContext& c, u8*) {
      const u32 row = static_cast<u32>(g.Read<float>(c.r5.u32 + 8));
      evaluated.emplace_back(c.r3.u32, row);
      last_args = c.r4.u32;
      c.f[1] = (c.r3.u32 == first ? keep_first : keep_second).contains(row) ? 1.0 : 0.0;
    });
    first = Holder(), second = Holder(), comparison = Holder();
    a = env.Alloc(8), b = env.Alloc(8);
  }
  u32 Holder(u32 element = 0) {
    const u32 holder = env.Alloc(28);
    g.Write<u32>(holder + 8, element);
    return holder;
  }
  u32 Element(float value) { return Object({{13, &env.AddFake().ReturnsFloat(value)}}, 16); }
  void Rebuild() { env.Call(0x8221EBC0, list, a, b, first, second, comparison); }
  std::vector<u32> Listed() {
    const u32 n = g.Read<u32>(list + kListValid);
    std::vector<u32> rows;
    for (u32 i = 0; i < n; ++i) rows.push_back(g.Read<u32>(g.Read<u32>(list + kListNumbers) + 4 * i));
    return rows;
  }
  void Filter(u32 holder, std::set<u32> rows) {
    // A nonzero word marks the holder as filled; the evaluation that would use the element is
    // faked. An empty set therefore still filters and drops every row, unlike a null element.
    g.Write<u32>(holder + 8, 0x1111);
    (holder == first ? keep_first : keep_second) = std::move(rows);
  }

  u32 list = 0, first = 0, second = 0, comparison = 0, a = 0, b = 0, last_args = 0;
  std::map<u32, s32> values{{0, 5}, {1, 7}, {2, 5}, {3, 1}};
  std::set<u32> keep_first, keep_second;
  std::vector<std::pair<u32, u32>> evaluated;
};

TEST_F(IndexListTest, FiltersRowsInOrder) {
  Rebuild();
  EXPECT_EQ(Listed(), (std::vector<u32>{0, 1, 2, 3})) << "no first filter lists every row";
  Filter(first, {1, 3});
  Rebuild();
  EXPECT_EQ(Listed(), (std::vector<u32>{1, 3}));
  Filter(first, {});
  Rebuild();
  EXPECT_EQ(g.Read<u32>(list + kListValid), 0u) << "every row filtered out";
  g.Write<u32>(list + kListNumbers, 0);
  // The rebuild before this one set the count to 0, so the 77 has to be written again to show that
  // it survives.
  g.Write<u32>(list + kListValid, 77);
  Rebuild();
  EXPECT_EQ(g.Read<u32>(list + kListValid), 77u) << "an empty list is left alone";
}

TEST_F(IndexListTest, SortsByTheKeysTheArraysGive) {
  struct Case {
    const char* name;
    std::vector<float> a, b;
    std::vector<u32> rows;
  };
  // An element of a gives a criterion number, and the element of b at the same place gives its
  // direction. With row values 5, 7, 5, 1 a descending sort puts row 1 (7) first, then rows 0 and
  // 2 (both 5), then row 3 (1). In the last case number 1 is refused and number 0 has no partner
  // in b, so no key is left.
  const Case cases[] = {
      {"-1.0 sorts descending, ties stable", {0}, {-1.0f}, {1, 0, 2, 3}},
      {"+2 sorts ascending", {0}, {2.0f}, {3, 0, 2, 1}},
      {"0.4 gives no key", {0}, {0.4f}, {0, 1, 2, 3}},
      {"criterion refusing via slot 15", {1}, {-1.0f}, {0, 1, 2, 3}},
      {"criterion number past the items", {3}, {-1.0f}, {0, 1, 2, 3}},
      {"an empty item slot", {2}, {-1.0f}, {0, 1, 2, 3}},
      {"A longer than B stops at B", {1, 0}, {-1.0f}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<u32> a_elements, b_elements;
    for (const float v : c.a) a_elements.push_back(Element(v));
    for (const float v : c.b) b_elements.push_back(Element(v));
    g.Write<u32>(a, Counted(a_elements));
    g.Write<u32>(b, Counted(b_elements));
    Rebuild();
    EXPECT_EQ(Listed(), c.rows) << c.name;
  }
  // Null elements add no key; more than 100 keys keep the first 100.
  g.Write<u32>(a, Counted({0, Element(0)}));
  // Pair 0 lacks its element in a and pair 1 lacks it in b, so each pair has one usable half and
  // neither may sort.
  g.Write<u32>(b, Counted({Element(-1.0f), 0}));
  Rebuild();
  EXPECT_EQ(Listed(), (std::vector<u32>{0, 1, 2, 3}));
  // Each array repeats one element address, so the expected order is that of a single descending
  // key.
  std::vector<u32> many_a(130, Element(0)), many_b(130, Element(-1.0f));
  g.Write<u32>(a, Counted(many_a));
  g.Write<u32>(b, Counted(many_b));
  Rebuild();
  EXPECT_EQ(Listed(), (std::vector<u32>{1, 0, 2, 3}));
}

TEST_F(IndexListTest, SecondFilterThinsTheSortedListInItsOrder) {
  // The sort gives 1, 0, 2, 3. The same order among the second filter's evaluations shows that it
  // runs over the sorted list and not over 0 to 3.
  g.Write<u32>(a, Counted({Element(0)}));
  g.Write<u32>(b, Counted({Element(-1.0f)}));
  Filter(second, {1, 2, 3});
  // The evaluation in progress lends its arguments record.
  const u32 outer = env.Alloc(28), frame = env.Alloc(20);
  g.Write<u32>(outer, 0xABC);
  g.Write<u32>(outer + 8, 0xDEF);
  g.Write<u32>(frame + 12, outer);
  // The frame at the stack head leads through offset 12 to the outer record, whose words at 0 and
  // 8 must reappear in the record the filter gets.
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  Rebuild();
  EXPECT_EQ(Listed(), (std::vector<u32>{1, 2, 3}));
  std::vector<u32> second_rows;
  for (const auto& [holder, row] : evaluated) {
    if (holder == second) second_rows.push_back(row);
  }
  EXPECT_EQ(second_rows, (std::vector<u32>{1, 0, 2, 3}));
  EXPECT_EQ(g.Read<u32>(last_args), 0xABCu);
  EXPECT_EQ(g.Read<u32>(last_args + 4), list) << "the list stands in the arguments";
  EXPECT_EQ(g.Read<u32>(last_args + 8), 0xDEFu);
}

class TextSlotTest : public script::testing::ManagedObjectsTest {
 protected:
  u32 Wide(const std::u16string& text) {
    const u32 at = env.Alloc(2 * static_cast<u32>(text.size()) + 2);
    // The loop runs one step past the text to write the terminator, so an empty text is a valid
    // address holding one zero unit, not a null pointer.
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
    return at;
  }
  std::u16string TextOf(u32 slot_object) {
    const u32 data = g.Read<u32>(slot_object + 24);
    std::u16string text;
    for (u32 i = 0; data != 0 && g.Read<u16>(data + 2 * i) != 0; ++i) text += static_cast<char16_t>(g.Read<u16>(data + 2 * i));
    return text;
  }
};

TEST_F(TextSlotTest, SetsReplacesAndClearsASlot) {
  env.FakeAt(AddressOf(guest::script::routine::MakeObjectHandle)).Does([this](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, 0x70000 | c.r4.u32);
  });
  const u32 owner = New(96);
  g.Write<u32>(owner + 88, Array({0, 0}));
  env.Call(0x82208FF0, owner, 1u, Wide(u"ab"));
  const u32 made = Elements(g.Read<u32>(owner + 88))[1];
  ASSERT_NE(made, 0u);
  EXPECT_EQ(g.Read<u32>(made), 0x8201111Cu);
  EXPECT_EQ(g.Read<u32>(made + 4), owner);
  EXPECT_EQ(g.Read<u32>(made + 32), 0x70001u) << "the handle is made from the slot index";
  EXPECT_EQ(TextOf(made), u"ab");
  env.Call(0x82208FF0, owner, 1u, Wide(u"xyz"));
  EXPECT_EQ(Elements(g.Read<u32>(owner + 88))[1], made) << "a replaced text keeps the object";
  EXPECT_EQ(g.Read<u32>(made + 32), 0x70001u);
  EXPECT_EQ(TextOf(made), u"xyz");
  env.Call(0x82208FF0, owner, 0u, Wide(u""));
  EXPECT_EQ(Elements(g.Read<u32>(owner + 88)), (std::vector<u32>{0, made})) << "an empty text on an empty slot";
  // Clearing deletes the object through its own table's slot 9.
  FakeFunction& deleted = env.AddFake("delete");
  const u32 table = env.Alloc(4 * 12);
  g.Write<u32>(table + 4 * 9, deleted.address());
  g.Write<u32>(made, table);
  // Slot 9 of the swapped table is a fake that does nothing but record the call, so the null found
  // in the slot afterwards is the setter's own work.
  env.Call(0x82208FF0, owner, 1u, Wide(u""));
  EXPECT_EQ(Elements(g.Read<u32>(owner + 88)), (std::vector<u32>{0, 0}));
  ASSERT_EQ(deleted.calls().size(), 1u);
  EXPECT_EQ(deleted.calls()[0].r[1], 1u);
  // Outside the table, or without one, nothing changes.
  const u32 in_use = InUse();
  // Index 2 is one past the two entries. An object made and then dropped would raise the heap's
  // use count even though no slot could reveal it.
  env.Call(0x82208FF0, owner, 2u, Wide(u"q"));
  g.Write<u32>(owner + 88, 0);
  env.Call(0x82208FF0, owner, 0u, Wide(u"q"));
  EXPECT_EQ(InUse(), in_use);
}

TEST_F(TextSlotTest, FlagByteAndTextGoToTheLiveTargetUnlessSkipped) {
  env.FakeAt(AddressOf(guest::script::routine::MakeObjectHandle)).Does([this](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, 0x70000 | c.r4.u32);
  });
  const u32 target = New(128);
  const u32 handle = script::testing::EnterLive(g, target, 9);
  const u32 record = env.Alloc(16);
  g.Write<u8>(record + 12, 0xA5);
  struct Case {
    const char* name;
    u32 handle, skip;
    bool applied;
  };
  // The text and byte are applied when the handle is live and the skip word's low byte is 0, so
  // 0x100 applies and 1 does not. Adding 1 << 17 keeps the handle's slot but changes its
  // generation, so it no longer names the target.
  const Case cases[] = {
      {"live, not skipped", handle, 0, true},
      {"only the skip word's low byte counts", handle, 0x100, true},
      {"skipped", handle, 1, false},
      {"another generation in the slot", handle + (1u << 17), 0, false},
      {"no handle", 0, 0, false},
  };
  for (const Case& c : cases) {
    g.Write<u32>(target + 88, Array({0, 0}));
    g.Write<u8>(target + 96, 0x11);
    g.Write<u32>(record + 8, c.handle);
    env.Call(0x8221C368, record, 1u, Wide(u"on"), c.skip);
    EXPECT_EQ(g.Read<u8>(target + 96), c.applied ? 0xA5 : 0x11) << c.name;
    const u32 made = Elements(g.Read<u32>(target + 88))[1];
    EXPECT_EQ(made != 0 ? TextOf(made) : u"", c.applied ? u"on" : u"") << c.name;
    EXPECT_EQ(Elements(g.Read<u32>(target + 88))[0], 0u) << c.name;
  }
}

// The text goes in through the text setter at its own address, handed the
// live target, the slot index and the text; the text slot and Class534's
// deleting destructors run their destructor bodies at their own addresses.
TEST_F(TextSlotTest, TheTextSetterAndTheDestructorBodiesRunAtTheirAddresses) {
  const u32 target = New(128);
  const u32 record = env.Alloc(16);
  g.Write<u32>(record + 8, script::testing::EnterLive(g, target, 10));
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(routine::SetObjectText), "set text").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
  });
  const u32 text = Wide(u"on");
  // The target was given no slot table, yet index 3 still reaches the setter, so the range check
  // is left to the setter.
  env.Call(0x8221C368, record, 3u, text, 0u);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{target, 3, text}}));
  for (const auto& [destructor, body] : {std::pair{0x82208E08u, AddressOf(routine::TextSlotDestroyMembers)},
                                         std::pair{0x82209508u, AddressOf(guest::script::elements::routine::Class534DestroyMembers)}}) {
    std::vector<u32> destroyed;
    env.FakeAt(body, "body").Does([&](PPCContext& c, u8*) { destroyed.push_back(c.r3.u32); });
    const u32 object = New(128);
    // With flags 0 the destructor runs its body once and answers the object's own address.
    EXPECT_EQ(env.Call<u32>(destructor, object, 0u), object);
    EXPECT_EQ(destroyed, std::vector<u32>{object}) << std::hex << destructor;
  }
}

}  // namespace
}  // namespace corvale::guest::script::tracks
