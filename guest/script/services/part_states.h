#pragma once

// An element's restore of its owner's placement and of the numbered parts of
// the owner's render object from a bit stream.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

namespace part_state {
inline constexpr u32 kStateOfPart = 36;  // the part's state record
inline constexpr u32 kTranslation = 48;
inline constexpr u32 kFirstVector = 128;
inline constexpr u32 kSecondVector = 144;
inline constexpr u32 kLowGroup = 208;
inline constexpr u32 kHighGroup = 224;
inline constexpr u32 kFlags = 248;
inline constexpr u32 kPartSlot = 55;
inline constexpr u32 kFlagASlot = 42;
inline constexpr u32 kFlagBSlot = 63;
}  // namespace part_state

// (element, bit stream, full precision): packing is on when the last is 0.
void ReadOwnerPlacementAndParts(Guest& g, u32 element, u32 stream, u8 full_precision);

}  // namespace corvale::guest::script
