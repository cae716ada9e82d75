// Draw state from the registers, the dynamic raster values, and the
// decoding of resolves.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/core/draw_decisions.h"
#include "gpu/core/draw_registers.h"
#include "gpu/core/draw_state.h"
#include "gpu/core/registers.h"
#include "gpu/core/tests/analysed_shader.h"
#include "gpu/core/texture_layout.h"
#include "gpu/core/tests/ucode_text.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::draw_state {
namespace {

using gpu::testing::Analysed;
using gpu::testing::UcodeText;
using xenos::ShaderType;
using xenos::TextureFormat;
namespace reg = xenos::reg;

// Googletest builds a new fixture object for each test, so registers and settings start fresh
// there. Inside one test, writes persist from row to row and call to call, so a new row must write
// the registers it depends on, or know what the previous step left in them.
class DrawStateTest : public ::testing::Test {
 protected:
  // Stores the bit pattern of the float: 1.0f goes in as 0x3F800000. Passing the float straight to
  // Set would convert it to the integer 1.
  void SetFloat(uint32_t index, float value) { registers_.Set(index, std::bit_cast<uint32_t>(value)); }
  // The tests write just the registers a decision needs and rely on the initial content of the
  // others, so a different initial state would change many expectations.
  xenos::RegisterFile registers_;
  XenosSettings settings_;
};

TEST_F(DrawStateTest, RasterizationTests) {
  struct Case {
    // The low two bits of cull remove front (1) and back (2) faces. With 3 a polygon draw leaves
    // nothing, while the same value with polygonal false still rasterizes, because lines and
    // points have no faces to cull.
    uint32_t mode_control, program_cntl, pitch, cull;
    bool polygonal;
    uint32_t depth_control;
    // The first three results differ just for depth control 0x02, where the test is on and its
    // function, 0, never passes: rasterization stays potentially done, is not done, and is done
    // again once depth is ignored. never_passing also depends on the mode, since 0x02 under mode 6
    // gives false.
    bool potentially, done, done_ignoring_depth, never_passing;
  } cases[] = {
      {4, 0, 1280, 0, true, 0, true, true, true, false},
      {5, 0, 1280, 0, true, 0, true, true, true, false},
      {6, 0, 1280, 0, true, 0, false, false, false, false},
      {4, 7u << 24, 1280, 0, true, 0, false, false, false, false},
      {4, 0, 1280, 3, true, 0, false, false, false, false},
      {4, 0, 1280, 3, false, 0, true, true, true, false},
      {4, 0, 1280, 1, true, 0, true, true, true, false},
      {4, 0, 0, 0, true, 0, false, false, false, false},
      {4, 0, 0, 0, false, 0, false, false, false, false},
      {4, 0, 1280, 0, true, 0x02, true, false, true, true},   // depth test, function never
      {4, 0, 1280, 0, true, 0x03, true, true, true, false},   // with stencil
      {4, 0, 1280, 0, true, 0x12, true, true, true, false},   // function less
      {6, 0, 1280, 0, true, 0x02, false, false, false, false},
  };
  for (const Case& c : cases) {
    registers_.Set(reg::RB_MODECONTROL, c.mode_control);
    registers_.Set(reg::SQ_PROGRAM_CNTL, c.program_cntl);
    registers_.Set(reg::RB_SURFACE_INFO, c.pitch);
    registers_.Set(reg::PA_SU_SC_MODE_CNTL, c.cull);
    registers_.Set(reg::RB_DEPTHCONTROL, c.depth_control);
    // Four expectations share one row, so the trace attaches the row's register values to
    // whichever of them fails.
    SCOPED_TRACE(::testing::Message() << c.mode_control << " " << c.pitch << " " << c.cull << " " << c.depth_control);
    EXPECT_EQ(IsRasterizationPotentiallyDone(registers_, c.polygonal), c.potentially);
    EXPECT_EQ(IsRasterizationDone(registers_, c.polygonal, false), c.done);
    EXPECT_EQ(IsRasterizationDone(registers_, c.polygonal, true), c.done_ignoring_depth);
    EXPECT_EQ(IsDepthTestNeverPassing(registers_), c.never_passing);
  }
}

TEST_F(DrawStateTest, NormalizedDepthControlAndColorMask) {
  struct DepthCase {
    // 0x72 is the depth test on with function 7, always pass, and no depth write. Such a test has
    // no effect, so bit 1 is dropped and 0x70 remains. 0x76 also writes depth and must stay whole.
    // 0x73 loses the depth bit but keeps stencil in bit 0, giving 0x71. Mode 5 is accepted like
    // mode 4, while mode 0 clears the whole value.
    uint32_t mode_control, depth_control, normalized;
  } depth_cases[] = {
      {4, 0x72, 0x70}, {4, 0x76, 0x76}, {4, 0x73, 0x71}, {4, 0x32, 0x32}, {5, 0x172, 0x170}, {0, 0x76, 0},
  };
  for (const DepthCase& c : depth_cases) {
    registers_.Set(reg::RB_MODECONTROL, c.mode_control);
    registers_.Set(reg::RB_DEPTHCONTROL, c.depth_control);
    EXPECT_EQ(GetNormalizedDepthControl(registers_), c.normalized) << std::hex << c.depth_control;
  }

  struct MaskCase {
    // color_mask has four bits per target, red in the lowest, and written has one bit per target.
    // Once a component that the format has is written, the components it lacks are added: for
    // target 1 as k_32_FLOAT, nibble 1 (red) becomes F, so 0x15 gives 0xF5. If none of its own
    // components is written, the nibble becomes 0.
    uint32_t mode_control, format0, format1, color_mask, written, normalized;
  } mask_cases[] = {
      {4, 4, 0, 0x01, 0b01, 0x0D},     // k_16_16 red: blue and alpha added
      {4, 4, 0, 0x0C, 0b01, 0x00},     // k_16_16 with only components it lacks
      {4, 0, 0, 0x35, 0b11, 0x35},     // k_8_8_8_8 both targets
      {4, 0, 14, 0x25, 0b11, 0x05},    // k_32_FLOAT target 1: green is not red
      {4, 0, 14, 0x15, 0b11, 0xF5},
      {4, 0, 14, 0x25, 0b01, 0x05},    // target 1 not written
      {5, 0, 0, 0xFF, 0b11, 0x00},     // not exactly mode 4
  };
  for (const MaskCase& c : mask_cases) {
    registers_.Set(reg::RB_MODECONTROL, c.mode_control);
    // The colour format sits from bit 16 up; the bits below stay zero here, as the mask does not
    // depend on them.
    registers_.Set(reg::RB_COLOR_INFO, c.format0 << 16);
    registers_.Set(reg::RB_COLOR1_INFO, c.format1 << 16);
    registers_.Set(reg::RB_COLOR_MASK, c.color_mask);
    EXPECT_EQ(GetNormalizedColorMask(registers_, c.written), c.normalized) << std::hex << c.color_mask;
  }
}

TEST_F(DrawStateTest, PixelShaderNeededWithRasterization) {
  auto color = Analysed(ShaderType::kPixel, {UcodeText::Line("max oC0, r0, r0")});
  // A kill decides which pixels survive, so this shader matters even while no colour is written.
  auto kill = Analysed(ShaderType::kPixel, {UcodeText::Line("kill_gt r1._, r1, r2")});
  auto depth = Analysed(ShaderType::kPixel, {UcodeText::Line("max oDepth.x___, r0, r0")});
  auto color1 = Analysed(ShaderType::kPixel, {UcodeText::Line("max oC1, r0, r0")});
  registers_.Set(reg::RB_MODECONTROL, 4);
  registers_.Set(reg::RB_COLOR1_INFO, 4u << 16);  // k_16_16
  // RB_COLOR_MASK has not been written yet, so the colour output goes nowhere and the shader can
  // be left out. The kill and the depth output below affect more than colour and keep their
  // shaders needed.
  EXPECT_FALSE(IsPixelShaderNeededWithRasterization(*color, registers_, false));
  EXPECT_TRUE(IsPixelShaderNeededWithRasterization(*kill, registers_, false));
  EXPECT_TRUE(IsPixelShaderNeededWithRasterization(*depth, registers_, false));
  registers_.Set(reg::RB_COLOR_MASK, 0x1);
  EXPECT_TRUE(IsPixelShaderNeededWithRasterization(*color, registers_, false));
  registers_.Set(reg::RB_COLOR_MASK, 0xC0);  // target 1: blue and alpha, which k_16_16 lacks
  EXPECT_FALSE(IsPixelShaderNeededWithRasterization(*color1, registers_, false));
  // The mask still holds 0xC0, which gives target 0 nothing to write, so from here the alpha
  // settings alone decide for this shader. Bit 3 turns the alpha test on and bits 0-2 are its
  // function.
  registers_.Set(reg::RB_COLORCONTROL, (1u << 3) | 7);  // alpha test that always passes
  EXPECT_FALSE(IsPixelShaderNeededWithRasterization(*color, registers_, false));
  // Function 3 can fail, so the shader must run to produce the alpha that is tested, although no
  // colour is stored.
  registers_.Set(reg::RB_COLORCONTROL, (1u << 3) | 3);
  EXPECT_TRUE(IsPixelShaderNeededWithRasterization(*color, registers_, false));
  // Bit 4 is alpha to mask. It needs the shader's alpha too, here with the alpha test off.
  registers_.Set(reg::RB_COLORCONTROL, 1u << 4);
  EXPECT_TRUE(IsPixelShaderNeededWithRasterization(*color, registers_, false));
  // The kill shader was needed under mode 4. Under mode 5 it is not, so the mode overrides what
  // the shader does.
  registers_.Set(reg::RB_MODECONTROL, 5);
  EXPECT_FALSE(IsPixelShaderNeededWithRasterization(*kill, registers_, false));
}

TEST_F(DrawStateTest, PolygonOffsets) {
  SetFloat(draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE, 16);
  SetFloat(draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, 2);
  SetFloat(draw_reg::PA_SU_POLY_OFFSET_BACK_SCALE, 32);
  SetFloat(draw_reg::PA_SU_POLY_OFFSET_BACK_OFFSET, 4);
  struct Case {
    // Bit 11 enables the front offset, bit 12 the back one, and bit 13 the one for lines and
    // points, which reads the front registers. Low bits 1 and 2 cull front and back. The front
    // face is preferred unless it is culled: bits 11 and 12 with cull 1 give the back pair 32, 4,
    // but bit 12 with cull 2 gives zeros, because the remaining front face has no offset enabled.
    uint32_t mode;
    bool polygonal;
    float scale, offset;
  } cases[] = {
      {1u << 11, true, 16, 2},                  {(1u << 11) | 1, true, 0, 0},
      {(1u << 11) | (1u << 12) | 1, true, 32, 4}, {(1u << 11) | (1u << 12), true, 16, 2},
      {(1u << 12) | 2, true, 0, 0},             {1u << 13, false, 16, 2},
      {1u << 11, false, 0, 0},
  };
  for (const Case& c : cases) {
    registers_.Set(reg::PA_SU_SC_MODE_CNTL, c.mode);
    auto [scale, offset] = GetPreferredFacePolygonOffset(registers_, c.polygonal);
    EXPECT_EQ(scale, c.scale) << std::hex << c.mode;
    EXPECT_EQ(offset, c.offset) << std::hex << c.mode;
  }

  HostDepthPolygonOffset out;
  registers_.Set(reg::PA_SU_SC_MODE_CNTL, (1u << 11) | (1u << 12));
  // 0x32 is the depth test with function 3 and no stencil, and 0xF is the colour mask. The host
  // scale is the register value divided by 16, so 16 and 32 become 1 and 2, while the offsets 2
  // and 4 stay as they are for this depth format.
  EXPECT_TRUE(GetHostDepthPolygonOffsetIfNeeded(registers_, true, 0x32, 0xF, out));
  EXPECT_EQ(out.front_scale, 1.0f);
  EXPECT_EQ(out.front_offset, 2.0f);
  EXPECT_EQ(out.back_scale, 2.0f);
  registers_.Set(reg::RB_DEPTH_INFO, 1u << 16);  // float24 halves the offsets
  // 0x62 has function 6 in bits 4-6, so this comparison is accepted as well as function 3. The
  // offsets 2 and 4 now come out as 1 and 2.
  EXPECT_TRUE(GetHostDepthPolygonOffsetIfNeeded(registers_, true, 0x62, 0xF, out));
  EXPECT_EQ(out.front_offset, 1.0f);
  EXPECT_EQ(out.back_offset, 2.0f);
  // Each missing condition.
  EXPECT_FALSE(GetHostDepthPolygonOffsetIfNeeded(registers_, true, 0x30, 0xF, out));   // no depth test
  // The rejected calls below change one argument of the accepted call at a time, so each failure
  // has a single cause.
  EXPECT_FALSE(GetHostDepthPolygonOffsetIfNeeded(registers_, false, 0x32, 0xF, out));  // not polygonal
  EXPECT_FALSE(GetHostDepthPolygonOffsetIfNeeded(registers_, true, 0x33, 0xF, out));   // stencil
  EXPECT_FALSE(GetHostDepthPolygonOffsetIfNeeded(registers_, true, 0x32, 0, out));     // no colour
  EXPECT_FALSE(GetHostDepthPolygonOffsetIfNeeded(registers_, true, 0x12, 0xF, out));   // function less
  // A rejected call also clears the output: the last accepted call left 1.0 here. A caller that
  // ignores the result therefore gets no stale offsets.
  EXPECT_EQ(out.front_scale, 0.0f);
  registers_.Set(reg::RB_COLORCONTROL, 1u << 4);
  EXPECT_FALSE(GetHostDepthPolygonOffsetIfNeeded(registers_, true, 0x32, 0xF, out));  // alpha to mask
  // Alpha to mask is turned off again, otherwise it would hide the reason tested next.
  registers_.Set(reg::RB_COLORCONTROL, 0);
  // With no enable bit set, the offset registers still hold their values but count as zero, and a
  // zero offset needs no host work.
  registers_.Set(reg::PA_SU_SC_MODE_CNTL, 0);
  EXPECT_FALSE(GetHostDepthPolygonOffsetIfNeeded(registers_, true, 0x32, 0xF, out));  // all zero
}

TEST_F(DrawStateTest, HostViewport) {
  // Turned off first so that the edges fall on whole pixels; the half pixel is added back at the
  // end of the test.
  ASSERT_TRUE(settings_.half_pixel_offset.Set(false));
  // The low six bits enable the scale and the offset of X, Y and Z.
  registers_.Set(reg::PA_CL_VTE_CNTL, 0x3F);
  // An axis covers offset minus scale to offset plus scale: X is 640 - 640 to 640 + 640, or 0 to
  // 1280, and Y is 0 to 720. The resolution scale of 2 turns this into 2560 x 1440.
  SetFloat(draw_reg::PA_CL_VPORT_XSCALE, 640);
  SetFloat(draw_reg::PA_CL_VPORT_XOFFSET, 640);
  SetFloat(draw_reg::PA_CL_VPORT_YSCALE, -360);
  SetFloat(draw_reg::PA_CL_VPORT_YOFFSET, 360);
  SetFloat(draw_reg::PA_CL_VPORT_ZSCALE, 1);
  SetFloat(draw_reg::PA_CL_VPORT_ZOFFSET, 0);
  HostViewportOptions options;
  options.draw_resolution_scale_x = 2;
  options.draw_resolution_scale_y = 2;
  // The maximum extents are in host pixels, after resolution scaling. They are large enough here
  // not to cut anything.
  options.x_max = 16384;
  options.y_max = 16384;
  HostViewport v = GetHostViewport(settings_, registers_, options, 0);
  EXPECT_EQ(v.x_offset, 0u);
  EXPECT_EQ(v.width, 2560u);
  EXPECT_EQ(v.height, 1440u);
  EXPECT_EQ(v.ndc_scale[0], 1.0f);
  EXPECT_EQ(v.ndc_offset[0], 0.0f);
  // Width and height are unsigned, so the sign of the guest's Y scale, -360, has to be carried by
  // the transform instead.
  EXPECT_EQ(v.ndc_scale[1], -1.0f);
  EXPECT_EQ(v.ndc_scale[2], 0.5f);  // -W to W clip space
  EXPECT_EQ(v.z_min, 0.0f);
  EXPECT_EQ(v.z_max, 1.0f);
  // Direct3D clip space, reversed depth range swapped unless allowed.
  registers_.Set(reg::PA_CL_CLIP_CNTL, 1u << 19);
  // Guest depth is now 1 - z. With the range kept ascending at 0 to 1, the transform does the
  // reversal: z = 0 gives 0 * -1 + 1 = 1, and z = 1 gives 0.
  SetFloat(draw_reg::PA_CL_VPORT_ZSCALE, -1);
  SetFloat(draw_reg::PA_CL_VPORT_ZOFFSET, 1);
  v = GetHostViewport(settings_, registers_, options, 0);
  EXPECT_EQ(v.z_min, 0.0f);
  EXPECT_EQ(v.z_max, 1.0f);
  EXPECT_EQ(v.ndc_scale[2], -1.0f);
  EXPECT_EQ(v.ndc_offset[2], 1.0f);
  // A host that takes a descending range gets the reversal in the range itself, 1 down to 0,
  // instead of in the transform.
  options.allow_reverse_z = true;
  v = GetHostViewport(settings_, registers_, options, 0);
  EXPECT_EQ(v.z_min, 1.0f);
  EXPECT_EQ(v.z_max, 0.0f);
  // A zero-width viewport.
  SetFloat(draw_reg::PA_CL_VPORT_XSCALE, 0);
  // The transform divides by the width of the viewport, so a width of 0 must give the identity
  // values rather than an infinity or NaN.
  v = GetHostViewport(settings_, registers_, options, 0);
  EXPECT_EQ(v.width, 0u);
  EXPECT_EQ(v.ndc_scale[0], 1.0f);
  EXPECT_EQ(v.ndc_offset[0], 0.0f);
  // A viewport half outside the left edge is cut, its transform compensates.
  SetFloat(draw_reg::PA_CL_VPORT_XSCALE, 100);
  // X now covers 50 - 100 = -50 to 150, of which 0 to 150 is kept. The transform keeps points in
  // place: NDC -0.5, guest pixel 0, becomes -0.5 * 4/3 - 1/3 = -1, the new left edge, and NDC 1
  // stays at 1.
  SetFloat(draw_reg::PA_CL_VPORT_XOFFSET, 50);
  options.allow_reverse_z = false;
  options.origin_bottom_left = true;
  v = GetHostViewport(settings_, registers_, options, 0);
  EXPECT_EQ(v.x_offset, 0u);
  EXPECT_EQ(v.width, 300u);  // 0..150 x 2
  EXPECT_FLOAT_EQ(v.ndc_scale[0], 200.0f / 150.0f);
  EXPECT_FLOAT_EQ(v.ndc_offset[0], (50.0f - 75.0f) * 2.0f / 150.0f);
  EXPECT_EQ(v.ndc_scale[1], 1.0f);  // negated for the bottom-left origin
  // Clipping disabled: the whole host extent, up to 8192 guest pixels.
  registers_.Set(reg::PA_CL_CLIP_CNTL, 1u << 16);
  // This write also clears bit 19, so clip space is -W to W again.
  options.origin_bottom_left = false;
  // The limits are host pixels at scale 2. X is held to 1280 / 2 = 640 guest pixels. Y would allow
  // 16384 guest pixels, so the limit of 8192 applies and gives 16384 host pixels.
  options.x_max = 1280;
  options.y_max = 32768;
  v = GetHostViewport(settings_, registers_, options, 0);
  EXPECT_EQ(v.width, 1280u);
  EXPECT_EQ(v.height, 16384u);
  // The viewport no longer matches the guest's, so the guest transform moves into NDC: half the
  // width, 320, is both the new scale and the new centre.
  EXPECT_FLOAT_EQ(v.ndc_scale[0], 100.0f * 2.0f / 640.0f);
  EXPECT_FLOAT_EQ(v.ndc_offset[0], (50.0f - 320.0f) * 2.0f / 640.0f);
  // The half-pixel offset and float24 depth.
  registers_.Set(reg::PA_CL_CLIP_CNTL, 0);
  ASSERT_TRUE(settings_.half_pixel_offset.Set(true));
  // In -W to W clip space, scale 0.5 and offset 0.5 map z from -1..1 to depth 0..1.
  SetFloat(draw_reg::PA_CL_VPORT_ZSCALE, 0.5f);
  SetFloat(draw_reg::PA_CL_VPORT_ZOFFSET, 0.5f);
  registers_.Set(reg::RB_DEPTH_INFO, 1u << 16);
  // With this option a float24 depth of 0 to 1 takes the lower half of the host range, which is
  // why z_max below is 0.5 and not 1.
  options.full_float24_in_0_to_1 = true;
  // The earlier calls passed a depth control of 0; this one has the depth test on.
  v = GetHostViewport(settings_, registers_, options, 0x2);
  EXPECT_EQ(v.z_min, 0.0f);
  EXPECT_EQ(v.z_max, 0.5f);
  EXPECT_FLOAT_EQ(v.ndc_offset[0], (50.5f - 75.0f) * 2.0f / 150.0f);  // 0 .. 150.5 cut to 150
}

TEST_F(DrawStateTest, Scissor) {
  struct Case {
    // X is in the low half of each corner and Y in the high half. Bit 31 of window_tl turns the
    // window offset off: the second row moves 10, 20 by 5, 7 to 15, 27, and the third stays at 10,
    // 20. Offsets are signed 15-bit values, so 0x7FF0 is -16 and the right edge 1280 becomes 1264.
    uint32_t window_tl, window_br, window_offset, screen_tl, screen_br, pitch;
    // Whether the right edge is limited to the surface pitch: with pitch 1000 and a right edge of
    // 1280, the width is 1000 when set and 1280 when not.
    bool clamp;
    // Holds an offset and an extent, not two corners. Left 100 with right 50 must give extent 0,
    // never 50 - 100 wrapped to a huge unsigned number, and a corner moved below 0 is held at 0.
    Scissor expected;
  } cases[] = {
      {0, 1280 | (720u << 16), 0, 0, 8191 | (8191u << 16), 1280, true, {0, 0, 1280, 720}},
      {10 | (20u << 16), 1280 | (720u << 16), 5 | (7u << 16), 0, 8191 | (8191u << 16), 4000, true,
       {15, 27, 1270, 700}},
      {(1u << 31) | 10 | (20u << 16), 1280 | (720u << 16), 5 | (7u << 16), 0, 8191 | (8191u << 16), 4000, true,
       {10, 20, 1270, 700}},
      {100, 50 | (720u << 16), 0, 0, 8191 | (8191u << 16), 1280, true, {100, 0, 0, 720}},
      {0, 1280 | (720u << 16), 0x7FF0 | (0x7FF0u << 16), 0, 8191 | (8191u << 16), 1280, true, {0, 0, 1264, 704}},
      {0, 1280 | (720u << 16), 0, 0x7FF0, 640 | (480u << 16), 1280, true, {0, 0, 640, 480}},
      {0, 1280 | (720u << 16), 0, 0, 8191 | (8191u << 16), 1000, true, {0, 0, 1000, 720}},
      {0, 1280 | (720u << 16), 0, 0, 8191 | (8191u << 16), 1000, false, {0, 0, 1280, 720}},
  };
  for (const Case& c : cases) {
    registers_.Set(reg::PA_SC_WINDOW_SCISSOR_TL, c.window_tl);
    registers_.Set(reg::PA_SC_WINDOW_SCISSOR_BR, c.window_br);
    registers_.Set(reg::PA_SC_WINDOW_OFFSET, c.window_offset);
    registers_.Set(reg::PA_SC_SCREEN_SCISSOR_TL, c.screen_tl);
    registers_.Set(reg::PA_SC_SCREEN_SCISSOR_BR, c.screen_br);
    registers_.Set(reg::RB_SURFACE_INFO, c.pitch);
    Scissor s = GetScissor(registers_, c.clamp);
    EXPECT_EQ(s.offset_x, c.expected.offset_x) << std::hex << c.window_tl << " " << c.window_offset;
    EXPECT_EQ(s.offset_y, c.expected.offset_y) << std::hex << c.window_tl << " " << c.window_offset;
    EXPECT_EQ(s.extent_x, c.expected.extent_x) << std::hex << c.window_tl << " " << c.window_offset;
    EXPECT_EQ(s.extent_y, c.expected.extent_y) << std::hex << c.window_tl << " " << c.window_offset;
  }
}

// The stencil values a draw leaves to dynamic state: per face, from the
// register it takes. A host with one value for both faces takes the faces
// drawn: the back face's whenever front faces are culled, both faces culled
// included, as the pipeline's masks do.
TEST_F(DrawStateTest, DynamicStencilValuesComeFromTheRegisterOfTheFacesDrawn) {
  // Write mask, compare mask, reference.
  registers_.Set(draw_reg::RB_STENCILREFMASK, 0x332211);
  // The six bytes of the two registers all differ, so a wrong field or a wrong face shows up in
  // the comparison.
  registers_.Set(draw_reg::RB_STENCILREFMASK_BF, 0x665544);
  // Listed in the order of the result: compare mask from bits 8-15, write mask from bits 16-23,
  // reference from bits 0-7. For the front, 0x332211 gives 0x22, 0x33, 0x11.
  const uint32_t front[3] = {0x22, 0x33, 0x11}, back[3] = {0x55, 0x66, 0x44};
  // Bit 7 of the depth control gives back faces their own stencil state. Without it both faces
  // read the front register, even when front faces are culled.
  constexpr uint32_t kStencil = 1, kBackFaces = 1u << 7;
  struct Case {
    const char* what;
    bool polygonal;
    uint32_t depth_control, cull;
    bool separate;
    // Tells for each face whether its slots come from the back-face register. When the host has
    // one value, both flags agree, so either slot of a pair can be used.
    bool front_from_back, back_from_back;
  } cases[] = {
      {"separate faces", true, kStencil | kBackFaces, 0, true, false, true},
      {"separate faces, front culled", true, kStencil | kBackFaces, 1, true, false, true},
      {"one value, nothing culled: the front's", true, kStencil | kBackFaces, 0, false, false, false},
      {"one value, front culled: the back's", true, kStencil | kBackFaces, 1, false, true, true},
      {"one value, back culled: the front's", true, kStencil | kBackFaces, 2, false, false, false},
      {"one value, both culled: the back's", true, kStencil | kBackFaces, 3, false, true, true},
      {"no back-face state", true, kStencil, 1, true, false, false},
      {"lines and points: the front's", false, kStencil | kBackFaces, 1, true, false, false},
      {"stencil test off: the values still", true, kBackFaces, 1, false, true, true},
  };
  for (const Case& c : cases) {
    registers_.Set(reg::PA_SU_SC_MODE_CNTL, c.cull);
    const DynamicRasterValues v =
        GetDynamicRasterValues(registers_, c.polygonal, c.depth_control, 0xF, {.separate_stencil_faces = c.separate});
    // The flag follows the stencil bit alone. The values below are filled in even when it is
    // false, so turning the test on later needs no other source.
    EXPECT_EQ(v.stencil, bool(c.depth_control & kStencil)) << c.what;
    for (uint32_t i = 0; i < 3; ++i) {
      // Values are stored in pairs, front at 2 * i and back at 2 * i + 1.
      EXPECT_EQ(v.stencil_values[2 * i], (c.front_from_back ? back : front)[i]) << c.what << " front " << i;
      EXPECT_EQ(v.stencil_values[2 * i + 1], (c.back_from_back ? back : front)[i]) << c.what << " back " << i;
    }
  }

}

// The blend constant of a draw. Guest factors 12 and 13 scale by the
// constant's colour, 14 and 15 by its alpha; a host whose colour factors
// take only the constant colour draws 14 and 15 with the alpha in every
// component, unless a written target also blends its colour by the colour.
TEST_F(DrawStateTest, HostBlendConstantsHoldTheAlphaWhereColourFactorsTakeOnlyTheConstantAlpha) {
  // The four components get 0.25, 0.5, 0.75 and 1.0, all different, so the guest's constant cannot
  // be mistaken for the alpha repeated four times.
  for (uint32_t i = 0; i < 4; ++i) SetFloat(draw_reg::RB_BLEND_RED + i, 0.25f * float(i + 1));
  const std::array<uint32_t, 4> guest = {std::bit_cast<uint32_t>(0.25f), std::bit_cast<uint32_t>(0.5f),
                                         std::bit_cast<uint32_t>(0.75f), std::bit_cast<uint32_t>(1.0f)};
  std::array<uint32_t, 4> alpha;
  alpha.fill(std::bit_cast<uint32_t>(1.0f));
  // Colour source (bits 0-4), destination (8-12); alpha ones 16 bits higher.
  const auto blend = [](uint32_t source, uint32_t destination, uint32_t alpha_source, uint32_t alpha_destination) {
    // For example, blend(14, 15, 1, 0) is 14 | 0xF00 | 0x10000 = 0x10F0E.
    return source | destination << 8 | alpha_source << 16 | alpha_destination << 24;
  };
  struct Case {
    const char* what;
    uint32_t controls[4];
    // Four bits per target, target 0 lowest. A target counts as written when any of its bits is
    // set, as 0x1 shows. Mask 0xF0F writes targets 0 and 2, whose alpha and colour uses conflict,
    // so the guest's constant stays; with 0x00F target 2 no longer counts and the alpha is spread.
    uint32_t color_mask;
    bool alpha_factors;  // the host has constant-alpha colour factors
    // Constant factors in the alpha half of a control do not ask for this, because the alpha
    // component of the guest's constant already holds the right value there.
    bool in_every_lane;
  } cases[] = {
      {"a host with the factors takes the guest's", {blend(14, 15, 1, 0)}, 0xF, true, false},
      {"constant alpha source", {blend(14, 1, 1, 0)}, 0xF, false, true},
      {"one minus constant alpha destination", {blend(1, 15, 1, 0)}, 0x1, false, true},
      {"constant colour", {blend(12, 13, 1, 0)}, 0xF, false, false},
      {"colour and alpha in one target", {blend(12, 14, 1, 0)}, 0xF, false, false},
      {"colour and alpha in two targets", {blend(14, 0, 1, 0), 0, blend(1, 13, 1, 0)}, 0xF0F, false, false},
      {"colour in a target not written", {blend(14, 0, 1, 0), 0, blend(1, 13, 1, 0)}, 0x00F, false, true},
      {"alpha in the alpha factors only", {blend(1, 0, 14, 15)}, 0xF, false, false},
      {"alpha in the alpha factors, colour ones by the colour", {blend(12, 0, 14, 15)}, 0xF, false, false},
      {"alpha in a target not written", {1, blend(14, 15, 1, 0)}, 0xF, false, false},
      {"alpha in the last target", {1, 1, 1, blend(0, 15, 1, 0)}, 0xF000, false, true},
  };
  for (const Case& c : cases) {
    // All four controls are rewritten for each row. Entries a row leaves out are zero, so no
    // factor survives from the row before.
    for (uint32_t i = 0; i < 4; ++i) registers_.Set(xenos::kBlendControlRegisters[i], c.controls[i]);
    const std::array<uint32_t, 4> expected = c.in_every_lane ? alpha : guest;
    EXPECT_EQ(GetHostBlendConstants(registers_, c.color_mask, c.alpha_factors), expected) << c.what;
    // The dynamic values must carry the same constant as the direct call, so that the two paths
    // cannot drift apart.
    EXPECT_EQ(GetDynamicRasterValues(registers_, true, 0, c.color_mask, {.constant_alpha_color_factors = c.alpha_factors})
                  .blend_constants,
              expected)
        << c.what;
  }
}

TEST_F(DrawStateTest, MemExportRanges) {
  // Four export streams spread over two exec clauses. Each write to eA takes its stream from the
  // constant in its last operand, c12 to c15, so the analysis has to collect streams across
  // clauses.
  auto words = gpu::testing::AssembleUcode(
      UcodeText()
          .Cf("      exec", {UcodeText::Line("mad eA, r0, c0, c12"), UcodeText::Line("max eM0, r1, r1"),
                             UcodeText::Line("mad eA, r0, c0, c13"), UcodeText::Line("max eM0, r1, r1")})
          .Cf("      exece", {UcodeText::Line("mad eA, r0, c0, c14"), UcodeText::Line("max eM0, r1, r1"),
                              UcodeText::Line("mad eA, r0, c0, c15"), UcodeText::Line("max eM0, r1, r1")})
          .Build(),
      ShaderType::kVertex);
  // The words are dereferenced below, so a failed assembly must stop the test here.
  ASSERT_TRUE(words.has_value()) << words.error().message;
  auto shader = std::make_unique<Shader>(ShaderType::kVertex, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer buffer;
  // The analysis has to run before the stream constants are read, as they are found while walking
  // the microcode.
  shader->AnalyzeUcode(buffer);
  ASSERT_EQ(shader->GetMemExportStreamConstants().size(), 4u);
  registers_.Set(reg::SQ_VS_CONST, 2);  // constant base 2
  auto stream = [&](uint32_t constant, uint32_t address, uint32_t format, uint32_t count) {
    // Adds the base of 2 that SQ_VS_CONST holds, at four registers per constant: the shader's c12
    // is read from slot 14, or register 56 after the first. Both places must change together.
    uint32_t first = reg::SHADER_CONSTANT_000_X + 4 * (constant + 2);
    registers_.Set(first, 0x40000000u | address);
    // X carries the address, Z the format from bit 8 and W the element count, each under fixed
    // upper bits that the reader checks. Y is left unwritten.
    registers_.Set(first + 2, 0x4B000000u | (format << 8));
    registers_.Set(first + 3, 0x4B000000u | count);
  };
  stream(12, 0x1000, 6, 16);   // k_8_8_8_8: 64 bytes
  stream(13, 0x1000, 37, 16);  // k_32_32_FLOAT at the same base: 128 bytes wins
  stream(14, 0x2000, 18, 16);  // k_DXT1: not a colour format
  stream(15, 0x3000, 8, 4);    // k_8_A: unresearched, still used
  ::qel::testing::LogCapture log;
  // Ranges are added to whatever the vector already holds, which is why it is cleared before each
  // later call.
  std::vector<MemExportRange> ranges;
  AddMemExportRanges(registers_, *shader, ranges);
  // Four streams leave two ranges: c12 and c13 share base 0x1000 and merge into the larger size,
  // c14 is dropped for its format, and c15 gives 4 elements of 1 byte.
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].base, 0x1000u);
  EXPECT_EQ(ranges[0].size, 128u);
  EXPECT_EQ(ranges[1].base, 0x3000u);
  EXPECT_EQ(ranges[1].size, 4u);
  EXPECT_EQ(log.Count(log::kError, {"Unsupported memexport format k_DXT1"}), 1);
  EXPECT_EQ(log.Count(log::kWarning, {"unresearched format k_8_A"}), 1);
  // Streams whose words fail the checks are skipped.
  registers_.Set(reg::SHADER_CONSTANT_000_X + 4 * 14 + 3, 0x4B000000u);  // W = 0x4B000000
  ranges.clear();
  AddMemExportRanges(registers_, *shader, ranges);
  EXPECT_EQ(ranges.size(), 2u);
  // A shader without memory export adds nothing.
  auto plain = Analysed(ShaderType::kVertex, {UcodeText::Line("max r1, r0, r0")});
  ranges.clear();
  AddMemExportRanges(registers_, *plain, ranges);
  EXPECT_TRUE(ranges.empty());
}

// Resolves.

TEST(ResolveDecoding, SanitizeCopySampleSelect) {
  // select 0-7 at 1x, 2x, 4x for colour and depth.
  const uint32_t expected[3][2][8] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 1, 0, 1, 4, 4, 4, 4}, {0, 1, 0, 1, 0, 0, 0, 0}},
      {{0, 1, 2, 3, 4, 5, 6, 6}, {0, 1, 2, 3, 0, 2, 0, 0}},
  };
  // Selects 0-3 are single samples, 4 and 5 average the pairs 0, 1 and 2, 3, and 6 averages all
  // four. At 2x, selects 2 and 3 fall back to 0 and 1, and anything above to the one pair. Depth
  // is not averaged, so at 4x select 5 becomes sample 2, the first of its pair.
  for (uint32_t samples = 0; samples < 3; ++samples) {
    for (uint32_t depth = 0; depth < 2; ++depth) {
      for (uint32_t select = 0; select < 8; ++select) {
        EXPECT_EQ(SanitizeCopySampleSelect(select, samples, depth), expected[samples][depth][select])
            << samples << " " << depth << " " << select;
      }
    }
  }
}

TEST(ResolveDecoding, EdramTileSpans) {
  struct Case {
    // The layout has the pitch in tiles in the low bits, the sample count from bit 10, the base
    // tile from bit 13 and 64 bpp in bit 28. Coordinates have the X offset in the low four bits,
    // the Y offset in bit 4 and the width from bit 5. Offsets, width and height count 8 pixels.
    uint32_t layout, coordinates, height;
    // A tile is 80 x 16 samples. In the 64 bpp row, pixels 72 to 88 are columns 144 to 176, which
    // touch tiles 1 and 2: first tile 5 + 1 and length 2. In the 4x row, 8 pixels down are 16
    // samples, one full row, so the first tile is the pitch, 32.
    TileSpan expected;
  } cases[] = {
      // 1x, pitch 16, base 5: 1280 x 720 from the origin.
      {16 | (5u << 13), 160u << 5, 90, {5, 16, 45, 16}},
      // X offset 3 (24 pixels), 8 wide: tiles 0 only.
      {16 | (5u << 13), 3 | (1u << 5), 1, {5, 1, 1, 16}},
      // 64 bpp doubles the columns: 24 pixels are 48 samples.
      {32 | (5u << 13) | (1u << 28), 9 | (2u << 5), 2, {5 + 1, 2, 1, 32}},
      // 4x MSAA with a Y offset: the first row of tiles is skipped.
      {32 | (2u << 10), (1u << 4) | (10u << 5), 1, {32, 2, 1, 32}},
      // 2x MSAA: the Y bit is a whole row of tiles too.
      {16 | (1u << 10), (1u << 4) | (10u << 5), 2, {16, 1, 2, 16}},
  };
  for (const Case& c : cases) {
    TileSpan span = GetResolveEDRAMTileSpan({c.layout}, {c.coordinates}, c.height);
    EXPECT_EQ(span.first_tile, c.expected.first_tile) << std::hex << c.layout;
    EXPECT_EQ(span.row_length, c.expected.row_length) << std::hex << c.layout;
    EXPECT_EQ(span.rows, c.expected.rows) << std::hex << c.layout;
    EXPECT_EQ(span.pitch, c.expected.pitch) << std::hex << c.layout;
  }
}

// Sets up a valid resolve of a 1280 x 720 colour surface, so that a test changes just the part it
// is about. Registers and vertices feed Resolve, which leaves its result in request_.
class ResolveTest : public DrawStateTest {
 public:
  ResolveTest() {
    // The address of the vertices with the constant type in the low bits. SetVertices writes to
    // the same 0x1000, so the two must match.
    registers_.Set(reg::SHADER_CONSTANT_FETCH_00_0, 0x1000 | 3);
    // The size is 6 words from bit 2 up, 6 << 2 = 0x18, which is three vertices of two floats. The
    // low bits are the endian mode.
    registers_.Set(reg::SHADER_CONSTANT_FETCH_00_0 + 1, 0x18 | 2);
    SetVertices(0, 0, 1280, 720);
    // Both scissors are opened wide, so the rectangle alone sets the region unless a test narrows
    // them.
    registers_.Set(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (8191u << 16));
    registers_.Set(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
    registers_.Set(reg::RB_SURFACE_INFO, 1280);
    registers_.Set(reg::RB_COPY_DEST_INFO, uint32_t(TextureFormat::k_8_8_8_8) << 7);
    registers_.Set(reg::RB_COPY_DEST_PITCH, 1280 | (720u << 16));
    registers_.Set(reg::RB_COPY_DEST_BASE, 0x100000);
  }
  // Three vertices (x0, y0), (x1, y0), (x0, y1), big-endian as the endian
  // mode 2 of the constant reads them.
  void SetVertices(float x0, float y0, float x1, float y1) {
    // Three corners are enough: the fourth, (x1, y1), follows from them.
    const float values[6] = {x0, y0, x1, y0, x0, y1};
    for (uint32_t i = 0; i < 6; ++i) {
      uint32_t bits = std::bit_cast<uint32_t>(values[i]);
      // Writes the highest byte first whatever the byte order of the machine: for b = 0 the shift
      // is 24, for b = 3 it is 0.
      for (uint32_t b = 0; b < 4; ++b) memory_.data()[0x1000 + 4 * i + b] = uint8_t(bits >> (24 - 8 * b));
    }
  }

 protected:
  // One scale is used for both axes. request_ is reused between calls, so its fields are
  // meaningful for the latest successful call.
  bool Resolve(bool fixed_16 = false, bool fixed_16_16_16_16 = false, uint32_t scale = 1) {
    return GetResolveInfo(settings_, registers_, memory_, scale, scale, fixed_16, fixed_16_16_16_16, request_);
  }

  // 1 MiB is enough for the vertices. The default destination, 0x100000, is already at its end, so
  // a resolve is decoded without needing its destination inside this memory.
  app::testing::FakePhysicalMemory memory_{1 << 20};
  ResolveRequest request_;
  ::qel::testing::LogCapture log_;
};

TEST_F(ResolveTest, FullScreenColourResolve) {
  ASSERT_TRUE(Resolve());
  EXPECT_EQ(request_.coordinates.width_8px(), 160u);
  EXPECT_EQ(request_.coordinates.x_offset_8px(), 0u);
  EXPECT_EQ(request_.height_8px, 90u);
  // 1280 pixels in tiles of 80 give 16.
  EXPECT_EQ(request_.color_layout.pitch_tiles(), 16u);
  // No depth is copied or cleared, so its layout stays 0.
  EXPECT_EQ(request_.depth_layout.value, 0u);
  // Pitch and height are kept in units of 32 pixels: 1280 / 32 = 40, and 720 / 32 = 22.5 rounds up
  // to 23.
  EXPECT_EQ(request_.dest_coordinate_info & 0x3FF, 40u);
  EXPECT_EQ((request_.dest_coordinate_info >> 10) & 0x3FF, 23u);
  EXPECT_EQ(request_.dest_base, 0x100000u);
  EXPECT_EQ(request_.dest_modified_start, 0x100000u);
  EXPECT_EQ(request_.dest_modified_length, xenos::TiledAddressEnd2D(1280, 720, 1280, 2));
  ResolveCopyShaderConstants constants;
  uint32_t gx = 0, gy = 0;
  EXPECT_EQ(request_.GetCopyShader(1, 1, constants, gx, gy), 0u);
  // One group covers 64 x 8 pixels here, giving 20 x 90 groups.
  EXPECT_EQ(gx, 1280u >> 6);
  EXPECT_EQ(gy, 90u);
  EXPECT_EQ(constants.dest_base, 0x100000u);
  // The clear is counted in scaled pixels: 2560 / 64 = 40 and 1440 / 8 = 180.
  EXPECT_EQ(request_.GetClearShaderGroupCount(2, 2), (std::pair<uint32_t, uint32_t>{40, 180}));
  // Without the half-pixel offset the rectangle rounds the same way here;
  // offsets inside the tile come from the left and top edges.
  registers_.Set(reg::PA_SU_VTX_CNTL, 1);
  // The edges are multiples of neither 8 nor the tile size, so they round outward: 100 to 96, 20
  // to 16, 300 to 304 and 60 to 64.
  SetVertices(100, 20, 300, 60);
  ASSERT_TRUE(Resolve());
  EXPECT_EQ(request_.coordinates.x_offset_8px(), 2u);  // left 96: 96 mod 80 = 16 pixels
  EXPECT_EQ(request_.coordinates.y_offset_8px(), 0u);   // top 16
  EXPECT_EQ(request_.coordinates.width_8px(), 26u);     // 96 .. 304
  EXPECT_EQ(request_.height_8px, 6u);                   // 16 .. 64
  // Whole tiles go into the base: top 16 is one row of 16 tiles, and left 96 passes one tile of
  // 80. The 16 pixels left over are the X offset above.
  EXPECT_EQ(request_.color_layout.base_tile(), 16u + 1u);
}

TEST_F(ResolveTest, RejectionsAndClamps) {
  struct Case {
    const char* what;
    // Gets the fixture as well as the registers because some rows move the vertices. It is passed
    // as the base type, so SetVertices has to be public for the lambdas to call it.
    std::function<void(xenos::RegisterFile&, ResolveTest&)> setup;
    // A logged error does not imply failure: a region that is too wide or too tall is cut and the
    // resolve still goes on.
    bool result;
    int level;
    const char* message;
  } cases[] = {
      {"command", [](auto& r, auto&) { r.Set(reg::RB_COPY_CONTROL, 2u << 20); }, false, log::kError,
       "Unsupported resolve copy command 2"},
      {"8 words", [](auto& r, auto&) { r.Set(reg::SHADER_CONSTANT_FETCH_00_0 + 1, 0x20 | 2); }, false, log::kError,
       "Unsupported resolve vertex buffer format"},
      {"type", [](auto& r, auto&) { r.Set(reg::SHADER_CONSTANT_FETCH_00_0, 0x1000 | 2); }, false, log::kError,
       "Unsupported resolve vertex buffer format"},
      {"outside", [](auto& r, auto&) { r.Set(reg::SHADER_CONSTANT_FETCH_00_0, 0x1FFFFFF0 | 3); }, false,
       log::kError, "Resolve vertex buffer is outside physical memory"},
      {"msaa", [](auto& r, auto&) { r.Set(reg::RB_SURFACE_INFO, 1280 | (3u << 16)); }, false, log::kError,
       "8x MSAA requested by the guest in a resolve"},
      {"pitch", [](auto& r, auto&) { r.Set(reg::RB_SURFACE_INFO, 640); }, true, log::kError,
       "Resolve region 0 <= x < 1280 is outside the surface pitch 640"},
      {"tall", [](auto& r, auto& t) {
         // 16400 is cut by the scissor bottom of 16383, which rounds up to 16384 and is then
         // limited to 16376. With the fixture's scissor of 8191 the region would never reach that
         // limit, so both scissors are opened further.
         t.SetVertices(0, 0, 64, 16400);
         r.Set(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (16383u << 16));
         r.Set(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (16383u << 16));
       }, true, log::kError, "Resolve region 0 <= y < 16384 is taller than 16376"},
      {"empty", [](auto&, auto& t) { t.SetVertices(0, 0, 0, 720); }, false, log::kError, "Resolve region is empty"},
      {"scissored away", [](auto& r, auto&) { r.Set(reg::PA_SC_WINDOW_SCISSOR_BR, 8191); }, false, log::kError,
       "Resolve region is empty"},
      {"k_8_A", [](auto& r, auto&) { r.Set(reg::RB_COPY_DEST_INFO, uint32_t(TextureFormat::k_8_A) << 7); }, true,
       log::kWarning, "Resolving to format k_8_A, which is untested, treating like k_8."},
      {"not colour", [](auto& r, auto&) { r.Set(reg::RB_COPY_DEST_INFO, uint32_t(TextureFormat::k_DXT1) << 7); },
       true, log::kError, "Tried to resolve to format k_DXT1, which is not a ColorFormat"},
      {"depth select", [](auto& r, auto&) {
         // Source 4 in the low bits is depth, and the sample select sits from bit 4. Select 5 is a
         // pair of samples, which depth cannot average.
         r.Set(reg::RB_COPY_CONTROL, 4 | (5u << 4));
         r.Set(reg::RB_SURFACE_INFO, 1280 | (2u << 16));
       }, true, log::kWarning, "Incorrect resolve sample selected for 4-sample depth (5), treating like 2"},
  };
  for (const Case& c : cases) {
    ResolveTest& self = *this;
    ::qel::testing::LogCapture log;
    c.setup(registers_, self);
    EXPECT_EQ(Resolve(), c.result) << c.what;
    EXPECT_EQ(log.Count(c.level, {c.message}), 1) << c.what;
    // Compared as std::string because == on two character pointers would compare addresses, not
    // text.
    if (std::string(c.what) == "pitch") {
      EXPECT_EQ(request_.coordinates.width_8px(), 80u);
    } else if (std::string(c.what) == "tall") {
      EXPECT_EQ(request_.height_8px, 16376u / 8);
    } else if (std::string(c.what) == "k_8_A") {
      // The warning says it is treated like k_8, but the format handed on is still k_8_A.
      EXPECT_EQ((request_.dest_info >> 7) & 0x3F, uint32_t(TextureFormat::k_8_A));
    } else if (std::string(c.what) == "not colour") {
      EXPECT_EQ(request_.dest_base, 0x100000u);
      EXPECT_EQ(request_.dest_modified_start, 0x100000u);
      // With no usable format the size in memory is unknown, so the range is empty although the
      // base is kept.
      EXPECT_EQ(request_.dest_modified_length, 0u);
    } else if (std::string(c.what) == "depth select") {
      EXPECT_EQ(request_.SampleSelect(), 2u);
      EXPECT_TRUE(request_.IsCopyingDepth());
      // The destination register still says k_8_8_8_8. A depth copy takes its format from the
      // depth buffer instead.
      EXPECT_EQ((request_.dest_info >> 7) & 0x3F, uint32_t(TextureFormat::k_24_8));
      EXPECT_EQ(request_.color_layout.value, 0u);
      EXPECT_TRUE(request_.depth_layout.is_depth());
    }
    // Back to the defaults of the fixture.
    registers_.Set(reg::RB_COPY_CONTROL, 0);
    // A row that changes any further register must have it restored here too, or the rows after it
    // start from a different state.
    registers_.Set(reg::SHADER_CONSTANT_FETCH_00_0, 0x1000 | 3);
    registers_.Set(reg::SHADER_CONSTANT_FETCH_00_0 + 1, 0x18 | 2);
    registers_.Set(reg::RB_SURFACE_INFO, 1280);
    registers_.Set(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (8191u << 16));
    registers_.Set(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
    registers_.Set(reg::RB_COPY_DEST_INFO, uint32_t(TextureFormat::k_8_8_8_8) << 7);
    SetVertices(0, 0, 1280, 720);
  }
}

TEST_F(ResolveTest, SixtyFourBitColourAndCopyShaders) {
  registers_.Set(reg::RB_COLOR_INFO, (15u << 16) | 100);  // k_32_32_FLOAT at tile 100
  registers_.Set(reg::RB_COPY_DEST_INFO, uint32_t(TextureFormat::k_32_32_FLOAT) << 7);
  registers_.Set(reg::PA_SU_VTX_CNTL, 1);
  // Exactly the second tile across and the second down. At 64 bpp a pixel takes two columns, so
  // the tile index 16 + 1 and the pitch 16 both double before the base of 100 is added: 34 + 100 =
  // 134.
  SetVertices(80, 16, 160, 32);
  ASSERT_TRUE(Resolve());
  EXPECT_TRUE(request_.color_layout.is_64bpp());
  EXPECT_EQ(request_.color_layout.pitch_tiles(), 32u);
  EXPECT_EQ(request_.color_layout.base_tile(), ((16u + 1u) << 1) + 100u);
  ResolveCopyShaderConstants constants;
  uint32_t gx, gy;
  EXPECT_EQ(request_.GetCopyShader(1, 1, constants, gx, gy), 2u);
  EXPECT_EQ(gx, 3u);  // 80 pixels in groups of 32
  // 4x MSAA doubles the columns once more, so the pitch goes from 32 to 64, and the copy needs
  // another shader for the same formats.
  registers_.Set(reg::RB_SURFACE_INFO, 1280 | (2u << 16));
  ASSERT_TRUE(Resolve());
  EXPECT_EQ(request_.GetCopyShader(1, 1, constants, gx, gy), 3u);
  EXPECT_EQ(request_.color_layout.pitch_tiles(), 64u);

  // Shader choice: the fast forms need matching formats, no bias and one sample.
  struct Case {
    // Shader 0 is the direct copy for 32 bpp and 2 the one for 64 bpp. Where formats differ, a
    // bias is set or samples are averaged, the choice follows the destination texel: 4 for 8 bits,
    // 6 for 32, 7 for 64 and 8 for 128. The value 9 means that no shader fits.
    uint32_t color_format, dest_format, exp_bias, select, shader;
  } cases[] = {
      {0, uint32_t(TextureFormat::k_8_8_8_8), 0, 0, 0},
      {0, uint32_t(TextureFormat::k_8_8_8_8), 1, 0, 6},
      {0, uint32_t(TextureFormat::k_8_8_8_8), 0, 4, 6},
      {2, uint32_t(TextureFormat::k_2_10_10_10_AS_16_16_16_16), 0, 0, 0},
      {6, uint32_t(TextureFormat::k_16_16_FLOAT), 0, 0, 0},
      {6, uint32_t(TextureFormat::k_8), 0, 0, 4},
      {0, uint32_t(TextureFormat::k_16_16_FLOAT), 0, 0, 6},
      {7, uint32_t(TextureFormat::k_16_16_16_16_FLOAT), 0, 0, 2},
      {5, uint32_t(TextureFormat::k_16_16_16_16), 0, 0, 7},
      {4, uint32_t(TextureFormat::k_32_32_32_32_FLOAT), 0, 0, 8},
      {0, uint32_t(TextureFormat::k_DXT1), 0, 0, 9},
  };
  registers_.Set(reg::RB_SURFACE_INFO, 1280 | (1u << 16));  // 2x: select 0 and 4 kept
  for (const Case& c : cases) {
    registers_.Set(reg::RB_COLOR_INFO, c.color_format << 16);
    // The bias sits from bit 16 up, above the format at bit 7.
    registers_.Set(reg::RB_COPY_DEST_INFO, (c.dest_format << 7) | (c.exp_bias << 16));
    registers_.Set(reg::RB_COPY_CONTROL, c.select << 4);
    ASSERT_TRUE(Resolve()) << c.color_format;
    EXPECT_EQ(request_.GetCopyShader(1, 1, constants, gx, gy), c.shader) << c.color_format << " " << c.dest_format;
    if (c.shader == 9) {
      // Zero groups, so dispatching the result anyway would do no work.
      EXPECT_EQ(gx, 0u);
    }
  }
  // Counted over the whole test by the fixture's own capture; the k_DXT1 row is the one that logs
  // it.
  EXPECT_EQ(log_.Count(log::kError, {"No resolve copy compute shader for the provided configuration"}), 1);
  // A depth copy always takes a fast shader.
  registers_.Set(reg::RB_COPY_CONTROL, 4);
  // The registers still hold k_DXT1 from the last row, which had no shader as colour. For depth
  // that format does not matter.
  ASSERT_TRUE(Resolve());
  EXPECT_EQ(request_.GetCopyShader(1, 1, constants, gx, gy), 0u);
}

TEST_F(ResolveTest, ExponentBiasClearValuesAndLayouts) {
  registers_.Set(reg::RB_COLOR_INFO, 4u << 16);  // k_16_16
  registers_.Set(reg::RB_COPY_DEST_INFO, (uint32_t(TextureFormat::k_16_16) << 7) | (30u << 16));
  // A fixed-point 16-bit host format needs 5 added to the bias. The field is 6 bits and signed,
  // with 31 as its largest value, so the bias is first limited to 26; 30 + 5 = 35 would wrap to a
  // negative number.
  ASSERT_TRUE(Resolve(true, false));
  EXPECT_EQ((request_.dest_info >> 16) & 0x3F, 31u);  // min(30, 26) + 5
  // This flag concerns the four-component format, so the bias of k_16_16 stays at 30.
  ASSERT_TRUE(Resolve(false, true));
  EXPECT_EQ((request_.dest_info >> 16) & 0x3F, 30u);
  registers_.Set(reg::RB_COPY_DEST_INFO, (uint32_t(TextureFormat::k_16_16) << 7) | (0x3Eu << 16));  // -2
  // The field is read as signed: 0x3E is -2, and -2 + 5 = 3.
  ASSERT_TRUE(Resolve(true, false));
  EXPECT_EQ((request_.dest_info >> 16) & 0x3F, 3u);

  // Clearing depth and colour with a colour copy: both layouts and values.
  registers_.Set(reg::RB_COPY_CONTROL, (1u << 8) | (1u << 9));
  // Base tile 300 with bit 16 choosing the float24 depth format, which reads back as format 1
  // below.
  registers_.Set(reg::RB_DEPTH_INFO, 300 | (1u << 16));
  registers_.Set(reg::RB_DEPTH_CLEAR, 0xFFFFFF00);
  registers_.Set(reg::RB_COLOR_CLEAR, 0x11223344);
  registers_.Set(reg::RB_COLOR_CLEAR_LO, 0x55667788);
  ASSERT_TRUE(Resolve());
  EXPECT_TRUE(request_.IsClearingDepth());
  EXPECT_TRUE(request_.IsClearingColor());
  EXPECT_EQ(request_.depth_layout.base_tile(), 300u);
  EXPECT_EQ(request_.depth_layout.format(), 1u);
  EXPECT_EQ(request_.depth_base_tile, 300u);
  ResolveClearShaderConstants depth = request_.GetDepthClearShaderConstants();
  EXPECT_EQ(depth.clear_value[0], 0xFFFFFF00u);
  // Depth is one word, repeated in both. Colour below uses two separate registers, with
  // RB_COLOR_CLEAR as the first word.
  EXPECT_EQ(depth.clear_value[1], 0xFFFFFF00u);
  ResolveClearShaderConstants color = request_.GetColorClearShaderConstants();
  EXPECT_EQ(color.clear_value[0], 0x11223344u);
  EXPECT_EQ(color.clear_value[1], 0x55667788u);
  EXPECT_EQ(color.edram_layout, request_.color_layout.value);
  // The fill bit needs a scaled resolution, both settings and the half pixel.
  ASSERT_TRUE(settings_.resolve_resolution_scale_fill_half_pixel_offset.Set(false));
  // The scale is 2, so the setting that is off is what keeps the bit clear here; at scale 1
  // further down, the resolution does.
  ASSERT_TRUE(Resolve(false, false, 2));
  EXPECT_FALSE(request_.color_layout.fill_half_pixel_offset());
  ASSERT_TRUE(settings_.resolve_resolution_scale_fill_half_pixel_offset.Set(true));
  ASSERT_TRUE(settings_.half_pixel_offset.Set(true));
  ASSERT_TRUE(Resolve(false, false, 2));
  EXPECT_TRUE(request_.color_layout.fill_half_pixel_offset());
  EXPECT_EQ(request_.coordinates.scale_x(), 2u);
  ASSERT_TRUE(Resolve(false, false, 1));
  EXPECT_FALSE(request_.color_layout.fill_half_pixel_offset());
}

TEST_F(ResolveTest, DestinationRangeNeverWraps) {
  struct Case {
    uint32_t dest_base;
    // The limit is 0x20000000. A base of 0x1FFFF000 leaves 0x1000 bytes before it. A base already
    // past it is moved to the limit with length 0, so a later user of the range cannot touch low
    // memory.
    uint32_t start, length;
  } cases[] = {
      // Far past the GPU's 512 MiB (formerly wrapped to a small address): empty.
      {0xFFFFF000u, 0x20000000u, 0},
      // The end runs past 512 MiB: limited there.
      {0x1FFFF000u, 0x1FFFF000u, 0x1000},
      {0x1F000000u, 0x1F000000u, xenos::TiledAddressEnd2D(1280, 720, 1280, 2)},
  };
  for (const Case& c : cases) {
    ::qel::testing::LogCapture log;
    registers_.Set(reg::RB_COPY_DEST_BASE, c.dest_base);
    // A destination that is out of range still succeeds, with the range cut and an error logged.
    ASSERT_TRUE(Resolve());
    EXPECT_EQ(request_.dest_modified_start, c.start) << std::hex << c.dest_base;
    EXPECT_EQ(request_.dest_modified_length, c.length) << std::hex << c.dest_base;
    // Added in 64 bits so that the check itself cannot wrap.
    EXPECT_LE(uint64_t(request_.dest_modified_start) + request_.dest_modified_length, 0x20000000u);
    EXPECT_EQ(log.Count(log::kError, {"Resolve destination range"}), c.length == 0x1000 || c.length == 0 ? 1 : 0);
  }
  // An array destination: slices and the 3D tiling.
  registers_.Set(reg::RB_COPY_DEST_BASE, 0x200000);
  // Bit 3 marks an array destination and the slice, 5, starts at bit 4.
  registers_.Set(reg::RB_COPY_DEST_INFO, (uint32_t(TextureFormat::k_8_8_8_8) << 7) | (1u << 3) | (5u << 4));
  ASSERT_TRUE(Resolve());
  // 3D tiling interleaves slices in groups of four, so the range for slice 5 starts at its group,
  // slice 4.
  EXPECT_EQ(request_.dest_modified_start, 0x200000u + xenos::TiledOffset3D(0, 0, 4, 1280, 720, 2));
  // The end is that of 6 slices, one past slice 5, measured from the destination base and not from
  // the moved start.
  EXPECT_EQ(uint64_t(request_.dest_modified_start) + request_.dest_modified_length,
            0x200000u + xenos::TiledAddressEnd3D(1280, 720, 6, 1280, 720, 2));
}

}  // namespace
}  // namespace qel::gpu::draw_state
