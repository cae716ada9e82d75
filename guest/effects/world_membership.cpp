// A slotted node's membership of the physics world: its filing in the broad
// phase's +40 tree while flag 0x0002 is set, the refresh of its placements
// when it moves, and its removal with the notice to the world's body sets
// and records and the removal of the pair links tied to it.
#include <cstddef>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/kit.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using namespace broad_phase;
using objects::physics::KindEntry;
using objects::physics::PhysicsWorld;
using render::SlottedNode;
using render::SpatialNode;

constexpr u16 kInWorld = 0x0002, kRefreshPending = 0x0004;
constexpr u32 kBodySetNext = 1868, kBodySetRingB = 16, kRemovedSlot = 57;
constexpr u16 kFirstNamed = 0x0004, kSecondNamed = 0x0008;
constexpr u32 kZone = 204, kZoneFlags = 160, kEnclosed = 0x1, kEnclosure = 456, kLinkFlags = 370;
constexpr u16 kEnclosureFresh = 0x0040;
constexpr u32 kRefreshSlot = 26;

u32 World(const Guest& g) { return g.Read<u32>(core::title::kGlobalContext); }
u32 BroadPhaseOf(const Guest& g) { return g.Read<u32>(World(g) + offsetof(PhysicsWorld, pair_links)); }
u16 NodeFlags(const Guest& g, u32 node) { return g.Read<u16>(node + offsetof(SpatialNode, flags)); }

// The node's entry in the tree at `tree` relocated, when it is filed there.
void RelocateIn(Guest& g, u32 tree, u32 node) {
  const u32 entry = FindMapEntry(g, g.Read<u32>(tree + offsetof(CellTree, map_root)), node);
  if (entry != 0) g.Call(render::routine::BoundsNodeUpdatePlacement, g.Read<u32>(entry + offsetof(BodyMapNode, cell)), entry);
}

// Every link of the ring at `head_word` (next at +32) tied to `object`, in ring order.
void CollectTied(const Guest& g, u32 head_word, u32 object, std::vector<u32>& links) {
  const u32 head = g.Read<u32>(head_word);
  for (u32 link = head; link != 0;) {
    if (g.Read<u32>(link + offsetof(PairLink, tied)) == object) links.push_back(link);
    link = g.Read<u32>(link + offsetof(PairLink, ring_next));
    if (link == head) break;
  }
}

}  // namespace

// The links are collected in host memory, as many as are tied to the object.
void BroadPhaseRemoveLinksTo(Guest& g, u32 bp, u32 object) {
  const u32 c = g.Call(render::routine::Class29DynamicCast, object);
  if (c == 0) return;
  std::vector<u32> links;
  CollectTied(g, bp + offsetof(BroadPhase, links), c, links);
  CollectTied(g, bp + offsetof(BroadPhase, flagged_links), c, links);
  for (const u32 r : links) {
    g.Call(objects::routine::EdgeRingRemove, g.Read<u32>(r + offsetof(PairLink, first)), r);
    const u32 second = g.Read<u32>(r + offsetof(PairLink, second));
    if (second != 0) g.Call(objects::routine::EdgeRingRemove, second, r);
    g.Call(objects::routine::BodyContactFreeAllPoints, r);
    g.Call(objects::routine::ObjectRing6Remove, bp, r);
    const u32 entry = g.Call(world::routine::SortedTreeFind, bp + offsetof(BroadPhase, pair_tree), r);
    if (entry != 0) g.Call(routine::SortedTreeRemove, bp + offsetof(BroadPhase, pair_tree), entry);
  }
}
GUEST_FUNCTION(0x82159558, BroadPhaseRemoveLinksTo);

void PhysicsWorldNotifyRemoved(Guest& g, u32 world, u32 object) {
  if (g.Read<u8>(world + offsetof(PhysicsWorld, enabled)) == 0 || object == 0) return;
  for (const u32 ring : {u32{offsetof(PhysicsWorld, entities)}, kBodySetRingB}) {
    for (u32 m = g.Read<u32>(world + ring); m != 0;) {
      g.CallVirtual(m, kRemovedSlot, object);
      m = g.Read<u32>(m + kBodySetNext);
      if (m == g.Read<u32>(world + ring)) break;
    }
  }
  for (s32 i = 0; i < g.Read<s32>(world + offsetof(PhysicsWorld, entry_count)); ++i) {
    KindEntry& e = g.At(Ptr<KindEntry>(world + offsetof(PhysicsWorld, entries) + sizeof(KindEntry) * static_cast<u32>(i)));
    // The entry's two named objects are its words +16 and +20.
    if (e.word == object) e.tag = static_cast<u16>(e.tag | kFirstNamed);
    if (e.source_word == object) e.tag = static_cast<u16>(e.tag | kSecondNamed);
  }
  g.Call(routine::BroadPhaseRemoveLinksTo, g.Read<u32>(world + offsetof(PhysicsWorld, pair_links)), object);
}
GUEST_FUNCTION(0x821598B0, PhysicsWorldNotifyRemoved);

void SlottedNodeRemoveFromWorld(Guest& g, u32 node, u32 wake) {
  const u32 bp = BroadPhaseOf(g);
  {
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), node);
    g.Call(render::routine::KeyTreeFind, bp + offsetof(BroadPhase, nodes), frame.Locals(), u32{0});
  }
  for (s32 i = 0; i < g.Read<s32>(node + offsetof(SlottedNode, record_count)); ++i) {
    const u32 record = g.Read<u32>(node + offsetof(SlottedNode, records)) + sizeof(Body) * static_cast<u32>(i);
    if (wake != 0 && (NodeFlags(g, node) & kInWorld) != 0) g.Call(world::routine::MarkBodyRegionDirty, record);
    g.Call(render::routine::SceneCellRemoveObject, bp, record);
  }
  g.Call(routine::PhysicsWorldNotifyRemoved, World(g), node);
}
GUEST_FUNCTION(0x8215A608, SlottedNodeRemoveFromWorld);

// Flag 0x0002 and the +40 tree change together.
void SlottedNodeChangeFlags(Guest& g, u32 node, u32 set, u32 clear) {
  const u32 flags = NodeFlags(g, node);
  const bool now = (flags & kInWorld) != 0, next = (((flags | set) & ~clear) & kInWorld) != 0;
  if (now != next) {
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), node);
    const u32 tree = BroadPhaseOf(g) + offsetof(BroadPhase, statics);
    if (next) {
      g.Call(routine::CellTreeInsertNode, tree, frame.Locals(), u8{1});
    } else {
      g.Call(render::routine::KeyTreeFind, tree, frame.Locals(), u32{0});
    }
  }
  g.Call(render::routine::SpatialNodeChangeFlags, node, set, clear);
}
GUEST_FUNCTION(0x8215BED0, SlottedNodeChangeFlags);

void NodeInTree40RefreshLinks(Guest& g, u32 node) {
  g.Call(world::routine::SpatialNodeDetach, node);
  RelocateIn(g, BroadPhaseOf(g) + offsetof(BroadPhase, statics), node);
}
GUEST_FUNCTION(0x8215A6B0, NodeInTree40RefreshLinks);

void NodeInTree60RefreshLinks(Guest& g, u32 node) {
  g.Call(input::routine::SpatialNodeFollowLinkedBone, node);
  if ((NodeFlags(g, node) & kRefreshPending) != 0) g.CallVirtual(node, kRefreshSlot);
  EnterScalarFloatMode(g.ctx);
  float target = g.Read<float>(core::title::kFloatZero);
  const u32 zone = g.Read<u32>(node + kZone);
  if (zone != 0) {
    if ((NodeFlags(g, node) & kRefreshPending) != 0) g.CallVirtual(node, kRefreshSlot);
    if ((g.Read<u32>(zone + kZoneFlags) & kEnclosed) != 0) target = g.Read<float>(core::title::kFloatOne);
  }
  EnterScalarFloatMode(g.ctx);
  const u16 link_flags = g.Read<u16>(node + kLinkFlags);
  if ((link_flags & kEnclosureFresh) == 0) {
    const double step = MultiplySingle(g.Read<float>(title::kEnclosureStep), target);
    g.Write<float>(node + kEnclosure,
                   static_cast<float>(RoundToSingle(MultiplyAdd(g.Read<float>(node + kEnclosure), g.Read<float>(input::title::kFrictionScale), step))));
  } else {
    g.Write<float>(node + kEnclosure, target);
    g.Write<u16>(node + kLinkFlags, static_cast<u16>(link_flags & ~kEnclosureFresh));
  }
  if ((NodeFlags(g, node) & kInWorld) != 0) RelocateIn(g, BroadPhaseOf(g) + offsetof(BroadPhase, nodes), node);
}
GUEST_FUNCTION(0x8215A4D8, NodeInTree60RefreshLinks);

}  // namespace corvale::guest::effects
