#pragma once

// Load steps of an object that embeds a record with its own virtual table:
// the record loads its sized form (slot 4) or its chunk (slot 5) itself.
#include "guest/kit/guest.h"
#include "guest/core/routines.h"

namespace corvale::guest::script {

inline constexpr u32 kEmbeddedSizedLoadSlot = 4;
inline constexpr u32 kEmbeddedLoadSlot = 5;

// An embedded record at `Offset` loads its sized form through its slot 4.
template <u32 Offset>
void RecordLoadsSized(Guest& g, u32 object, u32 handle) {
  g.CallVirtual(object + Offset, kEmbeddedSizedLoadSlot, handle);
}

// An embedded record at `Offset` loads its chunk through its slot 5, in the
// heap that holds the record (not the enclosing load's heap).
template <u32 Offset>
void RecordLoads(Guest& g, u32 object, u32 handle, u32, u32, u32) {
  const u32 record = object + Offset;
  g.CallVirtual(record, kEmbeddedLoadSlot, handle, g.Call(guest::core::routine::FindHeapForPointer, record));
}

}  // namespace corvale::guest::script
