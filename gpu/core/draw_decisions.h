#pragma once

// What a draw and a swap do, decided from guest state alone: whether a draw
// is skipped, which pixel shader it runs, the memory it exports to, the
// vertex buffers it reads, its scissor, depth bias, blend constant and stencil
// values in guest terms, and the size and aspect of the swap's output. The
// back ends keep what calls their API.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "gpu/core/draw_state.h"
#include "gpu/core/register_file.h"
#include "gpu/core/shader.h"

namespace qel::gpu::draw_state {

struct GuestDrawDecision {
  // False: nothing is drawn, and the draw is done.
  bool draw = false;
  bool primitive_polygonal = false;
  bool rasterization_done = false;
  // The pixel shader the draw runs; null without one.
  Shader* pixel_shader = nullptr;
  bool vertex_shader_memexport = false;
  bool pixel_shader_memexport = false;
  uint32_t normalized_depth_control = 0;
  uint32_t interpolator_mask = 0;
  // The interpolator that receives the point and line parameters; above 15
  // for none.
  uint32_t parameter_interpolator = UINT32_MAX;
  std::vector<MemExportRange> memexport_ranges;

  bool memexport_used() const { return vertex_shader_memexport || pixel_shader_memexport; }
};

// The draw of `primitive_type` with the analyzed vertex shader and the active
// pixel shader (null for none); `analyze` analyzes a pixel shader before it
// is looked at. A back end that cannot export memory from a stage checks the
// vertex shader before and `pixel_shader_memexport` after.
GuestDrawDecision DecideGuestDraw(const xenos::RegisterFile& registers, uint32_t primitive_type,
                                  const Shader& vertex_shader, Shader* active_pixel_shader,
                                  const std::function<void(Shader&)>& analyze);

// The guest memory a vertex fetch constant names. False, with the warning
// logged, for a constant whose type is not a vertex buffer (type 1 passes
// when `allow_invalid`).
bool GetVertexBufferRange(const xenos::RegisterFile& registers, uint32_t fetch_index, bool allow_invalid,
                          uint32_t& address, uint32_t& size);

// The blend constant as the host's pipelines read it (the four dwords of
// RB_BLEND_RED to RB_BLEND_ALPHA). Guest blend factors 12 and 13 scale the
// colour components by the constant's colour, 14 and 15 by its alpha. A host
// without blend factors of the constant's alpha for colour components
// (`constant_alpha_color_factors` false) draws 14 and 15 with its factors of
// the constant colour: for a draw whose written targets (in the normalized
// colour mask) blend their colour with 14 or 15 and never with 12 or 13, the
// constant then holds the alpha in all four components, so that the picture
// is the guest's. The alpha components read only the constant's alpha either
// way. A draw that blends its colour with both kinds cannot be drawn so on
// such a host: its constant stays the guest's, and 14 and 15 scale by the
// colour there.
std::array<uint32_t, 4> GetHostBlendConstants(const xenos::RegisterFile& registers, uint32_t normalized_color_mask,
                                              bool constant_alpha_color_factors);

// What the host's pipelines leave to dynamic state, and how it takes it.
struct DynamicRasterHost {
  uint32_t draw_resolution_scale_x = 1;
  uint32_t draw_resolution_scale_y = 1;
  // The host takes other stencil masks and references for back faces;
  // without, one value for both faces, that of the faces drawn.
  bool separate_stencil_faces = true;
  // See GetHostBlendConstants.
  bool constant_alpha_color_factors = true;
};

// The raster state a pipeline leaves dynamic, in host pixels at the draw
// resolution scale.
struct DynamicRasterValues {
  Scissor scissor;
  float depth_bias_constant_factor = 0.0f;
  float depth_bias_slope_factor = 0.0f;
  std::array<uint32_t, 4> blend_constants = {};
  // Whether the stencil test is on.
  bool stencil = false;
  // Front then back: compare mask, write mask, reference, from the register
  // each face takes (GetStencilRegisters), whether the test is on or not.
  uint32_t stencil_values[6] = {};
};
DynamicRasterValues GetDynamicRasterValues(const xenos::RegisterFile& registers, bool primitive_polygonal,
                                           uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                                           const DynamicRasterHost& host);

// One axis of the swap's output: the source size `source` (scaled),
// `unscaled` and the packet's size `packet` (0: the unscaled size).
uint32_t SwapOutputSize(uint32_t source, uint32_t unscaled, uint32_t packet);
// Replaces the aspect pair by a valid "W:H" text; false leaves it.
bool ParsePresentAspect(std::string_view text, uint32_t& aspect_width, uint32_t& aspect_height);

}  // namespace qel::gpu::draw_state
