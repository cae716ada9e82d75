// Small routines that other areas call: the release of an object held by
// handle, two integers scaled through a handle's object, the invocation of a
// deferred-call record, a state-group test, the reset of the per-pad counters
// and the two-axis accumulator of the controller classes.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kSlotDeletingDestructor = 9;
inline constexpr u32 kSlotDeferredCall = 18;

// Scaled-handle record.
inline constexpr u32 kSourceHandle = 8;
inline constexpr u32 kOffset = 12;
inline constexpr u32 kScale = 24;
inline constexpr u32 kSourceValue = 88;  // s32 of the source object

// Deferred-call record (20 bytes) and the words of its target.
inline constexpr u32 kCallObject = 0;
inline constexpr u32 kCallLastArgument = 4;
inline constexpr u32 kCallFloat = 8;
inline constexpr u32 kCallContextWord = 12;
inline constexpr u32 kCallFifthArgument = 16;
inline constexpr u32 kTargetContextWord = 20;
inline constexpr u32 kTargetSecond = 16;
inline constexpr u32 kTargetSeventh = 832;

inline constexpr u32 kPads = 4;
inline constexpr u32 kPadRecordSize = 2116;

// Settings singleton: the stick's dead-zone byte and scale.
inline constexpr u32 kDeadZone = 104;
inline constexpr u32 kStickScale = 108;

// The source object's value times the record's scale, the product rounded
// to single precision or, with the offset, one fused multiply-add rounded
// once; truncated (saturating) into the result slot, 0 without a live source.
// r3 still holds the result slot on return, and callers read the value
// through it.
u32 EvaluateScaled(Guest& g, u32 out, u32 record, bool with_offset) {
  const u32 source = core::ResolveHandle(g, g.Read<u32>(record + kSourceHandle));
  if (source == 0) {
    g.Write<u32>(out, 0);
    return out;
  }
  EnterScalarFloatMode(g.ctx);
  const double value = static_cast<float>(g.Read<s32>(source + kSourceValue));
  const double scale = g.Read<float>(record + kScale);
  const double result = with_offset ? MultiplyAddSingle(value, scale, static_cast<float>(g.Read<s32>(record + kOffset)))
                                    : MultiplySingle(value, scale);
  g.Write<u32>(out, static_cast<u32>(ConvertToWordTruncated(result)));
  return out;
}

}  // namespace

// (slot): the live object a slot names is destroyed and freed; the slot is
// cleared whatever it held.
void ResolveHandleChecked(Guest& g, u32 slot) {
  const u32 object = core::ResolveHandle(g, g.Read<u32>(slot));
  if (object != 0) g.CallVirtual(object, kSlotDeletingDestructor, 1u);
  g.Write<u32>(slot, 0);
}
GUEST_FUNCTION(0x820BABF8, ResolveHandleChecked);

// (out, record) -> out: the scaled source value.
u32 ScaledHandleIntEvaluate(Guest& g, u32 out, u32 record) { return EvaluateScaled(g, out, record, false); }
GUEST_FUNCTION(0x820B73D0, ScaledHandleIntEvaluate);

// (out, record) -> out: the scaled source value plus the record's offset.
u32 ScaledHandleIntEvaluateWithOffset(Guest& g, u32 out, u32 record) { return EvaluateScaled(g, out, record, true); }
GUEST_FUNCTION(0x820B7468, ScaledHandleIntEvaluateWithOffset);

// (owner, record, target) -> the called virtual's answer. The target's word
// +20 holds the record's context word for the call and is restored after it.
// The render context's indexed binding entries reach this routine too, with
// the context as owner, a binding entry as record and a third word as target.
u32 DeferredCallRecordInvoke(Guest& g, u32 owner, u32 record, u32 target) {
  const u32 saved = g.Read<u32>(target + kTargetContextWord);
  g.Write<u32>(target + kTargetContextWord, g.Read<u32>(record + kCallContextWord));
  const u32 serial = g.Call(guest::objects::routine::NextSerialNumber);
  const u32 object = g.Read<u32>(record + kCallObject);
  // Eight word arguments fill r3..r10; the float goes in f1 beside them.
  g.ctx.f[1] = static_cast<double>(g.Read<float>(record + kCallFloat));
  const u32 result = g.CallVirtual<u32>(object, kSlotDeferredCall, owner, target + kTargetSecond, serial,
                                        g.Read<u32>(record + kCallFifthArgument), target, target + kTargetSeventh,
                                        g.Read<u32>(record + kCallLastArgument));
  g.Write<u32>(target + kTargetContextWord, saved);
  return result;
}
GUEST_FUNCTION(0x820B6840, DeferredCallRecordInvoke);

// (object) -> 1 for the states 0, 1, 7 and 8 of the word +216.
u32 TestStateGroup(Guest& g, u32 object) {
  const u32 state = g.Read<u32>(object + 216);
  return state == 0 || state == 1 || state == 7 || state == 8 ? 1 : 0;
}
GUEST_FUNCTION(0x820B7520, TestStateGroup);

// (): the four pads' counters, then the two counters beside them.
void ClearPerPadCounters(Guest& g) {
  for (u32 i = 0; i < kPads; ++i) g.Write<u32>(guest::render::title::kPadCounters + kPadRecordSize * i, 0);
  g.Write<u32>(guest::render::title::kPadCounterB, 0);
  g.Write<u32>(guest::render::title::kPadCounterC, 0);
}
GUEST_FUNCTION(0x820B96D0, ClearPerPadCounters);

// (pair, x byte, y byte, x out, y out): each axis's deflection (y first)
// times the stick scale added to the pair, clamped to the unit range and
// stored in the pair and the outputs. y's product is rounded before the add,
// x's is one fused multiply-add. Without the settings object nothing
// changes.
void AccumulateAxisPair(Guest& g, u32 pair, u8 x_byte, u8 y_byte, u32 out_x, u32 out_y) {
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  if (settings == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a stick pair was accumulated without the settings object; nothing changes");
    return;
  }
  const u8 dead_zone = g.Read<u8>(settings + kDeadZone);
  const double scale = g.Read<float>(settings + kStickScale);
  const double ay = g.Call(guest::input::routine::AxisFromByte, y_byte, dead_zone);
  const double ax = g.Call(guest::input::routine::AxisFromByte, x_byte, dead_zone);
  EnterScalarFloatMode(g.ctx);
  const double lower = g.Read<float>(guest::core::title::kFloatMinusOne);
  const double upper = g.Read<float>(guest::core::title::kFloatOne);
  const auto clamp = [&](double v) { return !(v > lower) ? lower : !(v < upper) ? upper : v; };
  const float y = static_cast<float>(clamp(AddSingle(g.Read<float>(pair + 4), MultiplySingle(ay, scale))));
  const float x = static_cast<float>(clamp(MultiplyAddSingle(ax, scale, g.Read<float>(pair))));
  g.Write<float>(pair, x);
  g.Write<float>(out_x, x);
  g.Write<float>(pair + 4, y);
  g.Write<float>(out_y, y);
}
GUEST_FUNCTION(0x820B9A48, AccumulateAxisPair);

}  // namespace corvale::guest::render
