// The polytope work area's vertex, edge and face routines.
#include "guest/render/epa_work.h"

#include "guest/world/trees_and_heaps.h"

namespace corvale::guest::render::collision::epa_work {

namespace {

// Fills the face record after the last one with three edges; refused (0, the
// area unchanged) when the area has its 200 faces or an edge is missing. The
// plane is left to the face's own initialisation; the face starts alive and
// unvisited, since a record can be one a reset area used before.
u32 PlaceFace(Guest& g, u32 area, u32 e0, u32 e1, u32 e2) {
  const u32 count = g.Read<u32>(area + kFaceCount);
  if (e0 == 0 || e1 == 0 || e2 == 0 || count >= kMaxFaces) return 0;
  const u32 f = area + kFaces + kFaceSize * count;
  g.Write<u32>(f + face::kEdge0, e0);
  g.Write<u32>(f + face::kEdge0 + 4, e1);
  g.Write<u32>(f + face::kEdge0 + 8, e2);
  g.Write<u8>(f + face::kAlive, 1);
  g.Write<u8>(f + face::kVisited, 0);
  g.Write<u32>(area + kFaceCount, count + 1);
  return 1;
}

bool Full(Guest& g, u32 area) { return g.Read<u32>(area + kFaceCount) >= kMaxFaces; }

}  // namespace

// r3 work area, r4 point: the vertex equal to the point, inserted when new.
u32 AddVertex(Guest& g, u32 area, u32 point) {
  if (const u32 found = g.Call<u32>(world::address::kVectorTreeFind, area + kVertices, point)) return found;
  return g.Call<u32>(address::kInsertVertex, area, point, 0u, 0u);
}
GUEST_FUNCTION(0x82147970, AddVertex);

// r3 work area, r4 and r5 the vertices: the edge record of the unordered pair,
// made as {a, b, no faces, key} when the tree has none (0 when the tree's pool
// cannot take it).
u32 FindOrAddEdge(Guest& g, u32 area, u32 a, u32 b) {
  const u32 key = EdgeKey(a, b);
  for (u32 node = g.Read<u32>(area + kEdges); node != 0;) {
    const u32 node_key = g.Read<u32>(node + edge::kKey);
    if (node_key == key) return node;
    node = g.Read<u32>(node + (key < node_key ? edge::kLeft : edge::kRight));
  }
  GuestFrame frame(g, 32);
  const u32 record = frame.Locals();
  const u32 words[] = {a, b, 0, 0, key};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(record + 4 * i, words[i]);
  return g.Call<u32>(address::kInsertEdge, area + kEdges, record, 0u, 0u);
}
GUEST_FUNCTION(0x821479C8, FindOrAddEdge);

// r3 work area, r4-r6 the vertices a, b, c: 1 after adding the face with edges
// (a, b), (b, c), (c, a); 0 when it has 200 faces already.
u32 AddFace(Guest& g, u32 area, u32 a, u32 b, u32 c) {
  if (Full(g, area)) return 0;
  const u32 e0 = FindOrAddEdge(g, area, a, b);
  const u32 e1 = FindOrAddEdge(g, area, b, c);
  const u32 e2 = FindOrAddEdge(g, area, c, a);
  return PlaceFace(g, area, e0, e1, e2);
}
GUEST_FUNCTION(0x82147A68, AddFace);

// r3 work area, r4 an existing edge, r5-r7 the vertices: as AddFace with the
// given edge first.
u32 AddFaceOnEdge(Guest& g, u32 area, u32 first_edge, u32 a, u32 b, u32 c) {
  if (Full(g, area)) return 0;
  const u32 e1 = FindOrAddEdge(g, area, b, c);
  const u32 e2 = FindOrAddEdge(g, area, c, a);
  return PlaceFace(g, area, first_edge, e1, e2);
}
GUEST_FUNCTION(0x82147B30, AddFaceOnEdge);

}  // namespace corvale::guest::render::collision::epa_work
