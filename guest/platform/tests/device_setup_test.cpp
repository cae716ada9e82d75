/*
 * Covers the default render state, device thread ownership and the presenting of frames. The first
 * two need only a device record in guest memory and the graphics call log. Presenting also needs a
 * kernel, because each present waits on an event that the graphics callback signals; a derived
 * fixture creates the kernel and then the event. The log is compared as a whole sequence, so the
 * order of the device calls is part of what is tested.
 */
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/device_setup.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/platform_calls.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;

// A guest thread's routine that presents once.
u32 PresentOnce(Guest& g, u32) {
  PresentCurrentFrontBuffer(g);
  return 7;
}
GUEST_FUNCTION(0x82100200, PresentOnce);
// Must be the same address as in the registration above: the thread is started from this number,
// and it has to lead to PresentOnce.
constexpr u32 kPresentOnce = 0x82100200;

class DeviceSetupTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    gfx::ClearCallLog();
    // The record is initialised before any routine runs, since the tests read fetch constants, the
    // dirty mask, the owner and the callback straight from it.
    gfx::InitializeDeviceRecord(g, kDevice);
    g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
    env.PutTitle<float>(guest::core::title::kFloatOne, 0.75f);
    env.PutTitle<float>(guest::platform::title::kPointSizeMax, 64.0f);
  }

  static constexpr u32 kDevice = 0x40100000;
};

// The whole log must match: 35 state calls in this order, then five calls for each of 16 samplers,
// 115 in all. Adding, dropping or moving a default means changing these lists.
TEST_F(DeviceSetupTest, DefaultRenderStateSetsEveryStateThenEverySampler) {
  // Stale bits that the defaults must clear or keep.
  for (u32 s = 0; s < 16; ++s) {
    const u32 constant = kDevice + offsetof(gfx::DeviceRecord, fetch_constants) + gfx::kFetchConstantSize * s;
    for (u32 w = 0; w < 6; ++w) g.Write<u32>(constant + 4 * w, 0xFFFFFFFF);
  }
  SetDefaultRenderState(g);
  // The point size and its minimum come from the planted one constant, so they are expected as the
  // bits of 0.75 and not of 1.0.
  const u32 k1 = std::bit_cast<u32>(0.75f);
  const std::vector<std::pair<const char*, u32>> states{
      {"GfxSetDepthEnable", 1}, {"GfxSetFillMode", 0}, {"GfxSetDepthWriteEnable", 1},
      {"GfxSetAlphaTestEnable", 0}, {"GfxSetBlendSource", 1}, {"GfxSetBlendDestination", 0},
      {"GfxSetCullMode", 0}, {"GfxSetDepthFunction", 6}, {"GfxSetAlphaReference", 128},
      {"GfxSetAlphaFunction", 4}, {"GfxSetBlendEnable", 0}, {"GfxSetStencilEnable", 0},
      {"GfxSetStencilFail", 0}, {"GfxSetStencilDepthFail", 0}, {"GfxSetStencilPass", 0},
      {"GfxSetStencilFunction", 7}, {"GfxSetStencilReference", 0}, {"GfxSetStencilMask", 0xFFFFFFFF},
      {"GfxSetStencilWriteMask", 0xFFFFFFFF}, {"GfxSetWrap0", 0}, {"GfxSetWrap1", 0}, {"GfxSetWrap2", 0},
      {"GfxSetWrap3", 0}, {"GfxSetPointSize", k1}, {"GfxSetPointSizeMin", k1}, {"GfxSetRecordedStateA", 0},
      {"GfxSetMultisampleEnable", 1}, {"GfxSetMultisampleMask", 0xFFFFFFFF},
      {"GfxSetPointSizeMax", std::bit_cast<u32>(64.0f)}, {"GfxSetColorWriteEnable", 15},
      {"GfxSetBlendOperation", 0}, {"GfxSetPrimitiveResetEnable", 0}, {"GfxSetPrimitiveResetIndex", 0xFFFF},
      {"GfxSetGammaWriteEnable", 1}, {"GfxSetScissorEnable", 1}};
  std::vector<gfx::GraphicsCall> expected;
  for (const auto& [name, value] : states) expected.push_back({name, {kDevice, value}});
  for (u32 s = 0; s < 16; ++s) {
    expected.push_back({"GfxSetSamplerMagFilter", {kDevice, s, 1}});
    expected.push_back({"GfxSetSamplerMinFilter", {kDevice, s, 1}});
    expected.push_back({"GfxSetSamplerLodBias", {kDevice, s, 0}});
    expected.push_back({"GfxSetSamplerMaxMipLevel", {kDevice, s, 0}});
    expected.push_back({"GfxSetSamplerMaxAnisotropy", {kDevice, s, 4}});
  }
  EXPECT_EQ(gfx::CallLog(), expected);

  // The log above holds no calls for these fields: they are changed in the device record itself
  // and have to be read back from there.
  for (u32 s = 0; s < 16; ++s) {
    EXPECT_EQ(ReadFetchField(g, kDevice, s, fetch::kClampX), 2u) << s;
    EXPECT_EQ(ReadFetchField(g, kDevice, s, fetch::kClampY), 2u) << s;
    EXPECT_EQ(ReadFetchField(g, kDevice, s, fetch::kClampZ), 2u) << s;
    EXPECT_EQ(ReadFetchField(g, kDevice, s, fetch::kBorderColour), 0u) << s;
    EXPECT_EQ(ReadFetchField(g, kDevice, s, fetch::kMipFilter), 1u) << s;
    EXPECT_EQ(ReadFetchField(g, kDevice, s, fetch::kTrilinearClamp), 3u) << s;
    const u32 word0 = g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, fetch_constants) + gfx::kFetchConstantSize * s);
    // All bits were set beforehand. The OR fills in bits 10 to 18, which may have changed, so the
    // result is all ones only if every other bit of the word was kept.
    EXPECT_EQ(word0 | 0x7FC00u, 0xFFFFFFFFu) << "bits outside the fields stay";
  }
  // Slot 0 is bit 31 and later slots go downwards, so slot 15 is bit 16 and the sixteen together
  // give 0xFFFF0000.
  EXPECT_EQ(g.Read<u64>(kDevice + offsetof(gfx::DeviceRecord, fetch_dirty_mask)), 0x00000000FFFF0000ull) << "slots 0-15 dirty";
  EXPECT_EQ(SlotDirtyBit(0), 0x80000000ull);
}

// 0x100 is nonzero as a word but has a zero low byte, so it must release the device, which the
// second log entry and the cleared owner confirm.
TEST_F(DeviceSetupTest, ThreadOwnershipFollowsTheFlag) {
  g.Call(guest::platform::routine::SetDeviceThreadOwnership, 1u);
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, owner_thread)), 1u);
  g.Call(guest::platform::routine::SetDeviceThreadOwnership, 0x100u);  // only the low byte counts
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, owner_thread)), 0u);
  EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{{"GfxAcquireThreadOwnership", {kDevice}},
                                                            {"GfxReleaseThreadOwnership", {kDevice}}}));
}

class PresentTest : public DeviceSetupTest {
 protected:
  void SetUp() override {
    // The order matters: the device record must exist before the event routine registers its
    // callback on it, and the kernel must exist before an event can be created. A failed kernel
    // creation ends the setup at the assertion, before the pointer is moved.
    DeviceSetupTest::SetUp();
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    g.Call(guest::platform::routine::CreateGpuCallbackEvent);
  }
  // Held by the fixture so that events and threads work throughout the test body. As a member of
  // the derived class it is destroyed before the base part that holds the guest memory it was
  // created over.
  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(PresentTest, EachPresentWaitsForItsOwnCallback) {
  EXPECT_NE(g.Read<u32>(guest::platform::title::kGpuCallbackEvent), 0u);
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, completion_callback)), AddressOf(guest::platform::routine::OnGpuCallback));
  g.Write<u32>(guest::core::title::kFrontBufferIndex, 1);
  PresentCurrentFrontBuffer(g);
  PresentCurrentFrontBuffer(g);
  const gfx::GraphicsCall present{"GfxPresent", {kDevice}};
  // Front buffer index 1 selects the second texture record, 52 bytes after the first.
  const gfx::GraphicsCall swap{"GfxSwap", {kDevice, guest::core::title::kFrontBufferTextures + 52, guest::core::title::kSwapParameters}};
  EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{{"GfxSetCallback", {kDevice, AddressOf(guest::platform::routine::OnGpuCallback)}},
                                                            present, swap, present, swap}));
  // A wait with a zero timeout only polls the event. 258 is the timeout result, so no signal is
  // left over; a result of 0 would mean that a later present could return before its own callback.
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::console::routine::WaitForSingleObject), g.Read<u32>(guest::platform::title::kGpuCallbackEvent), 0u), 258u)
      << "each present consumed its signal";
}

TEST_F(PresentTest, APresentOnAGuestThreadReturns) {
  const u32 thread = g.Call(guest::console::routine::BeginThread, 0u, 0x4000u, kPresentOnce, 0u, 0u, 0u);
  ASSERT_NE(thread, 0u);
  // The wait is limited to 5000 ms, so a present that never returns gives a failure instead of a
  // hung test. Its result of 0 means the thread has ended, and the log is read only after that.
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::console::routine::WaitForSingleObject), thread, 5000u), 0u);
  EXPECT_EQ(gfx::CallLog().back().name, "GfxSwap");
}

}  // namespace
}  // namespace corvale::guest::platform
