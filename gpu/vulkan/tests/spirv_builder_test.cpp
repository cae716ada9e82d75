#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/vulkan/spirv_builder.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/spirv_validation.h"

namespace qel::gpu {
namespace {

// A compute module with names, decorations, a function variable, selections
// with phis (the gamma and 7e3 emitters), a switch with cases and a default,
// and an unreachable block after a return; made on `pool` (or the builder's
// own), serialised both by glslang's dump and by Serialize.
struct Module {
  std::vector<uint32_t> dumped, serialised;
};
Module MakeModule(SPIRVInstructionPool* pool) {
  SPIRVBuilder b(0x00010300, pool);
  b.addCapability(spv::CapabilityShader);
  spv::Id glsl = b.import("GLSL.std.450");
  b.setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
  spv::Id u = b.makeUintType(32), f = b.makeFloatType(32);
  spv::Id array = b.makeRuntimeArray(u);
  b.addDecoration(array, spv::DecorationArrayStride, 4);
  spv::Id block = b.makeStructType({array}, "Memory");
  b.addMemberName(block, 0, "words");
  b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
  b.addDecoration(block, spv::DecorationBlock);
  spv::Id memory = b.createVariable(spv::NoPrecision, spv::StorageClassStorageBuffer, block, "memory");
  b.addDecoration(memory, spv::DecorationDescriptorSet, 0);
  b.addDecoration(memory, spv::DecorationBinding, 0);
  spv::Block* entry = nullptr;
  spv::Function* main = b.makeFunctionEntry(spv::NoPrecision, b.makeVoidType(), "main", {}, {}, {}, &entry);
  spv::Id local = b.createVariable(spv::NoPrecision, spv::StorageClassFunction, u, "local", b.Uint(7));
  auto word = [&](uint32_t index) {
    return b.AccessChain(spv::StorageClassStorageBuffer, u, memory, {b.Int(0), b.Int(int32_t(index))});
  };
  spv::Id value = b.createUnaryOp(spv::OpBitcast, f, b.createLoad(word(0), spv::NoPrecision));
  spv::Id linear = SPIRVShaderTranslator::EmitPiecewiseGamma(b, value, false, true, glsl);
  spv::Id packed = SPIRVShaderTranslator::EmitFloat32ToFloat7e3(b, linear, glsl);
  b.createStore(packed, word(1));
  SwitchConstructBuilder sw(b, b.createLoad(local, spv::NoPrecision), spv::SelectionControlDontFlattenMask);
  sw.BeginCase(1);
  sw.AddCaseLiteral(5);
  b.createStore(b.Uint(10), word(2));
  sw.BeginCase(2);
  b.makeReturn(false);
  b.createStore(b.Uint(20), word(2));
  sw.BeginDefault();
  b.createStore(b.Uint(30), word(2));
  sw.End();
  b.makeReturn(false);
  b.addEntryPoint(spv::ExecutionModelGLCompute, main, "main");
  b.addExecutionMode(main, spv::ExecutionModeLocalSize, 1, 1, 1);
  Module module;
  b.dump(module.dumped);
  b.Serialize(module.serialised);
  return module;
}

// Serialize writes glslang's dump word for word, on a builder's own pool and
// on a pool that other builders used before.
TEST(SPIRVBuilderTest, SerializeWritesGlslangsDump) {
  Module own = MakeModule(nullptr);
  ASSERT_FALSE(own.dumped.empty());
  EXPECT_EQ(own.serialised, own.dumped);
  EXPECT_EQ(gpu::testing::ValidateSpirv(gpu::testing::SpirvBytes(own.serialised), 0x00010300), "")
      << gpu::testing::DisassembleSpirv(gpu::testing::SpirvBytes(own.serialised));
  SPIRVInstructionPool pool;
  for (int i = 0; i < 3; ++i) {
    Module shared = MakeModule(&pool);
    EXPECT_EQ(shared.serialised, own.dumped) << i;
    EXPECT_EQ(shared.dumped, own.dumped) << i;
  }
}

}  // namespace
}  // namespace qel::gpu
