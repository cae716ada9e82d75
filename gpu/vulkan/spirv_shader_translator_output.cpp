// The pixel shader epilogue of the SPIR-V translator (alpha test, alpha to
// coverage, color exponent bias, gamma, float24 depth) and the packed 7e3 and
// 20e4 float conversions.

#include <string>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/vulkan/spirv_shader_translator.h"

namespace qel::gpu {

// ---- Packed 7e3 and 20e4 floats ----------------------------------------------

namespace {
// Emits the end of a pixel shader and the conversions between 32-bit floats and the packed 7e3 and
// 20e4 formats. The conversions go through Ops, where Encode and Decode hold the bit work and each
// format supplies its biases. EmitPixelShaderEpilogue hands over completely to the interlock code
// when that is in use; otherwise its steps run in a fixed order: kill, alpha test, alpha to
// coverage, color bias and gamma, then depth. The alpha steps must come before the color loop,
// which rewrites the output they read.
struct Ops {
  SPIRVBuilder& b;
  spv::Id glsl;
  spv::Id u = b.makeUintType(32);
  spv::Id f = b.makeFloatType(32);
  spv::Id boolean = b.makeBoolType();
  spv::Id C(uint32_t v) { return b.makeUintConstant(v); }
  spv::Id Extract(spv::Id x, uint32_t offset, uint32_t count) {
    return b.createTriOp(spv::OpBitFieldUExtract, u, x, C(offset), C(count));
  }
  spv::Id Insert(spv::Id base, spv::Id x, uint32_t offset, uint32_t count) {
    return b.createFourOperandOp(spv::OpBitFieldInsert, u, base, x, C(offset), C(count));
  }
  spv::Id Add(spv::Id x, spv::Id y) { return b.createBinOp(spv::OpIAdd, u, x, y); }
  spv::Id Sub(spv::Id x, spv::Id y) { return b.createBinOp(spv::OpISub, u, x, y); }
  spv::Id Shr(spv::Id x, spv::Id y) { return b.createBinOp(spv::OpShiftRightLogical, u, x, y); }
  spv::Id Shl(spv::Id x, spv::Id y) { return b.createBinOp(spv::OpShiftLeftLogical, u, x, y); }
  spv::Id Select(spv::Id c, spv::Id x, spv::Id y) { return b.createTriOp(spv::OpSelect, u, c, x, y); }
  spv::Id Less(spv::Id x, spv::Id y) { return b.createBinOp(spv::OpULessThan, boolean, x, y); }
  spv::Id NotZero(spv::Id x) { return b.createBinOp(spv::OpINotEqual, boolean, x, C(0)); }
  spv::Id AsUint(spv::Id value) { return b.getTypeId(value) == u ? value : b.createUnaryOp(spv::OpBitcast, u, value); }

  // Shared by both encoders: the denormal candidate shifted by
  // (denormal_bias - exponent) capped at 24, the normal candidate rebiased,
  // the choice below the smallest normal value.
  spv::Id Encode(spv::Id bits, uint32_t denormal_bias, uint32_t rebias, uint32_t smallest_normal) {
    // Replaces the sign and exponent with 1, which puts the implicit leading one at bit 23, ready
    // for the denormal shift.
    spv::Id d = Insert(bits, C(1), 23, 9);
    // For exponents above the bias the subtraction wraps to a huge number. The cap keeps the shift
    // defined, and 24 is enough to clear the whole 24-bit mantissa, so tiny values become 0. With
    // the 7e3 bias of 125, 0.125 has exponent 124 and is shifted by 1.
    spv::Id shift = b.createExtInst2(u, glsl, GLSLstd450UMin, Sub(C(denormal_bias), Shr(bits, C(23))), C(24));
    d = Shr(d, shift);
    // Subtracts straight from the exponent bits: for 7e3, 1.0 goes from 0x3F800000 to 0x01800000,
    // exponent 3. Below the smallest normal value this is meaningless and the select ignores it.
    spv::Id n = Sub(bits, C(rebias));
    return Select(Less(bits, C(smallest_normal)), d, n);
  }
  // Shared by both decoders.
  spv::Id Decode(spv::Id packed, uint32_t offset, uint32_t mantissa_bits, uint32_t exponent_bits, uint32_t bias,
                 bool as_bits) {
    spv::Id e = Extract(packed, offset + mantissa_bits, exponent_bits);
    spv::Id m = Extract(packed, offset, mantissa_bits);
    // FindUMsb gives -1 for zero, so the selects below treat a zero mantissa separately.
    spv::Id msb = b.createUnaryOp(spv::OpBitcast, u, b.createExtInst1(b.makeIntType(32), glsl, GLSLstd450FindUMsb, m));
    spv::Id m_zero = b.createBinOp(spv::OpIEqual, boolean, m, C(0));
    // A zero mantissa gets minus the bias, which the later addition cancels, giving 0.0. Otherwise
    // the exponent falls by one for each leading zero: for 7e3, a mantissa of 64 has its top bit
    // at 6 and gets 0, a mantissa of 1 gets -6.
    spv::Id e_denormal = Select(m_zero, C(uint32_t(-int32_t(bias))), Sub(msb, C(mantissa_bits - 1)));
    // Moves the top set bit just above the mantissa field, where the exponent insert overwrites
    // it; it becomes the implicit one.
    spv::Id m_denormal = Select(m_zero, C(0), Shl(m, Sub(C(mantissa_bits), msb)));
    spv::Id normal = NotZero(e);
    spv::Id exponent = Select(normal, e, e_denormal);
    spv::Id mantissa = Select(normal, m, m_denormal);
    // For 7e3, packed 0x180 has exponent 3 and mantissa 0, and 3 + 124 = 127 gives 1.0.
    spv::Id bits = Shl(Insert(mantissa, Add(exponent, C(bias)), mantissa_bits, 8), C(23 - mantissa_bits));
    return as_bits ? bits : b.createUnaryOp(spv::OpBitcast, f, bits);
  }
};
}  // namespace

// The value must already lie between 0 and 31.875; nothing here clamps it. The result is in the
// low 10 bits.
spv::Id SPIRVShaderTranslator::EmitClampedFloat32ToFloat7e3(SPIRVBuilder& builder, spv::Id value, spv::Id glsl) {
  Ops o{builder, glsl};
  spv::Id bits = o.AsUint(value);
  spv::Id b = o.Encode(bits, 125, 0x3E000000, 0x3E800000);
  // Rounds half to even on the 16 bits to be dropped. An exact half, 0x8000, plus 0x7FFF doesn't
  // carry unless the lowest kept bit adds one more. A carry out of the mantissa moves into the
  // exponent and gives the next value up.
  b = o.Add(o.Add(b, o.C(0x7FFF)), o.Extract(b, 16, 1));
  return o.Extract(b, 16, 10);
}

spv::Id SPIRVShaderTranslator::EmitFloat32ToFloat7e3(SPIRVBuilder& builder, spv::Id value, spv::Id glsl) {
  spv::Id f = builder.makeFloatType(32);
  if (builder.getTypeId(value) != f) value = builder.createUnaryOp(spv::OpBitcast, f, value);
  // 31.875 is the largest 7e3 value, 0x3FF when packed, and NClamp turns NaN into 0.
  value = builder.createExtInst3(f, glsl, GLSLstd450NClamp, value, builder.makeFloatConstant(0.0f),
                                 builder.makeFloatConstant(31.875f));
  return EmitClampedFloat32ToFloat7e3(builder, value, glsl);
}

spv::Id SPIRVShaderTranslator::EmitFloat7e3ToFloat32(SPIRVBuilder& builder, spv::Id packed, uint32_t offset,
                                                     bool as_bits, spv::Id glsl) {
  Ops o{builder, glsl};
  return o.Decode(packed, offset, 7, 3, 124, as_bits);
}

// With remap the input is half the depth it stands for: the biases drop by one, so 0.5 encodes to
// 0xF00000, as 1.0 does without it. The input must already be in range. Without round, the three
// low bits are cut off.
spv::Id SPIRVShaderTranslator::EmitClampedFloat32ToDepth20e4(SPIRVBuilder& builder, spv::Id value, bool round,
                                                             bool remap, spv::Id glsl) {
  Ops o{builder, glsl};
  uint32_t r = remap ? 1 : 0;
  spv::Id bits = o.AsUint(value);
  spv::Id b = o.Encode(bits, 113 - r, (112 - r) << 23, (113 - r) << 23);
  if (round) b = o.Add(o.Add(b, o.C(3)), o.Extract(b, 3, 1));
  return o.Extract(b, 3, 24);
}

spv::Id SPIRVShaderTranslator::EmitDepth20e4ToFloat32(SPIRVBuilder& builder, spv::Id packed, uint32_t offset,
                                                      bool remap, bool as_bits, spv::Id glsl) {
  Ops o{builder, glsl};
  return o.Decode(packed, offset, 20, 4, 112 - (remap ? 1 : 0), as_bits);
}

// ---- Pixel shader epilogue -----------------------------------------------------

namespace {
constexpr uint32_t kSysAlphaTestReference = 19;
constexpr uint32_t kSysAlphaToMask = 20;
constexpr uint32_t kSysColorExpBias = 23;
}  // namespace

// Adds one sample's bit to the coverage if alpha reaches its threshold, lowered by dither steps.
// With threshold 1 and step 0.25, dither 0 to 3 gives limits of 1, 0.75, 0.5 and 0.25. The compare
// is ordered, so a NaN alpha covers nothing.
spv::Id SPIRVShaderTranslator::EmitAlphaToCoverageSample(spv::Id dither, spv::Id alpha, spv::Id coverage,
                                                         uint32_t host_bit, float threshold, float step) {
  SPIRVBuilder& b = *builder_;
  spv::Id limit = b.createBinOp(spv::OpFSub, type_float_, ConstFloat(threshold),
                                b.createBinOp(spv::OpFMul, type_float_, dither, ConstFloat(step)));
  spv::Id pass = b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, alpha, limit);
  return b.createTriOp(spv::OpSelect, type_uint_, pass,
                       b.createBinOp(spv::OpBitwiseOr, type_uint_, coverage, ConstUint(1u << host_bit)), coverage);
}

// func is a set of three bits, less 1, equal 2 and greater 4, and the results of the set bits are
// ORed: 6 passes for greater or equal, 0 never passes. 5 is handled apart because of NaN.
spv::Id SPIRVShaderTranslator::EmitAlphaTestPass(spv::Id func, spv::Id alpha) {
  SPIRVBuilder& b = *builder_;
  spv::Id reference = LoadSystemConstant(kSysAlphaTestReference, type_float_);
  SelectionBuilder not_equal(b, b.createBinOp(spv::OpIEqual, type_bool_, func, ConstUint(5)),
                             spv::SelectionControlDontFlattenMask, 1, 2);
  // A NaN alpha passes "not equal" and fails every other function.
  spv::Id pass_ne = b.createBinOp(spv::OpFUnordNotEqual, type_bool_, alpha, reference);
  not_equal.BeginElse();
  auto term = [&](uint32_t bit, spv::Op op) {
    return b.createBinOp(spv::OpLogicalAnd, type_bool_,
                         b.createBinOp(spv::OpINotEqual, type_bool_,
                                       b.createBinOp(spv::OpBitwiseAnd, type_uint_, func, ConstUint(bit)), const_uint_0_),
                         b.createBinOp(op, type_bool_, alpha, reference));
  };
  spv::Id pass_other = b.createBinOp(
      spv::OpLogicalOr, type_bool_,
      b.createBinOp(spv::OpLogicalOr, type_bool_, term(1, spv::OpFOrdLessThan), term(2, spv::OpFOrdEqual)),
      term(4, spv::OpFOrdGreaterThan));
  not_equal.End();
  return not_equal.MergePhi(pass_ne, pass_other);
}

// Reads a 2-bit dither value by pixel position: an odd x adds 2 to the bit offset and an odd y
// adds 4, so x = 3, y = 2 reads bits 2 and 3. The result is 0 to 3 as a float.
spv::Id SPIRVShaderTranslator::EmitAlphaToCoverageDither(spv::Id alpha_to_mask) {
  SPIRVBuilder& b = *builder_;
  spv::Id position = b.createLoad(input_fragment_coordinates_, spv::NoPrecision);
  spv::Id x = b.createUnaryOp(spv::OpConvertFToU, type_uint_, b.createCompositeExtract(position, type_float_, 0));
  spv::Id y = b.createUnaryOp(spv::OpConvertFToU, type_uint_, b.createCompositeExtract(position, type_float_, 1));
  // Two bits per pixel of the 2 x 2 quad.
  spv::Id k = b.createBinOp(
      spv::OpShiftLeftLogical, type_uint_,
      b.createBinOp(spv::OpBitwiseOr, type_uint_,
                    b.createBinOp(spv::OpShiftLeftLogical, type_uint_,
                                  b.createBinOp(spv::OpBitwiseAnd, type_uint_, y, ConstUint(1)), ConstUint(1)),
                    b.createBinOp(spv::OpBitwiseAnd, type_uint_, x, ConstUint(1))),
      ConstUint(1));
  return b.createUnaryOp(spv::OpConvertUToF, type_float_,
                         b.createTriOp(spv::OpBitFieldUExtract, type_uint_, alpha_to_mask, k, ConstUint(2)));
}

void SPIRVShaderTranslator::EmitPixelShaderEpilogue() {
  if (edram_fragment_shader_interlock_) {
    // The render back end in the shader: on the late path the coverage is
    // built here, before kill and the alpha test change it.
    RequireOpenBlock();
    spv::Id msaa_samples = 0;
    if (!IsFsiEarlyPath()) {
      msaa_samples = EmitMsaaSamplesLog2();
      EmitFsiSampleMask(msaa_samples);
    }
    EmitFsiEpilogue(msaa_samples);
    return;
  }
  if (depth_only_pixel_shader_) return;
  SPIRVBuilder& b = *builder_;
  const Shader& shader = GetCurrentShader();
  PixelShaderModification m = GetPixelModification();
  RequireOpenBlock();

  // Pixel kill without demotion.
  if (shader.DoesKillPixels() && var_main_kill_pixel_) {
    SelectionBuilder kill(b, b.createLoad(var_main_kill_pixel_, spv::NoPrecision), spv::SelectionControlMaskNone);
    b.createNoResultOp(spv::OpKill);
    kill.End();
  }

  // Alpha test and alpha to coverage.
  if (IsAlphaProcessing() && output_fragment_data_[0]) {
    if (output_sample_mask_) {
      // A shader that writes the sample mask must do so on every path, so full coverage is the
      // value left when alpha to coverage is off.
      b.createStore(ConstInt(-1), b.AccessChain(spv::StorageClassOutput, type_int_, output_sample_mask_, {const_int_0_}));
    }
    spv::Id func = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, loaded_system_flags_, ConstUint(16), ConstUint(3));
    {
      // 7 always passes, also for a NaN alpha, so the test is skipped.
      SelectionBuilder test(b, b.createBinOp(spv::OpINotEqual, type_bool_, func, ConstUint(7)),
                            spv::SelectionControlDontFlattenMask);
      spv::Id pass = EmitAlphaTestPass(
          func, b.createLoad(b.AccessChain(spv::StorageClassOutput, type_float_, output_fragment_data_[0], {ConstInt(3)}),
                             spv::NoPrecision));
      SelectionBuilder fail(b, b.createUnaryOp(spv::OpLogicalNot, type_bool_, pass), spv::SelectionControlDontFlattenMask);
      b.createNoResultOp(spv::OpKill);
      fail.End();
      test.End();
    }
    if (output_sample_mask_) {
      spv::Id to_mask = LoadSystemConstant(kSysAlphaToMask, type_uint_);
      SelectionBuilder coverage(b, b.createBinOp(spv::OpINotEqual, type_bool_, to_mask, const_uint_0_),
                                spv::SelectionControlDontFlattenMask);
      spv::Id alpha = b.createLoad(
          b.AccessChain(spv::StorageClassOutput, type_float_, output_fragment_data_[0], {ConstInt(3)}), spv::NoPrecision);
      spv::Id dither = EmitAlphaToCoverageDither(to_mask);
      spv::Id log2 = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, loaded_system_flags_, ConstUint(13), ConstUint(2));
      SwitchConstructBuilder sw(b, log2, spv::SelectionControlMaskNone);
      std::vector<spv::Id> phi;
      sw.BeginDefault();
      phi.push_back(EmitAlphaToCoverageSample(dither, alpha, const_uint_0_, 0, 1.0f, 0.25f));
      phi.push_back(b.getBuildPoint()->getId());
      sw.BeginCase(1);
      {
        // Without native two-sample attachments, the two samples are bits 0 and 3 instead of 1 and
        // 0.
        bool native = msaa_2x_attachments_native_;
        spv::Id c = EmitAlphaToCoverageSample(dither, alpha, const_uint_0_, native ? 1 : 0, 0.5f, 0.125f);
        c = EmitAlphaToCoverageSample(dither, alpha, c, native ? 0 : 3, 1.0f, 0.125f);
        phi.push_back(c);
        phi.push_back(b.getBuildPoint()->getId());
      }
      sw.BeginCase(2);
      {
        // The step is a quarter of the distance between thresholds. At dither 0 an alpha of 0.6
        // reaches 0.25 and 0.5, setting bits 2 and 1, mask 6; at dither 3 it also reaches 0.5625
        // and gives mask 7.
        spv::Id c = EmitAlphaToCoverageSample(dither, alpha, const_uint_0_, 0, 0.75f, 0.0625f);
        c = EmitAlphaToCoverageSample(dither, alpha, c, 2, 0.25f, 0.0625f);
        c = EmitAlphaToCoverageSample(dither, alpha, c, 1, 0.5f, 0.0625f);
        c = EmitAlphaToCoverageSample(dither, alpha, c, 3, 1.0f, 0.0625f);
        phi.push_back(c);
        phi.push_back(b.getBuildPoint()->getId());
      }
      sw.End();
      spv::Id mask = b.createOp(spv::OpPhi, type_uint_, phi);
      SelectionBuilder none(b, b.createBinOp(spv::OpIEqual, type_bool_, mask, const_uint_0_),
                            spv::SelectionControlDontFlattenMask);
      b.createNoResultOp(spv::OpKill);
      none.End();
      b.createStore(b.createUnaryOp(spv::OpBitcast, type_int_, mask),
                    b.AccessChain(spv::StorageClassOutput, type_int_, output_sample_mask_, {const_int_0_}));
      coverage.End();
    }
  }

  // Color exponent bias and gamma.
  for (uint32_t n = 0; n < 4; ++n) {
    if (!output_fragment_data_[n]) continue;
    spv::Id bias = b.createLoad(
        b.AccessChain(spv::StorageClassUniform, type_float_, SystemConstants(kSysColorExpBias),
                      {ConstInt(int32_t(kSysColorExpBias)), ConstInt(int32_t(n))}),
        spv::NoPrecision);
    // The bias scales alpha as well, but the gamma curve is applied only to red, green and blue,
    // after the bias.
    spv::Id color = b.createPreciseBinOp(spv::OpVectorTimesScalar, type_float_vectors_[2],
                                         b.createLoad(output_fragment_data_[n], spv::NoPrecision), bias);
    spv::Id rgb = b.createRvalueSwizzle(spv::NoPrecision, type_float_vectors_[1], color, {0, 1, 2});
    SelectionBuilder gamma(b,
                           b.createBinOp(spv::OpINotEqual, type_bool_,
                                         b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_,
                                                       ConstUint(1u << (19 + n))),
                                         const_uint_0_),
                           spv::SelectionControlDontFlattenMask);
    spv::Id encoded = LinearToPiecewiseGamma(rgb, false);
    gamma.End();
    rgb = gamma.MergePhi(encoded, rgb);
    // rgb has three components, so color starts at index 3 and its alpha is index 6.
    std::vector<spv::IdImmediate> ops{{true, rgb}, {true, color}, {false, 0}, {false, 1}, {false, 2}, {false, 6}};
    b.createStore(b.createOp(spv::OpVectorShuffle, type_float_vectors_[2], ops), output_fragment_data_[n]);
  }

  // Float24 depth.
  if (output_fragment_depth_ && (m.depth_stencil_mode == 2 || m.depth_stencil_mode == 3)) {
    spv::Id depth;
    if (shader.IsDepthWritten()) {
      depth = b.createLoad(output_fragment_depth_, spv::NoPrecision);
    } else {
      spv::Id z = b.createCompositeExtract(b.createLoad(input_fragment_coordinates_, spv::NoPrecision), type_float_, 2);
      depth = GlslStd(type_float_, GLSLstd450NClamp, b.createPreciseBinOp(spv::OpFMul, type_float_, z, ConstFloat(2.0f)),
                      const_float_0_[0], const_float_1_[0]);
      // Reading the sample index makes the shader run once per sample.
      if (input_sample_id_) b.createLoad(input_sample_id_, spv::NoPrecision);
    }
    // Mode 3 rounds to nearest, mode 2 truncates.
    spv::Id d24 = EmitClampedFloat32ToDepth20e4(b, depth, m.depth_stencil_mode == 3, false, ext_inst_glsl_std_450_);
    // Encoded without remap but decoded with it, so the stored depth is halved: a z of 0.5 doubles
    // to 1.0 above, packs to 0xF00000 and is written as 0.5. A depth written by the shader isn't
    // doubled first, but is halved here too.
    b.createStore(EmitDepth20e4ToFloat32(b, d24, 0, true, false, ext_inst_glsl_std_450_), output_fragment_depth_);
  }
}

}  // namespace qel::gpu
