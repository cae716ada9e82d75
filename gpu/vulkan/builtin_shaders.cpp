/*
 * Supplies shader code for the Vulkan back end in two forms. The functions that return spans
 * choose among SPIR-V arrays built into the program, which stay valid for its whole run, and some
 * give an empty span for a selector they do not know. The functions that return strings give GLSL
 * with defines added, which still has to be compiled. CompileGlslToSpirv does such compiling at
 * run time through glslang and reports a failure as false with a message.
 */
#include "gpu/vulkan/builtin_shaders.h"

#include <bit>
#include <iterator>
#include <mutex>

#include <fmt/format.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "kApplyGammaGlsl.h"
#include "kApplyGammaPwlCs.h"
#include "kApplyGammaPwlLumaCs.h"
#include "kApplyGammaPwlLumaPs.h"
#include "kApplyGammaPwlPs.h"
#include "kApplyGammaTableCs.h"
#include "kApplyGammaTableLumaCs.h"
#include "kApplyGammaTableLumaPs.h"
#include "kApplyGammaTablePs.h"
#include "kFullscreenVs.h"
#include "kFxaaGlsl.h"
#include "kResolveDownscaleCs.h"
#include "kResolveCopy0Cs.h"
#include "kResolveCopy0ScaledCs.h"
#include "kResolveCopy1Cs.h"
#include "kResolveCopy1ScaledCs.h"
#include "kResolveCopy2Cs.h"
#include "kResolveCopy2ScaledCs.h"
#include "kResolveCopy3Cs.h"
#include "kResolveCopy3ScaledCs.h"
#include "kResolveCopy4Cs.h"
#include "kResolveCopy4ScaledCs.h"
#include "kResolveCopy5Cs.h"
#include "kResolveCopy5ScaledCs.h"
#include "kResolveCopy6Cs.h"
#include "kResolveCopy6ScaledCs.h"
#include "kResolveCopy7Cs.h"
#include "kResolveCopy7ScaledCs.h"
#include "kResolveCopy8Cs.h"
#include "kResolveCopy8ScaledCs.h"
#include "kEdramClear32Cs.h"
#include "kEdramClear32ScaledCs.h"
#include "kEdramClear64Cs.h"
#include "kEdramClear64ScaledCs.h"
#include "kHostDepthStore1Cs.h"
#include "kHostDepthStore2Cs.h"
#include "kHostDepthStore4Cs.h"
#include "kTransferVs.h"

namespace qel::gpu::vulkan {

namespace {

// Every #include is refused.
class RefusingIncluder final : public glslang::TShader::Includer {
 public:
  // Null tells glslang that the header was not found, so a source with an #include fails to parse.
  IncludeResult* includeSystem(const char*, const char*, size_t) override { return nullptr; }
  IncludeResult* includeLocal(const char*, const char*, size_t) override { return nullptr; }
  void releaseInclude(IncludeResult*) override {}
};

// The text with defines inserted after its #version line.
std::string WithDefines(std::string_view source, std::initializer_list<std::pair<bool, const char*>> defines) {
  // GLSL allows only comments and white space before #version, so the defines must follow that
  // line, which has to be the first. Without any newline, npos + 1 wraps to 0 and the defines go
  // before the whole text.
  const size_t line_end = source.find('\n') + 1;
  std::string text(source.substr(0, line_end));
  for (const auto& [on, name] : defines) {
    if (on) text += fmt::format("#define {}\n", name);
  }
  text += source.substr(line_end);
  return text;
}

}  // namespace

bool CompileGlslToSpirv(VkShaderStageFlags stage_mask, std::string_view source, std::vector<uint32_t>& spirv,
                        std::string& error) {
  // Cleared before any check, so spirv is empty after every failure, whatever the caller passed
  // in.
  spirv.clear();
  // Exactly one stage bit is accepted, up to compute (0x20). A mask of 0 has no bit set, and
  // vertex with fragment (0x11) has two, so both are refused.
  if (std::popcount(stage_mask) != 1 || stage_mask > VK_SHADER_STAGE_COMPUTE_BIT) {
    error = fmt::format("Unsupported Vulkan shader stage mask {}", stage_mask);
    return false;
  }
  static std::once_flag initialized;
  // glslang needs its process-wide setup before the first TShader. The flag makes it run once even
  // when several threads compile at the same time.
  std::call_once(initialized, [] { glslang::InitializeProcess(); });
  // glslang numbers these stages in the order of Vulkan's bits, so the bit's position is the
  // stage: vertex 0x01 gives 0, fragment 0x10 gives 4 and compute 0x20 gives 5.
  const auto stage = static_cast<EShLanguage>(std::countr_zero(stage_mask));
  glslang::TShader shader(stage);
  const char* text = source.data();
  const int length = int(source.size());
  // The length is passed because a string_view need not end in NUL. The shader keeps these
  // pointers, so text and length must live until parse returns.
  shader.setStringsWithLengths(&text, &length, 1);
  shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientVulkan, 450);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
  RefusingIncluder includer;
  // 450 is only the default version and is not forced, so a #version line in the source wins.
  if (!shader.parse(GetDefaultResources(), 450, ENoProfile, false, false, messages, includer)) {
    const std::string log = shader.getInfoLog();
    error = log.empty() ? "glslang shader parse failed" : "glslang shader parse failed: " + log;
    return false;
  }
  // Declared after the shader, so it is destroyed first, as glslang requires of a program that
  // holds shaders.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    const std::string log = program.getInfoLog();
    error = log.empty() ? "glslang program link failed" : "glslang program link failed: " + log;
    return false;
  }
  glslang::TIntermediate* intermediate = program.getIntermediate(stage);
  if (!intermediate) {
    error = "glslang produced no stage intermediate";
    return false;
  }
  glslang::GlslangToSpv(*intermediate, spirv);
  if (spirv.empty()) {
    error = "glslang produced empty SPIR-V";
    return false;
  }
  return true;
}

namespace builtin_shaders {

std::span<const uint32_t> FullscreenVs() { return kFullscreenVs; }

std::span<const uint32_t> ApplyGammaPs(bool pwl, bool luma) {
  // Arrays of different lengths have no common type in a conditional, so one arm is made a span
  // and the other converts to it.
  if (pwl) return luma ? std::span<const uint32_t>(kApplyGammaPwlLumaPs) : kApplyGammaPwlPs;
  return luma ? std::span<const uint32_t>(kApplyGammaTableLumaPs) : kApplyGammaTablePs;
}

std::span<const uint32_t> ApplyGammaCs(bool pwl, bool luma) {
  if (pwl) return luma ? std::span<const uint32_t>(kApplyGammaPwlLumaCs) : kApplyGammaPwlCs;
  return luma ? std::span<const uint32_t>(kApplyGammaTableLumaCs) : kApplyGammaTableCs;
}

std::span<const uint32_t> ResolveDownscaleCs() { return kResolveDownscaleCs; }

std::span<const uint32_t> ResolveCopyCs(uint32_t index, bool scaled) {
  static const std::span<const uint32_t> kCopies[][2] = {
      {kResolveCopy0Cs, kResolveCopy0ScaledCs},
      {kResolveCopy1Cs, kResolveCopy1ScaledCs},
      {kResolveCopy2Cs, kResolveCopy2ScaledCs},
      {kResolveCopy3Cs, kResolveCopy3ScaledCs},
      {kResolveCopy4Cs, kResolveCopy4ScaledCs},
      {kResolveCopy5Cs, kResolveCopy5ScaledCs},
      {kResolveCopy6Cs, kResolveCopy6ScaledCs},
      {kResolveCopy7Cs, kResolveCopy7ScaledCs},
      {kResolveCopy8Cs, kResolveCopy8ScaledCs},
  };
  // Indices 0 to 8 have shaders; 9 and above give an empty span, which callers must check for.
  if (index >= std::size(kCopies)) return {};
  // The bool is the column: false is 0, the plain shader, and true is 1, the scaled one.
  return kCopies[index][scaled];
}

std::span<const uint32_t> EdramClearCs(bool bpp64, bool scaled) {
  if (bpp64) return scaled ? std::span<const uint32_t>(kEdramClear64ScaledCs) : kEdramClear64Cs;
  return scaled ? std::span<const uint32_t>(kEdramClear32ScaledCs) : kEdramClear32Cs;
}

std::span<const uint32_t> HostDepthStoreCs(uint32_t msaa_samples) {
  // The argument is an exponent, not a count: 2 selects the shader for 4 samples, while 4 itself
  // gives an empty span.
  switch (msaa_samples) {
    case 0:
      return kHostDepthStore1Cs;
    case 1:
      return kHostDepthStore2Cs;
    case 2:
      return kHostDepthStore4Cs;
    default:
      return {};
  }
}

std::span<const uint32_t> TransferVs() { return kTransferVs; }

std::string ApplyGammaRedBlueFallbackGlsl(bool pwl, bool luma, bool compute) {
  // RB_SWAP is always defined, the others by argument: pwl and compute without luma give RB_SWAP,
  // PWL and COMPUTE, in that order.
  return WithDefines(kApplyGammaGlsl, {{true, "RB_SWAP"}, {pwl, "PWL"}, {luma, "LUMA"}, {compute, "COMPUTE"}});
}

std::string FxaaGlsl(bool extreme) { return WithDefines(kFxaaGlsl, {{extreme, "EXTREME"}}); }

}  // namespace builtin_shaders
}  // namespace qel::gpu::vulkan
