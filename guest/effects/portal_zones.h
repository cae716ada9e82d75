#pragma once

// The portal zones of a level (cells joined by portals, indexed by up to
// three cell trees) as the view visibility, the zone attachment and the zone
// owner's loads read them; and the host least forms of the view-pass services
// of this area whose code has no known address.

#include "guest/effects/records.h"
#include "guest/kit/kit.h"

namespace corvale::guest::effects {

// A zone: PortalZone (guest/effects/records.h).

// A portal: a quad with two sides.
struct ZonePortal {
  u8 pad0[68];
  be<u32> handle;
  u8 pad72[24];
  be<float> corners[16];  // four points in order around the quad
  be<float> normal[4];  // lane 3 (+172) the plane distance
  u8 pad176[72];
  be<u32> far_first;   // the zone reached from a zone whose side code is 1
  be<u32> far_second;  // the zone reached from a zone with any other side code
  be<u8> enabled;
};
GUEST_OFFSET(ZonePortal, handle, 68);
GUEST_OFFSET(ZonePortal, corners, 96);
GUEST_OFFSET(ZonePortal, normal, 160);
GUEST_OFFSET(ZonePortal, far_first, 248);
GUEST_OFFSET(ZonePortal, far_second, 252);
GUEST_OFFSET(ZonePortal, enabled, 256);

// A cell tree: counted arrays of 48-byte nodes and of leaf zone handles.
struct ZoneTree {
  be<u32> nodes;
  be<u32> leaves;
};
struct ZoneTreeNode {
  be<u16> first_leaf;
  be<u16> kind;  // bit 15: inner, children (low bits) and (low bits) + 1; else the leaf count
  u8 pad4[12];
  be<float> bounds[8];
};
GUEST_SIZE(ZoneTreeNode, 48);
GUEST_OFFSET(ZoneTreeNode, kind, 2);
GUEST_OFFSET(ZoneTreeNode, bounds, 16);

// The deepest chain of zones that the portal traversal and the open-area
// search follow (each zone is one recursion on the guest stack).
inline constexpr u32 kMaxZoneDepth = 128;

// The view-pass services that the visibility calls and whose code has no
// known address, held here (guest libraries reach each other only through
// guest addresses, so a host function of another area's library would tie
// every program that links this one to it). Least forms log once and do
// nothing unless said.
// The render context's screen rectangles: the index of the entry equal to
// the rectangle {s32 x, y, width, height}, the rectangle appended when none
// is; -1 (logged once) when the table's 256 entries are taken. Translated.
s32 RenderContextFindOrAddScissorRect(Guest& g, u32 context, u32 rect);
// The last step of a view pass (render context, view).
void ViewPostPass(Guest& g, u32 context, u32 view);

}  // namespace corvale::guest::effects
