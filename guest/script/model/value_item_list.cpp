// The value item list's value methods, sized form, assignment and the two
// list slots it forwards to the core's item list.
#include "guest/script/model/value_item_list.h"

#include <bit>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/text.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kItemCount = 28;
constexpr u32 kSlotItemPosition = core::kListSlotRemoveItem;

u32 Values(Guest& g, u32 list) { return g.Read<u32>(list + kValueItemListValues); }
u32 ValueCount(Guest& g, u32 list) { return core::CountedArrayCount(g, Values(g, list)); }

}  // namespace

u32 ValueItemListValueAt(Guest& g, u32 list, s32 index) {
  const u32 count = ValueCount(g, list);
  if (count == 0) return static_cast<u32>(index + 1);
  if (index < 0 || static_cast<u32>(index) >= count) return 0;
  return g.Read<u32>(Values(g, list) + 4 * static_cast<u32>(index));
}

s32 ValueItemListIndexOfValue(Guest& g, u32 list, u32 value) {
  const u32 count = ValueCount(g, list);
  if (count == 0) return static_cast<s32>(value - 1);
  const s32 items = g.Read<s32>(list + kItemCount);
  const float wanted = std::bit_cast<float>(value);
  for (s32 i = 0; i < items && static_cast<u32>(i) < count; ++i) {
    if (g.Read<float>(Values(g, list) + 4 * static_cast<u32>(i)) == wanted) return i;
  }
  return -1;
}

void ValueItemListAppendValue(Guest& g, u32 list, u32 value) {
  const s32 items = g.Read<s32>(list + kItemCount);
  const u32 count = ValueCount(g, list);
  if (count != 0 && items >= 0 && static_cast<u32>(items) >= count) return;
  g.Call(guest::core::routine::ListSelectionOnItemAdded, Ptr<core::ListSelection>(list));
  // A negative item count has no element to take the value.
  if (count != 0 && items >= 0) g.Write<u32>(Values(g, list) + 4 * static_cast<u32>(items), value);
}

// A list can hold more items than values (its load sets the value count
// alone): the move stops at the value array's end.
void ValueItemListRemoveAt(Guest& g, u32 list, s32 index) {
  const s32 items = g.Read<s32>(list + kItemCount);
  g.CallAt(AddressOf(guest::core::routine::ListSelectionRemoveItem), list, index);
  const u32 count = ValueCount(g, list);
  if (count == 0) return;
  const s32 position = g.CallVirtual<s32>(list, kSlotItemPosition, index);
  const s32 end = items < static_cast<s32>(count) ? items : static_cast<s32>(count);
  if (position < 0 || position >= end - 1) return;
  const u32 data = Values(g, list);
  std::memmove(g.Host(data + 4 * static_cast<u32>(position)), g.Host(data + 4 * static_cast<u32>(position + 1)),
               4 * static_cast<size_t>(end - 1 - position));
}

void ValueItemListLoadSized(Guest& g, u32 list, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::LoadEmptySizedChunk, list, stream);
  block.Trace(ValueCount(g, list));
  block.Close();
}

u32 ValueItemListAssign(Guest& g, u32 list, u32 source) {
  for (const u32 offset : {8u, 12u}) g.Write<u32>(list + offset, g.Read<u32>(source + offset));
  g.Write<u8>(list + 16, g.Read<u8>(source + 16));
  for (const u32 offset : {20u, 24u, 28u, 32u}) g.Write<u32>(list + offset, g.Read<u32>(source + offset));
  g.Call(guest::input::routine::FloatArrayAssign, list + kValueItemListValues, source + kValueItemListValues);
  return list;
}

// Open and close are the item list's activation (its open flag at +16).
void ValueItemListOpen(Guest& g, u32 list) {
  g.Call(guest::core::routine::ListSelectionActivate, Ptr<core::ListSelection>(list));
}
void ValueItemListClose(Guest& g, u32 list) {
  g.Call(guest::core::routine::ListSelectionDeactivate, Ptr<core::ListSelection>(list));
}

}  // namespace corvale::guest::script
