// Routines of the spatial-node and transform neighbours that the animation
// code calls, in the least form its callers need; the neighbours' own
// translation replaces them.
#include "guest/kit/least_forms.h"
#include "guest/math/routines.h"

namespace corvale::guest::render {

// (matrix, three floats): the angles from which the rotation rows are built
// again.
void BuildLocalFrame(Guest& g, u32 matrix, u32 angles) {
  g.Call(math::routine::MatrixToAngles, matrix, angles, angles + 4, angles + 8);
}
GUEST_FUNCTION(0x820B30D0, BuildLocalFrame);

// (track record): gathers and releases a chain's node list.
GUEST_NOT_TRANSLATED(0x820D41D0);

}  // namespace corvale::guest::render
