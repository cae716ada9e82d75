// Marker lines of queued records, point pairs stored into an owner's buffer,
// the forwarded mesh draw and the sized handle list's scale table.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// A line takes 64 bytes and the list holds 16 of them, so the first address past the list is kList
// + 1024. kCount is a word and kTouched a single byte.
inline constexpr u32 kList = 0x824B9050, kCount = 0x8244DDB8, kTouched = 0x8244DDA1;

class MarkerLinesTest : public GuestTest {
 protected:
  // Four rising floats, so that Vector(10.0f) holds 10, 11, 12 and 13 and a swapped lane or point
  // is visible.
  u32 Vector(float base) {
    const u32 v = env.Alloc(16);
    for (u32 i = 0; i < 4; ++i) g.Write<float>(v + 4 * i, base + static_cast<float>(i));
    return v;
  }
  // Makes an object that the handle 0x10000 | index resolves to. The low half picks the table
  // entry and the object keeps the full handle at +68. For index 3 that is 0x10003 in the fourth
  // entry, and 0x20003 picks the same entry but no longer matches.
  u32 Live(u32 index) {
    const u32 object = env.Alloc(96);
    g.Write<u32>(object + 68, 0x10000 | index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
};

// The two points change places on the way: the one at record + 8 goes to the start of the line and
// the one at record + 4 to +16.
TEST_F(MarkerLinesTest, ALiveRecordBecomesALineUntilTheListIsFull) {
  const u32 owner = env.Alloc(16), record = env.Alloc(32);
  const u32 from = Vector(1.0f), to = Vector(10.0f);
  g.Write<u32>(record, 1);  // live
  g.Write<u32>(record + 4, from);
  g.Write<u32>(record + 8, to);
  // Fills the word first, so the byte at +52 can only read 1 if the routine wrote it.
  g.Write<u32>(kList + 52, 0xEEEEEEEE);
  env.Call(AddressOf(routine::QueuedRecordEmitOrDiscard), owner, record);
  EXPECT_EQ(g.Read<u8>(kTouched), 1u);
  ASSERT_EQ(g.Read<u32>(kCount), 1u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g.Read<float>(kList + 4 * i), 10.0f + static_cast<float>(i));
    EXPECT_EQ(g.Read<float>(kList + 16 + 4 * i), 1.0f + static_cast<float>(i));
    EXPECT_EQ(g.Read<u32>(kList + 32 + 4 * i), 0u);
  }
  EXPECT_EQ(g.Read<u32>(kList + 48), 0xFFFF0000u);
  EXPECT_EQ(g.Read<u8>(kList + 52), 1u);

  // A count of 16 means a full list. The pattern placed where a seventeenth line would start must
  // survive, and the count must not grow.
  g.Write<u32>(kCount, 16);
  g.Write<u8>(kTouched, 0);
  g.Write<u32>(kList + 16 * 64, 0x5A5A5A5A);
  env.Call(AddressOf(routine::QueuedRecordEmitOrDiscard), owner, record);
  EXPECT_EQ(g.Read<u8>(kTouched), 1u) << "the byte is set even when the line is dropped";
  EXPECT_EQ(g.Read<u32>(kCount), 16u);
  EXPECT_EQ(g.Read<u32>(kList + 16 * 64), 0x5A5A5A5Au);
}

TEST_F(MarkerLinesTest, ARecordNoLongerLiveLeavesTheOwnersTreeAndIsFreed) {
  FakeFunction& erase = env.FakeAt(AddressOf(effects::routine::OrderedTree4Erase));
  FakeFunction& free = env.FakeAt(AddressOf(objects::routine::ObjectFree));
  const u32 owner = env.Alloc(16);
  const u32 records[3] = {env.Alloc(32), env.Alloc(32), env.Alloc(32)};
  // Root keyed by the middle record, children by the others.
  u32 nodes[3];
  for (u32 i = 0; i < 3; ++i) nodes[i] = env.Alloc(16), g.Write<u32>(nodes[i], records[i]);
  // The search runs by record address: the root holds the middle record, +8 leads to the first and
  // +12 to the last. This relies on the three records being allocated at rising addresses.
  g.Write<u32>(owner + 12, nodes[1]);
  g.Write<u32>(nodes[1] + 8, nodes[0]);
  g.Write<u32>(nodes[1] + 12, nodes[2]);
  // Takes one record down each branch, so both directions of the search are used. Erase is a fake,
  // so the tree is still whole for the second search.
  for (const u32 i : {0u, 2u}) {
    env.Call(AddressOf(routine::QueuedRecordEmitOrDiscard), owner, records[i]);
    ASSERT_FALSE(erase.calls().empty());
    EXPECT_EQ(erase.calls().back().r[0], owner + 12);
    EXPECT_EQ(erase.calls().back().r[1], nodes[i]);
    EXPECT_EQ(free.calls().back().r[0], records[i]);
  }
  const u32 stray = env.Alloc(32);
  env.Call(AddressOf(routine::QueuedRecordEmitOrDiscard), owner, stray);
  EXPECT_EQ(erase.calls().size(), 2u) << "a record the tree does not hold is only freed";
  EXPECT_EQ(free.calls().back().r[0], stray);
  EXPECT_EQ(g.Read<u32>(kCount), 0u);
}

// Goes through three outcomes in turn: no slot, a slot with a live owner, and a slot with a stale
// owner. Only the second may write to the buffer and commit.
TEST_F(MarkerLinesTest, APointPairIsStoredOnlyWithASlotAndALiveOwner) {
  FakeFunction& acquire = env.FakeAt(AddressOf(routine::Class24CreateRandom)).Returns(0x100);
  FakeFunction& commit = env.FakeAt(AddressOf(routine::PathFinish));
  const u32 object = Live(3), buffer = env.Alloc(48), owner = env.Alloc(8);
  g.Write<u32>(object + 88, buffer);
  g.Write<u32>(owner, 0x10003);
  const u32 first = Vector(1.0f), second = Vector(5.0f);
  // The answer 0x100 is non-zero as a word but has a zero low byte, so it must be read as a
  // refusal.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::PointPairBufferStore), owner, first, second), 0u)
      << "only the low byte of the acquisition counts";
  EXPECT_EQ(acquire.calls().back().r[1], 2u);
  EXPECT_EQ(g.Read<float>(buffer), 0.0f);
  acquire.Returns(1);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::PointPairBufferStore), owner, first, second), 1u);
  // The first point lands at +0 and the second at +32, which leaves the 16 bytes between them out
  // of the check.
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g.Read<float>(buffer + 4 * i), 1.0f + static_cast<float>(i));
    EXPECT_EQ(g.Read<float>(buffer + 32 + 4 * i), 5.0f + static_cast<float>(i));
  }
  ASSERT_EQ(commit.calls().size(), 1u);
  EXPECT_EQ(commit.calls()[0].r[0], object);
  // The low half still finds the object, but its +68 word is 0x10003, so the handle is stale. The
  // points are passed in reverse, so a wrong store would put 5.0 where 1.0 is expected.
  g.Write<u32>(owner, 0x20003);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::PointPairBufferStore), owner, second, first), 0u) << "stale owner";
  EXPECT_EQ(g.Read<float>(buffer), 1.0f);
  EXPECT_EQ(commit.calls().size(), 1u);
}

// The forwarded draw takes the designated object's mesh, this object's
// matrix at +16 in place of the fourth argument, and hands the context, the
// third argument and the item in the fifth on as they came.
TEST_F(MarkerLinesTest, TheDesignatedObjectsMeshIsDrawnUnderThisObjectsMatrix) {
  FakeFunction& draw = env.FakeAt(AddressOf(routine::DrawIndexedMesh));
  const u32 self = env.Alloc(272), designated = env.Alloc(256);
  g.Write<u32>(self + 256, designated);
  g.Write<u32>(designated + 212, 0x40123400);
  env.Call(AddressOf(routine::DesignatedDrawForward), self, 0x40C0FFEEu, 0x1234u, 0xBADu, 0x40ABCD00u);
  ASSERT_EQ(draw.calls().size(), 1u);
  const auto& r = draw.calls()[0].r;
  EXPECT_EQ((std::vector<u64>{r[0], r[1], r[2], r[3], r[4]}),
            (std::vector<u64>{0x40123400u, 0x40C0FFEEu, 0x1234u, self + 16, 0x40ABCD00u}));
}

class ScaleTableTest : public MarkerLinesTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    // Negative zero compares equal to zero but has its sign bit set. That lets a test tell a lane
    // loaded from this constant from one that was simply cleared.
    env.PutTitle<float>(guest::core::title::kFloatZero, -0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    // Gives the list a new block of 24-byte entries filled with 0xEE. The block is stored even
    // when the call reports failure, so a test can see whether entries were written regardless.
    resize = &env.FakeAt(AddressOf(routine::Array24Resize)).Does([this](PPCContext& c, u8*) {
      const u32 data = env.Alloc(4 + 24 * c.r4.u32) + 4;
      for (u32 i = 0; i < 24 * c.r4.u32; i += 4) g.Write<u32>(data + i, 0xEEEEEEEE);
      g.Write<u32>(c.r3.u32, data);
      c.r3.u64 = resize_works ? 1 : 0;
    });
    env.FakeAt(AddressOf(routine::FindLinkedObjectByElementClass)).Does([this](PPCContext& c, u8*) {
      // The count check keeps the lookup from adding an empty map entry for an object without a
      // size.
      c.r3.u64 = sized.count(c.r3.u32) ? sized[c.r3.u32] : 0;
    });
    list = env.Alloc(128);
  }
  void Handles(const std::vector<u32>& handles) {
    const u32 data = env.Alloc(4 + 4 * static_cast<u32>(handles.size())) + 4;
    // The word before the data holds the number of handles under two set top bits, so three
    // handles give 0xC0000003. The list points at the data, past this word.
    g.Write<u32>(data - 4, 0xC0000000 | static_cast<u32>(handles.size()));
    for (u32 i = 0; i < handles.size(); ++i) g.Write<u32>(data + 4 * i, handles[i]);
    g.Write<u32>(list + 92, data);
  }
  std::vector<float> Entry(u32 i) {
    std::vector<float> out;
    for (u32 k = 0; k < 6; ++k) out.push_back(g.Read<float>(g.Read<u32>(list + 112) + 24 * i + 4 * k));
    return out;
  }
  FakeFunction* resize = nullptr;
  std::map<u32, u32> sized;
  bool resize_works = true;
  u32 list = 0;
};

TEST_F(ScaleTableTest, EntriesHoldReciprocalSizesAndOffsetsByMode) {
  const u32 a = Live(1), b = Live(2), s = env.Alloc(112);
  Live(4);
  g.Write<s16>(s + 104, 640);
  g.Write<s16>(s + 106, -360);
  sized[a] = s;
  // One handle of each kind: a live object with a size, a live object without one, and a stale
  // handle, since entry 4 holds 0x10004. The last two still take up an entry, which keeps the
  // table in step with the handles.
  Handles({0x10001, 0x10002, 0x20004});
  g.Write<u8>(list + 89, 1);
  env.Call(AddressOf(routine::SizedHandleListRebuildScaleTable), list);
  ASSERT_EQ(resize->calls().size(), 1u);
  EXPECT_EQ(resize->calls()[0].r[1], 3u);
  // Mode 1 gives both reciprocals, then half of each, then 0.5 twice. For a width of 640 that is
  // 1/640 and 0.5/640. The height of -360 keeps its sign, so the sizes are read as signed 16-bit
  // values.
  EXPECT_EQ(Entry(0), (std::vector<float>{1.0f / 640.0f, 1.0f / -360.0f, 0.5f / 640.0f, 0.5f / -360.0f, 0.5f, 0.5f}));
  EXPECT_EQ(Entry(1), std::vector<float>(6, 0.0f)) << "no sized object: a zero entry";
  EXPECT_EQ(Entry(2), std::vector<float>(6, 0.0f)) << "stale handle: a zero entry";
  (void)b;

  // Mode 2 keeps the reciprocals but takes the four remaining lanes from the zero constant.
  g.Write<u8>(list + 89, 2);
  env.Call(AddressOf(routine::SizedHandleListRebuildScaleTable), list);
  const std::vector<float> e = Entry(0);
  EXPECT_EQ(e[0], 1.0f / 640.0f);
  for (u32 k = 2; k < 6; ++k) EXPECT_TRUE(std::signbit(e[k]) && e[k] == 0.0f) << "the title's zero constant, lane " << k;

  // An empty list still asks for a resize, to zero entries, so a table from an earlier rebuild
  // does not keep its old length.
  Handles({});
  env.Call(AddressOf(routine::SizedHandleListRebuildScaleTable), list);
  EXPECT_EQ(resize->calls().back().r[1], 0u);
}

TEST_F(ScaleTableTest, AFailedResizeFillsNothing) {
  sized[Live(1)] = env.Alloc(112);
  Handles({0x10001});
  resize_works = false;
  env.Call(AddressOf(routine::SizedHandleListRebuildScaleTable), list);
  // The fill is still there, so the routine checks the resize result before it writes the first
  // entry.
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(list + 112)), 0xEEEEEEEEu);
}

}  // namespace
}  // namespace corvale::guest::render
