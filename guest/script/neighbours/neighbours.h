#pragma once

// What the game application asks of the script layer's areas before they are
// translated: the session services, the game-flow core, the registry objects,
// the op and node classes, the element helpers, the save-data elements and
// the command handlers. Each stand-in is bound at its routine's own address;
// routines whose work cannot be done yet log once and answer "nothing done"
// (guest/kit/least_forms.h). The areas' own translation replaces them.

#include "guest/kit/kit.h"

namespace corvale::guest::script::neighbours {

// ---------------------------------------------------------------------------
// The threaded service: a worker thread with the request fields of the game
// application. Its virtual table is written by the stand-in into memory it
// allocates.

struct ThreadedService {
  be<u32> vtable;
  be<u32> flags;  // kServiceBusy while a request runs
  u8 worker[28];  // the rest of the worker thread
  be<u32> wait_count;        // +36
  u8 retry;                  // +40
  u8 session_start;          // +41
  u8 pad42[2];
  u8 create_key[8];          // +44
  u8 start_key[8];           // +52
  u8 slot_keys[16];          // +60, +68
  u8 change_key[8];          // +76
  u8 requests[2000];         // +84
  be<u32> created_world;     // +2084
  be<u32> held[4];           // +2088 .. +2100
  be<u32> follow_up_count;   // +2104
  be<u32> words[2];          // +2108, +2112
  u8 failed;                 // +2116
  u8 retry_wait;             // +2117
  u8 pad2118[2];
};
GUEST_SIZE(ThreadedService, 2120);
GUEST_OFFSET(ThreadedService, wait_count, 36);
GUEST_OFFSET(ThreadedService, session_start, 41);
GUEST_OFFSET(ThreadedService, create_key, 44);
GUEST_OFFSET(ThreadedService, change_key, 76);
GUEST_OFFSET(ThreadedService, requests, 84);
GUEST_OFFSET(ThreadedService, created_world, 2084);
GUEST_OFFSET(ThreadedService, follow_up_count, 2104);
GUEST_OFFSET(ThreadedService, failed, 2116);

inline constexpr u32 kServiceBusy = 0x1000;
inline constexpr u32 kServiceSlotBegin = 1;  // (service): the worker's Signal
inline constexpr u32 kServiceSlotWait = 2;   // (service): wait until idle, then process
inline constexpr u32 kServiceSlotWork = 4;   // (service): the request dispatch
inline constexpr u32 kServiceSlotAfterWork = 5;
inline constexpr u32 kServiceVtableSlots = 16;
// The worker thread: hardware thread 5, a 153,600-byte stack.
inline constexpr u32 kServiceProcessor = 5;
inline constexpr u32 kServiceStackSize = 153600;

u32 ThreadedServiceInstance(Guest& g);

// ---------------------------------------------------------------------------
// Least objects: GameServices and GameObject with a table of their own.

inline constexpr u32 kGameServicesSize = 104;
inline constexpr u32 kGameObjectSize = 108;
inline constexpr u32 kLeastSlotDelete = 9;
inline constexpr u32 kLeastSlotStartUp = 15;
inline constexpr u32 kLeastVtableSlots = 16;

// Counted arrays: the element count sits in the word before the first element.
inline constexpr u32 kCountMask = 0x3FFFFFFF;
// Entry `index` of the counted array whose first element `elements` points
// at, or 0 for a null array or an index that is negative or past the count.
u32 CountedEntry(Guest& g, u32 elements, s32 index);

// The current network session (table slot 0 of the typed registry when its id
// is the current one), or 0. No code of the title opens one.
u32 CurrentNetSession(Guest& g);

namespace address {
inline constexpr u32 kThreadedServiceInstance = 0x8219B418;
inline constexpr u32 kConstructThreadedService = 0x82171318;  // the script block's
inline constexpr u32 kBeginRequest = 0x82171578;
inline constexpr u32 kResetServiceRequest = 0x82171418;
inline constexpr u32 kReleaseServiceRequest = 0x82168130;
inline constexpr u32 kRunSessionStartUp = 0x82167FD8;
inline constexpr u32 kDispatchRequest = 0x8225F740;   // the game application's
inline constexpr u32 kWaitThenProcess = 0x8225D888;   // the game application's
inline constexpr u32 kGetNestedListEntry = 0x82170D00;
inline constexpr u32 kGetSnapshotCapacity = 0x82171268;
inline constexpr u32 kSetWorldTimeScale = 0x82167DC8;
inline constexpr u32 kSumPadInputValue = 0x8216E6A8;
inline constexpr u32 kPadInputValue = 0x8216E468;
inline constexpr u32 kDestroyTopLevelObjects = 0x8216A1C0;
inline constexpr u32 kDestroyGlobalManagers = 0x82169818;
inline constexpr u32 kCreateTopLevelObjects = 0x82206BD8;
inline constexpr u32 kGameObjectConstruct = 0x82206988;
inline constexpr u32 kInitCameraStacksOnce = 0x8220CF80;
inline constexpr u32 kResetCameraStacks = 0x821AAED8;
inline constexpr u32 kInitWaitRecord = 0x8224F1E0;
inline constexpr u32 kEvaluateWaitScreen = 0x82248188;
inline constexpr u32 kRequestWorldChange = 0x822518D8;
inline constexpr u32 kServiceCineManagerRelease = 0x82251810;
inline constexpr u32 kDropCineManagersInHeap = 0x82251308;
inline constexpr u32 kResetCineState = 0x82247CB0;
inline constexpr u32 kReleaseHeapObjectsA = 0x82243BC0;
inline constexpr u32 kReleaseHeapObjectsB = 0x8217D830;
inline constexpr u32 kReleaseHeapObjectsC = 0x820EA938;
inline constexpr u32 kLookupRegisteredAndNotify = 0x8217A7F8;
inline constexpr u32 kLookupRegisteredAndCall = 0x8217A898;
inline constexpr u32 kPackMessageForGlobalEntry = 0x8217A960;
inline constexpr u32 kQueryPeerInterestBit = 0x8217ADA0;
inline constexpr u32 kMakeSnapshotNotice = 0x8217A340;
inline constexpr u32 kResetIndexTable = 0x821796B8;
inline constexpr u32 kCheckPeersReady = 0x821A2E28;
inline constexpr u32 kStartSessionNetworking = 0x821A2B88;
inline constexpr u32 kNetworkSetUp = 0x821A2940;
inline constexpr u32 kUpdateRegisteredFloatState = 0x821A2A20;
inline constexpr u32 kIsGlobalStateFlagSetB = 0x8216B110;
inline constexpr u32 kGetPadIndexOrOwner = 0x8216B9E0;
inline constexpr u32 kDescribeToString = 0x82168BB8;
inline constexpr u32 kGlobalStateObjectDestroy = 0x82250B58;
inline constexpr u32 kStoreKeyPairAndScan = 0x821753B8;
inline constexpr u32 kPresentSkipFrame = 0x8217F418;
inline constexpr u32 kReleaseSkipScreen = 0x822341C0;
inline constexpr u32 kNetConfigCreate = 0x82167C40;
inline constexpr u32 kNetConfigConstruct = 0x82264D50;  // the game application's
// The typed registry's (the game application's).
inline constexpr u32 kDefineTypeSlot = 0x822666A0;
inline constexpr u32 kDestroyNetSession = 0x82267450;
inline constexpr u32 kUpdateNetwork = 0x82267F60;
// Elsewhere.
inline constexpr u32 kRenderAndPresentFrame = 0x820F3790;
inline constexpr u32 kFrameEnd = 0x820E3DC0;
}  // namespace address

namespace globals {
inline constexpr u32 kThreadedService = 0x825CEB54;       // the 2,120-byte service
inline constexpr u32 kThreadedServiceGuard = 0x825CF39C;  // u32 after it: bit 0 once built
inline constexpr u32 kCurrentSession = 0x824FA3B0;        // u32: GameSession
inline constexpr u32 kCurrentWorld = 0x824FA3C4;          // u32: GlobalStateObject
inline constexpr u32 kGameObject = 0x824FA3AC;            // u32
inline constexpr u32 kGameServices = 0x824FA3BC;          // u32
inline constexpr u32 kHeldManagerObject = 0x824FA3C0;     // u32
inline constexpr u32 kCineManagers = 0x824FA3E8;          // two u32
inline constexpr u32 kCineManagerIndex = 0x824FA3F0;      // u32
inline constexpr u32 kCameraStacks = 0x824FA410;          // u32: the five camera stacks
inline constexpr u32 kWorldTimeScale = 0x82419348;        // f32
inline constexpr u32 kWorldTimeStep = 0x824FA83C;         // u32
inline constexpr u32 kNetModeWord = 0x824FA3D4;           // u32; its low byte at 0x824FA3D7
inline constexpr u32 kNetModeByte = 0x824FA3D7;           // u8
inline constexpr u32 kNetWordD0 = 0x824FA3D0;             // u32
inline constexpr u32 kGlobalPeerId = 0x824FE71C;          // u32: registry id of the peer
inline constexpr u32 kWaitScreenSource = 0x824FA860;
// The typed registry's.
inline constexpr u32 kRegistryTable = 0x825E6520;     // u32: the current NetSession or 0
inline constexpr u32 kNetworkMode = 0x825E6524;       // u32
inline constexpr u32 kLiveNetConfig = 0x825E6534;     // u32
inline constexpr u32 kCurrentSessionId = 0x825E65A0;  // u32
inline constexpr u32 kMessageType0 = 0x825E6548;      // u32: cached record of type 0
}  // namespace globals

namespace title {
inline constexpr u32 kNeutralValue = 0x82000A0C;        // f32
inline constexpr u32 kSnapshotNoticeVtable = 0x8200A488;
inline constexpr u32 kMessageType0Name = 0x82008DD4;
}  // namespace title

// Offsets the stand-ins read.
inline constexpr u32 kWorldFlags = 360;            // u32 of the GlobalStateObject
inline constexpr u32 kWorldKeyTable = 120;
inline constexpr u32 kWorldChangeKey = 900;
inline constexpr u32 kWorldPendingTarget = 896;
inline constexpr u32 kSessionKeyTable = 6432;
inline constexpr u32 kSessionPendingKeys = 6256;   // two 8-byte keys
inline constexpr u32 kEntryKey = 8;                // 8-byte world key of a table entry
inline constexpr u32 kEntryList = 48;              // counted array of an entry
inline constexpr u32 kObjectOwner = 4;

}  // namespace corvale::guest::script::neighbours
