// Stand-ins for what the game application calls of the input area that is
// not translated yet.
#include "guest/input/input.h"
#include "guest/kit/least_forms.h"

namespace corvale::guest::input {

// (target, callback, sequence, cue, value) -> the flagged entry that runs the
// float processing, negative for none: none runs yet.
void ProcessFloats(PPCContext& ctx, u8* base) {
  least::NotTranslated<0x820F1F28>(ctx, base);
  ctx.r3.s64 = -1;
}
GUEST_FUNCTION(0x820F1F28, ProcessFloats);

}  // namespace corvale::guest::input
