#pragma once

// Object-list holders embedded in element classes: {vtable, owner, list head,
// the holder's own address}; their destructor (ListHolderDestroy, declared
// with the script routines) deletes the listed objects.
#include "guest/app/title_data.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

inline constexpr u32 kListHolderSize = 16;

inline void ConstructListHolder(Guest& g, u32 holder, u32 owner) {
  const u32 words[] = {guest::app::title::kListVtable, owner, 0, holder};
  for (u32 w = 0; w < 4; ++w) g.Write<u32>(holder + 4 * w, words[w]);
}

}  // namespace corvale::guest::script::elements
