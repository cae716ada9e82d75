// The slot-table object's state packer: the header word, the float slots
// that differ from their schema defaults (one flag bit per active slot), the
// active handle slots, every 16-bit slot, then the target query's reference
// record and the embedded state block. The stream carries no counts: a
// reader rebuilds the same schema and owner roots to know what follows.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/counted_array.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::elements {

namespace {

using guest::core::BitStream;

// SlotTableObject.
constexpr u32 kHeader = 88, kSchema = 92, kStateBlock = 112, kFloatRows = 432, kShortRows = 436, kHandleRows = 440;
constexpr u32 kTargetQuery = 444;
// Schema object: float-row descriptors (+8 owner handle, +12 default floats)
// and the owner handles of the handle rows.
constexpr u32 kSchemaFloatRows = 108, kSchemaHandleOwners = 116;
constexpr u32 kDescriptorOwner = 8, kDescriptorDefaults = 12;
// Class8CCAB06D's slot-table child.
constexpr u32 kSlotTableChild = 304;

Ptr<BitStream> Stream(u32 stream) { return Ptr<BitStream>(stream); }

u32 At(Guest& g, u32 array, u32 index) { return g.Read<u32>(array + 4 * index); }

bool SlotActive(Guest& g, u32 owner, u32 slot) {
  return g.Call(guest::core::routine::PartHostIsPartFlagged, owner, static_cast<s32>(slot)) != 0;
}

void PackFloatRows(Guest& g, u32 object, u32 schema, u32 stream) {
  const u32 rows = g.Read<u32>(object + kFloatRows), descriptors = g.Read<u32>(schema + kSchemaFloatRows);
  const u32 count = CountedArrayCount(g, rows);
  if (count != CountedArrayCount(g, descriptors)) return;
  for (u32 i = 0; i < count; ++i) {
    const u32 descriptor = At(g, descriptors, i);
    const u32 owner = guest::core::ResolveHandle(g, g.Read<u32>(descriptor + kDescriptorOwner));
    if (owner == 0) continue;
    const u32 row = At(g, rows, i), slots = CountedArrayCount(g, row);
    if (g.Call(guest::world::routine::CountAtOwnerRoot, owner) != slots) continue;
    const u32 defaults = g.Read<u32>(descriptor + kDescriptorDefaults);
    for (u32 j = 0; j < slots; ++j) {
      if (!SlotActive(g, owner, j)) continue;
      const float value = g.Read<float>(row + 4 * j);
      // Not a number never equals its default, whatever its bits.
      const bool differs = !(value == g.Read<float>(defaults + 4 * j));
      g.Call(guest::core::routine::BitStreamPutBit, Stream(stream), static_cast<u8>(differs ? 1 : 0));
      if (differs) g.Call(guest::core::routine::BitStreamWriteFloat, Stream(stream), value, u8{1});
    }
  }
}

void PackHandleRows(Guest& g, u32 object, u32 schema, u32 stream) {
  const u32 rows = g.Read<u32>(object + kHandleRows), owners = g.Read<u32>(schema + kSchemaHandleOwners);
  const u32 count = CountedArrayCount(g, rows);
  if (count != CountedArrayCount(g, owners)) return;
  for (u32 i = 0; i < count; ++i) {
    const u32 owner = guest::core::ResolveHandle(g, At(g, owners, i));
    if (owner == 0) continue;
    const u32 row = At(g, rows, i), slots = CountedArrayCount(g, row);
    if (g.Call(guest::world::routine::CountAtOwnerRoot, owner) != slots) continue;
    for (u32 j = 0; j < slots; ++j) {
      if (SlotActive(g, owner, j)) g.Call(guest::core::routine::BitStreamWriteObjectRef, row + 4 * j, Stream(stream));
    }
  }
}

void PackShortRows(Guest& g, u32 object, u32 stream) {
  const u32 rows = g.Read<u32>(object + kShortRows);
  for (u32 i = 0; i < CountedArrayCount(g, rows); ++i) {
    const u32 row = At(g, rows, i);
    for (u32 j = 0; j < CountedArrayCount(g, row); ++j) g.Call(guest::core::routine::WriteBitS32, row + 4 * j, stream);
  }
}

}  // namespace

void SlotTableObjectPackState(Guest& g, u32 object, u32 stream) {
  const u32 schema = guest::core::ResolveHandle(g, g.Read<u32>(object + kSchema));
  if (schema == 0) return;
  g.Call(guest::core::routine::BitStreamWriteU32, Stream(stream), g.Read<u32>(object + kHeader), 32, u8{1});
  PackFloatRows(g, object, schema, stream);
  PackHandleRows(g, object, schema, stream);
  PackShortRows(g, object, stream);
  g.Call(routine::WriteEntryKey, object + kTargetQuery, stream);
  // The embedded block is a tracked element: its own state, then its tree's.
  g.Call(routine::TrackedElementPackState, object + kStateBlock, stream);
}

void Class8CCAB06DPackState(Guest& g, u32 object, u32 stream) {
  const u32 child = g.Read<u32>(object + kSlotTableChild);
  if (child != 0) SlotTableObjectPackState(g, child, stream);
}

}  // namespace corvale::guest::script::elements
