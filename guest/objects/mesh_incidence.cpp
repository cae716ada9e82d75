// Incidence lists of mesh vertices: each vertex heads a list of its edges and
// a list of its triangles, threaded through the records by the side (end or
// corner slot) the vertex takes in each; tests, front inserts, removals,
// counts, equality tests, twins, normals and corner matches.
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/title_data.h"

namespace corvale::guest::objects {

namespace {

constexpr u32 kNoSide = ~0u;

// The slots of one kind of record in a vertex's list.
struct ListKind {
  u32 head;      // offset of the head in the vertex
  u32 sides;     // number of ends or corners
  u32 first;     // offset of end or corner 0
  u32 previous;  // offset of the previous links
  u32 next;      // offset of the next links
  u32 outside;   // offset of the link a record without the vertex is followed by; 0: none
};
constexpr ListKind kEdges{16, 2, 4, 12, 20, 0};
constexpr ListKind kTriangles{0, 3, 0, 12, 24, 20};

// The first slot holding the vertex, or kNoSide when the vertex is none of
// the record's ends or corners.
u32 SideOf(const Guest& g, const ListKind& kind, u32 record, u32 vertex) {
  for (u32 s = 0; s < kind.sides; ++s) {
    if (g.Read<u32>(record + kind.first + 4 * s) == vertex) return s;
  }
  return kNoSide;
}

// The record after `record` in the vertex's list. A triangle that does not
// hold the vertex is followed through its word at +20, the one just before
// corner 0's next link (the title takes the side as -1 there; the fan
// search of the controller elements relies on that link). An edge without
// the vertex ends the walk.
u32 NextOf(const Guest& g, const ListKind& kind, u32 record, u32 vertex) {
  const u32 s = SideOf(g, kind, record, vertex);
  if (s != kNoSide) return g.Read<u32>(record + kind.next + 4 * s);
  return kind.outside != 0 ? g.Read<u32>(record + kind.outside) : 0;
}

bool Contains(const Guest& g, const ListKind& kind, u32 vertex, u32 wanted) {
  for (u32 record = g.Read<u32>(vertex + kind.head); record != 0; record = NextOf(g, kind, record, vertex)) {
    if (record == wanted) return true;
  }
  return false;
}

// Front insert; a record already listed, or one the vertex is no part of,
// is left alone. Answers whether it was inserted.
bool AddToFront(Guest& g, const ListKind& kind, u32 vertex, u32 record) {
  if (Contains(g, kind, vertex, record)) return false;
  const u32 s = SideOf(g, kind, record, vertex);
  if (s == kNoSide) return false;
  const u32 head = g.Read<u32>(vertex + kind.head);
  if (head != 0) {
    g.Write<u32>(record + kind.next + 4 * s, head);
    const u32 head_side = SideOf(g, kind, head, vertex);
    if (head_side != kNoSide) g.Write<u32>(head + kind.previous + 4 * head_side, record);
  }
  g.Write<u32>(vertex + kind.head, record);
  return true;
}

void Remove(Guest& g, const ListKind& kind, u32 vertex, u32 record) {
  const u32 s = SideOf(g, kind, record, vertex);
  if (s == kNoSide) return;
  const u32 previous = g.Read<u32>(record + kind.previous + 4 * s);
  const u32 next = g.Read<u32>(record + kind.next + 4 * s);
  if (g.Read<u32>(vertex + kind.head) == record) g.Write<u32>(vertex + kind.head, next);
  if (previous != 0) {
    const u32 side = SideOf(g, kind, previous, vertex);
    if (side != kNoSide) g.Write<u32>(previous + kind.next + 4 * side, next);
  }
  if (next != 0) {
    const u32 side = SideOf(g, kind, next, vertex);
    if (side != kNoSide) g.Write<u32>(next + kind.previous + 4 * side, previous);
  }
  g.Write<u32>(record + kind.previous + 4 * s, 0);
  g.Write<u32>(record + kind.next + 4 * s, 0);
}

// Corner s's position: B when its bit is set, else A.
u32 CornerPosition(const Guest& g, u32 triangle, u32 s) {
  const MeshTriangle& t = g.At(Ptr<MeshTriangle>(triangle));
  const MeshVertex& v = g.At(Ptr<MeshVertex>(t.corners[s]));
  return (t.position_bits >> s) & 1 ? v.position_b : v.position_a;
}

}  // namespace

u32 MeshVertexHasEdge(Guest& g, u32 vertex, u32 edge) { return Contains(g, kEdges, vertex, edge) ? 1 : 0; }
GUEST_FUNCTION(0x820A2E50, MeshVertexHasEdge);

void MeshVertexAddEdge(Guest& g, u32 vertex, u32 edge) { AddToFront(g, kEdges, vertex, edge); }
GUEST_FUNCTION(0x820A2EB0, MeshVertexAddEdge);

void MeshVertexRemoveEdge(Guest& g, u32 vertex, u32 edge) { Remove(g, kEdges, vertex, edge); }
GUEST_FUNCTION(0x820A2F58, MeshVertexRemoveEdge);

u32 MeshVertexHasAtMostOneTriangle(Guest& g, u32 vertex) {
  const u32 head = g.Read<u32>(vertex + kTriangles.head);
  return head == 0 || NextOf(g, kTriangles, head, vertex) == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820A3110, MeshVertexHasAtMostOneTriangle);

u32 MeshVertexHasTriangle(Guest& g, u32 vertex, u32 triangle) {
  return Contains(g, kTriangles, vertex, triangle) ? 1 : 0;
}
GUEST_FUNCTION(0x820A3178, MeshVertexHasTriangle);

void MeshVertexAddTriangle(Guest& g, u32 vertex, u32 triangle, u32 flag) {
  if (!AddToFront(g, kTriangles, vertex, triangle)) return;
  const u32 s = SideOf(g, kTriangles, triangle, vertex);
  MeshTriangle& t = g.At(Ptr<MeshTriangle>(triangle));
  const u8 bit = static_cast<u8>(1u << s);
  t.position_bits = static_cast<u8>(flag != 0 ? t.position_bits | bit : t.position_bits & ~bit);
}
GUEST_FUNCTION(0x820A31E8, MeshVertexAddTriangle);

void MeshVertexRemoveTriangle(Guest& g, u32 vertex, u32 triangle) { Remove(g, kTriangles, vertex, triangle); }
GUEST_FUNCTION(0x820A3318, MeshVertexRemoveTriangle);

u32 MeshVertexHasThreeOrMoreTriangles(Guest& g, u32 vertex) {
  u32 record = g.Read<u32>(vertex + kTriangles.head);
  for (int i = 0; i < 2 && record != 0; ++i) record = NextOf(g, kTriangles, record, vertex);
  return record != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820A3050, MeshVertexHasThreeOrMoreTriangles);

u32 MeshEdgeSameEnds(Guest& g, u32 a, u32 b) {
  const MeshEdge& ea = g.At(Ptr<MeshEdge>(a));
  const MeshEdge& eb = g.At(Ptr<MeshEdge>(b));
  const u32 a0 = ea.ends[0], a1 = ea.ends[1], b0 = eb.ends[0], b1 = eb.ends[1];
  return (a0 == b0 && a1 == b1) || (b1 == a0 && a1 == b0) ? 1 : 0;
}
GUEST_FUNCTION(0x820A3448, MeshEdgeSameEnds);

u32 MeshTriangleSameCorners(Guest& g, u32 a, u32 b) {
  for (u32 i = 0; i < 3; ++i) {
    const u32 corner = g.Read<u32>(a + 4 * i);
    if (SideOf(g, kTriangles, b, corner) == kNoSide) return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x820A3498, MeshTriangleSameCorners);

float MeshTriangleComputeNormal(Guest& g, u32 triangle, u32 out) {
  return g.Call(guest::math::routine::TriangleNormal, out, CornerPosition(g, triangle, 0),
                       CornerPosition(g, triangle, 1), CornerPosition(g, triangle, 2));
}
GUEST_FUNCTION(0x820A3520, MeshTriangleComputeNormal);

// A corner matches when its position, mixed with the point by the title's
// permute control, equals the point in all four lanes (float compare).
u32 MeshTriangleFindCornerAt(Guest& g, u32 point, u32 triangle) {
  const Vec128 control = LoadVector(g.base, guest::core::title::kCornerMixControl);
  const Vec128 wanted = LoadVector(g.base, point);
  for (u32 s = 0; s < 3; ++s) {
    const u32 position = CornerPosition(g, triangle, s);
    const Vec128 mix = VectorPermute(LoadVector(g.base, position), wanted, control);
    const Vec128 equal = VectorCompareEqualFloat(g.ctx, mix, wanted);
    if (_mm_movemask_epi8(equal) == 0xFFFF) {
      g.Write<u32>(point + kMeshPointMatch, position);
      return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x820A3590, MeshTriangleFindCornerAt);

u32 MeshEdgeFindTwin(Guest& g, u32 edge, u32 edges) {
  for (u32 i = 0; i < 3; ++i) {
    const u32 candidate = g.Read<u32>(edges + 4 * i);
    if (MeshEdgeSameEnds(g, candidate, edge) != 0) {
      g.At(Ptr<MeshEdge>(edge)).twin = candidate;
      return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x820A3650, MeshEdgeFindTwin);

u32 MeshTriangleLinkIfSameCorners(Guest& g, u32 a, u32 b) {
  if (MeshTriangleSameCorners(g, b, a) == 0) return 0;
  g.At(Ptr<MeshTriangle>(a)).match = b;
  return 1;
}
GUEST_FUNCTION(0x820A36D0, MeshTriangleLinkIfSameCorners);

}  // namespace corvale::guest::objects
