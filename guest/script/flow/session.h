#pragma once

// The game session and what runs between its frames: the session class's
// activation and state sync, the session transitions, timed nodes and the
// cine managers, received object messages and the owned-object sync, and
// template spawning with the object-reference member sync and instance
// tables. Addresses, globals and record offsets of these routines.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// The session (+360 flag word and the fields of the transitions).
inline constexpr u32 kSessionKeyWord = 104;
inline constexpr u32 kSessionFlags = 360;
inline constexpr u32 kSessionOffsets = 376;     // counted s32 array
inline constexpr u32 kSessionStateBuffer = 380;
inline constexpr u32 kSessionStateUsed = 384;
inline constexpr u32 kSessionChildren = 392;    // two u32
inline constexpr u32 kSessionChildRecords = 400;  // two 216-byte records
inline constexpr u32 kChildRecordSize = 216;
inline constexpr u32 kChildRecordLoader = 40;
inline constexpr u32 kSessionTransitionState = 840;
inline constexpr u32 kSessionBusyA = 844;
inline constexpr u32 kSessionBusyB = 848;
inline constexpr u32 kSessionActiveCount = 860;
inline constexpr u32 kSessionActiveIndices = 864;
inline constexpr u32 kSessionStartElement = 872;
inline constexpr u32 kSessionCineDescriptor = 896;
inline constexpr u32 kSessionCinePair = 900;    // two u32
inline constexpr u32 kSessionBatchTarget = 908;
inline constexpr u32 kSessionSwitchTarget = 912;
inline constexpr u32 kSessionRingSyncState = 916;
inline constexpr u32 kGlobalContextNesting = 98368;

namespace session_flag {
inline constexpr u32 kChildTransition = 0x4;
inline constexpr u32 kBusy = 0x8;
inline constexpr u32 kChildBlocked = 0x10;
inline constexpr u32 kUnloadThroughSlot19 = 0x100;
inline constexpr u32 kPhaseA = 0x1000;
inline constexpr u32 kPhaseB = 0x2000;
inline constexpr u32 kPhaseHeld = 0x4000;
inline constexpr u32 kPhaseEnded = 0x8000;
inline constexpr u32 kBatchRunning = 0x20000;
inline constexpr u32 kBatchRequested = 0x40000;
inline constexpr u32 kSwitchRequested = 0x80000;
inline constexpr u32 kSwitchArmed = 0x100000;
inline constexpr u32 kCinePending = 0x200000;
}  // namespace session_flag

// The threaded service's fields of the transitions.
inline constexpr u32 kServiceFlags = 4;
inline constexpr u32 kServiceSuspended = 0x1000;
inline constexpr u32 kServiceStep = 36;
inline constexpr u32 kServiceEntries = 84;
inline constexpr u32 kServiceNextElement = 2088;
inline constexpr u32 kServiceCount = 2104;
inline constexpr u32 kServiceSkip = 2116;
inline constexpr u32 kBatchEntrySize = 20;
inline constexpr u32 kBatchEntries = 100;
inline constexpr u32 kBatchEntryHandle = 4;

// A timed node.
inline constexpr u32 kNodeOwner = 4;
inline constexpr u32 kNodeWord = 8;
inline constexpr u32 kNodeTime = 12;
inline constexpr u32 kNodeFinished = 56;  // u8
inline constexpr u32 kNodeParked = 57;    // u8
inline constexpr u32 kNodeStarted = 58;   // u8
inline constexpr u32 kNodeNextOwner = 60;  // ObjectHandle
inline constexpr u32 kNodeNextWord = 64;
inline constexpr u32 kNodeNextTime = 68;  // f32
inline constexpr u32 kNodeOwnerLinks = 72;   // A, then B at +76
inline constexpr u32 kNodeGlobalLinks = 80;  // A, then B at +84
inline constexpr u32 kOwnerNodeHead = 144;
inline constexpr u32 kOwnerHook = 116;

// A cine manager.
inline constexpr u32 kCineElements = 4;
inline constexpr u32 kCineWord = 92;
inline constexpr u32 kCineEnabled = 197;  // u8
inline constexpr u32 kCineNode = 248;

// The hook holder: the float-element holders of the timed-node events and
// its flag word.
struct HookHolder {
  u8 pad0[688];
  u8 phase_start[28];
  u8 phase_report[28];
  u8 phase_finish[28];
  u8 phase_started[28];
  u8 start[28];
  u8 report[28];
  u8 finish[28];
  u8 started_next[28];
  u8 pad912[5408];
  be<u32> flags;
};
GUEST_OFFSET(HookHolder, phase_start, 688);
GUEST_OFFSET(HookHolder, phase_report, 716);
GUEST_OFFSET(HookHolder, phase_finish, 744);
GUEST_OFFSET(HookHolder, phase_started, 772);
GUEST_OFFSET(HookHolder, start, 800);
GUEST_OFFSET(HookHolder, report, 828);
GUEST_OFFSET(HookHolder, finish, 856);
GUEST_OFFSET(HookHolder, started_next, 884);
GUEST_OFFSET(HookHolder, flags, 6320);

// World object fields of the messages.
inline constexpr u32 kObjectIdA = 48;
inline constexpr u32 kObjectIdB = 52;
inline constexpr u32 kObjectClassFlags = 56;
inline constexpr u32 kObjectMirrored = 0x10;
inline constexpr u32 kObjectAccepts = 420;
inline constexpr u32 kOwnerNotWritten = 148;  // u8, bit 0x2 on the owner
inline constexpr u32 kSlotApplyRecord = 18;

// The heap mask of the session heaps for a heap slot.
u32 SessionHeapMask(s32 slot);

}  // namespace corvale::guest::script::flow
