// The removal of one entry from an object's packed entries: the entries lie
// back to back in a byte buffer, each slot of a counted array holds its
// entry's offset (-1 for an empty slot) and a word counts the used bytes.
#include <cstring>

#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kOffsets = 376;  // counted array of s32 offsets
constexpr u32 kBuffer = 380;
constexpr u32 kUsed = 384;

}  // namespace

// (owner, key). The offsets and the used count come with sync data: an entry
// that does not lie within the used bytes changes nothing.
void RemovePackedEntry(Guest& g, u32 owner, u32 key) {
  const s32 slot = g.Call(guest::script::routine::FindPackedEntry, owner, key);
  if (slot < 0) return;
  const u32 offsets = g.Read<u32>(owner + kOffsets);
  if (offsets == 0 || static_cast<u32>(slot) >= CountedArrayCount(g, offsets)) return;
  const u32 slot_at = offsets + 4 * static_cast<u32>(slot);
  const s32 offset = g.Read<s32>(slot_at);
  if (offset < 0) return;
  const s32 length = g.Call(guest::script::routine::GetIndexedSpan, owner, slot);
  if (length < 0) return;
  const u32 used = g.Read<u32>(owner + kUsed);
  const u64 end = u64{static_cast<u32>(offset)} + static_cast<u32>(length);
  if (end > used) {
    GUEST_LOG_ONCE(kWarning, "corvale: a packed entry at {} of {} bytes lies past the {} bytes in use; nothing removed", offset,
                   length, used);
    return;
  }
  if (end < used) {
    const u32 buffer = g.Read<u32>(owner + kBuffer);
    std::memmove(g.Host(buffer + static_cast<u32>(offset)), g.Host(buffer + static_cast<u32>(end)), used - end);
    const u32 count = CountedArrayCount(g, offsets);
    for (u32 i = 0; i < count; ++i) {
      const s32 other = g.Read<s32>(offsets + 4 * i);
      if (other > offset) g.Write<s32>(offsets + 4 * i, other - length);
    }
  }
  g.Write<s32>(slot_at, -1);
  g.Write<u32>(owner + kUsed, used - static_cast<u32>(length));
}
GUEST_FUNCTION(0x821A0CF8, RemovePackedEntry);

}  // namespace corvale::guest::script
