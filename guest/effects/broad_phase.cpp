// The physics world's broad phase: filing objects in cell trees, the four
// query drivers, the reset of every body, the per-move body update with its
// pair refresh, ray and sphere casts, the sweep fraction of a body, the
// wake-box queue, and the routines that refresh every record of a slotted
// node.
//
// Where the title walks its trees with fixed stacks, the pending cells are
// kept in host memory without a limit; map searches stop after a bounded
// number of steps, so a damaged (cyclic) map ends the search with no result.
// Result areas are read only as far as they hold entries, whatever their
// counts say.
#include <cstddef>
#include <cstring>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/kit.h"
#include "guest/math/box.h"
#include "guest/math/routines.h"
#include "guest/objects/physics/physics.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using namespace broad_phase;
using objects::physics::DirtyRegion;
using objects::physics::DirtyRegionList;
using objects::physics::PhysicsWorld;
using render::SlottedNode;

// Steps after which a map search gives up: far deeper than any balanced map
// that guest memory can hold.
constexpr u32 kMapSearchSteps = 1u << 16;

u32 World(const Guest& g) { return g.Read<u32>(core::title::kGlobalContext); }
// The world's word named pair_links holds the address of the broad phase, from which every tree in
// this code is reached.
u32 BroadPhaseOf(const Guest& g, u32 world) { return g.Read<u32>(world + offsetof(PhysicsWorld, pair_links)); }
bool WorldEnabled(const Guest& g, u32 world) { return g.Read<u8>(world + offsetof(PhysicsWorld, enabled)) != 0; }

u32 FindBody(const Guest& g, u32 bp, u32 body) {
  return FindMapEntry(g, g.Read<u32>(bp + offsetof(BroadPhase, bodies) + offsetof(CellTree, map_root)), body);
}

// Moves 16 raw bytes from guest memory to guest memory, so no byte order conversion is needed. The
// two ranges must not overlap.
void CopyVector(Guest& g, u32 to, u32 from) { std::memcpy(g.Host(to), g.Host(from), 16); }

using broad_phase::ResetFatBox;

// A fat box with its minimum above its maximum in x, y and z is reset.
bool FatBoxValid(Guest& g, u32 body) {
  EnterScalarFloatMode(g.ctx);
  const Body& b = g.At(Ptr<Body>(body));
  bool inverted = true;
  // Only a box inverted on all three axes counts as reset. A box with minimum (5, 0, 0) and
  // maximum (1, 2, 2) is inverted in x alone and still counts as valid.
  for (u32 lane = 0; lane < 3; ++lane) inverted = inverted && static_cast<float>(b.fat_min[lane]) > static_cast<float>(b.fat_max[lane]);
  return !inverted;
}

// The pending cells of a walk: the first `kInline` in place, any deeper ones
// in host memory without a limit; last in, first out.
template <class T>
class PendingCells {
 public:
  bool Empty() const { return size_ == 0; }
  void Push(const T& t) {
    // Element k lives in inline_[k] below 64 and in more_[k - 64] from there on, so the 65th push
    // is the first to use the vector. Pop relies on the same split.
    if (size_ < kInline) {
      inline_[size_] = t;
    } else {
      more_.push_back(t);
    }
    ++size_;
  }
  // Call it only when Empty is false: size_ is unsigned and would wrap below zero.
  T Pop() {
    --size_;
    if (size_ < kInline) return inline_[size_];
    const T t = more_.back();
    more_.pop_back();
    return t;
  }

 private:
  static constexpr u32 kInline = 64;
  T inline_[kInline];
  u32 size_ = 0;
  std::vector<T> more_;
};

// Asks the shape through a virtual guest call each time; loops that use it as their bound repeat
// the call on every round.
u32 SubShapes(Guest& g, u32 body) { return g.CallVirtual<u32>(g.Read<u32>(body + offsetof(Body, shape)), body::kSubShapeCountSlot); }

// The exclusion entries of a query from a request's ids.
void CopyExclusions(Guest& g, u32 query, u32 request) {
  // The query must be cleared before this call, not after, or the entries and their count are
  // lost.
  const CastRequest& r = g.At(Ptr<CastRequest>(request));
  QueryHeader& q = g.At(Ptr<QueryHeader>(query));
  const s32 wanted = r.exclusion_count;
  // A negative count becomes 0 and one above kMaxExclusions is cut to it, which keeps the loop
  // inside the query's array. The clamped count is the one stored.
  const s32 n = wanted < 0 ? 0 : (wanted > static_cast<s32>(kMaxExclusions) ? static_cast<s32>(kMaxExclusions) : wanted);
  for (s32 i = 0; i < n; ++i) {
    q.exclusions[i].id = r.exclusions[i];
    q.exclusions[i].sub_index = -1;
    q.exclusions[i].enabled = 1;
  }
  q.exclusion_count = n;
}

u32 OptionFlags(const CastRequest& r, bool with_option45) {
  u32 flags = 0;
  if (r.options[3] != 0) flags |= query::kOption47;
  // The precise sweep passes false here, so its gather query runs without this option even when
  // the request sets it.
  if (with_option45 && r.options[1] != 0) flags |= query::kOption45;
  if (r.options[0] != 0) flags |= query::kOption44;
  return flags;
}

}  // namespace

namespace broad_phase {

// Lanes x, y, z of the fat box to the title's empty-box values (the fourth
// lanes are kept).
void ResetFatBox(Guest& g, u32 body) {
  // The minimum gets the empty-box value and the maximum the other one, which leaves every axis
  // inverted; FatBoxValid recognises exactly this state. The values are moved as raw words.
  const u32 low = g.Read<u32>(core::title::kBoxEmptyMin), high = g.Read<u32>(core::title::kBoxHigh);
  for (u32 lane = 0; lane < 3; ++lane) {
    g.Write<u32>(body + offsetof(Body, fat_min) + 4 * lane, low);
    g.Write<u32>(body + offsetof(Body, fat_max) + 4 * lane, high);
  }
}

// The map entry of `object` in the map whose root is `root`, or 0.
u32 FindMapEntry(const Guest& g, u32 root, u32 object) {
  u32 entry = root;
  for (u32 step = 0; entry != 0 && step < kMapSearchSteps; ++step) {
    const u32 key = g.Read<u32>(entry);
    if (key == object) return entry;
    // An equal key has already returned, so this goes right for smaller keys and left for larger
    // ones, compared as unsigned. Looking for 30, an entry with key 20 leads right and one with
    // key 40 leads left.
    entry = g.Read<u32>(entry + (key <= object ? offsetof(BodyMapNode, right) : offsetof(BodyMapNode, left)));
  }
  return 0;
}

}  // namespace broad_phase

// ---------------------------------------------------------------------------
// Cell-tree insertion: a new object joins the map and its cell (the root's
// ring, or the cell its placement picks); a filed one is relocated.

namespace {

// The shared insertion of the three trees, which differ only in the routines passed in. key_word
// is the address of a word that holds the object, not the object itself.
template <class Create, class Insert, class Place, class Relocate>
void InsertIntoTree(Guest& g, u32 tree, u32 key_word, u8 place, Create create, Insert insert, Place place_in, Relocate relocate) {
  // The root cell is created by the first insertion, so a tree that never held anything has 0
  // here.
  if (g.Read<u32>(tree) == 0) g.Write<u32>(tree, create());
  const u32 object = g.Read<u32>(key_word);
  const u32 found = FindMapEntry(g, g.Read<u32>(tree + offsetof(CellTree, map_root)), object);
  // An object has one map entry at most. If it is already filed, its entry moves on from its
  // present cell and place is ignored.
  if (found != 0) {
    relocate(g.Read<u32>(found + offsetof(BodyMapNode, cell)), found);
    return;
  }
  GuestFrame frame(g, 16);
  const u32 record = frame.Locals();
  std::memset(g.Host(record), 0, 16);
  // The new map record starts with the object as its key and is otherwise zero.
  g.Write<u32>(record, object);
  const u32 entry = insert(tree + offsetof(CellTree, map_root), record);
  const u32 root = g.Read<u32>(tree);
  if (place == 0) {
    // Cells hold the map entries themselves, not the objects, which is why the walks below read
    // the object from an entry's first word.
    g.Call(world::routine::OwnedRingAdd, root, entry);
  } else {
    place_in(root, entry);
  }
}

}  // namespace

// Files a body. It shares the root and map routines with CellTreeInsertNode, but bodies and nodes
// are placed and moved by different routines, so the two are not interchangeable.
void CellTreeInsertBody(Guest& g, u32 tree, u32 key_word, u8 place) {
  InsertIntoTree(
      g, tree, key_word, place, [&] { return g.Call(render::routine::TreeNodeNewRoot); },
      [&](u32 map, u32 record) { return g.Call(routine::OrderedTree16InsertRebalance, map, record, u8{0}, u8{0}); },
      [&](u32 root, u32 entry) { g.Call(render::routine::TreeNodeAInsertItem, root, entry); },
      [&](u32 cell, u32 entry) { g.Call(render::routine::TreeNodeAReinsert, cell, entry); });
}
GUEST_FUNCTION(0x8215A9B8, CellTreeInsertBody);

void CellTreeInsertNode(Guest& g, u32 tree, u32 key_word, u8 place) {
  InsertIntoTree(
      g, tree, key_word, place, [&] { return g.Call(render::routine::TreeNodeNewRoot); },
      [&](u32 map, u32 record) { return g.Call(routine::OrderedTree16InsertRebalance, map, record, u8{0}, u8{0}); },
      [&](u32 root, u32 entry) { g.Call(render::routine::TreeNodeAInsertItemB, root, entry); },
      [&](u32 cell, u32 entry) { g.Call(render::routine::BoundsNodeUpdatePlacement, cell, entry); });
}
GUEST_FUNCTION(0x8215AAC0, CellTreeInsertNode);

// The triangle tree has its own B routines for the root, the map, the placement and the move; only
// the direct add to the root's ring is shared with the other trees.
void CellTreeInsertTriangle(Guest& g, u32 tree, u32 key_word, u8 place) {
  InsertIntoTree(
      g, tree, key_word, place, [&] { return g.Call(render::routine::TreeNodeNewRootB); },
      [&](u32 map, u32 record) { return g.Call(routine::OrderedTree16InsertRebalanceB, map, record, u8{0}, u8{0}); },
      [&](u32 root, u32 entry) { g.Call(render::routine::TreeNodeBInsertItem, root, entry); },
      [&](u32 cell, u32 entry) { g.Call(render::routine::TreeNodeBReinsert, cell, entry); });
}
GUEST_FUNCTION(0x8215ABC8, CellTreeInsertTriangle);

// ---------------------------------------------------------------------------
// The query drivers: the query's point (its reference point with flag 0x40),
// then the walk over the +40 tree unless flag 0x01, and over the +60 tree
// unless flag 0x02 or both 0x08 and 0x10.

namespace {

template <class Walk>
void RunDriver(Guest& g, u32 q, u32 point, Walk walk) {
  const u32 bp = BroadPhaseOf(g, World(g));
  if ((g.Read<u32>(q + offsetof(QueryHeader, flags)) & query::kSkipNodes) == 0) walk(q, point, bp + offsetof(BroadPhase, statics));
  // The flags are read again after the first walk, so stop bits set during that walk take effect
  // here. Both bits must be set: 0x08 alone still lets the second walk run, 0x18 does not.
  const u32 f = g.Read<u32>(q + offsetof(QueryHeader, flags)) & 0xFF;
  if ((f & query::kBothStops) != query::kBothStops && (f & query::kSkipSlotted) == 0) walk(q, point, bp + offsetof(BroadPhase, nodes));
}

// The driver of a query whose kind vector is at `kind_offset`.
template <class Walk>
void RunKindDriver(Guest& g, u32 q, u32 kind_offset, Walk walk) {
  GuestFrame frame(g, 16);
  const u32 point = frame.Locals();
  const bool reference = (g.Read<u32>(q + offsetof(QueryHeader, flags)) & query::kUseReference) != 0;
  // All four lanes are copied, so whatever the kind's vector keeps in its fourth lane reaches the
  // walk as well.
  CopyVector(g, point, q + (reference ? offsetof(QueryHeader, reference) : kind_offset));
  RunDriver(g, q, point, walk);
}

}  // namespace

void RayCastQueryRun(Guest& g, u32 q) {
  RunKindDriver(g, q, offsetof(CastQuery, start), [&](u32 a, u32 p, u32 t) { g.Call(render::routine::QuerySegmentHits, a, p, t); });
}
GUEST_FUNCTION(0x8215ACD0, RayCastQueryRun);

// Starts from the same vector as the ray driver and differs only in the walk, which tests a
// capsule instead of a segment.
void SphereCastQueryRun(Guest& g, u32 q) {
  RunKindDriver(g, q, offsetof(CastQuery, start), [&](u32 a, u32 p, u32 t) { g.Call(render::routine::QueryCapsuleHits, a, p, t); });
}
GUEST_FUNCTION(0x8215AD70, SphereCastQueryRun);

// Here the vector is the sphere itself, centre and radius, so without a reference point the walk's
// point carries the radius in its fourth lane.
void SphereGatherQueryRun(Guest& g, u32 q) {
  RunKindDriver(g, q, offsetof(VolumeQuery, volume), [&](u32 a, u32 p, u32 t) { g.Call(render::routine::QuerySphereHits, a, p, t); });
}
GUEST_FUNCTION(0x8215AE10, SphereGatherQueryRun);

// The box driver (also the proximity queries around an object's point): its
// point is the reference point with flag 0x40, else the box centre.
void BoxQueryRun(Guest& g, u32 q) {
  GuestFrame frame(g, 16);
  const u32 point = frame.Locals();
  if ((g.Read<u32>(q + offsetof(QueryHeader, flags)) & query::kUseReference) != 0) {
    CopyVector(g, point, q + offsetof(QueryHeader, reference));
  } else {
    EnterScalarFloatMode(g.ctx);
    const float half = g.Read<float>(core::title::kFloatHalf);
    for (u32 lane = 0; lane < 4; ++lane) {
      // The centre is half of minimum plus maximum: 2 and 6 give 4. The fourth lanes are averaged
      // too.
      const float sum = g.Read<float>(q + offsetof(VolumeQuery, volume) + 4 * lane) + g.Read<float>(q + offsetof(VolumeQuery, box_max) + 4 * lane);
      g.Write<float>(point + 4 * lane, sum * half);
    }
  }
  RunDriver(g, q, point, [&](u32 a, u32 p, u32 t) { g.Call(render::routine::QueryBoxHits, a, p, t); });
}
GUEST_FUNCTION(0x8215AEB0, BoxQueryRun);

// ---------------------------------------------------------------------------
// Every registered body back to its unpaired state: no pair links and an
// inverted fat box; it stays in its cell.

void ResetAllBodies(Guest& g, u32 bp) {
  // An empty map means no body was ever filed, so there may be no root cell to walk.
  if (g.Read<u32>(bp + offsetof(BroadPhase, bodies) + offsetof(CellTree, map_root)) == 0) return;
  struct Pending {
    u32 cell;
    u8 flag;
  };
  GuestFrame frame(g, 16);
  const u32 ref = frame.Locals();
  std::memset(g.Host(ref), 0, sizeof(CellRef));
  g.Call(render::routine::NodeSplitScopeBegin, ref, g.Read<u32>(bp + offsetof(BroadPhase, bodies)), u8{0});
  // The walk starts with flag 0 and hands it down unchanged, so each child scope is opened with 0
  // as well.
  std::vector<Pending> pending{{g.Read<u32>(ref), 0}};
  while (!pending.empty()) {
    const Pending top = pending.back();
    pending.pop_back();
    if (top.cell == 0) continue;
    const u32 head = g.Read<u32>(top.cell + offsetof(BroadPhaseCell, ring));
    if (head != 0) {
      u32 n = head;
      do {
        const u32 body = g.Read<u32>(n);
        // The pairs go and the box is inverted, but the entry stays linked, so its next word can
        // still be read afterwards.
        g.Call(render::routine::RemoveCellEntries, bp, body);
        ResetFatBox(g, body);
        n = g.Read<u32>(n + offsetof(BodyMapNode, next));
      } while (n != head && n != 0);
    }
    // A cell has three child links. ref is reused for each of them, so its cell is taken out
    // before the next call overwrites it.
    for (u32 c = 0; c < 3; ++c) {
      g.Call(render::routine::NodeSplitScopeBegin, ref, g.Read<u32>(top.cell + offsetof(BroadPhaseCell, children) + 4 * c), top.flag);
      const u32 cell = g.Read<u32>(ref);
      if (cell != 0) pending.push_back({cell, top.flag});
    }
  }
}
GUEST_FUNCTION(0x82159678, ResetAllBodies);

// ---------------------------------------------------------------------------
// Body registration and its pairs.

void BroadPhaseRefreshPairs(Guest& g, u32 bp, u32 body) {
  // Brings the body's pairs up to date by mark and sweep: its links are marked stale, overlapping
  // bodies and static contacts are touched, and links still stale at the end are removed. Bodies
  // without kPairs, or with kSnap set, are left alone.
  const u32 flags = g.Read<u32>(body + offsetof(Body, flags));
  if ((flags & body::kPairs) == 0 || (flags & body::kSnap) != 0) return;
  // Every link stale first; the touches below clear the bit again.
  const u32 head = g.Read<u32>(body + offsetof(Body, pair_links));
  for (u32 link = head; link != 0;) {
    const u32 at = link + offsetof(PairLink, flags);
    g.Write<u16>(at, static_cast<u16>(g.Read<u16>(at) | kStaleLink));
    // A link is shared by two bodies and sits in a ring of each, so the next link depends on which
    // side this body is. Taking the wrong word would continue in the other body's ring.
    const bool first = g.Read<u32>(link + offsetof(PairLink, first)) == body;
    link = g.Read<u32>(link + (first ? offsetof(PairLink, next_of_first) : offsetof(PairLink, next_of_second)));
    if (link == head) break;
  }

  // Offsets into a single frame: three boxes of 32 bytes, the cell reference, the query and its
  // result area.
  constexpr u32 kBox = 0, kCellBox = 32, kOtherBox = 64, kRef = 96, kQuery = 112, kArea = kQuery + sizeof(VolumeQuery);
  GuestFrame frame(g, kArea + sizeof(ResultArea));
  const u32 locals = frame.Locals();
  g.Call(world::routine::GetObjectWorldBox, body, locals + kBox);

  struct Pending {
    u32 cell;
    u8 flag;
    u32 parent;  // BoxesOverlap of the parent cell
  };
  g.Call(render::routine::NodeSplitScopeBegin, locals + kRef, g.Read<u32>(bp + offsetof(BroadPhase, bodies)), u8{1});
  PendingCells<Pending> pending;
  // The parent value 1 stands for a partial overlap, so the root cell gets its own test.
  pending.Push({g.Read<u32>(locals + kRef), g.Read<u8>(locals + kRef + 4), 1});
  while (!pending.Empty()) {
    const Pending top = pending.Pop();
    if (top.cell == 0) continue;
    u32 result = 2;
    // BoxesOverlap gives 0 for no overlap and 2 when the second box lies wholly inside the first.
    // Cells under a cell with result 2 inherit the 2 without a test; under a result of 1 each
    // child is tested again.
    if (top.parent != 2) {
      // The reference is shared by all cells of the walk and by now holds some other one, so it is
      // set from the pending entry first.
      g.Write<u32>(locals + kRef, top.cell);
      g.Write<u8>(locals + kRef + 4, top.flag);
      g.Call(render::routine::NodeSplitScopeEnd, locals + kRef, locals + kCellBox);
      result = g.CallBody<&math::BoxesOverlap>(math::routine::BoxesOverlap, locals + kBox, locals + kCellBox);
    }
    // Nothing below a cell that misses the body's box can overlap it, so its children are never
    // pushed.
    if (result == 0) continue;
    const u32 ring = g.Read<u32>(top.cell + offsetof(BroadPhaseCell, ring));
    if (ring != 0) {
      u32 n = ring;
      do {
        const u32 other = g.Read<u32>(n);
        if (other != body) {
          g.Call(world::routine::GetObjectWorldBox, other, locals + kOtherBox);
          if (g.CallBody<&math::BoxesOverlap>(math::routine::BoxesOverlap, locals + kBox, locals + kOtherBox) != 0) {
            // Pairs are kept per sub-shape: a body with 2 and another with 3 give six touches.
            for (u32 i = 0; i < SubShapes(g, body); ++i) {
              for (u32 j = 0; j < SubShapes(g, other); ++j) g.Call(render::routine::TouchPair, bp, body, other, i, j);
            }
          }
        }
        n = g.Read<u32>(n + offsetof(BodyMapNode, next));
      } while (n != ring && n != 0);
    }
    for (u32 c = 0; c < 3; ++c) {
      g.Call(render::routine::NodeSplitScopeBegin, locals + kRef, g.Read<u32>(top.cell + offsetof(BroadPhaseCell, children) + 4 * c), top.flag);
      const u32 cell = g.Read<u32>(locals + kRef);
      if (cell != 0) pending.Push({cell, top.flag, result});
    }
  }

  // Static contacts: a box query over the body's fat box.
  const u32 q = locals + kQuery, area = locals + kArea;
  std::memset(g.Host(q), 0, sizeof(VolumeQuery));
  VolumeQuery& vq = g.At(Ptr<VolumeQuery>(q));
  CopyVector(g, q + offsetof(QueryHeader, reference), body + offsetof(Body, position));
  vq.header.group = g.Read<u32>(body + offsetof(Body, group));
  vq.header.flags = query::kStaticContacts;
  vq.header.results = area;
  vq.header.kind = title::kBoxQueryKind;
  CopyVector(g, q + offsetof(VolumeQuery, volume), body + offsetof(Body, fat_min));
  CopyVector(g, q + offsetof(VolumeQuery, box_max), body + offsetof(Body, fat_max));
  // Only the counts of the result area are cleared. The query fills in the entries, and what lies
  // past the counts is never read.
  g.Write<s32>(area + offsetof(ResultArea, static_count), 0);
  g.Write<s32>(area + offsetof(ResultArea, body_count), 0);
  g.Call(routine::BoxQueryRun, q);
  // The count can be larger than the area, so the loop also stops at its capacity.
  for (s32 k = 0; k < g.Read<s32>(area + offsetof(ResultArea, static_count)) && k < kStaticResults; ++k) {
    const StaticResult& entry = g.At(Ptr<StaticResult>(area + sizeof(StaticResult) * static_cast<u32>(k)));
    for (u32 i = 0; i < SubShapes(g, body); ++i) {
      g.Call(render::routine::TouchSinglePair, bp, body, i, u32{entry.words[0]}, u32{entry.words[1]}, u32{entry.words[2]});
    }
  }
  // Must come last, after both the body and the static touches; run earlier, it would drop links
  // that are still in use.
  g.Call(render::routine::RemoveFlaggedLinks, bp, body);
}
GUEST_FUNCTION(0x8215D8E0, BroadPhaseRefreshPairs);

void BroadPhaseAddBody(Guest& g, u32 bp, u32 body) {
  const u32 world = World(g);
  if (!WorldEnabled(g, world) || (g.Read<u32>(body + offsetof(Body, flags)) & body::kNotInBroadPhase) != 0) return;
  // A body that is already filed keeps its cell here; moving it is the work of
  // BroadPhaseUpdateBody.
  if (FindBody(g, bp, body) == 0) {
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), body);
    g.Call(routine::CellTreeInsertBody, bp + offsetof(BroadPhase, bodies), frame.Locals(), u8{1});
  }
  if ((g.Read<u32>(body + offsetof(Body, flags)) & body::kSnap) == 0) g.Call(routine::BroadPhaseRefreshPairs, bp, body);
}
GUEST_FUNCTION(0x8215DCB0, BroadPhaseAddBody);

// Places the body again from its present cell, then refreshes its pairs. A body that is not filed
// is not added.
void BroadPhaseUpdateBody(Guest& g, u32 bp, u32 body) {
  const u32 world = World(g);
  if (!WorldEnabled(g, world) || (g.Read<u32>(body + offsetof(Body, flags)) & body::kNotInBroadPhase) != 0) return;
  const u32 entry = FindBody(g, bp, body);
  if (entry != 0) g.Call(render::routine::TreeNodeAReinsert, g.Read<u32>(entry + offsetof(BodyMapNode, cell)), entry);
  g.Call(routine::BroadPhaseRefreshPairs, bp, body);
}
GUEST_FUNCTION(0x8215DD68, BroadPhaseUpdateBody);

// A move that keeps the tight box inside the fat box changes nothing;
// otherwise the fat box is rebuilt and the body re-placed and re-paired.
void VmxObjectUpdate(Guest& g, u32 body, u8 tight_only) {
  // A body without a carrier is never updated (its carrier word is read).
  const u32 carrier = g.Read<u32>(body + offsetof(Body, carrier));
  if (carrier == 0 || g.Read<u32>(carrier + body::kCarrierActive) == 0) return;
  const u32 bp = BroadPhaseOf(g, World(g));
  if (FindBody(g, bp, body) == 0) return;
  // A reset fat box or a nonzero tight_only skips the early return, so the update always goes
  // through. The refresh routines below reset the box for this reason.
  if (tight_only == 0 && FatBoxValid(g, body)) {
    GuestFrame frame(g, 32);
    g.CallVirtual(g.Read<u32>(body + offsetof(Body, shape)), body::kTightBoxSlot, frame.Locals(), body);
    // The result 2 means the tight box still lies inside the fat one. On one axis, with a fat box
    // from -1 to 11, a tight box from 0 to 10 returns here and one from 2 to 12 goes on.
    if (g.Call(math::routine::BoxesOverlap, body + offsetof(Body, fat_min), frame.Locals()) == 2) return;
  }
  // The bounds come first, since the static query of the pair refresh reads the fat box.
  g.Call(world::routine::UpdateBodyBounds, body, u32{tight_only});
  g.Call(routine::BroadPhaseUpdateBody, bp, body);
}
GUEST_FUNCTION(0x8215E3F0, VmxObjectUpdate);

// ---------------------------------------------------------------------------
// Casts.

u8 CastRay(Guest& g, u32 request) {
  EnterScalarFloatMode(g.ctx);
  const float zero = g.Read<float>(core::title::kFloatZero);
  CastRequest& r = g.At(Ptr<CastRequest>(request));
  // A ray of length zero returns before anything is written, so the request keeps its earlier
  // results.
  if (static_cast<float>(r.ray_length) == zero) return 0;
  g.Write<u32>(request + offsetof(CastRequest, distance), g.Read<u32>(core::title::kBoxEmptyMin));
  GuestFrame frame(g, sizeof(CastQuery));
  const u32 q = frame.Locals();
  std::memset(g.Host(q), 0, sizeof(CastQuery));
  CopyExclusions(g, q, request);
  CastQuery& cq = g.At(Ptr<CastQuery>(q));
  cq.header.group = r.group;
  cq.header.mask = r.mask;
  // A ray request shares its layout with a sweep request: the byte at the radius offset is an
  // option flag here, and the start vector below sits where a sweep keeps its precise flag.
  cq.header.flags = OptionFlags(r, true) | (g.Read<u8>(request + offsetof(CastRequest, radius)) != 0 ? query::kRayOption : 0);
  cq.header.kind = title::kRayCastKind;
  // The walk writes its hit into the request itself, from the distance word on.
  cq.hit_block = request + offsetof(CastRequest, distance);
  CopyVector(g, q + offsetof(CastQuery, start), request + offsetof(CastRequest, precise));
  CopyVector(g, q + offsetof(CastQuery, direction), request + offsetof(CastRequest, ray_direction));
  cq.length = static_cast<float>(r.ray_length);
  g.Call(routine::RayCastQueryRun, q);
  // The flag was cleared with the query, so it is nonzero only if the walk recorded a hit.
  return cq.hit;
}
GUEST_FUNCTION(0x8215DFA8, CastRay);

// Sweeps a sphere along a direction, either with one cast query or, when the request asks for
// precision, with a gather followed by the sweep solver. A zero length or radius returns 0 and
// leaves the request untouched.
u8 ProcessVectorBatch(Guest& g, u32 request) {
  EnterScalarFloatMode(g.ctx);
  const float zero = g.Read<float>(core::title::kFloatZero);
  CastRequest& r = g.At(Ptr<CastRequest>(request));
  const float length = r.sweep_length, radius = r.radius;
  if (length == zero || radius == zero) return 0;
  g.Write<u32>(request + offsetof(CastRequest, distance), g.Read<u32>(core::title::kBoxEmptyMin));
  if (r.precise == 0) {
    GuestFrame frame(g, sizeof(CastQuery));
    const u32 q = frame.Locals();
    std::memset(g.Host(q), 0, sizeof(CastQuery));
    CopyExclusions(g, q, request);
    CastQuery& cq = g.At(Ptr<CastQuery>(q));
    cq.header.group = r.group;
    cq.header.mask = r.mask;
    cq.header.flags = OptionFlags(r, true);
    cq.header.kind = title::kSphereCastKind;
    cq.hit_block = request + offsetof(CastRequest, distance);
    CopyVector(g, q + offsetof(CastQuery, start), request + offsetof(CastRequest, sweep_start));
    CopyVector(g, q + offsetof(CastQuery, direction), request + offsetof(CastRequest, sweep_direction));
    cq.length = length;
    cq.radius = radius;
    g.Call(routine::SphereCastQueryRun, q);
    return cq.hit;
  }
  // The precise path: gather the candidates within reach of the whole sweep,
  // then let the sweep solver find the first contact.
  constexpr u32 kSphere = 0, kQuery = 16, kArea = kQuery + sizeof(VolumeQuery), kSolver = kArea + sizeof(ResultArea);
  GuestFrame frame(g, kSolver + kSweepSolverSize);
  const u32 locals = frame.Locals(), q = locals + kQuery, area = locals + kArea, solver = locals + kSolver;
  std::memset(g.Host(q), 0, sizeof(VolumeQuery));
  CopyExclusions(g, q, request);
  VolumeQuery& vq = g.At(Ptr<VolumeQuery>(q));
  vq.header.group = r.group;
  vq.header.mask = r.mask;
  vq.header.flags = OptionFlags(r, false);
  vq.header.results = area;
  vq.header.kind = title::kSphereGatherKind;
  CopyVector(g, q + offsetof(VolumeQuery, volume), request + offsetof(CastRequest, sweep_start));
  // A sphere around the start that reaches the far side of the swept one in any direction: radius
  // 1 and length 9 give 10. The vector copy above writes this lane too, so the order matters.
  vq.volume[3] = static_cast<float>(AddSingle(radius, length));
  g.Write<s32>(area + offsetof(ResultArea, static_count), 0);
  g.Write<s32>(area + offsetof(ResultArea, body_count), 0);
  g.Call(routine::SphereGatherQueryRun, q);
  CopyVector(g, locals + kSphere, request + offsetof(CastRequest, sweep_start));
  g.Write<float>(locals + kSphere + 12, radius);
  // The solver works on the gathered area, so the gather has to be finished before it is
  // constructed.
  g.Call(routine::SphereQueryVolumeConstruct, solver, kSweepCapacity, area, locals + kSphere, request + offsetof(CastRequest, sweep_start),
         AddressOf(world::routine::CopyFirstQueryToResult), request + offsetof(CastRequest, distance));
  g.Call(render::routine::RunSweepStep, solver);
  // Copied whether or not something was hit; the returned flag tells if the point means anything.
  CopyVector(g, request + offsetof(CastRequest, hit_point), solver + kSolverHitPoint);
  return g.Read<u8>(solver + kSolverHit);
}
GUEST_FUNCTION(0x8215E128, ProcessVectorBatch);

// The part of a body's last motion that is free: 1 unless a sphere cast
// along the motion hits something first.
float ComputeBodySweepFraction(Guest& g, u32, u32 link, u32 result) {
  constexpr u32 kAllowance = 32, kRecord = 36, kShapeRadius = 136, kOwnerId = 12, kTargetMask = 88;
  constexpr u32 kShapePartSlot = 14, kPartIndexSlot = 16, kCarrierHandleSlot = 22;
  EnterScalarFloatMode(g.ctx);
  float best = g.Read<float>(core::title::kFloatOne);
  const u32 body = g.Read<u32>(link + kRecord);
  const u32 shape = g.Read<u32>(body + offsetof(Body, shape));
  const u32 part = g.CallVirtual<u32>(shape, kShapePartSlot, u32{0});
  // A negative index on the shape's first part means no cast, and the whole motion counts as free.
  if (g.CallVirtual<s32>(part, kPartIndexSlot) < 0) return best;
  GuestFrame frame(g, 16 + sizeof(CastQuery));
  const u32 out = frame.Locals(), q = out + 16;
  // The carrier answers its handle through a hidden out word (r3), itself in r4.
  const u32 carrier = g.Read<u32>(body + offsetof(Body, carrier));
  g.Write<u32>(out, 0);
  g.CallAt<void>(g.Read<u32>(g.Read<u32>(carrier) + 4 * kCarrierHandleSlot), out, carrier);
  const u32 target = core::ResolveHandle(g, g.Read<u32>(out));
  if (target == 0) return best;
  const u32 mask = g.Read<u32>(target + kTargetMask);

  std::memset(g.Host(q), 0, sizeof(CastQuery));
  CastQuery& cq = g.At(Ptr<CastQuery>(q));
  for (u32 lane = 0; lane < 4; ++lane) {
    const float d = g.Read<float>(body + offsetof(Body, position) + 4 * lane) - g.Read<float>(body + offsetof(Body, previous) + 4 * lane);
    g.Write<float>(q + offsetof(CastQuery, direction) + 4 * lane, d);
  }
  // Normalises the direction in place and returns its former length, which is the distance moved.
  const float length = g.Call(math::routine::Vec3Normalize, q + offsetof(CastQuery, direction));
  EnterScalarFloatMode(g.ctx);
  const float radius = g.Read<float>(shape + kShapeRadius);
  // Short motions are not cast. With radius 5 and allowance 1, a motion of 4 returns 1 and a
  // motion of 6 goes on. The negated form also returns when the comparison involves a NaN.
  if (!(static_cast<float>(SubtractSingle(radius, g.Read<float>(link + kAllowance))) < length)) return best;
  // The body's own owner is excluded, or the cast would start inside the thing that is moving.
  cq.header.exclusions[0].id = g.Read<u32>(g.Read<u32>(body + offsetof(Body, owner)) + kOwnerId);
  cq.header.exclusions[0].sub_index = -1;
  cq.header.exclusions[0].enabled = 1;
  cq.header.exclusion_count = 1;
  cq.header.group = g.Read<u32>(body + offsetof(Body, group));
  cq.header.mask = mask;
  cq.header.flags = query::kOption47 | query::kOption44;
  cq.header.kind = title::kSphereCastKind;
  cq.hit_block = result;
  CopyVector(g, q + offsetof(CastQuery, start), body + offsetof(Body, previous));
  cq.length = length;
  cq.radius = radius;
  g.Call(routine::SphereCastQueryRun, q);
  if (cq.hit != 0) {
    EnterScalarFloatMode(g.ctx);
    // The first word of the result block is the hit distance; a multiple of the radius is added
    // before it is divided by the length. For a length of 10, a sum of 4 gives 0.4, while 12 gives
    // 1.2 and leaves the fraction at 1.
    const double d = RoundToSingle(MultiplyAdd(radius, g.Read<float>(core::title::kDepthOffsetScale1), g.Read<float>(result)));
    const float ratio = static_cast<float>(DivideSingle(d, length));
    if (!(ratio > best)) best = ratio;
  }
  return best;
}
GUEST_FUNCTION(0x8215EE98, ComputeBodySweepFraction);

// ---------------------------------------------------------------------------
// The queued wake boxes: the resting bodies inside each pending box are
// woken through their owners, then the queue is emptied. The queue holds 32
// boxes; a larger count is read as a full queue.

void WakeQueuedBoxes(Guest& g, u32 world) {
  // A disabled world keeps its queue, since the reset at the end is skipped as well.
  if (!WorldEnabled(g, world)) return;
  const u32 list = world + offsetof(PhysicsWorld, dirty);
  constexpr u32 kQuery = 16, kArea = kQuery + sizeof(VolumeQuery);
  GuestFrame frame(g, kArea + sizeof(ResultArea));
  const u32 locals = frame.Locals(), q = locals + kQuery, area = locals + kArea;
  // The count is read on each round, so boxes added while the flush runs are still visited, up to
  // the capacity.
  for (s32 i = 0; i < g.Read<s32>(list + offsetof(DirtyRegionList, count)) && i < kWakeBoxCapacity; ++i) {
    // Holds the box being handled while the flush runs, and -1 once it is over.
    g.Write<s32>(list + offsetof(DirtyRegionList, flush_index), i);
    const u32 box = list + offsetof(DirtyRegionList, regions) + sizeof(DirtyRegion) * static_cast<u32>(i);
    if (g.Read<u8>(box + offsetof(DirtyRegion, active)) == 0) continue;
    // Cleared for each box, so that nothing the last query left behind carries over.
    std::memset(g.Host(q), 0, sizeof(VolumeQuery));
    VolumeQuery& vq = g.At(Ptr<VolumeQuery>(q));
    vq.header.group = 0xFFFF;
    vq.header.mask = 0xFFFF;
    vq.header.flags = query::kWakeBoxes;
    vq.header.results = area;
    vq.header.kind = title::kBoxQueryKind;
    CopyVector(g, q + offsetof(VolumeQuery, volume), box);
    CopyVector(g, q + offsetof(VolumeQuery, box_max), box + 16);
    g.Write<s32>(area + offsetof(ResultArea, static_count), 0);
    g.Write<s32>(area + offsetof(ResultArea, body_count), 0);
    g.Call(routine::BoxQueryRun, q);
    for (s32 k = 0; k < g.Read<s32>(area + offsetof(ResultArea, body_count)) && k < kBodyResults; ++k) {
      const BodyResult& hit = g.At(Ptr<BodyResult>(area + offsetof(ResultArea, bodies) + sizeof(BodyResult) * static_cast<u32>(k)));
      // Cleared before the handle is resolved; a 0 afterwards means there is no record to wake.
      g.Write<u32>(locals, 0);
      g.Call(render::routine::ResolveLinkedHandle, u32{hit.node}, u32{hit.record}, locals);
      const u32 record = g.Read<u32>(locals);
      if (record == 0) continue;
      const u32 flags = g.Read<u32>(record + offsetof(Body, flags));
      // Both bits must be set, hence the comparison with the full mask. The flags are read just
      // before the test, so a record that an earlier wake has already roused is passed over.
      if ((flags & (body::kHeldBySet | body::kResting)) == (body::kHeldBySet | body::kResting) && (flags & body::kNoRestWake) == 0) {
        g.CallVirtual(g.Read<u32>(record + offsetof(Body, owner)), body::kOwnerWakeSlot, u32{0}, u32{1});
      }
    }
  }
  g.Write<s32>(list + offsetof(DirtyRegionList, count), 0);
  g.Write<s32>(list + offsetof(DirtyRegionList, flush_index), -1);
}
GUEST_FUNCTION(0x8215DE08, WakeQueuedBoxes);

// ---------------------------------------------------------------------------
// Every record of a slotted node re-registered.

namespace {

u32 RecordAt(const Guest& g, u32 node, s32 i) {
  // Records lie one after another in a single array. There is no range check, so callers stay
  // below RecordCount.
  return g.Read<u32>(node + offsetof(SlottedNode, records)) + sizeof(Body) * static_cast<u32>(i);
}
s32 RecordCount(const Guest& g, u32 node) { return g.Read<s32>(node + offsetof(SlottedNode, record_count)); }

// Each record's fat box reset, so that the update rebuilds it from the shape.
void RefreshRecords(Guest& g, u32 node) {
  for (s32 i = 0; i < RecordCount(g, node); ++i) {
    const u32 record = RecordAt(g, node, i);
    ResetFatBox(g, record);
    g.Call(routine::VmxObjectUpdate, record, u8{0});
  }
}

// Entry `index` of the counted array at `array_word` of the object that the
// node's +428 handle names, or 0.
u32 SelectFromTracked(const Guest& g, u32 node, s32 index, u32 array_word) {
  const u32 x = core::ResolveHandle(g, g.Read<u32>(node + offsetof(SlottedNode, tracked_object)));
  // The negative test has to come before the unsigned cast below. A missing object, a missing
  // array and an index past the end all give 0 too: with three entries, index 3 selects nothing.
  if (x == 0 || index < 0) return 0;
  const u32 array = g.Read<u32>(x + array_word);
  const u32 n = array == 0 ? 0 : core::CountedArrayCount(g, array);
  return static_cast<u32>(index) < n ? g.Read<u32>(array + 4 * static_cast<u32>(index)) : 0;
}

}  // namespace

void SlottedNodeSelectVariant(Guest& g, u32 node, s32 index) {
  constexpr u32 kVariants = 92;
  // Read before the new selection overwrites it, because the comparison below needs both.
  const u32 old = g.Read<u32>(node + offsetof(SlottedNode, tracked_list_c));
  const u32 selected = SelectFromTracked(g, node, index, kVariants);
  g.Write<u32>(node + offsetof(SlottedNode, tracked_list_c), selected);
  if (old != 0 && core::ResolveHandle(g, old) != 0 && old != selected &&
      (g.Read<u16>(node + offsetof(render::SpatialNode, flags)) & body::kHeldBySet) != 0) {
    // Runs before RefreshRecords, which resets the boxes that still describe where the bodies
    // were.
    for (s32 i = 0; i < RecordCount(g, node); ++i) g.Call(world::routine::MarkBodyRegionDirty, RecordAt(g, node, i));
  }
  RefreshRecords(g, node);
}
GUEST_FUNCTION(0x8215F218, SlottedNodeSelectVariant);

// Works like SlottedNodeSelectVariant on another array and another word of the node, but marks no
// regions. An index that selects nothing stores 0.
void SelectEntryAndRefreshRecords(Guest& g, u32 node, s32 index) {
  constexpr u32 kEntries = 96;
  g.Write<u32>(node + offsetof(SlottedNode, tracked_list_b), SelectFromTracked(g, node, index, kEntries));
  RefreshRecords(g, node);
}
GUEST_FUNCTION(0x8215F3F0, SelectEntryAndRefreshRecords);

// The flag is the low byte of r4.
void SetRecordFlagAndRefresh(Guest& g, u32 node, u32 on) {
  for (s32 i = 0; i < RecordCount(g, node); ++i) {
    const u32 record = RecordAt(g, node, i);
    const u32 flags = g.Read<u32>(record + offsetof(Body, flags));
    // Only this one bit changes. The test looks at the low byte alone, so 0x100 counts as off.
    g.Write<u32>(record + offsetof(Body, flags), (on & 0xFF) != 0 ? flags | body::kEntryFlag : flags & ~body::kEntryFlag);
    ResetFatBox(g, record);
    g.Call(routine::VmxObjectUpdate, record, u8{0});
  }
}
GUEST_FUNCTION(0x8215F718, SetRecordFlagAndRefresh);

// Files the node in the node tree, then each of its records in the body tree. Repeating it does no
// double filing: a known node is moved, and known bodies only have their pairs refreshed.
void RegisterRecords(Guest& g, u32 node) {
  const u32 bp = BroadPhaseOf(g, World(g));
  {
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), node);
    g.Call(routine::CellTreeInsertNode, bp + offsetof(BroadPhase, nodes), frame.Locals(), u8{1});
  }
  for (s32 i = 0; i < RecordCount(g, node); ++i) g.Call(routine::BroadPhaseAddBody, bp, RecordAt(g, node, i));
}
GUEST_FUNCTION(0x8215F558, RegisterRecords);

}  // namespace corvale::guest::effects
