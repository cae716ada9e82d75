// The title's constant matrix, copied from a cache filled on first use, the
// member-wise copy of a camera view, and the test of a few points against
// the plane sets of a render context.
#include <algorithm>
#include <cmath>

#include "guest/world/routines.h"
#include "guest/world/view_records.h"

#include "guest/kit/kit.h"
#include "guest/platform/view_matrices.h"
#include "runtime/base/log.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/title_data.h"
#include "runtime/base/fused_multiply_add.h"
#include "guest/render/title_data.h"

namespace corvale::guest::world {

namespace {
inline constexpr u32 kMatrixRows[4] = {guest::render::title::kEffectRow, 0x82004B40, 0x82004B50, guest::world::title::kBlendDefault};

void CopyWords(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}
}  // namespace

void CopyLazyConstantMatrix(Guest& g, u32 destination) {
  const u32 guard = g.Read<u32>(guest::world::title::kMatrixGuard);
  if ((guard & 1) == 0) {
    for (u32 row = 0; row < 4; ++row) CopyWords(g, guest::world::title::kMatrixCache + 16 * row, kMatrixRows[row], 16);
    g.Write<u32>(guest::world::title::kMatrixGuard, guard | 1);
  }
  CopyWords(g, destination, guest::world::title::kMatrixCache, 64);
}
GUEST_FUNCTION(0x820E8318, CopyLazyConstantMatrix);

// (destination): the constant matrix.
void SetConstantMatrix(Guest& g, u32 destination) { g.Call(guest::world::routine::CopyLazyConstantMatrix, destination); }
GUEST_FUNCTION(0x820E83B0, SetConstantMatrix);

// (-, out, rotation source, matrix, object, E, F, G): the inverse of the
// source, times the matrix, times a fixed rotation, masked affine, times the
// rectangle mapping from E..F onto G. The mapping's offsets are fused
// multiply-adds; nothing checks a zero G or KC.
void BuildRectMappedMatrix(Guest& g, u32, u32 out, u32 source, u32 matrix, u32 object, u32 e, u32 f, u32 rect) {
  GuestFrame frame(g, 5 * 64);
  const u32 m1 = frame.Locals(), m2 = m1 + 64, r = m2 + 64, p = r + 64, s = p + 64;
  g.Call(guest::render::routine::VmxMaskedPermute, m1, source);  // the rigid inverse
  g.Call(guest::math::routine::Mat44MultiplyAffine, m2, matrix, m1);
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero);
  for (u32 l = 0; l < 3; ++l) g.Write<u32>(r + 48 + 4 * l, k0);
  g.Call(guest::math::routine::MatrixFromTwoAnglesA, r, g.Read<float>(guest::core::title::kFloatZero), g.Read<float>(guest::core::title::kDefaultRange));
  g.Call(guest::math::routine::Mat44MultiplyAffine, m1, m2, r);
  g.Call(guest::platform::routine::BuildProjectionMatrix, object, 1u, m2);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 l = 0; l < 4; ++l) {
      const u32 at = m1 + 16 * row + 4 * l;
      g.Write<u32>(at, g.Read<u32>(at) & g.Read<u32>(guest::core::title::kLaneMask + 4 * l));
    }
    g.Write<u32>(m1 + 16 * row + 12, g.Read<u32>(row == 3 ? guest::core::title::kFloatOne : guest::core::title::kFloatZero));
  }
  g.Call(guest::math::routine::Mat44Multiply, p, m1, m2);
  g.Call(guest::world::routine::SetConstantMatrix, s);
  EnterScalarFloatMode(g.ctx);
  const float kh = g.Read<float>(guest::core::title::kFloatHalf), kc = g.Read<float>(guest::core::title::kFloatTwo);
  const float ex = g.Read<float>(e), ey = g.Read<float>(e + 4);
  const float dx = g.Read<float>(f) - ex, dy = g.Read<float>(f + 4) - ey;
  const float gx = g.Read<float>(rect), gy = g.Read<float>(rect + 4);
  g.Write<float>(s, -dx / (gx * kc));
  g.Write<float>(s + 20, -dy / (gy * kc));
  g.Write<float>(s + 48, qel::FusedMultiplyAdd(dx, kh, ex) / gx);
  g.Write<float>(s + 52, qel::FusedMultiplyAdd(dy, kh, ey) / gy);
  g.Call(guest::math::routine::Mat44Multiply, out, p, s);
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
  g.Call(guest::console::routine::CopyMemory, destination + 616, source + 616, 192u);
  CopyWords(g, destination + 808, source + 808, 4);
  return destination;
}
GUEST_FUNCTION(0x820E9480, BuildPassViewRecord);

namespace {
using namespace cull_volumes;
inline constexpr u32 kMaxPoints = 4;
}  // namespace

// The points are transformed into a four-point buffer: more points leave the
// mask as it is (logged). At most 16 sets are read, and a set whose planes
// run past the plane pool is not tested (its bit stays). The transform is
// row0 x + row1 y + row2 z + row3, each product and sum rounded to single.
u32 ClassifyPointsByPlaneSets(Guest& g, u32 record, u32 points, u32 count, u32 matrix, u32 mask) {
  u32 sets = g.Read<u32>(record + offsetof(CullVolumeRecord, set_count));
  if (sets == 0) return 0;
  const u32 usable = sets < 32 ? mask & ((1u << sets) - 1) : mask;
  if (usable == 0) return mask;
  if (count > kMaxPoints) {
    GUEST_LOG_ONCE(kWarning,
                   "corvale: a plane-set test of {} points was refused (room for {}); the sets stay as they were",
                   count, kMaxPoints);
    return mask;
  }
  EnterScalarFloatMode(g.ctx);
  GuestFrame frame(g, 16 * kMaxPoints);
  const u32 moved = frame.Locals();
  for (u32 p = 0; p < count; ++p) PlacePoint(g, points + 16 * p, matrix, moved + 16 * p);
  return TestPointsAgainstVolumes(g, record, moved, count, g.Read<float>(guest::core::title::kFloatZero), mask);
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

}  // namespace corvale::guest::world
