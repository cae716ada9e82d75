#pragma once

// The owner's offset control record (owner +748), which the followers and the
// offset matrix read and the follower's state read fills.

#include "guest/kit/types.h"

namespace corvale::guest::script::placement::offset_control {

inline constexpr u32 kDirection = 0;       // 16-byte direction V (three floats used)
inline constexpr u32 kPosition = 16;       // 16-byte stored position
inline constexpr u32 kFinalAngles = 32;    // 16 bytes: the angles of the last turn
inline constexpr u32 kAngleA = 64;         // f32 target angle A
inline constexpr u32 kAngleB = 68;         // f32 target angle B
inline constexpr u32 kWeightA = 72;        // f32 weight of A
inline constexpr u32 kWeightB = 76;        // f32 weight of B
inline constexpr u32 kLengthFactor = 80;   // f32
inline constexpr u32 kControlValue = 84;   // f32
inline constexpr u32 kLengthLimit = 92;    // f32; below zero: no limit
inline constexpr u32 kBlendCountdown = 100;  // s8

}  // namespace corvale::guest::script::placement::offset_control
