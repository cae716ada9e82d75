// Dynamic rasterizer state of guest draws on the fragment shader interlock
// path and at a raised draw resolution, read from the recorded command list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/core/draw_registers.h"
#include "gpu/core/registers.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_texture_cache.h"
#include "runtime/app/driver_context.h"

namespace qel::gpu::vulkan {
namespace {

namespace reg = xenos::reg;
using Command = RecordedCommandList::Command;
constexpr uint32_t kBlendRed = 0x2105, kStencilRefMask = 0x210D;

class DynamicStateTest : public testing::CommandProcessorFixture {
 protected:
  void TearDown() override {
    if (processor_) processor_->command_list().Clear();
    CommandProcessorFixture::TearDown();
    XenosGraphicsDriverBase::SetGraphicsSettings(nullptr);
  }

  // Sets the context up (at `scale` x `scale`), opens a submission and
  // starts from an empty command list.
  void Start(uint32_t scale) {
    if (scale > 1) {
      graphics_.resolution_scale_x = scale;
      graphics_.resolution_scale_y = scale;
      XenosGraphicsDriverBase::SetGraphicsSettings(&graphics_);
      app::DriverContext context(&GetSettingsRegistry());
      ASSERT_TRUE(driver_.Initialize(context));
    }
    ASSERT_TRUE(processor_->SetupContext());
    ASSERT_TRUE(processor_->BeginSubmission(false));
    processor_->FlushBarriers(false);
    processor_->command_list().Clear();
    // The note that scaling is experimental.
    log_.Clear();
  }

  std::vector<Command> RecordedTypes() {
    std::vector<Command> types;
    for (const testing::Recorded& c : testing::Commands(processor_->command_list())) types.push_back(c.type);
    return types;
  }

  void Write(uint32_t index, uint32_t value) { driver_.GetRegisterFile().Set(index, value); }

  GraphicsSettings graphics_;
};

// Depth bias, blend constants and stencil come from the interlock shaders:
// guest draws record only the viewport and the scissor, even with stencil on
// and after an external pipeline spoiled the other state.
TEST_F(DynamicStateTest, InterlockDrawsRecordOnlyViewportAndScissor) {
  if (!processor_) return;
  testing::ClaimFragmentShaderInterlock(device());
  ASSERT_TRUE(driver_.vulkan_settings().render_target_path.Set("fsi"));
  Start(1);
  ASSERT_EQ(processor_->render_target_cache()->GetPath(), RenderTargetPath::kPixelShaderInterlock);
  Write(kStencilRefMask, 0x00FF0F01);
  Write(kBlendRed, 0x3F800000);
  Write(draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE, 0x3F800000);
  draw_state::HostViewport viewport;
  viewport.width = 64;
  viewport.height = 32;
  constexpr uint32_t kStencil = 1, kBackFace = 1u << 7;
  processor_->ApplyDynamicRasterState(viewport, true, kStencil | kBackFace, 0xF);
  EXPECT_EQ(RecordedTypes(), (std::vector<Command>{Command::kVkSetViewport, Command::kVkSetScissor}));
  processor_->command_list().Clear();
  // An external pipeline that keeps none of it (never submitted).
  processor_->BindExternalGraphicsPipeline(reinterpret_cast<VkPipeline>(uint64_t{0xE0}));
  processor_->command_list().Clear();
  Write(kStencilRefMask, 0x00FF0F02);
  processor_->ApplyDynamicRasterState(viewport, true, kStencil | kBackFace, 0xF);
  EXPECT_TRUE(RecordedTypes().empty());
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// The guest scissor is scaled by the draw resolution scale.
TEST_F(DynamicStateTest, ScissorFollowsTheDrawResolutionScale) {
  if (!processor_) return;
  Start(2);
  ASSERT_EQ(processor_->texture_cache()->GetDrawResolutionScaleX(), 2u);
  Write(reg::PA_SC_WINDOW_SCISSOR_TL, 8 | (8u << 16) | (1u << 31));  // no window offset
  Write(reg::PA_SC_WINDOW_SCISSOR_BR, 108 | (58u << 16));
  Write(reg::PA_SC_SCREEN_SCISSOR_TL, 0);
  Write(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
  Write(reg::RB_SURFACE_INFO, 640);
  draw_state::HostViewport viewport;
  processor_->ApplyDynamicRasterState(viewport, true, 0, 0xF);
  const auto commands = testing::Commands(processor_->command_list());
  ASSERT_GE(commands.size(), 2u);
  ASSERT_EQ(commands[1].type, Command::kVkSetScissor);
  const VkRect2D scissor = testing::At<VkRect2D>(commands[1].payload, 8);
  EXPECT_EQ(scissor.offset.x, 16);
  EXPECT_EQ(scissor.offset.y, 16);
  EXPECT_EQ(scissor.extent.width, 200u);
  EXPECT_EQ(scissor.extent.height, 100u);
  EXPECT_TRUE(log_.DebugMessages().empty());
}

}  // namespace
}  // namespace qel::gpu::vulkan
