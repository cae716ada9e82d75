#pragma once

// The 64-byte record that keys a Direct3D 12 graphics pipeline: the shaders
// with their modifications and the fixed-function state, built field by
// field into a zeroed record so that it hashes as raw bytes; the same bytes
// are the pipeline storage file's record.

#include <cstdint>

namespace qel::gpu::d3d12 {

struct PipelineDescription {
  // Blend factors and operations as the description stores them.
  enum BlendFactor : uint32_t {
    kBlendZero,
    kBlendOne,
    kBlendSrcColor,
    kBlendInvSrcColor,
    kBlendSrcAlpha,
    kBlendInvSrcAlpha,
    kBlendDestColor,
    kBlendInvDestColor,
    kBlendDestAlpha,
    kBlendInvDestAlpha,
    kBlendFactor,
    kBlendInvFactor,
    kBlendSrcAlphaSat,
  };
  enum CullMode : uint32_t { kCullNone, kCullFront, kCullBack, kCullNoRasterization };
  // Bits 5-26 of a render target whose writes are all masked.
  static constexpr uint32_t kMaskedBlend = 0x10020;

  uint64_t vertex_shader_hash = 0;
  uint64_t vertex_shader_modification = 0;
  uint64_t pixel_shader_hash = 0;
  uint64_t pixel_shader_modification = 0;
  int32_t depth_bias = 0;
  float depth_bias_slope_scaled = 0.0f;
  // Bits 0-1 strip cut index (0 none, 1 0xFFFF, 2 0xFFFFFFFF); 2-3 primitive
  // topology type (0 point, 1 line, 2 triangle) or, tessellated, the
  // tessellation mode; 4-5 geometry shader type; 6 fill wireframe; 7-8 cull
  // mode; 9 front counter-clockwise; 10 depth clip; 11-12 sample count log2;
  // 13 depth format float24; 14-16 depth compare function; 17 depth write;
  // 18 stencil enable; 19-26 stencil read mask.
  uint32_t state = 0;
  // Bits 0-7 stencil write mask; 8-10, 11-13, 14-16, 17-19 front fail, depth
  // fail and pass operations and compare function; 20-31 the same for back.
  uint32_t stencil = 0;
  // Bit 0 present; 1-4 host color format; 5-8, 9-12, 13-15 color source and
  // destination factors and operation; 16-19, 20-23, 24-26 the same for
  // alpha; 27-30 write mask.
  uint32_t render_targets[4] = {};

  static constexpr uint32_t Field(uint32_t word, uint32_t shift, uint32_t width) {
    return (word >> shift) & ((1u << width) - 1);
  }
  static constexpr void SetField(uint32_t& word, uint32_t shift, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
  }
  uint32_t strip_cut_index() const { return Field(state, 0, 2); }
  uint32_t topology_or_tessellation() const { return Field(state, 2, 2); }
  uint32_t geometry_shader() const { return Field(state, 4, 2); }
  bool fill_wireframe() const { return Field(state, 6, 1); }
  uint32_t cull_mode() const { return Field(state, 7, 2); }
  bool front_counter_clockwise() const { return Field(state, 9, 1); }
  bool depth_clip() const { return Field(state, 10, 1); }
  uint32_t sample_count_log2() const { return Field(state, 11, 2); }
  bool depth_float24() const { return Field(state, 13, 1); }
  uint32_t depth_function() const { return Field(state, 14, 3); }
  bool depth_write() const { return Field(state, 17, 1); }
  bool stencil_enable() const { return Field(state, 18, 1); }
  uint32_t stencil_read_mask() const { return Field(state, 19, 8); }

  // Field by field: the slope as a float, the words on their used bits.
  bool operator==(const PipelineDescription& other) const;

  // The guest's 5-bit blend factor as a color or an alpha factor.
  static uint32_t ColorBlendFactor(uint32_t guest);
  static uint32_t AlphaBlendFactor(uint32_t guest);
};
static_assert(sizeof(PipelineDescription) == 64);

}  // namespace qel::gpu::d3d12
