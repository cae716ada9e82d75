/*
 * Turns guest registers and a processed draw into the values from which a back end picks its
 * pipelines and shader variants. BuildGuestPipelineState works in stages: primitive, rasterizer,
 * then depth, stencil and colour. It returns early where later stages don't apply, leaving their
 * defaults so that irrelevant register bits don't make states differ. The two Decide functions
 * derive the vertex and pixel shader variants in the same way, and nothing is kept between calls.
 */
#include "gpu/core/pipeline_state.h"

#include <bit>
#include <tuple>

#include "gpu/core/draw_state.h"
#include "gpu/core/registers.h"

namespace qel::gpu {

namespace reg = xenos::reg;

bool IsTessellatedHostVertexShaderType(uint32_t host_type) { return host_type >= 1 && host_type <= 6; }

// inputs.primitive must not be null, while pixel_shader may be. After false the state can be
// partly filled and must not be used; a draw that rasterizes nothing still returns true.
bool BuildGuestPipelineState(const xenos::RegisterFile& registers, const GuestPipelineInputs& inputs,
                             GuestPipelineState& s) {
  s = {};
  const Shader* pixel_shader = inputs.pixel_shader;
  const PrimitiveProcessor::ProcessingResult& primitive = *inputs.primitive;
  if (pixel_shader && !pixel_shader->IsDepthWritten()) {
    const uint32_t depth_stencil_mode = uint32_t(inputs.pixel_shader_modification >> 46) & 7;
    // True for modes 2 and 3, which in PixelShaderDepthMode's numbering are the float24
    // conversions without a polygon offset: both give 1 when shifted, while 5 gives 2 and 6 gives
    // 3.
    s.sample_rate_shading = ((depth_stencil_mode >> 1) & 3) == 1;
  }

  const uint32_t p = uint32_t(primitive.host_primitive_type);
  const uint32_t t = primitive.host_vertex_shader_type;
  const bool tessellated = IsTessellatedHostVertexShaderType(t);
  if (tessellated) {
    if (p != 4 && p != 13 && p != 17 && p != 18) return false;
    s.primitive = PipelinePrimitive::kPatchList;
    s.tessellation_mode = primitive.tessellation_mode;
  } else {
    const uint32_t modification_type = uint32_t(inputs.vertex_shader_modification >> 32) & 0xF;
    // The expanded shapes are accepted only as a strip with primitive restart on, since without a
    // restart one shape would run on into the next.
    if (modification_type == 9 || modification_type == 10) {
      // Points and rectangles expanded in the vertex shader.
      if (p != 6 || !primitive.host_primitive_reset_enabled) return false;
      s.primitive = PipelinePrimitive::kTriangleStrip;
    } else {
      switch (p) {
        case 1:
          s.primitive = PipelinePrimitive::kPointList;
          s.geometry = PipelineGeometryExpansion::kPointList;
          break;
        case 2: s.primitive = PipelinePrimitive::kLineList; break;
        case 3: s.primitive = PipelinePrimitive::kLineStrip; break;
        case 4: s.primitive = PipelinePrimitive::kTriangleList; break;
        case 6: s.primitive = PipelinePrimitive::kTriangleStrip; break;
        case 8:
          s.primitive = PipelinePrimitive::kTriangleList;
          s.geometry = PipelineGeometryExpansion::kRectangleList;
          break;
        // Lines with adjacency carry four vertices per primitive, so each quad reaches the
        // geometry stage whole. Rectangles, given by three vertices, fit a triangle list.
        case 13:
          s.primitive = PipelinePrimitive::kLineListWithAdjacency;
          s.geometry = PipelineGeometryExpansion::kQuadList;
          break;
        default: return false;
      }
    }
  }
  s.primitive_restart = primitive.host_primitive_reset_enabled;
  s.depth_clamp = (registers.Get(reg::PA_CL_CLIP_CNTL) >> 16) & 1;

  const uint32_t draw_type = registers.Get(reg::VGT_DRAW_INITIATOR) & 0x3F;
  bool polygonal = tessellated;
  if ((registers.Get(reg::VGT_OUTPUT_PATH_CNTL) & 3) == 1 && (draw_type == 17 || draw_type == 18)) polygonal = true;
  if (draw_type == 4 || draw_type == 5 || draw_type == 6 || draw_type == 7 || draw_type == 13 || draw_type == 14 ||
      draw_type == 15) {
    polygonal = true;
  }

  const bool writes_memexport = pixel_shader && pixel_shader->GetMemExportEMWritten() != 0;
  if (!draw_state::IsRasterizationDone(registers, polygonal, writes_memexport)) {
    s.rasterization_discard = true;
    return true;
  }

  s.polygonal = polygonal;
  if (polygonal) {
    const uint32_t c = registers.Get(reg::PA_SU_SC_MODE_CNTL);
    s.cull_front = c & 1;
    s.cull_back = (c >> 1) & 1;
    s.front_face_clockwise = (c >> 2) & 1;
    // For 0x4A the back face is culled, the dual mode is on and the front type is 2. The back type
    // field reads 0, but back_polygon_type stays 2, so a face that isn't drawn can't make
    // IsWireframe true.
    if (((c >> 3) & 3) == 1) {
      if (!s.cull_front) s.front_polygon_type = (c >> 5) & 7;
      if (!s.cull_back) s.back_polygon_type = (c >> 8) & 7;
    }
  }
  s.tessellation_wireframe = inputs.tessellation_wireframe && tessellated;
  s.msaa_samples = (registers.Get(reg::RB_SURFACE_INFO) >> 16) & 3;
  std::tie(s.polygon_offset_scale, s.polygon_offset) = draw_state::GetPreferredFacePolygonOffset(registers, polygonal);
  s.depth_float24 = (registers.Get(reg::RB_DEPTH_INFO) >> 16) & 1;

  if (!inputs.output_merger_in_pipeline) return true;

  const uint32_t z = inputs.normalized_depth_control;
  if (inputs.depth_target) {
    s.depth_target = true;
    // The write bit counts only with the test on: a value of 0x4 leaves depth_write false and the
    // compare at 7.
    if (z & 2) {
      s.depth_test = true;
      s.depth_write = (z >> 2) & 1;
      s.depth_compare = (z >> 4) & 7;
    }
    if (z & 1) {
      s.stencil_test = true;
      // The initializer order is fail, pass, depth fail, compare, although compare has the lowest
      // bits, 8 to 10. The back face repeats the layout 12 bits higher.
      s.stencil_front = {(z >> 11) & 7, (z >> 14) & 7, (z >> 17) & 7, (z >> 8) & 7};
      s.stencil_back_separate = polygonal && ((z >> 7) & 1);
      s.stencil_back = s.stencil_back_separate
                           ? GuestStencilFace{(z >> 23) & 7, (z >> 26) & 7, (z >> 29) & 7, (z >> 20) & 7}
                           : s.stencil_front;
      const uint32_t masks =
          registers.Get(draw_state::GetStencilRegisters(registers, polygonal, z, false).first);
      s.stencil_read_mask = (masks >> 8) & 0xFF;
      s.stencil_write_mask = (masks >> 16) & 0xFF;
    }
  }
  s.color_targets = inputs.color_targets & 0xF;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!((s.color_targets >> i) & 1)) continue;
    s.blend_control[i] = registers.Get(xenos::kBlendControlRegisters[i]);
    // Four bits per target: a mask of 0x00F7 gives target 0 the value 7 and target 1 the value
    // 0xF. Targets the draw lacks were skipped above and keep 0.
    s.write_mask[i] = (inputs.normalized_color_mask >> (4 * i)) & 0xF;
  }
  return true;
}

GuestVertexShaderVariant DecideVertexShaderVariant(const xenos::RegisterFile& registers, const Shader& shader,
                                                   Shader::HostVertexShaderType host_type,
                                                   HostClipDistances distances, bool parameters_generated) {
  GuestVertexShaderVariant v;
  v.dynamic_addressable_register_count =
      shader.GetDynamicAddressableRegisterCount(registers.Get(reg::SQ_PROGRAM_CNTL) & 0x3F);
  if (IsTessellatedHostVertexShaderType(uint32_t(host_type))) {
    v.tessellation_mode = PrimitiveProcessor::GetTessellationMode(registers);
  }
  const uint32_t clip = registers.Get(reg::PA_CL_CLIP_CNTL);
  const uint32_t planes = clip & 0x3F;
  if (planes && !((clip >> 16) & 1) && (distances.clip || distances.cull)) {
    // Only the number of planes is kept, not which ones: 0x25 and 0x07 both give 3.
    v.clip_plane_count = uint32_t(std::popcount(planes));
    // Planes cull when bit 17 asks for it, or when the host has cull distances but no clip
    // distances.
    v.clip_planes_as_cull = distances.cull && (((clip >> 17) & 1) || !distances.clip);
  }
  v.clip_plane_mode = (clip >> 14) & 3;
  const uint32_t writes = shader.GetWritesPointSizeEdgeFlagKillVertex();
  v.vertex_kill_cull = distances.cull && (writes & 4) && !((clip >> 21) & 1);
  // For points expanded to strips, the shader's own size write is not consulted. Elsewhere the
  // size goes out only for draw type 1 with a shader that writes it.
  v.point_size_out = host_type == Shader::HostVertexShaderType::kPointListAsTriangleStrip
                         ? parameters_generated
                         : (writes & 1) && (registers.Get(reg::VGT_DRAW_INITIATOR) & 0x3F) == 1;
  return v;
}

GuestPixelShaderVariant DecidePixelShaderVariant(const xenos::RegisterFile& registers, const Shader& shader,
                                                 uint32_t interpolator_mask, uint32_t parameter_interpolator,
                                                 uint32_t normalized_depth_control, const PixelShaderDepthPath& path) {
  GuestPixelShaderVariant v;
  v.dynamic_addressable_register_count =
      shader.GetDynamicAddressableRegisterCount((registers.Get(reg::SQ_PROGRAM_CNTL) >> 8) & 0x3F);
  // With multisampling, SQ_CONTEXT_MISC bits 2-3 choose: 0 every interpolator
  // at the centroid, 1 none, otherwise those whose SQ_INTERPOLATOR_CNTL bit
  // 16 + i is clear.
  if ((registers.Get(reg::RB_SURFACE_INFO) >> 16) & 3) {
    const uint32_t sample_control = (registers.Get(reg::SQ_CONTEXT_MISC) >> 2) & 3;
    const uint32_t centroid = sample_control == 0   ? 0xFFFFu
                              : sample_control == 1 ? 0u
                                                    : ~(registers.Get(reg::SQ_INTERPOLATOR_CNTL) >> 16) & 0xFFFF;
    // With interpolator_mask 0xF, sample control 2 and SQ_INTERPOLATOR_CNTL 0x00050000, the clear
    // bits give 0xFFFA and the result is 0xA: interpolators 1 and 3.
    v.centroid_interpolators = interpolator_mask & centroid;
  }
  if (parameter_interpolator < 16) {
    v.param_gen = true;
    v.param_gen_register = parameter_interpolator;
    v.param_gen_point_list = (registers.Get(reg::VGT_DRAW_INITIATOR) & 0x3F) == 1;
  }
  if (path.interlock) return v;
  using Mode = PixelShaderDepthMode;
  if ((normalized_depth_control & 2) && path.float24_converted && ((registers.Get(reg::RB_DEPTH_INFO) >> 16) & 1)) {
    const uint32_t base = uint32_t(path.polygon_offset_in_shader ? Mode::kFloat24TruncatePolygonOffset
                                                                 : Mode::kFloat24Truncate);
    // Relies on each rounding mode directly following its truncating one in the enum: 2 becomes 3,
    // and 5 becomes 6.
    v.depth_mode = Mode(base + (path.float24_rounded ? 1 : 0));
  } else if (path.polygon_offset_in_shader) {
    v.depth_mode = Mode::kPolygonOffset;
  } else {
    // Early depth unless the shader writes colour target 0 under the alpha
    // test or alpha to coverage.
    const uint32_t color_control = registers.Get(reg::RB_COLORCONTROL);
    // The alpha test counts only if its function isn't 7, which passes everything: 0xF means no
    // test, 0xC means one. Either feature can drop samples after the shader has run, when early
    // depth would already have been written.
    const bool alpha_test_or_coverage =
        ((color_control >> 4) & 1) || (((color_control >> 3) & 1) && (color_control & 7) != 7);
    if (shader.IsImplicitEarlyZWriteAllowed() && (!shader.IsColorTargetWritten(0) || !alpha_test_or_coverage)) {
      v.depth_mode = Mode::kEarlyHint;
    }
  }
  return v;
}

}  // namespace qel::gpu
