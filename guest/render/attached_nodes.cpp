// The ring of enabled attached nodes: objects holding a node at +172 join
// the ring when enabled (their node takes its owner and flags 0x1 and 0x2)
// and leave it when disabled (the flags cleared, the node told it moved).
// Once per world tick every member's node advances by the tick step, and the
// members whose node is no longer active are disabled.
#include <vector>

#include "guest/core/ring.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

constexpr u32 kOwner = 168;
constexpr u32 kNode = 172;
constexpr u32 kEnabled = 192;
using AttachedLinks = core::OffsetLinks<180, 176>;  // next, previous
constexpr u32 kSlotChangeFlags = 13;
constexpr u32 kAttachedFlags = 0x3;

// A walk that never comes back to the head (a damaged ring) ends after this
// many members.
constexpr u32 kWalkLimit = 1u << 20;

bool Linked(Guest& g, u32 object) {
  return AttachedLinks::Next(g, object) != 0 && AttachedLinks::Prev(g, object) != 0;
}

}  // namespace

// SetAttachedNodeEnabledA (object, enable): the enabled byte is stored; an
// object with a node joins or leaves the ring, once.
void SetAttachedNodeEnabledA(Guest& g, u32 object, u8 enable) {
  g.Write<u8>(object + kEnabled, enable);
  const u32 node = g.Read<u32>(object + kNode);
  if (node == 0) return;
  const u32 head = guest::core::title::kProxyRingHead;
  if (enable != 0) {
    if (Linked(g, object)) return;
    g.Call(guest::render::routine::SpatialNodeSetOwner, node, g.Read<u32>(object + kOwner));
    g.CallVirtual(node, kSlotChangeFlags, kAttachedFlags, 0u);
    core::RingInsertTail(g, head, object, AttachedLinks{});
    return;
  }
  if (!Linked(g, object)) return;
  g.CallVirtual(node, kSlotChangeFlags, 0u, kAttachedFlags);
  g.Call(guest::render::routine::SpatialNodeMarkMoved, node);
  core::RingUnlink(g, head, object, AttachedLinks{});
}
GUEST_FUNCTION(0x820D8420, SetAttachedNodeEnabledA);

// UpdateEnabledAttachedNodes (step): the members whose node is inactive after
// its advance are collected in walking order, without a limit, and disabled
// after the walk. A node's advance may change the ring: the walk stops at a
// zero next link (a member that left the ring meanwhile), at the head and
// after kWalkLimit members.
void UpdateEnabledAttachedNodes(Guest& g, u32 step) {
  std::vector<u32> inactive;
  u32 walked = 0;
  core::RingWalk(g, guest::core::title::kProxyRingHead, AttachedLinks{}, [&](u32 object) {
    if ((g.Call(guest::objects::routine::UpdateFaderAndTest, object, step) & 0xFF) == 0) inactive.push_back(object);
    return ++walked < kWalkLimit;
  });
  for (const u32 object : inactive) SetAttachedNodeEnabledA(g, object, 0);
}
GUEST_FUNCTION(0x820D85A0, UpdateEnabledAttachedNodes);

}  // namespace corvale::guest::render
