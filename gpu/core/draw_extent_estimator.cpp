/*
 * Bounds the pixel rows a draw can touch, so that its caller need not assume the whole surface.
 * ComputeMaxY starts from the scissor, then tightens it with the viewport when clipping is on, or
 * with ComputeVertexMaxY when clipping is off and the settings allow it. That method walks the
 * draw's indices, runs the vertex shader for each on the shared interpreter, and reads the
 * exported position from a sink that is cleared before each run. The largest Y is then rounded to
 * rows in 8-bit fixed point. The interpreter's shader, sink and registers are changed on the way,
 * so one estimator can't serve two threads at once.
 */
#include "gpu/core/draw_extent_estimator.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "gpu/core/draw_registers.h"
#include "gpu/core/pm4.h"

namespace qel::gpu {

namespace {

using draw_reg::GetFloat;
using draw_reg::SignedBits;
using xenos::ucode::Bit;
using xenos::ucode::Bits;
namespace reg = xenos::reg;

}  // namespace

void DrawExtentEstimator::PositionYExportSink::WriteExport(uint8_t export_index, const float values[4],
                                                           uint32_t written_mask) {
  // Export 62 carries the position and 63 the point size and kill value. Only components in the
  // mask are stored, and the flags let the caller tell a value that was not exported from an
  // exported zero.
  if (export_index == 62) {
    if (written_mask & 0b0010) {
      position_y = values[1];
      position_y_written = true;
    }
    if (written_mask & 0b1000) {
      position_w = values[3];
      position_w_written = true;
    }
  } else if (export_index == 63) {
    if (written_mask & 0b0001) {
      point_size = values[0];
      point_size_written = true;
    }
    if (written_mask & 0b0100) {
      vertex_kill = values[2];
      vertex_kill_written = true;
    }
  }
}

int32_t DrawExtentEstimator::FloatToFixed16_8(float value) {
  if (std::isnan(value) || std::fabs(value) < 0x1p-9f) return 0;
  // Saturating before the conversion keeps the cast within the range of int32_t, infinities
  // included. The upper limit is 0x7FFFFF / 256. Within the range, 1.5 gives 384.
  if (value >= 32767.996f) return 0x7FFFFF;
  if (value <= -32768.0f) return -0x800000;
  // x * 256 is exact in double; the default rounding is to nearest even.
  return int32_t(std::nearbyint(double(value) * 256.0));
}

uint32_t DrawExtentEstimator::ComputeMaxY(bool try_vertex_shader, const Shader& vertex_shader) {
  const uint32_t window_offset = registers_.Get(reg::PA_SC_WINDOW_OFFSET);
  const bool window_offset_in_scissor = !Bit(registers_.Get(reg::PA_SC_WINDOW_SCISSOR_TL), 31);
  const uint32_t window_br = registers_.Get(reg::PA_SC_WINDOW_SCISSOR_BR);
  const uint32_t screen_br = registers_.Get(reg::PA_SC_SCREEN_SCISSOR_BR);
  int32_t scissor_y = int32_t(Bits(window_br, 16, 14));
  int32_t scissor_x = int32_t(Bits(window_br, 0, 14));
  if (window_offset_in_scissor) {
    scissor_y += SignedBits(window_offset, 16, 15);
    scissor_x += SignedBits(window_offset, 0, 15);
  }
  // The window scissor may have been moved by the window offset, while the screen scissor is
  // absolute, so it is applied after the move. The result may be negative and is raised to 0
  // below.
  scissor_y = std::min(scissor_y, SignedBits(screen_br, 16, 15));
  scissor_x = std::min(scissor_x, SignedBits(screen_br, 0, 15));
  const uint32_t max_y = uint32_t(std::max(scissor_y, 0));

  // With clipping on, nothing is drawn below the viewport's bottom edge, which is the offset plus
  // the absolute scale. An offset of 360, a scale of -360 and the half pixel give 720.5, cut to
  // 720 rows.
  if (!Bit(registers_.Get(reg::PA_CL_CLIP_CNTL), 16)) {
    const uint32_t vte = registers_.Get(reg::PA_CL_VTE_CNTL);
    float v = 0.0f;
    if (Bit(registers_.Get(reg::PA_SU_SC_MODE_CNTL), 16)) v += float(SignedBits(window_offset, 16, 15));
    if (!Bit(registers_.Get(reg::PA_SU_VTX_CNTL), 0)) v += 0.5f;
    if (Bit(vte, 3)) v += GetFloat(registers_, draw_reg::PA_CL_VPORT_YOFFSET);
    v += Bit(vte, 2) ? std::fabs(GetFloat(registers_, draw_reg::PA_CL_VPORT_YSCALE)) : 1.0f;
    // NaN gives 0.
    if (!(v > 0.0f)) return 0;
    return uint32_t(std::min(v, float(max_y)));
  }

  if (!try_vertex_shader || !settings_.execute_unclipped_draw_vs_on_cpu.Get()) return max_y;
  // Unless the second setting is on, a scissor below 8192 on either axis is taken as a real limit,
  // and the costly run over the vertices is skipped.
  if (!settings_.execute_unclipped_draw_vs_on_cpu_with_scissor.Get() && (scissor_y < 8192 || scissor_x < 8192)) {
    return max_y;
  }
  // When the shader gives no estimate, kNoEstimate still takes part in the minimum, so the result
  // is then at most 8192.
  return std::min(ComputeVertexMaxY(vertex_shader), max_y);
}

uint32_t DrawExtentEstimator::ComputeVertexMaxY(const Shader& vertex_shader) {
  const uint32_t draw_initiator = registers_.Get(reg::VGT_DRAW_INITIATOR);
  const uint32_t index_count = Bits(draw_initiator, 16, 16);
  if (!index_count) return 0;
  const uint32_t primitive_type = Bits(draw_initiator, 0, 6);
  if (Bit(draw_initiator, 6)) return kNoEstimate;
  if ((Bits(draw_initiator, 8, 2) || primitive_type >= 16) &&
      Bits(registers_.Get(reg::VGT_OUTPUT_PATH_CNTL), 0, 2) == 1) {
    return kNoEstimate;
  }
  if (vertex_shader.HasTextureFetchInstructionResults()) return kNoEstimate;

  const bool auto_indices = Bit(draw_initiator, 7);
  const bool indices_32bit = Bit(draw_initiator, 11);
  const uint32_t dma_size = registers_.Get(reg::VGT_DMA_SIZE);
  const uint32_t dma_index_count = Bits(dma_size, 0, 24);
  uint32_t endian = Bits(dma_size, 30, 2);
  // A 16-bit index has only its own two bytes to swap: mode 2, which reverses four bytes, comes
  // down to mode 1, and mode 3, which swaps halves, to none.
  if (!indices_32bit) endian = endian == 2 ? 1 : endian == 3 ? 0 : endian;
  const uint8_t* indices = nullptr;
  uint64_t indices_length = 0;
  if (!auto_indices) {
    uint32_t base = registers_.Get(reg::VGT_DMA_BASE);
    if (indices_32bit) base &= ~3u;
    base &= 0x1FFFFFFEu;
    // The span from the base to the end of the GPU's 512 MiB, limited to the
    // guest memory there is: indices past it read as 0.
    const uint64_t end = std::min<uint64_t>(memory_.GetSize(), 0x20000000u);
    if (base >= end) return kNoEstimate;
    indices_length = end - base;
    Expected<const uint8_t*> view = memory_.GetReadView({base, uint32_t(indices_length)});
    if (!view || !*view) return kNoEstimate;
    indices = *view;
  }

  const uint32_t vte = registers_.Get(reg::PA_CL_VTE_CNTL);
  const float scale = Bit(vte, 2) ? GetFloat(registers_, draw_reg::PA_CL_VPORT_YSCALE) : 1.0f;
  const float offset = Bit(vte, 3) ? GetFloat(registers_, draw_reg::PA_CL_VPORT_YOFFSET) : 0.0f;
  const bool divide_by_w = !Bit(vte, 8);
  const bool is_point_list = primitive_type == 1;
  const uint32_t point_minmax = registers_.Get(draw_reg::PA_SU_POINT_MINMAX);
  // The limits are converted to full sizes and the default size to a half size: a raw value of 16
  // gives a limit of 2.0 and a default half size of 1.0, which is the same extent.
  const float point_min = float(Bits(point_minmax, 0, 16)) * 0.125f;
  const float point_max = float(Bits(point_minmax, 16, 16)) * 0.125f;
  const float point_default_half = float(Bits(registers_.Get(draw_reg::PA_SU_POINT_SIZE), 0, 16)) * 0.0625f;
  const uint32_t sc_mode = registers_.Get(reg::PA_SU_SC_MODE_CNTL);
  const bool primitive_reset = Bit(sc_mode, 21);
  const uint32_t reset_index = Bits(registers_.Get(draw_reg::VGT_MULTI_PRIM_IB_RESET_INDX), 0, 24);
  const uint32_t index_offset = registers_.Get(draw_reg::VGT_INDX_OFFSET);
  const uint32_t min_index = Bits(registers_.Get(draw_reg::VGT_MIN_VTX_INDX), 0, 24);
  const uint32_t max_index = Bits(registers_.Get(draw_reg::VGT_MAX_VTX_INDX), 0, 24);

  PositionYExportSink sink;
  interpreter_.SetShader(vertex_shader.GetType(), vertex_shader.GetUcodeDwords(), vertex_shader.GetUcodeDwordCount());
  interpreter_.SetExportSink(&sink);
  float max_y = -FLT_MAX;
  const uint32_t element_size = indices_32bit ? 4 : 2;
  for (uint32_t i = 0; i < index_count; ++i) {
    uint32_t index = i;
    if (!auto_indices) {
      index = 0;
      uint64_t element_offset = uint64_t(i) * element_size;
      // An index past the DMA count or the readable memory is taken as 0 but still goes through
      // the shader as a vertex.
      if (i < dma_index_count && element_offset + element_size <= indices_length) {
        const uint8_t* element = indices + element_offset;
        // The GPU reads the buffer little-endian; the swap mode fixes it up.
        uint32_t raw = uint32_t(element[0]) | (uint32_t(element[1]) << 8);
        if (indices_32bit) raw |= (uint32_t(element[2]) << 16) | (uint32_t(element[3]) << 24);
        index = xenos::pm4::SwapByMode(raw, xenos::pm4::Endian(endian & 3)) & 0xFFFFFF;
      }
      // The reset index is compared with the swapped 24-bit index before the index offset is
      // added. Such an entry only separates primitives and has no vertex to run.
      if (primitive_reset && index == reset_index) continue;
    }
    // The offset sum wraps at 24 bits before it is limited to the index range. If the minimum
    // exceeds the maximum, the maximum wins.
    uint32_t vertex_index = (index + index_offset) & 0xFFFFFF;
    vertex_index = std::min(std::max(vertex_index, min_index), max_index);

    // Without this, a shader that skips an export on some path would seem to export the previous
    // vertex's value.
    sink.Clear();
    // The shader gets its vertex index as a float in the first component of register 0. A 24-bit
    // index converts to a float exactly.
    interpreter_.temp_register(0)[0] = float(vertex_index);
    interpreter_.RunProgram();

    if (sink.vertex_kill_written && sink.vertex_kill != 0.0f) continue;
    if (!sink.position_y_written) continue;
    float y = sink.position_y;
    if (divide_by_w) {
      if (!sink.position_w_written) continue;
      y /= sink.position_w;
    }
    y = y * scale + offset;
    if (is_point_list) {
      float half_size = point_default_half;
      if (sink.point_size_written) {
        // Compared as bit patterns, as the hardware does.
        uint32_t size = std::bit_cast<uint32_t>(sink.point_size);
        // In this unsigned order a negative size ranks above every positive one, so it ends up at
        // the maximum, not the minimum.
        size = std::max(size, std::bit_cast<uint32_t>(point_min));
        size = std::min(size, std::bit_cast<uint32_t>(point_max));
        half_size = std::bit_cast<float>(size) * 0.5f;
      }
      y += half_size;
    }
    // The comparison is false for NaN, so a vertex whose Y is not a number, such as 0 divided by
    // 0, leaves the maximum alone.
    if (y > max_y) max_y = y;
  }
  // The sink is a local object, so the interpreter must let go of it before the return.
  interpreter_.SetExportSink(nullptr);

  // If no vertex counted, the starting value saturates to the lowest fixed-point number and the
  // steps below turn it into 0 rows.
  int64_t fixed = FloatToFixed16_8(max_y);
  if (!Bit(registers_.Get(reg::PA_SU_VTX_CNTL), 0)) fixed += 128;
  if (Bit(sc_mode, 16)) fixed += int64_t(SignedBits(registers_.Get(reg::PA_SC_WINDOW_OFFSET), 16, 15)) * 256;
  fixed = std::max<int64_t>(fixed, 0);
  if (Bits(registers_.Get(reg::RB_SURFACE_INFO), 16, 2)) fixed += 128;
  // A fraction of up to one half is dropped and more rounds up: 10.5 is 2688 and gives 10, while
  // 2689 gives 11. The 128 added above for multisampling moves the edge half a pixel down first,
  // for samples away from the pixel's centre.
  return uint32_t((fixed + 127) >> 8);
}

}  // namespace qel::gpu
