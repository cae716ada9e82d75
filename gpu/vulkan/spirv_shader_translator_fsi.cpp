// The render back end inside pixel shaders (fragment shader interlock): the
// coverage word, EDRAM addressing, the depth and stencil test, color format
// conversion, blending and the per-target color writes.

#include <memory>
#include <string>
#include <vector>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/vulkan/spirv_shader_translator.h"

namespace qel::gpu {

namespace {

// System constant members read here.
enum : uint32_t {
  // These values are used as member indices in access chains into the system constant block, so
  // each must equal the position of its member there. Moving or inserting a member means
  // renumbering here, or a load would quietly read a neighbouring constant.
  kSysAlphaToMask = 20,
  kSysEdramTilePitch = 21,
  kSysEdramDepthBase = 22,
  kSysColorExpBias = 23,
  kSysPolyOffsetFrontScale = 24,
  kSysPolyOffsetBackScale = 25,
  kSysPolyOffsetFrontOffset = 26,
  kSysPolyOffsetBackOffset = 27,
  kSysStencilFront = 28,
  kSysStencilBack = 29,
  kSysRtBase = 30,
  kSysRtFormatFlags = 31,
  kSysRtBlendFactorsOps = 32,
  kSysRtKeepMask = 33,
  kSysRtClamp = 34,
  kSysBlendConstant = 35,
};

// This is the blend word for "source times one plus destination times zero" in both halves: factor
// 1 in bits 0 to 4 and in bits 16 to 20, all other fields 0. EmitFsiColorWrites compares the
// entire word with it to choose the path that doesn't need to read the destination for blending.
constexpr uint32_t kNoBlending = 0x00010001;
// The size of the EDRAM in 32-bit words at a resolution scale of 1x1: 2048 tiles of 80 by 16
// words. It is multiplied by both scales before it serves as the modulus that wraps addresses, so
// a 2x2 scale gives 10485760 words.
constexpr uint32_t kEdramWordsUnscaled = 2621440;
constexpr uint32_t kDontFlatten = spv::SelectionControlDontFlattenMask;

// Shorthands over the builder with the 32-bit scalar types.
struct Emit {
  // The initializers below call the builder, so this reference has to stay the first member:
  // members are initialized in declaration order.
  SPIRVBuilder& b;
  // The id of the imported GLSL.std.450 set. Callers that use no extended instruction pass 0, and
  // then none of Std1, Std2 and Std3 may be called.
  spv::Id glsl;
  spv::Id u = b.makeUintType(32);
  spv::Id i = b.makeIntType(32);
  spv::Id f = b.makeFloatType(32);
  spv::Id boolean = b.makeBoolType();

  spv::Id U(uint32_t v) { return b.makeUintConstant(v); }
  spv::Id I(int32_t v) { return b.makeIntConstant(v); }
  spv::Id F(float v) { return b.makeFloatConstant(v); }
  spv::Id Type(spv::Id v) { return b.getTypeId(v); }
  uint32_t Width(spv::Id v) { return uint32_t(b.getNumComponents(v)); }
  // A width of 1 gives the plain scalar type because SPIR-V has no one-component vectors. That
  // lets the same blending code serve rgb (width 3) and alpha (width 1).
  spv::Id FloatVector(uint32_t n) { return n == 1 ? f : b.makeVectorType(f, int(n)); }
  spv::Id BoolVector(uint32_t n) { return n == 1 ? boolean : b.makeVectorType(boolean, int(n)); }
  spv::Id SplatF(float v, uint32_t n) {
    return n == 1 ? F(v) : b.makeCompositeConstant(FloatVector(n), std::vector<spv::Id>(n, F(v)));
  }
  spv::Id Smear(spv::Id scalar, spv::Id type) {
    return b.isVectorType(type) ? b.smearScalar(spv::NoPrecision, scalar, type) : scalar;
  }
  // The second operand is named c here and below because b is the builder.
  spv::Id Op(spv::Op op, spv::Id type, spv::Id a, spv::Id c) { return b.createBinOp(op, type, a, c); }
  // This and the integer helpers that follow fix the result type to a scalar uint, so they can't
  // be given vectors. Signed address arithmetic calls the builder directly with the int type
  // instead.
  spv::Id And(spv::Id a, spv::Id c) { return Op(spv::OpBitwiseAnd, u, a, c); }
  spv::Id Or(spv::Id a, spv::Id c) { return Op(spv::OpBitwiseOr, u, a, c); }
  spv::Id Not(spv::Id a) { return b.createUnaryOp(spv::OpNot, u, a); }
  spv::Id Add(spv::Id a, spv::Id c) { return Op(spv::OpIAdd, u, a, c); }
  spv::Id Mul(spv::Id a, spv::Id c) { return Op(spv::OpIMul, u, a, c); }
  spv::Id Shl(spv::Id a, spv::Id c) { return Op(spv::OpShiftLeftLogical, u, a, c); }
  spv::Id Shr(spv::Id a, spv::Id c) { return Op(spv::OpShiftRightLogical, u, a, c); }
  spv::Id Eq(spv::Id a, spv::Id c) { return Op(spv::OpIEqual, boolean, a, c); }
  spv::Id Ne(spv::Id a, spv::Id c) { return Op(spv::OpINotEqual, boolean, a, c); }
  spv::Id NotZero(spv::Id a) { return Ne(a, U(0)); }
  // The bit number is known at translation time and must be from 0 to 31, as it is the shift count
  // of a 32-bit one.
  spv::Id Bit(spv::Id word, uint32_t bit) { return NotZero(And(word, U(1u << bit))); }
  spv::Id LAnd(spv::Id a, spv::Id c) { return Op(spv::OpLogicalAnd, boolean, a, c); }
  spv::Id LOr(spv::Id a, spv::Id c) { return Op(spv::OpLogicalOr, boolean, a, c); }
  spv::Id LNot(spv::Id a) { return b.createUnaryOp(spv::OpLogicalNot, boolean, a); }
  // Both values are computed before the choice, so this suits values without side effects; stores
  // and costly work go into a SelectionBuilder instead. The result type is taken from x, and a
  // vector needs a condition vector of the same width, hence Smear and BoolVector.
  spv::Id Select(spv::Id c, spv::Id x, spv::Id y) { return b.createTriOp(spv::OpSelect, Type(x), c, x, y); }
  spv::Id Extract(spv::Id x, uint32_t offset, uint32_t count) {
    return b.createTriOp(spv::OpBitFieldUExtract, u, x, U(offset), U(count));
  }
  // Takes the offset as a run-time value, for the stencil operation, whose field depends on the
  // outcome of the tests.
  spv::Id ExtractAt(spv::Id x, spv::Id offset, uint32_t count) {
    return b.createTriOp(spv::OpBitFieldUExtract, u, x, offset, U(count));
  }
  // Replaces `count` bits of the base from `offset` up with the low bits of x. Higher bits of x
  // are ignored, so callers needn't mask it: Insert(0x11, 0xFF22, 8, 8) gives 0x2211.
  spv::Id Insert(spv::Id base, spv::Id x, uint32_t offset, uint32_t count) {
    return b.createFourOperandOp(spv::OpBitFieldInsert, u, base, x, U(offset), U(count));
  }
  // A vector times a scalar needs its own opcode, which is picked when the second operand is the
  // scalar one. The reverse order isn't handled, so the vector has to come first.
  spv::Id FMul(spv::Id a, spv::Id c) {
    spv::Id type = Type(a);
    bool scalar_c = b.isVectorType(type) && !b.isVectorType(Type(c));
    return b.createPreciseBinOp(scalar_c ? spv::OpVectorTimesScalar : spv::OpFMul, type, a, c);
  }
  spv::Id FAdd(spv::Id a, spv::Id c) { return b.createPreciseBinOp(spv::OpFAdd, Type(a), a, c); }
  spv::Id FSub(spv::Id a, spv::Id c) { return b.createPreciseBinOp(spv::OpFSub, Type(a), a, c); }
  // The result type of these three is that of the first operand. Instructions that change the
  // type, such as the half-float packing and unpacking, therefore go through the builder with an
  // explicit type.
  spv::Id Std1(uint32_t op, spv::Id a) { return b.createExtInst1(Type(a), glsl, op, a); }
  spv::Id Std2(uint32_t op, spv::Id a, spv::Id c) { return b.createExtInst2(Type(a), glsl, op, a, c); }
  spv::Id Std3(uint32_t op, spv::Id a, spv::Id c, spv::Id d) { return b.createExtInst3(Type(a), glsl, op, a, c, d); }
  spv::Id Component(spv::Id v, uint32_t c) { return b.createCompositeExtract(v, f, c); }
  spv::Id Vec(std::vector<spv::Id> parts) { return b.createCompositeConstruct(FloatVector(uint32_t(parts.size())), parts); }
  // The block being written now, which a phi has to name as its predecessor. It can differ from
  // the block where a case began, since emitting a value may open and close nested selections or
  // switches.
  spv::Id Parent() { return b.getBuildPoint()->getId(); }
  // The list alternates value and predecessor block, and the type comes from the first value. A
  // phi must stand at the start of its block, so callers emit it directly after ending the
  // construct, before any other instruction.
  spv::Id Phi(const std::vector<spv::Id>& pairs) { return b.createOp(spv::OpPhi, Type(pairs[0]), pairs); }
};

// Values that leave a switch: one (value, block) list per output.
struct SwitchPhis {
  // Indexed by output, then flat: value, block, value, block, in the layout Phi takes.
  std::vector<std::vector<spv::Id>> outputs;
  explicit SwitchPhis(size_t count) : outputs(count) {}
  // Call this exactly once per case, as the last thing before the next case begins or the switch
  // ends. The arguments are fully emitted by the time the parent block is read, so nested control
  // flow in them is accounted for. A case that skips the call leaves the phi without an entry for
  // one of its predecessors, which is invalid SPIR-V.
  void Add(Emit& e, const std::vector<spv::Id>& values) {
    spv::Id parent = e.Parent();
    for (size_t k = 0; k < values.size(); ++k) {
      outputs[k].push_back(values[k]);
      outputs[k].push_back(parent);
    }
  }
};

}  // namespace

// ---- Color formats -------------------------------------------------------------

std::array<spv::Id, 4> SPIRVShaderTranslator::EmitUnpackEdramColor(SPIRVBuilder& builder, spv::Id low, spv::Id high,
                                                                   spv::Id format, spv::Id glsl) {
  // Turns one stored sample into four floats, with a separate phi for each component. `high`
  // matters just to the formats that take two words; the others ignore it.
  Emit e{builder, glsl};
  spv::Id zero = e.F(0.0f), one = e.F(1.0f);
  // Extracts an unsigned field and scales it by the reciprocal of its maximum, so an 8-bit 128
  // becomes about 0.502.
  auto unorm = [&](spv::Id word, uint32_t offset, uint32_t bits, float scale) {
    return e.FMul(e.b.createUnaryOp(spv::OpConvertUToF, e.f, e.Extract(word, offset, bits)), e.F(scale));
  };
  // A 16-bit signed field covers -32 to 32 with 32767 as full scale. The lowest code, -32768,
  // would come out slightly under -32, so the maximum folds it onto the same value as -32767. The
  // bitcast to int is there because a signed extract works on a signed operand.
  auto snorm16 = [&](spv::Id word, uint32_t offset) {
    spv::Id field = e.b.createTriOp(spv::OpBitFieldSExtract, e.i, e.b.createUnaryOp(spv::OpBitcast, e.i, word),
                                    e.U(offset), e.U(16));
    return e.Std2(GLSLstd450FMax, e.F(-32.0f),
                  e.FMul(e.b.createUnaryOp(spv::OpConvertSToF, e.f, field), e.F(32.0f / 32767.0f)));
  };
  auto half2 = [&](spv::Id word) { return e.b.createExtInst1(e.FloatVector(2), glsl, GLSLstd450UnpackHalf2x16, word); };
  auto as_float = [&](spv::Id word) { return e.b.createUnaryOp(spv::OpBitcast, e.f, word); };
  SwitchPhis phis(4);
  // The color writes pass the target's entire flags word as the format, so the case literals
  // contain its other bits too: 0x10 for two words per sample, 0x20 for clamped color and 0x40 for
  // clamped alpha. For example, 0x75 is 5 with all three and 0x06 has none. A new flag in that
  // word would send formats to the default unless every literal here and in EmitPackEdramColor is
  // changed with it.
  SwitchConstructBuilder sw(builder, format, kDontFlatten);
  // Any value not listed is read as a single 32-bit float in red, with the missing components as
  // 0, 0 and 1.
  sw.BeginDefault();
  phis.Add(e, {as_float(low), zero, zero, one});
  // Both layouts are four 8-bit fields with red lowest. The second one also runs red, green and
  // blue through the gamma curve, while its alpha stays linear.
  for (uint32_t gamma = 0; gamma < 2; ++gamma) {
    sw.BeginCase(gamma ? 0x61 : 0x60);
    spv::Id r = unorm(low, 0, 8, 1.0f / 255.0f), g = unorm(low, 8, 8, 1.0f / 255.0f),
            bl = unorm(low, 16, 8, 1.0f / 255.0f);
    if (gamma) {
      spv::Id linear = EmitPiecewiseGamma(builder, e.Vec({r, g, bl}), true, true, glsl);
      r = e.Component(linear, 0);
      g = e.Component(linear, 1);
      bl = e.Component(linear, 2);
    }
    phis.Add(e, {r, g, bl, unorm(low, 24, 8, 1.0f / 255.0f)});
  }
  // Three 10-bit fields and a 2-bit alpha, where the only alpha values are 0, 1/3, 2/3 and 1.
  sw.BeginCase(0x62);
  sw.AddCaseLiteral(0x6A);
  phis.Add(e, {unorm(low, 0, 10, 1.0f / 1023.0f), unorm(low, 10, 10, 1.0f / 1023.0f), unorm(low, 20, 10, 1.0f / 1023.0f),
               unorm(low, 30, 2, 1.0f / 3.0f)});
  // The color fields are 10-bit floats here, but alpha remains a 2-bit fixed-point field, as in
  // the previous case.
  sw.BeginCase(0x43);
  sw.AddCaseLiteral(0x4C);
  phis.Add(e, {EmitFloat7e3ToFloat32(builder, low, 0, false, glsl), EmitFloat7e3ToFloat32(builder, low, 10, false, glsl),
               EmitFloat7e3ToFloat32(builder, low, 20, false, glsl), unorm(low, 30, 2, 1.0f / 3.0f)});
  // Two components in one word, so blue and alpha take the defaults 0 and 1 that blending will see
  // as the destination.
  sw.BeginCase(0x64);
  phis.Add(e, {snorm16(low, 0), snorm16(low, 16), zero, one});
  sw.BeginCase(0x75);
  phis.Add(e, {snorm16(low, 0), snorm16(low, 16), snorm16(high, 0), snorm16(high, 16)});
  sw.BeginCase(0x06);
  {
    spv::Id rg = half2(low);
    phis.Add(e, {e.Component(rg, 0), e.Component(rg, 1), zero, one});
  }
  sw.BeginCase(0x17);
  {
    spv::Id rg = half2(low), ba = half2(high);
    phis.Add(e, {e.Component(rg, 0), e.Component(rg, 1), e.Component(ba, 0), e.Component(ba, 1)});
  }
  // Each word is a full float. EmitPackEdramColor has no case for this value because its default
  // already stores red and green as raw bits.
  sw.BeginCase(0x1F);
  phis.Add(e, {as_float(low), as_float(high), zero, one});
  sw.End();
  // The four phis are emitted back to back at the start of the merge block, as phis must come
  // before all other instructions in it.
  return {e.Phi(phis.outputs[0]), e.Phi(phis.outputs[1]), e.Phi(phis.outputs[2]), e.Phi(phis.outputs[3])};
}

std::array<spv::Id, 2> SPIRVShaderTranslator::EmitPackEdramColor(SPIRVBuilder& builder, spv::Id color, spv::Id format,
                                                                 spv::Id glsl) {
  // The inverse of EmitUnpackEdramColor, with the same format values. It returns two words in all
  // cases; for one-word formats the second isn't meant to be stored, and the caller guards it with
  // the 0x10 flag.
  Emit e{builder, glsl};
  spv::Id vec4 = e.FloatVector(4), uvec4 = builder.makeVectorType(e.u, 4);
  auto u_component = [&](spv::Id v, uint32_t c) { return builder.createCompositeExtract(v, e.u, c); };
  // The N form of the clamp turns NaN into the lower bound, so NaN is stored as 0 in fixed-point
  // formats and never reaches the conversion to integer, where its result would be undefined.
  auto saturate = [&](spv::Id v) {
    uint32_t n = e.Width(v);
    return e.Std3(GLSLstd450NClamp, v, e.SplatF(0.0f, n), e.SplatF(1.0f, n));
  };
  // Adding a half before the truncating conversion rounds to nearest: 0.5 becomes 127.5, then 128.
  // An input of 1 gives 255.5, which truncates to 255, so no field overflows.
  auto unorm8 = [&](spv::Id rgba) {
    spv::Id q = builder.createUnaryOp(spv::OpConvertFToU, uvec4,
                                      e.FAdd(e.FMul(saturate(rgba), e.F(255.0f)), e.SplatF(0.5f, 4)));
    spv::Id low = e.Insert(u_component(q, 0), u_component(q, 1), 8, 8);
    low = e.Insert(low, u_component(q, 2), 16, 8);
    return e.Insert(low, u_component(q, 3), 24, 8);
  };
  // The plain FClamp has an undefined result for NaN, so the signed and half-float formats replace
  // NaN with 0 first.
  auto not_nan = [&](spv::Id v) {
    return e.Select(builder.createUnaryOp(spv::OpIsNan, e.BoolVector(4), v), e.SplatF(0.0f, 4), v);
  };
  auto as_uint = [&](spv::Id v) { return builder.createUnaryOp(spv::OpBitcast, e.u, v); };
  SwitchPhis phis(2);
  SwitchConstructBuilder sw(builder, format, kDontFlatten);
  // Stores the bits of red and green without clamping, so NaN and infinity survive in 32-bit float
  // targets. A one-word target simply has no use for the green word.
  sw.BeginDefault();
  phis.Add(e, {as_uint(e.Component(color, 0)), as_uint(e.Component(color, 1))});
  sw.BeginCase(0x60);
  phis.Add(e, {unorm8(color), e.U(0)});
  // The curve is applied before quantization and to color alone; alpha goes around it. The final
  // unorm8 clamps and rounds all four components together.
  sw.BeginCase(0x61);
  {
    spv::Id rgb = builder.createRvalueSwizzle(spv::NoPrecision, e.FloatVector(3), color, {0, 1, 2});
    rgb = EmitPiecewiseGamma(builder, rgb, false, false, glsl);
    spv::Id a = saturate(e.Component(color, 3));
    phis.Add(e, {unorm8(e.Vec({e.Component(rgb, 0), e.Component(rgb, 1), e.Component(rgb, 2), a})), e.U(0)});
  }
  sw.BeginCase(0x62);
  sw.AddCaseLiteral(0x6A);
  {
    // Alpha has two bits and so a scale of 3: an alpha of 0.5 becomes 1.5, then 2 after rounding,
    // which unpacks as 2/3.
    spv::Id scale = builder.makeCompositeConstant(vec4, {e.F(1023.0f), e.F(1023.0f), e.F(1023.0f), e.F(3.0f)});
    spv::Id q =
        builder.createUnaryOp(spv::OpConvertFToU, uvec4, e.FAdd(e.FMul(saturate(color), scale), e.SplatF(0.5f, 4)));
    spv::Id low = e.Insert(u_component(q, 0), u_component(q, 1), 10, 10);
    low = e.Insert(low, u_component(q, 2), 20, 10);
    phis.Add(e, {e.Insert(low, u_component(q, 3), 30, 2), e.U(0)});
  }
  sw.BeginCase(0x43);
  sw.AddCaseLiteral(0x4C);
  {
    // Red is placed without a mask, since the three inserts that follow overwrite all bits from 10
    // to 31.
    spv::Id low = EmitFloat32ToFloat7e3(builder, e.Component(color, 0), glsl);
    low = e.Insert(low, EmitFloat32ToFloat7e3(builder, e.Component(color, 1), glsl), 10, 10);
    low = e.Insert(low, EmitFloat32ToFloat7e3(builder, e.Component(color, 2), glsl), 20, 10);
    spv::Id a = builder.createUnaryOp(spv::OpConvertFToU, e.u,
                                      e.FAdd(e.FMul(saturate(e.Component(color, 3)), e.F(3.0f)), e.F(0.5f)));
    phis.Add(e, {e.Insert(low, a, 30, 2), e.U(0)});
  }
  // One case serves both the one-word and the two-word format. For the first, the word with blue
  // and alpha is computed but the caller doesn't store it.
  sw.BeginCase(0x64);
  sw.AddCaseLiteral(0x75);
  {
    spv::Id v = e.FMul(e.Std3(GLSLstd450FClamp, not_nan(color), e.SplatF(-32.0f, 4), e.SplatF(32.0f, 4)),
                       e.F(32767.0f / 32.0f));
    // The conversion to int truncates toward zero, so the half that is added takes the sign of the
    // value to round to nearest on both sides. With a scale of 32767/32, -1.0 becomes about
    // -1023.97, then -1024.47, then -1024.
    spv::Id negative = builder.createBinOp(spv::OpFOrdLessThan, e.BoolVector(4), v, e.SplatF(0.0f, 4));
    v = e.FAdd(v, e.Select(negative, e.SplatF(-0.5f, 4), e.SplatF(0.5f, 4)));
    // Insert works on uint, hence the bitcast. It keeps just the low 16 bits, so the sign
    // extension of a negative number does no harm: -1024 is stored as 0xFC00.
    spv::Id q = builder.createUnaryOp(spv::OpBitcast, uvec4,
                                      builder.createUnaryOp(spv::OpConvertFToS, builder.makeVectorType(e.i, 4), v));
    phis.Add(e, {e.Insert(u_component(q, 0), u_component(q, 1), 16, 16),
                 e.Insert(u_component(q, 2), u_component(q, 3), 16, 16)});
  }
  sw.BeginCase(0x06);
  sw.AddCaseLiteral(0x17);
  {
    // 65504 is the largest finite half float, so infinities and larger values are stored as that
    // limit rather than as infinity.
    spv::Id h = e.Std3(GLSLstd450FClamp, not_nan(color), e.SplatF(-65504.0f, 4), e.SplatF(65504.0f, 4));
    spv::Id rg = builder.createRvalueSwizzle(spv::NoPrecision, e.FloatVector(2), h, {0, 1});
    spv::Id ba = builder.createRvalueSwizzle(spv::NoPrecision, e.FloatVector(2), h, {2, 3});
    phis.Add(e, {builder.createExtInst1(e.u, glsl, GLSLstd450PackHalf2x16, rg),
                 builder.createExtInst1(e.u, glsl, GLSLstd450PackHalf2x16, ba)});
  }
  sw.End();
  return {e.Phi(phis.outputs[0]), e.Phi(phis.outputs[1])};
}

// ---- Blending --------------------------------------------------------------------

spv::Id SPIRVShaderTranslator::EmitBlendClamp(SPIRVBuilder& builder, spv::Id value, spv::Id clamp, spv::Id minimum,
                                              spv::Id maximum, spv::Id glsl) {
  // Works for vectors and scalars alike, but the bounds must have the width of the value, which is
  // why the caller smears the color bounds. With the clamp off, the value passes through
  // untouched, NaN included; with it on, NaN becomes 0 before the clamp.
  Emit e{builder, glsl};
  uint32_t n = e.Width(value);
  SelectionBuilder s(builder, clamp, kDontFlatten);
  spv::Id clamped = e.Std3(GLSLstd450FClamp,
                           e.Select(builder.createUnaryOp(spv::OpIsNan, e.BoolVector(n), value), e.SplatF(0.0f, n), value),
                           minimum, maximum);
  s.End();
  return s.MergePhi(clamped, value);
}

namespace {
// The factor selection and the clamp of its product shared by both forms;
// `cases` adds the switch's cases after its default (the value unchanged).
spv::Id BlendFactor(Emit& e, spv::Id value, spv::Id clamp, spv::Id minimum, spv::Id maximum, spv::Id factor,
                    const std::function<void(SwitchConstructBuilder&, SwitchPhis&)>& cases) {
  // A factor of 0 skips the product and gives an exact zero, so an infinite or NaN value doesn't
  // turn into NaN through a multiplication by zero.
  uint32_t n = e.Width(value);
  SelectionBuilder nonzero(e.b, e.NotZero(factor), kDontFlatten);
  SwitchPhis phis(1);
  {
    SwitchConstructBuilder sw(e.b, factor, kDontFlatten);
    // The default stands for a factor of one, code 1, and also takes any code the callback doesn't
    // list.
    sw.BeginDefault();
    phis.Add(e, {value});
    cases(sw, phis);
    sw.End();
  }
  // The product is clamped again although its operands were clamped, since it can leave the range:
  // with bounds of -1 and 1, -1 times one minus -1 is -2. For unlisted factors this clamps the
  // value itself.
  spv::Id product =
      SPIRVShaderTranslator::EmitBlendClamp(e.b, e.Phi(phis.outputs[0]), clamp, minimum, maximum, e.glsl);
  nonzero.End();
  return nonzero.MergePhi(product, e.SplatF(0.0f, n));
}
}  // namespace

spv::Id SPIRVShaderTranslator::EmitBlendFactorRgb(SPIRVBuilder& builder, spv::Id value, spv::Id clamp, spv::Id minimum,
                                                  spv::Id maximum, spv::Id factor, spv::Id source_rgb,
                                                  spv::Id source_alpha, spv::Id destination_rgb,
                                                  spv::Id destination_alpha, spv::Id constant_rgb,
                                                  spv::Id constant_alpha, spv::Id glsl) {
  Emit e{builder, glsl};
  return BlendFactor(e, value, clamp, minimum, maximum, factor, [&](SwitchConstructBuilder& sw, SwitchPhis& phis) {
    // The operand may be an rgb vector or a scalar alpha, so the ones are made to match its width.
    // FMul then picks the matching multiplication.
    auto one_minus = [&](spv::Id x) { return e.FSub(e.SplatF(1.0f, e.Width(x)), x); };
    // Each entry takes two codes: the even one multiplies by the operand, and the odd one after it
    // by one minus the operand. Code 7, for example, belongs to the entry for 6 and gives the
    // value times (1 - source alpha).
    const std::pair<uint32_t, spv::Id> kinds[] = {{4, source_rgb},      {6, source_alpha},
                                                  {8, destination_rgb}, {10, destination_alpha},
                                                  {12, constant_rgb},   {14, constant_alpha}};
    for (const auto& [code, x] : kinds) {
      sw.BeginCase(code);
      phis.Add(e, {e.FMul(value, x)});
      sw.BeginCase(code + 1);
      phis.Add(e, {e.FMul(value, one_minus(x))});
    }
    // The scalar factor here is the smaller of the source alpha and what is left of the
    // destination alpha up to one.
    sw.BeginCase(16);
    phis.Add(e, {e.FMul(value, e.Std2(GLSLstd450NMin, source_alpha, one_minus(destination_alpha)))});
  });
}

spv::Id SPIRVShaderTranslator::EmitBlendFactorAlpha(SPIRVBuilder& builder, spv::Id value, spv::Id clamp,
                                                    spv::Id minimum, spv::Id maximum, spv::Id factor,
                                                    spv::Id source_alpha, spv::Id destination_alpha,
                                                    spv::Id constant_alpha, spv::Id glsl) {
  Emit e{builder, glsl};
  return BlendFactor(e, value, clamp, minimum, maximum, factor, [&](SwitchConstructBuilder& sw, SwitchPhis& phis) {
    auto one_minus = [&](spv::Id x) { return e.FSub(e.F(1.0f), x); };
    // For the alpha channel, a color factor and its alpha counterpart mean the same thing, so
    // codes 4 and 6 share a case, as do 5 and 7. The table therefore steps by four and lists three
    // operands, not six.
    const std::pair<uint32_t, spv::Id> kinds[] = {{4, source_alpha}, {8, destination_alpha}, {12, constant_alpha}};
    for (const auto& [code, x] : kinds) {
      sw.BeginCase(code);
      sw.AddCaseLiteral(code + 2);
      phis.Add(e, {e.FMul(value, x)});
      sw.BeginCase(code + 1);
      sw.AddCaseLiteral(code + 3);
      phis.Add(e, {e.FMul(value, one_minus(x))});
    }
    sw.BeginCase(16);
    phis.Add(e, {e.FMul(value, e.Std2(GLSLstd450NMin, source_alpha, one_minus(destination_alpha)))});
  });
}

spv::Id SPIRVShaderTranslator::EmitBlendEquation(SPIRVBuilder& builder, spv::Id clamp, spv::Id minimum, spv::Id maximum,
                                                 spv::Id source, spv::Id source_alpha, spv::Id destination,
                                                 spv::Id destination_alpha, spv::Id constant, spv::Id constant_alpha,
                                                 spv::Id operation, spv::Id source_factor,
                                                 spv::Id destination_factor, spv::Id glsl) {
  Emit e{builder, glsl};
  // An id of 0 is never valid in SPIR-V and marks the alpha form. Such callers pass 0 for the
  // source, destination and constant colors and supply just the alphas, and the result is a scalar
  // instead of a vector.
  const bool rgb = source != 0;
  spv::Id s_value = rgb ? source : source_alpha;
  spv::Id d_value = rgb ? destination : destination_alpha;
  SwitchPhis outer(1);
  SwitchConstructBuilder sw(builder, operation, kDontFlatten);
  // Minimum and maximum ignore the factors, so the factor code sits in the default of an outer
  // switch, emitted once for the operations that use it. The inner switch then tells apart add,
  // subtract (1) and reverse subtract (4) on the same two products.
  sw.BeginDefault();
  {
    spv::Id s, d;
    if (rgb) {
      s = EmitBlendFactorRgb(builder, source, clamp, minimum, maximum, source_factor, source, source_alpha,
                             destination, destination_alpha, constant, constant_alpha, glsl);
      d = EmitBlendFactorRgb(builder, destination, clamp, minimum, maximum, destination_factor, source, source_alpha,
                             destination, destination_alpha, constant, constant_alpha, glsl);
    } else {
      s = EmitBlendFactorAlpha(builder, source_alpha, clamp, minimum, maximum, source_factor, source_alpha,
                               destination_alpha, constant_alpha, glsl);
      d = EmitBlendFactorAlpha(builder, destination_alpha, clamp, minimum, maximum, destination_factor, source_alpha,
                               destination_alpha, constant_alpha, glsl);
    }
    SwitchPhis inner(1);
    SwitchConstructBuilder add(builder, operation, kDontFlatten);
    add.BeginDefault();
    inner.Add(e, {e.FAdd(s, d)});
    add.BeginCase(1);
    inner.Add(e, {e.FSub(s, d)});
    add.BeginCase(4);
    inner.Add(e, {e.FSub(d, s)});
    add.End();
    // The inner phi is emitted while the argument list is built, so the block that Add records is
    // the merge block of the inner switch, the one that really branches to the outer merge.
    outer.Add(e, {e.Phi(inner.outputs[0])});
  }
  // These two compare the unscaled inputs. The result of the equation isn't clamped here for any
  // operation; EmitPackEdramColor limits it to what the format can hold.
  sw.BeginCase(2);
  outer.Add(e, {e.Std2(GLSLstd450FMin, s_value, d_value)});
  sw.BeginCase(3);
  outer.Add(e, {e.Std2(GLSLstd450FMax, s_value, d_value)});
  sw.End();
  return e.Phi(outer.outputs[0]);
}

// ---- Coverage and addresses ------------------------------------------------------

spv::Id SPIRVShaderTranslator::EmitFsiCoverageFromHostMask(SPIRVBuilder& builder, spv::Id host_mask,
                                                           spv::Id msaa_samples_log2,
                                                           bool msaa_2x_no_attachments_native) {
  // Renumbers the bits of the host's sample mask into guest sample order, which the sample
  // addresses, the sample positions and the alpha thresholds all rely on. For a single sample the
  // mask is used as it is.
  Emit e{builder, 0};
  auto reverse = [&](spv::Id v) { return builder.createUnaryOp(spv::OpBitReverse, e.u, v); };
  SwitchPhis phis(1);
  SwitchConstructBuilder sw(builder, msaa_samples_log2, kDontFlatten);
  sw.BeginDefault();
  phis.Add(e, {host_mask});
  sw.BeginCase(1);
  // This is decided at translation time, so only one of the two variants is in the shader. In the
  // native one, reversing the word moves bits 0 and 1 to 31 and 30, and the shift brings them back
  // swapped: a mask of 1 becomes 2.
  if (msaa_2x_no_attachments_native) {
    // Host 2x: guest sample 0 is host sample 1 and the other way round.
    phis.Add(e, {e.Shr(reverse(host_mask), e.U(30))});
  } else {
    // Host 4x: guest samples 0 and 1 are host samples 0 and 2.
    phis.Add(e, {e.Insert(host_mask, e.Extract(host_mask, 2, 1), 1, 31)});
  }
  // The reversed word shifted by 29 has host bit 2 in its lowest place and host bit 1 next to it.
  // Inserting those two bits at position 1 swaps the middle samples and leaves bits 0 and 3 alone:
  // 0b0010 becomes 0b0100.
  sw.BeginCase(2);
  // Host samples 1 and 2 are guest samples 2 and 1.
  phis.Add(e, {e.Insert(host_mask, e.Shr(reverse(host_mask), e.U(29)), 1, 2)});
  sw.End();
  return e.Phi(phis.outputs[0]);
}

SPIRVShaderTranslator::FsiEdramAddresses SPIRVShaderTranslator::EmitFsiEdramAddressesOf(
    SPIRVBuilder& builder, spv::Id x, spv::Id y, spv::Id msaa_samples_log2, spv::Id tile_pitch, spv::Id depth_base,
    uint32_t scale_x, uint32_t scale_y, bool with_color) {
  // Computes where the first sample of a pixel lies, in 32-bit words. With scale 1, one sample,
  // and a depth base and tile pitch of 0, pixel (50, 3) is in half-tile 1, column 10, row 3. Its
  // shared base is 3 * 80 + 10 = 250, which gives depth address 250, 32bpp offset 290 and 64bpp
  // offset 1280 + 240 + 20 = 1540.
  Emit e{builder, 0};
  auto ge = [&](uint32_t v) { return builder.createBinOp(spv::OpUGreaterThanEqual, e.boolean, msaa_samples_log2, e.U(v)); };
  // From pixels to samples: 4x doubles both axes, while 2x doubles just the vertical one.
  spv::Id xs = e.Shl(x, e.Select(ge(2), e.U(1), e.U(0)));
  spv::Id ys = e.Shl(y, e.Select(ge(1), e.U(1), e.U(0)));
  // All sizes include the resolution scale. The width is handled in half-tiles because the depth
  // layout swaps them, and because a half-tile of 64bpp samples fills one entire tile.
  const uint32_t half = 40 * scale_x, rows = 16 * scale_y, row_words = 80 * scale_x;
  const uint32_t tile_words = row_words * rows;
  spv::Id d = e.Op(spv::OpUDiv, e.u, xs, e.U(half));
  spv::Id column = e.Op(spv::OpUMod, e.u, xs, e.U(half));
  spv::Id tile_row = e.Op(spv::OpUDiv, e.u, ys, e.U(rows));
  spv::Id row = e.Op(spv::OpUMod, e.u, ys, e.U(rows));
  // The pitch is multiplied by the tile row alone, with no tile size, so the constant has to be in
  // 32bpp words per row of tiles, with the resolution scale already in it.
  spv::Id tile_row_offset = e.Mul(tile_row, tile_pitch);
  spv::Id row_offset = e.Mul(row, e.U(row_words));
  // Holds everything but the position of the half-tile within its tile, since that is where color
  // and depth differ. Shifting the half-tile index right by one gives the tile.
  spv::Id base32 =
      e.Add(e.Add(e.Add(tile_row_offset, e.Mul(e.Shr(d, e.U(1)), e.U(tile_words))), row_offset), column);
  // Depth tiles have their halves swapped.
  spv::Id odd = e.NotZero(e.And(d, e.U(1)));
  FsiEdramAddresses result;
  // The half is added for even half-tiles here and for odd ones in the color offset below. The sum
  // with the base is wrapped at the end of the EDRAM, so a surface may run past it and continue at
  // the start.
  result.depth_address = e.Op(spv::OpUMod, e.u, e.Add(e.Add(depth_base, base32), e.Select(odd, e.U(0), e.U(half))),
                              e.U(scale_x * scale_y * kEdramWordsUnscaled));
  // Color offsets are relative and not wrapped yet, because each target has its own base;
  // EmitFsiColorWrites adds the base and then takes the modulus. Without color they aren't
  // computed and must not be used.
  if (with_color) {
    result.color_offset_32bpp = e.Add(base32, e.Select(odd, e.U(half), e.U(0)));
    // Each sample takes two words, so a row of tiles is twice as long, each half-tile is one tile
    // wide, and the column counts double. The row offset doesn't change, as a row of a tile is
    // still 80 words.
    result.color_offset_64bpp = e.Add(e.Add(e.Add(e.Mul(tile_row_offset, e.U(2)), e.Mul(d, e.U(tile_words))), row_offset),
                                      e.Mul(column, e.U(2)));
  }
  return result;
}

// Samples 0 and 1 are stacked vertically, 2 and 3 are the same pair one column to the right. At
// scale 1 the word offsets are 0, 80, 1 and 81, or 0, 80, 2 and 82 for 64bpp. An id of 0 for
// is_64bpp means one word per sample known at translation time, as for depth, and saves the
// run-time choice. The address must be signed.
spv::Id SPIRVShaderTranslator::EmitEdramSampleAddressOf(SPIRVBuilder& builder, spv::Id address, uint32_t sample,
                                                        spv::Id is_64bpp, uint32_t scale_x) {
  if (!sample) return address;
  Emit e{builder, 0};
  spv::Id offset;
  if (sample == 1) {
    offset = e.I(int32_t(80 * scale_x));
  } else {
    int32_t c = (sample == 3 ? int32_t(80 * scale_x) : 0) + 1;
    offset = is_64bpp ? e.Select(is_64bpp, e.I(c + 1), e.I(c)) : e.I(c);
  }
  return builder.createBinOp(spv::OpIAdd, e.i, address, offset);
}

// ---- Depth and stencil -------------------------------------------------------------

SPIRVShaderTranslator::FsiDepthStencilResult SPIRVShaderTranslator::EmitFsiDepthStencilTest(
    SPIRVBuilder& builder, const FsiDepthStencilInputs& in, spv::Id glsl) {
  Emit e{builder, glsl};
  SPIRVBuilder& b = builder;
  // This is a translation-time choice: when it is false, the shader contains no early store at all
  // and every changed value on the early path is deferred.
  const bool early_store_bit = in.early && in.early_store_possible;
  FsiDepthStencilResult result;
  result.coverage = in.coverage;

  // When bit 23 of the flags is clear, the whole test is skipped at run time and the coverage
  // comes out as it went in, with no deferred values.
  SelectionBuilder in_use(b, e.Bit(in.flags, 23), kDontFlatten);
  std::unique_ptr<SelectionBuilder> nonzero;
  // Held by a pointer because this selection exists only when the caller asks for it. It must be
  // closed before in_use, in the reverse order of opening.
  if (in.may_be_zero) nonzero = std::make_unique<SelectionBuilder>(b, e.NotZero(in.coverage), kDontFlatten);

  spv::Id float24 = e.Bit(in.flags, 15);
  spv::Id pass_less = e.Bit(in.flags, 24), pass_equal = e.Bit(in.flags, 25), pass_greater = e.Bit(in.flags, 26);
  spv::Id depth_write = e.Bit(in.flags, 27), stencil_test = e.Bit(in.flags, 28);
  spv::Id early_write = early_store_bit ? e.Bit(in.flags, 29) : 0;
  spv::Id two_x = b.createBinOp(spv::OpUGreaterThanEqual, e.boolean, in.msaa_samples_log2, e.U(1));
  spv::Id four_x = b.createBinOp(spv::OpUGreaterThanEqual, e.boolean, in.msaa_samples_log2, e.U(2));

  spv::Id front = in.front_facing;
  spv::Id uvec2 = b.makeVectorType(e.u, 2);
  // The first word holds the reference, the read mask and the write mask, a byte each from bit 0.
  // The second holds the comparison in bits 0 to 2, followed by 3-bit operations at bit 3 (stencil
  // fails), 6 (both pass) and 9 (depth fails).
  spv::Id stencil = b.createTriOp(spv::OpSelect, uvec2, e.Smear(front, e.BoolVector(2)), in.stencil[0], in.stencil[1]);
  spv::Id stencil_x = b.createCompositeExtract(stencil, e.u, 0), stencil_y = b.createCompositeExtract(stencil, e.u, 1);
  spv::Id reference = e.Extract(stencil_x, 0, 8), read_mask = e.Extract(stencil_x, 8, 8);
  spv::Id write_mask = e.Extract(stencil_x, 16, 8);
  // Besides the protected stencil bits, the inverted write mask has all 24 bits above the stencil
  // set, so using it on the old word also preserves the stored depth.
  spv::Id reference_masked = e.And(reference, read_mask), not_write_mask = e.Not(write_mask);
  spv::Id compare_less = e.Bit(stencil_y, 0), compare_equal = e.Bit(stencil_y, 1), compare_greater = e.Bit(stencil_y, 2);

  spv::Id depth = in.depth;
  spv::Id written_depth = 0;
  if (in.writes_depth) {
    // Depth from the shader is one value for all samples, without polygon offset or slope. It is
    // clamped to 0 to 1 here, with NaN becoming 0.
    written_depth = e.Std3(GLSLstd450NClamp, depth, e.F(0.0f), e.F(1.0f));
  } else {
    spv::Id scale = e.Select(front, in.poly_offset_scale[0], in.poly_offset_scale[1]);
    spv::Id offset = e.Select(front, in.poly_offset_offset[0], in.poly_offset_offset[1]);
    // The scale applies to the steeper of the two screen-space slopes. The biased depth is left
    // unclamped at this point, since the move to each sample position comes next and the clamp has
    // to be last.
    spv::Id slope = e.Std2(GLSLstd450FMax, e.Std1(GLSLstd450FAbs, in.depth_ddx), e.Std1(GLSLstd450FAbs, in.depth_ddy));
    depth = e.FAdd(depth, e.FAdd(e.FMul(scale, slope), offset));
  }

  // Sample positions in pixels: 1x, 2x, 4x; native 2x differs.
  struct Position {
    float x, y;
  };
  const bool native = in.msaa_2x_no_attachments_native;
  // The native pair follows the swap in EmitFsiCoverageFromHostMask: guest sample 0 is host sample
  // 1, which is up and to the left of the center.
  const Position k2x[2] = {native ? Position{-0.25f, -0.25f} : Position{-0.125f, -0.375f},
                           native ? Position{0.25f, 0.25f} : Position{0.125f, 0.375f}};
  const Position k4x[4] = {{-0.125f, -0.375f}, {-0.375f, 0.125f}, {0.375f, -0.125f}, {0.125f, 0.375f}};

  spv::Id depth_address = b.createUnaryOp(spv::OpBitcast, e.i, in.depth_address);
  spv::Id coverage = in.coverage;
  // The loop is unrolled at translation time, and `coverage` is threaded through it: each round
  // takes the word from the one before and may clear bit s and set bit s + 4. Only bit s is
  // tested, so deferred marks set by earlier rounds don't affect later ones.
  for (uint32_t s = 0; s < 4; ++s) {
    spv::Id coverage_before = coverage;
    SelectionBuilder covered(b, e.Bit(coverage, s), kDontFlatten);
    spv::Id address = EmitEdramSampleAddressOf(b, depth_address, s, 0, in.scale_x);
    spv::Id pointer = b.AccessChain(in.edram_storage, e.u, in.edram, {e.I(0), address});
    spv::Id old = b.createLoad(pointer, spv::NoPrecision);

    spv::Id sample_depth = written_depth;
    if (!in.writes_depth) {
      // Samples 2 and 3 exist only at 4x, so their position is a constant. Sample 1 needs a choice
      // between 2x and 4x, and sample 0 also has the 1x case, where it sits at the pixel center
      // with an offset of 0. The member pointer lets the same code serve both axes.
      auto position = [&](float Position::*axis) {
        if (s >= 2) return e.F(k4x[s].*axis);
        spv::Id at_2x = e.Select(four_x, e.F(k4x[s].*axis), e.F(k2x[s].*axis));
        return s == 0 ? e.Select(two_x, at_2x, e.F(0.0f)) : at_2x;
      };
      // Extrapolates depth along the plane of the triangle from the pixel center to the sample.
      spv::Id moved = e.FAdd(e.FAdd(depth, e.FMul(position(&Position::x), in.depth_ddx)),
                             e.FMul(position(&Position::y), in.depth_ddy));
      sample_depth = e.Std3(GLSLstd450NClamp, moved, e.F(0.0f), e.F(1.0f));
    }
    spv::Id new_depth;
    {
      // Depth is compared in its stored 24-bit form, not as a float, so that an equality test
      // works against what an earlier draw stored. The unsigned format rounds to the nearest of
      // 16777215 steps, ties to even.
      SelectionBuilder is_float(b, float24, kDontFlatten);
      spv::Id as_float24 = EmitClampedFloat32ToDepth20e4(b, sample_depth, true, false, glsl);
      is_float.BeginElse();
      spv::Id as_unorm24 = b.createUnaryOp(
          spv::OpConvertFToU, e.u, e.Std1(GLSLstd450RoundEven, e.FMul(sample_depth, e.F(16777215.0f))));
      is_float.End();
      new_depth = is_float.MergePhi(as_float24, as_unorm24);
    }
    // The depth is in the upper 24 bits and the stencil in the lower 8. The shift leaves an
    // integer directly comparable with the converted depth.
    spv::Id stored_depth = e.Shr(old, e.U(8));
    // Any comparison is the union of less, equal and greater bits: less-or-equal sets two of them,
    // "never" sets none, and "always" sets all three.
    spv::Id depth_pass = e.LOr(e.LOr(e.LAnd(pass_less, b.createBinOp(spv::OpULessThan, e.boolean, new_depth, stored_depth)),
                                     e.LAnd(pass_equal, e.Eq(new_depth, stored_depth))),
                               e.LAnd(pass_greater, b.createBinOp(spv::OpUGreaterThan, e.boolean, new_depth, stored_depth)));

    spv::Id stencil_pass, dword;
    {
      SelectionBuilder test(b, stencil_test, kDontFlatten);
      // The read mask has no bits above the lowest 8, so this also drops the depth from the word.
      spv::Id stored = e.And(old, read_mask);
      spv::Id pass =
          e.LOr(e.LOr(e.LAnd(compare_less, b.createBinOp(spv::OpULessThan, e.boolean, reference_masked, stored)),
                      e.LAnd(compare_equal, e.Eq(reference_masked, stored))),
                e.LAnd(compare_greater, b.createBinOp(spv::OpUGreaterThan, e.boolean, reference_masked, stored)));
      // Chooses which operation field applies. The stencil result counts first: if it fails, the
      // depth result doesn't matter.
      spv::Id op_offset = e.Select(pass, e.Select(depth_pass, e.U(6), e.U(9)), e.U(3));
      spv::Id op = e.ExtractAt(stencil_y, op_offset, 3);
      SwitchPhis phis(1);
      {
        SwitchConstructBuilder sw(b, op, kDontFlatten);
        // Operation 0 keeps the stencil. The cases may leave anything above bit 7, as the write
        // mask cuts the result down to the stencil bits below.
        sw.BeginDefault();
        phis.Add(e, {old});
        // 1 zero, 2 replace, 3 and 4 increment and decrement clamped, 5
        // invert, 6 and 7 increment and decrement wrapping (the write mask
        // keeps them in 8 bits).
        for (uint32_t c = 1; c <= 7; ++c) {
          sw.BeginCase(c);
          spv::Id v = 0;
          switch (c) {
            case 1: v = e.U(0); break;
            case 2: v = reference; break;
            case 3:
              // Limiting to 254 before adding makes 255 stay at 255. The depth has to be masked
              // off first, or the comparison would see the whole word. The decrement below mirrors
              // this with 1 as the lower limit.
              v = e.Add(b.createExtInst2(e.u, glsl, GLSLstd450UMin, e.And(old, e.U(255)), e.U(254)), e.U(1));
              break;
            case 4:
              v = e.Op(spv::OpISub, e.u, b.createExtInst2(e.u, glsl, GLSLstd450UMax, e.And(old, e.U(255)), e.U(1)),
                       e.U(1));
              break;
            case 5: v = e.Not(old); break;
            case 6: v = e.Add(old, e.U(1)); break;
            default: v = e.Op(spv::OpISub, e.u, old, e.U(1)); break;
          }
          phis.Add(e, {v});
        }
        sw.End();
      }
      spv::Id candidate = e.Phi(phis.outputs[0]);
      // The stencil changes whether or not the sample passes, as the failure operations write too.
      // The stored word is therefore tracked separately from the coverage.
      spv::Id updated = e.Or(e.And(old, not_write_mask), e.And(candidate, write_mask));
      test.End();
      stencil_pass = test.MergePhi(pass, b.makeBoolConstant(true));
      dword = test.MergePhi(updated, old);
    }
    spv::Id passed = e.LAnd(depth_pass, stencil_pass);
    spv::Id sample_coverage = e.Select(passed, coverage, e.And(coverage, e.U(~(1u << s))));
    // New depth goes in only if both tests pass and depth writes are on. Otherwise the word still
    // carries the stencil update.
    spv::Id final_dword = e.Select(e.LAnd(passed, depth_write), e.Insert(dword, new_depth, 8, 24), dword);
    // Comparing whole words avoids a store when nothing changed, be it depth or stencil.
    spv::Id changed = e.Ne(final_dword, old);
    spv::Id defer = 0;
    // The late path runs after the pixel's kill and alpha tests, so it can store right away. On
    // the early path those results aren't known yet: the word is stored now only if the shader
    // permits it and bit 29 of the flags asks for it, and otherwise it is marked for
    // EmitFsiEpilogue to store.
    if (!in.early) {
      SelectionBuilder store(b, changed, kDontFlatten);
      b.createStore(final_dword, pointer);
      store.End();
    } else if (early_store_bit) {
      SelectionBuilder store(b, e.LAnd(changed, early_write), kDontFlatten);
      b.createStore(final_dword, pointer);
      store.End();
      defer = e.LAnd(changed, e.LNot(early_write));
    } else {
      defer = changed;
    }
    // Bits 4 to 7 of the coverage word mean "this sample has a deferred depth and stencil word".
    // The mark is independent of bits 0 to 3: a sample that fails but changes its stencil has its
    // coverage bit cleared and its mark set. On the late path no mark is ever set.
    if (defer) sample_coverage = e.Select(defer, e.Or(sample_coverage, e.U(0x10u << s)), sample_coverage);
    covered.End();
    coverage = covered.MergePhi(sample_coverage, coverage_before);
    // A sample that wasn't covered gets a zero here, which is never stored, since its mark stays
    // clear.
    if (in.early) result.deferred[s] = covered.MergePhi(final_dword, e.U(0));
  }

  if (nonzero) {
    nonzero->End();
    // Values made inside a selection can't be used after it without a phi, so the coverage and the
    // deferred words are merged once per enclosing selection, first here and then for in_use.
    coverage = nonzero->MergePhi(coverage, in.coverage);
    if (in.early) {
      for (spv::Id& d : result.deferred) d = nonzero->MergePhi(d, e.U(0));
    }
  }
  in_use.End();
  result.coverage = in_use.MergePhi(coverage, in.coverage);
  if (in.early) {
    for (spv::Id& d : result.deferred) d = in_use.MergePhi(d, e.U(0));
  }
  return result;
}

// ---- The pixel shader's parts ---------------------------------------------------

spv::Id SPIRVShaderTranslator::EmitMsaaSamplesLog2() {
  // The sample count is stored as a logarithm in bits 13 and 14 of the system flags: 0 for 1x, 1
  // for 2x, 2 for 4x.
  return builder_->createTriOp(spv::OpBitFieldUExtract, type_uint_, loaded_system_flags_, ConstUint(13), ConstUint(2));
}

void SPIRVShaderTranslator::EmitFsiSampleMask(spv::Id msaa_samples) {
  SPIRVBuilder& b = *builder_;
  // The built-in mask is an array of signed ints, of which the first element covers the samples
  // used here. It is bitcast as the bit operations work on uint.
  spv::Id mask = b.createLoad(b.AccessChain(spv::StorageClassInput, type_int_, input_sample_mask_, {const_int_0_}),
                              spv::NoPrecision);
  fsi_coverage_ = EmitFsiCoverageFromHostMask(b, b.createUnaryOp(spv::OpBitcast, type_uint_, mask), msaa_samples,
                                              msaa_2x_no_attachments_native_);
}

void SPIRVShaderTranslator::EmitFsiEdramAddresses(spv::Id msaa_samples) {
  SPIRVBuilder& b = *builder_;
  spv::Id position = b.createLoad(input_fragment_coordinates_, spv::NoPrecision);
  // Fragment coordinates point at pixel centers, so truncation gives the pixel index: 50.5 becomes
  // 50.
  spv::Id x = b.createUnaryOp(spv::OpConvertFToU, type_uint_, b.createCompositeExtract(position, type_float_, 0));
  spv::Id y = b.createUnaryOp(spv::OpConvertFToU, type_uint_, b.createCompositeExtract(position, type_float_, 1));
  // This matches the condition for color writes in EmitFsiEpilogue. If the two diverged, the color
  // writes could use offsets that were never computed.
  bool with_color = !depth_only_pixel_shader_ && GetCurrentShader().GetWritesColorTargets() != 0;
  FsiEdramAddresses a = EmitFsiEdramAddressesOf(b, x, y, msaa_samples, LoadSystemConstant(kSysEdramTilePitch, type_uint_),
                                                LoadSystemConstant(kSysEdramDepthBase, type_uint_),
                                                draw_resolution_scale_x_, draw_resolution_scale_y_, with_color);
  fsi_depth_address_ = a.depth_address;
  fsi_color_offset_32bpp_ = a.color_offset_32bpp;
  fsi_color_offset_64bpp_ = a.color_offset_64bpp;
}

void SPIRVShaderTranslator::EmitFsiDepthSource() {
  SPIRVBuilder& b = *builder_;
  // With depth from the shader there is no plane to extrapolate along, so both derivatives are
  // zero.
  if (var_main_fragment_depth_) {
    fsi_depth_ = b.createLoad(var_main_fragment_depth_, spv::NoPrecision);
    fsi_depth_ddx_ = fsi_depth_ddy_ = const_float_0_[0];
    return;
  }
  fsi_depth_ = b.createLoad(b.AccessChain(spv::StorageClassInput, type_float_, input_fragment_coordinates_, {ConstInt(2)}),
                            spv::NoPrecision);
  b.addCapability(spv::CapabilityDerivativeControl);
  // Derivatives are defined only where the whole quad executes them, so this must be emitted
  // outside branches that depend on the pixel. The late path of EmitFsiEpilogue therefore calls
  // this before its coverage gate.
  fsi_depth_ddx_ = b.createUnaryOp(spv::OpDPdxCoarse, type_float_, fsi_depth_);
  fsi_depth_ddy_ = b.createUnaryOp(spv::OpDPdyCoarse, type_float_, fsi_depth_);
}

spv::Id SPIRVShaderTranslator::EmitInterlockedDepthStencil(spv::Id msaa_samples, bool may_be_zero) {
  SPIRVBuilder& b = *builder_;
  // On the late path the epilogue has already emitted the depth source ahead of its gate, and it
  // must not be emitted again inside it. Where nothing has been emitted yet, it is done here.
  if (!fsi_depth_) EmitFsiDepthSource();
  const Shader& shader = GetCurrentShader();
  FsiDepthStencilInputs in;
  in.flags = loaded_system_flags_;
  in.msaa_samples_log2 = msaa_samples;
  in.depth = fsi_depth_;
  in.depth_ddx = fsi_depth_ddx_;
  in.depth_ddy = fsi_depth_ddy_;
  in.front_facing = b.createLoad(input_front_facing_, spv::NoPrecision);
  in.poly_offset_scale[0] = LoadSystemConstant(kSysPolyOffsetFrontScale, type_float_);
  in.poly_offset_scale[1] = LoadSystemConstant(kSysPolyOffsetBackScale, type_float_);
  in.poly_offset_offset[0] = LoadSystemConstant(kSysPolyOffsetFrontOffset, type_float_);
  in.poly_offset_offset[1] = LoadSystemConstant(kSysPolyOffsetBackOffset, type_float_);
  in.stencil[0] = LoadSystemConstant(kSysStencilFront, type_uint_vectors_[0]);
  in.stencil[1] = LoadSystemConstant(kSysStencilBack, type_uint_vectors_[0]);
  // Both the coverage and the depth address have to be set by EmitFsiSampleMask and
  // EmitFsiEdramAddresses before this call. The coverage is replaced with the result of the test.
  in.coverage = fsi_coverage_;
  in.depth_address = fsi_depth_address_;
  in.edram = buffer_edram_;
  in.edram_storage = EdramStorageClass();
  in.writes_depth = var_main_fragment_depth_ != 0;
  in.early = IsFsiEarlyPath();
  in.early_store_possible = shader.IsImplicitEarlyZWriteAllowed();
  in.may_be_zero = may_be_zero;
  in.msaa_2x_no_attachments_native = msaa_2x_no_attachments_native_;
  in.scale_x = draw_resolution_scale_x_;
  FsiDepthStencilResult r = EmitFsiDepthStencilTest(b, in, ext_inst_glsl_std_450_);
  fsi_coverage_ = r.coverage;
  // Kept for EmitFsiEpilogue, which stores the marked words once the shader has finished. On the
  // late path the member is left alone, as the stores have already happened.
  if (in.early) fsi_deferred_depth_stencil_ = r.deferred;
  return fsi_coverage_;
}

spv::Id SPIRVShaderTranslator::EdramPointer(spv::Id address) {
  // The address indexes 32-bit words, and no bounds check is added: callers pass addresses that
  // were already wrapped to the size of the EDRAM.
  return builder_->AccessChain(EdramStorageClass(), type_uint_, buffer_edram_, {const_int_0_, address});
}

void SPIRVShaderTranslator::EmitFsiEpilogue(spv::Id msaa_samples) {
  SPIRVBuilder& b = *builder_;
  Emit e{b, ext_inst_glsl_std_450_};
  const Shader& shader = GetCurrentShader();
  const bool early = IsFsiEarlyPath();
  const bool writes_color = !depth_only_pixel_shader_ && shader.GetWritesColorTargets() != 0;

  // Pixel kill without demotion clears the coverage.
  if (!depth_only_pixel_shader_ && shader.DoesKillPixels() && var_main_kill_pixel_) {
    // Zeroing the whole word drops the deferred marks along with the coverage, so a killed pixel
    // doesn't write its pending depth either.
    fsi_coverage_ = e.Select(b.createLoad(var_main_kill_pixel_, spv::NoPrecision), const_uint_0_, fsi_coverage_);
  }

  // Alpha test and alpha to coverage clear coverage bits (or demote).
  const bool alpha = !depth_only_pixel_shader_ && var_main_fragment_data_[0];
  if (alpha) {
    auto load_alpha = [&] {
      return b.createLoad(
          b.AccessChain(spv::StorageClassFunction, type_float_, var_main_fragment_data_[0], {ConstInt(3)}),
          spv::NoPrecision);
    };
    // Alpha counts only if this invocation actually wrote color 0, which is bit 0 of the written
    // mask. Otherwise the variable has no meaningful alpha, and the coverage saved here is what
    // continues after the selection.
    spv::Id c0 = fsi_coverage_;
    SelectionBuilder written(b, e.Bit(b.createLoad(var_main_fsi_color_written_, spv::NoPrecision), 0), kDontFlatten, 2,
                             1);
    spv::Id func = e.Extract(loaded_system_flags_, 16, 3);
    {
      spv::Id before = fsi_coverage_;
      // Function 7 skips the test and leaves the coverage as it was.
      SelectionBuilder test(b, e.Ne(func, ConstUint(7)), kDontFlatten);
      spv::Id pass = EmitAlphaTestPass(func, load_alpha());
      if (features_.demote_to_helper_invocation) {
        b.addExtension("SPV_EXT_demote_to_helper_invocation");
        b.addCapability(spv::CapabilityDemoteToHelperInvocationEXT);
        // Demotion leaves the coverage word unchanged here. The helper check further down turns it
        // into zero, so that check must stay after this point.
        SelectionBuilder fail(b, e.LNot(pass), kDontFlatten);
        b.createNoResultOp(spv::OpDemoteToHelperInvocationEXT);
        fail.End();
      } else {
        fsi_coverage_ = e.Select(pass, fsi_coverage_, const_uint_0_);
      }
      test.End();
      fsi_coverage_ = test.MergePhi(fsi_coverage_, before);
    }
    {
      spv::Id before = fsi_coverage_;
      spv::Id to_mask = LoadSystemConstant(kSysAlphaToMask, type_uint_);
      // A zero constant turns alpha to coverage off, and no sample is touched.
      SelectionBuilder a2c(b, e.NotZero(to_mask), kDontFlatten);
      spv::Id value = load_alpha();
      spv::Id dither = EmitAlphaToCoverageDither(to_mask);
      spv::Id log2 = msaa_samples ? msaa_samples : EmitMsaaSamplesLog2();
      // A sample stays if alpha reaches its threshold less the dither. At 4x with a dither of 0,
      // an alpha of 0.6 keeps samples 1 and 2 (0.25 and 0.5) and clears 0 and 3 (0.75 and 1.0).
      // The comparison is ordered, so a NaN alpha clears all samples.
      auto sample = [&](spv::Id coverage, uint32_t i, float threshold, float step) {
        spv::Id limit = b.createBinOp(spv::OpFSub, type_float_, ConstFloat(threshold),
                                      b.createBinOp(spv::OpFMul, type_float_, dither, ConstFloat(step)));
        spv::Id pass = b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, value, limit);
        // Clears the sample's coverage and its deferred depth write.
        return e.Select(pass, coverage, e.And(coverage, ConstUint(~(0x11u << i))));
      };
      SwitchPhis phis(1);
      SwitchConstructBuilder sw(b, log2, kDontFlatten);
      // At 1x the single sample has a threshold of 1 and the widest dither step. The steps shrink
      // as samples are added: 0.25, 0.125, 0.0625.
      sw.BeginDefault();
      phis.Add(e, {sample(fsi_coverage_, 0, 1.0f, 0.25f)});
      sw.BeginCase(1);
      phis.Add(e, {sample(sample(fsi_coverage_, 0, 0.5f, 0.125f), 1, 1.0f, 0.125f)});
      sw.BeginCase(2);
      {
        spv::Id c = sample(fsi_coverage_, 0, 0.75f, 0.0625f);
        c = sample(c, 1, 0.25f, 0.0625f);
        c = sample(c, 2, 0.5f, 0.0625f);
        phis.Add(e, {sample(c, 3, 1.0f, 0.0625f)});
      }
      sw.End();
      fsi_coverage_ = e.Phi(phis.outputs[0]);
      a2c.End();
      fsi_coverage_ = a2c.MergePhi(fsi_coverage_, before);
    }
    written.End();
    fsi_coverage_ = written.MergePhi(fsi_coverage_, c0);
  }

  // On the late path the critical section begins before the coverage gate,
  // so that every invocation executes the begin and the end once each, in
  // uniform control flow.
  if (!early) {
    // The addresses and the depth derivatives are computed before the lock is taken. That keeps
    // the derivatives in uniform control flow and the critical section short.
    EmitFsiEdramAddresses(msaa_samples);
    EmitFsiDepthSource();
    b.createNoResultOp(spv::OpBeginInvocationInterlockEXT);
  }

  // Pixel kill, the alpha test and alpha to coverage are what can change the coverage after the
  // shader started. The last two depend on color 0, so without a write to it and without kills no
  // gate is emitted.
  const bool coverage_may_change = !depth_only_pixel_shader_ && (shader.DoesKillPixels() || shader.IsColorTargetWritten(0));
  std::unique_ptr<SelectionBuilder> gate;
  if (coverage_may_change) {
    if (features_.demote_to_helper_invocation) {
      b.addExtension("SPV_EXT_demote_to_helper_invocation");
      b.addCapability(spv::CapabilityDemoteToHelperInvocationEXT);
      // Asks whether the invocation is a helper now, including by demotion in the alpha test
      // above. Zeroing its coverage lets it skip the depth and color work.
      spv::Id helper = b.createOp(spv::OpIsHelperInvocationEXT, type_bool_, std::vector<spv::Id>{});
      fsi_coverage_ = e.Select(helper, const_uint_0_, fsi_coverage_);
    }
    gate = std::make_unique<SelectionBuilder>(b, e.NotZero(fsi_coverage_), kDontFlatten);
  }
  std::unique_ptr<SelectionBuilder> color;
  if (early) {
    for (uint32_t i = 0; i < 4; ++i) {
      // Performs the stores that the early test put off, now that the pixel is known to survive.
      // The test is on the mark rather than on the coverage bit, since a sample that failed the
      // tests may still owe a stencil update.
      SelectionBuilder deferred(b, e.NotZero(e.And(fsi_coverage_, ConstUint(0x10u << i))), kDontFlatten);
      b.createStore(fsi_deferred_depth_stencil_[i],
                    EdramPointer(EmitEdramSampleAddress(b.createUnaryOp(spv::OpBitcast, type_int_, fsi_depth_address_),
                                                        i, 0)));
      deferred.End();
    }
    if (writes_color) {
      // On the early path the word may be nonzero just because of deferred marks, so the low four
      // bits are checked alone. The late path has no marks and can test the entire word.
      color = std::make_unique<SelectionBuilder>(b, e.NotZero(e.And(fsi_coverage_, ConstUint(0xF))), kDontFlatten);
    }
  } else {
    EmitInterlockedDepthStencil(msaa_samples, coverage_may_change);
    if (writes_color) color = std::make_unique<SelectionBuilder>(b, e.NotZero(fsi_coverage_), kDontFlatten);
  }
  if (writes_color) EmitFsiColorWrites();
  // The selections close in the reverse order of opening, with the body opened before this method
  // last of all.
  if (color) color->End();
  if (gate) gate->End();
  if (fsi_quad_body_) {
    fsi_quad_body_->End();
    fsi_quad_body_.reset();
  }
  // This is outside every selection, so invocations that skipped all of the work above still leave
  // the critical section. On the early path the matching begin isn't emitted by this method, so it
  // has to come before the epilogue.
  b.createNoResultOp(spv::OpEndInvocationInterlockEXT);
}

void SPIRVShaderTranslator::EmitFsiColorWrites() {
  SPIRVBuilder& b = *builder_;
  spv::Id glsl = ext_inst_glsl_std_450_;
  Emit e{b, glsl};
  spv::Id vec3 = type_float_vectors_[1];
  // A run-time mask with one bit per target. A shader may write a target on some paths only, and a
  // target this pixel didn't write must keep its contents.
  spv::Id written = b.createLoad(var_main_fsi_color_written_, spv::NoPrecision);
  spv::Id covered[4];
  // Computed once before the loops, so the block dominates all later uses and the bits don't have
  // to be tested anew for each target.
  for (uint32_t i = 0; i < 4; ++i) covered[i] = e.Bit(fsi_coverage_, i);
  spv::Id one = ConstInt(1);
  spv::Id edram_words = ConstUint(draw_resolution_scale_x_ * draw_resolution_scale_y_ * kEdramWordsUnscaled);
  // Loads the nth component of a constant that holds one value per target in a four-component
  // vector.
  auto member_component = [&](uint32_t member, uint32_t n, spv::Id type) {
    return b.createLoad(b.AccessChain(spv::StorageClassUniform, type, SystemConstants(member),
                                      {ConstInt(int32_t(member)), ConstInt(int32_t(n))}),
                        spv::NoPrecision);
  };
  // Runs `body` with the address of each covered sample.
  auto for_samples = [&](spv::Id address, spv::Id is_64bpp, const std::function<void(spv::Id)>& body) {
    for (uint32_t i = 0; i < 4; ++i) {
      SelectionBuilder sample(b, covered[i], kDontFlatten);
      body(EmitEdramSampleAddress(address, i, is_64bpp));
      sample.End();
    }
  };
  auto when_64bpp = [&](spv::Id is_64bpp, const std::function<void()>& body) {
    SelectionBuilder wide(b, is_64bpp, kDontFlatten);
    body();
    wide.End();
  };
  auto next_word = [&](spv::Id a) { return b.createBinOp(spv::OpIAdd, type_int_, a, one); };

  for (uint32_t n = 0; n < 4; ++n) {
    // A target without a variable isn't written anywhere in the shader, so no code at all is
    // emitted for it.
    if (!var_main_fragment_data_[n]) continue;
    spv::Id bias = member_component(kSysColorExpBias, n, type_float_);
    // The bias scales all four components, alpha included, before clamping and blending.
    spv::Id color = e.FMul(b.createLoad(var_main_fragment_data_[n], spv::NoPrecision), bias);
    SelectionBuilder target_written(b, e.Bit(written, n), kDontFlatten, 2, 1);
    // Each target has two keep words and each constant vector holds two targets: target 3 uses
    // components 2 and 3 of vector 1. A set bit means that this bit of the stored sample must not
    // change.
    spv::Id keep_lo = LoadSystemConstantWord(kSysRtKeepMask, n >> 1, (n & 1) * 2);
    spv::Id keep_hi = LoadSystemConstantWord(kSysRtKeepMask, n >> 1, (n & 1) * 2 + 1);
    // If both words keep every bit, the target's reads and writes are skipped altogether.
    SelectionBuilder not_all_kept(b, e.LOr(e.Ne(keep_lo, ConstUint(~0u)), e.Ne(keep_hi, ConstUint(~0u))), kDontFlatten);
    spv::Id flags = member_component(kSysRtFormatFlags, n, type_uint_);
    spv::Id is_64bpp = e.NotZero(e.And(flags, ConstUint(0x10)));
    spv::Id offset = e.Select(is_64bpp, fsi_color_offset_64bpp_, fsi_color_offset_32bpp_);
    // The base is added first and the sum wrapped to the EDRAM size, including the resolution
    // scale. The result is the address of sample 0; the other samples are offset from it.
    spv::Id address = b.createUnaryOp(
        spv::OpBitcast, type_int_,
        e.Op(spv::OpUMod, type_uint_, e.Add(member_component(kSysRtBase, n, type_uint_), offset), edram_words));
    spv::Id blend = member_component(kSysRtBlendFactorsOps, n, type_uint_);
    SelectionBuilder blending(b, e.Ne(blend, ConstUint(kNoBlending)), kDontFlatten);
    {
      spv::Id clamp_color = e.NotZero(e.And(flags, ConstUint(0x20)));
      spv::Id clamp_alpha = e.NotZero(e.And(flags, ConstUint(0x40)));
      spv::Id range = member_component(kSysRtClamp, n, type_float_vectors_[2]);
      // The range holds the color minimum, alpha minimum, color maximum and alpha maximum in that
      // order. The color bounds are widened to three components to match the values they clamp.
      spv::Id color_min = e.Smear(e.Component(range, 0), vec3), color_max = e.Smear(e.Component(range, 2), vec3);
      spv::Id alpha_min = e.Component(range, 1), alpha_max = e.Component(range, 3);
      // The color fields are in the low half of the word: source factor at bit 0, operation at bit
      // 5, destination factor at bit 8. The alpha fields repeat that layout 16 bits higher.
      spv::Id color_source_factor = e.Extract(blend, 0, 5), color_op = e.Extract(blend, 5, 3);
      spv::Id color_dest_factor = e.Extract(blend, 8, 5), alpha_source_factor = e.Extract(blend, 16, 5);
      spv::Id alpha_op = e.Extract(blend, 21, 3), alpha_dest_factor = e.Extract(blend, 24, 5);
      spv::Id constant = LoadSystemConstant(kSysBlendConstant, type_float_vectors_[2]);
      auto rgb_of = [&](spv::Id v) { return b.createRvalueSwizzle(spv::NoPrecision, vec3, v, {0, 1, 2}); };
      // The constant and the source are the same for every sample, so they are clamped once here,
      // ahead of the sample loop. The destination comes from the unpacking and isn't clamped as
      // such.
      spv::Id constant_rgb = EmitBlendClamp(b, rgb_of(constant), clamp_color, color_min, color_max, glsl);
      spv::Id constant_a = EmitBlendClamp(b, e.Component(constant, 3), clamp_alpha, alpha_min, alpha_max, glsl);
      spv::Id source_rgb = EmitBlendClamp(b, rgb_of(color), clamp_color, color_min, color_max, glsl);
      spv::Id source_a = EmitBlendClamp(b, e.Component(color, 3), clamp_alpha, alpha_min, alpha_max, glsl);
      spv::Id not_keep_lo = e.Not(keep_lo), not_keep_hi = e.Not(keep_hi);
      for_samples(address, is_64bpp, [&](spv::Id a) {
        spv::Id dst_lo = b.createLoad(EdramPointer(a), spv::NoPrecision);
        SelectionBuilder wide(b, is_64bpp, kDontFlatten);
        // The second word belongs to this sample only in 64bpp formats, so it is read
        // conditionally. For the others a zero goes to the unpacking, which ignores it.
        spv::Id loaded_hi = b.createLoad(EdramPointer(next_word(a)), spv::NoPrecision);
        wide.End();
        spv::Id dst_hi = wide.MergePhi(loaded_hi, const_uint_0_);
        std::array<spv::Id, 4> dst = EmitUnpackEdramColor(b, dst_lo, dst_hi, flags, glsl);
        spv::Id dst_rgb = b.createCompositeConstruct(vec3, {dst[0], dst[1], dst[2]});
        spv::Id rgb = EmitBlendEquation(b, clamp_color, color_min, color_max, source_rgb, source_a, dst_rgb, dst[3],
                                        constant_rgb, constant_a, color_op, color_source_factor, color_dest_factor, glsl);
        // The zeros select the alpha form of the equation, which has its own clamp, operation and
        // factors.
        spv::Id alpha = EmitBlendEquation(b, clamp_alpha, alpha_min, alpha_max, 0, source_a, 0, dst[3], 0, constant_a,
                                          alpha_op, alpha_source_factor, alpha_dest_factor, glsl);
        std::array<spv::Id, 2> packed = EmitPackEdramColor(
            b, e.Vec({e.Component(rgb, 0), e.Component(rgb, 1), e.Component(rgb, 2), alpha}), flags, glsl);
        // Takes the kept bits from the old word and the rest from the new one. With four 8-bit
        // components, a mask of 0xFF000000 preserves alpha and replaces the color. The kept bits
        // are the original ones, never unpacked and repacked.
        b.createStore(e.Or(e.And(packed[0], not_keep_lo), e.And(dst_lo, keep_lo)), EdramPointer(a));
        when_64bpp(is_64bpp, [&] {
          b.createStore(e.Or(e.And(packed[1], not_keep_hi), e.And(dst_hi, keep_hi)), EdramPointer(next_word(a)));
        });
      });
    }
    blending.BeginElse();
    {
      // Without blending, all samples get the same words, so the color is packed once per target.
      std::array<spv::Id, 2> packed = EmitPackEdramColor(b, color, flags, glsl);
      // A partial mask needs the old contents, so each sample is read, merged and written back.
      // When nothing is kept, the other branch stores without reading.
      SelectionBuilder some_kept(b, e.LOr(e.NotZero(keep_lo), e.NotZero(keep_hi)), kDontFlatten);
      {
        // The new bits are masked once here, so that each sample needs just one AND for the old
        // word and one OR.
        spv::Id lo = e.And(packed[0], e.Not(keep_lo)), hi = e.And(packed[1], e.Not(keep_hi));
        for_samples(address, is_64bpp, [&](spv::Id a) {
          spv::Id pointer = EdramPointer(a);
          b.createStore(e.Or(e.And(b.createLoad(pointer, spv::NoPrecision), keep_lo), lo), pointer);
          when_64bpp(is_64bpp, [&] {
            spv::Id high_pointer = EdramPointer(next_word(a));
            b.createStore(e.Or(e.And(b.createLoad(high_pointer, spv::NoPrecision), keep_hi), hi), high_pointer);
          });
        });
      }
      some_kept.BeginElse();
      for_samples(address, is_64bpp, [&](spv::Id a) {
        b.createStore(packed[0], EdramPointer(a));
        when_64bpp(is_64bpp, [&] { b.createStore(packed[1], EdramPointer(next_word(a))); });
      });
      some_kept.End();
    }
    blending.End();
    not_all_kept.End();
    target_written.End();
  }
}

}  // namespace qel::gpu
