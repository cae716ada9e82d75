// The first side's surface key pair of a collision pair, in the scheme of the
// second side's (the renderer's collision pairs share it): the least of the
// controller elements' routine that the pair tests need.
#include "guest/render/pair_surfaces.h"
namespace corvale::guest::input {
u32 CollisionPairGetFirstSurfaceKey(Guest& g, u32 out, u32 pair, s32 index) {
  render::collision::SideSurfaceKey(g, render::collision::PairSide::kFirst, out, pair, index);
  return out;
}
GUEST_FUNCTION(0x820F5DF0, CollisionPairGetFirstSurfaceKey);
}  // namespace corvale::guest::input
