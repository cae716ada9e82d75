#pragma once

#include "guest/kit/kit.h"

// The end of every frame the title renders: the frame's present, the frame
// step of the game clock and the swap of the front buffers.
namespace corvale::guest::platform {

void FrameEnd(Guest& g);
// Rebuilds the display gamma ramp when its dirty flag is set, and clears it.
void ApplyGammaRamp(Guest& g);

namespace gamma {
inline constexpr u32 kRampSize = 1536;        // red, green, blue: 256 u16 each
}  // namespace gamma

inline constexpr u32 kFrontBufferTextureSize = 52;

}  // namespace corvale::guest::platform
