// Guest draws issued by PM4 packets on lavapipe: which draws reach the
// pipeline and the recorded draw call, and which end early.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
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

}  // namespace
}  // namespace qel::gpu::d3d12
