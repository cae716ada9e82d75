#pragma once

// The game session and what runs between its frames: the session class's
// activation and state sync, the session transitions, timed nodes and the
// cine managers, received object messages and the owned-object sync, and
// template spawning with the object-reference member sync and instance
// tables. Addresses, globals and record offsets of these routines.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

namespace address {
// The game session.
inline constexpr u32 kGameSessionActivate = 0x82241BE8;   // (session) -> bool
inline constexpr u32 kGameSessionSyncState = 0x82241C98;  // (session, sync)
// Session transitions.
inline constexpr u32 kApplyPendingSwitch = 0x82247158;       // (session) -> u8
inline constexpr u32 kProcessPendingTransition = 0x82247330;  // (session)
inline constexpr u32 kRunPendingTransition = 0x822475C8;     // (session)
inline constexpr u32 kStepChildTransition = 0x82247960;      // (session)
inline constexpr u32 kUnloadChild = 0x82246FF8;              // (session, slot)
inline constexpr u32 kUnloadBothChildren = 0x82247108;       // (session)
inline constexpr u32 kSyncChildSlots = 0x82247658;           // (sync)
inline constexpr u32 kDeactivateObjectGroup = 0x822476D0;    // (group)
// Timed nodes and the cine managers.
inline constexpr u32 kTimedNodeNotify = 0x82240FF0;          // (node, code)
inline constexpr u32 kTimedNodeDestructor = 0x82240E78;      // (node) -> node
inline constexpr u32 kTimedNodeDeletingDestructor = 0x822466C8;  // (node, flags) -> node
inline constexpr u32 kLinkTimedNode = 0x82246718;            // (node, word, f1 time)
inline constexpr u32 kFinishTimedNode = 0x822467D8;          // (node, delete) -> re-armed
inline constexpr u32 kStartTimedNode = 0x82247E20;           // (owner, word, key, immediate, f1 time) -> node
inline constexpr u32 kDestroyCineManager = 0x82247CB0;       // (element or 0)
inline constexpr u32 kCineElementDestroy = 0x82248140;       // (element)
inline constexpr u32 kStepCineSwitch = 0x82247FF0;           // (session)
inline constexpr u32 kStepCineStart = 0x82247ED0;            // (session)
// Messages and the owned-object sync.
inline constexpr u32 kHandleObjectRemoveMessage = 0x822420E0;  // (message, stream, -, -, sender)
inline constexpr u32 kHandleObjectEnsureMessage = 0x82242038;
inline constexpr u32 kHandleObjectUpdateMessage = 0x82242210;
inline constexpr u32 kFindOrCreateObjectById = 0x82241F68;   // (owner handle, id, sender) -> object
inline constexpr u32 kSyncOwnedObjects = 0x822449B0;         // (sync, pass)
inline constexpr u32 kHandleObjectLinkMessage = 0x82242548;
inline constexpr u32 kHandleObjectEventMessage = 0x82242770;
inline constexpr u32 kRelayObjectMessage = 0x822424B8;
// Spawning, reference members and instance tables.
inline constexpr u32 kSpawnFromTemplate = 0x82248188;      // (owner, template, a, b, block, params) -> object
inline constexpr u32 kSpawnFromTemplateInto = 0x82248768;  // (record, template, flag) -> record
inline constexpr u32 kSyncObjectRefMember = 0x822455B8;    // (member, sync)
inline constexpr u32 kRebuildInstanceTables = 0x82248F58;  // (object, word)

// What they call.
inline constexpr u32 kCameraStacksSetOwner = 0x82182640;    // (word)
inline constexpr u32 kGameSessionBuild = 0x8223A1B0;        // (session) -> bool
inline constexpr u32 kSyncSessionObjects = 0x8223A558;      // (session, sync)
inline constexpr u32 kStoreChildState = 0x821A0DD8;         // (session, child)
inline constexpr u32 kApplyChildState = 0x821A10B8;         // (session, child)
inline constexpr u32 kClass121GetType = 0x82177228;
inline constexpr u32 kIsParentClass363 = 0x8221C000;        // (object) -> bool
inline constexpr u32 kTestStatePhase = 0x821D18E8;          // (session) -> bool
inline constexpr u32 kBuildStateQuery = 0x821A1FE8;         // (buffer, 1) -> message
inline constexpr u32 kClearViewParamRecords = 0x820B96D0;
inline constexpr u32 kTimedNodeBaseStop = 0x821735C0;       // (node)
inline constexpr u32 kTimedNodeReleaseHandles = 0x82238B68;  // (node)
inline constexpr u32 kDetachFromCineManagers = 0x82173578;  // (node)
inline constexpr u32 kObjectFree = 0x820A8D70;              // (object)
inline constexpr u32 kFindPendingTimedNode = 0x8221C0D8;    // (key, immediate) -> node
inline constexpr u32 kCreateTimedNode = 0x8222FAD8;         // (owner) -> node
inline constexpr u32 kNextVisitObject = 0x8209B698;         // (object) -> object
inline constexpr u32 kVisitChildObjects = 0x8209BC10;       // (object, word, word, recurse) -> bool
inline constexpr u32 kStepCine = 0x8223AC80;                // (manager)
inline constexpr u32 kFindHeapForPointer = 0x82095C18;      // (pointer) -> heap
inline constexpr u32 kThreadedService = 0x8219B418;         // -> service
inline constexpr u32 kPostEntryBatch = 0x821715D8;          // (service, count, entries)
inline constexpr u32 kPostPairRequest = 0x821714C0;         // (service, two words, value)
inline constexpr u32 kFinishModeChange = 0x821D0648;        // (session)
inline constexpr u32 kGetChildRegistryBit = 0x821A0C10;     // (session, 8-byte key) -> u8 bit
inline constexpr u32 kReleaseRegistryMask = 0x8217A9B0;     // (0, mask)
inline constexpr u32 kCleanUpRegistryForHeap = 0x8217D4D0;  // (heap)
inline constexpr u32 kClass155GetType = 0x8221C5D0;
inline constexpr u32 kSetActiveFlag = 0x821A67C8;           // (object, bool)
inline constexpr u32 kStopGroupEffects = 0x8215B580;        // (object)
inline constexpr u32 kClass636GetType = 0x820FCA88;
inline constexpr u32 kSetAttachedNodeEnabledA = 0x820D8420;  // (object, bool)
inline constexpr u32 kClass792GetType = 0x820D9740;
inline constexpr u32 kSetAttachedNodeEnabledB = 0x820D9AE8;
inline constexpr u32 kClass103GetType = 0x821A3D60;
inline constexpr u32 kSetAttachedNodeEnabledC = 0x8216AF48;
inline constexpr u32 kDeactivateGroupRenderSide = 0x82151CA8;  // (object, word)
inline constexpr u32 kUpdateThreeSlots = 0x82113D20;        // (word)
inline constexpr u32 kSyncChildSlot = 0x8223C250;           // (sync, slot)
inline constexpr u32 kSyncGlobalStateObject = 0x821D19D0;   // (session, sync)
inline constexpr u32 kPrepareOwnedObjectsRead = 0x8218B008;
inline constexpr u32 kCreateObjectForId = 0x82236F58;       // (owner, id pair, pair, slot, 0) -> object
inline constexpr u32 kLinkObjects = 0x8223CB58;             // (a, b, s16, matrix, u8)
inline constexpr u32 kLookupObjectById = 0x820953D8;        // (&id) -> object
inline constexpr u32 kCreateFromTemplate = 0x821A99C0;      // (template) -> object
inline constexpr u32 kInitialiseSpawned = 0x82229468;       // (object, owner, a, b, block, params)
inline constexpr u32 kCheckObjectOrTrue = 0x8216B938;       // (word, object) -> bool
inline constexpr u32 kClass129DynamicCast = 0x82245A80;
inline constexpr u32 kReleaseSpawnLink = 0x8221F0D0;        // (object)
inline constexpr u32 kSpawnRecordFollowUp = 0x8217F418;     // (record)
inline constexpr u32 kEvaluateFloatParams = 0x8218E710;     // (member, handle)
inline constexpr u32 kReleasePointerArray = 0x82121B28;     // (member)
inline constexpr u32 kPointerArraySetCountB = 0x821C2090;   // (member, count)
inline constexpr u32 kTemplatePrepareA = 0x821D4880;        // (template) -> bool
inline constexpr u32 kTemplatePrepareB = 0x821D48C8;        // (template) -> bool
inline constexpr u32 kFloatArrayAssign = 0x82110478;        // (destination member, source member)
inline constexpr u32 kPointerArrayAssignResized = 0x82224AA0;  // (destination member, source member)
inline constexpr u32 kPointerArraySetCount = 0x820E7450;    // (member, count)
}  // namespace address

namespace globals {
inline constexpr u32 kScriptRunMode = 0x82419340;        // u32
inline constexpr u32 kTimedNodeActiveHead = 0x824FA3A0;  // u32
inline constexpr u32 kTimedNodeFinishedHead = 0x824FA3A4;  // u32
inline constexpr u32 kPendingBatchCount = 0x824FA3C8;    // s32
inline constexpr u32 kPendingEventBatch = 0x824FDA68;    // 100 entries of 20 bytes
inline constexpr u32 kSessionHeapSlot = 0x824FA3CC;      // s32
inline constexpr u32 kCineManagers = 0x824FA3E8;         // two u32 manager pointers
inline constexpr u32 kCineIndex = 0x824FA3F0;            // u32
inline constexpr u32 kCurrentSpawner = 0x824FA3F8;       // u32
inline constexpr u32 kCameraOwnerWord = 0x8244DD84;      // u32
inline constexpr u32 kStaticSpawnOwner = 0x824FA860;     // the static owner object of spawns
}  // namespace globals

namespace title {
inline constexpr u32 kGameSessionWordA = 0x82017E58;
inline constexpr u32 kGameSessionWordB = 0x82017E54;
inline constexpr u32 kTimedNodeVtable = 0x820171E8;
inline constexpr u32 kRootVtable = 0x820009D4;
inline constexpr u32 kCineElementVtable = 0x8200AB28;
inline constexpr u32 kPhaseEndMessage = 0x82008DDC;      // fieldless message
inline constexpr u32 kNotFoundReply = 0x8200924C;        // reply descriptor
inline constexpr u32 kRelayMessage = 0x82009264;         // relay record descriptor
}  // namespace title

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

// The hook holder's float-element holders of the timed-node events.
namespace hook {
inline constexpr u32 kPhaseStart = 688;
inline constexpr u32 kPhaseReport = 716;
inline constexpr u32 kPhaseFinish = 744;
inline constexpr u32 kPhaseStarted = 772;
inline constexpr u32 kStart = 800;
inline constexpr u32 kReport = 828;
inline constexpr u32 kFinish = 856;
inline constexpr u32 kStartedNext = 884;
inline constexpr u32 kHolderFlags = 6320;
}  // namespace hook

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
