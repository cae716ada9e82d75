// Guest draws issued by PM4 packets on lavapipe: which draws reach the
// pipeline and the recorded draw call, and which end early.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "gpu/core/draw_registers.h"
#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/texture_layout.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/triangle_stream.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using testing::Records;
using Kind = RecordedCommandList::Kind;
namespace reg = xenos::reg;

class D3D12DrawIssueTest : public D3D12CommandProcessorTest {
 protected:
  static constexpr uint32_t kStream = 0x10000;
  void SetUp() override {
    D3D12CommandProcessorTest::SetUp();
    // Bindful: lavapipe faults executing any draw of the bindless layout
    // under vkd3d 1.2 while its sampler table is bound, whatever the
    // table's size or contents.
    ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
    ASSERT_TRUE(SetupContextPastFirstSubmission());
    auto words =
        gpu::testing::AssembleUcodeBigEndian(gpu::testing::PixelUcode("max oPos, r0, r0"), xenos::ShaderType::kVertex);
    ASSERT_TRUE(words.has_value());
    Run([&](gpu::testing::Pm4Builder& pm4) {
      pm4.Word(gpu::testing::Pm4Builder::Type3Header(xenos::pm4::IM_LOAD_IMMEDIATE, uint32_t(words->size()) + 2));
      pm4.Word(0).Word(uint32_t(words->size()));
      for (uint32_t word : *words) pm4.Word(word);
    });
    ASSERT_NE(processor_->GetActiveVertexShader(), nullptr);
  }
  template <typename Build>
  void Run(Build build) {
    gpu::testing::Pm4Builder pm4(memory_.data(), kStream);
    build(pm4);
    processor_->ExecutePacket(kStream, pm4.words());
  }
  // An auto-indexed triangle of three vertices.
  void DrawTriangle() {
    Run([](gpu::testing::Pm4Builder& pm4) { pm4.Type3(xenos::pm4::DRAW_INDX_2, {0x00030084}); });
  }
  size_t DrawCalls() {
    size_t count = 0;
    for (const auto& record : Records(processor_->GetDeferredCommandList())) {
      count += record.kind == Kind::kDrawInstanced || record.kind == Kind::kDrawIndexedInstanced;
    }
    return count;
  }
  void Set(uint32_t index, uint32_t value) { processor_->WriteRegister(index, value); }
  // Loads a vertex shader that exports c0 as one k_32_32_32_32_FLOAT (38)
  // element at kExport (stream constant c1, element index r0.x times c2 =
  // 0), with `values` in c0.
  static constexpr uint32_t kExport = 0x50000;
  void LoadExportingVertexShader(const std::array<uint32_t, 4>& values) {
    using gpu::testing::UcodeText;
    // Host-order words: the builder stores each one big-endian.
    auto words = gpu::testing::AssembleUcode(
        UcodeText()
            .Cf("      alloc export = 1")
            .Cf("      exec", {UcodeText::Line("mad eA, r0.xxxx, c2, c1"), UcodeText::Line("max eM0, c0, c0")})
            .Cf("      alloc position")
            .Cf("      exece", {UcodeText::Line("max oPos, c0, c0")})
            .Build(),
        xenos::ShaderType::kVertex);
    ASSERT_TRUE(words.has_value());
    Run([&](gpu::testing::Pm4Builder& pm4) {
      pm4.Word(gpu::testing::Pm4Builder::Type3Header(xenos::pm4::IM_LOAD_IMMEDIATE, uint32_t(words->size()) + 2));
      pm4.Word(0).Word(uint32_t(words->size()));
      for (uint32_t word : *words) pm4.Word(word);
      pm4.Type0(reg::SHADER_CONSTANT_000_X, {values[0], values[1], values[2], values[3], 0x40000000u | (kExport / 4),
                                             0x4B000000u, 0x4B000000u | (38u << 8), 0x4B000001u, 0, 0, 0, 0});
    });
  }
  // The four words at `address` in guest memory.
  std::array<uint32_t, 4> GuestWords(uint32_t address) {
    std::array<uint32_t, 4> words;
    std::memcpy(words.data(), memory_.data() + address, sizeof(words));
    return words;
  }
};

TEST_F(D3D12DrawIssueTest, CopiesAndDrawsWithoutEffectNeverReachThePipeline) {
  // EDRAM mode 6 is a resolve.
  Set(reg::RB_MODECONTROL, 6);
  Set(reg::RB_SURFACE_INFO, 64);
  DrawTriangle();
  EXPECT_EQ(processor_->GetPipelineCache()->GetPipelineCount(), 0u);
  // The resolve is recorded in a submission of its own.
  ASSERT_TRUE(processor_->IsSubmissionOpen());
  ASSERT_TRUE(processor_->EndSubmission(false));
  // A surface pitch of 0 rasterizes nothing, and the vertex shader exports
  // no memory: done without a submission.
  Set(reg::RB_MODECONTROL, 5);
  Set(reg::RB_SURFACE_INFO, 0);
  Set(reg::RB_DEPTHCONTROL, 0x6);
  DrawTriangle();
  EXPECT_FALSE(processor_->IsSubmissionOpen());
  EXPECT_EQ(processor_->GetPipelineCache()->GetPipelineCount(), 0u);
}

TEST_F(D3D12DrawIssueTest, ADepthOnlyDrawWaitsForItsPipelineAndIsRecorded) {
  // Asynchronous creation with no wait budget: a draw with a pixel shader
  // would be skipped, a depth-only one waits.
  ASSERT_TRUE(driver_.async_shader_compilation.Set(true));
  ASSERT_TRUE(driver_.async_pipeline_wait_ms.Set(0));
  Set(reg::RB_MODECONTROL, 5);
  Set(reg::RB_SURFACE_INFO, 64);
  Set(reg::RB_DEPTHCONTROL, 0x76);  // depth test (always passing) and write
  Set(reg::PA_SC_WINDOW_SCISSOR_BR, 64 | 64 << 16);
  DrawTriangle();
  ASSERT_TRUE(processor_->IsSubmissionOpen());
  EXPECT_EQ(processor_->GetPipelineCache()->GetPipelineCount(), 1u);
  EXPECT_EQ(DrawCalls(), 1u);
  DrawTriangle();
  EXPECT_EQ(processor_->GetPipelineCache()->GetPipelineCount(), 1u) << "the same pipeline";
  EXPECT_EQ(DrawCalls(), 2u);
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_F(D3D12DrawIssueTest, APitchZeroDrawWithVertexMemExportRunsWithoutRasterizing) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(driver_.readback_memexport.Set(false));
  LoadExportingVertexShader({0x3F800000, 0x40000000, 0x40400000, 0x40800000});  // 1, 2, 3, 4
  Set(reg::RB_MODECONTROL, 4);
  Set(reg::RB_SURFACE_INFO, 0);
  DrawTriangle();
  ASSERT_TRUE(processor_->IsSubmissionOpen());
  EXPECT_EQ(DrawCalls(), 1u);
  EXPECT_EQ(processor_->GetPipelineCache()->GetPipelineCount(), 1u);
  ASSERT_TRUE(processor_->EndSubmission(false));
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());

  // What the draw exported, copied out of the shared memory buffer.
  ID3D12Resource* shared = processor_->GetSharedMemory()->GetBuffer();
  const D3D12_RESOURCE_STATES state = processor_->GetSharedMemory()->GetBufferState();
  ComPtr<ID3D12Resource> readback = CreateBuffer(16, D3D12_HEAP_TYPE_READBACK);
  ASSERT_TRUE(readback);
  testing::OpenList list = OpenCommandList();
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition = {shared, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, state, D3D12_RESOURCE_STATE_COPY_SOURCE};
  if (state != D3D12_RESOURCE_STATE_COPY_SOURCE) list.list->ResourceBarrier(1, &barrier);
  list.list->CopyBufferRegion(readback.Get(), 0, shared, kExport, 16);
  std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
  if (state != D3D12_RESOURCE_STATE_COPY_SOURCE) list.list->ResourceBarrier(1, &barrier);
  ASSERT_TRUE(SubmitAndWait(list.list.Get()));
  void* mapping = nullptr;
  ASSERT_TRUE(SUCCEEDED(readback->Map(0, nullptr, &mapping)));
  uint32_t exported[4];
  std::memcpy(exported, mapping, sizeof(exported));
  readback->Unmap(0, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(exported, exported + 4), (std::vector<uint32_t>{0x3F800000, 0x40000000, 0x40400000, 0x40800000}));
  EXPECT_EQ(GuestWords(kExport), (std::array<uint32_t, 4>{})) << "no readback with the setting off";
}

// With memory export readback on, what a draw exported reaches guest
// memory: at once through the shared buffer, or double-buffered, where the
// guest gets the previous export of the same range once its copy is done.
TEST_F(D3D12DrawIssueTest, MemExportReadbackBringsExportsIntoGuestMemory) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(driver_.readback_memexport.Set(true));
  Set(reg::RB_MODECONTROL, 4);
  Set(reg::RB_SURFACE_INFO, 0);
  using Words = std::array<uint32_t, 4>;
  const auto floats = [](float x) {
    return Words{std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(x + 1), std::bit_cast<uint32_t>(x + 2),
                 std::bit_cast<uint32_t>(x + 3)};
  };
  const Words first = floats(1), second = floats(5), third = floats(9);
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "double-buffered" : "synchronous");
    ASSERT_TRUE(driver_.readback_memexport_fast.Set(fast));
    const uint32_t key_base = kExport / 4 + (fast ? 4 : 0);
    // Each pass exports to its own range (the fast one 16 bytes on), so the
    // double-buffered pass starts with a key of its own.
    const auto load = [&](Words values) {
      LoadExportingVertexShader(values);
      processor_->WriteRegister(reg::SHADER_CONSTANT_000_X + 4, 0x40000000u | key_base);
    };
    const auto guest = [&] { return GuestWords(key_base * 4); };
    load(first);
    DrawTriangle();
    EXPECT_EQ(guest(), first) << "nothing earlier to give: waited for";
    load(second);
    DrawTriangle();
    EXPECT_EQ(guest(), fast ? first : second);
    // Once the second export's copy is done, the next draw gives it.
    if (processor_->IsSubmissionOpen()) {
      ASSERT_TRUE(processor_->EndSubmission(false));
    }
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
    load(third);
    DrawTriangle();
    EXPECT_EQ(guest(), fast ? second : third);
  }
  EXPECT_EQ(processor_->readback_memexport_buffers().size(), 1u) << "one key, of the double-buffered pass";
  if (processor_->IsSubmissionOpen()) {
    ASSERT_TRUE(processor_->EndSubmission(false));
  }
}

// The first triangle's stream on lavapipe, its host render target read back.
class D3D12DrawImageTest : public D3D12DrawIssueTest {
 protected:
  static constexpr uint32_t kWidth = 80, kHeight = 40;
  static constexpr uint32_t kMagenta = 0xFFFF00FFu, kGreen = 0xFF00FF00u;  // RGBA bytes, read as a host word
  // Host samples of the colour target ReadBackColorTarget expects.
  uint32_t samples_ = 1;

  void SetUp() override {
    D3D12DrawIssueTest::SetUp();
    ASSERT_TRUE(driver_.async_shader_compilation.Set(false));
  }
  // kWidth x kHeight pixels of colour target 0 after the submission ends.
  std::vector<uint32_t> ReadBackColorTarget() {
    std::vector<uint32_t> pixels;
    auto* target = static_cast<D3D12RenderTargetCache::D3D12RenderTarget*>(
        processor_->GetRenderTargetCache()->GetLastUpdateAccumulatedRenderTargets()[1]);
    EXPECT_NE(target, nullptr) << "colour target 0";
    if (!target || !processor_->EndSubmission(false)) return pixels;
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
    ID3D12Resource* texture = target->resource();
    D3D12_RESOURCE_DESC desc = texture->GetDesc();
    EXPECT_EQ(desc.SampleDesc.Count, samples_);
    // Multisampled: the samples averaged into a single-sampled copy first.
    ComPtr<ID3D12Resource> resolved;
    D3D12_RESOURCE_STATES state = target->resource_state();
    if (desc.SampleDesc.Count > 1) {
      const DXGI_FORMAT format =
          desc.Format == DXGI_FORMAT_R8G8B8A8_TYPELESS ? DXGI_FORMAT_R8G8B8A8_UNORM : desc.Format;
      D3D12_RESOURCE_DESC single = desc;
      single.SampleDesc = {1, 0};
      single.Flags = D3D12_RESOURCE_FLAG_NONE;
      single.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
      D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN,
                                    0, 0};
      if (FAILED(provider().GetDevice()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &single,
                                                                 D3D12_RESOURCE_STATE_RESOLVE_DEST, nullptr,
                                                                 IID_ID3D12Resource,
                                                                 resolved.ReleaseAndGetVoidAddress()))) {
        ADD_FAILURE() << "no single-sampled copy";
        return pixels;
      }
      testing::OpenList list = OpenCommandList();
      D3D12_RESOURCE_BARRIER barrier = {};
      barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
      barrier.Transition = {texture, 0, state, D3D12_RESOURCE_STATE_RESOLVE_SOURCE};
      list.list->ResourceBarrier(1, &barrier);
      list.list->ResolveSubresource(resolved.Get(), 0, texture, 0, format);
      std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
      list.list->ResourceBarrier(1, &barrier);
      if (!SubmitAndWait(list.list.Get())) return pixels;
      texture = resolved.Get();
      desc = single;
      state = D3D12_RESOURCE_STATE_RESOLVE_DEST;
    }
    EXPECT_GE(desc.Width, kWidth);
    EXPECT_GE(desc.Height, kHeight);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    UINT64 size = 0;
    provider().GetDevice()->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &size);
    ComPtr<ID3D12Resource> readback = CreateBuffer(size, D3D12_HEAP_TYPE_READBACK);
    if (!readback) return pixels;
    testing::OpenList list = OpenCommandList();
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition = {texture, 0, state, D3D12_RESOURCE_STATE_COPY_SOURCE};
    list.list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION destination = {};
    destination.pResource = readback.Get();
    destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    destination.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = texture;
    source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    list.list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    list.list->ResourceBarrier(1, &barrier);
    void* mapping = nullptr;
    if (!SubmitAndWait(list.list.Get()) || FAILED(readback->Map(0, nullptr, &mapping))) return pixels;
    pixels.resize(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      std::memcpy(&pixels[y * kWidth], static_cast<const uint8_t*>(mapping) + y * footprint.Footprint.RowPitch,
                  kWidth * 4);
    }
    readback->Unmap(0, nullptr);
    return pixels;
  }
  // `background` with `color` inside the triangle, or where `covers`.
  template <typename Covers = decltype(&gpu::testing::TriangleCovers)>
  static std::vector<uint32_t> Reference(std::vector<uint32_t> background, uint32_t color,
                                         Covers covers = &gpu::testing::TriangleCovers) {
    background.resize(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        if (covers(x, y)) background[y * kWidth + x] = color;
      }
    }
    return background;
  }
  // The first triangle in magenta, read back and checked inside; what lies
  // outside is whatever the new render target held.
  std::vector<uint32_t> DrawFirstTriangle() {
    Run([](gpu::testing::Pm4Builder& pm4) { ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1})); });
    EXPECT_EQ(DrawCalls(), 1u);
    std::vector<uint32_t> image = ReadBackColorTarget();
    EXPECT_EQ(Differences(image, Reference(image, kMagenta)), "");
    return image;
  }
  // The magenta triangle again, then the colour green and `draw`'s
  // DRAW_INDX_2 payload: green only where that draw covers.
  // `writes` (register, value) come before the green draw.
  void DrawGreen(const std::vector<uint32_t>& draw, const std::vector<std::pair<uint32_t, uint32_t>>& writes = {}) {
    Run([&](gpu::testing::Pm4Builder& pm4) {
      ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
      pm4.Type0(reg::SHADER_CONSTANT_000_X + 256 * 4, {0, 0x3F800000, 0, 0x3F800000});
      for (const auto& [index, value] : writes) pm4.Type0(index, {value});
      pm4.Word(gpu::testing::Pm4Builder::Type3Header(xenos::pm4::DRAW_INDX_2, uint32_t(draw.size())));
      for (uint32_t word : draw) pm4.Word(word);
    });
  }
  // The pixels that differ from the reference, at most five of them.
  static std::string Differences(const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& reference) {
    if (pixels.size() != reference.size()) return "no image";
    std::string out;
    for (uint32_t i = 0, shown = 0; i < pixels.size() && shown < 5; ++i) {
      if (pixels[i] == reference[i]) continue;
      ++shown;
      out += fmt::format("({}, {}): {:08X} for {:08X}; ", i % kWidth, i / kWidth, pixels[i], reference[i]);
    }
    return out;
  }
};

TEST_F(D3D12DrawImageTest, TheFirstTriangleMatchesItsReferenceImage) {
  const std::vector<uint32_t> background = DrawFirstTriangle();
  ASSERT_FALSE(background.empty());
  // Drawn again in green from auto-generated indices: only the inside
  // changes.
  DrawGreen({4 | (2u << 6) | (3u << 16)});
  EXPECT_EQ(Differences(ReadBackColorTarget(), Reference(background, kGreen)), "");
}

// The same triangle drawn again in green from guest indices 0, 1, 2: each
// index size with each endian swap the draw can name. Wrong indices would
// place the vertices elsewhere and leave the magenta of the first draw.
TEST_F(D3D12DrawImageTest, GuestIndicesOfEachSizeAndSwapDrawTheSameTriangle) {
  const std::vector<uint32_t> background = DrawFirstTriangle();
  ASSERT_FALSE(background.empty());
  struct Case {
    bool index32;
    uint32_t endian;  // 0 none, 1 8-in-16, 2 8-in-32, 3 16-in-32
  };
  const Case cases[] = {{false, 0}, {false, 1}, {false, 2}, {false, 3}, {true, 0}, {true, 1}, {true, 2}, {true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}-bit indices, endian {}", c.index32 ? 32 : 16, c.endian));
    // The indices as the host reads them after the swap, then swapped back
    // into guest memory (each swap is its own inverse).
    uint8_t bytes[12] = {};
    const uint32_t indices[3] = {0, 1, 2};
    for (uint32_t i = 0; i < 3; ++i) {
      if (c.index32) {
        std::memcpy(bytes + 4 * i, &indices[i], 4);
      } else {
        const uint16_t index = uint16_t(indices[i]);
        std::memcpy(bytes + 2 * i, &index, 2);
      }
    }
    // 16-bit indices with a 32-bit swap: the primitive processor swaps
    // 8-in-32 as 8-in-16 and leaves 16-in-32 unswapped (with a warning).
    const uint32_t applied = c.index32 ? c.endian : c.endian == 2 ? 1 : c.endian == 3 ? 0 : c.endian;
    for (uint32_t word = 0; word < 3; ++word) {
      uint8_t* b = bytes + 4 * word;
      if (applied == 1) {
        std::swap(b[0], b[1]);
        std::swap(b[2], b[3]);
      } else if (applied == 2) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
      } else if (applied == 3) {
        std::swap(b[0], b[2]);
        std::swap(b[1], b[3]);
      }
    }
    constexpr uint32_t kIndices = 0x30000;
    std::memcpy(memory_.data() + kIndices, bytes, sizeof(bytes));
    watch_.SimulateWrite({kIndices, sizeof(bytes)});
    DrawGreen({4 | (uint32_t(c.index32) << 11) | (3u << 16), kIndices, 3 | c.endian << 30});
    EXPECT_EQ(Differences(ReadBackColorTarget(), Reference(background, kGreen)), "");
    // Back to magenta for the next case.
    DrawFirstTriangle();
  }
}

// Three vertices as a fan or a strip are the same triangle: auto-indexed
// (a fan through the built-in or converted index buffer, which the host
// cannot draw directly) and a fan from guest indices.
TEST_F(D3D12DrawImageTest, FansAndStripsOfThreeVerticesDrawTheSameTriangle) {
  const std::vector<uint32_t> background = DrawFirstTriangle();
  ASSERT_FALSE(background.empty());
  constexpr uint32_t kIndices = 0x30000;
  const uint16_t indices[4] = {0, 1, 2, 0};
  std::memcpy(memory_.data() + kIndices, indices, sizeof(indices));
  watch_.SimulateWrite({kIndices, sizeof(indices)});
  struct Case {
    const char* name;
    std::vector<uint32_t> draw;  // DRAW_INDX_2's payload
  };
  const Case cases[] = {
      {"auto-indexed fan", {5 | (2u << 6) | (3u << 16)}},
      {"auto-indexed strip", {6 | (2u << 6) | (3u << 16)}},
      {"fan of guest 16-bit indices", {5 | (3u << 16), kIndices, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawGreen(c.draw);
    EXPECT_EQ(Differences(ReadBackColorTarget(), Reference(background, kGreen)), "");
    DrawFirstTriangle();
  }
}

// Primitives the host draws through geometry shaders, the viewport
// transform with guest clipping and a user clip plane, over the magenta triangle: green exactly where the
// primitive covers. The triangle's vertices are (0, 0), (64, 0), (0, 32).
TEST_F(D3D12DrawImageTest, ExpandedPrimitivesAndClipPlanesCoverTheirReferenceShapes) {
  std::vector<uint32_t> background = DrawFirstTriangle();
  ASSERT_FALSE(background.empty());
  const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
  // 16-pixel squares around each vertex (both point diameters 16 in 1/8
  // pixels, clamped to at most 8191.875).
  const auto points = [](uint32_t x, uint32_t y) {
    return (x < 8 && y < 8) || (x >= 56 && x < 72 && y < 8) || (x < 8 && y >= 24 && y < 40);
  };
  // The triangle in clip space, (px / 32 - 1, py / 16 - 1, 0.5, 1) for the
  // pixel position (px, py), with the viewport transform back to pixels and
  // guest clipping on; `planes` of user clip plane 0 = (-1, 0, 0, 0).
  const auto clip_space = [&](uint32_t planes) {
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    const float constants[12] = {4, -1, 0, 0, -1, -1, 0.5f, 1, -2, 1, 0, 0};
    for (uint32_t i = 0; i < 12; ++i) writes.push_back({reg::SHADER_CONSTANT_000_X + i, f(constants[i])});
    const float viewport[6] = {32, 32, 16, 16, 1, 0};  // x scale, offset, y, z
    for (uint32_t i = 0; i < 6; ++i) writes.push_back({0x210F + i, f(viewport[i])});
    writes.push_back({reg::PA_CL_VTE_CNTL, 0x3F});
    writes.push_back({reg::PA_CL_CLIP_CNTL, planes});
    const float plane[4] = {-1, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) writes.push_back({0x2388 + i, f(plane[i])});
    return writes;
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> draw;  // DRAW_INDX_2's payload
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    bool (*covers)(uint32_t x, uint32_t y);
  };
  const Case cases[] = {
      {"rectangle list (the fourth corner at (64, 32))",
       {8 | (2u << 6) | (3u << 16)},
       {},
       [](uint32_t x, uint32_t y) { return x < 64 && y < 32; }},
      {"three points of 16 pixels",
       {1 | (2u << 6) | (3u << 16)},
       {{draw_reg::PA_SU_POINT_SIZE, 128u << 16 | 128}, {draw_reg::PA_SU_POINT_MINMAX, 0xFFFFu << 16}},
       +points},
      {"clip space through the viewport, guest clipping on",
       {4 | (2u << 6) | (3u << 16)},
       clip_space(0),
       &gpu::testing::TriangleCovers},
      {"user clip plane 0 keeping x <= 32",
       {4 | (2u << 6) | (3u << 16)},
       clip_space(1),
       [](uint32_t x, uint32_t y) { return gpu::testing::TriangleCovers(x, y) && x < 32; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawGreen(c.draw, c.writes);
    EXPECT_EQ(Differences(ReadBackColorTarget(), Reference(background, kGreen, c.covers)), "");
    // Magenta again inside the triangle; what the case drew outside stays.
    background = DrawFirstTriangle();
  }
}

// A line loop of the three vertices, moved by (4.5, 4.5) so that every edge
// runs through pixel centres, drawn in green over the same lines drawn in
// blue as a strip of guest indices 0, 1, 2, 0 (the closing edge given by the
// guest): the loop lights exactly the strip's pixels, and the strip without
// its closing index lights fewer.
TEST_F(D3D12DrawImageTest, ALineLoopLightsTheLinesOfTheClosedStrip) {
  ASSERT_FALSE(DrawFirstTriangle().empty());
  constexpr uint32_t kIndices = 0x30000;
  const uint16_t indices[4] = {0, 1, 2, 0};
  std::memcpy(memory_.data() + kIndices, indices, sizeof(indices));
  watch_.SimulateWrite({kIndices, sizeof(indices)});
  const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
  const auto lines = [&](const std::array<float, 4>& color, const std::vector<uint32_t>& draw) {
    Run([&](gpu::testing::Pm4Builder& pm4) {
      ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
      pm4.Type0(reg::SHADER_CONSTANT_000_X + 4, {f(4.5f), f(4.5f)})
          .Type0(reg::SHADER_CONSTANT_000_X + 256 * 4, {f(color[0]), f(color[1]), f(color[2]), f(color[3])});
      pm4.Word(gpu::testing::Pm4Builder::Type3Header(xenos::pm4::DRAW_INDX_2, uint32_t(draw.size())));
      for (uint32_t word : draw) pm4.Word(word);
    });
  };
  constexpr uint32_t kBlue = 0xFFFF0000u;
  const auto count = [](const std::vector<uint32_t>& image, uint32_t color) {
    return std::count(image.begin(), image.end(), color);
  };
  lines({0, 0, 1, 1}, {3 | (3u << 16), kIndices, 3});  // strip 0, 1, 2: no closing edge
  const auto open_blue = count(ReadBackColorTarget(), kBlue);
  lines({0, 0, 1, 1}, {3 | (4u << 16), kIndices, 4});  // strip 0, 1, 2, 0
  std::vector<uint32_t> strip = ReadBackColorTarget();
  const auto closed_blue = count(strip, kBlue);
  EXPECT_GT(open_blue, 20);
  EXPECT_GT(closed_blue, open_blue + 20) << "the closing edge from (4.5, 36.5) to (4.5, 4.5)";
  lines({0, 1, 0, 1}, {12 | (2u << 6) | (3u << 16)});  // auto-indexed line loop
  std::replace(strip.begin(), strip.end(), kBlue, kGreen);
  EXPECT_EQ(Differences(ReadBackColorTarget(), strip), "");
}

// The triangle again, textured: the vertex shader passes its pixel position
// times (1 / 32, 1 / 16) as interpolator 0, and the pixel shader samples a
// 16x16 tiled k_8_8_8_8 texture in guest memory, texel (x, y) = (16x + 1,
// 16y + 2, 0x80, 0xFF), through fetch constant 1 with point filtering,
// clamped to the last texel: pixel (x, y) inside shows texel
// (min(x / 2, 15), min(y, 15)); no pixel centre lies on a texel edge.
TEST_F(D3D12DrawImageTest, ATexturedTriangleSamplesGuestMemory) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  const std::vector<uint32_t> background = DrawFirstTriangle();
  ASSERT_FALSE(background.empty());
  constexpr uint32_t kTexture = 0x40000;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const uint8_t texel[4] = {uint8_t(16 * x + 1), uint8_t(16 * y + 2), 0x80, 0xFF};
      std::memcpy(memory_.data() + kTexture + xenos::TiledOffset2D(x, y, 32, 2), texel, 4);
    }
  }
  watch_.SimulateWrite({kTexture, 32 * 32 * 4});
  using gpu::testing::UcodeText;
  const auto ucode = gpu::testing::AssembleOrFail;
  const std::vector<uint32_t> vertex = ucode(UcodeText()
                                                 .Cf("      exec", {UcodeText::Line("mul r1, r0.xxxx, r0.xxxx"),
                                                                    UcodeText::Line("mad r2, r0.xxxx, c0, c1"),
                                                                    UcodeText::Line("mad r3, r1, c2, r2")})
                                                 .Cf("      alloc position")
                                                 .Cf("      exec", {UcodeText::Line("max oPos, r3, r3")})
                                                 .Cf("      alloc interpolators")
                                                 .Cf("      exece", {UcodeText::Line("mul o0, r3, c3")})
                                                 .Build(),
                                             xenos::ShaderType::kVertex);
  const std::vector<uint32_t> pixel =
      ucode(UcodeText()
                .Cf("      exec", {UcodeText::Line("tfetch2D r1, r0.xy, tf1, MagFilter=point, MinFilter=point, "
                                                   "MipFilter=point")})
                .Cf("      exece", {UcodeText::Line("max oC0, r1, r1")})
                .Build(),
            xenos::ShaderType::kPixel);
  ASSERT_FALSE(vertex.empty() || pixel.empty());
  const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
  Run([&](gpu::testing::Pm4Builder& pm4) {
    gpu::testing::AppendShaderLoad(pm4, 0, vertex);
    gpu::testing::AppendShaderLoad(pm4, 1, pixel);
    pm4.Type0(reg::SHADER_CONSTANT_000_X + 12, {f(1.0f / 32), f(1.0f / 16), 0, 0})
        // k_8_8_8_8, tiled, pitch 32, 16x16, 2D, clamped to the last texel.
        .Type0(reg::SHADER_CONSTANT_FETCH_00_0 + 6,
               {2u | 2u * 0x49u << 10 | 1u << 22 | 1u << 31, 6u | (kTexture >> 12) << 12, 15u | 15u << 13,
                0x688u << 1, 0, uint32_t(xenos::DataDimension::k2DOrStacked) << 9})
        .Type3(xenos::pm4::DRAW_INDX_2, {4 | (2u << 6) | (3u << 16)});
  });
  std::vector<uint32_t> reference = background;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (!gpu::testing::TriangleCovers(x, y)) continue;
      const uint32_t tx = std::min(x / 2, 15u), ty = std::min(y, 15u);
      reference[y * kWidth + x] = (16 * tx + 1) | (16 * ty + 2) << 8 | 0x80u << 16 | 0xFFu << 24;
    }
  }
  EXPECT_EQ(Differences(ReadBackColorTarget(), reference), "");
}

// Multisampling: the magenta rectangle (0, 0)-(64, 32), then the green
// triangle that halves it, on a 2x or 4x surface, the host samples averaged
// when read back. This device has no 2x: the guest's two samples are host
// samples 0 and 3 of 4x, so there each pixel changes by half of what it
// does at 4x (the other two samples keep what the new target held). Per
// pixel, from the first image to the second, green rises by what red and
// blue fall: by the full weight where every sample position is inside the
// triangle, by nothing where all are outside, and by part of it on the
// edge, where some pixels are mixed.
TEST_F(D3D12DrawImageTest, MultisamplingMixesTheSamplesOnTheEdge) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  struct Case {
    uint32_t guest_log2;  // RB_SURFACE_INFO bits 16-17
    double weight;        // of one covered pixel
  };
  for (const Case& c : {Case{2, 1.0}, Case{1, 0.5}}) {
    SCOPED_TRACE(fmt::format("{}x", 1u << c.guest_log2));
    samples_ = 4;
    // `primitive` 4 the triangle, 8 the rectangle.
    const auto draw = [&](const std::array<float, 4>& color, uint32_t primitive) {
      Run([&](gpu::testing::Pm4Builder& pm4) {
        ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
        pm4.Type0(reg::RB_SURFACE_INFO, {640 | c.guest_log2 << 16})
            .Type0(reg::SHADER_CONSTANT_000_X + 256 * 4,
                   {std::bit_cast<uint32_t>(color[0]), std::bit_cast<uint32_t>(color[1]),
                    std::bit_cast<uint32_t>(color[2]), std::bit_cast<uint32_t>(color[3])})
            .Type3(xenos::pm4::DRAW_INDX_2, {primitive | (2u << 6) | (3u << 16)});
      });
      return ReadBackColorTarget();
    };
    const std::vector<uint32_t> background = draw({1, 0, 1, 1}, 8);
    ASSERT_EQ(background.size(), kWidth * kHeight);
    const std::vector<uint32_t> image = draw({0, 1, 0, 1}, 4);
    ASSERT_EQ(image.size(), kWidth * kHeight);
    // x / 64 + y / 32 < 1 at the pixel's corners bounds its samples.
    const auto inside = [](double x, double y) { return x / 64 + y / 32 < 1; };
    const double full = 255 * c.weight;
    uint32_t mixed = 0, wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t before = background[y * kWidth + x], after = image[y * kWidth + x];
        const auto channel = [](uint32_t pixel, uint32_t i) { return double(pixel >> (8 * i) & 0xFF); };
        const double green = channel(after, 1) - channel(before, 1);
        const double red = channel(before, 0) - channel(after, 0), blue = channel(before, 2) - channel(after, 2);
        bool right = std::abs(red - green) <= 2 && std::abs(blue - green) <= 2;
        if (inside(x + 1, y + 1)) {
          right = right && std::abs(green - full) <= 2;
        } else if (!inside(x, y)) {
          right = after == before;
        } else {
          right = right && green >= 0 && green <= full + 2;
          mixed += green > 2 && green < full - 2;
        }
        if (!right && wrong++ < 5) ADD_FAILURE() << fmt::format("({}, {}): {:08X} after {:08X}", x, y, after, before);
      }
    }
    EXPECT_GT(mixed, 10u) << "edge pixels with samples on both sides";
  }
}

// Blending green onto the magenta triangle: added, or with magenta times
// one minus green (0, 1, 0, 1), white inside; with magenta times one minus
// the source alpha (1), green.
TEST_F(D3D12DrawImageTest, BlendFactorsCombineTheSecondDrawWithTheFirst) {
  const std::vector<uint32_t> background = DrawFirstTriangle();
  ASSERT_FALSE(background.empty());
  struct Case {
    const char* name;
    uint32_t blend_control;  // colour source, operation, destination; alpha the same
    uint32_t inside;
  };
  const Case cases[] = {
      {"one + one", 1 | (1u << 8) | (1u << 16) | (1u << 24), 0xFFFFFFFFu},
      {"one + (1 - source colour)", 1 | (5u << 8) | (1u << 16) | (5u << 24), 0xFFFFFFFFu},
      {"one + (1 - source alpha)", 1 | (7u << 8) | (1u << 16) | (7u << 24), kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run([&](gpu::testing::Pm4Builder& pm4) {
      ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
      pm4.Type0(reg::SHADER_CONSTANT_000_X + 256 * 4, {0, 0x3F800000, 0, 0x3F800000})
          .Type0(reg::RB_BLENDCONTROL0, {c.blend_control})
          .Type3(xenos::pm4::DRAW_INDX_2, {4 | (2u << 6) | (3u << 16)});
    });
    EXPECT_EQ(Differences(ReadBackColorTarget(), Reference(background, c.inside)), "");
  }
}

// Depth against the triangle's own depth: the magenta triangle drawn a
// second time writing depth 0 (always passing), then green at depth 0.5 with
// the comparison of the case; depth writes off.
TEST_F(D3D12DrawImageTest, TheDepthTestComparesWithTheWrittenDepth) {
  const std::vector<uint32_t> background = DrawFirstTriangle();
  ASSERT_FALSE(background.empty());
  const uint32_t auto_draw = 4 | (2u << 6) | (3u << 16);
  struct Case {
    const char* name;
    uint32_t function;  // 1 less, 4 greater
    uint32_t inside;
  };
  const Case cases[] = {{"0.5 less than 0 fails", 1, kMagenta}, {"0.5 greater than 0 passes", 4, kGreen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run([&](gpu::testing::Pm4Builder& pm4) {
      ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
      pm4.Type0(reg::RB_DEPTH_INFO, {1024})
          .Type0(reg::RB_DEPTHCONTROL, {0x2 | 0x4 | 7u << 4})
          .Type3(xenos::pm4::DRAW_INDX_2, {auto_draw})
          .Type0(reg::SHADER_CONSTANT_000_X + 256 * 4, {0, 0x3F800000, 0, 0x3F800000})
          .Type0(reg::SHADER_CONSTANT_000_X + 4 + 2, {std::bit_cast<uint32_t>(0.5f)})
          .Type0(reg::RB_DEPTHCONTROL, {0x2 | c.function << 4})
          .Type3(xenos::pm4::DRAW_INDX_2, {auto_draw});
    });
    EXPECT_EQ(Differences(ReadBackColorTarget(), Reference(background, c.inside)), "");
  }
}

// Stencil against a value the triangle replaced: the magenta triangle drawn a
// second time replacing the stencil with 5 (always passing), then green where
// the stencil equals the case's reference.
TEST_F(D3D12DrawImageTest, TheStencilTestComparesWithTheReplacedValue) {
  const std::vector<uint32_t> background = DrawFirstTriangle();
  ASSERT_FALSE(background.empty());
  const uint32_t auto_draw = 4 | (2u << 6) | (3u << 16);
  // Stencil on, function (bits 8-10), pass operation (bits 14-16).
  const auto stencil = [](uint32_t function, uint32_t pass) { return 1 | function << 8 | pass << 14; };
  // Reference, compare mask 0xFF, write mask 0xFF.
  const auto reference = [](uint32_t value) { return value | 0xFFu << 8 | 0xFFu << 16; };
  struct Case {
    const char* name;
    uint32_t reference;
    uint32_t inside;
  };
  const Case cases[] = {{"equal to 5", 5, kGreen}, {"equal to 6", 6, kMagenta}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run([&](gpu::testing::Pm4Builder& pm4) {
      ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
      pm4.Type0(reg::RB_DEPTH_INFO, {1024})
          .Type0(reg::RB_STENCILREFMASK, {reference(5)})
          .Type0(reg::RB_DEPTHCONTROL, {stencil(7, 2)})  // always, replace
          .Type3(xenos::pm4::DRAW_INDX_2, {auto_draw})
          .Type0(reg::SHADER_CONSTANT_000_X + 256 * 4, {0, 0x3F800000, 0, 0x3F800000})
          .Type0(reg::RB_STENCILREFMASK, {reference(c.reference)})
          .Type0(reg::RB_DEPTHCONTROL, {stencil(2, 0)})  // equal, keep
          .Type3(xenos::pm4::DRAW_INDX_2, {auto_draw});
    });
    EXPECT_EQ(Differences(ReadBackColorTarget(), Reference(background, c.inside)), "");
  }
}

// Stencil with both faces: which face the triangle shows is found first
// from culling alone (of the draws culling the front or the back, exactly
// one is seen), for either winding named front; then green with separate
// face functions, "always" for one face and "never" for the other, is seen
// exactly when the triangle's face has "always".
TEST_F(D3D12DrawImageTest, TwoSidedStencilUsesTheFunctionOfTheFaceTheCullingSees) {
  const std::vector<uint32_t> background = DrawFirstTriangle();
  ASSERT_FALSE(background.empty());
  const uint32_t auto_draw = 4 | (2u << 6) | (3u << 16);
  const std::vector<uint32_t> green = Reference(background, kGreen);
  const auto seen = [&](const std::vector<std::pair<uint32_t, uint32_t>>& writes) {
    DrawGreen({auto_draw}, writes);
    const std::vector<uint32_t> image = ReadBackColorTarget();
    EXPECT_TRUE(image == green || image == background) << "all of the triangle or none";
    return image == green;
  };
  for (uint32_t clockwise_front : {0u, 1u}) {
    SCOPED_TRACE(clockwise_front ? "clockwise front" : "counter-clockwise front");
    const uint32_t face = clockwise_front << 2;
    const bool front_culled_seen = seen({{reg::PA_SU_SC_MODE_CNTL, face | 1}});
    const bool back_culled_seen = seen({{reg::PA_SU_SC_MODE_CNTL, face | 2}});
    ASSERT_NE(front_culled_seen, back_culled_seen);
    const bool front = back_culled_seen;
    for (const auto& [front_function, back_function] : {std::pair{7u, 0u}, std::pair{0u, 7u}}) {
      SCOPED_TRACE(fmt::format("front function {}, back {}", front_function, back_function));
      // Stencil and back-face stencil on, the faces' functions, keep.
      const uint32_t control = 1 | 1u << 7 | front_function << 8 | back_function << 20;
      EXPECT_EQ(seen({{reg::RB_DEPTH_INFO, 1024},
                      {reg::RB_STENCILREFMASK, 0xFFFF00},
                      {reg::PA_SU_SC_MODE_CNTL, face},
                      {reg::RB_DEPTHCONTROL, control}}),
                (front ? front_function : back_function) == 7);
    }
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12
