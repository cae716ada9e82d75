#pragma once

// The state sync of the family-F5 classes' typed object reference: the kind,
// the small value and the reference that the kind uses, guarded by the
// member's three-byte sync slot.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

namespace f5_reference {
inline constexpr u32 kReferenceB = 36;  // used by kind 1
inline constexpr u32 kReferenceA = 40;  // used by kind 0
inline constexpr u32 kKind = 44;        // u16: 0, 1; another kind carries no reference
inline constexpr u32 kValue = 46;       // u16: kind 0's small value, 8 bits travel
inline constexpr u32 kClass471Slot = 48;
inline constexpr u32 kClass504Slot = 54;
}  // namespace f5_reference

// (object, sync context): the family base's values (the ramp record's sync,
// guarded by its sync block at +28), then the reference member guarded by
// the slot at +48 (Class471) or +54 (Class504).
void Class471SyncState(Guest& g, u32 object, u32 sync);
void Class504SyncState(Guest& g, u32 object, u32 sync);

}  // namespace corvale::guest::script
