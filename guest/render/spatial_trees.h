#pragma once

#include "guest/kit/kit.h"

// The renderer's spatial-tree walks and upkeep: guest addresses of the walks,
// the tree entries and the routines of other areas they call.
namespace corvale::guest::render {

inline constexpr u32 kVisitStackEntries = 4096;  // the box query and the visitors
inline constexpr u32 kHitStackEntries = 256;     // the ordered hit queries

}  // namespace corvale::guest::render
