// The title's constant matrix, copied from a cache filled on first use, the
// member-wise copy of a camera view, and the test of a few points against
// the plane sets of a render context.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "guest/world/view_records.h"

#include "guest/kit/kit.h"
#include "guest/platform/view_matrices.h"
#include "runtime/base/log.h"

namespace corvale::guest::world {

namespace {
inline constexpr u32 kMatrixCache = 0x824DF750;  // 64 bytes
inline constexpr u32 kMatrixGuard = 0x824DF790;  // bit 0: the cache is filled
inline constexpr u32 kMatrixRows[4] = {0x82004B30, 0x82004B40, 0x82004B50, 0x820032F0};
inline constexpr u32 kCopy = 0x822DD370;  // the C runtime's memcpy (destination, source, count)

void CopyWords(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}
}  // namespace

void CopyLazyConstantMatrix(Guest& g, u32 destination) {
  const u32 guard = g.Read<u32>(kMatrixGuard);
  if ((guard & 1) == 0) {
    for (u32 row = 0; row < 4; ++row) CopyWords(g, kMatrixCache + 16 * row, kMatrixRows[row], 16);
    g.Write<u32>(kMatrixGuard, guard | 1);
  }
  CopyWords(g, destination, kMatrixCache, 64);
}
GUEST_FUNCTION(0x820E8318, CopyLazyConstantMatrix);

// (destination): the constant matrix.
void SetConstantMatrix(Guest& g, u32 destination) { g.Call(0x820E8318, destination); }
GUEST_FUNCTION(0x820E83B0, SetConstantMatrix);

namespace {
inline constexpr u32 kTitleZero = 0x82000A0C;
inline constexpr u32 kTitleOne = 0x82000A10;
inline constexpr u32 kKH = 0x82000A08;
inline constexpr u32 kKC = 0x820019AC;
inline constexpr u32 kAngle = 0x820051C0;
inline constexpr u32 kLaneMask = 0x820017C0;  // 16 bytes: keeps x, y and z
inline constexpr u32 kMat44MultiplyRows = 0x8209E5A8;
inline constexpr u32 kMatrixFromTwoAngles = 0x82261830;  // (out; f1, f2)
inline constexpr u32 kApplyDeviceMatrix = 0x820ADB28;    // (object, 1, matrix)
}  // namespace

// (-, out, rotation source, matrix, object, E, F, G): the inverse of the
// source, times the matrix, times a fixed rotation, masked affine, times the
// rectangle mapping from E..F onto G. The mapping's offsets are fused
// multiply-adds; nothing checks a zero G or KC.
void BuildRectMappedMatrix(Guest& g, u32, u32 out, u32 source, u32 matrix, u32 object, u32 e, u32 f, u32 rect) {
  GuestFrame frame(g, 5 * 64);
  const u32 m1 = frame.Locals(), m2 = m1 + 64, r = m2 + 64, p = r + 64, s = p + 64;
  g.Call(0x820B3360, m1, source);  // the rigid inverse
  g.Call(kMat44MultiplyRows, m2, matrix, m1);
  const u32 k0 = g.Read<u32>(kTitleZero);
  for (u32 l = 0; l < 3; ++l) g.Write<u32>(r + 48 + 4 * l, k0);
  g.Call(kMatrixFromTwoAngles, r, g.Read<float>(kTitleZero), g.Read<float>(kAngle));
  g.Call(kMat44MultiplyRows, m1, m2, r);
  g.Call(kApplyDeviceMatrix, object, 1u, m2);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 l = 0; l < 4; ++l) {
      const u32 at = m1 + 16 * row + 4 * l;
      g.Write<u32>(at, g.Read<u32>(at) & g.Read<u32>(kLaneMask + 4 * l));
    }
    g.Write<u32>(m1 + 16 * row + 12, g.Read<u32>(row == 3 ? kTitleOne : kTitleZero));
  }
  g.Call(0x8209E9D0, p, m1, m2);
  g.Call(0x820E83B0, s);
  EnterScalarFloatMode(g.ctx);
  const float kh = g.Read<float>(kKH), kc = g.Read<float>(kKC);
  const float ex = g.Read<float>(e), ey = g.Read<float>(e + 4);
  const float dx = g.Read<float>(f) - ex, dy = g.Read<float>(f + 4) - ey;
  const float gx = g.Read<float>(rect), gy = g.Read<float>(rect + 4);
  g.Write<float>(s, -dx / (gx * kc));
  g.Write<float>(s + 20, -dy / (gy * kc));
  g.Write<float>(s + 48, std::fma(dx, kh, ex) / gx);
  g.Write<float>(s + 52, std::fma(dy, kh, ey) / gy);
  g.Call(0x8209E9D0, out, p, s);
}
GUEST_FUNCTION(0x820ED990, BuildRectMappedMatrix);

// Copies the view's fields at their own offsets; +24..+31, +232..+239 and
// +524..+527 are left as they were.
u32 BuildPassViewRecord(Guest& g, u32 destination, u32 source) {
  CopyWords(g, destination, source, 24);
  CopyWords(g, destination + 32, source + 32, 192);
  CopyWords(g, destination + 224, source + 224, 8);
  CopyWords(g, destination + 240, source + 240, 256);
  CopyWords(g, destination + 496, source + 496, 28);
  CopyWords(g, destination + 528, source + 528, 64);
  CopyWords(g, destination + 592, source + 592, 24);
  g.Call(kCopy, destination + 616, source + 616, 192u);
  CopyWords(g, destination + 808, source + 808, 4);
  return destination;
}
GUEST_FUNCTION(0x820E9480, BuildPassViewRecord);

namespace {
using namespace cull_volumes;
inline constexpr u32 kMaxPoints = 4;
inline constexpr u32 kPlaneSetClassify = 0x820D9628;  // (planes, count, points, n, margin) -> result
inline constexpr u32 kK0 = 0x82000A0C;
}  // namespace

void PlacePoint(Guest& g, u32 point, u32 matrix, u32 out) {
  const float x = g.Read<float>(point), y = g.Read<float>(point + 4), z = g.Read<float>(point + 8);
  for (u32 lane = 0; lane < 4; ++lane) {
    const u32 m = matrix + 4 * lane;
    float sum = g.Read<float>(m) * x;
    sum = sum + g.Read<float>(m + 16) * y;
    sum = sum + g.Read<float>(m + 32) * z;
    g.Write<float>(out + 4 * lane, sum + g.Read<float>(m + 48));
  }
}

u32 TestPointsAgainstVolumes(Guest& g, u32 record, u32 points, u32 count, float radius, u32 mask) {
  const u32 sets = std::min(g.Read<u32>(record + kSetCount), kMaxSets);
  for (u32 i = 0; i < sets; ++i) {
    const u32 bit = 1u << i;
    if ((mask & bit) == 0) continue;
    const u32 planes = g.Read<u32>(record + kSetEntries + 8 * i);
    const u32 first = g.Read<u32>(record + kSetEntries + 8 * i + 4);
    if (first > kPoolPlanes || planes > kPoolPlanes - first) continue;
    const u32 result = g.Call<u32>(kPlaneSetClassify, record + kPlanePool + 16 * first, planes, points, count, radius);
    if (result == kAllBehind) return kAllBehind;
    if (result == 0) mask &= ~bit;
  }
  return mask;
}

// The points are transformed into a four-point buffer: more points leave the
// mask as it is (logged). At most 16 sets are read, and a set whose planes
// run past the plane pool is not tested (its bit stays). The transform is
// row0 x + row1 y + row2 z + row3, each product and sum rounded to single.
u32 ClassifyPointsByPlaneSets(Guest& g, u32 record, u32 points, u32 count, u32 matrix, u32 mask) {
  u32 sets = g.Read<u32>(record + kSetCount);
  if (sets == 0) return 0;
  const u32 usable = sets < 32 ? mask & ((1u << sets) - 1) : mask;
  if (usable == 0) return mask;
  if (count > kMaxPoints) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      QEL_LOG(qel::log::Core(), qel::log::kWarning,
              "corvale: a plane-set test of {} points was refused (room for {}); the sets stay as they were", count,
              kMaxPoints);
    }
    return mask;
  }
  EnterScalarFloatMode(g.ctx);
  GuestFrame frame(g, 16 * kMaxPoints);
  const u32 moved = frame.Locals();
  for (u32 p = 0; p < count; ++p) PlacePoint(g, points + 16 * p, matrix, moved + 16 * p);
  return TestPointsAgainstVolumes(g, record, moved, count, g.Read<float>(kK0), mask);
}
GUEST_FUNCTION(0x820EBD78, ClassifyPointsByPlaneSets);

namespace {
inline constexpr u32 kViewStale = 0x04;
}  // namespace

// The derived matrices from the local volume (+32) and the world matrix
// (+240): projection +304, then view-projection +368 through the view matrix
// +432; only bit 0x04 of the flag word clears.
void UpdateMatrices(Guest& g, u32 view) {
  platform::BuildProjection(g, view + 32, view + 304);
  platform::BuildViewMatrix(g, view + 240, view + 304, view + 368, view + 432);
  g.Write<u32>(view, g.Read<u32>(view) & ~kViewStale);
}
GUEST_FUNCTION(0x820EB438, UpdateMatrices);

namespace {
inline constexpr u32 kUnbindTextureSlots = 0x820E2E00;  // (surface)
inline constexpr u32 kOwnerSurface = 968;
}  // namespace

void RenderPassTargetsAdvance(Guest& g, u32 targets, u8 keep_bindings) {
  if (keep_bindings == 0) {
    g.Call(kUnbindTextureSlots, g.Read<u32>(targets + 24));
    const u32 second = g.Read<u32>(targets + 28);
    if (second != g.Read<u32>(g.Read<u32>(targets + 12) + kOwnerSurface)) g.Call(kUnbindTextureSlots, second);
  }
  g.Write<u32>(targets + 24, g.Read<u32>(targets + 16));
  g.Write<u32>(targets + 28, g.Read<u32>(targets + 20));
}

}  // namespace corvale::guest::world
