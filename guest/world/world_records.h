#pragma once

#include "guest/kit/kit.h"

// Records, globals and neighbour routines of the world area's small services:
// sound channel records, the loadable parameter classes, the registry pool's
// heap, the template attachment and its pending-attachment ring.
namespace corvale::guest::world {

namespace sound {
inline constexpr u32 kTable = 0x82450938;  // ten 80-byte channel records
inline constexpr u32 kChannels = 10;
inline constexpr u32 kRecordSize = 80;
inline constexpr u32 kState = 0;        // u8
inline constexpr u32 kVoiceWord = 4;    // u32, handed to the voice release
inline constexpr u32 kFaderA = 8;       // 16-byte fader
inline constexpr u32 kFaderB = 24;      // 16-byte fader
inline constexpr u32 kWords = 48;       // eight u32 up to the record's end
inline constexpr u32 kStartLevel = 0x820019A4;  // title f32 stored at +40 and +44
}  // namespace sound

namespace attachment {
inline constexpr u32 kTemplate = 88;   // ObjectHandle
inline constexpr u32 kExtentA = 120;   // f32
inline constexpr u32 kExtentB = 124;   // f32
inline constexpr u32 kNode = 172;      // owned node, 0 = none
inline constexpr u32 kRingPrevious = 176;
inline constexpr u32 kRingNext = 180;
inline constexpr u32 kEnabled = 192;   // u8
inline constexpr u32 kRingHead = 0x8244DE98;  // u32: first pending attachment
inline constexpr u32 kMaxRatio = 0x820046E4;    // title f32: largest extent ratio
inline constexpr u32 kRatioFactor = 0x82002404; // title f32: factor on the larger extent
inline constexpr u32 kDefaultAngle = 0x820051C0;  // title f32: second angle of the default matrix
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

namespace address {
// Spatial-node and float-parameter area.
inline constexpr u32 kInterpolateTransform = 0x820BA140;  // (fader, index, count, flag byte, f1 value)
inline constexpr u32 kFaderInit = 0x820B5928;             // (fader)
inline constexpr u32 kQueryFlagBytes = 0x820B5CC8;        // (object, 0, a, b, &flag B, &flag A)
inline constexpr u32 kLoadVersion2WithScalar = 0x820D3868;
inline constexpr u32 kLoadSizedWithScalar = 0x820D3808;
inline constexpr u32 kLoadVersion22WithWord = 0x820D8690;
inline constexpr u32 kLoadSizedWithWord = 0x820D8630;
inline constexpr u32 kSetAttachedNodeEnabledA = 0x820D8420;  // (object, enable)
inline constexpr u32 kRegistryPoolConstruct = 0x820DA2B8;    // (24 bytes) -> pool
// Engine objects.
inline constexpr u32 kReleaseChannelVoices = 0x820AD020;  // (channel index, word)
inline constexpr u32 kWriteSubRecord16 = 0x820A2928;      // (sub-record, bit stream)
inline constexpr u32 kRemoveFromSecondRing = 0x8209FC68;  // (owner, node)
inline constexpr u32 kRegistryPoolTeardown = 0x820AAB80;  // (pool)
// Controller elements.
inline constexpr u32 kQueryFirstLiveObject = 0x820F3A90;  // (structure, previous, position) -> object
// Script model.
inline constexpr u32 kTraceTwoValues = 0x8216FD88;  // (counted array member, reader)
inline constexpr u32 kLoadObjectContainer = 0x82099D58;
// Engine objects: the version-1 level over an object container.
inline constexpr u32 kLoadContainerChunkV1 = 0x820AB258;
// Render objects.
inline constexpr u32 kLoadFloatArray = 0x8210BAB8;  // (counted array member, reader)
}  // namespace address

}  // namespace corvale::guest::world
