// The convex hull shape's own methods: its bounding radius, the vertex
// farthest along a direction, the face, edge or vertex it turns against a
// direction, and the pair collision through the other shape.
#include <cmath>
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {

namespace ct = guest::core::title;

constexpr u32 kOtherCollideSlot = 26;
using shape_record::kPointKind;
using shape_record::kSegmentKind;
constexpr u32 kFaceRecordSize = 4, kEdgeRecordSize = 3;

struct Hull {
  u32 vertices, count;
  Vec128 Vertex(Guest& g, u32 i) const { return math::Load(g, vertices + 16 * i); }
};
Hull ViewHull(Guest& g, u32 hull) {
  const u32 vertices = g.At(Ptr<ConvexHullShape>(hull)).vertices;
  return {vertices, core::CountedArrayCount(g, vertices)};
}

// (dot3(d, X), dot3(d, Y), dot3(d, Z)): a direction in the matrix's local frame.
// The three dot products are one run of vector work: reading a lane does not
// depend on the float mode.
Vec128 LocalDirection(Guest& g, u32 direction, u32 matrix) {
  const Vec128 d = math::Load(g, direction);
  const Vec128 x = VectorDotProduct3(g.ctx, d, math::Load(g, matrix)), y = VectorDotProduct3(g.ctx, d, math::Load(g, matrix + 16)),
               z = VectorDotProduct3(g.ctx, d, math::Load(g, matrix + 32));
  return math::Floats(FloatElement(x, 0), FloatElement(y, 0), FloatElement(z, 0), 0);
}

// The hull's feature farthest against d, written to the record; `world`
// chooses edges by their nearer end (the frame-taking query) rather than by
// vertex b. False when the record was left as it was.
bool HullFeature(Guest& g, u32 hull, Vec128 d, u32 feature, bool world) {
  const ConvexHullShape& shape = g.At(Ptr<ConvexHullShape>(hull));
  const Hull h = ViewHull(g, hull);
  // The record holds 64 vertices, and every feature copies all of them.
  if (h.count > shape_record::kMaxEntries) {
    GUEST_LOG_ONCE(kWarning, "corvale: a hull of {} vertices has no contact feature (64 fit)", h.count);
    return false;
  }
  // A face counts when its outward normal lies against d within the tolerance.
  const float face_target = g.Read<float>(ct::kFloatMinusOne);
  const float face_tolerance = g.Read<float>(guest::world::title::kFaceTolerance);
  const float edge_limit = g.Read<float>(ct::kCubeNear);
  const Vec128 sign = math::Load(g, ct::kSignMask);

  const u32 face_indices = shape.face_indices, faces = shape.faces;
  for (s32 f = 0; f < shape.face_count; ++f) {
    const u32 record = faces + kFaceRecordSize * u32(f);
    const u32 first = g.Read<u8>(record), entries = g.Read<u8>(record + 1);
    Vec128 n = math::Load(g, shape.normals + 16 * g.Read<u8>(record + 2));
    if (g.Read<u8>(record + 3) != 0) n = math::Xor(n, sign);
    if (!(std::fabs(math::Dot3(g, n, d) - face_target) <= face_tolerance)) continue;
    bool named = entries <= shape_record::kMaxEntries;
    for (u32 k = 0; k < entries && named; ++k) named = g.Read<u8>(face_indices + first + k) < h.count;
    if (!named) continue;  // a face naming vertices the hull does not hold
    g.Call(guest::objects::routine::SupportRecordSetPolygon, feature, h.count, h.vertices, entries, face_indices + first,
           u32(f));
    math::Scalar(g);
    return true;
  }

  bool edge_taken = false;
  u32 edge_a = 0, edge_b = 0;
  float best = 0;
  for (s32 e = 0; e < shape.edge_count; ++e) {
    const u32 record = shape.edges + kEdgeRecordSize * u32(e);
    const u32 a = g.Read<u8>(record), b = g.Read<u8>(record + 1);
    if (a >= h.count || b >= h.count) continue;
    if (!(std::fabs(math::Dot3(g, math::Load(g, shape.directions + 16 * g.Read<u8>(record + 2)), d)) <= edge_limit)) {
      continue;
    }
    float s = math::Dot3(g, h.Vertex(g, b), d);
    if (world) s = std::fmin(math::Dot3(g, h.Vertex(g, a), d), s);
    if (!edge_taken || s < best) {
      edge_taken = true, edge_a = a, edge_b = b, best = s;
    }
  }
  bool vertex_taken = false;
  u32 vertex = 0;
  for (u32 i = 0; i < h.count; ++i) {
    const float s = math::Dot3(g, h.Vertex(g, i), d);
    if ((!edge_taken && i == 0) || s < best) {
      vertex_taken = true, vertex = i, best = s;
    }
  }
  math::Scalar(g);
  if (!edge_taken && !vertex_taken) return false;

  ShapeRecord& out = g.At(Ptr<ShapeRecord>(feature));
  std::memmove(g.Host(feature), g.Host(h.vertices), 16 * h.count);
  out.vertex_count = h.count;
  if (vertex_taken) {
    out.outline[0] = vertex;
    out.count = 1;
    out.kind = kPointKind;
  } else {
    out.outline[0] = edge_a;
    out.outline[1] = edge_b;
    out.count = 2;
    out.kind = kSegmentKind;
    out.edge_mask = 0xFFFFFFFF;
  }
  return true;
}

}  // namespace

float HullGetBoundingRadius(Guest& g, u32 hull) {
  const Hull h = ViewHull(g, hull);
  float best = g.Read<float>(ct::kFloatZero);
  for (u32 i = 0; i < h.count; ++i) {
    const Vec128 v = h.Vertex(g, i);
    const float length = std::sqrt(math::Dot3(g, v, v));
    if (!(best > length)) best = length;
  }
  math::Scalar(g);
  return best;
}
GUEST_FUNCTION(0x820C9888, HullGetBoundingRadius);

void HullNoEffect(Guest&, u32) {}
GUEST_FUNCTION(0x820C98F4, HullNoEffect);

void HullGetExtremePoint(Guest& g, u32 hull, u32 direction, u32 matrix, u32 out) {
  const Hull h = ViewHull(g, hull);
  if (h.count == 0) return;  // an empty hull has no point to give
  const Vec128 d = LocalDirection(g, direction, matrix);
  // The dot products in runs of vector work, compared in the scalar mode.
  constexpr u32 kRun = 16;
  float dots[kRun];
  float best = 0;
  u32 k = 0;
  for (u32 first = 0; first < h.count; first += kRun) {
    const u32 n = std::min(kRun, h.count - first);
    for (u32 i = 0; i < n; ++i) dots[i] = FloatElement(VectorDotProduct3(g.ctx, h.Vertex(g, first + i), d), 0);
    math::Scalar(g);
    for (u32 i = 0; i < n; ++i) {
      if (first + i == 0) {
        best = dots[0];
      } else if (dots[i] > best) {
        best = dots[i], k = first + i;
      }
    }
  }
  // The point back in the matrix's frame, one run of vector work: splatting
  // a lane moves its bits and does not depend on the float mode.
  const Vec128 v = h.Vertex(g, k);
  Vec128 p = math::Load(g, matrix + 48);
  for (u32 lane = 0; lane < 3; ++lane) {
    p = math::MulAdd(g, math::Splat(FloatElement(v, lane)), math::Load(g, matrix + 16 * lane), p);
  }
  // No scalar work follows: a caller enters the scalar mode itself after the
  // call when it computes with floats.
  math::Store(g, out, p);
}
GUEST_FUNCTION(0x820C98F8, HullGetExtremePoint);

void HullGetContactFeature(Guest& g, u32 hull, u32 direction, u32 matrix, u32 feature) {
  if (HullFeature(g, hull, LocalDirection(g, direction, matrix), feature, true)) {
    g.Call(guest::objects::routine::SupportRecordTransform, feature, matrix);
    math::Scalar(g);
  }
}
GUEST_FUNCTION(0x820C9A28, HullGetContactFeature);

void HullGetLocalContactFeature(Guest& g, u32 hull, u32 direction, u32 feature) {
  HullFeature(g, hull, math::Load(g, direction), feature, false);
}
GUEST_FUNCTION(0x820C9DC8, HullGetLocalContactFeature);

namespace {

// Each face as a fan of triangles (entry 0, entry j + 1, entry j + 2); a
// triangle naming a vertex the hull does not hold is skipped. `visit` gets
// the face record and the three vertex numbers.
template <class Visit>
void ForEachFaceTriangle(Guest& g, u32 hull, Visit visit) {
  const ConvexHullShape& shape = g.At(Ptr<ConvexHullShape>(hull));
  const Hull h = ViewHull(g, hull);
  for (s32 f = 0; f < shape.face_count; ++f) {
    const u32 record = shape.faces + kFaceRecordSize * u32(f);
    const u32 first = shape.face_indices + g.Read<u8>(record), entries = g.Read<u8>(record + 1);
    for (u32 j = 0; j + 3 <= entries; ++j) {
      const u32 i0 = g.Read<u8>(first), i1 = g.Read<u8>(first + j + 1), i2 = g.Read<u8>(first + j + 2);
      if (i0 >= h.count || i1 >= h.count || i2 >= h.count) continue;
      visit(record, i0, i1, i2);
    }
  }
}

}  // namespace

// (hull, ray, query, &point, &normal, &parameter), all in the hull's frame:
// the nearest face triangle the ray kernel hits.
u32 HullRayCast(Guest& g, u32 hull, u32 ray, u32 query, u32 out_point, u32 out_normal, u32 out_parameter) {
  GuestFrame frame(g, 16 + 48);
  const u32 numbers = frame.Locals(), hit = numbers + 16;
  g.Write<float>(out_parameter, g.Read<float>(ct::kBoxEmptyMin));
  const u32 vertices = ViewHull(g, hull).vertices;
  const bool option = g.Read<u8>(query + 16) != 0;
  u32 found = 0;
  ForEachFaceTriangle(g, hull, [&](u32, u32 i0, u32 i1, u32 i2) {
    g.Write<u16>(numbers, u16(i0));
    g.Write<u16>(numbers + 2, u16(i1));
    g.Write<u16>(numbers + 4, u16(i2));
    if ((g.Call(guest::math::routine::RayIndexedTrianglesHit, ray, vertices, numbers, 1, option, hit) & 0xFF) == 0) return;
    const float t = g.Read<float>(hit + 32);
    if (!(t < g.Read<float>(out_parameter))) return;
    g.Write<float>(out_parameter, t);
    math::Store(g, out_point, math::Load(g, hit));
    math::Store(g, out_normal, math::Load(g, hit + 16));
    found = 1;
  });
  return found;
}
GUEST_FUNCTION(0x820CA0B8, HullRayCast);

// (hull, sphere, motion, query not read, &point, &normal, &parameter), in the
// hull's frame: the nearest face triangle the sphere sweep kernel hits. Each
// triangle record carries its face's normal (turned round for a flipped face)
// and plane value, with every edge and vertex enabled.
u32 HullSweepSphere(Guest& g, u32 hull, u32 sphere, u32 motion, u32, u32 out_point, u32 out_normal,
                    u32 out_parameter) {
  GuestFrame frame(g, 80 + 64 + 16);
  const u32 triangle = frame.Locals(), hit = triangle + 80, feature = hit + 64;
  g.Write<float>(out_parameter, g.Read<float>(ct::kBoxEmptyMin));
  const ConvexHullShape& shape = g.At(Ptr<ConvexHullShape>(hull));
  const Hull h = ViewHull(g, hull);
  u32 found = 0;
  ForEachFaceTriangle(g, hull, [&](u32 record, u32 i0, u32 i1, u32 i2) {
    const float scale = g.Read<float>(g.Read<u8>(record + 3) != 0 ? ct::kFloatMinusOne : ct::kFloatOne);
    const Vec128 n = math::Mul(g, math::Splat(scale), math::Load(g, shape.normals + 16 * g.Read<u8>(record + 2)));
    math::Store(g, triangle, h.Vertex(g, i0));
    math::Store(g, triangle + 16, h.Vertex(g, i1));
    math::Store(g, triangle + 32, h.Vertex(g, i2));
    math::Store(g, triangle + 48, n);
    g.Write<float>(triangle + 60, math::Dot3(g, h.Vertex(g, i0), n));
    g.Write<u32>(triangle + 64, 0xFF);
    if ((g.Call(guest::math::routine::SweptSphereVsTriangle, sphere, motion, triangle, hit, feature) & 0xFF) == 0) return;
    const float t = g.Read<float>(hit + 48);
    if (!(t < g.Read<float>(out_parameter))) return;
    g.Write<float>(out_parameter, t);
    math::Store(g, out_point, math::Load(g, hit));
    math::Store(g, out_normal, math::Load(g, hit + 32));
    found = 1;
  });
  return found;
}
GUEST_FUNCTION(0x820CA1C0, HullSweepSphere);

u32 HullCollideSwapped(Guest& g, u32 hull, u32 other, u32 a, u32 b, u32 matrix_a, u32 matrix_b, u32 list) {
  return CollideThroughOther(g, hull, other, a, b, matrix_a, matrix_b, list, kOtherCollideSlot);
}
GUEST_FUNCTION(0x820CA3A0, HullCollideSwapped);

}  // namespace corvale::guest::world::collision
