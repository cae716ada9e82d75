// Child registration in slot tables: Class132 objects in the counted array
// +136 of their table object, BaseClassA objects in the array +96 of the
// table object their parent shares with them. The low 16 bits of a child's
// handle are its slot; 0x7FFFFFFF keeps it out of the array.
#include "guest/core/routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kUnregistered = 0x7FFFFFFF;

// Class132: the table's array, the child's table-object and handle words and
// its child ring (head +60, next +68).
constexpr u32 kClass132Table = 136, kClass132Owner = 48, kClass132Handle = 56;
constexpr u32 kClass132FirstChild = 60, kClass132Next = 68;
// BaseClassA: the table's array, the child's owner, handle and table-object
// words and its child ring (head +28, previous +32, next +36).
constexpr u32 kBaseTable = 96, kBaseOwner = 4, kBaseHandle = 8, kBaseTableObject = 16;
constexpr u32 kBaseFirstChild = 28, kBasePrevious = 32, kBaseNext = 36;

// A ring that never returns to its first node, or a tree deeper than this,
// is cut (logged).
constexpr u32 kMaxRingSteps = 30000;
constexpr u32 kMaxDepth = 256;

// Grows the counted array at `field` to `count` entries, new ones 0.
void GrowTo(Guest& g, u32 field, u32 count) {
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  g.Call(guest::core::routine::PointerArraySetCountB, field, count, frame.Locals());
}

// Stores `child` at [index] of the array at `field`, growing it to hold the
// index first. False when the array could not be grown.
bool StoreAt(Guest& g, u32 field, u32 index, u32 child) {
  if (index >= CountedArrayCount(g, g.Read<u32>(field))) GrowTo(g, field, index + 1);
  const u32 data = g.Read<u32>(field);
  if (index >= CountedArrayCount(g, data)) return false;
  g.Write<u32>(data + 4 * index, child);
  return true;
}

void RegisterSubtreeAt(Guest& g, u32 child, u32 table, u32 depth) {
  if (depth >= kMaxDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: a Class132 tree deeper than {} is registered only down to that depth", kMaxDepth);
    return;
  }
  Class132RegisterInOwner(g, table, child);
  const u32 first = g.Read<u32>(child + kClass132FirstChild);
  u32 node = first;
  for (u32 steps = 0; node != 0; ++steps) {
    if (steps == kMaxRingSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: a Class132 child ring that does not close is cut after {} steps", kMaxRingSteps);
      return;
    }
    RegisterSubtreeAt(g, node, table, depth + 1);
    node = g.Read<u32>(node + kClass132Next);
    if (node == first) return;
  }
}

}  // namespace

void Class132RegisterInOwner(Guest& g, u32 table, u32 child) {
  g.Write<u32>(child + kClass132Owner, table);
  const u32 handle = g.Read<u32>(child + kClass132Handle);
  if (handle == kUnregistered) return;
  const u32 field = table + kClass132Table;
  if (handle != 0) {
    StoreAt(g, field, handle & 0xFFFF, child);
    return;
  }
  const u32 data = g.Read<u32>(field);
  const u32 count = CountedArrayCount(g, data);
  u32 index = 0;
  while (index < count && g.Read<u32>(data + 4 * index) != 0) ++index;
  if (!StoreAt(g, field, index, child)) return;
  g.Call(guest::script::routine::MakeObjectHandle, child + kClass132Handle, index, u8{0});
}

void Class132RegisterSubtree(Guest& g, u32 child, u32 table) { RegisterSubtreeAt(g, child, table, 0); }

void BaseClassARegisterInTable(Guest& g, u32 table, u32 child) {
  g.Write<u32>(child + kBaseTableObject, table);
  const u32 handle = g.Read<u32>(child + kBaseHandle);
  if (handle == kUnregistered) return;
  StoreAt(g, table + kBaseTable, handle & 0xFFFF, child);
}

void BaseClassADetach(Guest& g, u32 object) {
  const u32 owner = g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(object + kBaseOwner));
  if (owner == 0) return;
  const u32 next = g.Read<u32>(object + kBaseNext);
  const u32 previous = g.Read<u32>(object + kBasePrevious);
  if (g.Read<u32>(owner + kBaseFirstChild) == object) {
    g.Write<u32>(owner + kBaseFirstChild, next == object ? 0u : next);
  }
  if (next != 0 && previous != 0) {
    g.Write<u32>(previous + kBaseNext, next);
    g.Write<u32>(next + kBasePrevious, previous);
  }
  g.Write<u32>(object + kBaseNext, object);
  g.Write<u32>(object + kBasePrevious, object);
}

void BaseClassAAddChild(Guest& g, u32 parent, u32 child) {
  if (g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(child + kBaseOwner)) == parent) return;
  BaseClassADetach(g, child);
  const u32 first = g.Read<u32>(parent + kBaseFirstChild);
  if (first != 0) {
    const u32 last = g.Read<u32>(first + kBasePrevious);
    g.Write<u32>(child + kBasePrevious, last);
    g.Write<u32>(child + kBaseNext, first);
    g.Write<u32>(last + kBaseNext, child);
    g.Write<u32>(first + kBasePrevious, child);
  } else {
    g.Write<u32>(parent + kBaseFirstChild, child);
    g.Write<u32>(child + kBaseNext, child);
    g.Write<u32>(child + kBasePrevious, child);
  }
  g.Write<u32>(child + kBaseOwner, parent);
  BaseClassARegisterInTable(g, g.Read<u32>(parent + kBaseTableObject), child);
}

GUEST_FUNCTION(0x821D5EE0, BaseClassAAddChild);

}  // namespace corvale::guest::script::elements
