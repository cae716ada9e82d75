// The key-pair search of an object's entries that the game-flow classes call.
#include "guest/core/memory.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/references.h"

namespace corvale::guest::script::app_services {

namespace {
// (object, &pair) -> the first entry of the object's counted pointer array
// at +128 whose words +8 and +12 equal the pair, else 0.
u32 HasEntryWithKeyPair(Guest& g, u32 object, u32 pair) {
  const u32 data = g.Read<u32>(object + 128);
  if (data == 0) return 0;
  const u32 count = core::CountedArrayCount(g, data);
  const u32 first = g.Read<u32>(pair), second = g.Read<u32>(pair + 4);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = g.Read<u32>(data + 4 * i);
    if (entry != 0 && g.Read<u32>(entry + 8) == first && g.Read<u32>(entry + 12) == second) return entry;
  }
  return 0;
}
}  // namespace
GUEST_FUNCTION(0x821806F8, HasEntryWithKeyPair);

}  // namespace corvale::guest::script::app_services
