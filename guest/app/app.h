#pragma once

// The game application: the title's main function with its start-up chain,
// the game loop and its sessions, the wait frames, the threaded service's
// request dispatch and the game session's constructor. Every routine is a
// guest function at its own address; neighbours are reached through theirs.

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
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
inline constexpr u32 kRunWaitFrame[6] = {0x8224F438, 0x8224F520, 0x8224F5B8, 0x8224F650, 0x8224F6E8, 0x8224F780};
inline constexpr u32 kStepGameFrame[6] = {0x82245C10, 0x82245CF0, 0x82245DB0, 0x82245E70, 0x82245F38, 0x82245FF8};
}  // namespace address

// Guest addresses of the neighbours this area calls.

// Guest globals.
namespace globals {
inline constexpr u32 kLaunchDataSize = 128;
}  // namespace globals

// Title data.
namespace title {
inline constexpr u32 kSlotHeapFormat[3] = {0x820177B4, 0x820177C4, 0x820177D8};
inline constexpr u32 kSubHeapNames[5] = {0x82017868, 0x8201785C, 0x82017848, 0x82017830, 0x82017818};
inline constexpr u32 kPoolNames[4] = {0x8201718C, 0x8201780C, 0x82017800, 0x820177EC};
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
