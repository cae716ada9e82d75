#pragma once

// The count word of a counted array: the u32 before the data holds the count
// in bits 0..29 and, in bits 30..31, how many more words before it the heap
// block starts. Here so that the kit's rows read counts the one way the areas
// do; the areas name it `core::CountedArrayCount` (guest/core/memory.h).

#include "guest/kit/called_routines.h"
#include "guest/kit/guest.h"

namespace corvale::guest {

inline constexpr u32 kArrayCountMask = 0x3FFFFFFF;

// The count of the array whose data starts at `data`; 0 for no array.
inline u32 CountedArrayCount(const Guest& g, u32 data) {
  return data == 0 ? 0 : g.Read<u32>(data - 4) & kArrayCountMask;
}

// The whole count word, header bits included (0 for no array): what the
// routines that never pad their arrays compare their counts against.
inline u32 CountedArrayWord(const Guest& g, u32 data) { return data == 0 ? 0 : g.Read<u32>(data - 4); }

// (member, stream handle): the sized pass of a counted handle array: the
// count to the trace hook, then each slot's handle target in slot order. The
// array is neither resized nor freed. Two routines of the title have these
// steps and are bound to this one body.
inline void HandleArraySerialize(Guest& g, u32 member, u32 stream) {
  const u32 data = g.Read<u32>(member);
  const u32 n = CountedArrayCount(g, data);
  g.Call(guest::script::routine::EmptyHook, stream, n);
  for (u32 i = 0; i < n; ++i) g.Call(guest::core::routine::SerializeHandleTarget, data + 4 * i, stream);
}

}  // namespace corvale::guest
