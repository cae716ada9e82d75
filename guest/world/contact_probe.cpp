// The five-point contact probe: a coarse classification, then short segments
// cast down at the centre and four side points of the source's box; the first
// hit becomes the contact plane. Also the classification over its two tests
// and the segment cast, least forms while no body is given for them, and the
// plane transform.

#include "guest/math/vector_unit.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/collision_volumes.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {

V3 Row(Guest& g, u32 matrix, u32 row) { return ReadV3(g, matrix + 16 * row); }
V3 Rotate(Guest& g, u32 rows, V3 v) { return {Dot(Row(g, rows, 0), v), Dot(Row(g, rows, 1), v), Dot(Row(g, rows, 2), v)}; }

// The classification's two tests: no address or body is given for them. Each
// is a least form; the first passes and the second fails, so the
// classification answers 0, no contact.
bool ClassifyContactFirstTest(Guest&, u32, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the first test of the contact classification is a least form; it passes");
  return true;
}
GUEST_HOST_LEAST_FORM(ClassifyContactFirstTest, "asked for by the five-point contact probe (guest/world); the world object registry gives ClassifyContact's answers but no address or body for its first test");

bool ClassifyContactSecondTest(Guest&, u32, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the second test of the contact classification is a least form; no contact");
  return false;
}
GUEST_HOST_LEAST_FORM(ClassifyContactSecondTest, "asked for by the five-point contact probe (guest/world); the world object registry gives ClassifyContact's answers but no address or body for its second test");

}  // namespace

u32 ClassifyContact(Guest& g, u32 object, u32 source, u32 matrix) {
  if (!ClassifyContactFirstTest(g, object, source, matrix)) return 2;
  return ClassifyContactSecondTest(g, object, source, matrix) ? 1 : 0;
}

void Mat44TransformVec3(Guest& g, u32 out, u32 plane, u32 frame) {
  const V3 normal = ReadV3(g, plane);
  const float offset = g.Read<float>(plane + 12);
  WriteV3(g, out, Rotate(g, frame, normal), offset - Dot(normal, Row(g, frame, 3)));
}

u32 CastSegment(Guest&, u32, u32, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the probe segment cast is a least form; no hit");
  return 0;
}
GUEST_HOST_LEAST_FORM(CastSegment, "asked for by the five-point contact probe (guest/world); the spatial nodes and transform helpers area names the segment cast but gives no address or body for it");

s32 ProbeContactPlane(Guest& g, u32 object, u32 m, u32 source, u32 transform, u32 plane_out) {
  constexpr u32 kT = 0, kBox = 64, kVmx = 96, kStart = 160, kEnd = 176, kHit = 192, kLocals = 224;
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals();

  math::Call(g, AddressOf(guest::math::routine::Mat44RelativeTransform), at + kT, transform, m);
  const u32 contact = ClassifyContact(g, object, source, at + kT);
  math::Scalar(g);
  if (plane_out == 0 || contact == 0) return s32(contact);

  math::Call(g, AddressOf(guest::render::routine::GetVmxConstants), at + kVmx);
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
    if (CastSegment(g, source, at + kStart, at + kEnd, at + kHit) == 0) continue;
    math::Scalar(g);
    const V3 hit = ReadV3(g, at + kHit);
    const V3 normal = Row(g, m, 0) * hit.x + Row(g, m, 1) * hit.y + Row(g, m, 2) * hit.z;
    g.Write<float>(plane_out, normal.x);
    g.Write<float>(plane_out + 4, normal.y);
    g.Write<float>(plane_out + 8, normal.z);
    g.Write<float>(plane_out + 12, Dot(Row(g, m, 3), normal) + g.Read<float>(at + kHit + 16));
    return s32(contact);
  }
  return 0;
}


}  // namespace corvale::guest::world::collision
