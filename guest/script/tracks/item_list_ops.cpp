// The ops over one item of an item list (Class534): the locator that checks a
// position against the list of item numbers and an item number against the
// item objects, and the three operations that call an item virtual with the
// position.
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/model/model.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/tracks/item_lists.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::tracks {

namespace {

// The op: the list's owned reference, the position element, the item element.
constexpr u32 kOpList = 8, kOpPosition = 28, kOpItem = 32;
// The item virtuals the operations call.
constexpr u32 kItemSlotText = 18, kItemSlotOne = 20, kItemSlotTwo = 21;
// The describe virtual of the object whose text goes to the item.
constexpr u32 kSlotDescribeInto = 14;
constexpr u32 kTextRoom = 4096;

// The element's value, the default for a missing (0 or tagged) element.
s32 ValueOf(Guest& g, u32 element) {
  const float value = element == 0 || (element & 1) != 0 ? g.Read<float>(guest::core::title::kFloatZero)
                                                         : g.CallVirtual<float>(element, kSlotEvaluate);
  return nodes::operands::ToIntSaturating(value);
}

// The located list, or 0; the item's position and number.
struct Located {
  u32 list;
  u32 position;
  u32 item;
};

Located LocateIn(Guest& g, u32 op) {
  GuestFrame frame(g, 8);
  const u32 out = frame.Locals();
  const u32 list = g.Call(routine::LocateIndexedEntry, op, out, out + 4);
  return {list, g.Read<u32>(out), g.Read<u32>(out + 4)};
}

u32 ItemAt(Guest& g, const Located& at) { return g.Read<u32>(g.Read<u32>(at.list + kListItems) + 4 * at.item); }

}  // namespace

// An owned reference resolved as an object of the class whose getter is
// `Getter`; bound for the item list (Class534).
template <u32 Getter>
u32 OwnedRefResolveAsClass(Guest& g, u32 record, u32 context) {
  return OwnedRefGetAs(g, record, context, g.CallAt<u32>(Getter));
}
GUEST_FUNCTION(0x82224E48, OwnedRefResolveAsClass<0x82206210>);

u32 ItemListLocate(Guest& g, u32 op, u32 position_out, u32 item_out) {
  g.Write<s32>(position_out, -1);
  g.Write<s32>(item_out, -1);
  const u32 list = g.Call(guest::script::routine::OwnedRefResolveAs, op + kOpList, 1u);
  if (list == 0) return 0;
  const s32 position = ValueOf(g, g.Read<u32>(op + kOpPosition));
  g.Write<s32>(position_out, position);
  if (position < 0 || static_cast<u32>(position) >= core::CountedArrayCount(g, g.Read<u32>(list + kListNumbers))) return 0;
  const s32 item = ValueOf(g, g.Read<u32>(op + kOpItem));
  g.Write<s32>(item_out, item);
  const u32 items = g.Read<u32>(list + kListItems);
  const s32 item_count = items != 0 ? g.Read<s32>(items - 4) : 0;
  if (item < 0 || item >= item_count) return 0;
  if (g.Read<u32>(items + 4 * static_cast<u32>(item)) == 0) return 0;
  return list;
}
GUEST_FUNCTION(0x822284C0, ItemListLocate);

u32 ItemListCallSlot21(Guest& g, u32 op, u32 first, u32 second) {
  const Located at = LocateIn(g, op);
  if (at.list == 0) return 0;
  return g.CallVirtual<u32>(ItemAt(g, at), kItemSlotTwo, at.position, first, second);
}
GUEST_FUNCTION(0x82228600, ItemListCallSlot21);

u32 ItemListCallSlot20(Guest& g, u32 op, u32 argument) {
  const Located at = LocateIn(g, op);
  if (at.list == 0) return 0;
  return g.CallVirtual<u32>(ItemAt(g, at), kItemSlotOne, at.position, argument);
}
GUEST_FUNCTION(0x82228678, ItemListCallSlot20);

u32 ItemListSetTextFromObject(Guest& g, u32 op, u32 object) {
  const Located at = LocateIn(g, op);
  if (at.list == 0) return 0;
  GuestFrame frame(g, 2 * kTextRoom);
  const u32 text = frame.Locals();
  g.Write<u16>(text, g.Read<u16>(guest::core::title::kCornerMixControl));
  for (u32 b = 2; b < 2 * kTextRoom; b += 2) g.Write<u16>(text + b, 0);
  if (object != 0) g.CallVirtual(object, kSlotDescribeInto, text, kTextRoom);
  return g.CallVirtual<u32>(ItemAt(g, at), kItemSlotText, at.position, text, 1u);
}
GUEST_FUNCTION(0x82228748, ItemListSetTextFromObject);

}  // namespace corvale::guest::script::tracks
