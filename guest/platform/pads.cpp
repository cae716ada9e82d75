// The title's pads: pad reads, controller states, vibration stop, the
// connection poll and the rumble step.
#include "guest/platform/pads.h"

#include <cmath>
#include <cstring>

#include "guest/console/system_services.h"
#include "guest/kit/fp.h"
#include "guest/kit/hook_sites.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

// Shifts the signed axis to unsigned and keeps the high byte: -32768 gives 0, 0 gives 128 and
// 32767 gives 255. The direction tests in ProcessPadState use below 96 and above 160, so a centred
// stick counts as neither.
u8 StickByte(s16 axis) { return static_cast<u8>((static_cast<s32>(axis) + 0x8000) >> 8); }
u8 Digital(u16 held, u16 bit) { return (held & bit) != 0 ? 255 : 0; }

}  // namespace

// A pad counts as able to vibrate only when both motors report a capability; StopPadVibration and
// ApplyPadRumble leave any other pad alone.
void QueryPadCapabilities(Guest& g, u32 user) {
  if (user >= kPadUsers) return;
  const u32 record = PadRecordAddress(user);
  console::XamInputGetCapabilities(g, user, 1, record);
  auto& pad = g.At<PadRecord>(record);
  pad.can_vibrate = pad.left_motor_capability != 0 && pad.right_motor_capability != 0 ? 1 : 0;
}

// Refreshes the raw states only; the connection flags change in PollPadConnections, which reads
// into the same state area.
void PollPad(Guest& g) {
  for (u32 user = 0; user < kPadUsers; ++user) {
    const u32 state = PadRecordAddress(user) + kPadStateOffset;
    g.Call(guest::console::routine::XInputGetState, user, state);
    PadPollSites(g.ctx, g.base, state, user);
  }
}
GUEST_FUNCTION(0x820AE700, PollPad);

// Turns the last polled record into controller elements. Elements 0 to 21 mirror the pad and must
// be set first, since 30 to 41 are worked out from them; 22 to 29 are not written here.
void ProcessPadState(Guest& g, u32 user) {
  if (user >= kPadUsers) return;
  const PadRecord pad = g.At<PadRecord>(PadRecordAddress(user));
  const u32 elements = ControllerStateAddress(user);
  const auto element = [&](u32 k) { return elements + k * kElementSize; };
  const auto value = [&](u32 k) { return g.Read<u8>(element(k) + kElementValue); };
  const auto set = [&](u32 k, u8 v) { g.Write<u8>(element(k) + kElementValue, v); };
  // Moves the whole element, where set changes just its value byte.
  const auto copy = [&](u32 to, u32 from) { std::memmove(g.Host(element(to)), g.Host(element(from)), kElementSize); };
  const u16 held = pad.buttons;

  set(0, StickByte(pad.left_x));
  set(2, StickByte(pad.left_y));
  set(1, StickByte(pad.right_x));
  set(3, StickByte(pad.right_y));
  set(4, Digital(held, buttons::kLeftThumb));
  set(5, Digital(held, buttons::kRightThumb));
  set(6, Digital(held, buttons::kUp));
  set(7, Digital(held, buttons::kDown));
  set(8, Digital(held, buttons::kLeft));
  set(9, Digital(held, buttons::kRight));
  set(10, Digital(held, buttons::kLeftShoulder));
  set(11, pad.left_trigger);
  set(12, Digital(held, buttons::kRightShoulder));
  set(13, pad.right_trigger);
  set(14, Digital(held, buttons::kA));
  set(15, Digital(held, buttons::kB));
  set(16, Digital(held, buttons::kX));
  set(17, Digital(held, buttons::kY));
  set(18, 0);
  set(19, 0);
  set(20, Digital(held, buttons::kStart));
  set(21, Digital(held, buttons::kBack));

  set(30, value(14) != 0 ? 255 : 0);
  set(31, value(15) != 0 || value(21) != 0 ? 255 : 0);
  copy(34, 10);
  copy(35, 11);
  copy(32, 20);
  copy(33, 20);
  set(36, value(8) != 0 || value(0) < 96 ? 255 : 0);
  set(37, value(9) != 0 || value(0) > 160 ? 255 : 0);
  set(38, value(6) != 0 || value(2) > 160 ? 255 : 0);
  set(39, value(7) != 0 || value(2) < 96 ? 255 : 0);
  set(40, value(14) != 0 || value(20) != 0 ? 255 : 0);
  bool any = false;
  // Starts at 4 because a centred stick reads 128, which would make this true with nothing
  // pressed.
  for (u32 k = 4; k <= 21; ++k) any = any || value(k) != 0;
  set(41, any ? 255 : 0);
}
GUEST_FUNCTION(0x820AE748, ProcessPadState);

void StopPadVibration(Guest& g, s32 user) {
  if (user == -1) {
    // The call goes back through the bound routine with 0 and up, never -1, so it nests one level
    // deep.
    for (s32 each = 0; each < static_cast<s32>(kPadUsers); ++each) g.Call(guest::platform::routine::StopPadVibration, each);
    return;
  }
  // The title indexes the records with any user; past the fourth there is no pad.
  if (user < 0 || user >= static_cast<s32>(kPadUsers)) return;
  const u32 index = static_cast<u32>(user);
  auto& pad = g.At<PadRecord>(PadRecordAddress(index));
  if (pad.can_vibrate == 0) return;
  pad.left_motor = 0;
  pad.right_motor = 0;
  // The call is given the address of the motor words, so they must be zeroed before it.
  console::XamInputSetState(g, index, PadRecordAddress(index) + kMotorsOffset);
  // Without this a level left over from earlier would start the motors again at the next
  // ApplyPadRumble.
  g.Write<float>(ControllerStateAddress(index) + kRumbleLevel, g.Read<float>(guest::core::title::kFloatZero));
}
GUEST_FUNCTION(0x820AEAA0, StopPadVibration);

// The two change flags last for one poll: a pad plugged in sets newly_connected now, and the next
// poll clears it while connected stays 1.
void PollPadConnections(Guest& g) {
  for (u32 user = 0; user < kPadUsers; ++user) {
    const u32 record = PadRecordAddress(user);
    const bool now = g.Call(guest::console::routine::XInputGetState, user, record + kPadStateOffset) == 0;
    auto& pad = g.At<PadRecord>(record);
    const bool was = pad.connected != 0;
    pad.connected = now ? 1 : 0;
    pad.newly_connected = now && !was ? 1 : 0;
    pad.newly_disconnected = was && !now ? 1 : 0;
    if (now && !was) QueryPadCapabilities(g, user);
  }
}
GUEST_FUNCTION(0x820E1578, PollPadConnections);

u32 PadSystemInit(Guest& g) {
  // Zeroed records make the first poll below see each attached pad as newly connected, which is
  // what fetches its capabilities.
  std::memset(g.Host(guest::core::title::kPadRecords), 0, kPadUsers * sizeof(PadRecord));
  g.Call(guest::core::routine::AddNotificationHandler, kNotifyInputDevicesChanged, AddressOf(guest::platform::routine::PollPadConnections));
  g.Call(guest::core::routine::AddNotificationHandler, kNotifyInputDevicesChanged, AddressOf(guest::script::routine::EmptyHook));
  g.Call(guest::platform::routine::PollPadConnections);
  return 1;
}
GUEST_FUNCTION(0x820E1618, PadSystemInit);

// Sends the requested level to the motors once and then resets it, so rumble lasts only while the
// level is raised again between calls. A pad that returns early keeps its level.
void ApplyPadRumble(Guest& g, u32 user) {
  if (user >= kPadUsers) return;
  const u32 record = PadRecordAddress(user);
  auto& pad = g.At<PadRecord>(record);
  if (pad.can_vibrate == 0) return;
  // One bit for each user: user 2 tests 0x4.
  if ((g.Read<u16>(guest::platform::title::kVibrationAllowed) & (1u << user)) == 0) return;
  const u32 level_address = ControllerStateAddress(user) + kRumbleLevel;
  const float level = g.Read<float>(level_address);
  const float floor = g.Read<float>(guest::core::title::kFloatZero);
  u16 left = 0;
  u16 right = 0;
  // A level at or below zero still goes on to the send, with both motors at 0, which stops them.
  if (level > floor) {
    const float ceiling = g.Read<float>(guest::core::title::kFloatOne);
    const float v = level < ceiling ? level : ceiling;
    // The product is rounded to single precision before it is truncated.
    const float scaled = g.Read<float>(guest::platform::title::kMotorScale) * v;
    const u16 n = static_cast<u16>(ConvertToDoublewordTruncated(scaled));
    // Both lines act as lower bounds, so even a tiny positive level, where n is 0, drives each
    // motor at its minimum.
    left = n >= kLeftMotorMinimum + 1 ? n : kLeftMotorMinimum;
    right = n >= kRightMotorMinimum ? n : kRightMotorMinimum;
  }
  pad.left_motor = left;
  pad.right_motor = right;
  console::XamInputSetState(g, user, record + kMotorsOffset);
  g.Write<float>(level_address, floor);
}

}  // namespace corvale::guest::platform
