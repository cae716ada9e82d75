// Class546, the owner of a portal graph's zones: the attachment of its zones
// to a host (portals linked back by side, host and owner words, the attached
// node moved under the host and into the broad phase's static tree), the host
// attachment into the first free of the host's three slots, the destructor
// body and the versioned Load (versions 1 to 4, version 1's value list built
// from the zones' own lists).
#include <algorithm>
#include <cstddef>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/portal_zones.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/objects/physics/physics.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

// Class546: its record array (whose +4 word is the zone handle list), the
// zone handles, the zones' distinct values and the host.
struct ZoneOwner {
  u8 pad0[88];
  be<u32> records;
  be<u32> zones;
  be<u32> values;
  u8 pad100[8];
  be<u32> host;
};
GUEST_OFFSET(ZoneOwner, records, 88);
GUEST_OFFSET(ZoneOwner, zones, 92);
GUEST_OFFSET(ZoneOwner, values, 96);
GUEST_OFFSET(ZoneOwner, host, 108);

// The host's three slots.
constexpr u32 kHostSlots[] = {20, 24, 28};
constexpr u32 kDeletingDestructor = 9;
constexpr u32 kZoneList = 4;  // the zone handle list's word in the member at +88

}  // namespace

// PortalZone::Attach (zone, host, owner).
void PortalZoneAttach(Guest& g, u32 zone, u32 host, u32 owner) {
  for (u32 i = 0; i < core::CountedArrayCount(g, g.At<PortalZone>(zone).portals); ++i) {
    const auto& z = g.At<PortalZone>(zone);
    const u32 portal = core::ResolveHandle(g, g.Read<u32>(z.portals + 4 * i));
    if (portal == 0) continue;
    const u32 side = g.Read<u8>(z.sides + i) == 1 ? 1 : 0;
    g.Call(world::routine::PortalSetRoomHandle, portal, u32(z.handle), side);
  }
  g.At<PortalZone>(zone).host = host;
  g.At<PortalZone>(zone).owner = owner;
  const u32 node = g.At<PortalZone>(zone).attached;
  if (node == 0) return;
  g.Call(render::routine::SpatialNodeSetOwner, node, host);
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), g.At<PortalZone>(zone).attached);
  const u32 world = g.Read<u32>(core::title::kGlobalContext);
  const u32 broad_phase = g.Read<u32>(world + offsetof(objects::physics::PhysicsWorld, pair_links));
  g.Call(routine::CellTreeInsertNode, broad_phase + offsetof(broad_phase::BroadPhase, statics), frame.Locals(), u8{1});
}
GUEST_FUNCTION(0x8215B668, PortalZoneAttach);

// Class546::AttachZones (the member at +88, host, owner): every live zone of
// the list attached. A stale handle names no zone (the title takes whatever
// object holds the slot).
void Class546AttachZones(Guest& g, u32 member, u32 host, u32 owner) {
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(member + kZoneList)); ++i) {
    const u32 handle = g.Read<u32>(g.Read<u32>(member + kZoneList) + 4 * i);
    if (const u32 zone = core::ResolveHandle(g, handle)) g.Call(routine::PortalZoneAttach, zone, host, owner);
  }
}
GUEST_FUNCTION(0x8215B788, Class546AttachZones);

// Class546::AttachToHost (object, host).
void Class546AttachToHost(Guest& g, u32 object, u32 host) {
  g.At<ZoneOwner>(object).host = host;
  g.Call(routine::Class546AttachZones, object + offsetof(ZoneOwner, records), host, object);
  g.Call(input::routine::UpdateOwnerRings, host);
  for (const u32 slot : kHostSlots) {
    if (g.Read<u32>(host + slot) == 0) {
      g.Write<u32>(host + slot, object);
      return;
    }
  }
}
GUEST_FUNCTION(0x8215CFB8, Class546AttachToHost);

// Class546::~Class546 (object): detached from its host, its arrays freed.
void Class546Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, render::title::kClass546Vtable);
  if (const u32 host = g.At<ZoneOwner>(object).host) {
    g.Call(render::routine::DetachFromSlotRecord, object, host);
    g.Call(input::routine::UpdateThreeSlots, host);
  }
  g.Call(core::routine::FreeCountedArray, object + offsetof(ZoneOwner, values));
  g.Call(core::routine::FreeCountedArray, object + offsetof(ZoneOwner, zones));
  g.Call(world::routine::FreeAlignedCountedArray, object + offsetof(ZoneOwner, records));
  g.Call(core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
}
GUEST_FUNCTION(0x82158ED0, Class546Destroy);

// Class546::Load (object, stream handle, heap) -> 1 when the chunk was read.
u32 Class546Load(Guest& g, u32 object, u32 handle, u32) {
  GuestFrame frame(g, classes::kChunkReaderSize + 12);
  const u32 reader = frame.Locals();
  g.Call(core::routine::ChunkReaderBegin, reader, handle, 4u, u8{1});
  const u32 version = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  if (version == 0 || version > 4 || g.Call(core::routine::LoadNameAndFlags, object, handle) == 0) {
    classes::SeekToChunkEnd(g, reader);
    g.Call(core::routine::ChunkReaderEnd, reader);
    return 0;
  }
  const u32 host = g.At<ZoneOwner>(object).host;
  if (host != 0) {
    g.Call(render::routine::DetachFromSlotRecord, object, host);
    g.Call(input::routine::UpdateThreeSlots, host);
  }
  for (u32 i = 0; i < core::CountedArrayCount(g, g.At<ZoneOwner>(object).zones); ++i) {
    const u32 owned = core::ResolveHandle(g, g.Read<u32>(g.At<ZoneOwner>(object).zones + 4 * i));
    if (owned != 0) g.CallVirtual(owned, kDeletingDestructor, 1u);
  }
  g.Call(routine::LoadRecordArray48, object + offsetof(ZoneOwner, records), reader);
  g.Call(render::routine::ReadRawArrayA, object + offsetof(ZoneOwner, zones), reader);
  if (version >= 2) {
    g.Call(render::routine::ReadRawArrayA, object + offsetof(ZoneOwner, values), reader);
    if (version == 3) g.Call(core::routine::SkipOptionalObject, reader);
  } else {
    // Version 1 has no value list: the distinct values of the zones' lists,
    // in the order met. Stale handles give none (the title reads whatever
    // object holds the slot); the values are collected in host memory (the
    // title's table holds 1,024).
    std::vector<u32> values;
    const u32 zones = g.At<ZoneOwner>(object).zones;
    for (u32 i = 0; i < core::CountedArrayCount(g, zones); ++i) {
      const u32 zone = core::ResolveHandle(g, g.Read<u32>(zones + 4 * i));
      if (zone == 0) continue;
      const u32 list = g.At<PortalZone>(zone).portals;
      for (u32 k = 0; k < core::CountedArrayCount(g, list); ++k) {
        const u32 v = g.Read<u32>(list + 4 * k);
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
      }
    }
    const u32 fill = reader + classes::kChunkReaderSize;
    g.Write<u32>(fill, 0);
    g.Call(world::routine::PointerArraySetCountAt, object + offsetof(ZoneOwner, values), static_cast<s32>(values.size()), fill);
    const u32 out = g.At<ZoneOwner>(object).values;
    const u32 room = core::CountedArrayCount(g, out);
    for (u32 k = 0; k < values.size() && k < room; ++k) g.Write<u32>(out + 4 * k, values[k]);
  }
  if (host != 0) {
    g.Call(routine::Class546AttachToHost, object, host);
    g.Call(input::routine::UpdateThreeSlots, host);
  }
  g.Call(core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x82161BC8, Class546Load);

}  // namespace corvale::guest::effects
