#pragma once

// A DXBC translator for tests of the translator's frame: it plans the input
// and output registers from the modification as the shader prologue will,
// runs a test's hook where the translated instructions will go, and ends the
// code with ret. Translate() runs a shader given as microcode text, checks
// the container with vkd3d and spirv-val, checks that the disassembly
// assembles back into the same bytes, and returns the chunks read back.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/dxbc_reader.h"
#include "gpu/d3d12/dxbc/dxbc_shader.h"
#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::testing {

struct TranslatorOptions {
  DXBCTranslationOptions options;
  uint16_t vendor_id = 0x10DE;
  bool bindless = false;
  bool rov = false;
  bool source_map_forced = false;
  uint32_t resolution_scale_x = 1;
  uint32_t resolution_scale_y = 1;
};

class TestTranslator : public DXBCShaderTranslator {
 public:
  explicit TestTranslator(XenosSettings& settings, const TranslatorOptions& o = {})
      : DXBCShaderTranslator(settings, o.options, o.vendor_id, o.bindless, o.rov, true, true, o.resolution_scale_x,
                             o.resolution_scale_y, o.source_map_forced) {}

  // Runs after the register plan, where the prologue and the instructions
  // will be emitted.
  std::function<void(TestTranslator&)> on_start;
  // The whole translator: its own register plan, prologue, control flow,
  // instructions and epilogue (on_start then runs after the prologue).
  bool full = false;

  using DXBCShaderTranslator::AcquireScratchTemps;
  using DXBCShaderTranslator::BindSampler;
  using DXBCShaderTranslator::BindTexture;
  using DXBCShaderTranslator::code_writer;
  using DXBCShaderTranslator::GetModificationRegisterCount;
  using DXBCShaderTranslator::GetRegisterCount;
  using DXBCShaderTranslator::ReleaseScratchTemps;

  using DXBCShaderTranslator::cb_id_bool_loop_;
  using DXBCShaderTranslator::cb_id_descriptors_;
  using DXBCShaderTranslator::cb_id_fetch_;
  using DXBCShaderTranslator::cb_id_float_;
  using DXBCShaderTranslator::cbuffer_total_;
  using DXBCShaderTranslator::control_point_index_read_;
  using DXBCShaderTranslator::depth_only_mode_;
  using DXBCShaderTranslator::domain_location_mask_;
  using DXBCShaderTranslator::front_face_mask_;
  using DXBCShaderTranslator::pixel_position_mask_;
  using DXBCShaderTranslator::sampler_binding_list_;
  using DXBCShaderTranslator::scratch_temps_in_use_;
  using DXBCShaderTranslator::srv_id_shared_memory_;
  using DXBCShaderTranslator::srv_id_textures_2d_;
  using DXBCShaderTranslator::srv_id_textures_3d_;
  using DXBCShaderTranslator::srv_id_textures_cube_;
  using DXBCShaderTranslator::srv_total_;
  using DXBCShaderTranslator::stat_;
  using DXBCShaderTranslator::system_constant_mask_;
  using DXBCShaderTranslator::texture_binding_list_;
  using DXBCShaderTranslator::uav_id_edram_;
  using DXBCShaderTranslator::uav_id_shared_memory_;
  using DXBCShaderTranslator::uav_total_;

 protected:
  void StartTranslation() override {
    if (full) {
      DXBCShaderTranslator::StartTranslation();
      if (on_start) on_start(*this);
      return;
    }
    if (IsPixelShader()) {
      PixelShaderModification m = GetPixelModification();
      uint32_t next = uint32_t(std::popcount(uint32_t(m.interpolator_set)));
      if (next) ps_in_interpolators_ = 0;
      if (m.param_gen_point_list) ps_in_point_coordinates_ = next++;
      ps_in_position_ = next++;
      ps_in_face_sample_ = next;
    } else {
      VertexShaderModification m = GetVertexModification();
      uint32_t interpolators = uint32_t(std::popcount(uint32_t(m.interpolator_set)));
      if (interpolators) vs_out_interpolators_ = 0;
      vs_out_position_ = interpolators;
      uint32_t next = interpolators + 1;
      uint32_t distances = uint32_t(m.clip_plane_count + m.vertex_kill_cull);
      if (distances) {
        vs_out_clip_cull_ = next;
        next += (distances + 3) / 4;
      }
      if (m.point_size_out) vs_out_point_size_ = next;
    }
    if (on_start) on_start(*this);
  }
  void EmitShaderCodeEpilogue() override {
    if (full) {
      DXBCShaderTranslator::EmitShaderCodeEpilogue();
    } else {
      code_writer().EmitRet();
    }
  }
  // Without `full` the instructions leave no code.
  void ProcessLabel(uint32_t cf_index) override {
    if (full) DXBCShaderTranslator::ProcessLabel(cf_index);
  }
  void ProcessExecInstructionBegin(const ParsedExecInstruction& i) override {
    if (full) DXBCShaderTranslator::ProcessExecInstructionBegin(i);
  }
  void ProcessExecInstructionEnd(const ParsedExecInstruction& i) override {
    if (full) DXBCShaderTranslator::ProcessExecInstructionEnd(i);
  }
  void ProcessLoopStartInstruction(const ParsedLoopStartInstruction& i) override {
    if (full) DXBCShaderTranslator::ProcessLoopStartInstruction(i);
  }
  void ProcessLoopEndInstruction(const ParsedLoopEndInstruction& i) override {
    if (full) DXBCShaderTranslator::ProcessLoopEndInstruction(i);
  }
  void ProcessJumpInstruction(const ParsedJumpInstruction& i) override {
    if (full) DXBCShaderTranslator::ProcessJumpInstruction(i);
  }
  void ProcessAllocInstruction(const ParsedAllocInstruction& i, uint8_t em) override {
    if (full) DXBCShaderTranslator::ProcessAllocInstruction(i, em);
  }
  void ProcessALUInstruction(const ParsedALUInstruction& i, uint8_t em) override {
    if (full) DXBCShaderTranslator::ProcessALUInstruction(i, em);
  }
  void ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& i) override {
    if (full) DXBCShaderTranslator::ProcessVertexFetchInstruction(i);
  }
  void ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction& i) override {
    if (full) DXBCShaderTranslator::ProcessTextureFetchInstruction(i);
  }
};

struct Translated {
  std::unique_ptr<DXBCShader> shader;
  Shader::Translation* translation = nullptr;
  std::vector<uint8_t> container;
  std::string text;
  std::vector<uint32_t> fourccs;
  DXBCResourceDefinitions rdef;
  std::vector<DXBCSignatureElement> isgn, pcsg, osgn;
  DXBCStatistics stat{};
  uint64_t feature_flags = 0;

  std::string Errors() const {
    std::string out;
    for (const Shader::Error& e : translation->GetErrors()) out += (e.is_fatal ? "fatal: " : "") + e.message + "\n";
    return out;
  }
  bool HasLine(std::string_view line) const { return text.find("\n" + std::string(line) + "\n") != std::string::npos; }
  // The lines of the program that start with `prefix`, in order.
  std::vector<std::string> Lines(std::string_view prefix) const {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      if (line.starts_with(prefix)) out.push_back(line);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }
};

inline std::unique_ptr<DXBCShader> AnalysedShader(const std::string& ucode, xenos::ShaderType type) {
  auto words = gpu::testing::AssembleUcode(ucode, type);
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message) << "\n" << ucode;
  if (!words) return nullptr;
  auto shader = std::make_unique<DXBCShader>(type, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer scratch;
  shader->AnalyzeUcode(scratch);
  return shader;
}

// Translates into `shader` (analysed), checks the container and reads it
// back.
inline Translated TranslateInto(TestTranslator& translator, std::unique_ptr<DXBCShader> shader,
                                 uint64_t modification) {
  Translated out;
  out.shader = std::move(shader);
  if (!out.shader) return out;
  out.translation = out.shader->GetOrCreateTranslation(modification);
  translator.TranslateAnalyzedShader(*out.translation);
  out.container = out.translation->GetTranslatedBinary();
  EXPECT_EQ(d3d12::testing::CheckDXBCContainer(out.container), "");
  auto text = DisassembleDXBC(out.container);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message);
  if (!text) return out;
  out.text = "\n" + *text;
  auto again = AssembleDXBC(*text);
  EXPECT_TRUE(again.has_value()) << (again ? "" : again.error().message);
  if (again) {
    EXPECT_EQ(*again, out.container) << "the disassembly assembles into the same container";
  }
  auto container = ReadDXBCContainer(out.container);
  if (!container) return out;
  for (const DXBCChunk& chunk : container->chunks) {
    out.fourccs.push_back(chunk.fourcc);
    switch (chunk.fourcc) {
      case dxbc::DXBC_FOURCC_RDEF:
        out.rdef = ReadDXBCResourceDefinitions(chunk.data).value_or(DXBCResourceDefinitions{});
        break;
      case dxbc::DXBC_FOURCC_ISGN:
        out.isgn = ReadDXBCSignature(chunk.data, false).value_or(std::vector<DXBCSignatureElement>{});
        break;
      case dxbc::DXBC_FOURCC_PCSG:
        out.pcsg = ReadDXBCSignature(chunk.data, false).value_or(std::vector<DXBCSignatureElement>{});
        break;
      case dxbc::DXBC_FOURCC_OSGN:
        out.osgn = ReadDXBCSignature(chunk.data, false).value_or(std::vector<DXBCSignatureElement>{});
        break;
      case dxbc::DXBC_FOURCC_STAT:
        if (chunk.data.size() == sizeof(out.stat)) std::memcpy(&out.stat, chunk.data.data(), sizeof(out.stat));
        break;
      case dxbc::DXBC_FOURCC_SFI0:
        if (chunk.data.size() == 8) std::memcpy(&out.feature_flags, chunk.data.data(), 8);
        break;
      default:
        break;
    }
  }
  return out;
}

inline Translated Translate(TestTranslator& translator, const std::string& ucode, xenos::ShaderType type,
                            uint64_t modification) {
  return TranslateInto(translator, AnalysedShader(ucode, type), modification);
}

// Small programs: one ending exec of the lines given.
inline std::string ExecUcode(std::vector<std::string> lines) {
  return UcodeText().Cf("      exece", std::move(lines)).Cf("      cnop").Build();
}
inline std::string PixelUcode(const std::string& line) { return ExecUcode({UcodeText::Line(line)}); }
inline std::string PixelUcode() { return PixelUcode("max oC0, r0, r0"); }
inline std::string VertexUcode() { return ExecUcode({UcodeText::Line("max oPos, r0, r0")}); }

// A pixel shader of one ending exec of `lines`, translated whole for the
// rasterizer-ordered EDRAM path at resolution scale `scale`, with the test
// switch that lets the harness run it without rasterizer-ordered views.
inline Translated TranslateRasterizerOrdered(std::vector<std::string> lines, uint32_t scale) {
  XenosSettings settings;
  TranslatorOptions options;
  options.rov = true;
  options.resolution_scale_x = options.resolution_scale_y = scale;
  TestTranslator translator(settings, options);
  translator.full = true;
  translator.SetEdramRasterizerOrdered(false);
  return Translate(translator, ExecUcode(std::move(lines)), xenos::ShaderType::kPixel, 0);
}

// A vertex shader drawing one triangle over the whole target whose
// interpolator 0 is (x_scale * i + x_offset, y_scale * j + y_offset) at the
// vertex of NDC (4i - 1, 4j - 1), i and j being 0 or 1: interpolated, an
// affine function of the pixel position.
inline std::string InterpolatedCoordinatesVertexShader(float x_scale, float x_offset, float y_scale,
                                                       float y_offset) {
  return R"(
.isgn
.element "SV_VertexID" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1
.osgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "SV_Position" index=0 sv=1 type=3 reg=1 mask=0xF rw=0x0
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_input_sgv v0.x, vertex_id
dcl_output o0.xyzw
dcl_output_siv o1.xyzw, position
dcl_temps 1
and r0.x, v0.x, l(1)
ushr r0.y, v0.x, l(1)
utof r0.xy, r0.xyxx
mad o1.xy, r0.xyxx, l(4.0, 4.0, 0.0, 0.0), l(-1.0, -1.0, 0.0, 0.0)
mov o1.zw, l(0.0, 0.0, 0.5, 1.0)
mad o0.x, r0.x, l()" + std::to_string(x_scale) + "), l(" + std::to_string(x_offset) + R"()
mad o0.y, r0.y, l()" + std::to_string(y_scale) + "), l(" + std::to_string(y_offset) + R"()
mov o0.zw, l(0.0, 0.0, 0.0, 0.0)
ret
.stat
)";
}

// A vertex shader drawing one triangle over the whole target at depth 0.5
// from the vertex id alone; `flipped` mirrors it top to bottom, which winds
// it the other way round.
inline std::string FullscreenVertexShader(bool flipped = false) {
  return std::string(R"(
.isgn
.element "SV_VertexID" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1
.osgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_input_sgv v0.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_temps 1
and r0.x, v0.x, l(1)
ushr r0.y, v0.x, l(1)
utof r0.xy, r0.xyxx
mad o0.xy, r0.xyxx, l(4.0, )") +
         (flipped ? "-4.0" : "4.0") + ", 0.0, 0.0), l(-1.0, " + (flipped ? "1.0" : "-1.0") + R"(, 0.0, 0.0)
mov o0.zw, l(0.0, 0.0, 0.5, 1.0)
ret
.stat
)";
}

}  // namespace qel::gpu::testing
