#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::render {

// out = N V P: N the rigid inverse of the camera's third matrix with its rows
// masked by the title's lane mask and its w lanes set to K0, K0, K0, K1; V
// the view's world-to-clip matrix; P the given projection. Either view's
// derived matrices are brought up to date first when they are stale.
void StoreCameraToViewClip(Guest& g, u32 camera, u32 view, u32 projection, u32 out);

}  // namespace corvale::guest::render
