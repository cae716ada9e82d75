// Stand-in for the script node classes' counted pointer array assignment,
// which the render classes' copies call. It does what its callers rely on;
// the script node classes replace it when they are translated.
#include "guest/script/pointer_array.h"

#include "guest/kit/log_once.h"
#include "guest/kit/classes.h"

namespace corvale::guest::script {

void PointerArrayAssign(Guest& g, u32 destination, u32 source) {
  classes::AssignCountedArray(g, destination, source, 4);
}
GUEST_FUNCTION(0x822274F0, PointerArrayAssign);

}  // namespace corvale::guest::script

namespace corvale::guest::script {

// (holder, count, source): resizing a pointer array from the archive
// loaders needs the script node classes' allocation rules; until they are
// translated it logs once and leaves the holder as it is.
u32 PointerArrayAssignResized(Guest&, u32, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: resizing a pointer array is not translated yet; nothing done");
  return 0;
}
GUEST_FUNCTION(0x82224AA0, PointerArrayAssignResized);

}  // namespace corvale::guest::script
