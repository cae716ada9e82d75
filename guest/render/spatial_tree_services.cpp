// Least forms of the routines of the effect definitions, renderable classes,
// render objects and spatial nodes that the spatial-tree walks and their
// upkeep call: what can be done from what the walks rely on is done (box
// reads and recomputation, the second tree's split test, the
// packed-record copy); the rest logs once and does nothing (answering 0). The
// areas' own translations replace them.
#include <cmath>
#include <cstring>

#include "guest/kit/log_once.h"
#include "guest/render/spatial_trees.h"
#include "guest/world/counted_arrays.h"
#include "guest/world/spatial_trees.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

// ---------------------------------------------------------------------------
// Node boxes, splits and homes

// The first tree's nodes hold entries of objects; the second's as well, with
// the object's box from its transformed points.
void TreeNodeARecomputeBounds(Guest& g, u32 node) {
  world::RecomputeTreeNodeBox(g, node, {AddressOf(guest::world::routine::GetObjectWorldBox), true, AddressOf(guest::platform::routine::ChainNodeGetBounds)});
}
GUEST_FUNCTION(0x821093C8, TreeNodeARecomputeBounds);
void TreeNodeBRecomputeBounds(Guest& g, u32 node) {
  world::RecomputeTreeNodeBox(g, node, {AddressOf(guest::render::routine::MeshTriangleComputeBounds), true, AddressOf(guest::platform::routine::TreeNodeBGetBounds)});
}
GUEST_FUNCTION(0x821095F0, TreeNodeBRecomputeBounds);

// The second tree's leaf check: an unsplit node with more than 8 items.
u32 TreeNodeBNeedsUpdate(Guest& g, u32 node) {
  if (g.Read<u8>(node + 78) != 0) return 0;
  if (g.Read<u8>(node + 79) == 0) g.Call(guest::render::routine::TreeNodeBRecomputeBounds, node);
  return g.Read<u16>(node + 76) > 8 ? 1 : 0;
}
GUEST_FUNCTION(0x8210C638, TreeNodeBNeedsUpdate);

// (destination, source): +0 and +4 copied, the array at +8 made empty and
// then assigned.
void PackedRecordCopyConstruct(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination, g.Read<u32>(source));
  g.Write<u32>(destination + 4, g.Read<u32>(source + 4));
  g.Write<u32>(destination + 8, 0);
  g.Call(guest::world::routine::AssignArray8, destination + 8, source + 8);
}
GUEST_FUNCTION(0x821345D8, PackedRecordCopyConstruct);

// ---------------------------------------------------------------------------
// Routines that need their areas' own records: logged once, nothing done.

#define CORVALE_TREE_LEAST_FORM(address_, Name, what)                                  \
  u32 Name(Guest&) {                                                                   \
    GUEST_LOG_ONCE(kWarning, "corvale: {} is not translated yet; nothing done", what); \
    return 0;                                                                          \
  }                                                                                    \
  GUEST_FUNCTION(address_, Name)

CORVALE_TREE_LEAST_FORM(0x82140DE0, BoundsNodeMoveObject, "moving an object to another bounds node");
CORVALE_TREE_LEAST_FORM(0x82109498, LinkEntityPair, "relinking a tree node's entities");
CORVALE_TREE_LEAST_FORM(0x820C00B0, FlushPendingSpatialUpdates, "flushing pending spatial updates");
CORVALE_TREE_LEAST_FORM(0x821097F8, Class29OnSphereHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x821098C8, Class29OnBoxHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x82140F30, Class45OnSegmentHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x821412F0, Class45OnCapsuleHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x821416A8, Class45OnSphereHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x82141A60, Class45OnBoxHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x82142AC0, ResizeLoadedArrayC, "resizing a loaded array");

#undef CORVALE_TREE_LEAST_FORM

}  // namespace corvale::guest::render
