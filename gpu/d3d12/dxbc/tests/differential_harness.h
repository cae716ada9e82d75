#pragma once

// Runs one vertex shader program twice: through the CPU shader interpreter,
// and translated to DXBC on vkd3d over lavapipe. The host side draws one
// triangle whose pixel shader (flat interpolation) writes interpolators 0-7
// into eight float targets, so every exported value comes back bit for bit;
// the interpreter side collects the same interpolators from its exports.
// The upper capture (`Capture::kUpper`) instead takes interpolators 8-14
// into targets 0-6 and the point size (x of target 7), the vertex shader
// then writing the point size.
// The position capture (`RunHostPosition`) draws the triangle into an 8x8
// target under a given viewport-transform state and reads back, per pixel,
// SV_Position as the rasterizer made it; the interpreter side gives the
// position export of each vertex (`RunInterpreter` with a vertex index).
// That draw also takes interpolator 15.
// Both see the same float, bool and loop constants, fetch constants and
// guest memory, set as the constant buffers and the shared memory views of
// the translator's register contract.
//
// The program's first exec must start with PositionLines(): they place the
// triangle from the vertex index, using r15 and the constants 254 and 255;
// programs keep to r0-r14 and the constants 0-253.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/core/register_file.h"
#include "gpu/core/registers.h"
#include "gpu/core/shader_interpreter.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "runtime/app/testing/host_fakes.h"

namespace qel::gpu::testing {

// The eight captured interpolators.
using Outputs = std::array<std::array<float, 4>, 8>;

struct GuestState {
  float constants[256][4] = {};
  uint32_t bools[8] = {};
  uint32_t loops[32] = {};
  // Vertex fetch constants, two words each.
  uint32_t fetch[96][2] = {};
  // Guest memory as the GPU reads it: 32-bit words in host order at byte
  // address 4 k.
  std::vector<uint32_t> memory = std::vector<uint32_t>(4096, 0);

  void SetConstant(uint32_t index, float x, float y, float z, float w) {
    constants[index][0] = x;
    constants[index][1] = y;
    constants[index][2] = z;
    constants[index][3] = w;
  }
};

inline std::vector<std::string> PositionLines() {
  return {UcodeText::Line("seq r15.xy__, r0.xxxx, c255.xyxx"),
          UcodeText::Line("mad oPos.xy__, r15, c255.zzzz, c255.wwww"),
          UcodeText::Line("max oPos.__zw, c254, c254")};
}

// Which exports come back in the eight slots of Outputs.
enum class Capture {
  kInterpolators,  // interpolators 0-7
  kUpper,          // interpolators 8-14, then the point size in x of slot 7
  kPosition,       // the position in slot 0, interpolator 15 in slot 1
};

// The vertex epilogue's viewport-transform state: "xe_flags" bit 1 (the
// shader's xy are divided by w), bit 2 (z is), bit 3 (w is w, else 1/w),
// and the NDC scale and offset.
struct PositionTransform {
  uint32_t flags = 8;
  std::array<float, 3> ndc_scale = {1.0f, 1.0f, 1.0f};
  std::array<float, 3> ndc_offset = {};
};

// A position draw: SV_Position of every pixel of the 8x8 target, row by row
// (zero where the triangle does not reach), and interpolator 15 of the
// first vertex.
struct PositionDraw {
  static constexpr uint32_t kSize = 8;
  std::vector<std::array<float, 4>> pixels;
  std::array<float, 4> interpolator15 = {};
};

class DifferentialHarness {
 public:
  static constexpr uint64_t kModification = 0xFFFF;  // 16 interpolators
  static constexpr uint64_t kPointSizeOut = 1ull << 21;
  // The point size limits that the upper capture sets (the translated vertex
  // shader clamps the size to them).
  static constexpr float kPointSizeMin = 1.0f, kPointSizeMax = 8.0f;

  DifferentialHarness() {
    auto harness = d3d12::testing::D3D12Harness::Create();
    EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
    if (harness) harness_ = std::move(*harness);
    auto ps = AssembleDXBC(kPassThroughPixelShader);
    EXPECT_TRUE(ps.has_value()) << (ps ? "" : ps.error().message);
    if (ps) pixel_shader_ = *ps;
    auto upper = AssembleDXBC(kUpperPixelShader);
    EXPECT_TRUE(upper.has_value()) << (upper ? "" : upper.error().message);
    if (upper) upper_pixel_shader_ = *upper;
    auto position = AssembleDXBC(kPositionPixelShader);
    EXPECT_TRUE(position.has_value()) << (position ? "" : position.error().message);
    if (position) position_pixel_shader_ = *position;
  }
  bool ready() const {
    return harness_ && !pixel_shader_.empty() && !upper_pixel_shader_.empty() && !position_pixel_shader_.empty();
  }

  // The translated container of a program (empty and a test failure when it
  // does not translate or does not pass the oracle).
  // `patch` changes the assembled words (for fields the text has no
  // syntax for).
  using Patch = std::function<void(std::vector<uint32_t>&)>;
  Translated TranslateProgram(const std::string& ucode, const TranslatorOptions& options = {},
                              const Patch& patch = {}, Capture capture = Capture::kInterpolators) {
    XenosSettings settings;
    TestTranslator translator(settings, options);
    translator.full = true;
    const uint64_t modification = kModification | (capture == Capture::kUpper ? kPointSizeOut : 0);
    if (!patch) return Translate(translator, ucode, ShaderType::kVertex, modification);
    auto words = AssembleUcode(ucode, ShaderType::kVertex);
    EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message);
    if (!words) return {};
    patch(*words);
    auto shader = std::make_unique<DXBCShader>(ShaderType::kVertex, 1, words->data(), words->size(),
                                               std::endian::native);
    string::StringBuffer scratch;
    shader->AnalyzeUcode(scratch);
    return TranslateInto(translator, std::move(shader), modification);
  }

  Outputs RunHost(const Translated& translated, GuestState state, Capture capture = Capture::kInterpolators) {
    Outputs out{};
    if (!ready() || translated.container.empty()) {
      ADD_FAILURE() << "nothing to run";
      return out;
    }
    auto targets = harness_->Draw(translated.container,
                                  capture == Capture::kUpper ? upper_pixel_shader_ : pixel_shader_,
                                  Parameters(translated, state, {}), 3, 1, 1, 8);
    EXPECT_TRUE(targets.has_value()) << (targets ? "" : targets.error().message);
    if (!targets || targets->size() != 8) return out;
    for (uint32_t k = 0; k < 8; ++k) {
      for (uint32_t c = 0; c < 4; ++c) out[k][c] = (*targets)[k][c];
    }
    return out;
  }

  PositionDraw RunHostPosition(const Translated& translated, GuestState state, const PositionTransform& transform) {
    PositionDraw out;
    if (!ready() || translated.container.empty()) {
      ADD_FAILURE() << "nothing to run";
      return out;
    }
    constexpr uint32_t size = PositionDraw::kSize;
    auto targets = harness_->Draw(translated.container, position_pixel_shader_,
                                  Parameters(translated, state, transform), 3, size, size, 2);
    EXPECT_TRUE(targets.has_value()) << (targets ? "" : targets.error().message);
    if (!targets || targets->size() != 2) return out;
    out.pixels.resize(size * size);
    for (uint32_t i = 0; i < size * size; ++i) {
      for (uint32_t c = 0; c < 4; ++c) {
        out.pixels[i][c] = (*targets)[0][4 * i + c];
        // Every drawn pixel holds the same flat interpolator.
        if ((*targets)[0][4 * i] != 0.0f) out.interpolator15[c] = (*targets)[1][4 * i + c];
      }
    }
    return out;
  }

  // The interpreter reads a guest word big-endian before its endian swap,
  // the GPU (and the translated code) little-endian: given the same bytes
  // the two differ by a byte reversal in every endian mode. The interpreter
  // is given each word so that its big-endian read sees the word the GPU
  // reads (`same_bytes` gives it the GPU's bytes instead).
  Outputs RunInterpreter(const std::string& ucode, GuestState state, const Patch& patch = {},
                         bool same_bytes = false, Capture capture = Capture::kInterpolators, uint32_t vertex = 0) {
    Outputs out{};
    AddPositionConstants(state);
    auto words = AssembleUcode(ucode, ShaderType::kVertex);
    EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message);
    if (!words) return out;
    if (patch) patch(*words);
    xenos::RegisterFile registers;
    namespace reg = xenos::reg;
    registers.Set(reg::SQ_VS_CONST, 255u << 12);
    for (uint32_t c = 0; c < 256; ++c) {
      for (uint32_t i = 0; i < 4; ++i) {
        registers.Set(reg::SHADER_CONSTANT_000_X + 4 * c + i, std::bit_cast<uint32_t>(state.constants[c][i]));
      }
    }
    for (uint32_t i = 0; i < 8; ++i) registers.Set(reg::SHADER_CONSTANT_BOOL_000_031 + i, state.bools[i]);
    for (uint32_t i = 0; i < 32; ++i) registers.Set(reg::SHADER_CONSTANT_LOOP_00 + i, state.loops[i]);
    for (uint32_t i = 0; i < 96; ++i) {
      registers.Set(reg::SHADER_CONSTANT_FETCH_00_0 + 2 * i, state.fetch[i][0]);
      registers.Set(reg::SHADER_CONSTANT_FETCH_00_0 + 2 * i + 1, state.fetch[i][1]);
    }
    app::testing::FakePhysicalMemory memory(state.memory.size() * 4);
    for (size_t i = 0; i < state.memory.size(); ++i) {
      uint32_t word = state.memory[i];
      if (same_bytes) word = std::byteswap(word);
      // FakePhysicalMemory holds host bytes; the interpreter reads them
      // big-endian.
      uint32_t stored = std::endian::native == std::endian::little ? std::byteswap(word) : word;
      std::memcpy(memory.data() + i * 4, &stored, 4);
    }
    ShaderInterpreter interpreter(registers, &memory);
    interpreter.temp_register(0)[0] = float(vertex);  // the vertex index, as the prologue loads it
    Sink sink(out, capture);
    interpreter.SetExportSink(&sink);
    interpreter.SetShader(ShaderType::kVertex, words->data(), uint32_t(words->size()));
    interpreter.RunProgram();
    return out;
  }

 private:
  // The constant buffers and shared memory views of the register contract.
  static std::vector<d3d12::testing::RootParameter> Parameters(const Translated& translated, GuestState state,
                                                               const PositionTransform& transform) {
    AddPositionConstants(state);
    using d3d12::testing::RootParameter;
    const Shader::ConstantRegisterMap& map = translated.shader->GetConstantRegisterMap();
    std::vector<uint32_t> floats;
    for (uint32_t c = 0; c < 256; ++c) {
      if (!map.float_constants_relative && !((map.float_constants_used[c >> 6] >> (c & 63)) & 1)) continue;
      for (uint32_t i = 0; i < 4; ++i) floats.push_back(std::bit_cast<uint32_t>(state.constants[c][i]));
    }
    if (floats.empty()) floats.resize(4);
    std::vector<uint32_t> system(DXBCShaderTranslator::kSystemConstantsSize / 4, 0);
    system[0] = transform.flags;  // xe_flags: the viewport-transform bits, the shared memory as an SRV
    system[7] = 0x00FFFFFF;       // vertex index maximum
    for (uint32_t i = 0; i < 3; ++i) {
      system[32 + i] = std::bit_cast<uint32_t>(transform.ndc_scale[i]);
      system[36 + i] = std::bit_cast<uint32_t>(transform.ndc_offset[i]);
    }
    system[35] = std::bit_cast<uint32_t>(kPointSizeMin);
    system[39] = std::bit_cast<uint32_t>(kPointSizeMax);
    std::vector<uint32_t> bool_loop(40, 0);
    std::memcpy(bool_loop.data(), state.bools, sizeof(state.bools));
    std::memcpy(bool_loop.data() + 8, state.loops, sizeof(state.loops));
    std::vector<uint32_t> fetch(192, 0);
    std::memcpy(fetch.data(), state.fetch, sizeof(state.fetch));
    return {
        {RootParameter::Type::kConstantBuffer, 0, 0, system},
        {RootParameter::Type::kConstantBuffer, 1, 0, floats},
        {RootParameter::Type::kConstantBuffer, 2, 0, bool_loop},
        {RootParameter::Type::kConstantBuffer, 3, 0, fetch},
        {RootParameter::Type::kShaderResource, 0, 0, state.memory},
        {RootParameter::Type::kUnorderedAccess, 0, 0, state.memory},
    };
  }

  class Sink : public ShaderInterpreter::ExportSink {
   public:
    Sink(Outputs& out, Capture capture) : out_(out), capture_(capture) {}
    void AllocateExport(uint32_t, uint32_t) override {}
    void WriteExport(uint8_t index, const float values[4], uint32_t mask) override {
      uint32_t slot = index, components = mask;
      if (capture_ == Capture::kPosition) {
        if (index != 62 && index != 15) return;
        slot = index == 62 ? 0 : 1;
      } else if (capture_ == Capture::kUpper) {
        if (index == 63) {
          slot = 7, components = mask & 1;  // the point size
        } else if (index >= 8 && index < 15) {
          slot = index - 8u;
        } else {
          return;
        }
      } else if (index >= 8) {
        return;
      }
      for (uint32_t c = 0; c < 4; ++c) {
        if (components & (1u << c)) out_[slot][c] = values[c];
      }
    }

   private:
    Outputs& out_;
    Capture capture_;
  };

  static void AddPositionConstants(GuestState& state) {
    state.SetConstant(254, 0.0f, 0.0f, 0.0f, 1.0f);
    state.SetConstant(255, 1.0f, 2.0f, 4.0f, -1.0f);
  }

  static constexpr const char* kPassThroughPixelShader = R"(
.isgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0xF rw=0xF
.element "TEXCOORD" index=1 sv=0 type=3 reg=1 mask=0xF rw=0xF
.element "TEXCOORD" index=2 sv=0 type=3 reg=2 mask=0xF rw=0xF
.element "TEXCOORD" index=3 sv=0 type=3 reg=3 mask=0xF rw=0xF
.element "TEXCOORD" index=4 sv=0 type=3 reg=4 mask=0xF rw=0xF
.element "TEXCOORD" index=5 sv=0 type=3 reg=5 mask=0xF rw=0xF
.element "TEXCOORD" index=6 sv=0 type=3 reg=6 mask=0xF rw=0xF
.element "TEXCOORD" index=7 sv=0 type=3 reg=7 mask=0xF rw=0xF
.element "SV_Position" index=0 sv=1 type=3 reg=16 mask=0xF rw=0x0
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "SV_Target" index=1 sv=0 type=3 reg=1 mask=0xF rw=0x0
.element "SV_Target" index=2 sv=0 type=3 reg=2 mask=0xF rw=0x0
.element "SV_Target" index=3 sv=0 type=3 reg=3 mask=0xF rw=0x0
.element "SV_Target" index=4 sv=0 type=3 reg=4 mask=0xF rw=0x0
.element "SV_Target" index=5 sv=0 type=3 reg=5 mask=0xF rw=0x0
.element "SV_Target" index=6 sv=0 type=3 reg=6 mask=0xF rw=0x0
.element "SV_Target" index=7 sv=0 type=3 reg=7 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_input_ps constant v0.xyzw
dcl_input_ps constant v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_input_ps constant v3.xyzw
dcl_input_ps constant v4.xyzw
dcl_input_ps constant v5.xyzw
dcl_input_ps constant v6.xyzw
dcl_input_ps constant v7.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
mov o0.xyzw, v0.xyzw
mov o1.xyzw, v1.xyzw
mov o2.xyzw, v2.xyzw
mov o3.xyzw, v3.xyzw
mov o4.xyzw, v4.xyzw
mov o5.xyzw, v5.xyzw
mov o6.xyzw, v6.xyzw
mov o7.xyzw, v7.xyzw
ret
.stat
)";

  // Interpolators 8-14 and the point size, which follows the position (no
  // clip or cull distances).
  static constexpr const char* kUpperPixelShader = R"(
.isgn
.element "TEXCOORD" index=8 sv=0 type=3 reg=8 mask=0xF rw=0xF
.element "TEXCOORD" index=9 sv=0 type=3 reg=9 mask=0xF rw=0xF
.element "TEXCOORD" index=10 sv=0 type=3 reg=10 mask=0xF rw=0xF
.element "TEXCOORD" index=11 sv=0 type=3 reg=11 mask=0xF rw=0xF
.element "TEXCOORD" index=12 sv=0 type=3 reg=12 mask=0xF rw=0xF
.element "TEXCOORD" index=13 sv=0 type=3 reg=13 mask=0xF rw=0xF
.element "TEXCOORD" index=14 sv=0 type=3 reg=14 mask=0xF rw=0xF
.element "SV_Position" index=0 sv=1 type=3 reg=16 mask=0xF rw=0x0
.element "XEPSIZE" index=0 sv=0 type=3 reg=17 mask=0x1 rw=0x1
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "SV_Target" index=1 sv=0 type=3 reg=1 mask=0xF rw=0x0
.element "SV_Target" index=2 sv=0 type=3 reg=2 mask=0xF rw=0x0
.element "SV_Target" index=3 sv=0 type=3 reg=3 mask=0xF rw=0x0
.element "SV_Target" index=4 sv=0 type=3 reg=4 mask=0xF rw=0x0
.element "SV_Target" index=5 sv=0 type=3 reg=5 mask=0xF rw=0x0
.element "SV_Target" index=6 sv=0 type=3 reg=6 mask=0xF rw=0x0
.element "SV_Target" index=7 sv=0 type=3 reg=7 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_input_ps constant v8.xyzw
dcl_input_ps constant v9.xyzw
dcl_input_ps constant v10.xyzw
dcl_input_ps constant v11.xyzw
dcl_input_ps constant v12.xyzw
dcl_input_ps constant v13.xyzw
dcl_input_ps constant v14.xyzw
dcl_input_ps constant v17.x
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
mov o0.xyzw, v8.xyzw
mov o1.xyzw, v9.xyzw
mov o2.xyzw, v10.xyzw
mov o3.xyzw, v11.xyzw
mov o4.xyzw, v12.xyzw
mov o5.xyzw, v13.xyzw
mov o6.xyzw, v14.xyzw
mov o7.xyzw, v17.xxxx
ret
.stat
)";

  // SV_Position as the rasterizer made it, and interpolator 15.
  static constexpr const char* kPositionPixelShader = R"(
.isgn
.element "TEXCOORD" index=15 sv=0 type=3 reg=15 mask=0xF rw=0xF
.element "SV_Position" index=0 sv=1 type=3 reg=16 mask=0xF rw=0xF
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "SV_Target" index=1 sv=0 type=3 reg=1 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_input_ps constant v15.xyzw
dcl_input_ps_siv linear noperspective v16.xyzw, position
dcl_output o0.xyzw
dcl_output o1.xyzw
mov o0.xyzw, v16.xyzw
mov o1.xyzw, v15.xyzw
ret
.stat
)";

  std::unique_ptr<d3d12::testing::D3D12Harness> harness_;
  std::vector<uint8_t> pixel_shader_, upper_pixel_shader_, position_pixel_shader_;
};

}  // namespace qel::gpu::testing
