#pragma once

#include "guest/kit/kit.h"

// Extents and positions: the size of a box, the radius of a view's near
// corner, a keyed point of a world object, and the view's projection kind.
namespace corvale::guest::script {

// The object in the handle table slot of a handle whatever its generation,
// 0 past the table; and the object while its slot still carries the handle.
u32 HandleSlotObject(Guest& g, u32 handle);
u32 LiveHandleObject(Guest& g, u32 handle);

void GetBoundsExtent(Guest& g, u32 out, u32 bounds);
float ComputeViewCornerRadius(Guest& g, u32 view, float floor);
void GetMarkerPosition(Guest& g, u32 marker, u32 out);
void SetProjectionMode(Guest& g, u32 view, u8 mode);

}  // namespace corvale::guest::script
