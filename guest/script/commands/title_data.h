#pragma once

// Title data that the script commands read.
#include "guest/kit/routine.h"

namespace corvale::guest::script::commands::title {

// The aim query's circle offset: the up vector that fixes the circle's plane
// (16 bytes) and the scale of the angle that the sine takes.
GUEST_TITLE_DATA(kCircleUp, 0x82008750);
GUEST_TITLE_DATA(kCircleSineScale, 0x820182EC);


// The object whose pad the pad input query's mode 5 asks for (0 = none).
GUEST_TITLE_DATA(kPadQueryObject, 0x824FA404);

// --- Slot pushes, actor states and controllers ---
// The slot push's hit-distance factor: a surface point farther from the
// part's centre than the shape's first extent times this is not pushed.
GUEST_TITLE_DATA(kHitDistanceFactor, 0x820182E8);
// Probes and placement: the vtable word of the placement message that the
// place op sends about an inactive object.
GUEST_TITLE_DATA(kPlacementMessageVtable, 0x8200A9F8);

}  // namespace corvale::guest::script::commands::title
