#pragma once

// What the game application asks of the script layer's areas before they are
// translated: the session services, the game-flow core, the registry objects,
// the op and node classes, the element helpers, the save-data elements and
// the command handlers. Each stand-in is bound at its routine's own address;
// routines whose work cannot be done yet log once and answer "nothing done"
// (guest/kit/least_forms.h). The areas' own translation replaces them.

#include "guest/kit/kit.h"

namespace corvale::guest::script::app_services {

// ---------------------------------------------------------------------------
// The threaded service: a worker thread with the request fields of the game
// application (guest/script/services/threaded_service.cpp builds it).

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
GUEST_OFFSET(ThreadedService, flags, 4);
GUEST_OFFSET(ThreadedService, wait_count, 36);
GUEST_OFFSET(ThreadedService, session_start, 41);
GUEST_OFFSET(ThreadedService, create_key, 44);
GUEST_OFFSET(ThreadedService, slot_keys, 60);
GUEST_OFFSET(ThreadedService, change_key, 76);
GUEST_OFFSET(ThreadedService, requests, 84);
GUEST_OFFSET(ThreadedService, created_world, 2084);
GUEST_OFFSET(ThreadedService, held, 2088);
GUEST_OFFSET(ThreadedService, follow_up_count, 2104);
GUEST_OFFSET(ThreadedService, words, 2108);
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

// Entry `index` of the counted array whose first element `elements` points
// at, or 0 for a null array or an index that is negative or past the count.
u32 CountedEntry(Guest& g, u32 elements, s32 index);

// The current network session (table slot 0 of the typed registry when its id
// is the current one), or 0. No code of the title opens one.
u32 CurrentNetSession(Guest& g);

// Offsets the stand-ins read.
struct GlobalStateWorld {
  u8 pad0[120];
  be<u32> key_table;
  u8 pad124[236];
  be<u32> flags;  // of the GlobalStateObject
  u8 pad364[532];
  be<u32> pending_target;
  be<u32> change_key[2];  // 8-byte key
};
GUEST_OFFSET(GlobalStateWorld, key_table, 120);
GUEST_OFFSET(GlobalStateWorld, flags, 360);
GUEST_OFFSET(GlobalStateWorld, pending_target, 896);
GUEST_OFFSET(GlobalStateWorld, change_key, 900);
struct KeySession {
  u8 pad0[6256];
  be<u32> pending_keys[4];  // two 8-byte keys
  u8 pad6272[160];
  be<u32> key_table;
};
GUEST_OFFSET(KeySession, pending_keys, 6256);
GUEST_OFFSET(KeySession, key_table, 6432);
struct KeyTableEntry {
  u8 pad0[8];
  be<u32> key[2];  // 8-byte world key
  u8 pad16[32];
  be<u32> list;  // counted array
};
GUEST_OFFSET(KeyTableEntry, key, 8);
GUEST_OFFSET(KeyTableEntry, list, 48);
struct OwnedObject {
  u8 pad0[4];
  be<u32> owner;
};
GUEST_OFFSET(OwnedObject, owner, 4);

}  // namespace corvale::guest::script::app_services
