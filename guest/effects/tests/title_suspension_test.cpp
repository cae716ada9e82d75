/*
 * Calls the suspend and resume routines two deep, by address, and checks that the playback
 * categories hear of it just at the outer ends of the nesting.
 */
#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

class TitleSuspensionTest : public GuestTest {};

TEST_F(TitleSuspensionTest, OnlyTheOutermostSuspensionSuspendsAndResumesEveryCategory) {
  FakeFunction& suspend = env.FakeAt(AddressOf(guest::render::routine::PlaybackCategorySuspend));
  FakeFunction& resume = env.FakeAt(AddressOf(guest::render::routine::PlaybackCategoryResume));
  env.Call(0x82125840);
  env.Call(0x82125840);
  // The counter goes 1, 2, 1, 0, and just the first suspension and the last resumption reach the
  // fakes, each with category -1.
  EXPECT_EQ(g.Read<s32>(0x8244DD88), 2);
  ASSERT_EQ(suspend.calls().size(), 1u);
  EXPECT_EQ(static_cast<s32>(suspend.calls()[0].r[0]), -1);
  EXPECT_EQ(suspend.calls()[0].r[1], 0u) << "no key: suspended, not faded";
  env.Call(0x82125898);
  EXPECT_TRUE(resume.calls().empty());
  env.Call(0x82125898);
  EXPECT_EQ(g.Read<s32>(0x8244DD88), 0);
  ASSERT_EQ(resume.calls().size(), 1u);
  EXPECT_EQ(static_cast<s32>(resume.calls()[0].r[0]), -1);
  EXPECT_EQ(resume.calls()[0].r[1], 0u);
}

}  // namespace
}  // namespace corvale::guest::effects
