/*
 * Checks how the table of 8-byte audio slots is set up and released, with the aligned allocator
 * and free routine faked. Set-up takes the slot count from a settings record or a default,
 * allocates and zeroes the table, and leaves its address and count in title words. Release works
 * from that same address word.
 */
#include <gtest/gtest.h>

#include "guest/effects/audio_slots.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"

namespace corvale::guest::effects {
namespace {

namespace a = audio_slots;

class AudioSlotsTest : public guest::testing::GuestTest {};

TEST_F(AudioSlotsTest, CountFromTheSettingsRecordOrTheDefaultsAndAZeroedTable) {
  struct Case {
    u32 reserved;  // 0: no settings record
    u32 block;
    u32 count;
    u8 result;
  };
  // The sizes asked for are 8 * 124 = 992 and 8 * 126 = 1008 bytes. In the last case the
  // allocation fails.
  for (const Case& c : {Case{0, 0x40800000, 124, 1}, Case{6, 0x40900000, 126, 1}, Case{0, 0, 124, 0}}) {
    SCOPED_TRACE(c.reserved);
    u32 requested = 0;
    env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Does([&](PPCContext& ctx, u8*) {
      requested = ctx.r3.u32;
      ctx.r3.u64 = c.block;
    });
    u32 settings = 0;
    if (c.reserved != 0) {
      settings = env.Alloc(128);
      g.Write<u32>(settings + offsetof(AudioSettings, reserved_slots), c.reserved);
    }
    g.Write<u32>(guest::core::title::kCameraSettings, settings);
    if (c.block != 0) {
      // The fill runs 8 bytes past the table, so both a missed word and an overrun show.
      for (u32 i = 0; i < 8 * c.count + 8; i += 4) g.Write<u32>(c.block + i, 0xCDCDCDCD);
    }
    EXPECT_EQ(AudioSlotsInit(g, 0), c.result);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kVoiceCount), c.count);
    EXPECT_EQ(requested, 8 * c.count);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kSlotTable), c.block);
    // A failed allocation still leaves the count stored and the table word null.
    if (c.block == 0) continue;
    for (u32 i = 0; i < 8 * c.count; i += 4) ASSERT_EQ(g.Read<u32>(c.block + i), 0u) << i;
    EXPECT_EQ(g.Read<u32>(c.block + 8 * c.count), 0xCDCDCDCDu) << "nothing past the table";
  }
}

TEST_F(AudioSlotsTest, ReleaseFreesTheTableOnceAndClearsItsWord) {
  std::vector<u32> freed;
  env.FakeAt(AddressOf(guest::console::routine::AlignedFree)).Does([&](PPCContext& c, u8*) { freed.push_back(c.r3.u32); });
  g.Write<u32>(guest::core::title::kSlotTable, 0x41220000);
  AudioSlotsRelease(g);
  // The second call finds the word already cleared and frees nothing.
  AudioSlotsRelease(g);
  EXPECT_EQ(freed, std::vector<u32>{0x41220000});
  EXPECT_EQ(g.Read<u32>(guest::core::title::kSlotTable), 0u);
}

}  // namespace
}  // namespace corvale::guest::effects
