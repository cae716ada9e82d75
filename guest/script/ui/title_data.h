#pragma once

// Title data of the script UI: the input-state globals that the list
// element's handlers read. Activation bytes of the shared slot and of the
// per-pad slots (stride 2116), the shared slot's scroll value, and the jump
// input's gate and byte pairs (a pair is the byte and the one three above it).
#include "guest/kit/routine.h"

namespace corvale::guest::script::ui::title {

inline constexpr u32 kPadSlotStride = 2116;
GUEST_TITLE_DATA(kSlotActivation, 0x824B8D04);
GUEST_TITLE_DATA(kPadActivationA, 0x824BAE25);
GUEST_TITLE_DATA(kSharedActivationB, 0x824B8D06);
GUEST_TITLE_DATA(kPadActivationB, 0x824BB4F2);
GUEST_TITLE_DATA(kSharedScroll, 0x824B8CE8);
GUEST_TITLE_DATA(kJumpGate, 0x82450691);
GUEST_TITLE_DATA(kJumpBackPair, 0x8245040D);
GUEST_TITLE_DATA(kJumpForwardPair, 0x82450455);
GUEST_TITLE_DATA(kJumpFirstPair, 0x824503F5);
GUEST_TITLE_DATA(kJumpLastPair, 0x8245043D);

}  // namespace corvale::guest::script::ui::title
