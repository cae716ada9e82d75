#pragma once

// Class776: a managed object that owns two lists of child objects, two
// counted arrays and an array of 16-byte vectors. Its destructor body, member
// visit and sized pass are rows over one member table.

#include "guest/kit/kit.h"

namespace corvale::guest::input::class776 {

inline constexpr u32 kFirstChildren = 96;   // {counted array of owned children, owner}
inline constexpr u32 kFirstArray = 108;     // counted array
inline constexpr u32 kWordArray = 112;      // counted array of 4-byte values
inline constexpr u32 kSecondChildren = 116;
inline constexpr u32 kVectors = 140;        // owned counted array of 16-byte vectors
inline constexpr u32 kSize = 144;

}  // namespace corvale::guest::input::class776
