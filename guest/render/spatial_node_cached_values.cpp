// The cached scalar and vector of a spatial node, refreshed from its own
// evaluation virtuals while it is active and large enough, and the two
// virtuals that have the evaluation slots' shapes: a distance falloff and a
// vector copied from a field.
#include <bit>
#include <cmath>
#include <cstring>

#include "guest/kit/called_routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {

CachedValueNode& Cached(Guest& g, u32 node) { return g.At<CachedValueNode>(node); }

// The linked object's inner radius of the falloff.
inline constexpr u32 kFalloffInnerRadius = 88;

void Requeue(Guest& g, u32 node) {
  if (const u32 owner = Cached(g, node).node.owner) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
}

}  // namespace

// (node, r4 passed on to slot 33): while active and not below the size
// threshold (a NaN size goes on), the scalar (slot 33) and the vector (slot
// 34) are cached; each changed cache requeues the node with its owner. The
// vector is compared lane by lane as floats (+0 equals -0, a NaN equals
// nothing) and stored bit-exact.
void SpatialNodeEvaluateScalar(Guest& g, u32 node, s32 input) {
  const SpatialNode& n = Cached(g, node).node;
  if ((n.flags & kNodeActive) == 0) return;
  const float size = n.size_factors[0] * n.size_factors[1];
  if (g.Read<float>(guest::core::title::kFloatZero) > size) return;
  const float s = g.CallVirtual<float>(node, kNodeSlotEvaluateScalar, input);
  if (!(s == Cached(g, node).cached_scalar)) {
    Cached(g, node).cached_scalar = s;
    Requeue(g, node);
  }
  GuestFrame frame(g, 16);
  const u32 v = frame.Locals();
  g.CallVirtual(node, kNodeSlotEvaluateVector, v);
  bool changed = false;
  for (u32 lane = 0; lane < 4; ++lane) {
    if (!(g.Read<float>(v + 4 * lane) == std::bit_cast<float>(u32{Cached(g, node).cached_vector[lane]}))) changed = true;
  }
  if (!changed) return;
  for (u32 lane = 0; lane < 4; ++lane) Cached(g, node).cached_vector[lane] = g.Read<u32>(v + 4 * lane);
  Requeue(g, node);
}
GUEST_FUNCTION(0x820D36E8, SpatialNodeEvaluateScalar);

// (node, view record): the falloff scale times a factor that is full up to
// the linked object's inner radius grown by the falloff width, then falls
// linearly over the width times the title's factor to the lower clamp; every
// step in single precision. Without a linked object: the lower clamp value.
float EvaluateDistanceFalloff(Guest& g, u32 node, u32 input) {
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const u32 linked = Cached(g, node).node.linked_object;
  if (linked == 0) return zero;
  const float d = g.Call(guest::render::routine::EvaluateMatrixCase, input, node + offsetof(SpatialNode, world_matrix) + 48);
  const SpatialNode& n = Cached(g, node).node;
  const float w = n.block_a_scalars[1] * n.block_a_scalars[2];
  const float inner = g.Read<float>(linked + kFalloffInnerRadius) + w;
  float t = g.Read<float>(guest::core::title::kFloatOne);
  if (inner < d) {
    const float x = (d - inner) / (g.Read<float>(guest::core::title::kFloatTwo) * w);
    t = t - x;
    if (t < 0.0f || std::isnan(t)) t = zero;
  }
  return Cached(g, node).falloff_scale * t;
}
GUEST_FUNCTION(0x820D3618, EvaluateDistanceFalloff);

// (node, destination): the 16 bytes at +256.
void CopyVectorAt256(Guest& g, u32 node, u32 destination) {
  std::memmove(g.base + destination, g.base + node + offsetof(CachedValueNode, vector_source), 16);
}
GUEST_FUNCTION(0x820D36C8, CopyVectorAt256);

}  // namespace corvale::guest::render
