// Stand-ins for the controller elements and the player input update that the
// game application calls. UpdateInput is the title's per-frame input update
// body, which the host's keyboard-and-mouse override runs; until the input
// area is translated it updates nothing.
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

void UpdateInput(Guest&, float, u32, u32) {}
GUEST_FUNCTION(0x821116B0, UpdateInput);

// Steps that name no effect.
GUEST_NO_EFFECT(0x82179860);  // WorldInputStep

// Routines whose work is not known yet.
GUEST_NOT_TRANSLATED(0x820B99B0);  // ChooseActivePad
GUEST_NOT_TRANSLATED(0x820B9710);  // FlagAllPadStates
GUEST_NOT_TRANSLATED(0x82113D20);  // UpdateThreeSlots

}  // namespace corvale::guest::input
