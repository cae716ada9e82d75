// The end of a view's drawing into surfaces of its own.
#include "guest/kit/kit.h"

namespace corvale::guest::world {

// (context, full-size byte): the saved surfaces back in place.
void EndViewSurfaces(Guest& g, u32 context, u8) {
  g.Write<u32>(context + 24, g.Read<u32>(context + 16));
  g.Write<u32>(context + 28, g.Read<u32>(context + 20));
}
GUEST_FUNCTION(0x820EBBC8, EndViewSurfaces);

}  // namespace corvale::guest::world
