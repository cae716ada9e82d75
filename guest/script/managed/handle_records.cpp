// The handle record that names a linked object: the handle, four cleared
// words and, when the handle names a live object, the link vectors from +32.
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::managed {

void InitHandleRecord(Guest& g, u32 record, u32 object, u32 handle) {
  g.Write<u32>(record, handle);
  for (u32 at = 4; at <= 16; at += 4) g.Write<u32>(record + at, 0);
  if (members::LiveHandleTarget(g, handle) == 0) return;
  g.Call(script::routine::ComputePointPositions, record, object, record + 32);  // the link vectors
}
GUEST_FUNCTION(0x821C9B78, InitHandleRecord);

}  // namespace corvale::guest::script::managed
