#pragma once

#include <array>
#include <bit>
#include <cstring>

#include <smmintrin.h>

#include "guest/kit/fp.h"
#include "guest/kit/types.h"

// The guest's vector registers and the vector instructions whose host
// rendering is more than one host operation on the lanes.
//
// Element order: a vector register holds the 16 guest bytes in reversed
// order. Host byte h is guest byte 15 - h; guest word element e is host 32-bit
// lane 3 - e, guest halfword element e host 16-bit lane 7 - e. Within an
// element the bytes are in host order, so a host packed operation that works
// lane by lane (integer add, and, or, min, max, unsigned byte average,
// integer compares) works on the guest elements directly: guest code uses the
// SSE intrinsic itself. What changes element numbers, touches memory, sets
// `vscr_sat` or `cr6`, or computes with floats is here.
//
// Vector floating-point operations take the context: each first switches the
// host control register to the vector denormal mode (flushing when `vscr_nj`
// is nonzero) and then runs under the current rounding mode.
namespace corvale::guest {

// One vector register value in register order.
using Vec128 = __m128i;

namespace detail {
using TableRows = std::array<std::array<u8, 16>, 16>;
constexpr TableRows MakeRows(auto byte_of) {
  TableRows rows{};
  for (unsigned s = 0; s < 16; ++s)
    for (unsigned h = 0; h < 16; ++h) rows[s][h] = static_cast<u8>(byte_of(s, h));
  return rows;
}
// The log2 estimate table: entry k = (base << 4) | slope for the segment
// selected by the top four fraction bits.
inline constexpr u32 kLogEstimateEntries[16] = {
    0x00000C, 0x00600A, 0x00B00A, 0x010009, 0x014809, 0x019009, 0x01D808, 0x021808,
    0x025808, 0x0297F7, 0x02CFF7, 0x0307F7, 0x033FE6, 0x036FE6, 0x039FE6, 0x03CFE6,
};
constexpr std::array<std::array<u8, 16>, 3> MakeLogPlanes() {
  std::array<std::array<u8, 16>, 3> planes{};
  for (unsigned k = 0; k < 16; ++k)
    for (unsigned p = 0; p < 3; ++p) planes[p][k] = static_cast<u8>(kLogEstimateEntries[k] >> (8 * p));
  return planes;
}
}  // namespace detail

// Read-only tables, each row 16-byte aligned.
// Reverses a 16-byte block between guest memory order and register order.
alignas(16) inline constexpr std::array<u8, 16> kVectorByteReverse = {15, 14, 13, 12, 11, 10, 9, 8,
                                                                      7,  6,  5,  4,  3,  2,  1, 0};
// Row s (EA & 15): byte h is s + 15 - h when h >= s, else 0xFF (zero).
alignas(16) inline constexpr detail::TableRows kLoadLeftShuffle =
    detail::MakeRows([](unsigned s, unsigned h) { return h >= s ? s + 15 - h : 0xFF; });
// Row s: byte h is s - 1 - h when h < s, else 0xFF; row 0 is all 0xFF.
alignas(16) inline constexpr detail::TableRows kLoadRightShuffle =
    detail::MakeRows([](unsigned s, unsigned h) { return h < s ? s - 1 - h : 0xFF; });
// Row s: byte h is s + 15 - h, the shift-left control vector for s in
// register order.
alignas(16) inline constexpr detail::TableRows kShiftLeftControl =
    detail::MakeRows([](unsigned s, unsigned h) { return s + 15 - h; });
// The log2 estimate table as three planes: low, middle and high byte of
// each entry.
alignas(16) inline constexpr std::array<std::array<u8, 16>, 3> kLogEstimateTable = detail::MakeLogPlanes();
// The exp2 estimate polynomial's coefficients c1..c5 as bit patterns.
inline constexpr u32 kExpEstimateCoefficients[5] = {0x3F31727B, 0x3E75EAD4, 0x3D64AA23, 0x3C134806, 0x3AF61905};

namespace detail {
// Keeps the compiler from moving floating-point work across a change of the
// control register, or folding it at compile time under other modes.
template <class T>
inline void FloatModeFenceOne(T& value) {
  asm volatile("" : "+x"(value));
}
template <class... T>
inline void FloatModeFence(T&... values) {
  (FloatModeFenceOne(values), ...);
}
inline __m128 AsFloat(Vec128 v) { return _mm_castsi128_ps(v); }
inline Vec128 AsInt(__m128 v) { return _mm_castps_si128(v); }
// OR of "any lane of `mask` is set" into the sticky saturation flag.
inline void NoteSaturation(PPCContext& ctx, Vec128 mask) { ctx.vscr_sat |= !_mm_testz_si128(mask, mask); }
// A saturating result: any lane that differs from the wrapping result saturated.
inline Vec128 Saturated(PPCContext& ctx, Vec128 saturated, Vec128 wrapped) {
  NoteSaturation(ctx, _mm_xor_si128(saturated, wrapped));
  return saturated;
}
}  // namespace detail

// ---- Element order ----------------------------------------------------------

constexpr unsigned HostWordLane(unsigned element) { return 3 - element; }
constexpr unsigned HostHalfwordLane(unsigned element) { return 7 - element; }
constexpr unsigned HostByteLane(unsigned element) { return 15 - element; }

// A register slot of the context as a value, and back.
inline Vec128 ReadVr(const qel::ppc::PPCVRegister& r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(&r)); }
inline void WriteVr(qel::ppc::PPCVRegister& r, Vec128 v) { _mm_store_si128(reinterpret_cast<__m128i*>(&r), v); }

// Vectors built from, and elements read by, guest element number.
inline Vec128 WordsInGuestOrder(u32 e0, u32 e1, u32 e2, u32 e3) {
  return _mm_setr_epi32(static_cast<int>(e3), static_cast<int>(e2), static_cast<int>(e1), static_cast<int>(e0));
}
inline Vec128 FloatsInGuestOrder(float e0, float e1, float e2, float e3) {
  return detail::AsInt(_mm_setr_ps(e3, e2, e1, e0));
}
inline u32 WordElement(Vec128 v, unsigned element) {
  u32 lanes[4];
  std::memcpy(lanes, &v, 16);
  return lanes[HostWordLane(element)];
}
inline float FloatElement(Vec128 v, unsigned element) { return std::bit_cast<float>(WordElement(v, element)); }
inline u16 HalfwordElement(Vec128 v, unsigned element) {
  u16 lanes[8];
  std::memcpy(lanes, &v, 16);
  return lanes[HostHalfwordLane(element)];
}
inline u8 ByteElement(Vec128 v, unsigned element) {
  u8 lanes[16];
  std::memcpy(lanes, &v, 16);
  return lanes[HostByteLane(element)];
}

// ---- Loads, stores and permutes ---------------------------------------------

namespace detail {
inline Vec128 Table(const std::array<u8, 16>& row) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(row.data()));
}
inline Vec128 AlignedBlock(const u8* base, u32 ea) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(base + (ea & ~15u)));
}
}  // namespace detail

// lvx: the aligned 16 bytes holding EA, reversed into register order.
inline Vec128 LoadVector(const u8* base, u32 ea) {
  return _mm_shuffle_epi8(detail::AlignedBlock(base, ea), detail::Table(kVectorByteReverse));
}
// stvx: the register reversed into the aligned 16 bytes holding EA.
inline void StoreVector(u8* base, u32 ea, Vec128 v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(base + (ea & ~15u)),
                  _mm_shuffle_epi8(v, detail::Table(kVectorByteReverse)));
}

// lvlx: guest bytes EA .. (EA | 15) as the leftmost bytes, zeros after them.
inline Vec128 LoadVectorLeft(const u8* base, u32 ea) {
  return _mm_shuffle_epi8(detail::AlignedBlock(base, ea), detail::Table(kLoadLeftShuffle[ea & 15]));
}
// lvrx: guest bytes (EA & ~15) .. EA - 1 as the rightmost bytes, zeros before
// them. At an aligned EA the result is zero and no memory is read.
inline Vec128 LoadVectorRight(const u8* base, u32 ea) {
  if ((ea & 15) == 0) return _mm_setzero_si128();
  return _mm_shuffle_epi8(detail::AlignedBlock(base, ea), detail::Table(kLoadRightShuffle[ea & 15]));
}
// stvlx: the leftmost 16 - (EA & 15) guest bytes to EA .. (EA | 15).
void StoreVectorLeft(u8* base, u32 ea, Vec128 v);
// stvrx: the rightmost EA & 15 guest bytes to (EA & ~15) .. EA - 1; nothing
// at an aligned EA.
void StoreVectorRight(u8* base, u32 ea, Vec128 v);
// stvewx: guest word element (EA >> 2) & 3, big-endian at EA & ~3.
inline void StoreVectorWordElement(u8* base, u32 ea, Vec128 v) {
  const u32 word = std::byteswap(WordElement(v, (ea >> 2) & 3));
  std::memcpy(base + (ea & ~3u), &word, 4);
}

// lvsl: the control vector (bytes s, s + 1, .., s + 15) for s = EA & 15.
inline Vec128 LoadShiftLeftControl(u32 ea) { return detail::Table(kShiftLeftControl[ea & 15]); }

// vperm: each control byte selects guest byte (c & 0x1F) of a || b. The
// control vector is data (often loaded from title data), never a constant
// of the code.
inline Vec128 VectorPermute(Vec128 a, Vec128 b, Vec128 control) {
  const Vec128 index = _mm_andnot_si128(control, _mm_set1_epi8(0x0F));
  const Vec128 from_a = _mm_shuffle_epi8(a, index);
  const Vec128 from_b = _mm_shuffle_epi8(b, index);
  // Bit 4 of each control byte moved to bit 7 picks b.
  return _mm_blendv_epi8(from_a, from_b, _mm_slli_epi16(control, 3));
}

// vsldoi: guest bytes sh .. sh + 15 of a || b.
template <unsigned Shift>
  requires(Shift < 16)
inline Vec128 VectorShiftLeftDoubleByOctet(Vec128 a, Vec128 b) {
  if constexpr (Shift == 0) {
    return a;
  } else {
    return _mm_alignr_epi8(a, b, 16 - Shift);
  }
}

// vspltw, vsplth, vspltb: guest element e copied to every element.
template <unsigned Element>
  requires(Element < 4)
inline Vec128 VectorSplatWord(Vec128 v) {
  constexpr int lane = HostWordLane(Element);
  return _mm_shuffle_epi32(v, lane * 0x55);
}
template <unsigned Element>
  requires(Element < 8)
inline Vec128 VectorSplatHalfword(Vec128 v) {
  constexpr int lane = HostHalfwordLane(Element);
  return _mm_shuffle_epi8(v, _mm_set1_epi16(static_cast<short>((2 * lane + 1) << 8 | 2 * lane)));
}
template <unsigned Element>
  requires(Element < 16)
inline Vec128 VectorSplatByte(Vec128 v) {
  return _mm_shuffle_epi8(v, _mm_set1_epi8(static_cast<char>(HostByteLane(Element))));
}

// Merges: high takes guest elements 0.. of each half, interleaved a, b.
inline Vec128 VectorMergeHighWord(Vec128 a, Vec128 b) { return _mm_unpackhi_epi32(b, a); }
inline Vec128 VectorMergeLowWord(Vec128 a, Vec128 b) { return _mm_unpacklo_epi32(b, a); }
inline Vec128 VectorMergeHighHalfword(Vec128 a, Vec128 b) { return _mm_unpackhi_epi16(b, a); }
inline Vec128 VectorMergeLowHalfword(Vec128 a, Vec128 b) { return _mm_unpacklo_epi16(b, a); }
inline Vec128 VectorMergeHighByte(Vec128 a, Vec128 b) { return _mm_unpackhi_epi8(b, a); }
inline Vec128 VectorMergeLowByte(Vec128 a, Vec128 b) { return _mm_unpacklo_epi8(b, a); }

// Sign-extending unpacks: high takes the guest elements of the left half.
inline Vec128 VectorUnpackHighSignedHalfword(Vec128 v) { return _mm_cvtepi16_epi32(_mm_srli_si128(v, 8)); }
inline Vec128 VectorUnpackLowSignedHalfword(Vec128 v) { return _mm_cvtepi16_epi32(v); }
inline Vec128 VectorUnpackHighSignedByte(Vec128 v) { return _mm_cvtepi8_epi16(_mm_srli_si128(v, 8)); }
inline Vec128 VectorUnpackLowSignedByte(Vec128 v) { return _mm_cvtepi8_epi16(v); }

// vpermwi128: guest element i of the result is element ((imm >> (6 - 2i)) & 3)
// of v.
template <unsigned Imm>
  requires(Imm < 256)
inline Vec128 VectorPermuteWordImmediate(Vec128 v) {
  constexpr auto host_field = [](unsigned lane) { return 3 - ((Imm >> (2 * lane)) & 3); };
  constexpr int control =
      static_cast<int>(host_field(0) | host_field(1) << 2 | host_field(2) << 4 | host_field(3) << 6);
  return _mm_shuffle_epi32(v, control);
}

// vrlimi128: v rotated left by `Rotate` guest elements, inserted into d where
// the mask has a bit (8 for element 0 .. 1 for element 3).
template <unsigned Mask, unsigned Rotate>
  requires(Mask < 16 && Rotate < 4)
inline Vec128 VectorRotateLeftImmediateMaskInsert(Vec128 d, Vec128 v) {
  // Rotating guest elements left rotates host lanes up; mask bit 8 >> e is
  // guest element e, host lane 3 - e, which is the blend's bit 1 << (3 - e).
  constexpr int rotation = static_cast<int>(((0 - Rotate) & 3) | ((1 - Rotate) & 3) << 2 |
                                            ((2 - Rotate) & 3) << 4 | ((3 - Rotate) & 3) << 6);
  const Vec128 rotated = _mm_shuffle_epi32(v, rotation);
  return detail::AsInt(_mm_blend_ps(detail::AsFloat(d), detail::AsFloat(rotated), Mask));
}

// Packs: guest elements 0.. of the result from a, the rest from b.
inline Vec128 VectorPackWordModulo(Vec128 a, Vec128 b) {
  const Vec128 low_halves = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm_unpacklo_epi64(_mm_shuffle_epi8(b, low_halves), _mm_shuffle_epi8(a, low_halves));
}
inline Vec128 VectorPackHalfwordModulo(Vec128 a, Vec128 b) {
  const Vec128 low_bytes = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm_unpacklo_epi64(_mm_shuffle_epi8(b, low_bytes), _mm_shuffle_epi8(a, low_bytes));
}
// The saturating packs set `vscr_sat` when any source element was clamped.
Vec128 VectorPackSignedWordSignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b);      // vpkswss
Vec128 VectorPackSignedWordUnsignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b);    // vpkswus
Vec128 VectorPackUnsignedWordUnsignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b);  // vpkuwus
Vec128 VectorPackSignedHalfwordSignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b);      // vpkshss
Vec128 VectorPackSignedHalfwordUnsignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b);    // vpkshus
Vec128 VectorPackUnsignedHalfwordUnsignedSaturate(PPCContext& ctx, Vec128 a, Vec128 b);  // vpkuhus

// ---- Integer arithmetic -----------------------------------------------------

// Saturating adds and subtracts: the clamped result, and `vscr_sat` set when
// any lane's exact result lay outside the element's range.
inline Vec128 VectorAddSignedByteSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::Saturated(ctx, _mm_adds_epi8(a, b), _mm_add_epi8(a, b));
}
inline Vec128 VectorAddUnsignedByteSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::Saturated(ctx, _mm_adds_epu8(a, b), _mm_add_epi8(a, b));
}
inline Vec128 VectorSubtractSignedByteSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::Saturated(ctx, _mm_subs_epi8(a, b), _mm_sub_epi8(a, b));
}
inline Vec128 VectorSubtractUnsignedByteSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::Saturated(ctx, _mm_subs_epu8(a, b), _mm_sub_epi8(a, b));
}
inline Vec128 VectorAddSignedHalfwordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::Saturated(ctx, _mm_adds_epi16(a, b), _mm_add_epi16(a, b));
}
inline Vec128 VectorAddUnsignedHalfwordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::Saturated(ctx, _mm_adds_epu16(a, b), _mm_add_epi16(a, b));
}
inline Vec128 VectorSubtractSignedHalfwordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::Saturated(ctx, _mm_subs_epi16(a, b), _mm_sub_epi16(a, b));
}
inline Vec128 VectorSubtractUnsignedHalfwordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::Saturated(ctx, _mm_subs_epu16(a, b), _mm_sub_epi16(a, b));
}
inline Vec128 VectorAddSignedWordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  const Vec128 sum = _mm_add_epi32(a, b);
  // Overflow: both operands differ in sign from the wrapped sum.
  const Vec128 overflow = _mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum));
  const Vec128 clamped = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(0x7FFFFFFF));
  detail::NoteSaturation(ctx, _mm_srai_epi32(overflow, 31));
  return detail::AsInt(_mm_blendv_ps(detail::AsFloat(sum), detail::AsFloat(clamped), detail::AsFloat(overflow)));
}
inline Vec128 VectorSubtractSignedWordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  const Vec128 difference = _mm_sub_epi32(a, b);
  // Overflow: the operands differ in sign and the result differs from a.
  const Vec128 overflow = _mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, difference));
  const Vec128 clamped = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(0x7FFFFFFF));
  detail::NoteSaturation(ctx, _mm_srai_epi32(overflow, 31));
  return detail::AsInt(
      _mm_blendv_ps(detail::AsFloat(difference), detail::AsFloat(clamped), detail::AsFloat(overflow)));
}
inline Vec128 VectorAddUnsignedWordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  // a + min(b, ~a) never carries out, and equals a + b when a + b fits.
  const Vec128 room = _mm_xor_si128(a, _mm_set1_epi32(-1));
  const Vec128 addend = _mm_min_epu32(b, room);
  detail::NoteSaturation(ctx, _mm_xor_si128(addend, b));
  return _mm_add_epi32(a, addend);
}
inline Vec128 VectorSubtractUnsignedWordSaturate(PPCContext& ctx, Vec128 a, Vec128 b) {
  const Vec128 subtrahend = _mm_min_epu32(a, b);
  detail::NoteSaturation(ctx, _mm_xor_si128(subtrahend, b));
  return _mm_sub_epi32(a, subtrahend);
}

// Sums across: the elements of each word of a (bytes, halfwords, or the
// whole register) added to a word of b, saturated to the word's range, with
// `vscr_sat` set when a sum was clamped.
// vsum4sbs, vsum4ubs, vsum4shs: each guest word of the result is the sum of
// the four bytes (two halfwords) of that word of a and that word of b.
Vec128 VectorSum4SignedByteSaturate(PPCContext& ctx, Vec128 a, Vec128 b);
Vec128 VectorSum4UnsignedByteSaturate(PPCContext& ctx, Vec128 a, Vec128 b);
Vec128 VectorSum4SignedHalfwordSaturate(PPCContext& ctx, Vec128 a, Vec128 b);
// vsum2sws: guest words 1 and 3 are the sums of words 0-1 (2-3) of a and word
// 1 (3) of b; words 0 and 2 are 0.
Vec128 VectorSum2SignedWordSaturate(PPCContext& ctx, Vec128 a, Vec128 b);
// vsumsws: guest word 3 is the sum of the four words of a and word 3 of b;
// words 0-2 are 0.
Vec128 VectorSumAcrossSignedWordSaturate(PPCContext& ctx, Vec128 a, Vec128 b);

// Averages without a host instruction: (a + b + 1) >> 1 in wider precision.
inline Vec128 VectorAverageSignedByte(Vec128 a, Vec128 b) {
  const Vec128 bias = _mm_set1_epi8(static_cast<char>(0x80));
  return _mm_xor_si128(_mm_avg_epu8(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias)), bias);
}
inline Vec128 VectorAverageSignedHalfword(Vec128 a, Vec128 b) {
  const Vec128 bias = _mm_set1_epi16(static_cast<short>(0x8000));
  return _mm_xor_si128(_mm_avg_epu16(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias)), bias);
}
inline Vec128 VectorAverageSignedWord(Vec128 a, Vec128 b) {
  const Vec128 odd = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi32(1));
  return _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(a, 1), _mm_srai_epi32(b, 1)), odd);
}
inline Vec128 VectorAverageUnsignedWord(Vec128 a, Vec128 b) {
  const Vec128 odd = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi32(1));
  return _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(a, 1), _mm_srli_epi32(b, 1)), odd);
}

// Even and odd multiplies. Guest even elements (0, 2, ..) are the high halves
// of the host's wider lanes, odd elements the low halves.
inline Vec128 VectorMultiplyEvenUnsignedHalfword(Vec128 a, Vec128 b) {
  return _mm_mullo_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
}
inline Vec128 VectorMultiplyOddUnsignedHalfword(Vec128 a, Vec128 b) {
  const Vec128 low = _mm_set1_epi32(0xFFFF);
  return _mm_mullo_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low));
}
inline Vec128 VectorMultiplyEvenSignedHalfword(Vec128 a, Vec128 b) {
  return _mm_mullo_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}
inline Vec128 VectorMultiplyOddSignedHalfword(Vec128 a, Vec128 b) {
  return _mm_mullo_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
inline Vec128 VectorMultiplyEvenUnsignedByte(Vec128 a, Vec128 b) {
  return _mm_mullo_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}
inline Vec128 VectorMultiplyOddUnsignedByte(Vec128 a, Vec128 b) {
  const Vec128 low = _mm_set1_epi16(0xFF);
  return _mm_mullo_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
}
inline Vec128 VectorMultiplyEvenSignedByte(Vec128 a, Vec128 b) {
  return _mm_mullo_epi16(_mm_srai_epi16(a, 8), _mm_srai_epi16(b, 8));
}
inline Vec128 VectorMultiplyOddSignedByte(Vec128 a, Vec128 b) {
  return _mm_mullo_epi16(_mm_srai_epi16(_mm_slli_epi16(a, 8), 8), _mm_srai_epi16(_mm_slli_epi16(b, 8), 8));
}

// ---- Shifts and rotates by element counts -----------------------------------

namespace detail {
// Runs a 32-bit shift of the whole register once per lane's count and keeps
// each lane's own result.
template <class Shift>
inline Vec128 PerWordLane(Vec128 v, Vec128 counts, Shift shift) {
  const Vec128 n = _mm_and_si128(counts, _mm_set1_epi32(31));
  const Vec128 r0 = shift(v, _mm_cvtsi32_si128(_mm_extract_epi32(n, 0)));
  const Vec128 r1 = shift(v, _mm_cvtsi32_si128(_mm_extract_epi32(n, 1)));
  const Vec128 r2 = shift(v, _mm_cvtsi32_si128(_mm_extract_epi32(n, 2)));
  const Vec128 r3 = shift(v, _mm_cvtsi32_si128(_mm_extract_epi32(n, 3)));
  return _mm_blend_epi16(_mm_blend_epi16(r0, r1, 0x0C), _mm_blend_epi16(r2, r3, 0xC0), 0xF0);
}
template <class Shift>
inline Vec128 PerHalfwordLane(Vec128 v, Vec128 counts, Shift shift) {
  u16 value[8], count[8];
  std::memcpy(value, &v, 16);
  std::memcpy(count, &counts, 16);
  for (int i = 0; i < 8; ++i) value[i] = shift(value[i], count[i] & 15);
  Vec128 out;
  std::memcpy(&out, value, 16);
  return out;
}
}  // namespace detail

// vslw, vsrw, vsraw, vrlw: each lane by its count lane modulo 32.
inline Vec128 VectorShiftLeftWord(Vec128 v, Vec128 counts) {
  return detail::PerWordLane(v, counts, [](Vec128 x, Vec128 n) { return _mm_sll_epi32(x, n); });
}
inline Vec128 VectorShiftRightWord(Vec128 v, Vec128 counts) {
  return detail::PerWordLane(v, counts, [](Vec128 x, Vec128 n) { return _mm_srl_epi32(x, n); });
}
inline Vec128 VectorShiftRightAlgebraicWord(Vec128 v, Vec128 counts) {
  return detail::PerWordLane(v, counts, [](Vec128 x, Vec128 n) { return _mm_sra_epi32(x, n); });
}
inline Vec128 VectorRotateLeftWord(Vec128 v, Vec128 counts) {
  return detail::PerWordLane(v, counts, [](Vec128 x, Vec128 n) {
    return _mm_or_si128(_mm_sll_epi32(x, n), _mm_srl_epi32(x, _mm_sub_epi64(_mm_cvtsi32_si128(32), n)));
  });
}
// vslh, vsrh, vrlh: each lane by its count lane modulo 16.
inline Vec128 VectorShiftLeftHalfword(Vec128 v, Vec128 counts) {
  return detail::PerHalfwordLane(v, counts, [](u16 x, unsigned n) { return static_cast<u16>(x << n); });
}
inline Vec128 VectorShiftRightHalfword(Vec128 v, Vec128 counts) {
  return detail::PerHalfwordLane(v, counts, [](u16 x, unsigned n) { return static_cast<u16>(x >> n); });
}
inline Vec128 VectorRotateLeftHalfword(Vec128 v, Vec128 counts) {
  return detail::PerHalfwordLane(v, counts, [](u16 x, unsigned n) { return std::rotl(x, static_cast<int>(n)); });
}
// vslb, vsrb, vsrab, vrlb: each byte by its count byte modulo 8.
Vec128 VectorShiftLeftByte(Vec128 v, Vec128 counts);
Vec128 VectorShiftRightByte(Vec128 v, Vec128 counts);
Vec128 VectorShiftRightAlgebraicByte(Vec128 v, Vec128 counts);
Vec128 VectorRotateLeftByte(Vec128 v, Vec128 counts);

// The whole register as one 128-bit value, guest byte 0 its most significant
// (which in register order is the host's own little-endian value). The count
// is taken from guest byte 15 of `counts`:
// vslo, vsro: shifted left (toward guest byte 0) or right by (byte >> 3) & 15
// bytes, zeros shifted in.
Vec128 VectorShiftLeftByOctet(Vec128 v, Vec128 counts);
Vec128 VectorShiftRightByOctet(Vec128 v, Vec128 counts);
// vsl, vsr: shifted left or right by byte & 7 bits, zeros shifted in (the
// published form asks every count byte to agree; guest byte 15 decides).
Vec128 VectorShiftLeftBits(Vec128 v, Vec128 counts);
Vec128 VectorShiftRightBits(Vec128 v, Vec128 counts);


// Each halfword lane of `value`, sign-extended, shifted right arithmetically
// by its `counts` lane taken as unsigned and limited to 31, and narrowed back:
// a count of 16 or more leaves the lane's sign in every bit.
Vec128 VectorShiftRightAlgebraicHalfword(const Vec128* value, const Vec128* counts);

// vsrah: the count modulo 16.
inline Vec128 VectorShiftRightAlgebraicHalfwordByCounts(Vec128 v, Vec128 counts) {
  const Vec128 masked = _mm_and_si128(counts, _mm_set1_epi16(0x000F));
  return VectorShiftRightAlgebraicHalfword(&v, &masked);
}

// ---- Compares ---------------------------------------------------------------

// The record form of a vector compare: cr6 lt when every lane is true, eq
// when none is; gt and so are 0.
inline void SetVectorCompareRecord(PPCContext& ctx, Vec128 result) {
  const int lanes = _mm_movemask_epi8(result);
  ctx.cr6.lt = lanes == 0xFFFF;
  ctx.cr6.gt = 0;
  ctx.cr6.eq = lanes == 0;
  ctx.cr6.so = 0;
}

// vcmpgtub, vcmpgtuh, vcmpgtuw: unsigned greater-than, which the host has
// only in signed form; both sides are moved by the sign bit first. (Equal and
// signed compares are the SSE intrinsics themselves.)
inline Vec128 VectorCompareGreaterUnsignedByte(Vec128 a, Vec128 b) {
  const Vec128 bias = _mm_set1_epi8(static_cast<char>(0x80));
  return _mm_cmpgt_epi8(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
}
inline Vec128 VectorCompareGreaterUnsignedHalfword(Vec128 a, Vec128 b) {
  const Vec128 bias = _mm_set1_epi16(static_cast<short>(0x8000));
  return _mm_cmpgt_epi16(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
}
inline Vec128 VectorCompareGreaterUnsignedWord(Vec128 a, Vec128 b) {
  const Vec128 bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
  return _mm_cmpgt_epi32(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
}

// Float compares: all-ones lanes where true, false for NaN.
inline Vec128 VectorCompareEqualFloat(PPCContext& ctx, Vec128 a, Vec128 b) {
  EnterVectorFloatMode(ctx);
  detail::FloatModeFence(a, b);
  return detail::AsInt(_mm_cmpeq_ps(detail::AsFloat(a), detail::AsFloat(b)));
}
inline Vec128 VectorCompareGreaterEqualFloat(PPCContext& ctx, Vec128 a, Vec128 b) {
  EnterVectorFloatMode(ctx);
  detail::FloatModeFence(a, b);
  return detail::AsInt(_mm_cmpge_ps(detail::AsFloat(a), detail::AsFloat(b)));
}
inline Vec128 VectorCompareGreaterThanFloat(PPCContext& ctx, Vec128 a, Vec128 b) {
  EnterVectorFloatMode(ctx);
  detail::FloatModeFence(a, b);
  return detail::AsInt(_mm_cmpgt_ps(detail::AsFloat(a), detail::AsFloat(b)));
}

// ---- Floating-point arithmetic ----------------------------------------------

namespace detail {
// One operation in the vector mode already entered: its operands held before
// it and its result after it.
template <class Op>
inline Vec128 FloatOpInVectorMode(Vec128 a, Vec128 b, Op op) {
  FloatModeFence(a, b);
  Vec128 r = AsInt(op(AsFloat(a), AsFloat(b)));
  FloatModeFence(r);
  return r;
}
template <class Op>
inline Vec128 FloatOp(PPCContext& ctx, Vec128 a, Vec128 b, Op op) {
  EnterVectorFloatMode(ctx);
  return FloatOpInVectorMode(a, b, op);
}
// The add and the multiply keep their operand order, as the dot product's
// steps do: of two NaNs the first operand's is the result (the guest's
// operation, and the host instruction's first source), which the compiler's
// own add and multiply, taken as commutative, do not keep.
inline constexpr auto kAddLanes = [](__m128 x, __m128 y) {
  asm("addps %1, %0" : "+x"(x) : "x"(y));
  return x;
};
inline constexpr auto kSubtractLanes = [](__m128 x, __m128 y) { return _mm_sub_ps(x, y); };
inline constexpr auto kMultiplyLanes = [](__m128 x, __m128 y) {
  asm("mulps %1, %0" : "+x"(x) : "x"(y));
  return x;
};
}  // namespace detail

inline Vec128 VectorAddFloat(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::FloatOp(ctx, a, b, detail::kAddLanes);
}
inline Vec128 VectorSubtractFloat(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::FloatOp(ctx, a, b, detail::kSubtractLanes);
}
inline Vec128 VectorMultiplyFloat(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::FloatOp(ctx, a, b, detail::kMultiplyLanes);
}
// vmaxfp, vminfp: the host maximum and minimum as they are (for NaN or a pair
// of zeros the result is b).
inline Vec128 VectorMaxFloat(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::FloatOp(ctx, a, b, [](__m128 x, __m128 y) { return _mm_max_ps(x, y); });
}
inline Vec128 VectorMinFloat(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::FloatOp(ctx, a, b, [](__m128 x, __m128 y) { return _mm_min_ps(x, y); });
}
// vmaddfp: a * c, rounded, then + b: two roundings, never fused. Each step
// keeps its operand order, so of NaN operands a's is the result, then c's,
// then b's (an invalid product's default NaN comes before b's).
inline Vec128 VectorMultiplyAddFloat(PPCContext& ctx, Vec128 a, Vec128 c, Vec128 b) {
  EnterVectorFloatMode(ctx);
  detail::FloatModeFence(a, b, c);
  Vec128 product = detail::AsInt(detail::kMultiplyLanes(detail::AsFloat(a), detail::AsFloat(c)));
  detail::FloatModeFence(product);
  Vec128 r = detail::AsInt(detail::kAddLanes(detail::AsFloat(product), detail::AsFloat(b)));
  detail::FloatModeFence(r);
  return r;
}
// vnmsubfp: -(a * c - b), two roundings; NaNs in the multiply-add's order.
inline Vec128 VectorNegativeMultiplySubtractFloat(PPCContext& ctx, Vec128 a, Vec128 c, Vec128 b) {
  EnterVectorFloatMode(ctx);
  detail::FloatModeFence(a, b, c);
  Vec128 product = detail::AsInt(detail::kMultiplyLanes(detail::AsFloat(a), detail::AsFloat(c)));
  detail::FloatModeFence(product);
  Vec128 r = detail::AsInt(_mm_sub_ps(detail::AsFloat(product), detail::AsFloat(b)));
  detail::FloatModeFence(r);
  return _mm_xor_si128(r, _mm_set1_epi32(static_cast<int>(0x80000000u)));
}

namespace detail {
// The host's dot product instruction (dpps with every result lane, host lane
// 0 taken as +0 for three elements) done as its steps: each product rounded,
// then (l0 + l1) + (l2 + l3). The single instruction is slow on some
// processors. Each step keeps its operand order (a NaN result is the first
// operand's NaN, as the instruction's), so the bits are the instruction's.
// `note` sees the products and the pairs' sums (for UnflushedVectorSteps,
// which notes the result itself).
inline constexpr auto kNoteNothing = [](__m128) {};
template <bool kThree, class Note = decltype(kNoteNothing)>
inline __m128 DotProductSteps(__m128 x, __m128 y, Note note = kNoteNothing) {
  __m128 p = x;
  asm("mulps %1, %0" : "+x"(p) : "x"(y));
  if constexpr (kThree) p = _mm_castsi128_ps(_mm_and_si128(_mm_castps_si128(p), _mm_setr_epi32(0, -1, -1, -1)));
  note(p);
  __m128 pairs = p;
  asm("addps %1, %0" : "+x"(pairs) : "x"(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 3, 0, 1))));
  note(pairs);
  __m128 sum = pairs;
  asm("addss %1, %0" : "+x"(sum) : "x"(_mm_movehl_ps(pairs, pairs)));
  return _mm_shuffle_ps(sum, sum, 0);
}
// Four three-term dot products side by side, from four rows' products with
// one vector: lane k of the result sums host lanes 1-3 of row k's products
// in DotProductSteps<true>'s order, (0 + p1) + (p2 + p3).
inline __m128 SideBySideDotSums(__m128 r0, __m128 r1, __m128 r2, __m128 r3) {
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // now host lane k of every row's products, row by row
  __m128 low_pair = _mm_setzero_ps(), high_pair = r2;
  asm("addps %1, %0" : "+x"(low_pair) : "x"(r1));
  asm("addps %1, %0" : "+x"(high_pair) : "x"(r3));
  __m128 sums = low_pair;
  asm("addps %1, %0" : "+x"(sums) : "x"(high_pair));
  return sums;
}
}  // namespace detail

// vmsum3fp128: the dot product of guest elements 0-2, in every element.
// vmsum4fp128: of all four. Each product is rounded to single, then the sum
// is (e3 + e2) + (e1 + e0).
namespace detail {
inline constexpr auto kDotProduct3Lanes = [](__m128 x, __m128 y) { return DotProductSteps<true>(x, y); };
}  // namespace detail
inline Vec128 VectorDotProduct3(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::FloatOp(ctx, a, b, detail::kDotProduct3Lanes);
}
inline Vec128 VectorDotProduct4(PPCContext& ctx, Vec128 a, Vec128 b) {
  return detail::FloatOp(ctx, a, b, [](__m128 x, __m128 y) { return detail::DotProductSteps<false>(x, y); });
}

// A stretch of vector float work that checks the float mode once: making it
// enters the vector mode, and its operations are VectorAddFloat,
// VectorSubtractFloat, VectorMultiplyFloat and VectorDotProduct3 without a
// check of their own (operands and result held in place as theirs are). It
// holds only while no scalar float step and no call comes between its
// operations: the work after one makes a new stretch.
class VectorFloatStretch {
 public:
  explicit VectorFloatStretch(PPCContext& ctx) { EnterVectorFloatMode(ctx); }
  Vec128 Add(Vec128 a, Vec128 b) const { return detail::FloatOpInVectorMode(a, b, detail::kAddLanes); }
  Vec128 Subtract(Vec128 a, Vec128 b) const { return detail::FloatOpInVectorMode(a, b, detail::kSubtractLanes); }
  Vec128 Multiply(Vec128 a, Vec128 b) const { return detail::FloatOpInVectorMode(a, b, detail::kMultiplyLanes); }
  Vec128 DotProduct3(Vec128 a, Vec128 b) const { return detail::FloatOpInVectorMode(a, b, detail::kDotProduct3Lanes); }
};

// ---- Scalar steps in either mode ----------------------------------------------

// Scalar single-precision work between two stretches of vector work, done in
// whichever mode is in force with the scalar mode's answers, so that the
// control register does not flip twice around it. The flushing mode changes a
// single-precision step only through a denormal operand (taken as zero) or a
// result at or below the least normal magnitude 0x1p-126 (flushed to zero):
// where neither occurs both modes give the same bits, and where one does the
// step is made again in the scalar mode. A result of the vector unit, or of a
// step checked here, holds no denormal while flushing is on.
namespace detail {
// The magnitude's bits less one are at most 0x007FFFFE exactly for the
// denormals (zero wraps round to the top).
inline bool IsDenormalBits(u32 bits) { return (bits & 0x7FFFFFFFu) - 1u < 0x007FFFFFu; }
// A zero, a denormal or the least normal magnitude: what a flushing step may
// have made of a smaller result.
inline bool MayBeFlushedBits(u32 bits) { return (bits & 0x7FFFFFFFu) <= 0x00800000u; }
}  // namespace detail

// Whether any operand is a denormal single.
template <class... F>
inline bool AnyDenormal(F... values) {
  return (detail::IsDenormalBits(std::bit_cast<u32>(static_cast<float>(values))) || ...);
}
// Whether any result of a single-precision step may have been flushed.
template <class... F>
inline bool AnyMayBeFlushed(F... results) {
  return (detail::MayBeFlushedBits(std::bit_cast<u32>(static_cast<float>(results))) || ...);
}

// Enters the scalar mode when a comparison of these operands needs it (a
// denormal among them compares as zero while flushing); the operands are
// held until then.
template <class... F>
inline void EnterScalarModeToCompare(PPCContext& ctx, F&... operands) {
  if (AnyDenormal(operands...)) [[unlikely]] EnterScalarFloatMode(ctx);
  detail::FloatModeFence(operands...);
}

// FPR values narrowed to single with the scalar mode's bits in the mode in
// force: in the scalar mode only where one's magnitude lies below the least
// normal single (a widened denormal, or a double that rounds to one), which
// the flushing mode would narrow to zero. Every other value narrows alike in
// both modes. The test reads the bits, so it does not depend on the mode.
template <class... D>
inline std::array<float, sizeof...(D)> NarrowToSingles(PPCContext& ctx, D... values) {
  const auto tiny = [](double d) {
    const u64 magnitude = std::bit_cast<u64>(d) & 0x7FFFFFFFFFFFFFFFull;
    return magnitude != 0 && magnitude < 0x3810000000000000ull;
  };
  if ((tiny(values) || ...)) [[unlikely]] EnterScalarFloatMode(ctx);
  detail::FloatModeFence(values...);
  return {static_cast<float>(values)...};
}

// The same for comparisons of the lanes of vectors (each a denormal lane
// tested at once).
template <class... V>
inline void EnterScalarModeToCompareLanes(PPCContext& ctx, V&... vectors) {
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), least_normal = _mm_set1_epi32(0x00800000);
  const auto denormal_lanes = [&](Vec128 v) {
    const __m128i m = _mm_and_si128(v, magnitude);
    return _mm_andnot_si128(_mm_cmpeq_epi32(m, _mm_setzero_si128()), _mm_cmplt_epi32(m, least_normal));
  };
  const __m128i any = (denormal_lanes(vectors) | ...);
  if (!_mm_testz_si128(any, any)) [[unlikely]] EnterScalarFloatMode(ctx);
  detail::FloatModeFence(vectors...);
}

// `step(operands...)` (single-precision arithmetic giving a float or a
// std::array of floats) in the mode in force, made again in the scalar mode
// when an operand is a denormal or a result may have been flushed.
template <class Step, class... F>
inline auto ScalarStep(PPCContext& ctx, Step step, F... operands) {
  detail::FloatModeFence(operands...);
  auto result = step(operands...);
  const bool suspect = [&] {
    if constexpr (std::is_same_v<decltype(result), float>) {
      return AnyMayBeFlushed(result);
    } else {
      bool any = false;
      for (const float r : result) any = any || AnyMayBeFlushed(r);
      return any;
    }
  }();
  if ((suspect || AnyDenormal(operands...)) && (ctx.fpscr & kDenormalFlushBits) != 0) [[unlikely]] {
    EnterScalarFloatMode(ctx);
    detail::FloatModeFence(operands...);
    result = step(operands...);
  }
  return result;
}

// ---- Vector work in the scalar mode -------------------------------------------

// Vector float work between two stretches of scalar work, done in the scalar
// mode with the vector mode's answers, so that the control register does not
// flip twice around it (ScalarStep the other way round). Flushing changes a
// lane of a step only through a denormal operand lane or a result lane that
// is a denormal, or the least normal magnitude 0x1p-126 (which a result just
// below it rounds to, and which a flushing step tests before rounding may
// flush); an exact or underflowed zero is the same signed zero in both modes.
//
// UnflushedVectorSteps makes the steps as they are, in whatever mode is in
// force, and notes every such lane of every rounded step and of every operand
// given to Input; VectorModeSteps makes them in the vector mode (entering it).
// Both have the operations VectorAddFloat, VectorSubtractFloat,
// VectorMultiplyFloat, VectorMultiplyAddFloat (two roundings),
// VectorDotProduct3 and VectorReciprocalEstimate. Every operand that is not a
// step's result (a load, a splat of a scalar, a title constant) goes through
// Input first: a step notes only what it rounds.
class UnflushedVectorSteps {
 public:
  Vec128 Add(Vec128 a, Vec128 b) { return Step(a, b, detail::kAddLanes); }
  Vec128 Subtract(Vec128 a, Vec128 b) { return Step(a, b, detail::kSubtractLanes); }
  Vec128 Multiply(Vec128 a, Vec128 b) { return Step(a, b, detail::kMultiplyLanes); }
  Vec128 MultiplyAdd(Vec128 a, Vec128 c, Vec128 b) { return Add(Multiply(a, c), b); }
  Vec128 DotProduct3(Vec128 a, Vec128 b) {
    return Step(a, b, [this](__m128 x, __m128 y) {
      return detail::DotProductSteps<true>(x, y, [this](__m128 step) { Note(detail::AsInt(step)); });
    });
  }
  Vec128 ReciprocalEstimate(Vec128 x) {
    return Step(x, x, [](__m128 v, __m128) { return _mm_div_ps(_mm_set1_ps(1.0f), v); });
  }
  Vec128 Input(Vec128 v) {
    Note(v);
    return v;
  }
  // Whether a lane was noted: flushing could have given other bits.
  bool Suspect() const {
    const __m128i below = _mm_cmplt_epi32(_mm_xor_si128(least_, _mm_set1_epi32(static_cast<int>(0x80000000u))),
                                          _mm_set1_epi32(static_cast<int>(0x80800000u)));
    return !_mm_testz_si128(below, below);
  }

 private:
  template <class Op>
  Vec128 Step(Vec128 a, Vec128 b, Op op) {
    detail::FloatModeFence(a, b);
    Vec128 r = detail::AsInt(op(detail::AsFloat(a), detail::AsFloat(b)));
    detail::FloatModeFence(r);
    Note(r);
    return r;
  }
  // The least of every noted lane's magnitude less one, unsigned: below
  // 0x00800000 exactly for the magnitudes 1 to 0x00800000 (zero wraps round
  // to the top).
  void Note(Vec128 v) {
    least_ = _mm_min_epu32(least_, _mm_sub_epi32(_mm_and_si128(v, _mm_set1_epi32(0x7FFFFFFF)), _mm_set1_epi32(1)));
  }
  __m128i least_ = _mm_set1_epi32(-1);
};

class VectorModeSteps {
 public:
  explicit VectorModeSteps(PPCContext& ctx) : ctx_(ctx) {}
  static Vec128 Input(Vec128 v) { return v; }
  Vec128 Add(Vec128 a, Vec128 b) { return VectorAddFloat(ctx_, a, b); }
  Vec128 Subtract(Vec128 a, Vec128 b) { return VectorSubtractFloat(ctx_, a, b); }
  Vec128 Multiply(Vec128 a, Vec128 b) { return VectorMultiplyFloat(ctx_, a, b); }
  Vec128 MultiplyAdd(Vec128 a, Vec128 c, Vec128 b) { return VectorMultiplyAddFloat(ctx_, a, c, b); }
  Vec128 DotProduct3(Vec128 a, Vec128 b) { return VectorDotProduct3(ctx_, a, b); }
  Vec128 ReciprocalEstimate(Vec128 x);

 private:
  PPCContext& ctx_;
};

// `work(steps)`: vector float work through the operations of `steps`, which
// reads what it needs and writes nothing (it may be made twice), with the
// vector mode's answers. Where the scalar mode is in force and the vector
// mode flushes, it is made in the scalar mode through UnflushedVectorSteps,
// and again through VectorModeSteps only where a lane was noted; otherwise
// it is made through VectorModeSteps. The mode is left as the work left it.
template <class Work>
inline auto VectorWork(PPCContext& ctx, Work work) {
  if ((ctx.fpscr & kDenormalFlushBits) == 0 && ctx.vscr_nj != 0) [[likely]] {
    UnflushedVectorSteps steps;
    auto result = work(steps);
    if (!steps.Suspect()) [[likely]] return result;
  }
  VectorModeSteps steps(ctx);
  return work(steps);
}

// vrefp: the correctly rounded 1.0 / x. vrsqrtefp: 1.0 / sqrt(x), two
// roundings. No estimate table.
inline Vec128 VectorReciprocalEstimate(PPCContext& ctx, Vec128 x) {
  return detail::FloatOp(ctx, x, x, [](__m128 v, __m128) { return _mm_div_ps(_mm_set1_ps(1.0f), v); });
}
inline Vec128 VectorModeSteps::ReciprocalEstimate(Vec128 x) { return VectorReciprocalEstimate(ctx_, x); }

// ---- Vector work in either mode ---------------------------------------------

// Vector float work among scalar work, with the vector mode's bits, that
// leaves the control register as it is: its image stays the one in force
// for the scalar work around it. FlushingVectorSteps has the operations of
// VectorModeSteps (and DotProduct4); where the register already flushes as
// the vector mode does, each is the host's operation as it is. Where the
// vector mode flushes and the register does not, each notes the lanes of its
// operands and of every step it rounds that flushing could change (a
// denormal, or the least normal magnitude, as UnflushedVectorSteps notes
// them), and only an operation with such a lane is made again under the
// vector mode's image, which is then put back. Where the vector mode keeps
// denormals the two modes are one, unless raw code left the register
// flushing: then every operation is made again.
namespace detail {
// The least of every noted lane's magnitude less one, unsigned: below
// 0x00800000 exactly for the magnitudes 1 to 0x00800000 (zero wraps round to
// the top).
class FlushSuspects {
 public:
  void Note(Vec128 v) {
    least_ = _mm_min_epu32(least_, _mm_sub_epi32(_mm_and_si128(v, _mm_set1_epi32(0x7FFFFFFF)), _mm_set1_epi32(1)));
  }
  bool Any() const {
    const __m128i below = _mm_cmpeq_epi32(_mm_min_epu32(least_, _mm_set1_epi32(0x007FFFFF)), least_);
    return !_mm_testz_si128(below, below);
  }

 private:
  __m128i least_ = _mm_set1_epi32(-1);
};

// Whether work made in the mode in force must be made again under the vector
// mode's image, `note` noting its lanes in a FlushSuspects.
template <class Note>
[[gnu::always_inline]] inline bool MadeAgainInTheVectorMode(const PPCContext& ctx, Note note) {
  const bool flushing = (ctx.fpscr & kDenormalFlushBits) != 0;
  if (ctx.vscr_nj == 0) [[unlikely]] return flushing;
  if (flushing) return false;
  FlushSuspects suspects;
  note(suspects);
  return suspects.Any();
}

// The control register under the vector mode's image for a scope, and the
// image in force put back after it (the context's image is left alone).
class VectorModeScope {
 public:
  explicit VectorModeScope(const PPCContext& ctx)
      : image_(ctx.fpscr), wanted_((ctx.fpscr & ~kDenormalFlushBits) | (ctx.vscr_nj ? kDenormalFlushBits : 0)) {
    _mm_setcsr(wanted_);
  }
  ~VectorModeScope() { _mm_setcsr(image_); }
  VectorModeScope(const VectorModeScope&) = delete;
  VectorModeScope& operator=(const VectorModeScope&) = delete;

 private:
  u32 image_, wanted_;
};

template <class Op>
[[gnu::noinline, gnu::cold]] Vec128 FloatOpAgain(const PPCContext& ctx, Vec128 a, Vec128 b, Op op) {
  const VectorModeScope scope(ctx);
  return FloatOpInVectorMode(a, b, op);
}
template <class Op>
inline Vec128 FlushingFloatOp(const PPCContext& ctx, Vec128 a, Vec128 b, Op op) {
  Vec128 r = FloatOpInVectorMode(a, b, op);
  if (MadeAgainInTheVectorMode(ctx, [&](FlushSuspects& s) {
        s.Note(a);
        s.Note(b);
        s.Note(r);
      })) [[unlikely]] {
    r = FloatOpAgain(ctx, a, b, op);
  }
  return r;
}
// The multiply-add's two steps, its product noted too.
inline Vec128 MultiplyAddSteps(Vec128 a, Vec128 c, Vec128 b, Vec128& product) {
  FloatModeFence(a, b, c);
  product = AsInt(kMultiplyLanes(AsFloat(a), AsFloat(c)));
  FloatModeFence(product);
  Vec128 r = AsInt(kAddLanes(AsFloat(product), AsFloat(b)));
  FloatModeFence(r);
  return r;
}
[[gnu::noinline, gnu::cold]] inline Vec128 MultiplyAddAgain(const PPCContext& ctx, Vec128 a, Vec128 c, Vec128 b) {
  const VectorModeScope scope(ctx);
  Vec128 product;
  return MultiplyAddSteps(a, c, b, product);
}
inline constexpr auto kDotProduct4Lanes = [](__m128 x, __m128 y) { return DotProductSteps<false>(x, y); };
// A dot product, its products and pair sums noted too.
template <bool kThree>
inline Vec128 FlushingDotProduct(const PPCContext& ctx, Vec128 a, Vec128 b) {
  FlushSuspects steps;
  Vec128 r = FloatOpInVectorMode(a, b, [&](__m128 x, __m128 y) {
    return DotProductSteps<kThree>(x, y, [&](__m128 step) { steps.Note(AsInt(step)); });
  });
  if (MadeAgainInTheVectorMode(ctx, [&](FlushSuspects& s) {
        s = steps;
        s.Note(a);
        s.Note(b);
        s.Note(r);
      })) [[unlikely]] {
    if constexpr (kThree) {
      r = FloatOpAgain(ctx, a, b, kDotProduct3Lanes);
    } else {
      r = FloatOpAgain(ctx, a, b, kDotProduct4Lanes);
    }
  }
  return r;
}
inline constexpr auto kReciprocalLanes = [](__m128 v, __m128) { return _mm_div_ps(_mm_set1_ps(1.0f), v); };
}  // namespace detail

class FlushingVectorSteps {
 public:
  explicit FlushingVectorSteps(const PPCContext& ctx) : ctx_(ctx) {}
  static Vec128 Input(Vec128 v) { return v; }
  Vec128 Add(Vec128 a, Vec128 b) const { return detail::FlushingFloatOp(ctx_, a, b, detail::kAddLanes); }
  Vec128 Subtract(Vec128 a, Vec128 b) const { return detail::FlushingFloatOp(ctx_, a, b, detail::kSubtractLanes); }
  Vec128 Multiply(Vec128 a, Vec128 b) const { return detail::FlushingFloatOp(ctx_, a, b, detail::kMultiplyLanes); }
  Vec128 MultiplyAdd(Vec128 a, Vec128 c, Vec128 b) const {
    Vec128 product;
    Vec128 r = detail::MultiplyAddSteps(a, c, b, product);
    if (detail::MadeAgainInTheVectorMode(ctx_, [&](detail::FlushSuspects& s) {
          s.Note(a);
          s.Note(c);
          s.Note(b);
          s.Note(product);
          s.Note(r);
        })) [[unlikely]] {
      r = detail::MultiplyAddAgain(ctx_, a, c, b);
    }
    return r;
  }
  Vec128 DotProduct3(Vec128 a, Vec128 b) const { return detail::FlushingDotProduct<true>(ctx_, a, b); }
  Vec128 DotProduct4(Vec128 a, Vec128 b) const { return detail::FlushingDotProduct<false>(ctx_, a, b); }
  Vec128 ReciprocalEstimate(Vec128 x) const { return detail::FlushingFloatOp(ctx_, x, x, detail::kReciprocalLanes); }

 private:
  const PPCContext& ctx_;
};

// Sums of products whose operands keep every step clear of flushing: where
// every lane of every operand is zero or of magnitude at least 2^-51 (an
// infinity or a NaN among them), a product of two operand lanes is zero or
// at least 2^-102 in magnitude, and it, every operand lane and so every sum
// or difference of them rounded under any mode is a multiple of 2^-125:
// never a denormal nor the least normal magnitude 0x1p-126. Work made only
// of such products and sums (a multiply-add of operand lanes included, a
// product of a product never) then gives the same bits in either mode, and
// UncheckedVectorSteps makes it as the register is, with no check at all.
template <class... V>
inline bool ProductSumsStayNormal(V... operands) {
  // Magnitude less one, unsigned: zero wraps round to the top.
  __m128i least = _mm_set1_epi32(-1);
  ((least = _mm_min_epu32(least, _mm_sub_epi32(_mm_and_si128(operands, _mm_set1_epi32(0x7FFFFFFF)),
                                                 _mm_set1_epi32(1)))),
   ...);
  const __m128i bound = _mm_set1_epi32(0x26000000 - 1);  // 2^-51, less one
  return _mm_testc_si128(_mm_cmpeq_epi32(_mm_max_epu32(least, bound), least), _mm_set1_epi32(-1));
}

class UncheckedVectorSteps {
 public:
  static Vec128 Input(Vec128 v) { return v; }
  static Vec128 Add(Vec128 a, Vec128 b) { return detail::FloatOpInVectorMode(a, b, detail::kAddLanes); }
  static Vec128 Subtract(Vec128 a, Vec128 b) { return detail::FloatOpInVectorMode(a, b, detail::kSubtractLanes); }
  static Vec128 Multiply(Vec128 a, Vec128 b) { return detail::FloatOpInVectorMode(a, b, detail::kMultiplyLanes); }
  static Vec128 MultiplyAdd(Vec128 a, Vec128 c, Vec128 b) {
    Vec128 product;
    return detail::MultiplyAddSteps(a, c, b, product);
  }
};
inline Vec128 VectorReciprocalSquareRootEstimate(PPCContext& ctx, Vec128 x) {
  return detail::FloatOp(ctx, x, x, [](__m128 v, __m128) {
    __m128 root = _mm_sqrt_ps(v);
    detail::FloatModeFence(root);
    return _mm_div_ps(_mm_set1_ps(1.0f), root);
  });
}

// vexptefp: 2^x as 2^n times a degree-5 polynomial of the fraction
// f = x - n, n = floor(x); exact for integral x.
Vec128 VectorExp2Estimate(PPCContext& ctx, Vec128 x);

// vlogefp: the table-driven log2 estimate. Negative inputs give NaN, zeros
// and (with `vscr_nj` nonzero) denormals -infinity, +infinity itself, NaNs
// themselves quieted; with `vscr_nj` zero denormals get their estimate too.
Vec128 VectorLog2Estimate(PPCContext& ctx, Vec128 x);

// The estimate vector with every lane whose source lane is a denormal
// replaced by the estimate of that denormal; other lanes unchanged.
Vec128 VectorLogEstimateDenormalFixup(const Vec128* source, const Vec128* estimate);

// vrfin, vrfim, vrfiz: round to integral with the rounding fixed in the
// instruction, whatever the current rounding mode.
inline Vec128 VectorRoundToNearest(PPCContext& ctx, Vec128 x) {
  return detail::FloatOp(ctx, x, x, [](__m128 v, __m128) {
    return _mm_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  });
}
inline Vec128 VectorRoundToMinusInfinity(PPCContext& ctx, Vec128 x) {
  return detail::FloatOp(ctx, x, x, [](__m128 v, __m128) {
    return _mm_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  });
}
inline Vec128 VectorRoundToZero(PPCContext& ctx, Vec128 x) {
  return detail::FloatOp(ctx, x, x, [](__m128 v, __m128) {
    return _mm_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  });
}

// vcfsx: signed words to single under the current rounding mode, then times
// 2^-scale.
inline Vec128 VectorConvertFromSignedFixed(PPCContext& ctx, Vec128 v, unsigned scale) {
  EnterVectorFloatMode(ctx);
  detail::FloatModeFence(v);
  __m128 f = _mm_cvtepi32_ps(v);
  detail::FloatModeFence(f);
  if (scale != 0) {
    f = _mm_mul_ps(f, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>((127 - (scale & 31)) << 23))));
    detail::FloatModeFence(f);
  }
  return detail::AsInt(f);
}

// vctsxs, vctuxs: x times 2^scale truncated toward zero, saturated to the
// word range; NaN gives 0. `vscr_sat` is set when a lane was clamped (NaN
// does not count).
Vec128 VectorConvertToSignedFixedSaturate(PPCContext& ctx, Vec128 x, unsigned scale = 0);
Vec128 VectorConvertToUnsignedFixedSaturate(PPCContext& ctx, Vec128 x, unsigned scale = 0);

// ---- D3D unpack -------------------------------------------------------------

// vupkd3d128 of a D3D colour in guest word 3: its bytes A, R, G, B become
// 1.0 + byte * 2^-23 in guest elements 3, 0, 1, 2, reading (R, G, B, A).
inline Vec128 VectorUnpackD3DColor(Vec128 v) {
  const Vec128 spread = _mm_setr_epi8(3, -1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1);
  return _mm_or_si128(_mm_shuffle_epi8(v, spread), _mm_set1_epi32(0x3F800000));
}

// vupkd3d128 of two signed shorts in guest word 3: each s becomes
// 3.0 + s * 2^-22 (-32768 gives the quiet NaN 0x7FC00000) in guest elements 0
// (high short) and 1 (low short); element 2 is 0.0 and element 3 is 1.0.
inline Vec128 VectorUnpackD3DShort2(Vec128 v) {
  // Host lanes 3 and 2 take the high and low short of host lane 0.
  const Vec128 place = _mm_setr_epi8(-1, -1, -1, -1, 0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1);
  const Vec128 shorts = _mm_cvtepi16_epi32(_mm_shuffle_epi8(v, place));
  // shorts now holds, in host lanes 0..3: 0, 0, low, high.
  const Vec128 values = _mm_add_epi32(shorts, _mm_set1_epi32(0x40400000));
  const Vec128 invalid = _mm_cmpeq_epi32(shorts, _mm_set1_epi32(-32768));
  const Vec128 xy = _mm_blendv_epi8(values, _mm_set1_epi32(0x7FC00000), invalid);
  return _mm_blend_epi16(_mm_setr_epi32(0x3F800000, 0, 0, 0), xy, 0xF0);
}

}  // namespace corvale::guest
