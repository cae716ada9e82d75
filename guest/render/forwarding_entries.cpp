// Entries that pass their arguments on to another routine: the two
// argument-shifting entries of the collision code and the draw-variant
// switch.
#include "guest/render/render_classes.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

// Entries that drop arguments and continue in a shape test.
GUEST_SHIFTING_FORWARDER(0x82148B50, {.target = AddressOf(guest::render::routine::ConvexPairTest), .to = 3, .from = 5, .count = 3});  // ForwardShiftedArgsA
GUEST_SHIFTING_FORWARDER(0x82148B60, {.target = AddressOf(guest::render::routine::CollideShapeWithMeshPart), .to = 3, .from = 4, .count = 4});  // ForwardShiftedArgsB

// Every argument passed on, to the tiled quad draw when bit 0 of r10 is
// set, else to the single quad draw.
void DrawVariantSwitch(PPCContext& ctx, u8* base) {
  CallAddress(ctx, base, (ctx.r10.u32 & 1) != 0 ? AddressOf(guest::render::routine::DrawTiledQuad) : AddressOf(guest::render::routine::DrawQuad));
}
GUEST_FUNCTION(0x821454B8, DrawVariantSwitch);

}  // namespace corvale::guest::render
