#pragma once

// Class776: a managed object that owns two lists of child objects, two
// counted arrays and an array of 16-byte vectors. Its destructor body, member
// visit and sized pass are rows over one member table.

#include "guest/kit/kit.h"

namespace corvale::guest::input::class776 {

inline constexpr u32 kVtable = 0x82005D08;
inline constexpr u32 kFirstChildren = 96;   // {counted array of owned children, owner}
inline constexpr u32 kFirstArray = 108;     // counted array
inline constexpr u32 kWordArray = 112;      // counted array of 4-byte values
inline constexpr u32 kSecondChildren = 116;
inline constexpr u32 kVectors = 140;        // owned counted array of 16-byte vectors
inline constexpr u32 kSize = 144;

namespace address {
inline constexpr u32 kDestroy = 0x82112F38;
inline constexpr u32 kVisitMembers = 0x82112FA0;
inline constexpr u32 kLoadSized = 0x82113138;
inline constexpr u32 kGetType = 0x82135B88;
inline constexpr u32 kCreate = 0x82135B20;
inline constexpr u32 kConstruct = 0x8212A5B0;
}  // namespace address

}  // namespace corvale::guest::input::class776
