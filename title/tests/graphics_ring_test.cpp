// The graphics library's command ring as the GPU core reads it: clears,
// resolves and swaps that the title's calls write, decoded by the real
// command processor over a back end that records what reaches it.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu/core/command_processor.h"
#include "gpu/core/draw_state.h"
#include "gpu/core/registers.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "guest/console/graphics_library.h"
#include "guest/console/routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/app/driver_context.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/title_graphics.h"

namespace corvale::guest {
namespace {

namespace gfx = console::gfx;
namespace reg = qel::xenos::reg;
using namespace std::chrono_literals;
using qel::kernel::TitleGraphics;

// A resolve as the back end was asked for it.
struct Copy {
  u32 dest;  // physical, the destination's start
  u32 x;     // the source's left edge inside its 80-pixel EDRAM tile
  u32 width, height;
  bool clears_colour;
  bool clears_depth;
  u32 colour;  // as the surface holds it: red in the low byte
  u32 depth;  // 24-bit depth << 8 | stencil
  friend bool operator==(const Copy&, const Copy&) = default;
};
struct Swap {
  u32 frontbuffer, width, height;
  // Fetch constant 0 at the swap: the texture's base, size and format.
  u32 fetch_base, fetch_width, fetch_height, fetch_format;
  friend bool operator==(const Swap&, const Swap&) = default;
};

struct Recorded {
  std::mutex lock;
  std::vector<Copy> copies;
  std::vector<Swap> swaps;
  std::vector<u32> other_draws;  // primitive types of draws that are not copies
};

class RecordingProcessor final : public qel::gpu::CommandProcessor {
 public:
  RecordingProcessor(qel::gpu::XenosGraphicsDriverBase& driver, const qel::TitleInfo& title,
                     qel::IPhysicalMemory& memory, qel::IPhysicalWriteWatch& watch,
                     qel::IGuestInterrupts& interrupts, Recorded& recorded)
      : CommandProcessor(driver, title, memory, watch, interrupts), recorded_(recorded) {}
  ~RecordingProcessor() override = default;

  void IssueSwap(uint32_t frontbuffer, uint32_t width, uint32_t height) override {
    const u32 base = registers().Get(reg::SHADER_CONSTANT_FETCH_00_0 + 1);
    const u32 size = registers().Get(reg::SHADER_CONSTANT_FETCH_00_0 + 2);
    std::lock_guard lock(recorded_.lock);
    recorded_.swaps.push_back({frontbuffer, width, height, base & ~0xFFFu, (size & 0x1FFF) + 1,
                               ((size >> 13) & 0x1FFF) + 1, base & 0x3F});
  }
  qel::gpu::Shader* LoadShader(uint32_t, uint32_t, const uint32_t*, uint32_t) override { return nullptr; }
  bool IssueDraw(uint32_t primitive_type, uint32_t, const qel::gpu::IndexBufferInfo*, bool) override {
    if ((registers().Get(reg::RB_MODECONTROL) & 7) == 6) return IssueCopy();
    std::lock_guard lock(recorded_.lock);
    recorded_.other_draws.push_back(primitive_type);
    return true;
  }
  bool IssueCopy() override {
    qel::gpu::draw_state::ResolveRequest request;
    const bool valid = qel::gpu::draw_state::GetResolveInfo(GetXenosSettings(), registers(), memory(), 1, 1, false,
                                                            false, request);
    EXPECT_TRUE(valid) << "the resolve registers decode";
    if (!valid) return false;
    std::lock_guard lock(recorded_.lock);
    recorded_.copies.push_back({registers().Get(reg::RB_COPY_DEST_BASE), request.coordinates.x_offset_8px() * 8, request.coordinates.width_8px() * 8,
                                request.height_8px * 8, request.IsClearingColor(), request.IsClearingDepth(),
                                request.color_clear, request.depth_clear});
    return true;
  }

 private:
  Recorded& recorded_;
};

class RecordingDriver final : public qel::gpu::XenosGraphicsDriverBase {
 public:
  explicit RecordingDriver(Recorded& recorded) : recorded_(recorded) {}
  ~RecordingDriver() override { Shutdown(); }
  std::string_view GetName() const override { return "recording"; }
  qel::Expected<> SetSurface(const qel::NativeWindow&) override { return {}; }

 protected:
  void CreateProvider(bool) override {}
  std::unique_ptr<qel::gpu::CommandProcessor> CreateCommandProcessor() override {
    return std::make_unique<RecordingProcessor>(*this, GetTitleInfo(), *physical_memory(), *write_watch(),
                                                *guest_interrupts(), recorded_);
  }

 private:
  Recorded& recorded_;
};

constexpr u32 kWidth = 1280, kHeight = 720;
constexpr u32 kFrontBufferFormat = 0x28280106;

class GraphicsRingTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    auto kernel = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(kernel) << kernel.error().message;
    kernel_ = std::move(*kernel);
    ASSERT_TRUE(driver_.Initialize(context_));
    const u32 stack = env.Alloc(0x10000 + TitleGraphics::kThreadBlockSize, 0x1000);
    auto graphics = TitleGraphics::Create(env.memory(), &driver_, {qel::TitleInfo{0, kWidth, kHeight, 60.0f}, stack, 0x10000});
    ASSERT_TRUE(graphics) << graphics.error().message;
    graphics_ = std::move(*graphics);
    gfx::ClearCallLog();
  }
  void TearDown() override {
    graphics_.reset();
    driver_.Shutdown();
    kernel_.reset();
  }

  u32 Physical(u32 size) { return g.Call(console::routine::PhysicalAlloc, size, 0xFFFFFFFFu, 4096u, 0x404u); }

  // The device as the title creates it: a back buffer of kWidth x kHeight
  // and ring A of `ring_size` bytes.
  u32 CreateDevice(u32 ring_size) {
    const u32 parameters = env.Alloc(gfx::kDeviceParametersSize);
    g.Write<u32>(parameters, kWidth);
    g.Write<u32>(parameters + 4, kHeight);
    g.Write<u32>(parameters + 0x4C, ring_size);
    g.Write<u32>(parameters + 0x50, Physical(ring_size));
    const u32 out = env.Alloc(4);
    EXPECT_EQ(g.Call(console::routine::GfxCreateDevice, 0u, 1u, 0u, 1u, parameters, out), 0u);
    const u32 device = g.Read<u32>(out);
    // The frame's surfaces: depth, then colour 0.
    const u32 colour = env.Alloc(sizeof(gfx::SurfaceHeader)), depth = env.Alloc(sizeof(gfx::SurfaceHeader));
    for (u32 header : {colour, depth}) {
      g.Write<u32>(header + offsetof(gfx::SurfaceHeader, width), kWidth);
      g.Write<u32>(header + offsetof(gfx::SurfaceHeader, height), kHeight);
    }
    const u32 list = env.Alloc(20);
    g.Write<u32>(list, depth);
    g.Write<u32>(list + 4, colour);
    g.Call(console::routine::GfxSetSurfaces, device, list, 0u);
    return device;
  }
  // A front buffer texture of kWidth x kHeight.
  u32 FrontBuffer() {
    const u32 header = env.Alloc(gfx::kTextureHeaderSize);
    g.Write<u32>(header + offsetof(gfx::TextureHeader, kind), gfx::kTexture2DKind);
    g.Write<u32>(header + offsetof(gfx::TextureHeader, width), kWidth);
    g.Write<u32>(header + offsetof(gfx::TextureHeader, height), kHeight);
    g.Write<u32>(header + offsetof(gfx::TextureHeader, format), kFrontBufferFormat);
    g.Write<u32>(header + offsetof(gfx::TextureHeader, data), Physical(kWidth * kHeight * 4));
    return header;
  }
  // The clear depth in f1, the stencil value on the stack.
  void Resolve(u32 device, u32 texture, u32 clear_colour, float depth, u32 stencil) {
    env.ctx().f[1] = depth;
    g.Write<u32>(StackArgumentAddress(env.ctx().r1.u32, 8), stencil);
    g.Call(console::routine::GfxResolve, device, 0u, 0u, texture, 0u, 0u, 0u, clear_colour);
  }
  bool WaitForSwaps(size_t count) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      if (driver_.GetSwapCount() >= count) {
        driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
        return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  u32 TextureData(u32 texture) { return g.Read<u32>(texture + offsetof(gfx::TextureHeader, data)) & 0x1FFFFFFF; }

  qel::testing::ScopedSettingsRegistry registry_;
  qel::app::DriverContext context_{&qel::GetSettingsRegistry()};
  std::unique_ptr<qel::kernel::Kernel> kernel_;
  Recorded recorded_;
  RecordingDriver driver_{recorded_};
  std::unique_ptr<TitleGraphics> graphics_;
};

TEST_F(GraphicsRingTest, ClearsResolvesAndSwapsReachTheGpuInTheOrderTheTitleCalledThem) {
  const u32 device = CreateDevice(0x20000);
  const u32 front = FrontBuffer();
  const u32 scratch = g.Read<u32>(device + offsetof(gfx::DeviceRecord, clear_target)) & 0x1FFFFFFF;
  ASSERT_NE(scratch, 0u);

  // A whole colour clear, a depth and stencil clear of one rectangle, the
  // front-buffer resolve with its clear colour {0.2, 0.4, 0.6, 1.0} and
  // depth, a draw (not passed on), then the swap.
  console::GfxClear(g, device, 0, 0, 0x0F, 0xFF336699, 0.25f, 7, 0);
  const u32 rect = env.Alloc(16);
  for (u32 i = 0; const u32 v : {16u, 32u, 80u, 64u}) g.Write<u32>(rect + 4 * i++, v);
  console::GfxClear(g, device, 1, rect, 0x70, 0, 1.0f, 0x85, 0);
  const u32 colour = env.Alloc(16);
  for (u32 i = 0; const float v : {0.2f, 0.4f, 0.6f, 1.0f}) g.Write<u32>(colour + 4 * i++, std::bit_cast<u32>(v));
  Resolve(device, front, colour, 0.5f, 0x42);
  g.Call(console::routine::GfxDrawIndexed, device, 4u, 0u, 0u, 3u);
  g.Call(console::routine::GfxSwap, device, front, 0x82447994u);

  ASSERT_TRUE(WaitForSwaps(1));
  std::lock_guard lock(recorded_.lock);
  const std::vector<Copy> copies{
      {scratch, 0, kWidth, kHeight, true, false, 0xFF996633, 0x40000007},
      {scratch, 16, 64, 32, false, true, 0, 0xFFFFFF85},
      {TextureData(front), 0, kWidth, kHeight, true, true, 0xFF996633, 0x80000000 | 0x42},
  };
  EXPECT_EQ(recorded_.copies, copies);
  EXPECT_EQ(recorded_.swaps,
            (std::vector<Swap>{{TextureData(front), kWidth, kHeight, TextureData(front), kWidth, kHeight, 6}}));
  EXPECT_TRUE(recorded_.other_draws.empty()) << "draws are counted, not written";
  EXPECT_EQ(gfx::CallsNotWritten(), (std::map<std::string, u64>{{"GfxDrawIndexed", 1}}));
}

// A ring of 256 words holds a handful of submissions: the library waits for
// the GPU to read on, wraps around the end, and never splits the corners a
// copy reads; once the title's graphics are detached nothing waits.
TEST_F(GraphicsRingTest, ASmallRingCarriesEveryFrameAcrossItsEnd) {
  const u32 device = CreateDevice(0x400);
  const u32 fronts[] = {FrontBuffer(), FrontBuffer()};
  constexpr u32 kFrames = 300;
  for (u32 i = 0; i < kFrames; ++i) {
    Resolve(device, fronts[i % 2], 0, 0.0f, 0);
    g.Call(console::routine::GfxSwap, device, fronts[i % 2], 0u);
  }
  ASSERT_TRUE(WaitForSwaps(kFrames));
  {
    std::lock_guard lock(recorded_.lock);
    ASSERT_EQ(recorded_.copies.size(), kFrames);
    ASSERT_EQ(recorded_.swaps.size(), kFrames);
    for (u32 i = 0; i < kFrames; ++i) {
      const Copy want{TextureData(fronts[i % 2]), 0, kWidth, kHeight, false, false, 0, 0};
      ASSERT_EQ(recorded_.copies[i], want) << i;
      const u32 data = TextureData(fronts[i % 2]);
      ASSERT_EQ(recorded_.swaps[i], (Swap{data, kWidth, kHeight, data, kWidth, kHeight, 6})) << i;
    }
  }

  // More swaps than the ring holds: none is written, so none waits for room.
  graphics_->Detach();
  const u32 write_index = g.Read<u32>(device + offsetof(gfx::DeviceRecord, write_index));
  for (u32 i = 0; i < 100; ++i) g.Call(console::routine::GfxSwap, device, fronts[0], 0u);
  EXPECT_EQ(g.Read<u32>(device + offsetof(gfx::DeviceRecord, write_index)), write_index)
      << "nothing is written for a detached GPU";
  EXPECT_EQ(driver_.GetSwapCount(), kFrames);
}

}  // namespace
}  // namespace corvale::guest
