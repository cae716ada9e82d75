// The frame view record's cull volumes: plane sets built from hulls as seen
// from the eye (the box and sphere tests against them are the plainly linked
// cull_volume_tests.cpp; the box test is bound here).
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/world/view_records.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/world/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {

namespace {

using namespace cull_volumes;

inline constexpr u32 kHullEdges = 292, kHullFaces = 296;  // counted arrays
inline constexpr u32 kMostPlanes = 4096;  // past this a hull is not built at all

}  // namespace

// The node draws know this routine as the registration of a node in the
// render context (the frame view record): a marker's hull becomes one of the
// frame's cull volumes.
void AddCullVolume(Guest& g, u32 record, u32 shape) {
  if (g.Read<u8>(record + offsetof(CullVolumeRecord, enabled)) == 0) return;
  const u32 volumes = g.Read<u32>(record + offsetof(CullVolumeRecord, set_count));
  if (volumes >= kMaxSets) return;
  // The builder takes no room: it writes a plane per silhouette edge and at
  // most one per face, so it builds into room of that size and the volume is
  // taken only when its planes fit what is left of the pool.
  const u32 room = core::CountedArrayCount(g, g.Read<u32>(shape + kHullEdges)) + std::max(core::CountedArrayCount(g, g.Read<u32>(shape + kHullFaces)), 1u);
  if (room > kMostPlanes) return;
  GuestFrame frame(g, 16 + 16 * room);
  const u32 count_at = frame.Locals(), planes = count_at + 16;
  g.Write<u32>(count_at, 0);
  const u8 built = static_cast<u8>(g.Call(guest::render::routine::BuildSilhouettePlanes, shape, record + offsetof(CullVolumeRecord, eye), g.Read<u8>(record + offsetof(CullVolumeRecord, build_option)), planes,
                              count_at));
  if (built == 0) return;
  const u32 count = g.Read<u32>(count_at);
  const u32 next = g.Read<u32>(record + offsetof(CullVolumeRecord, next_plane));
  if (count > room || next > kPoolPlanes || count > kPoolPlanes - next) return;
  for (u32 i = 0; i < 16 * count; i += 4) g.Write<u32>(record + offsetof(CullVolumeRecord, plane_pool) + 16 * next + i, g.Read<u32>(planes + i));
  g.Write<u32>(record + offsetof(CullVolumeRecord, set_entries) + 8 * volumes, count);
  g.Write<u32>(record + offsetof(CullVolumeRecord, set_entries) + 8 * volumes + 4, next);
  g.Write<u32>(record + offsetof(CullVolumeRecord, set_count), volumes + 1);
  g.Write<u32>(record + offsetof(CullVolumeRecord, next_plane), next + count);
}
GUEST_FUNCTION(0x820EBCC0, AddCullVolume);

GUEST_FUNCTION(0x820EBEB0, TestBoxVisibility);

}  // namespace corvale::guest::world
