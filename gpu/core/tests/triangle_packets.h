#pragma once

// The first triangle as PM4 packets: its vertex and pixel shaders loaded
// with IM_LOAD_IMMEDIATE, the k_8_8_8_8 colour target at tile 0 of a
// 640-pixel-wide surface, and a draw of the triangle (0, 0), (64, 0),
// (0, 32) in pixels in one colour. Back-end neutral: every host back end's
// tests draw it, and so do the benchmarks (no test framework here).

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/core/draw_registers.h"
#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/ucode_text.h"

namespace qel::gpu::testing {

// Whether the pixel's centre lies inside the triangle: x / 64 + y / 32 < 1
// at (x + 0.5, y + 0.5); no centre lies on the edge.
inline bool TriangleCovers(uint32_t x, uint32_t y) { return 2 * x + 1 + 4 * y + 2 < 128; }

// IM_LOAD_IMMEDIATE of `words` as shader `type` (0 vertex, 1 pixel).
inline void AppendShaderLoad(gpu::testing::Pm4Builder& pm4, uint32_t type, const std::vector<uint32_t>& words) {
  pm4.Word(gpu::testing::Pm4Builder::Type3Header(xenos::pm4::IM_LOAD_IMMEDIATE, uint32_t(words.size()) + 2));
  pm4.Word(type).Word(uint32_t(words.size()));
  for (uint32_t word : words) pm4.Word(word);
}

// Appends the packets; `color` is the pixel shader's RGBA output. False
// when a shader does not assemble.
inline bool AppendTrianglePackets(gpu::testing::Pm4Builder& pm4, const std::array<float, 4>& color) {
  namespace reg = xenos::reg;
  using gpu::testing::UcodeText;
  const auto ucode = [](const std::string& text, xenos::ShaderType type) {
    auto words = gpu::testing::AssembleUcode(text, type);
    return words ? *words : std::vector<uint32_t>{};
  };
  // The vertex index i gives (128i - 64i^2, 16i^2 - 16i).
  const std::vector<uint32_t> vertex = ucode(UcodeText()
                                                 .Cf("      alloc position")
                                                 .Cf("      exece", {UcodeText::Line("mul r1, r0.xxxx, r0.xxxx"),
                                                                     UcodeText::Line("mad r2, r0.xxxx, c0, c1"),
                                                                     UcodeText::Line("mad oPos, r1, c2, r2")})
                                                 .Build(),
                                             xenos::ShaderType::kVertex);
  const std::vector<uint32_t> pixel =
      ucode(UcodeText().Cf("      exece", {UcodeText::Line("max oC0, c0, c0")}).Build(), xenos::ShaderType::kPixel);
  if (vertex.empty() || pixel.empty()) return false;
  const auto load = [&](uint32_t type, const std::vector<uint32_t>& words) { AppendShaderLoad(pm4, type, words); };
  const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
  load(0, vertex);
  load(1, pixel);
  pm4.Type0(reg::SHADER_CONSTANT_000_X, {f(128), f(-16), 0, 0, 0, 0, 0, f(1), f(-64), f(16), 0, 0})
      .Type0(reg::SHADER_CONSTANT_000_X + 256 * 4, {f(color[0]), f(color[1]), f(color[2]), f(color[3])})
      .Type0(reg::PA_SC_WINDOW_SCISSOR_BR, {8191 | (8191u << 16)})
      .Type0(reg::PA_SC_SCREEN_SCISSOR_BR, {8191 | (8191u << 16)})
      .Type0(reg::PA_SU_VTX_CNTL, {1})
      .Type0(reg::RB_SURFACE_INFO, {640})
      .Type0(reg::RB_MODECONTROL, {4})
      .Type0(reg::RB_COLOR_INFO, {0})
      .Type0(reg::RB_COLOR_MASK, {0xF})
      .Type0(reg::RB_DEPTHCONTROL, {0})
      .Type0(reg::RB_BLENDCONTROL0, {1 | (1u << 16)})  // source times one, no blending
      // Positions in pixels: no viewport transform, clipping off.
      .Type0(reg::PA_CL_VTE_CNTL, {0})
      .Type0(reg::PA_CL_CLIP_CNTL, {1u << 16})
      .Type0(reg::PA_SU_SC_MODE_CNTL, {0})
      .Type0(draw_reg::VGT_MAX_VTX_INDX, {0xFFFFFF, 0, 0})  // and the minimum and offset
      .Type3(xenos::pm4::DRAW_INDX_2, {4 | (2u << 6) | (3u << 16)});
  return true;
}

}  // namespace qel::gpu::testing
