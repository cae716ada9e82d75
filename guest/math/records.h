#pragma once

#include <cstddef>

#include "guest/kit/types.h"

// The math library's records as they lie in guest memory. Every vector is
// four big-endian single-precision floats on a 16-byte boundary; a matrix is
// four such rows with the translation in row 3, and points are row vectors
// multiplied on the left (p' = p.x * row0 + p.y * row1 + p.z * row2 + p.w * row3).
namespace corvale::guest::math {

// A point, direction, plane (normal and distance in w), sphere (centre and
// radius in w) or quaternion (vector part in x, y, z, scalar part in w).
struct alignas(16) Vector4 {
  be<float> x;
  be<float> y;
  be<float> z;
  be<float> w;
};
GUEST_SIZE(Vector4, 16);
GUEST_OFFSET(Vector4, x, 0);
GUEST_OFFSET(Vector4, y, 4);
GUEST_OFFSET(Vector4, z, 8);
GUEST_OFFSET(Vector4, w, 12);

// Rows 0-2 are the images of the x, y and z axes, row 3 the translation. A
// 3x3 matrix is the first three rows.
struct Matrix44 {
  Vector4 row[4];
};
GUEST_SIZE(Matrix44, 64);
GUEST_OFFSET(Matrix44, row, 0);

// An axis-aligned box; only x, y and z of the corners are used.
struct AxisBox {
  Vector4 min;
  Vector4 max;
};
GUEST_SIZE(AxisBox, 32);
GUEST_OFFSET(AxisBox, min, 0);
GUEST_OFFSET(AxisBox, max, 16);

// Six planes whose normals point into the volume: 0 near, 1 far (along y),
// 2 and 3 bounding x, 4 (upper) and 5 (lower) bounding z.
struct FrustumPlanes {
  Vector4 plane[6];
};
GUEST_SIZE(FrustumPlanes, 96);

// A ray: distances are measured in units of the direction's length; a
// negative length means an unbounded ray.
struct RayQuery {
  Vector4 origin;
  Vector4 direction;
  be<float> length;
  u8 reserved[12];
};
GUEST_SIZE(RayQuery, 48);
GUEST_OFFSET(RayQuery, origin, 0);
GUEST_OFFSET(RayQuery, direction, 16);
GUEST_OFFSET(RayQuery, length, 32);

// What a ray query found. The triangle queries also fill the barycentric
// weights u (of vertex 1) and v (of vertex 2) and the triangle word.
struct RayHit {
  Vector4 point;
  Vector4 normal;
  be<float> distance;
  be<float> u;
  be<float> v;
  be<u32> triangle;
};
GUEST_SIZE(RayHit, 48);
GUEST_OFFSET(RayHit, point, 0);
GUEST_OFFSET(RayHit, normal, 16);
GUEST_OFFSET(RayHit, distance, 32);
GUEST_OFFSET(RayHit, u, 36);
GUEST_OFFSET(RayHit, v, 40);
GUEST_OFFSET(RayHit, triangle, 44);

// A collision triangle, kept in arrays with an 80-byte stride. Flags bits
// 0-2 enable edges AB, BC, CA, bits 3-5 vertices A, B, C; the face is always
// enabled.
struct TriangleRecord {
  Vector4 vertex[3];
  Vector4 plane;
  be<u32> flags;
  u8 reserved[12];
};
GUEST_SIZE(TriangleRecord, 80);
GUEST_OFFSET(TriangleRecord, vertex, 0);
GUEST_OFFSET(TriangleRecord, plane, 48);
GUEST_OFFSET(TriangleRecord, flags, 64);

// The straight path of a moving sphere's centre.
struct SweepMotion {
  Vector4 start;
  Vector4 end;
  Vector4 direction;
  be<float> length;
  u8 reserved[12];
};
GUEST_SIZE(SweepMotion, 64);
GUEST_OFFSET(SweepMotion, start, 0);
GUEST_OFFSET(SweepMotion, end, 16);
GUEST_OFFSET(SweepMotion, direction, 32);
GUEST_OFFSET(SweepMotion, length, 48);

// The first contact of a moving sphere with a shape.
struct SweepHit {
  Vector4 centre;
  Vector4 contact;
  Vector4 normal;
  be<float> distance;
  u8 overlapping;
  u8 reserved[11];
};
GUEST_SIZE(SweepHit, 64);
GUEST_OFFSET(SweepHit, centre, 0);
GUEST_OFFSET(SweepHit, contact, 16);
GUEST_OFFSET(SweepHit, normal, 32);
GUEST_OFFSET(SweepHit, distance, 48);
GUEST_OFFSET(SweepHit, overlapping, 52);

// A cylinder of the given radius around the segment from start to end.
struct CollisionCylinder {
  Vector4 start;
  Vector4 end;
  be<float> radius;
  u8 reserved[12];
};
GUEST_SIZE(CollisionCylinder, 48);
GUEST_OFFSET(CollisionCylinder, start, 0);
GUEST_OFFSET(CollisionCylinder, end, 16);
GUEST_OFFSET(CollisionCylinder, radius, 32);

}  // namespace corvale::guest::math
