// The camera stacks' state streaming (with the camera state object) and the
// rate target that a float command sets on a camera block.
#include "guest/script/flow/camera_stack_views.h"

#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"

namespace corvale::guest::script::flow {

namespace {

constexpr u32 kStackCount = 5;
constexpr u32 kStackSize = sizeof(CameraStackSlot);

// The field-of-view rate record of a camera block: current, target, step.
constexpr u32 kRateRecord = offsetof(CameraController, field_of_view);
constexpr u32 kRateTarget = kRateRecord + 4;
constexpr u32 kRateStep = kRateRecord + 8;

}  // namespace

void WriteCameraStateObject(Guest&, u32 stream) {
  GUEST_LOG_ONCE(kWarning, "corvale: the camera state object's stream format is a least form; nothing is written to {:08X}", stream);
}

void ReadCameraStateObject(Guest&, u32 stream) {
  GUEST_LOG_ONCE(kWarning, "corvale: the camera state object's stream format is a least form; nothing is read from {:08X}", stream);
}

void CameraBlockWrite(Guest&, u32 block, u32 stream) {
  GUEST_LOG_ONCE(kWarning, "corvale: the camera block's stream format is a least form; {:08X} writes nothing to {:08X}", block, stream);
}

void CameraBlockRead(Guest&, u32 block, u32 stream) {
  GUEST_LOG_ONCE(kWarning, "corvale: the camera block's stream format is a least form; {:08X} reads nothing from {:08X}", block, stream);
}

void SyncCameraStackStates(Guest& g, u32 request) {
  const u32 flags = g.Read<u32>(request + offsetof(CameraStreamRequest, flags));
  const bool write = (flags & kCameraStreamWrite) != 0;
  const bool read = !write && (flags & kCameraStreamRead) != 0;
  if (!write && !read) return;
  const u32 stream = g.Read<u32>(request + (write ? offsetof(CameraStreamRequest, write_stream) : offsetof(CameraStreamRequest, read_stream)));
  if (write) {
    WriteCameraStateObject(g, stream);
  } else {
    ReadCameraStateObject(g, stream);
  }
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  for (u32 i = 0; i < kStackCount; ++i) {
    const u32 block = stacks + kStackSize * i + offsetof(CameraStackSlot, camera);
    if (write) {
      CameraBlockWrite(g, block, stream);
    } else {
      CameraBlockRead(g, block, stream);
    }
  }
}
GUEST_FUNCTION(0x821D6338, SyncCameraStackStates);  // SyncElementsWithStream

void CameraBlockSetRateTargetA(Guest& g, u32 block, float value, s32 ticks) {
  g.Call(guest::script::routine::SetProjectionMode, block, u8{0});
  g.Call(guest::script::routine::FloatRateRecordUpdate, block + kRateRecord, value, ticks);
  EnterScalarFloatMode(g.ctx);
  const float d = g.Read<float>(block + kRateTarget) - g.Read<float>(block + kRateRecord);
  const float r = g.Read<float>(block + kRateStep);
  // The step and the distance each pick the "true" constant when not
  // negative and a negative one otherwise (a NaN counts as negative); the
  // two constants differ, so comparing the picks compares the two signs.
  if ((r >= 0.0f) != (d >= 0.0f)) g.Write<u32>(block + kRateStep, g.Read<u32>(guest::core::title::kFloatZero));
}

}  // namespace corvale::guest::script::flow
