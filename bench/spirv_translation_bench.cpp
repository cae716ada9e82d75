// Translating guest shader microcode into SPIR-V against glslang compiling
// GLSL of the same work (see kAbout).
//   build/default/bench/corvale_bench_spirv_translation [rounds] [mode] [trials]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "gpu/core/shader.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "runtime/base/string_buffer.h"

namespace {

using qel::gpu::testing::UcodeText;

constexpr char kAbout[] =
    "Translating guest shader microcode into SPIR-V against glslang compiling hand-written GLSL of the same\n"
    "work (same operations, loops and branches): three shaders of 20-200 instructions, ALU-heavy,\n"
    "loop-heavy and branch-heavy, each translated (compiled) `rounds` times a trial. Mode translate-only\n"
    "skips glslang (for profiling the translator). Goal: translation at least 10 times faster.";

struct Work {
  std::string microcode;
  std::string glsl;
};

const char* kOps[] = {"add", "mul", "max", "min", "sge", "mad", "dp4", "dp3"};

std::string GlslOp(const char* op, int d, int a, int b) {
  std::string ra = fmt::format("r[{}]", a), cb = fmt::format("c[{}]", b), rd = fmt::format("r[{}]", d);
  std::string s = op;
  if (s == "add") return fmt::format("{} = {} + {};", rd, ra, cb);
  if (s == "mul") return fmt::format("{} = {} * {};", rd, ra, cb);
  if (s == "max") return fmt::format("{} = max({}, {});", rd, ra, cb);
  if (s == "min") return fmt::format("{} = min({}, {});", rd, ra, cb);
  if (s == "sge") return fmt::format("{} = vec4(greaterThanEqual({}, {}));", rd, ra, cb);
  if (s == "mad") return fmt::format("{} = {} * {} + r[{}];", rd, ra, cb, (a + 1) % 8);
  if (s == "dp4") return fmt::format("{} = vec4(dot({}, {}));", rd, ra, cb);
  return fmt::format("{} = vec4(dot({}.xyz, {}.xyz));", rd, ra, cb);
}

std::string MicroOp(const char* op, int d, int a, int b) {
  if (std::string(op) == "mad") return fmt::format("mad r{}, r{}, c{}, r{}", d, a, b, (a + 1) % 8);
  return fmt::format("{} r{}, r{}, c{}", op, d, a, b);
}

const char* kGlslHead =
    "#version 450\nlayout(set = 1, binding = 2) uniform C { vec4 c[32]; };\n"
    "layout(set = 1, binding = 3) uniform B { uvec4 b[2]; uvec4 l[8]; };\n"
    "layout(location = 0) in vec4 i0;\nlayout(location = 0) out vec4 o0;\nvoid main() {\n"
    "vec4 r[8]; for (int k = 0; k < 8; ++k) r[k] = i0; bool p = false;\n";

// `count` ALU instructions, 6 per exec; every `branch_every` execs a
// conditional exec on a bool constant; a loop around everything when asked.
Work MakeWork(int count, int branch_every, bool loop) {
  Work w;
  UcodeText text;
  std::string body;
  uint32_t cf = 0;
  if (loop) {
    text.Cf("      loop i0, L" + std::to_string(2 + (count + 5) / 6));
    text.Label(1);
    ++cf;
  }
  for (int i = 0, exec = 0; i < count; i += 6, ++exec) {
    std::vector<std::string> lines;
    bool conditional = branch_every && exec % branch_every == branch_every - 1;
    if (conditional) body += fmt::format("if ((b[0].x & {}u) != 0u) {{\n", 1u << (exec % 32));
    for (int k = i; k < std::min(count, i + 6); ++k) {
      const char* op = kOps[k % 8];
      lines.push_back(UcodeText::Line(MicroOp(op, k % 8, (k + 3) % 8, k % 32)));
      body += GlslOp(op, k % 8, (k + 3) % 8, k % 32) + "\n";
    }
    if (conditional) body += "}\n";
    text.Cf(conditional ? fmt::format("      cexec b{}", exec % 32) : "      exec", lines);
    ++cf;
  }
  if (loop) {
    text.Cf("      endloop i0, L1");
    text.Label(cf + 1);
    body = "for (uint n = 0u; n < (l[0].x & 255u); ++n) {\n" + body + "}\n";
  }
  text.Cf("      exece", {UcodeText::Line("add oC0, r0, r1")});
  body += "o0 = r[0] + r[1];\n}\n";
  w.microcode = text.Build();
  w.glsl = std::string(kGlslHead) + body;
  return w;
}


}  // namespace

int main(int argc, char** argv) {
  corvale::bench::Argument arguments[] = {
      corvale::bench::Number("rounds", "translations (and compilations) of each shader in a trial", 200, 1, 100000),
      corvale::bench::Text("mode", "both sides, or the translator alone (for profiling)", "both",
                           {"both", "translate-only"}),
      corvale::bench::Trials(9)};
  if (!corvale::bench::ReadArguments(argc, argv, kAbout, arguments)) return corvale::bench::kUsageExit;
  const int rounds = static_cast<int>(arguments[0].number);
  const bool translate_only = arguments[1].text == "translate-only";
  const int trials = static_cast<int>(arguments[2].number);
  std::vector<Work> works = {MakeWork(180, 0, false), MakeWork(60, 0, true), MakeWork(120, 2, false)};
  std::vector<std::unique_ptr<qel::gpu::Shader>> shaders;
  for (const Work& w : works) {
    auto words = qel::gpu::testing::AssembleUcode(w.microcode, qel::xenos::ShaderType::kPixel);
    if (!words) {
      std::fprintf(stderr, "assembly failed: %s\n", words.error().message.c_str());
      return corvale::bench::kRunFailed;
    }
    auto shader = std::make_unique<qel::gpu::Shader>(qel::xenos::ShaderType::kPixel, 1, words->data(), words->size(),
                                                     std::endian::native);
    qel::string::StringBuffer scratch;
    shader->AnalyzeUcode(scratch);
    shaders.push_back(std::move(shader));
  }
  qel::gpu::SPIRVShaderTranslator translator{qel::gpu::SPIRVShaderTranslator::Features(true)};
  glslang::InitializeProcess();

  size_t words_translated = 0, words_glslang = 0;
  // A digest of every translated module of the first round, so that a faster
  // translator can be checked to emit the same modules.
  uint64_t digest = 0xCBF29CE484222325ull;
  bool digested = false;
  const auto translate = [&]() -> double {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
      for (auto& shader : shaders) {
        uint64_t modification = translator.GetDefaultPixelShaderModification(0) | 1;
        shader->DestroyTranslation(modification);
        auto* translation = shader->GetOrCreateTranslation(modification);
        if (!translator.TranslateAnalyzedShader(*translation)) {
          std::fprintf(stderr, "translation failed\n");
          return -1;
        }
        const auto& binary = translation->GetTranslatedBinary();
        words_translated = binary.size() / 4;
        if (!digested) {
          for (uint8_t byte : binary) digest = (digest ^ byte) * 0x100000001B3ull;
        }
      }
      digested = true;
    }
    return corvale::bench::NanosecondsSince(start);
  };
  const auto compile = [&]() -> double {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
      for (const Work& w : works) {
        glslang::TShader shader(EShLangFragment);
        const char* source = w.glsl.c_str();
        shader.setStrings(&source, 1);
        shader.setEnvInput(glslang::EShSourceGlsl, EShLangFragment, glslang::EShClientVulkan, 100);
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);
        if (!shader.parse(GetDefaultResources(), 450, false, EShMsgDefault)) {
          std::fprintf(stderr, "glslang: %s\n%s\n", shader.getInfoLog(), w.glsl.c_str());
          return -1;
        }
        glslang::TProgram program;
        program.addShader(&shader);
        if (!program.link(EShMsgDefault)) return -1;
        std::vector<unsigned int> spirv;
        glslang::GlslangToSpv(*program.getIntermediate(EShLangFragment), spirv);
        words_glslang = spirv.size();
      }
    }
    return corvale::bench::NanosecondsSince(start);
  };
  // Translation alone, for profiling: no comparison.
  std::optional<corvale::bench::RatioResult> r;
  if (translate_only) {
    for (int trial = 0; trial < trials; ++trial) {
      if (translate() < 0) return corvale::bench::kRunFailed;
    }
  } else {
    r = corvale::bench::MedianOfTrials(compile, translate, trials);
  }
  glslang::FinalizeProcess();
  std::printf("module digest: %016llx (last module %zu words)\n", static_cast<unsigned long long>(digest),
              words_translated);
  if (translate_only) return corvale::bench::kGoalsMet;
  if (!r) return corvale::bench::kRunFailed;
  std::printf("translator: %d rounds of %zu shaders in %.3f s\n", rounds, shaders.size(), r->b_ns * 1e-9);
  std::printf("glslang:    %d rounds of %zu shaders in %.3f s (last module %zu words)\n", rounds, works.size(),
              r->a_ns * 1e-9, words_glslang);
  return corvale::bench::Report("glslang's time / the translator's", *r, corvale::bench::AtLeast(10.0))
             ? corvale::bench::kGoalsMet
             : corvale::bench::kGoalMissed;
}
