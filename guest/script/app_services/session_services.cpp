// Stand-ins for the script object model core and game-session services that
// the game application calls: the snapshot capacity and the predicates of an idle world.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/references.h"
#include "guest/script/app_services/app_services.h"
#include "guest/core/title_data.h"

namespace corvale::guest::script::app_services {

u32 CountedEntry(Guest& g, u32 elements, s32 index) {
  if (elements == 0 || index < 0) return 0;
  const u32 count = core::CountedArrayCount(g, elements);
  if (static_cast<u32>(index) >= count) return 0;
  return g.Read<u32>(elements + 4 * static_cast<u32>(index));
}

u32 CurrentNetSession(Guest& g) {
  const u32 id = g.Read<u32>(guest::core::title::kCurrentSessionId);
  const u32 table = g.Read<u32>(guest::core::title::kRegistryTable);
  if (id == 0 || table == 0 || g.Read<u32>(table + 16) != id) return 0;
  return table;
}

// (save block) -> the byte size of its first slot, 0 without one.
u32 GetSnapshotCapacity(Guest& g, u32 block) {
  if (block == 0) return 0;
  const u32 slot = CountedEntry(g, g.Read<u32>(block + 104), 0);
  if (slot == 0) return 0;
  return core::CountedArrayCount(g, slot);
}
GUEST_FUNCTION(0x82171268, GetSnapshotCapacity);

}  // namespace corvale::guest::script::app_services
