#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::world {

// The cull volumes of the frame view record: up to 16 plane sets in a pool of
// 144 planes.
// A cull volume: its planes in the pool.
struct CullVolumeSet {
  be<u32> plane_count;
  be<u32> first_plane;
};
GUEST_SIZE(CullVolumeSet, 8);
GUEST_OFFSET(CullVolumeSet, plane_count, 0);
GUEST_OFFSET(CullVolumeSet, first_plane, 4);

// The frame view record's cull volumes.
struct CullVolumeRecord {
  u8 pad0[15720];
  be<u32> set_count;
  CullVolumeSet set_entries[16];
  be<u32> next_plane;
  be<float> plane_pool[576];  // 16-byte planes
  be<float> eye[4];
  u8 build_option;
  u8 enabled;
};
GUEST_OFFSET(CullVolumeRecord, set_count, 15720);
GUEST_OFFSET(CullVolumeRecord, set_entries, 15724);
GUEST_OFFSET(CullVolumeRecord, next_plane, 15852);
GUEST_OFFSET(CullVolumeRecord, plane_pool, 15856);
GUEST_OFFSET(CullVolumeRecord, eye, 18160);
GUEST_OFFSET(CullVolumeRecord, build_option, 18176);
GUEST_OFFSET(CullVolumeRecord, enabled, 18177);

namespace cull_volumes {
inline constexpr u32 kPoolPlanes = 144;
inline constexpr u32 kMaxSets = 16;
inline constexpr u32 kAllBehind = 0x80000;  // the rejection answer of a test
}  // namespace cull_volumes

// Point `point` (x, y, z) through the matrix's rows into `out`: row0 x +
// row1 y + row2 z + row3, each product and sum rounded to single.
void PlacePoint(Guest& g, u32 point, u32 matrix, u32 out);

// The placed points against the volumes whose bits the mask holds: the
// rejection answer when a volume has them all behind it, else the mask less
// the volumes that hold them all.
u32 TestPointsAgainstVolumes(Guest& g, u32 record, u32 points, u32 count, float radius, u32 mask);

// (record, box {min, max}, transform, mask) -> reduced mask or 0x80000.
u32 TestBoxVisibility(Guest& g, u32 record, u32 box, u32 transform, u32 mask);
// (record, sphere {centre, radius}, transform, mask) -> reduced mask or 0x80000.
u32 TestSphereVisibility(Guest& g, u32 record, u32 sphere, u32 transform, u32 mask);

}  // namespace corvale::guest::world
