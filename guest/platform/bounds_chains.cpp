/*
 * Serves cached boxes of spatial nodes and keeps them current along the next links. A box is
 * trusted while its valid byte is nonzero: the readers recompute on demand, one walk grows the
 * valid boxes, and the other clears the byte so that a later read recomputes. The rest reads
 * global front-end values and constructs the render worker.
 */
#include "guest/platform/bounds_chains.h"

#include <bit>
#include <cstring>

#include "guest/core/threads.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::platform {

namespace {

// The three public readers differ only in the guest routine they pass as recompute. All 32 bytes
// of minimum and maximum are copied, including the fourth lanes.
void GetBounds(Guest& g, u32 node, u32 out, u32 recompute) {
  if (g.At<BoundsNode>(node).valid == 0) g.CallAt(recompute, node);
  std::memmove(g.Host(out), g.Host(node + offsetof(BoundsNode, min)), 32);
}

// Reads the lane as a guest word and reinterprets its bits, so byte order is handled before the
// value becomes a float.
float Lane(Guest& g, u32 vector, u32 lane) { return std::bit_cast<float>(g.Read<u32>(vector + 4 * lane)); }
}  // namespace

void TreeNodeAGetBounds(Guest& g, u32 node, u32 out) { GetBounds(g, node, out, AddressOf(guest::render::routine::TreeNodeARecomputeBounds)); }
GUEST_FUNCTION(0x820B1F78, TreeNodeAGetBounds);
void ChainNodeGetBounds(Guest& g, u32 node, u32 out) { GetBounds(g, node, out, AddressOf(guest::world::routine::TreeNodeAUpdateBox)); }
GUEST_FUNCTION(0x820B2358, ChainNodeGetBounds);
void TreeNodeBGetBounds(Guest& g, u32 node, u32 out) { GetBounds(g, node, out, AddressOf(guest::render::routine::TreeNodeBRecomputeBounds)); }
GUEST_FUNCTION(0x820B23B0, TreeNodeBGetBounds);

void NodeChainUpdateEnabled(Guest& g, u32 node, u32 box) {
  for (; node != 0; node = g.At<BoundsNode>(node).next) {
    // Invalid nodes are passed over but the walk goes on, because their boxes are recomputed when
    // next read.
    if (g.At<BoundsNode>(node).valid != 0) g.Call(guest::math::routine::BoxUnion, node, box);
  }
}
GUEST_FUNCTION(0x820B21D8, NodeChainUpdateEnabled);

// Single-precision comparisons, each strict: a touching face or a NaN fails.
void NodeChainInvalidateUnlessEnclosing(Guest& g, u32 node, u32 box) {
  for (; node != 0; node = g.At<BoundsNode>(node).next) {
    bool encloses = true;
    for (u32 lane = 0; lane < 3 && encloses; ++lane) {
      // A node minimum of 0 against a box minimum of 0 fails, so the node is invalidated: its box
      // may have been resting on that very face.
      encloses = Lane(g, node + offsetof(BoundsNode, min), lane) < Lane(g, box + offsetof(BoundsNode, min), lane);
    }
    // Skipped entirely once a minimum has failed, since encloses is already false.
    for (u32 lane = 0; lane < 3 && encloses; ++lane) {
      encloses = Lane(g, node + offsetof(BoundsNode, max), lane) > Lane(g, box + offsetof(BoundsNode, max), lane);
    }
    // The walk does not stop at a node that encloses the box; its parents are tested as well.
    if (!encloses) g.At<BoundsNode>(node).valid = 0;
  }
}
GUEST_FUNCTION(0x820B2238, NodeChainInvalidateUnlessEnclosing);

// ---------------------------------------------------------------------------
// Front-end values

float GetFrontEndFloat(Guest& g) { return std::bit_cast<float>(g.Read<u32>(guest::platform::title::kGammaSetting)); }
GUEST_FUNCTION(0x820B1348, GetFrontEndFloat);

u8 GetFrontEndFlag(Guest& g) { return g.Read<u8>(guest::core::title::kFrontEndFlag); }
GUEST_FUNCTION(0x820B1718, GetFrontEndFlag);

void GetPairedWords(Guest& g, u32 first, u32 second) {
  g.Write<u32>(first, g.Read<u32>(guest::core::title::kFrameWidth));
  g.Write<u32>(second, g.Read<u32>(guest::core::title::kFrameWidth + 4));
}
GUEST_FUNCTION(0x820B1358, GetPairedWords);

void RenderWorkerConstruct(Guest& g, u32 worker) {
  g.Call(guest::core::routine::WorkerThreadConstruct, worker, 0u, 1u, 0u, 0u, 0u);
  // Written after the base construction, so that this vtable is the one left in the object's first
  // word.
  g.Write<u32>(worker, guest::platform::title::kRenderWorkerVtable);
}
GUEST_FUNCTION(0x820B0FE8, RenderWorkerConstruct);

}  // namespace corvale::guest::platform
