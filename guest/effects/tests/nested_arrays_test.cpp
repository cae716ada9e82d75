// The stage table's nested arrays over a binned heap whose block list is
// walked after each step: the resizes' deep copies, the releases (a block in
// no heap included) and the record lists' load over archives written by the
// archive writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/effects/routines.h"
#include "guest/effects/tests/heap_arrays_fixture.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {
namespace {

using core::testing::Writer;

constexpr u32 kRecordLoad = 0x82133200;  // a 12-byte record's load in a record list

class NestedArraysTest : public testing::HeapArraysTest {
 protected:
  // A record list of `count` 12-byte records, each over its own array of two
  // 8-byte elements.
  u32 RecordList(u32 count, u8 seed) {
    const u32 data = Array(count, 12, seed);
    for (u32 i = 0; i < count; ++i) g.Write<u32>(data + 12 * i + 8, Array(2, 8, static_cast<u8>(seed + 40 + i)));
    return data;
  }
  // A pointer array of `count` pointers to arrays of two 48-byte records.
  u32 NestedRecords(u32 count, u8 seed) {
    const u32 data = Array(count, 4);
    for (u32 i = 0; i < count; ++i) g.Write<u32>(data + 4 * i, Array(2, 48, static_cast<u8>(seed + i)));
    return data;
  }
  // `mine` is a copy of `theirs` that shares no block with it, down to the
  // arrays the records hold (at `inner`, ~0u for none; `width` the records').
  void ExpectDeepCopy(u32 mine, u32 theirs, u32 width, u32 inner, u32 inner_width) {
    if (theirs == 0) {
      EXPECT_EQ(mine, 0u);
      return;
    }
    ASSERT_NE(mine, theirs) << "a shared block";
    const u32 n = core::CountedArrayCount(g, theirs);
    ASSERT_EQ(core::CountedArrayCount(g, mine), n);
    for (u32 i = 0; i < n; ++i) {
      if (inner == ~0u) {
        for (u32 b = 0; b < width; ++b) ASSERT_EQ(g.Read<u8>(mine + width * i + b), g.Read<u8>(theirs + width * i + b));
        continue;
      }
      for (u32 b = 0; b < width; ++b) {
        if (b < inner || b >= inner + 4) {
          ASSERT_EQ(g.Read<u8>(mine + width * i + b), g.Read<u8>(theirs + width * i + b));
        }
      }
      ExpectDeepCopy(g.Read<u32>(mine + width * i + inner), g.Read<u32>(theirs + width * i + inner), inner_width, ~0u, 0);
    }
  }
  // A release of a holder whose block lies in no heap frees it through the
  // C runtime's free and clears the holder.
  void ExpectOutsideBlockGoesToTheRuntime(u32 release) {
    const u32 outside = env.Alloc(16) + 4;
    g.Write<u32>(outside - 4, 0);
    const u32 holder = Slot(outside);
    env.Call(release, holder);
    EXPECT_EQ(g.Read<u32>(holder), 0u);
    EXPECT_EQ(world.crt_frees, (std::vector<u32>{outside - 4}));
  }
};

TEST_F(NestedArraysTest, RecordListArraysResizeByDeepCopiesAndReleaseEveryBlock) {
  constexpr u32 kResize = AddressOf(routine::RecordListArrayResize), kRelease = AddressOf(routine::RecordListArrayRelease);
  const u32 fill = Slot(RecordList(1, 0x10));
  const u32 holder = Slot();
  // A null holder to 3: three deep copies of the default.
  EXPECT_EQ(env.Call<u32>(kResize, holder, 3, fill), 1u);
  u32 data = g.Read<u32>(holder);
  ASSERT_EQ(core::CountedArrayCount(g, data), 3u);
  for (u32 i = 0; i < 3; ++i) ExpectDeepCopy(g.Read<u32>(data + 4 * i), g.Read<u32>(fill), 12, 8, 8);
  // The current count: nothing allocated, copied or freed.
  const size_t live = LiveBlocks();
  EXPECT_EQ(env.Call<u32>(kResize, holder, 3, fill), 1u);
  EXPECT_EQ(g.Read<u32>(holder), data);
  EXPECT_EQ(LiveBlocks(), live);
  // Growing keeps deep copies of the old elements, adds empty ones from an
  // empty default and frees the old array with its lists.
  g.Write<u32>(data + 4, RecordList(2, 0x60));  // element 1 differs
  g.Write<u32>(fill, 0);  // an empty default
  const std::vector<u32> old{g.Read<u32>(data), g.Read<u32>(data + 4), g.Read<u32>(data + 8)};
  EXPECT_EQ(env.Call<u32>(kResize, holder, 4, fill), 1u);
  const u32 grown = g.Read<u32>(holder);
  ASSERT_EQ(core::CountedArrayCount(g, grown), 4u);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(grown + 4)), 2u);
  EXPECT_EQ(g.Read<u32>(grown + 12), 0u);
  EXPECT_FALSE(Allocated(data));
  for (const u32 list : old) EXPECT_FALSE(Allocated(list)) << "the old lists are released";
  // Shrinking keeps the first elements.
  EXPECT_EQ(env.Call<u32>(kResize, holder, 2, fill), 1u);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(g.Read<u32>(holder) + 4)), 2u);
  EXPECT_EQ(world.Check(arena), "");
  // A failed allocation answers 0 and leaves the holder as it was.
  const u32 kept = g.Read<u32>(holder);
  env.FakeAt(AddressOf(guest::script::routine::NewPointerArray)).Returns(0);
  EXPECT_EQ(env.Call<u32>(kResize, holder, 5, fill), 0u);
  EXPECT_EQ(g.Read<u32>(holder), kept);
  // A count of 0 or less empties the array.
  EXPECT_EQ(env.Call<u32>(kResize, holder, -1, fill), 1u);
  EXPECT_EQ(g.Read<u32>(holder), 0u);
  EXPECT_FALSE(Allocated(kept));

  // The release: a null holder frees nothing; an empty array frees its block;
  // a block in no heap goes to the C runtime's free.
  const u32 none = Slot();
  const size_t before = LiveBlocks();
  env.Call(kRelease, none);
  EXPECT_EQ(g.Read<u32>(none), 0u);
  EXPECT_EQ(LiveBlocks(), before);
  const u32 empty = Array(0, 4);
  const u32 holds_empty = Slot(empty);
  env.Call(kRelease, holds_empty);
  EXPECT_EQ(g.Read<u32>(holds_empty), 0u);
  EXPECT_FALSE(Allocated(empty));
  ExpectOutsideBlockGoesToTheRuntime(kRelease);
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(NestedArraysTest, ArrayPairArraysResizeByDeepCopiesAndReleaseEveryBlock) {
  constexpr u32 kResize = AddressOf(routine::ArrayPairArrayResize), kRelease = AddressOf(routine::ArrayPairArrayRelease);
  const u32 fill = world.Alloc(arena, 8);
  g.Write<u32>(fill, NestedRecords(1, 0x20));
  g.Write<u32>(fill + 4, NestedRecords(2, 0x30));
  const u32 holder = Slot();
  EXPECT_EQ(env.Call<u32>(kResize, holder, 2, fill), 1u);
  const u32 data = g.Read<u32>(holder);
  ASSERT_EQ(core::CountedArrayCount(g, data), 2u);
  for (u32 i = 0; i < 2; ++i) {
    for (const u32 at : {0u, 4u}) ExpectDeepCopy(g.Read<u32>(data + 8 * i + at), g.Read<u32>(fill + at), 4, 0, 48);
  }
  // Growing from an empty default keeps deep copies of the two pairs.
  const u32 empty_fill = world.Alloc(arena, 8);
  g.Write<u32>(empty_fill, 0);
  g.Write<u32>(empty_fill + 4, 0);
  EXPECT_EQ(env.Call<u32>(kResize, holder, 3, empty_fill), 1u);
  const u32 grown = g.Read<u32>(holder);
  ASSERT_EQ(core::CountedArrayCount(g, grown), 3u);
  for (const u32 at : {0u, 4u}) ExpectDeepCopy(g.Read<u32>(grown + 8 + at), g.Read<u32>(fill + at), 4, 0, 48);
  EXPECT_EQ(g.Read<u32>(grown + 16), 0u);
  EXPECT_EQ(g.Read<u32>(grown + 20), 0u);
  EXPECT_FALSE(Allocated(data));
  const size_t with_copies = LiveBlocks();
  env.Call(kRelease, holder);
  EXPECT_EQ(g.Read<u32>(holder), 0u);
  // Each pair held two pointer arrays over three record arrays in all, and
  // the array block: 2 x (2 + 3) + 1 blocks.
  EXPECT_EQ(with_copies - LiveBlocks(), 11u);
  ExpectOutsideBlockGoesToTheRuntime(kRelease);
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(NestedArraysTest, RecordListArraysLoadTheirCountAndKeepTheStreamInStepWhenTheResizeFails) {
  core::testing::ArchiveFiles files{env, "record-lists"};
  ASSERT_TRUE(files.ready());
  std::vector<u32> loaded;
  env.FakeAt(kRecordLoad).Does([&](PPCContext& c, u8*) {
    const u32 word = env.Alloc(4);
    env.Call(AddressOf(guest::core::routine::BlockStreamRead), g.Read<u32>(c.r4.u32), word, 4u);
    loaded.push_back(g.Read<u32>(word));
  });
  struct Case {
    s32 count;
    bool fail;  // the array resize fails
  };
  int opened = 0;
  for (const Case& c : {Case{0, false}, Case{3, false}, Case{-1, false}, Case{3, true}}) {
    SCOPED_TRACE("count " + std::to_string(c.count) + (c.fail ? ", failing resize" : ""));
    loaded.clear();
    Writer w;
    w.Header();
    const size_t end = w.Begin(1);
    w.Word(static_cast<u32>(c.count));
    std::vector<u32> records;
    for (s32 i = 0; i < c.count; ++i) {
      w.Word(static_cast<u32>(i));  // list i holds i records
      for (s32 r = 0; r < i; ++r) {
        records.push_back(0x100 * static_cast<u32>(i) + static_cast<u32>(r));
        w.Word(records.back());
      }
    }
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0x5EC0D000);
    w.End(end);
    const u32 handle = files.OpenArchive(w.bytes, "l" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 reader = env.Alloc(32);
    env.Call(AddressOf(guest::core::routine::ChunkReaderBegin), reader, handle, 1u, 1u);
    const u32 old = Array(1, 4);
    g.Write<u32>(old, 0);
    const u32 holder = Slot(old);
    if (c.fail) env.FakeAt(AddressOf(guest::script::routine::NewPointerArray)).Returns(0);
    env.Call(AddressOf(routine::LoadRecordListArray), holder, reader);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), after)
        << "the stream after the lists as the writer left them";
    EXPECT_EQ(loaded, records) << "every record body is read";
    const u32 data = g.Read<u32>(holder);
    if (c.fail) {
      ASSERT_EQ(data, old) << "the old array kept";
      EXPECT_EQ(g.Read<u32>(old), 0u) << "its element holds list 0, which has no records";
    } else if (c.count <= 0) {
      EXPECT_EQ(data, 0u);
    } else {
      ASSERT_EQ(core::CountedArrayCount(g, data), 3u);
      for (u32 i = 0; i < 3; ++i) EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(data + 4 * i)), i);
    }
    EXPECT_EQ(world.Check(arena), "");
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::effects
