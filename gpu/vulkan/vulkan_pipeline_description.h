#pragma once

// The key of a guest graphics pipeline: a fixed 60-byte record (the body of a
// stored description as well), built from the draw state, and the shader
// modifications that pick a draw's translations. Pure functions over the
// register file and what the device supports, so the rules can be checked
// without a device.

#include <cstdint>
#include <cstring>
#include <string>

#include "gpu/core/primitive_processor.h"
#include "gpu/core/register_file.h"
#include "gpu/core/render_target_cache.h"
#include "gpu/core/shader.h"
#include "gpu/core/shader_translator.h"
#include "gpu/core/storage_files.h"

namespace qel::gpu::vulkan {

// The pipeline file's kind of a render target path; "{title id:08X}.{fbo|fsi}.vk.xpso".
const PipelineStorageKind& PipelineStorageKindOf(RenderTargetPath path);
std::string PipelineStorageFileName(uint32_t title_id, RenderTargetPath path);

enum class PipelineTopology : uint32_t {
  kPointList = 0,
  kLineList = 1,
  kLineStrip = 2,
  kTriangleList = 3,
  kTriangleStrip = 4,
  kTriangleFan = 5,  // never accepted
  kLineListWithAdjacency = 6,
  kPatchList = 7,
};

enum class PipelineGeometryShader : uint32_t { kNone = 0, kPointList = 1, kRectangleList = 2, kQuadList = 3 };

#pragma pack(push, 4)
// Every unused bit is zero: the record is hashed and compared bytewise.
struct PipelineDescription {
  uint64_t vertex_shader_hash = 0;
  uint64_t vertex_shader_modification = 0;
  uint64_t pixel_shader_hash = 0;
  uint64_t pixel_shader_modification = 0;
  uint32_t render_pass_key = 0;
  // Bits 0-1 geometry shader, 2-4 topology, 5 primitive restart, 6-7
  // tessellation mode, 8 depth clamp, 9-10 polygon mode, 11 cull front, 12
  // cull back, 13 front face clockwise, 14 rasterization discarded, 15 depth
  // write, 16-18 depth compare, 19 stencil test, 20-22 front fail, 23-25 front
  // pass, 26-28 front depth fail, 29-31 front compare.
  uint32_t state = 0;
  // Bits 0-2 back fail, 3-5 back pass, 6-8 back depth fail, 9-11 back
  // compare, 12 sample-rate shading.
  uint32_t back_state = 0;
  // Per target: 0-3 source color factor, 4-7 destination color factor, 8-10
  // color op, 11-14 source alpha factor, 15-18 destination alpha factor, 19-21
  // alpha op, 22-25 write mask.
  uint32_t blend[4] = {};

  uint32_t Field(uint32_t shift, uint32_t width) const { return (state >> shift) & ((1u << width) - 1); }
  void SetField(uint32_t shift, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1) << shift;
    state = (state & ~mask) | ((value << shift) & mask);
  }
  PipelineGeometryShader geometry_shader() const { return PipelineGeometryShader(Field(0, 2)); }
  PipelineTopology topology() const { return PipelineTopology(Field(2, 3)); }
  bool primitive_restart() const { return Field(5, 1); }
  uint32_t tessellation_mode() const { return Field(6, 2); }
  bool depth_clamp() const { return Field(8, 1); }
  uint32_t polygon_mode() const { return Field(9, 2); }
  bool cull_front() const { return Field(11, 1); }
  bool cull_back() const { return Field(12, 1); }
  bool front_face_clockwise() const { return Field(13, 1); }
  bool rasterization_discard() const { return Field(14, 1); }
  bool depth_write() const { return Field(15, 1); }
  uint32_t depth_compare() const { return Field(16, 3); }
  bool stencil_test() const { return Field(19, 1); }
  bool sample_rate_shading() const { return (back_state >> 12) & 1; }
  uint32_t host_vertex_shader_type() const { return uint32_t(vertex_shader_modification >> 32) & 0xF; }

  friend bool operator==(const PipelineDescription& a, const PipelineDescription& b) {
    return std::memcmp(&a, &b, sizeof(PipelineDescription)) == 0;
  }
};
#pragma pack(pop)
static_assert(sizeof(PipelineDescription) == 60);
// A stored record: the checksum, then the description.
inline constexpr uint32_t kStoredPipelineDescriptionSize =
    uint32_t(kPipelineRecordChecksumSize + sizeof(PipelineDescription));

// XXH3-64 of the 60 bytes.
struct PipelineDescriptionHash {
  size_t operator()(const PipelineDescription& description) const;
};

// What the device offers the descriptions and modifications.
struct PipelineDeviceCaps {
  bool depth_clamp = true;
  bool fill_mode_non_solid = true;
  bool point_polygons = true;
  bool geometry_shader = true;
  bool constant_alpha_color_blend_factors = true;
  bool shader_clip_distance = true;
  bool shader_cull_distance = true;
  // Stages guest vertex shaders may run in.
  bool vertex_stage = true;
  bool tessellation_evaluation_stage = false;
};

struct PipelineStateContext {
  PipelineDeviceCaps caps;
  RenderTargetPath path = RenderTargetPath::kHostRenderTargets;
  bool tessellation_wireframe = false;
  bool depth_float24_convert_in_pixel_shader = false;
  bool depth_float24_round = false;
};

// The blend state word of one target from its RB_BLENDCONTROL and 4-bit mask.
uint32_t PackBlendState(uint32_t blend_control, uint32_t write_mask, bool constant_alpha_color_blend_factors);

// False only for primitive types a description cannot express.
bool BuildStateDescription(const xenos::RegisterFile& registers, const PipelineStateContext& context,
                           const Shader& vertex_shader, uint64_t vertex_modification, const Shader* pixel_shader,
                           uint64_t pixel_modification, const PrimitiveProcessor::ProcessingResult& primitive,
                           uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                           uint32_t render_pass_key, PipelineDescription& description);

// Whether a device with these caps can build the description.
bool IsDescriptionUsable(const PipelineDescription& description, const PipelineDeviceCaps& caps);

// Queue priority: 3 when target 0 is drawn, 2 for other targets, else 1 for a
// pixel shader writing depth and 0.
uint8_t PipelineCreationPriority(uint32_t normalized_color_mask, const Shader& pixel_shader);

uint64_t ComputeVertexShaderModification(const xenos::RegisterFile& registers, const PipelineDeviceCaps& caps,
                                         const ShaderTranslator& translator, const Shader& shader,
                                         Shader::HostVertexShaderType host_type, uint16_t interpolator_mask,
                                         bool parameters_generated);
uint64_t ComputePixelShaderModification(const xenos::RegisterFile& registers, const PipelineStateContext& context,
                                        const ShaderTranslator& translator, const Shader& shader,
                                        uint16_t interpolator_mask, uint32_t parameter_interpolator,
                                        uint32_t normalized_depth_control);

}  // namespace qel::gpu::vulkan
