#include "gpu/core/pipeline_state.h"

#include "gpu/core/draw_state.h"
#include "gpu/core/registers.h"

namespace qel::gpu {

namespace reg = xenos::reg;

bool IsTessellatedHostVertexShaderType(uint32_t host_type) { return host_type >= 1 && host_type <= 6; }

bool BuildGuestPipelineState(const xenos::RegisterFile& registers, const GuestPipelineInputs& inputs,
                             GuestPipelineState& s) {
  s = {};
  const Shader* pixel_shader = inputs.pixel_shader;
  const PrimitiveProcessor::ProcessingResult& primitive = *inputs.primitive;
  if (pixel_shader && !pixel_shader->IsDepthWritten()) {
    const uint32_t depth_stencil_mode = uint32_t(inputs.pixel_shader_modification >> 46) & 7;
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
    if (((c >> 3) & 3) == 1) {
      if (!s.cull_front) s.front_polygon_type = (c >> 5) & 7;
      if (!s.cull_back) s.back_polygon_type = (c >> 8) & 7;
    }
  }
  s.tessellation_wireframe = inputs.tessellation_wireframe && tessellated;

  if (!inputs.output_merger_in_pipeline) return true;

  const uint32_t z = inputs.normalized_depth_control;
  if (inputs.depth_target) {
    s.depth_target = true;
    if (z & 2) {
      s.depth_test = true;
      s.depth_write = (z >> 2) & 1;
      s.depth_compare = (z >> 4) & 7;
    }
    if (z & 1) {
      s.stencil_test = true;
      s.stencil_front = {(z >> 11) & 7, (z >> 14) & 7, (z >> 17) & 7, (z >> 8) & 7};
      s.stencil_back_separate = polygonal && ((z >> 7) & 1);
      s.stencil_back = s.stencil_back_separate
                           ? GuestStencilFace{(z >> 23) & 7, (z >> 26) & 7, (z >> 29) & 7, (z >> 20) & 7}
                           : s.stencil_front;
    }
  }
  s.color_targets = inputs.color_targets & 0xF;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!((s.color_targets >> i) & 1)) continue;
    s.blend_control[i] = registers.Get(xenos::kBlendControlRegisters[i]);
    s.write_mask[i] = (inputs.normalized_color_mask >> (4 * i)) & 0xF;
  }
  return true;
}

}  // namespace qel::gpu
