// The controller element update, the pointer device update and the input
// resets.
#include "guest/input/controller.h"

#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {

namespace {

// Turns raw pad and pointer input into element states, a cursor position and idle times. Each
// update first copies the live state into a snapshot in a guest frame, then changes the live state
// in place; the snapshot supplies the earlier side of the change and idle tests. For a pad user
// the order is raw values, sticks, element ranges, cursor, idle time and vibration, and later
// steps read what earlier ones wrote. Element indexes read from the guest tables are checked
// before they address the state's elements.
bool IsElementIndex(s32 index) { return index >= 0 && index < static_cast<s32>(kControllerElements); }

// Subtracts elapsed time from a timer and stops it at 0 (32-bit wrap as the
// guest computes it).
s32 CountDown(s32 timer, s32 elapsed) {
  const s32 left = static_cast<s32>(static_cast<u32>(timer) - static_cast<u32>(elapsed));
  return left < 0 ? 0 : left;
}

// A product kept within [-half, +half]; at or below the lower bound, or NaN,
// it takes the lower bound.
float ClampToHalf(float value, s32 half) {
  const float lower = static_cast<float>(-half);
  const float upper = static_cast<float>(half);
  // A negated greater-than catches NaN here; a less-or-equal test would let NaN through to the
  // last line, which would return it.
  if (!(value > lower)) return lower;
  return value > upper ? upper : value;
}

void RefreshElement(Guest& g, u32 element, u32 previous, u8 auto_repeat, u8 analog, u8 dead_zone) {
  g.Call(guest::input::routine::UpdateControlState, element, previous, auto_repeat, analog, dead_zone);
}

// Runs two nested countdowns. The window goes first because its expiry clears pulse_window, which
// stops the pulse timer in the same pass. A timer found at 0 is reloaded without losing elapsed
// time: a pulse length of 500 with 200 elapsed per pass goes 500, 300, 100, 0, then 500 again.
void UpdatePulseTimers(Guest& g, ControllerState& s, s32 elapsed, float pulse_factor) {
  const u32 step = g.Read<u32>(guest::core::title::kTimebaseFrequency);
  if (s.window_timer == 0) {
    s.pulse_window = 0;
    s.window_timer = static_cast<s32>(step * 120u);
  } else {
    s.window_timer = CountDown(s.window_timer, elapsed);
  }
  if (s.pulse_window == 0) {
    s.pulse_timer = 0;
  } else if (s.pulse_timer == 0) {
    // Truncated to 64 bits, of which the low word is kept: NaN stores 0, a
    // product of 2^63 or more stores -1.
    const double product = MultiplySingle(static_cast<float>(step), pulse_factor);
    s.pulse_timer = static_cast<s32>(static_cast<u32>(ConvertToDoublewordTruncated(product)));
  } else {
    s.pulse_timer = CountDown(s.pulse_timer, elapsed);
  }
}

void UpdateSticks(Guest& g, u32 state, u32 previous, u8 stick_dead_zone) {
  auto& s = g.At<ControllerState>(state);
  for (u32 i = 0; i < kTableEntryLimit; ++i) {
    const u32 entry = guest::input::title::kStickTable + i * u32{sizeof(StickEntry)};
    const StickEntry stick = g.At<StickEntry>(entry);
    if (stick.x < 0) break;
    if (!IsElementIndex(stick.y) || !IsElementIndex(stick.x) || !IsElementIndex(stick.magnitude) ||
        !IsElementIndex(stick.angle) || !IsElementIndex(stick.turn_a) || !IsElementIndex(stick.turn_b)) {
      GUEST_LOG_ONCE(kWarning, "corvale: {} entry {} names an element outside 0 to 85; the entry is skipped",
                     "the stick table", i);
      continue;
    }
    const auto at = [&](s32 index) { return ElementAddress(state, static_cast<u32>(index)); };
    const auto before = [&](s32 index) { return ElementAddress(previous, static_cast<u32>(index)); };
    // Both axes are refreshed before their values are read, so that length, angle and turn belong
    // to this pass.
    RefreshElement(g, at(stick.x), before(stick.x), 0, 1, stick_dead_zone);
    RefreshElement(g, at(stick.y), before(stick.y), 0, 1, stick_dead_zone);

    EnterScalarFloatMode(g.ctx);
    const float x = s.elements[stick.x].value;
    const float y = s.elements[stick.y].value;
    // The length is the square root of x*x + y*y, capped at the title's one: 0.6 and 0.8 give 1.0,
    // while 1 and 1 give about 1.41 and are cut to 1.
    const double squares = MultiplyAddSingle(y, y, MultiplySingle(x, x));
    const float length = static_cast<float>(SquareRootSingle(squares));
    const float bound = g.Read<float>(guest::core::title::kFloatOne);
    s.elements[stick.magnitude].value = length <= bound ? length : bound;  // NaN gives the bound

    {
      // The heading routine takes a guest address, so the pair goes through a frame that lasts to
      // the end of this block.
      GuestFrame frame(g, 16);
      g.Write<float>(frame.Locals(), x);
      g.Write<float>(frame.Locals() + 4, y);
      s.elements[stick.angle].value = g.Call(guest::math::routine::HeadingFromDirection, frame.Locals());
    }

    // The state holds two turn accumulators; a further entry turns on a
    // scratch value rather than on the fields that follow them.
    if (i < 2) {
      s.turn[i] = g.Call(guest::input::routine::StickRotationGesture, state, previous, entry, float{s.turn[i]});
    } else {
      GUEST_LOG_ONCE(kWarning, "corvale: {} entry {} names an element outside 0 to 85; the entry is skipped",
                     "the stick table (no turn accumulator)", i);
      g.Call(guest::input::routine::StickRotationGesture, state, previous, entry,
             g.Read<float>(guest::core::title::kFloatZero));
    }
    RefreshElement(g, at(stick.turn_a), before(stick.turn_a), 0, 0, 0);
    RefreshElement(g, at(stick.turn_b), before(stick.turn_b), 0, 0, 0);
  }
}

void RefreshRanges(Guest& g, u32 state, u32 previous, u8 button_dead_zone) {
  auto& s = g.At<ControllerState>(state);
  for (u32 i = 0; i < kTableEntryLimit; ++i) {
    const ElementRange range = g.At<ElementRange>(guest::input::title::kElementRangeTable + i * u32{sizeof(ElementRange)});
    if (range.first < 0) break;
    if (range.first > range.last) continue;
    // Checking last is enough: first is already known to be at least 0 and no greater than last.
    if (!IsElementIndex(range.last)) {
      GUEST_LOG_ONCE(kWarning, "corvale: {} entry {} names an element outside 0 to 85; the entry is skipped",
                     "the element range table", i);
      continue;
    }
    for (s32 k = range.first; k <= range.last; ++k) {
      const u32 index = static_cast<u32>(k);
      RefreshElement(g, ElementAddress(state, index), ElementAddress(previous, index), range.auto_repeat, 0,
                     button_dead_zone);
      // The latest pressed element in table order wins: with 5 and 9 both pressed in a range 4 to
      // 12, 9 stays. With nothing pressed the earlier value is kept.
      if (s.elements[index].pressed != 0) s.last_pressed = index;
    }
  }
}

void UpdateCursorElements(Guest& g, u32 state, s32 half_width, s32 half_height) {
  auto& s = g.At<ControllerState>(state);
  g.Call(guest::render::routine::AccumulateAxisPair, state + offsetof(ControllerState, cursor_x), u8{s.elements[1].raw},
         u8{s.elements[3].raw}, ElementAddress(state, 78), ElementAddress(state, 79));
  EnterScalarFloatMode(g.ctx);
  // With a half width of 640, a value of 0.25 gives 160, and a value of 1.5 gives 960, cut to 640.
  const float px =
      ClampToHalf(static_cast<float>(MultiplySingle(s.elements[78].value, static_cast<float>(half_width))), half_width);
  const float py = ClampToHalf(
      static_cast<float>(MultiplySingle(s.elements[79].value, static_cast<float>(half_height))), half_height);
  // Compared before the two writes below, while elements 83 and 84 still hold the earlier
  // position.
  const bool moved = !(px == s.elements[83].value) || !(py == s.elements[84].value);
  s.cursor_moved = moved ? 1 : 0;
  s.elements[83].value = px;
  s.elements[84].value = py;
}

void UpdateUser(Guest& g, u32 user, s32 elapsed, u8 read_pads, u8 count_idle, const u8 dead_zones[2],
                float pulse_factor, s32 half_width, s32 half_height, u32 previous) {
  const u32 state = ControllerStateAddress(user);
  auto& s = g.At<ControllerState>(state);
  const auto& prev = g.At<ControllerState>(previous);
  // Must come before any change to the state; a later copy would hide this pass's changes from the
  // comparisons with prev.
  g.Call(guest::objects::routine::PadStateBlockCopyFrom, previous, state);

  if (read_pads != 0) {
    for (ControllerElement& e : s.elements) e.raw = 0;
    const u8 connected = g.At<platform::PadRecord>(platform::PadRecordAddress(user)).connected;
    s.connection_changed = connected != prev.connected ? 1 : 0;
    s.connected = connected;
    EnterScalarFloatMode(g.ctx);
    if (!(pulse_factor == g.Read<float>(guest::core::title::kFloatZero))) UpdatePulseTimers(g, s, elapsed, pulse_factor);
  }
  // Set after the clearing above, which would otherwise zero these four, and before the pad state
  // is processed.
  for (u32 k = 0; k < 4; ++k) s.elements[k].raw = 128;
  if (read_pads != 0) {
    g.CallAt(address::kProcessPadState, user);
  } else {
    const u32 clock = g.Read<u32>(guest::input::title::kInputClock);
    for (ControllerElement& e : s.elements) e.press_time = clock;
  }

  UpdateSticks(g, state, previous, dead_zones[0]);
  RefreshRanges(g, state, previous, dead_zones[1]);
  if (g.Read<u8>(guest::input::title::kCursorEnabled) != 0) UpdateCursorElements(g, state, half_width, half_height);

  EnterScalarFloatMode(g.ctx);
  bool changed = false;
  // The cursor step has already run, so a moved cursor counts as activity too. The negated
  // equality makes NaN count as a change.
  for (u32 k = 0; k < kControllerElements && !changed; ++k) changed = !(s.elements[k].value == prev.elements[k].value);
  if (changed) {
    s.idle_time = 0;
  } else if (count_idle != 0) {
    s.idle_time = s.idle_time + static_cast<u32>(elapsed);
  }

  // The level rises by the title's one per pass, not per unit of time: a boost of 250 with 100
  // elapsed per pass runs 150, 50, 0 and raises it three times. The rumble call follows, so the
  // raised level is in the state by then.
  if (s.boost_time > 0) {
    s.vibration_level = static_cast<float>(AddSingle(s.vibration_level, g.Read<float>(guest::core::title::kFloatOne)));
    s.boost_time = CountDown(s.boost_time, elapsed);
  }
  if (s.vibration_active != 0 && g.Read<u8>(guest::core::title::kVibrationEnabled) != 0) platform::ApplyPadRumble(g, user);
}

}  // namespace

void ControllerElementUpdate(Guest& g, s32 elapsed, u8 read_pads, u8 count_idle) {
  // Without an input configuration the dead zones are 0 and no pulse runs.
  const u32 configuration = g.Read<u32>(guest::core::title::kCameraSettings);
  u8 dead_zones[2] = {0, 0};
  float pulse_factor = g.Read<float>(guest::core::title::kFloatZero);
  if (configuration != 0) {
    dead_zones[0] = g.Read<u8>(configuration + offsetof(InputConfiguration, stick_dead_zone));
    dead_zones[1] = g.Read<u8>(configuration + offsetof(InputConfiguration, button_dead_zone));
    pulse_factor = g.Read<float>(configuration + offsetof(InputConfiguration, pulse_factor));
  }

  // The first 16 bytes hold the size pair and the rest one snapshot, which each user in turn
  // overwrites.
  GuestFrame frame(g, 16 + sizeof(ControllerState));
  const u32 size = frame.Locals();
  const u32 previous = frame.Locals() + 16;
  g.Call(guest::render::routine::ReadOverridablePair, size, size + 4);
  const s32 half_width = g.Read<s32>(size) >> 1;
  const s32 half_height = g.Read<s32>(size + 4) >> 1;
  // One poll serves all users, and it runs even when read_pads is 0.
  g.CallAt(address::kPollPad);

  for (u32 user = 0; user < platform::kPadUsers; ++user) {
    UpdateUser(g, user, elapsed, read_pads, count_idle, dead_zones, pulse_factor, half_width, half_height, previous);
  }
}
GUEST_FUNCTION(0x820EEE20, ControllerElementUpdate);

void UpdatePointerDevice(Guest& g, s32 elapsed, u8 read_input, u8 count_idle) {
  const u32 pointer = guest::core::title::kGlobalStateRecord;
  auto& p = g.At<PointerState>(pointer);
  GuestFrame frame(g, 16 + sizeof(PointerState));
  const u32 size = frame.Locals();
  const u32 previous = frame.Locals() + 16;
  const auto& prev = g.At<PointerState>(previous);
  g.Call(guest::objects::routine::ControlSnapshotCopyFrom, previous, pointer);

  if (read_input != 0) {
    for (ControllerElement& e : p.buttons) e.raw = 0;
    p.analog.raw = 0;
    // Taken from the snapshot as 0 or 1, so the earlier one_shot stays known after the reset on
    // the next line.
    p.one_shot_before = prev.one_shot != 0 ? 1 : 0;
    p.one_shot = 0;
  }
  p.analog.raw = 128;
  p.move_x = 0;
  p.move_y = 0;
  for (u32 k = 0; k < 4; ++k) {
    const u32 element = pointer + k * u32{sizeof(ControllerElement)};
    RefreshElement(g, element, previous + k * u32{sizeof(ControllerElement)}, 0, 0, 0);
    if (p.buttons[k].pressed != 0) p.last_pressed = k;
  }
  RefreshElement(g, pointer + offsetof(PointerState, analog), previous + offsetof(PointerState, analog), 0, 1, 0);

  g.Call(guest::render::routine::ReadOverridablePair, size, size + 4);
  // With an extent of 1280, position 600 moved by 100 is held at 640. The bounds apply without a
  // move too: 640 is drawn in to 512 once the extent falls to 1024.
  const auto clamp = [](s32 position, s32 move, s32 extent) {
    const s32 half = extent / 2;
    const s32 sum = static_cast<s32>(static_cast<u32>(position) + static_cast<u32>(move));
    if (sum <= -half) return -half;
    return sum >= half ? half : sum;
  };
  p.x = clamp(p.x, p.move_x, g.Read<s32>(size));
  p.y = clamp(p.y, p.move_y, g.Read<s32>(size + 4));
  p.moved = p.move_x != 0 || p.move_y != 0 ? 1 : 0;

  const u8* now = g.Host(pointer);
  const u8* before = g.Host(previous);
  bool changed = false;
  // Compares raw bytes of the record's leading part, unlike the pads' comparison of values, so a
  // change in any field there resets the idle time.
  for (u32 i = 0; i < kPointerElementBytes && !changed; ++i) changed = now[i] != before[i];
  if (changed) {
    p.idle_time = 0;
  } else if (count_idle != 0) {
    p.idle_time = p.idle_time + static_cast<u32>(elapsed);
  }

  // A release of button 1 marks the byte; the capture fields are cleared on the first later pass
  // without such a release.
  if (p.buttons[1].released != 0) {
    g.Write<u8>(guest::core::title::kScreenRectByte, 1);
  } else if (g.Read<u8>(guest::core::title::kScreenRectByte) != 0) {
    p.capture = 0;
    p.capture_b = 0;
    g.Write<u8>(guest::core::title::kScreenRectByte, 0);
  }
}
GUEST_FUNCTION(0x820EF398, UpdatePointerDevice);

u8 ResetPadsAndCursor(Guest& g) {
  // A failed initialisation answers 0 and leaves the cursor flag as it was.
  if (g.Call(guest::platform::routine::PadSystemInit) == 0) return 0;
  g.Write<u8>(guest::input::title::kCursorEnabled, 0);
  return 1;
}
GUEST_FUNCTION(0x820EEDE0, ResetPadsAndCursor);

void ResetAllInputState(Guest& g) {
  g.Call(guest::input::routine::ResetAllPadStates);
  // Both pointer records go through the same reset; this first one is the record
  // UpdatePointerDevice works on.
  g.Call(guest::render::routine::ResetAuxControlTable, guest::core::title::kGlobalStateRecord);
  g.Call(guest::render::routine::ResetAuxControlTable, guest::input::title::kSecondPointerState);
  g.Call(guest::objects::routine::ResetControlOptionRecords);
  g.Write<u8>(guest::input::title::kInputFlag, 0);
}
GUEST_FUNCTION(0x820EED98, ResetAllInputState);

}  // namespace corvale::guest::input
