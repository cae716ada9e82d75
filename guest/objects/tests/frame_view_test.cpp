/*
 * Covers two groups of rendering records in guest memory. The first is the frame view record,
 * which collects draw items, entries and interned 16-byte keys in arrays of fixed size and links
 * its items into rings that a walk later draws from. The second is the draw batch record, whose
 * setter packs its arguments into a sort word and whose comparison orders two batches by that word
 * and further keys. Both fixtures build the guest stack by hand for arguments beyond the eighth,
 * and then read the results straight from the records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cmath>
#include <functional>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects_engine.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

using guest::testing::FakeFunction;

class FrameViewTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    record = env.Alloc(sizeof(FrameViewRecord));
    // Filled before the init so that fields it leaves alone can be told from those it clears.
    std::memset(g.Host(record), 0xAB, sizeof(FrameViewRecord));
    scene = env.Alloc(1024);
    env.Call(AddressOf(guest::objects::routine::FrameViewRecordInit), record, u32{0x1234}, 0xCAFEu);
    // The init call takes only a kind and a parameter, so the scene pointer is set directly. It
    // has to be there before items are added, as some kinds keep their ring head in the scene.
    view().scene = scene;
  }
  FrameViewRecord& view() { return g.At<FrameViewRecord>(record); }
  // Items are 40 bytes apart, so Item(2) lies 80 bytes after the start of the array.
  u32 Item(u32 n) const { return record + static_cast<u32>(offsetof(FrameViewRecord, items)) + 40 * n; }
  // AddDrawItem with its ninth argument on the stack.
  void Add(u32 kind, u32 function, u32 tag) {
    GuestFrame frame(g, 0);
    // The first eight arguments travel in registers, so the ninth is slot 8 counted from zero.
    // Slots are 64 bits wide, and the ones in the upper half show that only the low word, tag + 5,
    // is taken.
    g.Write<u64>(StackSlotAddress(frame.StackPointer(), 8), 0xFFFFFFFF00000000u | (tag + 5));
    env.Call(AddressOf(guest::objects::routine::FrameViewRecordAddDrawItem), record, kind, tag, tag + 1, tag + 2, function, tag + 3, tag + 4);
  }

  u32 record = 0;
  u32 scene = 0;
};

TEST_F(FrameViewTest, InitClearsTheListsAndCaptureCopiesTheSettings) {
  EXPECT_EQ(view().view_kind, 0x1234);
  EXPECT_EQ(view().view_parameter, 0xCAFEu);
  EXPECT_EQ(view().item_count, 0u);
  EXPECT_EQ(view().interned_full, 0xFFFFFFFFu);
  EXPECT_EQ(view().unset_19360[1], 0xFFFFFFFFu);
  EXPECT_EQ(view().cleared_18176[3], 0);
  EXPECT_EQ(view().unknown_36, 0xABABABABu) << "fields outside the lists stay";

  // Seven different values, so that a setting copied to the wrong field shows. The call returns
  // the last of them, word D.
  g.Write<u32>(guest::core::title::kViewSettingWordA, 1);
  g.Write<u32>(guest::core::title::kViewSettingWordB, 2);
  g.Write<u32>(guest::core::title::kViewSettingWordC, 3);
  g.Write<u8>(guest::core::title::kViewSettingByteA, 4);
  g.Write<u8>(guest::core::title::kViewSettingByteB, 5);
  g.Write<u8>(guest::core::title::kViewSettingByteC, 6);
  g.Write<u32>(guest::core::title::kViewSettingWordD, 7);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FrameViewRecordCaptureGlobalSettings), record), 7u);
  EXPECT_EQ(view().settings_19376[2], 3u);
  EXPECT_EQ(view().setting_19388, 4);
  EXPECT_EQ(view().setting_19395, 5);
  EXPECT_EQ(view().setting_19396, 6);
  EXPECT_EQ(view().setting_19400, 7u);
}

TEST_F(FrameViewTest, ItemsJoinTheirKindsRingAndTheWalkCallsTheirDrawsInRingOrder) {
  FakeFunction& default_draw = env.FakeAt(AddressOf(guest::effects::routine::DrawEntryChain));
  FakeFunction& own = env.AddFake("own draw");
  std::vector<u32> order;
  // An item added without a function goes to DrawEntryChain, which finds the item's tag in r5.
  default_draw.Does([&](PPCContext& c, u8*) { order.push_back(c.r5.u32); });
  // An item's own function gets the item's address in r4 instead, and the tag is the first word
  // there.
  own.Does([&](PPCContext& c, u8*) { order.push_back(g.Read<u32>(c.r4.u32)); });
  Add(7, 0, 100);
  Add(7, own.address(), 200);
  Add(2, 0, 300);
  ASSERT_EQ(view().item_count, 3u);
  // Every item takes a ring entry, not every ring: three items in two rings make three.
  ASSERT_EQ(view().ring_entry_count, 3u);
  EXPECT_EQ(view().ring_entries[2], Item(2));
  EXPECT_EQ(view().record_ring, Item(0));
  // Offset 8 from the first head belongs to kind 2, at 4 bytes a head.
  EXPECT_EQ(g.Read<u32>(scene + 944 + 8), Item(2)) << "kinds 0-6 ring in the scene object";
  const auto& first = g.At<DrawItem>(Item(0));
  // With two items in the ring, next and previous of the first both name the second.
  EXPECT_EQ(first.next, Item(1));
  EXPECT_EQ(first.previous, Item(1));
  EXPECT_EQ(g.At<DrawItem>(Item(2)).next, Item(2)) << "alone in its ring";
  EXPECT_EQ(first.word_c, 105u) << "the ninth argument comes from the stack";
  EXPECT_EQ(first.words_b[1], 104u);

  // The walk starts at Item(0) and stops when it comes round again. Item(2), tagged 300, is in
  // another ring and is not drawn.
  env.Call(AddressOf(guest::objects::routine::ForEachLinkedCall), 0x600u, Item(0));
  EXPECT_EQ(order, (std::vector<u32>{100, 200}));
  ASSERT_EQ(default_draw.calls().size(), 1u);
  const auto& call = default_draw.calls()[0];
  // r[0] is the guest's r3, so r[1] is r4 and r[3] is r6.
  EXPECT_EQ(call.r[0], 0x600u);
  EXPECT_EQ(call.r[1], 0u);
  EXPECT_EQ(call.r[3], 1u);
  EXPECT_EQ(call.r[4], 1u);
  ASSERT_EQ(own.calls().size(), 1u);
  EXPECT_EQ(own.calls()[0].r[1], Item(1));
  env.Call(AddressOf(guest::objects::routine::ForEachLinkedCall), 0x600u, 0u);
  EXPECT_EQ(order.size(), 2u) << "an empty ring calls nothing";
}

TEST_F(FrameViewTest, DrawItemsPastTheBoundsOrOfAnUnknownKindAreRefused) {
  Add(8, 0, 1);
  EXPECT_EQ(view().item_count, 0u);
  // Eight items use up the ring entries although the item array has room for 256, so the next one
  // is refused by the smaller limit.
  for (u32 i = 0; i < 8; ++i) Add(7, 0, 10 * i);
  // Comparing the whole record shows that a refused item changes no count and no link.
  const std::vector<u8> before(g.Host(record), g.Host(record) + sizeof(FrameViewRecord));
  Add(7, 0, 999);
  EXPECT_EQ(std::memcmp(before.data(), g.Host(record), before.size()), 0) << "a ninth ring entry";
  // With the ring entries free again, the item count of 256 is the only reason left to refuse.
  view().ring_entry_count = 0;
  view().item_count = 256;
  const std::vector<u8> full(g.Host(record), g.Host(record) + sizeof(FrameViewRecord) + 64);
  Add(7, 0, 999);
  EXPECT_EQ(std::memcmp(full.data(), g.Host(record), full.size()), 0) << "a 257th item";
}

TEST_F(FrameViewTest, EntriesStopAt64AndInterningFindsEqualRecords) {
  for (s32 i = 0; i < 64; ++i) {
    // The result is the index of the new entry. Once 64 are in, the call answers -1 and the count
    // stays.
    ASSERT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::FrameViewRecordAddEntry), record, 1u, 2u, 0.5f + i, 3u, 4u), i);
  }
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::FrameViewRecordAddEntry), record, 1u, 2u, 9.0f, 3u, 4u), -1);
  EXPECT_EQ(view().entry_count, 64u);
  EXPECT_EQ(view().entries[63].f, 63.5f);
  EXPECT_EQ(view().entries[63].d, 4u);

  const u32 key = env.Alloc(16);
  g.Write<u32>(key + 12, 0x55);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FrameViewRecordIntern16), record, key), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FrameViewRecordIntern16), record, key), 0u);
  EXPECT_EQ(view().interned_count, 1u);
  // Key i lands at index i, because the key with a first word of 0 already took index 0. The
  // lookup of 17 below relies on this.
  for (u32 i = 1; i < 256; ++i) {
    g.Write<u32>(key, i);
    ASSERT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FrameViewRecordIntern16), record, key), i);
  }
  // A new key finds no room and answers all ones, while the count stays at 256.
  g.Write<u32>(key, 256);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FrameViewRecordIntern16), record, key), 0xFFFFFFFFu) << "full";
  EXPECT_EQ(view().interned_count, 256u);
  g.Write<u32>(key, 17);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FrameViewRecordIntern16), record, key), 17u) << "a full table still finds";
}

class DrawBatchTest : public testing::GuestTest {
 protected:
  void SetUp() override { env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f); }
  // Set with its stack arguments.
  void Set(u32 record, u32 source, u32 sort, float weight, u32 indexes, u32 ordered) {
    // 15 is the highest slot written below, 8 + 7.
    GuestFrame frame(g, StackArgumentFrameLocals(15));
    // In slot order from 8: the last key, the index list, the ordered flag, the four bytes and the
    // batch word.
    const u64 stack[] = {0x77, indexes, ordered, 0xA1, 0xB2, 0xC3, 0xD4, 0x99};
    for (u32 i = 0; i < 8; ++i) g.Write<u64>(StackSlotAddress(frame.StackPointer(), 8 + i), stack[i]);
    // Six words and two floats fill the first eight argument positions, so the next argument is
    // the one at slot 8.
    env.Call(AddressOf(guest::objects::routine::DrawBatchRecordSet), record, 0x10u, source, 0x20u, 0x100u, sort, weight, 2.5f);
  }
};

TEST_F(DrawBatchTest, SetStoresTheArgumentsAndBuildsTheSortWord) {
  const u32 record = env.Alloc(56);
  // The filler makes the fields expected to be zero, such as zero_40, prove that they were
  // written.
  std::memset(g.Host(record), 0xEE, 56);
  const u32 source = env.Alloc(96);
  g.Write<u32>(source + 88, 5);
  const u32 indexes = env.Alloc(8);
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(indexes + 2 * i, static_cast<u16>(10 + i));
  Set(record, source, 0x3, 1.5f, indexes, 1);
  const auto& r = g.At<DrawBatchRecord>(record);
  EXPECT_EQ(r.word0, 0x10u);
  EXPECT_EQ(r.flags, 0x101u);
  // 36 is 31 plus the 5 stored at source + 88; with no source it is plain 31. The whole word is
  // 0x3 | 0x90 | 0xC00 = 0xC93.
  EXPECT_EQ(r.sort, 0x3u | (36u << 2) | 0x800 | 0x400);
  EXPECT_EQ(r.weight, 1.5f);
  EXPECT_EQ(r.depth, 2.5f);
  EXPECT_EQ(r.last_key, 0x77u);
  EXPECT_EQ(r.indexes[3], 13);
  EXPECT_EQ(r.zero_40, 0);
  EXPECT_EQ(r.bytes[0], 0xA1);
  EXPECT_EQ(r.bytes[3], 0xD4);
  EXPECT_EQ(r.batch_word, 0x99u);
  EXPECT_EQ(r.zero_52, 0u);

  // r refers to guest memory, so the checks below see this second call's values. A null index list
  // leaves 0xFFFF as the first index.
  Set(record, 0, 0, 1.0f, 0, 0);
  EXPECT_EQ(r.flags, 0x100u);
  EXPECT_EQ(r.sort, 31u << 2) << "no source, not ordered, a weight of one is not heavy";
  EXPECT_EQ(r.indexes[0], 0xFFFF);
}

TEST_F(DrawBatchTest, TheFirstDifferingKeyDecides) {
  const u32 a = env.Alloc(56), b = env.Alloc(56);
  const u32 resources[2] = {env.Alloc(256), env.Alloc(256)};
  // Makes both records equal in every key, so whatever a case changes is the only thing that can
  // decide.
  const auto reset = [&] {
    for (const u32 r : {a, b}) {
      std::memset(g.Host(r), 0, 56);
      auto& x = g.At<DrawBatchRecord>(r);
      x.sort = 0x40;
      x.resource = resources[0];
      x.depth = 1.0f;
    }
  };
  reset();
  // A strict order must answer 0 for equal records in either position, as sorting relies on it.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::DrawBatchLess), 0u, a, a), 0u) << "a record with itself";
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::DrawBatchLess), 0u, a, b), 0u) << "equal records";
  struct Case {
    const char* key;
    std::function<void(DrawBatchRecord&, DrawBatchRecord&)> change;
    u32 a_first;
  };
  // The low two bits of the sort word are key 3, which counts only when the bits above are equal:
  // 0x47 comes before 0x48 although its key 3 is 3 against 0. With a NaN depth neither comparison
  // holds, so word 0 decides, 1 against 0.
  const Case cases[] = {
      {"primary", [](auto& x, auto& y) { x.sort = 0x40; y.sort = 0x44; }, 1},
      {"primary over key 3", [](auto& x, auto& y) { x.sort = 0x47; y.sort = 0x48; }, 1},
      {"depth, larger first", [](auto& x, auto& y) { x.sort = y.sort = 0x1000; x.depth = 3; y.depth = 2; }, 1},
      {"depth, smaller last", [](auto& x, auto& y) { x.sort = y.sort = 0x1000; x.depth = 1; y.depth = 2; }, 0},
      {"depth only with bit 12", [](auto& x, auto& y) { x.depth = 1; y.depth = 2; x.word0 = 1; }, 0},
      {"NaN depth goes on", [](auto& x, auto& y) { x.sort = y.sort = 0x1000; x.depth = std::nanf(""); x.word0 = 1; }, 0},
      {"key 3", [](auto& x, auto& y) { x.sort = 0x41; y.sort = 0x42; }, 1},
      {"byte 43", [](auto& x, auto& y) { x.bytes[1] = 2; y.bytes[1] = 1; }, 0},
      {"byte 42 is no key", [](auto& x, auto&) { x.bytes[0] = 9; x.last_key = 1; }, 0},
      {"word 0", [](auto& x, auto& y) { x.word0 = 1; y.word0 = 0x80000000; }, 1},
      {"resource +240", [&](auto&, auto& y) { y.resource = resources[1]; g.Write<u32>(resources[1] + 240, 1); }, 1},
      {"resource address", [&](auto&, auto& y) { y.resource = resources[1]; g.Write<u32>(resources[1] + 240, 0); },
       resources[0] < resources[1]},
      {"last key", [](auto& x, auto& y) { x.last_key = 1; y.last_key = 2; }, 1},
      {"last key equal", [](auto& x, auto& y) { x.last_key = y.last_key = 2; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    reset();
    // Cases that use the second resource write its word at 240 themselves; the first one's is put
    // back to 0 here.
    g.Write<u32>(resources[0] + 240, 0);
    c.change(g.At<DrawBatchRecord>(a), g.At<DrawBatchRecord>(b));
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::DrawBatchLess), 0u, a, b), c.a_first);
  }
}

}  // namespace
}  // namespace corvale::guest::objects
