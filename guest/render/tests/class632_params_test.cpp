// Class632's render parameters: every slot against a host reference at test
// values of the title constants, the fused range term and factor pair, the
// live versus stale handle, the switch byte, and the view chain's matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

// Calls one routine on a prepared object, context and camera, then compares the context's slots
// with values computed on the host. The helpers it calls are fakes that check their inputs, write
// recognisable patterns as output and log the order in which they ran. A pattern found in a
// context slot therefore shows which helper's result was stored there. The camera and the view
// each carry a bit that asks for recomputation, and the fakes set and clear it as the calls go by.
inline constexpr u32 kApply = 0x8214B898;
inline constexpr u32 kHandles = 0x82420300;
inline constexpr float kColourScale = 1.0f / 255.0f, kAngleScale = 0.75f, kScaleBiasY = -0.5f;

// Comparing bit patterns is stricter than comparing floats: it tells 0 from -0 and accepts no
// rounding difference.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

class Class632ParamsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(0x82001A40, kColourScale);
    env.PutTitle<float>(0x82003654, kAngleScale);
    env.PutTitle<float>(0x82001D20, kScaleBiasY);
    env.PutTitle<float>(0x82003650, bound);
    for (u32 i = 0; i < 4; ++i) {
      env.PutTitle<u32>(0x82001730 + 4 * i, 0x11110000 + i);
      env.PutTitle<u32>(0x82002700 + 4 * i, 0x22220000 + i);
      // Three lanes clear only the sign bit and the fourth clears everything, so masking a row
      // gives three absolute values and a zero.
      env.PutTitle<u32>(0x820017C0 + 4 * i, i == 3 ? 0u : 0x7FFFFFFFu);
    }
    env.FakeAt(0x820D7F78).Does([this](PPCContext& c, u8*) {
      // Yields "base 111" only when all three arguments arrive in their places; a wrong one turns
      // its digit to 0.
      log.push_back("base " + std::to_string(c.r3.u32 == object) + std::to_string(c.r4.u32 == context) +
                    std::to_string(c.r5.u32 == camera));
    });
    env.FakeAt(0x822DE578).Does([](PPCContext& c, u8*) { c.f[1] = std::cos(c.f[1]); });
    env.FakeAt(0x8209E5A8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      std::vector<float> rows;
      for (u32 i = 0; i < 16; ++i) rows.push_back(guest.Read<float>(c.r4.u32 + 4 * i));
      // The left factor must be a pure translation built from the four floats at +928 of the
      // object, here 7, 8, 9 and 1.
      EXPECT_EQ(rows, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}));
      EXPECT_EQ(c.r5.u32, object + 16);
      for (u32 i = 0; i < 16; ++i) guest.Write<float>(c.r3.u32 + 4 * i, w[i]);
      // Remembers where the product was written, so the later calls can be checked to receive this
      // very buffer.
      w_at = c.r3.u32;
    });
    env.FakeAt(0x820B4F38).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r4.u32, object + 16);
      EXPECT_EQ(guest.Read<u32>(c.r5.u32 + 8), 0x11110002u);
      log.push_back("matrix params");
    });
    env.FakeAt(0x82143D10).Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32, 0);
      view = c.r3.u32;
      log.push_back("reset");
    });
    env.FakeAt(0x8210E5E8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r3.u32, view);
      EXPECT_EQ(c.r4.u32, w_at);
      EXPECT_EQ(c.r5.u32 & 0xFF, 1u);
      // Marks the view as out of date, which is why an update of the view must follow even when
      // the camera is current.
      guest.Write<u32>(view, 0x04);
      log.push_back("world");
    });
    env.FakeAt(0x820EB138).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, object + 736);
      log.push_back("transform");
    });
    env.FakeAt(0x820EB438).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // Clearing the bit is what makes an object current again, so a test that calls the routine
      // twice has to set it anew on the camera.
      guest.Write<u32>(c.r3.u32, guest.Read<u32>(c.r3.u32) & ~0x04u);
      log.push_back(c.r3.u32 == camera ? "update camera" : c.r3.u32 == view ? "update view" : "update ?");
    });
    env.FakeAt(0x820B3360).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(guest.Read<float>(c.r4.u32 + 4), 432.25f) << "a copy of the camera's third matrix";
      EXPECT_NE(c.r4.u32, camera + 432);
      // All results are negative and none is zero, so the sign mask leaves a visible trace:
      // element 2 goes from -2.5 to 2.5.
      for (u32 i = 0; i < 16; ++i) guest.Write<float>(c.r3.u32 + 4 * i, -static_cast<float>(i) - 0.5f);
    });
    env.FakeAt(0x8209E9D0).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      std::vector<u32> a, bb;
      for (u32 i = 0; i < 16; ++i) {
        a.push_back(guest.Read<u32>(c.r4.u32 + 4 * i));
        bb.push_back(guest.Read<u32>(c.r5.u32 + 4 * i));
      }
      multiplies.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      // The inputs are copied at the time of the call because a buffer can be reused afterwards,
      // as the scale-bias matrix is when the object view is built.
      multiply_inputs.push_back({a, bb});
      // Each product carries its call number: the first starts at 0xAB000010 and the second at
      // 0xAB000020.
      for (u32 i = 0; i < 16; ++i) guest.Write<u32>(c.r3.u32 + 4 * i, 0xAB000000u + 16 * static_cast<u32>(multiplies.size()) + i);
    });
    env.FakeAt(0x82106B60).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      build_args = {c.r3.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32};
      pair = {guest.Read<float>(c.r9.u32), guest.Read<float>(c.r9.u32 + 4)};
      for (u32 i = 0; i < 16; ++i) guest.Write<u32>(c.r3.u32 + 4 * i, 0xCD000000u + i);
    });
    context = env.Alloc(sizeof(RenderContext));
    camera = env.Alloc(960);
    g.Write<u32>(camera, 0x04);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(camera + 432 + 4 * i, 432.0f + 0.25f * static_cast<float>(i));
    object = env.Alloc(960);
    resource = env.Alloc(256);
    g.Write<u32>(object + 240, resource);
    g.Write<float>(resource + 108, 1.5f);
    g.Write<float>(resource + 112, 2.5f);
    g.Write<float>(resource + 116, 3.5f);
    g.Write<u8>(resource + 120, 3);
    g.Write<u32>(resource + 124, 0x0BADF00D);
    target = env.Alloc(128);
    g.Write<u32>(target + 68, 0x00060009);
    // Table index 9 leads to the target, whose own handle is 0x00060009. The same index with
    // generation 7 is stale.
    g.Write<u32>(kHandles + 4 * 9, target);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(object + 16 + 4 * i, 100.0f + static_cast<float>(i));
    g.Write<float>(object + 928, 7);
    g.Write<float>(object + 932, 8);
    g.Write<float>(object + 936, 9);
    g.Write<float>(object + 940, 1);
    g.Write<float>(object + 712, 1.3f);
    g.Write<float>(object + 716, 1.0f + 0x1p-12f);
    g.Write<float>(object + 720, 3.0f);
    for (u32 i = 0; i < 24; ++i) g.Write<float>(object + 736 + 4 * i, 0.1f * static_cast<float>(i + 1));
  }
  float Slot(u32 at) const { return g.Read<float>(context + at); }
  u32 Word(u32 at) const { return g.Read<u32>(context + at); }

  float bound = 4.0f;
  float w[16] = {0.3f, 0.7f, -1.1f, 0, 1.7f, -0.2f, 0.9f, 0, -0.6f, 1.3f, 0.4f, 0, 3.1f, -2.9f, 5.3f, 1};
  u32 context = 0, camera = 0, object = 0, resource = 0, target = 0, view = 0, w_at = 0;
  std::vector<std::string> log;
  std::vector<std::vector<u32>> multiplies;
  std::vector<std::pair<std::vector<u32>, std::vector<u32>>> multiply_inputs;
  std::vector<u32> build_args;
  std::vector<float> pair;
};

// The reference rounds each operation once: the range term and the factor
// pair as one fused multiply-subtract, everything else product by product.
TEST_F(Class632ParamsTest, EverySlotMatchesTheHostReference) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float r, factor;
    u32 handle;
    u8 switch_byte;
    u8 colour[4];  // +552..+555
    float intensity;
  };
  // The first case needs the fused operation. With both inputs at 1 + 2^-12, the exact result is
  // 2^-12 + 2^-24, while rounding the product to a float first would lose the 2^-24. In the
  // second, 3 * 2 - 2 gives 4, exactly the bound.
  const Case cases[] = {
      {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0x00060009, 0, {0xFF, 0, 0, 0}, 1.0f},  // x below the bound
      {2.0f, 3.0f, 0x00070009, 5, {10, 20, 30, 40}, 0.3f},                        // x equal to the bound
      {2.0f, nan, 0, 1, {1, 2, 3, 4}, 2.0f},                                        // NaN x takes the bound
      {0.0f, 1.0f, 0x00060009, 0, {0, 0, 0, 0}, 1.0f},                              // zero range, zero k
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    log.clear();
    multiplies.clear();
    multiply_inputs.clear();
    // The previous case left the camera current, so without this the expected "update camera"
    // entry would be absent from the second case on.
    g.Write<u32>(camera, 0x04);
    g.Write<float>(object + 400, c.r);
    g.Write<float>(object + 404, c.factor);
    g.Write<u32>(object + 416, c.handle);
    g.Write<u8>(object + 408, c.switch_byte);
    for (u32 i = 0; i < 4; ++i) g.Write<u8>(object + 552 + i, c.colour[i]);
    g.Write<float>(object + 548, c.intensity);
    env.Call(kApply, object, context, camera);

    EXPECT_EQ(log, (std::vector<std::string>{"base 111", "matrix params", "reset", "world", "transform",
                                             "update camera", "update view"}));
    const float cosine = static_cast<float>(std::cos(static_cast<double>(1.3f * kAngleScale)));
    EXPECT_EQ(Bits(Slot(0x4880)), Bits(cosine));
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(Word(0x4890 + 4 * i), g.Read<u32>(object + 64 + 4 * i));
      EXPECT_EQ(Word(0x48A0 + 4 * i), g.Read<u32>(object + 32 + 4 * i));
    }
    const float x = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(c.factor), c.r, -static_cast<double>(c.r)));
    // The order of the comparison matters for NaN: the test is then false and the bound is taken,
    // giving a reciprocal of 0.25. Written the other way round, NaN would get through.
    const float k = bound > x ? x : bound;
    EXPECT_EQ(Bits(Slot(0x48F0)), Bits(1.0f / c.r));
    EXPECT_EQ(Bits(Slot(0x48F4)), Bits(c.r));
    EXPECT_EQ(Bits(Slot(0x48F8)), Bits(1.0f / k));
    EXPECT_EQ(Bits(Slot(0x48FC)), Bits(0.0f));
    // The byte at +552 comes first in memory but goes to the last lane. With 10, 20, 30 and 40,
    // the lanes take 20, 30, 40 and 10.
    const u8 order[4] = {1, 2, 3, 0};
    for (u32 i = 0; i < 4; ++i) {
      const float lane = static_cast<float>(c.colour[order[i]]) * kColourScale;
      EXPECT_EQ(Bits(Slot(0x48B0 + 4 * i)), Bits(lane * c.intensity)) << i;
    }
    // Only the live handle is passed on. The stale one and the zero one both fall back to the
    // handle word at +124 of the resource.
    EXPECT_EQ(Word(0x48E0), c.handle == 0x00060009 ? c.handle : 0x0BADF00Du);
    EXPECT_EQ(Slot(0x4AD0), c.switch_byte == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(Slot(0x4A90), 1.5f);
    EXPECT_EQ(Slot(0x4A98), 3.5f);
    EXPECT_EQ(Word(0x4B50 + 12), 0x22220003u);

    // N: the rigid inverse masked (the fourth lane's mask is 0), w lanes K0, K0, K0, K1.
    ASSERT_EQ(multiplies.size(), 2u);
    const std::vector<u32>& n = multiply_inputs[0].first;
    for (u32 i = 0; i < 16; ++i) {
      const u32 expected = i == 15 ? Bits(1.0f) : i % 4 == 3 ? Bits(0.0f) : Bits(-static_cast<float>(i) - 0.5f) & 0x7FFFFFFFu;
      EXPECT_EQ(n[i], expected) << i;
    }
    EXPECT_EQ(multiplies[0][2], view + 368);
    EXPECT_EQ(multiplies[1][1], multiplies[0][0]) << "Q = P T";
    const std::vector<u32>& t = multiply_inputs[1].second;
    // Maps the range -1 to 1 onto 0 to 1 and flips the vertical axis: x = -1 gives 0, and y = 1
    // gives 0 as well.
    EXPECT_EQ(t[0], Bits(0.5f));
    EXPECT_EQ(t[5], Bits(kScaleBiasY));
    EXPECT_EQ(t[12], Bits(0.5f));
    EXPECT_EQ(t[13], Bits(0.5f));
    // The stored matrix has to be the second product, recognised by its 0x20 base, and not the
    // first.
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Word(0x4960 + 4 * i), 0xAB000020u + i);

    ASSERT_EQ(build_args.size(), 7u);
    EXPECT_EQ(build_args[0], multiplies[1][2]) << "the scale-bias buffer receives the object view";
    EXPECT_EQ(build_args[1], camera + 240);
    EXPECT_EQ(build_args[2], w_at);
    EXPECT_EQ(build_args[3], object + 736);
    EXPECT_EQ(build_args[4], 3u);
    EXPECT_EQ(build_args[5], build_args[6]);
    const float half = 0.5f;
    // The exact values are 2^-13 for the first factor, from (1 + 2^-12) * 0.5 - 0.5, and 1 for the
    // second, from 3 * 0.5 - 0.5.
    EXPECT_EQ(Bits(pair[0]), Bits(static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(1.0f + 0x1p-12f), half, -0.5))));
    EXPECT_EQ(Bits(pair[1]), Bits(static_cast<float>(qel::FusedMultiplyAdd(3.0, half, -0.5))));
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Word(0x4910 + 4 * i), 0xCD000000u + i);

    const float a = 0.1f, b = 0.2f, cc = 0.3f, d = 0.4f;
    float normal[3];
    for (u32 i = 0; i < 3; ++i) {
      // Keeps the grouping of the sums, since another order could round differently and break the
      // bit comparison. For the first lane the terms are about 0.03, 0.34 and -0.18, which add up
      // to 0.19.
      const float ab = a * w[i] + b * w[4 + i];
      normal[i] = ab + cc * w[8 + i];
      EXPECT_EQ(Bits(Slot(0x48D0 + 4 * i)), Bits(normal[i])) << i;
    }
    // The last row of the world matrix is weighted by the new normal, then the old fourth value is
    // added: roughly 0.378 + 0.4 = 0.778.
    const float e = (w[12] * normal[0] + w[13] * normal[1]) + w[14] * normal[2];
    EXPECT_EQ(Bits(Slot(0x48DC)), Bits(e + d));
  }
}

TEST_F(Class632ParamsTest, ACurrentCameraIsNotRecomputed) {
  // With the bit clear the camera must be left alone, while the view still gets its one update
  // because the world step marked it.
  g.Write<u32>(camera, 0);
  env.Call(kApply, object, context, camera);
  EXPECT_EQ(std::count(log.begin(), log.end(), "update camera"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "update view"), 1);
}

}  // namespace
}  // namespace corvale::guest::render
