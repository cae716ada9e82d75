#pragma once

// Field of view: corvale.fov sets the gameplay camera's horizontal field of
// view. A hook at the start of the title's camera projection build changes
// the angle for the main camera only, and only in plain play: angles up to
// the game's own 60 degrees are scaled by the same ratio (so a zoom keeps its
// magnification), angles of 70 and more stay the game's, and the ones between
// blend from one to the other.

#include <cstdint>

#include "guest/kit/kit.h"

namespace corvale::fov {

// The game's own field of view, and where the game's angles are kept.
inline constexpr double kGameFov = 60.0;
inline constexpr double kBlendEnd = 70.0;

// The angle `game_angle` becomes with the setting at `setting` degrees
// (scaling and blending only; whether to scale at all is the hook's call).
// A game angle of 0 or less stays as it is.
double ScaledAngle(double game_angle, double setting);

// The hook site: r3 the camera, `f1` the field of view in degrees that the
// projection build will use, the link register its caller.
void ProjectionHook(guest::PPCContext& ctx, double& f1);

// Forgets the logged callers and the summary state.
void ResetForTesting();

}  // namespace corvale::fov
