// The drawing of a camera stack's view, the render routines of Class130 and
// Class237 and the clipped render pass, the camera stacks' state streaming
// (with the camera state object) and the rate target that a float command
// sets on a camera block.
#include "guest/script/flow/camera_stack_views.h"
#include "guest/script/flow/camera_stack_body.h"

#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/math/routines.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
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

// A camera stack unit: its camera view's device state block and its
// Class237 (inside the camera block at +16).
constexpr u32 kUnitView = 4560;
constexpr u32 kUnitDeviceState = 4568;
constexpr u32 kUnitClass237 = 6208;
constexpr u32 kViewFollowsAttached = 0x40000000;

// Class237: the transform, the reset float, the element ring (linked at
// +508 of each element), the channels and the record they share.
constexpr u32 kClass237Transform = 256;
constexpr u32 kClass237Reset = 320;
constexpr u32 kClass237Ring = 336;
constexpr u32 kClass237Next = 508;
constexpr u32 kClass237ChannelA = 8;
constexpr u32 kClass237ChannelB = 60;
constexpr u32 kClass237ChannelRecord = 216;
constexpr u32 kRingStepLimit = 30000;

// Class130's Class237 and the draw parameters it reads.
constexpr u32 kClass130Class237 = 400;
constexpr u32 kParameterValue = 20;
constexpr u32 kParameterMode = 42;
constexpr u32 kDirectMode = 2;

// The graphics device: its second cached device block, render mode and
// active render-state record.
constexpr u32 kDeviceBlockB = 18216;
constexpr u32 kDeviceRenderMode = 19368;
constexpr u32 kDeviceRenderState = 19372;

// The clipped-pass object: horizontal offset and the clip rectangle's far
// corner.
constexpr u32 kClippedOffset = 504;
constexpr u32 kClippedCornerX = 516;
constexpr u32 kClippedCornerY = 520;

u32 ToWord(double x) { return static_cast<u32>(ConvertToWordTruncated(x)); }

}  // namespace

void UpdateClass237Channel(Guest&, u32 channel, u32, u32, u32, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: a Class237 channel's drawing is a least form; {:08X} draws nothing", channel);
}

void Class237Render(Guest& g, u32 object, u32 device, u32 view, u32 vectors, float value) {
  GuestFrame frame(g, 64);
  const u32 t = frame.Locals();
  g.Call(guest::math::routine::Mat44MultiplyAffine, t, object + kClass237Transform, vectors);
  g.Write<u32>(object + kClass237Reset, g.Read<u32>(guest::core::title::kFloatZero));
  if (const u32 first = g.Read<u32>(object + kClass237Ring)) {
    // A ring that does not come back to its first element is cut off.
    u32 e = first;
    u32 steps = 0;
    do {
      // The ring's members are host elements: each draws its tree.
      g.Call(guest::script::routine::HostElementDrawTree, e, device, view, t, value);
      e = g.Read<u32>(e + kClass237Next);
    } while (e != first && ++steps < kRingStepLimit);
    if (e != first) GUEST_LOG_ONCE(kWarning, "corvale: the element ring of Class237 {:08X} does not close; its walk stops after {} steps", object, kRingStepLimit);
  }
  UpdateClass237Channel(g, object + kClass237ChannelA, device, view, t, object + kClass237ChannelRecord, 1);
  UpdateClass237Channel(g, object + kClass237ChannelB, device, view, t, object + kClass237ChannelRecord, 0);
}
// The camera-height view draws the global element manager through it.
GUEST_FUNCTION(0x821D2D70, Class237Render);

void Class130Render(Guest& g, u32 object, u32 device, u32 view, u32 parameters) {
  const u8 mode = g.Read<u8>(parameters + kParameterMode);
  GuestFrame frame(g, 64 + sizeof(guest::objects::SmallRecordB));
  const u32 constants = frame.Locals(), record = constants + 64;
  if (mode == kDirectMode) {
    g.Call(guest::render::routine::GetVmxConstants, constants);
    Class237Render(g, object + kClass130Class237, device, view, constants, g.Read<float>(parameters + kParameterValue));
    return;
  }
  const u32 saved_mode = g.Read<u32>(device + kDeviceRenderMode);
  const u32 saved_state = g.Read<u32>(device + kDeviceRenderState);
  g.Call(guest::objects::routine::SmallRecordBConstruct, record, 0u);
  g.Write<u32>(record + 96, 0);
  g.Write<u32>(record + 100, 2);
  g.Write<u32>(record + 92, g.Read<u32>(record + 92) | 0xD);
  g.Write<u32>(device + kDeviceRenderState, record);
  g.Write<u32>(device + kDeviceRenderMode, mode);
  g.Call(guest::render::routine::GetVmxConstants, constants);
  Class237Render(g, object + kClass130Class237, device, view, constants, g.Read<float>(parameters + kParameterValue));
  g.Write<u32>(device + kDeviceRenderMode, saved_mode);
  g.Write<u32>(device + kDeviceRenderState, saved_state);
  g.Call(guest::objects::routine::SmallRecordBDestroyBody, record);
}

void ClippedRenderPass(Guest& g, u32 object, u32 device, u32 argument, u32 transform, float value) {
  GuestFrame frame(g, 16 + 16 + 64);
  const u32 saved = frame.Locals(), rectangle = saved + 16, local = rectangle + 16;
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(saved + i, g.Read<u32>(device + kDeviceBlockB + i));
  EnterScalarFloatMode(g.ctx);
  const float x = g.Read<float>(object + kClippedCornerX), y = g.Read<float>(object + kClippedCornerY);
  const float scale = g.Read<float>(guest::core::title::kFloatHalf);  // the word before the title's zero
  // The far edge is taken from two stack words the pass never writes, and
  // the fourth row's last lane gets a value it never sets; both are 0 here.
  constexpr float kUnsetWord = 0.0f;
  g.Write<u32>(rectangle, ToWord(kUnsetWord - x * scale));
  g.Write<u32>(rectangle + 4, ToWord(kUnsetWord - y * scale));
  g.Write<u32>(rectangle + 8, ToWord(x));
  g.Write<u32>(rectangle + 12, ToWord(y));
  g.Call(guest::platform::routine::ApplyB, device, rectangle, u8{0});
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(local + i, g.Read<u32>(transform + i));
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float shift[4] = {g.Read<float>(object + kClippedOffset), zero, zero, kUnsetWord};
  for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(local + 48 + 4 * lane, g.Read<float>(local + 48 + 4 * lane) + shift[lane]);
  // The pass is the draw virtual of a sheet frame element's subclass (its
  // fields follow the sheet frame's +400..+494): the sheet frame's own draw
  // record first, as the sheet frame's draw makes it, then the children.
  // This pass's steps call the frame's draw with (element, device, argument,
  // transform) and no float, but the draw's own steps take a fifth argument,
  // a float that the draw record keeps at +144, and the draw's steps hold:
  // it gets the pass's opacity, as the sheet frame's own draw hands its one
  // value to the frame and to the children alike.
  g.Call(guest::script::elements::routine::SheetFrameElementDrawFrame, object, device, argument, local, value);
  g.Call(guest::script::routine::CullChildren, object, device, argument, local, value);
  g.Call(guest::platform::routine::ApplyB, device, saved, u8{0});
}

void DrawCameraStackView(Guest& g, u32 device, u32 index) {
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  if (index >= kStackCount || stacks == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: camera stack view {} is asked for without such a stack; nothing is drawn", index);
    return;
  }
  const u32 unit = stacks + kStackSize * index;
  if (g.Read<u8>(unit + offsetof(CameraStackSlot, in_use)) == 0) return;
  g.Call(guest::platform::routine::ApplyA, device, unit + kUnitDeviceState, u8{0});
  GuestFrame frame(g, sizeof(guest::render::CameraView) + 64);
  const u32 view = frame.Locals(), constants = view + sizeof(guest::render::CameraView);
  g.Call(guest::render::routine::CameraViewReset, view);
  g.Write<u32>(view, g.Read<u32>(view) | kViewFollowsAttached);
  g.Call(guest::effects::routine::SetViewProjectionFromExtents, view, unit + kUnitView);  // UpdateAttachedTransform
  g.Call(guest::render::routine::GetVmxConstants, constants);
  g.Call(guest::script::routine::ApplyViewRecord, unit + kUnitClass237, device, view, constants, g.Read<float>(guest::core::title::kFloatOne));
}
GUEST_FUNCTION(0x821D62A0, DrawCameraStackView);  // CameraStack::RunViewPass

void SyncCameraStackStates(Guest& g, u32 request) {
  const u32 flags = g.Read<u32>(request + offsetof(CameraStreamRequest, flags));
  const bool write = (flags & kCameraStreamWrite) != 0;
  const bool read = !write && (flags & kCameraStreamRead) != 0;
  if (!write && !read) return;
  const u32 stream = g.Read<u32>(request + (write ? offsetof(CameraStreamRequest, write_stream) : offsetof(CameraStreamRequest, read_stream)));
  // The global element manager (the global camera's state record, laid out
  // as each stack's) travels first, as each stack's does: its attached
  // element ring.
  if (write) {
    g.Call(guest::script::routine::WriteAttachedElements, guest::core::title::kWaitScreenSource, stream);
  } else {
    g.Call(guest::script::routine::ReadAttachedElements, guest::core::title::kWaitScreenSource, stream);
  }
  // Before the stacks are built there is no body to write or read into.
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  for (u32 i = 0; i < kStackCount && stacks != 0; ++i) {
    const u32 block = stacks + kStackSize * i + offsetof(CameraStackSlot, camera);
    if (write) {
      CameraStackBodyWriteBits(g, block, stream);
    } else {
      CameraStackBodyReadBits(g, block, stream);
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
// The camera control command's timed change of a camera record.
GUEST_FUNCTION(0x821D7AC8, CameraBlockSetRateTargetA);


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(UpdateClass237Channel, "asked for by the element record helpers' Class237 render, which the camera stacks' view draw runs; the unary element classes name it but give neither its address nor its body; read their element manager parts (Class237 is the element manager, its two channels at +8 and +60: state bytes, the word 0x82000980, values, a heap-owned object at +32/+84): the constructor 0x821A68C8 writes them, the manager's update 0x8217D9B0 copies them into their previous fields, its heap release 0x8217D878 clears the objects, Class130's view reset 0x8217F4E8 resets them and the busy tests read their bytes +11/+63, but no routine draws a channel with a device, a view record, a position, the record +216 and a flag; also compared the manager's element draws (the host element draw 0x8217F1B0, the wait-frame render) and the fade records: no description gives it");

}  // namespace corvale::guest::script::flow
