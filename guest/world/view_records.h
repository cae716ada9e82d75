#pragma once

#include "guest/kit/kit.h"

// Render-pass upkeep that has no guest entry of its own: callers use it by
// name.
namespace corvale::guest::world {

// (targets, keep bindings): unless kept, the previous pass's surfaces (+24,
// and +28 when it is not the owner's own surface, owner +12 then +968) lose
// their texture bindings; then the current surfaces (+16, +20) become the
// previous ones.
void RenderPassTargetsAdvance(Guest& g, u32 targets, u8 keep_bindings);

}  // namespace corvale::guest::world
