// Numeric and array routines of the script block.
#include <cmath>
#include <numeric>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/platform/platform_calls.h"
#include "guest/script/model/model.h"
#include "guest/script/services/services.h"
#include "guest/console/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::script {

namespace {

constexpr s32 kPairArraySourceLine = 274;

float Constant(Guest& g, u32 address) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(address);
}

}  // namespace

// The nearest root t >= 0 of a t^2 + b t + c = 0 (the false constant is the
// zero): stored at `out` with 1, or the false constant with 0 when there is
// none. A root that is NaN counts as below zero.
u8 SmallestNonNegativeRoot(Guest& g, float a, float b, float c, u32 out) {
  GuestFrame frame(g, 16);
  const u32 r1 = frame.Locals(), r2 = r1 + 4;
  const u32 solved = g.Call(guest::math::routine::SolveQuadratic, a, b, c, r1, r2);
  const float zero = Constant(g, guest::core::title::kFloatZero);
  const float t1 = g.Read<float>(r1), t2 = g.Read<float>(r2);
  const bool up1 = t1 >= zero, up2 = t2 >= zero;
  if (solved == 0 || (!up1 && !up2)) {
    g.Write<float>(out, zero);
    return 0;
  }
  float root;
  if (up1 != up2) {
    root = up1 ? t1 : t2;
  } else {
    root = t1 < t2 ? t1 : t2;
  }
  g.Write<float>(out, root);
  return 1;
}
GUEST_FUNCTION(0x82170090, SmallestNonNegativeRoot);

// Heading from -(+16) and +20 of the record through the arc tangent, scaled
// into the title's angle unit and wrapped past the threshold; pitch from +24.
void DirectionToAngles(Guest& g, u32 record, u32 heading, u32 pitch) {
  const float y = -g.Read<float>(record + 16);
  const float x = g.Read<float>(record + 20);
  const float angle =
      static_cast<float>(g.Call(guest::console::routine::ArcTangent2, static_cast<double>(y), static_cast<double>(x)));
  float h = angle * Constant(g, guest::core::title::kMathConstInvAngleFactor);
  if (!(h > Constant(g, guest::core::title::kMathConstHeadingThreshold))) h = h + Constant(g, guest::core::title::kMathConstHeadingWrap);
  g.Write<float>(heading, h);
  const float p = g.Call(guest::math::routine::ClampedArcSine, g.Read<float>(record + 24));
  g.Write<float>(pitch, p);
}
GUEST_FUNCTION(0x82170128, DirectionToAngles);

// 1 when the squared length of row 0, 1 or 2 is further than tolerance^2
// from the unit (the true constant).
u8 MatrixRowsNeedNormalising(Guest& g, u32 matrix, float tolerance) {
  const float limit = tolerance * tolerance;
  const float unit = Constant(g, guest::core::title::kFloatOne);
  for (u32 row = 0; row < 3; ++row) {
    const u32 r = matrix + 16 * row;
    const float x = g.Read<float>(r), y = g.Read<float>(r + 4), z = g.Read<float>(r + 8);
    const float d = x * x + y * y + z * z;
    if (std::fabs(d - unit) > limit) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x82170198, MatrixRowsNeedNormalising);

// A rotation from three angles, rows 0 to 2 scaled (all four lanes), the
// position as row 3.
void BuildScaledRotationMatrix(Guest& g, u32 out, u32 position, u32 angles, u32 scales) {
  g.Call(guest::math::routine::MatrixFromThreeAngles, out, g.Read<float>(angles), g.Read<float>(angles + 4),
         g.Read<float>(angles + 8));
  EnterScalarFloatMode(g.ctx);
  for (u32 row = 0; row < 3; ++row) {
    const float scale = g.Read<float>(scales + 4 * row);
    for (u32 lane = 0; lane < 4; ++lane) {
      const u32 at = out + 16 * row + 4 * lane;
      g.Write<float>(at, g.Read<float>(at) * scale);
    }
  }
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(out + 48 + i, g.Read<u32>(position + i));
}
GUEST_FUNCTION(0x82170258, BuildScaledRotationMatrix);

// Rotates words[first .. last - 1] so that words[middle] comes to first, one
// cycle per common divisor of the two distances. The indices come from script
// data: unless 0 <= first <= middle <= last nothing moves.
void RotateWordRange(Guest& g, u32 words, s32 first, s32 middle, s32 last) {
  if (first < 0 || first > middle || middle > last) return;
  if (first == middle || middle == last) return;
  const s32 span = last - first;
  const s32 shift = middle - first;
  const s32 cycles = std::gcd(span, shift);
  for (s32 start = first + cycles - 1; start >= first; --start) {
    const u32 held = g.Read<u32>(words + 4 * static_cast<u32>(start));
    s32 at = start;
    for (;;) {
      s32 from = at + shift;
      if (from >= last) from -= span;
      if (from == start) break;
      g.Write<u32>(words + 4 * static_cast<u32>(at), g.Read<u32>(words + 4 * static_cast<u32>(from)));
      at = from;
    }
    g.Write<u32>(words + 4 * static_cast<u32>(at), held);
  }
}
GUEST_FUNCTION(0x8216FF18, RotateWordRange);

// A counted array of `count` 8-byte elements in the heap that holds `owner`:
// the count in the block's first word, the elements after it. 0 for a count
// of 0 or less, a size past 32 bits, no heap or no memory.
u32 NewPairArray(Guest& g, u32 owner, s32 count) {
  if (count <= 0) return 0;
  const u64 size = 8 * u64(static_cast<u32>(count)) + 4;
  if (size > 0xFFFFFFFFu) return 0;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, owner);
  if (heap == 0) return 0;
  const u32 block = g.CallVirtual<u32>(g.At<core::Heap>(heap).arena, core::kArenaSlotAlloc, static_cast<u32>(size),
                                       s32{4}, guest::core::title::kArraySourceFile, kPairArraySourceLine);
  if (block == 0) return 0;
  g.Write<u32>(block, static_cast<u32>(count));
  return block + 4;
}
GUEST_FUNCTION(0x8216FEA0, NewPairArray);

}  // namespace corvale::guest::script
