#pragma once

#include "guest/kit/kit.h"

// The end of every frame the title renders: the frame's present, the frame
// step of the game clock and the swap of the front buffers.
namespace corvale::guest::platform {

void FrameEnd(Guest& g);
// Rebuilds the display gamma ramp when its dirty flag is set, and clears it.
void ApplyGammaRamp(Guest& g);

namespace globals {
inline constexpr u32 kCounterTaken = 0x824DF740;    // u32: bit 0 once the counter below holds a value
inline constexpr u32 kLastFrameCounter = 0x824DF738;  // u64: performance counter at the last frame end
inline constexpr u32 kGraphicsDevice = 0x8244DF70;  // u32: the graphics device, 0 before it exists
inline constexpr u32 kFrontBufferIndex = 0x8244DF7C;  // u32: 0 or 1
inline constexpr u32 kFrontBufferTextures = 0x824479B0;  // two 52-byte texture headers
inline constexpr u32 kSwapParameters = 0x82447994;
inline constexpr u32 kGammaDirty = 0x8244DDF7;    // u8
inline constexpr u32 kGammaSetting = 0x82411674;  // f32
}  // namespace globals

namespace gamma {
inline constexpr u32 kSlope = 0x82000A08;     // f32
inline constexpr u32 kOffset = 0x82000A10;    // f32
inline constexpr u32 kStep = 0x82001A40;      // f32
inline constexpr u32 kScale = 0x82004AE4;     // f32, also the upper clamp
inline constexpr u32 kMinimum = 0x82000A0C;   // f32
inline constexpr u32 kRampSize = 1536;        // red, green, blue: 256 u16 each
}  // namespace gamma

inline constexpr u32 kFrontBufferTextureSize = 52;

namespace address {
inline constexpr u32 kFrameEnd = 0x820E3DC0;
inline constexpr u32 kYieldAtLowPriority = 0x82090000;     // ()
inline constexpr u32 kQueryPerformanceCounter = 0x822684E0;  // (u64 out)
inline constexpr u32 kGfxPresent = 0x822765B8;             // (device)
inline constexpr u32 kGfxSwap = 0x822765C0;                // (device, front-buffer texture, swap parameters)
}  // namespace address

}  // namespace corvale::guest::platform
