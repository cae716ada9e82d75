// Levels (a logarithmic scale) and gains (linear factors): the conversions
// with their silence floor, a level table's entry gain and the combined gain
// of three entries.
#include "guest/console/c_runtime_math.h"
#include "guest/core/title_data.h"
#include "guest/objects/objects_internal.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

namespace {
constexpr u32 kLevelTable = 4, kLevelEntrySize = 16;
}  // namespace

// The level's gain: LevelBase to the power single(level x LevelScale), in
// double, rounded to single; at or below the threshold the silent gain.
float EvalFloatWithCrtMath(Guest& g, u32 level) {
  EnterScalarFloatMode(g.ctx);
  const double exponent = MultiplySingle(g.Read<float>(level), g.Read<float>(guest::core::title::kDepthOffsetScale1));
  const double gain = RoundToSingle(console::Power(g, g.Read<double>(guest::objects::title::kLevelBase), exponent));
  if (g.Read<float>(guest::objects::title::kGainThreshold) < gain) return static_cast<float>(gain);
  return g.Read<float>(guest::core::title::kFloatZero);
}
GUEST_FUNCTION(0x8209FB58, EvalFloatWithCrtMath);

void StoreLevelFromGain(Guest& g, u32 destination, float gain) {
  float level = g.Read<float>(guest::objects::title::kSilentLevel);
  if (g.Read<float>(guest::objects::title::kGainThreshold) < gain) {
    level = static_cast<float>(g.Read<float>(guest::core::title::kLogScale) * console::LogarithmFixedBase(g, gain));
  }
  g.Write<float>(destination, level);
}
GUEST_FUNCTION(0x8209FBB0, StoreLevelFromGain);

float EntryGain(Guest& g, u32 owner, s32 index) {
  return EvalFloatWithCrtMath(g, owner + kLevelTable + kLevelEntrySize * static_cast<u32>(index));
}
GUEST_FUNCTION(0x8209FEC8, EntryGain);

float CombinedGainOfThree(Guest& g, u32 owner) {
  double product = g.Read<float>(guest::core::title::kFloatOne);
  for (u32 i = 0; i < 3; ++i) {
    const float gain = EvalFloatWithCrtMath(g, owner + kLevelTable + kLevelEntrySize * i);
    product = MultiplySingle(product, gain);
  }
  return static_cast<float>(MultiplySingle(g.Read<float>(guest::core::title::kMasterGain), product));
}
GUEST_FUNCTION(0x8209FE60, CombinedGainOfThree);

}  // namespace corvale::guest::objects
