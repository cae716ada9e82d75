// The effect classes' small virtuals: checked copies, the description
// forwarder, the vector length, the empty virtual and the buffered shape's
// deleting destructor.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

class EffectSmallVirtualsTest : public guest::testing::GuestTest {};

TEST_F(EffectSmallVirtualsTest, ChecksCopiesAndForwarders) {
  const u32 destination = env.Alloc(32), source = env.Alloc(32);
  for (u32 i = 0; i < 32; ++i) {
    // No source byte equals 0xEE, since they run from 0 to 31, so each byte shows whether it was
    // written.
    g.Write<u8>(destination + i, 0xEE);
    g.Write<u8>(source + i, static_cast<u8>(i));
  }
  // The copy first asks this cast whether the source has the right class; a null answer must leave
  // the destination alone.
  FakeFunction& cast = env.FakeAt(0x82123528).Returns(0);
  env.Call(0x82126628, destination, source);
  for (u32 i = 0; i < 32; ++i) ASSERT_EQ(g.Read<u8>(destination + i), 0xEE) << "another class copies nothing";
  cast.Returns(source);
  env.Call(0x82126628, destination, source);
  for (u32 i = 0; i < 32; ++i) {
    // Only byte 8 and the 16 bytes from 12 to 27 are copied. Bytes 9 to 11 between them must keep
    // their old value.
    const bool copied = i == 8 || (i >= 12 && i < 28);
    EXPECT_EQ(g.Read<u8>(destination + i), copied ? i : 0xEE) << i;
  }

  struct Forward {
    u32 copy, cast, body;
  };
  for (const Forward f : {Forward{0x82126698, 0x82123578, 0x820FAC80}, Forward{0x821266E0, 0x821235C8, 0x820A4590}}) {
    SCOPED_TRACE(f.copy);
    // The cast answers with an address other than the source, so the check below can tell which of
    // the two was passed on.
    env.FakeAt(f.cast).Returns(source + 0x100);
    FakeFunction& body = env.FakeAt(f.body);
    env.Call(f.copy, destination, source);
    ASSERT_EQ(body.calls().size(), 1u);
    EXPECT_EQ(body.calls()[0].r[0], destination);
    EXPECT_EQ(body.calls()[0].r[1], source + 0x100) << "the cast object";
  }

  FakeFunction& describe = env.FakeAt(0x82121908);
  env.Call(0x82126688, destination, 0x40300000u);
  ASSERT_EQ(describe.calls().size(), 1u);
  const auto& r = describe.calls()[0].r;
  // The last two arguments are compared by their low byte only, so the upper register bits are
  // left open.
  EXPECT_EQ((std::vector<u64>{r[0], r[1], r[2] & 0xFF, r[3] & 0xFF}), (std::vector<u64>{destination + 20, 0x40300000, 0, 1}));

  // r3 is preset so that any write to the result register would show.
  ctx.r3.u64 = 0x1234;
  env.Call(0x82129F48);
  EXPECT_EQ(ctx.r3.u64, 0x1234u) << "the empty virtual";

  FakeFunction& body = env.FakeAt(0x82111AF0);
  FakeFunction& free = env.FakeAt(0x82097000);
  // The flag decides about the memory: with 0 the destructor body runs and nothing is freed, with
  // 1 the object is freed too. Both return the object's address.
  EXPECT_EQ(env.Call<u32>(0x82128DC8, destination, 0u), destination);
  EXPECT_EQ(body.calls().size(), 1u);
  EXPECT_TRUE(free.calls().empty());
  EXPECT_EQ(env.Call<u32>(0x82128DC8, destination, 1u), destination);
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(free.calls()[0].r[0], destination);
}

TEST_F(EffectSmallVirtualsTest, TheVectorLengthOfTheImageSizeOrTheOwnPair) {
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  const u32 object = env.Alloc(96);
  float image[2] = {0, 0};
  bool found = false;
  // The fake reads found and image by reference, so the loop below changes its answer without
  // installing it again.
  env.FakeAt(0x82113260).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, object);
    g.Write<float>(c.r4.u32, found ? image[0] : 0.0f);
    g.Write<float>(c.r4.u32 + 4, found ? image[1] : 0.0f);
    c.r3.u64 = found ? 1 : 0;
  });
  // x * x rounded to single, then y * y added in one fused step: skipping
  // either rounding step changes the bits of the second pair.
  const float x = std::bit_cast<float>(0x4109FBDBu), y = std::bit_cast<float>(0x4100129Eu);
  const float sum = static_cast<float>(qel::FusedMultiplyAdd(y, y, static_cast<double>(x * x)));
  const float want = 0.5f * static_cast<float>(std::sqrt(static_cast<double>(sum)));
  const float unfused = y * y + x * x;
  const float wide = static_cast<float>(qel::FusedMultiplyAdd(y, y, static_cast<double>(x) * x));
  // These two checks guard the test data: if either wrong rounding gave the same result, the last
  // case would prove nothing.
  ASSERT_NE(want, 0.5f * static_cast<float>(std::sqrt(static_cast<double>(unfused))));
  ASSERT_NE(want, 0.5f * static_cast<float>(std::sqrt(static_cast<double>(wide))));
  struct Case {
    bool found;
    float image_x, image_y, own_x, own_y, want;
  };
  // The result is half the length: 3 and 4 give 5 / 2 = 2.5. When the image size is found, 6 and 8
  // win over the own pair and give 5.
  const Case cases[] = {
      {false, 0, 0, 3, 4, 2.5f},
      {true, 6, 8, 3, 4, 5.0f},
      {false, 0, 0, x, y, want},
  };
  for (const Case& c : cases) {
    found = c.found;
    image[0] = c.image_x;
    image[1] = c.image_y;
    g.Write<float>(object + 88, c.own_x);
    g.Write<float>(object + 92, c.own_y);
    // Comparing bit patterns makes a difference in the last bit fail.
    EXPECT_EQ(std::bit_cast<u32>(env.Call<float>(0x82126890, object)), std::bit_cast<u32>(c.want)) << c.own_x;
  }
}

}  // namespace
}  // namespace corvale::guest::effects
