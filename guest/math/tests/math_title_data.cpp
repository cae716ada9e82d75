/*
 * Fills guest memory with the constants, permute controls and edge table that the math routines
 * load, and puts host functions at the guest addresses of the trigonometry routines. MathTest
 * calls both set-up functions in its constructor, before a test body runs a routine.
 * SmallestRootOracle stands apart: it gives tests an independent answer, built on the guest's
 * quadratic solver, and relies on the zero constant written here.
 */
#include "guest/math/tests/math_title_data.h"

#include <cmath>
#include <initializer_list>

#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::math::testing {
namespace {

using guest::testing::GuestEnvironment;

// The values go to consecutive 4-byte slots, so one call can fill a scalar or part of a vector.
void PutFloats(GuestEnvironment& env, u32 address, std::initializer_list<float> values) {
  for (float v : values) {
    env.PutTitle<float>(address, v);
    address += 4;
  }
}

// Words are written as raw bits, which suits masks that are not meant as numbers.
void PutWords(GuestEnvironment& env, u32 address, std::initializer_list<u32> values) {
  for (u32 v : values) {
    env.PutTitle<u32>(address, v);
    address += 4;
  }
}

// A permute control whose result element i is source element elements[i];
// element 4 and up name the second source.
void PutElementControl(GuestEnvironment& env, u32 address, std::initializer_list<unsigned> elements) {
  // Each element number becomes four consecutive byte numbers: element 2 gives 8, 9, 10 and 11,
  // and element 4 gives 16 to 19, the first bytes of the second source. Four elements make up the
  // 16 bytes of a control.
  u32 byte = 0;
  for (unsigned e : elements) {
    for (unsigned b = 0; b < 4; ++b) env.PutTitle<u8>(address + byte++, static_cast<u8>(4 * e + b));
  }
}

}  // namespace

void PutMathTitleData(GuestEnvironment& env) {
  // The halving vector's elements 2 and 3 are the half and the zero constants.
  PutFloats(env, guest::math::title::kMathConstHalfVector, {0.5f, 0.5f});
  PutFloats(env, guest::core::title::kFloatHalf, {0.5f});
  PutFloats(env, guest::core::title::kFloatZero, {0.0f});
  PutFloats(env, guest::core::title::kFloatOne, {1.0f});
  PutFloats(env, guest::core::title::kFloatMinusOne, {-1.0f});
  PutFloats(env, guest::core::title::kFloatTwo, {2.0f});
  PutFloats(env, guest::core::title::kSmoothStepC3, {3.0f});
  PutFloats(env, guest::core::title::kFloatFour, {4.0f});
  PutFloats(env, guest::math::title::kMathConstSix, {6.0f});
  PutFloats(env, guest::math::title::kMathConstSixth, {1.0f / 6.0f});
  PutFloats(env, guest::math::title::kMathConstAngleFactor, {kAngleFactor});
  PutFloats(env, guest::core::title::kMathConstInvAngleFactor, {kInvAngleFactor});
  PutFloats(env, guest::core::title::kMathConstHeadingThreshold, {kHeadingThreshold});
  PutFloats(env, guest::core::title::kMathConstHeadingWrap, {kHeadingWrap});
  // The qualified name is a guest address and the plain one is the float stored there. The min is
  // the large positive value and the max the large negative one, so an empty box is inverted on
  // each axis.
  PutFloats(env, guest::core::title::kBoxEmptyMin, {kBoxEmptyMin});
  PutFloats(env, guest::core::title::kBoxHigh, {kBoxEmptyMax});
  // Address and value names can differ, as here and for kReflection below, so a value belongs to
  // the address it is paired with and not to a matching name.
  PutFloats(env, guest::core::title::kDepthOffsetScale2, {kAxisTolerance});
  PutFloats(env, guest::core::title::kMathConstUnitToByte, {kUnitToByte});
  PutFloats(env, guest::core::title::kByteToUnit, {kByteToUnit});
  PutFloats(env, guest::core::title::kMathConstTolerance, {kTolerance});
  PutFloats(env, guest::core::title::kReflection, {kAxisAngleFactor});
  PutFloats(env, guest::core::title::kFloatEpsilon, {kEpsilon});
  PutFloats(env, guest::core::title::kMathConstFarDistance, {kFarDistance});
  PutFloats(env, guest::core::title::kRangeBound, {kBackFaceLimit});
  PutFloats(env, guest::core::title::kCubeAngle, {kPoleAngle});
  PutFloats(env, guest::core::title::kMathConstApproachTriangle, {kApproachTriangle});
  PutFloats(env, guest::math::title::kMathConstRandomAngleScale, {kRandomAngleScale});

  // Only the top bit of each word is set, which is the sign bit of a float, so an XOR with this
  // vector negates four floats at once.
  PutWords(env, guest::math::title::kMathSignMask, {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u});
  PutWords(env, guest::math::title::kQuatNegateMask, {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u});

  // Each control repeats one element four times: for e = 1 it holds the bytes 4, 5, 6, 7 four
  // times over. These four sets cover x, y and z, and the C set below also covers the fourth
  // element.
  for (unsigned e = 0; e < 3; ++e) {
    PutElementControl(env, SplatControlA[e], {e, e, e, e});
    PutElementControl(env, SplatControlB[e], {e, e, e, e});
    PutElementControl(env, SplatControlD[e], {e, e, e, e});
    PutElementControl(env, SplatControlE[e], {e, e, e, e});
  }
  for (unsigned e = 0; e < 4; ++e) PutElementControl(env, SplatControlC[e], {e, e, e, e});
  // X(a, b) = a.zxy * b.yzx - a.yzx * b.zxy = b x a.
  PutElementControl(env, guest::core::title::kRotateYzx, {2, 0, 1, 3});
  // This control gives (y, z, x, w) and the one before it (z, x, y, w). The first element of X(a,
  // b) is then a.z b.y - a.y b.z, the x of b x a. Exchanging the two controls would flip the sign
  // of the cross products.
  PutElementControl(env, guest::core::title::kRotateZxy, {1, 2, 0, 3});
  // Row 0's cofactors (m11 m22 - m12 m21, m10 m22 - m12 m20, m10 m21 - m11 m20).
  PutElementControl(env, guest::math::title::kCofactorControlA, {1, 0, 0, 3});
  // Element by element, A picks columns 1, 0, 0 and B picks columns 2, 2, 1, which gives the three
  // products with a plus sign. The middle one is the plain minor, without the alternating sign of
  // a cofactor.
  PutElementControl(env, guest::math::title::kCofactorControlB, {2, 2, 1, 3});
  // The low bytes of the x, y and z flags, then a byte of the zero vector.
  const u8 gather[16] = {3, 7, 11, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
  // Guest words are big-endian, so the low byte of each flag is its last one, at 3, 7 and 11.
  // Flags set for x and z only gather into a first word of FF 00 FF 00.
  for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(guest::core::title::kVectorComparePermute + i, gather[i]);

  // An entry is two 16-bit corner numbers, 4 bytes in all, so edge 8, the pair 0 and 4, sits at
  // offsets 32 and 34. The numbers follow the corner order of BoxCorners, where 0 and 4 differ in
  // x.
  for (u32 i = 0; i < 12; ++i) {
    env.PutTitle<s16>(guest::math::title::kBoxEdgeTable + 4 * i, static_cast<s16>(kBoxEdges[i][0]));
    env.PutTitle<s16>(guest::math::title::kBoxEdgeTable + 4 * i + 2, static_cast<s16>(kBoxEdges[i][1]));
  }
}

namespace {

// The argument and the result share f1. The lambda captures the function pointer by value, because
// it runs long after Unary has returned.
void Unary(GuestEnvironment& env, u32 address, double (*fn)(double)) {
  env.FakeAt(address).Does([fn](PPCContext& ctx, u8*) {
    EnterScalarFloatMode(ctx);
    ctx.f[1] = fn(ctx.f[1]);
  });
}

}  // namespace

void BindMathRuntimeFakes(GuestEnvironment& env) {
  Unary(env, AddressOf(guest::console::routine::Sine), [](double x) { return std::sin(x); });
  Unary(env, AddressOf(guest::console::routine::Cosine), [](double x) { return std::cos(x); });
  Unary(env, AddressOf(guest::console::routine::ArcSine), [](double x) { return std::asin(x); });
  Unary(env, AddressOf(guest::console::routine::ArcCosine), [](double x) { return std::acos(x); });
  // The two-argument form takes y from f1 and x from f2, so it cannot go through Unary.
  env.FakeAt(AddressOf(guest::console::routine::ArcTangent2)).Does([](PPCContext& ctx, u8*) {
    EnterScalarFloatMode(ctx);
    ctx.f[1] = std::atan2(ctx.f[1], ctx.f[2]);
  });
}

u8 SmallestRootOracle(Guest& g, float a, float b, float c, float& root) {
  EnterScalarFloatMode(g.ctx);
  // The solver needs guest addresses for its two roots, so they live in a guest stack frame that
  // lasts until this function returns.
  GuestFrame frame(g, 16);
  const u32 r1 = frame.Locals(), r2 = r1 + 4;
  const u32 found = g.Call(guest::math::routine::SolveQuadratic, a, b, c, r1, r2);
  // The scalar mode is entered again because the guest call may have left another one set.
  EnterScalarFloatMode(g.ctx);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float x1 = g.Read<float>(r1), x2 = g.Read<float>(r2);
  root = zero;
  // The roots count only when found is not 0, which is why it is tested first. Roots -3 and -1
  // give no answer and leave root at zero, while a root of exactly 0 counts as non-negative.
  if (found == 0 || (x1 < zero && x2 < zero)) return 0;
  // One root may still be negative, and then the other is the answer: -3 and 2 give 2. With 1 and
  // 4 neither is, and the smaller, 1, is taken.
  if (x1 < zero) {
    root = x2;
  } else if (x2 < zero) {
    root = x1;
  } else {
    root = x1 < x2 ? x1 : x2;
  }
  return 1;
}

}  // namespace corvale::guest::math::testing
