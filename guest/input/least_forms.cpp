// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x820F2430, "asked for by the player input's timed-state step (guest/input); the controller elements name the timed state's state-3 handler (record, delta; the handle at +52 resolved) but give no body; searched by name, by 0x820F24xx, by +52 with +24/+32/+60 and by the state-1 and state-2 handlers beside it: no piece gives it");
GUEST_NOT_TRANSLATED(0x820F4F68, "asked for by the player input's shape pair tests (guest/input/shapes); the controller elements name it with its arguments but give no body; searched by name, by 0x820F4Fxx, by the pair-test argument form (shapes, parameters, transforms, contact list) and by the kind-by-kind pair tables' entries: no piece gives it");
GUEST_NOT_TRANSLATED(0x820F52D8, "asked for by the player input's shape pair tests (guest/input/shapes); the controller elements name it with its arguments but give no body; searched by name, by 0x820F52xx, by the pair-test argument form (shapes, parameters, transforms, contact list) and by the kind-by-kind pair tables' entries: no piece gives it");
GUEST_NOT_TRANSLATED(0x820F5F88, "asked for by the player input's shape pair tests (guest/input/shapes); the controller elements name it with its arguments but give no body; searched by name, by 0x820F5Fxx, by the pair-test argument form (shapes, parameters, transforms, contact list) and by the kind-by-kind pair tables' entries: no piece gives it");
GUEST_NOT_TRANSLATED(0x820F6960, "asked for by the player input's shape pair tests (guest/input/shapes); the controller elements name it with its arguments but give no body; searched by name, by 0x820F69xx, by the pair-test argument form (shapes, parameters, transforms, contact list) and by the kind-by-kind pair tables' entries: no piece gives it");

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
