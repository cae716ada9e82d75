// The translator's packed 7e3 and 20e4 conversions, run in a compute shader
// on lavapipe and compared bit for bit with the GPU core's conversions.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/core/formats.h"
#include "gpu/vulkan/spirv_builder.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/translated_compute_rig.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {
namespace {

constexpr uint32_t kCount = 1024;
constexpr uint32_t kCodes = 0;       // input codes, one per invocation
constexpr uint32_t kFloats = 2048;   // input floats, one per invocation
constexpr uint32_t kOutputs = 4096;  // eight results per invocation
constexpr uint32_t kResults = 8;

using T = SPIRVShaderTranslator;
using xenos::Decode7e3;
using xenos::DecodeDepthFloat24;
using xenos::EncodeDepthFloat24;

// A compute shader that reads code i and float i and writes the conversions
// of both, made only with the static emitters and the builder.
std::vector<uint32_t> ConversionShader() {
  SPIRVBuilder b(0x00010000);
  b.addCapability(spv::CapabilityShader);
  spv::Id glsl = b.import("GLSL.std.450");
  b.setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
  spv::Id u = b.makeUintType(32), i32 = b.makeIntType(32), f = b.makeFloatType(32);
  spv::Id array = b.makeRuntimeArray(u);
  b.addDecoration(array, spv::DecorationArrayStride, 4);
  spv::Id block = b.makeStructType({array}, "Memory");
  b.addMemberName(block, 0, "words");
  b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
  b.addDecoration(block, spv::DecorationBufferBlock);
  spv::Id memory = b.createVariable(spv::NoPrecision, spv::StorageClassUniform, block, "memory");
  b.addDecoration(memory, spv::DecorationDescriptorSet, 0);
  b.addDecoration(memory, spv::DecorationBinding, 0);
  spv::Id id_var = b.createVariable(spv::NoPrecision, spv::StorageClassInput, b.makeVectorType(u, 3),
                                    "gl_GlobalInvocationID");
  b.addDecoration(id_var, spv::DecorationBuiltIn, spv::BuiltInGlobalInvocationId);
  spv::Block* entry = nullptr;
  spv::Function* main = b.makeFunctionEntry(spv::NoPrecision, b.makeVoidType(), "main", {}, {}, {}, &entry);
  spv::Id i = b.createCompositeExtract(b.createLoad(id_var, spv::NoPrecision), u, 0);
  auto word = [&](uint32_t base, spv::Id index) {
    spv::Id at = b.createUnaryOp(spv::OpBitcast, i32, b.createBinOp(spv::OpIAdd, u, index, b.makeUintConstant(base)));
    return b.AccessChain(spv::StorageClassUniform, u, memory, {b.makeIntConstant(0), at});
  };
  spv::Id code = b.createLoad(word(kCodes, i), spv::NoPrecision);
  spv::Id value_bits = b.createLoad(word(kFloats, i), spv::NoPrecision);
  spv::Id value = b.createUnaryOp(spv::OpBitcast, f, value_bits);
  spv::Id results[kResults] = {
      T::EmitFloat7e3ToFloat32(b, code, 0, true, glsl),
      T::EmitFloat7e3ToFloat32(b, code, 10, true, glsl),
      T::EmitFloat32ToFloat7e3(b, value, glsl),
      T::EmitClampedFloat32ToDepth20e4(b, value, true, false, glsl),
      T::EmitClampedFloat32ToDepth20e4(b, value_bits, false, false, glsl),
      T::EmitClampedFloat32ToDepth20e4(b, value, true, true, glsl),
      T::EmitDepth20e4ToFloat32(b, code, 0, false, true, glsl),
      b.createUnaryOp(spv::OpBitcast, u, T::EmitDepth20e4ToFloat32(b, code, 8, true, false, glsl)),
  };
  spv::Id out = b.createBinOp(spv::OpIMul, u, i, b.makeUintConstant(kResults));
  for (uint32_t k = 0; k < kResults; ++k) {
    b.createStore(results[k], word(kOutputs + k, out));
  }
  b.makeReturn(false);
  b.addExecutionMode(main, spv::ExecutionModeLocalSize, 1, 1, 1);
  b.addEntryPoint(spv::ExecutionModelGLCompute, main, "main")->addIdOperand(id_var);
  std::vector<unsigned int> words;
  b.dump(words);
  return std::vector<uint32_t>(words.begin(), words.end());
}

// Nearest 7e3 encoding of a value inside the format's range, ties to the
// even code, by search over the decoded codes.
uint32_t Nearest7e3(float value) {
  uint32_t best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (uint32_t c = 0; c < 1024; ++c) {
    double distance = std::fabs(double(Decode7e3(c)) - double(value));
    if (distance < best_distance || (distance == best_distance && (c & 1) == 0)) {
      best = c;
      best_distance = distance;
    }
  }
  return best;
}

class SpirvConversionsLavapipe : public testing::LavapipeTest {};

TEST_F(SpirvConversionsLavapipe, PackedFloatsMatchTheCoreConversions) {
  std::vector<uint32_t> spirv = ConversionShader();
  std::vector<uint8_t> bytes(spirv.size() * 4);
  std::memcpy(bytes.data(), spirv.data(), bytes.size());

  gpu::vulkan::testing::PointRigConstants constants;
  constants.guest_memory.assign(kOutputs, 0);
  std::vector<float> floats(kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    // All 1,024 7e3 codes in the low bits, with other bits around them that
    // the decoders must ignore; 20e4 codes spread over all exponents.
    constants.guest_memory[kCodes + i] = (i | (i << 10) | 0xFF000000u) ^ (i * 0x9E3779B1u & 0xFFFFF000u);
    // Floats: 7e3 values and the midpoints between neighbours, a sweep of
    // depths in [0, 2), and values to clamp.
    float v;
    if (i < 256) {
      v = Decode7e3(i * 4);
    } else if (i < 512) {
      uint32_t c = 128 + (i - 256) * 3;  // normal codes
      v = float((double(Decode7e3(c)) + double(Decode7e3(c + 1))) / 2.0);
    } else if (i < 1000) {
      v = std::bit_cast<float>(0x30000000u + (i - 512) * 0x1F6C3Du);  // up to just under 2
      if (std::bit_cast<uint32_t>(v) > 0x3FFFFFF0u) v = 1.5f;
    } else {
      static const float kOthers[] = {0.0f, -1.0f, 100.0f, 31.875f, 31.9f, std::numeric_limits<float>::quiet_NaN(),
                                      0.125f, 1.0f, 0.5f, 0x1p-14f, 0x1p-15f, 0x1.8p-20f};
      v = kOthers[(i - 1000) % std::size(kOthers)];
    }
    floats[i] = v;
    constants.guest_memory[kFloats + i] = std::bit_cast<uint32_t>(v);
  }

  VkShaderModule module = VK_NULL_HANDLE;
  auto info = MakeStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  info.codeSize = bytes.size();
  info.pCode = spirv.data();
  ASSERT_EQ(device_->functions.vkCreateShaderModule(device_->device, &info, nullptr, &module), VK_SUCCESS);
  gpu::vulkan::testing::TranslatedComputeRig rig(*device_);
  std::string error;
  auto memory = rig.Run(module, kCount, constants, &error);
  device_->functions.vkDestroyShaderModule(device_->device, module, nullptr);
  ASSERT_TRUE(memory.has_value()) << error;

  int failures = 0;
  auto check = [&](uint32_t i, uint32_t k, uint32_t expected, const char* what, uint32_t input) {
    uint32_t actual = (*memory)[kOutputs + i * kResults + k];
    if (actual != expected && failures++ < 20) {
      ADD_FAILURE() << fmt::format("{} of {:08X}: expected {:08X}, got {:08X}", what, input, expected, actual);
    }
  };
  for (uint32_t i = 0; i < kCount; ++i) {
    uint32_t code = constants.guest_memory[kCodes + i];
    float v = floats[i];
    check(i, 0, std::bit_cast<uint32_t>(Decode7e3(code & 0x3FF)), "7e3 decode", code);
    check(i, 1, std::bit_cast<uint32_t>(Decode7e3(code >> 10)), "7e3 decode at bit 10", code);
    // The encoder rounds to nearest even; denormal results are truncated by
    // their shift first, so only exact denormals are checked there.
    float clamped = std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 31.875f);
    if (clamped >= 0.25f || Decode7e3(Nearest7e3(clamped)) == clamped) {
      check(i, 2, Nearest7e3(clamped), "7e3 encode", std::bit_cast<uint32_t>(v));
    }
    if (v >= 0.0f && v < 2.0f) {
      check(i, 3, EncodeDepthFloat24(v, true), "20e4 encode rounded", std::bit_cast<uint32_t>(v));
      check(i, 4, EncodeDepthFloat24(v, false), "20e4 encode truncated", std::bit_cast<uint32_t>(v));
    }
    if (v >= 0.0f && v < 1.0f) {
      // With remap the float side holds half the depth.
      check(i, 5, EncodeDepthFloat24(v * 2.0f, true), "20e4 encode remapped", std::bit_cast<uint32_t>(v));
    }
    check(i, 6, std::bit_cast<uint32_t>(DecodeDepthFloat24(code)), "20e4 decode", code);
    check(i, 7, std::bit_cast<uint32_t>(DecodeDepthFloat24(code >> 8) * 0.5f), "20e4 decode remapped at bit 8", code);
  }
  // Named points.
  EXPECT_EQ(Nearest7e3(31.875f), 0x3FFu);
  EXPECT_EQ(Nearest7e3(1.0f), 0x180u);
  EXPECT_EQ(Nearest7e3(0.125f), 0x040u);
  EXPECT_EQ(EncodeDepthFloat24(1.0f, false), 0xF00000u);
}

}  // namespace
}  // namespace qel::gpu::vulkan
