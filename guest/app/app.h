#pragma once

// The game application: the title's main function with its start-up chain,
// the game loop and its sessions, the wait frames, the threaded service's
// request dispatch and the game session's constructor. Every routine is a
// guest function at its own address; neighbours are reached through theirs.

#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/objects/objects.h"

namespace corvale::guest::app {

// ---------------------------------------------------------------------------
// Records

// A world key: two words compared word by word; both zero means none.
struct WorldKey {
  be<u32> first;
  be<u32> second;

  bool IsZero() const { return first == 0 && second == 0; }
  bool operator==(const WorldKey& other) const { return first == other.first && second == other.second; }
};
GUEST_SIZE(WorldKey, 8);

// The argument of every wait frame, on its caller's stack.
struct WaitRecord {
  be<u32> subject;      // 0 ends the wait at the first step
  be<u32> wait_screen;  // replaces the default per-frame work when set
};
GUEST_SIZE(WaitRecord, 8);

// One of the session's typed object lists.
struct TypedObjectList {
  be<u32> vtable;
  be<u32> owner;
  be<u32> word8;
  be<u32> ring_head;  // the list's own address while empty
  be<u32> element_tag;
  be<u32> word20;
  be<u32> word24;
};
GUEST_SIZE(TypedObjectList, 28);

// A group of three bytes and a half-word at the session's end.
struct SessionByteGroup {
  u8 a;
  u8 b;
  u8 c;
  u8 pad;
  be<u16> d;
};
GUEST_SIZE(SessionByteGroup, 6);

inline constexpr u32 kSessionListCount = 43;
inline constexpr u32 kSessionSubHeapCount = 5;
inline constexpr u32 kSessionSlotHeapCount = 6;
inline constexpr u32 kSessionPoolCount = 4;

// The object of one game session.
struct GameSession {
  be<u32> vtable;
  be<u32> owner;
  u8 name[40];
  WorldKey first_key;  // copied to the service by the session start
  be<u32> flags;       // kSessionMayRun
  u8 base60[28];
  be<u32> word88;
  u8 base92[8];
  TypedObjectList lists[kSessionListCount];
  u8 words1304[16];
  be<u32> pause_screen_handle;  // the disc-error wait's screen object
  u8 words1324[8];
  be<u32> skip_screen_handle;
  be<u32> published_word;  // published to kPublishedSessionWord
  be<u32> key_pairs;       // counted array of 8-byte keys parallel to world_keys
  u8 words1344[8];
  WorldKey default_key;  // the world preparation's default key
  be<u32> word1360;
  be<u32> launch_flags;  // kLaunchKeepsWorld
  be<u32> world_keys;    // counted array of 8-byte world keys
  WorldKey home_key;
  core::LinearHeap sub_heaps[kSessionSubHeapCount];
  core::LinearHeap slot_heaps[kSessionSlotHeapCount];  // pairs: family 0, 1, 2; slot 0 then 1
  objects::MemoryPool pools[kSessionPoolCount];
  be<u32> handover_word;  // third argument of the world hand-over
  WorldKey pending_key;
  WorldKey second_key;
  u8 save_block[136];  // the script sub-object
  SessionByteGroup groups[3];
  u8 pad6426[2];
  be<u32> word6428;
  be<u32> word6432;
  be<u32> self;
};
GUEST_SIZE(GameSession, 6440);
GUEST_OFFSET(GameSession, name, 8);
GUEST_OFFSET(GameSession, first_key, 48);
GUEST_OFFSET(GameSession, flags, 56);
GUEST_OFFSET(GameSession, word88, 88);
GUEST_OFFSET(GameSession, lists, 100);
GUEST_OFFSET(GameSession, words1304, 1304);
GUEST_OFFSET(GameSession, pause_screen_handle, 1320);
GUEST_OFFSET(GameSession, skip_screen_handle, 1332);
GUEST_OFFSET(GameSession, published_word, 1336);
GUEST_OFFSET(GameSession, key_pairs, 1340);
GUEST_OFFSET(GameSession, default_key, 1352);
GUEST_OFFSET(GameSession, launch_flags, 1364);
GUEST_OFFSET(GameSession, world_keys, 1368);
GUEST_OFFSET(GameSession, home_key, 1372);
GUEST_OFFSET(GameSession, sub_heaps, 1380);
GUEST_OFFSET(GameSession, slot_heaps, 2460);
GUEST_OFFSET(GameSession, pools, 3756);
GUEST_OFFSET(GameSession, handover_word, 6252);
GUEST_OFFSET(GameSession, pending_key, 6256);
GUEST_OFFSET(GameSession, second_key, 6264);
GUEST_OFFSET(GameSession, save_block, 6272);
GUEST_OFFSET(GameSession, groups, 6408);
GUEST_OFFSET(GameSession, word6428, 6428);
GUEST_OFFSET(GameSession, self, 6436);

inline constexpr u32 kSessionMayRun = 0x10;
inline constexpr u32 kLaunchKeepsWorld = 0x1;  // set by launch option F: no first phase of world preparation
inline constexpr u32 kSessionSlotDelete = 9;
inline constexpr u32 kSessionSlotStartHandOver = 10;  // (heap, 0)
inline constexpr u32 kSessionSlotName = 13;
inline constexpr u32 kSessionSlotStartUp = 15;

// The threaded service's fields that the game application uses.
struct ThreadedService {
  be<u32> vtable;
  be<u32> status;  // kServiceBusy while a request runs
  u8 worker[28];
  be<s32> wait_count;  // +36: passes the current request has waited
  u8 retry;            // +40
  u8 session_start;  // +41: the session-start request
  u8 pad42[2];
  WorldKey create_key;  // +44
  WorldKey start_key;   // +52
  WorldKey slot_keys[2];
  WorldKey change_key;  // +76
  u8 requests[2000];
  be<u32> created_world;  // +2084
  be<u32> load_results[2];  // +2088, +2092: what starting each load slot's load returned
  be<u32> finished;         // +2096: object of the finished request; 0 = not finished
  be<u32> start_result;     // +2100
  be<s32> follow_up_count;
  be<s32> slot_heap_index[2];  // +2108, +2112: the world's slot heap each load slot fills; negative = none
  u8 failed;                   // +2116
  u8 retry_wait;               // +2117
  u8 pad2118[2];
};
GUEST_SIZE(ThreadedService, 2120);
GUEST_OFFSET(ThreadedService, wait_count, 36);
GUEST_OFFSET(ThreadedService, retry, 40);
GUEST_OFFSET(ThreadedService, load_results, 2088);
GUEST_OFFSET(ThreadedService, finished, 2096);
GUEST_OFFSET(ThreadedService, slot_heap_index, 2108);
GUEST_OFFSET(ThreadedService, retry_wait, 2117);
GUEST_OFFSET(ThreadedService, session_start, 41);
GUEST_OFFSET(ThreadedService, create_key, 44);
GUEST_OFFSET(ThreadedService, start_key, 52);
GUEST_OFFSET(ThreadedService, slot_keys, 60);
GUEST_OFFSET(ThreadedService, change_key, 76);
GUEST_OFFSET(ThreadedService, created_world, 2084);
GUEST_OFFSET(ThreadedService, start_result, 2100);
GUEST_OFFSET(ThreadedService, follow_up_count, 2104);
GUEST_OFFSET(ThreadedService, failed, 2116);

inline constexpr u32 kServiceBusy = 0x1000;
inline constexpr u32 kServiceSlotBegin = 1;

// The current world: the global-state object that a session runs, its
// requests in the flag word +360. Only the fields this area uses are named.
struct GlobalStateObject {
  be<u32> vtable;
  be<u32> owner;
  u8 name[40];
  WorldKey key;  // +48
  be<u32> object_flags;
  u8 base60[44];
  be<u32> three_slots;  // +104: the object whose three slots follow each frame
  u8 base108[52];
  u8 elements[7][28];  // +160: the seven element holders (+160 entry, +188 end)
  be<u32> word356;
  be<u32> flags;  // +360
  be<u32> hand_over;
  be<u32> record368;
  be<u32> camera_word;  // +372: handed to the camera stacks' entry step
  be<u32> index_table;  // +376
  be<u32> word380;
  be<u32> index_count;  // +384
  be<u32> start_entry;  // +388
  be<u32> slot_objects[2];
  u8 slot_heaps[2][216];  // +400: heap objects; their +40 is the range object
  be<u32> nested;         // +832: counted array of nested entries
  be<u32> word836;
  be<s32> mode;               // +840: load entries of a mode change; 0 = none
  WorldKey load_entries[2];   // +844
  be<s32> slot_index_count;   // +860
  be<u32> slot_indices[2];    // +864
  be<u32> before_element;     // +872
  be<u32> after_element;      // +876
  be<u32> words880[2];
  be<u32> references888[2];   // +888, +892
  be<u32> pending_target;     // +896
  WorldKey change_key;        // +900
  be<u32> words908[5];
  be<u32> vector[4];  // +928: f32 bits
};
GUEST_SIZE(GlobalStateObject, 944);
GUEST_OFFSET(GlobalStateObject, key, 48);
GUEST_OFFSET(GlobalStateObject, three_slots, 104);
GUEST_OFFSET(GlobalStateObject, elements, 160);
GUEST_OFFSET(GlobalStateObject, flags, 360);
GUEST_OFFSET(GlobalStateObject, hand_over, 364);
GUEST_OFFSET(GlobalStateObject, record368, 368);
GUEST_OFFSET(GlobalStateObject, camera_word, 372);
GUEST_OFFSET(GlobalStateObject, start_entry, 388);
GUEST_OFFSET(GlobalStateObject, slot_objects, 392);
GUEST_OFFSET(GlobalStateObject, slot_heaps, 400);
GUEST_OFFSET(GlobalStateObject, nested, 832);
GUEST_OFFSET(GlobalStateObject, mode, 840);
GUEST_OFFSET(GlobalStateObject, load_entries, 844);
GUEST_OFFSET(GlobalStateObject, slot_index_count, 860);
GUEST_OFFSET(GlobalStateObject, slot_indices, 864);
GUEST_OFFSET(GlobalStateObject, before_element, 872);
GUEST_OFFSET(GlobalStateObject, references888, 888);
GUEST_OFFSET(GlobalStateObject, pending_target, 896);
GUEST_OFFSET(GlobalStateObject, change_key, 900);
GUEST_OFFSET(GlobalStateObject, vector, 928);

inline constexpr u32 kWorldSlotHeapSize = 216;
inline constexpr u32 kHeapRangeObject = 40;  // a heap's range object
inline constexpr u32 kRangeLock = 28;        // the range object's critical section
inline constexpr u32 kRangeFlags = 16;       // its flag word
inline constexpr u32 kRangeBeingLoaded = 0x8;

// Bits of the world's flag word.
namespace world_flag {
inline constexpr u32 kFramesRunning = 0x1;
inline constexpr u32 kEnded = 0x2;
inline constexpr u32 kModeChange = 0x4;
inline constexpr u32 kApplyingChange = 0x8;
inline constexpr u32 kForceFinish = 0x10;
inline constexpr u32 kHeld = 0x40;
inline constexpr u32 kEntryWait = 0x80;
inline constexpr u32 kChangePending = 0x200;
inline constexpr u32 kTargetBit400 = 0x400;
inline constexpr u32 kFramesExtra = 0x800;
inline constexpr u32 kCine1000 = 0x1000;
inline constexpr u32 kAnnounced = 0x2000;
inline constexpr u32 kCine4000 = 0x4000;
inline constexpr u32 kRerequestClear8000 = 0x8000;
inline constexpr u32 kSkipping = 0x10000;
inline constexpr u32 kTransition20000 = 0x20000;
inline constexpr u32 kTransition80000 = 0x80000;
inline constexpr u32 kTransition100000 = 0x100000;
inline constexpr u32 kCine200000 = 0x200000;
inline constexpr u32 kTransitions = kTransition20000 | kTransition80000 | kTransition100000;
}  // namespace world_flag

inline constexpr u32 kWorldSlotEnter = 20;
inline constexpr u32 kWorldSlotLeave = 21;
inline constexpr u32 kWorldSlotDropReferences = 10;  // (heap, flag)
inline constexpr u32 kServiceSlotKick = 2;
inline constexpr u32 kSessionSlotDropReferences = 10;

// World (global-state object) fields used here.
inline constexpr u32 kWorldKeyOffset = 48;
inline constexpr u32 kWorldFlagsOffset = 360;
inline constexpr u32 kWorldHandOverWord = 364;
inline constexpr u32 kWorldStartEntryWord = 388;
inline constexpr u32 kWorldHeldForHandOver = 0x100;
inline constexpr u32 kWorldEnded = 0x2;
inline constexpr u32 kWorldSlotDelete = 9;

inline constexpr u32 kObjectHandleOffset = 68;
inline constexpr u32 kStartObjectHandleOffset = 100;
inline constexpr u32 kWaitScreenSlotFrame = 18;
inline constexpr u32 kQuietMode = 5;  // QueryGlobalModeFlag's answer while no disc error is set
inline constexpr u32 kDiscErrorReason = 4;

// ---------------------------------------------------------------------------
// Bodies

u32 GameMain(Guest& g, u32 launch_text);
void GameLoop(Guest& g);
u32 PrepareGameSession(Guest& g);
void StartGameSession(Guest& g, u32 service);
void PrepareWorld(Guest& g, u32 service, Ptr<WorldKey> pending, Ptr<WorldKey> second);
u32 TakePreparedWorld(Guest& g, Ptr<WorldKey> pending, Ptr<WorldKey> second, u32 hand_over);
void RunGameSession(Guest& g, Ptr<GameSession> session);
void RunSystemPauseLoop(Guest& g, u32 reason);
void DispatchRequest(Guest& g, Ptr<ThreadedService> service);
void CreateRequestedWorld(Guest& g, Ptr<ThreadedService> service);
u32 GetOrCreateWorld(Guest& g, u32 session, Ptr<WorldKey> key, u32 start_flag);
u32 StartNewWorld(Guest& g, u32 world, u32 start_flag);
void ConstructGameSession(Guest& g, Ptr<GameSession> session, u32 game_object);
void UpdateSessionFrame(Guest& g, u32 world);
void BeginWorld(Guest& g, u32 world);
void RunWorldFrames(Guest& g, u32 worker, u32 world);
void StepGameFlow(Guest& g, u32 world, u32 step);
u32 WorldTick(Guest& g, u32 world, u32 step);
void PostWorldTick(Guest& g, u32 world);
void AdvanceCueSequences(Guest& g, u32 step);
void WaitSkippableCinematic(Guest& g, u32 world);
void ProcessRequests(Guest& g, u32 world);
void ApplyPendingChange(Guest& g, u32 world);
void WaitThenProcess(Guest& g, u32 service);
void StartSlotLoads(Guest& g, u32 service);
u32 ApplyLaunchWorldKey(Guest& g, u32 session);
void ResetForStreamRead(Guest& g, u32 world, u32 stream);
void DropHeapReferences(Guest& g, u32 world, u32 heap, u32 flag);
void RunNestedEntry(Guest& g, u32 world, s32 i, s32 j);
u32 DeleteGlobalStateObject(Guest& g, u32 world, u32 flags);
u32 LoadGlobalStateObject(Guest& g, u32 world, u32 handle, u32 heap);
u32 LoadMinorStateObject(Guest& g, u32 object, u32 handle, u32 heap);
void FinishModeChange(Guest& g, u32 world, u32 force);

// The wait frames' keep-waiting tests, one per variant.
enum class WaitVariant : u32 { kA, kB, kC, kD, kE, kF };

// ---------------------------------------------------------------------------
// Guest addresses of this area's routines.
namespace address {
inline constexpr u32 kGameMain = 0x822601D8;
inline constexpr u32 kGameLoop = 0x82260110;
inline constexpr u32 kPrepareGameSession = 0x822399F0;
inline constexpr u32 kStartGameSession = 0x8224FA88;
inline constexpr u32 kPrepareWorld = 0x8224FC60;
inline constexpr u32 kTakePreparedWorld = 0x82250C40;
inline constexpr u32 kRunGameSession = 0x8225FBB8;
inline constexpr u32 kRunWaitFrame[6] = {0x8224F438, 0x8224F520, 0x8224F5B8, 0x8224F650, 0x8224F6E8, 0x8224F780};
inline constexpr u32 kStepGameFrame[6] = {0x82245C10, 0x82245CF0, 0x82245DB0, 0x82245E70, 0x82245F38, 0x82245FF8};
inline constexpr u32 kRunSystemPauseLoop = 0x82250A38;
inline constexpr u32 kDispatchRequest = 0x8225F740;
inline constexpr u32 kCreateRequestedWorld = 0x8225F280;
inline constexpr u32 kGetOrCreateWorld = 0x8225EA10;
inline constexpr u32 kStartNewWorld = 0x8225DEC8;
inline constexpr u32 kConstructGameSession = 0x82238DE0;
inline constexpr u32 kUpdateSessionFrame = 0x8225F9A0;
inline constexpr u32 kBeginWorld = 0x8225E140;
inline constexpr u32 kRunWorldFrames = 0x8225F8A8;
inline constexpr u32 kStepGameFlow = 0x8225F2D0;
inline constexpr u32 kWorldTick = 0x8225E028;
inline constexpr u32 kPostWorldTick = 0x8225F858;
inline constexpr u32 kAdvanceCueSequences = 0x8225D8E0;
inline constexpr u32 kWaitSkippableCinematic = 0x8225F3A8;
inline constexpr u32 kProcessRequests = 0x8225CCE0;
inline constexpr u32 kApplyPendingChange = 0x8225D128;
inline constexpr u32 kWaitThenProcess = 0x8225D888;
inline constexpr u32 kStartSlotLoads = 0x8225BC90;
inline constexpr u32 kApplyLaunchWorldKey = 0x8225C828;
inline constexpr u32 kResetForStreamRead = 0x8225D448;
inline constexpr u32 kDropHeapReferences = 0x8225CD78;
inline constexpr u32 kRunNestedEntry = 0x8225CC90;
inline constexpr u32 kDeleteGlobalStateObject = 0x8225C8D0;
inline constexpr u32 kLoadGlobalStateObject = 0x8225C920;
inline constexpr u32 kLoadMinorStateObject = 0x8225D040;
inline constexpr u32 kFinishModeChange = 0x82251398;
}  // namespace address

// Guest addresses of the neighbours this area calls.
namespace neighbour {
// Core runtime.
inline constexpr u32 kInitLaunchText = 0x82096B00;
inline constexpr u32 kSelectLanguage = 0x82097F60;
inline constexpr u32 kCreateSystemListener = 0x820938B0;
inline constexpr u32 kCloseSystemListener = 0x820938F8;
inline constexpr u32 kRecordSystemNotification = 0x8209A388;
inline constexpr u32 kStrCpy = 0x82092E50;
inline constexpr u32 kStrFormat = 0x82092AE0;
inline constexpr u32 kPumpSystemEvents = 0x8209B248;
inline constexpr u32 kQueryGlobalModeFlag = 0x82093800;
inline constexpr u32 kYieldAtLowPriority = 0x82090000;
inline constexpr u32 kFindLaunchOption = 0x820975C8;
inline constexpr u32 kParseDecimal = 0x820963F0;
inline constexpr u32 kRandomInt = 0x82094078;
inline constexpr u32 kHeapArenaRelease = 0x82095560;
inline constexpr u32 kHeapCreate = 0x82095490;
inline constexpr u32 kFindHeapForPointer = 0x82095C18;
inline constexpr u32 kHeapConstructDefault = 0x82098260;
inline constexpr u32 kFindTableEntryByIdB = 0x82092730;
inline constexpr u32 kObjectNameFormat = 0x82095C80;
inline constexpr u32 kObjectNameFormatFromPair = 0x82095E48;
inline constexpr u32 kResizeGlobalTableAndInit = 0x8209BAA8;
inline constexpr u32 kVisitChildrenRecursive = 0x8209B6F8;
inline constexpr u32 kCoreObjectStartUp = 0x8209DBF0;
// Object base.
inline constexpr u32 kMemoryPoolConstruct = 0x8209F440;
// Platform front end and scene renderer.
inline constexpr u32 kCreateGraphicsDevice = 0x8214EC00;
inline constexpr u32 kInitAudio = 0x821330F0;
inline constexpr u32 kReleaseAudio = 0x82121350;
inline constexpr u32 kReleaseGraphicsDevice = 0x820E3B98;
inline constexpr u32 kRenderAndPresentFrame = 0x820F3790;
inline constexpr u32 kFrameEnd = 0x820E3DC0;
inline constexpr u32 kCountMovieInterruption = 0x820BA258;
inline constexpr u32 kDropMovieInterruption = 0x820BA280;
// Input.
inline constexpr u32 kFlagAllPadStates = 0x820B9710;
inline constexpr u32 kChooseActivePad = 0x820B99B0;
inline constexpr u32 kUpdateInput = 0x821116B0;
// Effects, render classes.
inline constexpr u32 kEnterTitleSuspension = 0x82125840;
inline constexpr u32 kLeaveTitleSuspension = 0x82125898;
inline constexpr u32 kSessionBaseConstruct = 0x82123E88;
inline constexpr u32 kUpdateFrameTables = 0x82135C00;
// Script layer.
inline constexpr u32 kCreateTopLevelObjects = 0x82206BD8;
inline constexpr u32 kDestroyTopLevelObjects = 0x8216A1C0;
inline constexpr u32 kInitCameraStacksOnce = 0x8220CF80;
inline constexpr u32 kResetCameraStacks = 0x821AAED8;
inline constexpr u32 kThreadedServiceInstance = 0x8219B418;
inline constexpr u32 kResetServiceRequest = 0x82171418;
inline constexpr u32 kReleaseServiceRequest = 0x82168130;
inline constexpr u32 kEvaluateWaitScreen = 0x82248188;
inline constexpr u32 kDestroyGlobalManagers = 0x82169818;
inline constexpr u32 kInitFloatParamFromObject = 0x82237920;
inline constexpr u32 kFindWorldKeyIndex = 0x821752C0;
inline constexpr u32 kStartSaveBlock = 0x821769E0;
inline constexpr u32 kSaveManagerInstance = 0x82171778;
inline constexpr u32 kPrepareSessionSaves = 0x82238288;
inline constexpr u32 kRunProfileStep = 0x8217B618;
inline constexpr u32 kStoreKeyPairAndScan = 0x821753B8;
inline constexpr u32 kStoreKeyPairFromIndices = 0x82175470;
inline constexpr u32 kUpdateRegisteredFloatState = 0x821A2A20;
inline constexpr u32 kCallRegistryIfSet = 0x8217AA78;
inline constexpr u32 kStartSessionNetworking = 0x821A2B88;
inline constexpr u32 kLookupRegisteredAndNotify = 0x8217A7F8;
inline constexpr u32 kEndSessionSaves = 0x82240BE0;
inline constexpr u32 kDrainPendingChain = 0x8217D720;
inline constexpr u32 kUpdateActiveCameraStacks = 0x821AAFB8;
inline constexpr u32 kRenderWaitFrameView = 0x8221A720;
inline constexpr u32 kUpdateSaveFloatState = 0x82239AC0;
inline constexpr u32 kUpdateWaitScreen = 0x82233748;
inline constexpr u32 kReadCameraStacks = 0x822438E8;
inline constexpr u32 kIsAnyCameraStackBusy = 0x8216C6C0;
inline constexpr u32 kQueryPeerInterestBit = 0x8217ADA0;
inline constexpr u32 kInitWaitRecord = 0x8224F1E0;
inline constexpr u32 kRunSessionStartUp = 0x82167FD8;
inline constexpr u32 kStartWorldInSession = 0x8221D260;
inline constexpr u32 kRunChangeRequestJob = 0x82226368;
inline constexpr u32 kRunFollowUpJob = 0x822038B8;
inline constexpr u32 kLookUpWorldKey = 0x82228098;
inline constexpr u32 kCreateWorldObject = 0x82226B30;
inline constexpr u32 kRegisterWorldEntries = 0x821C6CB8;
inline constexpr u32 kRunNestedEntryAction = 0x82250E60;
inline constexpr u32 kFindStartEntry = 0x821A0A10;
inline constexpr u32 kClass357GetType = 0x82175080;
inline constexpr u32 kFloatParamRecordInit = 0x82170438;
inline constexpr u32 kEvaluateFloatElement = 0x82170560;
inline constexpr u32 kScriptSubObjectConstruct = 0x82231E98;
// The game application's own, built elsewhere.
inline constexpr u32 kUpdateSessionFrame = 0x8225F9A0;
inline constexpr u32 kStartSlotLoads = 0x8225BC90;
inline constexpr u32 kRunNestedEntry = 0x8225CC90;
// Running a world and its requests.
inline constexpr u32 kSeedRandom = 0x82090F70;
inline constexpr u32 kHeapOwnsPointer = 0x8209CBB0;
inline constexpr u32 kSetRegisteredThreadId = 0x820A5288;
inline constexpr u32 kGetGlobalContext = 0x820A7220;
inline constexpr u32 kTickCountdown = 0x820AB538;
inline constexpr u32 kSetPadVibration = 0x820AEAA0;
inline constexpr u32 kSwitchDeviceState = 0x820B12B8;
inline constexpr u32 kTickSpatialParameterClasses = 0x820D85A0;
inline constexpr u32 kEndWorldObjectRegistry = 0x820EA930;
inline constexpr u32 kReleaseHeapObjectsC = 0x820EA938;
inline constexpr u32 kTickControllerElements = 0x820F3788;
inline constexpr u32 kEndWorldRenderObjects = 0x821056B8;
inline constexpr u32 kTickRenderObjects = 0x821101A8;
inline constexpr u32 kUpdateThreeSlots = 0x82113D20;
inline constexpr u32 kEndWorldEffects = 0x821258E0;
inline constexpr u32 kSetWorldTimeScale = 0x82167DC8;
inline constexpr u32 kCueFollowUp = 0x821688A8;
inline constexpr u32 kIsGlobalStateFlagSetB = 0x8216B110;
inline constexpr u32 kPrepareFrameTableRecord = 0x8216C640;
inline constexpr u32 kSumPadInputValue = 0x8216E6A8;
inline constexpr u32 kGetNestedListEntry = 0x82170D00;
inline constexpr u32 kServiceStep = 0x82171510;
inline constexpr u32 kBeginServiceRequest = 0x82171578;
inline constexpr u32 kIsCameraInControl = 0x82172770;
inline constexpr u32 kEnterWorldCameraStack = 0x82172B98;
inline constexpr u32 kEndWorldSession = 0x82175820;
inline constexpr u32 kStartSaveBlockInWorld = 0x82175EF8;
inline constexpr u32 kResetIndexTable = 0x821796B8;
inline constexpr u32 kEnterWorldUnaryElements = 0x82179708;
inline constexpr u32 kWorldInputStep = 0x82179860;
inline constexpr u32 kLookupRegisteredAndCall = 0x8217A898;
inline constexpr u32 kPackMessageForGlobalEntry = 0x8217A960;
inline constexpr u32 kEndWorldRegistryObjects = 0x8217A9B0;
inline constexpr u32 kReleaseHeapObjectsB = 0x8217D830;
inline constexpr u32 kPresentSkipFrame = 0x8217F418;
inline constexpr u32 kPostFrameScriptOps = 0x8218B008;
inline constexpr u32 kEnterWorldScriptOps = 0x8218E6A0;
inline constexpr u32 kEnterWorldScriptOpsB = 0x8218ED38;
inline constexpr u32 kBuildWorldChangeNotice = 0x821A1E28;
inline constexpr u32 kBuildStateQuery = 0x821A1FE8;
inline constexpr u32 kSyncObjectWithStream = 0x821A5AF0;
inline constexpr u32 kTickUnaryElements = 0x821A6760;
inline constexpr u32 kCheckPeersReady = 0x821A2E28;
inline constexpr u32 kEndWorldMultiBaseElements = 0x821CD740;
inline constexpr u32 kFinishModeChangeScriptStep = 0x821D0648;
inline constexpr u32 kQueryInputGate = 0x8222D9A0;
inline constexpr u32 kReleaseSkipScreen = 0x822341C0;
inline constexpr u32 kEndWorldSaveElements = 0x822350C8;
inline constexpr u32 kTickSaveElements = 0x8223C708;
inline constexpr u32 kDropWorldReferences = 0x8223CAF8;
inline constexpr u32 kReleaseHeapObjectsA = 0x82243BC0;
inline constexpr u32 kWorldUpdatePieceA = 0x82244648;
inline constexpr u32 kWorldUpdatePieceB = 0x82245340;
inline constexpr u32 kGameFlowSlotStep = 0x82246FF8;
inline constexpr u32 kStateObjectAfterLoad = 0x82247108;
inline constexpr u32 kRunTransition = 0x82247330;
inline constexpr u32 kGameFlowRestoreStep = 0x822475C8;
inline constexpr u32 kApplyPendingModeChange = 0x82247960;
inline constexpr u32 kResetCineState = 0x82247CB0;
inline constexpr u32 kCompleteChange = 0x82247ED0;
inline constexpr u32 kPrepareSkipScreen = 0x82248768;
inline constexpr u32 kStateObjectBaseLoad = 0x82251030;
inline constexpr u32 kGlobalStateObjectDestroy = 0x82250B58;
inline constexpr u32 kStartWorldLoad = 0x82250D80;
inline constexpr u32 kDropCineManagersInHeap = 0x82251308;
inline constexpr u32 kServiceCineManagerRelease = 0x82251810;
inline constexpr u32 kRequestWorldChange = 0x822518D8;
inline constexpr u32 kResolveWorldKey = 0x82251D00;
inline constexpr u32 kCueSequenceAdvance = 0x8225C308;
inline constexpr u32 kSaveGameStateSnapshot = 0x8225EAF0;
inline constexpr u32 kRestoreGameStateSnapshot = 0x8225EE08;
inline constexpr u32 kQueryPerformanceCounter = 0x822684E0;  // (u64 out)
inline constexpr u32 kEnterCriticalSection = 0x823B3BEC;  // the kernel import thunks
inline constexpr u32 kLeaveCriticalSection = 0x823B3BFC;
inline constexpr u32 kScanText = 0x822DFA18;  // the C runtime's format-driven scanner
// Typed registry.
inline constexpr u32 kTypedRegistryInit = 0x82266810;
inline constexpr u32 kTypedRegistryShutdown = 0x82267A68;
}  // namespace neighbour

// Guest globals.
namespace globals {
inline constexpr u32 kLaunchData = 0x824F9378;  // 128 bytes
inline constexpr u32 kLaunchDataSize = 128;
inline constexpr u32 kDiscErrorCallback1 = 0x8243E484;
inline constexpr u32 kDiscErrorCallback2 = 0x8243E488;
inline constexpr u32 kDiscErrorFlag = 0x8243E45B;
inline constexpr u32 kSessionSwitch = 0x8243E449;
inline constexpr u32 kLastSessionSwitched = 0x8243E44A;
inline constexpr u32 kShutdownRequest = 0x8243E480;
inline constexpr u32 kCurrentSession = 0x824FA3B0;
inline constexpr u32 kSessionHeap = 0x824FE4F8;
inline constexpr u32 kSessionConfig = 0x824FA3B8;  // its word +8: the session heap's size
inline constexpr u32 kGameObject = 0x824FA3AC;
inline constexpr u32 kSessionStartObject = 0x824FA3C0;
inline constexpr u32 kPadOwner = 0x82419364;
inline constexpr u32 kRegistryCallbackA = 0x825E6528;
inline constexpr u32 kRegistryCallbackB = 0x825E652C;
inline constexpr u32 kPublishedSessionWord = 0x824B8D24;
inline constexpr u32 kTicksPerFrame = 0x824B4C40;
inline constexpr u32 kSessionIntroWait = 0x824FA930;  // variant D waits while non-zero
inline constexpr u32 kSystemPauseCount = 0x824FA934;
inline constexpr u32 kMovieInterruptCount = 0x8244DDB4;
inline constexpr u32 kPauseLoopActive = 0x825E650C;
inline constexpr u32 kCurrentWorld = 0x824FA3C4;
inline constexpr u32 kNetModeWord = 0x824FA3D4;
inline constexpr u32 kEntryTableGate = 0x824FA3C8;
inline constexpr u32 kEntryTable = 0x824FDA68;
inline constexpr u32 kPendingStartRecord = 0x824FA45C;  // 16 bytes
inline constexpr u32 kPendingStartI = 0x8241934C;
inline constexpr u32 kPendingStartJ = 0x82419350;
inline constexpr u32 kObjectHandleTable = 0x82420300;
inline constexpr u32 kWaitScreenSource = 0x824FA860;
inline constexpr u32 kFrameWorker = 0x824FA6A0;  // static object: +36 the world while its frames run
inline constexpr u32 kWorldTimeStep = 0x824FA83C;
inline constexpr u32 kWorldTimeTotal = 0x8244E9F0;
inline constexpr u32 kCueSequenceRing = 0x824FA3A0;  // head; next link +84
inline constexpr u32 kScriptRunMode = 0x82419340;
inline constexpr u32 kCineManagers = 0x824FA3E8;  // two u32
inline constexpr u32 kCineManagerIndex = 0x824FA3F0;
inline constexpr u32 kCameraStacks = 0x824FA410;  // the five camera stacks
inline constexpr u32 kRenderObjectsHolder = 0x8244DEA4;  // its +524 goes to the render objects' tick
inline constexpr u32 kGlobalPeerId = 0x824FE71C;
inline constexpr u32 kPadRecords = 0x824BAFED;   // + 2116 x pad: the skip control's value byte
inline constexpr u32 kSkipLatchA = 0x82450665;
inline constexpr u32 kSkipLatchB = 0x8245034D;
inline constexpr u32 kSecondsPerCounterTick = 0x8243E4B0;  // f64
inline constexpr u32 kSkipSavedValue = 0x824110A0;         // f32, neutral during a skip
inline constexpr u32 kVibrationEnable = 0x824110B5;
}  // namespace globals

// Title data.
namespace title {
inline constexpr u32 kDefaultLaunchText = 0x82000E3C;
inline constexpr u32 kNeutralValue = 0x82000A0C;  // f32
inline constexpr u32 kUnitValue = 0x82000A10;     // f32
inline constexpr u32 kTimebaseFrequency = 0x82000980;
inline constexpr u32 kMinimumSkipTime = 0x82013970;  // f32 seconds
inline constexpr u32 kSkipFrameInterval = 0x82000C98;  // f64 seconds
inline constexpr u32 kWorldEntryNoticeWord = 0x82008DE8;
inline constexpr u32 kChangeNoticeTag = 0x8200A464;
inline constexpr u32 kLaunchWorldOption = 0x820182F0;
inline constexpr u32 kLaunchWorldFormat = 0x82008C30;
inline constexpr u32 kNestedEntryVtable = 0x8200A39C;
inline constexpr u32 kNestedEntryNameFormat = 0x8201757C;
inline constexpr u32 kNotification9Handler = 0x82197850;
inline constexpr u32 kDiscErrorScreen = 0x8216F8F0;
inline constexpr u32 kRegistryEvaluateA = 0x821756E0;
inline constexpr u32 kRegistryEvaluateB = 0x82175780;
inline constexpr u32 kSessionVtable = 0x82017498;
inline constexpr u32 kListVtable = 0x8200DA74;
inline constexpr u32 kSessionNameFormat = 0x8200A6DC;
inline constexpr u32 kSlotHeapName = 0x82000E3C;
inline constexpr u32 kSlotHeapFormat[3] = {0x820177B4, 0x820177C4, 0x820177D8};
inline constexpr u32 kSubHeapNames[5] = {0x82017868, 0x8201785C, 0x82017848, 0x82017830, 0x82017818};
inline constexpr u32 kPoolNames[4] = {0x8201718C, 0x8201780C, 0x82017800, 0x820177EC};
// Element class tags of the typed lists that are known: the first, the
// second and the last list's. The others are not known and stay 0.
inline constexpr u32 kFirstListTag = 0x82017B74;
inline constexpr u32 kSecondListTag = 0x82016DA8;
inline constexpr u32 kLastListTag = 0x82016D48;
}  // namespace title

// The names of the launch options that a session reads are texts of the title
// image whose addresses are not known; whoever knows them sets them here. An
// option whose name address is 0 counts as absent.
struct LaunchOptionNames {
  u32 first_world = 0;        // A: index of the first world in the session's key array
  u32 first_world_alias = 0;  // B: as A, with A's value
  u32 start_pair_format = 0;  // C0, C1: a format text taking the number 0 or 1
  u32 start_i = 0;            // D
  u32 start_j = 0;            // E
  u32 keep_world = 0;         // F
};
void SetLaunchOptionNames(const LaunchOptionNames& names);
const LaunchOptionNames& GetLaunchOptionNames();

}  // namespace corvale::guest::app
