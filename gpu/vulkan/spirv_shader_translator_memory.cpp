// Guest memory stores, the 128-bit endian swap, the piecewise-linear gamma
// curve and memory export of the SPIR-V translator.

#include <bit>
#include <string>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/vulkan/spirv_shader_translator.h"

namespace qel::gpu {

void SPIRVShaderTranslator::StoreGuestMemoryDword(spv::Id value, spv::Id address, spv::Id mask) {
  SPIRVBuilder& b = *builder_;
  spv::StorageClass storage = SharedMemoryStorageClass();
  spv::Id not_mask = 0;
  if (mask) {
    not_mask = b.createUnaryOp(spv::OpNot, type_uint_, mask);
    value = b.createBinOp(spv::OpBitwiseAnd, type_uint_, value, mask);
  }
  auto store = [&](spv::Id pointer) {
    if (!mask) {
      b.createStore(value, pointer);
      return;
    }
    spv::Id scope = ConstUint(1), semantics = ConstUint(0);
    b.createOp(spv::OpAtomicAnd, type_uint_, std::vector<spv::Id>{pointer, scope, semantics, not_mask});
    b.createOp(spv::OpAtomicOr, type_uint_, std::vector<spv::Id>{pointer, scope, semantics, value});
  };
  if (shared_memory_binding_count_ == 1) {
    // As for loads, the address keeps the 27 bits of words of the guest's
    // physical space: a store never lands outside the guest memory buffer.
    spv::Id masked = b.createBinOp(spv::OpBitwiseAnd, type_int_, address, ConstInt(0x07FFFFFF));
    store(b.AccessChain(storage, type_uint_, buffers_shared_memory_, {const_int_0_, masked}));
    return;
  }
  uint32_t shift = shared_memory_binding_count_ == 4 ? 25 : 26;
  spv::Id binding = b.createBinOp(spv::OpShiftRightLogical, type_uint_, b.createUnaryOp(spv::OpBitcast, type_uint_, address),
                                  ConstUint(shift));
  binding = b.createBinOp(spv::OpBitwiseAnd, type_uint_, binding, ConstUint(shared_memory_binding_count_ - 1));
  spv::Id element = b.createBinOp(spv::OpBitwiseAnd, type_int_, address, ConstInt(int32_t((1u << shift) - 1)));
  SwitchConstructBuilder sw(b, binding, spv::SelectionControlDontFlattenMask);
  for (uint32_t i = 0; i < shared_memory_binding_count_; ++i) {
    sw.BeginCase(i);
    store(b.AccessChain(storage, type_uint_, buffers_shared_memory_, {ConstInt(int32_t(i)), const_int_0_, element}));
  }
  sw.End();
}

spv::Id SPIRVShaderTranslator::EndianSwap128(spv::Id value, spv::Id endian) {
  SPIRVBuilder& b = *builder_;
  spv::Id type = type_uint_vectors_[2];
  auto shuffle = [&](spv::Id v, std::initializer_list<unsigned> order) {
    std::vector<spv::IdImmediate> ops{{true, v}, {true, v}};
    for (unsigned c : order) ops.push_back({false, c});
    return b.createOp(spv::OpVectorShuffle, type, ops);
  };
  spv::Id is4 = b.createBinOp(spv::OpIEqual, type_bool_, endian, ConstUint(4));
  spv::Id is5 = b.createBinOp(spv::OpIEqual, type_bool_, endian, ConstUint(5));
  spv::Id v = b.createTriOp(spv::OpSelect, type, is4, shuffle(value, {1, 0, 3, 2}), value);
  v = b.createTriOp(spv::OpSelect, type, is5, shuffle(v, {3, 2, 1, 0}), v);
  spv::Id code = b.createTriOp(spv::OpSelect, type_uint_, b.createBinOp(spv::OpLogicalOr, type_bool_, is4, is5),
                               ConstUint(2), endian);
  return EndianSwap32(v, code);
}

namespace {
// The pieces of the curve: thresholds from the highest down, each with its
// scale and offset.
struct GammaPieces {
  float thresholds[3];  // high pair, between the pairs, low pair
  float scales[4];      // from the highest piece down
  float offsets[4];
};
}  // namespace

spv::Id SPIRVShaderTranslator::PiecewiseGamma(spv::Id value, bool in_range, bool to_linear) {
  SPIRVBuilder& b = *builder_;
  spv::Id type = b.getTypeId(value);
  uint32_t n = uint32_t(b.getNumComponents(value));
  spv::Id bool_type = n == 1 ? type_bool_ : type_bool_vectors_[n - 2];
  auto splat = [&](float f) { return SplatToType(ConstFloat(f), type); };
  auto select = [&](spv::Id condition, spv::Id a, spv::Id c) { return b.createTriOp(spv::OpSelect, type, condition, a, c); };
  auto at_least = [&](spv::Id v, float threshold) {
    return b.createBinOp(spv::OpFOrdGreaterThanEqual, bool_type, v, splat(threshold));
  };
  if (!in_range) value = GlslStd(type, GLSLstd450NClamp, value, splat(0.0f), splat(1.0f));
  // The pieces, high pair first: {threshold of the high pair, between the
  // pairs, of the low pair}, scales and offsets of the four pieces from high
  // to low.
  static const GammaPieces kToLinear = {{192.0f / 255.0f, 96.0f / 255.0f, 64.0f / 255.0f},
                                        {1.0f / 128.0f, 1.0f / 256.0f, 1.0f / 512.0f, 1.0f / 1024.0f},
                                        {-1024.0f, -256.0f, -64.0f, 0.0f}};
  static const GammaPieces kToGamma = {{512.0f / 1023.0f, 128.0f / 1023.0f, 64.0f / 1023.0f},
                                       {127.875f, 255.75f, 511.5f, 1023.0f},
                                       {128.0f / 255.0f, 64.0f / 255.0f, 32.0f / 255.0f, 0.0f}};
  const GammaPieces& p = to_linear ? kToLinear : kToGamma;
  spv::Id high = at_least(value, p.thresholds[0]);
  spv::Id middle = at_least(value, p.thresholds[1]);
  spv::Id low = at_least(value, p.thresholds[2]);
  spv::Id scale = select(middle, select(high, splat(p.scales[0]), splat(p.scales[1])),
                         select(low, splat(p.scales[2]), splat(p.scales[3])));
  spv::Id offset = select(middle, select(high, splat(p.offsets[0]), splat(p.offsets[1])),
                          select(low, splat(p.offsets[2]), splat(p.offsets[3])));
  auto mul = [&](spv::Id a, spv::Id c) { return b.createPreciseBinOp(spv::OpFMul, type, a, c); };
  auto add = [&](spv::Id a, spv::Id c) { return b.createPreciseBinOp(spv::OpFAdd, type, a, c); };
  if (to_linear) {
    spv::Id l = add(mul(ScaleByConstant(value, ConstFloat(261120.0f)), scale), offset);
    return ScaleByConstant(add(l, GlslStd(type, GLSLstd450Trunc, mul(l, scale))), ConstFloat(1.0f / 1023.0f));
  }
  return add(ScaleByConstant(GlslStd(type, GLSLstd450Trunc, mul(value, scale)), ConstFloat(1.0f / 255.0f)), offset);
}

}  // namespace qel::gpu
