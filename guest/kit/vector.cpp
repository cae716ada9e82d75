#include "guest/kit/vector.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace corvale::guest {
namespace {

using detail::AsFloat;
using detail::AsInt;
using detail::FloatModeFence;

Vec128 Splat(u32 value) { return _mm_set1_epi32(static_cast<int>(value)); }

Vec128 Select(Vec128 if_clear, Vec128 if_set, Vec128 mask) { return _mm_blendv_epi8(if_clear, if_set, mask); }

// Steps that are all integer arithmetic on the bit patterns: the table
// estimate, then the rules for lanes that are not positive normal numbers.
Vec128 LogEstimateCore(Vec128 x) {
  // Table entry k (bits 19-22) looked up in each plane; the other three
  // bytes of each lane index 0xFF and so read zero.
  const Vec128 k = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 19), Splat(0xF)), Splat(0xFFFFFF00));
  const auto plane = [&](unsigned p) {
    return _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kLogEstimateTable[p].data())), k);
  };
  const Vec128 entry =
      _mm_or_si128(plane(0), _mm_or_si128(_mm_slli_epi32(plane(1), 8), _mm_slli_epi32(plane(2), 16)));
  const Vec128 base = _mm_srli_epi32(entry, 4);
  const Vec128 slope = _mm_and_si128(entry, Splat(0xF));
  const Vec128 m = _mm_and_si128(_mm_srli_epi32(x, 12), Splat(0x7F));
  const Vec128 fraction = _mm_srli_epi32(_mm_add_epi32(base, _mm_mullo_epi32(slope, m)), 3);
  const Vec128 exponent = _mm_and_si128(_mm_srli_epi32(x, 12), Splat(0x7F800));
  const Vec128 i = _mm_sub_epi32(_mm_add_epi32(fraction, exponent), Splat(0x3F800));
  // Exact: i has at most 19 significant bits and the scale is a power of two.
  Vec128 estimate = AsInt(_mm_mul_ps(_mm_cvtepi32_ps(i), AsFloat(Splat(0x3A000000))));

  // x + 0x7F800000 > 0xFEFFFFFF (signed) picks exactly the lanes that are
  // negative, zero, denormal, infinite or NaN.
  const Vec128 special = _mm_cmpgt_epi32(_mm_add_epi32(x, Splat(0x7F800000)), Splat(0xFEFFFFFF));
  if (_mm_testz_si128(special, special)) return estimate;

  const Vec128 exp_bits = _mm_and_si128(x, Splat(0x7F800000));
  const Vec128 negative = _mm_srai_epi32(x, 31);
  const Vec128 fraction_zero = _mm_cmpeq_epi32(_mm_and_si128(x, Splat(0x007FFFFF)), _mm_setzero_si128());
  const Vec128 quiet_nan = Splat(0x7FC00000);
  estimate = Select(estimate, quiet_nan, negative);
  // All-ones exponent: +infinity stays, -infinity becomes NaN, a NaN keeps its
  // sign and payload and is quieted.
  const Vec128 infinity_result = Select(x, quiet_nan, negative);
  const Vec128 all_ones_result = Select(_mm_or_si128(x, Splat(0x00400000)), infinity_result, fraction_zero);
  estimate = Select(estimate, all_ones_result, _mm_cmpeq_epi32(exp_bits, Splat(0x7F800000)));
  // Zero exponent: zeros and denormals of either sign give -infinity.
  return Select(estimate, Splat(0xFF800000), _mm_cmpeq_epi32(exp_bits, _mm_setzero_si128()));
}

}  // namespace

void StoreVectorLeft(u8* base, u32 ea, Vec128 v) {
  u8 host[16];
  std::memcpy(host, &v, 16);
  const u32 s = ea & 15;
  for (u32 i = 0; i < 16 - s; ++i) base[ea + i] = host[15 - i];
}

void StoreVectorRight(u8* base, u32 ea, Vec128 v) {
  u8 host[16];
  std::memcpy(host, &v, 16);
  const u32 s = ea & 15;
  const u32 block = ea & ~15u;
  for (u32 j = 0; j < s; ++j) base[block + j] = host[s - 1 - j];
}

namespace {

// A saturating pack: both operands are clamped to the narrow range, any lane
// the clamp changed sets the saturation flag, and the packed result holds a's
// elements in the guest's first half.
template <class Clamp, class Pack>
Vec128 PackSaturated(PPCContext& ctx, Vec128 a, Vec128 b, Clamp clamp, Pack pack) {
  const Vec128 ca = clamp(a);
  const Vec128 cb = clamp(b);
  detail::NoteSaturation(ctx, _mm_or_si128(_mm_xor_si128(ca, a), _mm_xor_si128(cb, b)));
  return pack(cb, ca);
}

auto SignedWords(int lo, int hi) {
  return [=](Vec128 x) { return _mm_min_epi32(_mm_max_epi32(x, _mm_set1_epi32(lo)), _mm_set1_epi32(hi)); };
}
auto SignedHalfwords(short lo, short hi) {
  return [=](Vec128 x) { return _mm_min_epi16(_mm_max_epi16(x, _mm_set1_epi16(lo)), _mm_set1_epi16(hi)); };
}
Vec128 UnsignedWordsTo16Bits(Vec128 x) { return _mm_min_epu32(x, _mm_set1_epi32(0xFFFF)); }
Vec128 UnsignedHalfwordsTo8Bits(Vec128 x) { return _mm_min_epu16(x, _mm_set1_epi16(0xFF)); }

Vec128 PackWordsSigned(Vec128 lo, Vec128 hi) { return _mm_packs_epi32(lo, hi); }
Vec128 PackWordsUnsigned(Vec128 lo, Vec128 hi) { return _mm_packus_epi32(lo, hi); }
Vec128 PackHalfwordsSigned(Vec128 lo, Vec128 hi) { return _mm_packs_epi16(lo, hi); }
Vec128 PackHalfwordsUnsigned(Vec128 lo, Vec128 hi) { return _mm_packus_epi16(lo, hi); }

}  // namespace

Vec128 VectorPackSignedWordSignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return PackSaturated(ctx, a, b, SignedWords(-32768, 32767), PackWordsSigned);
}
Vec128 VectorPackSignedWordUnsignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return PackSaturated(ctx, a, b, SignedWords(0, 65535), PackWordsUnsigned);
}
Vec128 VectorPackUnsignedWordUnsignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return PackSaturated(ctx, a, b, UnsignedWordsTo16Bits, PackWordsUnsigned);
}
Vec128 VectorPackSignedHalfwordSignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return PackSaturated(ctx, a, b, SignedHalfwords(-128, 127), PackHalfwordsSigned);
}
Vec128 VectorPackSignedHalfwordUnsignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return PackSaturated(ctx, a, b, SignedHalfwords(0, 255), PackHalfwordsUnsigned);
}
Vec128 VectorPackUnsignedHalfwordUnsignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return PackSaturated(ctx, a, b, UnsignedHalfwordsTo8Bits, PackHalfwordsUnsigned);
}

Vec128 VectorShiftRightAlgebraicHalfword(const Vec128* value, const Vec128* counts) {
  s16 lanes[8];
  u16 shift[8];
  std::memcpy(lanes, value, 16);
  std::memcpy(shift, counts, 16);
  s32 wide[8];
  for (int i = 0; i < 8; ++i) wide[i] = s32{lanes[i]} >> std::min<u32>(shift[i], 31);
  Vec128 low, high;
  std::memcpy(&low, wide, 16);
  std::memcpy(&high, wide + 4, 16);
  return _mm_packs_epi32(low, high);
}

Vec128 VectorExp2Estimate(PPCContext& ctx, Vec128 x) {
  EnterVectorFloatMode(ctx);
  __m128 v = AsFloat(x);
  FloatModeFence(v);
  const __m128 is_nan = _mm_cmpunord_ps(v, v);
  // Past these bounds the result is 0 or infinity anyway; inside them 2^n
  // splits into two factors that are both normal numbers.
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-252.0f)), _mm_set1_ps(254.0f));
  __m128 whole = _mm_round_ps(clamped, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  FloatModeFence(whole);
  __m128 f = _mm_sub_ps(clamped, whole);
  FloatModeFence(f);
  const auto c = [](unsigned i) { return _mm_castsi128_ps(Splat(kExpEstimateCoefficients[i])); };
  // P = 1 + f(c1 + f(c2 + f(c3 + f(c4 + f c5)))), one rounding per step.
  __m128 p = _mm_mul_ps(f, c(4));
  FloatModeFence(p);
  for (int i = 3; i >= 0; --i) {
    p = _mm_add_ps(p, c(static_cast<unsigned>(i)));
    FloatModeFence(p);
    p = _mm_mul_ps(p, f);
    FloatModeFence(p);
  }
  p = _mm_add_ps(p, _mm_set1_ps(1.0f));
  FloatModeFence(p);
  // 2^n by adding n << 23 to the pattern of 1.0, in two halves.
  const Vec128 n = _mm_cvttps_epi32(whole);
  const Vec128 half = _mm_srai_epi32(n, 1);
  const Vec128 rest = _mm_sub_epi32(n, half);
  const __m128 scale1 = AsFloat(_mm_add_epi32(_mm_slli_epi32(half, 23), Splat(0x3F800000)));
  const __m128 scale2 = AsFloat(_mm_add_epi32(_mm_slli_epi32(rest, 23), Splat(0x3F800000)));
  __m128 r = _mm_mul_ps(p, scale1);
  FloatModeFence(r);
  r = _mm_mul_ps(r, scale2);
  FloatModeFence(r);
  __m128 quieted = _mm_add_ps(v, v);
  FloatModeFence(quieted);
  return AsInt(_mm_blendv_ps(r, quieted, is_nan));
}

Vec128 VectorLog2Estimate(PPCContext& ctx, Vec128 x) {
  EnterVectorFloatMode(ctx);
  FloatModeFence(x);
  Vec128 estimate = LogEstimateCore(x);
  if (ctx.vscr_nj == 0) estimate = VectorLogEstimateDenormalFixup(&x, &estimate);
  return estimate;
}

Vec128 VectorLogEstimateDenormalFixup(const Vec128* source, const Vec128* estimate) {
  u32 lanes[4];
  std::memcpy(lanes, source, 16);
  u32 denormal_mask[4];
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const u32 x = lanes[i];
    const u32 fraction = x & 0x7FFFFF;
    const bool denormal = (x & 0x7F800000) == 0 && fraction != 0;
    denormal_mask[i] = denormal ? ~0u : 0;
    if (!denormal) continue;
    any = true;
    // The value times 2^64, as a normal number of the same sign.
    const u32 z = static_cast<u32>(std::countl_zero(fraction));
    lanes[i] = (x & 0x80000000) | ((0x49 - z) << 23) | ((fraction << (z - 8)) & 0x7FFFFF);
  }
  if (!any) return *estimate;
  Vec128 renormalised, mask;
  std::memcpy(&renormalised, lanes, 16);
  std::memcpy(&mask, denormal_mask, 16);
  __m128 fixed = AsFloat(LogEstimateCore(renormalised));
  FloatModeFence(fixed);
  // Undo the 2^64 unless the result is infinite or NaN.
  __m128 lowered = _mm_add_ps(fixed, AsFloat(Splat(0xC2800000)));
  FloatModeFence(lowered);
  const Vec128 not_finite = _mm_cmpeq_epi32(_mm_and_si128(AsInt(fixed), Splat(0x7F800000)), Splat(0x7F800000));
  const Vec128 result = Select(AsInt(lowered), AsInt(fixed), not_finite);
  return Select(*estimate, result, mask);
}

Vec128 VectorConvertToSignedFixedSaturate(PPCContext& ctx, Vec128 x, unsigned scale) {
  EnterVectorFloatMode(ctx);
  __m128 v = AsFloat(x);
  FloatModeFence(v);
  if (scale != 0) {
    v = _mm_mul_ps(v, AsFloat(Splat((127 + (scale & 31)) << 23)));
    FloatModeFence(v);
  }
  const __m128 too_big = _mm_cmpge_ps(v, AsFloat(Splat(0x4F000000)));    // 2^31
  const __m128 too_small = _mm_cmplt_ps(v, AsFloat(Splat(0xCF000000)));  // -2^31
  const __m128 is_nan = _mm_cmpunord_ps(v, v);
  // The host conversion gives 0x80000000 for NaN and every lane out of range.
  Vec128 r = _mm_cvttps_epi32(v);
  r = Select(r, Splat(0x7FFFFFFF), AsInt(too_big));
  r = _mm_andnot_si128(AsInt(is_nan), r);
  detail::NoteSaturation(ctx, AsInt(_mm_or_ps(too_big, too_small)));
  return r;
}

Vec128 VectorConvertToUnsignedFixedSaturate(PPCContext& ctx, Vec128 x, unsigned scale) {
  EnterVectorFloatMode(ctx);
  __m128 v = AsFloat(x);
  FloatModeFence(v);
  if (scale != 0) {
    v = _mm_mul_ps(v, AsFloat(Splat((127 + (scale & 31)) << 23)));
    FloatModeFence(v);
  }
  const __m128 two_31 = AsFloat(Splat(0x4F000000));
  const __m128 high = _mm_cmpge_ps(v, two_31);
  const __m128 too_big = _mm_cmpge_ps(v, AsFloat(Splat(0x4F800000)));  // 2^32
  const __m128 too_small = _mm_cmple_ps(v, _mm_set1_ps(-1.0f));
  const __m128 not_positive = _mm_cmpngt_ps(v, _mm_setzero_ps());  // zero, negative or NaN
  // Lanes at or above 2^31 convert 2^31 lower and get the top bit back.
  __m128 lowered = _mm_sub_ps(v, _mm_and_ps(high, two_31));
  FloatModeFence(lowered);
  Vec128 r = _mm_xor_si128(_mm_cvttps_epi32(lowered), _mm_and_si128(AsInt(high), Splat(0x80000000)));
  r = _mm_or_si128(r, AsInt(too_big));
  r = _mm_andnot_si128(AsInt(not_positive), r);
  detail::NoteSaturation(ctx, AsInt(_mm_or_ps(too_big, too_small)));
  return r;
}

// ---- Sums across ------------------------------------------------------------

Vec128 VectorSum4SignedByteSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  // Pairs of signed bytes into halfwords, pairs of halfwords into words: the
  // four-byte sums fit, only the add of b can leave the word's range.
  const Vec128 pairs = _mm_maddubs_epi16(_mm_set1_epi8(1), a);
  return VectorAddSignedWordSaturate(ctx, _mm_madd_epi16(pairs, _mm_set1_epi16(1)), b);
}

Vec128 VectorSum4UnsignedByteSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  const Vec128 pairs = _mm_maddubs_epi16(a, _mm_set1_epi8(1));
  return VectorAddUnsignedWordSaturate(ctx, _mm_madd_epi16(pairs, _mm_set1_epi16(1)), b);
}

Vec128 VectorSum4SignedHalfwordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return VectorAddSignedWordSaturate(ctx, _mm_madd_epi16(a, _mm_set1_epi16(1)), b);
}

namespace {
// A sum of signed words clamped to the word's range; notes the clamp.
u32 SaturatedWordSum(PPCContext& ctx, s64 sum) {
  const s64 clamped = std::clamp<s64>(sum, INT32_MIN, INT32_MAX);
  ctx.vscr_sat |= clamped != sum;
  return static_cast<u32>(static_cast<s32>(clamped));
}
s64 SignedWord(Vec128 v, unsigned element) { return static_cast<s32>(WordElement(v, element)); }
}  // namespace

Vec128 VectorSum2SignedWordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  const u32 first = SaturatedWordSum(ctx, SignedWord(a, 0) + SignedWord(a, 1) + SignedWord(b, 1));
  const u32 second = SaturatedWordSum(ctx, SignedWord(a, 2) + SignedWord(a, 3) + SignedWord(b, 3));
  return WordsInGuestOrder(0, first, 0, second);
}

Vec128 VectorSumAcrossSignedWordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  const s64 sum = SignedWord(a, 0) + SignedWord(a, 1) + SignedWord(a, 2) + SignedWord(a, 3) + SignedWord(b, 3);
  return WordsInGuestOrder(0, 0, 0, SaturatedWordSum(ctx, sum));
}

// ---- Byte shifts and whole-register shifts ----------------------------------

namespace {
template <class Shift>
Vec128 PerByteLane(Vec128 v, Vec128 counts, Shift shift) {
  u8 value[16], count[16];
  std::memcpy(value, &v, 16);
  std::memcpy(count, &counts, 16);
  for (int i = 0; i < 16; ++i) value[i] = shift(value[i], count[i] & 7u);
  Vec128 out;
  std::memcpy(&out, value, 16);
  return out;
}
Vec128 HostByteIndex() { return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
}  // namespace

Vec128 VectorShiftLeftByte(Vec128 v, Vec128 counts) {
  return PerByteLane(v, counts, [](u8 x, unsigned n) { return static_cast<u8>(x << n); });
}
Vec128 VectorShiftRightByte(Vec128 v, Vec128 counts) {
  return PerByteLane(v, counts, [](u8 x, unsigned n) { return static_cast<u8>(x >> n); });
}
Vec128 VectorShiftRightAlgebraicByte(Vec128 v, Vec128 counts) {
  return PerByteLane(v, counts, [](u8 x, unsigned n) { return static_cast<u8>(static_cast<s8>(x) >> n); });
}
Vec128 VectorRotateLeftByte(Vec128 v, Vec128 counts) {
  return PerByteLane(v, counts, [](u8 x, unsigned n) { return std::rotl(x, static_cast<int>(n)); });
}

// Toward guest byte 0 is toward the host's high bytes: host byte h takes
// host byte h - n (a negative index, its top bit set, shuffles in zero).
Vec128 VectorShiftLeftByOctet(Vec128 v, Vec128 counts) {
  const int n = (ByteElement(counts, 15) >> 3) & 15;
  return _mm_shuffle_epi8(v, _mm_sub_epi8(HostByteIndex(), _mm_set1_epi8(static_cast<char>(n))));
}
// Host byte h takes host byte h + n; indices past 15 shuffle in zero.
Vec128 VectorShiftRightByOctet(Vec128 v, Vec128 counts) {
  const int n = (ByteElement(counts, 15) >> 3) & 15;
  const Vec128 index = _mm_add_epi8(HostByteIndex(), _mm_set1_epi8(static_cast<char>(n)));
  return _mm_shuffle_epi8(v, _mm_or_si128(index, _mm_cmpgt_epi8(index, _mm_set1_epi8(15))));
}

Vec128 VectorShiftLeftBits(Vec128 v, Vec128 counts) {
  const int n = ByteElement(counts, 15) & 7;
  // Each 64-bit half shifted, and the bits that leave the low half carried
  // into the high one (a shift by 64 gives 0 for n = 0).
  const Vec128 shifted = _mm_sll_epi64(v, _mm_cvtsi32_si128(n));
  const Vec128 carried = _mm_srl_epi64(_mm_slli_si128(v, 8), _mm_cvtsi32_si128(64 - n));
  return _mm_or_si128(shifted, carried);
}
Vec128 VectorShiftRightBits(Vec128 v, Vec128 counts) {
  const int n = ByteElement(counts, 15) & 7;
  const Vec128 shifted = _mm_srl_epi64(v, _mm_cvtsi32_si128(n));
  const Vec128 carried = _mm_sll_epi64(_mm_srli_si128(v, 8), _mm_cvtsi32_si128(64 - n));
  return _mm_or_si128(shifted, carried);
}

}  // namespace corvale::guest
