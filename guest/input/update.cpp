// The player input update, the world tick's input hold, the pad bookkeeping,
// the control-record update rule, the stick rotation gesture and the
// keyboard table.
#include "guest/input/update.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/flow/world.h"
#include "guest/script/routines.h"

#include <array>
#include <cstring>

namespace corvale::guest::input {

namespace {

using namespace update_globals;

u32 InputClock(Guest& g) { return g.Read<u32>(guest::input::title::kInputClock); }

// Clock differences are taken modulo 2^32 and compared as signed values, so
// that a clock that wraps keeps its order.
s32 Since(u32 now, u32 then) { return static_cast<s32>(now - then); }

// At or below the lower bound, or NaN, gives the lower bound; the upper bound
// caps the rest.
float ClampUnit(Guest& g, float value) {
  const float lower = g.Read<float>(guest::core::title::kFloatMinusOne);
  const float upper = g.Read<float>(guest::core::title::kFloatOne);
  if (!(value > lower)) return lower;
  return value < upper ? value : upper;
}

u32 ControlAt(u32 table, u32 index) { return table + index * u32{sizeof(ControlState)}; }

}  // namespace

// The clock moves first because the device updates stamp and compare times against it. A call with
// 0 ticks leaves it standing, so WorldTickInputStep can restamp the keys without letting time
// pass.
void UpdateInput(Guest& g, u32 ticks, u32 refresh, u32 accumulate) {
  g.Write<u32>(guest::input::title::kInputClock, InputClock(g) + ticks);
  g.Call(guest::input::routine::ControllerElementUpdate, ticks, refresh, accumulate);
  g.Call(guest::input::routine::UpdatePointerDevice, ticks, refresh, accumulate);
  g.Call(guest::input::routine::UpdateKeyboardTable, ticks, refresh, accumulate);
}
GUEST_FUNCTION(0x821116B0, UpdateInput);

// The hold bit in the world's flags remembers the last state, so work is done only on a tick where
// busy and held differ.
void WorldTickInputStep(Guest& g, u32 world) {
  const bool busy = (g.CallAt<u32>(AddressOf(guest::script::routine::IsAnyCameraStackBusy), world) & 0xFF) != 0;
  const u32 flags = g.Read<u32>(world + offsetof(InputWorld, flags));
  const bool held = (flags & kCameraHoldBit) != 0;
  if (!held && busy) {
    // The bit is stored before the calls that follow, so a change they make to the flags word is
    // not overwritten with the copy read above.
    g.Write<u32>(world + offsetof(InputWorld, flags), flags | kCameraHoldBit);
    g.Call(guest::objects::routine::FlaggedEntryTableSuspendAll);
    script::flow::EvaluateWithDefaultArguments(g, g.Read<u32>(guest::core::title::kCurrentSession) + kSessionStartElement);
    // Refresh 0 makes UpdateKeyboardTable keep the raw values and set the press times to the
    // present, so a key that is down restarts its hold from zero.
    g.Call(guest::input::routine::UpdateInput, 0u, 0u, 1u);
  } else if (held && !busy) {
    g.Write<u32>(world + offsetof(InputWorld, flags), flags & ~kCameraHoldBit);
    script::flow::EvaluateWithDefaultArguments(g, g.Read<u32>(guest::core::title::kCurrentSession) + kSessionEndElement);
    g.Call(guest::objects::routine::FlaggedEntryTableResumeAll);
  }
}
GUEST_FUNCTION(0x82179860, WorldTickInputStep);

// After this, a keyboard refresh clears the connected byte but finds it set in its copy, and so
// reports a connection change whatever the byte held before.
void FlagAllPadStates(Guest& g) {
  for (u32 k = 0; k < platform::kPadUsers; ++k) g.Write<u8>(guest::core::title::kControllerStates + kPadStateBlockSize * k + offsetof(platform::ControllerState, connected), 1);
  g.Write<u8>(guest::core::title::kGlobalStateRecord + offsetof(AuxiliaryTable, connected), 1);
  g.Write<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, connected), 1);
}
GUEST_FUNCTION(0x820B9710, FlagAllPadStates);

s32 FindActivePad(Guest& g) {
  for (u32 k = 0; k < platform::kPadUsers; ++k) {
    if (g.At<platform::PadRecord>(platform::PadRecordAddress(k)).connected != 0) return static_cast<s32>(k);
  }
  return -1;
}
GUEST_FUNCTION(0x820B99B0, FindActivePad);

void ResetAllPadStates(Guest& g) {
  for (u32 k = 0; k < platform::kPadUsers; ++k) {
    g.Call(guest::objects::routine::PadStateBlockInit, guest::core::title::kControllerStates + kPadStateBlockSize * k);
    g.Call(guest::objects::routine::PadStateBlockInit, guest::core::title::kPadStateBlocksB + kPadStateBlockSize * k);
  }
  for (u32 k = 0; k < platform::kPadUsers; ++k) g.CallAt(address::kSetPadVibration, k);
}
GUEST_FUNCTION(0x820B99E8, ResetAllPadStates);

u32 InitInputDevices(Guest& g, u32) {
  if ((static_cast<u32>(g.Call(guest::input::routine::ResetPadsAndCursor)) & 0xFF) == 0) return 0;
  for (const u32 offset : {128u, 132u, 156u}) g.Write<u32>(guest::core::title::kGlobalStateRecord + offset, 0);
  g.Call(guest::input::routine::ResetAllInputState);
  return 1;
}
GUEST_FUNCTION(0x82111658, InitInputDevices);

// The byte is centred on 128, the dead zone is taken off towards zero, and the rest is divided by
// 127 less the dead zone. With a dead zone of 20, raw 200 gives 52 / 107 = 0.486, raw 110 gives 0
// and raw 255 gives 1. Raw 0 gives -108 / 107, just past the end, which is why the clamp is
// needed.
float AxisFromByte(Guest& g, u8 raw, u8 dead_zone) {
  EnterScalarFloatMode(g.ctx);
  s32 v = s32{raw} - 128;
  if (raw >= 128) {
    v = v - dead_zone > 0 ? v - dead_zone : 0;
  } else {
    v = v + dead_zone < 0 ? v + dead_zone : 0;
  }
  // Dead zone 127 divides by 0: the quotient is NaN or -inf, and both give
  // the lower bound.
  return ClampUnit(g, static_cast<float>(v) / static_cast<float>(127 - s32{dead_zone}));
}
GUEST_FUNCTION(0x820B9750, AxisFromByte);

// Only the raw value is taken from `previous`. The press and repeat times come from `control`
// itself, so that record must persist between updates.
void UpdateControlState(Guest& g, u32 control, u32 previous, u8 repeat, u8 analog, u8 threshold) {
  EnterScalarFloatMode(g.ctx);
  auto& c = g.At<ControlState>(control);
  const u8 previous_raw = g.At<ControlState>(previous).raw;
  const u32 now = InputClock(g);
  if (analog != 0) {
    c.value = g.CallBody<&AxisFromByte>(guest::input::routine::AxisFromByte, c.raw, threshold);
  } else {
    const u8 amount = c.raw >= threshold ? static_cast<u8>(c.raw - threshold) : 0;
    // The reduced amount replaces raw, so edges are judged after the threshold, and a second call
    // without a fresh reading would subtract it again. With a threshold of 30, raw 100 becomes 70
    // and raw 20 becomes 0.
    c.raw = amount;
    const float full_scale = g.Read<float>(guest::core::title::kMathConstUnitToByte);
    c.value = static_cast<float>(amount) / (full_scale - static_cast<float>(threshold));
  }
  const u8 raw = c.raw;
  const bool pressed = previous_raw == 0 && raw != 0;
  c.pressed = pressed ? 1 : 0;
  if (pressed) {
    // This needs the time of the previous press, so it must run before press_time is overwritten.
    // A gap equal to the interval is no double press.
    c.double_press = Since(now, c.press_time) < g.Read<s32>(guest::input::title::kDoublePressInterval) ? 1 : 0;
    c.press_time = now;
    c.repeat_time = now;
  } else {
    c.double_press = 0;
  }
  c.released = previous_raw != 0 && raw == 0 ? 1 : 0;
  c.repeated = 0;
  // Rest is 128 for an analog control and 0 otherwise. The edges are already set here, so a key
  // that has just come up still reports its release.
  if (raw == (analog != 0 ? 128 : 0)) {
    c.held_time = 0;
    return;
  }
  c.held_time = now - c.press_time;
  // A repeat raises pressed again, so code that looks only at pressed sees repeats too. press_time
  // is left alone, so the hold time goes on growing.
  if (repeat != 0 && static_cast<s32>(u32{c.held_time}) > g.Read<s32>(guest::input::title::kRepeatDelay) &&
      Since(now, c.repeat_time) > g.Read<s32>(guest::input::title::kRepeatInterval)) {
    c.repeated = 1;
    c.pressed = 1;
    c.repeat_time = now;
  }
}
GUEST_FUNCTION(0x820B97E0, UpdateControlState);

namespace {

// A 16-byte vector in guest byte order permuted by a control vector (both
// sources the same vector, so only the low four bits of each index count).
std::array<float, 4> Permute(Guest& g, u32 vector, u32 control) {
  std::array<u8, 16> bytes{};
  for (u32 i = 0; i < 16; ++i) bytes[i] = g.Read<u8>(vector + (g.Read<u8>(control + i) & 15u));
  std::array<float, 4> lanes{};
  for (u32 i = 0; i < 4; ++i) {
    const u32 word = u32{bytes[4 * i]} << 24 | u32{bytes[4 * i + 1]} << 16 | u32{bytes[4 * i + 2]} << 8 | bytes[4 * i + 3];
    lanes[i] = std::bit_cast<float>(word);
  }
  return lanes;
}

}  // namespace

// The index record names the stick's x and y controls (+0, +4) and the
// controls fired by a negative and a positive turn (+16, +20).
float StickRotationGesture(Guest& g, u32 live, u32 previous, u32 index, float accumulator) {
  const auto control = [&](u32 table, u32 offset) { return ControlAt(table, g.Read<u32>(index + offset)); };
  const u32 x = 0, y = 4, negative = 16, positive = 20;
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame frame(g, 32);
  const u32 a = frame.Locals();
  const u32 b = a + 16;
  const auto fill = [&](u32 vector, u32 table) {
    g.Write<float>(vector, g.At<ControlState>(control(table, x)).value);
    g.Write<float>(vector + 4, g.At<ControlState>(control(table, y)).value);
    g.Write<float>(vector + 8, neutral);
    g.Write<float>(vector + 12, neutral);
  };
  fill(a, previous);
  fill(b, live);
  g.Call(guest::math::routine::Vec3Normalize, a);
  const float length = g.Call(guest::math::routine::Vec3Normalize, b);
  EnterScalarFloatMode(g.ctx);
  const auto set_raw = [&](u32 offset, u8 raw) { g.At<ControlState>(control(live, offset)).raw = raw; };
  const float magnitude = length < 0.0f ? -length : length;
  // The negated test makes a NaN length count as a stick at rest. Rest clears both turn controls
  // and drops the turn gathered so far.
  if (!(magnitude > g.Read<float>(guest::core::title::kFloatEpsilon))) {
    set_raw(negative, 0);
    set_raw(positive, 0);
    return neutral;
  }
  // In yzx order lane 2 holds x and in zxy order it holds y, so the products below are a.x * b.y
  // and a.y * b.x. Their difference is the sine of the angle from the previous direction to the
  // live one: from (1, 0) to (0, 1) it is 1, a quarter turn.
  const auto a1 = Permute(g, a, guest::core::title::kRotateYzx);
  const auto b0 = Permute(g, b, guest::core::title::kRotateZxy);
  const auto a0 = Permute(g, a, guest::core::title::kRotateZxy);
  const auto b1 = Permute(g, b, guest::core::title::kRotateYzx);
  // Two products, each rounded to single precision, then their difference.
  const float first = a1[2] * b0[2];
  const float second = a0[2] * b1[2];
  const float s = ClampUnit(g, first - second);
  const float angle = g.Call(guest::math::routine::ClampedArcSine, s);
  EnterScalarFloatMode(g.ctx);
  // The accumulator runs against the sign of the sine, and a reversal discards what was gathered
  // the other way. With a positive sine and an angle of 0.2, -0.5 goes to -0.7, but 0.5 starts
  // over at -0.2.
  if (s > neutral) {
    accumulator = accumulator > neutral ? -angle : accumulator - angle;
  } else if (s < neutral) {
    accumulator = accumulator < neutral ? -angle : accumulator - angle;
  }
  // Firing returns neutral so that the next turn is counted from zero. A later call that does not
  // fire puts both controls back to 0.
  if (accumulator >= g.Read<float>(guest::input::title::kGesturePositive)) {
    set_raw(positive, 255);
    return neutral;
  }
  if (accumulator <= g.Read<float>(guest::input::title::kGestureNegative)) {
    set_raw(negative, 255);
    return neutral;
  }
  set_raw(negative, 0);
  set_raw(positive, 0);
  return accumulator;
}
GUEST_FUNCTION(0x820B9B10, StickRotationGesture);

namespace {

// `count` limits how many sources are read. The zeros that fill the shorter lists must stay
// outside it, because 0 is itself a valid key index.
struct DerivedKey {
  u32 key;
  std::array<u32, 3> sources;
  u32 count;
};
constexpr DerivedKey kDerivedKeys[] = {
    {68, {70, 74, 0}, 2}, {69, {71, 73, 0}, 2}, {62, {63, 67, 0}, 2}, {105, {1, 61, 94}, 3}, {106, {1, 61, 94}, 3},
};
// Each key is among its own sources, so its own press survives the derivation: key 78 ends at 255
// when either 78 or 95 is down.
constexpr DerivedKey kDigitKeys[] = {
    {78, {78, 95, 0}, 2}, {79, {79, 102, 0}, 2}, {80, {80, 104, 0}, 2}, {81, {81, 92, 0}, 2},
    {82, {82, 96, 0}, 2}, {83, {83, 98, 0}, 2},  {84, {84, 103, 0}, 2}, {85, {85, 99, 0}, 2},
    {86, {86, 97, 0}, 2}, {87, {87, 101, 0}, 2},
};

void Derive(Guest& g, u32 table, const DerivedKey& d) {
  bool any = false;
  for (u32 i = 0; i < d.count; ++i) any = any || g.At<ControlState>(ControlAt(table, d.sources[i])).raw != 0;
  g.At<ControlState>(ControlAt(table, d.key)).raw = any ? 255 : 0;
}

}  // namespace

void UpdateKeyboardTable(Guest& g, u32 ticks, u32 refresh, u32 accumulate) {
  const u32 table = guest::core::title::kControlOptionsA;
  GuestFrame frame(g, kKeyboardTableSize);
  const u32 copy = frame.Locals();
  // The copy is taken before anything changes, because it supplies the previous raw values, the
  // old connected byte and the records for the idle comparison.
  std::memcpy(g.Host(copy), g.Host(table), kKeyboardTableSize);

  if (refresh != 0) {
    for (u32 k = 0; k < kKeyboardKeys; ++k) g.At<ControlState>(ControlAt(table, k)).raw = 0;
    g.Write<u8>(table + offsetof(KeyboardState, connected), 0);
    g.Write<u8>(table + offsetof(KeyboardState, connection_changed), g.Read<u8>(copy + offsetof(KeyboardState, connected)) != 0 ? 1 : 0);
  } else {
    const u32 now = InputClock(g);
    for (u32 k = 0; k < kKeyboardKeys; ++k) g.At<ControlState>(ControlAt(table, k)).press_time = now;
  }

  // Derived keys must be settled before the loop below, which gives them edges and repeats. No
  // entry reads a key that another entry writes, so their order is free.
  for (const DerivedKey& d : kDerivedKeys) Derive(g, table, d);
  if (g.At<ControlState>(ControlAt(table, keyboard::kDigitSwitchKey)).raw == 0) {
    for (const DerivedKey& d : kDigitKeys) Derive(g, table, d);
  }

  g.Write<u8>(table + offsetof(KeyboardState, typed_char), 0);
  for (u32 k = 0; k < kKeyboardKeys; ++k) {
    g.Call(guest::input::routine::UpdateControlState, ControlAt(table, k), ControlAt(copy, k), 1u, 0u, 0u);
    const auto& key = g.At<ControlState>(ControlAt(table, k));
    // When several keys qualify in one update, the highest index wins, since each overwrites the
    // character before it.
    if ((key.pressed == 1 || key.repeated == 1) && g.Read<u8>(guest::core::title::kControlCodeMap + 2 * k) != 0) {
      g.Write<u8>(table + offsetof(KeyboardState, typed_char), static_cast<u8>(g.Call(guest::objects::routine::MapControlCode, k)));
    }
  }

  // Whole records are compared, hold times included, so a held key counts as activity while the
  // clock moves. The idle time itself lies beyond the compared bytes.
  if (std::memcmp(g.Host(table), g.Host(copy), kKeyboardRecordBytes) != 0) {
    g.Write<u32>(table + offsetof(KeyboardState, idle_time), 0);
  } else if (accumulate != 0) {
    g.Write<u32>(table + offsetof(KeyboardState, idle_time), g.Read<u32>(table + offsetof(KeyboardState, idle_time)) + ticks);
  }
}
GUEST_FUNCTION(0x820B9CF0, UpdateKeyboardTable);

}  // namespace corvale::guest::input
