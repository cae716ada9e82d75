#pragma once

#include "guest/kit/log_once.h"
#include "guest/kit/kit.h"

// The scene record's entry queries: the vector of its current entry and
// whether that entry is of a render kind.
namespace corvale::guest::render {

namespace scene {
inline constexpr u32 kHeapBaseSize = 1328000;
inline constexpr u32 kRecordSize = 99920;
inline constexpr u32 kAwakeHead = 12;
inline constexpr u32 kAsleepHead = 16;
inline constexpr u32 kRingHead = 20;       // Class1363F5B0 ring
inline constexpr u32 kAwakeCount = 32;
inline constexpr u32 kAsleepCount = 36;
inline constexpr u32 kEnabled = 40;        // u8
// Registered objects' virtual slots.
inline constexpr u32 kSlotAsleep = 66;
inline constexpr u32 kSlotListOf = 67;     // 1: put in the asleep list
inline constexpr u32 kSlotRecordList = 68;
inline constexpr u32 kSlotSetRegistered = 70;
inline constexpr u32 kEntryBlock = 2000;   // block handed to the entry's record object
inline constexpr u32 kEntryObject = 2048;  // u32
inline constexpr u32 kEntryIndex = 2052;   // u32: record index in the entry object
inline constexpr u32 kFlags = 2064;        // u16
inline constexpr u16 kHasEntry = 0x0100;
}  // namespace scene

namespace entry {  // Class45 as a scene entry
inline constexpr u32 kLinked = 240;        // u32: object whose +92 holds a handle
inline constexpr u32 kLinkedHandle = 92;   // in the linked object
inline constexpr u32 kRecords = 468;       // u32: base of 288-byte records
inline constexpr u32 kRecordSize = 288;
inline constexpr u32 kRecordObject = 244;  // in a record: u32 object
inline constexpr u32 kRecordValue = 252;   // in a record: u8 passed to it
inline constexpr u32 kElements = 492;      // u32: array of object pointers
inline constexpr u32 kElementIndex = 500;  // s8, -1 for none
inline constexpr u32 kRecordVectorSlot = 26;
}  // namespace entry

namespace volumes {
inline constexpr u32 kHolders = 228;     // owner: counted array of volume holders
inline constexpr u32 kRingHead = 300;    // owner: ring of nodes {+0 object, +12 next}
inline constexpr u32 kNodeObject = 0;
inline constexpr u32 kNodeNext = 12;
inline constexpr u32 kHolderVolume = 8;  // the volume in a holder
inline constexpr u32 kRotation = 128;    // Class601: rows at +128, +144, +160
inline constexpr u32 kPosition = 176;
inline constexpr u32 kFlags = 200;       // u16
inline constexpr u16 kFrameStale = 0x0004;
inline constexpr u32 kRefreshSlot = 26;
inline constexpr u32 kHolder = 400;      // Class601: its volume holder
}  // namespace volumes

// Rings are followed for at most this many nodes (a damaged ring that never
// returns to its head is left there, logged once).
inline constexpr u32 kRingStepLimit = 65536;
// What a walk logs once (GUEST_LOG_ONCE, at each place that cuts) when the
// named ring is cut at the limit: the ring's name, then kRingStepLimit.
inline constexpr char kRingCutMessage[] = "corvale: the {} does not return to its head after {} nodes; the walk stops";

// Writes 0 to `out`; when the handle held by the entry's linked object is
// live, writes and answers the entry's record at `index`, else answers 0.
u32 ResolveLinkedHandle(Guest& g, u32 entry_object, u32 index, u32 out);

void QuerySceneEntryVector(Guest& g, u32 scene_record, u32 vector_out);
u32 IsSceneObjectOfRenderKind(Guest& g, u32 scene_record);
u32 TestPointAgainstVolumes(Guest& g, u32 owner, u32 point);
void MarkObjectsInSphere(Guest& g, u32 sphere);
u32 CreateSceneRecord(Guest& g);
void SceneRecordAddObject(Guest& g, u32 record, u32 object);
void SceneRecordRemoveObject(Guest& g, u32 record, u32 object);
void Class1363F5B0UpdatePlaneState(Guest& g, u32 object);
void Class1363F5B0ApplyPlaneForces(Guest& g, u32 object, u32 solver, double step);

}  // namespace corvale::guest::render
