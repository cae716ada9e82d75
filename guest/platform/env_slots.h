#pragma once

#include "guest/kit/kit.h"

// The environment cube-map slots: ten small dynamic cube maps that world
// objects borrow by handle, one at a time; a free slot, one whose owner died,
// or else the least recently touched one is handed over, never one touched
// this frame. Each record's state word (6 = complete) is shared with the
// cube-map job thread under the record's lock. Also the seam filter that the
// job code runs on each mip level of a finished map.
namespace corvale::guest::platform {

// An environment slot record.
struct EnvSlotRecord {
  u8 pad0[64];
  be<u32> owner;  // handle, 0 = free
  be<u32> stamp;  // frame counter at the last touch
  be<float> ready_weight;
  be<u32> work;
  be<u32> state;  // under the lock
  u8 lock[28];  // critical section
};
GUEST_SIZE(EnvSlotRecord, 112);
GUEST_OFFSET(EnvSlotRecord, owner, 64);
GUEST_OFFSET(EnvSlotRecord, stamp, 68);
GUEST_OFFSET(EnvSlotRecord, ready_weight, 72);
GUEST_OFFSET(EnvSlotRecord, work, 76);
GUEST_OFFSET(EnvSlotRecord, state, 80);
GUEST_OFFSET(EnvSlotRecord, lock, 84);

namespace env_slot {
inline constexpr u32 kRecordSize = 112;
inline constexpr u32 kCount = 10;
inline constexpr u32 kComplete = 6;
inline constexpr u32 kObjectSlot = 128;  // u32 of the owner object
inline constexpr u32 kJobWaiting = 3;
inline constexpr u32 kJobCancelled = 4;
inline constexpr u32 kJobRecord = 8;
}  // namespace env_slot

// The object's slot names the handle as its owner (a slot index outside the
// ten owns nothing).
bool EnvSlotIsOwnedBy(Guest& g, u32 handle);
// The record's map is complete: owner live and state 6, under the lock.
bool EnvSlotRecordIsComplete(Guest& g, u32 record);
void EnvSlotTouch(Guest& g, u32 handle);
void EnvSlotAcquire(Guest& g, u32 handle);
void EnvSlotRelease(Guest& g, u32 handle);
// Sets the ready weight of every complete slot with a live owner.
void EnvSlotPublishComplete(Guest& g);
// 1 when a slot with a live owner is not complete.
u32 EnvSlotAnyIncomplete(Guest& g);
// Stamp, owner and work word 0, ready weight K0, and state 0 under the lock.
void EnvSlotRecordReset(Guest& g, u32 record);
// Cancels the manager's jobs on the record: under each such entry's lock a
// waiting job (3) becomes cancelled (4), any other state 0.
void CubeMapJobsDetach(Guest& g, u32 jobs, u32 record);

// The slots read as a handle level table: once per update, with no user
// counted (the s32 at 0x82451D8C at or below 0) and a reset pending (the byte
// at 0x8244DDE3), every owned slot is released; then every complete slot's
// ready weight rises by the step (f32 at 0x82001C9C) up to K1.
void HandleLevelUpdate(Guest& g);
// The ready weight of the object's slot; K0 for a dead handle, a slot the
// handle does not own (an index past the ten included), or a binding whose
// word at +4 has bit 0x2.
float HandleLevelGet(Guest& g, u32 handle, u32 binding);

// Averages the texels along the twelve cube edges and at the eight corners of
// six square faces of 32-bit texels (face f at texel f * face_stride), in
// place; byte 0 of every written texel becomes (level * 16) & 0xFF.
void FilterCubeSeams(Guest& g, u32 ignored, u32 faces, u32 face_stride, s32 size, u32 level);

}  // namespace corvale::guest::platform
