// The proximity check of a trigger object: whether any candidate position
// lies within the trigger's radius of its node, the nearest candidate, and
// the event handed to the trigger's response and to every listener; the
// nearest candidate's cell link and line of sight.
#include <cstddef>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/input/queries.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::effects {
namespace {

struct ProximityTrigger {
  u8 pad0[4];
  be<u32> flags;  // kInRange
  be<u32> node;   // position at +64, u16 flags at +8
  be<u32> gate;   // checks only while its +4 word has bit 0x1 (when set)
  be<s32> mode;   // 0 and 1 switch the check off
  u8 pad20[20];
  be<float> radius;
  u8 pad44[8];
  be<u32> target;     // handle; its +88 word with bit 0x2 forces the result
  be<u32> listeners;  // ring head, next at +48 of each listener
};
GUEST_OFFSET(ProximityTrigger, flags, 4);
GUEST_OFFSET(ProximityTrigger, node, 8);
GUEST_OFFSET(ProximityTrigger, gate, 12);
GUEST_OFFSET(ProximityTrigger, mode, 16);
GUEST_OFFSET(ProximityTrigger, radius, 40);
GUEST_OFFSET(ProximityTrigger, target, 52);
GUEST_OFFSET(ProximityTrigger, listeners, 56);

constexpr u32 kInRange = 0x1, kGateOpen = 0x1, kTargetForces = 0x2;
constexpr u16 kNodeForces = 0x4;
constexpr u32 kNodeFlags = 8, kNodePosition = 64, kTargetFlags = 88, kListenerNext = 48;
constexpr u32 kCandidateSize = 64, kCandidatePosition = 48;
constexpr u32 kEventSize = 184, kEventNearest = 176;
constexpr u32 kListenerSlot = 5;

// The positioned object of a cell link: its flags, position, cell and slot.
constexpr u32 kObjectFlags = 8, kObjectPosition = 64, kObjectCell = 272, kObjectSlot = 276;
constexpr u16 kSighted = 0x0008;
// 16 slot counters of at most 8 objects each; one slot is updated at a time.
constexpr u32 kSlots = 16, kObjectsPerSlot = 8;
constexpr u32 kCellHandle = 68, kCellList = 248, kListHandles = 8;
constexpr u32 kEventFlags = 172, kEventSightChanged = 0x2, kEventListed = 180;

}  // namespace

// (object, nearest index (not used), nearest candidate, event copy). Nothing
// happens unless both scenes exist (the first one owns the segment test, the
// second one holds the cells).
void UpdateObjectCellLink(Guest& g, u32 object, s32, u32 candidate, u32 event) {
  const u32 scene = g.Read<u32>(input::title::kPoolSetting), cells = g.Read<u32>(script::title::kCameraOwnerWord);
  if (scene == 0 || cells == 0) return;
  if (g.Read<s32>(object + kObjectSlot) == -1) {
    for (u32 k = 0; k < kSlots; ++k) {
      const u32 counter = input::title::kSlotTable + 4 * k;
      if (g.Read<u32>(counter) < kObjectsPerSlot) {
        g.Write<s32>(object + kObjectSlot, static_cast<s32>(k));
        g.Write<u32>(counter, g.Read<u32>(counter) + 1);
        break;
      }
    }
  }
  const u16 before = g.Read<u16>(object + kObjectFlags);
  const s32 slot = g.Read<s32>(object + kObjectSlot);
  // An object left without a slot (every counter full) is never updated,
  // even while the slot index being updated is -1.
  if (slot != -1 && slot == g.Read<s32>(input::title::kCountdown)) {
    const u32 cell = g.Call(input::routine::QueryFirstLiveObject, cells, core::ResolveHandle(g, g.Read<u32>(object + kObjectCell)),
                            object + kObjectPosition);
    g.Write<u32>(object + kObjectCell, cell != 0 ? g.Read<u32>(cell + kCellHandle) : 0);
    GuestFrame frame(g, sizeof(broad_phase::CastRequest));
    g.Call(input::routine::CastRequestInitRay, frame.Locals(), object + kObjectPosition, candidate + kCandidatePosition, scene, u8{1});
    const bool hit = (g.Call(routine::RayQueryRun, frame.Locals()) & 0xFF) != 0;
    const u16 flags = g.Read<u16>(object + kObjectFlags);
    g.Write<u16>(object + kObjectFlags, static_cast<u16>(hit ? flags | kSighted : flags & ~kSighted));
    if (((before ^ g.Read<u16>(object + kObjectFlags)) & kSighted) != 0) {
      g.Write<u32>(event + kEventFlags, g.Read<u32>(event + kEventFlags) | kEventSightChanged);
    }
  }
  if ((g.Read<u16>(object + kObjectFlags) & kSighted) == 0) return;
  const u32 cell = core::ResolveHandle(g, g.Read<u32>(object + kObjectCell));
  if (cell == 0) return;
  const u32 list = g.Read<u32>(cell + kCellList);
  if (list == 0 || (list & 1) != 0) return;
  const u32 handles = g.Read<u32>(list + kListHandles);
  for (u32 i = 0; i < CountedArrayCount(g, handles); ++i) {
    const u32 listed = core::ResolveHandle(g, g.Read<u32>(handles + 4 * i));
    if (listed != 0 && (g.Call(core::routine::IsKindOf, listed, g.Call(render::routine::Class783GetType)) & 0xFF) != 0) {
      g.Write<u32>(event + kEventListed, listed);
    }
  }
}
GUEST_FUNCTION(0x82161EE0, UpdateObjectCellLink);

void ProximityTriggerCheck(Guest& g, u32 self, s32 n, u32 candidates, u32 event) {
  ProximityTrigger& t = g.At(Ptr<ProximityTrigger>(self));
  EnterScalarFloatMode(g.ctx);
  bool in_range = false, forced = false;
  s32 nearest = 0;
  float best = g.Read<float>(core::title::kMathConstFarDistance);
  const u32 gate = t.gate;
  const float radius = t.radius;
  const s32 mode = t.mode;
  const u32 target = t.target != 0 ? core::ResolveHandle(g, t.target) : 0;
  if ((gate == 0 || (g.Read<u32>(gate + 4) & kGateOpen) != 0) && radius > g.Read<float>(core::title::kFloatZero) && mode != 0 && mode != 1 &&
      target != 0) {
    const u32 node = t.node;
    if ((g.Read<u32>(target + kTargetFlags) & kTargetForces) != 0 || (g.Read<u16>(node + kNodeFlags) & kNodeForces) != 0) {
      in_range = forced = true;
    } else {
      const double rr = MultiplySingle(radius, radius);
      for (s32 k = 0; k < n; ++k) {
        const u32 at = candidates + kCandidateSize * static_cast<u32>(k) + kCandidatePosition;
        // The squared distance in single precision, each product and sum rounded.
        double d2 = 0.0;
        for (u32 lane = 0; lane < 3; ++lane) {
          const double d = SubtractSingle(g.Read<float>(node + kNodePosition + 4 * lane), g.Read<float>(at + 4 * lane));
          d2 = AddSingle(d2, MultiplySingle(d, d));
        }
        if (d2 <= rr) in_range = true;
        if (d2 < best) {
          best = static_cast<float>(d2);
          nearest = k;
        }
      }
    }
  }
  t.flags = (t.flags & ~kInRange) | (in_range ? kInRange : 0u);
  const u32 head = t.listeners;
  if (head == 0) return;
  GuestFrame frame(g, kEventSize);
  const u32 copy = frame.Locals();
  std::memcpy(g.Host(copy), g.Host(event), kEventSize);
  g.Write<s32>(copy + kEventNearest, nearest);
  if (in_range && !forced) {
    g.Call(routine::UpdateObjectCellLink, u32{t.node}, nearest, candidates + kCandidateSize * static_cast<u32>(nearest), copy);
  }
  g.Call(routine::ApplyTrackModulators, self, static_cast<u32>(n), candidates, copy);
  u32 listener = head;
  do {
    g.CallVirtual(listener, kListenerSlot, static_cast<u32>(n), candidates, copy);
    listener = g.Read<u32>(listener + kListenerNext);
  } while (listener != head && listener != 0);
}
GUEST_FUNCTION(0x82162170, ProximityTriggerCheck);

}  // namespace corvale::guest::effects
