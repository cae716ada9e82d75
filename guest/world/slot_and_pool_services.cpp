// Small services over handle-registered objects: the handle reference that
// serves a numbered slot, the detail index of a distance, the reflection of a
// moving record off its first usable contact; and lifetime steps: a spatial
// node leaving its owner's second ring, the registry pool with its heap, and
// Class636's destructor body.

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/world/world.h"
#include "guest/world/world_records.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

namespace {

// Element count of a counted array (0 for none).

bool Below(s32 index, u32 count) { return index < static_cast<s32>(count); }

}  // namespace

// Tries two tables in turn, and every path writes both words of result and returns its address.
// The object behind the handle at +464 has a table of 4-byte handles; the one at +460 has a table
// of 8-byte pairs. A failure at any step of the first falls through to the second.
u32 ResolveSlotHandleRef(Guest& g, u32 result, u32 source, s32 index) {
  if (const u32 override_object = core::ResolveHandle(g, g.Read<u32>(source + 464))) {
    const u32 handles = g.Read<u32>(override_object + 88);
    if (handles != 0 && Below(index, core::CountedArrayCount(g, handles))) {
      const u32 target = core::ResolveHandle(g, g.Read<u32>(handles + 4u * static_cast<u32>(index)));
      // The pair at target +100 is taken only when the lookup finds a member through it; otherwise
      // the +460 table still gets its turn.
      if (target != 0 && g.Call(guest::world::routine::ObjectHandleFindMember, target + 100, 0u) != 0) {
        g.Write<u32>(result, g.Read<u32>(target + 100));
        g.Write<u32>(result + 4, g.Read<u32>(target + 104));
        return result;
      }
    }
  }
  if (const u32 fallback = core::ResolveHandle(g, g.Read<u32>(source + 460))) {
    const u32 refs = g.Read<u32>(fallback + 88);
    if (refs != 0 && Below(index, core::CountedArrayCount(g, refs))) {
      // Entries here are pairs, so index 3 lies at +24, where the handle table above has it at
      // +12. The pair is copied without a member lookup, so the caller may receive one that finds
      // nothing.
      const u32 ref = refs + 8u * static_cast<u32>(index);
      g.Write<u32>(result, g.Read<u32>(ref));
      g.Write<u32>(result + 4, g.Read<u32>(ref + 4));
      return result;
    }
  }
  g.Write<u32>(result, 0);
  g.Write<u32>(result + 4, 0);
  return result;
}
GUEST_FUNCTION(0x820FE3D0, ResolveSlotHandleRef);

// Answers the index of the first scaled threshold beyond the distance, or the threshold count when
// none is, so the result runs from 0 to count inclusive. 0 also stands for a missing object or
// model and for a distance under the near limit.
s32 ComputeDetailIndex(Guest& g, u32 source, float distance) {
  const u32 object = g.Read<u32>(source + 240);
  if (object == 0) return 0;
  const u32 model = core::ResolveHandle(g, g.Read<u32>(object + 92));
  if (model == 0 || g.Read<u32>(model + 448) == 0) return 0;
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  if (distance < g.Read<float>(settings + 316)) return 0;
  const float scale = g.Read<float>(settings + 312) * g.Read<float>(model + 396) * g.Read<float>(object + 164);
  const u32 thresholds = g.Read<u32>(settings + 320);
  const u32 count = core::CountedArrayCount(g, thresholds);
  for (u32 i = 0; i < count; ++i) {
    // The comparison is strict and the first match wins, so the thresholds need ascending order.
    // With thresholds 10, 20, 40 and scale 2, distance 50 gives 2, and distance 80 gives 3, the
    // count.
    if (g.Read<float>(thresholds + 4 * i) * scale > distance) return static_cast<s32>(i);
  }
  return static_cast<s32>(count);
}
GUEST_FUNCTION(0x820FE5D8, ComputeDetailIndex);

// At most one contact is applied per call, and the kReflected bit then turns later calls away for
// as long as it stays set. When no contact is usable the record is left untouched.
void ReflectOffFirstContact(Guest& g, u32, u32 record, u32 contacts, s32 count) {
  constexpr u8 kMarkHits = 0x08, kHitMarked = 0x10, kReflected = 0x20;
  if (record == 0 || (g.Read<u8>(record) & kReflected) != 0 || count <= 0) return;
  for (s32 k = 0; k < count; ++k) {
    const u32 contact = contacts + 144 * static_cast<u32>(k);
    const u32 member = g.Call(guest::world::routine::ObjectHandleFindMember, contact + 36, 0u);
    if (member == 0 || (g.Read<u32>(member + 52) & 1) != 0) continue;
    u8 flags = g.Read<u8>(record);
    if (flags & kMarkHits) flags |= kHitMarked;
    // The counter at +120 stops at zero, and a spent counter does not prevent the reflection.
    if (const s32 left = g.Read<s32>(record + 120); left > 0) g.Write<s32>(record + 120, left - 1);
    float v[4], n[4], k4[4];
    for (u32 i = 0; i < 4; ++i) {
      v[i] = g.Read<float>(record + 32 + 4 * i);
      n[i] = g.Read<float>(contact + 4 * i);
      k4[i] = g.Read<float>(guest::world::title::kReflectFactor + 4 * i);
    }
    const float d = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    const float dw[4] = {d, d, d, g.Read<float>(guest::core::title::kFloatOne)};
    // Takes the part along the normal out of the vector, times a factor per lane. Were the factor
    // 2, (3, -4, 0) against normal (0, 1, 0) has d = -4 and becomes (3, 4, 0). The fourth lane
    // uses a constant in place of the dot product.
    for (u32 i = 0; i < 4; ++i) g.Write<float>(record + 32 + 4 * i, v[i] - dw[i] * n[i] * k4[i]);
    g.Write<float>(record + 48, g.Read<float>(record + 124) * g.Read<float>(record + 48));
    g.Write<u8>(record, flags | kReflected);
    return;
  }
}
GUEST_FUNCTION(0x82101F40, ReflectOffFirstContact);

void SpatialNodeDetach(Guest& g, u32 node) {
  const u16 flags = g.Read<u16>(node + 200) & ~u16{0x0004};
  // Stored before the early returns, so bit 0x0004 is cleared even for a node that has no owner.
  g.Write<u16>(node + 200, flags);
  if (g.Read<u32>(node + 232) == 0 && g.Read<u32>(node + 236) == 0) return;
  const u32 owner = g.Read<u32>(node + 244);
  if (owner == 0) return;
  g.Call(guest::objects::routine::SpatialNodeRemoveFromSecondRing, owner, node);
  // The flags are read afresh because the removal call may have changed them.
  if (g.Read<u16>(node + 200) & 0x0100) {
    g.Write<u32>(node + 204, g.Call(guest::input::routine::QueryFirstLiveObject, owner, g.Read<u32>(node + 204), node + 176));
  }
}
GUEST_FUNCTION(0x820FE7D8, SpatialNodeDetach);

// The heap is sized in 64 bits: settings counts whose sum does not fit in
// 32 bits make no heap and no pool (logged).
u32 ObjectRegistryPoolCreate(Guest& g) {
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  // Each count is widened before its multiplication; in 32 bits a count of 26843546 times 160
  // would wrap to 64 and pass the check below. Counts of 100, 50 and 20, in the order read, give
  // 16000 + 7200 + 2240 + 1048 = 26488 bytes.
  const u64 size = u64{g.Read<u32>(settings + 288)} * 160 + u64{g.Read<u32>(settings + 276)} * 144 +
                   u64{g.Read<u32>(settings + 284)} * 112 + 1048;
  if (size > 0xFFFFFFFFull) {
    QEL_LOG(qel::log::Core(), qel::log::kError,
            "corvale: the object registry's pool needs {} bytes, more than the guest can address; no pool was made",
            size);
    // A zero here makes ObjectRegistryPoolDestroy skip the pool steps.
    g.Write<u32>(guest::core::title::kRegistryPool, 0);
    return 0;
  }
  g.Call(guest::core::routine::HeapArenaCreateRegion, g.Read<u32>(guest::world::title::kRegistryHeapArena), static_cast<u32>(size), 0u);
  const u32 arena = g.Read<u32>(guest::world::title::kRegistryHeapArena);
  u32 pool = g.CallVirtual<u32>(arena, 4, 24u, 0u, 0u, 0xFFFFFFFFu);
  if (pool != 0) pool = g.Call(guest::render::routine::ConstructRegistryPool, pool);
  g.Write<u32>(guest::core::title::kRegistryPool, pool);
  return pool != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x821005D0, ObjectRegistryPoolCreate);

void ObjectRegistryPoolDestroy(Guest& g) {
  if (const u32 pool = g.Read<u32>(guest::core::title::kRegistryPool)) {
    // What the pool holds goes first, since the pool itself must still be readable to reach it.
    g.Call(guest::objects::routine::FreeThreeObjects, pool);
    g.Call(guest::core::routine::FreeToOwningHeap, pool);
    g.Write<u32>(guest::core::title::kRegistryPool, 0);
  }
  // Runs even without a pool, so a region whose pool allocation failed is released too. It comes
  // last because the pool was allocated through this arena.
  g.Call(guest::core::routine::HeapArenaRelease, g.Read<u32>(guest::world::title::kRegistryHeapArena));
}
GUEST_FUNCTION(0x82100680, ObjectRegistryPoolDestroy);

void Class636Destroy(Guest& g, u32 object) {
  // The class's own table is put back first, as a C++ destructor does, so virtual calls made
  // during the teardown dispatch at this class's level.
  g.Write<u32>(object, guest::world::title::kClass636Vtable);
  if (g.Read<u32>(object + 176) != 0 && g.Read<u32>(object + 180) != 0) {
    g.Call(guest::render::routine::SetAttachedNodeEnabledA, object, 0u);
  }
  if (const u32 node = g.Read<u32>(object + 172)) {
    g.CallVirtual(node, 9, 1u);
    // Cleared so that the base teardown below cannot reach the node just destroyed.
    g.Write<u32>(object + 172, 0);
  }
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x820FFBC8, Class636Destroy);

}  // namespace corvale::guest::world
