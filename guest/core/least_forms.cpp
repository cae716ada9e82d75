// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

GUEST_NOT_TRANSLATED(0x823B31F8);

namespace corvale::guest::core {

void MakeObjectKey(Guest& g, u32 result, u32, u32 object) {
  GUEST_LOG_ONCE(kWarning, "corvale: an object's key under its root is a least form; its code is 0");
  g.Write<u32>(result, object != 0 ? g.At<ManagedObject>(object).handle.value() : 0u);
  g.Write<u32>(result + 4, 0);
}

bool TextTableHasFlaggedEntry(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the text table's flagged-entry lookup is a least form; it answers false");
  return false;
}

}  // namespace corvale::guest::core
