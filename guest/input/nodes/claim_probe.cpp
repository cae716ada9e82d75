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

namespace p = probe;

bool Live(Guest& g, u32 handle) { return handle != 0 && core::ResolveHandle(g, handle) != 0; }

}  // namespace

void ClaimProbeUpdate(Guest& g, u32 self, u32 position) {
  std::memmove(g.Host(self + p::kPosition), g.Host(position), 16);
  const u32 source = g.Read<u32>(self + p::kSource);
  if (source == 0) return;
  const u32 own = g.Read<u32>(self + p::kHandle), old = g.Read<u32>(self + p::kTarget);
  const u32 old_target = old == 0 ? 0 : core::ResolveHandle(g, old);
  const u32 found = math::Call<u32>(g, AddressOf(guest::input::routine::QueryFirstLiveObject), source, old_target, self + p::kPosition);
  const u32 handle = found == 0 ? 0 : g.Read<u32>(found + p::kHandle);
  if (old == handle) {
    math::Call(g, AddressOf(guest::platform::routine::EnvSlotRelease), own);
    return;
  }
  if (old_target != 0) {
    if (g.Read<u32>(old_target + p::kHolder) == own) g.Write<u32>(old_target + p::kHolder, 0);
    g.Write<u32>(self + p::kTarget, 0);
  }
  if (const u32 target = handle == 0 ? 0 : core::ResolveHandle(g, handle);
      target != 0 && !Live(g, g.Read<u32>(target + p::kHolder))) {
    math::Call(g, AddressOf(guest::render::routine::ClaimTarget), target, own);
    g.Write<u32>(self + p::kTarget, handle);
  }
  math::Call(g, AddressOf(guest::platform::routine::EnvSlotRelease), own);
  math::Call(g, AddressOf(guest::world::routine::LinkUnpairedObjects));
}
GUEST_FUNCTION(0x8211C9A0, ClaimProbeUpdate);

void ClaimProbeDestroy(Guest& g, u32 self) {
  g.Write<u32>(self, guest::input::title::kVtable);
  const u32 next = g.Read<u32>(self + p::kNext), prev = g.Read<u32>(self + p::kPrev);
  if (next != 0 && prev != 0) {
    if (g.Read<u32>(guest::core::title::kListHead) == self) g.Write<u32>(guest::core::title::kListHead, next);
    g.Write<u32>(prev + p::kNext, next);
    g.Write<u32>(next + p::kPrev, prev);
    g.Write<u32>(self + p::kPrev, 0);
    g.Write<u32>(self + p::kNext, 0);
    if (g.Read<u32>(guest::core::title::kListHead) == self) g.Write<u32>(guest::core::title::kListHead, 0);
  }
  math::Call(g, AddressOf(guest::platform::routine::EnvSlotRelease), g.Read<u32>(self + p::kHandle));
  math::Call(g, AddressOf(guest::core::routine::ManagedObjectDestroy), self);
}
GUEST_FUNCTION(0x8211C8F0, ClaimProbeDestroy);

}  // namespace corvale::guest::input::nodes
