// Which zone each view is in: a view's entry binds to one of eight shared
// zone slots, fading out of the old slot and into the new one when the view
// moves to another zone; and the slots' set of up to four attached entries.
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/link_holders.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::effects {

namespace {

using input::holders::LinkHolder;

inline constexpr u32 kZoneSlots = 8;
inline constexpr u32 kZoneSlotSize = 32;
inline constexpr u32 kSlotPlaces = 4;
inline constexpr u32 kSlotActive = 1;

// The view zone entry: current and pending slot (the link's two ends), the
// fade block and the state.
struct ViewZoneEntry {
  be<u32> current;
  be<u32> pending;
  u8 fade[16];
  be<u32> state;
};
GUEST_SIZE(ViewZoneEntry, 28);
GUEST_OFFSET(ViewZoneEntry, fade, 8);
GUEST_OFFSET(ViewZoneEntry, state, 24);
inline constexpr u32 kIdle = 0, kFadingOut = 1, kUnbound = 2;

inline constexpr u32 kZoneSettings = 248;  // a settings record, or bit 0 set for none
inline constexpr u32 kNoSettingsBit = 1;
inline constexpr u32 kSettingsHandles = 8;  // counted array of ObjectHandles
inline constexpr u32 kSettingsKey = 12;
inline constexpr u32 kViewPosition = 48;

u32 SlotZone(const Guest& g, u32 slot) {
  return slot != 0 ? core::ResolveHandle(g, g.At(Ptr<LinkHolder>(slot)).owner) : 0;
}

// Two zones are equivalent when their settings records have the same key and
// handle lists that resolve to the same objects. A zone without a settings
// record is equivalent to none.
bool EquivalentZones(const Guest& g, u32 a, u32 b) {
  const u32 ra = g.Read<u32>(a + kZoneSettings), rb = g.Read<u32>(b + kZoneSettings);
  if ((ra & kNoSettingsBit) != 0 || (rb & kNoSettingsBit) != 0) return false;
  if (g.Read<u32>(ra + kSettingsKey) != g.Read<u32>(rb + kSettingsKey)) return false;
  const u32 ha = g.Read<u32>(ra + kSettingsHandles), hb = g.Read<u32>(rb + kSettingsHandles);
  const u32 count = core::CountedArrayCount(g, ha);
  if (count != core::CountedArrayCount(g, hb)) return false;
  for (u32 i = 0; i < count; ++i) {
    if (core::ResolveHandle(g, g.Read<u32>(ha + 4 * i)) != core::ResolveHandle(g, g.Read<u32>(hb + 4 * i))) return false;
  }
  return true;
}

void StartFade(Guest& g, u32 entry, u32 target, u8 mode) {
  g.Call(guest::render::routine::InterpolateTransform, entry + offsetof(ViewZoneEntry, fade), g.Read<float>(target), 0u,
         mode);
}

}  // namespace

// (zone object) -> the slot bound to it, else the first slot whose zone is
// gone, bound to it now; 0 when all eight hold live zones.
u32 ZoneSlotFindOrBind(Guest& g, u32 zone) {
  if (const u32 slot = g.Call(guest::render::routine::ZoneSlotFind, zone); slot != 0) return slot;
  for (u32 i = 0; i < kZoneSlots; ++i) {
    const u32 slot = guest::objects::title::kEntryTable + kZoneSlotSize * i;
    if (SlotZone(g, slot) != 0) continue;
    g.Call(guest::input::routine::SetLinkOwner, slot, zone);
    return slot;
  }
  return 0;
}
GUEST_FUNCTION(0x82125978, ZoneSlotFindOrBind);

// (owner, value) adds the value to the owner's set of four places unless it
// is there; the first value added sets the owner up. A full set refuses a new
// value (logged once).
void ZoneSlotAttach(Guest& g, u32 owner, u32 value) {
  u32 free_place = kSlotPlaces;
  for (u32 i = 0; i < kSlotPlaces; ++i) {
    const u32 held = g.At(Ptr<LinkHolder>(owner)).slots[i];
    if (held == value) return;
    if (held == 0 && free_place == kSlotPlaces) free_place = i;
  }
  if (free_place == kSlotPlaces) {
    GUEST_LOG_ONCE(kWarning, "corvale: a set of four at {:08X} is full; {:08X} is not added", owner, value);
    return;
  }
  g.At(Ptr<LinkHolder>(owner)).slots[free_place] = value;
  g.Call(guest::input::routine::AcquireSlotUser, owner);
}
GUEST_FUNCTION(0x82128910, ZoneSlotAttach);

// (entry, update argument: 0 from a pause loop, view transform) one step of
// the entry's zone tracking.
void ViewZoneEntryUpdate(Guest& g, u32 entry, s32 argument, u32 view) {
  const u32 state = g.At(Ptr<ViewZoneEntry>(entry)).state;
  const bool suspended = g.Read<u8>(guest::core::title::kAllSuspended) != 0;
  const u32 registry = g.Read<u32>(guest::script::title::kCameraOwnerWord);
  if (state == kFadingOut) {
    // The fade moves one frame a step, so a pause loop (argument 0) still
    // completes it.
    if ((g.Call(guest::objects::routine::VectorStepB, entry + offsetof(ViewZoneEntry, fade), s32{1}) & 0xFF) == 0) return;
    if (const u32 old = g.At(Ptr<ViewZoneEntry>(entry)).current; old != 0) {
      g.Call(guest::input::routine::DetachFromSlots, old, entry);
    }
    ViewZoneEntry& e = g.At(Ptr<ViewZoneEntry>(entry));
    e.current = u32{e.pending};
    e.pending = 0;
    StartFade(g, entry, guest::core::title::kFloatOne, 0);
    g.At(Ptr<ViewZoneEntry>(entry)).state = kIdle;
    return;
  }
  if (state == kIdle) {
    const u32 slot = g.At(Ptr<ViewZoneEntry>(entry)).current;
    const u32 current = SlotZone(g, slot);
    const u32 zone = g.Call(guest::input::routine::QueryFirstLiveObject, registry, current, view + kViewPosition);
    if (suspended || argument == 0 || zone == current) return;
    u32 pending = 0;
    if (zone == 0) {
      pending = 0;
    } else if (current == 0 || g.Call(guest::render::routine::ZoneSlotFind, zone) != 0) {
      pending = g.Call(guest::effects::routine::ZoneSlotFindOrBind, zone);
    } else if (g.At(Ptr<LinkHolder>(slot)).attached == kSlotActive && EquivalentZones(g, current, zone)) {
      g.At(Ptr<LinkHolder>(slot)).owner = g.At(Ptr<core::ManagedObject>(zone)).handle;
      return;
    } else {
      pending = g.Call(guest::effects::routine::ZoneSlotFindOrBind, zone);
    }
    g.At(Ptr<ViewZoneEntry>(entry)).pending = pending;
    if (pending != 0) g.Call(guest::effects::routine::ZoneSlotAttach, pending, entry);
    StartFade(g, entry, guest::core::title::kFloatZero, 1);
    g.At(Ptr<ViewZoneEntry>(entry)).state = kFadingOut;
    return;
  }
  if (state == kUnbound) {
    if (argument == 0 || suspended || registry == 0) return;
    const u32 zone = g.Call(guest::input::routine::QueryFirstLiveObject, registry, 0u, view + kViewPosition);
    if (zone == 0) return;
    const u32 bound = g.Call(guest::effects::routine::ZoneSlotFindOrBind, zone);
    g.At(Ptr<ViewZoneEntry>(entry)).current = bound;
    if (bound == 0) return;
    g.Call(guest::effects::routine::ZoneSlotAttach, bound, entry);
    g.At(Ptr<ViewZoneEntry>(entry)).state = kIdle;
  }
}
GUEST_FUNCTION(0x82128968, ViewZoneEntryUpdate);

}  // namespace corvale::guest::effects
