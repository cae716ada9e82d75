// The five camera stacks: their one-time construction in the static array,
// the exit routine that destroys them, the per-frame pass over all five, and
// the frame that renders stacks 0 to 3 each into its own rectangle.
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/binding.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/flow/camera_stack_body.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

constexpr u32 kStackCount = 5;
constexpr u32 kStackSize = sizeof(CameraStackSlot);
// Stacks 0 to 3 render a frame; the fifth never does.
constexpr u32 kRenderedStacks = 4;
constexpr u32 kBuiltBit = 1;

// The stack's own address, kept by the member at +6208 as its owner.
constexpr u32 kStackSelf = 6212;
// The second view record of the stack (the body's +5360) and its parts.
constexpr u32 kView = 5376;
constexpr u32 kViewRectangle = kView + 8;
constexpr u32 kViewRecordA = kView + 128;
constexpr u32 kViewRecordB = kView + 288;

// The frame record that FrameViewSetup fills, at most this many bytes.
constexpr u32 kFrameRecordSize = 19488;
constexpr u16 kPassMode = 1;
constexpr u32 kPassFlags = 0x3000;

u32 StackInArray(u32 k) { return guest::script::title::kCameraStackArray + kStackSize * k; }

bool TakesPart(Guest& g, u32 stack) {
  return g.Read<u8>(stack + offsetof(CameraStackSlot, in_use)) != 0 && g.Read<u8>(stack + offsetof(CameraStackSlot, active)) != 0;
}

}  // namespace

// Class238::Class238 (stack, owner): the vtable and the owner, the body at
// +16, the stack's own address as its member's owner, inactive with the
// second flag set.
u32 Class238Construct(Guest& g, u32 stack, u32 owner) {
  g.Write<u32>(stack, guest::script::title::kCameraStackVtable);
  g.Write<u32>(stack + 4, owner);
  CameraStackBodyConstruct(g, stack + offsetof(CameraStackSlot, camera));
  g.Write<u32>(stack + kStackSelf, stack);
  g.Write<u8>(stack + offsetof(CameraStackSlot, in_use), 0);
  g.Write<u8>(stack + offsetof(CameraStackSlot, active), 1);
  return stack;
}
GUEST_FUNCTION(0x821D6130, Class238Construct);

// () the five stacks destroyed, the last first.
void DestroyCameraStacksAtExit(Guest& g) {
  for (u32 k = kStackCount; k-- > 0;) g.Call(guest::script::routine::DestroyCameraStackBody, StackInArray(k));
}
GUEST_FUNCTION(0x823B3880, DestroyCameraStacksAtExit);

// () -> 1: the stacks are built once per process (the guard bit set before
// the first is built) with their exit routine registered; every call
// publishes the array and resets the stacks.
u32 InitCameraStacks(Guest& g) {
  const u32 guard = g.Read<u32>(guest::script::title::kCameraStackArrayBuilt);
  if ((guard & kBuiltBit) == 0) {
    g.Write<u32>(guest::script::title::kCameraStackArrayBuilt, guard | kBuiltBit);
    for (u32 k = 0; k < kStackCount; ++k) g.Call(guest::script::routine::Class238Construct, StackInArray(k), 0u);
    g.Call(guest::console::routine::AtExit, AddressOf(guest::script::routine::DestroyCameraStacksAtExit));
  }
  g.Write<u32>(guest::core::title::kCameraStacks, guest::script::title::kCameraStackArray);
  g.Call(guest::script::routine::ResetCameraStacks);
  return 1;
}
GUEST_FUNCTION(0x8220CF80, InitCameraStacks);

// (frame record): each stack's view pass (an inactive stack's returns at
// once), then the closing pass over all five.
void RunCameraStackPasses(Guest& g, u32 record) {
  for (u32 k = 0; k < kStackCount; ++k) g.Call(guest::script::elements::routine::DrawCameraStackView, record, k);
  g.Call(guest::script::routine::ApplyCameraHeightView, record);
}
GUEST_FUNCTION(0x8220CFF0, RunCameraStackPasses);

// (caller): one frame from the stacks 0-3 that take part (in use and
// active), through a frame record in this routine's own frame. When the
// device state cannot be reset nothing is rendered; the record's buffers are
// released in every case.
void RenderCameraStacksFrame(Guest& g, u32 caller) {
  GuestFrame frame(g, kFrameRecordSize);
  const u32 record = frame.Locals();
  g.Call(guest::render::routine::FrameViewSetup, record);
  g.Write<u32>(record, g.Read<u32>(caller + 104));
  g.Call(guest::objects::routine::FrameViewRecordCaptureGlobalSettings, record);
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  for (u32 k = 0; k < kRenderedStacks; ++k) {
    const u32 stack = stacks + kStackSize * k;
    if (!TakesPart(g, stack)) continue;
    g.Call(guest::objects::routine::FrameViewRecordInit, record, kPassMode, kPassFlags);
    g.Call(guest::effects::routine::RenderViewWhilePending, record, stack + kView);
  }
  if ((g.Call(guest::platform::routine::ResetDefaults, record) & 0xFF) != 0) {
    const float depth = g.Read<float>(guest::core::title::kFloatOne);
    for (u32 k = 0; k < kRenderedStacks; ++k) {
      const u32 stack = stacks + kStackSize * k;
      if (!TakesPart(g, stack)) continue;
      g.Call(guest::objects::routine::FrameViewRecordInit, record, kPassMode, kPassFlags);
      g.Call(guest::render::routine::FrameViewRecordAddView, record, stack + kView, stack + kViewRectangle, stack + kViewRecordA,
             stack + kViewRecordB, 0u, 1u, 1u);
      g.Call(guest::effects::routine::RenderContextDrawViewEntries, record, u8{0});
      g.Call(guest::render::routine::RenderViewList, record, g.Read<u32>(stack + kViewRectangle),
             g.Read<u32>(stack + kViewRectangle + 4));
      // The clear names no device of its own: it is given the frame record.
      g.Call(guest::platform::routine::ClearRenderTargets, record, u8{0}, u8{1}, u8{1}, 0u, depth, u8{0}, stack + kViewRectangle);
      g.Call(guest::script::elements::routine::DrawCameraStackView, record, k);
    }
    g.Call(guest::script::routine::ApplyCameraHeightView, record);
    g.Call(guest::script::routine::EmptyHook, record, 0u);  // the hook reads no argument
    g.Call(guest::platform::routine::GpuFrameSetupB, record);
  }
  g.Call(guest::render::routine::FrameViewReleaseBuffers, record);
}
GUEST_FUNCTION(0x822075A8, RenderCameraStacksFrame);

}  // namespace corvale::guest::script::flow
