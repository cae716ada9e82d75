// TrackedElement's matrices (local, world, the committed snapshot), the
// anchored layout on one axis, the pivot taken from the box, and the pointer
// test against the box. All arithmetic is single precision, rounded after
// every step, except the one fused multiply-add of the layout's centre mode.
#include <cmath>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/routines.h"
#include "guest/script/elements/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

constexpr u32 kDefinition = 12, kTableOwner = 16, kHost = 20, kFlags = 24, kPivotMode = 40;
constexpr u32 kBoxMin = 48, kBoxMax = 64, kPosition = 80, kAngles = 96, kScale = 112, kPivot = 128;
constexpr u32 kOffset = 144, kExtra = 160, kOpacity = 176;
// The snapshot holds the flags at +0, opacity at +4, the local matrix at +16 and the box at +80
// and +96. It ends at 192 + 112 = 304, where subclass fields begin, so it cannot grow without
// moving them.
constexpr u32 kSnapshot = 192;
constexpr u32 kMatrixBytes = 64;

float F(Guest& g, u32 at) { return g.Read<float>(at); }
float F0(Guest& g) { return F(g, title::kFloatZero); }

// Adds all four lanes, w included. Each lane is read before it is written, so `out` may be `a`,
// which the extra offset in the local matrix relies on.
void AddVector(Guest& g, u32 out, u32 a, u32 b) {
  for (u32 i = 0; i < 16; i += 4) g.Write<float>(out + i, F(g, a + i) + F(g, b + i));
}

void CopyBytes(Guest& g, u32 out, u32 in, u32 n) {
  for (u32 i = 0; i < n; i += 4) g.Write<u32>(out + i, g.Read<u32>(in + i));
}

void SetFlags(Guest& g, u32 element, u32 set, u32 clear = 0) {
  g.Write<u32>(element + kFlags, (g.Read<u32>(element + kFlags) & ~clear) | set);
}

}  // namespace

// Empty means minimum above maximum on x, y and z alike. One lane in order makes the box count as
// filled, and so does a single point, where minimum equals maximum.
bool ElementBoxEmpty(Guest& g, u32 element) {
  for (u32 lane = 0; lane < 12; lane += 4) {
    if (!(F(g, element + kBoxMin + lane) > F(g, element + kBoxMax + lane))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Matrices

u32 BuildTransformMatrix(Guest& g, u32 out, u32 position, u32 angles, u32 scale) {
  for (u32 i = 0; i < 48; i += 4) g.Write<u32>(out + i, 0);
  g.Call(guest::math::routine::MatrixFromThreeAngles, out, F(g, angles), F(g, angles + 4), F(g, angles + 8));
  // Each row is multiplied by its own scale lane. With vectors as rows this means scale first,
  // then rotation, then the move by the fourth row.
  for (u32 row = 0; row < 3; ++row) {
    const float s = F(g, scale + 4 * row);
    for (u32 lane = 0; lane < 16; lane += 4) g.Write<float>(out + 16 * row + lane, F(g, out + 16 * row + lane) * s);
  }
  CopyBytes(g, out + 48, position, 16);
  return out;
}

// Squared lengths are compared, with the tolerance squared too: for 0.1 the limit is 0.01, so a
// row of length 1.01 gives 1.0201, is 0.0201 off, and the answer is 1.
u32 MatrixHasScaledRows(Guest& g, u32 matrix, float tolerance) {
  const float one = F(g, title::kFloatOne);
  const float limit = tolerance * tolerance;
  for (u32 row = 0; row < 3; ++row) {
    const u32 r = matrix + 16 * row;
    const float length = F(g, r) * F(g, r) + F(g, r + 4) * F(g, r + 4) + F(g, r + 8) * F(g, r + 8);
    if (std::fabs(length - one) > limit) return 1;
  }
  return 0;
}

u32 TrackedElementComputeLocalMatrix(Guest& g, u32 out, u32 element, u8 with_extra) {
  // Computing the matrix counts as refreshing it, so the dirty mark goes here, whichever caller
  // asked.
  SetFlags(g, element, 0, kElementMatrixDirty);
  GuestFrame frame(g, 16 + 2 * kMatrixBytes);
  const u32 p = frame.Locals(), m = p + 16, pivot_rows = m + kMatrixBytes;
  AddVector(g, p, element + kPosition, element + kOffset);
  BuildTransformMatrix(g, m, p, element + kAngles, element + kScale);
  // The extra offset is added to the finished translation row, so the element's own scale and
  // rotation do not affect it.
  if (with_extra != 0) AddVector(g, m + 48, m + 48, element + kExtra);
  g.Call(guest::math::routine::GetStaticIdentityRows, pivot_rows);
  CopyBytes(g, pivot_rows + 48, element + kPivot, 16);
  // The pivot matrix comes first, so points are moved by the pivot before scale and rotation: with
  // a pivot of (-50, 0, 0), the point (50, 0, 0) stays at the element's position whatever the
  // scale and angles.
  g.Call(guest::math::routine::Mat44MultiplyAffine, out, pivot_rows, m);
  return out;
}

u32 TrackedElementComputeWorldMatrix(Guest& g, u32 out, u32 element) {
  GuestFrame frame(g, 2 * kMatrixBytes);
  const u32 local = frame.Locals(), world = local + kMatrixBytes;
  g.Call(routine::TrackedElementComputeLocalMatrix, local, element, u8{1});
  const u32 parent = TrackedElementParent(g, element);
  // The guard counts this level until the function returns, which keeps a parent chain that loops
  // from recursing without end.
  const ElementDepthGuard depth;
  if (parent != 0 && depth.within()) {
    g.Call(routine::TrackedElementComputeWorldMatrix, world, parent);
    g.Call(guest::math::routine::Mat44MultiplyAffine, out, local, world);
  } else {
    // No parent, or a chain deeper than the cap: the levels above count as
    // the identity.
    CopyBytes(g, out, local, kMatrixBytes);
  }
  return out;
}

void TrackedElementCommitSnapshot(Guest& g, u32 object) {
  // The flags are read before the matrix is computed, because that clears the dirty mark; the
  // snapshot thus keeps the mark if it was set.
  const u32 flags = g.Read<u32>(object + kFlags);
  g.Write<u32>(object + kSnapshot + 4, g.Read<u32>(object + kOpacity));
  g.Write<u32>(object + kSnapshot, flags);
  GuestFrame frame(g, kMatrixBytes);
  g.Call(routine::TrackedElementComputeLocalMatrix, frame.Locals(), object, u8{1});
  CopyBytes(g, object + kSnapshot + 16, frame.Locals(), kMatrixBytes);
  CopyBytes(g, object + kSnapshot + 80, object + kBoxMin, 16);
  CopyBytes(g, object + kSnapshot + 96, object + kBoxMax, 16);
}

// ---------------------------------------------------------------------------
// Layout

namespace {

// The point of a box on one lane for an anchor mode: 0 the minimum, 1 the
// centre, 2 the maximum; `base` is added (the centre as one fused step when
// `fused`). Any other mode leaves `base`.
float BoxPoint(Guest& g, u32 element, u32 lane, u8 mode, float base, bool fused) {
  const float lo = F(g, element + kBoxMin + lane), hi = F(g, element + kBoxMax + lane);
  switch (mode) {
    case 0: return lo + base;
    case 1: {
      const float half = F(g, title::kFloatHalf);
      // The fused form rounds once and the other after each step, so they can differ in the last
      // bit and must stay separate.
      return fused ? std::fma(lo + hi, half, base) : (lo + hi) * half + base;
    }
    case 2: return hi + base;
    default: return base;
  }
}

}  // namespace

void TrackedElementLayoutAxis(Guest& g, u32 element, u32 axis) {
  // The mark is set before the anchor is followed, so elements anchored to each other in a ring
  // stop at the one already marked.
  SetFlags(g, element, kElementLaidOut);
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) {
    // An element without a definition has no anchor to follow: its offset
    // stays as it is.
    GUEST_LOG_ONCE(kWarning, "corvale: element {:08X} has no definition; its layout offset is kept", element);
    return;
  }
  // Axis 0 works on x and axis 1 on z, with the anchor ids at +96 and +100 of the definition.
  const u32 lane = axis == 0 ? 0 : 8;
  const u32 offset = element + kOffset + lane;
  const u32 anchor = g.Call(guest::script::routine::IdTableFind, g.Read<u32>(element + kTableOwner),
                            g.Read<u32>(definition + 96 + 4 * axis));
  if (anchor == 0) {
    // An id that finds nothing puts the offset at zero and raises no change mark.
    g.Write<float>(offset, F0(g));
    return;
  }
  // An element's coordinates are relative to its parent, so a parent anchor adds neither its
  // offset nor its position and pivot. Another anchor needs them, and must be laid out first
  // because its offset is read below.
  const bool on_parent = anchor == TrackedElementParent(g, element);
  if (!on_parent && (g.Read<u32>(anchor + kFlags) & kElementLaidOut) == 0) {
    const ElementDepthGuard depth;
    if (depth.within()) g.Call(routine::TrackedElementLayoutAxis, anchor, axis);
  }

  float own = F0(g);
  if (!ElementBoxEmpty(g, element)) {
    own = BoxPoint(g, element, lane, g.Read<u8>(definition + 104 + axis), own, false);
    if (g.Read<u8>(element + kPivotMode) != 0) own = F(g, element + kPivot + lane) + own;
  }
  float target = on_parent ? F0(g) : F(g, anchor + kOffset + lane);
  if (!ElementBoxEmpty(g, anchor)) {
    target = BoxPoint(g, anchor, lane, g.Read<u8>(definition + 106 + axis), target, true);
    if (!on_parent) target = target + (F(g, anchor + kPosition + lane) + F(g, anchor + kPivot + lane));
  }
  // The offset brings the element's own point onto the anchor's point. With a parent box from 0 to
  // 200, an own box from 0 to 50, both modes centre and no pivot, target is 100, own is 25 and the
  // offset 75.
  const float moved = target - own;
  // The marks are raised only for a changed value, so repeating a layout with the same input does
  // not dirty the matrix again.
  if (!(moved == F(g, offset))) {
    g.Write<float>(offset, moved);
    SetFlags(g, element, kElementMatrixDirty | kElementOffsetChanged);
  }
}

// Mode 0 keeps the pivot as it stands, and the layout then leaves it out of the own point. An
// empty box has no extent to work from, so its pivot becomes zero.
void TrackedElementUpdatePivotFromAnchor(Guest& g, u32 element) {
  const u8 mode = g.Read<u8>(element + kPivotMode);
  if (mode == 0) return;
  const u32 pivot = element + kPivot;
  if (ElementBoxEmpty(g, element)) {
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(pivot + i, 0);
    return;
  }
  // The box extent (maximum - minimum) on lanes x and z. The bound extent
  // helper of the condition code reads its box at +80/+96 of its argument,
  // not at the element's +48/+64, so the two lanes are taken here.
  GuestFrame frame(g, 16);
  const u32 pair = frame.Locals(), result = pair + 8;
  g.Write<float>(pair, F(g, element + kBoxMax) - F(g, element + kBoxMin));
  g.Write<float>(pair + 4, F(g, element + kBoxMax + 8) - F(g, element + kBoxMin + 8));
  g.Call(guest::objects::routine::AnchorOffset, static_cast<s32>(mode), pair, result);
  // The answer is two floats, for x and z; y is set to zero and w is not written.
  g.Write<u32>(pivot, g.Read<u32>(result));
  g.Write<u32>(pivot + 4, g.Read<u32>(title::kFloatZero));
  g.Write<u32>(pivot + 8, g.Read<u32>(result + 4));
}

// ---------------------------------------------------------------------------
// Pointer test

namespace {

// The hit records lie end to end: the main pointer's at 612, then the pads' from 612 + 20 = 632 up
// to pad 3 at 692.
constexpr u32 kHostTarget = 92, kHostManager = 468, kHitMain = 612, kHitPads = 632, kHitBytes = 20;
constexpr u32 kTargetWord = 352, kTargetSuppresses = 0x100;
constexpr u32 kManagerWord = 112, kPointersValid = 0x40000000;
constexpr u32 kMainPointer = 12636, kPadPointers = 12644;
constexpr u32 kPads = 4, kPadRecordBytes = 2116, kPadPresentA = 2068, kPadPresentB = 2081;
constexpr u32 kDefinitionFlags = 52, kMayBeTested = 0x08;

// TrackedElementTestPointers reads the host and the manager again without a null check, so both
// tests for zero must stay here.
bool PreconditionsHold(Guest& g, u32 element) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0 || (g.Read<u32>(definition + kDefinitionFlags) & kMayBeTested) == 0) return false;
  constexpr u32 kNeeded = kElementActive | kElementPointerTesting;
  if ((g.Read<u32>(element + kFlags) & kNeeded) != kNeeded) return false;
  if (ElementBoxEmpty(g, element)) return false;
  const u32 host = g.Read<u32>(element + kHost);
  if (host == 0) return false;
  const u32 target = guest::core::ResolveHandle(g, g.Read<u32>(host + kHostTarget));
  if (target != 0 && (g.Read<u32>(target + kTargetWord) & kTargetSuppresses) != 0) return false;
  const u32 manager = g.Read<u32>(host + kHostManager);
  return manager != 0 && (g.Read<u32>(manager + kManagerWord) & kPointersValid) != 0;
}

// Maps the plane position (x, F0, z) through `inverse`; when it lies in the
// box (bounds included) the record gets the element and the local x and z.
bool TestOne(Guest& g, u32 element, u32 inverse, float x, float z, u32 record) {
  const float y = F0(g);
  float q[3];
  for (u32 lane = 0; lane < 3; ++lane) {
    const u32 l = 4 * lane;
    q[lane] = x * F(g, inverse + l) + y * F(g, inverse + 16 + l) + z * F(g, inverse + 32 + l) + F(g, inverse + 48 + l);
    // The y lane is tested like the others, so in a box without y thickness the mapped y must
    // equal that bound exactly.
    if (!(F(g, element + kBoxMin + l) <= q[lane] && q[lane] <= F(g, element + kBoxMax + l))) return false;
  }
  // A miss has returned by now and leaves the record alone, while a hit overwrites it.
  // TrackedElementTestPointersTree tests an element before its children, so a child hit on the
  // same host replaces its parent.
  g.Write<u32>(record, element);
  g.Write<float>(record + 8, q[0]);
  g.Write<float>(record + 12, q[2]);
  return true;
}

}  // namespace

void TrackedElementTestPointers(Guest& g, u32 element, u32 world) {
  bool ran = false, hit = false;
  if (PreconditionsHold(g, element)) {
    const u32 host = g.Read<u32>(element + kHost);
    const u32 manager = g.Read<u32>(host + kHostManager);
    GuestFrame frame(g, kMatrixBytes);
    const u32 inverse = frame.Locals();
    if (MatrixHasScaledRows(g, world, F(g, title::kFloatEpsilon)) != 0) {
      g.Call(guest::math::routine::Mat44InverseAffine, inverse, world);
    } else {
      g.Call(guest::render::routine::VmxMaskedPermute, inverse, world);
    }
    hit = TestOne(g, element, inverse, F(g, manager + kMainPointer), F(g, manager + kMainPointer + 4), host + kHitMain);
    for (u32 p = 0; p < kPads; ++p) {
      const u32 pad = title::kControllerStates + kPadRecordBytes * p;
      if (g.Read<u8>(pad + kPadPresentA) == 0 || g.Read<u8>(pad + kPadPresentB) == 0) continue;
      s32 index = g.Call(guest::script::routine::GetPadIndexOrOwner, host, u8{1});
      // Only four pads exist: an index past them names no pad.
      if (index >= static_cast<s32>(kPads)) index = -1;
      // With index 2 only pad 2 is tested; with a negative index each present pad is.
      if (index >= 0 && static_cast<u32>(index) != p) continue;
      const u32 at = manager + kPadPointers + 8 * p;
      if (TestOne(g, element, inverse, F(g, at), F(g, at + 4), host + kHitPads + kHitBytes * p)) hit = true;
    }
    ran = true;
  }
  // The mark means tested and missed. It is also cleared when the preconditions fail, so its
  // absence alone does not prove a hit.
  if (ran && !hit) {
    SetFlags(g, element, kElementNoPointerInside);
  } else {
    SetFlags(g, element, 0, kElementNoPointerInside);
  }
}

GUEST_FUNCTION(0x82181698, TrackedElementComputeLocalMatrix);
GUEST_FUNCTION(0x82181770, TrackedElementComputeWorldMatrix);
GUEST_FUNCTION(0x82181FD0, TrackedElementCommitSnapshot);
GUEST_FUNCTION(0x82181858, TrackedElementLayoutAxis);
GUEST_FUNCTION(0x82181AA8, TrackedElementUpdatePivotFromAnchor);
GUEST_FUNCTION(0x82181C60, TrackedElementTestPointers);

}  // namespace corvale::guest::script::elements
