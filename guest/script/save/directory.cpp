// The save-slot directory that the game's hook holder embeds: listener
// rings with replay, the two pending-request marks, the storage and
// secondary element runs, the space a save needs and the lookups of listed
// contents by an object's name.
#include <algorithm>

#include "guest/core/ring.h"
#include "guest/core/memory.h"
#include "guest/script/save/save.h"
#include "guest/script/services/services.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::save {

namespace {

// Keeps the save directory's listeners and pending marks, and answers questions about its slots
// and listed contents. A new listener is linked first and then told of what is already there, so
// it needs no separate initial query. The two mark functions only record a buffer index and a bit
// in the directory; RunStorageElement evaluates the holder's storage element and then clears both
// bits. Content lookups turn an object into a short name, find the entry with that name and read
// values from it.
constexpr u32 kNameTextSize = 9;

constexpr u32 kListenerPrev = 8;
constexpr u32 kListenerNext = 12;
constexpr u32 kSlotReplay = 18;

constexpr u32 kHolderStorageElement = 156;
constexpr u32 kHolderSecondElement = 1164;

// The index must lie below the count, so an array with count 0 accepts none. A negative index is
// refused before the cast to unsigned.
bool InRange(Guest& g, s32 index, u32 elements) {
  return index >= 0 && static_cast<u32>(index) < core::CountedArrayCount(g, elements);
}

bool HasCurrentOwner(Guest& g, u32 directory) {
  const u32 owners = g.Read<u32>(directory + offsetof(SaveDirectory, owners));
  const s32 current = g.Read<s32>(directory + offsetof(SaveDirectory, current_owner));
  // The range test must come first, as it guards the read of the owner word. An owner entry of 0
  // counts as no owner.
  return InRange(g, current, owners) && g.Read<u32>(owners + 4 * static_cast<u32>(current)) != 0;
}

}  // namespace

void AddListener(Guest& g, u32 directory, s32 kind, u32 listener) {
  // The kind selects one of the ring heads, 4 bytes apart, and is not range checked, so callers
  // must pass a valid one. Kinds other than 0 and 1 are linked without a replay.
  const u32 slot = directory + offsetof(SaveDirectory, listeners) + 4 * static_cast<u32>(kind);
  core::RingInsertTail(g, slot, listener, core::OffsetLinks<kListenerNext, kListenerPrev>{});
  if (kind == 0) {
    const u32 slots = core::CountedArrayCount(g, g.Read<u32>(directory + offsetof(SaveDirectory, slot_headers)));
    // Listeners receive numbers that start at 1, not indexes. The count is read once, so a change
    // made during a replay call does not alter the number of calls.
    for (u32 i = 0; i < slots; ++i) g.CallVirtual(listener, kSlotReplay, i + 1);
  } else if (kind == 1) {
    const u32 contents = core::CountedArrayCount(g, g.Read<u32>(directory + offsetof(SaveDirectory, contents)));
    const s32 listed = g.Read<s32>(directory + offsetof(SaveDirectory, listed));
    for (s32 i = 0; i < listed; ++i) {
      // Listed positions beyond the array are still reported, but as 0. With 5 listed and 3
      // contents the listener gets 1, 2, 3, 0, 0.
      g.CallVirtual(listener, kSlotReplay, static_cast<u32>(i) < contents ? static_cast<u32>(i) + 1 : 0u);
    }
  }
}
GUEST_FUNCTION(0x82176890, AddListener);

void MarkBufferPending(Guest& g, u32 directory, s32 index) {
  if (g.Read<u32>(guest::core::title::kCurrentSession) == 0 || g.Read<u32>(guest::core::title::kGlobalStateObject) == 0) return;
  if (!InRange(g, index, g.Read<u32>(directory + offsetof(SaveDirectory, buffers))) || !HasCurrentOwner(g, directory)) return;
  g.Write<s32>(directory + offsetof(SaveDirectory, pending_buffer), index);
  // The OR keeps a mark of the other kind, but both kinds share one buffer index. Marking buffer 3
  // here and then buffer 1 as loaded leaves both bits set with index 1.
  g.Write<u32>(directory + offsetof(SaveDirectory, pending), g.Read<u32>(directory + offsetof(SaveDirectory, pending)) | 1);
}
GUEST_FUNCTION(0x82175E48, MarkBufferPending);

void MarkLoadedBufferPending(Guest& g, u32 directory, s32 index) {
  if (!InRange(g, index, g.Read<u32>(directory + offsetof(SaveDirectory, buffers)))) return;
  const u32 flags = g.Read<u32>(directory + offsetof(SaveDirectory, loaded_flags));
  // Beyond the range test, this mark needs a nonzero loaded byte for the buffer. The flag array is
  // tested for 0 before it is indexed.
  if (flags == 0 || g.Read<u8>(flags + static_cast<u32>(index)) == 0 || !HasCurrentOwner(g, directory)) return;
  g.Write<s32>(directory + offsetof(SaveDirectory, pending_buffer), index);
  g.Write<u32>(directory + offsetof(SaveDirectory, pending), g.Read<u32>(directory + offsetof(SaveDirectory, pending)) | 2);
}
GUEST_FUNCTION(0x82175EF8, MarkLoadedBufferPending);

void RunStorageElement(Guest& g, u32 holder) {
  EvaluateForObjects(g, holder + kHolderStorageElement, 0, 0);
  const u32 pending = holder + offsetof(SaveHolder, directory) + offsetof(SaveDirectory, pending);
  // Cleared after the evaluation, so the marks are still set when it starts. Bits above the lowest
  // two are kept, and the pending buffer index is left as it was.
  g.Write<u32>(pending, g.Read<u32>(pending) & ~3u);
}
GUEST_FUNCTION(0x82175820, RunStorageElement);

void RunSecondaryElement(Guest& g, u32) {
  // The argument is ignored; the current session serves as the holder, and without one nothing
  // runs.
  const u32 holder = g.Read<u32>(guest::core::title::kCurrentSession);
  if (holder != 0) EvaluateForObjects(g, holder + kHolderSecondElement, 0, 0);
}
GUEST_FUNCTION(0x821756E0, RunSecondaryElement);

u32 GetSpaceNeeded(Guest& g, u32 directory) {
  const u32 main_size = MainSize(g);
  const u32 slots = core::CountedArrayCount(g, g.Read<u32>(directory + offsetof(SaveDirectory, slot_headers)));
  const u32 slot_size = g.Call(guest::script::routine::GetSnapshotCapacity, directory);
  return g.Call(guest::platform::routine::StorageSpaceForSave, main_size, slots, slot_size);
}
GUEST_FUNCTION(0x82175F98, GetSpaceNeeded);

// The listed count is bounded by the entry array's own count.
s32 FindContentEntry(Guest& g, u32 directory, u32 object) {
  if (object == 0) return -1;
  GuestFrame frame(g, 16);
  const u32 text = frame.Locals();
  // Terminated in advance, so the text is an empty string if the call writes nothing. The later
  // write at index 8 limits the name to 8 characters.
  g.Write<u8>(text, 0);
  g.Call(guest::script::routine::DescribeToString, object, text, kNameTextSize);
  g.Write<u8>(text + kNameTextSize - 1, 0);
  const u32 entries = g.Read<u32>(directory + offsetof(SaveDirectory, contents));
  const s32 count =
      std::min<s32>(g.Read<s32>(directory + offsetof(SaveDirectory, listed)), static_cast<s32>(core::CountedArrayCount(g, entries)));
  for (s32 i = 0; i < count; ++i) {
    // The name starts at byte 1 of each record, and the first matching entry wins.
    if (g.Call(guest::core::routine::StrCompare, entries + static_cast<u32>(i) * kNameRecordSize + 1, text, 1u) == 0) return i;
  }
  return -1;
}
GUEST_FUNCTION(0x82176ED8, FindContentEntry);

float GetContentValue(Guest& g, u32 directory, u32 object, s32 which) {
  if (which >= 0 && which < 2) {
    const s32 i = g.Call(guest::script::routine::FindContentEntry, directory, object);
    // A found index is already bounded by the contents array, so it is not checked again. Value 0
    // lies at +12 of the record and value 1 at +16.
    if (i >= 0) {
      return g.Read<float>(g.Read<u32>(directory + offsetof(SaveDirectory, contents)) + static_cast<u32>(i) * kNameRecordSize + 12 +
                           4 * static_cast<u32>(which));
    }
  }
  // A bad selector, an object of 0 and an unlisted name all end here, so the caller cannot tell
  // them from an entry that stores this same constant.
  return g.Read<float>(guest::core::title::kFloatZero);
}
GUEST_FUNCTION(0x82176FA8, GetContentValue);

}  // namespace corvale::guest::script::save
