#pragma once

// Target nodes: script-layer nodes bound to a world object by the handle at
// +92 and arranged in trees (parent +472, first child +476, siblings in a
// ring through +484). A node is settled when bit 0x2 of its state flags +464
// is set or both state words +496 and +500 are non-zero; its target does not
// count as live while bit 0x800 of the target's flag word +352 is set.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

// Ring and parent walks end after this many nodes (logged).
inline constexpr u32 kTargetNodeWalkLimit = 30000;

u32 TargetNodeIsTargetLive(Guest& g, u32 node);
u32 TargetNodeIsSettled(Guest& g, u32 node);
u32 TargetNodeAllChildrenSettled(Guest& g, u32 node);
u32 TargetNodeAnyAncestorSettled(Guest& g, u32 node);
u32 TargetNodeCanSettle(Guest& g, u32 node);

}  // namespace corvale::guest::script::elements
