#pragma once

// The override of the platform's pad-state wrapper: the title's own pad read,
// then the pad-filter chain.

#include "guest/kit/kit.h"

namespace corvale::title::hooks {

inline constexpr guest::u32 kXInputGetStateAddress = 0x82268C50;
// The platform's device-not-connected code.
inline constexpr guest::u32 kDeviceNotConnected = 1167;

// The guest pad state record, 16 bytes, big-endian.
struct GuestPadRecord {
  guest::be<guest::u32> packet;
  guest::be<guest::u16> buttons;
  guest::u8 left_trigger;
  guest::u8 right_trigger;
  guest::be<guest::s16> left_x;
  guest::be<guest::s16> left_y;
  guest::be<guest::s16> right_x;
  guest::be<guest::s16> right_y;
};
GUEST_SIZE(GuestPadRecord, 16);
GUEST_OFFSET(GuestPadRecord, buttons, 4);
GUEST_OFFSET(GuestPadRecord, left_x, 8);
GUEST_OFFSET(GuestPadRecord, right_y, 14);

// r3 = user index, r4 = the record. Runs the replaced body, then, for users
// 0-3 with a record and a non-empty chain, the filters: a merged state that
// differs from the read is written with the packet number moved on by the
// user's change counter; a pad the filters disconnect reads 1167.
void InputGetStateHook(guest::PPCContext& ctx, guest::u8* base);

inline constexpr guest::u32 kElementUpdateAddress = 0x820EEE20;

// The override of the title's controller-element update: r3 the elapsed
// ticks, r4 a flag whose low byte selects the post-processing. Runs the
// title's update, then, when that byte is non-zero, the element step set
// with SetElementUpdateStep.
void ElementUpdateHook(guest::PPCContext& ctx, guest::u8* base);

}  // namespace corvale::title::hooks
