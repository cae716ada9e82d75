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
  // The fetch constants are read as vectors of four words, so a word index splits into a vector
  // and a component: word 13 is component 1 of vector 3. A vertex fetch constant takes two
  // consecutive words and a texture fetch constant six, all addressed through this one index.
  SPIRVBuilder& b = *builder_;
  return b.createLoad(b.AccessChain(spv::StorageClassUniform, type_uint_, FetchConstants(),
                                    {const_int_0_, ConstInt(int32_t(word >> 2)), ConstInt(int32_t(word & 3))}),
                      spv::NoPrecision);
}

// Chooses the opcode from the type of the value, because SPIR-V multiplies a vector by a scalar
// and a scalar by a scalar with different instructions. The second operand may be a run-time value
// despite its name: the texture path passes exp2 of the LOD.
spv::Id SPIRVShaderTranslator::ScaleByConstant(spv::Id value, spv::Id scalar_constant) {
  SPIRVBuilder& b = *builder_;
  spv::Id type = b.getTypeId(value);
  return b.createPreciseBinOp(b.isVectorType(type) ? spv::OpVectorTimesScalar : spv::OpFMul, type, value,
                              scalar_constant);
}

// Works out which guest words the used components need, loads and byte-swaps them together, then
// unpacks, scales and pads the result. A full fetch also leaves the vertex address in a variable,
// and a mini fetch starts from that variable, so a mini fetch relies on an earlier full fetch
// having stored it.
void SPIRVShaderTranslator::ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& instr) {
  SPIRVBuilder& b = *builder_;
  SetPredicateCheck(instr.is_predicated, instr.predicate_condition);
  const auto& attributes = instr.attributes;
  uint32_t used = instr.result.GetUsedResultComponents();
  uint32_t format = attributes.data_format;
  uint32_t words = VertexFormatWordMask(format, used);
  // A mini fetch that needs no words has nothing left to do. A full fetch must continue even then,
  // because the address it stores below is what later mini fetches read.
  if (instr.is_mini_fetch && !words) {
    WriteInstructionResult(instr.result, 0, false);
    return;
  }
  RequireOpenBlock();
  uint32_t constant = instr.operands[1].index;
  spv::Id base;
  if (!instr.is_mini_fetch) {
    spv::Id word0 = LoadFetchConstantWord(constant * 2);
    // Dropping the two low bits gives an address in dwords, the unit in which the stride and the
    // offset are added below. The cast to signed allows negative indexes to be added to it.
    base = b.createUnaryOp(spv::OpBitcast, type_int_, b.createBinOp(spv::OpShiftRightLogical, type_uint_, word0, ConstUint(2)));
    // With a zero stride the index operand is not read at all, and the address is the base
    // whatever index the shader supplies.
    if (attributes.stride) {
      spv::Id i = ReadOperandComponents(ReadOperandStorage(instr.operands[0]), instr.operands[0], 0b0001);
      // Adding 0.5 before the floor rounds to the nearest index: 2.6 becomes 3 here and 2 without
      // rounding. The explicit floor matters for negative values, since the conversion alone
      // truncates toward zero and would turn -0.5 into 0 instead of -1.
      if (attributes.is_index_rounded) i = b.createPreciseBinOp(spv::OpFAdd, type_float_, i, ConstFloat(0.5f));
      i = b.createUnaryOp(spv::OpConvertFToS, type_int_, GlslStd(type_float_, GLSLstd450Floor, i));
      // The multiply is left out for a stride of 1, where it would not change the index.
      if (attributes.stride >= 2) i = b.createBinOp(spv::OpIMul, type_int_, i, ConstInt(int32_t(attributes.stride)));
      base = b.createBinOp(spv::OpIAdd, type_int_, base, i);
    }
    // The address is stored before this instruction's own offset is added, so a following mini
    // fetch can apply its own offset to the same vertex.
    b.createStore(base, Working(kVarVfetchAddress));
  } else {
    base = b.createLoad(Working(kVarVfetchAddress), spv::NoPrecision);
  }
  if (!words) {
    WriteInstructionResult(instr.result, 0, false);
    return;
  }

  // The needed words, in ascending order.
  std::vector<spv::Id> loaded;
  // Maps a word's index within the vertex element to its place among the loaded words. For a mask
  // of 0b1010, word 1 is at position 0 and word 3 at position 1.
  uint32_t word_position[4] = {};
  for (uint32_t k = 0; k < 4; ++k) {
    if (!(words & (1u << k))) continue;
    int32_t offset = int32_t(k) + attributes.offset;
    spv::Id address = offset ? b.createBinOp(spv::OpIAdd, type_int_, base, ConstInt(offset)) : base;
    word_position[k] = uint32_t(loaded.size());
    loaded.push_back(LoadGuestMemoryDword(address));
  }
  uint32_t word_count = uint32_t(loaded.size());
  // At least one word is loaded by this point. The vector type arrays start at two components,
  // hence the index of count minus 2, and a single word stays a scalar because SPIR-V has no
  // one-component vectors.
  spv::Id data = word_count == 1 ? loaded[0] : b.createCompositeConstruct(type_uint_vectors_[word_count - 2], loaded);
  // The two low bits of the second constant word select the byte order. The swap is done once on
  // the whole vector, and has to come before any bit field is extracted because it moves the bits.
  spv::Id endian = b.createBinOp(spv::OpBitwiseAnd, type_uint_, LoadFetchConstantWord(constant * 2 + 1), ConstUint(3));
  data = EndianSwap32(data, endian);
  // Ask only for words in the mask: the position of a word that was not loaded is still 0, so the
  // lambda would quietly return the first loaded word instead.
  auto data_word = [&](uint32_t k) {
    return word_count == 1 ? data : b.createCompositeExtract(data, type_uint_, word_position[k]);
  };

  // Component widths and the word that holds each component.
  uint32_t component_count = 0;
  uint32_t widths[4] = {};
  bool packed = true;
  // Packed formats list their bit widths from the lowest bits upward. The others use whole words
  // or half floats, and need just a component count. An unlisted format keeps a count of 0, so no
  // component is treated as present and the value id stays 0.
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
      // Formats 33 and 36 give one component, 34 and 37 two, 35 and 38 four, and 57 three.
      component_count = format == 57 ? 3 : format == 35 || format == 38 ? 4 : format >= 36 ? format - 35 : format - 32;
      break;
    default: break;
  }
  // Splits the used components into those the format holds and those it lacks. With format 25 and
  // a used mask of 0b1111, present is 0b0011 and n is 2, leaving two components to be filled with
  // zeros at the end.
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
        // Format 26 spans two words, so its third component starts again at bit 0 of the second
        // word. In the other packed formats the offsets simply accumulate: 0, 11 and 22 for format
        // 16.
        if (format == 26 && c == 2) shift = 0;
        offset_in_word[c] = shift;
        shift += widths[c];
      }
      for (uint32_t c = 0; c < 4; ++c) {
        if (!(present & (1u << c))) continue;
        spv::Id word = data_word(format == 26 && c >= 2 ? 1 : 0);
        // The signed extraction copies the top bit of the field upward, and its base must have the
        // signed result type, so the word is reinterpreted first.
        if (is_signed) word = b.createUnaryOp(spv::OpBitcast, type_int_, word);
        parts.push_back(b.createTriOp(is_signed ? spv::OpBitFieldSExtract : spv::OpBitFieldUExtract, int_type, word,
                                      ConstUint(offset_in_word[c]), ConstUint(widths[c])));
        double w = double(widths[c]);
        if (!is_signed) {
          // Unsigned values are divided by the largest code, so 255 in an 8-bit field becomes 1.0.
          scales.push_back(float(1.0 / (std::exp2(w) - 1.0)));
        } else if (attributes.signed_rf_mode) {
          // This mode maps the signed range symmetrically, with no code for zero. For 8 bits the
          // scale is 1/127.5 and the addend half of that, so 127 becomes 1.0, -128 becomes -1.0
          // and 0 becomes about 0.0039.
          float s = float(1.0 / (std::exp2(w - 1.0) - 1.0 + 0.5));
          scales.push_back(s);
          addends.push_back(s * 0.5f);
        } else {
          // Here zero stays exact, but the lowest code overshoots: -128/127 is slightly below
          // -1.0. The maximum with -1.0 after the multiply corrects this.
          scales.push_back(float(1.0 / (std::exp2(w - 1.0) - 1.0)));
        }
      }
      spv::Id ints = n == 1 ? parts[0]
                            : b.createCompositeConstruct(is_signed ? type_int_vectors_[n - 2] : type_uint_vectors_[n - 2], parts);
      value = b.createUnaryOp(is_signed ? spv::OpConvertSToF : spv::OpConvertUToF, T, ints);
      if (!attributes.is_integer) {
        // Equal widths share one scalar multiply. A vector constant is needed only when the
        // selected components differ in width, as when format 7 is read with both a 10-bit
        // component and the 2-bit one. One component trivially matches itself, so the vector path
        // has at least two.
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
        // Each word unpacks to two half floats, and either or both may be wanted. For a present
        // mask of 0b0111 the pieces are a two-component vector and a scalar, which the composite
        // construction below joins into three components.
        uint32_t pair = (present >> (2 * half)) & 3;
        if (!pair) continue;
        spv::Id v2 = GlslStd(type_float_vectors_[0], GLSLstd450UnpackHalf2x16, data_word(half));
        pieces.push_back(pair == 3 ? v2 : b.createCompositeExtract(v2, type_float_, pair == 1 ? 0 : 1));
      }
      value = pieces.size() == 1 ? pieces[0] : b.createCompositeConstruct(T, pieces);
    } else if (format >= 33 && format <= 35) {
      // Every present component is one loaded word, in the same order.
      spv::Id ints = data;
      // The loaded vector is used directly when it has just the present components. Otherwise they
      // are picked out by word index, so an extra loaded word cannot shift the later components.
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
          // The divisor is the power of two itself: floats near the top of the 32-bit range cannot
          // tell 2^32 - 1 from 2^32, so subtracting one would have no effect.
          value = ScaleByConstant(value, ConstFloat(0x1p-32f));
        } else {
          // The lowest code, -2^31, scales to exactly -1.0, which is why this path has no clamp,
          // unlike the packed formats. The addend of 2^-32 in the other mode is half a step of the
          // integer.
          value = ScaleByConstant(value, ConstFloat(0x1p-31f));
          if (attributes.signed_rf_mode) {
            value = b.createPreciseBinOp(spv::OpFAdd, T, value, SplatToType(ConstFloat(0x1p-32f), T));
          }
        }
      }
    } else {
      // These formats already hold 32-bit floats, so the bits are reinterpreted without conversion
      // or normalization.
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
    // Applies to packed, integer and float formats alike, after normalization. An adjustment of -2
    // multiplies by 0.25.
    if (attributes.exp_adjust) {
      value = ScaleByConstant(value, ConstFloat(float(std::ldexp(1.0, attributes.exp_adjust))));
    }
  }
  uint32_t missing = uint32_t(std::popcount(used)) - n;
  // Appending the zeros at the end keeps the component order, because the components a format
  // lacks come after the ones it has.
  if (value && missing) {
    value = b.createCompositeConstruct(FloatType(n + missing), {value, const_float_0_[missing - 1]});
  }
  WriteInstructionResult(instr.result, value, false);
}

// ---- Texture and sampler bindings ------------------------------------------

size_t SPIRVShaderTranslator::RequestTextureBinding(uint32_t fetch_constant, uint32_t dimension, bool is_signed) {
  // One-dimensional and two-dimensional fetches share a 2D array view, as do stacked textures, so
  // they must collapse to one value before the search or the same view would be declared twice.
  if (dimension != 2 && dimension != 3) dimension = 1;
  for (size_t i = 0; i < texture_bindings_.size(); ++i) {
    const TextureBinding& t = texture_bindings_[i];
    if (t.fetch_constant == fetch_constant && t.dimension == dimension && t.is_signed == is_signed) return i;
  }
  SPIRVBuilder& b = *builder_;
  spv::Dim dim = dimension == 2 ? spv::Dim3D : dimension == 3 ? spv::DimCube : spv::Dim2D;
  // The view is arrayed only for dimension 1, which means coordinates used with it carry a layer
  // as their third component. The same holds for 1D textures, which are sampled as a 2D array with
  // Y and layer at zero.
  spv::Id type = b.makeImageType(type_float_, dim, false, dimension == 1, false, 1, spv::ImageFormatUnknown);
  std::string name = fmt::format("xe_texture{}_{}_{}", fetch_constant,
                                 dimension == 2 ? "3d" : dimension == 3 ? "cube" : "2d", is_signed ? 's' : 'u');
  size_t index = texture_bindings_.size();
  spv::Id variable = MakeVariable(spv::StorageClassUniformConstant, type, name.c_str());
  b.addDecoration(variable, spv::DecorationDescriptorSet, IsVertexShader() ? 2 : 3);
  // The binding number is the index in the list, so the list must only grow at its end while
  // variables are being declared. Inserting or reordering entries would break the match with the
  // decorations already emitted.
  b.addDecoration(variable, spv::DecorationBinding, int(index));
  // From SPIR-V 1.4 on, the entry point interface has to name the global variables it uses in all
  // storage classes, not just inputs and outputs.
  if (IsSpirv14()) AddInterface(variable);
  texture_bindings_.push_back({fetch_constant, dimension, is_signed, variable});
  return index;
}

// Finds or declares the sampler for one fetch constant and filter combination. The filter values
// become part of the key, so two fetches of the same constant with different filters get separate
// samplers.
size_t SPIRVShaderTranslator::RequestSamplerBinding(uint32_t fetch_constant, uint32_t mag_filter, uint32_t min_filter,
                                                    uint32_t mip_filter, uint32_t aniso_filter) {
  // Values 5 and 6 are treated alike, and 7 is left as a separate value. Doing this before the
  // search lets requests for 5 and 6 share one sampler. It also bounds the shift used for the
  // name, where 5 gives 16.
  if (aniso_filter != 7 && aniso_filter > 4) aniso_filter = 5;
  for (size_t i = 0; i < sampler_bindings_.size(); ++i) {
    const SamplerBinding& s = sampler_bindings_[i];
    if (s.fetch_constant == fetch_constant && s.mag_filter == mag_filter && s.min_filter == min_filter &&
        s.mip_filter == mip_filter && s.aniso_filter == aniso_filter) {
      return i;
    }
  }
  SPIRVBuilder& b = *builder_;
  static constexpr char kFilters[] = "plbf";
  // The mask keeps the index within the four letters. It affects the name alone; the list keeps
  // the filter values as they were passed.
  std::string name = fmt::format("xe_sampler{}_{}{}{}", fetch_constant, kFilters[mag_filter & 3],
                                 kFilters[min_filter & 3], kFilters[mip_filter & 3]);
  if (aniso_filter != 7) name += aniso_filter ? fmt::format("_a{}", 1u << (aniso_filter - 1)) : "_a0";
  spv::Id variable = MakeVariable(spv::StorageClassUniformConstant, b.makeSamplerType(), name.c_str());
  b.addDecoration(variable, spv::DecorationDescriptorSet, IsVertexShader() ? 2 : 3);
  if (IsSpirv14()) AddInterface(variable);
  sampler_bindings_.push_back({fetch_constant, mag_filter, min_filter, mip_filter, aniso_filter, variable});
  return sampler_bindings_.size() - 1;
}

// ---- Texture fetch ---------------------------------------------------------

namespace {
// These are member indexes of the system constant structure and go straight into the access
// chains, so they have to stay in step with the order in which its members are declared.
constexpr uint32_t kSysTexturesResolutionScaled = 16;
constexpr uint32_t kSysTextureSwizzledSigns = 17;
constexpr uint32_t kSysTextureSwizzles = 18;
constexpr uint32_t kSysTextureIntegerScaleBits = 36;
}  // namespace

// Reads one word of a member that is an array of four-word vectors. Callers pack their per-texture
// data differently, so each derives the vector and component from the fetch constant index itself.
spv::Id SPIRVShaderTranslator::LoadSystemConstantWord(uint32_t member, uint32_t vector, uint32_t component) {
  SPIRVBuilder& b = *builder_;
  return b.createLoad(b.AccessChain(spv::StorageClassUniform, type_uint_, SystemConstants(member),
                                    {ConstInt(int32_t(member)), ConstInt(int32_t(vector)), ConstInt(int32_t(component))}),
                      spv::NoPrecision);
}

// Samples with an explicit LOD or explicit gradients, which works in any shader stage and inside
// branches, where implicit derivatives may be unavailable or undefined. The second gradient is
// ignored when an LOD is passed.
spv::Id SPIRVShaderTranslator::SampleTexture(spv::Id image, spv::Id sampler, spv::Id coordinates, bool gradients,
                                             spv::Id lod_or_gradient_x, spv::Id gradient_y) {
  SPIRVBuilder& b = *builder_;
  spv::Id sampled_type = b.makeSampledImageType(b.getTypeId(image));
  // The sampled image is built next to its use, since SPIR-V requires the result to be consumed in
  // the same block. Creating it once and reusing it across the branches of the callers would be
  // invalid.
  spv::Id sampled = b.createBinOp(spv::OpSampledImage, sampled_type, image, sampler);
  std::vector<spv::IdImmediate> ops{{true, sampled}, {true, coordinates}};
  if (gradients) {
    ops.push_back({false, spv::ImageOperandsGradMask});
    ops.push_back({true, lod_or_gradient_x});
    ops.push_back({true, gradient_y});
  } else {
    ops.push_back({false, spv::ImageOperandsLodMask});
    ops.push_back({true, lod_or_gradient_x});
  }
  return b.createOp(spv::OpImageSampleExplicitLod, type_float_vectors_[2], ops);
}

// Samples the unsigned and the signed view, each behind its own run-time condition, and returns
// zeros for a view that was not needed. A texture whose components mix signs satisfies both
// conditions and is sampled twice; the caller later picks per component.
void SPIRVShaderTranslator::SampleTextureBySign(spv::Id coordinates, bool gradients, spv::Id lod_or_gradient_x,
                                                spv::Id gradient_y, spv::Id unsigned_image, spv::Id signed_image,
                                                spv::Id sampler, spv::Id unsigned_condition, spv::Id signed_condition,
                                                spv::Id& unsigned_result, spv::Id& signed_result) {
  SPIRVBuilder& b = *builder_;
  spv::Id images[2] = {unsigned_image, signed_image};
  spv::Id conditions[2] = {unsigned_condition, signed_condition};
  spv::Id* results[2] = {&unsigned_result, &signed_result};
  for (uint32_t i = 0; i < 2; ++i) {
    // A null condition means that the view is not wanted at translation time, so no branch or
    // sample is emitted for it.
    if (!conditions[i]) {
      *results[i] = const_float_0_[3];
      continue;
    }
    SelectionBuilder s(b, conditions[i], spv::SelectionControlDontFlattenMask);
    spv::Id sample = SampleTexture(images[i], sampler, coordinates, gradients, lod_or_gradient_x, gradient_y);
    s.End();
    *results[i] = s.MergePhi(sample, const_float_0_[3]);
  }
}

// Asks for the LOD that implicit sampling would use, from the signed view when the signs are all
// signed and otherwise from the unsigned one. One view is enough, because the result depends on
// size and coordinates rather than on the sign of the texels.
spv::Id SPIRVShaderTranslator::QueryComputedLod(spv::Id coordinates, spv::Id unsigned_image, spv::Id signed_image,
                                                spv::Id sampler, spv::Id all_signed) {
  SPIRVBuilder& b = *builder_;
  b.addCapability(spv::CapabilityImageQuery);
  auto query = [&](spv::Id image) {
    spv::Id sampled = b.createBinOp(spv::OpSampledImage, b.makeSampledImageType(b.getTypeId(image)), image, sampler);
    // The query returns two values: component 0 is the mip level that would be accessed, and
    // component 1 is the computed level of detail relative to the base level. The second is the
    // one returned.
    return b.createCompositeExtract(b.createBinOp(spv::OpImageQueryLod, type_float_vectors_[0], sampled, coordinates),
                                    type_float_, 1);
  };
  SelectionBuilder s(b, all_signed, spv::SelectionControlDontFlattenMask);
  spv::Id from_signed = query(signed_image);
  s.BeginElse();
  spv::Id from_unsigned = query(unsigned_image);
  s.End();
  return s.MergePhi(from_signed, from_unsigned);
}

// Handles the register setters and derivatives early, then builds offsets, sizes and coordinates
// in that order, as each step uses the one before. After sampling, swizzle, sign, integer scale
// and exponent are applied in turn. Much of the texture state is known only at run time, so many
// choices are emitted as branches or selects.
void SPIRVShaderTranslator::ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction& instr) {
  SPIRVBuilder& b = *builder_;
  SetPredicateCheck(instr.is_predicated, instr.predicate_condition);
  RequireOpenBlock();
  const auto& attributes = instr.attributes;
  uint32_t opcode = instr.opcode;
  const InstructionOperand& operand = instr.operands[0];

  // Register setters.
  if (opcode == 24 || opcode == 25 || opcode == 26) {
    // The LOD is one value, while gradients take three components whatever the dimension of the
    // later fetch. Nothing is sampled here: the values wait in variables until a fetch that uses
    // register LOD or gradients loads them.
    uint32_t mask = opcode == 24 ? 0b0001 : 0b0111;
    spv::Id value = ReadOperandComponents(ReadOperandStorage(operand), operand, mask);
    b.createStore(value, opcode == 24   ? Working(kVarTfetchLod)
                         : opcode == 25 ? Working(kVarTfetchGradientsH)
                                        : Working(kVarTfetchGradientsV));
    return;
  }

  uint32_t used = instr.result.GetUsedResultComponents();
  uint32_t non_zero = instr.GetNonZeroResultComponents();
  switch (opcode) {
    case 1:
    case 17:
    case 18:
      break;
    case 19:
      // The fourth weight is a constant zero, so it is dropped from the components to compute and
      // keeps its initial value.
      non_zero &= ~0b1000u;
      break;
    case 16:
      EmitTranslationError("getBCF is unimplemented", false);
      non_zero = 0;
      break;
    default:
      EmitTranslationError("Unknown texture fetch operation", true);
      non_zero = 0;
      break;
  }
  // This comes after the switch so that an unsupported opcode is reported even when its result is
  // unused.
  if (!used) return;
  std::array<spv::Id, 4> result;
  result.fill(const_float_0_[0]);
  // Packs just the used components in ascending order. Those that were never computed still hold
  // the zero from the fill above, which lets the early exits below call this directly.
  auto store_result = [&]() {
    std::vector<spv::Id> parts;
    for (uint32_t i = 0; i < 4; ++i) {
      if (used & (1u << i)) parts.push_back(result[i]);
    }
    spv::Id value = parts.size() == 1 ? parts[0] : b.createCompositeConstruct(FloatType(uint32_t(parts.size())), parts);
    WriteInstructionResult(instr.result, value, false);
  };
  if (!non_zero) {
    store_result();
    return;
  }

  if (opcode == 18) {
    // getGradients: coarse derivatives exist only in fragment shaders.
    if (!IsPixelShader()) {
      EmitTranslationError("getGradients is only available in pixel shaders; the gradients are zero", false);
      store_result();
      return;
    }
    b.addCapability(spv::CapabilityDerivativeControl);
    spv::Id storage = ReadOperandStorage(operand);
    bool need_x = non_zero & 0b0011, need_y = non_zero & 0b1100;
    spv::Id x = 0, y = 0;
    // Reading both components at once applies the swizzle and source modifiers a single time. Note
    // that the masks refer to results: result components 0 and 1 need the source X, and 2 and 3
    // need Y.
    if (need_x && need_y) {
      spv::Id xy = SwizzleOperand(storage, operand, 0b0011);
      xy = ApplySourceModifiers(xy, operand);
      x = b.createCompositeExtract(xy, type_float_, 0);
      y = b.createCompositeExtract(xy, type_float_, 1);
    } else if (need_x) {
      x = ReadOperandComponents(storage, operand, 0b0001);
    } else {
      y = ReadOperandComponents(storage, operand, 0b0010);
    }
    for (uint32_t i = 0; i < 4; ++i) {
      if (!(non_zero & (1u << i))) continue;
      // The results are laid out as dX/dx, dX/dy, dY/dx, dY/dy: odd components are vertical
      // derivatives, and the upper pair belongs to Y.
      result[i] = b.createUnaryOp((i & 1) ? spv::OpDPdyCoarse : spv::OpDPdxCoarse, type_float_, i < 2 ? x : y);
    }
    store_result();
    return;
  }

  uint32_t dimension = instr.dimension & 3;
  bool is_fetch = opcode == 1, is_lod_query = opcode == 17, is_weights = opcode == 19;
  // Computed LOD needs derivatives, which come either from the pixel quad or from the gradient
  // registers. Outside a pixel shader without register gradients, the fetch falls back to an
  // explicit LOD.
  bool lod_computed = attributes.use_computed_lod && (IsPixelShader() || attributes.use_register_gradients);
  if (is_lod_query && (!lod_computed || attributes.use_register_gradients)) {
    EmitTranslationError("getCompTexLOD used with explicit LOD or gradients - contradicts MSDN", false);
    store_result();
    return;
  }
  // The mask keeps the index within 32 constants of six words each, so constant 5 starts at word
  // 30. It also keeps the bit shifts by this index below in range.
  uint32_t fetch_constant = instr.operands[1].index & 31;
  uint32_t word_base = fetch_constant * 6;

  // Bindings.
  spv::Id sampler = 0, image_2d_array[2] = {}, image_3d[2] = {}, image_cube[2] = {};
  if (is_fetch || is_lod_query) {
    // An LOD query uses a fixed mip filter, so it does not need a sampler per mip filter of the
    // instruction. Anisotropy is set to 0 for an explicit LOD, which provides no gradients for it
    // to work from.
    size_t s = RequestSamplerBinding(fetch_constant, attributes.mag_filter, attributes.min_filter,
                                     is_lod_query ? 1 : attributes.mip_filter, lod_computed ? attributes.aniso_filter : 0);
    sampler = b.createLoad(sampler_bindings_[s].variable, spv::NoPrecision);
    // Both signs are bound because the signs are read from constants at run time. For the same
    // reason dimension 2 gets the 2D array views here as well as the 3D views below: the fetch
    // constant decides which kind the texture is.
    for (uint32_t sign = 0; sign < 2; ++sign) {
      uint32_t view = dimension == 3 ? 3 : 1;
      size_t t = RequestTextureBinding(fetch_constant, view, sign != 0);
      (view == 3 ? image_cube : image_2d_array)[sign] = b.createLoad(texture_bindings_[t].variable, spv::NoPrecision);
    }
    if (dimension == 2) {
      for (uint32_t sign = 0; sign < 2; ++sign) {
        size_t t = RequestTextureBinding(fetch_constant, 2, sign != 0);
        image_3d[sign] = b.createLoad(texture_bindings_[t].variable, spv::NoPrecision);
      }
    }
  }

  // Offsets (step 10).
  constexpr float kOffsetBias = 0.00146484375f;
  float offsets[3] = {};
  if (!is_lod_query) {
    // The bias is added even when the instruction's offset is zero, so ordinary normalized fetches
    // also have a non-zero offset and load their sizes. The cube face takes its offset without the
    // bias.
    offsets[0] = attributes.offset_x + kOffsetBias;
    if (dimension >= 1) offsets[1] = attributes.offset_y + kOffsetBias;
    if (dimension == 2) offsets[2] = attributes.offset_z + kOffsetBias;
    if (dimension == 3) offsets[2] = attributes.offset_z;
    if (is_weights) {
      for (uint32_t i = 0; i < 3; ++i) {
        bool set = i == 0 || (i == 1 && dimension >= 1) || (i == 2 && dimension == 2);
        // Filtering weights are measured between texel centers, which lie at half-integer
        // positions, so half a texel is subtracted before the fraction is taken.
        if (set) offsets[i] -= 0.5f;
      }
      if (dimension == 3) offsets[2] = 0.0f;
    }
  }
  auto offset_non_zero = [&](uint32_t i) { return !(offsets[i] == 0.0f); };

  // Sizes needed (step 11).
  bool unnormalized = attributes.unnormalized_coordinates;
  // Sizes are loaded only where a conversion needs them: to turn normalized coordinates into
  // texels for weights, to normalize unnormalized coordinates, or to turn a texel offset into a
  // normalized one. Later divisions rely on the matching bit being set here.
  uint32_t sizes_needed = 0;
  if (is_weights) {
    if (!unnormalized) {
      sizes_needed = non_zero & (dimension == 0 ? 0b001u : dimension == 2 ? 0b111u : 0b011u);
    }
  } else if (unnormalized) {
    sizes_needed = dimension == 0 ? 0b001 : dimension == 2 ? 0b111 : 0b011;
  } else {
    for (uint32_t i = 0; i < (dimension == 0 ? 1u : 2u); ++i) {
      if (offset_non_zero(i)) sizes_needed |= 1u << i;
    }
    // The depth is needed even without an offset, because a stacked texture is addressed by layer
    // and a normalized Z must be multiplied by the layer count.
    if (dimension == 2) sizes_needed |= 0b100;
  }

  // The is-3D condition and the sizes (step 12).
  spv::Id is_3d = 0;
  // Both kinds of texture use the same fetch opcode and dimension, and differ in a two-bit field
  // of word 5. The condition is made before the sizes because the layout of word 2 depends on it.
  if (dimension == 2 && (sizes_needed || is_fetch || is_lod_query)) {
    spv::Id word5 = LoadFetchConstantWord(word_base + 5);
    is_3d = b.createBinOp(spv::OpIEqual, type_bool_,
                          b.createTriOp(spv::OpBitFieldUExtract, type_uint_, word5, ConstUint(9), ConstUint(2)),
                          ConstUint(2));
  }
  spv::Id sizes[3] = {};
  if (sizes_needed) {
    spv::Id word2 = LoadFetchConstantWord(word_base + 2);
    auto field = [&](uint32_t offset, uint32_t count) {
      return b.createTriOp(spv::OpBitFieldUExtract, type_uint_, word2, ConstUint(offset), ConstUint(count));
    };
    for (uint32_t i = 0; i < 3; ++i) {
      if (!(sizes_needed & (1u << i))) continue;
      spv::Id size;
      if (dimension == 0) {
        size = field(0, 24);
      } else if (dimension == 2) {
        static constexpr uint32_t k3d[3][2] = {{0, 11}, {11, 11}, {22, 10}};
        static constexpr uint32_t kStacked[3][2] = {{0, 13}, {13, 13}, {26, 6}};
        // Both layouts are extracted and one is selected: 11, 11 and 10 bits for a 3D texture, 13,
        // 13 and 6 for a stacked one. The fields overlap, so the wrong layout would give a
        // meaningless size.
        size = b.createTriOp(spv::OpSelect, type_uint_, is_3d, field(k3d[i][0], k3d[i][1]),
                             field(kStacked[i][0], kStacked[i][1]));
      } else {
        size = field(i * 13, 13);
      }
      // Sizes are stored minus one, so a field of 255 means 256. This also means that a size is at
      // least 1 and can be divided by.
      sizes[i] = b.createUnaryOp(spv::OpConvertUToF, type_float_, b.createBinOp(spv::OpIAdd, type_uint_, size, ConstUint(1)));
    }
  }

  // Coordinates (step 13).
  spv::Id coordinates[4] = {const_float_0_[0], const_float_0_[0], const_float_0_[0], const_float_0_[0]};
  {
    // For weights, just the components with a computed result are read. Otherwise the dimension
    // decides, and unread coordinates stay zero, which selects row 0 for 1D and layer 0 for both
    // 1D and 2D.
    uint32_t mask = is_weights ? non_zero : dimension == 0 ? 0b0001u : dimension == 1 ? 0b0011u : 0b0111u;
    if (mask) {
      spv::Id value = ReadOperandComponents(ReadOperandStorage(operand), operand, mask);
      uint32_t count = uint32_t(std::popcount(mask));
      for (uint32_t i = 0, k = 0; i < 4; ++i) {
        if (!(mask & (1u << i))) continue;
        coordinates[i] = count == 1 ? value : b.createCompositeExtract(value, type_float_, k);
        ++k;
      }
    }
  }

  // Draw resolution scaling (step 14).
  uint32_t scales[2] = {draw_resolution_scale_x_, draw_resolution_scale_y_};
  // Stays null when both scales are 1, and the code below then emits no scaling. Otherwise one bit
  // per fetch constant tells at run time whether that texture is scaled.
  spv::Id is_scaled = 0;
  if (scales[0] >= 2 || scales[1] >= 2) {
    spv::Id scaled = LoadSystemConstant(kSysTexturesResolutionScaled, type_uint_);
    is_scaled = b.createBinOp(spv::OpINotEqual, type_bool_,
                              b.createBinOp(spv::OpBitwiseAnd, type_uint_, scaled, ConstUint(1u << fetch_constant)),
                              const_uint_0_);
  }
  if (is_weights && is_scaled) {
    for (uint32_t i = 0; i < 2; ++i) {
      if (scales[i] < 2 || !(non_zero & (1u << i))) continue;
      spv::Id scale = ConstFloat(float(scales[i]));
      // Weights depend on the texel grid actually being sampled. Unnormalized coordinates are
      // multiplied here, while normalized ones get the same effect through the size: 0.3 of a
      // 64-texel row at scale 2 is position 38.4 instead of 19.2.
      if (unnormalized) {
        coordinates[i] = b.createTriOp(spv::OpSelect, type_float_, is_scaled,
                                       b.createPreciseBinOp(spv::OpFMul, type_float_, coordinates[i], scale),
                                       coordinates[i]);
      }
      if (sizes[i]) {
        sizes[i] = b.createTriOp(spv::OpSelect, type_float_, is_scaled,
                                 b.createPreciseBinOp(spv::OpFMul, type_float_, sizes[i], scale), sizes[i]);
      }
    }
  }

  if (is_weights) {
    // getWeights (step 15).
    for (uint32_t i = 0; i < 3; ++i) {
      if (!(non_zero & (1u << i))) continue;
      spv::Id v = coordinates[i];
      if (!unnormalized && sizes[i]) v = b.createPreciseBinOp(spv::OpFMul, type_float_, v, sizes[i]);
      if (offset_non_zero(i)) v = b.createPreciseBinOp(spv::OpFAdd, type_float_, v, ConstFloat(offsets[i]));
      // The fraction of the texel position is the blend weight between two neighboring texels.
      // With a coordinate of 0.5 and a size of 4, the position is 2.0, less half a texel plus the
      // bias, giving about 0.5015.
      result[i] = GlslStd(type_float_, GLSLstd450Fract, v);
    }
    store_result();
    return;
  }

  // Coordinate preparation (steps 17-19).
  for (uint32_t i = 0; i < (dimension == 0 ? 1u : 2u); ++i) {
    spv::Id offset = 0;
    if (offset_non_zero(i)) {
      offset = ConstFloat(offsets[i]);
      if (is_scaled && scales[i] >= 2) {
        // Sizes remain unscaled on this path, so the offset is reduced instead. At scale 2, an
        // offset of 1 becomes 0.5 of an unscaled texel, which is one texel of the scaled texture.
        offset = b.createTriOp(spv::OpSelect, type_float_, is_scaled, ConstFloat(offsets[i] * (1.0f / float(scales[i]))),
                               offset);
      }
    }
    if (!unnormalized) {
      if (offset) {
        // Offsets are in texels, so they are divided by the size before being added to a
        // normalized coordinate. Unnormalized coordinates take the offset first and are divided
        // afterwards.
        coordinates[i] = b.createPreciseBinOp(spv::OpFAdd, type_float_, coordinates[i],
                                              b.createPreciseBinOp(spv::OpFDiv, type_float_, offset, sizes[i]));
      }
    } else {
      if (offset) coordinates[i] = b.createPreciseBinOp(spv::OpFAdd, type_float_, coordinates[i], offset);
      coordinates[i] = b.createPreciseBinOp(spv::OpFDiv, type_float_, coordinates[i], sizes[i]);
    }
  }
  if (dimension == 2) {
    spv::Id z = coordinates[2];
    spv::Id offset = offset_non_zero(2) ? ConstFloat(offsets[2]) : 0;
    if (!unnormalized) {
      // Z ends in different units on the two paths: normalized for a 3D texture, layers for a
      // stacked one. A normalized 0.5 with 8 layers becomes layer position 4.0, to which the
      // offset is added directly.
      SelectionBuilder s(b, is_3d, spv::SelectionControlDontFlattenMask);
      spv::Id z3d = z;
      if (offset) {
        z3d = b.createPreciseBinOp(spv::OpFAdd, type_float_, z, b.createPreciseBinOp(spv::OpFDiv, type_float_, offset, sizes[2]));
      }
      s.BeginElse();
      spv::Id stacked = b.createPreciseBinOp(spv::OpFMul, type_float_, z, sizes[2]);
      if (offset) stacked = b.createPreciseBinOp(spv::OpFAdd, type_float_, stacked, offset);
      s.End();
      coordinates[2] = s.MergePhi(z3d, stacked);
    } else {
      if (offset) z = b.createPreciseBinOp(spv::OpFAdd, type_float_, z, offset);
      // There is no else branch because an unnormalized Z already counts layers. The stacked path
      // passes it through with just the offset added.
      SelectionBuilder s(b, is_3d, spv::SelectionControlDontFlattenMask);
      spv::Id z3d = b.createPreciseBinOp(spv::OpFDiv, type_float_, z, sizes[2]);
      s.End();
      coordinates[2] = s.MergePhi(z3d, z);
    }
  } else if (dimension == 3) {
    // Cube coordinates arrive as a position on a face plus a face index and must become a
    // direction vector. Doubling and subtracting 3 maps the range 1 to 2 onto -1 to 1.
    spv::Id x = b.createPreciseBinOp(spv::OpFAdd, type_float_,
                                     b.createPreciseBinOp(spv::OpFMul, type_float_, coordinates[0], ConstFloat(2.0f)),
                                     ConstFloat(-3.0f));
    spv::Id y = b.createPreciseBinOp(spv::OpFAdd, type_float_,
                                     b.createPreciseBinOp(spv::OpFMul, type_float_, coordinates[1], ConstFloat(2.0f)),
                                     ConstFloat(-3.0f));
    spv::Id face = coordinates[2];
    if (offset_non_zero(2)) face = b.createPreciseBinOp(spv::OpFAdd, type_float_, face, ConstFloat(offsets[2]));
    // The clamp keeps the face between 0 and 5 before the conversion to an integer, whose result
    // is undefined out of range. This form of clamp also turns NaN into 0.
    face = b.createUnaryOp(spv::OpConvertFToU, type_uint_,
                           GlslStd(type_float_, GLSLstd450NClamp, face, const_float_0_[0], ConstFloat(5.0f)));
    // The face index splits into an axis in the upper bits and a direction in the lowest: face 3
    // is axis 1, negative.
    spv::Id axis = b.createBinOp(spv::OpShiftRightLogical, type_uint_, face, ConstUint(1));
    spv::Id negative = b.createBinOp(spv::OpINotEqual, type_bool_,
                                     b.createBinOp(spv::OpBitwiseAnd, type_uint_, face, ConstUint(1)), const_uint_0_);
    spv::Id sign = b.createTriOp(spv::OpSelect, type_float_, negative, ConstFloat(-1.0f), const_float_1_[0]);
    spv::Id neg_x = b.createPreciseUnaryOp(spv::OpFNegate, type_float_, x);
    spv::Id neg_y = b.createPreciseUnaryOp(spv::OpFNegate, type_float_, y);
    SwitchConstructBuilder sw(b, axis, spv::SelectionControlMaskNone);
    std::vector<spv::Id> phis[3];
    // A phi needs the block each value comes from, so the parent is read while the case block is
    // still the build point. The major axis gets exactly 1 or -1, so the hardware's division by it
    // leaves the two face coordinates unchanged.
    auto add_case = [&](spv::Id dx, spv::Id dy, spv::Id dz) {
      spv::Id parent = b.getBuildPoint()->getId();
      phis[0].insert(phis[0].end(), {dx, parent});
      phis[1].insert(phis[1].end(), {dy, parent});
      phis[2].insert(phis[2].end(), {dz, parent});
    };
    sw.BeginCase(0);
    add_case(sign, neg_y, b.createTriOp(spv::OpSelect, type_float_, negative, x, neg_x));
    sw.BeginCase(1);
    add_case(x, sign, b.createTriOp(spv::OpSelect, type_float_, negative, neg_y, y));
    // Covers axis 2. The clamp above rules out higher values.
    sw.BeginDefault();
    add_case(b.createTriOp(spv::OpSelect, type_float_, negative, neg_x, x), neg_y, sign);
    sw.End();
    for (uint32_t i = 0; i < 3; ++i) coordinates[i] = b.createOp(spv::OpPhi, type_float_, phis[i]);
  }

  // Signs (8.115 step 1).
  spv::Id signs_word = LoadSystemConstantWord(kSysTextureSwizzledSigns, fetch_constant >> 4, (fetch_constant >> 2) & 3);
  spv::Id signs_byte =
      b.createTriOp(spv::OpBitFieldUExtract, type_uint_, signs_word, ConstUint(8 * (fetch_constant & 3)), ConstUint(8));
  spv::Id codes[4] = {}, is_signed[4] = {};
  spv::Id all_signed = 0, any_signed = 0, not_all_signed = 0;
  if (is_lod_query) {
    // Each component has a two-bit code in which 1 means signed, so 0x55 is four signed
    // components. A fetch instead tests just the components it needs, which can avoid sampling a
    // view that would contribute nothing.
    all_signed = b.createBinOp(spv::OpIEqual, type_bool_, signs_byte, ConstUint(0x55));
  } else {
    for (uint32_t i = 0; i < 4; ++i) {
      if (!(non_zero & (1u << i))) continue;
      codes[i] = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, signs_byte, ConstUint(2 * i), ConstUint(2));
      is_signed[i] = b.createBinOp(spv::OpIEqual, type_bool_, codes[i], ConstUint(1));
      all_signed = all_signed ? b.createBinOp(spv::OpLogicalAnd, type_bool_, all_signed, is_signed[i]) : is_signed[i];
      any_signed = any_signed ? b.createBinOp(spv::OpLogicalOr, type_bool_, any_signed, is_signed[i]) : is_signed[i];
    }
    not_all_signed = b.createUnaryOp(spv::OpLogicalNot, type_bool_, all_signed);
  }

  if (is_lod_query) {
    auto vec = [&](uint32_t n) {
      std::vector<spv::Id> parts(coordinates, coordinates + n);
      // The query takes coordinates without an array layer, hence two components for the array
      // views and three for 3D and cube.
      return b.createCompositeConstruct(FloatType(n), parts);
    };
    if (dimension == 2) {
      // The query uses implicit derivatives, yet may sit in this branch: the condition comes from
      // uniform constants, so the pixels of a quad take the same side.
      SelectionBuilder s(b, is_3d, spv::SelectionControlDontFlattenMask);
      spv::Id lod3d = QueryComputedLod(vec(3), image_3d[0], image_3d[1], sampler, all_signed);
      s.BeginElse();
      spv::Id lod2d = QueryComputedLod(vec(2), image_2d_array[0], image_2d_array[1], sampler, all_signed);
      s.End();
      result[0] = s.MergePhi(lod3d, lod2d);
    } else if (dimension == 3) {
      result[0] = QueryComputedLod(vec(3), image_cube[0], image_cube[1], sampler, all_signed);
    } else {
      result[0] = QueryComputedLod(vec(2), image_2d_array[0], image_2d_array[1], sampler, all_signed);
    }
    store_result();
    return;
  }

  // LOD (steps 4-6).
  spv::Id word3 = b.createUnaryOp(spv::OpBitcast, type_int_, LoadFetchConstantWord(word_base + 3));
  spv::Id word4u = LoadFetchConstantWord(word_base + 4);
  spv::Id word4 = b.createUnaryOp(spv::OpBitcast, type_int_, word4u);
  // The constant's bias is a signed 10-bit number in steps of 1/32, so a raw 48 adds 1.5 levels.
  // The register LOD and the instruction's bias are added to it, whether the sum serves as the LOD
  // or as a bias on gradients.
  spv::Id lod = b.createPreciseBinOp(
      spv::OpFMul, type_float_,
      b.createUnaryOp(spv::OpConvertSToF, type_float_,
                      b.createTriOp(spv::OpBitFieldSExtract, type_int_, word4, ConstUint(12), ConstUint(10))),
      ConstFloat(0.03125f));
  if (attributes.use_register_lod) {
    lod = b.createPreciseBinOp(spv::OpFAdd, type_float_, b.createLoad(Working(kVarTfetchLod), spv::NoPrecision), lod);
  }
  if (attributes.lod_bias != 0.0f) lod = b.createPreciseBinOp(spv::OpFAdd, type_float_, lod, ConstFloat(attributes.lod_bias));
  spv::Id gradient_h = 0, gradient_v = 0;
  if (lod_computed) {
    // Explicit gradients leave no place for an LOD bias, so it is folded into them: scaling by
    // exp2 of the bias shifts the computed LOD by that amount. A bias of 1 doubles the gradients
    // and moves one mip level down in resolution.
    spv::Id scale = GlslStd(type_float_, GLSLstd450Exp2, lod);
    uint32_t n = dimension == 0 ? 1 : dimension == 1 ? 2 : 3;
    if (attributes.use_register_gradients) {
      spv::Id vars[2] = {Working(kVarTfetchGradientsH), Working(kVarTfetchGradientsV)};
      spv::Id* out[2] = {&gradient_h, &gradient_v};
      for (uint32_t k = 0; k < 2; ++k) {
        spv::Id g = b.createLoad(vars[k], spv::NoPrecision);
        if (n == 1) {
          g = b.createCompositeExtract(g, type_float_, 0);
        } else if (n == 2) {
          g = b.createRvalueSwizzle(spv::NoPrecision, type_float_vectors_[0], g, {0, 1});
        }
        // Register gradients are in the same units as the coordinates the shader supplies, so they
        // need the same division by size. Derivatives taken below come from coordinates that have
        // already been through it.
        if (unnormalized && dimension != 3) {
          spv::Id divisor = n == 1 ? sizes[0]
                                   : b.createCompositeConstruct(FloatType(n), std::vector<spv::Id>(sizes, sizes + n));
          g = b.createPreciseBinOp(spv::OpFDiv, FloatType(n), g, divisor);
        }
        *out[k] = g;
      }
    } else {
      b.addCapability(spv::CapabilityDerivativeControl);
      spv::Id source = n == 1 ? coordinates[0]
                              : b.createCompositeConstruct(FloatType(n), std::vector<spv::Id>(coordinates, coordinates + n));
      gradient_h = b.createUnaryOp(spv::OpDPdxCoarse, FloatType(n), source);
      gradient_v = b.createUnaryOp(spv::OpDPdyCoarse, FloatType(n), source);
    }
    // A 1D texture is sampled through a 2D array view, whose gradients must have two components,
    // so Y is padded with zero.
    if (n == 1) {
      gradient_h = b.createCompositeConstruct(type_float_vectors_[0], {gradient_h, const_float_0_[0]});
      gradient_v = b.createCompositeConstruct(type_float_vectors_[0], {gradient_v, const_float_0_[0]});
    }
    gradient_h = ScaleByConstant(gradient_h, scale);
    gradient_v = ScaleByConstant(gradient_v, scale);
  }
  spv::Id lod_or_h = lod_computed ? gradient_h : lod;
  auto to_2d = [&](spv::Id g) {
    // The stacked path samples a 2D array, and gradients do not include the layer, so the Z
    // component is removed.
    return b.getNumComponents(g) == 2 ? g : b.createRvalueSwizzle(spv::NoPrecision, type_float_vectors_[0], g, {0, 1});
  };

  // Sampling (steps 7-11).
  spv::Id unsigned_result = 0, signed_result = 0;
  // The third component changes meaning with the view: depth for 3D, the direction's Z for cube,
  // and layer 0 for 1D and 2D.
  spv::Id coords3 = b.createCompositeConstruct(type_float_vectors_[1], {coordinates[0], coordinates[1], coordinates[2]});
  if (dimension != 2) {
    bool cube = dimension == 3;
    SampleTextureBySign(coords3, lod_computed, lod_or_h, gradient_v, cube ? image_cube[0] : image_2d_array[0],
                        cube ? image_cube[1] : image_2d_array[1], sampler, not_all_signed, any_signed, unsigned_result,
                        signed_result);
  } else {
    SelectionBuilder s3d(b, is_3d, spv::SelectionControlDontFlattenMask);
    spv::Id u3 = 0, s3 = 0;
    SampleTextureBySign(coords3, lod_computed, lod_or_h, gradient_v, image_3d[0], image_3d[1], sampler, not_all_signed,
                        any_signed, u3, s3);
    s3d.BeginElse();
    // Stacked: layer filtering.
    spv::Id word0 = LoadFetchConstantWord(word_base);
    spv::Id word2 = LoadFetchConstantWord(word_base + 2);
    spv::Id word5 = LoadFetchConstantWord(word_base + 5);
    // A filter value of 3 defers to the fetch constant, whose word 4 holds the setting in the
    // given bit. For other values the answer is fixed at translation time, with 1 meaning that
    // layers are blended.
    auto flag = [&](uint32_t filter, uint32_t bit) -> spv::Id {
      if (filter == 3) {
        return b.createBinOp(spv::OpINotEqual, type_bool_,
                             b.createBinOp(spv::OpBitwiseAnd, type_uint_, word4u, ConstUint(1u << bit)), const_uint_0_);
      }
      return b.makeBoolConstant(filter == 1);
    };
    spv::Id z = coordinates[2];
    spv::Id layer_count = b.createUnaryOp(
        spv::OpConvertUToF, type_float_,
        b.createBinOp(spv::OpIAdd, type_uint_,
                      b.createTriOp(spv::OpBitFieldUExtract, type_uint_, word2, ConstUint(26), ConstUint(6)),
                      ConstUint(1)));
    int blend_fixed = -1;  // 0 off, 1 on, -1 decided at run time
    spv::Id blend_condition = 0;
    if (!lod_computed) {
      if (attributes.vol_mag_filter == 3) {
        blend_condition = flag(3, 0);
      } else {
        blend_fixed = attributes.vol_mag_filter == 1 ? 1 : 0;
      }
    } else {
      uint32_t mag = attributes.vol_mag_filter, min = attributes.vol_min_filter;
      // When neither filter defers to the constant and both agree on blending, it does not matter
      // which one applies, and no run-time test is emitted.
      if (mag != 3 && min != 3 && ((mag == 1) == (min == 1))) {
        blend_fixed = mag == 1 ? 1 : 0;
      } else {
        // The layer filter between the two flags: the larger of the two
        // gradients' Z, in layers for normalized coordinates, above 1.0 is
        // minification (more than a layer per pixel), otherwise
        // magnification.
        spv::Id gz = GlslStd(type_float_, GLSLstd450NMax, b.createCompositeExtract(gradient_h, type_float_, 2),
                             b.createCompositeExtract(gradient_v, type_float_, 2));
        if (!unnormalized) gz = b.createPreciseBinOp(spv::OpFMul, type_float_, gz, layer_count);
        spv::Id minifying = b.createBinOp(spv::OpFOrdGreaterThan, type_bool_, gz, const_float_1_[0]);
        blend_condition = b.createTriOp(spv::OpSelect, type_bool_, minifying, flag(min, 1), flag(mag, 0));
      }
    }
    // Layer centers lie at half-integer positions, so blending starts from half a layer lower. A Z
    // of 3.0 becomes 2.5 and mixes layers 2 and 3 equally; without blending the floor of Z picks
    // layer 3.
    spv::Id z_minus_half = b.createPreciseBinOp(spv::OpFSub, type_float_, z, ConstFloat(0.5f));
    spv::Id z_prime = blend_fixed == 1 ? z_minus_half
                      : blend_fixed == 0 ? z
                                         : b.createTriOp(spv::OpSelect, type_float_, blend_condition, z_minus_half, z);
    spv::Id stacked_h = lod_computed ? to_2d(gradient_h) : lod;
    spv::Id stacked_v = lod_computed ? to_2d(gradient_v) : 0;
    // Border data (step 10).
    spv::Id border = b.createBinOp(spv::OpIEqual, type_bool_,
                                   b.createTriOp(spv::OpBitFieldUExtract, type_uint_, word0, ConstUint(17), ConstUint(2)),
                                   ConstUint(3));
    spv::Id selector = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, word5, ConstUint(0), ConstUint(2));
    auto color = [&](float r, float g, float bl, float a) {
      return b.makeCompositeConstant(type_float_vectors_[2], {ConstFloat(r), ConstFloat(g), ConstFloat(bl), ConstFloat(a)});
    };
    auto is_selector = [&](uint32_t v) { return b.createBinOp(spv::OpIEqual, type_bool_, selector, ConstUint(v)); };
    // Nested selects test values 1, 2 and 3, and the remaining value 0 falls through to zeros.
    spv::Id border_color =
        SelectWhole(type_float_vectors_[2], is_selector(1), color(1, 1, 1, 1),
                    SelectWhole(type_float_vectors_[2], is_selector(2), color(0.5f, 0, 0.5f, 0),
                                SelectWhole(type_float_vectors_[2], is_selector(3), color(0, 0.5f, 0.5f, 0),
                                            const_float_0_[3])));
    // Array layers are clamped to the valid range by the hardware, so a border across layers has
    // to be added by hand. The layer is already a whole number: with 8 layers, -1 and 8 count as
    // outside, while 0 and 7 do not.
    auto apply_border = [&](spv::Id layer, spv::Id sample) {
      spv::Id outside = b.createBinOp(spv::OpLogicalOr, type_bool_,
                                      b.createBinOp(spv::OpFOrdLessThan, type_bool_, layer, const_float_0_[0]),
                                      b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, layer, layer_count));
      return SelectWhole(type_float_vectors_[2], b.createBinOp(spv::OpLogicalAnd, type_bool_, border, outside),
                         border_color, sample);
    };
    // Hardware does not filter between the layers of an array, so this is called once per layer.
    // The border is applied per layer before blending, so a position half outside mixes texture
    // and border color.
    auto sample_layer = [&](spv::Id layer, spv::Id& u, spv::Id& sg) {
      spv::Id c = b.createCompositeConstruct(type_float_vectors_[1], {coordinates[0], coordinates[1], layer});
      SampleTextureBySign(c, lod_computed, stacked_h, stacked_v, image_2d_array[0], image_2d_array[1], sampler,
                          not_all_signed, any_signed, u, sg);
      u = apply_border(layer, u);
      sg = apply_border(layer, sg);
    };
    spv::Id layer0 = GlslStd(type_float_, GLSLstd450Floor, z_prime);
    spv::Id u0 = 0, sg0 = 0;
    sample_layer(layer0, u0, sg0);
    spv::Id u_stacked = u0, s_stacked = sg0;
    // With blending ruled out at translation time, the second layer is never sampled. When it is
    // decided at run time, the extra samples sit in a branch, and otherwise they are emitted
    // unconditionally.
    if (blend_fixed != 0) {
      std::unique_ptr<SelectionBuilder> blend;
      if (blend_fixed < 0) blend = std::make_unique<SelectionBuilder>(b, blend_condition, spv::SelectionControlDontFlattenMask);
      spv::Id layer1 = b.createBinOp(spv::OpFAdd, type_float_, layer0, const_float_1_[0]);
      // Uses the same shifted position as the floor, so the weight is 0 at the center of the first
      // layer and approaches 1 toward the center of the next.
      spv::Id weight = GlslStd(type_float_, GLSLstd450Fract, z_prime);
      spv::Id u1 = 0, sg1 = 0;
      sample_layer(layer1, u1, sg1);
      auto lerp = [&](spv::Id a, spv::Id c) {
        spv::Id d = b.createPreciseBinOp(spv::OpFSub, type_float_vectors_[2], c, a);
        return b.createPreciseBinOp(spv::OpFAdd, type_float_vectors_[2], a,
                                    b.createPreciseBinOp(spv::OpVectorTimesScalar, type_float_vectors_[2], d, weight));
      };
      spv::Id ub = lerp(u0, u1), sb = lerp(sg0, sg1);
      if (blend) {
        blend->End();
        // If the branch is skipped, the result is the first layer alone. In that case the position
        // was not shifted either, so that layer is the nearest one.
        u_stacked = blend->MergePhi(ub, u0);
        s_stacked = blend->MergePhi(sb, sg0);
      } else {
        u_stacked = ub;
        s_stacked = sb;
      }
    }
    s3d.End();
    // The values made inside either branch cannot be used after it directly, since neither branch
    // dominates the code that follows, so they are merged here.
    unsigned_result = s3d.MergePhi(u3, u_stacked);
    signed_result = s3d.MergePhi(s3, s_stacked);
  }

  // Swizzle emulation (step 12).
  bool emulate_swizzle = !features_.image_view_format_swizzle;
  spv::Id swizzled[4] = {};
  if (emulate_swizzle) {
    spv::Id swizzles =
        LoadSystemConstantWord(kSysTextureSwizzles, fetch_constant >> 3, (fetch_constant >> 1) & 3);
    auto bit_set = [&](uint32_t bit) {
      return b.createBinOp(spv::OpINotEqual, type_bool_,
                           b.createBinOp(spv::OpBitwiseAnd, type_uint_, swizzles, ConstUint(1u << bit)), const_uint_0_);
    };
    for (uint32_t i = 0; i < 4; ++i) {
      if (!(non_zero & (1u << i))) continue;
      uint32_t p = 12 * (fetch_constant & 1) + 3 * i;
      // The top bit of the field chooses between a constant and a component: 4 is zero, 5 is one,
      // and 0 to 3 select X to W. The two lower bits drive the selects below, so 2 takes the third
      // component.
      SelectionBuilder s(b, bit_set(p + 2), spv::SelectionControlDontFlattenMask);
      spv::Id constant = b.createTriOp(spv::OpSelect, type_float_, bit_set(p), const_float_1_[0], const_float_0_[0]);
      s.BeginElse();
      // The signed or unsigned sample is picked here, by the sign of the result component rather
      // than of the source one, so the sign conversion below has no signed case when swizzles are
      // emulated.
      spv::Id sample = SelectWhole(type_float_vectors_[2], is_signed[i], signed_result, unsigned_result);
      spv::Id low = bit_set(p);
      spv::Id a = b.createTriOp(spv::OpSelect, type_float_, low, b.createCompositeExtract(sample, type_float_, 1),
                                b.createCompositeExtract(sample, type_float_, 0));
      spv::Id c = b.createTriOp(spv::OpSelect, type_float_, low, b.createCompositeExtract(sample, type_float_, 3),
                                b.createCompositeExtract(sample, type_float_, 2));
      spv::Id value = b.createTriOp(spv::OpSelect, type_float_, bit_set(p + 1), c, a);
      s.End();
      swizzled[i] = s.MergePhi(constant, value);
    }
  }

  // Sign conversion (step 13).
  for (uint32_t i = 0; i < 4; ++i) {
    if (!(non_zero & (1u << i))) continue;
    spv::Id v = emulate_swizzle ? swizzled[i] : b.createCompositeExtract(unsigned_result, type_float_, i);
    SwitchConstructBuilder sw(b, codes[i], spv::SelectionControlDontFlattenMask);
    // The edge straight from the header carries the value unchanged, for codes that have no case.
    // The value is created before the switch so that it is available on that edge.
    std::vector<spv::Id> phi{v, sw.GetHeaderId()};
    if (!emulate_swizzle) {
      sw.BeginCase(1);
      phi.push_back(b.createCompositeExtract(signed_result, type_float_, i));
      phi.push_back(b.getBuildPoint()->getId());
    }
    sw.BeginCase(2);
    // Code 2 expands an unsigned value to the signed range: 0 becomes -1.0, 0.5 becomes 0 and 1.0
    // stays 1.0.
    phi.push_back(b.createPreciseBinOp(spv::OpFAdd, type_float_,
                                       b.createPreciseBinOp(spv::OpFMul, type_float_, v, ConstFloat(2.0f)),
                                       ConstFloat(-1.0f)));
    phi.push_back(b.getBuildPoint()->getId());
    sw.BeginCase(3);
    phi.push_back(PiecewiseGammaToLinear(v, false));
    // The parent is read after the conversion is emitted. Should the conversion open blocks of its
    // own, the phi must name the last of them, not the start of the case.
    phi.push_back(b.getBuildPoint()->getId());
    sw.End();
    result[i] = b.createOp(spv::OpPhi, type_float_, phi);
  }

  // Integer scaling (step 14).
  {
    spv::Id bits = LoadSystemConstantWord(kSysTextureIntegerScaleBits, fetch_constant >> 2, fetch_constant & 3);
    // There is one word per fetch constant, and zero means that no component needs integer
    // scaling, so the branch skips the arithmetic.
    SelectionBuilder s(b, b.createBinOp(spv::OpINotEqual, type_bool_, bits, const_uint_0_), spv::SelectionControlMaskNone);
    // The scaled ids go into a copy because the phis after the branch need both the old and the
    // new values.
    std::array<spv::Id, 4> scaled = result;
    for (uint32_t i = 0; i < 4; ++i) {
      if (!(non_zero & (1u << i))) continue;
      spv::Id f = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, bits, ConstUint(5 * i), ConstUint(5));
      // The low four bits hold the width minus one and the fifth marks a signed component, giving
      // a factor of 2^(width - sign) - 1. A field of 7 gives 255 and 23 gives 127. A zero field
      // yields 1, so a component without scaling is unchanged even when others are scaled.
      spv::Id n = b.createBinOp(spv::OpIAdd, type_uint_, b.createBinOp(spv::OpBitwiseAnd, type_uint_, f, ConstUint(15)),
                                ConstUint(1));
      spv::Id sgn = b.createBinOp(spv::OpShiftRightLogical, type_uint_, f, ConstUint(4));
      spv::Id factor = b.createBinOp(
          spv::OpISub, type_uint_,
          b.createBinOp(spv::OpShiftLeftLogical, type_uint_, ConstUint(1), b.createBinOp(spv::OpISub, type_uint_, n, sgn)),
          ConstUint(1));
      scaled[i] = b.createPreciseBinOp(spv::OpFMul, type_float_, result[i],
                                       b.createUnaryOp(spv::OpConvertUToF, type_float_, factor));
    }
    s.End();
    for (uint32_t i = 0; i < 4; ++i) {
      if (non_zero & (1u << i)) result[i] = s.MergePhi(scaled[i], result[i]);
    }
  }

  // Exponent bias (step 15).
  spv::Id factor = GlslStd(type_float_, GLSLstd450Ldexp, const_float_1_[0],
                           b.createTriOp(spv::OpBitFieldSExtract, type_int_, word3, ConstUint(13), ConstUint(6)));
  for (uint32_t i = 0; i < 4; ++i) {
    if (non_zero & (1u << i)) result[i] = b.createPreciseBinOp(spv::OpFMul, type_float_, result[i], factor);
  }
  store_result();
}

}  // namespace qel::gpu
