// The handle record: the handle and four cleared words for every handle;
// nothing from +32 on unless the handle names a live object, whose link
// vectors the point positions routine writes there.
#include <gtest/gtest.h>

#include "guest/script/managed/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script::managed {
namespace {

using HandleRecordsTest = script::testing::ManagedObjectsTest;

TEST_F(HandleRecordsTest, TheRecordTakesTheHandleAndClearsFourWordsWhateverTheHandleNames) {
  const u32 target = New(128);
  const u32 live = script::testing::EnterLive(g, target, 21);
  const u32 stale = live + (1u << 17);  // same slot, another generation
  const u32 record = New(64);
  for (const u32 handle : {0u, stale, live}) {
    SCOPED_TRACE(handle);
    for (u32 at = 0; at < 64; at += 4) g.Write<u32>(record + at, 0xA5A5A5A5);
    env.Call(AddressOf(routine::InitHandleRecord), record, target, handle);
    EXPECT_EQ(Words(record, 5), (std::vector<u32>{handle, 0, 0, 0, 0}));
    // The words between the record and its link vectors are not its own.
    EXPECT_EQ(Words(record + 20, 3), (std::vector<u32>{0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5}));
    if (handle != live) {
      EXPECT_EQ(Words(record + 32, 8), std::vector<u32>(8, 0xA5A5A5A5));
    }
  }
}

// Only a live handle's record has its link vectors written, through the point
// positions routine with (record, the second argument, record + 32).
TEST_F(HandleRecordsTest, OnlyALiveHandleHasItsLinkVectorsWritten) {
  auto& positions = env.FakeAt(AddressOf(script::routine::ComputePointPositions), "point positions");
  const u32 target = New(128);
  const u32 live = script::testing::EnterLive(g, target, 22);
  const u32 record = New(64);
  for (const u32 handle : {0u, live + (1u << 17)}) env.Call(AddressOf(routine::InitHandleRecord), record, target, handle);
  EXPECT_TRUE(positions.calls().empty());
  env.Call(AddressOf(routine::InitHandleRecord), record, target, live);
  ASSERT_EQ(positions.calls().size(), 1u);
  EXPECT_EQ(positions.calls()[0].r[0], record);
  EXPECT_EQ(positions.calls()[0].r[1], target);
  EXPECT_EQ(positions.calls()[0].r[2], record + 32);
}

}  // namespace
}  // namespace corvale::guest::script::managed
