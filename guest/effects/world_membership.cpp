// A slotted node's membership of the physics world: its filing in the broad
// phase's +40 tree while flag 0x0002 is set, the refresh of its placements
// when it moves, its removal with the notice to the world's body sets and
// records and the removal of the pair links tied to it, and the node's
// destructor body.
#include <cstddef>
#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"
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
constexpr u32 kDeleteSlot = 9, kRegistry = 524;
constexpr u32 kRingEntries = 504, kRingEntrySize = 16;
constexpr u16 kShown = 0x0001, kMoved = 0x0004;
constexpr u32 kPartSlot = 17, kPosition = 176, kDefinitionPlaced = 116;
// The node's sphere on the stack: the centre's three floats, the radius.
constexpr u32 kSphereSize = 16, kSphereRadius = 12;
// Owned arrays of the node that the destructor frees.
constexpr u32 kOwned516 = 516, kOwnedObjects = 476, kOwned424 = 424, kOwned420 = 420, kOwned400 = 400;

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

// A body assembly (a slotted node) whose bodies follow its flag 0x0002: they
// enter or leave the world as the flag changes (when it has bodies), and the
// selected part is told; a change of flag 0x0001 marks the scene objects
// that touch the node's sphere (its position, with the product of its two
// size factors as the radius).
void BodyAssemblyChangeNodeFlags(Guest& g, u32 assembly, u32 set, u32 clear) {
  const u32 old = NodeFlags(g, assembly), next = (old | set) & ~clear;
  if (g.Read<s32>(assembly + offsetof(SlottedNode, record_count)) >= 1 && ((old ^ next) & kInWorld) != 0) {
    if ((next & kInWorld) != 0) {
      g.Call(routine::RegisterRecords, assembly);
    } else {
      g.Call(routine::SlottedNodeRemoveFromWorld, assembly, u32{1});
    }
    if (const s8 part = g.Read<s8>(assembly + offsetof(SlottedNode, selected_slot)); part != -1) {
      const u32 instance = g.Read<u32>(g.Read<u32>(assembly + offsetof(SlottedNode, slot_table)) + 4 * static_cast<u32>(part));
      g.CallVirtual(instance, kPartSlot, u32{(next & kInWorld) != 0 ? 1u : 0u});
    }
  }
  const u32 definition = g.Read<u32>(assembly + offsetof(SpatialNode, linked_object));
  if (g.Read<u32>(assembly + offsetof(SpatialNode, owner)) != 0 && ((old ^ next) & kShown) != 0 && definition != 0 &&
      g.Read<u8>(definition + kDefinitionPlaced) != 0) {
    EnterScalarFloatMode(g.ctx);
    const u32 factors = assembly + offsetof(SpatialNode, size_factors);
    const float product = static_cast<float>(MultiplySingle(g.Read<float>(factors), g.Read<float>(factors + 4)));
    if ((old & kMoved) != 0) g.CallVirtual(assembly, kRefreshSlot);
    // The product takes the place of the row's fourth lane: the sphere
    // record that the marking reads holds its radius there.
    GuestFrame frame(g, kSphereSize);
    std::memcpy(g.Host(frame.Locals()), g.Host(assembly + kPosition), kSphereSize);
    g.Write<float>(frame.Locals() + kSphereRadius, product);
    g.Call(render::routine::MarkObjectsInSphere, frame.Locals());
  }
  g.Call(world::routine::SpatialNodeAttachWithFlags, assembly, set, clear);
}
GUEST_FUNCTION(0x8215F5C8, BodyAssemblyChangeNodeFlags);

// In this order: out of the world, the shape deleted, every record ring
// freed, out of the object registry, the members released, then the linked
// node's body. (The class's vtable is the one named for Class45.)
void SlottedNodeDestroyBody(Guest& g, u32 node) {
  g.Write<u32>(node, render::title::kClass45Vtable);
  if ((NodeFlags(g, node) & kInWorld) != 0) g.Call(routine::SlottedNodeRemoveFromWorld, node, u32{1});
  if (const u32 shape = g.Read<u32>(node + offsetof(SlottedNode, shape)); shape != 0) {
    g.CallVirtual(shape, kDeleteSlot, u32{1});
    g.Write<u32>(node + offsetof(SlottedNode, shape), 0);
  }
  for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(node + kRingEntries)); ++i) {
    const u32 entry = g.Read<u32>(node + kRingEntries) + kRingEntrySize * i;
    g.Call(routine::ReleaseSlotRing, node, entry, g.Read<u32>(entry));
  }
  if (const u32 services = g.Read<u32>(core::title::kSceneServices); services != 0) {
    g.Call(world::routine::ObjectRegistryRelease, g.Read<u32>(services + kRegistry), node);
  }
  const auto release = [&](u32 offset) { g.Call(world::routine::FreeAlignedCountedArray, node + offset); };
  release(kOwned516);
  g.Call(render::routine::Array112Release, node + offsetof(SlottedNode, flag_list_b));
  release(offsetof(SlottedNode, flag_list_a));
  g.Call(core::routine::FreeCountedArray, node + kRingEntries);
  g.Call(core::routine::DeleteOwnedPtrArray, node + offsetof(SlottedNode, slot_table));
  g.Call(core::routine::DeleteOwnedPtrArray, node + kOwnedObjects);
  for (const u32 offset : {u32{offsetof(SlottedNode, records)}, kOwned424, kOwned420, kOwned400}) release(offset);
  g.Call(render::routine::LinkedSpatialNodeDestroyBody, node);
}
GUEST_FUNCTION(0x8215BDA8, SlottedNodeDestroyBody);

}  // namespace corvale::guest::effects
