/*
 * Checks the camera routines that copy a view, copy a state, store a view block and work out a
 * view extent. The copies and the block store write over memory filled with 0xEE from patterned
 * sources, so a missed field and a write into a gap both show. The state copy is tested with the
 * view copy faked, which separates its own bytes from those it delegates.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects_engine.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

class CameraViewTest : public testing::GuestTest {
 protected:
  // A block of distinct bytes, and one of a constant byte.
  u32 Pattern(u32 size, int salt) {
    const u32 block = env.Alloc(size);
    // The multiplier is odd, so values repeat only every 256 bytes, and the salt keeps blocks
    // apart: salt 1 gives 1, 8, 15, salt 2 gives 2, 9, 16.
    for (u32 i = 0; i < size; ++i) g.Write<u8>(block + i, static_cast<u8>(i * 7 + salt));
    return block;
  }
  u32 Filled(u32 size, u8 byte) {
    const u32 block = env.Alloc(size);
    std::memset(g.Host(block), byte, size);
    return block;
  }
};

TEST_F(CameraViewTest, ACopyMovesTheFieldsAndLeavesTheGaps) {
  const u32 source = Pattern(812, 1);
  // Four bytes more than a view, to catch a copy that runs past the end.
  const u32 destination = Filled(812 + 4, 0xEE);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CameraViewCopyFrom), destination, source), destination);
  const auto in_gap = [](u32 i) {
    return (i >= 24 && i < 32) || (i >= 228 && i < 240) || (i >= 288 && i < 304) || (i >= 524 && i < 528);
  };
  for (u32 i = 0; i < 812 + 4; ++i) {
    const u8 want = i < 812 && !in_gap(i) ? g.Read<u8>(source + i) : 0xEE;
    ASSERT_EQ(g.Read<u8>(destination + i), want) << "byte " << i;
  }
}

TEST_F(CameraViewTest, AStateCopyRunsTheViewCopyAtItsAddress) {
  const u32 source = Pattern(988, 3);
  const u32 destination = Filled(988, 0xEE);
  auto& view_copy = env.FakeAt(AddressOf(guest::objects::routine::CameraViewCopyFrom));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CameraStateCopyFrom), destination, source), destination);
  ASSERT_EQ(view_copy.calls().size(), 1u);
  EXPECT_EQ(view_copy.calls()[0].r[0], destination + 16);
  EXPECT_EQ(view_copy.calls()[0].r[1], source + 16);
  // The faked view copy would cover 16 to 827, so those bytes stay 0xEE, as do the gaps at 828 to
  // 831 and 977 to 979.
  for (u32 i = 0; i < 988; ++i) {
    const bool copied = i < 16 || (i >= 832 && i <= 976) || i >= 980;
    ASSERT_EQ(g.Read<u8>(destination + i), copied ? g.Read<u8>(source + i) : 0xEE) << "byte " << i;
  }
}

TEST_F(CameraViewTest, SetViewBlockStoresMatricesVectorAndScalars) {
  const u32 record = Filled(23600, 0xEE);
  const u32 first = Pattern(64, 1), second = Pattern(64, 2), third = Pattern(64, 3), vector = Pattern(16, 4);
  {
    // The call below passes only the five addresses and three floats. The stack word and f4 and f5
    // are set by hand, and the frame has to stay alive until the call is done.
    GuestFrame frame(g, 0);
    g.Write<u64>(StackSlotAddress(frame.StackPointer(), 8), 0x12345678);
    ctx.f[4] = 0.1;  // rounded to single when stored
    ctx.f[5] = -5.0;
    env.Call(AddressOf(guest::objects::routine::SetViewBlock), record, first, second, third, vector, 1.0f, 2.0f, 3.0f);
  }
  // The low word of the stack slot becomes the record's first word; the next one is left alone and
  // the two after it are cleared.
  EXPECT_EQ(g.Read<u32>(record), 0x12345678u);
  EXPECT_EQ(g.Read<u32>(record + 4), 0xEEEEEEEEu);
  EXPECT_EQ(g.Read<u32>(record + 8), 0u);
  EXPECT_EQ(g.Read<u32>(record + 12), 0u);
  EXPECT_EQ(g.Read<float>(record + 23260), 0.1f);
  EXPECT_EQ(g.Read<float>(record + 23264), -5.0f);
  EXPECT_EQ(std::memcmp(g.Host(record + 23280), g.Host(first), 64), 0);
  EXPECT_EQ(std::memcmp(g.Host(record + 23344), g.Host(second), 64), 0);
  // First and last byte of the 64-byte gap between the second matrix, which ends at 23408, and the
  // third.
  EXPECT_EQ(g.Read<u8>(record + 23408), 0xEE);
  EXPECT_EQ(g.Read<u8>(record + 23471), 0xEE);
  EXPECT_EQ(std::memcmp(g.Host(record + 23472), g.Host(third), 64), 0);
  EXPECT_EQ(std::memcmp(g.Host(record + 23536), g.Host(vector), 16), 0);
  EXPECT_EQ(g.Read<float>(record + 23552), 1.0f);
  EXPECT_EQ(g.Read<float>(record + 23560), 3.0f);
}

TEST_F(CameraViewTest, TheExtentComesFromTheTitleParametersOnlyWhenAllThreeFlagsAreSet) {
  // The routine takes its halving factor from this title constant, so the test supplies 0.5; the
  // first two outputs are half of the last two.
  env.PutTitle<float>(guest::core::title::kDepthBias1, 0.5f);
  const u32 camera = env.Alloc(812);
  g.Write<float>(camera + 76, -1.0f);
  g.Write<float>(camera + 92, 1.0f);   // W = |1 + -1| = 0
  g.Write<float>(camera + 108, -7.0f);
  g.Write<float>(camera + 124, 2.0f);  // H = |-7 + 2| = 5
  const u32 params = env.Alloc(128);
  g.Write<s32>(params + 68, 720);
  // Negative on purpose: the title's width comes through with its sign, whereas the camera's own
  // extent is an absolute value.
  g.Write<s32>(params + 72, -1280);
  const u32 out = env.Alloc(16);
  // With no parameters, or with the first or third flag clear, the camera's 0 by 5 is used. Flags
  // of 1, 2 and 3 show that any nonzero value counts as set.
  struct Case {
    u32 params;
    u8 flags[3];
    float w, h;
  } cases[] = {
      {0, {1, 1, 1}, 0, 5},
      {params, {1, 1, 0}, 0, 5},
      {params, {0, 1, 1}, 0, 5},
      {params, {1, 2, 3}, -1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags[2]);
    g.Write<u32>(guest::core::title::kCameraSettings, c.params);
    for (u32 i = 0; i < 3; ++i) g.Write<u8>(params + 64 + i, c.flags[i]);
    env.Call(AddressOf(guest::objects::routine::GetViewExtent), camera, out);
    EXPECT_EQ(g.Read<float>(out), c.w * 0.5f);
    EXPECT_EQ(g.Read<float>(out + 4), c.h * 0.5f);
    EXPECT_EQ(g.Read<float>(out + 8), c.w);
    EXPECT_EQ(g.Read<float>(out + 12), c.h);
  }
}

}  // namespace
}  // namespace corvale::guest::objects
