// Class routines that other code calls before their bodies are bound: each
// logs once that it ran, does nothing and answers 0 (no object, no copy, not
// read, no descriptor).
#include "guest/kit/least_forms.h"
#include "guest/script/classes/routines.h"

GUEST_NOT_TRANSLATED(0x82222F10);  // Class285::CopyFrom
GUEST_NOT_TRANSLATED(0x82223198);  // Class113::CopyFrom
GUEST_NOT_TRANSLATED(0x82237E08);  // Class361::CopyFrom
GUEST_NOT_TRANSLATED(0x82237A68);  // Class361::DynamicCast
GUEST_NOT_TRANSLATED(0x82214C38);  // Class550::LoadParentPart
