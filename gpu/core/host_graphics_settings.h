#pragma once

#include "runtime/app/graphics_system.h"

namespace qel::gpu {

// The host's graphics settings for every driver of this plug-in: set when the
// module initialises with a host that has a graphics system, cleared at its
// shutdown. Null means the drivers run without host graphics settings.
void SetGraphicsSettings(GraphicsSettings* settings);
GraphicsSettings* GetGraphicsSettings();

}  // namespace qel::gpu
