#pragma once

// Three packed floats in a row, as the follower and placement reads take
// positions, angles and motion vectors from a bit stream.

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/guest.h"

namespace corvale::guest::script::placement {

inline void ReadFixedTriple(Guest& g, Ptr<core::BitStream> stream, u32 at, s32 int_bits, s32 frac_bits, u8 escape) {
  for (u32 i = 0; i < 12; i += 4) g.Call(guest::core::routine::BitStreamReadFixed, stream, at + i, int_bits, frac_bits, escape);
}

}  // namespace corvale::guest::script::placement
