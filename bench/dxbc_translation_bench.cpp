// Translating analysed guest shaders into DXBC against vkd3d-shader compiling
// the resulting containers into SPIR-V, side by side in the same run.
//
//   build/default/bench/corvale_bench_dxbc_translation [trials]
//
// The corpus: vertex and pixel shaders of 30 to 600 ALU instructions
// (ALU-heavy, with loops over aL-addressed constants, with branches on bool
// constants and the predicate) and vertex shaders fetching four vertex
// elements. Each trial translates the whole corpus once (side a) and compiles
// every container it made once (side b); the verdict is the median of the
// per-trial ratios a / b.
//
// Goal: translation takes at most half the time of the compilation (ratio
// <= 0.5). The exit status is 0 when the goal is met.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vkd3d_shader.h>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/dxbc/dxbc_shader.h"
#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "runtime/base/string_buffer.h"

namespace {

using qel::gpu::DXBCShader;
using qel::gpu::DXBCShaderTranslator;
using qel::gpu::testing::UcodeText;
using qel::xenos::ShaderType;

const char* kOps[] = {"add", "mul", "max", "min", "sge", "mad", "dp4", "dp3", "cndgt", "frc"};

std::string AluLine(int i, bool in_loop) {
  const char* op = kOps[i % 10];
  std::string source = in_loop && i % 3 == 0 ? fmt::format("c[{}+aL]", i % 16) : fmt::format("c{}", i % 32);
  std::string scalar = i % 4 == 0 ? "rcp" : i % 4 == 1 ? "adds" : i % 4 == 2 ? "muls" : "maxs";
  std::string scalar_operand = scalar == "rcp" ? fmt::format("r{}.x", (i + 2) % 8) : fmt::format("r{}.xy", (i + 3) % 8);
  std::string vector;
  if (std::string(op) == "mad" || std::string(op) == "cndgt") {
    vector = fmt::format("{} r{}, r{}, {}, r{}", op, i % 8, (i + 1) % 8, source, (i + 5) % 8);
  } else if (std::string(op) == "frc") {
    vector = fmt::format("frc r{}, r{}", i % 8, (i + 1) % 8);
  } else {
    vector = fmt::format("{} r{}, r{}, {}", op, i % 8, (i + 1) % 8, source);
  }
  return UcodeText::Pair(vector, fmt::format("{} r{}.x___, {}", scalar, (i + 4) % 8, scalar_operand),
                         i % 7 == 6 ? " (p0) " : "      ");
}

// `count` ALU pairs, six to an exec; `shape` 0 plain, 1 in loops, 2 with
// branches.
std::string Program(int count, int shape, ShaderType type) {
  UcodeText text;
  int cf = 0;
  std::vector<std::string> clause;
  std::vector<uint32_t> labels;
  auto flush = [&](const std::string& line) {
    if (clause.empty()) return;
    text.Cf(line, clause);
    clause.clear();
    ++cf;
  };
  bool in_loop = false;
  for (int i = 0; i < count; ++i) {
    if (shape == 1 && i % 24 == 0) {
      flush("      exec");
      if (in_loop) {
        text.Cf(fmt::format("      endloop i{}, L{}", (i / 24) % 4, labels.back()));
        ++cf;
        labels.push_back(uint32_t(cf));
      }
      text.Cf(fmt::format("      loop i{}, L{}", (i / 24 + 1) % 4, cf + 3));
      ++cf;
      labels.push_back(uint32_t(cf));
      in_loop = true;
    }
    clause.push_back(AluLine(i, in_loop));
    if (i == 2) clause.push_back(UcodeText::Line("setp_gt r7.x___, c3.x"));
    if (clause.size() >= 6) {
      flush(shape == 2 && cf % 3 == 2 ? fmt::format("      cexec b{}", cf % 64)
                                      : shape == 2 && cf % 3 == 1 ? " (p0) exec" : "      exec");
      if (shape == 1 && in_loop) {
        // One exec per loop body.
        text.Cf(fmt::format("      endloop i{}, L{}", ((i / 24) + 1) % 4, labels.back()));
        ++cf;
        labels.push_back(uint32_t(cf));
        in_loop = false;
      }
    }
  }
  flush("      exec");
  std::vector<std::string> last;
  if (type == ShaderType::kPixel) {
    last = {UcodeText::Line("max oC0, r0, r1")};
  } else {
    last = {UcodeText::Line("max oPos, r0, r1"), UcodeText::Line("max o0, r2, r3"), UcodeText::Line("max o1, r4, r5")};
  }
  text.Cf("      exece", last);
  text.Cf("      cnop");
  for (uint32_t label : labels) text.Label(label);
  return text.Build();
}

std::string FetchProgram() {
  std::vector<std::string> lines = {
      UcodeText::Line("vfetch_full r1, r0.x, vf95, DataFormat=FMT_32_32_32_FLOAT, Stride=8"),
      UcodeText::Line("vfetch_mini r2, Offset=3, DataFormat=FMT_8_8_8_8"),
      UcodeText::Line("vfetch_mini r3.xy__, Offset=4, DataFormat=FMT_16_16_FLOAT"),
      UcodeText::Line("vfetch_mini r4, Offset=5, DataFormat=FMT_2_10_10_10, Signed=true"),
      UcodeText::Line("dp4 oPos, r1, c0"),
      UcodeText::Line("max o0, r2, r3"),
  };
  return UcodeText().Cf("      exece", lines).Cf("      cnop").Build();
}

struct Entry {
  std::unique_ptr<DXBCShader> shader;
  DXBCShader::Translation* translation;
};

}  // namespace

int main(int argc, char** argv) {
  namespace bench = corvale::bench;
  const char* about =
      "Times the DXBC translation of a corpus of analysed shaders against vkd3d-shader compiling the containers\n"
      "to SPIR-V. Goal: the translation takes at most half the compilation's time (ratio a/b <= 0.5).";
  return bench::MainWithTrials(argc, argv, about, 31, [](int trials) {
    std::vector<Entry> corpus;
    qel::string::StringBuffer scratch;
    for (int length : {30, 120, 600}) {
      for (int shape = 0; shape < 3; ++shape) {
        for (ShaderType type : {ShaderType::kVertex, ShaderType::kPixel}) {
          auto words = qel::gpu::testing::AssembleUcode(Program(length, shape, type), type);
          if (!words) {
            std::fprintf(stderr, "a corpus shader does not assemble: %s\n", words.error().message.c_str());
            return bench::kRunFailed;
          }
          auto shader = std::make_unique<DXBCShader>(type, 1, words->data(), words->size(), std::endian::native);
          shader->AnalyzeUcode(scratch);
          corpus.push_back({std::move(shader), nullptr});
        }
      }
    }
    {
      auto words = qel::gpu::testing::AssembleUcode(FetchProgram(), ShaderType::kVertex);
      if (!words) return bench::kRunFailed;
      auto shader =
          std::make_unique<DXBCShader>(ShaderType::kVertex, 1, words->data(), words->size(), std::endian::native);
      shader->AnalyzeUcode(scratch);
      corpus.push_back({std::move(shader), nullptr});
    }
    for (Entry& entry : corpus) {
      entry.translation = entry.shader->GetOrCreateTranslation(entry.shader->GetType() == ShaderType::kPixel ? 0
                                                                                                            : 0xFFFF);
    }
    qel::gpu::XenosSettings settings;
    DXBCShaderTranslator translator(settings, {}, 0x10DE, false, false, true, true, 1, 1, false);

    auto translate = [&] {
      for (Entry& entry : corpus) {
        if (!translator.TranslateAnalyzedShader(*entry.translation)) return false;
      }
      return true;
    };
    if (!translate()) {
      std::fprintf(stderr, "a corpus shader does not translate\n");
      return bench::kRunFailed;
    }
    size_t words = 0;
    for (Entry& entry : corpus) words += entry.translation->GetTranslatedBinary().size() / 4;
    auto compile = [&] {
      for (Entry& entry : corpus) {
        const std::vector<uint8_t>& container = entry.translation->GetTranslatedBinary();
        vkd3d_shader_compile_info info = {};
        info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
        info.source = {container.data(), container.size()};
        info.source_type = VKD3D_SHADER_SOURCE_DXBC_TPF;
        info.target_type = VKD3D_SHADER_TARGET_SPIRV_BINARY;
        info.log_level = VKD3D_SHADER_LOG_NONE;
        vkd3d_shader_code spirv = {};
        char* messages = nullptr;
        int result = vkd3d_shader_compile(&info, &spirv, &messages);
        vkd3d_shader_free_messages(messages);
        if (result < 0) return false;
        vkd3d_shader_free_shader_code(&spirv);
      }
      return true;
    };
    if (!compile()) {
      std::fprintf(stderr, "vkd3d-shader refuses a translated container\n");
      return bench::kRunFailed;
    }
    auto result = bench::MedianOfTrials([&] { return bench::TimedRun(translate); },
                                        [&] { return bench::TimedRun(compile); }, trials);
    if (!result) return bench::kRunFailed;
    std::printf("%zu shaders, %zu container words; translation %.0f us, vkd3d-shader %.0f us a trial\n",
                corpus.size(), words, result->a_ns / 1000.0, result->b_ns / 1000.0);
    return bench::Report("translation / vkd3d-shader compilation", *result, bench::AtMost(0.5)) ? bench::kGoalsMet
                                                                                               : bench::kGoalMissed;
  });
}
