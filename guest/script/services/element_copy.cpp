// The copy of one 12-byte element that the session services and the classes
// beside them use.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// (destination, source): one 12-byte element.
void CopyThreeWords(Guest& g, u32 destination, u32 source) {
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(destination + 4 * i, g.Read<u32>(source + 4 * i));
}
GUEST_FUNCTION(0x820B1FD0, CopyThreeWords);

}  // namespace corvale::guest::script
