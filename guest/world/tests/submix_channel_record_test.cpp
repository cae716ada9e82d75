/*
 * Resets one channel record filled with a marker pattern while a fake stands in for the fader
 * routine and logs its calls, then checks which fields became zero, that the byte at +1 kept its
 * marker and that the word after the record is still zero.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/world/submix_channel_record.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {
namespace {

class SubmixChannelTest : public guest::testing::GuestTest {};

TEST_F(SubmixChannelTest, ResetClearsTheRecordAndStartsBothFaders) {
  env.PutTitle<u32>(guest::core::title::kFloatOne, std::bit_cast<u32>(1.0f));
  std::vector<std::pair<u32, double>> faders;
  env.FakeAt(AddressOf(guest::render::routine::InterpolateTransform)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r5.u32, 1u);
    faders.push_back({c.r3.u32, c.f[1]});
  });
  const u32 record = guest::core::title::kSubmixChannelRecords + 2 * sound::kRecordSize;
  for (u32 i = 0; i < 80; i += 4) env.PutTitle<u32>(record + i, 0xCDCDCDCD);
  SubmixChannelRecordReset(g, record);
  // Comparing the whole list also fixes the order: the fader at +24 starts before the one at +8.
  EXPECT_EQ(faders, (std::vector<std::pair<u32, double>>{{record + 24, 1.0}, {record + 8, 1.0}}));
  EXPECT_EQ(g.Read<u8>(record), 0u);
  EXPECT_EQ(g.Read<u8>(record + 1), 0xCDu);
  EXPECT_EQ(g.Read<u32>(record + 4), 0u);
  for (u32 at = 48; at <= 76; at += 4) EXPECT_EQ(g.Read<u32>(record + at), 0u) << at;
  EXPECT_EQ(g.Read<u32>(record + 80), 0u) << "the next record untouched";
}

}  // namespace
}  // namespace corvale::guest::world
