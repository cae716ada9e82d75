// The frame that every wait loop draws (the session's object, or the camera
// stacks and their final pass, over a cleared target) and the op that draws
// one complete frame at once without presenting it.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/guest.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// The frame record that FrameViewSetup fills, at most this many bytes.
constexpr u32 kFrameRecordSize = 19488;
// The wait-frame owner record's word naming the session's current object.
constexpr u32 kOwnerObject = 4;
// The op's object whose frame DrawFrameNowOp draws.
constexpr u32 kDrawTarget = 36;
constexpr u32 kViewDrawnForObject = 0x40000000;

}  // namespace

// (object, frame record): the object's frame through a fresh camera view
// over the record's default device state, then the trace hook. The object's
// own draw routine has no known address, so the view is prepared and no
// geometry is drawn (logged once).
void DrawSessionObjectFrame(Guest& g, u32 object, u32 record) {
  GUEST_LOG_ONCE(kWarning, "corvale: the wait frame of object {:08X} draws no geometry: its draw routine is not translated yet", object);
  GuestFrame frame(g, sizeof(render::CameraView));
  const u32 view = frame.Locals();
  g.Call(guest::render::routine::CameraViewReset, view);
  g.Write<u32>(view, g.Read<u32>(view) | kViewDrawnForObject);
  g.Call(guest::platform::routine::ApplyA, record, 0u, u8{0});
  g.Call(guest::script::routine::EmptyHook, record, 0u);
}

// (owner record): one frame in a record of this call's own frame: cleared,
// then the owner's object when its word +4 names one, else the camera
// stacks; nothing is drawn when the device cannot be reset, and the record's
// buffers are released in every case. Presenting stays with the caller.
void DrawWaitFrame(Guest& g, u32 owner) {
  GuestFrame frame(g, kFrameRecordSize);
  const u32 record = frame.Locals();
  g.Call(guest::render::routine::FrameViewSetup, record);
  g.Call(guest::objects::routine::FrameViewRecordCaptureGlobalSettings, record);
  if ((g.Call(guest::platform::routine::ResetDefaults, record) & 0xFF) != 0) {
    g.Call(guest::platform::routine::ApplyA, record, 0u, u8{0});
    g.Call(guest::platform::routine::ClearRenderTargets, record, u8{1}, u8{1}, u8{1}, 0u,
           g.Read<float>(guest::core::title::kFloatOne), u8{0}, 0u);
    if (const u32 object = g.Read<u32>(owner + kOwnerObject); object != 0) {
      DrawSessionObjectFrame(g, object, record);
    } else {
      g.Call(guest::script::routine::RunCameraStackPasses, record);
    }
    g.Call(guest::script::routine::EmptyHook, record, 0u);  // the hook reads no argument
    g.Call(guest::platform::routine::GpuFrameSetupB, record);
  }
  g.Call(guest::render::routine::FrameViewReleaseBuffers, record);
}
GUEST_FUNCTION(0x8221A720, DrawWaitFrame);

// (op): the frame of the op's object, drawn with the graphics device owned
// by this thread and the offscreen flag raised for the length of the draw.
void DrawFrameNowOpExecute(Guest& g, u32 op) {
  g.Call(guest::platform::routine::SetDeviceThreadOwnership, u8{1});
  g.Write<u8>(guest::script::title::kOffscreenDrawFlag, 1);
  g.Call(guest::script::routine::RenderCameraStacksFrame, g.Read<u32>(op + kDrawTarget));
  g.Call(guest::platform::routine::SetDeviceThreadOwnership, u8{0});
  g.Write<u8>(guest::script::title::kOffscreenDrawFlag, 0);
}
GUEST_FUNCTION(0x82218258, DrawFrameNowOpExecute);


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(DrawSessionObjectFrame, "asked for by the fourth script node and op classes' wait frame draws; the unary element classes outline it but give neither its address nor its body; searched by name, by the camera view reset with bit 0x40000000 (the camera stack view draw, which draws a stack's element manager, not an object) and by the frame view record's draws: no piece gives it");

}  // namespace corvale::guest::script::flow
