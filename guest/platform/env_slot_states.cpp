// The environment slots' pending test, which other areas call by name: it
// binds no guest address, so this file is linked plainly (see the folder's
// CMakeLists.txt).
#include "guest/platform/env_slot_records.h"
#include "guest/platform/env_slots.h"

namespace corvale::guest::platform {

namespace es = env_slot;

u32 EnvSlotAnyIncomplete(Guest& g) {
  u32 any = 0;
  for (u32 i = 0; i < es::kCount; ++i) {
    const u32 record = es::Record(i);
    if (es::Live(g, g.At<EnvSlotRecord>(record).owner) && es::State(g, record) != es::kComplete) any = 1;
  }
  return any;
}

}  // namespace corvale::guest::platform
