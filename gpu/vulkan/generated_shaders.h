#pragma once

// Shaders the pipeline cache makes for draws the host cannot express with
// the guest vertex shader alone: geometry shaders that expand point sprites,
// rectangle lists and quad lists (SPIR-V, built here), and the vertex and
// tessellation control shaders that feed a guest vertex shader running as a
// tessellation evaluation shader (GLSL text, compiled by the cache).

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/vulkan_pipeline_description.h"

namespace qel::gpu::vulkan {

// The geometry shader key of a draw: bits 0-1 primitive (1 points,
// 2 rectangles, 3 quads), 2-6 interpolator count, 7-9 user clip planes,
// 10 planes are cull distances, 11 vertex kill cull distance, 12 point size
// input, 13 point coordinates output, 14-15 point sprite clip mode. False when
// the draw needs no geometry shader.
bool GetGeometryShaderKey(PipelineGeometryShader geometry_shader, uint64_t vertex_modification,
                          uint64_t pixel_modification, uint32_t& key);

// The SPIR-V words of the geometry shader of `key` for a device's features.
std::vector<uint32_t> BuildPrimitiveGeometryShader(uint32_t key, const SPIRVShaderTranslator::Features& features);

// Input control points of a tessellated draw's patches (0: not drawable).
uint32_t GetPatchControlPointCount(uint32_t host_vertex_shader_type, uint32_t tessellation_mode);
// Output control points of the generated control shader.
uint32_t GetTessellationOutputControlPointCount(uint32_t host_vertex_shader_type, uint32_t tessellation_mode);
inline uint32_t TessellationControlShaderKey(uint32_t host_vertex_shader_type, uint32_t tessellation_mode) {
  return (tessellation_mode << 4) | host_vertex_shader_type;
}

std::string GenerateTessellationSystemConstantsGlsl();
std::string GenerateTessellationIndexedVertexShaderGlsl();
std::string GenerateTessellationAdaptiveVertexShaderGlsl();
std::string GenerateTessellationControlShaderGlsl(uint32_t host_vertex_shader_type, uint32_t tessellation_mode,
                                                  uint32_t control_point_count, uint32_t output_vertex_count);

}  // namespace qel::gpu::vulkan
