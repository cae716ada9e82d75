#pragma once

#include "guest/kit/kit.h"

// Render-pass upkeep that has no guest entry of its own: callers use it by
// name.
namespace corvale::guest::world {

// (targets, keep bindings): unless kept, the previous pass's surfaces (+24,
// and +28 when it is not the owner's own surface, owner +12 then +968) lose
// their texture bindings; then the current surfaces (+16, +20) become the
// previous ones.
void RenderPassTargetsAdvance(Guest& g, u32 targets, u8 keep_bindings);

// The cull volumes of the frame view record: up to 16 plane sets in a pool of
// 144 planes.
namespace cull_volumes {
inline constexpr u32 kSetCount = 15720;    // u32
inline constexpr u32 kSetEntries = 15724;  // {plane count, first plane} per set
inline constexpr u32 kNextPlane = 15852;   // u32
inline constexpr u32 kPlanePool = 15856;   // 16-byte planes
inline constexpr u32 kEye = 18160;         // 16 bytes
inline constexpr u32 kBuildOption = 18176;  // u8
inline constexpr u32 kEnabled = 18177;      // u8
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

// A volume built from the shape as seen from the record's eye; a seventeenth
// volume, a failed build or planes that would pass the pool add nothing.
void AddCullVolume(Guest& g, u32 record, u32 shape);
// (record, box {min, max}, transform, mask) -> reduced mask or 0x80000.
u32 TestBoxVisibility(Guest& g, u32 record, u32 box, u32 transform, u32 mask);
// (record, sphere {centre, radius}, transform, mask) -> reduced mask or 0x80000.
u32 TestSphereVisibility(Guest& g, u32 record, u32 sphere, u32 transform, u32 mask);

}  // namespace corvale::guest::world
