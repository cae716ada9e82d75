// Translating guest shader microcode into SPIR-V against glslang compiling
// hand-written GLSL of the same work (same operations, loops and branches),
// side by side in the same run.
//
//   build/default/bench/corvale_bench_spirv_translation [--trials N] [--scale X] [--only NAME]
//       [--modules DIR] [--translate-only]
//
// Two parts:
// - the mix: three shaders of 60-180 instructions (ALU-heavy, loop-heavy and
//   branch-heavy), translated as one batch;
// - the series: one shader shape (ALU instructions six to an exec, every
//   third exec conditional on a boolean constant) at 6, 60, 180, 600 and
//   2,000 instructions, to show how the cost grows with the length.
// Every trial runs every batch, timing each side over rounds of some tens of
// milliseconds of the thread's CPU time, one after the other; the verdicts
// come from the medians of the per-trial ratios on the thread's CPU time
// (glslang's time over the translator's, and the translator's time per word
// at 600 and 2,000 instructions over that at 60), with the wall time beside.
// The words of each module are printed beside glslang's, and the time per
// emitted word of each side. Every translated module passes the SPIR-V
// validator before anything is timed.
//
// Goals: at least 5x faster than glslang on the mix and at least 3x at 600
// instructions; the time per emitted word at 600 and 2,000 instructions
// within 1.5x of that at 60. Exit status as every benchmark's
// (bench/README.md): 0 every goal met, 1 one missed, 2 usage, 3 the run failed.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
#include "gpu/vulkan/testing/spirv_validation.h"
#include "runtime/base/string_buffer.h"

namespace {

namespace bench = corvale::bench;
using qel::gpu::testing::UcodeText;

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

// One batch of shaders, each with its analysed guest shader.
struct Batch {
  std::string name;
  int instructions = 0;
  std::vector<Work> works;
  std::vector<std::vector<uint32_t>> ucode;  // each shader's microcode
  std::vector<std::unique_ptr<qel::gpu::Shader>> shaders;  // the last round's, analysed and translated
  size_t words_translated = 0, words_glslang = 0;
  int translate_rounds = 0, glslang_rounds = 0;
  std::vector<bench::Times> translate, glslang;  // per round, per trial
};

bool Prepare(Batch& batch) {
  for (const Work& w : batch.works) {
    auto words = qel::gpu::testing::AssembleUcode(w.microcode, qel::xenos::ShaderType::kPixel);
    if (!words) {
      std::fprintf(stderr, "assembly failed: %s\n", words.error().message.c_str());
      return false;
    }
    batch.ucode.push_back(std::move(*words));
    batch.shaders.emplace_back();
  }
  return true;
}

// Analyses and translates every shader of the batch once, from its
// microcode (as glslang's side parses its text every round); the words of
// the modules are summed into `words`.
bool Translate(qel::gpu::SPIRVShaderTranslator& translator, Batch& batch, size_t& words) {
  words = 0;
  for (size_t i = 0; i < batch.ucode.size(); ++i) {
    const auto& ucode = batch.ucode[i];
    auto& shader = batch.shaders[i];
    shader = std::make_unique<qel::gpu::Shader>(qel::xenos::ShaderType::kPixel, 1, ucode.data(), ucode.size(),
                                                std::endian::native);
    qel::string::StringBuffer scratch;
    shader->AnalyzeUcode(scratch);
    const uint64_t modification = translator.GetDefaultPixelShaderModification(0) | 1;
    auto* translation = shader->GetOrCreateTranslation(modification);
    if (!translator.TranslateAnalyzedShader(*translation)) {
      std::fprintf(stderr, "translation failed\n");
      return false;
    }
    words += translation->GetTranslatedBinary().size() / 4;

  }
  return true;
}

// The validator's messages for the first module of the batch it refuses;
// empty when it takes them all.
std::string ValidateModules(const Batch& batch, uint32_t spirv_version) {
  for (size_t i = 0; i < batch.shaders.size(); ++i) {
    const auto& binary = batch.shaders[i]->GetTranslations().begin()->second->GetTranslatedBinary();
    std::string messages = qel::gpu::testing::ValidateSpirv(binary, spirv_version);
    if (!messages.empty()) return fmt::format("{} shader {}: {}", batch.name, i, messages);
  }
  return {};
}

// Writes the last translated module of every shader of the batch as
// DIR/NAME_INDEX.spv.
bool WriteModules(const Batch& batch, const std::string& directory) {
  for (size_t i = 0; i < batch.shaders.size(); ++i) {
    const std::string path = fmt::format("{}/{}_{}.spv", directory, batch.name, i);
    const auto& binary = batch.shaders[i]->GetTranslations().begin()->second->GetTranslatedBinary();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file && std::fwrite(binary.data(), 1, binary.size(), file) == binary.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

bool CompileGlsl(const Batch& batch, size_t& words) {
  words = 0;
  for (const Work& w : batch.works) {
    glslang::TShader shader(EShLangFragment);
    const char* source = w.glsl.c_str();
    shader.setStrings(&source, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, EShLangFragment, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);
    if (!shader.parse(GetDefaultResources(), 450, false, EShMsgDefault)) {
      std::fprintf(stderr, "glslang: %s\n%s\n", shader.getInfoLog(), w.glsl.c_str());
      return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(EShMsgDefault)) return false;
    std::vector<unsigned int> spirv;
    glslang::GlslangToSpv(*program.getIntermediate(EShLangFragment), spirv);
    words += spirv.size();
  }
  return true;
}

// A round that must work: a failed translation or compilation ends the run.
template <class Round>
auto Checked(Round&& round) {
  return [round] {
    if (!round()) std::exit(bench::kRunFailed);
  };
}

void PrintUsage(const char* program) {
  std::fprintf(stderr,
      "usage: %s [--trials N] [--scale X] [--only NAME] [--modules DIR] [--translate-only] | --check\n"
      "\n"
      "Times the SPIR-V shader translator against glslang compiling GLSL of the same work:\n"
      "a mix of three shaders, and one shader shape at 6, 60, 180, 600 and 2000 instructions. Each round\n"
      "of the translator analyses every shader from its microcode and translates it, as each round of\n"
      "glslang parses every shader's text and compiles it.\n"
      "\n"
      "  --trials N        trials per batch (3 to 1001, default 21); verdicts use the median of per-trial ratios\n"
      "  --scale X         multiplies the length of every trial, 20 ms of CPU time a side (0.001 to 1000,\n"
      "                    default 1.0)\n"
      "  --only NAME       runs one batch: mix, 6, 60, 180, 600 or 2000 (for profiling); no verdicts\n"
      "  --modules DIR     writes every translated module to DIR/NAME_INDEX.spv (for spirv-val)\n"
      "  --translate-only  times only the translator (for profiling); no verdicts\n"
      "  --check           alone: a check run, every batch translated, validated and compiled briefly, no\n"
      "                    verdict drawn (exit 0 when the run worked)\n"
      "  --help            this text\n"
      "\n"
      "Goals: at least 5x faster than glslang on the mix and at least 3x at 600 instructions;\n"
      "time per emitted word at 600 and 2000 instructions within 1.5x of that at 60; all on the thread's\n"
      "CPU time.\n"
      "Exit status 0 when every goal is met, 1 when one is missed, 2 for this usage (--help and anything\n"
      "it cannot read), 3 when the run failed.\n",
      program);
}

// The option values: a whole number (ReadWhole) or a number (ReadNumber) from
// `least` to `most`; false for anything else, and then the usage is printed.
bool ReadWhole(const char* word, long least, long most, int& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(word, &end, 10);
  if (errno != 0 || end == word || *end != '\0' || value < least || value > most) return false;
  out = static_cast<int>(value);
  return true;
}
bool ReadNumber(const char* word, double least, double most, double& out) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(word, &end);
  if (errno != 0 || end == word || *end != '\0' || !(value >= least && value <= most)) return false;
  out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::RunInTheFixedLayout(argv);
  int trials = 21;
  double scale = 1.0;
  bool translate_only = false;
  std::string only, modules;
  // A check run: the fewest trials, one round a trial.
  if (bench::ReadCheckRun(argc, argv)) trials = 3;
  for (int i = bench::CheckRun() ? argc : 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!std::strcmp(arg, "--translate-only")) {
      translate_only = true;
    } else if (!std::strcmp(arg, "--trials") && i + 1 < argc && ReadWhole(argv[i + 1], 3, 1001, trials)) {
      ++i;
    } else if (!std::strcmp(arg, "--modules") && i + 1 < argc) {
      modules = argv[++i];
    } else if (!std::strcmp(arg, "--only") && i + 1 < argc) {
      only = argv[++i];
    } else if (!std::strcmp(arg, "--scale") && i + 1 < argc && ReadNumber(argv[i + 1], 0.001, 1000, scale)) {
      ++i;
    } else {
      // --help, -h and anything not read.
      const bool has_value = (!std::strcmp(arg, "--trials") || !std::strcmp(arg, "--scale")) && i + 1 < argc;
      if (has_value) {
        std::fprintf(stderr, "%s: can't read \"%s %s\"\n", argv[0], arg, argv[i + 1]);
      } else if (std::strcmp(arg, "--help") != 0 && std::strcmp(arg, "-h") != 0) {
        std::fprintf(stderr, "%s: can't read \"%s\"\n", argv[0], arg);
      }
      PrintUsage(argv[0]);
      return bench::kUsageExit;
    }
  }

  std::vector<Batch> batches;
  {
    Batch mix;
    mix.name = "mix";
    mix.works = {MakeWork(180, 0, false), MakeWork(60, 0, true), MakeWork(120, 2, false)};
    mix.instructions = 360;
    batches.push_back(std::move(mix));
  }
  for (int count : {6, 60, 180, 600, 2000}) {
    Batch b;
    b.name = std::to_string(count);
    b.instructions = count;
    b.works = {MakeWork(count, 3, false)};
    batches.push_back(std::move(b));
  }
  if (!only.empty()) {
    std::erase_if(batches, [&](const Batch& batch) { return batch.name != only; });
    if (batches.empty()) {
      PrintUsage(argv[0]);
      return bench::kUsageExit;
    }
  }
  for (Batch& batch : batches) {
    if (!Prepare(batch)) return bench::kRunFailed;
  }

  const qel::gpu::SPIRVShaderTranslator::Features features(true);
  qel::gpu::SPIRVShaderTranslator translator{features};
  glslang::InitializeProcess();
  for (Batch& batch : batches) {
    // One untimed round of each side first; what is timed is valid.
    if (!Translate(translator, batch, batch.words_translated)) return bench::kRunFailed;
    if (const std::string messages = ValidateModules(batch, features.spirv_version); !messages.empty()) {
      std::fprintf(stderr, "the validator refuses a translated module: %s\n", messages.c_str());
      return bench::kRunFailed;
    }
    if (!modules.empty() && !WriteModules(batch, modules)) return bench::kRunFailed;
    if (!translate_only && !CompileGlsl(batch, batch.words_glslang)) return bench::kRunFailed;
  }
  // Rounds for a trial of each side.
  for (Batch& batch : batches) {
    size_t words = 0;
    batch.translate_rounds = bench::RoundsLasting(Checked([&] { return Translate(translator, batch, words); }),
                                                  scale * bench::kTrialNanoseconds);
    if (!translate_only) {
      batch.glslang_rounds =
          bench::RoundsLasting(Checked([&] { return CompileGlsl(batch, words); }), scale * bench::kTrialNanoseconds);
    }
  }
  // Every trial runs every batch on both sides, in slices of about a
  // millisecond that take turns, so that all see the same machine load.
  for (int trial = 0; trial < trials; ++trial) {
    for (Batch& batch : batches) {
      batch.translate.emplace_back();
      if (!translate_only) batch.glslang.emplace_back();
    }
    for (int slice = 0; slice < bench::kSlices; ++slice) {
      for (Batch& batch : batches) {
        size_t words = 0;
        auto translate = Checked([&] { return Translate(translator, batch, words); });
        auto compile = Checked([&] { return CompileGlsl(batch, words); });
        const int translations = std::max(1, batch.translate_rounds / bench::kSlices);
        batch.translate.back() += bench::TimesPerRound(translate, translations) * translations;
        if (translate_only) continue;
        const int compilations = std::max(1, batch.glslang_rounds / bench::kSlices);
        batch.glslang.back() += bench::TimesPerRound(compile, compilations) * compilations;
      }
    }
    // Per round.
    for (Batch& batch : batches) {
      batch.translate.back() = batch.translate.back() / (bench::kSlices * std::max(1, batch.translate_rounds / bench::kSlices));
      if (!translate_only) {
        batch.glslang.back() = batch.glslang.back() / (bench::kSlices * std::max(1, batch.glslang_rounds / bench::kSlices));
      }
    }
  }
  glslang::FinalizeProcess();

  std::printf("%-6s %8s %8s %12s %12s %9s %9s %8s\n", "shader", "words", "glslang", "translate us", "glslang us",
              "ns/word", "gl ns/w", "ratio");
  const Batch* by_name[3] = {};  // 60, 600, 2000
  const Batch* mix = nullptr;
  for (const Batch& batch : batches) {
    const auto on_cpu = [](const std::vector<bench::Times>& times) {
      std::vector<double> values;
      for (const bench::Times& t : times) values.push_back(t.thread_cpu);
      return bench::SpreadOf(values).median;
    };
    double t = on_cpu(batch.translate);
    double per_word = t / double(batch.words_translated);
    double g = translate_only ? 0 : on_cpu(batch.glslang);
    double ratio = translate_only ? 0 : bench::Compare(batch.glslang, batch.translate, bench::Clock::kThreadCpu).ratio.median;
    std::printf("%-6s %8zu %8zu %12.1f %12.1f %9.2f %9.2f %7.2fx\n", batch.name.c_str(), batch.words_translated,
                batch.words_glslang, t / 1e3, g / 1e3, per_word,
                batch.words_glslang ? g / double(batch.words_glslang) : 0.0, ratio);
    if (batch.name == "60") by_name[0] = &batch;
    if (batch.name == "600") by_name[1] = &batch;
    if (batch.name == "2000") by_name[2] = &batch;
    if (batch.name == "mix") mix = &batch;
  }
  if (!only.empty()) return bench::kGoalsMet;
  // Time per word of a long shader over that of the 60-instruction one, per
  // trial.
  auto per_word = [](const Batch& batch) {
    std::vector<bench::Times> times;
    for (const bench::Times& t : batch.translate) times.push_back(t / double(batch.words_translated));
    return times;
  };
  auto growth = [&](const Batch& batch) {
    return bench::Compare(per_word(batch), per_word(*by_name[0]), bench::Clock::kThreadCpu);
  };
  // Every verdict is printed, also after one is missed.
  bool met = bench::Report("time per word at 600 / at 60", growth(*by_name[1]), bench::AtMost(1.5));
  met = bench::Report("time per word at 2000 / at 60", growth(*by_name[2]), bench::AtMost(1.5)) && met;
  if (!translate_only) {
    const auto speed = [](const Batch& batch) {
      return bench::Compare(batch.glslang, batch.translate, bench::Clock::kThreadCpu);
    };
    met = bench::Report("glslang / translator on the mix", speed(*mix), bench::AtLeast(5.0)) && met;
    met = bench::Report("glslang / translator at 600 instructions", speed(*by_name[1]), bench::AtLeast(3.0)) && met;
  }
  std::printf("%s\n", met ? "every goal met" : "a goal is missed");
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}
