// The draw extent estimator: the scissor and viewport bound, and the bound
// from the vertex shader run on the CPU.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "gpu/core/draw_extent_estimator.h"
#include "gpu/core/draw_registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "runtime/app/testing/host_fakes.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;
using xenos::ShaderType;
namespace reg = xenos::reg;

std::unique_ptr<Shader> VertexShader(const std::string& text) {
  auto words = testing::AssembleUcode(text, ShaderType::kVertex);
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message);
  if (!words) return nullptr;
  auto shader = std::make_unique<Shader>(ShaderType::kVertex, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer buffer;
  shader->AnalyzeUcode(buffer);
  return shader;
}

// Exports position (0, vertex index + c1.y, 0, 1) and, in the kill form, the
// vertex kill from c2.x.
std::unique_ptr<Shader> PositionShader(bool with_kill = false) {
  UcodeText text;
  text.Cf("      alloc position");
  std::vector<std::string> clause = {UcodeText::Line("add oPos, r0.yxyy, c1")};
  if (with_kill) clause.push_back(UcodeText::Line("max oPts.__z_, c2.xxxx, c2.xxxx"));
  text.Cf("      exece", clause);
  return VertexShader(text.Build());
}

class DrawExtentTest : public ::testing::Test {
 protected:
  DrawExtentTest() : estimator_(registers_, settings_, memory_) {
    registers_.Set(reg::SQ_VS_CONST, 255u << 12);
    SetConstant(1, 0, 0, 0, 1);
    registers_.Set(draw_reg::VGT_MAX_VTX_INDX, 0xFFFFFF);
    registers_.Set(reg::PA_SU_VTX_CNTL, 1);  // no half-pixel offset
    SetScissor(8192, 8192);
    registers_.Set(reg::PA_CL_CLIP_CNTL, 1u << 16);
  }
  void SetConstant(uint32_t index, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    for (uint32_t c = 0; c < 4; ++c) registers_.Set(reg::SHADER_CONSTANT_000_X + 4 * index + c, std::bit_cast<uint32_t>(v[c]));
  }
  void SetScissor(uint32_t x, uint32_t y) {
    registers_.Set(reg::PA_SC_WINDOW_SCISSOR_BR, x | (y << 16));
    registers_.Set(reg::PA_SC_SCREEN_SCISSOR_BR, x | (y << 16));
  }
  void SetFloat(uint32_t index, float value) { registers_.Set(index, std::bit_cast<uint32_t>(value)); }
  void Draw(uint32_t primitive_type, uint32_t count, bool auto_indices, bool indices_32bit = false) {
    registers_.Set(reg::VGT_DRAW_INITIATOR,
                   primitive_type | (auto_indices ? 1u << 7 : 0) | (indices_32bit ? 1u << 11 : 0) | (count << 16));
  }
  void StoreIndices16(uint32_t address, std::initializer_list<uint16_t> values) {
    for (uint16_t value : values) {
      memory_.data()[address++] = uint8_t(value >> 8);  // big-endian in guest memory
      memory_.data()[address++] = uint8_t(value);
    }
  }

  xenos::RegisterFile registers_;
  XenosSettings settings_;
  app::testing::FakePhysicalMemory memory_{1 << 20};
  DrawExtentEstimator estimator_;
};

TEST(DrawExtentEstimator, FloatToFixed16_8) {
  struct Case {
    float value;
    int32_t fixed;
  } cases[] = {
      {0.5f / 256, 0},   {1.5f / 256, 2},       {2.5f / 256, 2},     {-1.5f / 256, -2},
      {0x1p-10f, 0},     {std::nanf(""), 0},    {32767.996f, 0x7FFFFF}, {1e30f, 0x7FFFFF},
      {-32768.0f, -0x800000}, {-1e30f, -0x800000}, {720.0f, 720 * 256}, {-0.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DrawExtentEstimator::FloatToFixed16_8(c.value), c.fixed) << c.value;
}

TEST_F(DrawExtentTest, ClippedDrawsTakeTheViewportWithinTheScissor) {
  auto shader = PositionShader();
  registers_.Set(reg::PA_CL_CLIP_CNTL, 0);
  registers_.Set(reg::PA_SU_VTX_CNTL, 0);
  registers_.Set(reg::PA_CL_VTE_CNTL, (1u << 2) | (1u << 3));
  SetFloat(draw_reg::PA_CL_VPORT_YSCALE, -240.0f);
  SetFloat(draw_reg::PA_CL_VPORT_YOFFSET, 240.0f);
  SetScissor(1280, 720);
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 480u);
  SetFloat(draw_reg::PA_CL_VPORT_YOFFSET, 1000.0f);
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 720u);
  // The window offset moves the scissor unless TL bit 31 says otherwise.
  registers_.Set(reg::PA_SC_WINDOW_OFFSET, 0x7FF0u << 16);  // y -16
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 704u);
  registers_.Set(reg::PA_SC_WINDOW_SCISSOR_TL, 1u << 31);
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 720u);
  // A scissor bottom of -10 gives 0 whatever else.
  registers_.Set(reg::PA_SC_SCREEN_SCISSOR_BR, 1280u | (0x7FF6u << 16));
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 0u);
  registers_.Set(reg::PA_CL_CLIP_CNTL, 1u << 16);
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 0u);
}

TEST_F(DrawExtentTest, UnclippedDrawsRunTheShaderOnlyWhenAllowed) {
  auto shader = PositionShader();
  registers_.Set(reg::PA_CL_VTE_CNTL, 1u << 8);
  Draw(4, 100, true);  // y up to 99
  // A 1280 x 720 scissor with the default settings: the scissor bound.
  SetScissor(1280, 720);
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 720u);
  // A scissor that does not limit: the shader's bound.
  SetScissor(8192, 8192);
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 99u);
  EXPECT_EQ(estimator_.ComputeMaxY(false, *shader), 8192u);
  ASSERT_TRUE(settings_.execute_unclipped_draw_vs_on_cpu_with_scissor.Set(true));
  SetScissor(1280, 720);
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 99u);
  ASSERT_TRUE(settings_.execute_unclipped_draw_vs_on_cpu.Set(false));
  EXPECT_EQ(estimator_.ComputeMaxY(true, *shader), 720u);
}

TEST_F(DrawExtentTest, VertexBoundFollowsTheExportedPositions) {
  registers_.Set(reg::PA_CL_VTE_CNTL, 1u << 8);
  auto shader = PositionShader(true);
  Draw(4, 10, true);
  SetConstant(2, 0, 0, 0, 0);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 9u);
  // Killed vertices do not count; -0 counts as no kill.
  SetConstant(2, 1, 0, 0, 0);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 0u);
  SetConstant(2, -0.0f, 0, 0, 0);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 9u);
  // The viewport, the half pixel, MSAA and the window offset.
  registers_.Set(reg::PA_CL_VTE_CNTL, (1u << 8) | (1u << 2) | (1u << 3));
  SetFloat(draw_reg::PA_CL_VPORT_YSCALE, 2.0f);
  SetFloat(draw_reg::PA_CL_VPORT_YOFFSET, 0.25f);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 18u);  // (18.25 x 256 + 127) >> 8
  registers_.Set(reg::PA_SU_VTX_CNTL, 0);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 19u);  // 18.75
  registers_.Set(reg::RB_SURFACE_INFO, 2u << 16);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 19u);  // 19.25
  registers_.Set(reg::PA_SU_SC_MODE_CNTL, 1u << 16);
  registers_.Set(reg::PA_SC_WINDOW_OFFSET, 100u << 16);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 119u);
  // Division by W unless bit 8: W is 1 here, so only a missing W matters.
  registers_.Set(reg::PA_CL_VTE_CNTL, 0);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 110u);
  // No estimate without auto indices in a tessellated path, or with texture fetches.
  Draw(4, 0, true);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 0u);
  registers_.Set(reg::VGT_DRAW_INITIATOR, 4u | (1u << 6) | (3u << 16));
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 8192u);
  registers_.Set(reg::VGT_DRAW_INITIATOR, 4u | (1u << 8) | (1u << 7) | (3u << 16));
  registers_.Set(reg::VGT_OUTPUT_PATH_CNTL, 1);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 8192u);
  auto fetching = VertexShader(UcodeText().Cf("      exece", {UcodeText::Line("tfetch2D r1, r0.xy, tf0")}).Build());
  registers_.Set(reg::VGT_OUTPUT_PATH_CNTL, 0);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*fetching), 8192u);
}

TEST_F(DrawExtentTest, PointSizesWidenPointLists) {
  registers_.Set(reg::PA_CL_VTE_CNTL, 1u << 8);
  auto shader = VertexShader(UcodeText()
                                 .Cf("      alloc position")
                                 .Cf("      exece", {UcodeText::Line("add oPos, r0.yxyy, c1"),
                                                     UcodeText::Line("max oPts.x___, c3, c3")})
                                 .Build());
  auto no_size = PositionShader();
  Draw(1, 11, true);  // y up to 10
  registers_.Set(draw_reg::PA_SU_POINT_MINMAX, (8u * 8) << 16 | 8u);  // 1 to 8
  registers_.Set(draw_reg::PA_SU_POINT_SIZE, 16u * 3);                // half size 3
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*no_size), 13u);
  SetConstant(3, 4, 0, 0, 0);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 12u);
  SetConstant(3, 100, 0, 0, 0);  // clamped to 8
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 14u);
  SetConstant(3, -1, 0, 0, 0);  // as a bit pattern above the maximum
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 14u);
}

TEST_F(DrawExtentTest, MemoryIndicesWithSwapResetOffsetAndClamp) {
  registers_.Set(reg::PA_CL_VTE_CNTL, 1u << 8);
  auto shader = PositionShader();
  StoreIndices16(0x1000, {3, 0xFFFF, 7});
  registers_.Set(reg::VGT_DMA_BASE, 0x1000);
  registers_.Set(reg::VGT_DMA_SIZE, 3u | (1u << 30));  // 8-in-16
  registers_.Set(draw_reg::VGT_MULTI_PRIM_IB_RESET_INDX, 0xFFFF);
  Draw(4, 3, false);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 32768u);  // 65535 saturates the fixed-point form
  registers_.Set(reg::PA_SU_SC_MODE_CNTL, 1u << 21);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 7u);
  // Mode 2 on 16-bit indices is mode 1.
  registers_.Set(reg::VGT_DMA_SIZE, 3u | (2u << 30));
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 7u);
  // Offset and clamp.
  registers_.Set(draw_reg::VGT_INDX_OFFSET, 10);
  registers_.Set(draw_reg::VGT_MAX_VTX_INDX, 15);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 15u);
  registers_.Set(draw_reg::VGT_MIN_VTX_INDX, 60);
  registers_.Set(draw_reg::VGT_MAX_VTX_INDX, 50);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 50u);  // the maximum wins
  registers_.Set(draw_reg::VGT_MIN_VTX_INDX, 0);
  registers_.Set(draw_reg::VGT_MAX_VTX_INDX, 0xFFFFFF);
  registers_.Set(draw_reg::VGT_INDX_OFFSET, 0);
  // Elements past VGT_DMA_SIZE are index 0; auto indices never reset.
  registers_.Set(reg::VGT_DMA_SIZE, 1u | (1u << 30));
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 3u);
  registers_.Set(draw_reg::VGT_MULTI_PRIM_IB_RESET_INDX, 2);
  Draw(4, 3, true);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 2u);
  // 32-bit indices swapped as whole words.
  for (uint32_t i = 0; i < 4; ++i) memory_.data()[0x2000 + i] = uint8_t(0x00000105u >> (24 - 8 * i));
  registers_.Set(reg::VGT_DMA_BASE, 0x2002);  // the low bits are cleared for 32-bit indices
  registers_.Set(reg::VGT_DMA_SIZE, 1u | (2u << 30));
  Draw(4, 1, false, true);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 0x105u);
  // A base past guest memory gives no estimate.
  registers_.Set(reg::VGT_DMA_BASE, 0x10000000);
  EXPECT_EQ(estimator_.ComputeVertexMaxY(*shader), 8192u);
}

}  // namespace
}  // namespace qel::gpu
