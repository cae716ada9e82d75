// The spatial-tree walks: the box query and the four object visitors over
// the second box tree, the four ordered hit queries over the first, and two
// of the tree entries they stack (a node, its refresh flag and, on the stack,
// a state: 0 outside, 1 to be tested, 2 inside the query). The walks keep
// their stack in their own guest frame; a push onto a full stack is refused.
// The walks make and read their entries through the entries' routines: the
// first tree's made here and its bounds read by the split request's
// completion, the second tree's made by its split request and its bounds read
// here.
#include <cstring>

#include "guest/render/spatial_trees.h"
#include "guest/world/spatial_trees.h"
#include "guest/world/traversal_stack.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

using world::TraversalStack;

namespace {

constexpr u32 kBox = 32;
constexpr u32 kEntry = 12;  // {node, flag byte and three carried bytes, state}

struct EntryForm {
  u32 needs_update;
  u32 update;
  u32 get_box;
};
constexpr EntryForm kEntryA{AddressOf(guest::world::routine::TreeNodeANeedsSplit), AddressOf(guest::effects::routine::TreeNodeASplit), AddressOf(guest::platform::routine::ChainNodeGetBounds)};
constexpr EntryForm kEntryB{AddressOf(guest::render::routine::TreeNodeBNeedsUpdate), AddressOf(guest::effects::routine::TreeNodeBSplit), AddressOf(guest::platform::routine::TreeNodeBGetBounds)};

void RefreshLeaf(Guest& g, u32 node, const EntryForm& form) {
  if (node == 0 || g.Read<u8>(node + 78) != 0) return;
  if (g.CallAt<u8>(form.needs_update, node) != 0) g.CallAt(form.update, node);
}

// The two trees' entries: made at `at` for a node and its refresh flag, and
// their node's bounds read into a box.
struct TreeEntries {
  void (*make)(Guest& g, u32 at, u32 node, u8 flag);
  void (*bounds)(Guest& g, u32 entry, u32 box);
};
constexpr TreeEntries kFirstTree{
    [](Guest& g, u32 at, u32 node, u8 flag) { g.Call(guest::render::routine::SpatialTreeEntrySet, at, node, flag); },
    [](Guest& g, u32 entry, u32 box) { g.Call(guest::render::routine::TreeNodeACompleteSplitRequest, entry, box); }};
constexpr TreeEntries kSecondTree{
    [](Guest& g, u32 at, u32 node, u8 flag) { g.Call(guest::effects::routine::SplitTreeNodeBIfDue, at, node, flag); },
    [](Guest& g, u32 entry, u32 box) { g.Call(guest::render::routine::SpatialTreeEntryBGetBounds, entry, box); }};

// Makes the entry of a child and pushes it with `state` when its node is not 0.
void PushChild(Guest& g, TraversalStack& stack, u32 child, u32 flag_word, u32 state, const TreeEntries& tree) {
  if (child == 0) return;
  const u32 at = stack.Next();
  if (at == 0) return;
  tree.make(g, at, child, static_cast<u8>(flag_word >> 24));
  g.Write<u32>(at + 4, (g.Read<u32>(at + 4) & 0xFF000000u) | (flag_word & 0x00FFFFFFu));
  g.Write<u32>(at + 8, state);
  stack.Commit();
}

// A popped stack entry: node, flag byte with its carried bytes, state.
struct Popped {
  u32 node;
  u32 flag_word;
  u32 state;
};
Popped PopEntry(Guest& g, TraversalStack& stack) {
  const u32 entry = stack.Pop();
  return {g.Read<u32>(entry), g.Read<u32>(entry + 4), g.Read<u32>(entry + 8)};
}

}  // namespace

// The first tree's entry: {node, refresh flag}, the node refreshed first when
// the flag asks for it.
u32 SpatialTreeEntrySet(Guest& g, u32 entry, u32 node, u8 flag) {
  if (flag != 0) RefreshLeaf(g, node, kEntryA);
  g.Write<u32>(entry, node);
  g.Write<u8>(entry + 4, flag);
  return entry;
}
GUEST_FUNCTION(0x82141E30, SpatialTreeEntrySet);
// The entry bounds of the first tree (0x82140ED0) and the second tree's
// entry (0x82142A48) are the split-request bodies bound there
// (TreeNodeACompleteSplitRequest, SplitTreeNodeBIfDue).
// The second tree's entry bounds, also the box query's node bounds: the node
// refreshed first when its entry's flag asks for it.
void SpatialTreeEntryBGetBounds(Guest& g, u32 entry, u32 box) {
  const u32 node = g.Read<u32>(entry);
  if (g.Read<u8>(entry + 4) != 0) RefreshLeaf(g, node, kEntryB);
  g.CallAt(kEntryB.get_box, node, box);
}
GUEST_FUNCTION(0x821427D0, SpatialTreeEntryBGetBounds);

// ---------------------------------------------------------------------------
// The box query and the visitors

namespace {

enum class VisitTest { kBoxKeepInside, kBox, kPlanes, kShape };

// Locals after the stack: node box, object box, the shape test's 64-byte work
// record and its flag byte.
constexpr u32 kVisitLocals = kBox + kBox + 64 + 16;

struct VisitShape {
  Guest& g;
  VisitTest test;
  u32 query;
  u32 work;
  u32 flag;

  // The node's state (0, 1 or 2) from its box.
  u32 Node(u32 box) {
    switch (test) {
      case VisitTest::kBoxKeepInside:
        return g.Call(guest::math::routine::BoxesOverlap, query, box);
      case VisitTest::kBox:
        return g.Call(guest::math::routine::BoxesOverlap, query, box) != 0 ? 1 : 0;
      case VisitTest::kPlanes: {
        const u32 r = g.Call(guest::math::routine::BoxVsPlanes, query, box, 64u);
        return r == 0 ? 0 : r == 127 ? 2 : 1;
      }
      case VisitTest::kShape:
        return Shape(box) ? 1 : 0;
    }
    return 0;
  }
  bool Object(u32 box) {
    switch (test) {
      case VisitTest::kBoxKeepInside:
      case VisitTest::kBox:
        return g.Call(guest::math::routine::BoxesOverlap, query, box) != 0;
      case VisitTest::kPlanes:
        return g.Call(guest::math::routine::BoxVsPlanes, query, box, 64u) != 0;
      case VisitTest::kShape:
        return Shape(box);
    }
    return false;
  }
  // The shape test answers through its result and through the flag byte it
  // writes (the query starts inside the box); either accepts.
  bool Shape(u32 box) {
    g.Write<u8>(flag, 0);
    const u32 r = g.Call(guest::math::routine::RayBoxHit, query, box, work, flag, 0u);
    return r != 0 || g.Read<u8>(flag) != 0;
  }
};

void VisitTreeObjects(Guest& g, u32 tree, u32 query, u32 context, VisitTest test, u32 visitor, const char* name) {
  if (g.Read<u32>(tree + 44) == 0) return;
  TraversalStack stack(g, name, kVisitStackEntries, kEntry, kVisitLocals);
  const u32 node_box = stack.Extra();
  const u32 object_box = node_box + kBox;
  VisitShape shape{g, test, query, object_box + kBox, object_box + kBox + 64};
  stack.ClearEntries();
  {
    const u32 at = stack.Next();
    kSecondTree.make(g, at, g.Read<u32>(tree + 36), 1);
    g.Write<u32>(at + 8, 1);
    stack.Commit();
  }
  while (!stack.Empty()) {
    const u32 entry = stack.Entry(stack.Depth() - 1);
    auto [node, flag_word, state] = PopEntry(g, stack);
    if (state != 2) {
      kSecondTree.bounds(g, entry, node_box);
      state = shape.Node(node_box);
      if (state == 0) continue;
    }
    if (node != 0) {
      bool found = false;
      world::WalkItemRing(g, node, [&](u32 item) {
        const u32 object = g.Read<u32>(item);
        g.CallAt(AddressOf(guest::render::routine::MeshTriangleComputeBounds), object, object_box);
        if (shape.Object(object_box) && g.CallAt<u8>(visitor, context, object) != 0) found = true;
        return !found;
      });
      if (found) return;
      for (const u32 slot : world::kTreeChildSlots) {
        PushChild(g, stack, g.Read<u32>(node + slot), flag_word, state, kSecondTree);
      }
    }
  }
}

}  // namespace

void SpatialTreeQueryBox(Guest& g, u32 tree, u32 box, u32 context) {
  VisitTreeObjects(g, tree, box, context, VisitTest::kBoxKeepInside, AddressOf(guest::objects::routine::MeshTriangleFindCornerAt),
                   "SpatialTree::QueryBox");
}
GUEST_FUNCTION(0x82157498, SpatialTreeQueryBox);

void VisitTreeObjectsInBox(Guest& g, u32 tree, u32 box, u32 context) {
  VisitTreeObjects(g, tree, box, context, VisitTest::kBox, AddressOf(guest::objects::routine::MeshEdgeFindTwin), "VisitTreeObjectsInBox");
}
GUEST_FUNCTION(0x82157680, VisitTreeObjectsInBox);

void VisitTreeObjectsInBoxB(Guest& g, u32 tree, u32 box, u32 context) {
  VisitTreeObjects(g, tree, box, context, VisitTest::kBox, AddressOf(guest::objects::routine::MeshTriangleLinkIfSameCorners), "VisitTreeObjectsInBoxB");
}
GUEST_FUNCTION(0x82157868, VisitTreeObjectsInBoxB);

void VisitTreeObjectsInPlanes(Guest& g, u32 tree, u32 planes, u32 context) {
  VisitTreeObjects(g, tree, planes, context, VisitTest::kPlanes, AddressOf(guest::input::routine::DrawDebugTriangle),
                   "VisitTreeObjectsInPlanes");
}
GUEST_FUNCTION(0x82157A50, VisitTreeObjectsInPlanes);

void VisitTreeObjectsByShapeTest(Guest& g, u32 tree, u32 shape, u32 context) {
  VisitTreeObjects(g, tree, shape, context, VisitTest::kShape, AddressOf(guest::render::routine::MeshTriangleTestShape),
                   "VisitTreeObjectsByShapeTest");
}
GUEST_FUNCTION(0x82157C60, VisitTreeObjectsByShapeTest);

// ---------------------------------------------------------------------------
// The ordered hit queries

namespace {

struct HitForm {
  u32 node_test;
  u32 object_test;
  u32 shape_at;  // where the tests find the element's shape (0: the element itself)
  bool reduce;   // results taken as 0 or 1
  u32 class29_handler;
  u32 class45_handler;
  const char* name;
};

constexpr u32 kElementFlags = 136;

void QueryHits(Guest& g, u32 element, u32 point, u32 tree, const HitForm& form) {
  if (u32 record = g.Read<u32>(tree + 8)) {
    while (const u32 next = g.Read<u32>(record + 20)) record = next;
    if (const u32 object = g.Read<u32>(record)) {
      g.Call(guest::render::routine::SpatialNodeDrainSecondRing, g.Read<u32>(object + 244));
    }
  }
  TraversalStack stack(g, form.name, kHitStackEntries, kEntry, kBox + 16);
  const u32 node_box = stack.Extra();
  const u32 sphere = node_box + kBox;
  const u32 shape = element + form.shape_at;
  auto reduce = [&](u32 r) { return form.reduce ? (r != 0 ? 1u : 0u) : r; };
  stack.ClearEntries();
  {
    const u32 at = stack.Next();
    kFirstTree.make(g, at, g.Read<u32>(tree), 1);
    g.Write<u32>(at + 8, 1);
    stack.Commit();
  }
  const u32 class29 = g.Call(guest::render::routine::Class29GetType);
  const u32 class45 = g.Call(guest::render::routine::Class45GetType);
  while (!stack.Empty()) {
    const u32 entry = stack.Entry(stack.Depth() - 1);
    auto [node, flag_word, state] = PopEntry(g, stack);
    if (state != 2) {
      kFirstTree.bounds(g, entry, node_box);
      state = reduce(g.CallAt<u32>(form.node_test, shape, node_box));
      if (state == 0) continue;
    }
    if (node == 0) continue;
    bool finished = false;
    world::WalkItemRing(g, node, [&](u32 item) {
      const u32 object = g.Read<u32>(item);
      if (g.Read<u16>(object + 200) & 0x04) g.CallVirtual(object, 26);
      std::memmove(g.Host(sphere), g.Host(object + 176), 12);
      std::memmove(g.Host(sphere + 12), g.Host(object + 248), 4);
      const u32 r = state == 2 ? 2 : reduce(g.CallAt<u32>(form.object_test, shape, sphere));
      if (r == 0) return true;
      const u32 type = g.CallVirtual<u32>(object, 0);
      if (type == class29) {
        g.CallAt(form.class29_handler, element, object, r);
      } else if (type == class45) {
        g.CallAt(form.class45_handler, element, object, r);
      }
      finished = (g.Read<u32>(element + kElementFlags) & 0x18) == 0x18;
      return !finished;
    });
    if (finished) return;
    const u32 axis = g.Read<u32>(node + 48) & 3;
    EnterScalarFloatMode(g.ctx);
    const bool ascending = g.Read<float>(node + 32 + 4 * axis) > g.Read<float>(point + 4 * axis);
    for (u32 k = 0; k < 3; ++k) {
      const u32 slot = world::kTreeChildSlots[ascending ? k : 2 - k];
      PushChild(g, stack, g.Read<u32>(node + slot), flag_word, state, kFirstTree);
    }
  }
}

constexpr HitForm kSegmentHits{AddressOf(guest::math::routine::RayHitsBox), AddressOf(guest::math::routine::RayHitsSphere), 176, true,
                               AddressOf(guest::effects::routine::ApplyObjectParamsA), AddressOf(guest::render::routine::CollisionQueryWalkBodiesA), "QuerySegmentHits"};
constexpr HitForm kCapsuleHits{AddressOf(guest::render::routine::SweptSphereQueryTouchesWorldBox), AddressOf(guest::render::routine::TestSphereAgainstSegment), 0, false,
                               AddressOf(guest::effects::routine::ApplyObjectParamsB), AddressOf(guest::render::routine::CollisionQueryWalkBodiesB), "QueryCapsuleHits"};
constexpr HitForm kSphereHits{AddressOf(guest::render::routine::ClassifyBoxAgainstSphere), AddressOf(guest::render::routine::ClassifySpherePair), 160, false,
                              AddressOf(guest::render::routine::Class29OnSphereHit), AddressOf(guest::render::routine::Class45OnSphereHit), "QuerySphereHits"};
constexpr HitForm kBoxHits{AddressOf(guest::math::routine::BoxesOverlap), AddressOf(guest::math::routine::BoxSphereOverlap), 160, false,
                           AddressOf(guest::render::routine::Class29OnBoxHit), AddressOf(guest::render::routine::Class45OnBoxHit), "QueryBoxHits"};

}  // namespace

void QuerySegmentHits(Guest& g, u32 element, u32 point, u32 tree) { QueryHits(g, element, point, tree, kSegmentHits); }
GUEST_FUNCTION(0x82156320, QuerySegmentHits);
void QueryCapsuleHits(Guest& g, u32 element, u32 point, u32 tree) { QueryHits(g, element, point, tree, kCapsuleHits); }
GUEST_FUNCTION(0x82156638, QueryCapsuleHits);
void QuerySphereHits(Guest& g, u32 element, u32 point, u32 tree) { QueryHits(g, element, point, tree, kSphereHits); }
GUEST_FUNCTION(0x82156940, QuerySphereHits);
void QueryBoxHits(Guest& g, u32 element, u32 point, u32 tree) { QueryHits(g, element, point, tree, kBoxHits); }
GUEST_FUNCTION(0x82156C48, QueryBoxHits);

}  // namespace corvale::guest::render
