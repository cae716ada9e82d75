// The level arithmetic of playback: the fade curve between two bounds, the
// logarithmic level ramp, the six-level directional panning, and the two
// small tables their callers keep (the global slot table and an object's
// eight timed channels).
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/fp.h"
#include <cmath>
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/title_data.h"

namespace corvale::guest::render {

namespace {

float TitleFloat(const Guest& g, u32 address) { return g.Read<float>(address); }

// One of an object's eight timed channels (at +32, 20 bytes each).
struct TimedChannel {
  u8 active;
  u8 pad1[3];
  be<float> level;
  be<float> rate;
  be<s32> parameter;
  be<u32> key;
};
GUEST_SIZE(TimedChannel, 20);
GUEST_OFFSET(TimedChannel, level, 4);
GUEST_OFFSET(TimedChannel, rate, 8);
GUEST_OFFSET(TimedChannel, parameter, 12);
GUEST_OFFSET(TimedChannel, key, 16);
inline constexpr u32 kTimedChannelsAt = 32;
inline constexpr s32 kTimedChannels = 8;

inline constexpr u32 kSlotSize = 8;
inline constexpr u32 kSlotInUse = 4;

// One direction row of a panning layout.
struct PanRow {
  u32 level;
  u32 direction;  // 0: straight ahead
  u32 slope;
  u32 offset1;
  u32 offset2;
};
inline constexpr PanRow kFiveLevels[] = {
    {2, 0, title::kPanSlopeLevel2, guest::input::title::kFrictionScale, guest::core::title::kShapeInverseMass},
    {0, guest::objects::title::kShapeC2, title::kPanSlopeA, guest::input::title::kFrictionScale,
     guest::core::title::kShapeInverseMass},
    {4, title::kPanDirectionLevel4, title::kPanSlopeA, guest::input::title::kFrictionScale,
     guest::core::title::kShapeInverseMass},
    {5, title::kPanDirectionLevel5, title::kPanSlopeB, guest::input::title::kFrictionScale,
     guest::core::title::kShapeInverseMass},
    {1, title::kPanDirectionLevel1, title::kPanSlopeB, guest::input::title::kFrictionScale,
     guest::core::title::kShapeInverseMass},
};
inline constexpr PanRow kFourLevels[] = {
    {0, guest::objects::title::kShapeC2, title::kPanSlopeB, guest::effects::title::kClass798ValueDefault,
     guest::core::title::kLevelStep},
    {4, title::kPanDirectionLevel4, title::kPanSlopeB, guest::effects::title::kClass798ValueDefault,
     guest::core::title::kLevelStep},
    {5, title::kPanDirectionLevel5, title::kPanSlopeB, guest::effects::title::kClass798ValueDefault,
     guest::core::title::kLevelStep},
    {1, title::kPanDirectionLevel1, title::kPanSlopeB, guest::effects::title::kClass798ValueDefault,
     guest::core::title::kLevelStep},
};
inline constexpr u32 kPanLevels = 6;

}  // namespace

// (-, -, -, mode, x, start, end): one at or below start; past it t = (x -
// start) / (end - start), left unclamped, shapes the fade by the mode: 0 the
// title's logarithmic curve, 1 linear, 2 quadratic, 3 quartic, any other one.
float FadeCurve(Guest& g, u32, u32, u32, s32 mode, float x, float start, float end) {
  const float one = TitleFloat(g, guest::core::title::kFloatOne);
  if (!(x > start)) return one;
  float t = (x - start) / (end - start);
  switch (mode) {
    case 0: {
      GuestFrame frame(g, 16);
      const u32 param = frame.Locals();
      for (u32 i = 0; i < 16; i += 4) g.Write<u32>(param + i, 0);
      g.Call(guest::objects::routine::StoreLevelFromGain, param, one);
      EnterScalarFloatMode(g.ctx);
      g.Write<float>(param, TitleFloat(g, guest::objects::title::kSilentLevel) * t);
      return g.Call(guest::objects::routine::EvalFloatWithCrtMath, param);
    }
    case 1: return one - t;
    case 3: t = t * t; [[fallthrough]];
    case 2: return static_cast<float>(NegativeMultiplySubtractSingle(t, t, one));
    default: return one;
  }
}
GUEST_FUNCTION(0x820BCC78, FadeCurve);

// (ramp, linear level, steps, limit): the target on the logarithmic scale,
// the step that reaches it over steps + 1 updates (limited when asked), and
// the first step taken at once.
void LevelRampSetTarget(Guest& g, u32 ramp, float level, u32 steps, u8 limit) {
  const float lo = TitleFloat(g, guest::core::title::kFloatZero);
  const float hi = TitleFloat(g, guest::core::title::kFloatOne);
  if (level <= lo) {
    level = lo;
  } else if (level >= hi) {
    level = hi;
  }
  g.Call(guest::objects::routine::StoreLevelFromGain, ramp + u32{offsetof(objects::RampValue, target)}, level);
  EnterScalarFloatMode(g.ctx);
  // The ramp record: active byte, current level, target level and step.
  objects::RampValue& r = g.At(Ptr<objects::RampValue>(ramp));
  const s32 updates = static_cast<s32>(steps + 1);  // wraps as the title's add does
  float step = (r.target - r.value) / static_cast<float>(updates);
  if (limit != 0) {
    const float smin = TitleFloat(g, title::kLevelStepMin);
    const float smax = TitleFloat(g, title::kLevelStepMax);
    if (step <= smin) {
      step = smin;
    } else if (step >= smax) {
      step = smax;
    }
  }
  r.rate = step;
  r.value = r.value + r.rate;
  r.active = r.rate == lo ? 0 : 1;  // NaN counts as different
}
GUEST_FUNCTION(0x820BA140, LevelRampSetTarget);

// r4 position, r7 accumulator (six levels), r8 base levels, r9 attenuation
// curve, f1 near distance, f2 far distance: the source's six levels by its
// azimuth, spread toward equal weights when near, attenuated by distance,
// merged into the accumulator by per-level maximum. Past the far distance
// nothing changes.
void PanSixLevels(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 position = ctx.r4.u32, accumulator = ctx.r7.u32, levels = ctx.r8.u32;
  const s32 curve = ctx.r9.s32;
  const float near_distance = static_cast<float>(ctx.f[1]), far_distance = static_cast<float>(ctx.f[2]);
  const Vec128 p = LoadVector(base, position);
  const float squared = FloatElement(VectorDotProduct3(ctx, p, p), 0);
  EnterScalarFloatMode(ctx);
  const float d = std::sqrt(squared);
  if (d > far_distance) return;
  const float a = TitleFloat(g, guest::core::title::kFloatZero);
  const float b = TitleFloat(g, guest::core::title::kFloatOne);
  float u = d / near_distance;
  if (u > b) u = b;
  float theta = 0;
  {
    GuestFrame frame(g, 16);
    const u32 direction = frame.Locals();
    StoreVector(base, direction, p);
    g.Call(guest::math::routine::Vec3Normalize, direction);
    theta = g.Call(guest::math::routine::HeadingFromDirection, direction);
  }
  const float att = g.Call(guest::render::routine::FadeCurve, 0u, 0u, 0u, curve, d, near_distance, far_distance);
  float w[kPanLevels] = {a, a, a, a, a, a};
  const float base0 = g.Read<float>(levels);
  if (base0 == a) {
    w[2] = b;
  } else {
    const bool five = g.Read<float>(levels + 8) != a;
    const float pi = TitleFloat(g, guest::script::title::kHeadingWrapHigh);
    const float turn = TitleFloat(g, guest::core::title::kMathConstHeadingWrap);
    auto weigh = [&](const PanRow& row) {
      float delta = row.direction == 0 ? -theta : TitleFloat(g, row.direction) - theta;
      if (delta > pi) delta = delta - turn;
      if (delta < a) delta = -delta;
      const float gain = (TitleFloat(g, row.offset1) - delta * TitleFloat(g, row.slope)) * u + TitleFloat(g, row.offset2);
      w[row.level] = gain >= a ? gain : a;
    };
    if (five) {
      for (const PanRow& row : kFiveLevels) weigh(row);
    } else {
      for (const PanRow& row : kFourLevels) weigh(row);
      w[2] = a;
    }
    const float s = b / ((((w[5] + w[1]) + w[4]) + w[0]) + w[2]);
    for (float& weight : w) weight = weight * s;
  }
  auto merge = [&](u32 level, float weight) {
    const float v = weight * att;
    const u32 at = accumulator + 4 * level;
    if (v > g.Read<float>(at)) g.Write<float>(at, v);
  };
  for (const u32 level : {0u, 1u, 4u, 5u, 2u}) merge(level, g.Read<float>(levels + 4 * level) * w[level]);
  merge(3, g.Read<float>(levels + 12));
}
GUEST_FUNCTION(0x820BDB10, PanSixLevels);

// (slot index): a slot in use is released and cleared; a free one is left.
void ReleaseChannelSlot(Guest& g, s32 index) {
  const u32 slot = g.Read<u32>(guest::core::title::kSlotTable) + kSlotSize * static_cast<u32>(index);
  if (g.Read<u32>(slot + kSlotInUse) == 0) return;
  g.Call(guest::objects::routine::FinishPendingJob, slot);
  g.Write<u32>(slot, 0);
  g.Write<u32>(slot + kSlotInUse, 0);
}
GUEST_FUNCTION(0x820B5988, ReleaseChannelSlot);

// (object, channel, start, parameter, key): starts or stops one of the eight
// timed channels; a start with a new key begins at the title's zero level.
void TimedChannelSet(Guest& g, u32 object, s32 index, u8 start, s32 parameter, u32 key) {
  if (index < 0 || index >= kTimedChannels) return;
  TimedChannel& c = g.At(Ptr<TimedChannel>(object + kTimedChannelsAt + u32{sizeof(TimedChannel)} * static_cast<u32>(index)));
  const float zero = TitleFloat(g, guest::core::title::kFloatZero);
  const float one = TitleFloat(g, guest::core::title::kFloatOne);
  c.parameter = parameter;
  if (start == 0) {
    c.rate = TitleFloat(g, guest::core::title::kFloatMinusOne);
    if (parameter == 0) {
      c.active = 0;
      c.level = zero;
    }
    return;
  }
  if (c.key != key) {
    c.level = zero;
    c.key = key;
  }
  c.rate = one;
  c.active = 1;
  if (parameter == 0) c.level = one;
}
GUEST_FUNCTION(0x820B7118, TimedChannelSet);

}  // namespace corvale::guest::render
