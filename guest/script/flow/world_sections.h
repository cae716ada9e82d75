#pragma once

// A world section: the container object of the world whose typed element
// lists (attached spatial nodes, switchable and timed elements, world
// entities) it activates once, starts and synchronises in four state
// sections of a bit-stream sync. No address is known for these routines:
// the section's own virtual methods call them.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

struct WorldSection {
  u8 pad0[100];
  be<u32> flags;      // kSectionActivated
  be<u32> id;         // handed to the elements on activation
  be<u32> owner;      // ObjectHandle; its child array (+96) holds the flagged children
  be<u32> hook;       // hook object or 0
  be<u32> node_root;  // ObjectHandle under which the Class636 elements live
  u8 pad120[8];
  u8 sync_active[6];    // sync states of the state sections 2, 3, 4 and 1
  u8 sync_children[6];
  u8 sync_elements[6];
  u8 sync_nodes[6];
};
GUEST_OFFSET(WorldSection, flags, 100);
GUEST_OFFSET(WorldSection, id, 104);
GUEST_OFFSET(WorldSection, owner, 108);
GUEST_OFFSET(WorldSection, hook, 112);
GUEST_OFFSET(WorldSection, node_root, 116);
GUEST_OFFSET(WorldSection, sync_active, 128);
GUEST_OFFSET(WorldSection, sync_children, 134);
GUEST_OFFSET(WorldSection, sync_elements, 140);
GUEST_OFFSET(WorldSection, sync_nodes, 146);
inline constexpr u32 kSectionActivated = 0x1;

// -> 1 when it ran, 0 when the section was active already.
u32 WorldSectionActivate(Guest& g, u32 section);
void WorldSectionStartElements(Guest& g, u32 section);
// (section, BitSyncContext).
void WorldSectionSyncState(Guest& g, u32 section, u32 sync);

}  // namespace corvale::guest::script::flow
