/*
 * Decodes guest registers into the state of a draw and the plan of a resolve. The draw helpers are
 * free functions over the registers that normalize depth, colour, culling, viewport and scissor
 * state, so that settings without effect look alike to the host. GetResolveInfo reads the resolve
 * rectangle from guest memory, clips and aligns it, and packs the tile layouts, coordinates and
 * destination into a ResolveRequest. The request's methods then derive tile spans, shader
 * constants and group counts from those packed fields alone, so they must be called after it has
 * returned true.
 */
#include "gpu/core/draw_state.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "gpu/core/draw_extent_estimator.h"
#include "gpu/core/draw_registers.h"
#include "gpu/core/pm4.h"
#include "gpu/core/gpu_log.h"
#include "gpu/core/texture_layout.h"

namespace qel::gpu::draw_state {

namespace {

using draw_reg::GetFloat;
using draw_reg::SignedBits;
using xenos::ColorRenderTargetFormat;
using xenos::TextureFormat;
using xenos::ucode::Bit;
using xenos::ucode::Bits;
namespace reg = xenos::reg;

// RB_MODECONTROL's EDRAM mode is colour and depth (4) or 5.
bool IsColorDepthEdramMode(const xenos::RegisterFile& registers) {
  return Bits(registers.Get(reg::RB_MODECONTROL), 1, 2) == 2;
}
bool IsColorDepthEdramModeExactly(const xenos::RegisterFile& registers) {
  // Mode 5 fails this test, so GetNormalizedColorMask gives 0 for it and
  // IsPixelShaderNeededWithRasterization gives false.
  return Bits(registers.Get(reg::RB_MODECONTROL), 0, 3) == 4;
}

uint32_t ColorFormatOf(const xenos::RegisterFile& registers, uint32_t target) {
  return Bits(registers.Get(xenos::kColorInfoRegisters[target & 3]), 16, 4);
}

uint32_t ComponentMask(uint32_t color_format) {
  // One bit per component the format has: two components give 0b0011.
  return (1u << xenos::GetColorRenderTargetFormatComponentCount(ColorRenderTargetFormat(color_format))) - 1;
}

// Clamps into [low, high] and truncates; NaN gives low.
int64_t ClampTruncate(float value, float low, float high) {
  if (!(value >= low)) return int64_t(low);
  return int64_t(std::min(value, high));
}

const char* TextureFormatName(uint32_t format) {
  return xenos::GetTextureFormatInfo(TextureFormat(format & 63)).name;
}

constexpr uint64_t kGpuMemorySize = 0x20000000;

}  // namespace

bool IsRasterizationPotentiallyDone(const xenos::RegisterFile& registers, bool primitive_polygonal) {
  if (!IsColorDepthEdramMode(registers)) return false;
  if (Bits(registers.Get(reg::SQ_PROGRAM_CNTL), 24, 3) == 7) return false;
  const bool has_pitch = Bits(registers.Get(reg::RB_SURFACE_INFO), 0, 14) != 0;
  // Culling both faces removes every polygon, but points and lines have no faces and are drawn
  // whatever the culling bits say.
  if (has_pitch && primitive_polygonal) return Bits(registers.Get(reg::PA_SU_SC_MODE_CNTL), 0, 2) != 3;
  return has_pitch;
}

bool IsRasterizationDone(const xenos::RegisterFile& registers, bool primitive_polygonal, bool ignore_depth_test) {
  if (!IsRasterizationPotentiallyDone(registers, primitive_polygonal)) return false;
  // The mask picks the stencil enable (bit 0), the depth test enable (bit 1) and the depth
  // function (bits 4 to 6). The value 2 means stencil off, depth test on and function 0, which
  // never passes. With the stencil test on, a failed depth test can still change the stencil, so
  // the draw counts.
  if (!ignore_depth_test && (registers.Get(reg::RB_DEPTHCONTROL) & 0x73) == 2) return false;
  return true;
}

bool IsDepthTestNeverPassing(const xenos::RegisterFile& registers) {
  // The same register test as in IsRasterizationDone, but without regard to pitch or culling.
  return IsColorDepthEdramMode(registers) && (registers.Get(reg::RB_DEPTHCONTROL) & 0x73) == 2;
}

uint32_t GetNormalizedDepthControl(const xenos::RegisterFile& registers) {
  if (!IsColorDepthEdramMode(registers)) return 0;
  uint32_t depth_control = registers.Get(reg::RB_DEPTHCONTROL);
  // A depth test that always passes (function 7) and writes nothing has no effect, so its enable
  // and write bits are cleared: 0x73 becomes 0x71. The stencil enable is kept.
  if ((depth_control & 0x76) == 0x72) depth_control &= ~6u;
  return depth_control;
}

uint32_t GetNormalizedColorMask(const xenos::RegisterFile& registers, uint32_t written_targets) {
  if (!IsColorDepthEdramModeExactly(registers)) return 0;
  const uint32_t color_mask = registers.Get(reg::RB_COLOR_MASK);
  uint32_t result = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!(written_targets & (1u << i))) continue;
    uint32_t mask = (color_mask >> (4 * i)) & 0xF;
    uint32_t components = ComponentMask(ColorFormatOf(registers, i));
    // A target counts only if a component its format has is enabled. Components the format lacks
    // are then reported as written, so a full mask reads as 0xF for each format: with two
    // components, 0x3 becomes 0xF and 0xC drops the target.
    if (mask & components) result |= (mask | (0xF & ~components)) << (4 * i);
  }
  return result;
}

bool IsPixelShaderNeededWithRasterization(const Shader& shader, const xenos::RegisterFile& registers,
                                          bool memexport_used) {
  if (!IsColorDepthEdramModeExactly(registers)) return false;
  // These checks come before the colour ones because killing pixels, writing depth and exporting
  // memory matter even when no colour is written.
  if (shader.DoesKillPixels() || shader.IsDepthWritten()) return true;
  if (memexport_used && shader.GetMemExportEMWritten()) return true;
  const uint32_t color_control = registers.Get(reg::RB_COLORCONTROL);
  // The alpha of target 0 can discard coverage through bit 4, or through the alpha test in bit 3
  // unless its function is 7, which always passes. The shader is then needed even with the colour
  // mask at 0.
  if (shader.IsColorTargetWritten(0) &&
      (Bit(color_control, 4) || (Bit(color_control, 3) && Bits(color_control, 0, 3) != 7))) {
    return true;
  }
  const uint32_t color_mask = registers.Get(reg::RB_COLOR_MASK);
  for (uint32_t i = 0; i < 4; ++i) {
    // Only enabled components that the target's format really has make a colour write count. If no
    // target qualifies, the draw can run without a pixel shader.
    if (shader.IsColorTargetWritten(i) && ((color_mask >> (4 * i)) & ComponentMask(ColorFormatOf(registers, i)))) {
      return true;
    }
  }
  return false;
}

std::pair<float, float> GetPreferredFacePolygonOffset(const xenos::RegisterFile& registers,
                                                      bool primitive_polygonal) {
  const uint32_t mode = registers.Get(reg::PA_SU_SC_MODE_CNTL);
  const float front_scale = GetFloat(registers, draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE);
  const float front_offset = GetFloat(registers, draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET);
  if (!primitive_polygonal) {
    // Points and lines have their own enable, bit 13, and take the front face's values.
    if (Bit(mode, 13)) return {front_scale, front_offset};
    return {0.0f, 0.0f};
  }
  float scale = 0.0f, offset = 0.0f;
  // Only one offset can be returned, so a face counts when its offset is enabled and it is not
  // culled. The front face has priority, and the back one is used only when the front gives zero
  // for both values.
  if (Bit(mode, 11) && !Bit(mode, 0)) {
    scale = front_scale;
    offset = front_offset;
  }
  if (Bit(mode, 12) && !Bit(mode, 1) && scale == 0.0f && offset == 0.0f) {
    scale = GetFloat(registers, draw_reg::PA_SU_POLY_OFFSET_BACK_SCALE);
    offset = GetFloat(registers, draw_reg::PA_SU_POLY_OFFSET_BACK_OFFSET);
  }
  return {scale, offset};
}

std::pair<uint32_t, uint32_t> GetStencilRegisters(const xenos::RegisterFile& registers, bool primitive_polygonal,
                                                  uint32_t normalized_depth_control, bool separate_faces) {
  // Without the back face enable in bit 7, or for points and lines, both faces take the front
  // register.
  if (!primitive_polygonal || !Bit(normalized_depth_control, 7)) {
    return {draw_reg::RB_STENCILREFMASK, draw_reg::RB_STENCILREFMASK};
  }
  if (separate_faces) return {draw_reg::RB_STENCILREFMASK, draw_reg::RB_STENCILREFMASK_BF};
  // Front faces culled: the back face's, whether back faces are culled too
  // or not (PA_SU_SC_MODE_CNTL bit 0 alone). A reading of the two culling
  // bits (0-1) as a whole would take the back reference only when they are
  // 1, front faces alone culled, and the front one when both are culled.
  // With both culled no polygon is rasterized, so the reference shows in no
  // picture; bit 0 alone is what picks the pipeline's compare and write
  // masks, and taking the back one there as well keeps the masks and the
  // reference of a pipeline and of its dynamic state from one register.
  const uint32_t drawn =
      Bit(registers.Get(reg::PA_SU_SC_MODE_CNTL), 0) ? draw_reg::RB_STENCILREFMASK_BF : draw_reg::RB_STENCILREFMASK;
  return {drawn, drawn};
}

bool GetHostDepthPolygonOffsetIfNeeded(const xenos::RegisterFile& registers, bool primitive_polygonal,
                                       uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                                       HostDepthPolygonOffset& out) {
  // Cleared first, so that a false result leaves all four values at zero on each path.
  out = HostDepthPolygonOffset();
  const uint32_t function = Bits(normalized_depth_control, 4, 3);
  // The offset is wanted only for polygons that write colour with the depth test on, function 3
  // (less or equal) or 6 (greater or equal), stencil off and bit 4 of the colour control clear.
  if (!Bit(normalized_depth_control, 1) || !primitive_polygonal || Bit(normalized_depth_control, 0) ||
      !normalized_color_mask || (function != 3 && function != 6) ||
      Bit(registers.Get(reg::RB_COLORCONTROL), 4)) {
    return false;
  }
  const uint32_t mode = registers.Get(reg::PA_SU_SC_MODE_CNTL);
  if (Bit(mode, 11)) {
    out.front_scale = GetFloat(registers, draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE);
    out.front_offset = GetFloat(registers, draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET);
  }
  if (Bit(mode, 12)) {
    out.back_scale = GetFloat(registers, draw_reg::PA_SU_POLY_OFFSET_BACK_SCALE);
    out.back_offset = GetFloat(registers, draw_reg::PA_SU_POLY_OFFSET_BACK_OFFSET);
  }
  if (out.front_scale == 0.0f && out.front_offset == 0.0f && out.back_scale == 0.0f && out.back_offset == 0.0f) {
    return false;
  }
  // The scale is brought to the same one-sixteenth unit as the slope factor in
  // GetDynamicRasterValues. With float24 depth the constant offset is halved as well, so 0.002
  // becomes 0.001.
  out.front_scale *= 0.0625f;
  out.back_scale *= 0.0625f;
  if (Bit(registers.Get(reg::RB_DEPTH_INFO), 16)) {
    out.front_offset *= 0.5f;
    out.back_offset *= 0.5f;
  }
  return true;
}

HostViewport GetHostViewport(const XenosSettings& settings, const xenos::RegisterFile& registers,
                             const HostViewportOptions& options, uint32_t normalized_depth_control) {
  HostViewport viewport;
  const uint32_t vte = registers.Get(reg::PA_CL_VTE_CNTL);
  // Each scale and offset has its own enable bit. A disabled one falls back to the identity, a
  // scale of 1 or an offset of 0, so the formulas below need no special case.
  auto scale_or_offset = [&](uint32_t bit, uint32_t index, float fallback) {
    return Bit(vte, bit) ? GetFloat(registers, index) : fallback;
  };
  const float xscale = scale_or_offset(0, draw_reg::PA_CL_VPORT_XSCALE, 1.0f);
  const float xoffset = scale_or_offset(1, draw_reg::PA_CL_VPORT_XOFFSET, 0.0f);
  const float yscale = scale_or_offset(2, draw_reg::PA_CL_VPORT_YSCALE, 1.0f);
  const float yoffset = scale_or_offset(3, draw_reg::PA_CL_VPORT_YOFFSET, 0.0f);
  const float zscale = scale_or_offset(4, draw_reg::PA_CL_VPORT_ZSCALE, 1.0f);
  const float zoffset = scale_or_offset(5, draw_reg::PA_CL_VPORT_ZOFFSET, 0.0f);

  float ox = 0.0f, oy = 0.0f;
  if (Bit(registers.Get(reg::PA_SU_SC_MODE_CNTL), 16)) {
    const uint32_t window_offset = registers.Get(reg::PA_SC_WINDOW_OFFSET);
    ox = float(SignedBits(window_offset, 0, 15));
    oy = float(SignedBits(window_offset, 16, 15));
  }
  // The half pixel depends on a setting as well as on the register here, whereas ComputeMaxY and
  // GetResolveInfo go by the register alone.
  if (settings.half_pixel_offset.Get() && !Bit(registers.Get(reg::PA_SU_VTX_CNTL), 0)) {
    ox += 0.5f;
    oy += 0.5f;
  }
  // A scale of 0 is treated as 1 so that the divisions below are defined. The limits are then in
  // guest pixels, and only the final rectangle is multiplied back.
  const uint32_t scale_x = std::max(options.draw_resolution_scale_x, 1u);
  const uint32_t scale_y = std::max(options.draw_resolution_scale_y, 1u);
  const uint32_t w_max = options.x_max / scale_x;
  const uint32_t h_max = options.y_max / scale_y;

  const uint32_t clip_control = registers.Get(reg::PA_CL_CLIP_CNTL);
  if (Bit(clip_control, 16)) {
    const uint32_t w = std::min(w_max, 8192u);
    const uint32_t h = std::min(h_max, 8192u);
    viewport.width = w * scale_x;
    viewport.height = h * scale_y;
    // With clipping off, the host viewport covers the whole area and the guest's own transform
    // moves into the NDC scale and offset, so positions outside the guest viewport still land on
    // their pixels. At a width of 8192 with scale 1 and offset 0, position 4096 maps to 4096 /
    // 4096 - 1 = 0, the centre.
    viewport.ndc_scale[0] = xscale * (2.0f / float(w));
    viewport.ndc_offset[0] = (xoffset - float(w) * 0.5f + ox) * (2.0f / float(w));
    viewport.ndc_scale[1] = yscale * (2.0f / float(h));
    viewport.ndc_offset[1] = (yoffset - float(h) * 0.5f + oy) * (2.0f / float(h));
    viewport.z_min = 0.0f;
    viewport.z_max = 1.0f;
    viewport.ndc_scale[2] = zscale;
    viewport.ndc_offset[2] = zoffset;
  } else {
    auto axis = [](float offset, float scale, float pixel_offset, uint32_t max, uint32_t resolution_scale,
                   uint32_t& host_offset, uint32_t& host_extent, float& ndc_scale, float& ndc_offset) {
      // The host rectangle has whole pixels within the limits, and the NDC values make up for what
      // truncation and clamping changed. An offset and a scale of 640 plus half a pixel give 0.5
      // to 1280.5, so the rectangle is 0 to 1280, the NDC scale 1 and the NDC offset 0.5 * 2 /
      // 1280.
      const float c = offset + pixel_offset;
      const float e = std::fabs(scale);
      const int64_t low = ClampTruncate(c - e, 0.0f, float(max));
      const int64_t high = ClampTruncate(c + e, 0.0f, float(max));
      host_offset = uint32_t(low) * resolution_scale;
      host_extent = uint32_t(high - low) * resolution_scale;
      // An empty span would divide by zero below. The identity is used instead, and the host
      // extent is 0.
      if (high == low) {
        ndc_scale = 1.0f;
        ndc_offset = 0.0f;
      } else {
        const float extent = float(high - low);
        ndc_scale = scale * 2.0f / extent;
        ndc_offset = (c - (extent * 0.5f + float(low))) * 2.0f / extent;
      }
    };
    axis(xoffset, xscale, ox, w_max, scale_x, viewport.x_offset, viewport.width, viewport.ndc_scale[0],
         viewport.ndc_offset[0]);
    axis(yoffset, yscale, oy, h_max, scale_y, viewport.y_offset, viewport.height, viewport.ndc_scale[1],
         viewport.ndc_offset[1]);
    float z_start, z_range;
    if (Bit(clip_control, 19)) {
      viewport.ndc_scale[2] = 1.0f;
      viewport.ndc_offset[2] = 0.0f;
      z_start = zoffset;
      z_range = zscale;
    } else {
      // With bit 19 clear the guest's clip space depth runs from -1 to 1. Scaling by 0.5 and
      // adding 0.5 brings it to 0 to 1, and the range is widened to match: -1 still lands on the
      // offset minus the scale, and 1 on the offset plus the scale.
      viewport.ndc_scale[2] = 0.5f;
      viewport.ndc_offset[2] = 0.5f;
      z_start = zoffset - zscale;
      z_range = zscale * 2.0f;
    }
    if (options.pixel_shader_writes_depth) {
      // The host limits depth to the viewport's range, so the full range is used to keep the
      // guest's viewport from clamping what the shader writes.
      viewport.z_min = 0.0f;
      viewport.z_max = 1.0f;
    } else {
      viewport.z_min = std::clamp(z_start, 0.0f, 1.0f);
      viewport.z_max = std::clamp(z_start + z_range, 0.0f, 1.0f);
      // For a host that needs ascending bounds, the range is swapped and Z mirrored, which leaves
      // the final depth unchanged. With bounds 1 and 0, a Z of 0.25 gives 0.75 before; afterwards
      // it becomes 1 - 0.25 = 0.75 in the range 0 to 1.
      if (!options.allow_reverse_z && viewport.z_max < viewport.z_min) {
        std::swap(viewport.z_min, viewport.z_max);
        viewport.ndc_scale[2] = -viewport.ndc_scale[2];
        viewport.ndc_offset[2] = 1.0f - viewport.ndc_offset[2];
      }
    }
  }
  if (Bit(normalized_depth_control, 1) && Bit(registers.Get(reg::RB_DEPTH_INFO), 16)) {
    // The bounds are passed through the float24 encoding so that they are values the guest's depth
    // buffer can hold. This must precede the halving, since the encoding works on guest depth.
    if (options.convert_z_to_float24) {
      viewport.z_min = xenos::DecodeDepthFloat24(xenos::EncodeDepthFloat24(viewport.z_min, true));
      viewport.z_max = xenos::DecodeDepthFloat24(xenos::EncodeDepthFloat24(viewport.z_max, true));
    }
    if (options.full_float24_in_0_to_1) {
      viewport.z_min *= 0.5f;
      viewport.z_max *= 0.5f;
    }
  }
  // Negating both Y terms mirrors the finished mapping, so it comes last, after both viewport
  // branches have set them.
  if (options.origin_bottom_left) {
    viewport.ndc_scale[1] = -viewport.ndc_scale[1];
    viewport.ndc_offset[1] = -viewport.ndc_offset[1];
  }
  return viewport;
}

Scissor GetScissor(const xenos::RegisterFile& registers, bool clamp_to_surface_pitch) {
  const uint32_t window_tl = registers.Get(reg::PA_SC_WINDOW_SCISSOR_TL);
  const uint32_t window_br = registers.Get(reg::PA_SC_WINDOW_SCISSOR_BR);
  int32_t tl_x = int32_t(Bits(window_tl, 0, 14)), tl_y = int32_t(Bits(window_tl, 16, 14));
  int32_t br_x = int32_t(Bits(window_br, 0, 14)), br_y = int32_t(Bits(window_br, 16, 14));
  // The window offset moves the window scissor unless bit 31 turns that off. The screen scissor is
  // never moved, so the two are intersected only afterwards.
  if (!Bit(window_tl, 31)) {
    const uint32_t window_offset = registers.Get(reg::PA_SC_WINDOW_OFFSET);
    const int32_t x = SignedBits(window_offset, 0, 15), y = SignedBits(window_offset, 16, 15);
    tl_x += x;
    br_x += x;
    tl_y += y;
    br_y += y;
  }
  const uint32_t screen_tl = registers.Get(reg::PA_SC_SCREEN_SCISSOR_TL);
  const uint32_t screen_br = registers.Get(reg::PA_SC_SCREEN_SCISSOR_BR);
  int32_t left = std::max(SignedBits(screen_tl, 0, 15), tl_x);
  int32_t right = std::min(SignedBits(screen_br, 0, 15), br_x);
  const int32_t top = std::max(SignedBits(screen_tl, 16, 15), tl_y);
  const int32_t bottom = std::min(SignedBits(screen_br, 16, 15), br_y);
  // Draws ask for this limit so as not to run past a row of the surface. GetResolveInfo passes
  // false and does its own pitch check, which logs the overrun.
  if (clamp_to_surface_pitch) {
    const int32_t pitch = int32_t(Bits(registers.Get(reg::RB_SURFACE_INFO), 0, 14));
    right = std::min(right, pitch);
    left = std::min(left, pitch);
  }
  Scissor scissor;
  scissor.offset_x = uint32_t(std::max(left, 0));
  scissor.offset_y = uint32_t(std::max(top, 0));
  // The far edge is raised to at least the offset, so a reversed or fully negative rectangle gives
  // an extent of 0 and the unsigned subtraction can't wrap: left 100 and right 50 give 0, left -8
  // and right 40 give offset 0 and extent 40.
  scissor.extent_x = uint32_t(std::max(right, int32_t(scissor.offset_x))) - scissor.offset_x;
  scissor.extent_y = uint32_t(std::max(bottom, int32_t(scissor.offset_y))) - scissor.offset_y;
  return scissor;
}

void AddMemExportRanges(const xenos::RegisterFile& registers, const Shader& shader,
                        std::vector<MemExportRange>& ranges) {
  if (!shader.GetMemExportEMWritten()) return;
  const uint32_t constant_base =
      Bits(registers.Get(shader.GetType() == xenos::ShaderType::kPixel ? reg::SQ_PS_CONST : reg::SQ_VS_CONST), 0, 9);
  for (uint32_t constant : shader.GetMemExportStreamConstants()) {
    // Each constant takes four registers, and the index wraps at 512 after the stage's own base
    // has been added.
    const uint32_t first = reg::SHADER_CONSTANT_000_X + 4 * ((constant + constant_base) & 511);
    const uint32_t x = registers.Get(first), z = registers.Get(first + 2), w = registers.Get(first + 3);
    // A constant that was never set up as an export stream is passed over silently. The count sits
    // in the mantissa of a float of 8388608 or more, so 0x4B000000 means zero elements and is
    // refused with the rest.
    if ((x & 0xC0000000u) != 0x40000000u || (z >> 20) != 0x4B0 || w < 0x4B000001u || w > 0x4B7FFFFFu) continue;
    const uint32_t format = Bits(z, 8, 6);
    const xenos::TextureFormatInfo& info = xenos::GetTextureFormatInfo(TextureFormat(format));
    if (info.kind != xenos::FormatKind::kColor) {
      QEL_LOG(g_log, log::kError, "Unsupported memexport format {}", info.name);
      continue;
    }
    if (TextureFormat(format) == TextureFormat::k_8_A || TextureFormat(format) == TextureFormat::k_8_B ||
        TextureFormat(format) == TextureFormat::k_8_8_8_8_A) {
      QEL_LOG(g_log, log::kWarning,
              "Memexport done to an unresearched format {}, report the title to QelGlue developers!", info.name);
    }
    // The element count times the bytes per element: 0x4B000100 in a 32-bit format is 256 * 4 =
    // 1024 bytes.
    const uint32_t size = (w & 0x7FFFFF) * (info.bits_per_texel / 8);
    const uint32_t base = x & 0x3FFFFFFF;
    // The vector may already hold the other stage's ranges, as DecideGuestDraw passes the same one
    // twice. An equal base keeps the larger size. Ranges that overlap from different bases stay
    // separate.
    auto same = std::find_if(ranges.begin(), ranges.end(), [base](const MemExportRange& r) { return r.base == base; });
    if (same != ranges.end()) {
      same->size = std::max(same->size, size);
    } else {
      ranges.emplace_back(base, size);
    }
  }
}

// Resolves.

const ResolveCopyShaderTraits kResolveCopyShaderInfo[kResolveCopyShaderCount] = {
    {"Resolve Copy Fast 32bpp 1x/2xMSAA", {0, 4, 4, 6, 3}},
    {"Resolve Copy Fast 32bpp 4xMSAA", {0, 4, 4, 6, 3}},
    {"Resolve Copy Fast 64bpp 1x/2xMSAA", {0, 4, 4, 5, 3}},
    {"Resolve Copy Fast 64bpp 4xMSAA", {0, 3, 4, 5, 3}},
    {"Resolve Copy Full 8bpp", {1, 2, 3, 6, 3}},
    {"Resolve Copy Full 16bpp", {1, 2, 3, 5, 3}},
    {"Resolve Copy Full 32bpp", {1, 2, 4, 5, 3}},
    {"Resolve Copy Full 64bpp", {1, 2, 4, 5, 3}},
    {"Resolve Copy Full 128bpp", {1, 2, 4, 4, 3}},
};

uint32_t SanitizeCopySampleSelect(uint32_t select, uint32_t msaa_samples, bool is_depth) {
  // One sample leaves nothing to choose, so the result is 0. With two samples, 2 and 3 fold onto 0
  // and 1, and higher values become 4 for colour.
  if (msaa_samples == 0) return 0;
  if (msaa_samples == 1) {
    if (select <= 1) return select;
    if (select == 2) return 0;
    if (select == 3) return 1;
    return is_depth ? 0 : 4;
  }
  select = std::min(select, 6u);
  // Depth ends up as a single sample, 0 to 3, with any sample count: here 4 and 6 become 0, and 5
  // becomes 2.
  if (is_depth) {
    if (select == 4 || select == 6) return 0;
    if (select == 5) return 2;
  }
  return select;
}

TileSpan GetResolveEDRAMTileSpan(ResolveEDRAMLayout layout, ResolveCoordinates coordinates, uint32_t height_8px) {
  const bool msaa = layout.msaa_samples() != 0;
  const bool msaa_4x = layout.msaa_samples() >= 2;
  // The span is counted in tiles of 80 by 16 samples of 32 bits. The shift turns units of 8 pixels
  // into such samples, doubled for 4x and again for 64 bits per pixel.
  const uint32_t y_bit = coordinates.y_offset_8px();
  // Eight rows down is half a tile without multisampling and a whole tile with it, so only then
  // does the offset move the start to the next tile row.
  const uint32_t y_extra = (y_bit << (msaa ? 4 : 3)) >> 4;
  const uint32_t x_shift = (msaa_4x ? 4 : 3) + (layout.is_64bpp() ? 1 : 0);
  const uint32_t x_offset = coordinates.x_offset_8px();
  const uint32_t first_column = (x_offset << x_shift) / 80;
  TileSpan span;
  span.first_tile = layout.base_tile() + layout.pitch_tiles() * y_extra + first_column;
  // Rounding the end up and the start down counts tiles touched in part: an offset of 5 and a
  // width of 20 units at one 32-bit sample cover samples 40 to 200, which is tiles 0 to 2 and a
  // length of 3.
  span.row_length = (((x_offset + coordinates.width_8px()) << x_shift) + 79) / 80 - first_column;
  span.rows = (((height_8px + y_bit) << (msaa ? 4 : 3)) + 15) / 16 - y_extra;
  span.pitch = layout.pitch_tiles();
  return span;
}

TileSpan ResolveRequest::GetCopyEDRAMTileSpan() const {
  return GetResolveEDRAMTileSpan(CopiedLayout(), coordinates, height_8px);
}

ResolveClearShaderConstants ResolveRequest::GetDepthClearShaderConstants() const {
  ResolveClearShaderConstants constants;
  constants.clear_value[0] = depth_clear;
  constants.clear_value[1] = depth_clear;
  constants.edram_layout = depth_layout.value;
  constants.coordinates = coordinates.value;
  return constants;
}

ResolveClearShaderConstants ResolveRequest::GetColorClearShaderConstants() const {
  ResolveClearShaderConstants constants;
  // The two clear words differ for colour: slot 0 takes RB_COLOR_CLEAR and slot 1
  // RB_COLOR_CLEAR_LO, while a depth clear repeats one word in both.
  constants.clear_value[0] = color_clear;
  constants.clear_value[1] = color_clear_low;
  constants.edram_layout = color_layout.value;
  constants.coordinates = coordinates.value;
  return constants;
}

std::pair<uint32_t, uint32_t> ResolveRequest::GetClearShaderGroupCount(uint32_t scale_x, uint32_t scale_y) const {
  const ResolveEDRAMLayout layout = CopiedLayout();
  const uint32_t samples = layout.msaa_samples();
  // The groups are counted in samples, 64 across and 8 down, with the width rounded up. A region
  // of 1280 by 720 at scale 1 takes 20 by 90 groups, and 40 by 180 with 4x.
  const uint32_t x = (scale_x * (coordinates.width_8px() << (samples >= 2 ? 1 : 0)) + 7) / 8;
  const uint32_t y = scale_y * (height_8px << (samples ? 1 : 0));
  return {x, y};
}

uint32_t ResolveRequest::GetCopyShader(uint32_t scale_x, uint32_t scale_y, ResolveCopyShaderConstants& constants,
                                       uint32_t& group_count_x, uint32_t& group_count_y) const {
  const bool copying_depth = IsCopyingDepth();
  const ResolveEDRAMLayout layout = CopiedLayout();
  const uint32_t dest_format = Bits(dest_info, 7, 6);
  uint32_t index = kResolveCopyShaderCount;
  bool fast = copying_depth;
  // A fast copy moves the data without conversion. Colour needs a zero exponent bias, a single
  // sample (select below 4) and a destination of matching layout. The bias tested is the one
  // GetResolveInfo wrote back, so its correction of 5 also rules the fast path out. Depth takes
  // the fast path without these tests.
  if (!fast && Bits(dest_info, 16, 6) == 0 && SampleSelect() < 4) {
    const uint32_t source_format = color_layout.format();
    auto dest_is = [dest_format](std::initializer_list<TextureFormat> formats) {
      for (TextureFormat format : formats) {
        if (uint32_t(format) == dest_format) return true;
      }
      return false;
    };
    switch (source_format) {
      case 0:
      case 1:
        fast = dest_is({TextureFormat::k_8_8_8_8, TextureFormat::k_8_8_8_8_A,
                        TextureFormat::k_8_8_8_8_AS_16_16_16_16});
        break;
      case 2:
      case 10:
        fast = dest_is({TextureFormat::k_2_10_10_10, TextureFormat::k_2_10_10_10_AS_16_16_16_16});
        break;
      case 6:
        fast = dest_is({TextureFormat::k_16_16_FLOAT});
        break;
      case 7:
        fast = dest_is({TextureFormat::k_16_16_16_16_FLOAT});
        break;
      case 14:
        fast = dest_is({TextureFormat::k_32_FLOAT});
        break;
      case 15:
        fast = dest_is({TextureFormat::k_32_32_FLOAT});
        break;
      default:
        break;
    }
  }
  if (fast) {
    // Indices 0 to 3 follow the table's order: the pair for 32 bits, then the one for 64 bits,
    // with the 4x entry second in each. Depth stays in the first pair.
    index = ((!copying_depth && color_layout.is_64bpp()) ? 2 : 0) + (layout.msaa_samples() >= 2 ? 1 : 0);
  } else {
    switch (xenos::GetTextureFormatInfo(TextureFormat(dest_format)).bits_per_texel) {
      case 8:
        index = 4;
        break;
      case 16:
        index = 5;
        break;
      case 32:
        index = 6;
        break;
      case 64:
        index = 7;
        break;
      case 128:
        index = 8;
        break;
      default:
        break;
    }
  }
  // The constants are filled in before the check below, so they are set even when no shader fits.
  // Callers must go by the returned index or the zero group counts.
  constants.edram_layout = layout.value;
  constants.coordinates = coordinates.value;
  constants.dest_info = dest_info;
  constants.dest_coordinate_info = dest_coordinate_info;
  constants.dest_base = dest_base;
  if (index >= kResolveCopyShaderCount) {
    QEL_LOG(g_log, log::kError, "No resolve copy compute shader for the provided configuration");
    group_count_x = 0;
    group_count_y = 0;
    return kResolveCopyShaderCount;
  }
  // The fourth table value is the base-2 logarithm of a group's width in pixels. For the first
  // shader it is 6, so a width of 1280 gives (1280 + 63) >> 6 = 20 groups. The product is taken in
  // 64 bits before the shift, and each group is 8 rows high.
  const uint32_t g = kResolveCopyShaderInfo[index].values[3];
  group_count_x = uint32_t((uint64_t(coordinates.width_8px()) * 8 * scale_x + (1u << g) - 1) >> g);
  group_count_y = (scale_y * height_8px) & 0x1FFFFFFF;
  return index;
}

bool GetResolveInfo(const XenosSettings& settings, const xenos::RegisterFile& registers,
                    const IPhysicalMemory& memory, uint32_t scale_x, uint32_t scale_y,
                    bool fixed_16_divided_by_32, bool fixed_16_16_16_16_divided_by_32, ResolveRequest& out) {
  out = ResolveRequest();
  const uint32_t copy_control = registers.Get(reg::RB_COPY_CONTROL);
  out.rb_copy_control = copy_control;
  const uint32_t copy_command = Bits(copy_control, 20, 2);
  if (copy_command > 1) {
    QEL_LOG(g_log, log::kError, "Unsupported resolve copy command {}. Report the title to QelGlue developers",
            copy_command);
    return false;
  }

  // The three vertices of the resolve rectangle.
  const uint32_t fetch_0 = registers.Get(reg::SHADER_CONSTANT_FETCH_00_0);
  const uint32_t fetch_1 = registers.Get(reg::SHADER_CONSTANT_FETCH_00_0 + 1);
  // The constant must be a vertex buffer (type 3) of 24 bytes, which is three vertices of two
  // floats. The low two bits of the second dword are the endian mode and are left out of the size
  // test.
  if ((fetch_0 & 3) != 3 || (fetch_1 & 0x3FFFFFC) != 0x18) {
    QEL_LOG(g_log, log::kError, "Unsupported resolve vertex buffer format");
    return false;
  }
  Expected<const uint8_t*> vertices = memory.GetReadView({fetch_0 & 0x1FFFFFFC, 24});
  if (!vertices || !*vertices) {
    QEL_LOG(g_log, log::kError, "Resolve vertex buffer is outside physical memory");
    return false;
  }
  int32_t fixed[6];
  const bool half_pixel = !Bit(registers.Get(reg::PA_SU_VTX_CNTL), 0);
  for (uint32_t i = 0; i < 6; ++i) {
    const uint8_t* bytes = *vertices + 4 * i;
    // The GPU reads little-endian; the endian mode fixes it up.
    uint32_t raw = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
                   (uint32_t(bytes[3]) << 24);
    float value = std::bit_cast<float>(xenos::pm4::SwapByMode(raw, xenos::pm4::Endian(fetch_1 & 3)));
    if (half_pixel) value += 0.5f;
    fixed[i] = DrawExtentEstimator::FloatToFixed16_8(value);
  }
  // Edges round as in ComputeVertexMaxY, with a fraction of up to one half dropped. With the half
  // pixel added, 0 becomes 128 and gives 0, and 1280 becomes 1280.5 and gives 1280, so whole-pixel
  // rectangles keep their edges.
  int32_t left = (std::min({fixed[0], fixed[2], fixed[4]}) + 127) >> 8;
  int32_t right = (std::max({fixed[0], fixed[2], fixed[4]}) + 127) >> 8;
  int32_t top = (std::min({fixed[1], fixed[3], fixed[5]}) + 127) >> 8;
  int32_t bottom = (std::max({fixed[1], fixed[3], fixed[5]}) + 127) >> 8;
  if (Bit(registers.Get(reg::PA_SU_SC_MODE_CNTL), 16)) {
    const uint32_t window_offset = registers.Get(reg::PA_SC_WINDOW_OFFSET);
    left += SignedBits(window_offset, 0, 15);
    right += SignedBits(window_offset, 0, 15);
    top += SignedBits(window_offset, 16, 15);
    bottom += SignedBits(window_offset, 16, 15);
  }
  // Into the window and screen scissors, and non-negative.
  const Scissor scissor = GetScissor(registers, false);
  auto clamp_into = [](int32_t value, uint32_t low, uint32_t extent) {
    return std::clamp<int64_t>(value, low, int64_t(low) + extent);
  };
  int64_t x0 = clamp_into(left, scissor.offset_x, scissor.extent_x);
  int64_t x1 = clamp_into(right, scissor.offset_x, scissor.extent_x);
  int64_t y0 = clamp_into(top, scissor.offset_y, scissor.extent_y);
  int64_t y1 = clamp_into(bottom, scissor.offset_y, scissor.extent_y);
  // The region grows outwards to multiples of 8 after the scissor clamp, so it may pass the
  // scissor by up to 7 pixels. The coordinates and height below are stored in units of 8 and rely
  // on this.
  x0 &= ~int64_t(7);
  y0 &= ~int64_t(7);
  x1 = (x1 + 7) & ~int64_t(7);
  y1 = (y1 + 7) & ~int64_t(7);

  const uint32_t surface_info = registers.Get(reg::RB_SURFACE_INFO);
  const uint32_t samples = Bits(surface_info, 16, 2);
  if (samples == 3) {
    QEL_LOG(g_log, log::kError, "{}x MSAA requested by the guest in a resolve, Xenos only supports up to 4x", 8);
    return false;
  }
  // The low three bits of the pitch are dropped, so an edge cut to it is still a multiple of 8. An
  // overrun is logged and trimmed, not refused.
  const int64_t pitch = surface_info & 0x3FF8;
  if (pitch < x1) {
    QEL_LOG(g_log, log::kError, "Resolve region {} <= x < {} is outside the surface pitch {}", x0, x1, pitch);
    x0 = std::min(x0, pitch);
    x1 = std::min(x1, pitch);
  }
  // 16376 is 2047 units of 8, so height_8px is at most 2047. The top is already aligned, which
  // keeps the new bottom aligned.
  if (y1 - y0 > 16376) {
    QEL_LOG(g_log, log::kError, "Resolve region {} <= y < {} is taller than {}", y0, y1, 16376);
    y1 = y0 + 16376;
  }
  if (x0 >= x1 || y0 >= y1) {
    QEL_LOG(g_log, log::kError, "Resolve region is empty");
    return false;
  }

  const uint32_t msaa_x = samples >= 2 ? 2 : 1;
  const uint32_t msaa_y = samples ? 2 : 1;
  out.height_8px = uint32_t(y1 - y0) / 8;
  // Width and scale are packed beside the offset inside the first tile, in units of 8 pixels; the
  // whole tiles go into first_tile below. Without multisampling, x 88 and y 24 leave 8 and 8,
  // stored as 1 and 1. The width fits its 11 bits because the pitch limits it to 2047 units.
  out.coordinates.value = ((uint32_t(x1 - x0) / 8) << 5) | ((scale_x & 7) << 16) | ((scale_y & 7) << 19) |
                          (((uint32_t(x0) * msaa_x) % 80) / (8 * msaa_x)) |
                          ((((uint32_t(y0) * msaa_y) % 16) / (8 * msaa_y)) << 4);

  const bool copying_depth = out.IsCopyingDepth();
  const uint32_t requested_select = Bits(copy_control, 4, 3);
  const uint32_t select = SanitizeCopySampleSelect(requested_select, samples, copying_depth);
  if (select != requested_select) {
    QEL_LOG(g_log, log::kWarning, "Incorrect resolve sample selected for {}-sample {} ({}), treating like {}",
            1u << samples, copying_depth ? "depth" : "color", requested_select, select);
  }

  const uint32_t depth_info = registers.Get(reg::RB_DEPTH_INFO);
  const uint32_t depth_format = Bit(depth_info, 16) ? 1 : 0;
  const uint32_t source = Bits(copy_control, 0, 3);
  // The mask keeps the index within the four colour targets when the source field names depth. The
  // value is then not used for a colour layout.
  const uint32_t color_info = registers.Get(xenos::kColorInfoRegisters[source & 3]);
  const uint32_t color_format = Bits(color_info, 16, 4);

  const uint32_t dest_info = registers.Get(reg::RB_COPY_DEST_INFO);
  uint32_t dest_format;
  if (copying_depth) {
    // A depth copy ignores the destination format in the register: the depth buffer's own format
    // picks it, and it is written back into dest_info below.
    dest_format = uint32_t(depth_format ? TextureFormat::k_24_8_FLOAT : TextureFormat::k_24_8);
  } else {
    dest_format = Bits(dest_info, 7, 6);
    if (TextureFormat(dest_format) == TextureFormat::k_8_A || TextureFormat(dest_format) == TextureFormat::k_8_B ||
        TextureFormat(dest_format) == TextureFormat::k_8_8_8_8_A) {
      QEL_LOG(g_log, log::kWarning,
              "Resolving to format {}, which is untested, treating like {}. Report the title to QelGlue developers!",
              TextureFormatName(dest_format),
              TextureFormatName(uint32_t(TextureFormat(dest_format) == TextureFormat::k_8_8_8_8_A
                                             ? TextureFormat::k_8_8_8_8
                                             : TextureFormat::k_8)));
    }
  }

  // The destination.
  const uint32_t dest_pitch_register = registers.Get(reg::RB_COPY_DEST_PITCH);
  const uint32_t dest_pitch = Bits(dest_pitch_register, 0, 14);
  const uint32_t dest_height = Bits(dest_pitch_register, 16, 14);
  // Pitch and height are stored in blocks of 32, rounded up: 1280 by 720 gives 40 and 23. The
  // corrected sample select goes into the top bits, not the requested one.
  uint32_t dest_coordinate_info = ((dest_pitch + 31) / 32) | (((dest_height + 31) / 32) << 10) | (select << 28);
  const uint32_t dest_base_register = registers.Get(reg::RB_COPY_DEST_BASE);
  const xenos::TextureFormatInfo& dest_format_info = xenos::GetTextureFormatInfo(TextureFormat(dest_format));
  if (!copying_depth && dest_format_info.kind != xenos::FormatKind::kColor) {
    QEL_LOG(g_log, log::kError, "Tried to resolve to format {}, which is not a ColorFormat", dest_format_info.name);
    out.dest_base = dest_base_register;
    out.dest_modified_start = dest_base_register;
    // The function carries on and can still return true, so a caller sees the refused destination
    // only as a modified length of 0.
    out.dest_modified_length = 0;
  } else {
    const uint32_t bytes = std::max(dest_format_info.bits_per_texel / 8, 1u);
    const uint32_t b = uint32_t(std::bit_width(bytes)) - 1;
    const bool is_array = Bit(dest_info, 3);
    // The destination address is given for an aligned block, and the rest of the offset is packed
    // separately. With 4 bytes per texel the block is 32 wide, so x 40 gives a base at 32 and an
    // offset of 1 unit of 8. With 1 byte it is 128 wide, or 64 in an array.
    const uint32_t x_align = 128u >> std::min(b + (is_array ? 1 : 0), 2u);
    const uint32_t y_align = is_array ? 32u : (128u >> std::min(b, 2u));
    const uint32_t ux0 = uint32_t(x0), uy0 = uint32_t(y0), ux1 = uint32_t(x1), uy1 = uint32_t(y1);
    dest_coordinate_info |= (((ux0 % x_align) & 0x78) / 8) << 20;
    dest_coordinate_info |= (((uy0 % y_align) & 0x78) / 8) << 24;
    // In 64 bits: a base near the top of the address space must not wrap.
    uint64_t base, start, end;
    if (!is_array) {
      base = uint64_t(dest_base_register) +
             xenos::TiledOffset2D(ux0 & ~(x_align - 1), uy0 & ~(y_align - 1), dest_pitch, b);
      start = uint64_t(dest_base_register) + xenos::TiledOffset2D(ux0 & ~31u, uy0 & ~31u, dest_pitch, b);
      end = uint64_t(dest_base_register) + xenos::TiledAddressEnd2D(ux1, uy1, dest_pitch, b);
    } else {
      const uint32_t slice = Bits(dest_info, 4, 3);
      base = uint64_t(dest_base_register) +
             xenos::TiledOffset3D(ux0 & ~(x_align - 1), uy0 & ~(y_align - 1), 0, dest_pitch, dest_height, b);
      // The base is taken at slice 0, but the modified range starts at the group of four slices
      // holding the target one and ends after that slice: slice 6 starts at 4 and ends at 7.
      start = uint64_t(dest_base_register) +
              xenos::TiledOffset3D(ux0 & ~31u, uy0 & ~31u, slice & 4, dest_pitch, dest_height, b);
      end = uint64_t(dest_base_register) + xenos::TiledAddressEnd3D(ux1, uy1, slice + 1, dest_pitch, dest_height, b);
    }
    if (end > kGpuMemorySize || start > kGpuMemorySize || end <= start) {
      QEL_LOG(g_log, log::kError,
              "Resolve destination range 0x{:X} to 0x{:X} is empty or outside the GPU's memory; limited to it",
              start, end);
    }
    // Limiting both ends before the subtraction keeps the values within 32 bits, and a range that
    // ends up reversed or empty gets length 0, not a wrapped one.
    start = std::min(start, kGpuMemorySize);
    end = std::min(end, kGpuMemorySize);
    out.dest_base = uint32_t(std::min(base, kGpuMemorySize));
    out.dest_modified_start = uint32_t(start);
    out.dest_modified_length = end > start ? uint32_t(end - start) : 0;
  }
  out.dest_coordinate_info = dest_coordinate_info;

  // The EDRAM layouts.
  const uint32_t pitch_tiles = (Bits(surface_info, 0, 14) * msaa_x + 79) / 80;
  // The whole tiles before the region, counted for 32-bit samples. At 1280 pixels without
  // multisampling a row has 16 tiles, so x 88 and y 24 give 1 * 16 + 1 = 17.
  const uint32_t first_tile = (uint32_t(y0) * msaa_y) / 16 * pitch_tiles + (uint32_t(x0) * msaa_x) / 80;
  // The fill bit is set only when the image is scaled, both settings are on and the guest's half
  // pixel applies.
  const uint32_t fill = ((scale_x > 1 || scale_y > 1) && settings.resolve_resolution_scale_fill_half_pixel_offset.Get() &&
                         settings.half_pixel_offset.Get() && half_pixel)
                            ? 1u << 29
                            : 0u;
  int32_t exp_bias = SignedBits(dest_info, 16, 6);
  if (copying_depth || out.IsClearingDepth()) {
    const uint32_t depth_base = Bits(depth_info, 0, 12) & 0x7FF;
    // The start tile wraps at 2048. Bit 12 is set here and left clear in the colour layout. The
    // base stored beside it is the surface's own, without the region's start.
    out.depth_layout.value = pitch_tiles | (samples << 10) | (1u << 12) | (((first_tile + depth_base) & 0x7FF) << 13) |
                             (depth_format << 24) | fill;
    out.depth_base_tile = depth_base;
  }
  if (copying_depth) {
    exp_bias = 0;
  } else {
    const uint32_t s = xenos::IsColorRenderTargetFormat64bpp(ColorRenderTargetFormat(color_format)) ? 1 : 0;
    const uint32_t color_base = Bits(color_info, 0, 12) & 0x7FF;
    // A 64-bit sample takes the room of two 32-bit ones, so the pitch and the region's start are
    // doubled, but not the surface's base, which is already in tiles.
    out.color_layout.value = (pitch_tiles << s) | (samples << 10) | ((((first_tile << s) + color_base) & 0x7FF) << 13) |
                             (color_format << 24) | (s << 28) | fill;
    out.color_base_tile = color_base;
    if ((color_format == uint32_t(ColorRenderTargetFormat::k_16_16) && fixed_16_divided_by_32) ||
        (color_format == uint32_t(ColorRenderTargetFormat::k_16_16_16_16) && fixed_16_16_16_16_divided_by_32)) {
      // Adding 5 to the exponent multiplies by 32 and undoes the division in the host's copy of
      // these fixed-point formats. The cap at 26 keeps the sum at 31, the most a signed 6-bit
      // field holds.
      exp_bias = std::min(exp_bias, 26) + 5;
    }
  }
  uint32_t info = dest_info;
  // The format and bias actually used replace the guest's, since GetCopyShader reads them back
  // from this word. Masking with 0x3F stores a negative bias in two's complement: -1 becomes 0x3F.
  info = (info & ~(0x3Fu << 7)) | ((dest_format & 0x3F) << 7);
  info = (info & ~(0x3Fu << 16)) | ((uint32_t(exp_bias) & 0x3F) << 16);
  if (copying_depth) info &= ~(1u << 24);
  out.dest_info = info;

  out.depth_clear = registers.Get(reg::RB_DEPTH_CLEAR);
  out.color_clear = registers.Get(reg::RB_COLOR_CLEAR);
  out.color_clear_low = registers.Get(reg::RB_COLOR_CLEAR_LO);
  QEL_LOG(g_log, log::kTrace,
          "Resolve {},{} <= x,y < {},{}, {} -> {} at 0x{:08X} (potentially modified memory range 0x{:08X} to "
          "0x{:08X})",
          x0, y0, x1, y1,
          copying_depth ? xenos::GetDepthRenderTargetFormatName(xenos::DepthRenderTargetFormat(depth_format))
                        : xenos::GetColorRenderTargetFormatName(ColorRenderTargetFormat(color_format)),
          dest_format_info.name, dest_base_register, out.dest_modified_start,
          uint64_t(out.dest_modified_start) + out.dest_modified_length);
  return true;
}

}  // namespace qel::gpu::draw_state
