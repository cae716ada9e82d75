// Stand-in for the script node classes' counted pointer array assignment,
// which the render classes' copies call. It does what its callers rely on;
// the script node classes replace it when they are translated.
#include "guest/script/pointer_array.h"

#include "guest/kit/classes.h"

namespace corvale::guest::script {

void PointerArrayAssign(Guest& g, u32 destination, u32 source) {
  classes::AssignCountedArray(g, destination, source, 4);
}
GUEST_FUNCTION(0x822274F0, PointerArrayAssign);

}  // namespace corvale::guest::script
