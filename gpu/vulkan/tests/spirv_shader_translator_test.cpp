#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/shader.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/core/ucode.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/spirv_validation.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;
using Type = Shader::HostVertexShaderType;

struct Translated {
  std::unique_ptr<Shader> shader;
  Shader::Translation* translation = nullptr;
  std::string text;
};

Translated Translate(SPIRVShaderTranslator& translator, const std::string& ucode_text, xenos::ShaderType type,
                     uint64_t modification) {
  Translated out;
  auto words = gpu::testing::AssembleUcode(ucode_text, type);
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message) << "\n" << ucode_text;
  if (!words) return out;
  out.shader = std::make_unique<Shader>(type, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer scratch;
  out.shader->AnalyzeUcode(scratch);
  out.translation = out.shader->GetOrCreateTranslation(modification);
  translator.TranslateAnalyzedShader(*out.translation);
  out.text = gpu::testing::DisassembleSpirv(out.translation->GetTranslatedBinary());
  return out;
}

std::string Errors(const Shader::Translation& translation) {
  std::string out;
  for (const Shader::Error& e : translation.GetErrors()) out += (e.is_fatal ? "fatal: " : "") + e.message + "\n";
  return out;
}

// Every vector opcode with its operand count, and every scalar opcode, as
// clause lines; the pairs write registers, the predicate and kill.
std::vector<std::string> EveryAluLine(bool pixel) {
  std::vector<std::string> lines;
  for (uint32_t op = 0; op < 30; ++op) {
    const auto& info = xenos::ucode::kAluVectorOpcodeInfos[op];
    if ((info.flags & xenos::ucode::kAluOpKillsPixels) && !pixel) continue;
    uint32_t count = info.src_masks[2] ? 3 : info.src_masks[1] ? 2 : 1;
    std::string operands = count == 1 ? "r1" : count == 2 ? "r1, c2" : "r1, c2, r3";
    lines.push_back(UcodeText::Line(fmt::format("{} r{}, {}", info.name, 4 + op % 8, operands)));
  }
  for (uint32_t op = 0; op < 51; ++op) {
    const auto& info = xenos::ucode::kAluScalarOpcodeInfos[op];
    if (op == 41 || ((info.flags & xenos::ucode::kAluOpKillsPixels) && !pixel)) continue;
    std::string operands = info.operand_count == 2 ? ", c3.y, r6.z" : info.operand_count == 1 ? ", r2.xy" : "";
    lines.push_back(UcodeText::Line(fmt::format("{} r{}.x___{}", info.name, 5 + op % 8, operands)));
  }
  return lines;
}

struct Program {
  const char* name;
  std::string text;
};

std::vector<Program> Programs(bool pixel) {
  std::vector<Program> programs;
  std::string out = pixel ? "oC0" : "oPos";
  {
    // Clauses hold at most 6 instructions.
    UcodeText alu;
    std::vector<std::string> lines = EveryAluLine(pixel);
    for (size_t i = 0; i < lines.size(); i += 6) {
      std::vector<std::string> clause(lines.begin() + i, lines.begin() + std::min(i + 6, lines.size()));
      alu.Cf(i + 6 >= lines.size() ? "      exece" : "      exec", clause);
    }
    programs.push_back({"alu", alu.Build()});
  }
  programs.push_back({"loops", UcodeText()
                                   .Cf("      loop i0, L5")
                                   .Label(1)
                                   .Cf("      loop i1, L4, Repeat=true")
                                   .Label(2)
                                   .Cf("      exec", {UcodeText::Line("add r1, r1, c[0+aL]"),
                                                      UcodeText::Line("setp_eq r0.x___, r5.x")})
                                   .Cf("      endloop i1, L2")
                                   .Label(4)
                                   .Cf(" (p0) endloop i0, L1")
                                   .Label(5)
                                   .Cf("      exece", {UcodeText::Line(fmt::format("max {}, r1, r1", out))})
                                   .Build()});
  programs.push_back({"conditions", UcodeText()
                                        .Cf("      cexec b0", {UcodeText::Line("add r2, r2, c0")})
                                        .Cf("      cexec b0", {UcodeText::Line("add r2, r2, c1")})
                                        .Cf("      exec", {UcodeText::Line("setp_eq r0.x___, r5.x"),
                                                          UcodeText::Line("add r3, r3, c0", " (p0) "),
                                                          UcodeText::Line("add r3, r3, c0", "(!p0) ")})
                                        .Cf(" (p0) exec", {UcodeText::Line("add r3, r3, c0", " (p0) "),
                                                           UcodeText::Line("setp_pop r0.x___, r5.x"),
                                                           UcodeText::Line("add r3, r3, c0", " (p0) ")})
                                        .Cf("(!p0) jmp L6")
                                        .Cf("      cjmp b1, L6")
                                        .Label(6)
                                        .Cf("(!p0) exece", {UcodeText::Line(fmt::format("max {}, r3, r3", out))})
                                        .Build()});
  programs.push_back(
      {"vertex fetch",
       UcodeText()
           .Cf("      exec", {UcodeText::Line("vfetch_full r1, r0.x, vf95, DataFormat=FMT_8_8_8_8, Stride=3, Signed=true"),
                              UcodeText::Line("vfetch_mini r2.xy01, Offset=1, DataFormat=FMT_16_16_16_16_FLOAT"),
                              UcodeText::Line("vfetch_full r3.zw__, r0.y, vf90, RoundIndex=true, "
                                              "DataFormat=FMT_2_10_10_10, Stride=1, ExpAdjust=-3"),
                              UcodeText::Line("vfetch_full r4, r0.x, vf1, DataFormat=FMT_32_32_32_FLOAT"),
                              UcodeText::Line("vfetch_mini r5._y1w, Offset=2, DataFormat=FMT_16_16, Signed=true")})
           .Cf("      exece", {UcodeText::Line("vfetch_mini r6, DataFormat=FMT_32, NumFormat=integer"),
                               UcodeText::Line(fmt::format("add {}, r1, r2", out))})
           .Build()});
  programs.push_back({"relative", UcodeText()
                                      .Cf("      exece", {UcodeText::Line("maxa r5, r1, r1"),
                                                          UcodeText::Line("add r[1+a0], r1, c[2+a0]"),
                                                          UcodeText::Line(fmt::format("max {}, r[0+a0], r2", out))})
                                      .Build()});
  return programs;
}

SPIRVShaderTranslator::Features FeaturesWith(bool all, uint32_t version, uint32_t range) {
  SPIRVShaderTranslator::Features f(all);
  f.spirv_version = version;
  f.max_storage_buffer_range = range;
  return f;
}

// The assembled programs, across stages, host vertex shader types,
// modification words and features, translate into valid modules.
TEST(SPIRVShaderTranslatorTest, ProgramsTranslateIntoValidModules) {
  std::vector<SPIRVShaderTranslator::Features> features{
      FeaturesWith(false, 0x00010000, 0x08000000), FeaturesWith(true, 0x00010300, 0x10000000),
      FeaturesWith(true, 0x00010400, 0xFFFFFFFF), FeaturesWith(true, 0x00010500, 0xFFFFFFFF)};
  for (const SPIRVShaderTranslator::Features& f : features) {
    SPIRVShaderTranslator translator(f);
    for (bool pixel : {false, true}) {
      std::vector<uint64_t> modifications;
      if (pixel) {
        modifications = {translator.GetDefaultPixelShaderModification(16),
                         translator.GetDefaultPixelShaderModification(16) | 0x9 | (1ull << 16) | (1ull << 40) | (2ull << 41),
                         translator.GetDefaultPixelShaderModification(16) | (1ull << 40) | (1ull << 45) | (2ull << 46)};
      } else {
        for (Type type : {Type::kVertex, Type::kLineDomainCPIndexed, Type::kTriangleDomainCPIndexed,
                          Type::kTriangleDomainPatchIndexed, Type::kQuadDomainCPIndexed, Type::kQuadDomainPatchIndexed,
                          Type::kPointListAsTriangleStrip, Type::kRectangleListAsTriangleStrip}) {
          uint64_t m = translator.GetDefaultVertexShaderModification(16, type);
          modifications.push_back(m);
          // Interpolators, point size, 7 clip planes (clamped), cull, kill.
          modifications.push_back(m | 0x22 | (1ull << 16) | (7ull << 25) | (1ull << 28) | (1ull << 29) | (3ull << 30));
          // Clip distances (not cull), point clip plane mode 2.
          modifications.push_back(m | 0x1 | (3ull << 25) | (2ull << 30));
        }
      }
      for (const Program& program : Programs(pixel)) {
        for (uint64_t m : modifications) {
          Translated t = Translate(translator, program.text, pixel ? xenos::ShaderType::kPixel : xenos::ShaderType::kVertex, m);
          ASSERT_NE(t.translation, nullptr);
          SCOPED_TRACE(fmt::format("{} {} modification {:016X} version {:08X}", pixel ? "pixel" : "vertex",
                                   program.name, m, f.spirv_version));
          EXPECT_TRUE(t.translation->IsValid()) << Errors(*t.translation);
          std::string errors = gpu::testing::ValidateSpirv(t.translation->GetTranslatedBinary(), f.spirv_version);
          EXPECT_EQ(errors, "") << t.text;
        }
      }
    }
  }
}

TEST(SPIRVShaderTranslatorTest, DepthOnlyPixelShaderIsValid) {
  for (uint32_t mode : {0u, 1u, 2u, 3u}) {
    SPIRVShaderTranslator translator(FeaturesWith(true, 0x00010500, 0xFFFFFFFF));
    std::vector<uint8_t> module = translator.TranslateDepthOnlyPixelShader(mode);
    ASSERT_FALSE(module.empty());
    std::string text = gpu::testing::DisassembleSpirv(module);
    EXPECT_EQ(gpu::testing::ValidateSpirv(module, 0x00010500), "") << text;
    EXPECT_EQ(text.find("xe_shared_memory"), std::string::npos);
    EXPECT_NE(text.find("xe_uniform_system_constants"), std::string::npos);
    EXPECT_EQ(text.find("gl_FragDepth") != std::string::npos, mode >= 2) << mode;
  }
}

TEST(SPIRVShaderTranslatorTest, ModificationWords) {
  SPIRVShaderTranslator translator(SPIRVShaderTranslator::Features(true));
  EXPECT_EQ(translator.GetDefaultVertexShaderModification(300, Type::kRectangleListAsTriangleStrip),
            0x0000000A00580000ull);
  EXPECT_EQ(translator.GetDefaultPixelShaderModification(300), uint64_t(44) << 32);
}

// Structure: bindings, offsets, the entry point interface by version, the
// guest memory bindings by storage buffer range, and the loop weights.
TEST(SPIRVShaderTranslatorTest, ModuleStructure) {
  std::string program = Programs(false)[1].text;
  struct Case {
    uint32_t version, range;
    const char* shared_memory_type;
    bool buffers_on_entry_point;
  };
  for (const Case& c : {Case{0x00010300, 0x08000000, "_arr_XeSharedMemory_uint_4", false},
                        Case{0x00010400, 0x10000000, "_arr_XeSharedMemory_uint_2", true},
                        Case{0x00010500, 0x20000000, "_ptr_StorageBuffer_XeSharedMemory", true}}) {
    SPIRVShaderTranslator translator(FeaturesWith(true, c.version, c.range));
    Translated t = Translate(translator, program, xenos::ShaderType::kVertex, 0);
    SCOPED_TRACE(t.text);
    std::string entry = t.text.substr(t.text.find("OpEntryPoint"));
    entry = entry.substr(0, entry.find('\n'));
    EXPECT_EQ(entry.find("%xe_uniform_system_constants") != std::string::npos, c.buffers_on_entry_point) << entry;
    EXPECT_NE(entry.find("%gl_VertexIndex"), std::string::npos);
    EXPECT_NE(t.text.find("OpMemberDecorate %XeSystemConstants 7 Offset 28"), std::string::npos);
    EXPECT_NE(t.text.find("OpMemberDecorate %XeSystemConstants 8 Offset 496"), std::string::npos);
    EXPECT_NE(t.text.find("OpDecorate %xe_uniform_bool_loop_constants Binding 3"), std::string::npos);
    EXPECT_NE(t.text.find("OpMemberDecorate %XeBoolLoopConstants 1 Offset 32"), std::string::npos);
    EXPECT_NE(t.text.find(c.shared_memory_type), std::string::npos);
    // Loop start: skip 1, enter 2; loop end: back 2, exit 1.
    EXPECT_NE(t.text.find(" 1 2\n"), std::string::npos);
    EXPECT_NE(t.text.find(" 2 1\n"), std::string::npos);
    EXPECT_NE(t.text.find("OpLoopMerge"), std::string::npos);
    EXPECT_NE(t.text.find("OpSwitch"), std::string::npos);
  }
}

// The main loop: without labels no program counter and no switch; with
// labels but no jump the next program counter is a copy of -1; the loop is
// bounded; 7 clip planes are clamped to 6; the guest memory index is masked to
// the guest's 27 bits of words.
TEST(SPIRVShaderTranslatorTest, MainLoopAndLimits) {
  SPIRVShaderTranslator translator(FeaturesWith(true, 0x00010500, 0xFFFFFFFF));
  Translated plain = Translate(translator, Programs(false)[0].text, xenos::ShaderType::kVertex,
                               translator.GetDefaultVertexShaderModification(0, Type::kVertex) | (7ull << 25));
  EXPECT_EQ(plain.text.find("OpSwitch"), std::string::npos);
  EXPECT_EQ(plain.text.find("OpPhi %int"), std::string::npos);
  EXPECT_NE(plain.text.find("OpLoopMerge"), std::string::npos);
  EXPECT_NE(plain.text.find("%uint_16777216"), std::string::npos);
  EXPECT_NE(plain.text.find("%_arr_float_uint_6 = OpTypeArray"), std::string::npos) << plain.text;
  EXPECT_EQ(plain.text.find("%_arr_float_uint_7"), std::string::npos);

  // A call target is a label; calls produce no jump.
  UcodeText labels;
  labels.Cf("      call L2").Cf("      exece", {UcodeText::Line("add oPos, r1, c1")});
  labels.Label(2).Cf("      exec", {UcodeText::Line("add r1, r1, c0")}).Cf("      ret");
  Translated labelled = Translate(translator, labels.Build(), xenos::ShaderType::kVertex, 0);
  EXPECT_NE(labelled.text.find("OpCopyObject %int %int_n1"), std::string::npos) << labelled.text;
  EXPECT_NE(labelled.text.find("OpSwitch"), std::string::npos);
  EXPECT_EQ(gpu::testing::ValidateSpirv(labelled.translation->GetTranslatedBinary(), 0x00010500), "");

  // The host vertex index load (32-bit indices without full 32-bit draws).
  SPIRVShaderTranslator narrow(FeaturesWith(false, 0x00010000, 0xFFFFFFFF));
  Translated loads = Translate(narrow, Programs(false)[0].text, xenos::ShaderType::kVertex, 0);
  EXPECT_NE(loads.text.find("%int_134217727"), std::string::npos) << loads.text;
}

// Calls and returns are reported without failing the translation; a fetch is
// reported as fatal until fetches are translated.
TEST(SPIRVShaderTranslatorTest, UntranslatedInstructionsAreReported) {
  SPIRVShaderTranslator translator(SPIRVShaderTranslator::Features(true));
  UcodeText calls;
  calls.Cf("      call L2").Cf("      exece", {UcodeText::Line("add r2, r2, c0")});
  calls.Label(2).Cf("      exec", {UcodeText::Line("add r1, r1, c0")}).Cf("      ret");
  Translated t = Translate(translator, calls.Build(), xenos::ShaderType::kVertex, 0);
  ASSERT_NE(t.translation, nullptr);
  EXPECT_TRUE(t.translation->IsValid());
  std::string errors = Errors(*t.translation);
  EXPECT_NE(errors.find("control-flow index 0"), std::string::npos) << errors;
  EXPECT_NE(errors.find("return at control-flow index 3"), std::string::npos) << errors;
  EXPECT_EQ(gpu::testing::ValidateSpirv(t.translation->GetTranslatedBinary(), 0x00010500), "") << t.text;
}

}  // namespace
}  // namespace qel::gpu
