// The value item list over the core's item list: values of items and items
// of values with and without a value array, appends that stop at the value
// count, removals (a list with more items than values included), the sized
// form and the assignment.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/text.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/value_item_list.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Each list is a 40-byte object laid out by offset, with the selection at +20, the item count at
// +28 and the value array pointer at kValueItemListValues. The item count and the array length are
// set separately, so a test can make them disagree.
class ValueItemListTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    // The item-position slot answers the index it is given.
    FakeFunction& position = env.AddFake("item position").Does([](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32; });
    // Only the remove-item slot is filled: a removal asks it for the item's position, and because
    // the fake hands the index back, item and value positions agree.
    table = env.Alloc(4 * 40);
    g.Write<u32>(table + 4 * core::kListSlotRemoveItem, position.address());
  }
  // A list of `items` items (selection 0 when there are any) over `values`
  // (no array when empty).
  u32 List(s32 items, const std::vector<float>& values) {
    const u32 list = env.Alloc(40);
    std::memset(g.Host(list), 0, 40);
    g.Write<u32>(list, table);
    g.Write<s32>(list + 20, items > 0 ? 0 : -1);
    g.Write<s32>(list + 24, items > 0 ? 0 : -1);
    g.Write<s32>(list + 28, items);
    g.Write<u32>(list + 32, 4);
    if (!values.empty()) {
      std::vector<u32> words;
      // Values travel as bits, so NaN and -0.0 reach guest memory unchanged.
      for (const float v : values) words.push_back(std::bit_cast<u32>(v));
      g.Write<u32>(list + kValueItemListValues, Counted(words));
    }
    return list;
  }
  float Value(u32 list, u32 i) { return g.Read<float>(g.Read<u32>(list + kValueItemListValues) + 4 * i); }
  static u32 W(float f) { return std::bit_cast<u32>(f); }
  // Words +8, +12, the byte +16 and the words +20..+32 copied; the padding
  // after the byte is not.
  void ExpectListWords(u32 list, u32 source) {
    // Nine bytes are the words +8 and +12 and the byte +16; sixteen bytes are the four words from
    // +20. The source holds 17 at offset 17 and the target 0, so copied padding would show.
    EXPECT_EQ(std::memcmp(g.Host(list + 8), g.Host(source + 8), 9), 0);
    EXPECT_EQ(std::memcmp(g.Host(list + 20), g.Host(source + 20), 16), 0);
    EXPECT_EQ(g.Read<u8>(list + 17), 0u);
  }
  u32 table = 0;
};

TEST_F(ValueItemListTest, ValuesOfItemsAndItemsOfValues) {
  // Without an array an item's value is its index plus one, as a whole number and not as float
  // bits, and the search takes the one off again.
  const u32 plain = List(6, {});
  EXPECT_EQ(ValueItemListValueAt(g, plain, 4), 5u);
  EXPECT_EQ(ValueItemListIndexOfValue(g, plain, 5), 4);
  EXPECT_EQ(ValueItemListValueAt(g, plain, -1), 0u) << "-1 + 1";

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const u32 valued = List(3, {2.5f, nan, -0.0f});
  struct Case {
    s32 index;
    u32 want;
  };
  // Compared as bits, since NaN would not equal itself as a float. An index outside 0 to 2 answers
  // 0.
  for (const Case c : {Case{0, W(2.5f)}, Case{1, W(nan)}, Case{2, W(-0.0f)}, Case{-1, 0}, Case{3, 0},
                       Case{static_cast<s32>(0x80000000), 0}}) {
    EXPECT_EQ(ValueItemListValueAt(g, valued, c.index), c.want) << c.index;
  }
  EXPECT_EQ(ValueItemListIndexOfValue(g, valued, W(2.5f)), 0);
  EXPECT_EQ(ValueItemListIndexOfValue(g, valued, W(0.0f)), 2) << "compared as floats: 0 equals -0";
  EXPECT_EQ(ValueItemListIndexOfValue(g, valued, W(nan)), -1) << "NaN matches nothing";
  EXPECT_EQ(ValueItemListIndexOfValue(g, valued, W(7.0f)), -1);
  // The value 1.0 is in the array, but the item count limits the search, so a count of 0 or below
  // finds nothing.
  EXPECT_EQ(ValueItemListIndexOfValue(g, List(0, {1.0f}), W(1.0f)), -1) << "no items";
  EXPECT_EQ(ValueItemListIndexOfValue(g, List(-2, {1.0f}), W(1.0f)), -1) << "a negative count";
  // More items than values: only the values that exist are searched.
  const u32 long_list = List(5, {1.0f, 2.0f});
  // Two floats fill 8 bytes, so +8 is where a third value would lie. A search led by the item
  // count of 5 alone would reach it and find 9.0.
  const u32 past = g.Read<u32>(long_list + kValueItemListValues) + 8;
  g.Write<float>(past, 9.0f);  // a word past the array
  EXPECT_EQ(ValueItemListIndexOfValue(g, long_list, W(9.0f)), -1);
  EXPECT_EQ(ValueItemListIndexOfValue(g, long_list, W(2.0f)), 1);
}

TEST_F(ValueItemListTest, AppendsStopAtTheValueCount) {
  // Three items already use all three values, so the append is dropped whole: neither the count
  // nor the last value changes.
  const u32 full = List(3, {1.0f, 2.0f, 3.0f});
  ValueItemListAppendValue(g, full, W(4.0f));
  EXPECT_EQ(g.Read<s32>(full + 28), 3);
  EXPECT_EQ(Value(full, 2), 3.0f);

  const u32 room = List(0, {0.0f, 0.0f});
  ValueItemListAppendValue(g, room, W(7.0f));
  EXPECT_EQ(g.Read<s32>(room + 28), 1);
  EXPECT_EQ(g.Read<s32>(room + 20), 0) << "the first item is selected";
  EXPECT_EQ(Value(room, 0), 7.0f);

  // With no array there is no limit: the item is counted and its value is not kept.
  const u32 plain = List(2, {});
  ValueItemListAppendValue(g, plain, W(7.0f));
  EXPECT_EQ(g.Read<s32>(plain + 28), 3);
  EXPECT_EQ(g.Read<u32>(plain + kValueItemListValues), 0u);
}

TEST_F(ValueItemListTest, RemovalsMoveTheValuesBehindWithinTheArray) {
  // The values behind the removed one move down a word, so 1, 2, 3 becomes 2, 3, 3, and the item
  // count of 2 leaves the last word out.
  const u32 list = List(3, {1.0f, 2.0f, 3.0f});
  ValueItemListRemoveAt(g, list, 0);
  EXPECT_EQ(g.Read<s32>(list + 28), 2);
  EXPECT_EQ(Value(list, 0), 2.0f);
  EXPECT_EQ(Value(list, 1), 3.0f);
  EXPECT_EQ(Value(list, 2), 3.0f) << "the last value keeps its word";

  const u32 last = List(3, {1.0f, 2.0f, 3.0f});
  ValueItemListRemoveAt(g, last, 2);
  EXPECT_EQ(Value(last, 0), 1.0f);
  EXPECT_EQ(Value(last, 1), 2.0f);

  // Six items over two values, guarded by the word after the array.
  const u32 loaded = List(6, {1.0f, 2.0f});
  const u32 past = g.Read<u32>(loaded + kValueItemListValues) + 8;
  g.Write<u32>(past, 0xA5A5A5A5);
  g.Write<u32>(past + 4, 0x5A5A5A5A);
  ValueItemListRemoveAt(g, loaded, 0);
  EXPECT_EQ(g.Read<s32>(loaded + 28), 5);
  EXPECT_EQ(Value(loaded, 0), 2.0f);
  EXPECT_EQ(g.Read<u32>(past), 0xA5A5A5A5u) << "nothing read or written past the values";
  EXPECT_EQ(Value(loaded, 1), 2.0f);
  ValueItemListRemoveAt(g, loaded, 3);  // an item without a value
  EXPECT_EQ(Value(loaded, 0), 2.0f);
  EXPECT_EQ(g.Read<u32>(past), 0xA5A5A5A5u);

  const u32 plain = List(3, {});
  ValueItemListRemoveAt(g, plain, 1);
  EXPECT_EQ(g.Read<s32>(plain + 28), 2);
}

TEST_F(ValueItemListTest, AssignCopiesTheListWordsAndTheValueArray) {
  const u32 source = List(2, {4.0f, 5.0f});
  // Each byte holds its own offset, so a misplaced copy shows up. This also overwrites the item
  // count; the counts compared below are the lengths of the value arrays.
  for (u32 offset = 8; offset < 36; ++offset) g.Write<u8>(source + offset, static_cast<u8>(offset));
  // Equal counts: in place.
  const u32 same = List(1, {0.0f, 0.0f});
  const u32 data = g.Read<u32>(same + kValueItemListValues);
  EXPECT_EQ(ValueItemListAssign(g, same, source), same);
  ExpectListWords(same, source);
  EXPECT_EQ(g.Read<u32>(same + kValueItemListValues), data);
  EXPECT_EQ(Value(same, 1), 5.0f);
  // Other counts: the array assignment with both arrays.
  std::vector<std::pair<u32, u32>> assigned;
  env.FakeAt(AddressOf(guest::input::routine::FloatArrayAssign), "FloatArray::Assign").Does([&](PPCContext& c, u8*) {
    assigned.emplace_back(c.r3.u32, c.r4.u32);
  });
  // One value against two: the call goes to the array routine with the addresses of both pointer
  // fields, not of their data. The fake only records them, so no values are copied here.
  const u32 other = List(5, {1.0f});
  ValueItemListAssign(g, other, source);
  ExpectListWords(other, source);
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0], std::make_pair(other + kValueItemListValues, source + kValueItemListValues));
}

TEST_F(ValueItemListTest, TheSizedFormTracesTheValueCountAndOpenCloseForward) {
  std::vector<u32> traced;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "trace").Does([&](PPCContext& c, u8*) {
    traced.push_back(c.r4.u32);
  });
  std::vector<u32> opened;
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized), "begin").Does([&](PPCContext& c, u8*) {
    opened.push_back(c.r4.u32);
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized), "end").Returns(1);
  env.FakeAt(AddressOf(guest::script::routine::LoadEmptySizedChunk), "empty level").Returns(1);
  // Two items but three values, so the traced 3 can only be the value count.
  const u32 list = List(2, {1.0f, 2.0f, 3.0f});
  const std::vector<u8> before(g.Host(list), g.Host(list) + 40);
  ValueItemListLoadSized(g, list, 0x1234);
  EXPECT_EQ(opened, std::vector<u32>{0x1234});
  EXPECT_EQ(traced, std::vector<u32>{3});
  EXPECT_EQ(std::memcmp(before.data(), g.Host(list), 40), 0) << "nothing is stored";

  // Open and close set and clear the byte at +16, the same one the assignment copies.
  ValueItemListOpen(g, list);
  EXPECT_EQ(g.Read<u8>(list + 16), 1u);
  ValueItemListClose(g, list);
  EXPECT_EQ(g.Read<u8>(list + 16), 0u);
}

}  // namespace
}  // namespace corvale::guest::script
