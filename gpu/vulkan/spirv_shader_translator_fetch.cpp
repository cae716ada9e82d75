// Vertex and texture fetches of the SPIR-V translator, and the texture and
// sampler bindings they declare.

#include <bit>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/core/vertex_format.h"
#include "gpu/vulkan/spirv_shader_translator.h"

namespace qel::gpu {

// ---- Vertex fetch ----------------------------------------------------------

spv::Id SPIRVShaderTranslator::LoadFetchConstantWord(uint32_t word) {
  SPIRVBuilder& b = *builder_;
  return b.createLoad(b.AccessChain(spv::StorageClassUniform, type_uint_, uniform_fetch_constants_,
                                    {const_int_0_, ConstInt(int32_t(word >> 2)), ConstInt(int32_t(word & 3))}),
                      spv::NoPrecision);
}

spv::Id SPIRVShaderTranslator::ScaleByConstant(spv::Id value, spv::Id scalar_constant) {
  SPIRVBuilder& b = *builder_;
  spv::Id type = b.getTypeId(value);
  return b.createPreciseBinOp(b.isVectorType(type) ? spv::OpVectorTimesScalar : spv::OpFMul, type, value,
                              scalar_constant);
}

void SPIRVShaderTranslator::ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& instr) {
  SPIRVBuilder& b = *builder_;
  SetPredicateCheck(instr.is_predicated, instr.predicate_condition);
  const auto& attributes = instr.attributes;
  uint32_t used = instr.result.GetUsedResultComponents();
  uint32_t format = attributes.data_format;
  uint32_t words = VertexFormatWordMask(format, used);
  if (instr.is_mini_fetch && !words) {
    WriteInstructionResult(instr.result, 0, false);
    return;
  }
  RequireOpenBlock();
  uint32_t constant = instr.operands[1].index;
  spv::Id base;
  if (!instr.is_mini_fetch) {
    spv::Id word0 = LoadFetchConstantWord(constant * 2);
    base = b.createUnaryOp(spv::OpBitcast, type_int_, b.createBinOp(spv::OpShiftRightLogical, type_uint_, word0, ConstUint(2)));
    if (attributes.stride) {
      spv::Id i = ReadOperandComponents(ReadOperandStorage(instr.operands[0]), instr.operands[0], 0b0001);
      if (attributes.is_index_rounded) i = b.createPreciseBinOp(spv::OpFAdd, type_float_, i, ConstFloat(0.5f));
      i = b.createUnaryOp(spv::OpConvertFToS, type_int_, GlslStd(type_float_, GLSLstd450Floor, i));
      if (attributes.stride >= 2) i = b.createBinOp(spv::OpIMul, type_int_, i, ConstInt(int32_t(attributes.stride)));
      base = b.createBinOp(spv::OpIAdd, type_int_, base, i);
    }
    b.createStore(base, var_main_vfetch_address_);
  } else {
    base = b.createLoad(var_main_vfetch_address_, spv::NoPrecision);
  }
  if (!words) {
    WriteInstructionResult(instr.result, 0, false);
    return;
  }

  // The needed words, in ascending order.
  std::vector<spv::Id> loaded;
  uint32_t word_position[4] = {};
  for (uint32_t k = 0; k < 4; ++k) {
    if (!(words & (1u << k))) continue;
    int32_t offset = int32_t(k) + attributes.offset;
    spv::Id address = offset ? b.createBinOp(spv::OpIAdd, type_int_, base, ConstInt(offset)) : base;
    word_position[k] = uint32_t(loaded.size());
    loaded.push_back(LoadGuestMemoryDword(address));
  }
  uint32_t word_count = uint32_t(loaded.size());
  spv::Id data = word_count == 1 ? loaded[0] : b.createCompositeConstruct(type_uint_vectors_[word_count - 2], loaded);
  spv::Id endian = b.createBinOp(spv::OpBitwiseAnd, type_uint_, LoadFetchConstantWord(constant * 2 + 1), ConstUint(3));
  data = EndianSwap32(data, endian);
  auto data_word = [&](uint32_t k) {
    return word_count == 1 ? data : b.createCompositeExtract(data, type_uint_, word_position[k]);
  };

  // Component widths and the word that holds each component.
  uint32_t component_count = 0;
  uint32_t widths[4] = {};
  bool packed = true;
  switch (format) {
    case 6: component_count = 4, widths[0] = widths[1] = widths[2] = widths[3] = 8; break;
    case 7: component_count = 4, widths[0] = widths[1] = widths[2] = 10, widths[3] = 2; break;
    case 16: component_count = 3, widths[0] = widths[1] = 11, widths[2] = 10; break;
    case 17: component_count = 3, widths[0] = 10, widths[1] = widths[2] = 11; break;
    case 25: component_count = 2, widths[0] = widths[1] = 16; break;
    case 26: component_count = 4, widths[0] = widths[1] = widths[2] = widths[3] = 16; break;
    case 31: component_count = 2, packed = false; break;
    case 32: component_count = 4, packed = false; break;
    case 33: case 34: case 35: case 36: case 37: case 38: case 57:
      packed = false;
      component_count = format == 57 ? 3 : format == 35 || format == 38 ? 4 : format >= 36 ? format - 35 : format - 32;
      break;
    default: break;
  }
  uint32_t present = used & ((1u << component_count) - 1);
  uint32_t n = uint32_t(std::popcount(present));
  spv::Id value = 0;
  if (n) {
    spv::Id T = FloatType(n);
    if (packed) {
      bool is_signed = attributes.is_signed;
      spv::Id int_type = is_signed ? type_int_ : type_uint_;
      std::vector<spv::Id> parts;
      std::vector<float> scales, addends;
      uint32_t offset_in_word[4] = {};
      for (uint32_t c = 0, shift = 0; c < 4; ++c) {
        if (format == 26 && c == 2) shift = 0;
        offset_in_word[c] = shift;
        shift += widths[c];
      }
      for (uint32_t c = 0; c < 4; ++c) {
        if (!(present & (1u << c))) continue;
        spv::Id word = data_word(format == 26 && c >= 2 ? 1 : 0);
        if (is_signed) word = b.createUnaryOp(spv::OpBitcast, type_int_, word);
        parts.push_back(b.createTriOp(is_signed ? spv::OpBitFieldSExtract : spv::OpBitFieldUExtract, int_type, word,
                                      ConstUint(offset_in_word[c]), ConstUint(widths[c])));
        double w = double(widths[c]);
        if (!is_signed) {
          scales.push_back(float(1.0 / (std::exp2(w) - 1.0)));
        } else if (attributes.signed_rf_mode) {
          float s = float(1.0 / (std::exp2(w - 1.0) - 1.0 + 0.5));
          scales.push_back(s);
          addends.push_back(s * 0.5f);
        } else {
          scales.push_back(float(1.0 / (std::exp2(w - 1.0) - 1.0)));
        }
      }
      spv::Id ints = n == 1 ? parts[0]
                            : b.createCompositeConstruct(is_signed ? type_int_vectors_[n - 2] : type_uint_vectors_[n - 2], parts);
      value = b.createUnaryOp(is_signed ? spv::OpConvertSToF : spv::OpConvertUToF, T, ints);
      if (!attributes.is_integer) {
        bool same = std::all_of(scales.begin(), scales.end(), [&](float s) { return s == scales[0]; });
        if (same) {
          value = ScaleByConstant(value, ConstFloat(scales[0]));
        } else {
          std::vector<spv::Id> ids;
          for (float s : scales) ids.push_back(ConstFloat(s));
          value = b.createPreciseBinOp(spv::OpFMul, T, value, b.makeCompositeConstant(T, ids));
        }
        if (is_signed && attributes.signed_rf_mode) {
          std::vector<spv::Id> ids;
          for (float a : addends) ids.push_back(ConstFloat(a));
          spv::Id addend = n == 1 ? ids[0] : b.makeCompositeConstant(T, ids);
          value = b.createPreciseBinOp(spv::OpFAdd, T, value, addend);
        } else if (is_signed) {
          value = GlslStd(T, GLSLstd450FMax, value, SplatToType(ConstFloat(-1.0f), T));
        }
      }
    } else if (format == 31 || format == 32) {
      std::vector<spv::Id> pieces;
      for (uint32_t half = 0; half < 2; ++half) {
        uint32_t pair = (present >> (2 * half)) & 3;
        if (!pair) continue;
        spv::Id v2 = GlslStd(type_float_vectors_[0], GLSLstd450UnpackHalf2x16, data_word(half));
        pieces.push_back(pair == 3 ? v2 : b.createCompositeExtract(v2, type_float_, pair == 1 ? 0 : 1));
      }
      value = pieces.size() == 1 ? pieces[0] : b.createCompositeConstruct(T, pieces);
    } else if (format >= 33 && format <= 35) {
      // Every present component is one loaded word, in the same order.
      spv::Id ints = data;
      if (word_count != n) {
        std::vector<spv::Id> parts;
        for (uint32_t c = 0; c < 4; ++c) {
          if (present & (1u << c)) parts.push_back(data_word(c));
        }
        ints = n == 1 ? parts[0] : b.createCompositeConstruct(type_uint_vectors_[n - 2], parts);
      }
      if (attributes.is_signed) {
        value = b.createUnaryOp(spv::OpConvertSToF, T,
                                b.createUnaryOp(spv::OpBitcast, n == 1 ? type_int_ : type_int_vectors_[n - 2], ints));
      } else {
        value = b.createUnaryOp(spv::OpConvertUToF, T, ints);
      }
      if (!attributes.is_integer) {
        if (!attributes.is_signed) {
          value = ScaleByConstant(value, ConstFloat(0x1p-32f));
        } else {
          value = ScaleByConstant(value, ConstFloat(0x1p-31f));
          if (attributes.signed_rf_mode) {
            value = b.createPreciseBinOp(spv::OpFAdd, T, value, SplatToType(ConstFloat(0x1p-32f), T));
          }
        }
      }
    } else {
      spv::Id bits = data;
      if (word_count != n) {
        std::vector<spv::Id> parts;
        for (uint32_t c = 0; c < 4; ++c) {
          if (present & (1u << c)) parts.push_back(data_word(c));
        }
        bits = n == 1 ? parts[0] : b.createCompositeConstruct(type_uint_vectors_[n - 2], parts);
      }
      value = b.createUnaryOp(spv::OpBitcast, T, bits);
    }
    if (attributes.exp_adjust) {
      value = ScaleByConstant(value, ConstFloat(float(std::ldexp(1.0, attributes.exp_adjust))));
    }
  }
  uint32_t missing = uint32_t(std::popcount(used)) - n;
  if (value && missing) {
    value = b.createCompositeConstruct(FloatType(n + missing), {value, const_float_0_[missing - 1]});
  }
  WriteInstructionResult(instr.result, value, false);
}

}  // namespace qel::gpu
