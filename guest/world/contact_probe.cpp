// The five-point contact probe: a coarse classification, then short segments
// cast down at the centre and four side points of the source's box; the first
// hit becomes the contact plane. Also the classification (the object's plane
// tree against the source's shape), the segment cast through the tree and the
// plane transform.

#include "guest/math/vector_unit.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/collision_volumes.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/world/routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {

V3 Row(Guest& g, u32 matrix, u32 row) { return ReadV3(g, matrix + 16 * row); }
V3 Rotate(Guest& g, u32 rows, V3 v) { return {Dot(Row(g, rows, 0), v), Dot(Row(g, rows, 1), v), Dot(Row(g, rows, 2), v)}; }

}  // namespace

u32 ClassifyContact(Guest& g, u32 object, u32 source, u32 matrix) {
  return g.Call(guest::world::routine::QueryFlagPair, object, source, matrix);
}

void Mat44TransformVec3(Guest& g, u32 out, u32 plane, u32 frame) {
  const V3 normal = ReadV3(g, plane);
  const float offset = g.Read<float>(plane + 12);
  WriteV3(g, out, Rotate(g, frame, normal), offset - Dot(normal, Row(g, frame, 3)));
}

// The cast runs through the object's tree, whose frame the probe segment is
// in (the source's shape has no tree): traced from the start, from node 0
// with no planes behind its ends and a bound no segment reaches.
u32 CastSegment(Guest& g, u32 tree, u32 start, u32 end, u32 hit) {
  GuestFrame frame(g, 16);
  const u32 flag = frame.Locals(), best = flag + 4;
  g.Write<u8>(flag, 0);
  g.Write<float>(best, g.Read<float>(guest::core::title::kBoxEmptyMin));
  WriteStackArgument(g, frame, 8, best);
  WriteStackArgument(g, frame, 9, hit);
  g.Call(guest::render::routine::BspTreeTraceSegment, tree, 0u, start, start, end, s32{-1}, s32{-1}, flag);
  return g.Read<u8>(flag);
}

s32 ProbeContactPlane(Guest& g, u32 object, u32 m, u32 source, u32 transform, u32 plane_out) {
  constexpr u32 kT = 0, kBox = 64, kVmx = 96, kStart = 160, kEnd = 176, kHit = 192, kLocals = 224;
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals();

  math::Call(g, guest::math::routine::Mat44RelativeTransform, at + kT, transform, m);
  const u32 contact = ClassifyContact(g, object, source, at + kT);
  math::Scalar(g);
  if (plane_out == 0 || contact == 0) return s32(contact);

  math::Call(g, guest::render::routine::GetVmxConstants, at + kVmx);
  g.CallVirtual(source, shape::kBoundsSlot, at + kBox, at + kVmx);
  math::Scalar(g);
  const V3 size = ReadV3(g, at + kBox + 16) - ReadV3(g, at + kBox);

  // The table is the same whichever thread builds it first.
  const float a = g.Read<float>(guest::core::title::kFloatZero), b = g.Read<float>(guest::core::title::kFloatOne),
              c = g.Read<float>(guest::core::title::kFloatMinusOne);
  const u32 guard = g.Read<u32>(guest::world::title::kProbeOffsetsGuard);
  if ((guard & 1) == 0) {
    const V3 offsets[5] = {{a, a, a}, {b, a, a}, {c, a, a}, {a, b, a}, {a, c, a}};
    for (u32 i = 0; i < 5; ++i) WriteV3(g, guest::world::title::kProbeOffsets + 16 * i, offsets[i]);
    g.Write<u32>(guest::world::title::kProbeOffsetsGuard, guard | 1);
  }

  const float near = g.Read<float>(guest::world::title::kProbeScaleNear), far = g.Read<float>(guest::core::title::kMatrixScale);
  const V3 down = Rotate(g, m, V3{a, a, c});
  for (u32 i = 0; i < 5; ++i) {
    const V3 offset = ReadV3(g, guest::world::title::kProbeOffsets + 16 * i);
    const V3 p{offset.x * size.x, offset.y * size.y, offset.z * size.z};
    const V3 q = Rotate(g, m, Rotate(g, transform, p) + Row(g, transform, 3) - Row(g, m, 3));
    WriteV3(g, at + kStart, q + down * near);
    WriteV3(g, at + kEnd, q + down * far);
    if (CastSegment(g, object, at + kStart, at + kEnd, at + kHit) == 0) continue;
    math::Scalar(g);
    const V3 hit = ReadV3(g, at + kHit);
    const V3 normal = Row(g, m, 0) * hit.x + Row(g, m, 1) * hit.y + Row(g, m, 2) * hit.z;
    g.Write<float>(plane_out, normal.x);
    g.Write<float>(plane_out + 4, normal.y);
    g.Write<float>(plane_out + 8, normal.z);
    g.Write<float>(plane_out + 12, Dot(Row(g, m, 3), normal) + g.Read<float>(at + kHit + 12));
    return s32(contact);
  }
  return 0;
}


}  // namespace corvale::guest::world::collision
