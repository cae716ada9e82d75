// The share of one source object in a pad's vibration level and a camera
// stack's shake level.
#include <cmath>
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/fp.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

struct RumbleParams {
  u8 pad0[8];
  be<s32> fade_start;
  be<s32> fade_length;  // 0: no fade and no end
  be<float> radius;
  be<float> pad_amount;
  be<float> camera_amount;
};
GUEST_OFFSET(RumbleParams, fade_start, 8);
GUEST_OFFSET(RumbleParams, fade_length, 12);
GUEST_OFFSET(RumbleParams, radius, 16);
GUEST_OFFSET(RumbleParams, pad_amount, 20);
GUEST_OFFSET(RumbleParams, camera_amount, 24);
struct RumbleListener {
  u8 pad0[8];
  be<u32> handle;
  u8 pad12[20];
  be<s32> pad;
  u8 pad36[12];
  be<s32> stack;
};
GUEST_OFFSET(RumbleListener, handle, 8);
GUEST_OFFSET(RumbleListener, pad, 32);
GUEST_OFFSET(RumbleListener, stack, 48);

constexpr u32 kPads = 4;
constexpr u32 kPadStateStride = 2116;
constexpr u32 kCameraStacks = 5;
constexpr u32 kCameraStackStride = 18912;
constexpr u32 kStackPosition = 16;       // into a stack record
constexpr u32 kStackShake = 16 + 3512;
constexpr u32 kSubobjectPosition = 48;
constexpr u32 kSourceAge = 160;

// The position of an object's refreshed placement block.
u32 PositionOf(Guest& g, u32 object) { return g.Call(guest::script::routine::GetRefreshedSubobject, object) + kSubobjectPosition; }

float Distance(Guest& g, u32 a, u32 b) {
  float sum = 0;
  for (u32 i = 0; i < 3; ++i) {
    const float d = g.Read<float>(a + 4 * i) - g.Read<float>(b + 4 * i);
    sum = sum + d * d;
  }
  return std::sqrt(sum);
}

}  // namespace

// (source, params, listener): adds the source's faded, distance-weighted
// amounts to the listener's pad level (no bound) and camera stack shake
// (bounded by one). Only pads 0..3 exist; a stack index past the five stacks
// or a missing stack array means no stack.
void AddRumbleContribution(Guest& g, u32 source, u32 params, u32 listener) {
  EnterScalarFloatMode(g.ctx);
  const RumbleParams& p = g.At(Ptr<RumbleParams>(params));
  const RumbleListener& l = g.At(Ptr<RumbleListener>(listener));
  const s32 pad = l.pad;
  if (pad < 0) return;
  if (static_cast<u32>(pad) >= kPads) return;
  const s32 length = p.fade_length;
  const s32 age = g.Read<s32>(source + kSourceAge);
  if (length != 0 && age > length) return;
  const float c0 = g.Read<float>(guest::core::title::kFloatZero);
  const float c1 = g.Read<float>(guest::core::title::kFloatOne);
  const auto clamp = [&](float x) { return c0 < x && x < c1 ? x : !(x > c0) ? c0 : c1; };
  float pad_amount = p.pad_amount, camera_amount = p.camera_amount;
  if (length != 0) {
    const float t = clamp(static_cast<float>(age - static_cast<s32>(p.fade_start)) / static_cast<float>(length));
    pad_amount = pad_amount - pad_amount * t;
    camera_amount = camera_amount - camera_amount * t;
  }
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  const s32 stack_index = l.stack;
  const u32 stack = stack_index >= 0 && static_cast<u32>(stack_index) < kCameraStacks && stacks != 0
                        ? stacks + kCameraStackStride * static_cast<u32>(stack_index)
                        : 0;
  const u32 listening = core::ResolveHandle(g, l.handle);
  float distance = c0;
  const float radius = p.radius;
  if (listening != 0 && (g.At(Ptr<WorldObject>(listening)).flags & kEntityPropagates) != 0) {
    const u32 from = PositionOf(g, source);
    distance = Distance(g, from, PositionOf(g, listening));
  } else if (stack != 0) {
    distance = Distance(g, PositionOf(g, source), stack + kStackPosition);
  }
  EnterScalarFloatMode(g.ctx);
  const float falloff = c1 - clamp(distance / radius);
  const u32 level = guest::script::title::kPadVibrationLevels + kPadStateStride * static_cast<u32>(pad);
  g.Write<float>(level, g.Read<float>(level) + falloff * pad_amount);
  if (stack != 0) {
    const float shake = g.Read<float>(stack + kStackShake) + falloff * camera_amount;
    g.Write<float>(stack + kStackShake, shake < c1 ? shake : c1);
  }
}

}  // namespace corvale::guest::script::flow
