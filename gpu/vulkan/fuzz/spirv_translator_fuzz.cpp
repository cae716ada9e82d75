// Fuzzes the SPIR-V shader translator: random vertex shader microcode under
// every host vertex shader type and any vertex shader modification, with four
// device feature sets (the oldest SPIR-V and the newest, 2x MSAA emulated or
// native, resolution scaling). Every translation is
// either a module that the in-process validator accepts, or refused with at
// least one error that says why.
//
// Input: byte 0 the host vertex shader type (by position in the list below),
// byte 1 the feature set, bytes 2-9 the modification's other bits (little
// endian; the tessellation mode is taken modulo 3), then the microcode words.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/core/shader.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/spirv_validation.h"
#include "runtime/base/log.h"
#include "runtime/base/string_buffer.h"

namespace {

using qel::gpu::Shader;
using qel::gpu::SPIRVShaderTranslator;
using Type = Shader::HostVertexShaderType;

constexpr std::array<Type, 10> kTypes = {
    Type::kVertex,           Type::kLineDomainCPIndexed,      Type::kLineDomainPatchIndexed,
    Type::kTriangleDomainCPIndexed, Type::kTriangleDomainPatchIndexed, Type::kQuadDomainCPIndexed,
    Type::kQuadDomainPatchIndexed,  Type::kPointListAsTriangleStrip,   Type::kRectangleListAsTriangleStrip,
    Type::kMemExportCompute};
constexpr size_t kMaxWords = 3 * 4096;

SPIRVShaderTranslator::Features FeatureSet(uint32_t index) {
  SPIRVShaderTranslator::Features f(index != 0);
  static constexpr uint32_t kVersions[] = {0x00010000, 0x00010300, 0x00010400, 0x00010500};
  static constexpr uint32_t kRanges[] = {0x08000000, 0x10000000, 0xFFFFFFFF, 0xFFFFFFFF};
  f.spirv_version = kVersions[index];
  f.max_storage_buffer_range = kRanges[index];
  return f;
}

}  // namespace

// The translation errors of random microcode would fill the output: no log.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const qel::log::LogCategory* c = qel::log::LogCategory::First(); c != nullptr; c = c->Next()) {
    const_cast<qel::log::LogCategory*>(c)->SetLevel(qel::log::kOff);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::array<std::unique_ptr<SPIRVShaderTranslator>, 4> translators;
  if (size < 10) return 0;
  const Type type = kTypes[data[0] % kTypes.size()];
  const uint32_t feature_set = data[1] % 4;
  uint64_t bits = 0;
  std::memcpy(&bits, data + 2, 8);
  bits = std::endian::native == std::endian::little ? bits : std::byteswap(bits);
  SPIRVShaderTranslator::VertexShaderModification m;
  m.value = bits;
  m.host_vertex_shader_type = uint32_t(type);
  m.tessellation_mode = m.tessellation_mode % 3;

  std::vector<uint32_t> words(std::min((size - 10) / 4, kMaxWords));
  if (!words.empty()) std::memcpy(words.data(), data + 10, words.size() * 4);

  std::unique_ptr<SPIRVShaderTranslator>& translator = translators[feature_set];
  if (!translator) {
    const uint32_t i = feature_set;
    translator = std::make_unique<SPIRVShaderTranslator>(FeatureSet(i), i != 1, true, false, i == 2 ? 3 : 1,
                                                         i == 1 ? 2 : 1);
  }
  Shader shader(qel::xenos::ShaderType::kVertex, 1, words.data(), words.size(), std::endian::native);
  qel::string::StringBuffer scratch;
  shader.AnalyzeUcode(scratch);
  Shader::Translation* translation = shader.GetOrCreateTranslation(m.value);
  translator->TranslateAnalyzedShader(*translation);
  if (!translation->IsValid()) {
    bool said_why = false;
    for (const Shader::Error& error : translation->GetErrors()) said_why = said_why || !error.message.empty();
    if (!said_why) __builtin_trap();
    return 0;
  }
  const std::string errors =
      qel::gpu::testing::ValidateSpirv(translation->GetTranslatedBinary(), FeatureSet(feature_set).spirv_version);
  if (!errors.empty()) {
    std::fprintf(stderr, "invalid module (type %u, modification %016llX):\n%s\n", unsigned(type),
                 static_cast<unsigned long long>(m.value), errors.c_str());
    __builtin_trap();
  }
  return 0;
}
