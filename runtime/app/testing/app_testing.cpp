/*
 * Names a video driver that does not exist in SDL's environment variable, replacing any earlier
 * value.
 */
#include "runtime/app/testing/app_testing.h"

#include <cstdlib>

namespace qel::app::testing {

void UseNoVideo() { ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1); }

}  // namespace qel::app::testing
