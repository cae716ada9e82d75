// Blend values of the render side: the eight channels of a blend set that
// move a value towards the title's limits over a duration, the single blend
// value with a direction beside a matrix, and the start states of that record
// and of the effect transform record.
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

namespace ct = guest::core::title;

constexpr u32 kChannels = 32, kChannelSize = 20, kChannelCount = 8;
constexpr u32 kActive = 0, kValue = 4, kChange = 8, kDuration = 12;
constexpr u32 kBlendValue = 68, kBlendRate = 72;
constexpr u32 kUpperLimit = ct::kFloatOne;

float Single(double x) { return static_cast<float>(RoundToSingle(x)); }

}  // namespace

void BlendSetAdvance(Guest& g, u32 object, s32 elapsed) {
  EnterScalarFloatMode(g.ctx);
  const float lower = g.Read<float>(ct::kFloatZero), upper = g.Read<float>(kUpperLimit);
  const float scale = g.Read<float>(ct::kTickScale), t = static_cast<float>(elapsed);
  for (u32 k = 0; k < kChannelCount; ++k) {
    const u32 c = object + kChannels + kChannelSize * k;
    const s32 duration = g.Read<s32>(c + kDuration);
    if (g.Read<u8>(c + kActive) == 0 || duration == 0) continue;
    const float ratio = Single(static_cast<double>(Single(static_cast<double>(t) * scale)) /
                               Single(static_cast<double>(scale) * static_cast<float>(duration)));
    float v = Single(MultiplyAdd(ratio, g.Read<float>(c + kChange), g.Read<float>(c + kValue)));
    if (v <= lower) {
      v = lower;
    } else if (v >= upper) {
      v = upper;
    }
    g.Write<float>(c + kValue, v);
    if (!(v > lower)) g.Write<u8>(c + kActive, 0);
  }
}
GUEST_FUNCTION(0x820B71B8, BlendSetAdvance);

// Only the limit of the direction taken applies: going down the value is not
// held below the upper limit, going up not above the lower one.
void BlendMatrixRecordStep(Guest& g, u32 record, s32 elapsed, u32 up) {
  EnterScalarFloatMode(g.ctx);
  const double value = g.Read<float>(record + kBlendValue), rate = g.Read<float>(record + kBlendRate);
  const double t = static_cast<float>(elapsed);
  if ((up & 0xFF) == 0) {
    const float w = Single(MultiplyAdd(-rate, t, value));
    g.Write<float>(record + kBlendValue, w >= 0.0f ? w : g.Read<float>(ct::kFloatZero));
  } else {
    const float w = Single(MultiplyAdd(rate, t, value)), upper = g.Read<float>(kUpperLimit);
    g.Write<float>(record + kBlendValue, w > upper ? upper : w);
  }
}
GUEST_FUNCTION(0x820B76C8, BlendMatrixRecordStep);

u32 BlendMatrixRecordInit(Guest& g, u32 record) {
  g.Call(guest::render::routine::GetVmxConstants, record);
  const u32 lower = g.Read<u32>(ct::kFloatZero);
  g.Write<u16>(record + 64, 0);
  g.Write<u16>(record + 66, 0xFFFF);
  g.Write<u32>(record + kBlendValue, lower);
  g.Write<u32>(record + kBlendRate, lower);
  g.Write<u32>(record + 76, 0);
  g.Write<u32>(record + 80, 0);
  return record;
}
GUEST_FUNCTION(0x820B7670, BlendMatrixRecordInit);

u32 EffectTransformRecordInit(Guest& g, u32 record) {
  g.Write<u16>(record, 0);
  g.Call(guest::render::routine::GetVmxConstants, record + 16);
  const u32 lower = g.Read<u32>(ct::kFloatZero);
  for (u32 at : {80u, 84u, 88u}) g.Write<u32>(record + at, lower);
  for (u32 at : {92u, 96u, 100u}) g.Write<u32>(record + at, 0);
  return record;
}
GUEST_FUNCTION(0x820B7738, EffectTransformRecordInit);

}  // namespace corvale::guest::render
