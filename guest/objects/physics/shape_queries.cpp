// Geometric queries of the convex shapes: projection onto an axis, world
// bounds, support points, volumes and bounding radii of the box, capsule and
// cylinder, the base's projection, the shape reference's forwarders and the
// placement of a shape's local frame in its parent.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "guest/objects/physics/box_projection.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

namespace {

Vec128 Row(Guest& g, u32 matrix, u32 row) { return Load(g, matrix + 16 * row); }

}  // namespace

GUEST_FUNCTION(0x820A5698, BoxProjectOntoAxis);

void BoxComputeWorldBounds(Guest& g, u32 box, u32 out, u32 matrix) {
  for (u32 i = 0; i < 3; ++i) {
    g.Call(guest::objects::routine::BoxProjectOntoAxis, box, title::kWorldAxes[i], matrix, out + 4 * i, out + 16 + 4 * i);
  }
}
GUEST_FUNCTION(0x820A5750, BoxComputeWorldBounds);

float BoxVolume(Guest& g, u32 box) {
  const Vec128 scaled = Mul(g, Load(g, box + ShapeField::kBoxExtents), Splat(math::Constant(g, title::kSizeFactor)));
  const float x = math::Element(g, scaled, 0), y = math::Element(g, scaled, 1), z = math::Element(g, scaled, 2);
  return Single(MultiplySingle(MultiplySingle(y, z), x));
}
GUEST_FUNCTION(0x820A57E8, BoxVolume);

// A dot product that is not negative takes the positive sign (a NaN does not).
void BoxSupportPoint(Guest& g, u32 box, u32 direction, u32 matrix, u32 out) {
  const Vec128 d = Load(g, direction);
  float c[3];
  for (u32 i = 0; i < 3; ++i) {
    const float dot = Dot3(g, Row(g, matrix, i), d);
    const float sign = dot >= 0.0f ? F(g, title::kPositiveSign) : F(g, title::kNegativeSign);
    c[i] = Single(MultiplySingle(sign, F(g, box + ShapeField::kBoxExtents + 4 * i)));
  }
  Vec128 point = Mul(g, Splat(c[2]), Row(g, matrix, 2));
  point = MulAdd(g, Splat(c[1]), Row(g, matrix, 1), point);
  point = MulAdd(g, Splat(c[0]), Row(g, matrix, 0), point);
  Store(g, out, Add(g, point, Row(g, matrix, 3)));
  Scalar(g);
}
GUEST_FUNCTION(0x820A5828, BoxSupportPoint);

float BoxBoundingRadius(Guest& g, u32 box) {
  const Vec128 e = Load(g, box + ShapeField::kBoxExtents);
  return Single(SquareRootSingle(Dot3(g, e, e)));
}
GUEST_FUNCTION(0x820A5730, BoxBoundingRadius);

// The direction is used as given: callers pass a unit vector.
void CapsuleSupportPoint(Guest& g, u32 capsule, u32 direction, u32 matrix, u32 out) {
  const Vec128 d = Load(g, direction);
  float h = F(g, capsule + ShapeField::kHalfLength);
  const float dot = Dot3(g, Row(g, matrix, 2), d);
  if (!(dot > F(g, title::kZeroThreshold))) h = -h;
  const float r = F(g, capsule + ShapeField::kRadius);
  const Vec128 point = MulAdd(g, Splat(h), Row(g, matrix, 2), Row(g, matrix, 3));
  Store(g, out, MulAdd(g, Splat(r), d, point));
  Scalar(g);
}
GUEST_FUNCTION(0x820A59B0, CapsuleSupportPoint);

// circle x r^2 x (size x h) + sphere x r^3, the cylinder term fused onto
// the sphere term.
float CapsuleVolume(Guest& g, u32 capsule) {
  Scalar(g);
  const float r = F(g, capsule + ShapeField::kRadius), h = F(g, capsule + ShapeField::kHalfLength);
  const float r2 = Single(MultiplySingle(r, r));
  const float core = Single(MultiplySingle(r2, MultiplySingle(F(g, title::kSizeFactor), h)));
  const float caps = Single(MultiplySingle(F(g, guest::objects::title::kSphereFactor), MultiplySingle(r2, r)));
  return math::Fma(core, F(g, guest::core::title::kWrapHigh), caps);
}
GUEST_FUNCTION(0x820A71E0, CapsuleVolume);

float CapsuleBoundingRadius(Guest& g, u32 capsule) {
  Scalar(g);
  return Single(AddSingle(F(g, capsule + ShapeField::kRadius), F(g, capsule + ShapeField::kHalfLength)));
}
GUEST_FUNCTION(0x820A71D0, CapsuleBoundingRadius);

float CylinderVolume(Guest& g, u32 cylinder) {
  Scalar(g);
  const float r = F(g, cylinder + ShapeField::kRadius), h = F(g, cylinder + ShapeField::kHalfLength);
  const float core = Single(MultiplySingle(MultiplySingle(r, r), MultiplySingle(F(g, title::kSizeFactor), h)));
  return Single(MultiplySingle(F(g, guest::core::title::kWrapHigh), core));
}
GUEST_FUNCTION(0x820A6D70, CylinderVolume);

// A sphere of the bounding radius about the transform's position.
void ShapeProjectOntoAxis(Guest& g, u32 shape, u32 direction, u32 matrix, u32 out_min, u32 out_max) {
  const float centre = Dot3(g, Row(g, matrix, 3), Load(g, direction));
  const float radius = F(g, shape + At(offsetof(Class551, radius)));
  g.Write<float>(out_min, Single(SubtractSingle(centre, radius)));
  g.Write<float>(out_max, Single(AddSingle(centre, radius)));
}
GUEST_FUNCTION(0x820A5B40, ShapeProjectOntoAxis);

float ShapeReferenceRadius(Guest& g, u32 reference) {
  Scalar(g);
  return F(g, g.Read<u32>(reference + ShapeField::kReferenceTarget) + At(offsetof(Class551, radius)));
}
GUEST_FUNCTION(0x820A6D60, ShapeReferenceRadius);

// The forwarders call a slot of the referred shape with the caller's arguments.
template <u32 kSlot>
void ForwardToTarget(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  TailCallVirtual(ctx, base, g.Read<u32>(ctx.r3.u32 + ShapeField::kReferenceTarget), kSlot);
}

GUEST_FUNCTION(0x820A6DA0, ForwardToTarget<35>);
GUEST_FUNCTION(0x820A6DB8, ForwardToTarget<18>);
GUEST_FUNCTION(0x820A6DD0, ForwardToTarget<19>);
GUEST_FUNCTION(0x820A6DE8, ForwardToTarget<20>);

void ApplyShapeOffset(Guest& g, u32 shape, u32 parent, u32 placed, u32 out) {
  std::memmove(g.Host(placed + ShapeField::kBoxExtents), g.Host(shape + ShapeField::kFrameExtents), 16);
  const Vec128 offset = Load(g, shape + ShapeField::kFrameOffset);
  Vec128 rows[4];
  for (u32 i = 0; i < 4; ++i) rows[i] = Row(g, parent, i);
  Vec128 position = rows[3];
  position = MulAdd(g, VectorSplatWord<0>(offset), rows[0], position);
  position = MulAdd(g, VectorSplatWord<1>(offset), rows[1], position);
  position = MulAdd(g, VectorSplatWord<2>(offset), rows[2], position);
  for (u32 i = 0; i < 3; ++i) Store(g, out + 16 * i, rows[i]);
  Store(g, out + 48, position);
  Scalar(g);
}
GUEST_FUNCTION(0x820A5F90, ApplyShapeOffset);

}  // namespace corvale::guest::objects::physics
