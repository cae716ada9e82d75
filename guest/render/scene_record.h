#pragma once

#include "guest/kit/log_once.h"
#include "guest/kit/kit.h"

// The scene record's entry queries: the vector of its current entry and
// whether that entry is of a render kind.
namespace corvale::guest::render {

namespace scene {
inline constexpr u32 kHeapBaseSize = 1328000;
inline constexpr u32 kRecordSize = 99920;
// Registered objects' virtual slots.
inline constexpr u32 kSlotAsleep = 66;
inline constexpr u32 kSlotListOf = 67;     // 1: put in the asleep list
inline constexpr u32 kSlotRecordList = 68;
inline constexpr u32 kSlotSetRegistered = 70;
inline constexpr u16 kHasEntry = 0x0100;   // SceneEntryObject::flags
}  // namespace scene

// The scene record: the lists of registered objects.
struct SceneRecord {
  u8 pad0[12];
  be<u32> awake_head;
  be<u32> asleep_head;
  be<u32> ring_head;  // Class1363F5B0 ring
  u8 pad1[8];
  be<u32> awake_count;
  be<u32> asleep_count;
  be<u8> enabled;
  u8 pad2[scene::kRecordSize - 41];
};
GUEST_OFFSET(SceneRecord, awake_head, 12);
GUEST_OFFSET(SceneRecord, asleep_head, 16);
GUEST_OFFSET(SceneRecord, ring_head, 20);
GUEST_OFFSET(SceneRecord, awake_count, 32);
GUEST_OFFSET(SceneRecord, asleep_count, 36);
GUEST_OFFSET(SceneRecord, enabled, 40);
GUEST_SIZE(SceneRecord, scene::kRecordSize);

// A scene object queried for its current entry.
struct SceneEntryObject {
  u8 pad0[2000];
  be<u32> entry_block[12];  // block handed to the entry's record object
  be<u32> entry_object;
  be<u32> entry_index;  // record index in the entry object
  u8 pad1[8];
  be<u16> flags;  // scene::kHasEntry
};
GUEST_OFFSET(SceneEntryObject, entry_block, 2000);
GUEST_OFFSET(SceneEntryObject, entry_object, 2048);
GUEST_OFFSET(SceneEntryObject, entry_index, 2052);
GUEST_OFFSET(SceneEntryObject, flags, 2064);

namespace entry {
inline constexpr u32 kRecordSize = 288;  // stride of SceneEntry::records
inline constexpr u32 kRecordVectorSlot = 26;
}  // namespace entry

// Class45 as a scene entry.
struct SceneEntry {
  u8 pad0[240];
  be<u32> linked;  // a SceneEntryLink
  u8 pad1[468 - 244];
  be<u32> records;  // base of SceneEntryRecord
  u8 pad2[492 - 472];
  be<u32> elements;  // array of object pointers
  u8 pad3[4];
  be<s8> element_index;  // -1 for none
};
GUEST_OFFSET(SceneEntry, linked, 240);
GUEST_OFFSET(SceneEntry, records, 468);
GUEST_OFFSET(SceneEntry, elements, 492);
GUEST_OFFSET(SceneEntry, element_index, 500);

// The object linked from a scene entry.
struct SceneEntryLink {
  u8 pad0[92];
  be<u32> handle;
};
GUEST_OFFSET(SceneEntryLink, handle, 92);

// One of a scene entry's records.
struct SceneEntryRecord {
  u8 pad0[244];
  be<u32> object;
  u8 pad1[4];
  be<u8> value;  // passed to the object
  u8 pad2[entry::kRecordSize - 253];
};
GUEST_OFFSET(SceneEntryRecord, object, 244);
GUEST_OFFSET(SceneEntryRecord, value, 252);
GUEST_SIZE(SceneEntryRecord, entry::kRecordSize);

namespace volumes {
inline constexpr u16 kFrameStale = 0x0004;  // VolumeObject::flags
inline constexpr u32 kRefreshSlot = 26;
}  // namespace volumes

// An owner of volumes: its holders and its ring of volume nodes.
struct VolumeOwner {
  u8 pad0[228];
  be<u32> holders;  // counted array of VolumeHolder
  u8 pad1[300 - 232];
  be<u32> ring_head;  // ring of VolumeNode
};
GUEST_OFFSET(VolumeOwner, holders, 228);
GUEST_OFFSET(VolumeOwner, ring_head, 300);

struct VolumeNode {
  be<u32> object;  // a VolumeObject
  u8 pad0[8];
  be<u32> next;
};
GUEST_OFFSET(VolumeNode, object, 0);
GUEST_OFFSET(VolumeNode, next, 12);

struct VolumeHolder {
  u8 pad0[8];
  be<u32> volume;
};
GUEST_OFFSET(VolumeHolder, volume, 8);

// Class601: a placed volume.
struct VolumeObject {
  u8 pad0[128];
  be<float> rotation[3][4];  // three rows
  be<float> position[4];
  u8 pad1[200 - 192];
  be<u16> flags;  // volumes::kFrameStale
  u8 pad2[400 - 202];
  be<u32> holder;  // its VolumeHolder
};
GUEST_OFFSET(VolumeObject, rotation, 128);
GUEST_OFFSET(VolumeObject, position, 176);
GUEST_OFFSET(VolumeObject, flags, 200);
GUEST_OFFSET(VolumeObject, holder, 400);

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
