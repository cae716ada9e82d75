// The job worker's construction, the converted float pair, the screen
// rectangle's scaled copy, the cleared globals and record, and the playback
// node's state writer.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// Each test calls one routine on a record built in guest memory and checks the words it writes and
// the arguments it hands to faked routines. The fixture adds nothing to its base, so each test
// installs the constants and fakes it needs before its call. Where a routine should write only
// part of a record, the record is filled with marker values first, so untouched bytes can be
// recognised.
class JobWorkerAndSmallRecordsTest : public GuestTest {};

TEST_F(JobWorkerAndSmallRecordsTest, TheJobWorkerRunsOnProcessorFourWithItsSlotsCleared) {
  FakeFunction& base = env.FakeAt(AddressOf(guest::core::routine::WorkerThreadConstruct));
  FakeFunction& lock = env.FakeAt(AddressOf(guest::platform::routine::RtlInitializeCriticalSection));
  const u32 worker = env.Alloc(240);
  for (u32 i = 4; i < 240; i += 4) g.Write<u32>(worker + i, 0xEEEEEEEE);
  env.Call(AddressOf(routine::JobWorkerConstruct), worker);
  ASSERT_EQ(base.calls().size(), 1u);
  const auto& r = base.calls()[0].r;
  EXPECT_EQ((std::array<u64, 6>{r[0], r[1], r[2], r[3], r[4], r[5]}), (std::array<u64, 6>{worker, 4, 1, 204800, 0, 0}));
  // The faked base constructor writes nothing, so this table address comes from the routine
  // itself.
  EXPECT_EQ(g.Read<u32>(worker), 0x820037D0u);
  ASSERT_EQ(lock.calls().size(), 4u);
  for (u32 k = 0; k < 4; ++k) {
    // Four slots of 48 bytes start at +36, each with its critical section at +20. The last slot
    // starts at +180 and ends at +228.
    const u32 slot = worker + 36 + 48 * k;
    EXPECT_EQ(lock.calls()[k].r[0], slot + 20);
    for (u32 i = 0; i < 12; i += 4) EXPECT_EQ(g.Read<u32>(slot + i), 0u) << k;
    EXPECT_EQ(g.Read<u32>(slot + 12), 0xEEEEEEEEu) << "the slot's other words are the job code's";
  }
  // The word right behind the last slot, 36 + 4 * 48 = 228, is cleared as well.
  EXPECT_EQ(g.Read<u32>(worker + 228), 0u);
}

TEST_F(JobWorkerAndSmallRecordsTest, TheFloatPairIsConvertedFromOneIntoBothFloats) {
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  // The fake stores nothing; the test checks the two destinations and the value passed in.
  FakeFunction& convert = env.FakeAt(AddressOf(guest::objects::routine::StoreLevelFromGain));
  const u32 record = env.Alloc(12);
  g.Write<u32>(record, 0xFFFFFFFF);
  env.Call(AddressOf(routine::ConvertedFloatPairInit), record);
  // Only one byte is cleared: its neighbour keeps the 0xFF of the marker.
  EXPECT_EQ(g.Read<u8>(record), 0u);
  EXPECT_EQ(g.Read<u8>(record + 1), 0xFFu);
  ASSERT_EQ(convert.calls().size(), 2u);
  EXPECT_EQ(convert.calls()[0].r[0], record + 4);
  EXPECT_EQ(convert.calls()[1].r[0], record + 8);
  EXPECT_EQ(convert.calls()[0].f[0], 1.0);
}

TEST_F(JobWorkerAndSmallRecordsTest, TheScaledCopyIsClippedToTheScaledRectangleOnlyWithAScaleObject) {
  env.PutTitle<float>(guest::core::title::kCubeNear, 0.9f);
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  FakeFunction& clip = env.FakeAt(AddressOf(routine::ClipRectToRect));
  std::vector<float> clip_rect;
  // The clip rectangle is copied during the call, since the caller's temporary need not outlive
  // it.
  clip.Does([&](PPCContext& c, u8*) {
    for (u32 i = 0; i < 4; ++i) clip_rect.push_back(g.Read<float>(c.r4.u32 + 4 * i));
  });
  const u32 source = env.Alloc(16), destination = env.Alloc(16);
  const float rect[4] = {10.1f, 20.3f, 640.7f, 360.9f};
  for (u32 i = 0; i < 4; ++i) g.Write<float>(source + 4 * i, rect[i]);
  // The settings pointer has not been set yet, so there is no scale object.
  env.Call(AddressOf(routine::ScreenRectScaledCopy), source, destination);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(destination + 4 * i), rect[i]);
  EXPECT_TRUE(clip.calls().empty()) << "no scale object: a plain copy";

  const u32 scale = env.Alloc(48);
  // Width scale at +40, height scale at +44.
  g.Write<float>(scale + 40, 1.1f);
  g.Write<float>(scale + 44, 0.7f);
  g.Write<u32>(guest::core::title::kCameraSettings, scale);
  env.Call(AddressOf(routine::ScreenRectScaledCopy), source, destination);
  ASSERT_EQ(clip.calls().size(), 1u);
  EXPECT_EQ(clip.calls()[0].r[0], destination);
  // The rectangle is x, y, width, height and shrinks about its centre. The width becomes 0.9 * 1.1
  // * 640.7, about 634.29, and x moves by half the difference to about 13.30. The factors are
  // multiplied in this order because the results are compared bit for bit.
  const float w2 = 0.9f * 1.1f * rect[2], h2 = 0.9f * 0.7f * rect[3];
  const std::vector<float> expected{rect[0] + 0.5f * (rect[2] - w2), rect[1] + 0.5f * (rect[3] - h2), w2, h2};
  ASSERT_EQ(clip_rect.size(), 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<u32>(clip_rect[i]), std::bit_cast<u32>(expected[i])) << i;
}

TEST_F(JobWorkerAndSmallRecordsTest, StateFlagsAndTheSixtyByteRecordAreCleared) {
  g.Write<u8>(0x8244DDA0, 1);
  g.Write<u8>(0x824B8D07, 2);
  g.Write<u8>(0x824B8D06, 5);
  g.Write<u32>(0x824B8D3C, 3);
  env.Call(AddressOf(routine::ClearStateFlags));
  EXPECT_EQ(g.Read<u8>(0x8244DDA0), 0u);
  EXPECT_EQ(g.Read<u8>(0x824B8D07), 0u);
  // The byte just below the cleared one keeps its 5, so the store must be one byte wide.
  EXPECT_EQ(g.Read<u8>(0x824B8D06), 5u);
  EXPECT_EQ(g.Read<u32>(0x824B8D3C), 0u);

  const u32 record = env.Alloc(64);
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(record + i, 0x11111111);
  env.Call(AddressOf(routine::Clear60), record);
  // Fifteen words are cleared and the sixteenth keeps its marker.
  for (u32 i = 0; i < 60; i += 4) EXPECT_EQ(g.Read<u32>(record + i), 0u) << i;
  EXPECT_EQ(g.Read<u32>(record + 60), 0x11111111u);
}

TEST_F(JobWorkerAndSmallRecordsTest, ThePlaybackNodeStateIsWrittenFieldByFieldInOrder) {
  std::vector<std::string> log;
  env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteU32)).Does([&](PPCContext& c, u8*) {
    // The value comes in r4, followed by two more arguments in r5 and r6: 0xA1 is logged as "u32
    // 161 32 1".
    log.push_back("u32 " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32) + " " + std::to_string(c.r6.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteS32)).Does([&](PPCContext& c, u8*) {
    // The "u16" is just the log's tag for BitStreamWriteS32 calls.
    log.push_back("u16 " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32) + " " + std::to_string(c.r6.u32));
  });
  const u32 node = env.Alloc(48), stream = env.Alloc(32);
  env.FakeAt(AddressOf(guest::core::routine::WriteBitS32)).Does([&](PPCContext& c, u8*) {
    // This writer takes the address of the field first and the stream second, so the log shows the
    // field's offset in the node instead of its value.
    log.push_back("bit +" + std::to_string(c.r3.u32 - node) + (c.r4.u32 == stream ? "" : " other stream"));
  });
  env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteFloat)).Does([&](PPCContext& c, u8*) {
    // The float arrives in f1 and the integer after it in r5, not r4.
    log.push_back("float " + std::to_string(c.f[1]) + " " + std::to_string(c.r5.u32));
  });
  g.Write<u32>(node + 4, 0xA1);
  g.Write<u32>(node + 16, 0xB2);
  g.Write<float>(node + 40, 2.5f);
  env.Call(AddressOf(routine::PlaybackNodeWriteState), node, stream);
  // All seven fields are compared as one list, so a changed order fails as surely as a wrong
  // value.
  EXPECT_EQ(log, (std::vector<std::string>{"u32 161 32 1", "u16 178 32 1", "bit +20", "bit +24", "bit +28", "bit +32",
                                           "float 2.500000 1"}));
}

}  // namespace
}  // namespace corvale::guest::render
