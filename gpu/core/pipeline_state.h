#pragma once

// The guest state that selects a graphics pipeline, in guest terms: what a
// back end's pipeline description is packed from. Pure functions over the
// register file and the draw's processed primitive.

#include <cstdint>

#include "gpu/core/primitive_processor.h"
#include "gpu/core/register_file.h"
#include "gpu/core/shader.h"

namespace qel::gpu {

enum class PipelinePrimitive : uint32_t {
  kPointList = 0,
  kLineList = 1,
  kLineStrip = 2,
  kTriangleList = 3,
  kTriangleStrip = 4,
  kLineListWithAdjacency = 6,
  kPatchList = 7,
};

// What a geometry stage makes of the primitives.
enum class PipelineGeometryExpansion : uint32_t { kNone = 0, kPointList = 1, kRectangleList = 2, kQuadList = 3 };

// One face's stencil state: guest RB_DEPTHCONTROL codes.
struct GuestStencilFace {
  uint32_t fail = 0, pass = 0, depth_fail = 0, compare = 0;
};

struct GuestPipelineState {
  PipelinePrimitive primitive = PipelinePrimitive::kPointList;
  PipelineGeometryExpansion geometry = PipelineGeometryExpansion::kNone;
  bool primitive_restart = false;
  uint32_t tessellation_mode = 0;
  // PA_CL_CLIP_CNTL asks for the depth not to be clipped.
  bool depth_clamp = false;
  // Nothing is rasterized: the fields below keep their defaults.
  bool rasterization_discard = false;
  // The draw's primitives have faces (culling, fill, separate back stencil).
  bool polygonal = false;
  bool cull_front = false, cull_back = false, front_face_clockwise = false;
  // The polygon type each face is drawn with (PA_SU_SC_MODE_CNTL bits 5-7
  // and 8-10: 0 points, 1 lines, 2 triangles, 3-7 reserved), taken in the
  // dual polygon mode (bits 3-4 equal 1) of polygonal draws; a culled face,
  // and every face outside that mode, counts as triangles.
  uint32_t front_polygon_type = 2, back_polygon_type = 2;
  // Tessellated draws drawn as lines.
  bool tessellation_wireframe = false;
  // Sample-rate shading for the implicit early depth of a pixel shader.
  bool sample_rate_shading = false;
  // The guest's samples per pixel: RB_SURFACE_INFO bits 16-17 (0 one, 1 two,
  // 2 four).
  uint32_t msaa_samples = 0;
  // The depth bias of the faces drawn, in guest terms (the polygon offset
  // scale and offset), and whether the depth is 20e4 float (RB_DEPTH_INFO
  // bit 16), which sets the unit of the offset.
  float polygon_offset_scale = 0.0f, polygon_offset = 0.0f;
  bool depth_float24 = false;
  // Depth, stencil and blending, only where the pipeline holds them (not on
  // the interlock path) and for the targets the draw has.
  bool depth_target = false;
  bool depth_test = false;  // false: the compare is always
  bool depth_write = false;
  uint32_t depth_compare = 7;
  bool stencil_test = false;
  // Back faces have stencil state of their own (RB_DEPTHCONTROL bit 7 on a
  // polygonal draw); otherwise the back face's is the front's.
  bool stencil_back_separate = false;
  GuestStencilFace stencil_front, stencil_back;
  // The stencil read and write masks where a pipeline holds one pair for
  // both faces: those of the faces drawn.
  uint32_t stencil_read_mask = 0, stencil_write_mask = 0;
  // Per color target: RB_BLENDCONTROL and the 4-bit write mask; `color_targets`
  // tells which targets the draw has.
  uint32_t color_targets = 0;
  uint32_t blend_control[4] = {};
  uint32_t write_mask[4] = {};

  // What the reserved polygon types 3-7 draw: the back ends' pipeline rules
  // read them apart. Vulkan limits a face's type to triangles (2), so only
  // point and line fill draw lines; Direct3D 12 fills wireframe whenever a
  // face drawn has a type other than triangles.
  enum class ReservedPolygonTypes { kTriangles, kLines };
  // Whether polygons are drawn as lines (guest point and line fill both draw
  // lines), tessellated ones included when they are asked to.
  bool IsWireframe(ReservedPolygonTypes reserved) const {
    const auto draws_lines = [reserved](uint32_t type) {
      return reserved == ReservedPolygonTypes::kLines ? type != 2 : type < 2;
    };
    return tessellation_wireframe || draws_lines(front_polygon_type) || draws_lines(back_polygon_type);
  }
};

struct GuestPipelineInputs {
  const Shader* pixel_shader = nullptr;
  uint64_t vertex_shader_modification = 0;
  uint64_t pixel_shader_modification = 0;
  const PrimitiveProcessor::ProcessingResult* primitive = nullptr;
  uint32_t normalized_depth_control = 0;
  uint32_t normalized_color_mask = 0;
  // What the pipeline holds beside the shaders: no depth, stencil or
  // blending on the interlock path, and only the targets the draw has.
  bool output_merger_in_pipeline = true;
  bool depth_target = false;
  uint32_t color_targets = 0;
  // Tessellated draws drawn as lines.
  bool tessellation_wireframe = false;
};

// What a draw's vertex shader variant takes from guest state; each back end
// packs it into its modification word.
struct GuestVertexShaderVariant {
  // The registers the shader addresses dynamically (0 without dynamic
  // addressing), with SQ_PROGRAM_CNTL's vertex register count.
  uint32_t dynamic_addressable_register_count = 0;
  // For host types of the tessellation stage, the tessellation mode
  // (PrimitiveProcessor::GetTessellationMode); else 0.
  uint32_t tessellation_mode = 0;
  // The user clip planes on (none while PA_CL_CLIP_CNTL turns clipping
  // off), whether they cull rather than clip, and the clip mode.
  uint32_t clip_plane_count = 0;
  bool clip_planes_as_cull = false;
  uint32_t clip_plane_mode = 0;
  // A vertex the shader kills culls its primitive.
  bool vertex_kill_cull = false;
  // The shader's point size goes out with the vertex.
  bool point_size_out = false;
};
// The distances a host vertex stage can write: without cull distances,
// planes that cull are clipped with and killed vertices cull nothing;
// without clip distances either, there are no planes.
struct HostClipDistances {
  bool clip = true;
  bool cull = true;
};
// `parameters_generated`: a point list drawn as triangle strips takes its
// point size from the generated parameters.
GuestVertexShaderVariant DecideVertexShaderVariant(const xenos::RegisterFile& registers, const Shader& shader,
                                                   Shader::HostVertexShaderType host_type,
                                                   HostClipDistances distances, bool parameters_generated);

// How a pixel shader variant handles depth, numbered as the translators do.
enum class PixelShaderDepthMode : uint32_t {
  kNone = 0,
  // The shader may leave the depth test early.
  kEarlyHint = 1,
  // 20e4 float depth converted in the shader, truncated or rounded.
  kFloat24Truncate = 2,
  kFloat24Round = 3,
  // The polygon offset applied in the shader, with or without the
  // conversion.
  kPolygonOffset = 4,
  kFloat24TruncatePolygonOffset = 5,
  kFloat24RoundPolygonOffset = 6,
};
// What a back end's render target path does with depth.
struct PixelShaderDepthPath {
  // The render target path is the interlocked one: the shader does the whole
  // depth test and takes no depth mode.
  bool interlock = false;
  // A 20e4 float depth buffer is kept in a host format the shader converts
  // to, rounding or truncating.
  bool float24_converted = false;
  bool float24_rounded = false;
  // The polygon offset is applied in the shader (a back end that never does
  // so passes false).
  bool polygon_offset_in_shader = false;
};
struct GuestPixelShaderVariant {
  // The registers the shader addresses dynamically (0 without dynamic
  // addressing), with SQ_PROGRAM_CNTL's pixel register count.
  uint32_t dynamic_addressable_register_count = 0;
  // The interpolators (of the draw's) taken at the centroid.
  uint32_t centroid_interpolators = 0;
  // The interpolator that receives the point and line parameters, and
  // whether they are of points.
  bool param_gen = false;
  uint32_t param_gen_register = 0;
  bool param_gen_point_list = false;
  PixelShaderDepthMode depth_mode = PixelShaderDepthMode::kNone;
};
// `parameter_interpolator`: above 15 for none.
GuestPixelShaderVariant DecidePixelShaderVariant(const xenos::RegisterFile& registers, const Shader& shader,
                                                 uint32_t interpolator_mask, uint32_t parameter_interpolator,
                                                 uint32_t normalized_depth_control, const PixelShaderDepthPath& path);

// Whether a host vertex shader type runs in the tessellation evaluation stage.
bool IsTessellatedHostVertexShaderType(uint32_t host_type);

// False only for primitive types a pipeline cannot express.
bool BuildGuestPipelineState(const xenos::RegisterFile& registers, const GuestPipelineInputs& inputs,
                             GuestPipelineState& state);

}  // namespace qel::gpu
