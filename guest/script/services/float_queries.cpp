// Float-valued routines of the script layer: the state-bit query, the
// clamped inverse interpolation, the two rate records, the wrapped angle of
// a direction, the pair and colour setters, the camera sub-record copy and
// the copy of the element manager record.
#include <algorithm>
#include <cstring>

#include "guest/core/threads.h"
#include "guest/kit/fp.h"
#include "guest/platform/platform_calls.h"
#include "guest/script/services/camera.h"
#include "guest/script/services/float_queries.h"
#include "guest/script/services/services.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/title_data.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::script {

namespace {

float Constant(Guest& g, u32 address) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(address);
}

float False(Guest& g) { return Constant(g, guest::core::title::kFloatZero); }
float True(Guest& g) { return Constant(g, guest::core::title::kFloatOne); }

// The platform's u16 state words, by selector 0 to 5.
constexpr u32 kStateWords[6] = {guest::core::title::kSlotNameMask, guest::platform::title::kGuestMask, guest::platform::title::kOnlineMask, guest::platform::title::kIdentityChangedMask, guest::platform::title::kSettingsChangedMask, guest::platform::title::kChangedMask};
constexpr u32 kSubRecordSize = 368;
constexpr u32 kSelector = 8;  // the query element's selector word
// The constants the mode value is compared with, by selector 0 to 5.
constexpr u32 kModeConstants[6] = {guest::core::title::kFloatZero, guest::core::title::kFloatOne, guest::core::title::kFloatTwo, guest::core::title::kSmoothStepC3, guest::core::title::kFloatFour, guest::core::title::kShapeParameterC};
constexpr u32 kSubRecordGap = 11;  // the one byte of the sub-record that is not a field

// The element manager record (12,688 bytes) that the two-block copy takes.
struct ByteRange {
  u32 offset;
  u32 size;
};
constexpr ByteRange kManagerFields[] = {
    {8, 52},   // channel block A
    {60, 52},  // channel block B
    {112, 4},  // flag word
    // The rows from +128 are the first 4x4 matrix: they end at +192, where
    // the ring words begin.
    {128, 64},
    {192, 24},  // ring links and heads, busy count (+192 to +212)
    {216, 32},  // eight values (+216 to +244)
    // The rows from +256 are five: the second matrix and the row holding the
    // live-box layout cursor at +320. The layout code reads that cursor next
    // to the committed-box cursor at +12632, which is copied, so a copy that
    // left it behind would hand the destination a mismatched pair. They end
    // before the pending ring head at +336, which stays the destination's.
    {256, 80},
    // The words +12632 to +12640 (committed-box cursor, main pointer x and
    // z) and the four 8-byte pad pointer pairs that follow, which are all the
    // hit test reads (+12644 + 8p, p = 0 to 3); the record's last 12 bytes
    // are padding.
    {12632, 12 + 4 * 8},
};
constexpr u32 kManagerRequests = 340;
constexpr u32 kManagerRequestCount = 12628;
constexpr u32 kManagerRequestSize = 12;
constexpr s32 kManagerRequestCapacity = (kManagerRequestCount - kManagerRequests) / kManagerRequestSize;  // 1,024

void CopyRange(Guest& g, u32 destination, u32 source, u32 offset, u32 size) {
  std::memmove(g.Host(destination + offset), g.Host(source + offset), size);
}

}  // namespace

float ModeEqualsQuery(Guest& g, u32 element) {
  const u32 selector = g.Read<u32>(element + kSelector);
  if (selector >= 6) return False(g);
  const float mode = static_cast<float>(g.Call(guest::core::routine::QueryGlobalModeFlag) & 0xFF);
  return mode == Constant(g, kModeConstants[selector]) ? 1.0f : 0.0f;
}
GUEST_FUNCTION(0x8216E780, ModeEqualsQuery);

float ZeroQueryAsFloat(Guest& g, u32 element) {
  switch (g.Read<u32>(element + kSelector)) {
    case 0:
    case 2: return static_cast<float>(g.Call(guest::objects::routine::ReturnZero) & 0xFF);
    case 1: return static_cast<float>(static_cast<s32>(g.Call(guest::objects::routine::ReturnZero)));
    default: return False(g);
  }
}
GUEST_FUNCTION(0x8216EB58, ZeroQueryAsFloat);

void ZeroQuerySetFlag(Guest& g, u32 element, float value) {
  const u32 object = g.Call(guest::objects::routine::ReturnZero);
  if (object == 0) return;
  const u32 flag = value == False(g) ? 0 : 1;
  switch (g.Read<u32>(element + kSelector)) {
    case 0: g.CallVirtual(object, 148, flag); break;
    case 1: g.CallVirtual(object, 149, flag); break;
    default: break;
  }
}
GUEST_FUNCTION(0x8216F190, ZeroQuerySetFlag);

float PlatformStateQuery(Guest& g, u32 element) {
  switch (g.Read<u32>(element + kSelector)) {
    case 0: return (g.Read<u32>(guest::script::title::kPlatformFlags) & 0x1000) != 0 ? 1.0f : 0.0f;
    case 1: return g.Read<u32>(guest::core::title::kBoxStatus) == 0 ? True(g) : False(g);
    case 2: return static_cast<float>(g.Read<s32>(guest::core::title::kBoxPressed));
    default: return False(g);
  }
}
GUEST_FUNCTION(0x8216F768, PlatformStateQuery);

float QueryObjectMatches(Guest& g, u32 element) {
  const u32 object = g.Call(guest::objects::routine::ReturnZero);
  if (object == 0) return False(g);
  return g.CallVirtual<u32>(object, 15) == g.Read<u32>(element + kSelector) ? 1.0f : 0.0f;
}
GUEST_FUNCTION(0x8216F248, QueryObjectMatches);

float StateBitQuery(Guest& g, u32 selector, u32 spec) {
  bool set = false;
  if (selector < 6) {
    set = (spec & 0x20) == 0 && ((g.Read<u16>(kStateWords[selector]) >> (spec & 0x1F)) & 1) != 0;
  } else if (selector == 7) {
    set = g.Read<u8>(guest::script::title::kStateByte) != 0;
  }
  return set ? True(g) : False(g);
}
GUEST_FUNCTION(0x8216F840, StateBitQuery);

float InverseLerpClamped(Guest& g, float x, float low, float high) {
  const float zero = False(g), one = True(g);
  if (low == high) return zero;
  if (x <= low) return zero;
  if (x >= high) return one;
  const float t = static_cast<float>(DivideSingle(x - low, high - low));
  if (t < zero) return zero;
  if (t > one) return one;
  return t;
}
GUEST_FUNCTION(0x82170028, InverseLerpClamped);

void FloatRateRecordUpdate(Guest& g, u32 record, float value, s32 ticks) {
  g.Write<float>(record + 4, value);
  if (ticks == 0) {
    g.Write<float>(record, value);
    g.Write<float>(record + 8, False(g));
    return;
  }
  EnterScalarFloatMode(g.ctx);
  const float span = static_cast<float>(ticks) * Constant(g, guest::core::title::kTickScale);
  g.Write<float>(record + 20, std::fabs(value - g.Read<float>(record)) / span);
}
GUEST_FUNCTION(0x82168618, FloatRateRecordUpdate);

void FloatRateRecordBUpdate(Guest& g, u32 record, u32, s32 ticks, float value) {
  g.Write<float>(record + 20, value);
  if (ticks <= 0) {
    g.Write<float>(record + 16, value);
    g.Write<float>(record + 24, False(g));
    return;
  }
  const float c = Constant(g, guest::core::title::kTickScale);
  const float scale = static_cast<float>(g.Read<s32>(guest::core::title::kTicksPerFrame));
  const float span = (static_cast<float>(ticks) * c) / (scale * c);
  g.Write<float>(record + 24, (value - g.Read<float>(record + 16)) / span);
}
GUEST_FUNCTION(0x8216E0A0, FloatRateRecordBUpdate);

float ComputeWrappedAngle(Guest& g, u32 record) {
  const double y = -g.Read<float>(record + 16);
  const double x = g.Read<float>(record + 20);
  const float a = static_cast<float>(g.Call(guest::console::routine::ArcTangent2, y, x));
  const float scaled = a * Constant(g, guest::core::title::kMathConstInvAngleFactor);
  if (!(scaled > Constant(g, guest::core::title::kMathConstHeadingThreshold))) return scaled + Constant(g, guest::core::title::kMathConstHeadingWrap);
  return scaled;
}
GUEST_FUNCTION(0x821674D0, ComputeWrappedAngle);

void SetPairSecond(Guest& g, u32 object, float value) {
  GuestFrame frame(g, 16);
  const u32 pair = frame.Locals();
  g.CallVirtual(object, 17, pair);
  g.Write<float>(pair + 4, value);
  g.CallVirtual(object, 18, pair);
}
GUEST_FUNCTION(0x82167A78, SetPairSecond);

void SetThreeColours(Guest& g, u32 object, u32 c0, u32 c1, u32 c2) {
  const float scale = Constant(g, guest::core::title::kByteToUnit);
  const u32 words[3] = {c0, c1, c2};
  for (u32 n = 0; n < 3; ++n) {
    for (u32 b = 1; b <= 3; ++b) {
      const float byte = static_cast<float>((words[n] >> (24 - 8 * b)) & 0xFF);
      g.Write<float>(object + 528 + 16 * n + 4 * (b - 1), byte * scale);
    }
  }
}
GUEST_FUNCTION(0x821675F0, SetThreeColours);

void CopyCameraSubRecord(Guest& g, u32 destination, u32 source) {
  for (u32 at = 0; at < kSubRecordSize; ++at) {
    if (at != kSubRecordGap) g.Write<u8>(destination + at, g.Read<u8>(source + at));
  }
}
GUEST_FUNCTION(0x82167E38, CopyCameraSubRecord);

u32 CopyTwoBlockRecord(Guest& g, u32 destination, u32 source) {
  for (const ByteRange& field : kManagerFields) CopyRange(g, destination, source, field.offset, field.size);
  // Only the queued requests below the count are ever read, so those are the
  // ones copied: at most the table's 1,024, none for a count of 0 or less.
  const s32 count = g.Read<s32>(source + kManagerRequestCount);
  const u32 queued = static_cast<u32>(std::clamp(count, 0, kManagerRequestCapacity));
  CopyRange(g, destination, source, kManagerRequests, queued * kManagerRequestSize);
  g.Write<s32>(destination + kManagerRequestCount, count);
  return destination;
}
GUEST_FUNCTION(0x82170648, CopyTwoBlockRecord);

}  // namespace corvale::guest::script
