// The cull volume tests of the frame view record: points placed through a
// transform and classified against the live volumes, as a box's corners or
// a sphere's centre. They bind no guest address (the box test is bound in
// cull_volumes.cpp) and other areas call them by name, so this file is linked
// plainly (see the folder's CMakeLists.txt).
#include <algorithm>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/world/view_records.h"

namespace corvale::guest::world {

namespace {

using namespace cull_volumes;

// Volumes whose bits the mask holds below the volume count; 0 when there are none.
u32 LiveVolumes(Guest& g, u32 record, u32 mask) {
  const u32 volumes = g.Read<u32>(record + offsetof(CullVolumeRecord, set_count));
  return volumes >= 32 ? mask : mask & ((1u << volumes) - 1);
}

}  // namespace

void PlacePoint(Guest& g, u32 point, u32 matrix, u32 out) {
  const float x = g.Read<float>(point), y = g.Read<float>(point + 4), z = g.Read<float>(point + 8);
  for (u32 lane = 0; lane < 4; ++lane) {
    const u32 m = matrix + 4 * lane;
    float sum = g.Read<float>(m) * x;
    sum = sum + g.Read<float>(m + 16) * y;
    sum = sum + g.Read<float>(m + 32) * z;
    g.Write<float>(out + 4 * lane, sum + g.Read<float>(m + 48));
  }
}

u32 TestPointsAgainstVolumes(Guest& g, u32 record, u32 points, u32 count, float radius, u32 mask) {
  const u32 sets = std::min(g.Read<u32>(record + offsetof(CullVolumeRecord, set_count)), kMaxSets);
  for (u32 i = 0; i < sets; ++i) {
    const u32 bit = 1u << i;
    if ((mask & bit) == 0) continue;
    const u32 planes = g.Read<u32>(record + offsetof(CullVolumeRecord, set_entries) + 8 * i);
    const u32 first = g.Read<u32>(record + offsetof(CullVolumeRecord, set_entries) + 8 * i + 4);
    if (first > kPoolPlanes || planes > kPoolPlanes - first) continue;
    const u32 result = g.Call(guest::render::routine::PlaneSetClassify, record + offsetof(CullVolumeRecord, plane_pool) + 16 * first, planes, points, count, radius);
    if (result == kAllBehind) return kAllBehind;
    if (result == 0) mask &= ~bit;
  }
  return mask;
}

u32 TestBoxVisibility(Guest& g, u32 record, u32 box, u32 transform, u32 mask) {
  if (g.Read<u32>(record + offsetof(CullVolumeRecord, set_count)) == 0) return 0;
  if (LiveVolumes(g, record, mask) == 0) return mask;
  GuestFrame frame(g, 2 * 8 * 16);
  const u32 corners = frame.Locals(), placed = corners + 8 * 16;
  g.Call(guest::math::routine::BoxCorners, box, corners);
  EnterScalarFloatMode(g.ctx);
  for (u32 i = 0; i < 8; ++i) PlacePoint(g, corners + 16 * i, transform, placed + 16 * i);
  return TestPointsAgainstVolumes(g, record, placed, 8, g.Read<float>(guest::core::title::kFloatZero), mask);
}

u32 TestSphereVisibility(Guest& g, u32 record, u32 sphere, u32 transform, u32 mask) {
  if (g.Read<u32>(record + offsetof(CullVolumeRecord, set_count)) == 0) return 0;
  if (LiveVolumes(g, record, mask) == 0) return mask;
  GuestFrame frame(g, 16);
  const u32 centre = frame.Locals();
  EnterScalarFloatMode(g.ctx);
  PlacePoint(g, sphere, transform, centre);
  return TestPointsAgainstVolumes(g, record, centre, 1, g.Read<float>(sphere + 12), mask);
}

}  // namespace corvale::guest::world
