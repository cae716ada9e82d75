// Ray casts and sphere sweeps over one leaf of a triangle mesh, and the
// bounding radius and bounds of a shape whose box is one entry of a table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/physics/physics.h"
#include "guest/render/routines.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::collision {

namespace {

namespace ct = guest::core::title;

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }
void Copy16(Guest& g, u32 to, u32 from) { std::memmove(g.Host(to), g.Host(from), 16); }

// The leaf the query record names (+8). A leaf the mesh does not hold (no
// array, index past its count) has no triangles.
bool QueryLeaf(Guest& g, u32 mesh, u32 query, MeshPartView& leaf) {
  const s32 index = g.Read<s32>(query + 8);
  if (index < 0 || !ViewMeshPart(g, mesh, u32(index), leaf)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a mesh query names leaf {}, which the mesh does not hold", index);
    return false;
  }
  return true;
}

u32 Corner(Guest& g, const MeshPartView& leaf, u32 triangle, u32 k) {
  return leaf.vertices + 16 * g.Read<u16>(triangle + 2 * k);
}

constexpr u32 kRaySize = 48;     // point, direction, f32 length
constexpr u32 kMotionSize = 64;  // start, end, direction, f32 length

}  // namespace

// Each hit shortens the local ray, so a later triangle must be nearer.
u32 MeshRayCastLeaf(Guest& g, u32 mesh, u32 ray, u32 query, u32 out_point, u32 out_normal, u32 out_parameter) {
  g.Write<float>(out_parameter, g.Read<float>(ct::kBoxEmptyMin));
  MeshPartView leaf;
  if (!QueryLeaf(g, mesh, query, leaf)) return 0;
  GuestFrame frame(g, kRaySize + 48 + 48);
  const u32 local_ray = frame.Locals(), corners = local_ray + kRaySize, hit = corners + 48;
  std::memmove(g.Host(local_ray), g.Host(ray), kRaySize);
  const bool option = g.Read<u8>(query + 16) != 0;
  u32 found = 0;
  for (u32 i = 0; i < leaf.count; ++i) {
    const u32 triangle = leaf.first_triangle + sizeof(MeshTriangle) * i;
    for (u32 k = 0; k < 3; ++k) Copy16(g, corners + 16 * k, Corner(g, leaf, triangle, k));
    if (!IsSet(g.Call(guest::math::routine::RayTriangleListHit, local_ray, corners, 1, option, hit))) continue;
    const float t = g.Read<float>(hit + 32);
    g.Write<float>(local_ray + 32, t);
    Copy16(g, out_point, hit);
    Copy16(g, out_normal, hit + 16);
    g.Write<float>(out_parameter, t);
    found = 1;
  }
  return found;
}
GUEST_FUNCTION(0x820CBBB8, MeshRayCastLeaf);

// The motion is never shortened: every hit counts as found, and only a
// strictly nearer one replaces the outputs. The triangle record carries the
// triangle's plane (normal, plane value in lane 3) and its flag word.
u32 MeshSweepSphereLeaf(Guest& g, u32 mesh, u32 sphere, u32 motion, u32 query, u32 out_point, u32 out_normal,
                        u32 out_parameter) {
  g.Write<float>(out_parameter, g.Read<float>(ct::kBoxEmptyMin));
  MeshPartView leaf;
  if (!QueryLeaf(g, mesh, query, leaf)) return 0;
  GuestFrame frame(g, kMotionSize + 80 + 64 + 16);
  const u32 local_motion = frame.Locals(), triangle_record = local_motion + kMotionSize, hit = triangle_record + 80,
            feature = hit + 64;
  std::memmove(g.Host(local_motion), g.Host(motion), kMotionSize);
  u32 found = 0;
  for (u32 i = 0; i < leaf.count; ++i) {
    const u32 triangle = leaf.first_triangle + sizeof(MeshTriangle) * i;
    for (u32 k = 0; k < 3; ++k) Copy16(g, triangle_record + 16 * k, Corner(g, leaf, triangle, k));
    Copy16(g, triangle_record + 48, leaf.planes + 16 * g.Read<u16>(triangle + offsetof(MeshTriangle, plane)));
    // The kernel reads the flags as a word: the triangle's 16 flag bits.
    g.Write<u32>(triangle_record + 64, g.Read<u16>(triangle + offsetof(MeshTriangle, material)));
    if (!IsSet(g.Call(guest::math::routine::SweptSphereVsTriangle, sphere, local_motion, triangle_record, hit, feature))) {
      continue;
    }
    math::Scalar(g);
    found = 1;
    const float t = g.Read<float>(hit + 48);
    if (!(t < g.Read<float>(out_parameter))) continue;
    g.Write<float>(out_parameter, t);
    Copy16(g, out_point, hit);
    Copy16(g, out_normal, hit + 32);
  }
  return found;
}
GUEST_FUNCTION(0x820CBCF8, MeshSweepSphereLeaf);

namespace {
constexpr u32 kBoxTable = 224, kBoxIndexRecord = 228;
}  // namespace

// The largest corner distance from the shape's origin (never below zero).
float IndexedBoxGetBoundingRadius(Guest& g, u32 shape) {
  const u32 index = g.Read<u32>(g.Read<u32>(shape + kBoxIndexRecord) + 4);
  const u32 box = g.Read<u32>(shape + kBoxTable) + 32 * index;
  GuestFrame frame(g, 8 * 16);
  const u32 corners = frame.Locals();
  g.Call(guest::math::routine::BoxCorners, box, corners);
  math::Scalar(g);
  float radius = g.Read<float>(ct::kFloatZero);
  for (u32 k = 0; k < 8; ++k) {
    const float x = g.Read<float>(corners + 16 * k), y = g.Read<float>(corners + 16 * k + 4),
                z = g.Read<float>(corners + 16 * k + 8);
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length < radius)) radius = length;
  }
  return radius;
}
GUEST_FUNCTION(0x820CB640, IndexedBoxGetBoundingRadius);

void IndexedBoxGetBounds(Guest& g, u32 shape, u32 box, u32 matrix) {
  for (u32 i = 0; i < 3; ++i) {
    g.Call(guest::render::routine::ProjectBoxOntoAxis, shape, guest::objects::physics::title::kWorldAxes[i], matrix,
           box + 4 * i, box + 16 + 4 * i);
  }
}
GUEST_FUNCTION(0x820CB6B8, IndexedBoxGetBounds);

}  // namespace corvale::guest::world::collision
