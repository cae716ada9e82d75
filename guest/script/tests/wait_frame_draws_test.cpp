// The wait frame (the session's object or the camera stacks over a cleared
// target, a failing device reset) and the op that draws a frame at once,
// counted at the platform and renderer stand-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/core/title_data.h"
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

namespace pr = guest::platform::routine;
namespace rr = guest::render::routine;

// Replaces the steps of a wait frame with fakes that append to two parallel lists: log takes the
// step's name and records the frame record pointer it was given. Each fake pushes to both, so
// records[i] always belongs to log[i], which the failure message in the loop over records relies
// on.
class WaitFrameDrawsTest : public guest::testing::GuestTest {
 protected:
  // The incoming r3 is saved before it is overwritten, since the same register carries the first
  // argument in and the result out. The name is captured by value because the fake runs after this
  // call has returned.
  void Log(u32 address, std::string name, u64 r3 = 0) {
    env.FakeAt(address, name).Does([this, name, r3](PPCContext& c, u8*) {
      log.push_back(name);
      records.push_back(c.r3.u32);
      c.r3.u64 = r3;
    });
  }
  void FakeFrameSteps(bool reset_ok) {
    Log(AddressOf(rr::FrameViewSetup), "setup");
    Log(AddressOf(guest::objects::routine::FrameViewRecordCaptureGlobalSettings), "settings");
    Log(AddressOf(pr::ResetDefaults), "reset", reset_ok ? 1 : 0);
    Log(AddressOf(pr::ApplyA), "apply");
    // The owner's host is drawn into the frame's record.
    env.FakeAt(AddressOf(routine::DrawWaitFrameHost)).Does([this](PPCContext& c, u8*) {
      // The host takes the object in r3 and the record in r4, so the object goes into the log text
      // and r4 into records.
      log.push_back("host " + std::to_string(c.r3.u32));
      records.push_back(c.r4.u32);
    });
    // The camera stacks run through their real pass: each of the five
    // stacks' views, then the final pass.
    env.FakeAt(AddressOf(guest::script::elements::routine::DrawCameraStackView)).Does([this](PPCContext& c, u8*) {
      // Here the record is in r3 and the stack's index in r4, giving "stack 0" to "stack 4".
      log.push_back("stack " + std::to_string(c.r4.u32));
      records.push_back(c.r3.u32);
    });
    Log(AddressOf(routine::ApplyCameraHeightView), "final pass");
    Log(AddressOf(routine::EmptyHook), "hook");
    Log(AddressOf(pr::GpuFrameSetupB), "setup b");
    Log(AddressOf(rr::FrameViewReleaseBuffers), "release");
    clear = &env.FakeAt(AddressOf(pr::ClearRenderTargets)).Does([this](PPCContext& c, u8*) {
      log.push_back("clear");
      records.push_back(c.r3.u32);
    });
  }
  std::vector<std::string> log;
  std::vector<u32> records;
  guest::testing::FakeFunction* clear = nullptr;
};

// A zero object selects the five camera stacks and the final pass, a nonzero one the host alone:
// 0x40001000 is logged as "host 1073745920". When the reset answers 0, the frame goes straight to
// the release, with no clear, draw or hook.
TEST_F(WaitFrameDrawsTest, DrawsTheOwnersObjectOrTheCameraStacksAndReleasesOnce) {
  // A value other than 1 shows that the clear's float argument is read from title data; 0.75 is
  // exact in binary, so it can be compared with equality.
  env.PutTitle<float>(guest::core::title::kFloatOne, 0.75f);
  struct Case {
    u32 object;
    bool reset_ok;
    std::vector<std::string> log;
  } cases[] = {
      {0, true, {"setup", "settings", "reset", "apply", "clear", "stack 0", "stack 1", "stack 2", "stack 3", "stack 4", "final pass", "hook",
                 "setup b", "release"}},
      {0x40001000, true, {"setup", "settings", "reset", "apply", "clear", "host 1073745920", "hook", "setup b", "release"}},
      {0, false, {"setup", "settings", "reset", "release"}},
      {0x40001000, false, {"setup", "settings", "reset", "release"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << k.object << " reset " << k.reset_ok);
    log.clear();
    records.clear();
    // Faked anew for each case, because the reset's answer differs and clear must point at the
    // fake whose calls are counted below.
    FakeFrameSteps(k.reset_ok);
    const u32 owner = env.Alloc(16);
    g.Write<u32>(owner + 4, k.object);
    const u32 sp = ctx.r1.u32;
    env.Call(AddressOf(routine::DrawWaitFrame), owner);
    EXPECT_EQ(log, k.log);
    // One record, in this call's own frame, for every step.
    ASSERT_FALSE(records.empty());
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], records[0]) << log[i];
    // The guest stack grows downwards, so a record in the callee's frame lies below the caller's
    // r1.
    EXPECT_LT(records[0], sp);
    EXPECT_EQ(ctx.r1.u32, sp);
    if (k.reset_ok) {
      ASSERT_EQ(clear->calls().size(), 1u);
      const auto& c = clear->calls()[0];
      // The masked arguments are compared by their low byte, so whatever the upper register bits
      // hold does not matter.
      EXPECT_EQ((std::vector<u64>{c.r[1] & 0xFF, c.r[2] & 0xFF, c.r[3] & 0xFF, c.r[4], c.r[6] & 0xFF, c.r[7]}),
                (std::vector<u64>{1, 1, 1, 0, 0, 0}));
      EXPECT_EQ(c.f[0], 0.75);
    }
  }
}

TEST_F(WaitFrameDrawsTest, DrawFrameNowOwnsTheDeviceAndRaisesTheFlagOnlyForTheDraw) {
  // The ownership goes through the platform routine to the graphics
  // library's stand-in, which keeps the owner in the device record.
  constexpr u32 kDevice = 0x40100000;
  guest::console::gfx::InitializeDeviceRecord(g, kDevice);
  g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
  guest::console::gfx::ClearCallLog();
  const u32 flag = guest::script::title::kOffscreenDrawFlag;
  const auto owner = [&] { return g.Read<u32>(kDevice + offsetof(guest::console::gfx::DeviceRecord, owner_thread)); };
  std::vector<std::string> seen;
  // State is sampled inside the draw, the one moment when owner and flag should both be set. One
  // string per draw also makes a missing or repeated draw fail the comparison.
  env.FakeAt(AddressOf(routine::RenderCameraStacksFrame)).Does([&](PPCContext& c, u8*) {
    seen.push_back("draw " + std::to_string(c.r3.u32) + " owner " + std::to_string(owner()) + " flag " +
                   std::to_string(g.Read<u8>(flag)));
  });
  const u32 op = env.Alloc(48);
  g.Write<u32>(op + 36, 1234);
  // The second pass shows that the first left nothing behind that stops ownership being taken
  // again.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    seen.clear();
    guest::console::gfx::ClearCallLog();
    env.Call(AddressOf(routine::DrawFrameNowOpExecute), op);
    EXPECT_EQ(seen, (std::vector<std::string>{"draw 1234 owner 1 flag 1"}));
    EXPECT_EQ(owner(), 0u);
    EXPECT_EQ(g.Read<u8>(flag), 0);
    std::vector<std::string> calls;
    for (const auto& call : guest::console::gfx::CallLog()) calls.push_back(call.name);
    EXPECT_EQ(calls, (std::vector<std::string>{"GfxAcquireThreadOwnership", "GfxReleaseThreadOwnership"}));
  }
}

}  // namespace
}  // namespace corvale::guest::script
