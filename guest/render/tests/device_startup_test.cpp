// The graphics device start-up over the graphics library stand-in: the
// device parameters, the textures and surfaces it makes, the render
// resources, and what a refused step leaves.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/console/graphics_library.h"
#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {
namespace {

namespace gfx = console::gfx;
using guest::testing::FakeFunction;

inline constexpr u32 kPhysicalAlloc = 0x820936B8;
inline constexpr u32 kHeapAlloc = 0x822DD288;
inline constexpr u32 kStartRenderResources = 0x82147300;
inline constexpr u32 kInstallCallback = 0x820B12E0;
inline constexpr u32 kDefaultStates = 0x820B1428;
inline constexpr u32 kCreateSurface = 0x82121578;
// A marker planted as the title's sample mode, which must turn up in the device parameters and in
// the surface headers.
inline constexpr u32 kSampleModeValue = 0x5A;

// The start-up runs against a graphics library that logs its calls, with the allocators and the
// later steps faked. Tests can refuse the n-th physical allocation, the hub's allocation, the
// device or the start-up chain, and then look at the log and the title's globals to see how far it
// came.
class DeviceStartupTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // The scene hub that the start-up chain makes: its two heaps already
    // made, the first allocating for it, and the hub's table of the title.
    hub_allocate = &env.AddFake("hub heap").Does([this](PPCContext& c, u8*) { c.r3.u64 = refuse_hub ? 0 : env.Alloc(c.r4.u32); });
    const u32 heap_table = env.Alloc(32);
    // The hub allocates through the fifth entry of the heap's function table, at byte 16, with the
    // size in r4.
    g.Write<u32>(heap_table + 16, hub_allocate->address());
    for (const u32 global : {guest::effects::title::kHubHeap, guest::effects::title::kSecondHubHeap}) {
      const u32 heap = env.Alloc(64);
      g.Write<u32>(heap, heap_table);
      g.Write<u32>(heap + 4, 1);
      g.Write<u32>(global, heap);
    }
    const u32 hub_slot = env.AddFake("hub slot").address();
    // All 16 entries lead to one harmless fake, so it does not matter which of them the hub calls.
    for (u32 i = 0; i < 16; ++i) env.PutTitle<u32>(guest::input::title::kHubVtable + 4 * i, hub_slot);
    // The hub's heap lookup and managers take locks of the kernel, which these tests do not run.
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(0);
    env.FakeAt(AddressOf(guest::core::routine::CreateManagers));
    physical = &env.FakeAt(kPhysicalAlloc).Does([this](PPCContext& c, u8*) {
      // n is the number of this allocation, counted from 0. The size is recorded before the
      // refusal is decided, so a refused call is counted too; an empty refuse_physical equals no
      // number and refuses nothing.
      const u32 n = static_cast<u32>(physical_sizes.size());
      physical_sizes.push_back(c.r3.u32);
      c.r3.u64 = refuse_physical == n ? 0 : env.Alloc(c.r3.u32, 0x1000);
    });
    env.FakeAt(kHeapAlloc).Does([this](PPCContext& c, u8*) { c.r3.u64 = env.Alloc(c.r3.u32); });
    callback = &env.FakeAt(kInstallCallback);
    states = &env.FakeAt(kDefaultStates);
    surfaces = &env.FakeAt(kCreateSurface).Does([this](PPCContext& c, u8*) {
      // The call is already recorded when this runs, so the first surface is 0x40700100 and the
      // second 0x40700200.
      c.r3.u64 = 0x40700000 + 0x100 * static_cast<u32>(surfaces->calls().size());
    });
    g.Write<u32>(guest::render::title::kSampleMode, kSampleModeValue);
    console::SetVideoMode({});
    gfx::ClearCallLog();
    // A static can be used by the hook without a capture; seen lets the test read it after the
    // call.
    static u64 seen_interval;
    seen = &seen_interval;
    SetHookSiteRoutine(HookSiteName::kPresentInterval, [](PPCContext&, u8*, u64* value) {
      // The hook first notes the interval that the title chose and then replaces it with 1, so the
      // test can check both values.
      seen_interval = *value;
      *value = 1;
    });
  }
  // The hook and the video mode are set through free functions and not through env, so they are
  // put back here to keep them from reaching other tests.
  void TearDown() override {
    SetHookSiteRoutine(HookSiteName::kPresentInterval, nullptr);
    console::SetVideoMode({});
  }
  // The matching calls are copied in the order they were made, so an index into the result tells
  // the first from the second.
  std::vector<gfx::GraphicsCall> Calls(const std::string& name) const {
    std::vector<gfx::GraphicsCall> out;
    for (const auto& call : gfx::CallLog()) {
      if (call.name == name) out.push_back(call);
    }
    return out;
  }
  FakeFunction* physical = nullptr;
  FakeFunction* hub_allocate = nullptr;
  bool refuse_hub = false;
  FakeFunction* callback = nullptr;
  FakeFunction* states = nullptr;
  FakeFunction* surfaces = nullptr;
  std::vector<u32> physical_sizes;
  std::optional<u32> refuse_physical;
  u64* seen = nullptr;
};

TEST_F(DeviceStartupTest, TheDeviceTexturesAndSurfacesAreMadeWithTheTitlesParameters) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::CreateGraphicsDevice)), 1u);
  EXPECT_EQ(*seen, 2u) << "no camera settings: the title chose 2";

  const auto create = Calls("GfxCreateDevice");
  ASSERT_EQ(create.size(), 1u);
  const std::vector<u32>& a = create[0].args;
  // The five arguments are followed by the 31 words of the parameter block, logged as part of the
  // same list.
  ASSERT_EQ(a.size(), 5u + 31u);
  EXPECT_EQ(std::vector<u32>(a.begin(), a.begin() + 5), (std::vector<u32>{0, 1, 0, 1, guest::core::title::kGraphicsDevice}));
  // Turns a byte offset in the parameter block into an index in the log: 0x50 is word 20, so it is
  // a[25].
  const auto field = [&](u32 offset) { return a[5 + offset / 4]; };
  // The ring addresses come from the fake allocator and are not known beforehand, so they are
  // taken from the log and checked for 0 further down.
  const u32 ring_a = field(0x50), ring_b = field(0x58);
  // Starting from zeros means that each word not set below must be 0 in the real block too.
  std::vector<u32> expected(31, 0);
  const auto put = [&](u32 offset, u32 value) { expected[offset / 4] = value; };
  put(0x00, 1280);
  put(0x04, 720);
  put(0x08, 0x18280186);
  put(0x10, kSampleModeValue);
  put(0x30, 60);
  put(0x34, 1);  // the hook's interval
  put(0x38, 1);
  put(0x3C, 1);
  put(0x40, 0x28280186);
  put(0x4C, 0x20000);
  put(0x50, ring_a);
  put(0x54, 0x400000);
  put(0x58, ring_b);
  put(0x5C, 8);
  EXPECT_EQ(std::vector<u32>(a.begin() + 5, a.end()), expected);
  EXPECT_NE(ring_a, 0u);
  EXPECT_NE(ring_b, 0u);
  ASSERT_GE(physical->calls().size(), 2u);
  EXPECT_EQ(physical->calls()[0].r[0], 0x20000u);
  // The third argument differs between the two ring allocations, which shows which one belongs to
  // which ring.
  EXPECT_EQ(physical->calls()[0].r[2], 0x404u);
  EXPECT_EQ(physical->calls()[1].r[2], 0x20000404u);

  const u32 device = g.Read<u32>(guest::core::title::kGraphicsDevice);
  EXPECT_NE(device, 0u);
  // Both front buffers, then the black and white 1x1 textures.
  const auto headers = Calls("GfxTextureHeader");
  ASSERT_EQ(headers.size(), 4u);
  for (u32 i = 0; i < 2; ++i) {
    // The two front buffers use headers that lie 52 bytes apart.
    EXPECT_EQ(headers[i].args, (std::vector<u32>{1280, 720, 1, 0, 0x28280106, 0, 0, 0xFFFFFFFF, 0,
                                                 0x824479B0 + 52 * i, 0, 0}));
    // Each header must point at the memory whose address the title keeps in its own global.
    EXPECT_EQ(g.Read<u32>(0x824479B0 + 52 * i + offsetof(gfx::TextureHeader, data)), g.Read<u32>(0x8244DF74 + 4 * i));
  }
  EXPECT_EQ(headers[2].args[9], 0x8244A724u);
  EXPECT_EQ(headers[3].args[9], 0x82447D3Cu);
  EXPECT_EQ(headers[2].args[4], 0x18280186u);
  EXPECT_EQ(Calls("GfxTextureHeaderB")[0].args,
            (std::vector<u32>{1, 1, 0, 0x18280186, 0, 0, 0xFFFFFFFF, 0x8244B7BC, 0, 0}));
  // The three small textures have 0x1000 bytes of memory each, filled with a single value; the
  // second one is all 255.
  const struct {
    u32 memory_global;
    u8 value;
  } textures[] = {{0x8244DF8C, 0}, {0x8244DF90, 255}, {0x8244DF94, 0}};
  for (const auto& t : textures) {
    const u32 memory = g.Read<u32>(t.memory_global);
    ASSERT_NE(memory, 0u);
    // ASSERT stops at the first wrong byte, where EXPECT could report up to 4096 of them.
    for (u32 i = 0; i < 0x1000; ++i) ASSERT_EQ(g.Read<u8>(memory + i), t.value) << std::hex << t.memory_global;
  }
  // Two front buffers and three small textures make five bindings.
  EXPECT_EQ(Calls("GfxBindTextureMemory").size(), 5u);

  const auto surface_headers = Calls("GfxSurfaceHeader");
  ASSERT_EQ(surface_headers.size(), 2u);
  EXPECT_EQ(surface_headers[0].args[0], 1280u);
  EXPECT_EQ(surface_headers[0].args[2], 0x18280186u);
  EXPECT_EQ(surface_headers[0].args[3], kSampleModeValue);
  EXPECT_EQ(surface_headers[0].args[5], 0x82447A18u);
  EXPECT_EQ(std::vector<u32>(surface_headers[0].args.begin() + 7, surface_headers[0].args.end()),
            (std::vector<u32>{0, 0, 0, 0}));
  EXPECT_EQ(surface_headers[1].args[2], 0x1A220197u);
  EXPECT_EQ(surface_headers[1].args[5], 0x82447A48u);
  // 1280 * 720 * 4 / 4096 is 900, so the depth surface starts at 900, right behind a colour
  // surface that starts at 0.
  EXPECT_EQ(surface_headers[1].args[7], 1280u * 720 * 4 / 4096) << "the colour surface's result leads the depth's";
  EXPECT_EQ((Calls("GfxSurfaceDone")), (std::vector<gfx::GraphicsCall>{{"GfxSurfaceDone", {0x82447A18}},
                                                                        {"GfxSurfaceDone", {0x82447A48}}}));

  EXPECT_EQ(callback->calls().size(), 1u);
  EXPECT_EQ(states->calls().size(), 1u);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGammaDirty), 1u);
  ASSERT_EQ(surfaces->calls().size(), 1u) << "no second scene surface without camera settings";
  const auto& main_surface = surfaces->calls()[0].r;
  // These are r3 to r8 of the call that creates the main scene surface.
  EXPECT_EQ(std::vector<u64>(main_surface.begin(), main_surface.begin() + 6), (std::vector<u64>{2, 1280, 720, 0, 1, 1}));
  EXPECT_EQ(g.Read<u32>(guest::core::title::kFrameRenderTextureA), 0x40700100u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kShutdownWord), 1u);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kFrontEndFlag), 1u);
  const u32 swap[7] = {0, 0, 1280, 720, 1280, 720, 1};
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(g.Read<u32>(guest::core::title::kSwapParameters + 4 * i), swap[i]) << i;
}

// The settings change the interval and add a surface, while the video mode differs from the frame
// size so that the test can tell which values follow the display.
TEST_F(DeviceStartupTest, CameraSettingsAskTheFastIntervalAndTheSecondSurface) {
  const u32 settings = env.Alloc(96);
  g.Write<u32>(settings + offsetof(CameraSettings, fast_interval), 1);
  g.Write<u8>(settings + offsetof(CameraSettings, second_surface), 1);
  g.Write<u32>(guest::core::title::kCameraSettings, settings);
  console::SetVideoMode({640, 480, false});
  // Adding to the value instead of replacing it keeps the title's own choice visible: the fast
  // interval is 1, and 1 + 40 = 41 must reach the device.
  SetHookSiteRoutine(HookSiteName::kPresentInterval, [](PPCContext&, u8*, u64* value) { *value = *value + 40; });
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::CreateGraphicsDevice)), 1u);
  EXPECT_EQ(Calls("GfxCreateDevice")[0].args[5 + 0x34 / 4], 41u) << "whatever the hook leaves";
  ASSERT_EQ(surfaces->calls().size(), 2u);
  const auto& second = surfaces->calls()[1].r;
  // The second surface has the frame's size like the first, but differs in its first and fifth
  // arguments.
  EXPECT_EQ(std::vector<u64>(second.begin(), second.begin() + 6), (std::vector<u64>{0, 1280, 720, 0, 4, 1}));
  EXPECT_EQ(g.Read<u32>(guest::core::title::kFrameRenderTextureB), 0x40700200u);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kFrontEndFlag), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kFrameWidth), 1280u) << "the frame size does not follow the display";
  // Words 4 and 5 of the swap parameters take the display's 640 x 480; with the default mode they
  // were 1280 x 720.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kSwapParameters + 16), 640u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kSwapParameters + 20), 480u);
}

// The counts in each case show the order of the start-up: both rings come before the device, then
// the front buffers, the small textures, the surfaces and finally the start-up chain. A failure
// stops the steps after it and undoes none of the calls already logged.
TEST_F(DeviceStartupTest, AFailedStepReturnsZeroAndLeavesTheRest) {
  enum class Fail { kDevice, kStartupChain, kRingA, kRingB, kFrontBuffer, kBlackTexture, kThirdTexture };
  struct Case {
    Fail fail;
    size_t creates, headers;  // device creations and texture headers that still ran
    bool surfaces_made;
  };
  // A texture's header is set up before its memory is allocated, so a refused first front buffer
  // still leaves one header and a refused black texture three. The third texture uses the other
  // header routine, which is why its case counts four.
  const Case cases[] = {
      {Fail::kDevice, 1, 0, false},       {Fail::kStartupChain, 1, 4, true}, {Fail::kRingA, 0, 0, false},
      {Fail::kRingB, 0, 0, false},        {Fail::kFrontBuffer, 1, 1, false}, {Fail::kBlackTexture, 1, 3, false},
      {Fail::kThirdTexture, 1, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fail));
    gfx::ClearCallLog();
    physical_sizes.clear();
    refuse_physical.reset();
    // A device left by an earlier case would hide the failure in the case where the library stores
    // none.
    g.Write<u32>(guest::core::title::kGraphicsDevice, 0);
    g.Write<u8>(guest::core::title::kGammaDirty, 0);
    g.Write<u32>(guest::core::title::kFrameRenderTextureA, 0);
    // A value that is neither 0 nor an address the allocator returns, so that a 0 found later was
    // written by this run.
    for (u32 at = 0x8244DF74; at <= 0x8244DF94; at += 4) g.Write<u32>(at, 0xCCCCCCCC);
    if (c.fail == Fail::kDevice) {  // the library stores no device
      // The fake still logs the call, so the case counts one creation, but it leaves the device
      // global at 0.
      env.FakeAt(AddressOf(guest::console::routine::GfxCreateDevice)).Does([](PPCContext&, u8*) { gfx::RecordCall("GfxCreateDevice", {}); });
    } else {
      // An earlier case may have replaced the routine, so the linked one is brought back before
      // this case runs.
      env.RestoreLinked(AddressOf(guest::console::routine::GfxCreateDevice));
    }
    if (c.fail == Fail::kStartupChain) {
      env.FakeAt(kStartRenderResources).Returns(0);
    } else {
      env.RestoreLinked(kStartRenderResources);
    }
    if (c.fail == Fail::kRingA) refuse_physical = 0;
    if (c.fail == Fail::kRingB) refuse_physical = 1;
    // Allocations 0 and 1 are the rings, 2 and 3 the front buffers, and 4 to 6 the three small
    // textures.
    if (c.fail == Fail::kFrontBuffer) refuse_physical = 2;
    if (c.fail == Fail::kBlackTexture) refuse_physical = 4;
    if (c.fail == Fail::kThirdTexture) refuse_physical = 6;
    // The fake keeps its calls from case to case, so the check compares with the count before this
    // run.
    const size_t callbacks_before = callback->calls().size();

    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::CreateGraphicsDevice)), 0u);
    EXPECT_EQ(Calls("GfxCreateDevice").size(), c.creates);
    EXPECT_EQ(Calls("GfxTextureHeader").size(), c.headers);
    EXPECT_EQ(Calls("GfxSurfaceHeader").size(), c.surfaces_made ? 2u : 0u);
    for (const auto& bind : Calls("GfxBindTextureMemory")) EXPECT_NE(bind.args[1], 0u) << "nothing bound at 0";
    EXPECT_EQ(callback->calls().size(), callbacks_before) << "the device callbacks are not installed";
    EXPECT_EQ(g.Read<u8>(guest::core::title::kGammaDirty), 0u);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kFrameRenderTextureA), 0u) << "no scene surface";
    if (refuse_physical && *refuse_physical >= 2) {
      // The refused block's global reads 0; the later ones were never reached.
      const u32 refused_global = *refuse_physical == 2 ? 0x8244DF74 : *refuse_physical == 4 ? 0x8244DF8C : 0x8244DF94;
      EXPECT_EQ(g.Read<u32>(refused_global), 0u);
    }
  }
}

TEST_F(DeviceStartupTest, TheStartupChainNeedsTheSystemObjectAndEveryCallback) {
  EXPECT_EQ(env.Call<u32>(kStartRenderResources), 1u) << "an empty callback list agrees";
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGammaDirty), 1u);
  // The successful call has set the byte, so it is cleared to show that the failing call does not
  // set it.
  g.Write<u8>(guest::core::title::kGammaDirty, 0);
  refuse_hub = true;
  EXPECT_EQ(env.Call<u32>(kStartRenderResources), 0u) << "no system object";
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGammaDirty), 0u);
}

// The top byte is alpha, followed by red, green and blue, but the row stores red first and alpha
// last. 0x01020304 gives 2, 3, 4, 1, each scaled by 1/255.
TEST_F(DeviceStartupTest, PackedColoursUnpackIntoTheColourRow) {
  env.PutTitle<float>(0x82001A40, 1.0f / 255);
  const u32 context = env.Alloc(sizeof(RenderContext));
  struct Case {
    u32 colour;
    float r, g, b, a;
  };
  // The expected lanes are the byte times this rounded factor, in the same way as the title's
  // constant is used; dividing the byte by 255 could differ in the last bit.
  const float s = 1.0f / 255;
  const Case cases[] = {{0xFFFFFFFF, 255 * s, 255 * s, 255 * s, 255 * s},
                        {0x80000000, 0, 0, 0, 128 * s},
                        {0x01020304, 2 * s, 3 * s, 4 * s, 1 * s}};
  for (const Case& c : cases) {
    env.Call(0x8209F610, context, c.colour);
    const float lanes[4] = {c.r, c.g, c.b, c.a};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(context + 19072 + 4 * i), lanes[i]) << std::hex << c.colour;
  }
}

// The query record goes to the volume test of the first live object found;
// without one the answer is 0 and nothing is tested.
TEST_F(DeviceStartupTest, AQueryOnTheFirstLiveObjectTestsItsVolumes) {
  // The finder must receive the first argument, 0x5000, and the object it returns becomes the
  // first argument of the volume test.
  auto& found = env.FakeAt(AddressOf(guest::input::routine::QueryFirstLiveObject)).Returns(0x7000);
  // The answer 0x101 has a bit above the low byte; the caller must see 1, so just the low byte may
  // count.
  auto& volumes = env.FakeAt(AddressOf(routine::TestPointAgainstVolumes)).Returns(0x101);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::ApplyQueryToFirstLiveObject), 0x5000u, 7u, 0x6000u), 1u) << "a byte";
  ASSERT_EQ(volumes.calls().size(), 1u);
  EXPECT_EQ(volumes.calls()[0].r[0], 0x7000u);
  EXPECT_EQ(volumes.calls()[0].r[1], 0x6000u);
  EXPECT_EQ(found.calls()[0].r[0], 0x5000u);
  // With no live object the result is 0, and the number of volume tests must stay at the one from
  // before.
  found.Returns(0);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::ApplyQueryToFirstLiveObject), 0x5000u, 7u, 0x6000u), 0u);
  EXPECT_EQ(volumes.calls().size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::render
