#pragma once

#include "guest/kit/kit.h"

// Records, globals and neighbour routines of the world area's small services:
// sound channel records, the loadable parameter classes, the registry pool's
// heap, the template attachment and its pending-attachment ring.
namespace corvale::guest::world {

namespace sound {
inline constexpr u32 kChannels = 10;
inline constexpr u32 kRecordSize = 80;
inline constexpr u32 kState = 0;        // u8
inline constexpr u32 kVoiceWord = 4;    // u32, handed to the voice release
inline constexpr u32 kFaderA = 8;       // 16-byte fader
inline constexpr u32 kFaderB = 24;      // 16-byte fader
inline constexpr u32 kWords = 48;       // eight u32 up to the record's end
}  // namespace sound

namespace attachment {
inline constexpr u32 kTemplate = 88;   // ObjectHandle
inline constexpr u32 kExtentA = 120;   // f32
inline constexpr u32 kExtentB = 124;   // f32
inline constexpr u32 kNode = 172;      // owned node, 0 = none
inline constexpr u32 kRingPrevious = 176;
inline constexpr u32 kRingNext = 180;
inline constexpr u32 kEnabled = 192;   // u8
inline constexpr u32 kSettingsSize = 68;
// Node fields and slots.
inline constexpr u32 kNodeLocalMatrix = 128;
inline constexpr u32 kNodeFlags = 200;  // u16; 0x0004: local matrix stale
inline constexpr u32 kNodeTemplate = 240;
inline constexpr u32 kNodeState = 545;  // u8
inline constexpr u32 kSlotLoad = 5;
inline constexpr u32 kSlotMarkChanged = 13;
inline constexpr u32 kSlotRecomputeLocal = 26;
inline constexpr u32 kSlotTakeMatrix = 35;
inline constexpr u32 kSlotTakeSettings = 49;
}  // namespace attachment

}  // namespace corvale::guest::world
