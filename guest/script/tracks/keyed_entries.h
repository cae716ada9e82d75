/*
 * Declares host functions that run keyed entries and fill or stream handle records in guest
 * memory, with objects passed as u32 guest addresses. `key` is the key itself in the two by-key
 * runs but a key pair's address in InitHandleRecord.
 */
#pragma once

// Keyed entries, the 32-byte handle record and the world's entry-list hooks.
#include "guest/kit/kit.h"

namespace corvale::guest::script::tracks {

u32 RunKeyedEntry(Guest& g, u32 entry, u32 manager, u32 args, u32 params, u32 result);
u32 RunConditionalEntryByKey(Guest& g, u32 owner, u32 key, u32 manager, u32 args, u32 params, u32 result, u32 found);
u32 RunEntryByKey(Guest& g, u32 owner, u32 key, u32 manager, u32 args, u32 params, u32 result, u32 found);
void InitHandleRecord(Guest& g, u32 record, u32 handle, u32 key);
void PackHandleRecord(Guest& g, u32 record, u32 stream);
void UnpackHandleRecord(Guest& g, u32 record, u32 stream);
void ApplyWorldFloatHook(Guest& g, u32 world, u32 element, float value);
void ResetIndexTableIfCurrent(Guest& g, u32 world, u32 element);

}  // namespace corvale::guest::script::tracks
