#pragma once

// The ten environment slot records as the slot routines and the state walks
// read them: a record by index, a live owner handle, and the record's state
// word read under its lock.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/env_slots.h"

namespace corvale::guest::platform::env_slot {

inline u32 Record(u32 index) { return guest::core::title::kRecords + kRecordSize * index; }

inline bool Live(const Guest& g, u32 handle) { return handle != 0 && core::ResolveHandle(g, handle) != 0; }

inline u32 State(Guest& g, u32 record) { return g.Call(guest::objects::routine::LockedStateGet, record); }

}  // namespace corvale::guest::platform::env_slot
