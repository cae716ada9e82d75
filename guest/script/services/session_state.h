#pragma once

// The global state object of a game session (guest/core's kGlobalStateObject)
// as the session services read it: its key pair and activity word, the flag
// word, the channel data (offsets per key pair, buffer, bytes in use), its two
// member entries, the channel elements (also its request candidates), the
// request block and the deferred request, and the target of the state test.
#include <string>
#include <vector>

#include "guest/kit/kit.h"

namespace corvale::guest::script {

struct SessionState {
  u8 pad0[48];
  be<u32> key[2];        // +48, +52
  be<u32> active_flags;  // +56: kStateActive
  u8 pad60[300];
  be<u32> flags;       // +360
  be<u32> query_word;  // +364
  u8 pad368[8];
  be<u32> offsets;  // +376: counted s32 array, one data offset per pair index (negative: none)
  be<u32> buffer;   // +380: counted byte array
  be<u32> used;     // +384
  u8 pad388[4];
  be<u32> members[2];  // +392, +396: member entries (key at +48)
  u8 pad400[432];
  be<u32> elements;  // +832: counted array of channel elements
  u8 pad836[4];
  be<u32> pair_count;  // +840: requested key pairs (non-zero: a request is pending)
  be<u32> pairs[4];    // +844: two 8-byte key pairs
  be<u32> slot_count;  // +860
  be<u32> slots[2];    // +864: member-slot indices
  be<u32> objects[2];  // +872
  be<s32> deferred_outer;        // +880
  be<s32> deferred_inner;        // +884
  be<u32> deferred_objects[2];   // +888
  be<u32> target;                // +896
  be<u32> target_key[2];         // +900
};
GUEST_SIZE(SessionState, 908);
GUEST_OFFSET(SessionState, key, 48);
GUEST_OFFSET(SessionState, active_flags, 56);
GUEST_OFFSET(SessionState, flags, 360);
GUEST_OFFSET(SessionState, query_word, 364);
GUEST_OFFSET(SessionState, offsets, 376);
GUEST_OFFSET(SessionState, buffer, 380);
GUEST_OFFSET(SessionState, used, 384);
GUEST_OFFSET(SessionState, members, 392);
GUEST_OFFSET(SessionState, elements, 832);
GUEST_OFFSET(SessionState, pair_count, 840);
GUEST_OFFSET(SessionState, pairs, 844);
GUEST_OFFSET(SessionState, slot_count, 860);
GUEST_OFFSET(SessionState, slots, 864);
GUEST_OFFSET(SessionState, objects, 872);
GUEST_OFFSET(SessionState, deferred_outer, 880);
GUEST_OFFSET(SessionState, deferred_objects, 888);
GUEST_OFFSET(SessionState, target, 896);
GUEST_OFFSET(SessionState, target_key, 900);

inline constexpr u32 kStateActive = 0x10;            // active_flags
inline constexpr u32 kStateFramesRunning = 0x1;      // flags
inline constexpr u32 kStateRequestsActive = 0x10;    // flags
inline constexpr u32 kDeferredForce = 0x20;          // flags
inline constexpr u32 kTargetTestOff = 0x400;         // flags
inline constexpr u32 kWantedTargetState = 0x4000;    // flags

inline constexpr u32 kReferenceKey = 1372;  // the session reference's key pair
inline constexpr u32 kReferenceToken = 6252;        // the session reference's request token
inline constexpr u32 kReferencePendingKeys = 6256;  // its two pending keys (16 bytes)
inline constexpr u32 kMemberKey = 48;       // a member entry's key pair
inline constexpr u32 kEntryStatus = 40;     // a registry member entry's status word
inline constexpr u32 kHolderEntries = 48;   // a key holder's counted array of entries
inline constexpr u32 kElementEntries = 48;  // a channel element's counted array of entries
inline constexpr u32 kEntryKey = 8;         // a channel entry's key pair
inline constexpr u32 kCineBusy = 197;       // a cine manager's busy byte
inline constexpr u32 kTargetState = 28;     // a state target's byte
inline constexpr u32 kPairCapacity = 400;   // key pairs a lookup collects
inline constexpr u32 kStateChannel = 2;
inline constexpr u32 kStateQuerySize = 40;

// The bit of member slot `slot` in a registry entry's slot mask: 2 shifted
// left by the slot number, of which only the low six bits count; a shift of
// 32 or more (an unknown slot, -1, included) gives 0.
inline u32 MemberSlotBit(s32 slot) {
  const u32 shift = static_cast<u32>(slot) & 0x3F;
  return shift < 32 ? 2u << shift : 0u;
}

u32 IsStateActiveForObject(Guest& g, u32 state);
void RefreshSessionStateRecord(Guest& g, u32 owner);
u32 IsFrameStepAllowed(Guest& g);
void DropMemberKeys(Guest& g, u32 holder, s32 index);
u32 PrepareMemberRequest(Guest& g, u32 state, u32 pairs, u32 first, u32 second, u8 force, u8 all_new);
u32 RequestNestedEntryMembers(Guest& g, u32 state, s32 i, s32 j, u32 first, u32 second, u8 force, u8 all_new);
void ReplayDeferredRequest(Guest& g, u32 state);

u32 FindKeyPairEntry(Guest& g, u32 container, u32 key, u32 out_index);
u32 FindEntryByPairKey(Guest& g, u32 key, u32 containers, u32 out_outer, u32 out_inner);
u32 FindChannelByKey(Guest& g, u32 owner, u32 key, u32 out_outer, u32 out_inner);
// The title texts of a channel's description (neither is known by address:
// the caller hands them in): the text without a channel, and the format of
// the channel's name and its entry's description.
// (owner, key pair address, out): the description of the channel entry with
// that key pair into `out`.
void DescribeChannelByKey(Guest& g, u32 owner, u32 key, u32 out);
// 1 when the target's data for its key pair was stored in the owner's buffer.
u32 ReceiveChannelData(Guest& g, u32 owner, u32 target);
void SendChannelData(Guest& g, u32 owner, u32 target);
void CollectTargetsPlusTwo(Guest& g, u32 owner, u32 out, u32 count);

// The distinct key pairs of the owner's channel elements, in order, at most
// `capacity` of them (written to `list`, 8 bytes each).
std::vector<u64> ChannelPairs(Guest& g, u32 owner, u32 capacity);
u32 CollectChannelPairs(Guest& g, u32 owner, u32 list, u32 capacity);
// The index of the key pair among the first 400 collected, or -1 ({0, 0}: -1).
s32 FindPairIndex(Guest& g, u32 owner, u32 key);
u32 GetPairDataSize(Guest& g, u32 owner, s32 index);
// Drops the data of the member with that key from the owner's buffer (the
// later pairs' offsets move down); nothing for an unknown key or one without data.
void RemoveMemberKey(Guest& g, u32 state, u32 key);

void ThreadedServiceExit(Guest& g);

// (object, index, argument): DropMemberKeys of channel element `index` (of
// +832) with the argument (-1: every entry); nothing for an index outside the
// array or an empty element.
void GlobalStateObjectForwardToEntry(Guest& g, u32 state, s32 index, s32 argument);
// (object, ignored word, full): with `full` the tables rebuilt first
// (RebuildTables, a least form); the data buffer sized to the memory
// configuration's data size (new bytes 0), one data offset per key pair that
// the channel elements hold (at most 400), every offset cleared and no byte
// in use.
void GlobalStateObjectResetTables(Guest& g, u32 state, u32 ignored, u8 full);
// When set, each call of the least form above adds one line naming it and
// its arguments (tests follow the calls through it).
inline thread_local std::vector<std::string>* global_state_least_form_calls = nullptr;

// The member's float of the table beside the session member lists for the
// handle's slot; the title's default float when there is none.
float GetMemberSlotFloat(Guest& g, u32 object, u32 handle);

}  // namespace corvale::guest::script
