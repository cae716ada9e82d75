// The camera stacks' frame pass and per-stack update, the camera entry that
// follows an object's marker, and the wait for the save manager to go idle.
#include "guest/kit/binding.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/script/flow/world.h"
#include "guest/script/save/save.h"
#include "guest/script/services/camera.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/effects/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

// Slots of the camera-stack object (CameraStackSlot).
constexpr u32 kStackCount = 5;
constexpr u32 kStackSize = sizeof(CameraStackSlot);

constexpr u32 kSessionWorldHeld = 0x40;
// The float of a stack that lifts the camera-height view.
constexpr u32 kStackHeight = 6528;

bool Answer(u32 word) { return (word & 0xFF) != 0; }

}  // namespace

// (camera part, ticks): one frame of a camera stack.
void CameraStackUpdateStack(Guest& g, u32 camera, s32 ticks) {
  if (ticks <= 0) return;
  const u32 t = static_cast<u32>(ticks);
  g.Call(guest::script::routine::CameraStackBodyUpdateFreeCamera, camera);
  if (Answer(g.Call(guest::script::routine::IsAutoCameraAllowed, camera))) return;
  const u32 session = g.Read<u32>(guest::core::title::kGlobalStateObject);
  const u32 held = session != 0 && (g.Read<u32>(session + offsetof(Session, flags)) & kSessionWorldHeld) != 0 ? 1 : 0;
  const bool present = g.Read<u8>(camera + offsetof(CameraPart, controller.auto_enabled)) != 0;
  const bool follow = g.Read<u8>(camera + offsetof(CameraPart, controller.override_follow)) != 0;
  if ((present && follow) || (!present && held == 0)) {
    g.Call(guest::script::routine::CameraOverrideStep, camera, t);
    g.Call(guest::script::routine::StepCameraBlends, camera, t);
  }
  g.Call(guest::script::routine::StepGeneralBlends, camera, t);
  g.Call(guest::render::routine::BlendSetAdvance, camera + offsetof(CameraPart, blend_record), ticks);
  g.Call(guest::script::routine::UpdateCameraProjection, camera, t);
  g.CallAt(AddressOf(guest::objects::routine::ClearFlagBit3), camera + offsetof(CameraPart, controller.projection), t);
  g.Write<u8>(camera + offsetof(CameraPart, controller.updated_mark), 0);
  // The constant rows are copied into a buffer of the caller's.
  GuestFrame frame(g, 64);
  const u32 constants = frame.Locals();
  g.Call(guest::render::routine::GetVmxConstants, constants);
  g.Call(guest::script::routine::AttachmentHolderSetWorldMatrix, camera + offsetof(CameraPart, view), t, constants, camera + offsetof(CameraPart, controller.projection), held);
}
GUEST_FUNCTION(0x82240D40, CameraStackUpdateStack);

// (stack, entry, handle, key, word): the entry follows the object's marker
// for `key`; -1 when the handle names no live object.
void CameraStackSetEntryForObject(Guest& g, u32 stack, u32 entry, u32 handle, u32 key, u32 word) {
  u32 marker = 0xFFFFFFFF;
  if (const u32 object = LiveObject(g, handle)) {
    marker = g.CallVirtual<u32>(object + offsetof(WorldObject, part), kSlotPartMarkerIndex, key, 0u);
  }
  g.Call(guest::script::routine::CameraStackSetEntry, stack, entry, handle, marker, word);
}
GUEST_FUNCTION(0x82240CA0, CameraStackSetEntryForObject);

// (save manager): returns once the save manager's worker has finished the
// pending request and its completion has been consumed.
void WaitForSaveManagerIdle(Guest& g, u32 manager) {
  // The worker publishes its completion code atomically.
  while (save::LoadCode(g, g.Call(guest::script::routine::SaveManagerInstance)) != 0) {
    g.Call(guest::script::routine::SaveManagerConsumeCompletion, manager);
    g.Call(guest::core::routine::YieldAtLowPriority);
  }
}
GUEST_FUNCTION(0x82240BE0, WaitForSaveManagerIdle);

// (ticks, view mode, flag): the five camera stacks once per frame, then the
// fallback view for the global view object unless the stacks are held.
void RunCameraStackPass(Guest& g, s32 ticks, u32 view_mode, u32 flag) {
  const u32 t = static_cast<u32>(ticks);
  const bool view = (view_mode & 0xFF) != 0;
  // Without a camera-stack object no stack is active and nothing holds the
  // view: only the fallback view is handed on.
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  const bool hold = stacks != 0 && Answer(g.Call(guest::script::routine::IsAutoCameraAllowed, stacks + offsetof(CameraStackSlot, camera)));
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  float m = c;
  for (u32 i = 0; stacks != 0 && i < kStackCount; ++i) {
    const u32 stack = stacks + i * kStackSize;
    if (g.Read<u8>(stack + offsetof(CameraStackSlot, in_use)) == 0) continue;
    if (!view) {
      g.Call(guest::script::routine::CameraStackUpdateStack, stack + offsetof(CameraStackSlot, camera), t);
    } else if (!hold) {
      GuestFrame frame(g, 64);
      const u32 constants = frame.Locals();
      g.Call(guest::render::routine::GetVmxConstants, constants);
      g.Call(guest::script::routine::AttachmentHolderSetWorldMatrix, stack + offsetof(CameraStackSlot, camera.view), t, constants, stack + offsetof(CameraStackSlot, camera.controller.projection), flag);
    }
    const float value = g.Read<float>(stack + offsetof(CameraStackSlot, value));
    if (!(value > m)) m = value;
  }
  if (hold) return;
  GuestFrame frame(g, 64);
  const u32 matrix = frame.Locals();
  g.Call(guest::math::routine::GetStaticIdentityRows, matrix);
  g.Write<float>(matrix + 48, c);
  g.Write<float>(matrix + 52, m);
  g.Write<float>(matrix + 56, c);
  // The routine leaves the last word to whatever its stack held; it gets the
  // title's true value here, so that the view never sees a stale word.
  g.Write<float>(matrix + 60, g.Read<float>(guest::core::title::kFloatOne));
  g.Call(guest::script::routine::AttachmentHolderSetWorldMatrix, guest::core::title::kWaitScreenSource, t, matrix, 0u, flag);
}
GUEST_FUNCTION(0x822438E8, RunCameraStackPass);

// (device): a fresh camera view and the identity transform lifted to the
// highest height of the active camera stacks (the neutral value when none is
// active or there is no camera-stack object) go to the global view record.
void ApplyCameraHeightView(Guest& g, u32 device) {
  GuestFrame frame(g, sizeof(render::CameraView) + 64);
  const u32 view = frame.Locals(), matrix = view + sizeof(render::CameraView);
  g.Call(guest::render::routine::CameraViewReset, view);
  g.Write<u32>(view, g.Read<u32>(view) | 0x40000000);
  g.Call(guest::effects::routine::SetViewProjectionFromExtents, view, 0u);
  g.Call(guest::platform::routine::ApplyA, device, 0u, u8{0});
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  float h = c;
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  for (u32 i = 0; stacks != 0 && i < kStackCount; ++i) {
    const u32 stack = stacks + i * kStackSize;
    if (g.Read<u8>(stack + offsetof(CameraStackSlot, in_use)) == 0) continue;
    const float x = g.Read<float>(stack + kStackHeight);
    if (!(h > x)) h = x;
  }
  g.Call(guest::math::routine::GetStaticIdentityRows, matrix);
  g.Write<float>(matrix + 48, c);
  g.Write<float>(matrix + 52, h);
  g.Write<float>(matrix + 56, c);
  // The routine leaves the last word to whatever its stack held; the view
  // record gets the title's true value so that it never sees a stale word.
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  g.Write<float>(matrix + 60, one);
  // The element manager's render reads the manager, the device, the view,
  // the transform and the value; the transform's second copy and its fourth
  // row's address, which the call also hands over, are not read.
  g.Call(guest::script::routine::ApplyViewRecord, guest::core::title::kWaitScreenSource, device, view, matrix, one);
  g.Call(guest::script::routine::EmptyHook, view, 0u);
}
GUEST_FUNCTION(0x821D6188, ApplyCameraHeightView);

}  // namespace corvale::guest::script::flow
