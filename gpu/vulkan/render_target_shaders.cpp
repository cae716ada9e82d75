/*
 * Generates SPIR-V modules for two jobs: a fragment shader that carries the EDRAM contents of one
 * render target into another, possibly of a different format, sample count or pitch, and a compute
 * shader that writes a render target into an EDRAM buffer. Both work through the same intermediate
 * form, the 32-bit EDRAM word: a texel is fetched, packed into one or two words, and then either
 * stored or decoded into the destination format. The shared base class owns the SPIR-V builder,
 * the common type ids and the list of interface variables. Each derived class emits one whole
 * module from its Build method, which appends to that builder and so is meant to run once per
 * object.
 */
#include "gpu/vulkan/render_target_shaders.h"

#include <glslang/SPIRV/GLSL.std.450.h>

#include <bit>
#include <set>

#include "gpu/vulkan/spirv_builder.h"
#include "gpu/vulkan/spirv_shader_translator.h"

namespace qel::gpu::vulkan {

namespace {

// Colour formats by number.
constexpr uint32_t k8888 = 0, k8888Gamma = 1, k2101010 = 2, k2101010Float = 3, k1616 = 4, k16161616 = 5,
                   k1616Float = 6, k16161616Float = 7, k2101010As10101010 = 10, k2101010FloatAs16161616 = 12,
                   k32Float = 14, k3232Float = 15;
// Depth formats have their own numbering, so this 1 is unrelated to the colour format 1. A depth
// format number other than this one is handled as 24-bit unorm.
constexpr uint32_t kD24FS8 = 1;

// These formats take two EDRAM words per sample, so a tile holds 40 of their samples per row
// instead of 80, before resolution scaling.
constexpr bool Is64bpp(uint32_t format) {
  return format == k16161616 || format == k16161616Float || format == k3232Float;
}
// The numbers rejected here have no case in PackColor, which would return id 0 for them. Id 0 is
// not a valid SPIR-V operand, so the transfer shader tests this before it emits any conversion.
constexpr bool HasWordLayout(uint32_t format) {
  return format != 8 && format != 9 && format != 11 && format != 13;
}
// Components of the colour attachment written by a transfer.
constexpr uint32_t OutputComponents(uint32_t format) {
  // The count follows the components, not the size: k16161616 and k3232Float are both 64 bits
  // wide, yet the first needs four outputs and the second two.
  switch (format) {
    case k1616:
    case k1616Float:
    case k3232Float:
      return 2;
    case k32Float:
      return 1;
    default:
      return 4;
  }
}

// Code shared by the transfer and dump shaders: types, integer helpers and
// the conversions between host values and EDRAM words.
class RenderTargetShaderBuilder {
 public:
  // The type ids made here are reused by every helper below. The version word is SPIR-V 1.0, whose
  // entry points list input and output variables only and whose storage buffers are Uniform
  // variables with a BufferBlock type.
  explicit RenderTargetShaderBuilder(const RenderTargetShaderOptions& options) : o_(options), b_(0x00010000) {
    b_.addCapability(spv::CapabilityShader);
    b_.setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
    b_.setSource(spv::SourceLanguageUnknown, 0);
    glsl_ = b_.import("GLSL.std.450");
    bool_ = b_.makeBoolType();
    uint_ = b_.makeUintType(32);
    int_ = b_.makeIntType(32);
    float_ = b_.makeFloatType(32);
    uvec2_ = b_.makeVectorType(uint_, 2);
    ivec2_ = b_.makeVectorType(int_, 2);
    vec2_ = b_.makeVectorType(float_, 2);
    uvec4_ = b_.makeVectorType(uint_, 4);
    vec4_ = b_.makeVectorType(float_, 4);
  }

 protected:
  spv::Id U(uint32_t v) { return b_.makeUintConstant(v); }
  spv::Id I(int32_t v) { return b_.makeIntConstant(v); }
  spv::Id F(float v) { return b_.makeFloatConstant(v); }
  spv::Id Bin(spv::Op op, spv::Id a, spv::Id b) { return b_.createBinOp(op, uint_, a, b); }
  spv::Id Add(spv::Id a, spv::Id b) { return Bin(spv::OpIAdd, a, b); }
  spv::Id Sub(spv::Id a, spv::Id b) { return Bin(spv::OpISub, a, b); }
  spv::Id Mul(spv::Id a, spv::Id b) { return Bin(spv::OpIMul, a, b); }
  spv::Id Div(spv::Id a, spv::Id b) { return Bin(spv::OpUDiv, a, b); }
  spv::Id Mod(spv::Id a, spv::Id b) { return Bin(spv::OpUMod, a, b); }
  spv::Id And(spv::Id a, spv::Id b) { return Bin(spv::OpBitwiseAnd, a, b); }
  spv::Id Or(spv::Id a, spv::Id b) { return Bin(spv::OpBitwiseOr, a, b); }
  // The shift count is known while the shader is being built, so a count of 0 returns the operand
  // and emits nothing. Callers rely on this to pass flags such as s64 directly as shift counts.
  spv::Id Shl(spv::Id a, uint32_t n) { return n ? Bin(spv::OpShiftLeftLogical, a, U(n)) : a; }
  spv::Id Shr(spv::Id a, uint32_t n) { return n ? Bin(spv::OpShiftRightLogical, a, U(n)) : a; }
  spv::Id Field(spv::Id a, uint32_t offset, uint32_t count) {
    return b_.createTriOp(spv::OpBitFieldUExtract, uint_, a, U(offset), U(count));
  }
  // Only the low `count` bits of `a` are used and the other bits of `base` are kept, so a word can
  // be assembled field by field from a zero constant.
  spv::Id Insert(spv::Id base, spv::Id a, uint32_t offset, uint32_t count) {
    return b_.createFourOperandOp(spv::OpBitFieldInsert, uint_, base, a, U(offset), U(count));
  }
  spv::Id Less(spv::Id a, spv::Id b) { return b_.createBinOp(spv::OpULessThan, bool_, a, b); }
  // The result type is taken from `a`, so `b` must have the same type. Both operands are computed
  // before the choice; no branch is emitted.
  spv::Id Select(spv::Id condition, spv::Id a, spv::Id b) {
    return b_.createTriOp(spv::OpSelect, b_.getTypeId(a), condition, a, b);
  }
  // Float arithmetic goes through the precise form because the packing code truncates or compares
  // its results, where a slightly different rounding would select another integer.
  spv::Id FMul(spv::Id a, spv::Id b) { return b_.createPreciseBinOp(spv::OpFMul, float_, a, b); }
  spv::Id FAdd(spv::Id a, spv::Id b) { return b_.createPreciseBinOp(spv::OpFAdd, float_, a, b); }
  spv::Id FToU(spv::Id a) { return b_.createUnaryOp(spv::OpConvertFToU, uint_, a); }
  spv::Id UToF(spv::Id a) { return b_.createUnaryOp(spv::OpConvertUToF, float_, a); }
  // An id that is already of the target type is returned unchanged, which lets integer and float
  // views of the 32-bit float formats share one path.
  spv::Id AsUint(spv::Id a) { return b_.getTypeId(a) == uint_ ? a : b_.createUnaryOp(spv::OpBitcast, uint_, a); }
  spv::Id AsFloat(spv::Id a) { return b_.getTypeId(a) == float_ ? a : b_.createUnaryOp(spv::OpBitcast, float_, a); }
  spv::Id Ext1(uint32_t op, spv::Id type, spv::Id a) { return b_.createExtInst1(type, glsl_, op, a); }
  spv::Id Component(spv::Id vector, uint32_t i) {
    const spv::Id type = b_.getContainedTypeId(b_.getTypeId(vector));
    return b_.createCompositeExtract(vector, type, i);
  }
  spv::Id Trunc(spv::Id a) { return Ext1(GLSLstd450Trunc, float_, a); }
  // NClamp returns the low bound for a NaN input, so a NaN alpha clamped to 0..1 becomes 0 and not
  // an undefined integer after conversion.
  spv::Id Clamp(spv::Id a, float low, float high) {
    return b_.createExtInst3(float_, glsl_, GLSLstd450NClamp, a, F(low), F(high));
  }

  // Inputs and outputs are remembered here because Build has to name them on the entry point. An
  // input or output created by calling the builder directly would be left out of the interface and
  // make the module invalid.
  spv::Id Variable(spv::StorageClass storage, spv::Id type, const char* name) {
    spv::Id id = b_.createVariable(spv::NoPrecision, storage, type, name);
    if (storage == spv::StorageClassInput || storage == spv::StorageClassOutput) interface_.push_back(id);
    return id;
  }
  spv::Id Load(spv::Id variable) { return b_.createLoad(variable, spv::NoPrecision); }
  // A 2D sampled image variable at (set, binding).
  spv::Id ImageVariable(spv::Id sampled_type, bool multisampled, const char* name, uint32_t set, uint32_t binding) {
    // This is an image without a sampler, read by texel fetch. Unsigned images are also noted in
    // uint_images_, because Fetch must give a result type that matches the sampled type.
    spv::Id type = b_.makeImageType(sampled_type, spv::Dim2D, false, false, multisampled, 1, spv::ImageFormatUnknown);
    spv::Id variable = Variable(spv::StorageClassUniformConstant, type, name);
    if (sampled_type == uint_) uint_images_.insert(variable);
    b_.addDecoration(variable, spv::DecorationDescriptorSet, int(set));
    b_.addDecoration(variable, spv::DecorationBinding, int(binding));
    return variable;
  }
  // A 4-component texel fetch, at a sample or at level 0.
  spv::Id Fetch(spv::Id image_variable, spv::Id coordinates, bool multisampled, spv::Id sample) {
    spv::Id image = Load(image_variable);
    spv::Id result_type = uint_images_.count(image_variable) ? uvec4_ : vec4_;
    std::vector<spv::IdImmediate> operands = {{true, image}, {true, coordinates}};
    // A multisampled fetch must name a sample and may not name a level of detail, while a
    // single-sampled fetch here reads level 0 and ignores `sample`.
    if (multisampled) {
      operands.push_back({false, spv::ImageOperandsSampleMask});
      operands.push_back({true, b_.createUnaryOp(spv::OpBitcast, int_, sample)});
    } else {
      operands.push_back({false, spv::ImageOperandsLodMask});
      operands.push_back({true, I(0)});
    }
    return b_.createOp(spv::OpImageFetch, result_type, operands);
  }
  spv::Id Coordinates(spv::Id x, spv::Id y) {
    return b_.createUnaryOp(spv::OpBitcast, ivec2_, b_.createCompositeConstruct(uvec2_, {x, y}));
  }
  // The host sample of slot offsets h and v in an image of `msaa_samples`.
  spv::Id HostSample(uint32_t msaa_samples, spv::Id h, spv::Id v) {
    // Sample counts are encoded as 0 for 1x, 1 for 2x and 2 for 4x. At 4x, slot h = 1, v = 1 is
    // sample 3. At 2x the upper slot is sample 1 and the lower sample 0 when 2x attachments are
    // supported; otherwise the two slots are samples 0 and 3 of a 4x image. Build in the transfer
    // shader holds the inverse mapping, so the two must change together.
    if (msaa_samples >= 2) return Add(h, Shl(v, 1));
    if (msaa_samples == 1) return o_.msaa_2x_attachments_supported ? Sub(U(1), v) : Mul(v, U(3));
    return U(0);
  }

  // The 10-bit linear value's approximation of the gamma ramp and back.
  // Linear values come from 16-bit unorm images, where k / 1023 may be
  // stored a little below itself; half a 16-bit step keeps the truncation
  // and the segment choice on the value that was written.
  spv::Id PwlLinearToGamma(spv::Id c) {
    c = FAdd(c, F(0.5f / 65535.0f));
    // The thresholds are 512, 128 and 64 over 1023, tested from the highest down, and the scales
    // are 1023 divided by 8, 4, 2 and 1. Each higher segment therefore maps twice as many linear
    // steps to one gamma step.
    spv::Id scale = Select(b_.createBinOp(spv::OpFOrdGreaterThanEqual, bool_, c, F(0.50048876f)), F(127.875f),
                           Select(b_.createBinOp(spv::OpFOrdGreaterThanEqual, bool_, c, F(0.12512219f)), F(255.75f),
                                  Select(b_.createBinOp(spv::OpFOrdGreaterThanEqual, bool_, c, F(0.062561095f)),
                                         F(511.5f), F(1023.0f))));
    // The offsets must use the same thresholds as the scales, or the segments would no longer
    // join.
    spv::Id offset = Select(b_.createBinOp(spv::OpFOrdGreaterThanEqual, bool_, c, F(0.50048876f)), F(128.0f / 255.0f),
                            Select(b_.createBinOp(spv::OpFOrdGreaterThanEqual, bool_, c, F(0.12512219f)),
                                   F(64.0f / 255.0f),
                                   Select(b_.createBinOp(spv::OpFOrdGreaterThanEqual, bool_, c, F(0.062561095f)),
                                          F(32.0f / 255.0f), F(0.0f))));
    // For a linear 512 / 1023 the scaled value is 64, and the offset of 128 / 255 brings the
    // result to 192 / 255, the start of the top segment in PwlGammaToLinear.
    return FAdd(FMul(Trunc(FMul(c, scale)), F(1.0f / 255.0f)), offset);
  }
  // The factor 261120 is 255 * 1024, so multiplying by the segment scale turns an 8-bit step into
  // 8, 4, 2 or 1 linear steps.
  spv::Id PwlGammaToLinear(spv::Id g) {
    const auto at_least = [&](float t) { return b_.createBinOp(spv::OpFOrdGreaterThanEqual, bool_, g, F(t)); };
    spv::Id scale = Select(at_least(192.0f / 255.0f), F(1.0f / 128.0f),
                           Select(at_least(96.0f / 255.0f), F(1.0f / 256.0f),
                                  Select(at_least(64.0f / 255.0f), F(1.0f / 512.0f), F(1.0f / 1024.0f))));
    spv::Id offset = Select(at_least(192.0f / 255.0f), F(-1024.0f),
                            Select(at_least(96.0f / 255.0f), F(-256.0f),
                                   Select(at_least(64.0f / 255.0f), F(-64.0f), F(0.0f))));
    // The truncated term fills in the low bits lost by the coarser steps, so that full scale is
    // reached. Gamma 255 gives t = 2040 - 1024 = 1016, the term adds 7, and 1023 / 1023 is exactly
    // 1.0.
    spv::Id t = FAdd(FMul(FMul(g, F(261120.0f)), scale), offset);
    return FMul(FAdd(t, Trunc(FMul(t, scale))), F(1.0f / 1023.0f));
  }
  // True only when the gamma format is kept as linear values in a 16-bit unorm image. Otherwise
  // k8888Gamma texels are packed and unpacked exactly like k8888.
  bool GammaEncoded(uint32_t format) const { return format == k8888Gamma && o_.gamma_as_unorm16; }

  // The fixed-point 16-bit formats are included when their options say the host image is a float
  // one. Their fields in the EDRAM word are then half-float bits, and Pack16 and Unpack16 must
  // agree on this.
  bool Stored16AsHalf(uint32_t format) const {
    return format == k1616Float || format == k16161616Float || (format == k1616 && o_.r16g16_snorm_as_sfloat) ||
           (format == k16161616 && o_.r16g16b16a16_snorm_as_sfloat);
  }
  // One 16-bit field from a component read through the view of `format`.
  spv::Id Pack16(uint32_t format, bool integer, spv::Id c) {
    // An integer view already delivers the raw 16 bits. No mask is applied, since a 16-bit
    // unsigned component is zero-extended and cannot spill into its neighbour.
    if (integer) return c;
    if (Stored16AsHalf(format)) {
      // PackHalf2x16 takes a pair, so the second component is a zero filler and the mask keeps
      // just the low half.
      spv::Id pair = b_.createCompositeConstruct(vec2_, {c, F(0.0f)});
      return And(b_.createExtInst1(uint_, glsl_, GLSLstd450PackHalf2x16, pair), U(0xFFFF));
    }
    // The scale is symmetric, so -1.0 becomes -32767, stored as 0x8001. The mask removes the sign
    // extension, which would otherwise overwrite the field that PackColor ORs into the upper half.
    spv::Id scaled = Ext1(GLSLstd450RoundEven, float_, FMul(Clamp(c, -1.0f, 1.0f), F(32767.0f)));
    return And(AsUint(b_.createUnaryOp(spv::OpConvertFToS, int_, scaled)), U(0xFFFF));
  }
  // Component `i` (0 low half, 1 high half) of a word in the view of `format`.
  spv::Id Unpack16(uint32_t format, bool integer, spv::Id word, uint32_t i) {
    if (integer) return Field(word, 16 * i, 16);
    if (Stored16AsHalf(format)) return Component(b_.createExtInst1(vec2_, glsl_, GLSLstd450UnpackHalf2x16, word), i);
    // The signed extract extends bit 15 of the field, so 0x8001 is read as -32767 and not as
    // 32769.
    spv::Id field = b_.createTriOp(spv::OpBitFieldSExtract, int_, b_.createUnaryOp(spv::OpBitcast, int_, word),
                                   U(16 * i), U(16));
    // The factor 0x8001p-30 is 32769 / 2^30, a close value for 1 / 32767. The clamp is needed for
    // the field 0x8000, whose -32768 would fall just below -1.0.
    return Clamp(FMul(b_.createUnaryOp(spv::OpConvertSToF, float_, field), F(0x8001p-30f)), -1.0f, 1.0f);
  }
  // Adding one half before the truncating conversion rounds to nearest: 1.0 with a maximum of 255
  // gives 255.5 and so 255. There is no clamp, so `c` must already lie in 0..1.
  spv::Id UnormBits(spv::Id c, float max) { return FToU(FAdd(FMul(c, F(max)), F(0.5f))); }

  // The EDRAM words of a colour texel (vec4 or uvec4 through the view of
  // `format`); the second word only for 64bpp formats.
  std::array<spv::Id, 2> PackColor(uint32_t format, bool integer, spv::Id texel) {
    // All four components can be extracted whatever the format, because Fetch returns a
    // four-component vector. A 0 in the returned array is the absence of an id, not a shader
    // constant of zero.
    std::array<spv::Id, 4> c;
    for (uint32_t i = 0; i < 4; ++i) c[i] = Component(texel, i);
    switch (format) {
      case k8888:
      case k8888Gamma: {
        spv::Id w = U(0);
        for (uint32_t i = 0; i < 4; ++i) {
          // The gamma curve applies to red, green and blue only; alpha is linear in both
          // representations.
          spv::Id value = i < 3 && GammaEncoded(format) ? PwlLinearToGamma(c[i]) : c[i];
          w = Insert(w, UnormBits(value, 255.0f), 8 * i, 8);
        }
        return {w, 0};
      }
      case k2101010:
      case k2101010As10101010: {
        // Red takes bits 0-9, green 10-19, blue 20-29 and alpha the top two bits, where it can
        // hold only 0, 1/3, 2/3 or 1.
        spv::Id w = U(0);
        for (uint32_t i = 0; i < 3; ++i) w = Insert(w, UnormBits(c[i], 1023.0f), 10 * i, 10);
        return {Insert(w, UnormBits(c[3], 3.0f), 30, 2), 0};
      }
      case k2101010Float:
      case k2101010FloatAs16161616: {
        spv::Id w = U(0);
        for (uint32_t i = 0; i < 3; ++i) {
          w = Insert(w, SPIRVShaderTranslator::EmitFloat32ToFloat7e3(b_, c[i], glsl_), 10 * i, 10);
        }
        // Alpha may come from a floating-point image here, so it is clamped before UnormBits,
        // which expects 0..1. The colour channels are left to the 7e3 conversion.
        return {Insert(w, UnormBits(Clamp(c[3], 0.0f, 1.0f), 3.0f), 30, 2), 0};
      }
      case k1616:
      case k1616Float:
      case k16161616:
      case k16161616Float: {
        std::array<spv::Id, 2> w = {0, 0};
        // Each word holds two neighbouring components, the first in its low half: red and green go
        // to word 0, blue and alpha to word 1. For the 32bpp formats the second id stays 0.
        for (uint32_t j = 0; j < (Is64bpp(format) ? 2u : 1u); ++j) {
          w[j] = Or(Pack16(format, integer, c[2 * j]), Shl(Pack16(format, integer, c[2 * j + 1]), 16));
        }
        return w;
      }
      case k32Float:
        // The bits are moved without conversion.
        return {AsUint(c[0]), 0};
      case k3232Float:
        return {AsUint(c[0]), AsUint(c[1])};
      default:
        return {0, 0};
    }
  }
  // The 24-bit encoding of a depth in a depth format.
  spv::Id EncodeDepth(uint32_t depth_format, spv::Id depth) {
    // The kD24FS8 path uses the translator's 20e4 encoder. The unorm path scales by 2^24 - 1 and
    // rounds to even, so 1.0 becomes 0xFFFFFF; it does not clamp and expects a depth in 0..1.
    if (depth_format == kD24FS8) {
      return SPIRVShaderTranslator::EmitClampedFloat32ToDepth20e4(b_, depth, o_.depth_float24_round, true, glsl_);
    }
    return FToU(Ext1(GLSLstd450RoundEven, float_, FMul(depth, F(16777215.0f))));
  }
  spv::Id DecodeDepth(uint32_t depth_format, spv::Id bits24) {
    if (depth_format == kD24FS8) return SPIRVShaderTranslator::EmitDepth20e4ToFloat32(b_, bits24, 0, true, false, glsl_);
    // Adding the top bit to the value makes a division by 2^24 approximate one by 2^24 - 1. The
    // encoding 0xFFFFFF becomes 2^24 and decodes to exactly 1.0, while 0 stays 0. Sums up to 2^24
    // are exact in a 32-bit float.
    return FMul(UToF(Add(bits24, Shr(bits24, 23))), F(0x1p-24f));
  }

  // Held by reference, so the options must outlive the builder.
  const RenderTargetShaderOptions& o_;
  SPIRVBuilder b_;
  spv::Id glsl_ = 0;
  spv::Id bool_ = 0, uint_ = 0, int_ = 0, float_ = 0, uvec2_ = 0, ivec2_ = 0, vec2_ = 0, uvec4_ = 0, vec4_ = 0;
  // Input and output variables in order of creation, added to the entry point at the end of Build.
  std::vector<spv::Id> interface_;
  std::set<spv::Id> uint_images_;
};

// Emits the fragment shader for one transfer key. Build works out which tile, column and row of
// the destination a fragment covers, and Locate turns that position into a texel and sample of the
// source.
class TransferShaderBuilder : public RenderTargetShaderBuilder {
 public:
  TransferShaderBuilder(OwnershipTransferShaderKey key, const RenderTargetShaderOptions& options)
      : RenderTargetShaderBuilder(options), key_(key) {}
  std::vector<uint32_t> Build();

 private:
  // Source texel and sample of a destination slot in a render target of
  // `msaa_samples` and 64bpp-ness, with `address` giving its pitch and
  // base; `half` gets the 64-bit half selector for 64bpp sources.
  struct SourceLocation {
    // Id 0 means that the part was not emitted; `half` remains 0 unless the source is 64bpp.
    spv::Id coordinates = 0, sample = 0, half = 0;
  };
  SourceLocation Locate(spv::Id x32, spv::Id y, spv::Id address, uint32_t msaa_samples, bool is_64bpp,
                        bool half_swap);

  OwnershipTransferShaderKey key_;
  // Tile index of the fragment relative to the destination's base. Build must set it before the
  // first call to Locate, which reads it.
  spv::Id dest_tile_ = 0;
};

// `x32` counts 32-bit columns within a tile and `y` counts sample rows. The position is reduced
// step by step: first the 64bpp half, then the sample offset, then the texel. For example, at
// scale 1 with a 4x 64bpp source, x32 = 37 gives half 1 and column 18, hence texel 9 with sample
// offset 0 in a tile 20 texels wide.
TransferShaderBuilder::SourceLocation TransferShaderBuilder::Locate(spv::Id x32, spv::Id y, spv::Id address,
                                                                    uint32_t msaa_samples, bool is_64bpp,
                                                                    bool half_swap) {
  const uint32_t s64 = is_64bpp ? 1 : 0, s4x = msaa_samples >= 2 ? 1 : 0, sms = msaa_samples ? 1 : 0;
  SourceLocation out;
  spv::Id column = Shr(x32, s64);
  if (s64) out.half = And(x32, U(1));
  spv::Id xs = Shr(column, s4x);
  spv::Id hs = s4x ? And(column, U(1)) : U(0);
  spv::Id ys = Shr(y, sms);
  spv::Id vs = sms ? And(y, U(1)) : U(0);
  const uint32_t width = (80 * o_.scale_x) >> (s64 + s4x);
  // Depth tiles keep their left and right halves exchanged compared with colour tiles, so crossing
  // between the two kinds moves a column by half a tile. At a width of 80, column 10 reads column
  // 50 and column 50 reads column 10.
  if (half_swap) {
    const uint32_t half = width / 2;
    xs = Select(Less(xs, U(half)), Add(xs, U(half)), Sub(xs, U(half)));
  }
  // The top 12 bits are the signed tile distance between the two bases.
  spv::Id offset = b_.createBinOp(spv::OpShiftRightArithmetic, int_, b_.createUnaryOp(spv::OpBitcast, int_, address),
                                  U(20));
  // EDRAM has 2048 tiles and addresses wrap around. Adding the signed distance as unsigned and
  // masking handles both ends: tile 5 with a distance of -7 becomes tile 2046.
  spv::Id tile = And(Add(dest_tile_, AsUint(offset)), U(2047));
  // Bits 10-19 hold the source pitch in tiles, while bits 0-9 hold the destination pitch that
  // Build uses. It is a divisor in the shader, so it must not be 0.
  spv::Id pitch = Field(address, 10, 10);
  spv::Id row = Div(tile, pitch), tile_column = Mod(tile, pitch);
  const uint32_t height = (16 * o_.scale_y) >> sms;
  out.coordinates = Coordinates(Add(Mul(tile_column, U(width)), xs), Add(Mul(row, U(height)), ys));
  out.sample = HostSample(msaa_samples, hs, vs);
  return out;
}

// Resources are declared first, according to the mode's layout, then the body of main is emitted,
// and the execution modes and interface follow once it is known which outputs exist.
std::vector<uint32_t> TransferShaderBuilder::Build() {
  const OwnershipTransferMode mode = key_.mode();
  const TransferModeInfo info = kTransferModes[uint32_t(mode)];
  const TransferLayoutInfo layout = kTransferLayouts[info.layout];
  const uint32_t dest_samples = key_.dest_samples(), source_samples = key_.source_samples();
  const uint32_t dest_format = key_.dest_format(), source_format = key_.source_format();
  const bool source_is_color = layout.set_mask & 8;
  const bool output_color = info.output == TransferOutput::kColor;
  const bool output_depth = info.output == TransferOutput::kDepth;
  const bool dest_64bpp = output_color && Is64bpp(dest_format);
  const bool source_64bpp = source_is_color && Is64bpp(source_format);
  // In these modes a separate depth copy is available besides the source, either as an image or as
  // a buffer. It is used near the end to recover precision that the 24-bit encoding loses.
  const bool host_depth_image = mode == OwnershipTransferMode::kColorSourceHostDepthImage ||
                                mode == OwnershipTransferMode::kDepthSourceHostDepthImage;
  const bool host_depth_buffer = mode == OwnershipTransferMode::kColorSourceHostDepthBuffer ||
                                 mode == OwnershipTransferMode::kDepthSourceHostDepthBuffer;
  const bool stencil_export = output_depth && o_.stencil_export;
  const bool source_integer = source_is_color && o_.IsIntegerView(source_format, source_samples);
  const bool dest_integer = output_color && o_.IsIntegerView(dest_format, dest_samples);

  // Resources.
  spv::Id source_color = 0, source_depth = 0, source_stencil = 0, host_depth = 0, host_depth_buffer_var = 0;
  const uint32_t mask = layout.set_mask;
  if (source_is_color) {
    // Descriptor sets are numbered without gaps, so the index is the number of lower mask bits
    // that are set. A mask of 9 has one bit below the colour bit and places the colour source in
    // set 1.
    source_color = ImageVariable(source_integer ? uint_ : float_, source_samples != 0, "xe_transfer_color",
                                 uint32_t(std::popcount(mask & 7)), 0);
  } else {
    const uint32_t set = uint32_t(std::popcount(mask & 3));
    // A variable is declared only for what the mode reads. Later code takes an id of 0 in
    // source_depth or source_stencil to mean that the aspect is not read.
    if (mode != OwnershipTransferMode::kDepthSourceStencilBit) {
      source_depth = ImageVariable(float_, source_samples != 0, "xe_transfer_depth", set, 0);
    }
    // Stencil is read when it becomes part of a colour word, when its bits are tested one at a
    // time, or when the shader can export it. In other depth modes the low byte of the word is
    // simply zero.
    if (mode == OwnershipTransferMode::kDepthSourceColorTarget || mode == OwnershipTransferMode::kDepthSourceStencilBit ||
        stencil_export) {
      source_stencil = ImageVariable(uint_, source_samples != 0, "xe_transfer_stencil", set, 1);
    }
  }
  if (host_depth_image) {
    host_depth = ImageVariable(float_, key_.host_depth_samples() != 0, "xe_transfer_host_depth", 0, 0);
  }
  if (host_depth_buffer) {
    // A runtime array needs an explicit stride. The elements are read as uint and bitcast to float
    // on use.
    spv::Id array = b_.makeRuntimeArray(uint_);
    b_.addDecoration(array, spv::DecorationArrayStride, 4);
    spv::Id block = b_.makeStructType({array}, "XeTransferHostDepthBuffer");
    b_.addMemberName(block, 0, "host_depth");
    b_.addMemberDecoration(block, 0, spv::DecorationNonWritable);
    b_.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
    b_.addDecoration(block, spv::DecorationBufferBlock);
    host_depth_buffer_var = Variable(spv::StorageClassUniform, block, "xe_transfer_host_depth_buffer");
    b_.addDecoration(host_depth_buffer_var, spv::DecorationDescriptorSet, 0);
    b_.addDecoration(host_depth_buffer_var, spv::DecorationBinding, 0);
  }
  spv::Id push_constants;
  // Member indices are counted as members are added, while byte offsets are fixed. With bit 0 of
  // the mask set, `address` moves to offset 4, which is also the offset of the stencil mask, so a
  // layout must not set bits 0 and 2 together.
  int member_host_depth_address = -1, member_address = -1, member_stencil_mask = -1;
  {
    std::vector<spv::Id> members;
    std::vector<std::pair<const char*, int>> named;
    if (layout.push_constant_mask & 1) {
      member_host_depth_address = int(members.size());
      members.push_back(uint_);
      named.push_back({"host_depth_address", 0});
    }
    member_address = int(members.size());
    members.push_back(uint_);
    named.push_back({"address", (layout.push_constant_mask & 1) ? 4 : 0});
    if (layout.push_constant_mask & 4) {
      member_stencil_mask = int(members.size());
      members.push_back(uint_);
      named.push_back({"stencil_mask", 4});
    }
    spv::Id block = b_.makeStructType(members, "XeTransferPushConstants");
    for (size_t i = 0; i < named.size(); ++i) {
      b_.addMemberName(block, int(i), named[i].first);
      b_.addMemberDecoration(block, int(i), spv::DecorationOffset, named[i].second);
    }
    b_.addDecoration(block, spv::DecorationBlock);
    push_constants = Variable(spv::StorageClassPushConstant, block, "xe_transfer_push_constants");
  }
  spv::Id frag_coord = Variable(spv::StorageClassInput, vec4_, "gl_FragCoord");
  b_.addDecoration(frag_coord, spv::DecorationBuiltIn, spv::BuiltInFragCoord);
  spv::Id sample_id = 0;
  // With sample-rate shading the shader runs for each sample and reads its number. Without it the
  // number is specialization constant 0, so a pipeline handles the one sample it was created for.
  if (dest_samples) {
    if (o_.sample_rate_shading) {
      b_.addCapability(spv::CapabilitySampleRateShading);
      sample_id = Variable(spv::StorageClassInput, int_, "gl_SampleID");
      // Integer fragment inputs must be flat.
      b_.addDecoration(sample_id, spv::DecorationFlat);
      b_.addDecoration(sample_id, spv::DecorationBuiltIn, spv::BuiltInSampleId);
    } else {
      sample_id = b_.makeUintConstant(0, true);
      b_.addName(sample_id, "xe_transfer_sample_id");
      b_.addDecoration(sample_id, spv::DecorationSpecId, 0);
    }
  }
  spv::Id out_color = 0, out_depth = 0, out_stencil = 0, out_color_type = 0;
  if (output_color) {
    const uint32_t components = OutputComponents(dest_format);
    const spv::Id scalar = dest_integer ? uint_ : float_;
    // SPIR-V has no one-component vectors, so a single component uses the scalar type itself. The
    // final store depends on this type matching the value.
    out_color_type = components > 1 ? b_.makeVectorType(scalar, int(components)) : scalar;
    out_color = Variable(spv::StorageClassOutput, out_color_type, "xe_transfer_fragment_data");
    b_.addDecoration(out_color, spv::DecorationLocation, int(key_.dest_attachment()));
  } else if (output_depth) {
    out_depth = Variable(spv::StorageClassOutput, float_, "gl_FragDepth");
    b_.addDecoration(out_depth, spv::DecorationBuiltIn, spv::BuiltInFragDepth);
    if (stencil_export) {
      b_.addExtension("SPV_EXT_shader_stencil_export");
      b_.addCapability(spv::CapabilityStencilExportEXT);
      out_stencil = Variable(spv::StorageClassOutput, int_, "gl_FragStencilRefARB");
      b_.addDecoration(out_stencil, spv::DecorationBuiltIn, spv::BuiltInFragStencilRefEXT);
    }
  }

  // Instructions emitted from here on go into the body of main; the code above creates only types,
  // constants and global variables.
  spv::Block* entry = nullptr;
  spv::Function* main = b_.makeFunctionEntry(spv::NoPrecision, b_.makeVoidType(), "main", {}, {}, {}, &entry);
  const auto push = [&](int member) {
    return b_.createLoad(b_.AccessChain(spv::StorageClassPushConstant, uint_, push_constants, {I(member)}),
                         spv::NoPrecision);
  };

  // For such formats main keeps an empty body, because there would be no valid ids to store.
  const bool writes_nothing =
      (source_is_color && !HasWordLayout(source_format)) || (output_color && !HasWordLayout(dest_format));
  if (!writes_nothing) {
    // Destination pixel, tile and slot.
    spv::Id coord = Load(frag_coord);
    // Fragment coordinates lie inside the pixel, at .5 for its centre, so truncation gives the
    // pixel index.
    spv::Id px = FToU(Component(coord, 0)), py = FToU(Component(coord, 1));
    const uint32_t d64 = dest_64bpp ? 1 : 0, d4x = dest_samples >= 2 ? 1 : 0, dms = dest_samples ? 1 : 0;
    // A tile is 80 by 16 samples of 32 bits at scale 1. 4x halves both dimensions in pixels, 2x
    // only the height, and 64bpp the width again, so a 4x 64bpp destination has tiles of 20 by 8
    // pixels.
    const uint32_t dest_width = (80 * o_.scale_x) >> (d64 + d4x), dest_height = (16 * o_.scale_y) >> dms;
    spv::Id x = Mod(px, U(dest_width)), y = Mod(py, U(dest_height));
    spv::Id address = push(member_address);
    dest_tile_ = Add(Mul(Div(py, U(dest_height)), Field(address, 0, 10)), Div(px, U(dest_width)));
    spv::Id h = U(0), v = U(0);
    if (dest_samples) {
      spv::Id s = AsUint(o_.sample_rate_shading ? Load(sample_id) : sample_id);
      // This undoes HostSample. At 4x sample 3 gives h = 1 and v = 1. At 2x without native support
      // the samples are 0 and 3, and the shift turns them into rows 0 and 1.
      if (dest_samples >= 2) {
        h = And(s, U(1));
        v = Shr(s, 1);
      } else {
        v = o_.msaa_2x_attachments_supported ? Sub(U(1), s) : Shr(s, 1);
      }
    }
    // Slots count samples instead of pixels: pixel 5 with h = 1 at 4x is slot 11.
    spv::Id x_slot = Add(Mul(x, U(1 + d4x)), h);
    spv::Id y_slot = Add(Mul(y, U(1 + dms)), v);
    // The halves are exchanged only when one side is depth and the other colour. Between two
    // targets of the same kind the layouts already agree.
    const bool half_swap = (source_is_color && !output_color) || mode == OwnershipTransferMode::kDepthSourceColorTarget;

    // Reads: twice for a 64bpp destination fed by a 32bpp source.
    const uint32_t reads = dest_64bpp && !source_64bpp ? 2 : 1;
    std::array<spv::Id, 2> words{};
    spv::Id depth_read = 0, stencil_read = 0;
    std::array<spv::Id, 2> color_reads{};
    for (uint32_t k = 0; k < reads; ++k) {
      // A 64bpp slot covers two 32-bit columns, and k selects which one this read supplies. For a
      // 64bpp source a single read at k = 0 returns both words.
      spv::Id x32 = Add(Mul(x_slot, U(1 + d64)), U(k));
      const SourceLocation at = Locate(x32, y_slot, address, source_samples, source_64bpp, half_swap);
      if (source_is_color) {
        spv::Id texel = Fetch(source_color, at.coordinates, source_samples != 0, at.sample);
        color_reads[k] = texel;
        std::array<spv::Id, 2> packed = PackColor(source_format, source_integer, texel);
        if (source_64bpp) {
          if (dest_64bpp) {
            words = packed;
          } else {
            // A 32bpp destination sees one half of a 64bpp sample, chosen by whether its 32-bit
            // column is odd.
            words[0] = Select(b_.createBinOp(spv::OpINotEqual, bool_, at.half, U(0)), packed[1], packed[0]);
          }
        } else {
          words[k] = packed[0];
        }
      } else {
        spv::Id depth = source_depth ? Component(Fetch(source_depth, at.coordinates, source_samples != 0, at.sample), 0)
                                     : 0;
        spv::Id stencil =
            source_stencil ? Component(Fetch(source_stencil, at.coordinates, source_samples != 0, at.sample), 0) : 0;
        // The first read is kept unpacked for the direct depth copy, the stencil export and the
        // stencil bit test.
        if (k == 0) {
          depth_read = depth;
          stencil_read = stencil;
        }
        // Depth fills the upper 24 bits and stencil the low 8, so unorm depth 1.0 with stencil
        // 0x2A is 0xFFFFFF2A. The dump shader writes the same layout.
        spv::Id word = stencil ? And(stencil, U(0xFF)) : U(0);
        if (depth) word = Or(word, Shl(EncodeDepth(source_format, depth), 8));
        words[k] = word;
      }
    }
    // The stencil variable is certain to exist here, because stencil export is one of the
    // conditions under which it is declared.
    if (out_stencil && !source_is_color) b_.createStore(b_.createUnaryOp(spv::OpBitcast, int_, stencil_read), out_stencil);

    // Formats in one group share the same EDRAM bit layout and differ only in how the host stores
    // them.
    const auto is_8888 = [](uint32_t f) { return f == k8888 || f == k8888Gamma; };
    const auto is_10 = [](uint32_t f) { return f == k2101010 || f == k2101010As10101010; };
    const auto is_7e3 = [](uint32_t f) { return f == k2101010Float || f == k2101010FloatAs16161616; };
    if (output_color && source_is_color &&
        ((is_8888(dest_format) && is_8888(source_format)) ||
                         (is_10(dest_format) && is_10(source_format)) || (is_7e3(dest_format) && is_7e3(source_format)))) {
      // The same bits in both views: the values are copied.
      spv::Id value = color_reads[0];
      // If the formats differ but only one side holds linear values, the curve is applied directly
      // to the fetched value. Skipping the words otherwise keeps any precision the host image has
      // beyond the EDRAM encoding.
      if (dest_format != source_format && (GammaEncoded(source_format) || GammaEncoded(dest_format))) {
        std::vector<spv::Id> c;
        for (uint32_t i = 0; i < 4; ++i) {
          spv::Id component = Component(value, i);
          if (i < 3) component = GammaEncoded(source_format) ? PwlLinearToGamma(component) : PwlGammaToLinear(component);
          c.push_back(component);
        }
        value = b_.createCompositeConstruct(vec4_, c);
      }
      b_.createStore(value, out_color);
    } else if (output_depth && !source_is_color && source_format == dest_format) {
      // With equal depth formats the host float is passed on unchanged, without a trip through 24
      // bits. This case comes before the host depth comparison, which is therefore not emitted
      // here.
      b_.createStore(depth_read, out_depth);
    } else if (output_color) {
      spv::Id w0 = words[0], w1 = words[1];
      spv::Id value = 0;
      std::vector<spv::Id> c;
      // Each case reverses the matching case in PackColor, so bit positions and scales have to be
      // changed in both places.
      switch (dest_format) {
        case k8888:
        case k8888Gamma:
          for (uint32_t i = 0; i < 4; ++i) {
            spv::Id component = FMul(UToF(Field(w0, 8 * i, 8)), F(1.0f / 255.0f));
            // The byte is a gamma value, while the destination image stores linear ones; alpha is
            // again left alone.
            if (i < 3 && GammaEncoded(dest_format)) component = PwlGammaToLinear(component);
            c.push_back(component);
          }
          break;
        case k2101010:
        case k2101010As10101010:
          for (uint32_t i = 0; i < 3; ++i) c.push_back(FMul(UToF(Field(w0, 10 * i, 10)), F(1.0f / 1023.0f)));
          c.push_back(FMul(UToF(Field(w0, 30, 2)), F(0.33333334f)));
          break;
        case k2101010Float:
        case k2101010FloatAs16161616:
          for (uint32_t i = 0; i < 3; ++i) {
            c.push_back(SPIRVShaderTranslator::EmitFloat7e3ToFloat32(b_, w0, 10 * i, false, glsl_));
          }
          c.push_back(FMul(UToF(Field(w0, 30, 2)), F(0.33333334f)));
          break;
        case k1616:
        case k1616Float:
        case k16161616:
        case k16161616Float:
          for (uint32_t i = 0; i < (dest_64bpp ? 4u : 2u); ++i) {
            // Components 0 and 1 come from the first word, 2 and 3 from the second, and the lowest
            // bit of i picks the half.
            c.push_back(Unpack16(dest_format, dest_integer, i < 2 ? w0 : w1, i & 1));
          }
          break;
        case k32Float:
          // The output is a scalar, so the value is set directly and the vector construction after
          // the switch is skipped.
          value = dest_integer ? w0 : AsFloat(w0);
          break;
        case k3232Float:
          c = {dest_integer ? w0 : AsFloat(w0), dest_integer ? w1 : AsFloat(w1)};
          break;
        default:
          break;
      }
      if (!value) value = b_.createCompositeConstruct(out_color_type, c);
      b_.createStore(value, out_color);
    } else if (output_depth) {
      spv::Id d24 = Shr(words[0], 8);
      if (out_stencil && source_is_color) {
        // The low byte of a colour word is what a depth target at the same place sees as stencil.
        b_.createStore(b_.createUnaryOp(spv::OpBitcast, int_, And(words[0], U(0xFF))), out_stencil);
      }
      if (host_depth_image || host_depth_buffer) {
        spv::Id host = 0;
        if (host_depth_image) {
          // Both sides are 32bpp depth targets here, so slots are 32-bit columns and no halves are
          // exchanged. The host depth has its own address word and sample count.
          const SourceLocation at = Locate(x_slot, y_slot, push(member_host_depth_address), key_.host_depth_samples(),
                                           false, false);
          host = Component(Fetch(host_depth, at.coordinates, key_.host_depth_samples() != 0, at.sample), 0);
        } else {
          const uint32_t tile_slots = 80 * o_.scale_x * 16 * o_.scale_y;
          // The buffer is laid out tile by tile from the destination's base, each tile in rows of
          // sample slots. At scale 1, tile 2, row 3, column 5 is index 2 * 1280 + 3 * 80 + 5 =
          // 2805.
          spv::Id index =
              Add(Add(Mul(dest_tile_, U(tile_slots)), Mul(y_slot, U(80 * o_.scale_x))), x_slot);
          host = AsFloat(b_.createLoad(
              b_.AccessChain(spv::StorageClassUniform, uint_, host_depth_buffer_var, {I(0), index}), spv::NoPrecision));
        }
        // The host depth is used only if it still encodes to the 24 bits found in the source;
        // otherwise those bits have changed and are decoded. This avoids drift: a unorm host depth
        // of 0.5 encodes to 0x800000, which would decode to about 0.50000006.
        spv::Id matches = b_.createBinOp(spv::OpIEqual, bool_, EncodeDepth(dest_format, host), d24);
        SelectionBuilder choice(b_, matches, spv::SelectionControlMaskNone);
        spv::Id then_value = host;
        choice.BeginElse();
        // The builder emits into the current block, so the decoding must stay between BeginElse
        // and End. The host value was computed before the branch and can be used by the phi as it
        // is.
        spv::Id else_value = DecodeDepth(dest_format, d24);
        choice.End();
        b_.createStore(choice.MergePhi(then_value, else_value), out_depth);
      } else {
        b_.createStore(DecodeDepth(dest_format, d24), out_depth);
      }
    } else {
      // One stencil bit: the fragment lives when the bit is set.
      spv::Id bits = source_is_color ? words[0] : stencil_read;
      // For a colour source the word also holds depth bits above bit 7, so the mask must stay
      // within the low 8 bits.
      spv::Id clear = b_.createBinOp(spv::OpIEqual, bool_, And(bits, push(member_stencil_mask)), U(0));
      SelectionBuilder kill(b_, clear, spv::SelectionControlMaskNone);
      b_.createNoResultOp(spv::OpKill);
      // OpKill already terminates its block, so no branch to the merge block may follow it.
      kill.End(false);
    }
  }
  b_.makeReturn(false);

  b_.addExecutionMode(main, spv::ExecutionModeOriginUpperLeft);
  // Vulkan requires this mode whenever a shader writes the fragment depth.
  if (out_depth) b_.addExecutionMode(main, spv::ExecutionModeDepthReplacing);
  if (out_stencil) b_.addExecutionMode(main, spv::ExecutionModeStencilRefReplacingEXT);
  spv::Instruction* entry_point = b_.addEntryPoint(spv::ExecutionModelFragment, main, "main");
  for (spv::Id id : interface_) entry_point->addIdOperand(id);
  std::vector<unsigned int> out;
  b_.dump(out);
  return std::vector<uint32_t>(out.begin(), out.end());
}

// Emits the compute shader for one dump key. An invocation handles one sample slot of a tile: it
// finds the buffer element and the texel for that slot and stores the packed word or words.
class DumpShaderBuilder : public RenderTargetShaderBuilder {
 public:
  DumpShaderBuilder(EdramDumpPipelineKey key, const RenderTargetShaderOptions& options)
      : RenderTargetShaderBuilder(options), key_(key) {}
  std::vector<uint32_t> Build();

 private:
  EdramDumpPipelineKey key_;
};

std::vector<uint32_t> DumpShaderBuilder::Build() {
  const bool depth = key_.is_depth();
  const uint32_t format = key_.format(), samples = key_.msaa_samples();
  // The depth test must come first, since depth and colour format numbers overlap.
  const bool b64 = !depth && Is64bpp(format);
  const bool integer = !depth && o_.IsIntegerView(format, samples);

  // A 64bpp sample is stored as one uvec2, so the stride is 8 and indices count samples, not
  // words.
  spv::Id element = b64 ? uvec2_ : uint_;
  spv::Id array = b_.makeRuntimeArray(element);
  b_.addDecoration(array, spv::DecorationArrayStride, b64 ? 8 : 4);
  spv::Id block = b_.makeStructType({array}, "XeEdram");
  b_.addMemberName(block, 0, "edram");
  b_.addMemberDecoration(block, 0, spv::DecorationNonReadable);
  b_.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
  b_.addDecoration(block, spv::DecorationBufferBlock);
  spv::Id edram = Variable(spv::StorageClassUniform, block, "xe_edram");
  b_.addDecoration(edram, spv::DecorationDescriptorSet, 0);
  b_.addDecoration(edram, spv::DecorationBinding, 0);
  spv::Id source = ImageVariable(depth || !integer ? float_ : uint_, samples != 0, "xe_edram_dump_source", 1, 0);
  spv::Id stencil = depth ? ImageVariable(uint_, samples != 0, "xe_edram_dump_stencil", 1, 1) : 0;
  // In `pitches`, bits 0-9 are the tile pitch of the dumped rectangle and bits 10-19 that of the
  // render target. In `offsets`, bits 0-11 are the first tile and bits 12-22 the base of the
  // render target.
  spv::Id push_block = b_.makeStructType({uint_, uint_}, "XeEdramDumpPushConstants");
  b_.addMemberName(push_block, 0, "pitches");
  b_.addMemberDecoration(push_block, 0, spv::DecorationOffset, 0);
  b_.addMemberName(push_block, 1, "offsets");
  b_.addMemberDecoration(push_block, 1, spv::DecorationOffset, 4);
  b_.addDecoration(push_block, spv::DecorationBlock);
  spv::Id push_constants = Variable(spv::StorageClassPushConstant, push_block, "xe_edram_dump_push_constants");
  spv::Id global_id = Variable(spv::StorageClassInput, b_.makeVectorType(uint_, 3), "gl_GlobalInvocationID");
  b_.addDecoration(global_id, spv::DecorationBuiltIn, spv::BuiltInGlobalInvocationId);

  spv::Block* entry = nullptr;
  spv::Function* main = b_.makeFunctionEntry(spv::NoPrecision, b_.makeVoidType(), "main", {}, {}, {}, &entry);
  const auto push = [&](int member) {
    return b_.createLoad(b_.AccessChain(spv::StorageClassPushConstant, uint_, push_constants, {I(member)}),
                         spv::NoPrecision);
  };
  // A tile is 80 by 16 slots at scale 1, or 40 by 16 for 64bpp. Slots count samples, so the sample
  // count does not matter here.
  const uint32_t row_slots = o_.scale_x * (80 >> (b64 ? 1 : 0)), rows = 16 * o_.scale_y;
  spv::Id gid = Load(global_id);
  spv::Id gx = Component(gid, 0), gy = Component(gid, 1);
  spv::Id x = Mod(gx, U(row_slots)), column = Div(gx, U(row_slots));
  spv::Id y = Mod(gy, U(rows)), row = Div(gy, U(rows));
  spv::Id pitches = push(0), offsets = push(1);
  // The tile number is kept unwrapped, because only the buffer index may wrap. With a base of
  // 2040, tile 2050 is written to EDRAM tile 2 but still read from tile 10 of the render target.
  spv::Id tile = Add(Add(Field(offsets, 0, 12), Mul(row, Field(pitches, 0, 10))), column);
  spv::Id index = Add(Add(Mul(And(tile, U(2047)), U(rows * row_slots)), Mul(y, U(row_slots))), x);
  if (depth) {
    // Depth tiles hold their two halves exchanged.
    const uint32_t half = row_slots / 2;
    // Only the buffer index is changed; the texel position below still uses the original x. At
    // scale 1, column 10 is stored at column 50 of the same row.
    index = Select(Less(x, U(half)), Add(index, U(half)), Sub(index, U(half)));
  }
  spv::Id target_tile = Sub(tile, Field(offsets, 12, 11));
  spv::Id target_pitch = Field(pitches, 10, 10);
  spv::Id slot_x = Add(Mul(Mod(target_tile, target_pitch), U(row_slots)), x);
  spv::Id slot_y = Add(Mul(Div(target_tile, target_pitch), U(rows)), y);
  spv::Id texel_x = slot_x, texel_y = slot_y, sample = U(0);
  // Slots become texels by dropping the sample bits: rows are halved at 2x and 4x, columns at 4x
  // only. The dropped bits select the sample.
  if (samples) {
    texel_y = Shr(slot_y, 1);
    spv::Id v = And(slot_y, U(1)), h = U(0);
    if (samples >= 2) {
      texel_x = Shr(slot_x, 1);
      h = And(slot_x, U(1));
    }
    sample = HostSample(samples, h, v);
  }
  spv::Id coordinates = Coordinates(texel_x, texel_y);
  spv::Id value;
  if (depth) {
    spv::Id d = Component(Fetch(source, coordinates, samples != 0, sample), 0);
    spv::Id s = Component(Fetch(stencil, coordinates, samples != 0, sample), 0);
    value = Or(Shl(EncodeDepth(format, d), 8), And(s, U(0xFF)));
  } else {
    // The integer flag must match the one used to declare the source image, as it decides whether
    // the components are treated as raw bits.
    const std::array<spv::Id, 2> words = PackColor(format, integer, Fetch(source, coordinates, samples != 0, sample));
    value = b64 ? b_.createCompositeConstruct(uvec2_, {words[0], words[1]}) : words[0];
  }
  b_.createStore(value, b_.AccessChain(spv::StorageClassUniform, element, edram, {I(0), index}));
  b_.makeReturn(false);

  // A group covers 8 columns and the 16 rows of an unscaled tile, so a 32bpp tile at scale 1 takes
  // 10 groups and a 64bpp one 5.
  b_.addExecutionMode(main, spv::ExecutionModeLocalSize, 8, 16, 1);
  spv::Instruction* entry_point = b_.addEntryPoint(spv::ExecutionModelGLCompute, main, "main");
  for (spv::Id id : interface_) entry_point->addIdOperand(id);
  std::vector<unsigned int> out;
  b_.dump(out);
  return std::vector<uint32_t>(out.begin(), out.end());
}

}  // namespace

// The builder is a temporary, so nothing is carried over between calls and `options` is needed
// only until the call returns.
std::vector<uint32_t> BuildOwnershipTransferShader(OwnershipTransferShaderKey key,
                                                   const RenderTargetShaderOptions& options) {
  return TransferShaderBuilder(key, options).Build();
}

std::vector<uint32_t> BuildEdramDumpShader(EdramDumpPipelineKey key, const RenderTargetShaderOptions& options) {
  return DumpShaderBuilder(key, options).Build();
}

}  // namespace qel::gpu::vulkan
