// The system constants of a draw as the translated shaders read them: what
// each draw writes, what it keeps from the draw before, and when the record
// needs a new upload.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using Processing = PrimitiveProcessor::ProcessingResult;
using P = D3D12CommandProcessor;

constexpr uint32_t kClipControl = 0x2204;
// Each plane takes four consecutive registers, so plane p starts at kClipPlane0X + 4 * p; plane 5
// starts at 0x239C.
constexpr uint32_t kClipPlane0X = 0x2388;
constexpr uint32_t kSurfaceInfo = 0x2000;
constexpr uint32_t kColorInfo = 0x2001;
constexpr uint32_t kColor1Info = 0x2003;
constexpr uint32_t kPointSize = 0x2280;
constexpr uint32_t kPointMinMax = 0x2281;

class D3D12SystemConstantsTest : public D3D12CommandProcessorTest {
 protected:
  void SetUp() override {
    D3D12CommandProcessorTest::SetUp();
    ASSERT_TRUE(SetupContext());
    processing_.guest_primitive_type = PrimitiveType::kTriangleList;
    processing_.host_primitive_type = PrimitiveType::kTriangleList;
  }
  // One draw's update; true when it made the record out of date.
  bool Update(bool memexport = false, const draw_state::HostDepthPolygonOffset* offset = nullptr) {
    // The bit is set first, so finding it clear afterwards can only be the work of this update.
    // Without this line, a bit left clear by an earlier change would make an unchanged draw look
    // changed.
    processor_->SetConstantBuffersUpToDate(P::kConstantBufferSystem);
    processor_->UpdateSystemConstantValues(memexport, true, processing_, viewport_, 0, 0, 0, offset);
    return !(processor_->GetConstantBuffersUpToDate() & P::kConstantBufferSystem);
  }
  // Writes value, value + 1, value + 2 and value + 3 as float bits. The components differ, so a
  // mixed-up order would show: Plane(1, 10.0f) stores 10, 11, 12, 13.
  void Plane(uint32_t plane, float value) {
    for (uint32_t i = 0; i < 4; ++i)
      processor_->WriteRegister(kClipPlane0X + 4 * plane + i, std::bit_cast<uint32_t>(value + i));
  }
  const SystemConstants& Constants() { return processor_->GetSystemConstants(); }

  // Passed to each Update() as they stand, so a test changes a draw by editing these two between
  // calls.
  Processing processing_{};
  draw_state::HostViewport viewport_{};
};

TEST_F(D3D12SystemConstantsTest, EnabledClipPlanesPackFromSlotZeroAndUnchangedDrawsNeedNoUpload) {
  for (uint32_t plane = 0; plane < 6; ++plane) Plane(plane, 10.0f * plane);
  // The low six bits enable one plane each; 0x3F enables all six, which fills every slot with a
  // known value for the checks below.
  processor_->WriteRegister(kClipControl, 0x3F);
  EXPECT_TRUE(Update());
  EXPECT_FALSE(Update()) << "the same draw again";
  EXPECT_EQ(Constants().user_clip_planes[5][0], 50.0f);

  // Bits 1 and 3 enable planes 1 and 3, which move down to slots 0 and 1.
  processor_->WriteRegister(kClipControl, 0b1010);
  EXPECT_TRUE(Update());
  EXPECT_EQ(Constants().user_clip_planes[0][0], 10.0f) << "plane 1 in slot 0";
  EXPECT_EQ(Constants().user_clip_planes[0][3], 13.0f);
  EXPECT_EQ(Constants().user_clip_planes[1][0], 30.0f) << "plane 3 in slot 1";
  // Slots past the enabled count keep what the first draw wrote, for example 20 in slot 2.
  for (uint32_t slot = 2; slot < 6; ++slot) EXPECT_EQ(Constants().user_clip_planes[slot][0], 10.0f * slot) << slot;

  // Clip disable (bit 16) writes no plane.
  Plane(1, 100.0f);
  // The same planes 1 and 3 with bit 16 added. Plane 1 now starts at 100 in the registers, so slot
  // 0 still holding 10 shows that it was not copied.
  processor_->WriteRegister(kClipControl, 0x1000A);
  Update();
  EXPECT_EQ(Constants().user_clip_planes[0][0], 10.0f);

  // Host viewport and memory export.
  viewport_.ndc_scale[1] = -2.0f;
  viewport_.ndc_offset[2] = 0.25f;
  // Scale, offset and memory export change together, so the result alone cannot tell which one
  // counted; the value checks that follow do.
  EXPECT_TRUE(Update(true));
  EXPECT_EQ(Constants().ndc_scale[1], -2.0f);
  EXPECT_EQ(Constants().ndc_offset[2], 0.25f);
  EXPECT_EQ(Constants().flags & SystemConstants::kFlagSharedMemoryIsUAV, SystemConstants::kFlagSharedMemoryIsUAV);
  // Only the memory export argument differs from the draw before, so the new upload is due to the
  // flag alone.
  EXPECT_TRUE(Update(false));
  EXPECT_EQ(Constants().flags & SystemConstants::kFlagSharedMemoryIsUAV, 0u);
}

TEST_F(D3D12SystemConstantsTest, SampleCountsAndExponentBiasesFollowTheSurface) {
  struct Case {
    uint32_t msaa;
    uint32_t log2_x, log2_y;
  };
  // The field at bit 16 selects 1x1, 1x2 or 2x2 samples; the second value doubles only vertically,
  // hence log2 of 0 and 1.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 1, 1}}) {
    processor_->WriteRegister(kSurfaceInfo, c.msaa << 16 | 1280);
    Update();
    EXPECT_EQ(Constants().sample_count_log2[0], c.log2_x) << c.msaa;
    EXPECT_EQ(Constants().sample_count_log2[1], c.log2_y) << c.msaa;
  }
  // Bias field 0x3F is -1; 16_16 (format 4) on host render targets stores
  // the full signed range as -32..32, five more steps down.
  processor_->WriteRegister(kColorInfo, 0x3Fu << 20 | 0u << 16);
  // Both targets get the same bias field and differ only in format, so any difference between
  // their results comes from the format.
  processor_->WriteRegister(kColor1Info, 0x3Fu << 20 | 4u << 16);
  ASSERT_TRUE(driver_.snorm16_render_target_full_range.Set(true));
  Update();
  EXPECT_EQ(Constants().color_exp_bias[0], 0.5f);
  if (processor_->IsHostRenderTargetPath()) {
    // The bias of -1 and the five steps add up to -6, a factor of 0.015625.
    EXPECT_EQ(Constants().color_exp_bias[1], std::ldexp(1.0f, -6));
    ASSERT_TRUE(driver_.snorm16_render_target_full_range.Set(false));
    Update();
    EXPECT_EQ(Constants().color_exp_bias[1], 0.5f) << "cut to -1..1";
  }
}

TEST_F(D3D12SystemConstantsTest, OnlyPointDrawsWriteThePointFieldsAndTheShaderOffsetIsScaled) {
  // Sizes are in eighths of a pixel: 16 in the high half gives 2.0 in element 0, 24 in the low
  // half gives 3.0 in element 1. The limits work alike, with the minimum in the low half: 8 gives
  // 1.0 and 80 gives 10.0.
  processor_->WriteRegister(kPointSize, 16u << 16 | 24u);
  processor_->WriteRegister(kPointMinMax, 80u << 16 | 8u);
  // The radius factor is one over the viewport size, so width 4 gives 0.25.
  viewport_.width = 4;
  viewport_.height = 0;
  processing_.guest_primitive_type = PrimitiveType::kPointList;
  Update();
  EXPECT_EQ(Constants().point_vertex_diameter_min, 1.0f);
  EXPECT_EQ(Constants().point_vertex_diameter_max, 10.0f);
  EXPECT_EQ(Constants().point_constant_diameter[0], 2.0f);
  EXPECT_EQ(Constants().point_constant_diameter[1], 3.0f);
  EXPECT_EQ(Constants().point_screen_diameter_to_ndc_radius[0], 0.25f);
  EXPECT_EQ(Constants().point_screen_diameter_to_ndc_radius[1], 1.0f) << "height 0 counts as 1";

  processing_.guest_primitive_type = PrimitiveType::kTriangleList;
  // Clearing the size makes a wrongful write visible: the diameter would no longer be 2.0.
  processor_->WriteRegister(kPointSize, 0);
  EXPECT_FALSE(Update()) << "a triangle draw keeps the point fields";
  EXPECT_EQ(Constants().point_constant_diameter[0], 2.0f);

  if (!processor_->IsHostRenderTargetPath()) return;
  const draw_state::HostDepthPolygonOffset offset{0.5f, 3.0f, -0.5f, 4.0f};
  EXPECT_TRUE(Update(false, &offset));
  // The larger of the two resolution scales multiplies only the first value of each side. At scale
  // 2, 0.5 becomes 1.0 while 3.0 stays.
  const float scale = float(std::max(processor_->GetDrawResolutionScaleX(), processor_->GetDrawResolutionScaleY()));
  EXPECT_EQ(Constants().edram_poly_offset_front[0], 0.5f * scale);
  EXPECT_EQ(Constants().edram_poly_offset_front[1], 3.0f);
  EXPECT_EQ(Constants().edram_poly_offset_back[0], -0.5f * scale);
  EXPECT_EQ(Constants().edram_poly_offset_back[1], 4.0f);
  EXPECT_FALSE(Update()) << "without an offset nothing of the EDRAM fields changes";
  EXPECT_EQ(Constants().edram_poly_offset_back[1], 4.0f);
}

}  // namespace
}  // namespace qel::gpu::d3d12
