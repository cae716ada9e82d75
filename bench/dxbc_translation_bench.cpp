// Translating analysed guest shaders into DXBC against the SPIR-V translator
// translating the same microcode, side by side in the same run.
//
//   build/default/bench/corvale_bench_dxbc_translation [trials]
//
// Two parts:
// - the corpus: vertex and pixel shaders of 30 to 600 ALU instructions
//   (ALU-heavy, with loops over aL-addressed constants, with branches on bool
//   constants and the predicate) and a vertex shader fetching four vertex
//   elements, each translated by both translators;
// - the series: one pixel shader shape (ALU pairs six to an exec, branches on
//   bool constants and the predicate) at 6, 60, 600 and 2,000 instructions,
//   to show how each translator's time per emitted word grows with the
//   length.
// Each trial times some tens of milliseconds of each side on the thread's
// CPU time, in slices that take turns; the verdicts are the medians of the
// per-trial ratios.
//
// Goals: the DXBC translation of the corpus takes at most 1.5 times the
// SPIR-V translation's time (the two translators do the same work for two
// back ends; the DXBC one writes its tokens itself, the SPIR-V one builds
// through glslang's builder); the DXBC translator's time per emitted word at
// 2,000 instructions is within 1.5 times that at 60. The exit status is 0
// when both are met.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "gpu/core/shader.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/dxbc/dxbc_shader.h"
#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "gpu/vulkan/testing/spirv_validation.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "runtime/base/string_buffer.h"

namespace {

namespace bench = corvale::bench;
using qel::gpu::DXBCShader;
using qel::gpu::DXBCShaderTranslator;
using qel::gpu::SPIRVShaderTranslator;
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

// One guest shader, analysed once for each translator, with a translation
// of each.
struct Entry {
  std::unique_ptr<DXBCShader> dxbc;
  std::unique_ptr<qel::gpu::Shader> spirv;
  qel::gpu::Shader::Translation* dxbc_translation = nullptr;
  qel::gpu::Shader::Translation* spirv_translation = nullptr;
};

bool AddEntry(std::vector<Entry>& entries, const std::string& program, ShaderType type) {
  auto words = qel::gpu::testing::AssembleUcode(program, type);
  if (!words) {
    std::fprintf(stderr, "a shader does not assemble: %s\n", words.error().message.c_str());
    return false;
  }
  qel::string::StringBuffer scratch;
  Entry entry;
  entry.dxbc = std::make_unique<DXBCShader>(type, 1, words->data(), words->size(), std::endian::native);
  entry.dxbc->AnalyzeUcode(scratch);
  entry.spirv = std::make_unique<qel::gpu::Shader>(type, 1, words->data(), words->size(), std::endian::native);
  entry.spirv->AnalyzeUcode(scratch);
  entries.push_back(std::move(entry));
  return true;
}

// Both translators, each translating every shader of a list once a round;
// the words each made in its last round.
struct Translators {
  qel::gpu::XenosSettings settings;
  DXBCShaderTranslator dxbc{settings, {}, 0x10DE, false, false, true, true, 1, 1, false};
  const SPIRVShaderTranslator::Features spirv_features{true};
  const uint32_t spirv_version = spirv_features.spirv_version;
  SPIRVShaderTranslator spirv{spirv_features};

  void Prepare(std::vector<Entry>& entries) {
    for (Entry& e : entries) {
      const bool pixel = e.dxbc->GetType() == ShaderType::kPixel;
      const auto vertex = qel::gpu::Shader::HostVertexShaderType::kVertex;
      e.dxbc_translation = e.dxbc->GetOrCreateTranslation(
          pixel ? dxbc.GetDefaultPixelShaderModification(64) : dxbc.GetDefaultVertexShaderModification(64, vertex));
      e.spirv_translation = e.spirv->GetOrCreateTranslation(
          pixel ? spirv.GetDefaultPixelShaderModification(64) : spirv.GetDefaultVertexShaderModification(64, vertex));
    }
  }
  bool Dxbc(std::vector<Entry>& entries, size_t& words) {
    words = 0;
    for (Entry& e : entries) {
      if (!dxbc.TranslateAnalyzedShader(*e.dxbc_translation)) return false;
      words += e.dxbc_translation->GetTranslatedBinary().size() / 4;
    }
    return true;
  }
  bool Spirv(std::vector<Entry>& entries, size_t& words) {
    words = 0;
    for (Entry& e : entries) {
      if (!spirv.TranslateAnalyzedShader(*e.spirv_translation)) return false;
      words += e.spirv_translation->GetTranslatedBinary().size() / 4;
    }
    return true;
  }
};

// A round that must work: a failed translation ends the run.
template <class Round>
auto Checked(Round&& round) {
  return [round] {
    if (!round()) {
      std::fprintf(stderr, "a shader does not translate\n");
      std::exit(bench::kRunFailed);
    }
  };
}

int Run(int trials) {
  Translators translators;
  std::vector<Entry> corpus;
  for (int length : {30, 120, 600}) {
    for (int shape = 0; shape < 3; ++shape) {
      for (ShaderType type : {ShaderType::kVertex, ShaderType::kPixel}) {
        if (!AddEntry(corpus, Program(length, shape, type), type)) return bench::kRunFailed;
      }
    }
  }
  if (!AddEntry(corpus, FetchProgram(), ShaderType::kVertex)) return bench::kRunFailed;
  translators.Prepare(corpus);
  size_t dxbc_words = 0, spirv_words = 0;
  if (!translators.Dxbc(corpus, dxbc_words) || !translators.Spirv(corpus, spirv_words)) {
    std::fprintf(stderr, "a corpus shader does not translate\n");
    return bench::kRunFailed;
  }
  // What both sides make is checked before it is timed: every DXBC container
  // by vkd3d-compiler and spirv-val, every SPIR-V module by the validator.
  for (size_t i = 0; i < corpus.size(); ++i) {
    const auto& container = corpus[i].dxbc_translation->GetTranslatedBinary();
    if (const std::string m = qel::gpu::d3d12::testing::CheckDXBCContainer(container); !m.empty()) {
      std::fprintf(stderr, "corpus shader %zu: the DXBC container is refused: %s\n", i, m.c_str());
      return bench::kRunFailed;
    }
    const auto& module = corpus[i].spirv_translation->GetTranslatedBinary();
    if (const std::string m = qel::gpu::testing::ValidateSpirv(module, translators.spirv_version); !m.empty()) {
      std::fprintf(stderr, "corpus shader %zu: the SPIR-V module is refused: %s\n", i, m.c_str());
      return bench::kRunFailed;
    }
  }
  auto dxbc_round = Checked([&] { return translators.Dxbc(corpus, dxbc_words); });
  auto spirv_round = Checked([&] { return translators.Spirv(corpus, spirv_words); });
  const auto corpus_ratio = bench::MedianRatio(dxbc_round, spirv_round, bench::RoundsLasting(spirv_round), trials);
  std::printf("corpus of %zu shaders: DXBC %.0f us (%zu words), SPIR-V %.0f us (%zu words) a translation\n",
              corpus.size(), corpus_ratio.a_ns / 1000.0, dxbc_words, corpus_ratio.b_ns / 1000.0, spirv_words);

  // The series, every length in every trial.
  struct Length {
    int instructions;
    std::vector<Entry> shader;
    size_t dxbc_words = 0, spirv_words = 0;
    int dxbc_rounds = 0, spirv_rounds = 0;
    std::vector<bench::Times> dxbc, spirv;  // per round, per trial
  };
  std::vector<Length> series(4);
  const int counts[] = {6, 60, 600, 2000};
  for (size_t i = 0; i < series.size(); ++i) {
    Length& l = series[i];
    l.instructions = counts[i];
    if (!AddEntry(l.shader, Program(l.instructions, 2, ShaderType::kPixel), ShaderType::kPixel)) return bench::kRunFailed;
    translators.Prepare(l.shader);
    l.dxbc_rounds = bench::RoundsLasting(Checked([&] { return translators.Dxbc(l.shader, l.dxbc_words); }));
    l.spirv_rounds = bench::RoundsLasting(Checked([&] { return translators.Spirv(l.shader, l.spirv_words); }));
  }
  // Every length on both sides in every trial, in slices of about a
  // millisecond that take turns, so that all see the same machine load.
  for (int trial = 0; trial < trials; ++trial) {
    for (Length& l : series) {
      l.dxbc.emplace_back();
      l.spirv.emplace_back();
    }
    for (int slice = 0; slice < bench::kSlices; ++slice) {
      for (Length& l : series) {
        auto dxbc = Checked([&] { return translators.Dxbc(l.shader, l.dxbc_words); });
        auto spirv = Checked([&] { return translators.Spirv(l.shader, l.spirv_words); });
        const int d = std::max(1, l.dxbc_rounds / bench::kSlices), v = std::max(1, l.spirv_rounds / bench::kSlices);
        l.dxbc.back() += bench::TimesPerRound(dxbc, d) * d;
        l.spirv.back() += bench::TimesPerRound(spirv, v) * v;
      }
    }
    // Per emitted word.
    for (Length& l : series) {
      l.dxbc.back() = l.dxbc.back() / (double(bench::kSlices * std::max(1, l.dxbc_rounds / bench::kSlices)) * l.dxbc_words);
      l.spirv.back() =
          l.spirv.back() / (double(bench::kSlices * std::max(1, l.spirv_rounds / bench::kSlices)) * l.spirv_words);
    }
  }
  std::printf("%-6s %8s %8s %12s %12s\n", "instr", "DXBC w", "SPIR-V w", "DXBC ns/w", "SPIR-V ns/w");
  for (const Length& l : series) {
    const auto median = [](const std::vector<bench::Times>& times) {
      std::vector<double> values;
      for (const bench::Times& t : times) values.push_back(t.thread_cpu);
      return bench::SpreadOf(values).median;
    };
    std::printf("%-6d %8zu %8zu %12.2f %12.2f\n", l.instructions, l.dxbc_words, l.spirv_words, median(l.dxbc),
                median(l.spirv));
  }
  // Every verdict is printed, also after one is missed.
  bool met = bench::Report("DXBC / SPIR-V translation of the corpus", corpus_ratio, bench::AtMost(1.5));
  bench::Report("DXBC time per word at 600 / at 60",
                bench::Compare(series[2].dxbc, series[1].dxbc, bench::Clock::kThreadCpu), bench::NoGoal());
  met = bench::Report("DXBC time per word at 2000 / at 60",
                      bench::Compare(series[3].dxbc, series[1].dxbc, bench::Clock::kThreadCpu), bench::AtMost(1.5)) &&
        met;
  bench::Report("SPIR-V time per word at 2000 / at 60",
                bench::Compare(series[3].spirv, series[1].spirv, bench::Clock::kThreadCpu), bench::NoGoal());
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace

int main(int argc, char** argv) {
  const char* about =
      "Times the DXBC translation of a corpus of analysed shaders against the SPIR-V translator translating\n"
      "the same microcode, and both translators on one shader shape at 6, 60, 600 and 2,000 instructions per\n"
      "emitted word, on the thread's CPU time. Goals: the DXBC translation takes at most 1.5 times the SPIR-V\n"
      "translation's time on the corpus (ratio a/b <= 1.5); its time per word at 2,000 instructions is at\n"
      "most 1.5 times that at 60.";
  return bench::MainWithTrials(argc, argv, about, 31, Run);
}
