// Navigation mesh: cell removal and the path corridor.
#include "guest/kit/log_once.h"
#include "guest/render/nav_mesh.h"

#include <array>

#include "guest/core/objects.h"
#include "guest/kit/least_forms.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

using namespace nav_mesh;

// Any non-zero `which` picks vertex1, so a reversed bit or its complement can be passed straight
// in.
u32 EdgeVertex(Guest& g, u32 edge, u32 which) { return g.Read<u32>(edge + (which != 0 ? offsetof(NavEdge, vertex1) : offsetof(NavEdge, vertex0))); }

// The index of the edge among the cell's three, or -1.
s32 EdgeIndex(Guest& g, u32 cell, u32 edge) {
  for (u32 k = 0; k < 3; ++k) {
    if (g.Read<u32>(cell + 4 * k) == edge) return static_cast<s32>(k);
  }
  return -1;
}

// An edge the cell does not list (k is -1) counts as not reversed, which also avoids a negative
// shift. With flags 0x04, k = 2 gives 1 and k = 0 gives 0.
u32 EdgeFlag(Guest& g, u32 cell, s32 k) { return k < 0 ? 0 : (g.Read<u8>(cell + offsetof(NavCell, flags)) >> k) & 1u; }

void LogLongChain(u32 goal_node) {
  GUEST_LOG_ONCE(kWarning, "corvale: the search chain from node {:08X} is longer than {} nodes or loops; no path built",
                 goal_node, kMaxChain);
}

}  // namespace

void NavMeshRemoveCell(Guest& g, u32 mesh, u32 cell) {
  std::array<u32, 3> corners{};
  // The corners are collected before the loop below, which may give up the edges they are read
  // from. The reversed bit picks one end of each edge in the cell's own winding, so three edges
  // yield three different corners.
  for (u32 k = 0; k < 3; ++k) corners[k] = EdgeVertex(g, g.Read<u32>(cell + 4 * k), EdgeFlag(g, cell, static_cast<s32>(k)));
  for (u32 k = 0; k < 3; ++k) {
    const u32 edge = g.Read<u32>(cell + 4 * k);
    g.CallAt(AddressOf(guest::objects::routine::MeshVertexRemoveTriangle), edge, cell, edge);
    // The count is read after the cell has been detached; an edge another cell still uses keeps
    // its vertex links.
    if (g.Read<u32>(edge + offsetof(NavEdge, users)) != 0) continue;
    g.Call(guest::objects::routine::MeshVertexRemoveEdge, EdgeVertex(g, edge, 0), edge);
    g.Call(guest::objects::routine::MeshVertexRemoveEdge, EdgeVertex(g, edge, 1), edge);
    g.Call(guest::render::routine::QueuedRecordEmitOrDiscard, mesh, edge);
  }
  // Vertices wait until all three edges are handled, because each corner belongs to two of them.
  for (const u32 vertex : corners) {
    if (g.Read<u32>(vertex + offsetof(NavVertex, users)) == 0) g.Call(guest::render::routine::RetireEntry, mesh, vertex);
  }
  {
    // The tree takes its key by guest address, so the cell's address goes through a frame slot.
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), cell);
    g.Call(guest::render::routine::KeyTreeFind, mesh + offsetof(NavMesh, cell_tree), frame.Locals(), 1u);
  }
  g.Call(guest::objects::routine::ObjectFree, cell);
}
GUEST_FUNCTION(0x82146878, NavMeshRemoveCell);

// The chain is counted no further than the node array holds: a longer chain,
// or one whose parent links loop, builds no path (0, logged). The funnel's
// points live in the frame, which is given up on return.
u32 NavMeshBuildPath(Guest& g, u32 start, u32 goal, float width, u32 touched, u32 touched_count, u32 goal_node,
                     u32 path) {
  // Marks are cleared ahead of every return, so a refused path leaves none on the touched cells.
  // The mask spares the edge bits 0 to 2.
  for (u32 i = 0; i < touched_count; ++i) {
    const u32 cell = g.Read<u32>(touched + kTouchedEntrySize * i + offsetof(NavTouchedEntry, cell));
    g.Write<u8>(cell + offsetof(NavCell, flags), static_cast<u8>(g.Read<u8>(cell + offsetof(NavCell, flags)) & ~kSearchMark));
  }
  u32 n = 0;
  // The count can reach kMaxChain + 1, which tells a chain that is too long from one that just
  // fits.
  for (u32 node = goal_node; node != 0 && n <= kMaxChain; node = g.Read<u32>(node + offsetof(NavSearchNode, parent))) ++n;
  // With no second node there is no edge to cross, so the path is just the start and goal points.
  if (n <= 1) {
    return g.Call(guest::render::routine::PointPairBufferStore, path, start, goal);
  }
  if (n > kMaxChain) {
    LogLongChain(goal_node);
    return 0;
  }

  GuestFrame frame(g, kFrameBytes);
  const u32 funnel = frame.Locals();
  const u32 nodes = funnel + kFunnelBytes;
  {
    u32 node = goal_node;
    // Parent links run from goal to start, so the array is filled from the back: for n = 3 the
    // goal lands at index 2 and the root at 0.
    for (u32 i = n; i-- > 0; node = g.Read<u32>(node + offsetof(NavSearchNode, parent))) g.Write<u32>(nodes + 4 * i, node);
  }
  auto node_at = [&](u32 i) { return g.Read<u32>(nodes + 4 * i); };
  g.Call(guest::input::routine::PathFunnelBegin, funnel, start, width);

  const u32 first_cell = g.Read<u32>(node_at(0) + offsetof(NavSearchNode, cell));
  u32 edge = g.Read<u32>(node_at(1) + offsetof(NavSearchNode, entry_edge));
  // This bit is seen from the cell being left. The loop below looks from the cell being entered,
  // which runs along the shared edge the other way, hence its 1 - flag.
  const u32 f = EdgeFlag(g, first_cell, EdgeIndex(g, first_cell, edge));
  u32 left = EdgeVertex(g, edge, f);
  g.Call(guest::input::routine::PathFunnelAddPoint, funnel, left, 1u);
  g.Call(guest::input::routine::PathFunnelAddPoint, funnel, EdgeVertex(g, edge, 1 - f), 2u);
  for (u32 i = 2; i < n; ++i) {
    const u32 cell = g.Read<u32>(node_at(i) + offsetof(NavSearchNode, cell));
    edge = g.Read<u32>(node_at(i) + offsetof(NavSearchNode, entry_edge));
    const s32 k = EdgeIndex(g, cell, edge);
    const u32 which = k < 0 ? 1 : 1 - EdgeFlag(g, cell, k);
    // If the left vertex is unchanged, only the other side moved, so a single point is added per
    // crossed edge.
    if (EdgeVertex(g, edge, which) == left) {
      g.Call(guest::input::routine::PathFunnelAddPoint, funnel, EdgeVertex(g, edge, 1 - which), 2u);
    } else {
      left = EdgeVertex(g, edge, which);
      g.Call(guest::input::routine::PathFunnelAddPoint, funnel, left, 1u);
    }
  }
  g.Call(guest::input::routine::PathFunnelAddPoint, funnel, goal, 0u);

  const u32 corners = g.Read<u32>(funnel + offsetof(NavFunnel, corner_count));
  if (g.Call(guest::render::routine::Class24CreateRandom, path, corners) == 0) return 0;
  const u32 target = core::ResolveHandle(g, g.Read<u32>(path + offsetof(NavPath, target)));
  if (target != 0) {
    const u32 buffer = g.Read<u32>(target + offsetof(NavPathTarget, corners));
    // The second bound keeps reads inside the funnel's 264 corners: (12496 - 8272) / 16.
    for (u32 i = 0; i < corners && i < kFunnelMaxCorners; ++i) {
      for (u32 w = 0; w < 16; w += 4) {
        // Corners are packed at 16 bytes in the funnel but 32 apart in the buffer: corner 2 goes
        // from offset 32 to 64, and the upper 16 bytes of each slot are not written.
        g.Write<u32>(buffer + kCornerStride * i + w, g.Read<u32>(funnel + offsetof(NavFunnel, corners) + 16 * i + w));
      }
    }
  }
  g.Call(guest::render::routine::PathFinish, target);
  return 1;
}
GUEST_FUNCTION(0x82146978, NavMeshBuildPath);

}  // namespace corvale::guest::render
