// The corners of a six-plane volume, and whether two such volumes overlap by
// the separating-axis test.
#include "guest/math/vector_unit.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

// void FrustumCornersFromPlanes(const FrustumPlanes* planes, Vector4 corners[8]):
// corner 4a + 2b + c is the common point of planes a, 5 - b and 2 + c. A
// corner whose planes do not meet in one point keeps what its slot held.
void FrustumCornersFromPlanes(Guest& g, u32 planes, u32 corners) {
  for (u32 k : {2u, 3u, 0u, 1u, 6u, 7u, 4u, 5u}) {
    const u32 a = (k >> 2) & 1, b = (k >> 1) & 1, c = k & 1;
    Call(g, guest::math::routine::ThreePlanesIntersection, planes + 16 * a, planes + 16 * (5 - b), planes + 16 * (2 + c),
         corners + 16 * k);
  }
}

// The twelve edges of a volume as corner pairs: across the plane 2/3 pair,
// the 4/5 pair and the 0/1 pair.
constexpr u32 kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                               {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// u32 FrustumsOverlap(const FrustumPlanes* a, const FrustumPlanes* b, u32 value):
// 0 when some face normal or edge cross product separates the volumes, else
// value.
u32 FrustumsOverlap(Guest& g, u32 planes_a, u32 planes_b, u32 value) {
  GuestFrame frame(g, 2 * 128 + 2 * 12 * 16 + 16 + 16);
  const u32 corners_a = frame.Locals();
  const u32 corners_b = corners_a + 128;
  const u32 edges_a = corners_b + 128;
  const u32 edges_b = edges_a + 12 * 16;
  const u32 axis = edges_b + 12 * 16;
  const u32 interval = axis + 16;  // min A, max A, min B, max B

  Call(g, guest::math::routine::FrustumCornersFromPlanes, planes_a, corners_a);
  Call(g, guest::math::routine::FrustumCornersFromPlanes, planes_b, corners_b);

  const float zero = Constant(g, guest::core::title::kFloatZero);
  auto separates = [&](u32 s) {
    Call(g, guest::math::routine::AxisIntervalOfEightPoints, s, corners_a, interval, interval + 4);
    Call(g, guest::math::routine::AxisIntervalOfEightPoints, s, corners_b, interval + 8, interval + 12);
    const float min_a = LoadFloat(g, interval), max_a = LoadFloat(g, interval + 4);
    const float min_b = LoadFloat(g, interval + 8), max_b = LoadFloat(g, interval + 12);
    return max_a - min_b < zero || max_b - min_a < zero;
  };

  for (u32 i = 0; i < 6; ++i) {
    if (separates(planes_a + 16 * i)) return 0;
  }
  for (u32 i = 0; i < 6; ++i) {
    if (separates(planes_b + 16 * i)) return 0;
  }

  for (u32 i = 0; i < 12; ++i) {
    for (const auto& [corners, edges] : {std::pair{corners_a, edges_a}, std::pair{corners_b, edges_b}}) {
      const u32 edge = edges + 16 * i;
      Store(g, edge, Sub(g, Load(g, corners + 16 * kEdges[i][1]), Load(g, corners + 16 * kEdges[i][0])));
      Normalize(g, edge);
    }
  }
  const CrossProduct cross(g);
  for (u32 i = 0; i < 12; ++i) {
    for (u32 j = 0; j < 12; ++j) {
      const Vec128 s = cross(Load(g, edges_b + 16 * j), Load(g, edges_a + 16 * i));
      if (!(Dot3(g, s, s) > zero)) continue;  // parallel edges
      Store(g, axis, s);
      if (separates(axis)) return 0;
    }
  }
  return value;
}

}  // namespace

GUEST_FUNCTION(0x822635d0, FrustumCornersFromPlanes);
GUEST_FUNCTION(0x82263690, FrustumsOverlap);

}  // namespace corvale::guest::math
