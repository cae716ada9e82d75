// The capsule shape's own methods: its radius, bounds in a frame, inertia for
// a mass, the feature it turns towards a direction and the pair collision
// through the other shape.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

#include <cmath>
#include <cstring>

namespace corvale::guest::world::collision {

namespace {

namespace ct = guest::core::title;

constexpr u32 kOtherCollideSlot = 28, kVolumeSlot = 34;
using shape_record::kPointKind;
using shape_record::kSegmentKind;

float Radius(Guest& g, u32 capsule) { return g.At(Ptr<CapsuleShape>(capsule)).radius; }
float HalfLength(Guest& g, u32 capsule) { return g.At(Ptr<CapsuleShape>(capsule)).half_height; }

}  // namespace

GUEST_FUNCTION(0x820C09C0, Class554Construct);

u32 CapsuleGetRadius(Guest& g, u32 capsule, u32 out) {
  g.Write<float>(out, Radius(g, capsule));
  return 1;
}
GUEST_FUNCTION(0x820C0A08, CapsuleGetRadius);

void CapsuleGetBounds(Guest& g, u32 capsule, u32 box, u32 matrix) {
  for (u32 i = 0; i < 3; ++i) {
    g.Call(guest::render::routine::SegmentProjectInterval, capsule, guest::objects::physics::title::kWorldAxes[i], matrix,
           box + 4 * i, box + 16 + 4 * i);
  }
}
GUEST_FUNCTION(0x820C0A18, CapsuleGetBounds);

// The moments of a sphere split in two around a cylinder, each part taking
// its share of the mass by volume.
void CapsuleComputeInertia(Guest& g, u32 capsule, u32, u32 out, float mass) {
  const auto c = [&](u32 address) { return g.Read<float>(address); };
  const float r = Radius(g, capsule), h = HalfLength(g, capsule);
  const float length = c(ct::kFloatTwo) * h, r2 = r * r, r3 = r2 * r;
  const float sphere = c(guest::objects::title::kSphereFactor) * r3;
  const float cylinder = c(ct::kWrapHigh) * (length * r2);
  const float volume = sphere + cylinder;
  const float q = math::Fma(c(ct::kSmoothStepC3), r2, length * length);
  const float inverse = c(ct::kFloatOne) / volume;
  const float sphere_mass = (sphere * inverse) * mass, cylinder_mass = (cylinder * inverse) * mass;
  const float sphere_moment = (sphere_mass * r2) * c(ct::kFloat2944);
  // Only the axial moment is one fused step; the cross moment rounds its
  // product before the sum.
  const float across = c(guest::world::title::kCapsuleCrossMoment) * (cylinder_mass * q) + sphere_moment;
  const float axial = math::Fma(cylinder_mass * r2, c(ct::kFloatHalf), sphere_moment);
  g.Write<float>(out, across);
  g.Write<float>(out + 4, across);
  g.Write<float>(out + 8, axial);
}
GUEST_FUNCTION(0x820C0AB0, CapsuleComputeInertia);

void CapsuleGetContactFeature(Guest& g, u32 capsule, u32 direction, u32 matrix, u32 feature) {
  const Vec128 d = math::Load(g, direction), z = math::Load(g, matrix + 32), p = math::Load(g, matrix + 48);
  const float r = Radius(g, capsule), h = HalfLength(g, capsule);
  const float t = math::Dot3(g, d, z);
  const Vec128 inward = math::Mul(g, math::Splat(r), d);
  ShapeRecord& record = g.At(Ptr<ShapeRecord>(feature));
  if (std::fabs(t) > g.Read<float>(ct::kCubeNear)) {
    // The end that lies farther against the direction.
    const float s = t > g.Read<float>(ct::kFloatZero) ? -1.0f : 1.0f;
    math::Store(g, feature, math::Sub(g, math::MulAdd(g, math::Splat(s * h), z, p), inward));
    record.outline[0] = 0;
    record.kind = kPointKind;
    record.count = 1;
    g.Write<u32>(feature + offsetof(ShapeRecord, vertex_count), 1);
  } else {
    math::Store(g, feature, math::Sub(g, math::MulAdd(g, math::Splat(h), z, p), inward));
    math::Store(g, feature + 16, math::Sub(g, math::MulAdd(g, math::Splat(-h), z, p), inward));
    record.outline[0] = 0;
    record.outline[1] = 1;
    record.kind = kSegmentKind;
    record.count = 2;
    g.Write<u32>(feature + offsetof(ShapeRecord, vertex_count), 2);
    record.edge_mask = 0xFFFFFFFF;
  }
  math::Scalar(g);
}
GUEST_FUNCTION(0x820C0B68, CapsuleGetContactFeature);

namespace {

// The capsule's core segment in its own frame, (0, 0, -h) to (0, 0, h), with
// its radius: the segment record the ray and sweep kernels take.
void StoreLocalSegment(Guest& g, u32 capsule, u32 segment) {
  const float zero = g.Read<float>(ct::kFloatZero), h = HalfLength(g, capsule);
  math::StoreXyz(g, segment, zero, zero, -h);
  math::StoreXyz(g, segment + 16, zero, zero, h);
  g.Write<float>(segment + 32, Radius(g, capsule));
}

}  // namespace

// (capsule, ray, query, &point, &normal, &parameter), all in the capsule's frame.
u32 CapsuleRayCast(Guest& g, u32 capsule, u32 ray, u32 query, u32 out_point, u32 out_normal, u32 out_parameter) {
  GuestFrame frame(g, 48 + 48 + 16 + 16);
  const u32 segment = frame.Locals(), hit = segment + 48, end = hit + 48, inside = end + 16;
  StoreLocalSegment(g, capsule, segment);
  g.Write<u8>(inside, 0);
  std::memmove(g.Host(end), g.Host(segment + 16), 16);
  const bool option = g.Read<u8>(query + 16) != 0;
  if ((g.Call(guest::math::routine::RayCylinderIntersect, ray, segment, hit, inside, end, false, option) & 0xFF) == 0) {
    return 0;
  }
  g.Write<float>(out_parameter, g.Read<float>(hit + 32));
  math::Store(g, out_point, math::Load(g, hit));
  math::Store(g, out_normal, math::Load(g, hit + 16));
  return 1;
}
GUEST_FUNCTION(0x820C0CE8, CapsuleRayCast);

// (capsule, sphere, motion, query not read, &point, &normal, &parameter).
// The sweep kernel reads the segment record whole, so the address of its
// second point that the call also hands over is not passed on.
u32 CapsuleSweepSphere(Guest& g, u32 capsule, u32 sphere, u32 motion, u32, u32 out_point, u32 out_normal,
                       u32 out_parameter) {
  GuestFrame frame(g, 48 + 64);
  const u32 segment = frame.Locals(), hit = segment + 48;
  StoreLocalSegment(g, capsule, segment);
  if ((g.Call(guest::math::routine::SweptSphereVsCylinder, sphere, motion, segment, hit) & 0xFF) == 0) return 0;
  g.Write<float>(out_parameter, g.Read<float>(hit + 48));
  math::Store(g, out_point, math::Load(g, hit));
  math::Store(g, out_normal, math::Load(g, hit + 32));
  return 1;
}
GUEST_FUNCTION(0x820C0DC0, CapsuleSweepSphere);

// The other shape collides with the capsule; the normals of the list (those
// held before too, at most its 32) are turned round to point from the
// capsule.
u32 CollideThroughOther(Guest& g, u32 self, u32 other, u32 a, u32 b, u32 matrix_a, u32 matrix_b, u32 list, u32 slot) {
  const u32 found = g.CallVirtual<u32>(other, slot, self, b, a, matrix_b, matrix_a, list);
  if ((found & 0xFF) == 0) return 0;
  NegateContactNormals(g, list);
  return 1;
}

u32 CapsuleCollideSwapped(Guest& g, u32 capsule, u32 other, u32 a, u32 b, u32 matrix_a, u32 matrix_b, u32 list) {
  return CollideThroughOther(g, capsule, other, a, b, matrix_a, matrix_b, list, kOtherCollideSlot);
}
GUEST_FUNCTION(0x820C0E80, CapsuleCollideSwapped);

// The part of the capsule below a plane (normal n, offset in lane 3; below
// means n . x < offset), measured on the box that encloses it: the box's cut
// share of its own volume, times the capsule's volume. Wholly below, the box's
// six faces go to the triangle list; the centre is the cut part's centroid
// taken back to the capsule's parent frame.
void CapsuleVolumeBelowPlane(Guest& g, u32 capsule, u32 list, u32 plane, u32 matrix, u32 volume_out, u32 centre_out) {
  constexpr u32 kLow = 0, kHigh = 4, kBox = 16, kCorners = 48, kLocalPlane = 176, kRecord = 192, kLocals = kRecord + 80;
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals();
  g.Call(guest::render::routine::SegmentProjectInterval, capsule, plane, matrix, at + kLow, at + kHigh);
  const float r = Radius(g, capsule), h = HalfLength(g, capsule);
  const Vec128 half = math::Floats(r, r, h + r, g.Read<float>(ct::kFloatZero));
  math::Store(g, at + kBox, math::Xor(half, math::Load(g, ct::kSignMask)));
  math::Store(g, at + kBox + 16, half);
  g.Call(guest::math::routine::BoxCorners, at + kBox, at + kCorners);
  math::Scalar(g);
  const float low = g.Read<float>(at + kLow), high = g.Read<float>(at + kHigh), offset = g.Read<float>(plane + 12);
  const auto copy_centre = [&] { math::Store(g, centre_out, math::Load(g, matrix + 48)); };
  if (offset <= low) {
    g.Write<float>(volume_out, g.Read<float>(ct::kFloatZero));
    copy_centre();
    return;
  }
  if (high <= offset) {
    const float volume = g.CallVirtual<float>(capsule, kVolumeSlot);
    g.Write<float>(volume_out, volume);
    g.Call(guest::objects::routine::AppendStripTriangles, list, at + kCorners, 8u, guest::world::title::kCapsuleBoxFaceCorners,
           guest::world::title::kCapsuleBoxFaceSizes, 6u);
    copy_centre();
    return;
  }
  g.Call(guest::render::routine::Mat44TransformVec3, at + kLocalPlane, plane, matrix);
  math::Scalar(g);
  for (u32 i = 0; i < 17; ++i) g.Write<float>(at + kRecord + 4 * i, g.Read<float>(ct::kFloatZero));
  g.Call(guest::world::routine::MassPropertiesBelowPlane, at + kLocalPlane, at + kCorners, 8u,
         guest::world::title::kCapsuleBoxFaceCorners, guest::world::title::kCapsuleBoxFaceSizes, 6u, at + kRecord, list);
  math::Scalar(g);
  const float two = g.Read<float>(ct::kFloatTwo);
  const float full_x = r * two, full_y = r * two, full_z = (h + r) * two;
  const float volume = g.CallVirtual<float>(capsule, kVolumeSlot);
  math::Scalar(g);
  g.Write<float>(volume_out, (g.Read<float>(at + kRecord) / (full_x * (full_z * full_y))) * volume);
  const Vec128 c = math::Load(g, at + kRecord + 32);
  Vec128 centre = math::Load(g, matrix + 48);
  for (u32 row = 0; row < 3; ++row) {
    centre = math::MulAdd(g, math::Load(g, matrix + 16 * row), math::Splat(FloatElement(c, row)), centre);
  }
  math::Store(g, centre_out, centre);
  math::Scalar(g);
}
GUEST_FUNCTION(0x820CBF58, CapsuleVolumeBelowPlane);

}  // namespace corvale::guest::world::collision
