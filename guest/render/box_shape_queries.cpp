// Box shape queries: one box of an indexed box list projected onto an axis,
// the box's inertia for a mass, its ray cast and the collision that asks the
// other shape and turns the normals round.
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/collision_shapes.h"

namespace corvale::guest::render::collision {

namespace {

constexpr u32 kBoxList = 224, kBoxSelector = 228, kSelectorIndex = 4, kBoxSize = 32;
constexpr u32 kHalfExtents = 208;  // the box shape's x, y, z half sizes
constexpr u32 kOtherCollideSlot = 31;

}  // namespace

void ProjectBoxOntoAxis(Guest& g, u32 shape, u32 axis, u32 matrix, u32 out_min, u32 out_max) {
  const u32 index = g.Read<u32>(g.Read<u32>(shape + kBoxSelector) + kSelectorIndex);
  const u32 box = g.Read<u32>(shape + kBoxList) + kBoxSize * index;
  const Vec128 k = math::Splat(g.Read<float>(guest::core::title::kFloatHalf));
  const Vec128 low = math::Load(g, box), high = math::Load(g, box + 16);
  const Vec128 extents = math::Mul(g, k, math::Sub(g, high, low)), centre = math::Mul(g, k, math::Add(g, low, high));
  const Vec128 a = math::Load(g, axis);
  Vec128 rows[4];
  float d[3];
  for (u32 i = 0; i < 4; ++i) rows[i] = math::Load(g, matrix + 16 * i);
  for (u32 i = 0; i < 3; ++i) d[i] = std::fabs(math::Dot3(g, rows[i], a));
  float reach = math::Element(g, extents, 1) * d[1];
  reach = math::Fma(d[2], math::Element(g, extents, 2), reach);
  reach = math::Fma(d[0], math::Element(g, extents, 0), reach);
  Vec128 world = rows[3];
  for (u32 i = 0; i < 3; ++i) world = math::MulAdd(g, rows[i], math::Permute(g, centre, guest::math::SplatControlB[i]), world);
  const float c = math::Dot3(g, world, a);
  math::Scalar(g);
  g.Write<float>(out_min, c - reach);
  g.Write<float>(out_max, c + reach);
}
GUEST_FUNCTION(0x820B7AC0, ProjectBoxOntoAxis);

void BoxComputeInertia(Guest& g, u32 shape, u32, u32 out, float mass) {
  const float x = g.Read<float>(shape + kHalfExtents), y = g.Read<float>(shape + kHalfExtents + 4),
              z = g.Read<float>(shape + kHalfExtents + 8);
  const float m = g.Read<float>(guest::render::title::kMeanFactor) * mass;
  const float z2 = z * z, y2 = y * y;
  g.Write<float>(out, m * math::Fma(y, y, z2));
  g.Write<float>(out + 4, m * math::Fma(x, x, z2));
  g.Write<float>(out + 8, m * math::Fma(x, x, y2));
}
GUEST_FUNCTION(0x820C0120, BoxComputeInertia);

u32 BoxRayCast(Guest& g, u32 shape, u32 ray, u32 query, u32 out_point, u32 out_normal, u32 out_distance) {
  GuestFrame frame(g, 32 + 48 + 16);
  const u32 box = frame.Locals(), hit = box + 32, inside = hit + 48;
  const Vec128 extents = math::Load(g, shape + kHalfExtents);
  math::Store(g, box, math::Xor(extents, math::Load(g, guest::core::title::kSignMask)));
  math::Store(g, box + 16, extents);
  g.Write<u8>(inside, 0);
  const bool allow_inside = g.Read<u8>(query + 16) != 0;
  if ((g.Call(guest::math::routine::RayBoxHit, ray, box, hit, inside, allow_inside) & 0xFF) == 0) return 0;
  g.Write<float>(out_distance, g.Read<float>(hit + 32));
  math::Store(g, out_point, math::Load(g, hit));
  math::Store(g, out_normal, math::Load(g, hit + 16));
  return 1;
}
GUEST_FUNCTION(0x820C05E0, BoxRayCast);

u32 BoxCollideReversed(Guest& g, u32 shape, u32 other, u32 a, u32 b, u32 c, u32 d, u32 list) {
  return world::collision::CollideThroughOther(g, shape, other, a, b, c, d, list, kOtherCollideSlot);
}
GUEST_FUNCTION(0x820C0728, BoxCollideReversed);

}  // namespace corvale::guest::render::collision
