/*
 * Checks how guest register values and analyzed shaders turn into the packed state of a Vulkan
 * pipeline description, into 64-bit shader modification words, and into storage file names and
 * creation priorities. Small helpers assemble microcode text into analyzed shaders that the tests
 * pass on. The description tests set registers, run one build call and read fields of the result,
 * while the modification tests call the compute functions directly and cut fields out by shift and
 * mask. GoogleTest creates a new fixture for each test, but within a test the registers and
 * context keep earlier writes, so the order of statements matters.
 */
#include "gpu/vulkan/vulkan_pipeline_description.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::vulkan {
namespace {

using gpu::testing::UcodeText;
using xenos::ShaderType;
namespace reg = xenos::reg;

// Assembles the text, wraps the words in a Shader and runs the analysis before returning it. A
// text that doesn't assemble records a test failure with the assembler's message and yields null,
// so the caller's test goes on rather than stopping here.
std::unique_ptr<Shader> Analyzed(const std::string& text, ShaderType type, uint64_t hash) {
  auto words = gpu::testing::AssembleUcode(text, type);
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message);
  if (!words) return nullptr;
  // The assembled words are declared to be in the host's own byte order.
  auto shader = std::make_unique<Shader>(type, hash, words->data(), words->size(), std::endian::native);
  string::StringBuffer buffer;
  shader->AnalyzeUcode(buffer);
  return shader;
}

// The extra lines run after the position export, inside the same exec block, so a caller can add
// exports such as oPts without repeating the required skeleton. The default gives a shader that
// exports only a position.
std::unique_ptr<Shader> VertexShader(std::vector<std::string> extra = {}) {
  std::vector<std::string> lines{UcodeText::Line("max oPos, c0, c0")};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return Analyzed(UcodeText().Cf("      alloc position").Cf("      exece", lines).Build(), ShaderType::kVertex, 0x11);
}

// The lines become one exec block, and the caller chooses the exports: which of oC0, oC1 and
// oDepth appear decides what several of the expectations below test.
std::unique_ptr<Shader> PixelShader(std::vector<std::string> lines) {
  return Analyzed(UcodeText().Cf("      exece", lines).Build(), ShaderType::kPixel, 0x22);
}

// The title ID is padded to eight uppercase hexadecimal digits. The render target path selects the
// part before ".vk.xpso", so the two paths never share a pipeline file, while the shader file name
// doesn't depend on the path.
TEST(PipelineStorageNames, TitleIdAndPath) {
  EXPECT_EQ(ShaderStorageFileName(0xABCD), "0000ABCD.xsh");
  EXPECT_EQ(PipelineStorageFileName(0xABCD, RenderTargetPath::kHostRenderTargets), "0000ABCD.fbo.vk.xpso");
  EXPECT_EQ(PipelineStorageFileName(0xABCD, RenderTargetPath::kPixelShaderInterlock), "0000ABCD.fsi.vk.xpso");
}

TEST(PipelineBlendState, Packing) {
  // Guest control, from bit 0: color source factor (5 bits), color op (3), color destination
  // factor (5), with the alpha group laid out likewise from bit 16. The packed result has color
  // source at 0, destination at 4, op at 8, alpha source at 11, destination at 15, op at 19 and
  // the write mask at 22. So one/zero with add in both groups is 1 | (1 << 11) = 0x801.
  struct Case {
    const char* what;
    uint32_t blend_control, mask;
    bool constant_alpha;
    uint32_t expected;
  };
  // Guest factors: 1 one, 0 zero, 4 src color, 7 one minus src alpha, 14
  // constant alpha, 15 one minus constant alpha, 2 unused.
  const Case cases[] = {
      {"masked off ignores the control", 0x07040704, 0, true, 0x801},
      {"one/zero add keeps the mask", 0x00010001, 0xF, true, 0x801 | (0xFu << 22)},
      {"factors and ops", (7u << 24) | (2u << 21) | (6u << 16) | (7u << 8) | (1u << 5) | 4u, 0x5, true,
       2u | (7u << 4) | (1u << 8) | (6u << 11) | (7u << 15) | (2u << 19) | (0x5u << 22)},
      {"unused guest factor is zero", (2u << 8) | 1u, 0x1, true, 1u | (0x1u << 22)},
      {"constant alpha color factor", 14u | (15u << 8) | (1u << 16), 0xF, true,
       12u | (13u << 4) | (1u << 11) | (0xFu << 22)},
      {"constant alpha color factor without the feature", 14u | (15u << 8) | (14u << 16), 0xF, false,
       10u | (11u << 4) | (12u << 11) | (0xFu << 22)},
  };
  // In the last case the missing feature changes only the color factors: guest 14 and 15 become 10
  // and 11 instead of 12 and 13, while the same guest 14 as an alpha factor still becomes 12.
  for (const Case& c : cases) {
    EXPECT_EQ(PackBlendState(c.blend_control, c.mask, c.constant_alpha), c.expected) << c.what;
  }
}

// Holds the inputs of a description build and its output. A test changes the few inputs it is
// about and then calls Build.
class PipelineDescriptionTest : public ::testing::Test {
 protected:
  // The baseline is an untessellated triangle list without primitive restart. The primitive type
  // is present twice, in VGT_DRAW_INITIATOR and in the processing result, and a test that changes
  // the kind of draw may have to change both.
  PipelineDescriptionTest() {
    registers_.Set(reg::RB_MODECONTROL, 4);
    registers_.Set(reg::RB_SURFACE_INFO, 80);
    registers_.Set(reg::VGT_DRAW_INITIATOR, 4);
    primitive_.host_primitive_type = PrimitiveType::kTriangleList;
    primitive_.host_vertex_shader_type = 0;
    primitive_.tessellation_mode = 0;
    primitive_.host_primitive_reset_enabled = false;
  }

  // Returns false when the inputs can't be expressed as a pipeline. Each call writes into the same
  // d_, so a zero expected after an earlier nonzero result also checks that old fields don't
  // linger.
  bool Build(uint32_t depth_control = 0, uint32_t color_mask = 0xFFFF, uint32_t key = 0, uint64_t vs_mod = 0,
             const Shader* ps = nullptr, uint64_t ps_mod = 0) {
    return BuildStateDescription(registers_, context_, *vs_, vs_mod, ps, ps_mod, primitive_, depth_control,
                                 color_mask, key, d_);
  }

  xenos::RegisterFile registers_;
  PipelineStateContext context_;
  PrimitiveProcessor::ProcessingResult primitive_{};
  std::unique_ptr<Shader> vs_ = VertexShader();
  PipelineDescription d_;
};

// The vertex shader type comes in twice: from the primitive processor and from the modification
// word. The point expansion rows vary only the latter, which shows that the builder reads it from
// there.
TEST_F(PipelineDescriptionTest, PrimitiveTopologiesAndGeometryShaders) {
  struct Case {
    uint32_t host_primitive, host_vs_type, vs_mod_type;
    bool reset, ok;
    PipelineTopology topology;
    PipelineGeometryShader geometry;
  };
  using T = PipelineTopology;
  using G = PipelineGeometryShader;
  // Rectangles and quads have no topology of their own here: type 8 is drawn as a triangle list
  // and type 13 as lines with adjacency, each with a geometry shader to produce the real shape.
  const Case cases[] = {
      {1, 0, 0, false, true, T::kPointList, G::kPointList},
      {2, 0, 0, false, true, T::kLineList, G::kNone},
      {3, 0, 0, true, true, T::kLineStrip, G::kNone},
      {4, 0, 0, false, true, T::kTriangleList, G::kNone},
      {6, 0, 0, true, true, T::kTriangleStrip, G::kNone},
      {8, 0, 0, false, true, T::kTriangleList, G::kRectangleList},
      {13, 0, 0, false, true, T::kLineListWithAdjacency, G::kQuadList},
      {5, 0, 0, false, false, {}, {}},
      {12, 0, 0, false, false, {}, {}},
      // Points expanded in the vertex shader need strips with restart.
      {6, 0, 9, true, true, T::kTriangleStrip, G::kNone},
      {6, 0, 10, false, false, {}, {}},
      {1, 0, 9, true, false, {}, {}},
      // Tessellated draws are patch lists of the accepted primitive types.
      {4, 3, 3, false, true, T::kPatchList, G::kNone},
      {17, 5, 5, false, true, T::kPatchList, G::kNone},
      {6, 3, 3, false, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.host_primitive << " type " << c.host_vs_type << "/" << c.vs_mod_type);
    primitive_.host_primitive_type = PrimitiveType(c.host_primitive);
    primitive_.host_vertex_shader_type = c.host_vs_type;
    primitive_.host_primitive_reset_enabled = c.reset;
    // Set for every row, including untessellated ones, so that the last check proves the mode is
    // dropped to 0 unless the topology is a patch list.
    primitive_.tessellation_mode = 2;
    // The host vertex shader type sits at bit 32 of the modification, so type 9 is passed as 9 <<
    // 32.
    ASSERT_EQ(Build(0, 0, 0, uint64_t(c.vs_mod_type) << 32), c.ok);
    // After a refused build the contents of d_ have no defined meaning in this test, so they
    // aren't compared.
    if (!c.ok) continue;
    EXPECT_EQ(d_.topology(), c.topology);
    EXPECT_EQ(d_.geometry_shader(), c.geometry);
    EXPECT_EQ(d_.primitive_restart(), c.reset);
    EXPECT_EQ(d_.tessellation_mode(), c.topology == T::kPatchList ? 2u : 0u);
  }
}

// PA_SU_SC_MODE_CNTL has the cull bits at 0 (front) and 1 (back), the polygon mode at 3, and the
// front and back types at 5 and 8, where 0 is points, 1 lines and 2 triangles. The result is 1 for
// lines and 0 for fill.
TEST_F(PipelineDescriptionTest, PolygonModes) {
  struct Case {
    uint32_t mode_cntl;
    bool fill_mode_non_solid;
    uint32_t polygon_mode;
  };
  // One type below 2 is enough for lines; fill needs both to count as triangles. For example,
  // front 5 is limited to 2, but back 1 still gives mode 1, whereas front 3 and back 7 both become
  // 2 and give 0. Without the non-solid fill feature the result is 0 whatever the types are.
  const Case cases[] = {
      // Polygon mode on, front and back points: drawn as lines.
      {1u << 3, true, 1},
      {1u << 3, false, 0},
      // Front and back lines.
      {(1u << 3) | (1u << 5) | (1u << 8), true, 1},
      // Triangles on either face that is drawn: filled.
      {(1u << 3) | (2u << 5) | (2u << 8), true, 0},
      // Culled back takes the front's type.
      {(1u << 3) | (1u << 5) | (2u << 8) | 2, true, 1},
      // A culled front counts as triangles; the back's points still draw lines.
      {(1u << 3) | 1, true, 1},
      {(1u << 3) | 1 | (2u << 8), true, 0},
      // The reserved types 3-7 are limited to triangles: filled.
      {(1u << 3) | (3u << 5) | (7u << 8), true, 0},
      {(1u << 3) | (5u << 5) | (1u << 8), true, 1},
      // Polygon mode off.
      {0, true, 0},
  };
  for (const Case& c : cases) {
    registers_.Set(reg::PA_SU_SC_MODE_CNTL, c.mode_cntl);
    context_.caps.fill_mode_non_solid = c.fill_mode_non_solid;
    ASSERT_TRUE(Build());
    EXPECT_EQ(d_.polygon_mode(), c.polygon_mode) << std::hex << c.mode_cntl << " " << c.fill_mode_non_solid;
    // The cull bits are carried over unchanged, whatever polygon mode was chosen.
    EXPECT_EQ(d_.cull_front(), bool(c.mode_cntl & 1));
    EXPECT_EQ(d_.cull_back(), bool(c.mode_cntl & 2));
  }
  // A non-polygonal draw ignores the register.
  registers_.Set(reg::VGT_DRAW_INITIATOR, 2);
  // Turns on the polygon mode, both cull bits and bit 2, so that any of them leaking into a line
  // draw would show.
  registers_.Set(reg::PA_SU_SC_MODE_CNTL, (1u << 3) | 3 | 4);
  primitive_.host_primitive_type = PrimitiveType::kLineList;
  ASSERT_TRUE(Build());
  // Bits 8 to 13 include the depth clamp at 8 and the polygon mode at 9 and 10; the whole range
  // has to be zero.
  EXPECT_EQ(d_.state & (0x3Fu << 8), 0u);
}

// The color mask has four bits per target, so 0x0F0F enables targets 0 and 2 and masks off 1 and
// 3. Only targets 0 and 1 are in the key, which leaves each target in a different situation.
TEST_F(PipelineDescriptionTest, DepthStencilAndBlendFields) {
  RenderPassKey key;
  key.SetDepth(xenos::DepthRenderTargetFormat(0));
  key.SetColor(0, xenos::ColorRenderTargetFormat(0));
  key.SetColor(1, xenos::ColorRenderTargetFormat(0));
  registers_.Set(reg::RB_BLENDCONTROL0, 0x00010001);
  registers_.Set(reg::RB_BLENDCONTROL1, 0x07040704);
  registers_.Set(reg::RB_BLENDCONTROL2, 0x07040704);
  // Test and write with less-equal; stencil front fail 1, pass 2, zfail 3,
  // compare 4; back (bits 20-31) compare 5, fail 6, pass 7, zfail 0.
  const uint32_t z = 0x1 | 0x2 | 0x4 | (3u << 4) | (1u << 7) | (4u << 8) | (1u << 11) | (2u << 14) | (3u << 17) |
                     (5u << 20) | (6u << 23) | (7u << 26) | (0u << 29);
  ASSERT_TRUE(Build(z, 0x0F0F, key.key));
  EXPECT_TRUE(d_.depth_write());
  EXPECT_EQ(d_.depth_compare(), 3u);
  EXPECT_TRUE(d_.stencil_test());
  // The packed order is fail, pass, depth fail, compare, three bits each, while the guest puts
  // compare first. The front's guest order 4, 1, 2, 3 therefore becomes 1, 2, 3, 4.
  EXPECT_EQ(d_.state >> 20, 1u | (2u << 3) | (3u << 6) | (4u << 9));
  // The mask keeps just the twelve back stencil bits, because back_state may hold other fields
  // above them.
  EXPECT_EQ(d_.back_state & 0xFFF, 6u | (7u << 3) | (0u << 6) | (5u << 9));
  EXPECT_EQ(d_.blend[0], 0x801u | (0xFu << 22));
  // Target 1 is used with a zero mask; 2 is not in the key.
  EXPECT_EQ(d_.blend[1], 0x801u);
  // The mask for target 2 is 0xF and its control is set, yet its word is 0 rather than 0x801: a
  // target outside the key gets no blend state at all.
  EXPECT_EQ(d_.blend[2], 0u);
  EXPECT_EQ(d_.blend[3], 0u);

  // Without separate back faces the back copies the front.
  ASSERT_TRUE(Build(z & ~(1u << 7), 0x0F0F, key.key));
  // Bits 20 to 31 of the control still hold the back face values here, and they have to be ignored
  // once bit 7 is clear.
  EXPECT_EQ(d_.back_state & 0xFFF, d_.state >> 20);

  // No depth test: compare always without write.
  ASSERT_TRUE(Build(0x4, 0x0F0F, key.key));
  // Bit 2 asks for a write, but without the test enable in bit 1 it has no effect.
  EXPECT_FALSE(d_.depth_write());
  EXPECT_EQ(d_.depth_compare(), 7u);

  // No depth/stencil attachment: the depth and stencil fields stay zero.
  ASSERT_TRUE(Build(z, 0x0F0F, key.key & ~(1u << 2)));
  // Bit 2 of the key marks the depth attachment as used. With it cleared, the same control that
  // filled these fields above must leave everything from bit 15 up at zero.
  EXPECT_EQ(d_.state >> 15, 0u);
  EXPECT_EQ(d_.back_state & 0xFFF, 0u);

  // On the interlock path only the primitive and rasterization remain.
  context_.path = RenderTargetPath::kPixelShaderInterlock;
  // The key still names depth and two color targets, so the zeros that follow come from the path
  // alone.
  ASSERT_TRUE(Build(z, 0x0F0F, key.key));
  EXPECT_EQ(d_.state >> 15, 0u);
  EXPECT_EQ(d_.blend[0], 0u);
}

// Bits 46 to 48 of the pixel shader modification hold the depth/stencil mode. Sample-rate shading
// is expected for mode 3 and not for mode 1, nor for mode 2 with a shader that exports oDepth.
TEST_F(PipelineDescriptionTest, NoRasterizationAndSampleRateShading) {
  auto ps = PixelShader({UcodeText::Line("max oC0, c0, c0")});
  // Depth/stencil mode 3 without a depth write asks for sample-rate shading.
  ASSERT_TRUE(Build(0, 0xF, 0, 0, ps.get(), uint64_t{3} << 46));
  EXPECT_TRUE(d_.sample_rate_shading());
  ASSERT_TRUE(Build(0, 0xF, 0, 0, ps.get(), uint64_t{1} << 46));
  EXPECT_FALSE(d_.sample_rate_shading());
  auto depth_ps = PixelShader({UcodeText::Line("max oC0, c0, c0"), UcodeText::Line("max oDepth.x___, c1.x, c1.x")});
  ASSERT_TRUE(Build(0, 0xF, 0, 0, depth_ps.get(), uint64_t{2} << 46));
  EXPECT_FALSE(d_.sample_rate_shading());

  // Both faces culled: rasterization is discarded and nothing else is set.
  RenderPassKey key;
  key.SetColor(0, xenos::ColorRenderTargetFormat(0));
  // Both cull bits stay set for the rest of the test, so this step comes after the sample-rate
  // checks.
  registers_.Set(reg::PA_SU_SC_MODE_CNTL, 3);
  ASSERT_TRUE(Build(0, 0xF, key.key, 0, ps.get()));
  EXPECT_TRUE(d_.rasterization_discard());
  // Target 0 is in the key and its mask is 0xF, so it would otherwise have a nonzero blend word.
  EXPECT_EQ(d_.blend[0], 0u);
}

// A missing feature makes a description unusable only if the description needs it. Each row
// therefore pairs a requirement with a capability, and the two tessellation rows differ only in
// whether the evaluation stage is available.
TEST(PipelineDescriptionUsable, DeviceFeatures) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers; a row that captured
    // a variable wouldn't compile.
    void (*edit)(PipelineDescription&, PipelineDeviceCaps&);
    bool usable;
  };
  // SetField takes a bit offset, a width and a value: (2, 3, 5) puts 5 into the topology at bits 2
  // to 4. In the key, color target n is marked at bit 3 + n, so 1 << 4 uses target 1, whose factor
  // 12 then matters, while 1 << 3 uses target 0 and leaves the 13 in target 1 without effect.
  const Case cases[] = {
      {"plain", [](PipelineDescription&, PipelineDeviceCaps&) {}, true},
      {"triangle fan", [](PipelineDescription& d, PipelineDeviceCaps&) { d.SetField(2, 3, 5); }, false},
      {"geometry shader without the feature",
       [](PipelineDescription& d, PipelineDeviceCaps& c) {
         d.SetField(0, 2, 1);
         c.geometry_shader = false;
       },
       false},
      {"depth clamp without the feature",
       [](PipelineDescription& d, PipelineDeviceCaps& c) {
         d.SetField(8, 1, 1);
         c.depth_clamp = false;
       },
       false},
      {"line mode without non-solid fill",
       [](PipelineDescription& d, PipelineDeviceCaps& c) {
         d.SetField(9, 2, 1);
         c.fill_mode_non_solid = false;
       },
       false},
      {"point mode without point polygons",
       [](PipelineDescription& d, PipelineDeviceCaps& c) {
         d.SetField(9, 2, 2);
         c.point_polygons = false;
       },
       false},
      {"tessellated without the evaluation stage",
       [](PipelineDescription& d, PipelineDeviceCaps&) { d.vertex_shader_modification = uint64_t{3} << 32; }, false},
      {"tessellated with the evaluation stage",
       [](PipelineDescription& d, PipelineDeviceCaps& c) {
         d.vertex_shader_modification = uint64_t{3} << 32;
         c.tessellation_evaluation_stage = true;
       },
       true},
      {"constant alpha factor in a used target without the feature",
       [](PipelineDescription& d, PipelineDeviceCaps& c) {
         d.render_pass_key = 1u << 4;
         d.blend[1] = 12u << 4;
         c.constant_alpha_color_blend_factors = false;
       },
       false},
      {"constant alpha factor in an unused target",
       [](PipelineDescription& d, PipelineDeviceCaps& c) {
         d.render_pass_key = 1u << 3;
         d.blend[1] = 13u;
         c.constant_alpha_color_blend_factors = false;
       },
       true},
  };
  for (const Case& c : cases) {
    PipelineDescription d;
    PipelineDeviceCaps caps;
    // Gives every row a topology that is accepted before its edit runs; the triangle fan row then
    // overwrites it.
    d.SetField(2, 3, 3);
    c.edit(d, caps);
    EXPECT_EQ(IsDescriptionUsable(d, caps), c.usable) << c.what;
  }
}

// The two modification functions share a translator and registers, and the pixel one also reads
// the render target path and depth conversion settings from the context.
class ShaderModificationTest : public ::testing::Test {
 protected:
  xenos::RegisterFile registers_;
  SPIRVShaderTranslator translator_{SPIRVShaderTranslator::Features(true)};
  PipelineStateContext context_;
};

// Bits 0 to 5 of PA_CL_CLIP_CNTL enable the planes, bit 16 disables clipping and bit 17 asks for
// culling only. In the result, bits 25 to 27 hold the number of planes and bit 28 says that they
// are cull distances.
TEST_F(ShaderModificationTest, ClipPlanesOverClipAndCullDistanceSupport) {
  struct Case {
    uint32_t clip_cntl;
    bool clip_distance, cull_distance;
    uint32_t count;
    bool as_cull;
  };
  // The count is the number of enabled planes, not the highest index: 0x05 enables planes 0 and 2
  // and gives 2. If the requested kind of distance isn't supported, the other kind is used, and
  // with neither the count is 0. The cull flag also stays clear when no plane is enabled.
  const Case cases[] = {
      {0x00, true, true, 0, false},
      // Clipping disabled.
      {0x07 | (1u << 16), true, true, 0, false},
      {0x07, true, true, 3, false},
      {0x3F | (1u << 17), true, true, 6, true},
      {0x05, false, true, 2, true},
      {0x05 | (1u << 17), true, false, 2, false},
      {0x05, false, false, 0, false},
      {0x00 | (1u << 17), false, true, 0, false},
  };
  auto vs = VertexShader();
  for (const Case& c : cases) {
    // The two-bit field at bit 14 is 2 in every row and must arrive at bit 30 even when clipping
    // is disabled or no planes are emitted.
    registers_.Set(reg::PA_CL_CLIP_CNTL, c.clip_cntl | (2u << 14));
    PipelineDeviceCaps caps;
    caps.shader_clip_distance = c.clip_distance;
    caps.shader_cull_distance = c.cull_distance;
    const uint64_t m = ComputeVertexShaderModification(registers_, caps, translator_, *vs,
                                                       Shader::HostVertexShaderType::kVertex, 0x1234, false);
    SCOPED_TRACE(::testing::Message() << std::hex << c.clip_cntl << " " << c.clip_distance << c.cull_distance);
    EXPECT_EQ((m >> 25) & 7, c.count);
    EXPECT_EQ(bool((m >> 28) & 1), c.as_cull);
    EXPECT_EQ(m & 0xFFFF, 0x1234u);
    EXPECT_EQ((m >> 30) & 3, 2u);
  }
}

// The shader writes both oPts.x and oPts.z, so whether the point size and kill flags appear
// depends only on the registers, the capabilities and the host shader type.
TEST_F(ShaderModificationTest, VertexPointSizeKillAndTessellation) {
  auto vs = VertexShader({UcodeText::Line("max oPts.x_z_, c1.xxxx, c1.xxxx")});
  PipelineDeviceCaps caps;
  registers_.Set(reg::VGT_HOS_CNTL, 2);
  registers_.Set(reg::VGT_DRAW_INITIATOR, 1);
  using H = Shader::HostVertexShaderType;
  uint64_t m = ComputeVertexShaderModification(registers_, caps, translator_, *vs, H::kVertex, 0, false);
  EXPECT_TRUE((m >> 16) & 1);
  // Vertex kill as a cull distance unless PA_CL_CLIP_CNTL bit 21 asks for all.
  EXPECT_TRUE((m >> 29) & 1);
  EXPECT_EQ((m >> 32) & 0xF, 0u);
  // VGT_HOS_CNTL already holds 2, but the tessellation mode is recorded only for a domain shader
  // type, as the next call shows.
  EXPECT_EQ((m >> 36) & 3, 0u);
  registers_.Set(reg::PA_CL_CLIP_CNTL, 1u << 21);
  m = ComputeVertexShaderModification(registers_, caps, translator_, *vs, H::kTriangleDomainCPIndexed, 0, false);
  EXPECT_FALSE((m >> 29) & 1);
  EXPECT_EQ((m >> 32) & 0xF, 3u);
  EXPECT_EQ((m >> 36) & 3, 2u);
  // Bit 21 of PA_CL_CLIP_CNTL is cleared along with this, so the missing kill flag below is due to
  // the capability and not to the register.
  caps.shader_cull_distance = false;
  registers_.Set(reg::PA_CL_CLIP_CNTL, 0);
  registers_.Set(reg::VGT_DRAW_INITIATOR, 4);
  m = ComputeVertexShaderModification(registers_, caps, translator_, *vs, H::kVertex, 0, false);
  EXPECT_FALSE((m >> 16) & 1);
  EXPECT_FALSE((m >> 29) & 1);
  // Points expanded in the vertex shader take the generated-parameters flag.
  auto plain = VertexShader();
  // This shader doesn't write oPts and the draw initiator still says 4, so bit 16 can come only
  // from the final argument and the expanded point type.
  EXPECT_TRUE((ComputeVertexShaderModification(registers_, caps, translator_, *plain, H::kPointListAsTriangleStrip,
                                               0, true) >>
               16) &
              1);
}

TEST_F(ShaderModificationTest, PixelCentroidParametersAndDepthModes) {
  auto ps = PixelShader({UcodeText::Line("max oC0, c0, c0")});
  struct CentroidCase {
    uint32_t surface_info, context_misc, interpolator_cntl;
    uint32_t centroid;
  };
  // Without multisampling nothing is centroid. With it, sample control 0 selects every used
  // interpolator (0xF0), 1 selects none, and 2 decides per interpolator: the upper half of
  // SQ_INTERPOLATOR_CNTL is 0x00A0, whose set bits are taken out, so 0xF0 & ~0xA0 = 0x50.
  const CentroidCase centroid_cases[] = {
      {0, 0, 0, 0},
      {1u << 16, 0, 0, 0x00F0},
      {1u << 16, 1u << 2, 0, 0},
      {2u << 16, 2u << 2, 0x00A00000u, 0x0050},
  };
  for (const CentroidCase& c : centroid_cases) {
    registers_.Set(reg::RB_SURFACE_INFO, c.surface_info);
    registers_.Set(reg::SQ_CONTEXT_MISC, c.context_misc);
    registers_.Set(reg::SQ_INTERPOLATOR_CNTL, c.interpolator_cntl);
    const uint64_t m = ComputePixelShaderModification(registers_, context_, translator_, *ps, 0xF0, 16, 0);
    EXPECT_EQ((m >> 16) & 0xFFFF, c.centroid) << std::hex << c.surface_info << " " << c.context_misc;
    // A position of 16 lies outside the 16 interpolators and means no generated parameters, so the
    // whole field is zero.
    EXPECT_EQ((m >> 40) & 0x3F, 0u);
  }
  registers_.Set(reg::VGT_DRAW_INITIATOR, 1);
  uint64_t m = ComputePixelShaderModification(registers_, context_, translator_, *ps, 1, 5, 0);
  // Position 5 gives an enable bit at 40, the position at 41 to 44 and the point flag at 45: 1 +
  // 10 + 32 = 43.
  EXPECT_EQ((m >> 40) & 0x3F, 1u | (5u << 1) | (1u << 5));

  struct DepthCase {
    const char* what;
    uint32_t depth_control, depth_info, color_control;
    bool convert, round, kills;
    RenderTargetPath path;
    uint32_t mode;
  };
  // Modes 2 and 3 convert depth in the shader and need the depth test on. Otherwise the result is
  // the early mode 1, unless alpha to coverage, an alpha test that can fail or a kill instruction
  // can drop samples, which gives 0. Compare 7 always passes, so that alpha test still allows mode
  // 1. The interlock path gives 0 even where conversion is requested.
  const DepthCase depth_cases[] = {
      {"float24 truncating", 2, 1u << 16, 0, true, false, false, RenderTargetPath::kHostRenderTargets, 2},
      {"float24 rounding", 2, 1u << 16, 0, true, true, false, RenderTargetPath::kHostRenderTargets, 3},
      {"no depth test: early", 0, 1u << 16, 0, true, true, false, RenderTargetPath::kHostRenderTargets, 1},
      {"alpha to coverage", 0, 0, 1u << 4, false, false, false, RenderTargetPath::kHostRenderTargets, 0},
      {"alpha test always", 0, 0, (1u << 3) | 7, false, false, false, RenderTargetPath::kHostRenderTargets, 1},
      {"alpha test less", 0, 0, (1u << 3) | 1, false, false, false, RenderTargetPath::kHostRenderTargets, 0},
      {"kill", 0, 0, 0, false, false, true, RenderTargetPath::kHostRenderTargets, 0},
      {"interlock", 2, 1u << 16, 0, true, true, false, RenderTargetPath::kPixelShaderInterlock, 0},
  };
  auto kill_ps = PixelShader({UcodeText::Line("kill_gt r1._, r1, r2"), UcodeText::Line("max oC0, c0, c0")});
  // Every row writes all of its registers and context fields, so no row depends on the one before;
  // the surface and interpolator registers keep the last centroid row's values.
  for (const DepthCase& c : depth_cases) {
    registers_.Set(reg::RB_DEPTH_INFO, c.depth_info);
    registers_.Set(reg::RB_COLORCONTROL, c.color_control);
    context_.path = c.path;
    context_.depth_float24_convert_in_pixel_shader = c.convert;
    context_.depth_float24_round = c.round;
    m = ComputePixelShaderModification(registers_, context_, translator_, c.kills ? *kill_ps : *ps, 1, 16,
                                       c.depth_control);
    EXPECT_EQ((m >> 46) & 7, c.mode) << c.what;
  }
}

// Only targets that the shader writes and the color mask also enables count. Masking off target 0
// lowers the shader with two outputs from 3 to 2, and a shader whose only target is masked off
// gets 0, below the 1 of a depth-only shader.
TEST(PipelineCreationPriority, TargetsAndDepth) {
  auto color1 = PixelShader({UcodeText::Line("max oC1, c0, c0")});
  auto color01 = PixelShader({UcodeText::Line("max oC0, c0, c0"), UcodeText::Line("max oC1, c0, c0")});
  auto depth = PixelShader({UcodeText::Line("max oDepth.x___, c1.x, c1.x")});
  EXPECT_EQ(PipelineCreationPriority(0xFF, *color01), 3);
  EXPECT_EQ(PipelineCreationPriority(0xF0, *color01), 2);
  // Target 0 masked by the color mask, target 1 not written by the shader.
  EXPECT_EQ(PipelineCreationPriority(0xF0, *color1), 2);
  EXPECT_EQ(PipelineCreationPriority(0x0F, *color1), 0);
  EXPECT_EQ(PipelineCreationPriority(0, *depth), 1);
}

}  // namespace
}  // namespace qel::gpu::vulkan
