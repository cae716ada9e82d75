#pragma once

#include "guest/kit/kit.h"

// Extents and positions: the size of a box, the radius of a view's near
// corner, a keyed point of a world object, and the view's projection kind.
namespace corvale::guest::script {

namespace view {
inline constexpr u32 kFieldOfView = 3516;
inline constexpr u32 kOrthoSize = 3540;
inline constexpr u32 kProjectionKind = 4535;  // u8
inline constexpr u32 kProjection = 4544;
inline constexpr u32 kViewMatrix = 4576;
}  // namespace view

// The object in the handle table slot of a handle whatever its generation,
// 0 past the table; and the object while its slot still carries the handle.
u32 HandleSlotObject(Guest& g, u32 handle);
u32 LiveHandleObject(Guest& g, u32 handle);

void GetBoundsExtent(Guest& g, u32 out, u32 bounds);
float ComputeViewCornerRadius(Guest& g, u32 view, float floor);
void GetMarkerPosition(Guest& g, u32 marker, u32 out);
void SetProjectionMode(Guest& g, u32 view, u8 mode);

namespace address {
inline constexpr u32 kGetBoundsExtent = 0x82170880;
inline constexpr u32 kComputeViewCornerRadius = 0x82172450;
inline constexpr u32 kGetMarkerPosition = 0x82172190;
inline constexpr u32 kSetProjectionMode = 0x821726D0;
inline constexpr u32 kMat44RowDotNear = 0x820B3720;  // (matrix) -> 1 when the test holds
}  // namespace address

}  // namespace corvale::guest::script
