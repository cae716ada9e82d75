// Guest memory stores, the 128-bit endian swap, the piecewise-linear gamma
// curve and memory export of the SPIR-V translator.

#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/vulkan/spirv_shader_translator.h"

namespace qel::gpu {

// Emits SPIR-V that writes to guest memory and converts values for it. EmitMemExportStores drives
// the export: it checks the address vector, runs one switch on the format to pack each element
// into four words with a size code, swaps them with EndianSwap128, and runs a second switch on the
// size code to store through StoreGuestMemoryDword. The packing helpers share one
// MemExportPackContext, whose ids must be made before the format switch so that its cases can use
// them. ResetMemExportVariables returns the export variables to a state that stores nothing. The
// gamma curve stands apart from the export.
void SPIRVShaderTranslator::StoreGuestMemoryDword(spv::Id value, spv::Id address, spv::Id mask) {
  SPIRVBuilder& b = *builder_;
  spv::Id not_mask = 0;
  // A mask id of 0 means a whole dword and a plain store. With a mask, the value is cut to it
  // first, so that stray bits can't be ORed into neighbouring bytes.
  if (mask) {
    not_mask = b.createUnaryOp(spv::OpNot, type_uint_, mask);
    value = b.createBinOp(spv::OpBitwiseAnd, type_uint_, value, mask);
  }
  auto store = [&](spv::Id pointer) {
    if (!mask) {
      b.createStore(value, pointer);
      return;
    }
    // Two atomics clear and then set only the masked bits, so invocations writing other bytes of
    // the same dword don't lose each other's data, as they could with a load, merge and store.
    spv::Id scope = ConstUint(1), semantics = ConstUint(0);
    b.createOp(spv::OpAtomicAnd, type_uint_, std::vector<spv::Id>{pointer, scope, semantics, not_mask});
    b.createOp(spv::OpAtomicOr, type_uint_, std::vector<spv::Id>{pointer, scope, semantics, value});
  };
  // The address is masked as for loads: a store never lands outside the
  // guest memory buffer.
  AccessGuestMemoryDword(address, store);
}

// Reorders whole words for the two wide modes and leaves the work inside each word to
// EndianSwap32, with code 2. With words A B C D, endian 4 gives B A D C, a swap within each 64-bit
// half, and 5 gives D C B A. Any other code keeps the word order and is passed on unchanged.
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
  spv::Id v = SelectWhole(type, is4, shuffle(value, {1, 0, 3, 2}), value);
  v = SelectWhole(type, is5, shuffle(v, {3, 2, 1, 0}), v);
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
  // Counted in 1023rds for the linear direction, where the division comes last, but already
  // divided by 255 for the gamma direction, where the offset is added last.
  float offsets[4];
};
}  // namespace

spv::Id SPIRVShaderTranslator::PiecewiseGamma(spv::Id value, bool in_range, bool to_linear) {
  return EmitPiecewiseGamma(*builder_, value, in_range, to_linear, ext_inst_glsl_std_450_);
}

// Works per component on a float scalar or vector and returns the same type. Selects choose the
// scale and offset, so no branch is emitted and each component may fall in a different piece.
// in_range promises a value already within 0 to 1 and skips the clamp.
spv::Id SPIRVShaderTranslator::EmitPiecewiseGamma(SPIRVBuilder& b, spv::Id value, bool in_range, bool to_linear,
                                                  spv::Id glsl) {
  spv::Id type = b.getTypeId(value);
  uint32_t n = uint32_t(b.getNumComponents(value));
  spv::Id bool_type = n == 1 ? b.makeBoolType() : b.makeVectorType(b.makeBoolType(), int(n));
  auto splat = [&](float f) {
    spv::Id c = b.makeFloatConstant(f);
    return n == 1 ? c : b.makeCompositeConstant(type, std::vector<spv::Id>(n, c));
  };
  auto select = [&](spv::Id condition, spv::Id a, spv::Id c) { return b.createTriOp(spv::OpSelect, type, condition, a, c); };
  auto at_least = [&](spv::Id v, float threshold) {
    return b.createBinOp(spv::OpFOrdGreaterThanEqual, bool_type, v, splat(threshold));
  };
  auto scale_by = [&](spv::Id v, float f) {
    return b.createPreciseBinOp(n == 1 ? spv::OpFMul : spv::OpVectorTimesScalar, type, v, b.makeFloatConstant(f));
  };
  // NClamp rather than FClamp, so that a NaN becomes 0 instead of an undefined result.
  if (!in_range) value = b.createExtInst3(type, glsl, GLSLstd450NClamp, value, splat(0.0f), splat(1.0f));
  // The pieces, high pair first: {threshold of the high pair, between the
  // pairs, of the low pair}, scales and offsets of the four pieces from high
  // to low.
  static const GammaPieces kToLinear = {{192.0f / 255.0f, 96.0f / 255.0f, 64.0f / 255.0f},
                                        {1.0f / 128.0f, 1.0f / 256.0f, 1.0f / 512.0f, 1.0f / 1024.0f},
                                        {-1024.0f, -256.0f, -64.0f, 0.0f}};
  // The two tables meet at the joints: 512/1023 times 127.875 is 64, which with the offset of 128
  // gives 192/255, the top threshold of the other table.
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
  auto trunc = [&](spv::Id v) { return b.createExtInst1(type, glsl, GLSLstd450Trunc, v); };
  if (to_linear) {
    // 261120 is 255 * 1024, so an input of k/255 becomes k * 1024 before the piece's scale. For an
    // input of 1 the top piece gives 261120 / 128 - 1024 = 1016, adding trunc(1016 / 128) = 7
    // makes 1023, and the last factor brings it to 1.
    spv::Id l = add(mul(scale_by(value, 261120.0f), scale), offset);
    return scale_by(add(l, trunc(mul(l, scale))), 1.0f / 1023.0f);
  }
  // The truncation to whole 255ths comes before the offset. An input of 1 gives trunc(127.875) =
  // 127, and 127/255 + 128/255 = 1.
  return add(scale_by(trunc(mul(value, scale)), 1.0f / 255.0f), offset);
}

// ---- Memory export -----------------------------------------------------------

void SPIRVShaderTranslator::MakeFloatConstantVectors(float value, spv::Id out[4]) {
  out[0] = ConstFloat(value);
  for (uint32_t n = 2; n <= 4; ++n) {
    out[n - 1] = builder_->makeCompositeConstant(type_float_vectors_[n - 2], std::vector<spv::Id>(n, out[0]));
  }
}

// Turns 1 to 4 floats into integers held in 32-bit words. The scales must have as many components
// as v and matter only for normalized formats. Results aren't cut to the field width: a negative
// signed value comes back sign-extended, and the caller has to drop the upper bits.
spv::Id SPIRVShaderTranslator::ConvertMemExportComponents(const MemExportPackContext& context, spv::Id v,
                                                          spv::Id signed_scale, spv::Id unsigned_scale) {
  SPIRVBuilder& b = *builder_;
  uint32_t n = uint32_t(b.getNumComponents(v));
  spv::Id ftype = FloatType(n);
  spv::Id itype = n == 1 ? type_int_ : type_int_vectors_[n - 2];
  spv::Id utype = n == 1 ? type_uint_ : type_uint_vectors_[n - 2];
  spv::Id btype = n == 1 ? type_bool_ : type_bool_vectors_[n - 2];
  // NaN exports as 0; rounding is half away from zero.
  v = b.createTriOp(spv::OpSelect, ftype, b.createUnaryOp(spv::OpIsNan, btype, v), context.zero[n - 1], v);
  SelectionBuilder sign(b, context.is_signed, spv::SelectionControlDontFlattenMask);
  spv::Id signed_bits;
  {
    SelectionBuilder norm(b, context.normalized, spv::SelectionControlDontFlattenMask);
    spv::Id scaled = b.createPreciseBinOp(
        spv::OpFMul, ftype, GlslStd(ftype, GLSLstd450FClamp, v, context.minus_one[n - 1], context.one[n - 1]),
        signed_scale);
    norm.End();
    spv::Id value = norm.MergePhi(scaled, v);
    // OpConvertFToS truncates toward zero, so half a unit is added with the sign of the value. In
    // an 8-bit field, -0.5 scales to -63.5, becomes -64 here and stays -64 after conversion.
    spv::Id half = b.createTriOp(spv::OpSelect, ftype, b.createBinOp(spv::OpFOrdLessThan, btype, value, context.zero[n - 1]),
                                 context.minus_half[n - 1], context.half[n - 1]);
    value = b.createPreciseBinOp(spv::OpFAdd, ftype, value, half);
    signed_bits = b.createUnaryOp(spv::OpBitcast, utype, b.createUnaryOp(spv::OpConvertFToS, itype, value));
  }
  sign.BeginElse();
  spv::Id unsigned_bits;
  {
    SelectionBuilder norm(b, context.normalized, spv::SelectionControlDontFlattenMask);
    spv::Id scaled = b.createPreciseBinOp(
        spv::OpFMul, ftype, GlslStd(ftype, GLSLstd450FClamp, v, context.zero[n - 1], context.one[n - 1]), unsigned_scale);
    norm.End();
    spv::Id value = norm.MergePhi(scaled, v);
    value = b.createPreciseBinOp(spv::OpFAdd, ftype, value, context.half[n - 1]);
    unsigned_bits = b.createUnaryOp(spv::OpConvertFToU, utype, value);
  }
  sign.End();
  return sign.MergePhi(signed_bits, unsigned_bits);
}

// Packs each element in the mask into the first word of a four-word vector, first component in the
// lowest bits. widths ends at its first zero or after four entries, and the first must be nonzero.
// Results for elements outside the mask stay 0, which is no valid id, so callers must test the
// same mask.
std::array<spv::Id, 5> SPIRVShaderTranslator::EmitPackMemExportComponents(const MemExportPackContext& context,
                                                                         const uint32_t widths[4]) {
  SPIRVBuilder& b = *builder_;
  uint32_t n = 0;
  while (n < 4 && widths[n]) ++n;
  // Each offset is the sum of the widths before it: 5, 6, 5 starts at bits 0, 5 and 11.
  uint32_t offsets[4] = {0, widths[0], widths[0] + widths[1], widths[0] + widths[1] + widths[2]};
  spv::Id ftype = FloatType(n);
  auto scales = [&](bool is_signed) {
    std::vector<spv::Id> ids;
    for (uint32_t c = 0; c < n; ++c) {
      // The scale is the largest value of the field: for 10 bits, 511 when signed and 1023 when
      // unsigned.
      double w = double(widths[c]);
      ids.push_back(ConstFloat(float(is_signed ? std::exp2(w - 1.0) - 1.0 : std::exp2(w) - 1.0)));
    }
    return n == 1 ? ids[0] : b.makeCompositeConstant(ftype, ids);
  };
  std::array<spv::Id, 5> packed{};
  for (uint32_t i = 0; i < 5; ++i) {
    if (!(context.mask & (1u << i))) continue;
    std::vector<unsigned> channels;
    for (uint32_t c = 0; c < n; ++c) channels.push_back(c);
    spv::Id v = n == 1   ? b.createCompositeExtract(context.data[i], type_float_, 0)
                : n == 4 ? context.data[i]
                         : b.createRvalueSwizzle(spv::NoPrecision, ftype, context.data[i], channels);
    spv::Id u = ConvertMemExportComponents(context, v, scales(true), scales(false));
    // The first component keeps only its own bits too: a negative signed
    // value would otherwise fill the unused high bits, which an endian swap
    // can move into the element.
    spv::Id word = b.createFourOperandOp(spv::OpBitFieldInsert, type_uint_, const_uint_0_,
                                         n == 1 ? u : b.createCompositeExtract(u, type_uint_, 0), ConstUint(0),
                                         ConstUint(widths[0]));
    for (uint32_t k = 1; k < n; ++k) {
      word = b.createFourOperandOp(spv::OpBitFieldInsert, type_uint_, word, b.createCompositeExtract(u, type_uint_, k),
                                   ConstUint(offsets[k]), ConstUint(widths[k]));
    }
    packed[i] = b.createCompositeConstruct(type_uint_vectors_[2], {word, const_uint_0_, const_uint_0_, const_uint_0_});
  }
  return packed;
}

// Stores the elements that are both in mask and written by the shader. Emits nothing when none
// remain, when there is no address variable, or when the stage can't do stores. The builder is
// left after all constructs opened here, so the caller can go on emitting code.
void SPIRVShaderTranslator::EmitMemExportStores(uint8_t mask) {
  SPIRVBuilder& b = *builder_;
  mask &= GetCurrentShader().GetMemExportEMWritten();
  if (!mask || !var_main_memexport_address_) return;
  if (IsPixelShader() ? !features_.fragment_stores_and_atomics
                      : !features_.vertex_pipeline_stores_and_atomics &&
                            GetHostVertexShaderType() != Shader::HostVertexShaderType::kMemExportCompute) {
    return;
  }
  RequireOpenBlock();
  std::unique_ptr<SelectionBuilder> allowed, not_killed;
  if (export_allowed_in_main_) {
    allowed = std::make_unique<SelectionBuilder>(b, export_allowed_in_main_, spv::SelectionControlDontFlattenMask);
  }
  if (var_main_kill_pixel_) {
    not_killed = std::make_unique<SelectionBuilder>(
        b, b.createUnaryOp(spv::OpLogicalNot, type_bool_, b.createLoad(var_main_kill_pixel_, spv::NoPrecision)),
        spv::SelectionControlDontFlattenMask);
  }
  spv::Id uvec4 = type_uint_vectors_[2];
  spv::Id a = b.createUnaryOp(spv::OpBitcast, uvec4, b.createLoad(var_main_memexport_address_, spv::NoPrecision));
  auto uvec4_constant = [&](uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    return b.makeCompositeConstant(uvec4, {ConstUint(x), ConstUint(y), ConstUint(z), ConstUint(w)});
  };
  // The address counts only when x has 01 in its top two bits and y, z and w have a sign and
  // exponent field of 150. That field belongs to floats from 2^23 to just below 2^24, whose low 23
  // bits are a plain integer: 8388608.0 + 5 carries 5.
  spv::Id valid = b.createUnaryOp(
      spv::OpAll, type_bool_,
      b.createBinOp(spv::OpIEqual, type_bool_vectors_[2],
                    b.createBinOp(spv::OpShiftRightLogical, uvec4, a, uvec4_constant(30, 23, 23, 23)),
                    uvec4_constant(1, 150, 150, 150)));
  SelectionBuilder valid_selection(b, valid, spv::SelectionControlDontFlattenMask, 2, 1);

  spv::Id ax = b.createCompositeExtract(a, type_uint_, 0), ay = b.createCompositeExtract(a, type_uint_, 1);
  spv::Id az = b.createCompositeExtract(a, type_uint_, 2), aw = b.createCompositeExtract(a, type_uint_, 3);
  auto bit_set = [&](spv::Id word, uint32_t bit) {
    return b.createBinOp(spv::OpINotEqual, type_bool_, b.createBinOp(spv::OpBitwiseAnd, type_uint_, word, ConstUint(1u << bit)),
                         const_uint_0_);
  };
  MemExportPackContext context;
  context.mask = mask;
  // Bit 19 of z exchanges the first and third components, before any format packs them.
  spv::Id swap = bit_set(az, 19);
  for (uint32_t i = 0; i < 5; ++i) {
    if (!(mask & (1u << i))) continue;
    spv::Id d = b.createLoad(var_main_memexport_data_[i], spv::NoPrecision);
    spv::Id swapped = b.createRvalueSwizzle(spv::NoPrecision, type_float_vectors_[2], d, {2, 1, 0, 3});
    context.data[i] = SelectWhole(type_float_vectors_[2], swap, swapped, d);
  }
  context.is_signed = bit_set(az, 16);
  context.normalized = b.createUnaryOp(spv::OpLogicalNot, type_bool_, bit_set(az, 17));
  MakeFloatConstantVectors(-1.0f, context.minus_one);
  MakeFloatConstantVectors(-0.5f, context.minus_half);
  MakeFloatConstantVectors(0.5f, context.half);
  MakeFloatConstantVectors(0.0f, context.zero);
  MakeFloatConstantVectors(1.0f, context.one);

  spv::Id format = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, az, ConstUint(8), ConstUint(6));
  std::vector<MemExportFormatCase> cases;
  {
    SwitchConstructBuilder sw(b, format, spv::SelectionControlDontFlattenMask);
    auto add_case = [&](const std::array<spv::Id, 5>& packed, uint32_t size_code) {
      // The block is taken after packing, not when the case begins: the conversion opens
      // selections of its own, and the phis need the block that actually branches to the merge.
      cases.push_back({packed, size_code, b.getBuildPoint()->getId()});
    };
    struct WidthRow {
      std::initializer_list<uint32_t> formats;
      uint32_t widths[4];
      // Log2 of the element size in bytes: 5 + 6 + 5 bits are 2 bytes, so 1.
      uint32_t size_code;
    };
    static const WidthRow kWidthRows[] = {
        {{2, 8, 9}, {8, 0, 0, 0}, 0},          {{3}, {5, 5, 5, 1}, 1},
        {{4}, {5, 6, 5, 0}, 1},                {{5}, {5, 5, 6, 0}, 1},
        {{10}, {8, 8, 0, 0}, 1},               {{15}, {4, 4, 4, 4}, 1},
        {{24}, {16, 0, 0, 0}, 1},              {{6, 14, 50}, {8, 8, 8, 8}, 2},
        {{7, 54}, {10, 10, 10, 2}, 2},         {{16, 55}, {11, 11, 10, 0}, 2},
        {{17, 56}, {10, 11, 11, 0}, 2},        {{25}, {16, 16, 0, 0}, 2},
    };
    for (const WidthRow& row : kWidthRows) {
      bool first = true;
      for (uint32_t f : row.formats) {
        // Formats with the same widths share one case body; the first opens the case and the rest
        // only add their literal.
        if (first) {
          sw.BeginCase(f);
        } else {
          sw.AddCaseLiteral(f);
        }
        first = false;
      }
      std::array<spv::Id, 5> packed = EmitPackMemExportComponents(context, row.widths);
      add_case(packed, row.size_code);
    }
    // k_16_16_16_16.
    sw.BeginCase(26);
    {
      std::array<spv::Id, 5> packed{};
      spv::Id f4 = type_float_vectors_[2];
      for (uint32_t i = 0; i < 5; ++i) {
        if (!(mask & (1u << i))) continue;
        spv::Id u = ConvertMemExportComponents(context, context.data[i], SplatToType(ConstFloat(32767.0f), f4),
                                               SplatToType(ConstFloat(65535.0f), f4));
        auto c = [&](uint32_t k) { return b.createCompositeExtract(u, type_uint_, k); };
        // Inserting the second component at bit 16 also overwrites the upper half of the first,
        // including a sign extension: -1 and 2 pack to 0x0002FFFF.
        packed[i] = b.createCompositeConstruct(
            uvec4, {b.createFourOperandOp(spv::OpBitFieldInsert, type_uint_, c(0), c(1), ConstUint(16), ConstUint(16)),
                    b.createFourOperandOp(spv::OpBitFieldInsert, type_uint_, c(2), c(3), ConstUint(16), ConstUint(16)),
                    const_uint_0_, const_uint_0_});
      }
      add_case(packed, 3);
    }
    // Half floats.
    for (uint32_t f : {30u, 31u, 32u}) {
      sw.BeginCase(f);
      std::array<spv::Id, 5> packed{};
      for (uint32_t i = 0; i < 5; ++i) {
        if (!(mask & (1u << i))) continue;
        spv::Id d = context.data[i];
        auto pack = [&](uint32_t c0, uint32_t c1, bool zero_second) {
          spv::Id v2 = b.createCompositeConstruct(
              type_float_vectors_[0], {b.createCompositeExtract(d, type_float_, c0),
                                       zero_second ? const_float_0_[0] : b.createCompositeExtract(d, type_float_, c1)});
          return GlslStd(type_uint_, GLSLstd450PackHalf2x16, v2);
        };
        spv::Id w0 = pack(0, 1, f == 30);
        spv::Id w1 = f == 32 ? pack(2, 3, false) : const_uint_0_;
        packed[i] = b.createCompositeConstruct(uvec4, {w0, w1, const_uint_0_, const_uint_0_});
      }
      add_case(packed, f == 32 ? 3 : f == 31 ? 2 : 1);
    }
    // 32-bit floats: the bits as they are; the element size limits the store.
    for (uint32_t f : {36u, 37u, 38u}) {
      sw.BeginCase(f);
      std::array<spv::Id, 5> packed{};
      for (uint32_t i = 0; i < 5; ++i) {
        if (mask & (1u << i)) packed[i] = b.createUnaryOp(spv::OpBitcast, uvec4, context.data[i]);
      }
      add_case(packed, f - 34);
    }
    sw.End();
    // Phis over the default (nothing written) and every case.
    std::array<spv::Id, 5> phis{};
    for (uint32_t i = 0; i < 5; ++i) {
      if (!(mask & (1u << i))) continue;
      std::vector<spv::Id> operands{const_uint4_0_, sw.GetDefaultPhiParent()};
      for (const MemExportFormatCase& c : cases) operands.insert(operands.end(), {c.packed[i], c.block});
      phis[i] = b.createOp(spv::OpPhi, uvec4, operands);
    }
    // Code 5 on the default path matches no case of the size switch below, so an unknown format
    // stores nothing.
    std::vector<spv::Id> size_operands{ConstUint(5), sw.GetDefaultPhiParent()};
    for (const MemExportFormatCase& c : cases) size_operands.insert(size_operands.end(), {ConstUint(c.size_code), c.block});
    // Phis have to stand at the start of their block, so this one is made before the swap below
    // emits other instructions.
    spv::Id size_code = b.createOp(spv::OpPhi, type_uint_, size_operands);

    spv::Id endian = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, az, ConstUint(0), ConstUint(3));
    for (uint32_t i = 0; i < 5; ++i) {
      if (mask & (1u << i)) phis[i] = EndianSwap128(phis[i], endian);
    }
    spv::Id index = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, ay, ConstUint(0), ConstUint(23));
    // Elements left between the index in y and the limit in w. The subtraction is signed so that
    // an index past the limit gives a negative number, clamped to 0, instead of a huge one: limit
    // 10 leaves 2 elements at index 8 and none at index 12.
    spv::Id count = b.createBinOp(
        spv::OpISub, type_int_,
        b.createUnaryOp(spv::OpBitcast, type_int_,
                        b.createTriOp(spv::OpBitFieldUExtract, type_uint_, aw, ConstUint(0), ConstUint(23))),
        b.createUnaryOp(spv::OpBitcast, type_int_, index));
    count = b.createUnaryOp(spv::OpBitcast, type_uint_, GlslStd(type_int_, GLSLstd450SClamp, count, const_int_0_, ConstInt(5)));
    spv::Id written = b.createTriOp(spv::OpBitFieldUExtract, type_uint_,
                                    b.createLoad(var_main_memexport_data_written_, spv::NoPrecision), const_uint_0_, count);
    // The left shift turns the dword base into bytes and pushes out the two tag bits of x. With x
    // = 0x40001000, index 3 and size code 2, this is 0x4000 + 12 = 0x400C.
    spv::Id address = b.createBinOp(spv::OpIAdd, type_uint_, b.createBinOp(spv::OpShiftLeftLogical, type_uint_, ax, ConstUint(2)),
                                    b.createBinOp(spv::OpShiftLeftLogical, type_uint_, index, size_code));
    auto word_index = [&](spv::Id v) { return b.createUnaryOp(spv::OpBitcast, type_int_, v); };
    SwitchConstructBuilder sizes(b, size_code, spv::SelectionControlDontFlattenMask);
    for (uint32_t c = 0; c <= 4; ++c) {
      sizes.BeginCase(c);
      for (uint32_t i = 0; i < 5; ++i) {
        if (!(mask & (1u << i))) continue;
        // The mask is fixed at translation, while this bit is tested at run time and also drops
        // elements beyond the limit.
        SelectionBuilder element(b, bit_set(written, i), spv::SelectionControlDontFlattenMask, 2, 1);
        spv::Id p = phis[i];
        auto component = [&](uint32_t k) { return b.createCompositeExtract(p, type_uint_, k); };
        if (c <= 1) {
          // Bytes or 16-bit halves: only their bits of the word change.
          spv::Id unit = c == 0 ? b.createBinOp(spv::OpIAdd, type_uint_, address, ConstUint(i))
                                : b.createBinOp(spv::OpIAdd, type_uint_,
                                                b.createBinOp(spv::OpShiftRightLogical, type_uint_, address, ConstUint(1)),
                                                ConstUint(i));
          // The position inside the dword, in bits. Byte address 0x1006 has 2 in its low two bits,
          // so the shift is 16 and the dword index 0x401. For halves, the lowest bit of the unit
          // selects 0 or 16.
          spv::Id shift = c == 0 ? b.createFourOperandOp(spv::OpBitFieldInsert, type_uint_, const_uint_0_, unit,
                                                         ConstUint(3), ConstUint(2))
                                 : b.createFourOperandOp(spv::OpBitFieldInsert, type_uint_, const_uint_0_, unit,
                                                         ConstUint(4), ConstUint(1));
          spv::Id word = b.createBinOp(spv::OpShiftRightLogical, type_uint_, unit, ConstUint(c == 0 ? 2 : 1));
          StoreGuestMemoryDword(b.createBinOp(spv::OpShiftLeftLogical, type_uint_, component(0), shift), word_index(word),
                                b.createBinOp(spv::OpShiftLeftLogical, type_uint_, ConstUint(c == 0 ? 0xFF : 0xFFFF), shift));
        } else {
          // 1, 2 or 4 words per element. Elements follow each other without gaps, so element 2 of
          // an 8-byte format starts 4 words on.
          uint32_t words = 1u << (c - 2);
          spv::Id first = b.createBinOp(spv::OpIAdd, type_uint_,
                                        b.createBinOp(spv::OpShiftRightLogical, type_uint_, address, ConstUint(2)),
                                        ConstUint(words * i));
          for (uint32_t k = 0; k < words; ++k) {
            spv::Id w = k ? b.createBinOp(spv::OpIAdd, type_uint_, first, ConstUint(k)) : first;
            StoreGuestMemoryDword(component(k), word_index(w), 0);
          }
        }
        element.End();
      }
    }
    sizes.End();
  }
  // Constructs close from the innermost outwards, the reverse of the order they were opened in.
  valid_selection.End();
  if (not_killed) not_killed->End();
  if (allowed) allowed->End();
}

// Any nonzero data_mask clears the whole word of written bits, not only those of its elements, and
// requires that variable to exist.
void SPIRVShaderTranslator::ResetMemExportVariables(uint8_t data_mask, bool address) {
  SPIRVBuilder& b = *builder_;
  if (data_mask) {
    b.createStore(const_uint_0_, var_main_memexport_data_written_);
    for (uint32_t i = 0; i < 5; ++i) {
      if ((data_mask & (1u << i)) && var_main_memexport_data_[i]) b.createStore(const_float_0_[3], var_main_memexport_data_[i]);
    }
  }
  // With x zero the tag test in EmitMemExportStores fails, so nothing is stored until a new
  // address is written.
  if (address && var_main_memexport_address_) b.createStore(const_float_0_[3], var_main_memexport_address_);
}

}  // namespace qel::gpu
