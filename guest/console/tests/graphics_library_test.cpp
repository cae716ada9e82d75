/*
 * Checks the console's graphics routines through their return values and the traces they leave:
 * the call log, the device record, other guest memory and the swap hook. Before each test the
 * fixture empties the log, sets up a device record at a fixed address and plants a fake completion
 * callback, which a test must register itself before a present calls it. Log entries and device
 * state build up within a test, so the order of its calls is part of what is checked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/console/texture_library.h"
#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/console/routines.h"

namespace corvale::guest::console {
namespace {

class GraphicsLibraryTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    // The log is held outside the fixture, so entries of an earlier test would otherwise show up
    // in the exact comparisons below.
    gfx::ClearCallLog();
    gfx::InitializeDeviceRecord(g, kDevice);
    callback = &env.FakeAt(kCallback).Does([this](PPCContext&, u8*) {
      // The log's length at the moment of the callback shows whether the present was already
      // recorded by then.
      calls_seen_by_callback.push_back(gfx::CallLog().size());
    });
  }

  static constexpr u32 kDevice = 0x40100000;
  static constexpr u32 kCallback = 0x820B12D0;
  testing::FakeFunction* callback = nullptr;
  std::vector<size_t> calls_seen_by_callback;
};

TEST_F(GraphicsLibraryTest, EveryPresentCallsTheCompletionCallbackOnceAfterItIsRecorded) {
  g.Call(guest::console::routine::GfxPresent, kDevice);
  EXPECT_TRUE(callback->calls().empty()) << "no callback registered yet";

  g.Call(guest::console::routine::GfxSetCallback, kDevice, kCallback);
  g.Call(guest::console::routine::GfxPresent, kDevice);
  g.Call(guest::console::routine::GfxSwap, kDevice, 0x824479B0u, 0x82447994u);
  g.Call(guest::console::routine::GfxPresent, kDevice);
  // When the callback first runs, the log holds a present, the registration and the second
  // present, hence 3. The swap is entry 4 and brings no callback; the last present is entry 5.
  EXPECT_EQ(calls_seen_by_callback, (std::vector<size_t>{3, 5})) << "two presents, two callbacks, each after its present";
  // Presents count with or without a callback: the one before the registration makes the third.
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, present_count)), 3u);

  g.Call(guest::console::routine::GfxSetCallback, kDevice, 0u);
  g.Call(guest::console::routine::GfxPresent, kDevice);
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

// Right before a swap is handed on, the swap site sees the address of the
// front buffer's fetch constant: six words naming the texture's memory,
// size and format; 0 without a texture.
TEST_F(GraphicsLibraryTest, TheSwapSiteSeesTheFrontBuffersFetchConstant) {
  // Static, so that the hook routine, which captures nothing, can reach it. The clear matters when
  // the test is repeated in one process.
  static std::vector<std::vector<u32>> seen;
  seen.clear();
  SetHookSiteRoutine(HookSiteName::kSwap, [](PPCContext& ctx, u8* base, u64* r4) {
    Guest site(ctx, base);
    std::vector<u32> words;
    if (*r4 != 0) {
      for (u32 i = 0; i < 6; ++i) words.push_back(site.Read<u32>(static_cast<u32>(*r4) + 4 * i));
    }
    seen.push_back(words);
  });
  const u32 texture = env.Alloc(gfx::kTextureHeaderSize);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, width), 1280);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, height), 720);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, data), 0xA0123000);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, format), 0x186);  // format 6, endian 2, tiled
  g.Call(guest::console::routine::GfxSwap, kDevice, texture, 0u);
  g.Call(guest::console::routine::GfxSwap, kDevice, 0u, 0u);
  // Taken out before the ASSERT, which returns from the test on failure and would leave the
  // routine installed for later tests.
  SetHookSiteRoutine(HookSiteName::kSwap, nullptr);
  ASSERT_EQ(seen.size(), 2u);
  // From the header above: 1280 / 32 = 40 is the pitch, and the top bit marks tiling. The data
  // address 0xA0123000 loses its upper bits to become 0x00123000, joined by 0x86, the low byte of
  // format 0x186. Width and height are stored less one, as 1279 and 719.
  EXPECT_EQ(seen[0], (std::vector<u32>{0x80000000u | 40u << 22 | 2u, 0x00123000u | 0x86u, 1279u | 719u << 13,
                                       (0u | 1u << 3 | 2u << 6 | 3u << 9) << 1, 0u, 1u << 9}));
  EXPECT_TRUE(seen[1].empty()) << "no front buffer: address 0";
}

TEST_F(GraphicsLibraryTest, SetSurfacesBindsTheFiveListedSurfaces) {
  constexpr u32 kList = 0x40200000;
  // The 0 in the middle checks that an empty slot is stored in place and neither ends the list nor
  // moves the entries after it.
  const u32 surfaces[] = {0x82447A48, 0x82447A18, 0, 0x40300000, 0x40300030};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(kList + 4 * i, surfaces[i]);
  g.Call(guest::console::routine::GfxSetSurfaces, kDevice, kList, 0u);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, bound_surfaces) + 4 * i), surfaces[i]) << i;

  g.Call(guest::console::routine::GfxSetSurfaces, kDevice, 0u, 0u);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, bound_surfaces) + 4 * i), 0u) << "a null list unbinds";
  EXPECT_EQ(gfx::CallLog().back(), (gfx::GraphicsCall{"GfxSetSurfaces", {kDevice, 0u, 0u}}));
}

// The sizes and offsets the title reads back, against values worked out by
// hand from the documented formulas.
TEST_F(GraphicsLibraryTest, QueriesAnswerTheirDocumentedSizes) {
  struct Texture {
    u32 width, height, levels, format, faces, bytes;
  };
  // Each level takes width x height x texel size, rounded up to 4096: 100 x 30 x 8 = 24000 becomes
  // 24576. An 8 x 2 texture has levels 8 x 2, 4 x 1, 2 x 1 and 1 x 1, a page each.
  const Texture textures[] = {
      {256, 256, 1, 6, 1, 262144},
      {256, 256, 9, 6, 1, 262144 + 65536 + 16384 + 6 * 4096},  // levels from 16 x 16 down take a page each
      {100, 30, 1, 0x95, 1, 24576},                            // 8 bytes a texel (low bits 21), rounded up
      {64, 64, 1, 6, 6, 6 * 16384},                            // six faces
      {16, 16, 0, 6, 1, 4096},                                 // no levels counts as one
      {8, 2, 4, 6, 1, 4 * 4096},                               // edges stop at 1
  };
  for (const Texture& t : textures) {
    EXPECT_EQ(TextureDataSize(t.width, t.height, t.levels, t.format, t.faces), t.bytes)
        << t.width << "x" << t.height << " levels " << t.levels;
  }

  struct Surface {
    u32 width, height, format, multisample, tiles;
  };
  // A tile covers 80 x 16 samples of 4 bytes, so 1280 x 720 needs 16 x 45 = 720. Modes 1 and 2
  // double and quadruple that, and 8-byte samples double it, which is why 1 x 1 in format 37 takes
  // 2.
  const Surface surfaces[] = {
      {1280, 720, 6, 0, 720},   {1280, 720, 6, 1, 1440}, {1280, 720, 6, 2, 2880},
      {100, 10, 6, 0, 2},       // 160 x 16 samples
      {100, 10, 0x60, 0, 4},    // low bits 32: 8 bytes a sample
      {1, 1, 37, 0, 2},
  };
  constexpr u32 kSurface = 0x40200000, kParameters = 0x40200100;
  g.Write<u32>(kParameters, 0x30);
  g.Write<u32>(kParameters + 4, 0x50);
  for (const Surface& s : surfaces) {
    EXPECT_EQ(GfxCreateSurface(g, s.width, s.height, s.format, s.multisample, kParameters, kSurface, 0), s.tiles)
        << s.width << "x" << s.height << " format " << s.format << " mode " << s.multisample;
  }
  // Both parameter words land in the surface object. The loop reuses kSurface, so this reads the
  // object left by the last case.
  EXPECT_EQ(g.Read<u32>(kSurface + offsetof(gfx::SurfaceObject, edram_base)), 0x30u);
  EXPECT_EQ(g.Read<u32>(kSurface + offsetof(gfx::SurfaceObject, depth_base)), 0x50u);

  // Levels, the mip tail and the description of a 256 x 128 texture: its
  // tail starts at level 5 (edge 8).
  constexpr u32 kHeader = 0x40200200, kDescription = 0x40200300, kSize = 0x40200400;
  GfxCreateTextureHeader(g, 256, 128, 9, 0, 6, 0, 0, 0xFFFFFFFF, 0, kHeader, kSize, 0);
  EXPECT_EQ(g.Read<u32>(kSize), TextureDataSize(256, 128, 9, 6, 1));
  GfxGetTextureDesc(g, kHeader, 2, kDescription);
  EXPECT_EQ(g.Read<u32>(kDescription), 64u);
  EXPECT_EQ(g.Read<u32>(kDescription + 4), 32u);
  EXPECT_EQ(g.Read<u32>(kDescription + offsetof(gfx::TextureDescription, tail)), 5u);
  EXPECT_EQ(GfxGetLevelOffset(g, kHeader, 2, 3), 0x23000u);
  EXPECT_EQ(GfxGetMipTailOffset(g, 64, 64, 1, 2, 0, 0, 0), 128u * 16);

  constexpr u32 kMicrocode = 0x40200500, kInfo = 0x40200600;
  // The third word is an offset that the query turns into an address: 0x20 is answered as
  // kMicrocode + 0x20. The second and fourth come back as they stand, and the answer's first word
  // is 0, not a copy of the input's.
  const u32 microcode[] = {0x102A1100, 0x40, 0x20, 0x180};
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(kMicrocode + 4 * i, microcode[i]);
  GfxGetShaderSizes(g, kMicrocode, kInfo);
  for (const auto& [at, want] : {std::pair{0u, 0u}, {4u, 0x40u}, {8u, kMicrocode + 0x20}, {12u, 0x180u}}) {
    EXPECT_EQ(g.Read<u32>(kInfo + at), want) << at;
  }

  // The bound surfaces read back: colour targets 0-3 and the depth surface.
  constexpr u32 kList = 0x40200700;
  // Slot 0 is the depth surface and slots 1 to 4 the colour targets, so target i is compared with
  // bound[1 + i]. Target 1 reads back as 0 because its slot is empty.
  const u32 bound[] = {0x82447A48, 0x82447A18, 0, 0x40300000, 0x40300030};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(kList + 4 * i, bound[i]);
  g.Call(guest::console::routine::GfxSetSurfaces, kDevice, kList, 0u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(GfxGetRenderTarget(g, kDevice, i), bound[1 + i]) << i;
  EXPECT_EQ(GfxGetRenderTarget(g, kDevice, 4), 0u) << "past the four colour targets";
  EXPECT_EQ(GfxGetDepthSurface(g, kDevice), bound[0]);
}

TEST_F(GraphicsLibraryTest, RoutinesAtTheirAddressesLogTheirArguments) {
  g.Call(guest::console::routine::SetDepthWriteEnable, kDevice, 1u);
  g.Call(guest::console::routine::SetDepthFunction, kDevice, 6u);
  g.Call(guest::console::routine::GfxDrawIndexed, kDevice, 4u, 0u, 30u, 3u * 12);
  g.Call(guest::console::routine::StateAt822708E0, kDevice, 0x40300000u);
  g.Call(guest::console::routine::DeviceCallAt8227AE08, kDevice);
  // The last two routines are logged under their guest addresses, so 822708E0 is part of the
  // entry's name.
  EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{{"GfxSetDepthWriteEnable", {kDevice, 1}},
                                                            {"GfxSetDepthFunction", {kDevice, 6}},
                                                            {"GfxDrawIndexed", {kDevice, 4, 0, 30, 36}},
                                                            {"Gfx@822708E0", {kDevice, 0x40300000}},
                                                            {"Gfx@8227AE08", {kDevice}}}));
  const auto state = [&](gfx::RenderState s) {
    return g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, render_states) + 4 * static_cast<u32>(s));
  };
  EXPECT_EQ(state(gfx::RenderState::kDepthWriteEnable), 1u);
  EXPECT_EQ(state(gfx::RenderState::kDepthFunction), 6u);

  // Without a command ring nothing is written, but only what the library
  // cannot express is in the table, each with its reason: the state
  // routines known by address alone and the states no register holds. The
  // depth states and the draws are expressed (no ring: nothing to write).
  g.Call(guest::console::routine::GfxDrawIndexed, kDevice, 4u, 0u, 0u, 3u);
  GfxSetRenderState(g, kDevice, gfx::RenderState::kWrap1, 1);
  // Turning the state off counts like turning it on, so these two calls give GfxSetWrap1 its 2.
  GfxSetRenderState(g, kDevice, gfx::RenderState::kWrap1, 0);
  g.Call(guest::console::routine::GfxSetSurfaces, kDevice, 0u, 0u);
  g.Call(guest::console::routine::GfxPresent, kDevice);
  g.Call(guest::console::routine::GfxSwap, kDevice, 0x824479B0u, 0x82447994u);
  const auto table = gfx::CallsNotWritten();
  std::map<std::string, u64> counts;
  for (const auto& [name, call] : table) {
    counts[name] = call.count;
    EXPECT_FALSE(call.reason.empty()) << name;
  }
  // Comparing the whole map makes a name too many fail as well: the draws, depth states, surfaces,
  // present and swap must be absent. The table has to hold nothing from before this test.
  EXPECT_EQ(counts, (std::map<std::string, u64>{{"Gfx@822708E0", 1}, {"Gfx@8227AE08", 1}, {"GfxSetWrap1", 2}}));
}

}  // namespace
}  // namespace corvale::guest::console
