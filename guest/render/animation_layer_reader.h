#pragma once

#include "guest/kit/kit.h"

// Routines and data that reading an animation layer's state calls on.
namespace corvale::guest::render {

namespace address {
inline constexpr u32 kFadeEntrySetReadEntry = 0x82149A88;
inline constexpr u32 kClearAllAnimationLayers = 0x8214A018;
inline constexpr u32 kClearAnimationLayer = 0x8213C680;
inline constexpr u32 kPlayLayerAnimation = 0x8213C1A8;
inline constexpr u32 kPartRecordInit = 0x8212DE80;
inline constexpr u32 kArray12Resize = 0x82107DA0;
}  // namespace address

namespace globals {
inline constexpr u32 kPartAllocator = 0x824B882C;  // u32: the allocator object of part records
}  // namespace globals

}  // namespace corvale::guest::render
