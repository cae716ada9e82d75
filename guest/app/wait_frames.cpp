// Wait frames: self-contained frame loops that keep the game presenting
// while something else finishes. The six variants share one wait and one
// frame step and differ only in the test that decides whether to keep
// waiting. The disc-error wait runs one of them.
#include "guest/app/app.h"
#include "guest/core/objects.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/shared_words.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

constexpr u32 kCameraStackFlagHeld = 0;
constexpr u32 kNetModeMask = 5;
constexpr u32 kNetModeLocal = 1;

bool AnyCameraStackBusy(Guest& g) { return (g.Call(guest::script::routine::IsAnyCameraStackBusy) & 0xFF) != 0; }

// The service's worker thread clears the busy bit when a request is done.
bool ServiceBusy(Guest& g, u32 service) {
  return (LoadAcquire(g, service + offsetof(ThreadedService, status)) & kServiceBusy) != 0;
}

// Whether variant `variant` keeps waiting for the record's subject.
bool KeepWaiting(Guest& g, WaitVariant variant, u32 subject) {
  switch (variant) {
    case WaitVariant::kA:
      return ServiceBusy(g, subject) || AnyCameraStackBusy(g);
    case WaitVariant::kB:
      if (g.Read<s32>(subject) >= g.Read<s32>(guest::app::title::kSystemPauseCount)) {
        g.Call(guest::render::routine::DropMovieInterruption);
      }
      return g.Read<s32>(guest::core::title::kMovieInterruptCount) > 0;
    case WaitVariant::kC:
      return g.Call(guest::core::routine::QueryGlobalModeFlag) != kQuietMode;
    case WaitVariant::kD:
      return g.Read<u32>(guest::app::title::kSessionIntroWait) != 0;
    case WaitVariant::kE: {
      if (AnyCameraStackBusy(g)) return true;
      const u32 world = g.Read<u32>(guest::core::title::kGlobalStateObject);
      if (world != 0 && (g.Read<u32>(world + kWorldFlagsOffset) & kWorldEnded)) return false;
      if ((g.Read<u32>(guest::core::title::kNetModeWord) & kNetModeMask) != kNetModeLocal) return false;
      return (g.Call(guest::script::routine::IsLocalEntryFlagged) & 0xFF) == 0;
    }
    case WaitVariant::kF:
      return AnyCameraStackBusy(g) || ServiceBusy(g, g.Call(guest::script::routine::ThreadedServiceInstance));
  }
  return false;
}

// The frame step of every variant: the per-frame updates, then the
// variant's test (a zero subject ends the wait).
template <WaitVariant Variant>
u32 StepGameFrame(Guest& g, Ptr<WaitRecord> record, u32 ticks) {
  g.Call(guest::input::routine::UpdateInput, ticks, 1u, 1u);
  g.Call(guest::script::routine::CallRegistryIfSet,
         g.Call(guest::script::routine::UpdateSaveFloatState, g.Read<u32>(guest::core::title::kCurrentSession), ticks));
  g.Call(guest::script::routine::UpdateRegisteredFloatState, ticks);
  if (const u32 screen = g[record].wait_screen) {
    g.Call(guest::script::routine::FocusHostUpdateTree, screen, ticks);
  } else {
    g.Call(guest::script::routine::RunCameraStackPass, ticks, 1u, kCameraStackFlagHeld);
  }
  g.Call(guest::render::routine::UpdateFrameTables, ticks, 0u, 0u);
  const u32 subject = g[record].subject;
  if (subject == 0) return 0;
  return KeepWaiting(g, Variant, subject) ? 1 : 0;
}

// The wait: frames until the pump or the step says done; the frame in which
// that happens is finished, then one more frame is rendered and presented.
template <WaitVariant Variant>
void RunWaitFrame(Guest& g, Ptr<WaitRecord> record) {
  const u32 ticks = g.Read<u32>(guest::core::title::kTicksPerFrame);
  g.Call(guest::input::routine::FlagAllPadStates);
  bool done = false;
  while (!done) {
    if ((g.Call(guest::core::routine::PumpSystemEvents) & 0xFF) == 0) done = true;
    const u32 step = address::kStepGameFrame[static_cast<u32>(Variant)];
    if ((g.CallAt<u32>(step, record.address, ticks) & 0xFF) == 0) done = true;
    if (const u32 screen = g[record].wait_screen) {
      g.CallVirtual(screen, kWaitScreenSlotFrame);
    } else {
      g.Call(guest::script::routine::DrainPendingChain);
      g.Call(guest::script::routine::UpdateActiveCameraStacks);
    }
    g.Call(guest::script::routine::DrawWaitFrame, record.address);
    g.Call(guest::platform::routine::FrameEnd);
  }
  g.Call(guest::render::routine::PresentClearedFrames);
}

}  // namespace

GUEST_FUNCTION(0x8224F438, RunWaitFrame<WaitVariant::kA>);
GUEST_FUNCTION(0x8224F520, RunWaitFrame<WaitVariant::kB>);
GUEST_FUNCTION(0x8224F5B8, RunWaitFrame<WaitVariant::kC>);
GUEST_FUNCTION(0x8224F650, RunWaitFrame<WaitVariant::kD>);
GUEST_FUNCTION(0x8224F6E8, RunWaitFrame<WaitVariant::kE>);
GUEST_FUNCTION(0x8224F780, RunWaitFrame<WaitVariant::kF>);
GUEST_FUNCTION(0x82245C10, StepGameFrame<WaitVariant::kA>);
GUEST_FUNCTION(0x82245CF0, StepGameFrame<WaitVariant::kB>);
GUEST_FUNCTION(0x82245DB0, StepGameFrame<WaitVariant::kC>);
GUEST_FUNCTION(0x82245E70, StepGameFrame<WaitVariant::kD>);
GUEST_FUNCTION(0x82245F38, StepGameFrame<WaitVariant::kE>);
GUEST_FUNCTION(0x82245FF8, StepGameFrame<WaitVariant::kF>);

void RunSystemPauseLoop(Guest& g, u32) {
  if (g.Read<u8>(guest::app::title::kPauseLoopActive) != 0) return;
  g.Write<u8>(guest::app::title::kPauseLoopActive, 1);
  g.Call(guest::effects::routine::EnterTitleSuspension);
  g.Call(guest::render::routine::UpdateFrameTables, 0u, 0u, 0u);
  g.Call(guest::render::routine::UpdateFrameTables, 0u, 0u, 0u);
  g.Call(guest::platform::routine::HoldCountRaise);

  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 screen_object = session != 0 ? core::ResolveHandle(g, g.At<GameSession>(session).pause_screen_handle) : 0;
  if (screen_object != 0) {
    GuestFrame frame(g, 8 + 84);
    const u32 record = frame.Locals();
    g.Call(guest::script::routine::InitWaitRecord, record, record + 8, screen_object);
    g.CallAt(address::kRunWaitFrame[static_cast<u32>(WaitVariant::kC)], record);
    g.Call(guest::script::routine::StartHeldFocusHost, record);
  } else {
    // Without a screen the disc error is shown by callback 2, which ends the
    // title; the byte is never cleared.
    while (g.Call(guest::core::routine::QueryGlobalModeFlag) != kQuietMode) {
      if (const u32 callback = g.Read<u32>(guest::app::title::kDiscErrorCallback2)) g.CallAt(callback);
      g.Call(guest::core::routine::YieldAtLowPriority);
    }
  }
  g.Call(guest::render::routine::DropMovieInterruption);
  g.Call(guest::effects::routine::LeaveTitleSuspension);
  g.Write<u8>(guest::app::title::kPauseLoopActive, 0);
}
GUEST_FUNCTION(0x82250A38, RunSystemPauseLoop);

}  // namespace corvale::guest::app
