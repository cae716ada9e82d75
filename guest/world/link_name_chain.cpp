// The name test of a link record's chain of shape entries, in least form:
// the walk the effect runtime's link lookup asks of it, with no more.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

inline constexpr u32 kOwner = 12;            // the object's owner of link records
inline constexpr u32 kOwnerHolder = 240;     // the owner's holder
inline constexpr u32 kHolderHandle = 92;     // the holder's handle of the entry table's object
inline constexpr u32 kEntryTable = 440;      // 16-byte entries, the first word an object
inline constexpr u32 kEntryStride = 16;
inline constexpr u32 kRecordShape = 264;     // the link record's shape
inline constexpr u32 kNextIndex = 204;       // a shape's (and an entry object's) entry index
inline constexpr u32 kObjectName = 84;
inline constexpr u32 kMostEntries = 9;

}  // namespace

// (object, name, link record) -> 1 when the record's chain of entries meets an
// object of that name within nine entries. The chain starts at the index of
// the record's shape and goes on through each entry object's own index; a
// negative index ends it. No live holder, or no record, matches nothing.
// (The entry table is read in place at +440 of the holder's object.)
u8 LinkNameMatches(Guest& g, u32 object, u32 name, u32 record) {
  const u32 holder = g.Read<u32>(g.Read<u32>(object + kOwner) + kOwnerHolder);
  if (holder == 0 || record == 0) return 0;
  const u32 target = core::ResolveHandle(g, g.Read<u32>(holder + kHolderHandle));
  if (target == 0) return 0;
  s32 index = g.Read<s32>(g.Read<u32>(record + kRecordShape) + kNextIndex);
  for (u32 n = 0; n < kMostEntries && index >= 0; ++n) {
    const u32 entry_object = g.Read<u32>(target + kEntryTable + kEntryStride * static_cast<u32>(index));
    if (entry_object == 0) return 0;
    if ((g.Call(guest::core::routine::ObjectNameEquals, entry_object + kObjectName, name) & 0xFF) != 0) return 1;
    index = g.Read<s32>(entry_object + kNextIndex);
  }
  return 0;
}
GUEST_FUNCTION(0x820CEE20, LinkNameMatches);

}  // namespace corvale::guest::world
