#pragma once

// Steps shared by the managed classes' constructors and member visits: the
// 28-byte list holder, and the visit of an owned element or of a handle's
// live target.
#include "guest/app/title_data.h"
#include "guest/kit/guest.h"
#include "guest/kit/members.h"

namespace corvale::guest::script::managed {

// vtable, owner, empty list, its own address, the class's descriptor word
// and two zero words.
inline void ConstructListHolder28(Guest& g, u32 holder, u32 owner, u32 descriptor) {
  const u32 words[] = {guest::app::title::kListVtable, owner, 0, holder, descriptor, 0, 0};
  for (u32 w = 0; w < 7; ++w) g.Write<u32>(holder + 4 * w, words[w]);
}

// An owning word's element (an empty word, tag bit set, is skipped).
inline void VisitOwned(Guest& g, u32 object, u32 word, const members::VisitCall& c) {
  if (word != 0 && (word & 1) == 0) members::VisitTarget(g, object, word, c);
}

// A handle's target while it is live (a zero or dead handle is skipped).
inline void VisitHandle(Guest& g, u32 object, u32 handle, const members::VisitCall& c) {
  if (const u32 target = members::LiveHandleTarget(g, handle)) members::VisitTarget(g, object, target, c);
}

}  // namespace corvale::guest::script::managed
