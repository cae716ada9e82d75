// The frame that every wait loop draws (the session's host element, or the camera
// stacks and their final pass, over a cleared target) and the op that draws
// one complete frame at once without presenting it.
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/guest.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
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

}  // namespace

// (owner record): one frame in a record of this call's own frame: cleared,
// then the owner's host element when its word +4 names one, else the camera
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
      g.Call(guest::script::routine::DrawWaitFrameHost, object, record);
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


}  // namespace corvale::guest::script::flow
