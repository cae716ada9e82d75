/*
 * Turns the guest registers and the shaders of a draw into a fixed-size PipelineDescription that
 * serves as the key of a pipeline. The two Compute functions come first, since the modifications
 * they return are passed to BuildStateDescription and become part of that key. Keys are hashed by
 * their raw bytes, so state that cannot matter is left at zero or given one fixed form.
 * IsDescriptionUsable checks a finished description against the device, wherever it came from.
 * Nothing here keeps state between calls.
 */
#include "gpu/vulkan/vulkan_pipeline_description.h"

#include <algorithm>
#include <bit>

#include "gpu/core/pipeline_state.h"
#include "gpu/core/shader_translator.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "runtime/base/hash.h"

namespace qel::gpu::vulkan {

const PipelineStorageKind& PipelineStorageKindOf(RenderTargetPath path) {
  // Dereferenced without a test, so kinds 0 and 1 must both exist in the table. Interlock has a
  // kind of its own because its descriptions carry no output merger state.
  return *FindPipelineStorageKind(path == RenderTargetPath::kPixelShaderInterlock ? 1 : 0);
}

std::string PipelineStorageFileName(uint32_t title_id, RenderTargetPath path) {
  return gpu::PipelineStorageFileName(title_id, PipelineStorageKindOf(path));
}

size_t PipelineDescriptionHash::operator()(const PipelineDescription& description) const {
  // Covers every byte of the object, so equal descriptions must also agree in unused fields and
  // any padding, or one state would get two keys.
  return size_t(HashXXH3(&description, sizeof(description)));
}

namespace {

// Guest blend factor to the Vulkan numbering; the unused guest values are zero.
uint32_t BlendFactor(uint32_t guest) {
  static constexpr uint8_t kFactors[32] = {0,  1,  0,  0, 2, 3, 6, 7, 4, 5, 8, 9, 10, 11, 12, 13,
                                           14, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0};
  // The mask keeps the index inside the table. The largest result is 14, so a factor fits the four
  // bits PackBlendState gives it.
  return kFactors[guest & 31];
}

uint32_t ColorBlendFactor(uint32_t guest, bool constant_alpha_color_blend_factors) {
  // The replacement works on guest numbers, before the table: guest 14 becomes 12 and comes out as
  // Vulkan 10 instead of 12. Alpha factors skip this step, as the limit concerns color factors
  // only.
  if (!constant_alpha_color_blend_factors) {
    // Constant alpha as a color factor becomes constant color.
    if (guest == 14) guest = 12;
    if (guest == 15) guest = 13;
  }
  return BlendFactor(guest);
}

bool IsTessellatedType(uint32_t host_type) { return IsTessellatedHostVertexShaderType(host_type); }

}  // namespace

uint32_t PackBlendState(uint32_t r, uint32_t w, bool constant_alpha_color_blend_factors) {
  w &= 0xF;
  // A target without writes gets one fixed value, whatever its blend register holds: source
  // factors 1 (bits 0 and 11), all else zero. Otherwise a meaningless register change would create
  // another pipeline.
  if (!w) return 0x801;
  // Packs the color factors at bits 0 and 4, the color operation at 8, the alpha factors at 11 and
  // 15, the alpha operation at 19 and the write mask at 22. Operations keep their guest numbers.
  // For example, r = 0x07060706 with w = 0xF gives 0x3C3B076.
  return ColorBlendFactor(r & 31, constant_alpha_color_blend_factors) |
         (ColorBlendFactor((r >> 8) & 31, constant_alpha_color_blend_factors) << 4) | (((r >> 5) & 7) << 8) |
         (BlendFactor((r >> 16) & 31) << 11) | (BlendFactor((r >> 24) & 31) << 15) | (((r >> 21) & 7) << 19) |
         (w << 22);
}

bool BuildStateDescription(const xenos::RegisterFile& registers, const PipelineStateContext& context,
                           const Shader& vertex_shader, uint64_t vertex_modification, const Shader* pixel_shader,
                           uint64_t pixel_modification, const PrimitiveProcessor::ProcessingResult& primitive,
                           uint32_t depth_control, uint32_t color_mask, uint32_t render_pass_key,
                           PipelineDescription& d) {
  // Clears what an earlier use left behind, since the code below skips fields that do not apply
  // and relies on them being zero.
  d = {};
  d.vertex_shader_hash = vertex_shader.GetUcodeDataHash();
  d.vertex_shader_modification = vertex_modification;
  if (pixel_shader) {
    d.pixel_shader_hash = pixel_shader->GetUcodeDataHash();
    d.pixel_shader_modification = pixel_modification;
  }
  d.render_pass_key = render_pass_key;

  GuestPipelineInputs inputs;
  inputs.pixel_shader = pixel_shader;
  inputs.vertex_shader_modification = vertex_modification;
  inputs.pixel_shader_modification = pixel_modification;
  inputs.primitive = &primitive;
  inputs.normalized_depth_control = depth_control;
  inputs.normalized_color_mask = color_mask;
  inputs.output_merger_in_pipeline = context.path != RenderTargetPath::kPixelShaderInterlock;
  // Bit 2 of the key is the depth target and bits 3 to 6 are the color targets: 0xC means depth
  // and color target 0.
  inputs.depth_target = (render_pass_key >> 2) & 1;
  inputs.color_targets = (render_pass_key >> 3) & 0xF;
  inputs.tessellation_wireframe = context.tessellation_wireframe;
  GuestPipelineState s;
  // On failure the description is already partly filled, so the caller must not use it as a key.
  if (!BuildGuestPipelineState(registers, inputs, s)) return false;

  // Bits 0 to 11 of back_state belong to the back stencil face, which is why bit 12 is free and
  // the stencil code below adds its bits with |=.
  if (s.sample_rate_shading) d.back_state |= 1u << 12;
  d.SetField(0, 2, uint32_t(s.geometry));
  d.SetField(2, 3, uint32_t(s.primitive));
  d.SetField(5, 1, s.primitive_restart);
  d.SetField(6, 2, s.tessellation_mode);
  // An unsupported feature is dropped here rather than recorded, so the description still passes
  // IsDescriptionUsable on this device. Wireframe below is treated the same way.
  if (context.caps.depth_clamp) d.SetField(8, 1, s.depth_clamp);
  // Without rasterization, culling, depth, stencil and blending have no effect. Leaving them zero
  // lets draws that differ only there share one pipeline.
  if (s.rasterization_discard) {
    d.SetField(14, 1, 1);
    return true;
  }
  d.SetField(11, 1, s.cull_front);
  d.SetField(12, 1, s.cull_back);
  d.SetField(13, 1, s.front_face_clockwise);
  if (s.IsWireframe(GuestPipelineState::ReservedPolygonTypes::kTriangles) && context.caps.fill_mode_non_solid) {
    d.SetField(9, 2, 1);
  }

  if (s.depth_target) {
    d.SetField(15, 1, s.depth_write);
    d.SetField(16, 3, s.depth_compare);
    if (s.stencil_test) {
      // Three 3-bit operations make 9 bits: fail 0, pass 2 and depth fail 0 give 16. The compare
      // function follows in the next 3 bits.
      const auto face = [](const GuestStencilFace& f) { return f.fail | f.pass << 3 | f.depth_fail << 6; };
      d.SetField(19, 1, 1);
      d.SetField(20, 9, face(s.stencil_front));
      d.SetField(29, 3, s.stencil_front.compare);
      d.back_state |= face(s.stencil_back) | s.stencil_back.compare << 9;
    }
  }
  for (uint32_t i = 0; i < 4; ++i) {
    // A target outside the render pass stays 0, unlike a bound target without writes, which gets
    // 0x801.
    if (!((s.color_targets >> i) & 1)) continue;
    d.blend[i] = PackBlendState(s.blend_control[i], s.write_mask[i], context.caps.constant_alpha_color_blend_factors);
  }
  return true;
}

bool IsDescriptionUsable(const PipelineDescription& d, const PipelineDeviceCaps& caps) {
  if (IsTessellatedType(d.host_vertex_shader_type()) ? !caps.tessellation_evaluation_stage : !caps.vertex_stage) {
    return false;
  }
  if (d.geometry_shader() != PipelineGeometryShader::kNone && !caps.geometry_shader) return false;
  if (d.topology() == PipelineTopology::kTriangleFan) return false;
  if (d.depth_clamp() && !caps.depth_clamp) return false;
  // BuildStateDescription writes only 0 or 1 here, so 2 can come only from a description made
  // elsewhere. It needs both this capability and the one below.
  if (d.polygon_mode() == 2 && !caps.point_polygons) return false;
  if (d.polygon_mode() != 0 && !caps.fill_mode_non_solid) return false;
  if (!caps.constant_alpha_color_blend_factors) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (!((d.render_pass_key >> (3 + i)) & 1)) continue;
      const uint32_t source = d.blend[i] & 0xF;
      const uint32_t destination = (d.blend[i] >> 4) & 0xF;
      // These are Vulkan numbers, where 12 and 13 are the constant alpha factors; in
      // ColorBlendFactor the same numbers are guest values for constant color. Only the color
      // factors in bits 0 to 7 are tested.
      if (source == 12 || source == 13 || destination == 12 || destination == 13) return false;
    }
  }
  return true;
}

// Ranks by what the draw really outputs: a target counts if its four mask bits are not all zero
// and the shader writes it. Mask 0xF0 with a shader writing target 1 gives 2, while any output to
// target 0 gives 3. Depth output alone gives 1.
uint8_t PipelineCreationPriority(uint32_t color_mask, const Shader& pixel_shader) {
  uint32_t drawn = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if ((color_mask >> (4 * i)) & 0xF) drawn |= 1u << i;
  }
  drawn &= pixel_shader.GetWritesColorTargets();
  if (drawn & 1) return 3;
  if (drawn) return 2;
  return pixel_shader.IsDepthWritten() ? 1 : 0;
}

uint64_t ComputeVertexShaderModification(const xenos::RegisterFile& registers, const PipelineDeviceCaps& caps,
                                         const ShaderTranslator& translator, const Shader& shader,
                                         Shader::HostVertexShaderType host_type, uint16_t interpolator_mask,
                                         bool parameters_generated) {
  const GuestVertexShaderVariant v = DecideVertexShaderVariant(
      registers, shader, host_type, {caps.shader_clip_distance, caps.shader_cull_distance}, parameters_generated);
  SPIRVShaderTranslator::VertexShaderModification m;
  // Sets the whole value, so it has to come before the single fields, which it would otherwise
  // overwrite. The pixel shader version below follows the same order.
  m.value = translator.GetDefaultVertexShaderModification(v.dynamic_addressable_register_count, host_type);
  m.tessellation_mode = v.tessellation_mode;
  m.interpolator_mask = interpolator_mask;
  m.point_size_output = v.point_size_out;
  m.clip_plane_count = v.clip_plane_count;
  m.clip_planes_as_cull = v.clip_planes_as_cull;
  m.vertex_kill_requires_all = v.vertex_kill_cull;
  m.point_clip_plane_mode = v.clip_plane_mode;
  return m.value;
}

uint64_t ComputePixelShaderModification(const xenos::RegisterFile& registers, const PipelineStateContext& context,
                                        const ShaderTranslator& translator, const Shader& shader,
                                        uint16_t interpolator_mask, uint32_t parameter_interpolator,
                                        uint32_t depth_control) {
  // The polygon offset is never applied in the shader here.
  PixelShaderDepthPath path;
  path.interlock = context.path == RenderTargetPath::kPixelShaderInterlock;
  path.float24_converted = context.depth_float24_convert_in_pixel_shader;
  path.float24_rounded = context.depth_float24_round;
  const GuestPixelShaderVariant v =
      DecidePixelShaderVariant(registers, shader, interpolator_mask, parameter_interpolator, depth_control, path);
  SPIRVShaderTranslator::PixelShaderModification m;
  m.value = translator.GetDefaultPixelShaderModification(v.dynamic_addressable_register_count);
  m.interpolator_mask = interpolator_mask;
  m.interpolators_centroid = v.centroid_interpolators;
  m.parameter_generation_enable = v.param_gen;
  m.parameter_generation_interpolator = v.param_gen_register;
  m.parameter_generation_point = v.param_gen_point_list;
  // The cast copies the number unchanged, so the enumeration and the translator's depth modes must
  // be numbered alike.
  m.depth_stencil_mode = uint32_t(v.depth_mode);
  return m.value;
}

}  // namespace qel::gpu::vulkan
