#pragma once

// The host twin of the focus tree's update: focus hosts as native structs
// of the guest hosts' size, and the routines the update calls as host
// functions over the same data, each a real call where the guest makes one
// (one a file there): the front-element test, the slot activation poll with
// its pad lookup, the bound record's refresh (its event 26 with the world
// key and the walk over its target's entries, its root's refresh slot, its
// value arrays), the pending pass over its entry chain and the refresh of a
// flagged root. The float record is written in place, as the guest writes
// it while its initialiser's body is bound. Objects name each other by
// handle through one handle table, as the guest's do. The routines past
// these (a focus change, an entry's evaluation, a pending record's step, the
// bounds recompute) are calls through pointers that the benchmark sets.
#include <cstddef>
#include <vector>

#include "guest/kit/types.h"

namespace corvale::bench {

using guest::s32;
using guest::u32;
using guest::u8;

inline constexpr u32 kHostHandleSlots = 30000, kHostHandleIndexMask = 0xFFFF;
inline constexpr u32 kHostHandleTag = 0x10000;

// A managed object: its own handle, its owner's, and its part array.
struct HostObject {
  u32 handle = 0;
  u32 owner = 0;
  u8 part_flags = 0;
  std::vector<HostObject*> parts;
  u32 key = 0;
  u32 primary = 0;  // the game object's: its primary object's handle
};
inline constexpr u8 kHostNumberedSlots = 0x2;

struct HostHandleRef {
  u32 handle, key;
};

struct HostFloatRecord {
  u32 status;
  float result;
  float params[4];
  float spare[5];
  u32 words[6];
  u32 value_a[2];
  u32 value_b[2];
};
static_assert(sizeof(HostFloatRecord) == 84);

struct HostFocusHost;
// The event record an event is delivered with: the object, five zero words
// and a success byte.
struct HostEventRecord {
  HostFocusHost* object;
  u32 words[5];
  u8 success;
};

struct HostTargetEntry {
  u32 first_id = 0, second_id = 0;
};
// The handler (or target) object a host's handle names.
struct HostTarget : HostObject {
  u32 flags = 0;
  std::vector<HostTargetEntry*> entries;
};
inline constexpr u32 kHostNoSlotActivation = 0x100, kHostTargetReady = 0x400;

// The embedded root element: its refresh is its table's slot.
struct HostRootElement {
  virtual void Refresh(u32 ticks, const HostFloatRecord* params, u32 flags);
  u32 flags = 0;
};
// The benchmark's roots refresh nothing, as its guest roots' slot does.
[[gnu::noinline]] inline void HostRootElement::Refresh(u32, const HostFloatRecord*, u32) {}
inline constexpr u32 kHostRootBoxDirty = 0x0200 | 0x0800 | 0x1000, kHostPassMark = 0x10000;

struct HostPendingRecord {
  HostPendingRecord* next = nullptr;
};
struct HostPendingChain {
  u32 flags = 0;
  HostPendingRecord* first = nullptr;
};
inline constexpr u32 kHostPassRunning = 0x1, kHostPassCapacity = 200;
inline constexpr u32 kHostCountEnded = 0x1, kHostRecordEnded = 0x2;

struct HostScreen {
  u32 flags = 0;
  // As a manager (the same word of a host): its front host and its block.
  HostFocusHost* front = nullptr;
  bool blocked = false;
};
inline constexpr u32 kHostScreenActivates = 0x40000000;

struct HostFocusHost : HostObject {
  u32 widget_flags = 0;  // 0x01 activation event pending
  u32 handler = 0;       // handle of the handler, the target of its events
  HostRootElement root;
  std::vector<std::vector<u32>> value_arrays;
  u32 linked = 0;  // handle of the linked object
  u32 flags = 0;
  HostScreen* screen = nullptr;  // also the manager of the front-element test
  HostFocusHost* parent = nullptr;
  HostFocusHost* first_child = nullptr;
  HostFocusHost* next_sibling = nullptr;
  u32 pending_a = 0, pending_b = 0;
  s32 pad_user = -1;
  u32 ticks_total = 0;
  HostPendingChain entries;
};
inline constexpr u32 kHostTakesNoPart = 0x2;

// A pad's state block, its two presence bytes where the guest's are.
struct HostPadState {
  u8 before_present_a[2068];
  u8 present_a;
  u8 before_present_b[12];
  u8 present_b;
  u8 rest[34];
};
static_assert(sizeof(HostPadState) == 2116 && offsetof(HostPadState, present_b) == 2081);

// What the title keeps in its globals.
struct HostFocusWorld {
  float float_zero = 0.0f;
  s32 pad_owner = 0;
  u8 connected = 0;
  HostPadState pads[4] = {};
  HostObject* game = nullptr;
  u32 session = 0;
  HostObject* handles[kHostHandleSlots] = {};
  // The routines past the twin's.
  bool (*apply_focus_change)(HostFocusHost*, s32) = nullptr;
  bool (*evaluate_entry)(HostTargetEntry*, HostEventRecord*, const HostFloatRecord*, float*) = nullptr;
  float (*query_linked)(HostFocusHost*, const HostHandleRef*, HostEventRecord*, const HostFloatRecord*) = nullptr;
  u32 (*step_pending)(HostPendingRecord*, s32) = nullptr;
  void (*recompute_bounds)(HostRootElement*) = nullptr;
};
inline HostFocusWorld host_focus_world;

inline HostObject* HostResolve(u32 handle) {
  if (handle == 0 || (handle & kHostHandleIndexMask) >= kHostHandleSlots) return nullptr;
  HostObject* const object = host_focus_world.handles[handle & kHostHandleIndexMask];
  return object != nullptr && object->handle == handle ? object : nullptr;
}

// The reference to part `index` of an object's root (the end of its owner
// chain); no object makes a reference of zeros.
[[gnu::noinline]] inline void HostHandleRefMake(HostHandleRef* out, const HostObject* object, s32 index) {
  if (object == nullptr) {
    *out = {0, 0};
    return;
  }
  const HostObject* root = object;
  for (u32 steps = 0; steps < kHostHandleSlots; ++steps) {
    const HostObject* const owner = HostResolve(root->owner);
    if (owner == nullptr) break;
    root = owner;
  }
  u32 key = 0;
  if ((root->part_flags & kHostNumberedSlots) != 0) {
    key = kHostHandleTag + (static_cast<u32>(index) & kHostHandleIndexMask);
  } else if (index >= 0 && static_cast<size_t>(index) < root->parts.size() && root->parts[index] != nullptr) {
    key = root->parts[index]->key;
  }
  *out = {object->handle, key};
}

[[gnu::noinline]] inline HostHandleRef* HostAttachWorldPrimaryObject(HostHandleRef* out, u32, u32 sub_index) {
  const HostObject* const game = host_focus_world.game;
  const u32 handle = game != nullptr ? game->primary : 0;
  const HostObject* const object = handle != 0 ? host_focus_world.handles[handle & kHostHandleIndexMask] : nullptr;
  HostHandleRefMake(out, object, static_cast<s32>(sub_index));
  return out;
}

[[gnu::noinline]] inline float HostForEachTargetEntry(HostFocusHost* element, const HostHandleRef* key,
                                                      HostEventRecord* event, const HostFloatRecord* params) {
  auto* const target = static_cast<HostTarget*>(HostResolve(element->handler));
  if (target == nullptr) return host_focus_world.float_zero;
  float result = host_focus_world.float_zero;
  const size_t count = target->entries.size();
  for (size_t i = 0; i < count && i < target->entries.size(); ++i) {
    HostTargetEntry* const entry = target->entries[i];
    if (entry->first_id == key->handle && entry->second_id == key->key) continue;
    if (host_focus_world.evaluate_entry(entry, event, params, &result)) return result;
  }
  if (HostResolve(element->linked) == nullptr) return result;
  return host_focus_world.query_linked(element, key, event, params);
}

[[gnu::noinline]] inline s32 HostGetPadIndexOrOwner(const HostFocusHost* object, u8 use_owner) {
  if (object != nullptr && static_cast<float>(object->pad_user) >= host_focus_world.float_zero) return object->pad_user;
  return use_owner != 0 ? host_focus_world.pad_owner : -1;
}

inline bool HostPadPresent(u32 pad) {
  const HostPadState& s = host_focus_world.pads[pad];
  return s.present_a != 0 && s.present_b != 0;
}

inline bool HostTakesNoPart(const HostFocusHost* host) {
  return (host->flags & kHostTakesNoPart) != 0 || (host->pending_a != 0 && host->pending_b != 0);
}

// Turned down first, also by the update before it calls the test.
inline bool HostIsNotFrontElement(const HostFocusHost* host) {
  return host->screen == nullptr || host->screen->front != host;
}

[[gnu::noinline]] inline u32 HostIsFrontElementReady(HostFocusHost* host) {
  if (HostIsNotFrontElement(host) || host->screen->blocked || HostTakesNoPart(host)) return 0;
  if (HostFocusHost* const first = host->first_child; first != nullptr) {
    for (HostFocusHost* c = first;;) {
      if (!HostTakesNoPart(c)) return 0;
      c = c->next_sibling;
      if (c == first || c == nullptr) break;
    }
  }
  const auto* const target = static_cast<const HostTarget*>(HostResolve(host->handler));
  return target == nullptr || (target->flags & kHostTargetReady) != 0 ? 1 : 0;
}

[[gnu::noinline]] inline u32 HostWidgetPollSlotActivation(HostFocusHost* w) {
  if (const auto* h = static_cast<const HostTarget*>(HostResolve(w->handler)); h != nullptr && (h->flags & kHostNoSlotActivation) != 0)
    return 0;
  if (w->screen != nullptr && (w->screen->flags & kHostScreenActivates) == 0) return 0;
  bool handled = false;
  if (host_focus_world.connected != 0) handled = host_focus_world.apply_focus_change(w, -1);
  const s32 pad = HostGetPadIndexOrOwner(w, 1);
  if (pad >= 0) {
    if (pad < 4 && HostPadPresent(static_cast<u32>(pad)) && host_focus_world.apply_focus_change(w, pad)) return 1;
    return handled ? 1 : 0;
  }
  for (u32 k = 0; k < 4; ++k) {
    if (HostPadPresent(k) && host_focus_world.apply_focus_change(w, static_cast<s32>(k))) handled = true;
  }
  return handled ? 1 : 0;
}

// Written in place, as the guest writes its default records while the
// initialiser's own body is bound.
inline void HostFloatRecordInit(HostFloatRecord* r, float a, float b, float c, float d, const u32* e,
                                                  const u32* f) {
  const float unset = host_focus_world.float_zero;
  r->status = 0;
  r->result = unset;
  r->params[0] = a;
  r->params[1] = b;
  r->params[2] = c;
  r->params[3] = d;
  for (float& spare : r->spare) spare = unset;
  for (u32& word : r->words) word = 0;
  for (u32 i = 0; i < 2; ++i) {
    r->value_a[i] = e[i];
    r->value_b[i] = f[i];
  }
}

inline void HostSendRecordEvent(HostFocusHost* record, u32 code, const HostFloatRecord* params) {
  HostEventRecord event{record, {}, 1};
  HostHandleRef key;
  HostAttachWorldPrimaryObject(&key, host_focus_world.session, code);
  HostForEachTargetEntry(record, &key, &event, params);
}

[[gnu::noinline]] inline void HostBoundRecordRefresh(HostFocusHost* record, u32 ticks, const HostFloatRecord* params) {
  HostSendRecordEvent(record, 26, params);
  record->root.Refresh(ticks, params, 0);
  for (std::vector<u32>& values : record->value_arrays) {
    for (u32& v : values) v += ticks;
  }
}

[[gnu::noinline]] inline void HostRunPendingPass(HostPendingChain* chain, s32 delta) {
  if ((chain->flags & kHostPassRunning) != 0 || chain->first == nullptr) return;
  chain->flags |= kHostPassRunning;
  HostPendingRecord* slots[kHostPassCapacity];
  u32 collected = 0;
  HostPendingRecord* const first = chain->first;
  for (HostPendingRecord* r = first; r != nullptr && collected < kHostPassCapacity;) {
    slots[collected++] = r;
    r = r->next;
    if (r == first) break;
  }
  for (u32 i = 0; i < collected; ++i) {
    if (slots[i] == nullptr) continue;
    host_focus_world.step_pending(slots[i], delta);
  }
  chain->flags &= ~kHostPassRunning;
}

[[gnu::noinline]] inline void HostRefreshIfFlagged(HostFocusHost* record) {
  if ((record->root.flags & kHostRootBoxDirty) == 0) return;
  host_focus_world.recompute_bounds(&record->root);
  record->root.flags &= ~kHostPassMark;
}

}  // namespace corvale::bench
