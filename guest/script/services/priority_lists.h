#pragma once

// A world object's priority list record: the entry insertion that keeps the
// list's order and its marked entry, the record's bit-stream form, and the
// routing of an object's message to the registry entries it concerns.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

namespace priority_list {
inline constexpr u32 kRecordOfWorld = 868;  // the world object's record pointer
inline constexpr u32 kCountA = 0;
inline constexpr u32 kCountB = 1;
inline constexpr u32 kMarked = 2;
inline constexpr u32 kValue = 4;        // u16
inline constexpr u32 kReference = 8;
inline constexpr u32 kFirstHandles = 12;
inline constexpr u32 kSecondHandles = 60;
inline constexpr u32 kPriorities = 108;
inline constexpr u32 kListB = 120;
inline constexpr u32 kWords = 184;      // four words
inline constexpr s32 kCapacityA = 12;
inline constexpr s32 kCapacityB = 16;
}  // namespace priority_list

// (world object, object handle, second object, priority, after equals): puts
// one entry into the world's list in priority order; the marked index keeps
// naming the same entry.
void InsertPriorityEntry(Guest& g, u32 world, u32 handle, u32 second, s8 priority, u8 after_equals);
void PriorityListRecordPack(Guest& g, u32 record, u32 stream);
void PriorityListRecordUnpack(Guest& g, u32 record, u32 stream);

// (object, message, excluded entry id): hands the message on channel 2 to the
// registry entries the object concerns.
void PostRegistryMessage(Guest& g, u32 object, u32 message, u32 excluded);

}  // namespace corvale::guest::script
