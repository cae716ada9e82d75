/*
 * Checks the floating-point layer against exact bit patterns: what the build flags do to
 * arithmetic, how the denormal and rounding modes move between the guest context and the host
 * control register, and how scalar operations, conversions and compares round or saturate. Much of
 * it turns on one shared state, the host register and its image in ctx.fpscr, which have to agree
 * after every switch. Values pass through Opaque so that the arithmetic runs under the mode just
 * set and is not folded at compile time.
 */
#include <cmath>
#include <limits>

#include "guest/kit/tests/float_fixture.h"

namespace corvale::guest {
namespace {

// A quiet NaN; the conversion cases also use its negation, to show that the sign of a NaN does not
// matter.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Build flags -------------------------------------------------------------

// Compiled with the guest code's flags. A build that contracted a * b + c into
// a fused multiply-add would give 2^-54 for the operands below.
[[gnu::noinline]] double MultiplyThenAdd(double a, double b, double c) { return a * b + c; }
// In single precision the fused result for the operands below would be 2^-24.
[[gnu::noinline]] float MultiplyThenAddSingle(float a, float b, float c) { return a * b + c; }
// With the fused instruction available to the compiler, only
// -ffp-contract=off keeps these two roundings.
[[gnu::noinline, gnu::target("fma")]] double MultiplyThenAddWithFma(double a, double b, double c) { return a * b + c; }
[[gnu::noinline, gnu::target("fma")]] float MultiplyThenAddSingleWithFma(float a, float b, float c) {
  return a * b + c;
}

// x * x is exactly 1 + 2^-26 + 2^-54. Rounding the product drops the last term, and adding y then
// gives 0, while a fused operation keeps it and gives 2^-54.
TEST(GuestBuildFlags, MultiplyThenAddIsNeverFused) {
  const double x = 1.0 + 0x1p-27;
  const double y = -(1.0 + 0x1p-26);
  const float xs = 1.0f + 0x1p-12f;
  const float ys = -(1.0f + 0x1p-11f);
  EXPECT_EQ(MultiplyThenAdd(x, x, y), 0.0);
  EXPECT_EQ(MultiplyThenAddSingle(xs, xs, ys), 0.0f);
  // The next two functions are compiled for fused instructions, which a host without them could
  // not execute.
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "host has no fused multiply-add";
  EXPECT_EQ(MultiplyThenAddWithFma(x, x, y), 0.0) << "a * b + c was contracted: -ffp-contract=off is missing";
  EXPECT_EQ(MultiplyThenAddSingleWithFma(xs, xs, ys), 0.0f) << "a * b + c was contracted: -ffp-contract=off is missing";
}

// ---- Denormal mode -----------------------------------------------------------

using FloatEnvironmentTest = FloatTest;

TEST_F(FloatEnvironmentTest, SetDenormalFlushModeSwitchesBothBitsAndReloadsOnlyOnChange) {
  struct Case {
    u32 bits_before;
    u8 flush;
    u32 bits_after;
    bool reloads;
  };
  // Flushing needs both 0x8000 and 0x0040. An image with just one of them counts as changed in
  // either direction, and any nonzero flush value, such as 7, means on.
  const Case cases[] = {
      {0x0040, 1, 0x8040, true}, {0x8000, 1, 0x8040, true},  {0x0040, 0, 0x0000, true},  {0x8000, 0, 0x0000, true},
      {0x8040, 0, 0x0000, true}, {0x8040, 1, 0x8040, false}, {0x0000, 0, 0x0000, false}, {0x0000, 7, 0x8040, true},
  };
  // Masks and rounding toward +infinity: carried through unchanged.
  const u32 other_bits = 0x1F80 | 0x4000;
  for (const Case& c : cases) {
    u32 image = other_bits | c.bits_before;
    // A status bit in the register tells whether it was loaded from the image.
    const u32 marker = image | 0x0001;
    // Register and image differ on purpose in the marker bit: if the function loads the image the
    // bit is gone, and if it skips the load the bit is still there.
    _mm_setcsr(marker);
    SetDenormalFlushMode(&image, c.flush);
    const u32 csr = _mm_getcsr();
    // Back to the default before any check runs, so that the test library does not work under the
    // case's rounding and flushing.
    _mm_setcsr(0x1F80);
    SCOPED_TRACE(::testing::Message() << std::hex << "bits 0x" << c.bits_before << " flush " << int{c.flush});
    EXPECT_EQ(image, other_bits | c.bits_after);
    EXPECT_EQ(csr, c.reloads ? image : marker);
  }
}

TEST_F(FloatEnvironmentTest, ScalarCodeKeepsDenormalsWhileVectorCodeFollowsTheNonJavaFlag) {
  // 2^-140 lies below the smallest normal single, 2^-126, but is an exact subnormal, so only
  // flushing can turn the sum into 0.
  const float tiny = 0x1p-140f;
  for (u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    ctx.vscr_nj = nj;
    // The vector operation itself brings the register into the mode that vscr_nj asks for; no
    // separate call enters vector mode.
    const Vec128 sum = VectorAddFloat(ctx, SplatFloat(tiny), SplatFloat(tiny));
    EXPECT_EQ(WordElement(sum, 0), nj ? 0u : Bits(0x1p-139f));
    EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, nj ? kDenormalFlushBits : 0u);
    EXPECT_EQ(ControlBits(), ctx.fpscr);

    // Needed before scalar work that follows vector code: with vscr_nj set, the flushing bits
    // would otherwise stay on and the sums below would be 0.
    EnterScalarFloatMode(ctx);
    EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, 0u);
    EXPECT_EQ(ControlBits(), ctx.fpscr);
    EXPECT_EQ(Opaque(tiny) + Opaque(tiny), 0x1p-139f);
    EXPECT_EQ(Opaque(0x1p-1070) + Opaque(0x1p-1070), 0x1p-1069);
    EXPECT_EQ(static_cast<double>(Opaque(tiny)), 0x1p-140) << "a single widened on load keeps its value";
  }
}

// A test that ends in the vector mode with flushing on (lazy switching allows
// it) must not hand that mode to the next test: each guest environment starts
// with the register as its image says, and puts the earlier register back.
TEST(GuestEnvironmentFloatMode, StartsWithoutFlushingAndPutsTheRegisterBack) {
  // Imitates an earlier test that ended with flushing on, so that both the start and the end of
  // the environment have something to put right.
  const u32 left_by_earlier = 0x1F80 | kDenormalFlushBits;
  _mm_setcsr(left_by_earlier);
  {
    testing::GuestEnvironment env;
    EXPECT_EQ(ControlBits(), env.ctx().fpscr);
    EXPECT_EQ(env.ctx().fpscr & kDenormalFlushBits, 0u);
    // Compared as bits: a comparison under flushing would take both as zero.
    EXPECT_EQ(Bits(Opaque(0x1p-140f) + Opaque(0x1p-140f)), Bits(0x1p-139f)) << "host arithmetic keeps subnormals";
    env.ctx().vscr_nj = 1;
    VectorAddFloat(env.ctx(), SplatFloat(1.0f), SplatFloat(1.0f));  // leaves the flushing mode
    ASSERT_EQ(ControlBits() & kDenormalFlushBits, kDenormalFlushBits);
  }
  // Read before the register is reset, since the reset would hide whatever the environment's
  // destructor left there.
  const u32 after = ControlBits();
  _mm_setcsr(0x1F80);
  EXPECT_EQ(after, left_by_earlier);
}

// A typed body that takes and returns a single.
float HalveSingle(Guest&, float x) { return x * 0.5f; }
// Its single argument and its result both travel in f1, which holds them as doubles.
GUEST_FUNCTION(0x82100000, HalveSingle);

TEST_F(FloatEnvironmentTest, TypedBodiesMoveSinglesInScalarMode) {
  ctx.vscr_nj = 1;
  VectorAddFloat(ctx, SplatFloat(1.0f), SplatFloat(1.0f));  // leaves the flushing mode
  ASSERT_EQ(ctx.fpscr & kDenormalFlushBits, kDenormalFlushBits);
  // An ordinary double but a subnormal single: if the call narrowed it with flushing still on, the
  // body would get 0.
  ctx.f[1] = 0x1p-140;
  CallAddress(ctx, base, 0x82100000);
  EXPECT_EQ(ctx.f[1], 0x1p-141);

  // Turns flushing on again, because the call before switched to scalar mode and CallAt must make
  // that switch itself.
  VectorAddFloat(ctx, SplatFloat(1.0f), SplatFloat(1.0f));
  EXPECT_EQ(g.CallAt<float>(0x82100000, 0x1p-130f), 0x1p-131f);
}

// ---- Rounding mode -----------------------------------------------------------

TEST_F(FloatEnvironmentTest, RoundingModeLivesInTheControlRegister) {
  struct Case {
    u64 source;  // the FPR pattern written with mtfsf
    u32 rounding_control;
    u64 read_back;  // the FPR pattern mffs gives
  };
  // Guest and host number the directed modes differently: guest 1, toward zero, is 0x6000 in the
  // host register, while guest 3, toward minus infinity, is 0x2000. Nearest is 0 in both.
  const Case cases[] = {
      {0, 0x0000, 0},
      {1, 0x6000, 1},
      {2, 0x4000, 2},
      {3, 0x2000, 3},
      {0xFFF8000000000001, 0x6000, 1},  // only the two low bits count
      {0x00000000FFFFFFFE, 0x4000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "source 0x" << c.source);
    // Starts with flushing on and rounding downward, so that each case has to replace an old mode
    // and not just add bits to a clean image.
    ctx.fpscr = 0x1F80 | kDenormalFlushBits | 0x2000;
    _mm_setcsr(ctx.fpscr);
    WriteFloatStatus(ctx, DoubleFromBits(c.source));
    EXPECT_EQ(ctx.fpscr, 0x1F80 | c.rounding_control) << "masks kept, flushing off";
    EXPECT_EQ(_mm_getcsr(), ctx.fpscr);
    EXPECT_EQ(Bits(ReadFloatStatus(ctx)), c.read_back);
  }
}

TEST_F(FloatEnvironmentTest, StoreSingleRoundsUnderTheGuestMode) {
  // 1 + 0.75 ulp of a single: nearest and upward go up, the others truncate.
  const double above = 1.0 + 3 * 0x1p-25;
  const u32 up = Bits(1.0f + 0x1p-23f);
  const u32 one = Bits(1.0f);
  struct Case {
    u32 rn;
    u32 positive;
    u32 negative;
  };
  // Upward and downward depend on the sign: under RN 2 the positive value rises to 1 + 2^-23,
  // while the negative one moves toward zero and becomes -1.
  const Case cases[] = {
      {0, up, up | 0x80000000},
      {1, one, one | 0x80000000},
      {2, up, one | 0x80000000},
      {3, one, up | 0x80000000},
  };
  const u32 address = env.Alloc(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "RN " << c.rn);
    SetRounding(c.rn);
    g.Write<float>(address, static_cast<float>(Opaque(above)));
    g.Write<float>(address + 4, static_cast<float>(Opaque(-above)));
    EXPECT_EQ(g.Read<u32>(address), c.positive);
    EXPECT_EQ(g.Read<u32>(address + 4), c.negative);
    // RoundToSingle gives the rounded value back as a double, hence the widening of the expected
    // single.
    EXPECT_EQ(Bits(RoundToSingle(Opaque(above))), Bits(static_cast<double>(FloatFromBits(c.positive))));
  }
}

TEST_F(FloatEnvironmentTest, TowardZeroGovernsVectorArithmeticToo) {
  SetRounding(1);
  // The addend is three quarters of the step between 1 and the next single: toward zero drops it,
  // while nearest goes up to 1 + 2^-23.
  const Vec128 sum = VectorAddFloat(ctx, SplatFloat(1.0f), SplatBits(0x33C00000));  // 1.5 * 2^-24
  EXPECT_EQ(FloatElement(sum, 0), 1.0f);
  EXPECT_EQ(Bits(ReadFloatStatus(ctx)), 1u);
  SetRounding(0);
  EXPECT_EQ(FloatElement(VectorAddFloat(ctx, SplatFloat(1.0f), SplatBits(0x33C00000)), 0), 1.0f + 0x1p-23f);
}

// ---- Scalar arithmetic -------------------------------------------------------

TEST(ScalarFloat, MultiplyAddIsFusedWithOneRounding) {
  const double x = 1.0 + 0x1p-27;
  const double y = 1.0 + 0x1p-26;
  const double xs = 1.0 + 0x1p-12;  // single operands
  const double ys = 1.0 + 0x1p-11;
  struct Case {
    const char* name;
    double (*op)(double, double, double);
    // The operands are listed as a, c, b because the operations compute a * c + b, with the addend
    // last.
    double a, c, b;
    double fused;
  };
  // For fmadd, x * x is 1 + 2^-26 + 2^-54 and adding -y leaves 2^-54. The subtracting forms take y
  // itself, and the negative forms negate the finished result.
  const Case cases[] = {
      {"fmadd", MultiplyAdd, x, x, -y, 0x1p-54},
      {"fmsub", MultiplySubtract, x, x, y, 0x1p-54},
      {"fnmadd", NegativeMultiplyAdd, x, x, -y, -0x1p-54},
      {"fnmsub", NegativeMultiplySubtract, x, x, y, -0x1p-54},
      {"fmadds", MultiplyAddSingle, xs, xs, -ys, 0x1p-24},
      {"fmsubs", MultiplySubtractSingle, xs, xs, ys, 0x1p-24},
      {"fnmadds", NegativeMultiplyAddSingle, xs, xs, -ys, -0x1p-24},
      {"fnmsubs", NegativeMultiplySubtractSingle, xs, xs, ys, -0x1p-24},
      // The exact 1 + 2^-24 + 2^-60 rounds to 1 + 2^-24 in double first; that
      // ties between two singles and goes to even.
      {"fmadds rounding", MultiplyAddSingle, 1.0 + 0x1p-30, 1.0 + 0x1p-30, 0x1p-24 - 0x1p-29, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(Opaque(c.a), Opaque(c.c), Opaque(c.b)), c.fused);
  }
  EXPECT_EQ(Opaque(x) * Opaque(x) - Opaque(y), 0.0) << "the same operands unfused";
}

TEST(ScalarFloat, SingleResultsRoundOnceFromTheDoubleResult) {
  struct Case {
    double a, b;
    double sum;
  };
  // Double sums that lie exactly halfway between two singles round to even.
  const Case cases[] = {
      {1.0, 0x1p-24, 1.0},
      {1.0 + 0x1p-23, 0x1p-24, 1.0 + 0x1p-22},
      {-1.0, -0x1p-24, -1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddSingle(Opaque(c.a), Opaque(c.b)), c.sum) << c.a << " + " << c.b;
    // Adding in double and then rounding must match a direct single addition.
    EXPECT_EQ(AddSingle(Opaque(c.a), Opaque(c.b)),
              static_cast<double>(Opaque(static_cast<float>(c.a)) + Opaque(static_cast<float>(c.b))));
  }
  EXPECT_EQ(SquareRootSingle(Opaque(2.0)), static_cast<double>(std::sqrt(Opaque(2.0f))));
  // The exact square 1 + 2^-11 + 2^-24 is a tie between two singles, so its last term is dropped.
  EXPECT_EQ(MultiplySingle(Opaque(1.0 + 0x1p-12), Opaque(1.0 + 0x1p-12)), 1.0 + 0x1p-11);
  EXPECT_EQ(DivideSingle(Opaque(1.0), Opaque(3.0)), static_cast<double>(1.0f / Opaque(3.0f)));
}

TEST(ScalarFloat, InvalidOperationsGiveTheHostDefaultNaN) {
  // The host's own default NaN has the sign bit set, which this pattern pins down.
  EXPECT_EQ(Bits(Opaque(0.0) / Opaque(0.0)), 0xFFF8000000000000u);
  EXPECT_EQ(Bits(Opaque(kInf) - Opaque(kInf)), 0xFFF8000000000000u);
  EXPECT_TRUE(std::isnan(SquareRoot(Opaque(-1.0))));
}

// ---- Conversions -------------------------------------------------------------

TEST_F(FloatEnvironmentTest, ConversionsToWordTruncateAndSaturateInEveryMode) {
  struct Case {
    double x;
    u64 word;        // fctiwz
    u64 doubleword;  // fctidz
  };
  // Words come back sign-extended to 64 bits, so the lowest word reads 0xFFFFFFFF80000000. A NaN
  // gives the minimum, and values too large give the maximum. -2147483648.9 still fits, because
  // truncation happens before the range check.
  const Case cases[] = {
      {kNaN, 0xFFFFFFFF80000000, 0x8000000000000000},
      {-kNaN, 0xFFFFFFFF80000000, 0x8000000000000000},
      {2147483647.5, 0x000000007FFFFFFF, 2147483647},
      {2147483647.0, 0x000000007FFFFFFF, 2147483647},
      {2147483646.9, 0x000000007FFFFFFE, 2147483646},
      {-2147483648.9, 0xFFFFFFFF80000000, static_cast<u64>(-2147483648LL)},
      {-2147483649.0, 0xFFFFFFFF80000000, static_cast<u64>(-2147483649LL)},
      {-1.5, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
      {1.99, 1, 1},
      {-0.0, 0, 0},
      {0x1p63, 0x000000007FFFFFFF, 0x7FFFFFFFFFFFFFFF},
      {-0x1p63, 0xFFFFFFFF80000000, 0x8000000000000000},
      {1e300, 0x000000007FFFFFFF, 0x7FFFFFFFFFFFFFFF},
      {-1e300, 0xFFFFFFFF80000000, 0x8000000000000000},
      {kInf, 0x000000007FFFFFFF, 0x7FFFFFFFFFFFFFFF},
      {-kInf, 0xFFFFFFFF80000000, 0x8000000000000000},
  };
  // Truncation must ignore the guest's rounding mode, so the same table has to hold under all
  // four.
  for (u32 rn = 0; rn < 4; ++rn) {
    SetRounding(rn);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "RN " << rn << " x " << c.x);
      EXPECT_EQ(ConvertToWordTruncated(Opaque(c.x)), c.word);
      EXPECT_EQ(ConvertToDoublewordTruncated(Opaque(c.x)), c.doubleword);
    }
  }
}

TEST_F(FloatEnvironmentTest, RoundingConversionsFollowTheGuestMode) {
  struct Case {
    double x;
    s64 by_mode[4];  // fctid under RN 0..3
  };
  // 2.5 goes to the even 2 under nearest and rises to 3 only under mode 2; -2.5 reaches -3 only
  // under mode 3. NaN and out-of-range values do not depend on the mode.
  const Case cases[] = {
      {2.5, {2, 2, 3, 2}},
      {3.5, {4, 3, 4, 3}},
      {-2.5, {-2, -2, -2, -3}},
      {kNaN, {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN}},
      {0x1p63, {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX}},
      {-1e300, {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN}},
  };
  // fcfid of 2^53 + 1, which no double holds.
  const double from_odd[4] = {0x1p53, 0x1p53, 0x1p53 + 2, 0x1p53};
  for (u32 rn = 0; rn < 4; ++rn) {
    SetRounding(rn);
    for (const Case& c : cases) {
      EXPECT_EQ(static_cast<s64>(ConvertToDoubleword(Opaque(c.x))), c.by_mode[rn]) << "RN " << rn << " x " << c.x;
    }
    // 2^53 + 1 is midway between two doubles: nearest takes the even 2^53, and only the upward
    // mode gives 2^53 + 2.
    EXPECT_EQ(ConvertFromDoubleword(Opaque(u64{(1ull << 53) + 1})), from_odd[rn]) << "RN " << rn;
  }
  // The source bits are taken as a signed number, so all ones convert to -1.
  EXPECT_EQ(ConvertFromDoubleword(Opaque(~u64{0})), -1.0);
  EXPECT_EQ(ConvertFromDoubleword(Opaque(u64{0x8000000000000000})), -0x1p63);
}

// ---- Selects and compares ----------------------------------------------------

TEST(ScalarFloat, SelectAndCompare) {
  struct SelectCase {
    double a;
    double result;
  };
  // The first value is chosen when a is at least zero, which includes -0.0; a NaN fails that
  // comparison and takes the second.
  const SelectCase selects[] = {{-0.0, 1.0}, {0.0, 1.0}, {kInf, 1.0}, {-1e-300, 2.0}, {kNaN, 2.0}, {-kInf, 2.0}};
  for (const SelectCase& c : selects) EXPECT_EQ(FloatSelect(Opaque(c.a), 1.0, 2.0), c.result) << "a " << c.a;

  struct CompareCase {
    double a, b;
    qel::ppc::PPCCRField field;
  };
  // The fields are less, greater, equal and unordered. Exactly one is 1 in each case, and a NaN on
  // either side sets the last.
  const CompareCase compares[] = {
      {1.0, 2.0, {1, 0, 0, 0}},  {2.0, 1.0, {0, 1, 0, 0}},  {-0.0, 0.0, {0, 0, 1, 0}},
      {kNaN, 1.0, {0, 0, 0, 1}}, {1.0, kNaN, {0, 0, 0, 1}}, {-kInf, kInf, {1, 0, 0, 0}},
  };
  for (const CompareCase& c : compares) {
    // Filled with 9 so that a byte CompareFloat leaves unwritten fails the comparison, even where
    // 0 is expected.
    qel::ppc::PPCCRField field{9, 9, 9, 9};
    CompareFloat(field, Opaque(c.a), Opaque(c.b));
    EXPECT_EQ(std::memcmp(&field, &c.field, 4), 0)
        << c.a << " vs " << c.b << ": " << int{field.lt} << int{field.gt} << int{field.eq} << int{field.so};
  }
}

}  // namespace
}  // namespace corvale::guest
