/*
 * Turns the guest's registers and shaders into answers a back end can act on. DecideGuestDraw
 * narrows a draw step by step, from whether pixels can be produced at all, through the pixel
 * shader that is really needed, to the memory export ranges and the interpolators both stages
 * share. The other functions work out the values around such a draw or a swap, and
 * GetDynamicRasterValues builds on the scissor, polygon offset, stencil and blend constant
 * helpers. Nothing is kept between calls: the results depend on the arguments and the registers at
 * that moment, so a decision is valid only until the registers change.
 */
#include "gpu/core/draw_decisions.h"

#include <algorithm>

#include "gpu/core/draw_registers.h"
#include "gpu/core/gpu_log.h"
#include "gpu/core/registers.h"

namespace qel::gpu::draw_state {

namespace reg = xenos::reg;

GuestDrawDecision DecideGuestDraw(const xenos::RegisterFile& regs, uint32_t primitive_type,
                                  const Shader& vertex_shader, Shader* active_pixel_shader,
                                  const std::function<void(Shader&)>& analyze) {
  GuestDrawDecision d;
  d.vertex_shader_memexport = vertex_shader.GetMemExportEMWritten() != 0;
  if (d.vertex_shader_memexport) AddMemExportRanges(regs, vertex_shader, d.memexport_ranges);

  const bool tessellation_path = (regs.Get(reg::VGT_OUTPUT_PATH_CNTL) & 3) == 1;
  // The constant has bits 4 to 7 and 13 to 15 set, so those primitive types count as polygons:
  // type 4 shifts it to 0xE0F, whose low bit is 1. Types 17 and 18 count only on the tessellation
  // path. The test against 32 keeps the shift defined.
  d.primitive_polygonal = (primitive_type < 32 && ((0xE0F0u >> primitive_type) & 1)) ||
                          (tessellation_path && (primitive_type == 17 || primitive_type == 18));
  const bool potentially_done = IsRasterizationPotentiallyDone(regs, d.primitive_polygonal);
  if (potentially_done && !(regs.Get(reg::RB_SURFACE_INFO) & 0x3FFF)) return d;

  d.normalized_depth_control = GetNormalizedDepthControl(regs);
  if (!potentially_done) {
    // Without rasterization the only effect left is the vertex shader's memory export, so the draw
    // goes on without a pixel shader just for that.
    if (!d.vertex_shader_memexport) return d;
  } else {
    Shader* candidate = active_pixel_shader;
    // Rasterization is possible in modes 4 and 5, but only mode 4 keeps a pixel shader; mode 5
    // leaves the candidate null.
    if (candidate && (regs.Get(reg::RB_MODECONTROL) & 7) == 4) {
      analyze(*candidate);
      if (!IsPixelShaderNeededWithRasterization(*candidate, regs, d.vertex_shader_memexport)) candidate = nullptr;
    } else {
      candidate = nullptr;
    }
    const bool ps_memexport = candidate && candidate->GetMemExportEMWritten() != 0;
    // A pixel shader that exports memory makes the depth test irrelevant here, so a test that
    // can't pass does not end such a draw.
    d.rasterization_done = IsRasterizationDone(regs, d.primitive_polygonal, ps_memexport);
    if (!d.vertex_shader_memexport && !d.rasterization_done) return d;
    // A draw kept only for its vertex export leaves this null, and the export flag and ranges
    // below follow from that.
    if (d.rasterization_done) d.pixel_shader = candidate;
    d.pixel_shader_memexport = ps_memexport && d.rasterization_done;
    if (d.pixel_shader_memexport) AddMemExportRanges(regs, *d.pixel_shader, d.memexport_ranges);
    if (d.pixel_shader) {
      // Only interpolators that the vertex shader writes and the pixel shader reads stay in the
      // mask. The same call fills in parameter_interpolator.
      d.interpolator_mask =
          vertex_shader.GetWritesInterpolators() &
          d.pixel_shader->GetInterpolatorInputMask(regs.Get(reg::SQ_PROGRAM_CNTL), regs.Get(reg::SQ_CONTEXT_MISC),
                                                   d.parameter_interpolator);
    }
  }
  d.draw = true;
  return d;
}

bool GetVertexBufferRange(const xenos::RegisterFile& regs, uint32_t i, bool allow_invalid, uint32_t& address,
                          uint32_t& size) {
  // Each constant takes two registers from 0x4800 on, so constant 3 is read from 0x4806 and
  // 0x4807. When the type is refused, the address and size are left as the caller had them.
  const uint32_t dword0 = regs.Get(0x4800 + 2 * i);
  const uint32_t dword1 = regs.Get(0x4800 + 2 * i + 1);
  const uint32_t type = dword0 & 3;
  if (type == 1 && !allow_invalid) {
    QEL_LOG(g_log, log::kWarning,
            "Vertex fetch constant {} ({:08X} {:08X}) has \"invalid\" type! This is incorrect behavior, but you "
            "can try bypassing this by setting gpu.xenos.allow_invalid_fetch_constants=true.",
            i, dword0, dword1);
    return false;
  }
  if (type == 0 || type == 2) {
    QEL_LOG(g_log, log::kWarning, "Vertex fetch constant {} ({:08X} {:08X}) is completely invalid!", i, dword0,
            dword1);
    return false;
  }
  // The low two bits of the first dword are the type and are masked off the address. The size
  // keeps bits 2 to 25 and so is a multiple of 4.
  address = dword0 & 0xFFFFFFFC;
  size = dword1 & 0x3FFFFFC;
  return true;
}

std::array<uint32_t, 4> GetHostBlendConstants(const xenos::RegisterFile& regs, uint32_t normalized_color_mask,
                                              bool constant_alpha_color_factors) {
  std::array<uint32_t, 4> constants = {regs.Get(draw_reg::RB_BLEND_RED), regs.Get(draw_reg::RB_BLEND_GREEN),
                                       regs.Get(draw_reg::RB_BLEND_BLUE), regs.Get(draw_reg::RB_BLEND_ALPHA)};
  if (constant_alpha_color_factors) return constants;
  bool by_alpha = false, by_color = false;
  for (uint32_t i = 0; i < 4; ++i) {
    // Targets that write nothing have no say in the choice, so their leftover blend factors can't
    // force the alpha or hold it back. With an empty mask the guest's constants are returned.
    if (!(normalized_color_mask >> (4 * i) & 0xF)) continue;
    const uint32_t control = regs.Get(xenos::kBlendControlRegisters[i]);
    // The colour source and destination factors.
    for (const uint32_t factor : {control & 31, control >> 8 & 31}) {
      by_alpha |= factor == 14 || factor == 15;
      by_color |= factor == 12 || factor == 13;
    }
  }
  if (by_alpha && !by_color) constants.fill(constants[3]);
  return constants;
}

DynamicRasterValues GetDynamicRasterValues(const xenos::RegisterFile& regs, bool primitive_polygonal,
                                           uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                                           const DynamicRasterHost& host) {
  DynamicRasterValues v;
  const uint32_t scale_x = host.draw_resolution_scale_x, scale_y = host.draw_resolution_scale_y;
  // At most 16383 before the scale, which is a few times at most: the
  // products fit in 32 bits.
  const Scissor guest_scissor = GetScissor(regs, true);
  v.scissor.offset_x = guest_scissor.offset_x * scale_x;
  v.scissor.offset_y = guest_scissor.offset_y * scale_y;
  v.scissor.extent_x = guest_scissor.extent_x * scale_x;
  v.scissor.extent_y = guest_scissor.extent_y * scale_y;

  const auto [polygon_scale, polygon_offset] = GetPreferredFacePolygonOffset(regs, primitive_polygonal);
  const bool float24 = regs.Get(reg::RB_DEPTH_INFO) >> 16 & 1;
  // The register's offset is a fraction of the depth range, while the host factor counts steps of
  // a 24-bit depth: 0.5 becomes 8388608 with float24 and 8388607.5 without.
  v.depth_bias_constant_factor = polygon_offset * (float24 ? 16777216.0f : 16777215.0f);
  // One guest pixel spans several host pixels when scaled, so the slope per host pixel shrinks and
  // the factor grows with the larger scale. A guest slope scale of 16 at scale 2 gives 2.
  v.depth_bias_slope_factor = polygon_scale * float(std::max(scale_x, scale_y)) * 0.0625f;

  v.blend_constants = GetHostBlendConstants(regs, normalized_color_mask, host.constant_alpha_color_factors);

  v.stencil = normalized_depth_control & 1;
  const auto [front_register, back_register] =
      GetStencilRegisters(regs, primitive_polygonal, normalized_depth_control, host.separate_stencil_faces);
  const uint32_t front = regs.Get(front_register), back = regs.Get(back_register);
  // A register of 0x00FF0F01 gives compare mask 0x0F, write mask 0xFF and reference 0x01.
  const uint32_t values[6] = {front >> 8 & 0xFF, back >> 8 & 0xFF, front >> 16 & 0xFF,
                              back >> 16 & 0xFF, front & 0xFF,      back & 0xFF};
  std::copy_n(values, 6, v.stencil_values);
  return v;
}

// With a source of 2560 for 1280 unscaled pixels, a packet size of 640 gives 1280. Zero is
// returned only when all three sizes are zero.
uint32_t SwapOutputSize(uint32_t source, uint32_t unscaled, uint32_t packet) {
  if (!packet) packet = unscaled;
  uint64_t result;
  if (!source || !packet) {
    result = source;
  } else if (!unscaled) {
    result = std::min(source, packet);
  } else {
    // The packet's size mapped into the scaled source, to the nearest pixel.
    result = (uint64_t{std::min(packet, unscaled)} * source + unscaled / 2) / unscaled;
    // A small packet size can round to 0, as with packet 1, unscaled 1280 and source 100, and is
    // raised to 1. The earlier branch keeps the source at 1 or more, which the clamp's bounds
    // need.
    result = std::clamp<uint64_t>(result, 1, source);
  }
  // The result is 0 here only for a zero source, and the packet's size, or the unscaled one in its
  // place, is then used.
  if (!result) result = source ? source : packet;
  return uint32_t(result);
}

namespace {

// An unsigned 32-bit decimal number filling the whole text.
bool ParseDecimal(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + uint64_t(c - '0');
    // Checking after each digit keeps the running value within 32 bits, so the next multiplication
    // by 10 can't overflow the 64-bit sum however long the text is.
    if (result > 0xFFFFFFFFu) return false;
  }
  value = uint32_t(result);
  return true;
}

}  // namespace

bool ParsePresentAspect(std::string_view text, uint32_t& aspect_width, uint32_t& aspect_height) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  uint32_t w, h;
  if (!ParseDecimal(text.substr(0, colon), w) || !ParseDecimal(text.substr(colon + 1), h)) return false;
  // Both sides must be 1 to 4095 and neither more than 16 times the other: "16:1" passes and
  // "17:1" fails. The outputs are written only after this, so a bad text changes neither.
  if (w < 1 || w > 4095 || h < 1 || h > 4095 || uint64_t{w} > uint64_t{h} * 16 || uint64_t{h} > uint64_t{w} * 16) {
    return false;
  }
  aspect_width = w;
  aspect_height = h;
  return true;
}

}  // namespace qel::gpu::draw_state
