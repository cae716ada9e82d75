// The sphere's and the triangle's geometric queries.
#include <cstddef>
#include <cstring>

#include "guest/objects/physics/physics_internal.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

namespace {

constexpr u32 kRadius = At(offsetof(Class551, radius));

float Radius(Guest& g, u32 sphere) {
  Scalar(g);
  return g.Read<float>(sphere + kRadius);
}

// centre + scale x direction, lane by lane over all four lanes.
void PointAlong(Guest& g, u32 matrix, float scale, u32 direction, u32 out) {
  // The fourth lane goes through the same sum: a centre with w = 1 and a direction with w = 0 keep
  // w = 1. Centre (1, 2, 3), scale 2 and direction (0, 1, 0) give (1, 4, 3).
  math::Store(g, out, math::MulAdd(g, math::Splat(scale), Load(g, direction), Load(g, matrix + 48)));
  Scalar(g);
}

}  // namespace

u32 SphereQueryRadius(Guest& g, u32 sphere, u32 out) {
  // Moved as a word, so the radius keeps its exact bits; the result is 1 whatever the radius.
  g.Write<u32>(out, g.Read<u32>(sphere + kRadius));
  return 1;
}
GUEST_FUNCTION(0x820A8EC0, SphereQueryRadius);

float SphereBoundingRadius(Guest& g, u32 sphere) { return Radius(g, sphere); }
GUEST_FUNCTION(0x820A8ED0, SphereBoundingRadius);

void SphereComputeWorldBounds(Guest& g, u32 sphere, u32 out, u32 matrix) {
  const Vec128 centre = Load(g, matrix + 48);
  // Minima go to out + 0, 4 and 8 and maxima to out + 16, 20 and 24; the words at 12 and 28 are
  // left alone. A projection of 5 with radius 2 gives 3 and 7. The radius is not scaled by the
  // matrix.
  for (u32 k = 0; k < 3; ++k) {
    const float d = Dot3(g, centre, Load(g, title::kWorldAxes[k]));
    const float r = Radius(g, sphere);
    g.Write<float>(out + 4 * k, Single(SubtractSingle(d, r)));
    g.Write<float>(out + 16 + 4 * k, Single(AddSingle(d, r)));
  }
}
GUEST_FUNCTION(0x820A8ED8, SphereComputeWorldBounds);

// Each product is rounded to single: (r x r) x r, then the factor.
float SphereVolume(Guest& g, u32 sphere) {
  const float r = Radius(g, sphere);
  const float cube = Single(MultiplySingle(MultiplySingle(r, r), r));
  return Single(MultiplySingle(g.Read<float>(guest::objects::title::kSphereFactor), cube));
}
GUEST_FUNCTION(0x820A8F80, SphereVolume);

// The direction is used as passed, without normalising.
void SphereSupportPoint(Guest& g, u32 sphere, u32 direction, u32 matrix, u32 out) {
  // The length of the direction matters: one of length 2 puts the point two radii from the centre.
  PointAlong(g, matrix, Radius(g, sphere), direction, out);
}
GUEST_FUNCTION(0x820A8FA0, SphereSupportPoint);

// A single point, in the direction opposite the one given.
void SphereSupportFeature(Guest& g, u32 sphere, u32 direction, u32 matrix, u32 record) {
  // Negating the radius turns the direction round: centre at the origin, radius 2 and direction
  // (0, 0, 1) give (0, 0, -2). The point fills the first 16 bytes of the record; apart from the
  // four words below, the rest stays as it was.
  PointAlong(g, matrix, -Radius(g, sphere), direction, record);
  g.Write<u32>(record + 1352, 0);
  g.Write<u32>(record + 1356, 1);
  g.Write<u32>(record + 1024, 0);
  g.Write<u32>(record + 1360, 1);
}
GUEST_FUNCTION(0x820A8FC8, SphereSupportFeature);

void TriangleCopyFrom(Guest& g, u32 self, u32 source) {
  g.Call(guest::objects::routine::Class551CopyFrom, self, source);
  // The base copy does not cover the triangle's own data, so everything from the vertices up to
  // kEnd follows as one block.
  std::memmove(g.Host(self + TriangleShape::kVertices), g.Host(source + TriangleShape::kVertices),
               TriangleShape::kEnd - TriangleShape::kVertices);
}
GUEST_FUNCTION(0x820A90D8, TriangleCopyFrom);

// The matrix argument is ignored: the vertices are projected as stored, so the axis must be given
// in their space.
void TriangleProjectOntoAxis(Guest& g, u32 triangle, u32 axis, u32, u32 out_min, u32 out_max) {
  const Vec128 a = Load(g, axis);
  // Both ends start at vertex 0, so no sentinel values are needed. Projections 4, 1, 6 end as low
  // 1 and high 6. A NaN from vertex 1 or 2 fails both comparisons and is passed over; one from
  // vertex 0 stays in both outputs.
  float low = Dot3(g, a, Load(g, triangle + TriangleShape::kVertices));
  float high = low;
  for (u32 i = 1; i < 3; ++i) {
    const float d = Dot3(g, a, Load(g, triangle + TriangleShape::kVertices + 16 * i));
    if (d < low) low = d;
    if (d > high) high = d;
  }
  g.Write<float>(out_min, low);
  g.Write<float>(out_max, high);
}
GUEST_FUNCTION(0x820A9140, TriangleProjectOntoAxis);

}  // namespace corvale::guest::objects::physics
