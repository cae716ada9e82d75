// The proximity check of a trigger object: whether any candidate position
// lies within the trigger's radius of its node, the nearest candidate, and
// the event handed to the trigger's response and to every listener.
#include <cstddef>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/kit.h"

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

}  // namespace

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
