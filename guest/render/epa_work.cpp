// The polytope work area's vertex, edge and face routines.
#include "guest/render/epa_work.h"

#include <array>

#include "guest/kit/log_once.h"
#include "guest/math/vector_unit.h"
#include "guest/world/trees_and_heaps.h"
#include "guest/effects/routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision::epa_work {

namespace {

// Fills the face record after the last one with three edges; refused (0, the
// area unchanged) when the area has its 200 faces or an edge is missing. The
// plane is left to the face's own initialisation; the face starts alive and
// unvisited, since a record can be one a reset area used before.
u32 PlaceFace(Guest& g, u32 area, u32 e0, u32 e1, u32 e2) {
  const u32 count = g.Read<u32>(area + offsetof(WorkArea, face_count));
  if (e0 == 0 || e1 == 0 || e2 == 0 || count >= kMaxFaces) return 0;
  const u32 f = area + offsetof(WorkArea, faces) + kFaceSize * count;
  g.Write<u32>(f + offsetof(FaceRecord, edges), e0);
  g.Write<u32>(f + offsetof(FaceRecord, edges) + 4, e1);
  g.Write<u32>(f + offsetof(FaceRecord, edges) + 8, e2);
  g.Write<u8>(f + offsetof(FaceRecord, alive), 1);
  g.Write<u8>(f + offsetof(FaceRecord, visited), 0);
  g.Write<u32>(area + offsetof(WorkArea, face_count), count + 1);
  return 1;
}

// No face goes in when the area has its 200 faces or a vertex is missing (one
// the vertex pool could not take).
bool Refused(Guest& g, u32 area, u32 a, u32 b, u32 c) {
  return g.Read<u32>(area + offsetof(WorkArea, face_count)) >= kMaxFaces || a == 0 || b == 0 || c == 0;
}

// Both trees' headers: the root word, then the node count.
constexpr u32 kRoot = offsetof(EdgeTree, root), kCount = offsetof(EdgeTree, count);
static_assert(kRoot == offsetof(VertexSet, root) && kCount == offsetof(VertexSet, count));

// A tree of the area and its entry pool.
struct PooledTree {
  u32 header, pool;
};
PooledTree VertexTree(u32 area) { return {area + u32{offsetof(WorkArea, vertices)}, area + u32{offsetof(WorkArea, vertices) + offsetof(VertexSet, pool)}}; }
PooledTree EdgeTreeAt(u32 tree) { return {tree, tree + u32{offsetof(EdgeTree, pool)}}; }

// Sets up a pool of 200 entries from `first`, each entry's three link words
// (at `links`) cleared.
void InitPool(Guest& g, u32 pool, u32 first, u32 links) {
  g.Write<u32>(pool + offsetof(platform::FixedPool32, base), first);
  g.Write<u32>(pool + offsetof(platform::FixedPool32, capacity), pool::kEntries);
  for (const u32 at : {offsetof(platform::FixedPool32, free_head), offsetof(platform::FixedPool32, used), offsetof(platform::FixedPool32, live)}) {
    g.Write<u32>(pool + at, 0);
  }
  for (u32 k = 0; k < pool::kEntries; ++k) {
    for (u32 w = 0; w < 3; ++w) g.Write<u32>(first + pool::kEntrySize * k + links + 4 * w, 0);
  }
}

// The area's inserts are the ordered trees' find-or-insert with rebalancing,
// called only once the key is known to be absent. Neither flag is given by
// the lookups' description: return-existing is set so that the caller gets a
// node whenever one holds the key, and overwrite is clear so that an edge's
// face slots are never written over.
constexpr u8 kOverwrite = 0, kReturnExisting = 1;

// A walk longer than the tree's count is a damaged (looping) tree: no edge.
u32 FindEdgeByKey(Guest& g, u32 tree, u32 key) {
  const u32 count = g.Read<u32>(tree + kCount);
  u32 step = 0;
  for (u32 node = g.Read<u32>(tree + kRoot); node != 0; ++step) {
    if (step == count) {
      GUEST_LOG_ONCE(kWarning, "corvale: the edge tree's search ran past its {} edges (its links loop); no edge found", count);
      return 0;
    }
    const u32 node_key = g.Read<u32>(node + offsetof(EdgeRecord, key));
    if (node_key == key) return node;
    node = g.Read<u32>(node + (key < node_key ? offsetof(EdgeRecord, left) : offsetof(EdgeRecord, right)));
  }
  return 0;
}

// x, y and z of a point, read float by float (a vertex of another vector tree
// need not be 16-byte aligned).
using Point = std::array<float, 3>;
Point PointAt(Guest& g, u32 at) { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8)}; }
Point Minus(const Point& x, const Point& y) { return {x[0] - y[0], x[1] - y[1], x[2] - y[2]}; }

}  // namespace

// ---- The area ------------------------------------------------------------------

// r3 the area: the vertex set and the edge tree empty over their pools of 200
// entries (every entry's links cleared), no faces and an empty heap; nothing
// else is written. Returns the area.
u32 PoolRecordInit(Guest& g, u32 area) {
  for (const PooledTree& t : {VertexTree(area), EdgeTreeAt(area + offsetof(WorkArea, edges))}) {
    g.Write<u32>(t.header + kRoot, 0);
    g.Write<u32>(t.header + kCount, 0);
  }
  InitPool(g, VertexTree(area).pool, area + offsetof(WorkArea, vertices) + offsetof(VertexSet, entries), offsetof(VertexNode, parent));
  InitPool(g, EdgeTreeAt(area + offsetof(WorkArea, edges)).pool, area + offsetof(WorkArea, edges) + offsetof(EdgeTree, entries),
           offsetof(EdgeRecord, parent));
  g.Write<u32>(area + offsetof(WorkArea, face_count), 0);
  g.Write<u32>(area + offsetof(WorkArea, heap_count), 0);
  return area;
}
GUEST_FUNCTION(0x82139188, PoolRecordInit);

// The title's area at exit: its nodes live in its own pools, so nothing is
// freed; it is left empty.
void DestroyWorkArea(Guest& g) { g.CallBody<&PoolRecordInit>(guest::render::routine::PoolRecordInit, guest::render::title::kWorkArea); }
GUEST_FUNCTION(0x823B37C0, DestroyWorkArea);

// ---- Vertices and edges ------------------------------------------------------------

// r3 the area, r4 an edge record: the edge of that key, walked down from the
// root, leaves the tree through the edge tree's erase (which gives its record
// back to the pool); nothing when no edge has the key.
void RemoveEdge(Guest& g, u32 area, u32 edge_record) {
  const u32 tree = area + offsetof(WorkArea, edges);
  const u32 node = FindEdgeByKey(g, tree, g.Read<u32>(edge_record + offsetof(EdgeRecord, key)));
  if (node != 0) g.Call(guest::effects::routine::OrderedTree20Erase, tree, node);
}
GUEST_FUNCTION(0x82139138, RemoveEdge);

// ---- Faces -----------------------------------------------------------------------

// r3 the face, r4-r6 its edges, r7-r9 its vertices a, b, c: the edges stored,
// the face recorded in each edge's slot for its direction (+8 when the edge
// runs from the face's corner to the next, +12 when it runs back), the plane
// {unit normal of (b - a) x (c - a), its distance n . a}, alive and unvisited.
// A missing edge is skipped.
void FaceInit(Guest& g, u32 face, u32 e0, u32 e1, u32 e2, u32 a, u32 b, u32 c) {
  const u32 edges[3] = {e0, e1, e2}, from[3] = {a, b, c};
  for (u32 k = 0; k < 3; ++k) {
    g.Write<u32>(face + offsetof(FaceRecord, edges) + 4 * k, edges[k]);
    if (edges[k] == 0) continue;
    const bool forward = g.Read<u32>(edges[k] + offsetof(EdgeRecord, a)) == from[k];
    g.Write<u32>(edges[k] + (forward ? offsetof(EdgeRecord, face_ab) : offsetof(EdgeRecord, face_ba)), face);
  }
  // The normal in plain single-precision arithmetic (the library's cross
  // product may be either order, as its title controls make it).
  math::Scalar(g);
  const Point pa = PointAt(g, a), u = Minus(PointAt(g, b), pa), v = Minus(PointAt(g, c), pa);
  const Point n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const u32 plane = face + offsetof(FaceRecord, plane);
  for (u32 i = 0; i < 3; ++i) g.Write<float>(plane + 4 * i, n[i]);
  g.Write<float>(plane + 12, 0.0f);
  g.Call(guest::math::routine::Vec3Normalize, plane);
  const Point unit = PointAt(g, plane);
  g.Write<float>(face + offsetof(FaceRecord, distance), unit[0] * pa[0] + unit[1] * pa[1] + unit[2] * pa[2]);
  g.Write<u8>(face + offsetof(FaceRecord, alive), 1);
  g.Write<u8>(face + offsetof(FaceRecord, visited), 0);
}
GUEST_FUNCTION(0x820C4100, FaceInit);

// ---- Faces in the area -----------------------------------------------------------

// r3 work area, r4 point: the vertex equal to the point, inserted (and the
// vertex set rebalanced) when new; 0 when the vertex pool cannot take it, the
// set's count then one higher, as the insert leaves it.
u32 AddVertex(Guest& g, u32 area, u32 point) {
  const u32 set = area + offsetof(WorkArea, vertices);
  if (const u32 found = g.Call(guest::world::routine::VectorTreeFind, set, point)) return found;
  return g.Call(guest::effects::routine::OrderedTree16FindOrInsertRebalance, set, point, kOverwrite, kReturnExisting);
}
GUEST_FUNCTION(0x82147970, AddVertex);

// r3 work area, r4 and r5 the vertices: the edge record of the unordered pair,
// made as {a, b, no faces, key} and the tree rebalanced when the tree has none
// (0 when the tree's pool cannot take it, the count then one higher).
u32 FindOrAddEdge(Guest& g, u32 area, u32 a, u32 b) {
  const u32 tree = area + offsetof(WorkArea, edges);
  const u32 key = EdgeKey(a, b);
  if (const u32 found = FindEdgeByKey(g, tree, key)) return found;
  GuestFrame frame(g, 32);
  const u32 record = frame.Locals();
  const u32 words[] = {a, b, 0, 0, key};
  static_assert(sizeof(words) == edge::kInsertRecordSize);
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(record + 4 * i, words[i]);
  return g.Call(guest::effects::routine::OrderedTree20FindOrInsertRebalance, tree, record, kOverwrite, kReturnExisting);
}
GUEST_FUNCTION(0x821479C8, FindOrAddEdge);

// r3 work area, r4-r6 the vertices a, b, c: 1 after adding the face with edges
// (a, b), (b, c), (c, a); 0 when it has 200 faces already or a vertex is 0.
u32 AddFace(Guest& g, u32 area, u32 a, u32 b, u32 c) {
  if (Refused(g, area, a, b, c)) return 0;
  const u32 e0 = g.CallBody<&FindOrAddEdge>(guest::render::routine::FindOrAddEdge, area, a, b);
  const u32 e1 = g.CallBody<&FindOrAddEdge>(guest::render::routine::FindOrAddEdge, area, b, c);
  const u32 e2 = g.CallBody<&FindOrAddEdge>(guest::render::routine::FindOrAddEdge, area, c, a);
  return PlaceFace(g, area, e0, e1, e2);
}
GUEST_FUNCTION(0x82147A68, AddFace);

// r3 work area, r4 an existing edge, r5-r7 the vertices: as AddFace with the
// given edge first.
u32 AddFaceOnEdge(Guest& g, u32 area, u32 first_edge, u32 a, u32 b, u32 c) {
  if (Refused(g, area, a, b, c)) return 0;
  const u32 e1 = g.CallBody<&FindOrAddEdge>(guest::render::routine::FindOrAddEdge, area, b, c);
  const u32 e2 = g.CallBody<&FindOrAddEdge>(guest::render::routine::FindOrAddEdge, area, c, a);
  return PlaceFace(g, area, first_edge, e1, e2);
}
GUEST_FUNCTION(0x82147B30, AddFaceOnEdge);

}  // namespace corvale::guest::render::collision::epa_work
