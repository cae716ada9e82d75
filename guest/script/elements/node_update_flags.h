#pragma once

// Update-request bits of a BaseClassA node's flag word (+24): own marks A, B
// and C, and the descendant marks DA, DB and DC of the ancestors.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

inline constexpr u32 kFlagA = 0x0100, kFlagB = 0x0200, kFlagC = 0x0400;
inline constexpr u32 kFlagDA = 0x0800, kFlagDB = 0x1000, kFlagDC = 0x2000;
inline constexpr u32 kUpdateRequestBits = 0x3F00;

}  // namespace corvale::guest::script::elements
