// Where a moving sphere first touches an axis-aligned box or a triangle: the
// flat part first, then the edges as segments, then the corners by rays cast
// back from them at the sphere.
#include "guest/math/sweep.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math {
namespace {

// The motion of a sweep and the scratch records of its casts, in a guest frame.
class Sweep {
 public:
  Sweep(Guest& g, u32 sphere, u32 motion)
      : g_(g),
        frame_(g, kFrameSize),
        centre_(Load(g, sphere)),
        direction_(Load(g, motion + offsetof(SweepMotion, direction))) {
    Scalar(g);
    radius_ = FloatElement(centre_, 3);
    length_ = g.At<SweepMotion>(motion).length;
  }

  Vec128 centre() const { return centre_; }
  Vec128 direction() const { return direction_; }
  float radius() const { return radius_; }
  float length() const { return length_; }

  // Scratch records in the frame.
  u32 Ray() const { return frame_.Locals(); }
  u32 LocalRayHit() const { return frame_.Locals() + 48; }
  u32 LocalSweepHit() const { return frame_.Locals() + 96; }
  u32 Plane() const { return frame_.Locals() + 160; }
  u32 Point() const { return frame_.Locals() + 176; }
  u32 Byte() const { return frame_.Locals() + 192; }
  u32 Float() const { return frame_.Locals() + 196; }
  u32 Corners() const { return frame_.Locals() + 208; }

  // The ray {origin, direction, the motion's length}.
  void SetRay(Vec128 origin, Vec128 direction) {
    Store(g_, Ray() + offsetof(RayQuery, origin), origin);
    Store(g_, Ray() + offsetof(RayQuery, direction), direction);
    g_.At<RayQuery>(Ray()).length = length_;
  }

 private:
  static constexpr u32 kFrameSize = 208 + 128;
  Guest& g_;
  GuestFrame frame_;
  Vec128 centre_;
  Vec128 direction_;
  float radius_;
  float length_;
};

// An overlap contact with the sphere as it starts.
void OverlapContact(Guest& g, SweepHitWriter& h, u32 sphere, Vec128 contact) {
  h.Centre(Load(g, sphere));
  h.Contact(contact);
  h.Distance(Constant(g, guest::core::title::kFloatZero));
  h.Normal(Sub(g, Load(g, sphere), contact));
  h.NormalizeNormal();
}

// A contact on a flat part with normal n: the centre at the ray's hit moved
// back by the radius along n.
void FaceContact(Guest& g, SweepHitWriter& h, const Sweep& sweep, Vec128 centre, Vec128 n) {
  const Vec128 offset = Mul(g, Splat(sweep.radius()), n);
  h.Centre(centre);
  h.Contact(Sub(g, centre, offset));
  h.Normal(Sub(g, centre, h.Contact()));
  h.NormalizeNormal();
}

// u32 SweptSphereVsBox(const Vector4* sphere, const SweepMotion* motion,
// const AxisBox* box, SweepHit* hit).
u32 SweptSphereVsBox(Guest& g, u32 sphere, u32 motion, u32 box, u32 hit) {
  Sweep sweep(g, sphere, motion);
  SweepHitWriter h(g, hit);
  h.Overlapping(0);
  const Vec128 min = Load(g, box + offsetof(AxisBox, min));
  const Vec128 max = Load(g, box + offsetof(AxisBox, max));
  Scalar(g);
  const float zero = Constant(g, guest::core::title::kFloatZero);
  const float epsilon = Constant(g, guest::core::title::kFloatEpsilon);
  const float r = sweep.radius();

  // Faces -x, +x, -y, +y, -z, +z.
  for (unsigned k = 0; k < 3; ++k) {
    for (const bool positive : {false, true}) {
      float e[3] = {zero, zero, zero};
      e[k] = positive ? Constant(g, guest::core::title::kFloatOne) : Constant(g, guest::core::title::kFloatMinusOne);
      const Vec128 n = Floats(e[0], e[1], e[2], 0.0f);
      const float w = Dot3(g, n, positive ? max : min);
      Store(g, sweep.Plane(), n);
      StoreFloat(g, sweep.Plane() + 12, w);

      const float dist = Dot3(g, n, sweep.centre()) - w;
      if (dist < zero) continue;  // behind the face's plane
      if (dist - r > sweep.length()) continue;
      if (dist <= r + epsilon) {
        // Touching the face's plane: the nearest point of the box to the centre.
        const Vec128 projected = Sub(g, sweep.centre(), Mul(g, Splat(dist), n));
        const Vec128 q = Min(g, Max(g, projected, min), max);
        const Vec128 gap = Sub(g, sweep.centre(), q);
        if (std::sqrt(Dot3(g, gap, gap)) <= r + epsilon) {
          h.Overlapping(1);
          OverlapContact(g, h, sphere, q);
          return 1;
        }
      }
      if (Dot3(g, n, sweep.direction()) > Constant(g, guest::core::title::kMathConstTolerance)) continue;
      sweep.SetRay(Sub(g, sweep.centre(), Mul(g, Splat(r), n)), sweep.direction());
      if (Call(g, guest::math::routine::RayPlaneHit, sweep.Ray(), sweep.Plane(), sweep.LocalRayHit(), false, false) == 0) {
        continue;
      }
      const Vec128 p = Load(g, sweep.LocalRayHit() + offsetof(RayHit, point));
      Scalar(g);
      bool on_face = true;
      for (unsigned a = 0; a < 3; ++a) {
        const float v = FloatElement(p, a);
        on_face = on_face && FloatElement(min, a) - epsilon <= v && v <= FloatElement(max, a) + epsilon;
      }
      if (!on_face) continue;
      h.Distance(g.At<RayHit>(sweep.LocalRayHit()).distance);
      FaceContact(g, h, sweep, MulAdd(g, Splat(r), n, p), n);
      return 1;
    }
  }

  // Edges, as segments between the corners; the nearest wins.
  Call(g, guest::math::routine::BoxCorners, box, sweep.Corners());
  h.Distance(sweep.length());
  bool found = false;
  SweepHitWriter local(g, sweep.LocalSweepHit());
  for (u32 i = 0; i < kBoxEdgeCount; ++i) {
    const u32 a = static_cast<u32>(g.Read<s16>(guest::math::title::kBoxEdgeTable + 4 * i));
    const u32 b = static_cast<u32>(g.Read<s16>(guest::math::title::kBoxEdgeTable + 4 * i + 2));
    const u32 result = Call(g, guest::math::routine::SweptSphereVsSegment, sphere, motion, sweep.Corners() + 16 * a,
                                 sweep.Corners() + 16 * b, local.address());
    if (result != 0 && local.Distance() < h.Distance()) {
      h.CopyFrom(local);
      found = true;
    }
  }

  // Corners, by rays cast backwards from them at the sphere.
  const Vec128 backwards = Xor(sweep.direction(), Load(g, guest::math::title::kMathSignMask));
  for (u32 i = 0; i < 8; ++i) {
    const u32 corner = sweep.Corners() + 16 * i;
    sweep.SetRay(Load(g, corner), backwards);
    const u32 result = Call(g, guest::math::routine::RaySphereHit, sweep.Ray(), sphere, sweep.LocalRayHit(), sweep.Byte(), false);
    const float t = g.At<RayHit>(sweep.LocalRayHit()).distance;
    if (result != 0 && t < h.Distance()) {
      found = true;
      h.Distance(t);
      h.Contact(Load(g, corner));
      h.Centre(MulAdd(g, Splat(t), sweep.direction(), sweep.centre()));
      h.Normal(Sub(g, h.Centre(), Load(g, corner)));
    } else if (result == 0 && g.Read<u8>(sweep.Byte()) != 0) {
      OverlapContact(g, h, sphere, Load(g, corner));
      return 1;
    }
  }
  if (found) h.NormalizeNormal();
  return found ? 1 : 0;
}

// u32 SweptSphereVsTriangle(const Vector4* sphere, const SweepMotion* motion,
// const TriangleRecord* triangle, SweepHit* hit, u32* feature): the face, then
// the enabled edges, then the enabled vertices; the feature word names what
// was hit (and on some misses the nearest feature).
u32 SweptSphereVsTriangle(Guest& g, u32 sphere, u32 motion, u32 triangle, u32 hit, u32 feature) {
  Sweep sweep(g, sphere, motion);
  const u32 plane = triangle + offsetof(TriangleRecord, plane);
  const Vec128 n = Load(g, plane);
  const float zero = Constant(g, guest::core::title::kFloatZero);
  const float epsilon = Constant(g, guest::core::title::kFloatEpsilon);
  const float r = sweep.radius();
  if (!(Dot3(g, n, sweep.direction()) < Constant(g, guest::core::title::kMathConstApproachTriangle))) return 0;
  const float dist = Dot3(g, n, sweep.centre()) - FloatElement(n, 3);
  if (dist < zero) return 0;
  if (dist - r > sweep.length()) return 0;
  SweepHitWriter h(g, hit);
  h.Overlapping(0);
  const u32 flags = g.At<TriangleRecord>(triangle).flags;

  if (dist > r + epsilon) {
    // Clear of the plane: the sphere's leading point cast at the face.
    sweep.SetRay(Sub(g, sweep.centre(), Mul(g, Splat(r), n)), sweep.direction());
    if (Call(g, guest::math::routine::RayTriangleListHit, sweep.Ray(), triangle, 1, false, sweep.LocalRayHit()) != 0) {
      const float t = g.At<RayHit>(sweep.LocalRayHit()).distance;
      h.Distance(t);
      FaceContact(g, h, sweep, MulAdd(g, Splat(t), sweep.direction(), sweep.centre()), n);
      g.Write<u32>(feature, 1);
      return 1;
    }
  } else {
    // Touching the plane: the feature nearest to the projected centre.
    Store(g, sweep.Point(), Sub(g, sweep.centre(), Mul(g, Splat(dist), n)));
    const u32 closest = sweep.LocalSweepHit();
    const u32 code = Call(g, guest::math::routine::ClosestPointOnTriangle, triangle, motion + offsetof(SweepMotion, start),
                               sweep.Point(), closest, sweep.Byte());
    g.Write<u32>(feature, code);
    if (g.Read<u8>(sweep.Byte()) != 0) return 0;
    if (code == 0) return 0;
    if (((flags * 2 + 1) & code) == 0) return 0;
    const Vec128 gap = Sub(g, sweep.centre(), Load(g, closest));
    if (std::sqrt(Dot3(g, gap, gap)) <= r + epsilon) {
      h.Overlapping(1);
      OverlapContact(g, h, sphere, Load(g, closest));
      return 1;
    }
  }

  // Edges AB, BC, CA.
  bool found = false;
  if (flags & 7) {
    h.Distance(sweep.length());
    SweepHitWriter local(g, sweep.LocalSweepHit());
    for (u32 e = 0; e < 3; ++e) {
      if ((flags & (1u << e)) == 0) continue;
      const u32 s1 = triangle + 16 * e, s0 = triangle + 16 * ((e + 1) % 3);
      const u32 result = Call(g, guest::math::routine::SweptSphereVsSegment, sphere, motion, s1, s0, local.address());
      if (result != 0 && local.Distance() < h.Distance()) {
        h.CopyFrom(local);
        g.Write<u32>(feature, 2u << e);
        found = true;
      }
    }
    if (found) return 1;
  }

  // Vertices A, B, C.
  if ((flags & 0x38) == 0) return 0;
  h.Distance(sweep.length());
  const Vec128 backwards = Xor(sweep.direction(), Load(g, guest::math::title::kMathSignMask));
  for (u32 v = 0; v < 3; ++v) {
    if ((flags & (8u << v)) == 0) continue;
    const u32 vertex = triangle + 16 * v;
    sweep.SetRay(Load(g, vertex), backwards);
    StoreFloat(g, sweep.Float(), zero);
    const u32 result = Call(g, guest::math::routine::RaySphereDistance, sweep.Ray(), sphere, sweep.Byte(), sweep.Float());
    const float t = LoadFloat(g, sweep.Float());
    if (result != 0 && t < h.Distance()) {
      h.Distance(t);
      h.Centre(MulAdd(g, Splat(t), sweep.direction(), sweep.centre()));
      h.Contact(Load(g, vertex));
      h.Normal(Sub(g, h.Centre(), Load(g, vertex)));
      h.NormalizeNormal();
      g.Write<u32>(feature, 16u << v);
      found = true;
    } else if (result == 0 && g.Read<u8>(sweep.Byte()) != 0) {
      OverlapContact(g, h, sphere, Load(g, vertex));
      g.Write<u32>(feature, 16u << v);
      return 1;
    }
  }
  return found ? 1 : 0;
}

}  // namespace

GUEST_FUNCTION(0x82264358, SweptSphereVsBox);
GUEST_FUNCTION(0x82264800, SweptSphereVsTriangle);

}  // namespace corvale::guest::math
