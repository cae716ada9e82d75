// The copy of one 12-byte element that the script block's session services
// and the input area's arrays use. Its declaration is the script block's; it
// is bound here, beside the platform routines those callers link, since the
// input area's test programs link this library and not the script block's.
#include "guest/kit/kit.h"

namespace corvale::guest::platform {

// (destination, source): one 12-byte element.
void CopyThreeWords(Guest& g, u32 destination, u32 source) {
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(destination + 4 * i, g.Read<u32>(source + 4 * i));
}
GUEST_FUNCTION(0x820B1FD0, CopyThreeWords);

}  // namespace corvale::guest::platform
