#pragma once

#include "guest/kit/kit.h"

// The arrow marker: a shaft from its origin (+112) along its direction (+128,
// any length) for its length (+144), and a four-line head at the tip; the
// origin vertex takes the colour word +96, the others +160.
namespace corvale::guest::world {

// (this, draw context): five lines through the immediate draw path; nothing
// when the batch cannot be prepared.
void ArrowMarkerDraw(Guest& g, u32 self, u32 draw_context);

// out = origin + L direction of the ray {origin +0, direction +16, f32 length
// +32}, L replaced by the title's default length when below K0.
void PointAlongRay(Guest& g, u32 ray, u32 out);

}  // namespace corvale::guest::world
