// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

// The type pool's exit routine, which the type registry hands to the C
// runtime's exit list.
GUEST_NOT_TRANSLATED(0x823B31F8, "asked for by the run-time type registry (guest/core) as the type pool's exit routine; the title image's platform code gives no body for it; searched by 0x823B31xx and by the type pool's 800 records: no piece gives it");

namespace corvale::guest::core {

GUEST_HOST_LEAST_FORM(MakeObjectKey, "asked for by the registry hubs of the script elements (guest/script/elements); the core runtime names it with no address, nor a body for the code under the root; searched by name, by the result's two words and by the registry hubs' other key routines: no piece gives it");
void MakeObjectKey(Guest& g, u32 result, u32, u32 object) {
  GUEST_LOG_ONCE(kWarning, "corvale: an object's key under its root is a least form; its code is 0");
  g.Write<u32>(result, object != 0 ? g.At<ManagedObject>(object).handle.value() : 0u);
  g.Write<u32>(result + 4, 0);
}


}  // namespace corvale::guest::core
