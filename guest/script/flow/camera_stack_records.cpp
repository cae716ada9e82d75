// The camera stack record that serves a script element, the reset of a
// stack record to its initial state, and the camera stack's copy body.
#include <algorithm>

#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/script/flow/camera_stack_body.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/state_records.h"
#include "guest/script/services/camera.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

constexpr u32 kStackCount = 5;
constexpr u32 kStackSize = sizeof(CameraStackSlot);
constexpr u32 kStackRecord = offsetof(CameraStackSlot, camera);
// The object handle of the element that owns a stack (0 for none).
constexpr u32 kStackOwnerHandle = 6192;

// A parent chain longer than this is taken for a cycle.
constexpr u32 kParentStepLimit = 30000;

// Fields of a camera stack record.
constexpr u32 kVectorA = 0, kVectorB = 16, kEntryCount = 32, kFirstEntry = 48;
constexpr u32 kWordA = 3504, kWordB = 3508, kFloatA = 3512;
constexpr u32 kRateRecords[] = {3516, 3540, 3564, 3588, 3680, 3704, 3936, 3960, 3984};
constexpr u32 kVectorRateRecords[] = {3616, 3744, 3808, 3872, 4016};
constexpr u32 kGeneralWord = 4080, kGeneralRates = 4084, kGeneralValues = 4468;
constexpr u32 kFlags = 4532, kFlagCount = 5;
constexpr u32 kViewBlock = 4544, kViewHeight = 4604, kGeneralValuesAt = 5352, kViewCopy = 5360;
constexpr u32 kRateRecordSize = camera::kFloatBlendSize;
constexpr u32 kGeneralCount = camera::kGeneralCount;
// The two follow records: three cleared bytes, a timebase float, a cleared
// word, a zero float and a cleared word twelve bytes on.
constexpr u32 kFollowRecords[] = {6200, 6252};
// A scene services object's counted float array of the general values.
constexpr u32 kServicesGeneralValues = 104;

float K(const Guest& g, u32 address) { return g.Read<float>(address); }

void WriteVector(Guest& g, u32 at, float x, float y, float z, float w) {
  g.Write<float>(at, x);
  g.Write<float>(at + 4, y);
  g.Write<float>(at + 8, z);
  g.Write<float>(at + 12, w);
}

}  // namespace

// (element, flag): the stack the element owns; else the stack of the pad
// slot the element (or the nearest parent with a slot) plays in; else the
// first active stack that holds it. Without the camera-stack object nothing
// matches, and a parent chain that does not end within the step limit is
// taken as one without a slot.
u32 CameraStackFindRecordForElement(Guest& g, u32 element, u32) {
  if (element == 0) return 0;
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  if (stacks == 0) return 0;
  for (u32 i = 0; i < kStackCount; ++i) {
    const u32 stack = stacks + i * kStackSize;
    if (LiveObject(g, g.Read<u32>(stack + kStackOwnerHandle)) == element) return stack + kStackRecord;
  }
  u32 holder = element;
  for (u32 steps = 0; holder != 0 && g.Read<s8>(holder + offsetof(WorldObject, state_byte)) < 0; ++steps) {
    holder = steps < kParentStepLimit ? g.Read<u32>(holder + offsetof(WorldObject, parent)) : 0;
  }
  const u32 records = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  if (holder != 0 && records != 0) {
    const s8 slot = g.Read<s8>(holder + offsetof(WorldObject, state_byte));
    if (slot < static_cast<s8>(kPlayerSlotCount)) {
      const s32 index = g.Read<s32>(records + slot * kPlayerSlotRecordSize + offsetof(PlayerSlotRecord, camera_stack));
      if (index >= 0) return stacks + static_cast<u32>(index) * kStackSize + kStackRecord;
    }
  }
  const u32 stack = g.Call(guest::script::routine::FindCameraStackForObject, element);
  return stack != 0 ? stack + kStackRecord : 0;
}
GUEST_FUNCTION(0x8219CDE8, CameraStackFindRecordForElement);

// (record): every rate record starts at its start value, entry 0 is the
// only entry, the camera view block is reset and copied, and the sixteen
// general values come from the scene services' array (the neutral value
// where it has none).
void CameraStackRecordReset(Guest& g, u32 record) {
  const float zero = K(g, guest::core::title::kFloatZero);
  const float one = K(g, guest::core::title::kFloatOne);
  auto rate = [&](u32 offset, float value) { g.Call(guest::script::routine::FloatRateRecordUpdate, record + offset, value, 0); };
  GuestFrame frame(g, 16);
  const u32 start = frame.Locals();
  auto vector_rate = [&](u32 offset, u32 vector) { g.Call(guest::script::routine::UpdateSpeedTracker, record + offset, vector, 0); };
  auto vector_rate_of = [&](u32 offset, float v) {
    WriteVector(g, start, v, v, v, 0.0f);
    vector_rate(offset, start);
  };

  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  rate(3516, g.Read<float>(settings + 80));
  rate(3540, one);
  rate(3564, -g.Read<float>(record + kViewHeight));
  rate(3588, -g.Read<float>(record + kViewHeight));
  WriteVector(g, start, 0.0f, 0.0f, 0.0f, 0.0f);
  vector_rate(3616, start);
  rate(3680, one);
  rate(3704, one);
  vector_rate_of(3744, K(g, guest::core::title::kShapeInverseMass));
  vector_rate_of(3808, K(g, guest::core::title::kShapeInverseMass));
  vector_rate_of(3872, zero);
  rate(3984, zero);
  rate(3960, K(g, guest::core::title::kDefaultRange));
  rate(3936, zero);
  vector_rate(4016, guest::core::title::kElementScale);

  g.Write<u32>(record + kEntryCount, 0);
  for (u32 i = 0; i < kFlagCount; ++i) g.Write<u8>(record + kFlags + i, 0);
  g.Write<u32>(record + kWordA, 0xFFFFFFFF);
  g.Write<u32>(record + kWordB, 0xFFFFFFFF);
  g.Write<float>(record + kFloatA, zero);
  const float low = K(g, guest::core::title::kFloatHalf);
  const float high = K(g, guest::script::title::kPathHeightKeep);
  for (const u32 at : kRateRecords) {
    g.Write<float>(record + at + 12, low);
    g.Write<float>(record + at + 16, high);
  }
  for (const u32 at : kVectorRateRecords) {
    g.Write<float>(record + at + 48, low);
    g.Write<float>(record + at + 52, high);
  }
  g.Write<u32>(record + kGeneralWord, 0);
  WriteVector(g, record + kVectorA, 0.0f, 0.0f, 0.0f, 0.0f);
  WriteVector(g, record + kVectorB, 0.0f, 0.0f, 0.0f, 0.0f);

  g.Write<u32>(record + kEntryCount, g.Read<u32>(record + kEntryCount) + 1);
  g.Call(guest::script::routine::ResetFloatRecordWithVectors, record, record + kFirstEntry, record + kVectorA, record + kVectorB);

  g.Call(guest::render::routine::CameraViewApplyDefaults, record + kViewBlock);
  g.Call(guest::objects::routine::CameraViewCopyFrom, record + kViewCopy, record + kViewBlock);

  for (const u32 at : kFollowRecords) {
    for (u32 i = 0; i < 3; ++i) g.Write<u8>(record + at + i, 0);
    g.Write<float>(record + at + 4, K(g, guest::core::title::kTimebaseFrequency));
    g.Write<u32>(record + at + 8, 0);
    g.Write<float>(record + at + 12, zero);
    g.Write<u32>(record + at + 24, 0);
  }

  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  const u32 source = services != 0 ? g.Read<u32>(services + kServicesGeneralValues) : 0;
  const u32 n = std::min(CountedArrayCount(g, source), kGeneralCount);
  for (u32 i = 0; i < kGeneralCount; ++i) {
    const float value = i < n ? g.Read<float>(source + 4 * i) : zero;
    g.Write<float>(record + kGeneralValues + 4 * i, value);
    rate(kGeneralRates + kRateRecordSize * i, value);
  }
  g.Write<u32>(record + kGeneralValuesAt, record + kGeneralValues);
}
GUEST_FUNCTION(0x8219C220, CameraStackRecordReset);

// (this, other): the body (a blend state set, copied member by member), then
// the active flag and the second flag byte.
u32 Class238Assign(Guest& g, u32 stack, u32 other) {
  BlendStateSetAssign(g, stack + kStackRecord, other + kStackRecord);
  g.Write<u8>(stack + offsetof(CameraStackSlot, in_use), g.Read<u8>(other + offsetof(CameraStackSlot, in_use)));
  g.Write<u8>(stack + offsetof(CameraStackSlot, active), g.Read<u8>(other + offsetof(CameraStackSlot, active)));
  return stack;
}
GUEST_FUNCTION(0x821C6C60, Class238Assign);

}  // namespace corvale::guest::script::flow
