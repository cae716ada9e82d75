#pragma once

#include "guest/kit/kit.h"

// The scene record's entry queries: the vector of its current entry and
// whether that entry is of a render kind.
namespace corvale::guest::render {

namespace scene {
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

namespace address {
inline constexpr u32 kQuerySceneEntryVector = 0x82148BC8;     // (scene record, vector out)
inline constexpr u32 kIsSceneObjectOfRenderKind = 0x82149180;  // (scene record) -> 0 or 1
inline constexpr u32 kClass1363F5B0GetType = 0x821486C8;
inline constexpr u32 kTestPointAgainstVolumes = 0x82147198;  // (owner, point) -> 1 when a volume rejects it
inline constexpr u32 kPlaneTreeTestPoint = 0x820B5C48;       // (volume, point) -> u8, 0 rejects
inline constexpr u32 kClass601GetType = 0x82146EC0;
}  // namespace address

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

// Writes 0 to `out`; when the handle held by the entry's linked object is
// live, writes and answers the entry's record at `index`, else answers 0.
u32 ResolveLinkedHandle(Guest& g, u32 entry_object, u32 index, u32 out);

void QuerySceneEntryVector(Guest& g, u32 scene_record, u32 vector_out);
u32 IsSceneObjectOfRenderKind(Guest& g, u32 scene_record);
u32 TestPointAgainstVolumes(Guest& g, u32 owner, u32 point);

}  // namespace corvale::guest::render
