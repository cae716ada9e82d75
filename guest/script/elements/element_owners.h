#pragma once

// Element owners of the script layer: the managed-array owner (a managed
// object with a child array +96, handles +108 and +116, an owned object +112
// and an owned array +120), Class534, Class132's destructor body, and the
// target reference record, the Class217 part (handles +8, +20 and +32 with
// their words, an owned pointer +28 and a polymorphic member +40), with its
// two loads.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

void ManagedArrayOwnerDestroyMembers(Guest& g, u32 object);

void Class534Construct(Guest& g, u32 object, u32 owner);
u32 Class534CopyFrom(Guest& g, u32 object, u32 source);
void Class534DestroyMembers(Guest& g, u32 object);

void Class132Unlink(Guest& g, u32 object);
void Class132Destroy(Guest& g, u32 object);

void TargetRefRecordLoadSized(Guest& g, u32 record, u32 stream);
u32 TargetRefRecordLoad(Guest& g, u32 record, u32 stream, u32 heap);

}  // namespace corvale::guest::script::elements
