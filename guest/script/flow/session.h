#pragma once

// The game session and what runs between its frames: the session class's
// activation and state sync, the session transitions, timed nodes and the
// cine managers, received object messages and the owned-object sync, and
// template spawning with the object-reference member sync and instance
// tables. Addresses, globals and record offsets of these routines.
#include "guest/kit/guest.h"
#include "guest/script/app_services/app_services.h"

namespace corvale::guest::script::flow {

// A record of the session's managers: the manager object first; the selected
// record of a view lies inside the third.
struct ManagerRecord {
  be<u32> object;
  u8 pad4[172];
  u8 selected[40];
};
GUEST_SIZE(ManagerRecord, 216);
GUEST_OFFSET(ManagerRecord, selected, 176);

// The session (+360 flag word and the fields of the transitions).
struct Session {
  u8 pad0[104];
  be<u32> key_word;
  u8 pad108[252];
  be<u32> flags;
  u8 pad364[4];
  be<u32> selected_handle;
  u8 pad372[4];
  be<u32> offsets;  // counted s32 array
  be<u32> state_buffer;
  be<u32> state_used;
  u8 pad388[4];
  be<u32> children[2];  // two u32
  u8 child_records[432];  // two 216-byte records
  u8 pad832[8];
  be<u32> transition_state;
  be<u32> busy_a;
  be<u32> busy_b;
  u8 pad852[8];
  be<u32> active_count;
  be<u32> active_indices[2];
  be<u32> start_element;
  u8 pad876[20];
  be<u32> cine_descriptor;
  be<u32> cine_pair[2];  // two u32
  be<u32> batch_target;
  be<u32> switch_target;
  be<u32> ring_sync_state;
  u8 pad920[932];
  ManagerRecord manager_records[9];  // the step objects' first
  u8 pad3796[2476];
  u8 save_directory[4];  // the save directory object (its table word first)
};
GUEST_OFFSET(Session, key_word, 104);
GUEST_OFFSET(Session, flags, 360);
GUEST_OFFSET(Session, selected_handle, 368);
GUEST_OFFSET(Session, offsets, 376);
GUEST_OFFSET(Session, state_buffer, 380);
GUEST_OFFSET(Session, state_used, 384);
GUEST_OFFSET(Session, children, 392);
GUEST_OFFSET(Session, child_records, 400);
GUEST_OFFSET(Session, transition_state, 840);
GUEST_OFFSET(Session, busy_a, 844);
GUEST_OFFSET(Session, busy_b, 848);
GUEST_OFFSET(Session, active_count, 860);
GUEST_OFFSET(Session, active_indices, 864);
GUEST_OFFSET(Session, start_element, 872);
GUEST_OFFSET(Session, cine_descriptor, 896);
GUEST_OFFSET(Session, cine_pair, 900);
GUEST_OFFSET(Session, batch_target, 908);
GUEST_OFFSET(Session, switch_target, 912);
GUEST_OFFSET(Session, ring_sync_state, 916);
GUEST_OFFSET(Session, manager_records, 1852);
GUEST_OFFSET(Session, save_directory, 6272);
inline constexpr u32 kChildRecordSize = 216;
struct SessionChildRecord {
  u8 pad0[40];
  be<u32> loader;
  u8 pad44[172];
};
GUEST_SIZE(SessionChildRecord, 216);
GUEST_OFFSET(SessionChildRecord, loader, 40);
struct GlobalContext {
  u8 pad0[98368];
  be<u32> nesting;
};
GUEST_OFFSET(GlobalContext, nesting, 98368);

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

// The threaded service (app_services::ThreadedService): its flag bit while
// it is suspended.
inline constexpr u32 kServiceSuspended = app_services::kServiceBusy;
inline constexpr u32 kBatchEntrySize = 20;
inline constexpr u32 kBatchEntries = 100;
struct BatchEntry {
  u8 pad0[4];
  be<u32> handle;
  u8 pad8[12];
};
GUEST_SIZE(BatchEntry, 20);
GUEST_OFFSET(BatchEntry, handle, 4);

// A timed node.
struct TimedNode {
  u8 pad0[4];
  be<u32> owner;
  be<u32> word;
  be<float> time;
  u8 pad16[40];
  u8 finished;  // u8
  u8 parked;  // u8
  u8 started;  // u8
  u8 pad59[1];
  be<u32> next_owner;  // ObjectHandle
  be<u32> next_word;
  be<float> next_time;  // f32
  be<u32> owner_links[2];  // A, then B at +76
  be<u32> global_links[2];  // A, then B at +84
};
GUEST_OFFSET(TimedNode, owner, 4);
GUEST_OFFSET(TimedNode, word, 8);
GUEST_OFFSET(TimedNode, time, 12);
GUEST_OFFSET(TimedNode, finished, 56);
GUEST_OFFSET(TimedNode, parked, 57);
GUEST_OFFSET(TimedNode, started, 58);
GUEST_OFFSET(TimedNode, next_owner, 60);
GUEST_OFFSET(TimedNode, next_word, 64);
GUEST_OFFSET(TimedNode, next_time, 68);
GUEST_OFFSET(TimedNode, owner_links, 72);
GUEST_OFFSET(TimedNode, global_links, 80);
struct TimedNodeOwner {
  u8 pad0[116];
  be<u32> hook;
  u8 pad120[24];
  be<u32> node_head;
};
GUEST_OFFSET(TimedNodeOwner, hook, 116);
GUEST_OFFSET(TimedNodeOwner, node_head, 144);

// A cine manager.
struct CineManagerRecord {
  u8 pad0[4];
  be<u32> elements;
  u8 pad8[84];
  be<u32> word;
  u8 pad96[101];
  u8 enabled;  // u8
  u8 pad198[50];
  be<u32> node;
};
GUEST_OFFSET(CineManagerRecord, elements, 4);
GUEST_OFFSET(CineManagerRecord, word, 92);
GUEST_OFFSET(CineManagerRecord, enabled, 197);
GUEST_OFFSET(CineManagerRecord, node, 248);
// An element of a cine manager's list.
struct CineElement {
  u8 pad0[4];
  be<u32> next;
};
GUEST_OFFSET(CineElement, next, 4);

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
  u8 pad912[308];
  u8 slot_hook_a[28];
  u8 slot_hook_b[28];
  u8 retire_hook[28];
  u8 pad1304[5016];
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
GUEST_OFFSET(HookHolder, slot_hook_a, 1220);
GUEST_OFFSET(HookHolder, slot_hook_b, 1248);
GUEST_OFFSET(HookHolder, retire_hook, 1276);
GUEST_OFFSET(HookHolder, flags, 6320);

// World object class-flag bits of the messages.
inline constexpr u32 kObjectMirrored = 0x10;
struct MessageOwner {
  u8 pad0[148];
  u8 not_written;  // u8, bit 0x2 on the owner
};
GUEST_OFFSET(MessageOwner, not_written, 148);
inline constexpr u32 kSlotApplyRecord = 18;

// The heap mask of the session heaps for a heap slot.
u32 SessionHeapMask(s32 slot);

}  // namespace corvale::guest::script::flow
