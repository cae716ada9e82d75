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
#include "gpu/core/draw_decisions.h"
#include "gpu/core/draw_registers.h"
#include "gpu/core/draw_state.h"
#include "gpu/core/registers.h"
#include "gpu/core/texture_layout.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "guest/console/graphics_library.h"
#include "guest/console/routines.h"
#include "guest/console/texture_library.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/app/driver_context.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/title_graphics.h"
#include "title/tests/library_frames.h"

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

// A draw as the command processor decoded it, with the state it read.
struct Draw {
  u32 primitive, count;
  bool indexed;
  u32 index_base, index_format, index_endian;
  u32 index_offset;
  u32 vertex_address, vertex_size;  // vertex fetch constant 95
  u32 texture_page, texture_width, texture_height, texture_filters, texture_lod_bias;  // texture fetch constant 0
  std::vector<u32> constants;  // vertex registers c4-c5, pixel register c0
  u32 depth_control, mode_control, blend, colour_mask;
  std::vector<float> viewport;  // scales and offsets x, y, z
  u32 scissor_tl, scissor_br;
  friend bool operator==(const Draw&, const Draw&) = default;
};
void PrintTo(const Draw& d, std::ostream* out) {
  *out << std::hex << "prim " << d.primitive << " count " << d.count << " indexed " << d.indexed << " base "
       << d.index_base << " fmt " << d.index_format << " endian " << d.index_endian << " offset " << d.index_offset
       << " vb " << d.vertex_address << "+" << d.vertex_size << " tex " << d.texture_page << " " << d.texture_width
       << "x" << d.texture_height << " filters " << d.texture_filters << " lod " << d.texture_lod_bias << " depth " << d.depth_control << " mode "
       << d.mode_control << " blend " << d.blend << " mask " << d.colour_mask << " scissor " << d.scissor_tl << " "
       << d.scissor_br << std::dec << " viewport";
  for (float v : d.viewport) *out << " " << v;
}
struct ShaderLoad {
  u32 type;
  std::vector<u32> words;  // as the title handed them over (big-endian words read as values)
  friend bool operator==(const ShaderLoad&, const ShaderLoad&) = default;
};

struct Recorded {
  std::mutex lock;
  std::vector<Copy> copies;
  std::vector<Swap> swaps;
  std::vector<Draw> draws;  // draws that are not copies
  std::vector<ShaderLoad> shaders;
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
  qel::gpu::Shader* LoadShader(uint32_t type, uint32_t, const uint32_t* words, uint32_t count) override {
    ShaderLoad load{type, {}};
    for (u32 i = 0; i < count; ++i) load.words.push_back(std::byteswap(words[i]));
    std::lock_guard lock(recorded_.lock);
    recorded_.shaders.push_back(std::move(load));
    return nullptr;
  }
  bool IssueDraw(uint32_t primitive_type, uint32_t index_count, const qel::gpu::IndexBufferInfo* indices,
                 bool) override {
    if ((registers().Get(reg::RB_MODECONTROL) & 7) == 6) return IssueCopy();
    namespace draw_reg = qel::gpu::draw_reg;
    const auto& r = registers();
    Draw d{};
    d.primitive = primitive_type;
    d.count = index_count;
    d.indexed = indices != nullptr;
    if (indices != nullptr) {
      d.index_base = indices->guest_base;
      d.index_format = indices->format;
      d.index_endian = indices->endianness;
    }
    d.index_offset = r.Get(draw_reg::VGT_INDX_OFFSET);
    if (!qel::gpu::draw_state::GetVertexBufferRange(r, 95, false, d.vertex_address, d.vertex_size)) {
      d.vertex_address = d.vertex_size = 0xFFFFFFFF;
    }
    qel::xenos::TextureFetchConstant fetch;
    for (u32 i = 0; i < 6; ++i) fetch.words[i] = r.Get(reg::SHADER_CONSTANT_FETCH_00_0 + i);
    u32 width_minus_1 = 0, height_minus_1 = 0;
    qel::xenos::GetFetchConstantSizeAndMips(fetch, &width_minus_1, &height_minus_1, nullptr, &d.texture_page, nullptr,
                                            nullptr, nullptr);
    d.texture_width = width_minus_1 + 1;
    d.texture_height = height_minus_1 + 1;
    d.texture_filters = (fetch.words[3] >> 19) & 0x1FFF;
    d.texture_lod_bias = (fetch.words[4] >> 12) & 0x3FF;
    for (u32 i = 0; i < 8; ++i) d.constants.push_back(r.Get(reg::SHADER_CONSTANT_000_X + 16 + i));
    for (u32 i = 0; i < 4; ++i) d.constants.push_back(r.Get(reg::SHADER_CONSTANT_000_X + 256 * 4 + i));
    d.depth_control = r.Get(reg::RB_DEPTHCONTROL);
    d.mode_control = r.Get(reg::PA_SU_SC_MODE_CNTL);
    d.blend = r.Get(reg::RB_BLENDCONTROL0);
    d.colour_mask = r.Get(reg::RB_COLOR_MASK);
    if ((r.Get(reg::PA_CL_VTE_CNTL) & 0x3F) == 0x3F) {
      for (u32 i = 0; i < 6; ++i) d.viewport.push_back(draw_reg::GetFloat(r, draw_reg::PA_CL_VPORT_XSCALE + i));
    }
    d.scissor_tl = r.Get(reg::PA_SC_WINDOW_SCISSOR_TL);
    d.scissor_br = r.Get(reg::PA_SC_WINDOW_SCISSOR_BR);
    std::lock_guard lock(recorded_.lock);
    recorded_.draws.push_back(std::move(d));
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
  bool DrawsWithoutProvider() const override { return true; }
  std::unique_ptr<qel::gpu::CommandProcessor> CreateCommandProcessor() override {
    return std::make_unique<RecordingProcessor>(*this, GetTitleInfo(), *physical_memory(), *write_watch(),
                                                *guest_interrupts(), recorded_);
  }

 private:
  Recorded& recorded_;
};

using library_frames::kHeight;
using library_frames::kWidth;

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

  u32 CreateDevice(u32 ring_size) {
    const u32 device = library_frames::CreateLibraryDevice(env, ring_size);
    EXPECT_NE(device, 0u);
    return device;
  }
  u32 FrontBuffer() { return library_frames::FrontBufferTexture(env); }
  // The clear depth in f1, the stencil value on the stack.
  void Resolve(u32 device, u32 texture, u32 clear_colour, float depth, u32 stencil) {
    env.ctx().f[1] = depth;
    g.Write<u32>(StackArgumentAddress(env.ctx().r1.u32, 8), stencil);
    g.Call(console::routine::GfxResolve, device, 0u, 0u, texture, 0u, 0u, 0u, clear_colour);
  }
  // Until the driver has seen `count` swaps and its thread has finished what
  // came with them. No deadline of its own: ctest's time limit ends a swap
  // that never comes.
  bool WaitForSwaps(size_t count) {
    while (driver_.GetSwapCount() < count) std::this_thread::sleep_for(1ms);
    driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
    return true;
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
  EXPECT_TRUE(recorded_.draws.empty()) << "a draw without a vertex shader is not written";
  const auto table = gfx::CallsNotWritten();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.begin()->first, "GfxDrawIndexed");
  EXPECT_EQ(table.begin()->second, (gfx::CallNotWritten{1, "no vertex shader with its microcode is set"}));
}

// What a draw is drawn with reaches the GPU as its registers, constants and
// shaders, decoded by the command processor and the GPU core's readers:
// state, viewport and scissor, shader constants, the texture's and the
// stream's fetch constants over the memory the title gave them, the shaders'
// microcode (loaded once), and the draw packets' primitive, index format and
// count.
TEST_F(GraphicsRingTest, ADrawReachesTheGpuWithItsStateShadersConstantsAndFetchConstants) {
  const u32 device = CreateDevice(0x20000);
  const u32 front = FrontBuffer();
  using enum gfx::RenderState;
  for (const auto& [state, value] : {std::pair{kDepthEnable, 1u}, {kDepthWriteEnable, 1u}, {kDepthFunction, 3u},
                                     {kCullMode, 2u}, {kBlendEnable, 1u}, {kBlendSource, 6u},
                                     {kBlendDestination, 7u}, {kBlendOperation, 0u}, {kColorWriteEnable, 15u},
                                     {kScissorEnable, 1u}}) {
    console::GfxSetRenderState(g, device, state, value);
  }
  const u32 viewport = env.Alloc(24), scissor = env.Alloc(16);
  for (u32 i = 0; const u32 v : {0u, 0u, 640u, 360u, std::bit_cast<u32>(0.0f), std::bit_cast<u32>(1.0f)}) {
    g.Write<u32>(viewport + 4 * i++, v);
  }
  for (u32 i = 0; const u32 v : {8u, 16u, 600u, 300u}) g.Write<u32>(scissor + 4 * i++, v);
  console::GfxSetViewport(g, device, viewport);
  console::GfxSetScissorRect(g, device, scissor);

  // Vertex registers c4-c5 and pixel register c0.
  const u32 constants = env.Alloc(48);
  for (u32 i = 0; i < 12; ++i) g.Write<u32>(constants + 4 * i, std::bit_cast<u32>(0.5f * static_cast<float>(i + 1)));
  console::GfxSetVertexShaderConstants(g, device, 4, constants, 2, 0);
  console::GfxSetPixelShaderConstants(g, device, 0, constants + 32, 1, 0);

  // The shaders as the title's loader makes them: the sizes, the object,
  // then its code.
  const auto shader = [&](bool pixel, std::vector<u32> words) {
    const u32 code = env.Alloc(4 * static_cast<u32>(words.size()), 32), info = env.Alloc(16), object = env.Alloc(16);
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(code + 4 * i, words[i]);
    g.Write<u32>(info + 12, 4 * static_cast<u32>(words.size()));
    (pixel ? console::GfxCreatePixelShader : console::GfxCreateVertexShader)(g, object, 16, info);
    (pixel ? console::GfxSetPixelShaderCode : console::GfxSetVertexShaderCode)(g, object, code);
    return object;
  };
  const std::vector<u32> vertex_code{0x00011002, 0x00001200, 0xC2000000, 0x00001005, 0x00001200, 0xC4000000};
  const std::vector<u32> pixel_code{0x00000000, 0x00000000, 0xC8000000, 0x00100001, 0x12345678, 0x9ABCDEF0};
  console::GfxSetVertexShader(g, device, shader(false, vertex_code));
  console::GfxSetPixelShader(g, device, shader(true, pixel_code));

  // A 64 x 32 texture in slot 0 with linear magnification and a bias of -0.5
  // (-16 steps of 1/32).
  const u32 texture = env.Alloc(gfx::kTextureHeaderSize);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, kind), gfx::kTexture2DKind);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, width), 64);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, height), 32);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, levels), 1);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, format), 0x186);
  const u32 texels = Physical(64 * 32 * 4);
  console::GfxAttachTextureData(g, texture, texels);
  console::GfxSetTexture(g, device, 0, texture, u64{1} << 31);
  console::GfxSetSamplerState(g, device, gfx::SamplerState::kMagFilter, 0, 1);
  console::GfxSetSamplerState(g, device, gfx::SamplerState::kLodBias, 0, std::bit_cast<u32>(-0.5f));

  // Stream 0 from byte 12 of a 96-byte vertex buffer; 16-bit indices.
  const u32 vertices = env.Alloc(gfx::kBufferHeaderSize), indices = env.Alloc(gfx::kBufferHeaderSize);
  const u32 vertex_data = Physical(96), index_data = Physical(12);
  console::GfxInitVertexBuffer(g, 96, 0, 0, 0, vertices);
  console::GfxAttachTextureData(g, vertices, vertex_data);
  console::GfxInitIndexBuffer(g, 12, 0, 1, 0, 0, indices);
  console::GfxAttachTextureData(g, indices, index_data);
  console::GfxSetStreamSource(g, device, 0, vertices, 12, 12, 1);
  console::GfxSetIndices(g, device, indices);

  g.Call(console::routine::GfxDrawIndexed, device, 4u, 0u, 2u, 3u);
  EXPECT_EQ(g.Read<u64>(device + offsetof(gfx::DeviceRecord, fetch_dirty_mask)) & 0xFFFFFFFF, 0u)
      << "the fetch constants written are no longer dirty";
  console::GfxDrawVertices(g, device, 6, 0, 4);
  g.Call(console::routine::GfxSwap, device, front, 0u);
  ASSERT_TRUE(WaitForSwaps(1));

  {
    std::lock_guard lock(recorded_.lock);
    EXPECT_EQ(recorded_.shaders, (std::vector<ShaderLoad>{{0, vertex_code}, {1, pixel_code}})) << "loaded once";
    const auto f = [](float v) { return std::bit_cast<u32>(v); };
    Draw indexed{4, 3, true, (index_data & 0x1FFFFFFF) + 4, qel::gpu::IndexBufferInfo::k16Bit, 1, 0,
                 (vertex_data & 0x1FFFFFFF) + 12, 84, (texels & 0x1FFFFFFF) >> 12, 64, 32, 1, 0x3F0,
                 {f(0.5f), f(1.0f), f(1.5f), f(2.0f), f(2.5f), f(3.0f), f(3.5f), f(4.0f),
                  f(4.5f), f(5.0f), f(5.5f), f(6.0f)},
                 0x36, 2, (6u | 7u << 8) * 0x10001, 0xF, {320.0f, 320.0f, -180.0f, 180.0f, 1.0f, 0.0f},
                 0x80000000u | 8 | 16u << 16, 600 | 300u << 16};
    Draw strip = indexed;
    strip.primitive = 6;
    strip.count = 4;
    strip.indexed = false;
    strip.index_base = strip.index_format = strip.index_endian = 0;
    EXPECT_EQ(recorded_.draws, (std::vector<Draw>{indexed, strip}));
  }
  EXPECT_TRUE(gfx::CallsNotWritten().empty());

  // A draw whose packets are dropped (the GPU is gone) leaves its fetch
  // constants dirty and its new shader unloaded, for the next draw to write.
  graphics_->Detach();
  const u32 loaded = g.Read<u32>(device + offsetof(gfx::DeviceRecord, loaded_vertex_shader));
  console::GfxSetTexture(g, device, 0, texture, u64{1} << 31);
  console::GfxSetVertexShader(g, device, shader(false, vertex_code));
  console::GfxDrawVertices(g, device, 6, 0, 4);
  EXPECT_EQ(g.Read<u64>(device + offsetof(gfx::DeviceRecord, fetch_dirty_mask)), u64{1} << 31);
  EXPECT_EQ(g.Read<u32>(device + offsetof(gfx::DeviceRecord, loaded_vertex_shader)), loaded);
}

// The gamma ramp's 256 entries of 16-bit red, green and blue become the
// display's colour table, 10 bits a component.
TEST_F(GraphicsRingTest, TheGammaRampBecomesTheDisplaysColourTable) {
  const u32 device = CreateDevice(0x20000);
  const u32 ramp = env.Alloc(gfx::kGammaRampSize);
  for (u32 i = 0; i < 256; ++i) {
    g.Write<u16>(ramp + 2 * i, static_cast<u16>(i * 257));              // red: identity
    g.Write<u16>(ramp + 512 + 2 * i, static_cast<u16>(0xFFFF - i * 257));  // green: inverted
    g.Write<u16>(ramp + 1024 + 2 * i, static_cast<u16>(i < 128 ? 0 : 0xFFFF));  // blue: a step
  }
  console::GfxSetGammaRamp(g, device, 0, ramp);
  g.Call(console::routine::GfxSwap, device, FrontBuffer(), 0u);
  ASSERT_TRUE(WaitForSwaps(1));
  const auto& table = driver_.GetCommandProcessor()->GetGammaRamp256EntryTable();
  for (u32 i : {0u, 1u, 127u, 128u, 200u, 255u}) {
    const u32 red = (i * 257) >> 6, green = (0xFFFF - i * 257) >> 6, blue = i < 128 ? 0 : 0x3FF;
    EXPECT_EQ(table[i], red << 20 | green << 10 | blue) << i;
  }
  EXPECT_TRUE(gfx::CallsNotWritten().empty());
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
