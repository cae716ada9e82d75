/*
 * Translates small guest shader programs with SPIRVShaderTranslator and checks the resulting
 * SPIR-V modules, both with a validator and by searching their disassembly for expected names,
 * constants and decorations. The programs are written as assembly text, mostly from one shared
 * list built per shader stage. A common helper assembles the text, analyzes the shader, translates
 * it and disassembles the module, in that order, and the tests then inspect the text, the binary
 * or the reported errors. No state is kept between tests: each builds its own translators, and
 * several reuse one translator for many modules.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/shader.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/core/ucode.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/vulkan_system_constants.h"
#include "gpu/vulkan/vulkan_shader.h"
#include "gpu/vulkan/testing/spirv_validation.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;
using Type = Shader::HostVertexShaderType;

// Result of one translation. The translation pointer was obtained from the shader held beside it,
// so keep the whole struct alive while using it. It stays null, and text empty, when the program
// did not assemble.
struct Translated {
  std::unique_ptr<Shader> shader;
  Shader::Translation* translation = nullptr;
  std::string text;
};

// Assembling can fail without ending the test: the failure is recorded with EXPECT and an empty
// result comes back, so a caller that tests many programs checks the translation pointer before
// using it. The result of TranslateAnalyzedShader is not looked at here; callers ask the
// translation itself through IsValid and GetErrors.
Translated Translate(SPIRVShaderTranslator& translator, const std::string& ucode_text, xenos::ShaderType type,
                     uint64_t modification) {
  Translated out;
  auto words = gpu::testing::AssembleUcode(ucode_text, type);
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message) << "\n" << ucode_text;
  if (!words) return out;
  out.shader = std::make_unique<Shader>(type, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer scratch;
  // Analysis has to run before the translation is filled in, because TranslateAnalyzedShader works
  // on a shader that has already been analyzed.
  out.shader->AnalyzeUcode(scratch);
  out.translation = out.shader->GetOrCreateTranslation(modification);
  translator.TranslateAnalyzedShader(*out.translation);
  out.text = gpu::testing::DisassembleSpirv(out.translation->GetTranslatedBinary());
  return out;
}

// Joins the reported errors, one per line, for failure messages and for searches. The parentheses
// around the conditional matter: without them the message would be appended to the empty branch
// alone, and a fatal error would print as just "fatal: ".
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
    // Opcodes that kill pixels have meaning only in a pixel shader, so the vertex list is shorter
    // than the pixel one.
    if ((info.flags & xenos::ucode::kAluOpKillsPixels) && !pixel) continue;
    // The table gives source masks rather than a count for vector opcodes, so the highest source
    // with a non-zero mask decides. An opcode with masks for the first two sources gives 2 and the
    // operands "r1, c2"; the result is never below 1.
    uint32_t count = info.src_masks[2] ? 3 : info.src_masks[1] ? 2 : 1;
    std::string operands = count == 1 ? "r1" : count == 2 ? "r1, c2" : "r1, c2, r3";
    // Destinations cycle through r4 to r11, so opcode 9 writes r5. The vector lines thus never
    // overwrite r1 and r3, which they read.
    lines.push_back(UcodeText::Line(fmt::format("{} r{}, {}", info.name, 4 + op % 8, operands)));
  }
  for (uint32_t op = 0; op < 51; ++op) {
    const auto& info = xenos::ucode::kAluScalarOpcodeInfos[op];
    if (op == 41 || ((info.flags & xenos::ucode::kAluOpKillsPixels) && !pixel)) continue;
    // The separating comma is part of the operand text, so an opcode without operands ends cleanly
    // after its destination. Two operands mix a constant component with a register component,
    // while one operand passes two components of r2.
    std::string operands = info.operand_count == 2 ? ", c3.y, r6.z" : info.operand_count == 1 ? ", r2.xy" : "";
    // Scalar results go to the x component of r5 to r12; opcode 10, for example, writes r7.x.
    lines.push_back(UcodeText::Line(fmt::format("{} r{}.x___{}", info.name, 5 + op % 8, operands)));
  }
  return lines;
}

// One named piece of assembly text. The name only labels failures, and as a plain pointer it must
// refer to storage that outlives the struct, as the string literals used here do.
struct Program {
  const char* name;
  std::string text;
};

// The order of this list is part of its contract, since tests pick entries by position: 0 is
// "alu", 1 "loops", 3 "vertex fetch" and 4 "texture fetch". Add new programs at the end, or update
// those indexes.
std::vector<Program> Programs(bool pixel) {
  std::vector<Program> programs;
  // The final export differs by stage, a color for pixel shaders and the position for vertex
  // shaders, so the shared programs format this name into their last instruction.
  std::string out = pixel ? "oC0" : "oPos";
  {
    // Clauses hold at most 6 instructions.
    UcodeText alu;
    std::vector<std::string> lines = EveryAluLine(pixel);
    // The last chunk becomes the exece that ends the program. With 14 lines the chunks start at 0,
    // 6 and 12, and only the one at 12 satisfies i + 6 >= 14; with exactly 12 lines it is the one
    // at 6.
    for (size_t i = 0; i < lines.size(); i += 6) {
      std::vector<std::string> clause(lines.begin() + i, lines.begin() + std::min(i + 6, lines.size()));
      alu.Cf(i + 6 >= lines.size() ? "      exece" : "      exec", clause);
    }
    programs.push_back({"alu", alu.Build()});
  }
  // Two nested loops. Label numbers equal control-flow indexes: the loops are 0 and 1, the body 2,
  // the two endloops 3 and 4, and the exece 5. An inner loop that is skipped therefore lands on
  // the outer endloop, and that endloop is predicated on what setp_eq in the body computed.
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
  // Covers conditions on boolean constants and on the predicate, at clause and at instruction
  // level. Two neighboring clauses share b0, and setp_pop changes the predicate between two
  // instructions that both test it. Both jumps go to L6, the exece at control-flow index 6, which
  // is itself predicated.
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
  // Mixes full fetches with mini fetches, which name no fetch constant of their own, and varies
  // format, sign, offset, stride and result swizzles with constant or skipped components. The
  // first instruction of the exece is a mini fetch, so it stands in a different clause from the
  // full fetch before it.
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
  {
    // Every texture fetch form: dimensions, LOD sources, offsets, filters
    // from the instruction and the fetch constant, the queries and setters.
    std::vector<std::string> lines = {
        UcodeText::Line("setTexLOD r1.x"),
        UcodeText::Line("setGradientH r1.xyz"),
        UcodeText::Line("setGradientV r2.zyx"),
        UcodeText::Line("tfetch1D r3, r1.x, tf0, OffsetX=1.5"),
        UcodeText::Line("tfetch2D r4.xy1_, r1.xy, tf1, MagFilter=linear, MinFilter=point, MipFilter=basemap, "
                        "AnisoFilter=max16to1"),
        UcodeText::Line("tfetch3D r5, r1.xyz, tf2, UnnormalizedTextureCoords=true, OffsetX=-1, OffsetY=0.5, OffsetZ=2"),
        UcodeText::Line("tfetch3D r6, r1.xyz, tf3, VolMagFilter=linear, VolMinFilter=point, UseRegisterLOD=true"),
        UcodeText::Line("tfetch3D r7, r1.zyx, tf4, UseComputedLOD=false, LODBias=-0.5"),
        UcodeText::Line("tfetchCube r8, r1.xyz, tf5, OffsetZ=1"),
        UcodeText::Line("tfetch2D r9, r2.xy, tf6, UseRegisterGradients=true"),
        UcodeText::Line("tfetch3D r10, r2.xyz, tf7, UseRegisterGradients=true, UnnormalizedTextureCoords=true"),
        UcodeText::Line("getWeights2D r11, r1.xy, tf1, MipFilter=linear"),
        UcodeText::Line("getWeights3D r12, r1.xyz, tf2, UnnormalizedTextureCoords=true"),
        UcodeText::Line("getWeightsCube r13, r1.xyz, tf5"),
        UcodeText::Line("getBCF2D r14, r1.xy, tf1"),
    };
    // The computed LOD queries depend on implicit derivatives, which exist only in pixel shaders,
    // so the vertex variant leaves them out.
    if (pixel) {
      lines.push_back(UcodeText::Line("getCompTexLOD2D r15.x___, r1.xy, tf1"));
      lines.push_back(UcodeText::Line("getCompTexLOD3D r15._x__, r1.xyz, tf2"));
      lines.push_back(UcodeText::Line("getCompTexLODCube r15.__x_, r1.xyz, tf5"));
    }
    // Unlike the LOD queries, this one stays in the vertex variant too, where the translator
    // answers with a non-fatal error that the validity test expects.
    lines.push_back(UcodeText::Line("getGradients r16, r1.xy, tf0"));
    UcodeText fetches;
    // Unlike in the ALU program, no chunk here is the last clause: a separate exece follows, which
    // exports a sum of two fetch results.
    for (size_t i = 0; i < lines.size(); i += 6) {
      std::vector<std::string> clause(lines.begin() + i, lines.begin() + std::min(i + 6, lines.size()));
      fetches.Cf("      exec", clause);
    }
    fetches.Cf("      exece", {UcodeText::Line(fmt::format("add {}, r3, r8", out))});
    programs.push_back({"texture fetch", fetches.Build()});
  }
  {
    // Memory export: address set-ups, data registers, flushes at allocs, a
    // kill (pixel shaders) and the end.
    std::vector<std::string> first = {UcodeText::Line("mad eA, r0, c0, c12"), UcodeText::Line("max eM0, r1, r1"),
                                      UcodeText::Line("max eM4.x_zw, r2, r2")};
    // The kill runs after the first export's address and data registers are written but before the
    // second alloc, so it falls while that export is still pending.
    if (pixel) first.push_back(UcodeText::Line("kill_gt r6, r1, c3"));
    // The second export sets eA again after its own alloc and fills eM1 and eM2 without eM0,
    // whereas the first one leaves a gap between eM0 and eM4 and skips a component of eM4.
    programs.push_back(
        {"memory export",
         UcodeText()
             .Cf("      alloc export = 1")
             .Cf("      exec", first)
             .Cf("      alloc export = 1")
             .Cf("      exec", {UcodeText::Line("mad eA, r0, c0, c13"), UcodeText::Line("max eM1, r2, r2"),
                                UcodeText::Line("max eM2, r3, r3")})
             .Cf("      exece", {UcodeText::Line(fmt::format("max {}, r1, r1", out))})
             .Build()});
  }
  // The program ends inside a conditional exec, before its last control-flow
  // word: the end leaves the condition (for rectangle lists, to the block that
  // completes the guest vertex).
  programs.push_back({"end inside a condition",
                      UcodeText()
                          .Cf("      cexece b0", {UcodeText::Line(fmt::format("max {}, r1, r1", out))})
                          .Cf("      cnop")
                          .Build()});
  // Instructions after the end are translated into blocks that the module
  // leaves out; nothing may name their results.
  programs.push_back({"code after the end",
                      UcodeText()
                          .Cf("      exece", {UcodeText::Line(fmt::format("max {}, r1, r1", out))})
                          .Cf("      exec", {UcodeText::Line("mul r2, r1, c0"), UcodeText::Line("add r3, r2, c1")})
                          .Cf("      exece", {UcodeText::Line(fmt::format("add {}, r3, r2", out))})
                          .Build()});
  // maxa has to come first, as the two instructions after it index with a0. Between them they use
  // it for a register destination, a float constant and a register source.
  programs.push_back({"relative", UcodeText()
                                      .Cf("      exece", {UcodeText::Line("maxa r5, r1, r1"),
                                                          UcodeText::Line("add r[1+a0], r1, c[2+a0]"),
                                                          UcodeText::Line(fmt::format("max {}, r[0+a0], r2", out))})
                                      .Build()});
  return programs;
}

// The flag sets up the whole feature struct first; the version and the range are assigned
// afterwards so that they replace whatever the constructor chose. The range is in bytes, so
// 0x08000000 means 128 MiB.
SPIRVShaderTranslator::Features FeaturesWith(bool all, uint32_t version, uint32_t range) {
  SPIRVShaderTranslator::Features f(all);
  f.spirv_version = version;
  f.max_storage_buffer_range = range;
  return f;
}

// The assembled programs, across stages, host vertex shader types,
// modification words and features, translate into valid modules.
TEST(SPIRVShaderTranslatorTest, ProgramsTranslateIntoValidModules) {
  // Each row pairs a SPIR-V version with a storage buffer range. The first is the minimal device,
  // with the optional features off, version 1.0 and 128 MiB; the others turn the features on for
  // versions 1.3, 1.4 and 1.5.
  std::vector<SPIRVShaderTranslator::Features> features{
      FeaturesWith(false, 0x00010000, 0x08000000), FeaturesWith(true, 0x00010300, 0x10000000),
      FeaturesWith(true, 0x00010400, 0xFFFFFFFF), FeaturesWith(true, 0x00010500, 0xFFFFFFFF)};
  for (size_t fi = 0; fi < features.size(); ++fi) {
    const SPIRVShaderTranslator::Features& f = features[fi];
    // Resolution scaling and 2x attachments that are not native on some.
    SPIRVShaderTranslator translator(f, fi != 1, true, false, fi == 2 ? 3 : 1, fi == 1 ? 2 : 1);
    // Both stages go through the same translator, so for each feature set it also carries its
    // internal state from module to module.
    for (bool pixel : {false, true}) {
      std::vector<uint64_t> modifications;
      if (pixel) {
        // All three words start from the same default and differ in the bits added to it; 2ull <<
        // 41, for instance, sets bit 42. The ull suffix is needed because shifting a plain int
        // that far is undefined.
        modifications = {translator.GetDefaultPixelShaderModification(16),
                         translator.GetDefaultPixelShaderModification(16) | 0x9 | (1ull << 16) | (1ull << 40) | (2ull << 41),
                         translator.GetDefaultPixelShaderModification(16) | (1ull << 40) | (1ull << 45) | (2ull << 46)};
      } else {
        // Nine host types with three words each make 27 modifications. With nine vertex programs
        // that is 243 modules per feature set, against 27 for pixel shaders, which is worth
        // remembering before adding another dimension.
        for (Type type : {Type::kVertex, Type::kLineDomainCPIndexed, Type::kTriangleDomainCPIndexed,
                          Type::kTriangleDomainPatchIndexed, Type::kQuadDomainCPIndexed, Type::kQuadDomainPatchIndexed,
                          Type::kPointListAsTriangleStrip, Type::kRectangleListAsTriangleStrip,
                          Type::kMemExportCompute}) {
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
          // Fatal on purpose, because the checks below dereference the pointer, which is null when
          // the program did not assemble.
          ASSERT_NE(t.translation, nullptr);
          SCOPED_TRACE(fmt::format("{} {} modification {:016X} version {:08X}", pixel ? "pixel" : "vertex",
                                   program.name, m, f.spirv_version));
          // getBCF, and getGradients outside pixel shaders, say they give zeros.
          EXPECT_TRUE(t.translation->IsValid()) << Errors(*t.translation);
          // A valid translation may still carry errors, so each is checked on its own: it must be
          // one of the two known messages and must not be fatal. The getBCF text has to match
          // exactly, the getGradients text only by its beginning, and only for vertex shaders.
          for (const Shader::Error& e : t.translation->GetErrors()) {
            bool expected = e.message == "getBCF is unimplemented" ||
                            (!pixel && e.message.starts_with("getGradients is only available in pixel shaders"));
            EXPECT_TRUE(expected && !e.is_fatal) << e.message;
          }
          // Validation targets the same version that the translator was told to emit. An empty
          // string means that the module passed; otherwise the disassembly is printed beside the
          // errors.
          std::string errors = gpu::testing::ValidateSpirv(t.translation->GetTranslatedBinary(), f.spirv_version);
          EXPECT_EQ(errors, "") << t.text;
        }
      }
    }
  }
}

// A translator reuses the instructions of its earlier modules: every module
// is the same byte for byte as from a fresh translator, whatever was
// translated before it (smaller or larger modules, other stages).
TEST(SPIRVShaderTranslatorTest, ModulesDoNotDependOnEarlierTranslations) {
  SPIRVShaderTranslator::Features features = FeaturesWith(true, 0x00010500, 0xFFFFFFFF);
  // The vertex and pixel programs are flattened into one list, so each entry has to remember its
  // stage.
  struct Job {
    std::string text;
    xenos::ShaderType type;
  };
  std::vector<Job> jobs;
  for (bool pixel : {false, true}) {
    for (const Program& program : Programs(pixel)) {
      jobs.push_back({program.text, pixel ? xenos::ShaderType::kPixel : xenos::ShaderType::kVertex});
    }
  }
  // Reference binaries, at the same index as their jobs. The temporary returned by Translate lives
  // until the end of the full expression, so the bytes are copied in here before its shader is
  // destroyed.
  std::vector<std::vector<uint8_t>> fresh;
  for (const Job& job : jobs) {
    // Constructed inside the loop, so no reference module can be influenced by another job.
    SPIRVShaderTranslator translator(features);
    fresh.push_back(Translate(translator, job.text, job.type, 0).translation->GetTranslatedBinary());
    ASSERT_FALSE(fresh.back().empty());
  }
  // Constructed outside both loops, so its state runs on through the two passes.
  SPIRVShaderTranslator reused(features);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < jobs.size(); ++k) {
      // The second pass goes backwards: with 18 jobs, k = 0 picks job 17. Nearly every job thus
      // follows a different predecessor than in the first pass, and the last job is translated
      // twice in a row.
      size_t i = pass ? jobs.size() - 1 - k : k;
      EXPECT_EQ(Translate(reused, jobs[i].text, jobs[i].type, 0).translation->GetTranslatedBinary(), fresh[i])
          << "pass " << pass << ", job " << i;
    }
  }
}

// Unlike the other modules, this one is made without any guest program, from a mode number alone.
// It must still declare the system constants but has no use for guest memory.
TEST(SPIRVShaderTranslatorTest, DepthOnlyPixelShaderIsValid) {
  for (uint32_t mode : {0u, 1u, 2u, 3u}) {
    SPIRVShaderTranslator translator(FeaturesWith(true, 0x00010500, 0xFFFFFFFF));
    std::vector<uint8_t> module = translator.TranslateDepthOnlyPixelShader(mode);
    ASSERT_FALSE(module.empty());
    std::string text = gpu::testing::DisassembleSpirv(module);
    EXPECT_EQ(gpu::testing::ValidateSpirv(module, 0x00010500), "") << text;
    EXPECT_EQ(text.find("xe_shared_memory"), std::string::npos);
    EXPECT_NE(text.find("xe_uniform_system_constants"), std::string::npos);
    // Compares two booleans, so it checks both directions: modes 0 and 1 must not mention
    // gl_FragDepth, and modes 2 and 3 must.
    EXPECT_EQ(text.find("gl_FragDepth") != std::string::npos, mode >= 2) << mode;
  }
}

// Pins the exact bits of the default words. The argument 300 does not fit in eight bits and shows
// up as 300 - 256 = 44 in both: as 44 << 17 = 0x00580000 in the vertex word, and from bit 32 up in
// the pixel word. An oversized count therefore wraps instead of spilling into neighboring bits.
TEST(SPIRVShaderTranslatorTest, ModificationWords) {
  SPIRVShaderTranslator translator(SPIRVShaderTranslator::Features(true));
  EXPECT_EQ(translator.GetDefaultVertexShaderModification(300, Type::kRectangleListAsTriangleStrip),
            0x0000000A00580000ull);
  EXPECT_EQ(translator.GetDefaultPixelShaderModification(300), uint64_t(44) << 32);
}

// Structure: bindings, offsets, the entry point interface by version, the
// guest memory bindings by storage buffer range (only in shaders that read
// guest memory), and the loop weights.
TEST(SPIRVShaderTranslatorTest, ModuleStructure) {
  // The "loops" program has labels and loops but no fetches, which the switch, branch weight and
  // guest memory checks below rely on.
  std::string program = Programs(false)[1].text;
  struct Case {
    uint32_t version, range;
    const char* shared_memory_type;
    bool buffers_on_entry_point;
  };
  // The ranges split 512 MiB of guest memory: 128 MiB needs an array of 4 bindings, 256 MiB an
  // array of 2, and 512 MiB fits a single buffer without an array. The version decides the other
  // column, because from SPIR-V 1.4 on the entry point interface lists buffers as well, not just
  // inputs and outputs.
  for (const Case& c : {Case{0x00010300, 0x08000000, "_arr_XeSharedMemory_uint_4", false},
                        Case{0x00010400, 0x10000000, "_arr_XeSharedMemory_uint_2", true},
                        Case{0x00010500, 0x20000000, "_ptr_StorageBuffer_XeSharedMemory", true}}) {
    SPIRVShaderTranslator translator(FeaturesWith(true, c.version, c.range));
    Translated t = Translate(translator, program, xenos::ShaderType::kVertex, 0);
    SCOPED_TRACE(t.text);
    // Narrowed to the one OpEntryPoint line, since the same variable names occur in decorations
    // and declarations further down and would satisfy the search for any version. If there is no
    // entry point, substr throws.
    std::string entry = t.text.substr(t.text.find("OpEntryPoint"));
    entry = entry.substr(0, entry.find('\n'));
    EXPECT_EQ(entry.find("%xe_uniform_system_constants") != std::string::npos, c.buffers_on_entry_point) << entry;
    EXPECT_NE(entry.find("%gl_VertexIndex"), std::string::npos);
    // Literal offsets that hold even if the C++ struct changes: member 7 sits after seven
    // four-byte slots, 7 * 4 = 28, while member 8 is at 496.
    EXPECT_NE(t.text.find("OpMemberDecorate %XeSystemConstants 7 Offset 28"), std::string::npos);
    EXPECT_NE(t.text.find("OpMemberDecorate %XeSystemConstants 8 Offset 496"), std::string::npos);
    EXPECT_NE(t.text.find("OpDecorate %xe_uniform_bool_loop_constants Binding 3"), std::string::npos);
    EXPECT_NE(t.text.find("OpMemberDecorate %XeBoolLoopConstants 1 Offset 32"), std::string::npos);
    // Guest memory only where the shader reads it (vertex fetch).
    EXPECT_EQ(t.text.find("xe_shared_memory"), std::string::npos);
    // The "vertex fetch" program goes through the same translator, as the loop program cannot show
    // how guest memory is declared.
    Translated fetch = Translate(translator, Programs(false)[3].text, xenos::ShaderType::kVertex, 0);
    EXPECT_NE(fetch.text.find(c.shared_memory_type), std::string::npos) << fetch.text;
    // Loop start: skip 1, enter 2; loop end: back 2, exit 1.
    EXPECT_NE(t.text.find(" 1 2\n"), std::string::npos);
    // Branch weights are the last operands of a conditional branch, so the newline in the pattern
    // ties the pair to the end of a line.
    EXPECT_NE(t.text.find(" 2 1\n"), std::string::npos);
    EXPECT_NE(t.text.find("OpLoopMerge"), std::string::npos);
    EXPECT_NE(t.text.find("OpSwitch"), std::string::npos);
  }
}

// The command processor writes each member of the system constants where the
// translated block declares it. A block holds the members up to the last one
// its shader reads: texture fetches read the last member.
TEST(SPIRVShaderTranslatorTest, SystemConstantOffsetsMatchTheCommandProcessorsBlock) {
  using vulkan::SystemConstants;
  // Maps the member names that appear in the module to where the C++ struct stores them. A member
  // added to the block needs an entry here under exactly the same name, or the count check below
  // fails.
  const std::map<std::string, size_t> written = {
      {"flags", offsetof(SystemConstants, flags)},
      {"vertex_index_load_address", offsetof(SystemConstants, vertex_index_load_address)},
      {"vertex_index_endian", offsetof(SystemConstants, vertex_index_endian)},
      {"line_loop_closing_index", offsetof(SystemConstants, line_loop_closing_index)},
      {"vertex_base_index", offsetof(SystemConstants, vertex_base_index)},
      {"vertex_index_reset", offsetof(SystemConstants, vertex_index_reset)},
      {"compute_memexport_vertex_count", offsetof(SystemConstants, compute_memexport_vertex_count)},
      {"user_clip_planes", offsetof(SystemConstants, user_clip_planes)},
      {"vertex_index_min", offsetof(SystemConstants, vertex_index_min)},
      {"vertex_index_max", offsetof(SystemConstants, vertex_index_max)},
      {"ndc_scale", offsetof(SystemConstants, ndc_scale)},
      {"point_vertex_diameter_min", offsetof(SystemConstants, point_vertex_diameter_min)},
      {"ndc_offset", offsetof(SystemConstants, ndc_offset)},
      {"point_vertex_diameter_max", offsetof(SystemConstants, point_vertex_diameter_max)},
      {"point_constant_diameter", offsetof(SystemConstants, point_constant_diameter)},
      {"point_screen_diameter_to_ndc_radius", offsetof(SystemConstants, point_screen_diameter_to_ndc_radius)},
      {"textures_resolution_scaled", offsetof(SystemConstants, textures_resolution_scaled)},
      {"texture_swizzled_signs", offsetof(SystemConstants, texture_swizzled_signs)},
      {"texture_swizzles", offsetof(SystemConstants, texture_swizzles)},
      {"alpha_test_reference", offsetof(SystemConstants, alpha_test_reference)},
      {"alpha_to_mask", offsetof(SystemConstants, alpha_to_mask)},
      {"edram_32bpp_tile_pitch_dwords_scaled", offsetof(SystemConstants, edram_32bpp_tile_pitch_dwords_scaled)},
      {"edram_depth_base_dwords_scaled", offsetof(SystemConstants, edram_depth_base_dwords_scaled)},
      {"color_exp_bias", offsetof(SystemConstants, color_exp_bias)},
      {"edram_poly_offset_front_scale", offsetof(SystemConstants, edram_poly_offset_front_scale)},
      {"edram_poly_offset_back_scale", offsetof(SystemConstants, edram_poly_offset_back_scale)},
      {"edram_poly_offset_front_offset", offsetof(SystemConstants, edram_poly_offset_front_offset)},
      {"edram_poly_offset_back_offset", offsetof(SystemConstants, edram_poly_offset_back_offset)},
      {"edram_stencil_front", offsetof(SystemConstants, edram_stencil_front)},
      {"edram_stencil_back", offsetof(SystemConstants, edram_stencil_back)},
      {"edram_rt_base_dwords_scaled", offsetof(SystemConstants, edram_rt_base_dwords_scaled)},
      {"edram_rt_format_flags", offsetof(SystemConstants, edram_rt_format_flags)},
      {"edram_rt_blend_factors_ops", offsetof(SystemConstants, edram_rt_blend_factors_ops)},
      {"edram_rt_keep_mask", offsetof(SystemConstants, edram_rt_keep_mask)},
      {"edram_rt_clamp", offsetof(SystemConstants, edram_rt_clamp)},
      {"edram_blend_constant", offsetof(SystemConstants, edram_blend_constant)},
      {"texture_integer_scale_bits", offsetof(SystemConstants, texture_integer_scale_bits)},
  };
  SPIRVShaderTranslator translator(FeaturesWith(true, 0x00010500, 0x20000000));
  Translated loops = Translate(translator, Programs(false)[1].text, xenos::ShaderType::kVertex, 0);
  EXPECT_NE(loops.text.find("\"ndc_offset\""), std::string::npos) << loops.text;
  // The quotes make the search match a complete member name. The loop program fetches no textures,
  // so its block has to stop before this member.
  EXPECT_EQ(loops.text.find("\"texture_swizzled_signs\""), std::string::npos) << loops.text;
  // The "texture fetch" program makes the block complete, so all of its members can be compared.
  Translated t = Translate(translator, Programs(true)[4].text, xenos::ShaderType::kPixel, 0);
  // Member index -> name and offset, from the module's text.
  std::map<int, std::string> names;
  std::map<int, size_t> offsets;
  std::istringstream lines(t.text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string op, type;
    int member;
    // Extraction stops at the first mismatch, so lines whose third word is not an integer are
    // dropped along with those about other types. "OpMemberDecorate %XeSystemConstants 7 Offset
    // 28" passes with member 7, leaving "Offset" and 28 to be read.
    if (!(words >> op >> type >> member) || type != "%XeSystemConstants") continue;
    std::string rest;
    words >> rest;
    // Strips the quotes: the seven characters of "flags" with its quotes become five, starting at
    // index 1.
    if (op == "OpMemberName") names[member] = rest.substr(1, rest.size() - 2);
    if (op == "OpMemberDecorate" && rest == "Offset") words >> offsets[member];
  }
  // Together with the lookup of each name below, this catches a member present on one side only.
  ASSERT_EQ(names.size(), written.size()) << t.text;
  for (const auto& [member, name] : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(written.contains(name));
    // Needed before the subscript, which would insert a zero for a member without an offset
    // decoration and could then pass for one that really lies at 0.
    ASSERT_TRUE(offsets.contains(member));
    EXPECT_EQ(offsets[member], written.at(name));
  }
}

// The main loop: without labels no program counter, no switch and no bound
// (nothing comes back); with labels but no jump the next program counter is a
// copy of -1 and the loop is bounded; 7 clip planes are clamped to 6; the
// guest memory index is masked to the guest's 27 bits of words.
TEST(SPIRVShaderTranslatorTest, MainLoopAndLimits) {
  // The first module comes from the "alu" program, which has no labels, and the second from a
  // small program with one. The same constants and instructions must be absent from one and
  // present in the other.
  SPIRVShaderTranslator translator(FeaturesWith(true, 0x00010500, 0xFFFFFFFF));
  Translated plain = Translate(translator, Programs(false)[0].text, xenos::ShaderType::kVertex,
                               translator.GetDefaultVertexShaderModification(0, Type::kVertex) | (7ull << 25));
  EXPECT_EQ(plain.text.find("OpSwitch"), std::string::npos);
  EXPECT_EQ(plain.text.find("OpPhi %int"), std::string::npos);
  EXPECT_NE(plain.text.find("OpLoopMerge"), std::string::npos);
  // 16777216, or 2^24, is the constant that bounds the loop, so it has to be missing where nothing
  // can come back to the loop's start.
  EXPECT_EQ(plain.text.find("%uint_16777216"), std::string::npos);
  EXPECT_NE(plain.text.find("%_arr_float_uint_6 = OpTypeArray"), std::string::npos) << plain.text;
  EXPECT_EQ(plain.text.find("%_arr_float_uint_7"), std::string::npos);

  // A call target is a label; calls produce no jump.
  UcodeText labels;
  // The call is at index 0, the exece at 1, and label 2 marks the exec before the return. Nothing
  // jumps there, but the label alone is enough to bring in the program counter and its switch.
  labels.Cf("      call L2").Cf("      exece", {UcodeText::Line("add oPos, r1, c1")});
  labels.Label(2).Cf("      exec", {UcodeText::Line("add r1, r1, c0")}).Cf("      ret");
  Translated labelled = Translate(translator, labels.Build(), xenos::ShaderType::kVertex, 0);
  EXPECT_NE(labelled.text.find("OpCopyObject %int %int_n1"), std::string::npos) << labelled.text;
  EXPECT_NE(labelled.text.find("OpSwitch"), std::string::npos);
  EXPECT_NE(labelled.text.find("%uint_16777216"), std::string::npos);
  EXPECT_EQ(gpu::testing::ValidateSpirv(labelled.translation->GetTranslatedBinary(), 0x00010500), "");

  // The host vertex index load (32-bit indices without full 32-bit draws).
  SPIRVShaderTranslator narrow(FeaturesWith(false, 0x00010000, 0xFFFFFFFF));
  // The ALU program has no vertex fetches, so the mask 134217727, which is 2^27 - 1, can only come
  // from loading the host vertex index out of guest memory.
  Translated loads = Translate(narrow, Programs(false)[0].text, xenos::ShaderType::kVertex, 0);
  EXPECT_NE(loads.text.find("%int_134217727"), std::string::npos) << loads.text;
}

// Calls and returns are reported without failing the translation.
TEST(SPIRVShaderTranslatorTest, UntranslatedInstructionsAreReported) {
  SPIRVShaderTranslator translator(SPIRVShaderTranslator::Features(true));
  UcodeText calls;
  // The indexes in the expected messages follow from this order: call 0, exece 1, exec 2, ret 3.
  calls.Cf("      call L2").Cf("      exece", {UcodeText::Line("add r2, r2, c0")});
  calls.Label(2).Cf("      exec", {UcodeText::Line("add r1, r1, c0")}).Cf("      ret");
  Translated t = Translate(translator, calls.Build(), xenos::ShaderType::kVertex, 0);
  ASSERT_NE(t.translation, nullptr);
  // Errors alone do not make a translation invalid; only then does it make sense to validate the
  // binary at the end.
  EXPECT_TRUE(t.translation->IsValid());
  std::string errors = Errors(*t.translation);
  EXPECT_NE(errors.find("control-flow index 0"), std::string::npos) << errors;
  EXPECT_NE(errors.find("return at control-flow index 3"), std::string::npos) << errors;
  EXPECT_EQ(gpu::testing::ValidateSpirv(t.translation->GetTranslatedBinary(), 0x00010500), "") << t.text;
}

// Texture and sampler bindings: shared records, names, sets, binding numbers
// (images first, then samplers), the entry point by version, and the packed
// layouts of the shader.
TEST(SPIRVShaderTranslatorTest, TextureAndSamplerBindings) {
  std::string program =
      UcodeText()
          .Cf("      exec", {UcodeText::Line("tfetch1D r1, r0.x, tf5, MagFilter=linear, MinFilter=linear, "
                                             "AnisoFilter=max16to1"),
                            UcodeText::Line("tfetch2D r2, r0.xy, tf5, MagFilter=linear, MinFilter=linear, "
                                            "AnisoFilter=keep"),
                            UcodeText::Line("tfetch3D r3, r0.xyz, tf3, MagFilter=point, MinFilter=point, "
                                            "MipFilter=point")})
          .Cf("      exece", {UcodeText::Line("add oC0, r1, r2")})
          .Build();
  // One version on each side of 1.4, where the entry point interface starts to list textures and
  // samplers too.
  for (uint32_t version : {0x00010300u, 0x00010500u}) {
    SPIRVShaderTranslator translator(FeaturesWith(true, version, 0xFFFFFFFF));
    auto words = gpu::testing::AssembleUcode(program, xenos::ShaderType::kPixel);
    ASSERT_TRUE(words.has_value());
    // Built by hand instead of through Translate because the layout accessors used below are
    // called on a SPIRVShader, while the helper creates a plain Shader.
    SPIRVShader shader(xenos::ShaderType::kPixel, 1, words->data(), words->size(), std::endian::native);
    string::StringBuffer scratch;
    shader.AnalyzeUcode(scratch);
    Shader::Translation* translation = shader.GetOrCreateTranslation(translator.GetDefaultPixelShaderModification(0));
    // The layouts are read after this call succeeds, as translation is what fills them in.
    ASSERT_TRUE(translator.TranslateAnalyzedShader(*translation));
    std::string text = gpu::testing::DisassembleSpirv(translation->GetTranslatedBinary());
    SCOPED_TRACE(text);
    EXPECT_EQ(gpu::testing::ValidateSpirv(translation->GetTranslatedBinary(), version), "");
    // 1D and 2D share the 2D array views; a 3D-or-stacked fetch adds four.
    const char* images[] = {"xe_texture5_2d_u", "xe_texture5_2d_s", "xe_texture3_2d_u", "xe_texture3_2d_s",
                            "xe_texture3_3d_u", "xe_texture3_3d_s"};
    // The position in the array is the expected binding number. The newline in the pattern keeps
    // "Binding 1" from matching a longer number such as 10.
    for (int i = 0; i < 6; ++i) {
      EXPECT_NE(text.find(fmt::format("OpDecorate %{} Binding {}\n", images[i], i)), std::string::npos) << images[i];
      EXPECT_NE(text.find(fmt::format("OpDecorate %{} DescriptorSet 3\n", images[i])), std::string::npos);
    }
    // The mip filter from the fetch constant; the encoded anisotropy 6 shares
    // the 16:1 record; 7 (the default) takes it from the fetch constant.
    const char* samplers[] = {"xe_sampler5_llf_a16", "xe_sampler3_ppp"};
    // Samplers continue the numbering after the six images, so they take bindings 6 and 7. The two
    // fetches from tf5 must end up with one sampler between them.
    for (int i = 0; i < 2; ++i) {
      EXPECT_NE(text.find(fmt::format("OpDecorate %{} Binding {}\n", samplers[i], 6 + i)), std::string::npos)
          << samplers[i];
    }
    std::string entry = text.substr(text.find("OpEntryPoint"));
    entry = entry.substr(0, entry.find('\n'));
    EXPECT_EQ(entry.find("%xe_sampler5_llf_a16") != std::string::npos, version >= 0x00010400) << entry;
    // Same order as the image names above. The fetch constant is in the low bits, the dimension
    // starts at bit 5 and bit 7 marks the signed view, so xe_texture3_3d_s packs to 3 + 64 + 128 =
    // 195.
    std::vector<uint32_t> textures{5 | (1 << 5), 5 | (1 << 5) | (1 << 7), 3 | (1 << 5), 3 | (1 << 5) | (1 << 7),
                                   3 | (2 << 5), 3 | (2 << 5) | (1 << 7)};
    EXPECT_EQ(shader.texture_binding_layout(), textures);
    // One bit per fetch constant, however many views it has: constants 3 and 5 give 8 + 32 = 40.
    EXPECT_EQ(shader.texture_binding_layout_fetch_mask(), (1u << 5) | (1u << 3));
    // The two linear filters are the ones at bits 5 and 7, the mip filter starts at bit 9 and the
    // anisotropy at bit 11. The first value is 5 + 32 + 128 + 1536 + 10240 = 11941. Point filters
    // are zero, so the second keeps only its fetch constant and the 7 for anisotropy.
    std::vector<uint32_t> samplers_packed{5 | (1 << 5) | (1 << 7) | (3 << 9) | (5 << 11), 3 | (7 << 11)};
    EXPECT_EQ(shader.sampler_binding_layout(), samplers_packed);
  }
}

// Every access to guest memory, loads and the stores of memory export, uses
// a word index masked to the guest's 27 bits of words (one binding) or an
// element masked to its binding's range (several bindings): a guest address
// register cannot reach outside the guest memory buffer.
TEST(SPIRVShaderTranslatorTest, GuestMemoryStoresStayInsideTheBuffer) {
  std::string program = UcodeText()
                            .Cf("      alloc export = 1")
                            .Cf("      exec", {UcodeText::Line("mad eA, r0, c0, c12"), UcodeText::Line("max eM0, r1, r1"),
                                              UcodeText::Line("max eM3, r2, r2")})
                            .Cf("      exece", {UcodeText::Line("max r1, r1, r1")})
                            .Build();
  struct Case {
    uint32_t range;
    const char* mask;
  };
  // A range in bytes holds a quarter as many words: 0x10000000 bytes are 2^26 words, hence the
  // mask 67108863, and 0x08000000 bytes give 2^25 - 1 = 33554431. The unlimited range uses one
  // binding and masks to all 2^27 words.
  for (const Case& c : {Case{0xFFFFFFFF, "%int_134217727"}, Case{0x10000000, "%int_67108863"},
                        Case{0x08000000, "%int_33554431"}}) {
    SPIRVShaderTranslator translator(FeaturesWith(true, 0x00010500, c.range));
    Translated t = Translate(translator, program, xenos::ShaderType::kVertex,
                             translator.GetDefaultVertexShaderModification(0, Type::kMemExportCompute));
    ASSERT_TRUE(t.translation->IsValid()) << Errors(*t.translation);
    EXPECT_EQ(gpu::testing::ValidateSpirv(t.translation->GetTranslatedBinary(), 0x00010500), "");
    // Every access chain into guest memory, and the index it takes.
    size_t chains = 0, stores = 0;
    // Walks the disassembly from one access chain to the next; the extracted line starts at the
    // opcode, without the result id in front of it.
    for (size_t at = t.text.find("OpAccessChain"); at != std::string::npos; at = t.text.find("OpAccessChain", at + 1)) {
      std::string line = t.text.substr(at, t.text.find('\n', at) - at);
      if (line.find("%xe_shared_memory") == std::string::npos) continue;
      ++chains;
      // The last operand of the chain selects the word. It must be defined directly by an
      // OpBitwiseAnd, so an index that is a constant, or one changed after masking, fails the
      // lookup below.
      std::string index = line.substr(line.rfind(' ') + 1);
      std::string definition = index + " = OpBitwiseAnd %int ";
      size_t def = t.text.find(definition);
      ASSERT_NE(def, std::string::npos) << line;
      std::string def_line = t.text.substr(def, t.text.find('\n', def) - def);
      EXPECT_NE(def_line.find(c.mask), std::string::npos) << def_line;
      // Goes back to the start of the line to get the chain's own result id, the pointer that a
      // store would name.
      std::string pointer = t.text.substr(t.text.rfind('\n', at) + 1);
      pointer = pointer.substr(0, pointer.find(' '));
      // The space after the id keeps %12 from matching %123. OpAtomicAnd counts as a store because
      // it also writes to guest memory.
      if (t.text.find("OpStore " + pointer + " ") != std::string::npos ||
          t.text.find("OpAtomicAnd %uint " + pointer + " ") != std::string::npos) {
        ++stores;
      }
    }
    // Guards against an empty pass: if no chain were found, the loop above would have checked
    // nothing. At least one chain must also be used in some other way than by these two store
    // forms.
    EXPECT_GT(stores, 0u);
    EXPECT_GT(chains, stores);
  }
}

}  // namespace
}  // namespace qel::gpu
