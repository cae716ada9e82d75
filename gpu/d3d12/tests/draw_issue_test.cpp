// Guest draws issued by PM4 packets on lavapipe: which draws reach the
// pipeline and the recorded draw call, and which end early.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/triangle_stream.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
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
    // Bindful: lavapipe faults executing this draw in the bindless layout
    // (cause not yet found; vkd3d makes no null 3D and cube views).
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
};

TEST_F(D3D12DrawIssueTest, CopiesAndDrawsWithoutEffectNeverReachThePipeline) {
  // EDRAM mode 6 is a resolve.
  Set(reg::RB_MODECONTROL, 6);
  Set(reg::RB_SURFACE_INFO, 64);
  DrawTriangle();
  EXPECT_EQ(processor_->GetPipelineCache()->GetPipelineCount(), 0u);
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
  // The vertex shader exports c0 as one k_32_32_32_32_FLOAT (38) element at
  // 0x50000 (stream constant c1, element index r0.x times c2 = 0).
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
  constexpr uint32_t kExport = 0x50000;
  Run([&](gpu::testing::Pm4Builder& pm4) {
    pm4.Word(gpu::testing::Pm4Builder::Type3Header(xenos::pm4::IM_LOAD_IMMEDIATE, uint32_t(words->size()) + 2));
    pm4.Word(0).Word(uint32_t(words->size()));
    for (uint32_t word : *words) pm4.Word(word);
    pm4.Type0(reg::SHADER_CONSTANT_000_X, {0x3F800000, 0x40000000, 0x40400000, 0x40800000,  // 1, 2, 3, 4
                                           0x40000000u | (kExport / 4), 0x4B000000u, 0x4B000000u | (38u << 8),
                                           0x4B000001u, 0, 0, 0, 0});
  });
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
}

TEST_F(D3D12DrawIssueTest, TheFirstTriangleMatchesItsReferenceImage) {
  ASSERT_TRUE(driver_.async_shader_compilation.Set(false));
  Run([](gpu::testing::Pm4Builder& pm4) { ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1})); });
  ASSERT_EQ(DrawCalls(), 1u);
  auto* target = static_cast<D3D12RenderTargetCache::D3D12RenderTarget*>(
      processor_->GetRenderTargetCache()->GetLastUpdateAccumulatedRenderTargets()[1]);
  ASSERT_NE(target, nullptr) << "colour target 0";
  ASSERT_TRUE(processor_->EndSubmission(false));
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());

  // The host render target copied out row by row.
  ID3D12Resource* texture = target->resource();
  const D3D12_RESOURCE_DESC desc = texture->GetDesc();
  ASSERT_EQ(desc.SampleDesc.Count, 1u);
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
  UINT64 size = 0;
  provider().GetDevice()->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &size);
  ComPtr<ID3D12Resource> readback = CreateBuffer(size, D3D12_HEAP_TYPE_READBACK);
  ASSERT_TRUE(readback);
  testing::OpenList list = OpenCommandList();
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition = {texture, 0, target->resource_state(), D3D12_RESOURCE_STATE_COPY_SOURCE};
  list.list->ResourceBarrier(1, &barrier);
  D3D12_TEXTURE_COPY_LOCATION destination = {};
  destination.pResource = readback.Get();
  destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  destination.PlacedFootprint = footprint;
  D3D12_TEXTURE_COPY_LOCATION source = {};
  source.pResource = texture;
  source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  source.SubresourceIndex = 0;
  list.list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
  std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
  list.list->ResourceBarrier(1, &barrier);
  ASSERT_TRUE(SubmitAndWait(list.list.Get()));
  void* mapping = nullptr;
  ASSERT_TRUE(SUCCEEDED(readback->Map(0, nullptr, &mapping)));
  // Magenta inside the triangle; a new render target is zeroed.
  constexpr uint32_t kWidth = 80, kHeight = 40;
  ASSERT_GE(desc.Width, kWidth);
  ASSERT_GE(desc.Height, kHeight);
  uint32_t mismatches = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, static_cast<const uint8_t*>(mapping) + y * footprint.Footprint.RowPitch + x * 4, 4);
      const bool inside = x < 64 && y < 32 && gpu::testing::TriangleCovers(x, y);
      const uint32_t expected = inside ? 0xFFFF00FFu : 0;  // bytes FF 00 FF FF: R, G, B, A
      if (pixel != expected && mismatches++ < 5) {
        ADD_FAILURE() << "pixel " << x << ", " << y << ": 0x" << std::hex << pixel << " instead of 0x" << expected;
      }
    }
  }
  readback->Unmap(0, nullptr);
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace qel::gpu::d3d12
