// The camera stacks' one-time set-up in the static array, the per-frame pass
// over the five stacks and the four-stack frame render, with the body
// reset, the passes and the renderer's steps recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// The tests run guest routines against faked callees and judge them by the order of the logged
// calls, the registers handed over and the bytes left in guest memory. The first fixture supplies
// the shared log, and its tests work on the static array of five stacks, from building to
// destruction at exit. The second fixture derives from it, allocates its own stacks and points the
// global stack pointer at them, so the frame routine has to go through that pointer. Its fakes
// check their arguments as the calls arrive, against the record address that the set-up step
// stored earlier.
constexpr u32 kStackSize = 18912;
constexpr u32 kArray = guest::script::title::kCameraStackArray;

class CameraStackSetupTest : public guest::testing::GuestTest {
 public:
  // Fakes the routine at the address so that it logs its name and its incoming r3, then answers
  // with r3. The argument is saved before the answer overwrites the same register.
  FakeFunction& Logged(u32 address, std::string name, u64 r3 = 0) {
    return env.FakeAt(address, name).Does([this, name, r3](PPCContext& c, u8*) {
      log.push_back(name);
      args.push_back(c.r3.u32);
      c.r3.u64 = r3;
    });
  }
  std::vector<std::string> log;
  std::vector<u32> args;
};

TEST_F(CameraStackSetupTest, StacksAreBuiltOnceAndResetOnEveryCall) {
  FakeFunction& reset = env.FakeAt(AddressOf(routine::ResetCameraStacks));
  FakeFunction& at_exit = env.FakeAt(AddressOf(guest::console::routine::AtExit));
  std::vector<u32> built;
  env.FakeAt(AddressOf(routine::CameraStackRecordReset)).Does([&](PPCContext& c, u8*) { built.push_back(c.r3.u32); });
  // The second call shows what the guard prevents: the reset is heard twice, but the exit
  // registration once and the five bodies once in total.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::InitCameraStacks)), 1u);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kCameraStacks), kArray);
  }
  EXPECT_EQ(reset.calls().size(), 2u);
  ASSERT_EQ(at_exit.calls().size(), 1u);
  EXPECT_EQ(at_exit.calls()[0].r[0], AddressOf(routine::DestroyCameraStacksAtExit));
  EXPECT_EQ(g.Read<u32>(guest::script::title::kCameraStackArrayBuilt) & 1, 1u);
  // Each body built once, in address order (its last step is its reset).
  ASSERT_EQ(built.size(), 5u);
  // A body starts 16 bytes into its stack, so for k = 2 the reset must receive kArray + 37824 +
  // 16. The word at +6212 holds the address of the stack that contains it.
  for (u32 k = 0; k < 5; ++k) {
    const u32 stack = kArray + kStackSize * k;
    EXPECT_EQ(built[k], stack + 16);
    EXPECT_EQ(g.Read<u32>(stack), guest::script::title::kCameraStackVtable);
    EXPECT_EQ(g.Read<u32>(stack + 4), 0u);
    EXPECT_EQ(g.Read<u32>(stack + 6212), stack);
    EXPECT_EQ(g.Read<u8>(stack + 18896), 0u);
    EXPECT_EQ(g.Read<u8>(stack + 18897), 1u);
  }
  // The guard word follows the array's last byte.
  EXPECT_EQ(guest::script::title::kCameraStackArrayBuilt, kArray + 5 * kStackSize);
}

// The real ResetCameraStacks runs here, and only the global camera's reset below it is faked.
TEST_F(CameraStackSetupTest, AfterSetUpEveryStackIsInactiveAndReset) {
  env.FakeAt(AddressOf(routine::CameraStackRecordReset));
  env.FakeAt(AddressOf(guest::console::routine::AtExit));
  env.FakeAt(AddressOf(routine::ResetGlobalCamera));
  // Set beforehand on the last stack, so the zero found later must have been written by the
  // set-up.
  g.Write<u8>(kArray + 4 * kStackSize + 18896, 1);
  env.Call(AddressOf(routine::InitCameraStacks));
  for (u32 k = 0; k < 5; ++k) {
    EXPECT_EQ(g.Read<u8>(kArray + kStackSize * k + 18896), 0u) << k;
    EXPECT_EQ(g.Read<u8>(kArray + kStackSize * k + 18897), 1u) << k;
  }
}

TEST_F(CameraStackSetupTest, ExitRoutineDestroysTheLastStackFirst) {
  FakeFunction& destroy = env.FakeAt(AddressOf(routine::DestroyCameraStackBody));
  env.Call(AddressOf(routine::DestroyCameraStacksAtExit));
  ASSERT_EQ(destroy.calls().size(), 5u);
  // The routine receives the start of each stack, not the body at +16. The first call is for
  // kArray + 4 * 18912, the last for kArray itself.
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(destroy.calls()[i].r[0], kArray + kStackSize * (4 - i));
}

TEST_F(CameraStackSetupTest, PassesRunForAllFiveStacksThenTheClosingPass) {
  FakeFunction& pass = Logged(AddressOf(guest::script::elements::routine::DrawCameraStackView), "pass");
  Logged(AddressOf(routine::ApplyCameraHeightView), "close");
  // Only the address matters, because the passes that would read the record are fakes.
  const u32 record = env.Alloc(64);
  env.Call(AddressOf(routine::RunCameraStackPasses), record);
  EXPECT_EQ(log, (std::vector<std::string>{"pass", "pass", "pass", "pass", "pass", "close"}));
  for (u32 k = 0; k < 5; ++k) {
    EXPECT_EQ(pass.calls()[k].r[0], record);
    EXPECT_EQ(pass.calls()[k].r[1], k);
  }
  EXPECT_EQ(args.back(), record);
}

class RenderFrameTest : public CameraStackSetupTest {
 public:
  void SetUp() override {
    // Deliberately not 1, so the clear's check of f1 against 0.75 proves that the value is loaded
    // from title data.
    env.PutTitle<float>(guest::core::title::kFloatOne, 0.75f);
    stacks = env.Alloc(5 * kStackSize);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    caller = env.Alloc(128);
    // This word has to be copied to the start of the record before the capture step runs, which
    // checks for it there.
    g.Write<u32>(caller + 104, 0xC0FFEE);
    // A second Does replaces the handler that Logged installed, so "setup" is logged once. This
    // step must come first, since the later fakes compare against the record address it stores.
    Logged(AddressOf(guest::render::routine::FrameViewSetup), "setup").Does([this](PPCContext& c, u8*) {
      log.push_back("setup");
      record = c.r3.u32;
    });
    env.FakeAt(AddressOf(guest::objects::routine::FrameViewRecordCaptureGlobalSettings)).Does([this](PPCContext& c, u8*) {
      log.push_back("capture");
      EXPECT_EQ(c.r3.u32, record);
      EXPECT_EQ(g.Read<u32>(record), 0xC0FFEEu);
    });
    env.FakeAt(AddressOf(guest::objects::routine::FrameViewRecordInit)).Does([this](PPCContext& c, u8*) {
      log.push_back("begin");
      EXPECT_EQ(c.r4.u32 & 0xFFFF, 1u);
      EXPECT_EQ(c.r5.u32, 0x3000u);
    });
    env.FakeAt(AddressOf(guest::effects::routine::RenderViewWhilePending)).Does([this](PPCContext& c, u8*) {
      // The routine is handed stack + 5376, so taking that off gives back the stack's start.
      log.push_back("prepass " + Stack(c.r4.u32 - 5376));
    });
    env.FakeAt(AddressOf(guest::platform::routine::ResetDefaults)).Does([this](PPCContext& c, u8*) {
      log.push_back("device");
      // The two answers differ only in the low byte. 0x100 is non-zero as a word yet must count as
      // failure, so the caller has to test the byte alone.
      c.r3.u64 = device_ok ? 0x101 : 0x100;
    });
    env.FakeAt(AddressOf(guest::render::routine::FrameViewRecordAddView)).Does([this](PPCContext& c, u8*) {
      const u32 s = c.r4.u32 - 5376;
      log.push_back("bind " + Stack(s));
      EXPECT_EQ(c.r5.u32, s + 5384);
      EXPECT_EQ(c.r6.u32, s + 5504);
      EXPECT_EQ(c.r7.u32, s + 5664);
      EXPECT_EQ(c.r8.u32, 0u);
      EXPECT_EQ(c.r9.u32, 1u);
      EXPECT_EQ(c.r10.u32, 1u);
    });
    env.FakeAt(AddressOf(guest::effects::routine::RenderContextDrawViewEntries)).Does([this](PPCContext& c, u8*) {
      log.push_back("matrices");
      EXPECT_EQ(c.r4.u32 & 0xFF, 0u);
    });
    env.FakeAt(AddressOf(guest::render::routine::RenderViewList)).Does([this](PPCContext& c, u8*) {
      log.push_back("draw " + std::to_string(c.r4.u32) + "," + std::to_string(c.r5.u32));
    });
    env.FakeAt(AddressOf(guest::platform::routine::ClearRenderTargets)).Does([this](PPCContext& c, u8*) {
      log.push_back("clear " + Stack(c.r10.u32 - 5384));
      EXPECT_EQ(c.r4.u32 & 0xFF, 0u);
      EXPECT_EQ(c.r5.u32 & 0xFF, 1u);
      EXPECT_EQ(c.r6.u32 & 0xFF, 1u);
      EXPECT_EQ(c.r7.u32, 0u);
      EXPECT_EQ(c.r9.u32 & 0xFF, 0u);
      EXPECT_EQ(c.f[1], 0.75);
    });
    env.FakeAt(AddressOf(guest::script::elements::routine::DrawCameraStackView)).Does([this](PPCContext& c, u8*) {
      log.push_back("view pass " + std::to_string(c.r4.u32));
    });
    for (const auto& [address, name] : {std::pair{AddressOf(routine::ApplyCameraHeightView), "close"},
                                        std::pair{AddressOf(guest::script::routine::EmptyHook), "hook"},
                                        std::pair{AddressOf(guest::platform::routine::GpuFrameSetupB), "gpu"},
                                        std::pair{AddressOf(guest::render::routine::FrameViewReleaseBuffers), "release"}}) {
      // The handler reads record through this when it is called. During SetUp the member is still
      // 0.
      env.FakeAt(address).Does([this, name = std::string(name)](PPCContext& c, u8*) {
        log.push_back(name);
        EXPECT_EQ(c.r3.u32, record);
      });
    }
  }
  // Names a stack by its index: stacks + 37824 gives "s2". The division rounds down.
  std::string Stack(u32 s) const { return "s" + std::to_string((s - stacks) / kStackSize); }
  // A stack takes part in the frame only when both bytes are set.
  void Flags(u32 k, u8 in_use, u8 active) {
    g.Write<u8>(stacks + kStackSize * k + 18896, in_use);
    g.Write<u8>(stacks + kStackSize * k + 18897, active);
  }
  u32 stacks = 0, caller = 0, record = 0;
  bool device_ok = true;
};

// Two walks over the stacks are expected: a prepass for each one taking part, then a single device
// step, then the full sequence for each. The draw arguments are the stack's words at +5384 and
// +5388, hence "11,22" for stack 0 and "33,44" for stack 2.
TEST_F(RenderFrameTest, StacksThatTakePartRenderInOrder) {
  Flags(0, 1, 1);
  Flags(1, 1, 0);  // in use but not active: skipped
  Flags(2, 1, 1);
  Flags(4, 1, 1);  // never rendered here
  g.Write<u32>(stacks + 5384, 11);
  g.Write<u32>(stacks + 5388, 22);
  g.Write<u32>(stacks + 2 * kStackSize + 5384, 33);
  g.Write<u32>(stacks + 2 * kStackSize + 5388, 44);
  const u32 r1 = ctx.r1.u32;
  env.Call(AddressOf(routine::RenderCameraStacksFrame), caller);
  EXPECT_EQ(log, (std::vector<std::string>{"setup", "capture", "begin", "prepass s0", "begin", "prepass s2", "device",
                                           "begin", "bind s0", "matrices", "draw 11,22", "clear s0", "view pass 0",
                                           "begin", "bind s2", "matrices", "draw 33,44", "clear s2", "view pass 2",
                                           "close", "hook", "gpu", "release"}));
  // The record lives in the routine's own frame.
  EXPECT_LT(record, r1);
  // Rules out a 32-bit wrap of the sum, which would let the next check pass wrongly. Together they
  // place all 19488 bytes below the caller's stack pointer.
  EXPECT_GE(record + 19488, record);
  EXPECT_LE(record + 19488, r1);
  EXPECT_EQ(ctx.r1.u32, r1);
}

// The prepass comes before the device step, so it is still logged. After the failure the closing
// pass, the hook and the GPU step are skipped too, but the buffers must still be released.
TEST_F(RenderFrameTest, FailedDeviceStateRendersNothingButReleases) {
  Flags(0, 1, 1);
  device_ok = false;
  env.Call(AddressOf(routine::RenderCameraStacksFrame), caller);
  EXPECT_EQ(log, (std::vector<std::string>{"setup", "capture", "begin", "prepass s0", "device", "release"}));
}

// No flags are set, so both walks find nothing, yet the device step and the whole closing sequence
// still run.
TEST_F(RenderFrameTest, NoStackTakingPartStillClosesTheFrame) {
  env.Call(AddressOf(routine::RenderCameraStacksFrame), caller);
  EXPECT_EQ(log, (std::vector<std::string>{"setup", "capture", "device", "close", "hook", "gpu", "release"}));
}

}  // namespace
}  // namespace corvale::guest::script
