#pragma once

// How many pixel rows of the render targets a draw can touch. Normally the
// scissor and the viewport tell; when the title disables clipping, the draw's
// vertex shader can be run on the CPU over every vertex of the draw to find
// the largest exported position Y.

#include <cstdint>

#include "gpu/core/register_file.h"
#include "gpu/core/shader.h"
#include "gpu/core/shader_interpreter.h"
#include "gpu/core/xenos_settings.h"
#include "runtime/app/host_interfaces.h"

namespace qel::gpu {

class DrawExtentEstimator {
 public:
  // The result of ComputeVertexMaxY when the vertex shader gives no estimate.
  static constexpr uint32_t kNoEstimate = 8192;

  class PositionYExportSink : public ShaderInterpreter::ExportSink {
   public:
    void AllocateExport(uint32_t, uint32_t) override {}
    void WriteExport(uint8_t export_index, const float values[4], uint32_t written_mask) override;
    void Clear() { *this = PositionYExportSink(); }

    float position_y = 0.0f;
    bool position_y_written = false;
    float position_w = 0.0f;
    bool position_w_written = false;
    float point_size = 0.0f;
    bool point_size_written = false;
    float vertex_kill = 0.0f;
    bool vertex_kill_written = false;
  };

  DrawExtentEstimator(const xenos::RegisterFile& registers, const XenosSettings& settings,
                      IPhysicalMemory& memory)
      : registers_(registers), settings_(settings), memory_(memory), interpreter_(registers, &memory) {}

  // An exclusive upper bound of the pixel rows the draw can cover.
  uint32_t ComputeMaxY(bool try_vertex_shader, const Shader& vertex_shader);
  // The bound from running the vertex shader over the draw's vertices;
  // kNoEstimate when there is no usable estimate.
  uint32_t ComputeVertexMaxY(const Shader& vertex_shader);

  // A float as signed fixed point with 8 fraction bits: |x| < 2^-9 and NaN
  // give 0, the ends saturate, the rest rounds to nearest even.
  static int32_t FloatToFixed16_8(float value);

 private:
  const xenos::RegisterFile& registers_;
  const XenosSettings& settings_;
  IPhysicalMemory& memory_;
  ShaderInterpreter interpreter_;
};

}  // namespace qel::gpu
