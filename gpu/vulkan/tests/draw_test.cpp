// Guest draws end to end on lavapipe with the validation layer: a PM4 stream
// loads shaders, points vertex fetch constant 0 at vertices in guest memory,
// sets the render target state and draws into a host render target; a copy
// draw then resolves the target into guest memory, where the test reads the
// pixels back.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/core/draw_registers.h"
#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/core/texture_layout.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_pipeline_cache.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"

namespace qel::gpu::vulkan {
namespace {

namespace reg = xenos::reg;
using gpu::testing::Pm4Builder;
using gpu::testing::UcodeText;

constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr uint32_t kRectangle = 0x1000;  // the resolve rectangle's vertices
constexpr uint32_t kTexture = 0x10000;   // page 0x10
constexpr uint32_t kStream = 0x20000;
constexpr uint32_t kIndices = 0x38000;
constexpr uint32_t kVertices = 0x40000, kVerticesEnd = 0x80000;
constexpr uint32_t kDestBase = 0x100000;
constexpr uint32_t kDepthTile = 1000;
constexpr uint32_t kTextureFetch1 = reg::SHADER_CONSTANT_FETCH_00_0 + 6;
constexpr uint32_t kBackground = 0x11223344;

// Position (x, y in pixels, z, 1) and a texture coordinate.
struct Vertex {
  float x, y, z = 0.0f, u = 0.0f, v = 0.0f;
};

uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }

std::vector<uint32_t> Ucode(const std::string& text, xenos::ShaderType type) {
  auto words = gpu::testing::AssembleUcode(text, type);
  EXPECT_TRUE(words.has_value()) << text;
  return words ? *words : std::vector<uint32_t>{};
}

// One vertex shader for every draw: vertex i is fetched through vertex
// fetch constant `constant` ("vf95" in the assembler is constant 0: it
// counts fetch constants down from 95), six floats a vertex: the position
// (x, y, z, w) and interpolator 0 (u, v, 0, 1).
std::vector<uint32_t> VertexShader(uint32_t constant = 0) {
  const std::string fetch = "vfetch_full r1, r0.x, vf" + std::to_string(95 - constant) +
                            ", DataFormat=FMT_32_32_32_32_FLOAT, Stride=6";
  return Ucode(UcodeText()
                   .Cf("      exec", {UcodeText::Line(fetch),
                                      UcodeText::Line("vfetch_mini r2.xy01, Offset=4, DataFormat=FMT_32_32_FLOAT")})
                   .Cf("      alloc position")
                   .Cf("      exec", {UcodeText::Line("max oPos, r1, r1")})
                   .Cf("      alloc interpolators")
                   .Cf("      exece", {UcodeText::Line("max o0, r2, r2")})
                   .Build(),
               xenos::ShaderType::kVertex);
}

// Colour 0 = pixel constant 0.
std::vector<uint32_t> ConstantPixelShader() {
  return Ucode(UcodeText().Cf("      exece", {UcodeText::Line("max oC0, c0, c0")}).Build(), xenos::ShaderType::kPixel);
}

// Colour 0 = pixel constant 0, which every pixel also exports as one
// k_32_32_32_32_FLOAT element at 0x50000 (the stream constant 1 that
// ExportStreamConstants writes; constant 2 is zero).
std::vector<uint32_t> ExportingPixelShader() {
  return Ucode(UcodeText()
                   .Cf("      alloc export = 1")
                   .Cf("      exec", {UcodeText::Line("mad eA, r0.xxxx, c2, c1"), UcodeText::Line("max eM0, c0, c0")})
                   .Cf("      exece", {UcodeText::Line("max oC0, c0, c0")})
                   .Build(),
               xenos::ShaderType::kPixel);
}

void ExportStreamConstants(Pm4Builder& pm4) {
  // Pixel shader constants start at 256.
  pm4.Type0(reg::SQ_PS_CONST, {256});
  pm4.Type0(reg::SHADER_CONSTANT_000_X + 257 * 4,
            {0x40000000u | (0x50000 / 4), 0x4B000000u, 0x4B000000u | (36u << 8), 0x4B000001u, 0, 0, 0, 0});
}

// Colour 0 = texture fetch constant 1 point-sampled at interpolator 0, once
// a fetch line in `fetches` (each a sampler of its own); the last wins.
std::vector<uint32_t> TexturedPixelShader(const std::vector<std::string>& fetches) {
  std::vector<std::string> lines;
  for (const std::string& fetch : fetches) lines.push_back(UcodeText::Line("tfetch2D r1, r0.xy, tf1, " + fetch));
  return Ucode(UcodeText().Cf("      exec", lines).Cf("      exece", {UcodeText::Line("max oC0, r1, r1")}).Build(),
               xenos::ShaderType::kPixel);
}

const std::string kPoint = "MagFilter=point, MinFilter=point, MipFilter=point";

// Whether the centre of pixel (x, y) lies inside the triangle; a centre on
// an edge makes the case ambiguous and fails the test.
bool Inside(const Vertex& a, const Vertex& b, const Vertex& c, uint32_t x, uint32_t y) {
  const double px = x + 0.5, py = y + 0.5;
  const auto edge = [&](const Vertex& p, const Vertex& q) {
    return (double(q.x) - p.x) * (py - p.y) - (double(q.y) - p.y) * (px - p.x);
  };
  const double e0 = edge(a, b), e1 = edge(b, c), e2 = edge(c, a);
  if (e0 == 0 || e1 == 0 || e2 == 0) {
    ADD_FAILURE() << "pixel " << x << ", " << y << " has its centre on an edge";
    return false;
  }
  return (e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0);
}

class FirstTriangleTest : public testing::CommandProcessorFixture {
 protected:
  void SetUp() override {
    CommandProcessorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    BeforeSetup();
    ASSERT_TRUE(driver_.async_shader_compilation.Set(async_));
    ASSERT_TRUE(driver_.readback_resolve.Set("full"));
    ASSERT_TRUE(processor_->SetupContext());
    ASSERT_EQ(processor_->render_target_cache()->GetPath(), RenderTargetPath::kHostRenderTargets);
    // The resolve rectangle (vertex fetch constant 0), the scissors and a
    // 640-wide surface with a k_8_8_8_8 colour target at tile 0.
    Write(reg::SHADER_CONSTANT_FETCH_00_0, kRectangle | 3);
    Write(reg::SHADER_CONSTANT_FETCH_00_0 + 1, 0x18 | 2);
    const float rectangle[6] = {0, 0, kWidth, 0, 0, kHeight};
    for (uint32_t i = 0; i < 6; ++i) Store32(kRectangle + 4 * i, F(rectangle[i]));
    Write(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (8191u << 16));
    Write(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
    Write(reg::PA_SU_VTX_CNTL, 1);
    Write(reg::RB_SURFACE_INFO, 640);
    Write(reg::RB_COLOR_INFO, 0);
    Write(reg::RB_DEPTH_INFO, kDepthTile);
    Write(reg::RB_COPY_DEST_PITCH, kWidth | (kHeight << 16));
    Write(reg::RB_COPY_DEST_BASE, kDestBase);
    // Colour and depth cleared over the whole area.
    Write(reg::RB_COLOR_CLEAR, kBackground);
    Write(reg::RB_COLOR_CLEAR_LO, kBackground);
    Write(reg::RB_DEPTH_CLEAR, 0x80000000);  // depth 0.5, stencil 0
    Write(reg::RB_COPY_CONTROL, 3u << 8);
    ASSERT_TRUE(processor_->IssueCopy());
  }
  virtual void BeforeSetup() {}

  void Write(uint32_t index, uint32_t value) { processor_->WriteRegister(index, value); }
  // Guest writes: the shared memory learns of them through the write watch.
  void Store32(uint32_t address, uint32_t value) {
    const uint32_t be = std::byteswap(value);
    std::memcpy(memory_.data() + address, &be, 4);
    watch_.SimulateWrite({address, 4});
  }

  // Stores the vertices big-endian in guest memory, each draw's at its own
  // address, and points vertex fetch constant `constant` at them (8-in-32
  // swap).
  void Vertices(Pm4Builder& pm4, const std::vector<Vertex>& vertices, uint32_t constant = 0) {
    constexpr uint32_t kWords = 6;
    if (next_vertices_ + kWords * 4 * vertices.size() > kVerticesEnd) next_vertices_ = kVertices;
    const uint32_t base = next_vertices_;
    for (size_t i = 0; i < vertices.size(); ++i) {
      const Vertex& v = vertices[i];
      const float words[kWords] = {v.x, v.y, v.z, 1.0f, v.u, v.v};
      for (uint32_t k = 0; k < kWords; ++k) Store32(base + uint32_t(4 * (kWords * i + k)), F(words[k]));
    }
    next_vertices_ += uint32_t(kWords * 4 * vertices.size());
    pm4.Type0(reg::SHADER_CONSTANT_FETCH_00_0 + 2 * constant,
              {base | 3, uint32_t(kWords * vertices.size()) << 2 | 2});
  }

  // Indices as the guest stores them: big-endian, swapped back by the
  // draw's endianness (8-in-16 or 8-in-32).
  void StoreIndices(const std::vector<uint32_t>& indices, bool index32) {
    for (size_t i = 0; i < indices.size(); ++i) {
      if (index32) {
        Store32(kIndices + uint32_t(4 * i), indices[i]);
      } else {
        const uint16_t be = std::byteswap(uint16_t(indices[i]));
        std::memcpy(memory_.data() + kIndices + 2 * i, &be, 2);
        watch_.SimulateWrite({uint32_t(kIndices + 2 * i), 2});
      }
    }
  }

  // The stream's state shared by every draw: shaders, the vertices,
  // positions in pixels (no viewport transform, clipping off), colour 0
  // fully written without blending.
  void BeginStream(Pm4Builder& pm4, const std::vector<uint32_t>& pixel_shader, const std::vector<Vertex>& vertices,
                   uint32_t depth_control = 0, uint32_t fetch_constant = 0) {
    const auto load = [&](uint32_t type, const std::vector<uint32_t>& words) {
      pm4.Word(Pm4Builder::Type3Header(xenos::pm4::IM_LOAD_IMMEDIATE, uint32_t(words.size()) + 2));
      pm4.Word(type).Word(uint32_t(words.size()));
      for (uint32_t word : words) pm4.Word(word);
    };
    const std::vector<uint32_t> vertex_shader = VertexShader(fetch_constant);
    ASSERT_FALSE(vertex_shader.empty());
    ASSERT_FALSE(pixel_shader.empty());
    load(0, vertex_shader);
    load(1, pixel_shader);
    Vertices(pm4, vertices, fetch_constant);
    pm4.Type0(reg::RB_MODECONTROL, {4})
        .Type0(reg::RB_COLOR_INFO, {0})
        .Type0(reg::RB_DEPTH_INFO, {kDepthTile})
        .Type0(reg::RB_COLOR_MASK, {0xF})
        .Type0(reg::RB_DEPTHCONTROL, {depth_control})
        .Type0(reg::RB_BLENDCONTROL0, {1 | (1u << 16)})
        .Type0(reg::PA_CL_VTE_CNTL, {0})
        .Type0(reg::PA_CL_CLIP_CNTL, {1u << 16})
        .Type0(reg::PA_SU_SC_MODE_CNTL, {0})
        .Type0(draw_reg::VGT_MAX_VTX_INDX, {0xFFFFFF, 0, 0});
  }
  static void Colour(Pm4Builder& pm4, uint32_t rgba) {
    const auto unorm = [&](uint32_t shift) { return F(float((rgba >> shift) & 0xFF) / 255.0f); };
    pm4.Type0(reg::SHADER_CONSTANT_000_X + 256 * 4, {unorm(0), unorm(8), unorm(16), unorm(24)});
  }
  static void DrawAuto(Pm4Builder& pm4, uint32_t primitive, uint32_t count) {
    pm4.Type3(xenos::pm4::DRAW_INDX_2, {primitive | (2u << 6) | (count << 16)});
  }
  static void DrawIndexed(Pm4Builder& pm4, uint32_t primitive, uint32_t count, bool index32) {
    pm4.Type3(xenos::pm4::DRAW_INDX_2, {primitive | (uint32_t(index32) << 11) | (count << 16), kIndices,
                                        count | ((index32 ? 2u : 1u) << 30)});
  }
  // Resolves colour 0 over the area into guest memory (k_8_8_8_8, no swap)
  // and runs the stream.
  void Run(Pm4Builder& pm4) {
    pm4.Type0(reg::SHADER_CONSTANT_FETCH_00_0, {kRectangle | 3, 0x18 | 2})
        .Type0(reg::RB_MODECONTROL, {6})
        .Type0(reg::RB_COPY_CONTROL, {0})
        .Type0(reg::RB_COPY_DEST_INFO, {6u << 7})
        .Type3(xenos::pm4::DRAW_INDX_2, {8 | (2u << 6) | (3u << 16)});
    std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 4);
    processor_->ExecutePacket(kStream, pm4.words());
  }

  // The resolved pixel as its bytes R, G, B, A in a little-endian word.
  uint32_t Pixel(uint32_t x, uint32_t y) {
    uint32_t value;
    std::memcpy(&value, memory_.data() + kDestBase + xenos::TiledOffset2D(x, y, kWidth, 2), 4);
    return value;
  }

  // Every pixel against `expected`; the first mismatch stops the check.
  template <typename Expected>
  void ExpectPixels(Expected expected) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        ASSERT_EQ(Pixel(x, y), expected(x, y)) << x << ", " << y;
      }
    }
  }

  bool async_ = false;
  uint32_t next_vertices_ = kVertices;
};

constexpr uint32_t kMagenta = 0xFFFF00FF;

// Triangles from vertices in guest memory, by auto indices and by 16- and
// 32-bit index buffers with primitive reset, and a triangle fan the host
// draws as a list: exactly the pixels whose centres lie inside carry the
// colour.
TEST_F(FirstTriangleTest, TrianglesCoverExactlyThePixelsInside) {
  if (!processor_) return;
  struct Case {
    const char* name;
    uint32_t primitive;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // empty: auto indices over the vertices
    bool index32;
    uint32_t reset;                           // the reset index, 0 for none
    std::vector<std::array<int, 3>> covered;  // the triangles drawn
  };
  // Two strips split by a reset index: without the reset, vertex 7 (the
  // top-right corner) would join them and fill the area between.
  const std::vector<Vertex> strips = {{0, 0}, {25, 0}, {0, 24}, {64, 32}, {39, 32}, {64, 8}, {0, 0}, {64, 0}};
  const std::vector<uint32_t> split = {0, 1, 2, 7, 3, 4, 5};
  const Case cases[] = {
      {"list", 4, {{0, 0}, {64, 0}, {0, 32}}, {}, false, 0, {{0, 1, 2}}},
      {"16-bit strips", 6, strips, split, false, 7, {{0, 1, 2}, {3, 4, 5}}},
      {"32-bit strips", 6, strips, split, true, 7, {{0, 1, 2}, {3, 4, 5}}},
      {"32-bit strips reset at 0xFFFF", 6, strips, {0, 1, 2, 0xFFFF, 3, 4, 5}, true, 0xFFFF, {{0, 1, 2}, {3, 4, 5}}},
      {"fan", 5, {{32.25f, 16.5f}, {3, 1}, {61, 2}, {59, 30}, {5, 29}}, {}, false, 0, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pm4Builder pm4(memory_.data(), kStream);
    BeginStream(pm4, ConstantPixelShader(), c.vertices);
    Colour(pm4, kMagenta);
    if (c.indices.empty()) {
      DrawAuto(pm4, c.primitive, uint32_t(c.vertices.size()));
    } else {
      StoreIndices(c.indices, c.index32);
      pm4.Type0(draw_reg::VGT_MULTI_PRIM_IB_RESET_INDX, {c.reset}).Type0(reg::PA_SU_SC_MODE_CNTL, {1u << 21});
      DrawIndexed(pm4, c.primitive, uint32_t(c.indices.size()), c.index32);
    }
    Run(pm4);
    ExpectPixels([&](uint32_t x, uint32_t y) {
      bool inside = false;
      for (const auto& t : c.covered) inside |= Inside(c.vertices[t[0]], c.vertices[t[1]], c.vertices[t[2]], x, y);
      return inside ? kMagenta : kBackground;
    });
    // The next case starts from the cleared area.
    Write(reg::RB_COPY_CONTROL, 1u << 8);
    ASSERT_TRUE(processor_->IssueCopy());
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// Whether the device is lavapipe of Mesa 22, whose uniform inlining
// crashes a draw whose vertex shader reads a vertex fetch constant other
// than 0. Its pass that finds the uniforms deciding a branch
// (lvp_find_inlinable_uniforms) files the offsets it finds under
// uniform_offsets[ubo * 32 + i] of a table laid out [32][4]: lavapipe's
// constant buffer 4 of the vertex stage (the fetch constants, set 1 binding
// 4) lands past the table, on the counts beside it, so the push-constant
// slot 0 counts as inlinable and the draw maps const_buffer[stage][0 - 1]
// (lvp_execute.c, update_inline_shader_state), an unsigned index 0xFFFFFFFF:
// the queue thread faults. The offset filed there is the fetch constant's
// first word's, 8 times its index: the branches over the four shared memory
// bindings (lavapipe's storage buffer range is 128 MiB) test the fetch
// address, that word plus the vertex index, and the pass files the word
// before it finds the index is not uniform, without undoing it. For
// constant 0 the offset is 0, which leaves the counts as they were: its
// draw runs (so do constants 1 and 95 when one binding, so no branch, is
// forced). The validation layer, which also checks the SPIR-V, is silent:
// the draw is valid.
bool HasMesa22UniformInlining(VulkanLogicalDevice& device) {
  if (device.driverID != VK_DRIVER_ID_MESA_LLVMPIPE) return false;
  auto driver = MakeStruct<VkPhysicalDeviceDriverProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES);
  auto properties = MakeStruct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
  properties.pNext = &driver;
  device.instance->functions().vkGetPhysicalDeviceProperties2(device.physical_device, &properties);
  return std::string_view(driver.driverInfo).starts_with("Mesa 22.");
}

// The vertices come through whichever vertex fetch constant the shader
// names, the first and the last of the 96 included (the title's streams
// count down from 95).
class VertexFetchConstantTest : public FirstTriangleTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(VertexFetchConstantTest, TriangleFetchedThroughTheConstant) {
  if (!processor_) return;
  if (GetParam() != 0 && HasMesa22UniformInlining(device())) {
    GTEST_SKIP() << "lavapipe of Mesa 22 crashes on a vertex fetch constant other than 0 (its uniform inlining "
                    "maps constant buffer -1)";
  }
  const std::vector<Vertex> vertices = {{0, 0}, {64, 0}, {0, 32}};
  Pm4Builder pm4(memory_.data(), kStream);
  BeginStream(pm4, ConstantPixelShader(), vertices, 0, GetParam());
  Colour(pm4, kMagenta);
  DrawAuto(pm4, 4, 3);
  Run(pm4);
  ExpectPixels([&](uint32_t x, uint32_t y) {
    return Inside(vertices[0], vertices[1], vertices[2], x, y) ? kMagenta : kBackground;
  });
  EXPECT_TRUE(log_.DebugMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(Constants, VertexFetchConstantTest, ::testing::Values(0u, 1u, 2u, 3u, 94u, 95u));

// A draw exporting memory may overwrite its own guest indices: they are
// copied into the scratch buffer first and the draw reads that copy.
TEST_F(FirstTriangleTest, MemoryExportDrawReadsItsIndicesFromTheScratchBuffer) {
  if (!processor_) return;
  const std::vector<Vertex> vertices = {{0, 0}, {25, 0}, {0, 24}, {64, 32}, {39, 32}, {64, 8}};
  StoreIndices({0, 1, 2, 0xFFFF, 3, 4, 5}, false);
  Pm4Builder pm4(memory_.data(), kStream);
  BeginStream(pm4, ExportingPixelShader(), vertices);
  Colour(pm4, kMagenta);
  ExportStreamConstants(pm4);
  pm4.Type0(draw_reg::VGT_MULTI_PRIM_IB_RESET_INDX, {0xFFFF}).Type0(reg::PA_SU_SC_MODE_CNTL, {1u << 21});
  DrawIndexed(pm4, 6, 7, false);
  processor_->ExecutePacket(kStream, pm4.words());
  ASSERT_NE(processor_->scratch_buffer(), VK_NULL_HANDLE);
  EXPECT_FALSE(processor_->IsScratchBufferUsed());
  bool copied = false, bound = false;
  for (const testing::Recorded& command : testing::Commands(processor_->command_list())) {
    if (command.type == RecordedCommandList::Command::kVkCopyBuffer &&
        testing::At<VkBuffer>(command.payload, 8) == processor_->scratch_buffer()) {
      const auto region = testing::At<VkBufferCopy>(command.payload, 24);
      copied = region.srcOffset == kIndices && region.dstOffset == 0 && region.size == 7 * 2;
    }
    if (command.type == RecordedCommandList::Command::kVkBindIndexBuffer) {
      bound = copied && testing::At<VkBuffer>(command.payload, 0) == processor_->scratch_buffer() &&
              testing::At<uint64_t>(command.payload, 8) == 0;
    }
  }
  EXPECT_TRUE(copied);
  EXPECT_TRUE(bound);
  Pm4Builder copy(memory_.data(), kStream);
  Run(copy);
  ExpectPixels([&](uint32_t x, uint32_t y) {
    const bool inside =
        Inside(vertices[0], vertices[1], vertices[2], x, y) || Inside(vertices[3], vertices[4], vertices[5], x, y);
    return inside ? kMagenta : kBackground;
  });
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// A line loop (drawn by the host as a strip with the first vertex again)
// through pixel centres: all four sides, the closing one included, are
// drawn, nothing away from them is. Pixels next to the corners depend on
// the line rasterization rule and are not checked.
TEST_F(FirstTriangleTest, LineLoopIsClosed) {
  if (!processor_) return;
  const std::vector<Vertex> corners = {{8.5f, 8.5f}, {40.5f, 8.5f}, {40.5f, 20.5f}, {8.5f, 20.5f}};
  Pm4Builder pm4(memory_.data(), kStream);
  BeginStream(pm4, ConstantPixelShader(), corners);
  Colour(pm4, kMagenta);
  DrawAuto(pm4, 12, 4);
  Run(pm4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const auto near = [](uint32_t value, uint32_t corner) { return value + 1 >= corner && value <= corner + 1; };
      const bool near_corner = (near(x, 8) || near(x, 40)) && (near(y, 8) || near(y, 20));
      if (near_corner) continue;
      const bool on_side = ((y == 8 || y == 20) && x >= 8 && x <= 40) || ((x == 8 || x == 40) && y >= 8 && y <= 20);
      ASSERT_EQ(Pixel(x, y), on_side ? kMagenta : kBackground) << x << ", " << y;
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// Against the depth target cleared to 0.5 with a less-than test: a triangle
// at 0.25 is drawn and writes its depth, one at 0.75 is not, and a later
// one at 0.375 over the whole area is drawn only where the first was not.
TEST_F(FirstTriangleTest, DepthTestAgainstTheClearedTarget) {
  if (!processor_) return;
  constexpr uint32_t kGreen = 0xFF00FF00;
  const std::vector<Vertex> vertices = {{0, 0, 0.25f},  {64, 0, 0.25f},  {0, 32, 0.25f},     // near
                                        {64, 32, 0.75f}, {1, 32, 0.75f}, {64, 1, 0.75f},     // behind the clear
                                        {0, 0, 0.375f}, {128, 0, 0.375f}, {0, 64, 0.375f}};  // everywhere
  Pm4Builder pm4(memory_.data(), kStream);
  BeginStream(pm4, ConstantPixelShader(), {vertices.begin(), vertices.begin() + 6}, 0x2 | 0x4 | (1u << 4));
  Colour(pm4, kMagenta);
  DrawAuto(pm4, 4, 6);
  Colour(pm4, kGreen);
  Vertices(pm4, {vertices.begin() + 6, vertices.end()});
  DrawAuto(pm4, 4, 3);
  Run(pm4);
  ExpectPixels([&](uint32_t x, uint32_t y) {
    return Inside(vertices[0], vertices[1], vertices[2], x, y) ? kMagenta : kGreen;
  });
  EXPECT_TRUE(log_.DebugMessages().empty());
}

class TexturedDrawTest : public FirstTriangleTest {
 protected:
  // A 16x16 tiled k_8_8_8_8 texture, texel (x, y) = (16x + 1, 16y + 2, 0x80,
  // 0xFF), and fetch constant 1 over it with `clamp` on every axis.
  void StoreTexture() {
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        const uint8_t texel[4] = {uint8_t(16 * x + 1), uint8_t(16 * y + 2), 0x80, 0xFF};
        std::memcpy(memory_.data() + kTexture + xenos::TiledOffset2D(x, y, 32, 2), texel, 4);
      }
    }
    watch_.SimulateWrite({kTexture, 32 * 32 * 4});
  }
  static void TextureFetch(Pm4Builder& pm4, uint32_t clamp) {
    pm4.Type0(kTextureFetch1, {2u | clamp * 0x49u << 10 | 1u << 22 | 1u << 31, 6u | (kTexture >> 12) << 12,
                               15u | 15u << 13, 0x688u << 1, 0, uint32_t(xenos::DataDimension::k2DOrStacked) << 9});
  }
  // The quad (16, 8)-(48, 24) as a strip, texture coordinates 0 to 1: two
  // pixels a texel across, one down, no pixel centre on a texel edge.
  static inline const std::vector<Vertex> kQuad = {
      {16, 8, 0, 0, 0}, {48, 8, 0, 1, 0}, {16, 24, 0, 0, 1}, {48, 24, 0, 1, 1}};
  static uint32_t Expected(uint32_t x, uint32_t y) {
    if (x < 16 || x >= 48 || y < 8 || y >= 24) return kBackground;
    const uint32_t tx = (x - 16) / 2, ty = y - 8;
    return (16 * tx + 1) | (16 * ty + 2) << 8 | 0x80u << 16 | 0xFFu << 24;
  }
};

// The quad samples the texture through the texture cache with the sampler
// the draw acquired.
TEST_F(TexturedDrawTest, QuadSamplesGuestMemoryThroughTheTextureCache) {
  if (!processor_) return;
  StoreTexture();
  Pm4Builder pm4(memory_.data(), kStream);
  BeginStream(pm4, TexturedPixelShader({kPoint}), kQuad);
  TextureFetch(pm4, 2);
  DrawAuto(pm4, 6, 4);
  Run(pm4);
  ExpectPixels(Expected);
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// Room for two texture samplers only.
class SamplerOverflowTest : public TexturedDrawTest {
 protected:
  void BeforeSetup() override { device().maxSamplerAllocationCount = 22; }
};

// Draws whose samplers are all in use by the open submission: the third
// sampler's draw ends the submission, waits for it and draws, with nothing
// reported; a draw that needs more samplers than there is room for fails at
// sampler acquisition.
TEST_F(SamplerOverflowTest, DrawWaitsForTheSubmissionHoldingTheSamplers) {
  if (!processor_) return;
  StoreTexture();
  const uint64_t submission = processor_->GetCurrentSubmission();
  std::vector<uint64_t> submissions;
  // Wrap, mirror and clamp: three samplers, one result.
  for (uint32_t clamp : {0u, 1u, 2u}) {
    Pm4Builder pm4(memory_.data(), kStream);
    BeginStream(pm4, TexturedPixelShader({kPoint}), kQuad);
    TextureFetch(pm4, clamp);
    DrawAuto(pm4, 6, 4);
    processor_->ExecutePacket(kStream, pm4.words());
    submissions.push_back(processor_->GetCurrentSubmission() - submission);
    ASSERT_TRUE(processor_->IsSubmissionOpen());
  }
  EXPECT_EQ(submissions, (std::vector<uint64_t>{0, 0, 1}));
  Pm4Builder copy(memory_.data(), kStream);
  Run(copy);
  ExpectPixels(Expected);
  EXPECT_TRUE(log_.DebugMessages().empty());

  qel::testing::LogCapture log;
  Pm4Builder pm4(memory_.data(), kStream);
  BeginStream(pm4, TexturedPixelShader({kPoint, "MagFilter=linear", "MinFilter=linear"}), kQuad);
  TextureFetch(pm4, 0);
  DrawAuto(pm4, 6, 4);
  processor_->ExecutePacket(kStream, pm4.words());
  EXPECT_EQ(log.Count(log::kError, {"Vulkan IssueDraw failed at sampler_acquisition"}), 1);
}

// Ends the open submission at a primary buffer end only once the pipeline
// cache has no creation pending: the draw got a placeholder and its real
// pipeline is still being made.
std::mutex g_gate_mutex;
std::condition_variable g_gate_changed;
bool g_gate_open = true;
std::thread::id g_gpu_thread;
PFN_vkCreateGraphicsPipelines g_create_pipelines = nullptr;
VKAPI_ATTR VkResult VKAPI_CALL GatedCreatePipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                     const VkGraphicsPipelineCreateInfo* infos,
                                                     const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
  if (std::this_thread::get_id() != g_gpu_thread) {
    std::unique_lock lock(g_gate_mutex);
    g_gate_changed.wait(lock, [] { return g_gate_open; });
  }
  return g_create_pipelines(device, cache, count, infos, allocator, pipelines);
}

class PrimaryBufferEndTest : public FirstTriangleTest {
 protected:
  void BeforeSetup() override {
    async_ = true;
    ASSERT_TRUE(driver_.vulkan_settings().pipeline_creation_threads.Set(1));
  }
  void TearDown() override {
    OpenGate();
    if (g_create_pipelines) device().functions.vkCreateGraphicsPipelines = g_create_pipelines;
    g_create_pipelines = nullptr;
    FirstTriangleTest::TearDown();
  }
  static void OpenGate() {
    {
      std::lock_guard lock(g_gate_mutex);
      g_gate_open = true;
    }
    g_gate_changed.notify_all();
  }
};

TEST_F(PrimaryBufferEndTest, WaitsForPipelineCreation) {
  if (!processor_) return;
  ASSERT_TRUE(driver_.vulkan_settings().submit_on_primary_buffer_end.Get());
  ASSERT_EQ(processor_->pipeline_cache()->GetWorkerThreadCount(), 1u);
  g_gpu_thread = std::this_thread::get_id();
  g_create_pipelines = device().functions.vkCreateGraphicsPipelines;
  device().functions.vkCreateGraphicsPipelines = GatedCreatePipelines;
  {
    std::lock_guard lock(g_gate_mutex);
    g_gate_open = false;
  }
  Pm4Builder pm4(memory_.data(), kStream);
  BeginStream(pm4, ConstantPixelShader(), {{0, 0}, {64, 0}, {0, 32}});
  Colour(pm4, kMagenta);
  DrawAuto(pm4, 4, 3);
  processor_->ExecutePacket(kStream, pm4.words());
  ASSERT_TRUE(processor_->IsSubmissionOpen());
  ASSERT_TRUE(processor_->pipeline_cache()->IsCreatingPipelines());
  processor_->OnPrimaryBufferEnd();
  EXPECT_TRUE(processor_->IsSubmissionOpen());

  OpenGate();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (processor_->pipeline_cache()->IsCreatingPipelines() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(processor_->pipeline_cache()->IsCreatingPipelines());
  processor_->OnPrimaryBufferEnd();
  EXPECT_FALSE(processor_->IsSubmissionOpen());
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// Failures injected into the device functions: a wrapped entry fails while
// its name is in g_failing; "lost" makes submissions and fence waits report
// a lost device.
DeviceFunctions g_real_functions;
std::vector<std::string> g_failing;
bool Failing(const char* name) { return std::find(g_failing.begin(), g_failing.end(), name) != g_failing.end(); }

void InstallFailingFunctions(DeviceFunctions& f) {
  f.vkQueueSubmit = [](VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence fence) {
    return Failing("lost") ? VK_ERROR_DEVICE_LOST : g_real_functions.vkQueueSubmit(q, n, s, fence);
  };
  f.vkWaitForFences = [](VkDevice d, uint32_t n, const VkFence* fences, VkBool32 all, uint64_t timeout) {
    return Failing("lost") ? VK_ERROR_DEVICE_LOST : g_real_functions.vkWaitForFences(d, n, fences, all, timeout);
  };
  f.vkCreateShaderModule = [](VkDevice d, const VkShaderModuleCreateInfo* i, const VkAllocationCallbacks* a,
                              VkShaderModule* o) {
    return Failing("vkCreateShaderModule") ? VK_ERROR_OUT_OF_HOST_MEMORY
                                           : g_real_functions.vkCreateShaderModule(d, i, a, o);
  };
  f.vkCreateRenderPass = [](VkDevice d, const VkRenderPassCreateInfo* i, const VkAllocationCallbacks* a,
                            VkRenderPass* o) {
    return Failing("vkCreateRenderPass") ? VK_ERROR_OUT_OF_HOST_MEMORY
                                         : g_real_functions.vkCreateRenderPass(d, i, a, o);
  };
  f.vkCreateGraphicsPipelines = [](VkDevice d, VkPipelineCache c, uint32_t n, const VkGraphicsPipelineCreateInfo* i,
                                   const VkAllocationCallbacks* a, VkPipeline* o) {
    return Failing("vkCreateGraphicsPipelines") ? VK_ERROR_OUT_OF_HOST_MEMORY
                                                : g_real_functions.vkCreateGraphicsPipelines(d, c, n, i, a, o);
  };
  f.vkCreateDescriptorPool = [](VkDevice d, const VkDescriptorPoolCreateInfo* i, const VkAllocationCallbacks* a,
                                VkDescriptorPool* o) {
    return Failing("vkCreateDescriptorPool") ? VK_ERROR_OUT_OF_HOST_MEMORY
                                             : g_real_functions.vkCreateDescriptorPool(d, i, a, o);
  };
  f.vkAllocateDescriptorSets = [](VkDevice d, const VkDescriptorSetAllocateInfo* i, VkDescriptorSet* o) {
    return Failing("vkAllocateDescriptorSets") ? VK_ERROR_OUT_OF_POOL_MEMORY
                                               : g_real_functions.vkAllocateDescriptorSets(d, i, o);
  };
}

// The command processor's own function table and the device's (which the
// caches call) both pass the injected failures.
class DrawFailureTest : public FirstTriangleTest {
 protected:
  void BeforeSetup() override {
    g_failing.clear();
    g_real_functions = device().functions;
    processor_->SetFunctionTableHook(InstallFailingFunctions);
  }
  void SetUp() override {
    FirstTriangleTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    InstallFailingFunctions(device().functions);
  }
  void TearDown() override {
    g_failing.clear();
    if (processor_) device().functions = g_real_functions;
    FirstTriangleTest::TearDown();
  }
};

// The draw's register fields in the report: a triangle list of 3 vertices
// with auto indices or from an index buffer.
const std::string kAutoFields =
    " (prim_type=4, index_count=3, source_select=2, major_mode=0, explicit_major=false, path_select=0, tess_mode=0, "
    "edram_mode=4)";
const std::string kIndexedFields =
    " (prim_type=4, index_count=3, source_select=0, major_mode=0, explicit_major=false, path_select=0, tess_mode=0, "
    "edram_mode=4)";

// Each stage of a draw reached by a failure injected there reports it once,
// with the draw's register fields; no other stage reports a failure.
TEST_F(DrawFailureTest, EachStageReportsItsFailureOnceWithTheRegisterFields) {
  if (!processor_) return;
  struct Case {
    std::string stage;
    std::vector<std::string> failing;
    const std::string& fields;
  };
  const Case cases[] = {
      {"begin_submission", {"lost"}, kAutoFields},
      {"primitive_processing", {}, kIndexedFields},
      {"shader_translation", {"vkCreateShaderModule"}, kAutoFields},
      {"render_target_update", {"vkCreateRenderPass"}, kAutoFields},
      {"configure_pipeline", {"vkCreateGraphicsPipelines"}, kAutoFields},
      {"update_bindings", {"vkCreateDescriptorPool", "vkAllocateDescriptorSets"}, kAutoFields},
      {"guest_dma_index_scratch_buffer", {}, kIndexedFields},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    // A fresh context for each case: the stages create what they need once.
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    const bool exporting = c.stage == "guest_dma_index_scratch_buffer";
    // With memory export, the guest indices are copied to the scratch
    // buffer, which the test holds.
    Pm4Builder pm4(memory_.data(), kStream);
    BeginStream(pm4, exporting ? ExportingPixelShader() : ConstantPixelShader(), {{0, 0}, {64, 0}, {0, 32}});
    Colour(pm4, kMagenta);
    if (c.stage == "primitive_processing") {
      // Indices past the end of guest memory.
      pm4.Type3(xenos::pm4::DRAW_INDX_2, {4 | (3u << 16), 0x1FFFFFFC, 3 | (1u << 30)});
    } else if (exporting) {
      StoreIndices({0, 1, 2}, false);
      ExportStreamConstants(pm4);
      DrawIndexed(pm4, 4, 3, false);
    } else {
      DrawAuto(pm4, 4, 3);
    }
    g_failing = c.failing;
    if (c.stage == "begin_submission") {
      EXPECT_FALSE(processor_->AwaitAllSubmissionsCompletion());
    }
    VulkanCommandProcessor::ScratchBufferAcquisition held;
    if (exporting) {
      held = processor_->AcquireScratchBuffer(16, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
      ASSERT_NE(held.buffer(), VkBuffer(VK_NULL_HANDLE));
    }
    qel::testing::LogCapture log;
    processor_->ExecutePacket(kStream, pm4.words());
    g_failing.clear();
    EXPECT_EQ(log.Count(log::kError, {"Vulkan IssueDraw failed at " + c.stage + c.fields}), 1);
    EXPECT_EQ(log.Count(log::kError, {"Vulkan IssueDraw failed"}), 1);
    held = {};
    log_.Clear();
  }
}

// Asynchronous creation with four workers, as the thread sanitizer sees it.
class AsyncDrawTest : public FirstTriangleTest {
 protected:
  void BeforeSetup() override {
    async_ = true;
    ASSERT_TRUE(driver_.vulkan_settings().pipeline_creation_threads.Set(4));
  }
  // Colour 0 = pixel constant `n`: each n gives another pipeline.
  static std::vector<uint32_t> PixelShader(uint32_t n) {
    const std::string c = "c" + std::to_string(n);
    return Ucode(UcodeText().Cf("      exece", {UcodeText::Line("max oC0, " + c + ", " + c)}).Build(),
                 xenos::ShaderType::kPixel);
  }
};

// Draws of eight new states, over and over in one submission, while the
// workers create their pipelines: the draws read the pipelines the workers
// publish. Once the submission ends every pipeline is real, and a draw of
// each state's triangle colours exactly the pixels inside it.
TEST_F(AsyncDrawTest, DrawsWhileWorkersCreatePipelines) {
  if (!processor_) return;
  ASSERT_EQ(processor_->pipeline_cache()->GetWorkerThreadCount(), 4u);
  constexpr uint32_t kStates = 8;
  const std::vector<Vertex> triangle = {{0, 0}, {64, 0}, {0, 32}};
  const auto draw = [&](uint32_t n, uint32_t rgba) {
    Pm4Builder pm4(memory_.data(), kStream);
    BeginStream(pm4, PixelShader(n), triangle);
    pm4.Type0(reg::SHADER_CONSTANT_000_X + (256 + n) * 4,
              {F(float(rgba & 0xFF) / 255.0f), F(float((rgba >> 8) & 0xFF) / 255.0f),
               F(float((rgba >> 16) & 0xFF) / 255.0f), F(float(rgba >> 24) / 255.0f)});
    DrawAuto(pm4, 4, 3);
    processor_->ExecutePacket(kStream, pm4.words());
  };
  constexpr uint32_t kRounds = 16;
  for (uint32_t round = 0; round < kRounds; ++round) {
    for (uint32_t n = 0; n < kStates; ++n) draw(n, kMagenta);
  }
  // Draws that met a placeholder (the first of each state, at least) were
  // skipped.
  uint32_t drawn = 0;
  for (const testing::Recorded& command : testing::Commands(processor_->command_list())) {
    drawn += command.type == RecordedCommandList::Command::kVkDraw;
  }
  EXPECT_LT(drawn, kRounds * kStates);
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  EXPECT_FALSE(processor_->pipeline_cache()->IsCreatingPipelines());
  for (uint32_t n = 0; n < kStates; ++n) {
    SCOPED_TRACE(n);
    const uint32_t colour = 0xFF000000u | (n * 0x20u + 0x10u) << 8 | 0x40u;
    draw(n, colour);
    Pm4Builder copy(memory_.data(), kStream);
    Run(copy);
    ExpectPixels([&](uint32_t x, uint32_t y) {
      return Inside(triangle[0], triangle[1], triangle[2], x, y) ? colour : kBackground;
    });
    Write(reg::RB_COPY_CONTROL, 1u << 8);
    ASSERT_TRUE(processor_->IssueCopy());
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

}  // namespace
}  // namespace qel::gpu::vulkan
