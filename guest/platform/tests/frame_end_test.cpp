/*
 * Drives the end-of-frame routine with its yield, present, swap, counter and session calls
 * replaced by fakes that log their names. The tests check the order of those calls over two
 * frames, the clock step computed from the timebase frequency and the frame period, and the gamma
 * ramp rebuild behind its dirty flag. The expected ramp is recomputed on the host with the same
 * roundings, since a single different rounding changes some entries.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/frame_rate.h"
#include "guest/objects/objects.h"
#include "guest/platform/frame_end.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::platform {
namespace {

// The fixture prepares a device pointer, a 50 MHz timebase and a period of 1/30 second. It keeps
// pointers to three of the fakes so that tests can read their arguments as well as the shared call
// log.
class FrameEndTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    const auto note = [this](const char* name) {
      return [this, name](PPCContext&, u8*) { calls.push_back(name); };
    };
    env.FakeAt(AddressOf(guest::core::routine::YieldAtLowPriority)).Does(note("yield"));
    present = &env.FakeAt(AddressOf(guest::console::routine::GfxPresent)).Does(note("present"));
    advance = &env.FakeAt(AddressOf(guest::objects::routine::ResetSessionCounters)).Does(note("advance"));
    swap = &env.FakeAt(AddressOf(guest::console::routine::GfxSwap)).Does(note("swap"));
    // Each reading is one higher than the last and is stored through the pointer in r3, so a saved
    // value tells exactly which reading it came from.
    env.FakeAt(AddressOf(guest::console::routine::QueryPerformanceCounter)).Does([this](PPCContext& ctx, u8* base) {
      calls.push_back("counter");
      Guest(ctx, base).Write<u64>(ctx.r3.u32, ++counter);
    });
    g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 50'000'000);
    // The period is a double in guest memory, written through its bit pattern.
    g.Write<u64>(guest::core::title::kFramePeriod, std::bit_cast<u64>(1.0 / 30));
  }

  testing::FakeFunction* present = nullptr;
  testing::FakeFunction* advance = nullptr;
  testing::FakeFunction* swap = nullptr;
  static constexpr u32 kDevice = 0x40100000;
  std::vector<std::string> calls;
  u64 counter = 0;
};

TEST_F(FrameEndTest, PresentsStepsTheClockAndSwapsTheFrontBuffers) {
  g.Call(guest::platform::routine::FrameEnd);
  // The first frame takes an extra reading before the present to set the starting point; a flag
  // bit records this, so the second frame has three readings instead of four.
  EXPECT_EQ(calls, (std::vector<std::string>{"yield", "counter", "counter", "present", "counter", "counter", "advance",
                                             "swap"}));
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kCounterTaken) & 1, 1u);
  EXPECT_EQ(g.Read<u64>(guest::platform::title::kLastFrameCounter), 4u) << "the second of the two readings after the present";

  calls.clear();
  g.Call(guest::platform::routine::FrameEnd);
  EXPECT_EQ(calls, (std::vector<std::string>{"yield", "counter", "present", "counter", "counter", "advance", "swap"}))
      << "the first reading is taken once";
  // Four readings in the first frame and three in the second make the last one number 7.
  EXPECT_EQ(g.Read<u64>(guest::platform::title::kLastFrameCounter), 7u);

  ASSERT_EQ(present->calls().size(), 2u);
  EXPECT_EQ(present->calls()[0].r[0], kDevice);
  const auto& swaps = swap->calls();
  ASSERT_EQ(swaps.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(swaps[i].r[0], kDevice);
    // Frame i must show texture i, so the index goes from 0 to 1 and back to 0 over the two
    // frames.
    EXPECT_EQ(swaps[i].r[1], guest::core::title::kFrontBufferTextures + kFrontBufferTextureSize * i) << i;
    EXPECT_EQ(swaps[i].r[2], guest::core::title::kSwapParameters);
  }
  EXPECT_EQ(g.Read<u32>(guest::core::title::kFrontBufferIndex), 0u) << "back where it started after two frames";
}

TEST_F(FrameEndTest, TheFrameStepIsASaturatedSinglePrecisionProduct) {
  struct Case {
    s32 frequency;
    double period;
    u32 step;
  };
  // The step is frequency times period, truncated toward zero: 50,000,000 / 30 is about
  // 1,666,666.7 and gives 1,666,666, and the negative frequency gives -1,666,666. Results outside
  // the signed 32-bit range stick at its ends, and NaN gives the lowest value.
  const Case cases[] = {
      {50'000'000, 1.0 / 30, 1'666'666},
      {50'000'000, 1.0 / 60, 833'333},
      {16'777'217, 1.0, 16'777'216},  // the frequency is rounded to single first
      // The period is rounded to single first: 0.0560889779 becomes
      // 0.0560889765620231628..., and 5e7 times that is 2,804,448.83 (the
      // unrounded period gives 2,804,448.895 and 2,804,449 once rounded).
      {50'000'000, 0.0560889779, 2'804'448},
      // The product is rounded to single: 12582912 x (1 + 2^-23) is
      // 12582913.5, which rounds to the even 12582914 before truncation.
      {12'582'912, 1.0 + 0x1p-23, 12'582'914},
      {50'000'000, std::numeric_limits<double>::quiet_NaN(), 0x80000000},
      {50'000'000, 1e10, 0x7FFFFFFF},
      {50'000'000, -1e10, 0x80000000},
      {-50'000'000, 1.0 / 30, static_cast<u32>(-1'666'666)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, c.frequency);
    g.Write<u64>(guest::core::title::kFramePeriod, std::bit_cast<u64>(c.period));
    g.Call(guest::platform::routine::FrameEnd);
    // The fake's list grows with every case, so the last entry belongs to the frame just run. The
    // cast lets negative steps be compared by their bits.
    EXPECT_EQ(static_cast<u32>(advance->calls().back().r[0]), c.step);
  }
}

TEST_F(FrameEndTest, TheGammaRampIsRebuiltOnceAfterTheDirtyFlag) {
  namespace gfx = console::gfx;
  gfx::InitializeDeviceRecord(g, kDevice);
  // The pattern has low bits set, while a rebuilt entry has its low six bits clear from the shift,
  // so an entry that was not written cannot pass for a correct one.
  for (u32 i = 0; i < gamma::kRampSize; i += 2) g.Write<u16>(kDevice + offsetof(gfx::DeviceRecord, gamma_ramp) + i, 0xBEEF);
  // Values for which leaving out any of the single-precision roundings (the
  // gamma, the exponent, x, the power, the scaled value) changes some entry.
  const float setting = std::bit_cast<float>(0x3F29769Bu), slope = std::bit_cast<float>(0x3F73B329u),
              offset = std::bit_cast<float>(0x3F1B30F9u), step = std::bit_cast<float>(0x3B9557DEu),
              scale = std::bit_cast<float>(0x448C4706u), minimum = 0.0f;
  // The setting times the half constant plus the one constant forms the gamma, and the one
  // constant over that gamma is the exponent. Replacing these constants with uneven values shows
  // which one each step reads.
  g.Write<float>(guest::platform::title::kGammaSetting, setting);
  env.PutTitle<float>(guest::core::title::kFloatHalf, slope);
  env.PutTitle<float>(guest::core::title::kFloatOne, offset);
  env.PutTitle<float>(guest::core::title::kByteToUnit, step);
  env.PutTitle<float>(guest::platform::title::kScale, scale);
  env.PutTitle<float>(guest::core::title::kFloatZero, minimum);

  // Drops whatever was logged so far, so that an empty log speaks for this frame alone.
  gfx::ClearCallLog();
  g.Call(guest::platform::routine::FrameEnd);
  EXPECT_TRUE(gfx::CallLog().empty()) << "flag clear: the ramp is neither read nor written";
  EXPECT_EQ(g.Read<u16>(kDevice + offsetof(gfx::DeviceRecord, gamma_ramp)), 0xBEEF);

  g.Write<u8>(guest::core::title::kGammaDirty, 1);
  g.Call(guest::platform::routine::FrameEnd);
  // The second frame finds the flag already cleared; without that, the log would hold two pairs of
  // calls.
  g.Call(guest::platform::routine::FrameEnd);
  const auto log = gfx::CallLog();
  ASSERT_EQ(log.size(), 2u) << "rebuilt once";
  EXPECT_EQ(log[0].name, "GfxGetGammaRamp");
  // The ramp is written back from the same buffer it was read into, which is why the expected
  // address comes from the first call.
  EXPECT_EQ(log[1], (gfx::GraphicsCall{"GfxSetGammaRamp", {kDevice, 0, log[0].args[1]}}));
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGammaDirty), 0u);

  // Host reference: a fused gamma, single-precision steps, the runtime's
  // double power, a 64-bit truncation and the low 10 bits shifted by 6.
  const float gamma_value = static_cast<float>(qel::FusedMultiplyAdd(double{setting}, double{slope}, double{offset}));
  const float exponent = offset / gamma_value;
  bool wrapped = false;
  for (u32 i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i) * step;
    float v = static_cast<float>(std::pow(double{x}, double{exponent})) * scale;
    // The comparisons are negated so that a NaN would end up at the minimum. Entry 0 takes this
    // path too, since a power of zero is not above 0.
    if (!(v > minimum)) {
      v = minimum;
    } else if (!(v < scale)) {
      // With this step, x passes 1 near entry 220, and from there the power exceeds 1 and the
      // value is held at the scale, about 1122.
      v = scale;
    }
    const s64 n = static_cast<s64>(v);
    wrapped = wrapped || n >= 1024;
    // Values from 1024 up wrap instead of saturating: 1100 keeps 76, which is stored as 76 * 64 =
    // 4864.
    const u16 entry = static_cast<u16>((n & 0x3FF) << 6);
    for (u32 channel = 0; channel < 3; ++channel) {
      // The three channels follow one another as blocks of 256 two-byte entries, and all of them
      // get the same curve.
      ASSERT_EQ(g.Read<u16>(kDevice + offsetof(gfx::DeviceRecord, gamma_ramp) + 512 * channel + 2 * i), entry) << i << " " << channel;
    }
  }
  EXPECT_TRUE(wrapped) << "the case covers values that keep only their low 10 bits";
}

}  // namespace
}  // namespace corvale::guest::platform
