// Claiming probes: the update (new position, re-query, claim change) and the
// destructor body.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/input/nodes/nodes.h"
#include "guest/math/vector_unit.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::nodes {

namespace {


// Gives a probe a new position, queries its source for an object there and moves the probe's claim
// to the answer. A claim has two ends: the probe's target holds the object's handle, and the
// object's holder holds the probe's handle. The update lets go of the old object before it tries
// the new one, and a holder that no longer resolves counts as free. The destructor takes the probe
// out of a circular list and releases its slot.
bool Live(Guest& g, u32 handle) { return handle != 0 && core::ResolveHandle(g, handle) != 0; }

}  // namespace

void ClaimProbeUpdate(Guest& g, u32 self, u32 position) {
  std::memmove(g.Host(self + offsetof(ClaimProbe, position)), g.Host(position), 16);
  const u32 source = g.Read<u32>(self + offsetof(ClaimProbe, source));
  if (source == 0) return;
  const u32 own = g.Read<u32>(self + offsetof(ClaimProbe, handle)), old = g.Read<u32>(self + offsetof(ClaimProbe, target));
  const u32 old_target = old == 0 ? 0 : core::ResolveHandle(g, old);
  const u32 found = math::Call(g, guest::input::routine::QueryFirstLiveObject, source, old_target, self + u32{offsetof(ClaimProbe, position)});
  const u32 handle = found == 0 ? 0 : g.Read<u32>(found + offsetof(ClaimProbe, handle));
  // An unchanged answer, including none before and none now (0 and 0), keeps the claim as it
  // stands and skips the relinking at the end.
  if (old == handle) {
    math::Call(g, guest::platform::routine::EnvSlotRelease, own);
    return;
  }
  if (old_target != 0) {
    // The holder is cleared on condition that it still names this probe, so a claim that has since
    // passed to another holder is left alone.
    if (g.Read<u32>(old_target + offsetof(ClaimedObject, holder)) == own) g.Write<u32>(old_target + offsetof(ClaimedObject, holder), 0);
    g.Write<u32>(self + offsetof(ClaimProbe, target), 0);
  }
  if (const u32 target = handle == 0 ? 0 : core::ResolveHandle(g, handle);
      target != 0 && !Live(g, g.Read<u32>(target + offsetof(ClaimedObject, holder)))) {
    math::Call(g, guest::render::routine::ClaimTarget, target, own);
    g.Write<u32>(self + offsetof(ClaimProbe, target), handle);
  }
  math::Call(g, guest::platform::routine::EnvSlotRelease, own);
  math::Call(g, guest::world::routine::LinkUnpairedObjects);
}
GUEST_FUNCTION(0x8211C9A0, ClaimProbeUpdate);

void ClaimProbeDestroy(Guest& g, u32 self) {
  g.Write<u32>(self, guest::input::title::kVtable);
  const u32 next = g.Read<u32>(self + offsetof(ClaimProbe, next)), prev = g.Read<u32>(self + offsetof(ClaimProbe, prev));
  if (next != 0 && prev != 0) {
    // In a list of one, next is the probe itself, so this write leaves the head on it. The second
    // head test, after the links are cleared, then sets the head to 0.
    if (g.Read<u32>(guest::core::title::kListHead) == self) g.Write<u32>(guest::core::title::kListHead, next);
    g.Write<u32>(prev + offsetof(ClaimProbe, next), next);
    g.Write<u32>(next + offsetof(ClaimProbe, prev), prev);
    g.Write<u32>(self + offsetof(ClaimProbe, prev), 0);
    g.Write<u32>(self + offsetof(ClaimProbe, next), 0);
    if (g.Read<u32>(guest::core::title::kListHead) == self) g.Write<u32>(guest::core::title::kListHead, 0);
  }
  math::Call(g, guest::platform::routine::EnvSlotRelease, g.Read<u32>(self + u32{offsetof(ClaimProbe, handle)}));
  math::Call(g, guest::core::routine::ManagedObjectDestroy, self);
}
GUEST_FUNCTION(0x8211C8F0, ClaimProbeDestroy);

}  // namespace corvale::guest::input::nodes
