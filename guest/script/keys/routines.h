#pragma once

// Declarations of the key-table lookups that no other folder declares, and of
// the key table's default-object lookup that they fall back to.
#include "guest/kit/routine.h"

namespace corvale::guest::script::keys::routine {

// (object, key) -> bool: the key is in one set of the object's key table.
GUEST_ROUTINE(HasRecordKeyA, 0x821B83E8, u32(u32, u32));
GUEST_ROUTINE(HasRecordKeyB, 0x821B8518, u32(u32, u32));
GUEST_ROUTINE(HasWordKeyA, 0x821B8648, u32(u32, u32));
// (object, key record, unused, index out, offset out).
GUEST_ROUTINE(FindRecordKeyA, 0x821B8478, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(FindRecordKeyB, 0x821B85A8, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(FindWordKeyA, 0x821B86D8, void(u32, u32, u32, u32, u32));
// (key table, key index, entry index) -> the table's default object, or 0.
GUEST_ROUTINE(ResolveHandleInNestedTable, 0x82173B78, u32(u32, s32, s32));

// Lazy type getters of two script classes (their registrations are rows of
// the script classes' getter tables).
GUEST_ROUTINE(Class261GetType, 0x821D9668, u32());
GUEST_ROUTINE(Class717GetType, 0x821C75E8, u32());
// Keyed children, slot lists and table cells of script objects.
GUEST_ROUTINE(AcquireDefaultObject, 0x821F4E08, u32(u32, u32, u32, u32));
GUEST_ROUTINE(CountKindInSlotLists, 0x821F4F38, u32(u32));
GUEST_ROUTINE(LookupTableFloat, 0x821F4D80, float(u32, u32));
// (owner, key record, handle, 1) -> 1 when the handle cell changed.
GUEST_ROUTINE(UpdateHandleTableEntry, 0x821C6818, u32(u32, u32, u32, u32));

}  // namespace corvale::guest::script::keys::routine
