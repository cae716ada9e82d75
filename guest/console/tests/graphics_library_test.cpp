#include <gtest/gtest.h>

#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::console {
namespace {

class GraphicsLibraryTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    gfx::ClearCallLog();
    gfx::InitializeDeviceRecord(g, kDevice);
    callback = &env.FakeAt(kCallback).Does([this](PPCContext&, u8*) {
      calls_seen_by_callback.push_back(gfx::CallLog().size());
    });
  }

  static constexpr u32 kDevice = 0x40100000;
  static constexpr u32 kCallback = 0x820B12D0;
  testing::FakeFunction* callback = nullptr;
  std::vector<size_t> calls_seen_by_callback;
};

TEST_F(GraphicsLibraryTest, EveryPresentCallsTheCompletionCallbackOnceAfterItIsRecorded) {
  g.Call(gfx::kPresent, kDevice);
  EXPECT_TRUE(callback->calls().empty()) << "no callback registered yet";

  g.Call(gfx::kSetCallback, kDevice, kCallback);
  g.Call(gfx::kPresent, kDevice);
  g.Call(gfx::kSwap, kDevice, 0x824479B0u, 0x82447994u);
  g.Call(gfx::kPresent, kDevice);
  EXPECT_EQ(calls_seen_by_callback, (std::vector<size_t>{3, 5})) << "two presents, two callbacks, each after its present";
  EXPECT_EQ(g.Read<u32>(kDevice + gfx::kPresentCount), 3u);

  g.Call(gfx::kSetCallback, kDevice, 0u);
  g.Call(gfx::kPresent, kDevice);
  EXPECT_EQ(callback->calls().size(), 2u) << "0 removes the callback";

  const std::vector<gfx::GraphicsCall> expected{
      {"GfxPresent", {kDevice}},
      {"GfxSetCallback", {kDevice, kCallback}},
      {"GfxPresent", {kDevice}},
      {"GfxSwap", {kDevice, 0x824479B0u, 0x82447994u}},
      {"GfxPresent", {kDevice}},
      {"GfxSetCallback", {kDevice, 0u}},
      {"GfxPresent", {kDevice}},
  };
  EXPECT_EQ(gfx::CallLog(), expected);
}

TEST_F(GraphicsLibraryTest, SetSurfacesBindsTheFiveListedSurfaces) {
  constexpr u32 kList = 0x40200000;
  const u32 surfaces[] = {0x82447A48, 0x82447A18, 0, 0x40300000, 0x40300030};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(kList + 4 * i, surfaces[i]);
  g.Call(gfx::kSetSurfaces, kDevice, kList, 0u);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(kDevice + gfx::kBoundSurfaces + 4 * i), surfaces[i]) << i;

  g.Call(gfx::kSetSurfaces, kDevice, 0u, 0u);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(kDevice + gfx::kBoundSurfaces + 4 * i), 0u) << "a null list unbinds";
  EXPECT_EQ(gfx::CallLog().back(), (gfx::GraphicsCall{"GfxSetSurfaces", {kDevice, 0u, 0u}}));
}

}  // namespace
}  // namespace corvale::guest::console
