// The small-buffer set over a watched buffer creation.
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kSmallSet = 0x8213F2D0;
constexpr u32 kCreate = 0x82121578;

class RenderBuffersTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.FakeAt(kCreate).Does([this](PPCContext& c, u8*) {
      made.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32});
      // made already counts the current call, so with refuse_from at 2 the first creation succeeds
      // and answers 0x40700100, and the second and later ones answer 0.
      const bool refused = refuse_from != 0 && made.size() >= refuse_from;
      c.r3.u64 = refused ? 0 : 0x40700000 + 0x100 * static_cast<u32>(made.size());
    });
  }
  std::vector<std::vector<u32>> made;
  size_t refuse_from = 0;  // 0: every creation succeeds
};

TEST_F(RenderBuffersTest, TheSmallSetAnswersTrueEvenWhenABufferFails) {
  const u32 record = env.Alloc(208);
  refuse_from = 2;  // the second and later creations fail
  EXPECT_EQ(env.Call<u32>(kSmallSet, record) & 0xFF, 1u);
  // All four creations are attempted with the same arguments, although the second has already
  // failed.
  ASSERT_EQ(made.size(), 4u);
  for (const auto& m : made) EXPECT_EQ(m, (std::vector<u32>{1, 128, 128, 0, 1, 1}));
  EXPECT_EQ(g.Read<u32>(record + 48), 0x40700100u);
  // The buffer words lie 48 bytes apart, and the three refused ones read zero.
  for (u32 at : {96u, 144u, 192u}) EXPECT_EQ(g.Read<u32>(record + at), 0u) << at;
}

}  // namespace
}  // namespace corvale::guest::render
