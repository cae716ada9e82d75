// Render-object routines that the effect definitions' member copies, array
// readers and reference descriptions reach, as least forms until the render
// objects' lists, record readers and element references are translated.
// objects' lists, record readers and element references are translated, and
// the layer object's destructor body.
#include <algorithm>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

// A failed clone: the caller's list head becomes 0.
GUEST_NOT_TRANSLATED(0x8210A4E0);  // CloneLinkedList
// No slot index: descriptions say so rather than name a slot.
GUEST_ANSWER(0x82108980, 0xFFFFFFFF);  // ElementRef::GetSlotIndex
// Record readers that read nothing until their formats are translated.

// (first element of a pointer array, first index, end index, comparison
// context): a stable sort of the range by the u32 at element +8, ascending;
// null elements compare by address (before every non-null one).
void SortByKey(Guest& g, u32 elements, u32 first, u32 end, u32) {
  if (end <= first) return;
  std::vector<u32> items;
  for (u32 i = first; i < end; ++i) items.push_back(g.Read<u32>(elements + 4 * i));
  std::stable_sort(items.begin(), items.end(), [&](u32 a, u32 b) {
    if (a == 0 || b == 0) return a < b;
    return g.Read<u32>(a + 8) < g.Read<u32>(b + 8);
  });
  for (u32 i = first; i < end; ++i) g.Write<u32>(elements + 4 * i, items[i - first]);
}
GUEST_FUNCTION(0x8210C698, SortByKey);

}  // namespace corvale::guest::render
