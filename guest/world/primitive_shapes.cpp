// The cylinder, sphere and triangle shapes' own methods: the cylinder's
// interval on an axis, bounds, inertia, farthest point and contact feature;
// the sphere's inertia, the part of it below a plane and its two hit queries;
// the triangle's bounds, extreme vertex, contact feature and ray cast, and the
// empty box of a shape without extent. Also the contact feature of one mesh
// triangle and a hull's interval on an axis when placed with a matrix.
#include <algorithm>
#include <cmath>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/physics/physics.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {

namespace ct = guest::core::title;
namespace wt = guest::world::title;
using shape_record::kDiscKind;
using shape_record::kPointKind;
using shape_record::kSegmentKind;
using shape_record::kTriangleKind;

float C(Guest& g, u32 address) { return g.Read<float>(address); }
bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

// All four lanes of a vector.
struct V4 {
  float v[4];
};
V4 Read4(Guest& g, u32 at) { return {{C(g, at), C(g, at + 4), C(g, at + 8), C(g, at + 12)}}; }
void Write4(Guest& g, u32 at, const V4& a) {
  for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, a.v[i]);
}
// a + s b, lane-wise.
V4 AddScaled(const V4& a, float s, const V4& b) {
  V4 r;
  for (u32 i = 0; i < 4; ++i) r.v[i] = a.v[i] + s * b.v[i];
  return r;
}
float Dot3(const V4& a, const V4& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
void CopyVector(Guest& g, u32 to, u32 from) { Write4(g, to, Read4(g, from)); }

// A local point taken to a frame: x row0 + y row1 + z row2 + row3, lane-wise.
V4 ToFrame(Guest& g, u32 frame, const V4& p) {
  V4 w = Read4(g, frame + 48);
  for (u32 row = 0; row < 3; ++row) w = AddScaled(w, p.v[row], Read4(g, frame + 16 * row));
  return w;
}

struct Cylinder {
  float r, h;
};
Cylinder ReadCylinder(Guest& g, u32 shape) { return {C(g, shape + 208), C(g, shape + 212)}; }

// d = D . a, the side s of the cap D points to, and whether D runs along the
// axis.
struct AxisSide {
  float d, s;
  bool along;
};
AxisSide SideOf(Guest& g, const V4& direction, const V4& axis) {
  AxisSide side;
  side.d = Dot3(direction, axis);
  side.s = side.d >= C(g, ct::kFloatZero) ? C(g, ct::kFloatOne) : C(g, ct::kFloatMinusOne);
  side.along = std::fabs(std::fabs(side.d) - C(g, ct::kFloatOne)) <= C(g, wt::kFaceTolerance);
  return side;
}

// What both direction queries read: the sizes, D, the axis a, the centre p
// and D's side.
struct CylinderView {
  Cylinder c;
  V4 dir, a, p;
  AxisSide side;
};
CylinderView ViewCylinder(Guest& g, u32 shape, u32 direction, u32 matrix) {
  math::Scalar(g);
  CylinderView v{ReadCylinder(g, shape), Read4(g, direction), Read4(g, matrix + 32), Read4(g, matrix + 48), {}};
  v.side = SideOf(g, v.dir, v.a);
  return v;
}

// The unit part of D across the axis, normalised by the library routine in a
// guest local.
V4 AcrossAxis(Guest& g, const V4& direction, const V4& axis, float d) {
  GuestFrame frame(g, 16);
  const u32 u = frame.Locals();
  Write4(g, u, AddScaled(direction, -d, axis));
  g.Call(guest::math::routine::Vec3Normalize, u);
  return Read4(g, u);
}

}  // namespace

// ---- Cylinder -------------------------------------------------------------------

void CylinderProjectOnAxis(Guest& g, u32 shape, u32 axis, u32 matrix, u32 out_min, u32 out_max) {
  const Cylinder c = ReadCylinder(g, shape);
  const V4 a = Read4(g, axis), z = Read4(g, matrix + 32), p = Read4(g, matrix + 48);
  const float d_plus = Dot3(AddScaled(p, c.h, z), a), d_minus = Dot3(AddScaled(p, -c.h, z), a);
  const V4 across = AddScaled(a, -Dot3(a, z), z);
  const float e = c.r * std::sqrt(Dot3(across, across));
  g.Write<float>(out_min, std::min(d_plus, d_minus) - e);
  g.Write<float>(out_max, std::max(d_plus, d_minus) + e);
}
GUEST_FUNCTION(0x820C6138, CylinderProjectOnAxis);

void CylinderGetBounds(Guest& g, u32 shape, u32 box, u32 matrix) {
  for (u32 i = 0; i < 3; ++i) {
    g.Call(guest::world::routine::CylinderProjectOnAxis, shape, guest::objects::physics::title::kWorldAxes[i], matrix,
           box + 4 * i, box + 16 + 4 * i);
  }
}
GUEST_FUNCTION(0x820CADF8, CylinderGetBounds);

void CylinderComputeInertia(Guest& g, u32 shape, u32, u32 out, float mass) {
  math::Scalar(g);
  const Cylinder c = ReadCylinder(g, shape);
  const float length = C(g, ct::kFloatTwo) * c.h;
  const float across = C(g, wt::kCapsuleCrossMoment) * (mass * (length * length + C(g, ct::kSmoothStepC3) * (c.r * c.r)));
  g.Write<float>(out, across);
  g.Write<float>(out + 4, across);
  g.Write<float>(out + 8, C(g, ct::kFloatHalf) * (mass * (c.r * c.r)));
}
GUEST_FUNCTION(0x820CAE90, CylinderComputeInertia);

void CylinderFarthestPoint(Guest& g, u32 shape, u32 direction, u32 matrix, u32 out) {
  const auto [c, dir, a, p, side] = ViewCylinder(g, shape, direction, matrix);
  const V4 rim = side.along ? Read4(g, matrix) : AcrossAxis(g, dir, a, side.d);
  Write4(g, out, AddScaled(AddScaled(p, side.s * c.h, a), c.r, rim));
}
GUEST_FUNCTION(0x820CAEF8, CylinderFarthestPoint);

// The feature facing against D: the cap's disc along the axis, the side line
// across it, else one rim point. Fields not named keep the caller's values.
void CylinderGetContactFeature(Guest& g, u32 shape, u32 direction, u32 matrix, u32 feature) {
  const auto [c, dir, a, p, side] = ViewCylinder(g, shape, direction, matrix);
  ShapeRecord& record = g.At(Ptr<ShapeRecord>(feature));
  if (side.along) {
    record.kind = kDiscKind;
    CopyVector(g, feature + offsetof(ShapeRecord, disc_axis_a), matrix);
    CopyVector(g, feature + offsetof(ShapeRecord, disc_axis_b), matrix + 16);
    CopyVector(g, feature + offsetof(ShapeRecord, disc_axis), matrix + 32);
    Write4(g, feature + offsetof(ShapeRecord, disc_centre), AddScaled(p, -(side.s * c.h), a));
    record.disc_radius = c.r;
    record.feature_id = side.d >= C(g, ct::kFloatZero) ? 1 : 0;
    return;
  }
  if (std::fabs(side.d) <= C(g, ct::kCubeNear)) {
    record.kind = kSegmentKind;
    Write4(g, feature, AddScaled(AddScaled(p, c.h, a), -c.r, dir));
    Write4(g, feature + 16, AddScaled(AddScaled(p, -c.h, a), -c.r, dir));
    record.outline[0] = 0;
    record.outline[1] = 1;
    record.count = 2;
    record.vertex_count = 2;
    record.edge_mask = 0xFF;
    return;
  }
  const V4 u = AcrossAxis(g, dir, a, side.d);
  record.kind = kPointKind;
  Write4(g, feature, AddScaled(AddScaled(p, -(side.s * c.h), a), -c.r, u));
  record.outline[0] = 0;
  record.count = 1;
  record.vertex_count = 1;
}
GUEST_FUNCTION(0x820CB048, CylinderGetContactFeature);

// ---- Sphere ---------------------------------------------------------------------

namespace {
float SphereRadius(Guest& g, u32 shape) { return C(g, shape + offsetof(CollisionShape, radius)); }
}  // namespace

void SphereComputeInertia(Guest& g, u32 shape, float mass, u32 out) {
  math::Scalar(g);
  const float r = SphereRadius(g, shape);
  const float moment = ((r * r) * mass) * C(g, ct::kFloat2944);
  for (u32 i = 0; i < 3; ++i) g.Write<float>(out + 4 * i, moment);
}
GUEST_FUNCTION(0x820CF510, SphereComputeInertia);

// The plane's lane 3 is the level: points with n . p below it are below.
// `list` is the triangle list whose base value (+64) gathers the cut's
// cross-section.
void SphereVolumeBelowPlane(Guest& g, u32 shape, u32 list, u32 plane, u32 frame, u32 volume_out, u32 point_out) {
  math::Scalar(g);
  const float r = SphereRadius(g, shape);
  const V4 n = Read4(g, plane), centre = Read4(g, frame + 48);
  const float level = n.v[3], dist = Dot3(centre, n);
  const u32 area = list + 64;
  Write4(g, point_out, centre);
  if (level <= dist - r) {
    g.Write<float>(volume_out, C(g, ct::kFloatZero));
    return;
  }
  if (dist + r <= level) {
    const float volume = g.CallVirtual<float>(shape, 34);
    math::Scalar(g);
    g.Write<float>(volume_out, volume);
    g.Write<float>(area, math::Fma(r * r, C(g, ct::kWrapHigh), C(g, area)));
    return;
  }
  const float k2 = C(g, ct::kFloatTwo), k3 = C(g, ct::kSmoothStepC3);
  const float h = level - (dist - r), h2 = h * h;
  const float u = math::Fma(r * h, k3, -h2);
  g.Write<float>(volume_out, C(g, wt::kSphereCapVolume) * (u * h));
  const float two_r = math::Fma(k2, r, -h), three_r = math::Fma(k3, r, -h);
  g.Write<float>(point_out + 8, centre.v[2] + (r - (k3 * (two_r * two_r)) / (three_r * C(g, ct::kFloatFour))));
  const float theta = g.Call(guest::math::routine::ClampedArcCosine, (r - h) / r);
  math::Scalar(g);
  const float half_chord = std::sqrt(math::Fma(r * h, k2, -h2));
  const float segment = math::Fma((C(g, guest::math::title::kMathConstAngleFactor) * theta) * r, r, -(half_chord * (r - h)));
  g.Write<float>(area, segment + C(g, area));
}
GUEST_FUNCTION(0x820CF380, SphereVolumeBelowPlane);

// The sphere (centred on the frame's origin) as a record for the library's
// kernels: zero centre, the radius in lane 3.
namespace {
void StoreSphereRecord(Guest& g, u32 shape, u32 record) {
  const float zero = C(g, ct::kFloatZero);
  Write4(g, record, {{zero, zero, zero, SphereRadius(g, shape)}});
}
}  // namespace

u32 SphereRayCast(Guest& g, u32 shape, u32 ray, u32 query, u32 out_point, u32 out_normal, u32 out_parameter) {
  GuestFrame frame(g, 16 + 48 + 16);
  const u32 sphere = frame.Locals(), hit = sphere + 16, inside = hit + 48;
  StoreSphereRecord(g, shape, sphere);
  g.Write<u8>(inside, 0);
  if (!IsSet(g.Call(guest::math::routine::RaySphereHit, ray, sphere, hit, inside, g.Read<u8>(query + 16) != 0))) return 0;
  g.Write<float>(out_parameter, g.Read<float>(hit + 32));
  CopyVector(g, out_point, hit);
  CopyVector(g, out_normal, hit + 16);
  return 1;
}
GUEST_FUNCTION(0x820CF548, SphereRayCast);

// The point is the kernel's record +0 (the moving sphere's centre at the hit)
// and the normal its +32, as for every other shape's sweep: the same outputs
// in the same slot.
u32 SphereSweepSphere(Guest& g, u32 shape, u32 moving, u32 motion, u32, u32 out_point, u32 out_normal,
                      u32 out_parameter) {
  GuestFrame frame(g, 16 + 64);
  const u32 sphere = frame.Locals(), hit = sphere + 16;
  StoreSphereRecord(g, shape, sphere);
  if (!IsSet(g.Call(guest::math::routine::SweptSphereVsSphere, moving, motion, sphere, hit))) return 0;
  g.Write<float>(out_parameter, g.Read<float>(hit + 48));
  CopyVector(g, out_point, hit);
  CopyVector(g, out_normal, hit + 32);
  return 1;
}
GUEST_FUNCTION(0x820CF5D8, SphereSweepSphere);

// ---- Triangle -------------------------------------------------------------------

namespace {
constexpr u32 kTriangleVertices = 208, kTriangleEdgeMask = 256;

void StoreEmptyBox(Guest& g, u32 box) {
  const float low = C(g, ct::kBoxEmptyMin), high = C(g, ct::kBoxHigh);
  for (u32 i = 0; i < 3; ++i) {
    g.Write<float>(box + 4 * i, low);
    g.Write<float>(box + 16 + 4 * i, high);
  }
}
}  // namespace

void TriangleGetBounds(Guest& g, u32 shape, u32 box, u32 frame) {
  math::Scalar(g);
  StoreEmptyBox(g, box);
  for (u32 k = 0; k < 3; ++k) {
    const V4 w = ToFrame(g, frame, Read4(g, shape + kTriangleVertices + 16 * k));
    for (u32 i = 0; i < 3; ++i) {
      g.Write<float>(box + 4 * i, std::min(C(g, box + 4 * i), w.v[i]));
      g.Write<float>(box + 16 + 4 * i, std::max(C(g, box + 16 + 4 * i), w.v[i]));
    }
  }
}
GUEST_FUNCTION(0x820CFAB8, TriangleGetBounds);

// In the shape's own frame; the first of equal maxima wins.
void TriangleGetExtremePoint(Guest& g, u32 shape, u32 direction, u32, u32 out) {
  math::Scalar(g);
  const V4 d = Read4(g, direction);
  u32 best = 0;
  float best_dot = Dot3(Read4(g, shape + kTriangleVertices), d);
  for (u32 k = 1; k < 3; ++k) {
    const float dot = Dot3(Read4(g, shape + kTriangleVertices + 16 * k), d);
    if (dot > best_dot) best_dot = dot, best = k;
  }
  CopyVector(g, out, shape + kTriangleVertices + 16 * best);
}
GUEST_FUNCTION(0x820CFB88, TriangleGetExtremePoint);

void TriangleGetContactFeature(Guest& g, u32 shape, u32 direction, u32, u32 feature) {
  GuestFrame frame(g, 16 + 48);
  const u32 normal = frame.Locals(), edges = normal + 16;
  const u32 v = shape + kTriangleVertices;
  g.Call(guest::math::routine::TriangleNormal, normal, v, v + 16, v + 32);
  math::Scalar(g);
  for (u32 k = 0; k < 3; ++k) {
    const V4 from = Read4(g, v + 16 * k), to = Read4(g, v + 16 * ((k + 1) % 3));
    Write4(g, edges + 16 * k, AddScaled(to, -1.0f, from));
    g.Call(guest::math::routine::Vec3Normalize, edges + 16 * k);
  }
  g.Call(guest::world::routine::BuildTriangleContactFeature, v, edges, normal, g.Read<u32>(shape + kTriangleEdgeMask),
         direction, feature);
}
GUEST_FUNCTION(0x820CFC00, TriangleGetContactFeature);

u32 TriangleRayCast(Guest& g, u32 shape, u32 ray, u32 query, u32 out_point, u32 out_normal, u32 out_parameter) {
  GuestFrame frame(g, 48 + 48);
  const u32 triangle = frame.Locals(), hit = triangle + 48;
  g.Write<float>(out_parameter, C(g, ct::kBoxEmptyMin));
  for (u32 k = 0; k < 3; ++k) CopyVector(g, triangle + 16 * k, shape + kTriangleVertices + 16 * k);
  if (!IsSet(g.Call(guest::math::routine::RayTriangleListHit, ray, triangle, 1, g.Read<u8>(query + 16) != 0, hit))) {
    return 0;
  }
  CopyVector(g, out_point, hit);
  CopyVector(g, out_normal, hit + 16);
  g.Write<float>(out_parameter, g.Read<float>(hit + 32));
  return 1;
}
GUEST_FUNCTION(0x820CFCA8, TriangleRayCast);

void NullExtentBounds(Guest& g, u32, u32 box, u32) {
  math::Scalar(g);
  StoreEmptyBox(g, box);
}
GUEST_FUNCTION(0x820CFD58, NullExtentBounds);

// ---- A mesh triangle's feature, a hull's interval in a frame ----------------------

// The whole triangle when D runs along its normal, else the first edge across
// D (an unflagged edge gives a segment whose mask yields no contacts), else
// the vertex lowest along D (a later one only when strictly lower).
void BuildTriangleContactFeature(Guest& g, u32 vertices, u32 edges, u32 normal, u32 edge_mask, u32 direction,
                                 u32 feature) {
  math::Scalar(g);
  ShapeRecord& record = g.At(Ptr<ShapeRecord>(feature));
  for (u32 k = 0; k < 3; ++k) CopyVector(g, feature + 16 * k, vertices + 16 * k);
  record.vertex_count = 3;
  const V4 d = Read4(g, direction);
  if (std::fabs(std::fabs(Dot3(Read4(g, normal), d)) - C(g, ct::kFloatOne)) <= C(g, wt::kFaceTolerance)) {
    record.kind = kTriangleKind;
    for (u32 k = 0; k < 3; ++k) record.outline[k] = k;
    record.count = 3;
    record.edge_mask = edge_mask & 7;
    record.feature_id = 0;
    return;
  }
  for (u32 i = 0; i < 3; ++i) {
    if (std::fabs(Dot3(Read4(g, edges + 16 * i), d)) > C(g, ct::kCubeNear)) continue;
    record.kind = kSegmentKind;
    record.outline[0] = (i + 1) % 3;
    record.outline[1] = i;
    record.count = 2;
    record.edge_mask = edge_mask & (1u << i);
    return;
  }
  u32 lowest = 0;
  float lowest_dot = Dot3(Read4(g, vertices), d);
  for (u32 k = 1; k < 3; ++k) {
    const float dot = Dot3(Read4(g, vertices + 16 * k), d);
    if (dot < lowest_dot) lowest_dot = dot, lowest = k;
  }
  record.kind = kPointKind;
  record.outline[0] = lowest;
  record.count = 1;
}
GUEST_FUNCTION(0x820CB880, BuildTriangleContactFeature);

// A hull without a vertex array (or with no vertices) writes nothing.
void HullProjectOnAxisInFrame(Guest& g, u32 hull, u32 axis, u32 matrix, u32 out_min, u32 out_max) {
  math::Scalar(g);
  const u32 vertices = g.Read<u32>(hull + offsetof(ConvexHullShape, vertices));
  const u32 count = vertices != 0 ? core::CountedArrayCount(g, vertices) : 0;
  const V4 a = Read4(g, axis);
  for (u32 k = 0; k < count; ++k) {
    const float d = Dot3(ToFrame(g, matrix, Read4(g, vertices + 16 * k)), a);
    if (k == 0 || d < C(g, out_min)) g.Write<float>(out_min, d);
    if (k == 0 || d > C(g, out_max)) g.Write<float>(out_max, d);
  }
}
GUEST_FUNCTION(0x820CB750, HullProjectOnAxisInFrame);

}  // namespace corvale::guest::world::collision
