// The guest state that both back ends pack into their pipelines and shader
// variants, from the registers: samples, depth bias, stencil masks, clip
// planes, point sizes, vertex kills, centroid interpolators, parameter
// generation and depth modes.

#include "gpu/core/pipeline_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gpu/core/draw_registers.h"
#include "gpu/core/registers.h"
#include "gpu/core/tests/analysed_shader.h"

namespace qel::gpu {
namespace {

namespace reg = xenos::reg;
namespace draw_reg = gpu::draw_reg;
using gpu::testing::Analysed;
using gpu::testing::UcodeText;
using xenos::ShaderType;

// Each test gets its own register file, but within a test the values stay from one Build to the
// next, so a table row has to write every register it relies on.
class PipelineStateTest : public ::testing::Test {
 protected:
  PipelineStateTest() {
    // Color and depth into the EDRAM, a surface 1280 samples wide.
    registers_.Set(reg::RB_MODECONTROL, 4);
    registers_.Set(reg::RB_SURFACE_INFO, 1280);
  }

  // Packs the fixture's registers for one draw and returns the result. Guest and host primitive
  // types are the same, so no primitive conversion plays a part, and the draw initiator is
  // overwritten with the bare type. `inputs` points at the local `primitive`, which lives until
  // the build is over.
  GuestPipelineState Build(PrimitiveType type, uint32_t depth_control) {
    PrimitiveProcessor::ProcessingResult primitive{};
    primitive.guest_primitive_type = primitive.host_primitive_type = type;
    registers_.Set(reg::VGT_DRAW_INITIATOR, uint32_t(type));
    GuestPipelineInputs inputs;
    inputs.primitive = &primitive;
    inputs.normalized_depth_control = depth_control;
    inputs.depth_target = true;
    GuestPipelineState s;
    // An ASSERT macro cannot be used in a function that returns a value, so a refused build is
    // recorded here and the state is still handed to the caller's checks.
    EXPECT_TRUE(BuildGuestPipelineState(registers_, inputs, s));
    return s;
  }

  xenos::RegisterFile registers_;
};

// In the mode control, bit 0 culls front faces, bit 11 turns on the front bias and bit 12 the back
// bias. The 2x row sets 1 | 1 << 12: with the front culled and the back bias on, it expects scale
// 3 and offset -0.25.
TEST_F(PipelineStateTest, SamplesDepthBiasAndStencilMasksFromTheRegisters) {
  // Stencil on (bit 0), back faces with their own state (bit 7).
  constexpr uint32_t kStencil = 1, kSeparate = 0x81;
  // The fields up to `depth_control` are inputs, those from `msaa` on are what the built state
  // must hold.
  struct Case {
    const char* what;
    PrimitiveType type;
    uint32_t samples, depth_info, mode_control, depth_control;
    uint32_t msaa;
    float scale, offset;
    bool float24;
    uint32_t read_mask, write_mask;
  } cases[] = {
      {"1x, no bias, no stencil", PrimitiveType::kTriangleList, 0, 0, 0, 0, 0, 0.0f, 0.0f, false, 0, 0},
      {"4x, float depth, front bias", PrimitiveType::kTriangleList, 2, 1, 1u << 11, 0, 2, 2.0f, 0.5f, true, 0, 0},
      {"2x, back bias (front culled), stencil of the back faces", PrimitiveType::kTriangleList, 1, 0,
       1 | 1u << 12, kSeparate, 1, 3.0f, -0.25f, false, 0xB2, 0xC3},
      {"both biases on: the front's", PrimitiveType::kTriangleList, 0, 0, 3u << 11, kSeparate, 0, 2.0f, 0.5f, false,
       0xA1, 0xF0},
      {"stencil without back state: the front's", PrimitiveType::kTriangleList, 0, 0, 1, kStencil, 0, 0.0f, 0.0f,
       false, 0xA1, 0xF0},
      {"lines: the front bias with bit 13, no faces", PrimitiveType::kLineList, 0, 0, 1 | 1u << 13, kSeparate, 0,
       2.0f, 0.5f, false, 0xA1, 0xF0},
      {"lines without bit 13: no bias", PrimitiveType::kLineList, 0, 0, 1u << 11, 0, 0, 0.0f, 0.0f, false, 0, 0},
  };
  // Front and back values all differ, so a result shows which side it was taken from. Each is an
  // exact binary fraction, which lets the checks compare floats for equality.
  registers_.Set(draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE, std::bit_cast<uint32_t>(2.0f));
  registers_.Set(draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, std::bit_cast<uint32_t>(0.5f));
  registers_.Set(draw_reg::PA_SU_POLY_OFFSET_BACK_SCALE, std::bit_cast<uint32_t>(3.0f));
  registers_.Set(draw_reg::PA_SU_POLY_OFFSET_BACK_OFFSET, std::bit_cast<uint32_t>(-0.25f));
  // Reference, read mask, write mask.
  registers_.Set(draw_reg::RB_STENCILREFMASK, 0xF0A155);
  // The lowest byte is the reference, the next the read mask, the third the write mask: 0xC3B266
  // gives read mask 0xB2 and write mask 0xC3 for back faces, against 0xA1 and 0xF0 for the front.
  registers_.Set(draw_reg::RB_STENCILREFMASK_BF, 0xC3B266);
  for (const Case& c : cases) {
    // The sample field starts at bit 16, above the surface width: the 4x row writes 1280 | 2 << 16
    // = 0x20500 and expects 2 back, the field's value and not the number of samples.
    registers_.Set(reg::RB_SURFACE_INFO, 1280 | c.samples << 16);
    // The depth format also starts at bit 16, where 1 is the float format that `depth_float24`
    // reports.
    registers_.Set(reg::RB_DEPTH_INFO, c.depth_info << 16);
    registers_.Set(reg::PA_SU_SC_MODE_CNTL, c.mode_control);
    const GuestPipelineState s = Build(c.type, c.depth_control);
    EXPECT_EQ(s.msaa_samples, c.msaa) << c.what;
    EXPECT_EQ(s.polygon_offset_scale, c.scale) << c.what;
    EXPECT_EQ(s.polygon_offset, c.offset) << c.what;
    EXPECT_EQ(s.depth_float24, c.float24) << c.what;
    EXPECT_EQ(s.stencil_read_mask, c.read_mask) << c.what;
    EXPECT_EQ(s.stencil_write_mask, c.write_mask) << c.what;
  }
}

// The low six bits of the clip control choose planes and the result is how many are set, so 0x05
// gives 2 and not 3. Bits 14 and up hold the mode, bit 16 turns clipping off, bit 17 asks for
// culling, and bit 21 makes a kill depend on all vertices, which rules out the cull distance.
TEST(ShaderVariantTest, VertexClipPlanesPointSizeAndKillsFromTheClipControl) {
  xenos::RegisterFile registers;
  // Writes the point size (x) and kills the vertex (z).
  auto pts = Analysed(ShaderType::kVertex, {UcodeText::Line("max oPts.x_z_, c1.xxxx, c1.xxxx")});
  // Writes neither a point size nor a kill, so a flag that is set with this shader comes from the
  // draw or from the arguments.
  auto plain = Analysed(ShaderType::kVertex, {UcodeText::Line("max r1, r0, r0")});
  ASSERT_TRUE(pts && plain);
  using H = Shader::HostVertexShaderType;
  // The members are clip first, cull second, and the default has both. When the kind asked for is
  // absent the planes fall back to the other one, and with neither their count is 0.
  const HostClipDistances both, clip_only{true, false}, cull_only{false, true}, neither{false, false};
  struct Case {
    const char* what;
    uint32_t clip_cntl, draw_type;
    HostClipDistances distances;
    bool writes;
    H host_type;
    bool generated;
    uint32_t count;
    bool as_cull, kill_cull, point_size;
    uint32_t mode;
  } cases[] = {
      {"no planes", 0, 4, both, false, H::kVertex, false, 0, false, false, false, 0},
      {"three planes, mode 2", 0x07 | 2u << 14, 4, both, false, H::kVertex, false, 3, false, false, false, 2},
      {"clipping off", 0x07 | 1u << 16, 4, both, false, H::kVertex, false, 0, false, false, false, 0},
      {"six planes culling", 0x3F | 1u << 17, 4, both, false, H::kVertex, false, 6, true, false, false, 0},
      {"culling without cull distances clips", 0x05 | 1u << 17, 4, clip_only, false, H::kVertex, false, 2, false,
       false, false, 0},
      {"clipping without clip distances culls", 0x05, 4, cull_only, false, H::kVertex, false, 2, true, false, false,
       0},
      {"neither distance: no planes", 0x05, 4, neither, false, H::kVertex, false, 0, false, false, false, 0},
      {"point size of points, kills cull", 0, 1, both, true, H::kVertex, false, 0, false, true, true, 0},
      {"point size of triangles: none", 0, 4, both, true, H::kVertex, false, 0, false, true, false, 0},
      {"kills with bit 21 need every vertex", 1u << 21, 1, both, true, H::kVertex, false, 0, false, false, true, 0},
      {"kills without cull distances", 0, 1, clip_only, true, H::kVertex, false, 0, false, false, true, 0},
      {"points as strips take the generated flag", 0, 1, both, false, H::kPointListAsTriangleStrip, true, 0, false,
       false, true, 0},
      {"points as strips without it", 0, 1, both, true, H::kPointListAsTriangleStrip, false, 0, false, true, false,
       0},
  };
  for (const Case& c : cases) {
    registers.Set(reg::PA_CL_CLIP_CNTL, c.clip_cntl);
    registers.Set(reg::VGT_DRAW_INITIATOR, c.draw_type);
    // For points drawn as strips the last argument alone decides the point size output: the shader
    // without one gets it when the flag is true, and the shader that writes one loses it when the
    // flag is false.
    const GuestVertexShaderVariant v =
        DecideVertexShaderVariant(registers, c.writes ? *pts : *plain, c.host_type, c.distances, c.generated);
    EXPECT_EQ(v.clip_plane_count, c.count) << c.what;
    EXPECT_EQ(v.clip_planes_as_cull, c.as_cull) << c.what;
    EXPECT_EQ(v.vertex_kill_cull, c.kill_cull) << c.what;
    EXPECT_EQ(v.point_size_out, c.point_size) << c.what;
    EXPECT_EQ(v.clip_plane_mode, c.mode) << c.what;
  }
}

// The register counts of SQ_PROGRAM_CNTL (vertex bits 0-5, pixel bits 8-13)
// and VGT_HOS_CNTL's tessellation mode, read for the variants here and
// packed as they are by both back ends.
TEST(ShaderVariantTest, RegisterCountsAndTessellationModeFromTheRegisters) {
  xenos::RegisterFile registers;
  // Relative addressing with a static bound of 4 registers; the plain one
  // addresses none dynamically.
  auto relative_vs = Analysed(ShaderType::kVertex, {UcodeText::Line("add r[0+aL], r3, r3")});
  // The pixel shader uses the same relative write, so it has the same bound of 4. Its count is
  // checked in each row, even in the one where the vertex shader addresses nothing dynamically.
  auto relative_ps = Analysed(ShaderType::kPixel, {UcodeText::Line("add r[0+aL], r3, r3"),
                                                   UcodeText::Line("max oC0, c0, c0")});
  auto plain = Analysed(ShaderType::kVertex, {UcodeText::Line("max r1, r0, r0")});
  ASSERT_TRUE(relative_vs && relative_ps && plain);
  using H = Shader::HostVertexShaderType;
  // The register fields hold the count less one, and the static bound is the minimum. 9 | 19 << 8
  // gives 10 and 20; 1 | 2 << 8 would give 2 and 3, and both rise to 4. In 0xFFFFC0C0 | 5 the
  // vertex field is 5, giving 6, and the pixel field is 0, giving 1 and so 4.
  struct Case {
    const char* what;
    uint32_t program_cntl, hos_cntl;
    const Shader* vertex_shader;
    H host_type;
    uint32_t vertex_count, pixel_count, tessellation_mode;
  } cases[] = {
      {"counts above the bound", 9 | 19u << 8, 0, relative_vs.get(), H::kVertex, 10, 20, 0},
      {"counts below it: the bound", 1 | 2u << 8, 0, relative_vs.get(), H::kVertex, 4, 4, 0},
      {"no dynamic addressing", 9 | 19u << 8, 0, plain.get(), H::kVertex, 0, 20, 0},
      {"other bits left out", 0xFFFFC0C0u | 5, 0, relative_vs.get(), H::kVertex, 6, 4, 0},
      {"not tessellated: no mode", 0, 2, relative_vs.get(), H::kVertex, 4, 4, 0},
      {"adaptive", 0, 2, relative_vs.get(), H::kTriangleDomainCPIndexed, 4, 4, 2},
      {"continuous, high bits left out", 0, 0xFFFFFFFDu, relative_vs.get(), H::kQuadDomainPatchIndexed, 4, 4, 1},
  };
  for (const Case& c : cases) {
    registers.Set(reg::SQ_PROGRAM_CNTL, c.program_cntl);
    registers.Set(reg::VGT_HOS_CNTL, c.hos_cntl);
    // The tessellation mode is reported only for the domain host types and is cut to its low two
    // bits: 0xFFFFFFFD becomes 1.
    const GuestVertexShaderVariant v = DecideVertexShaderVariant(registers, *c.vertex_shader, c.host_type, {}, false);
    EXPECT_EQ(v.dynamic_addressable_register_count, c.vertex_count) << c.what;
    EXPECT_EQ(v.tessellation_mode, c.tessellation_mode) << c.what;
    EXPECT_EQ(DecidePixelShaderVariant(registers, *relative_ps, 1, 16, 0, {}).dynamic_addressable_register_count,
              c.pixel_count)
        << c.what;
  }
}

TEST(ShaderVariantTest, PixelCentroidParametersAndDepthModesFromTheRegisters) {
  xenos::RegisterFile registers;
  // The three shaders differ in what bears on early depth: one writes target 0, one can also kill
  // pixels, and one writes target 1 only, which leaves the alpha test no value to work on.
  auto color = Analysed(ShaderType::kPixel, {UcodeText::Line("max oC0, c0, c0")});
  auto kills = Analysed(ShaderType::kPixel, {UcodeText::Line("kill_gt r1._, r1, r2"), UcodeText::Line("max oC0, c0, c0")});
  auto color1 = Analysed(ShaderType::kPixel, {UcodeText::Line("max oC1, c0, c0")});
  ASSERT_TRUE(color && kills && color1);

  // With more than one sample, bits 2-3 of the context register choose: 0 takes all interpolators
  // in use, 1 takes none, and 2 and 3 follow the high half of the interpolator control, where a
  // set bit means not centroid. For the mask 0xF0, 0x00A00000 leaves 0xF0 & ~0xA0 = 0x50.
  struct CentroidCase {
    uint32_t surface_info, context_misc, interpolator_cntl, centroid;
  } centroid_cases[] = {
      {0, 0, 0, 0},  // one sample: none
      {1u << 16, 0, 0, 0x00F0},
      {1u << 16, 1u << 2, 0, 0},
      {2u << 16, 2u << 2, 0x00A00000u, 0x0050},
      {2u << 16, 3u << 2, 0x00500000u, 0x00A0},
  };
  for (const CentroidCase& c : centroid_cases) {
    registers.Set(reg::RB_SURFACE_INFO, c.surface_info);
    registers.Set(reg::SQ_CONTEXT_MISC, c.context_misc);
    registers.Set(reg::SQ_INTERPOLATOR_CNTL, c.interpolator_cntl);
    // 0xF0 is the mask of interpolators in use. The 16 in the place of the parameter register
    // stands for none, hence `param_gen` stays false.
    const GuestPixelShaderVariant v = DecidePixelShaderVariant(registers, *color, 0xF0, 16, 0, {});
    EXPECT_EQ(v.centroid_interpolators, c.centroid) << std::hex << c.surface_info << " " << c.context_misc;
    EXPECT_FALSE(v.param_gen);
  }
  registers.Set(reg::RB_SURFACE_INFO, 0);
  // Register 5 turns parameter generation on for both draw types; only the point list flag follows
  // the type, 1 being points and 4 triangles.
  for (uint32_t draw_type : {1u, 4u}) {
    registers.Set(reg::VGT_DRAW_INITIATOR, draw_type);
    const GuestPixelShaderVariant v = DecidePixelShaderVariant(registers, *color, 1, 5, 0, {});
    EXPECT_TRUE(v.param_gen);
    EXPECT_EQ(v.param_gen_register, 5u);
    EXPECT_EQ(v.param_gen_point_list, draw_type == 1);
  }

  using M = PixelShaderDepthMode;
  // The path's four flags are, in order, interlock, float24 conversion, rounding and polygon
  // offset. Interlock wins over the rest: its row has all four set with a float depth buffer and
  // still expects kNone.
  struct DepthCase {
    const char* what;
    uint32_t depth_control, depth_info, color_control;
    PixelShaderDepthPath path;
    const Shader* shader;
    M mode;
  } depth_cases[] = {
      {"float24 truncating", 2, 1u << 16, 0, {false, true, false, false}, color.get(), M::kFloat24Truncate},
      {"float24 rounding", 2, 1u << 16, 0, {false, true, true, false}, color.get(), M::kFloat24Round},
      {"float24 with the offset", 2, 1u << 16, 0, {false, true, true, true}, color.get(),
       M::kFloat24RoundPolygonOffset},
      {"float24 truncating with the offset", 2, 1u << 16, 0, {false, true, false, true}, color.get(),
       M::kFloat24TruncatePolygonOffset},
      {"unconverted with the offset", 2, 1u << 16, 0, {false, false, false, true}, color.get(), M::kPolygonOffset},
      {"no depth test: early", 0, 1u << 16, 0, {false, true, true, false}, color.get(), M::kEarlyHint},
      {"unorm24 depth: early", 2, 0, 0, {false, true, true, false}, color.get(), M::kEarlyHint},
      {"alpha to coverage", 0, 0, 1u << 4, {}, color.get(), M::kNone},
      {"alpha test always: early", 0, 0, (1u << 3) | 7, {}, color.get(), M::kEarlyHint},
      {"alpha test less", 0, 0, (1u << 3) | 1, {}, color.get(), M::kNone},
      {"alpha test, target 0 unwritten: early", 0, 0, (1u << 3) | 1, {}, color1.get(), M::kEarlyHint},
      {"kills", 0, 0, 0, {}, kills.get(), M::kNone},
      {"interlock", 2, 1u << 16, 0, {true, true, true, true}, color.get(), M::kNone},
  };
  for (const DepthCase& c : depth_cases) {
    registers.Set(reg::RB_DEPTH_INFO, c.depth_info);
    registers.Set(reg::RB_COLORCONTROL, c.color_control);
    // The depth control is passed as an argument and not through a register. Its value 2 turns the
    // depth test on; without it, or with a unorm buffer, there is nothing to convert and the early
    // hint is possible.
    EXPECT_EQ(DecidePixelShaderVariant(registers, *c.shader, 1, 16, c.depth_control, c.path).depth_mode, c.mode)
        << c.what;
  }
}

}  // namespace
}  // namespace qel::gpu
