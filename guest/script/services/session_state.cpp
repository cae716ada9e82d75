// The global state object of a game session and the services over it: the
// state queries, the per-frame session step, the members' readiness, the
// frame-step gate, the member keys and member requests (with the deferred
// request and its replay) and the state target test.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/services/session_state.h"
#include "guest/app/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

using app_services::ThreadedService;

u32 Service(Guest& g) { return g.Call(guest::script::routine::ThreadedServiceInstance); }
u32 State(Guest& g) { return g.Read<u32>(guest::core::title::kGlobalStateObject); }
SessionState& At(Guest& g, u32 state) { return g.At(Ptr<SessionState>(state)); }

u64 Pair(Guest& g, u32 key) { return g.Read<u64>(key); }

// The active cine manager, or 0.
u32 ActiveCineManager(Guest& g) {
  const u32 index = g.Read<u32>(guest::core::title::kCineManagerIndex);
  if (index > 1) return 0;
  return g.Read<u32>(guest::core::title::kCineManagers + 4 * index);
}

// The object itself when it is present and its word +8 is set, else 0.
u32 ObjectWithWord(Guest& g, u32 object) { return object != 0 && g.Read<u32>(object + 8) != 0 ? object : 0; }

}  // namespace

// ===========================================================================
// State queries.

u32 QueryGlobalStateObject(Guest& g, u32 require_key_match) {
  const u32 service = Service(g);
  if (service != 0 && (g.Call(guest::script::routine::MatchesWorldKey, service, u8{0}) & 0xFF) != 0) return 0;
  const u32 state = State(g);
  if (state == 0 || (At(g, state).active_flags & kStateActive) == 0) return 0;
  if ((require_key_match & 0xFF) == 0) return 1;
  const u32 reference = g.Read<u32>(guest::core::title::kCurrentSession);
  return At(g, state).key[0] == g.Read<u32>(reference + kReferenceKey) && At(g, state).key[1] == g.Read<u32>(reference + kReferenceKey + 4) ? 1 : 0;
}
GUEST_FUNCTION(0x821A0880, QueryGlobalStateObject);

u32 IsStateActiveForObject(Guest& g, u32 state) {
  if ((At(g, state).flags & kStateRequestsActive) != 0) {
    const u32 service = Service(g);
    return service != 0 && (g.Call(guest::script::routine::HasAnyKey, service) & 0xFF) != 0 ? 1 : 0;
  }
  return static_cast<s32>(At(g, state).pair_count) > 0 ? 1 : 0;
}

// The session's key record, as the world change notice (also named
// BuildWorldChangeNotice) carries it: a key-table message built in `owner`
// from the session's two pending keys, the member keys of the global state
// object when it is the world those keys name and its frames are not
// running (else zero), and the session's request token.
void RefreshSessionStateRecord(Guest& g, u32 owner) {
  const u32 reference = g.Read<u32>(guest::core::title::kCurrentSession);
  GuestFrame frame(g, 32);
  const u32 keys = frame.Locals(), values = keys + 16;
  for (u32 at = 0; at < 16; at += 4) {
    g.Write<u32>(keys + at, g.Read<u32>(reference + kReferencePendingKeys + at));
    g.Write<u32>(values + at, 0);
  }
  if ((g.Call(guest::script::routine::QueryGlobalStateObject, 0u) & 0xFF) == 1) {
    const u32 state = State(g);
    const SessionState& s = At(g, state);
    if (s.key[0] == g.Read<u32>(keys) && s.key[1] == g.Read<u32>(keys + 4) && (s.flags & kStateFramesRunning) == 0) {
      g.Call(guest::script::routine::FillKeysBySlot, state, values);
    }
  }
  g.Call(guest::script::routine::PairedKeyObjectConstruct, owner, keys, keys + 8, values,
         g.Read<u32>(reference + kReferenceToken));
}
GUEST_FUNCTION(0x821A1E28, RefreshSessionStateRecord);

// ===========================================================================
// The frame step, readiness and the gate.

// The session frame step: the registry's session runs its per-frame update
// (when it is active); nothing else.
void UpdateRegisteredFloatState(Guest& g, u32 argument) { g.Call(guest::app::routine::UpdateNetwork, static_cast<s32>(argument)); }
GUEST_FUNCTION(0x821A2A20, UpdateRegisteredFloatState);

// Also named AreMembersReady: 1 unless the session is networked (0x1 set,
// 0x2 clear) and a member entry taking part (status bit 0) lacks a bit of
// the mask of the local member slots known to the channel key pairs.
u32 CheckPeersReady(Guest& g) {
  const u8 flags = g.Read<u8>(guest::script::title::kNetModeByte);
  if ((flags & 0x1) == 0 || (flags & 0x2) != 0) return 1;
  u32 mask = 1;
  const u32 state = State(g);
  if (state != 0) {
    for (const u32 member : At(g, state).members) {
      if (member == 0) continue;
      mask |= MemberSlotBit(g.Call(guest::script::routine::FindPackedEntry, state, member + kMemberKey));
    }
  }
  // The launch-option word the title also tests here is not known by
  // address: the walk runs whenever the registry has a session table.
  GuestFrame frame(g, 8);
  const u32 id = frame.Locals();
  g.Call(guest::app::routine::RegistryInstance, id);
  const u32 table = g.Call(guest::app::routine::LookupInTable, g.Read<u32>(id));
  if (table == 0) return 1;
  const s32 count = g.Call(guest::app::routine::RegistryCount, table);
  for (s32 i = 0; i < count; ++i) {
    g.Call(guest::app::routine::GetByIndex, id, table, i);
    const u32 entry = g.Call(guest::app::routine::Lookup, g.Read<u32>(id));
    if (entry == 0) continue;
    const u32 status = g.Read<u32>(entry + kEntryStatus);
    if ((status & 1) != 0 && (status & mask) != mask) return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x821A2E28, CheckPeersReady);

u32 IsFrameStepAllowed(Guest& g) {
  if ((g.Call(guest::script::routine::IsAnyCameraStackBusy) & 0xFF) != 0) return 0;
  const u32 service = Service(g);
  return service == 0 || (g.At(Ptr<ThreadedService>(service)).flags & app_services::kServiceBusy) == 0 ? 1 : 0;
}

// ===========================================================================
// Member keys and member requests.

void DropMemberKeys(Guest& g, u32 holder, s32 index) {
  const u32 state = State(g);
  if (state == 0) return;
  const u32 elements = g.Read<u32>(holder + kHolderEntries);
  const s32 count = static_cast<s32>(core::CountedArrayCount(g, elements));
  if (index >= count) return;
  const s32 first = index < 0 ? 0 : index;
  const s32 end = index < 0 ? count : index + 1;
  for (s32 i = first; i < end; ++i) {
    const u32 entry = g.Read<u32>(elements + 4 * static_cast<u32>(i));
    if (entry == 0) continue;
    RemoveMemberKey(g, state, entry + 8);
    RemoveMemberKey(g, state, entry + 16);
  }
}

u32 PrepareMemberRequest(Guest& g, u32 state, u32 pairs, u32 first, u32 second, u8 force, u8 all_new) {
  SessionState& s = At(g, state);
  if (s.pair_count != 0) g.CallVirtual(Service(g), app_services::kServiceSlotWait);
  s.pair_count = 0;
  s.slot_count = 0;
  for (auto& word : s.pairs) word = 0;
  for (u32 k = 0; k < 2; ++k) {
    const u32 member = s.members[k];
    if (force != 0 || member == 0 || (g.Call(guest::script::routine::IsKeyInPair, pairs, member + kMemberKey) & 0xFF) == 0) {
      s.slots[s.slot_count] = k;
      s.slot_count = s.slot_count + 1;
    }
    const u32 pair = pairs + 8 * k;
    const bool empty = Pair(g, pair) == 0;
    // A candidate of +832 accepts the pair when one of its entries holds it.
    if (empty || ((g.Call(guest::script::routine::AnyNestedEntryMatches, state, pair) & 0xFF) != 0 &&
                  (force != 0 || g.Call(guest::script::routine::FindListEntryByKey, state, pair) == 0))) {
      g.Write<u64>(state + offsetof(SessionState, pairs) + 8 * s.pair_count, Pair(g, pair));
      s.pair_count = s.pair_count + 1;
    }
  }
  if (s.pair_count == 0) {
    GuestFrame frame(g, kStateQuerySize);
    const u32 query = g.Call(guest::script::routine::BuildStateQuery, frame.Locals(), 0u);
    g.Call(guest::script::routine::PackMessageForGlobalEntry, kStateChannel, query, 1u);
    return 0;
  }
  s.objects[0] = ObjectWithWord(g, first);
  s.objects[1] = ObjectWithWord(g, second);
  if (s.pair_count > 1 || all_new != 0) s.flags = s.flags | kStateRequestsActive;
  return 1;
}

u32 RequestNestedEntryMembers(Guest& g, u32 state, s32 i, s32 j, u32 first, u32 second, u8 force, u8 all_new) {
  const u32 entry = g.Call(guest::script::routine::GetNestedListEntry, state, i, j);
  if (entry == 0) return 0;
  SessionState& s = At(g, state);
  if (s.pair_count == 0) return PrepareMemberRequest(g, state, entry + 8, first, second, force, all_new);
  s.deferred_outer = i;
  s.deferred_inner = j;
  s.deferred_objects[0] = ObjectWithWord(g, first);
  s.deferred_objects[1] = ObjectWithWord(g, second);
  s.flags = force != 0 ? (s.flags | kDeferredForce) : (s.flags & ~kDeferredForce);
  g.Write<u8>(Service(g) + offsetof(ThreadedService, retry_wait), 1);
  return 1;
}

void ReplayDeferredRequest(Guest& g, u32 state) {
  SessionState& s = At(g, state);
  if (s.deferred_outer < 0 || s.deferred_inner < 0) return;
  RequestNestedEntryMembers(g, state, s.deferred_outer, s.deferred_inner, s.deferred_objects[0], s.deferred_objects[1],
                            (s.flags & kDeferredForce) != 0 ? 1 : 0, 0);
  s.deferred_outer = -1;
  s.deferred_inner = -1;
  s.flags = s.flags & ~kDeferredForce;
}
GUEST_FUNCTION(0x821D0648, ReplayDeferredRequest);

// Also named StateTargetMatches: whether the wanted target state (0x4000 of
// the flag word) is the target's byte +28.
u32 TestStatePhase(Guest& g, u32 state) {
  const SessionState& s = At(g, state);
  if ((s.flags & kTargetTestOff) != 0) return 0;
  const u32 cine = ActiveCineManager(g);
  const bool busy = cine != 0 && g.Read<u8>(cine + kCineBusy) != 0;
  u32 target = s.target;
  if (target == 0) {
    if (s.target_key[0] == 0 && s.target_key[1] == 0) return 0;
    target = g.Call(guest::script::routine::ForEachWorldEntry, state + offsetof(SessionState, target_key));
  }
  if (target == 0 || busy) return 0;
  return ((s.flags & kWantedTargetState) != 0 ? 1 : 0) == g.Read<u8>(target + kTargetState) ? 1 : 0;
}
GUEST_FUNCTION(0x821D18E8, TestStatePhase);

}  // namespace corvale::guest::script
