// Wait frames: self-contained frame loops that keep the game presenting
// while something else finishes. The six variants share one wait and one
// frame step and differ only in the test that decides whether to keep
// waiting. The disc-error wait runs one of them.
#include "guest/app/app.h"
#include "guest/core/objects.h"

namespace corvale::guest::app {

namespace {

constexpr u32 kCameraStackFlagHeld = 0;
constexpr u32 kNetModeMask = 5;
constexpr u32 kNetModeLocal = 1;

bool AnyCameraStackBusy(Guest& g) { return (g.Call<u32>(neighbour::kIsAnyCameraStackBusy) & 0xFF) != 0; }

bool ServiceBusy(Guest& g, u32 service) { return (g.Read<u32>(service + 4) & kServiceBusy) != 0; }

// Whether variant `variant` keeps waiting for the record's subject.
bool KeepWaiting(Guest& g, WaitVariant variant, u32 subject) {
  switch (variant) {
    case WaitVariant::kA:
      return ServiceBusy(g, subject) || AnyCameraStackBusy(g);
    case WaitVariant::kB:
      if (g.Read<s32>(subject) >= g.Read<s32>(globals::kSystemPauseCount)) {
        g.Call(neighbour::kDropMovieInterruption);
      }
      return g.Read<s32>(globals::kMovieInterruptCount) > 0;
    case WaitVariant::kC:
      return g.Call<u32>(neighbour::kQueryGlobalModeFlag) != kQuietMode;
    case WaitVariant::kD:
      return g.Read<u32>(globals::kSessionIntroWait) != 0;
    case WaitVariant::kE: {
      if (AnyCameraStackBusy(g)) return true;
      const u32 world = g.Read<u32>(globals::kCurrentWorld);
      if (world != 0 && (g.Read<u32>(world + kWorldFlagsOffset) & kWorldEnded)) return false;
      if ((g.Read<u32>(globals::kNetModeWord) & kNetModeMask) != kNetModeLocal) return false;
      return (g.Call<u32>(neighbour::kQueryPeerInterestBit) & 0xFF) == 0;
    }
    case WaitVariant::kF:
      return AnyCameraStackBusy(g) || ServiceBusy(g, g.Call<u32>(neighbour::kThreadedServiceInstance));
  }
  return false;
}

// The frame step of every variant: the per-frame updates, then the
// variant's test (a zero subject ends the wait).
template <WaitVariant Variant>
u32 StepGameFrame(Guest& g, Ptr<WaitRecord> record, u32 ticks) {
  g.Call(neighbour::kUpdateInput, ticks, 1u, 1u);
  g.Call(neighbour::kCallRegistryIfSet,
         g.Call<u32>(neighbour::kUpdateSaveFloatState, g.Read<u32>(globals::kCurrentSession), ticks));
  g.Call(neighbour::kUpdateRegisteredFloatState, ticks);
  if (const u32 screen = g[record].wait_screen) {
    g.Call(neighbour::kUpdateWaitScreen, screen, ticks);
  } else {
    g.Call(neighbour::kReadCameraStacks, ticks, 1u, kCameraStackFlagHeld);
  }
  g.Call(neighbour::kUpdateFrameTables, ticks, 0u, 0u);
  const u32 subject = g[record].subject;
  if (subject == 0) return 0;
  return KeepWaiting(g, Variant, subject) ? 1 : 0;
}

// The wait: frames until the pump or the step says done; the frame in which
// that happens is finished, then one more frame is rendered and presented.
template <WaitVariant Variant>
void RunWaitFrame(Guest& g, Ptr<WaitRecord> record) {
  const u32 ticks = g.Read<u32>(globals::kTicksPerFrame);
  g.Call(neighbour::kFlagAllPadStates);
  bool done = false;
  while (!done) {
    if ((g.Call<u32>(neighbour::kPumpSystemEvents) & 0xFF) == 0) done = true;
    const u32 step = address::kStepGameFrame[static_cast<u32>(Variant)];
    if ((g.Call<u32>(step, record.address, ticks) & 0xFF) == 0) done = true;
    if (const u32 screen = g[record].wait_screen) {
      g.CallVirtual(screen, kWaitScreenSlotFrame);
    } else {
      g.Call(neighbour::kDrainPendingChain);
      g.Call(neighbour::kUpdateActiveCameraStacks);
    }
    g.Call(neighbour::kRenderWaitFrameView, record.address);
    g.Call(neighbour::kFrameEnd);
  }
  g.Call(neighbour::kRenderAndPresentFrame);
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
  if (g.Read<u8>(globals::kPauseLoopActive) != 0) return;
  g.Write<u8>(globals::kPauseLoopActive, 1);
  g.Call(neighbour::kEnterTitleSuspension);
  g.Call(neighbour::kUpdateFrameTables, 0u, 0u, 0u);
  g.Call(neighbour::kUpdateFrameTables, 0u, 0u, 0u);
  g.Call(neighbour::kCountMovieInterruption);

  const u32 session = g.Read<u32>(globals::kCurrentSession);
  const u32 screen_object = session != 0 ? core::ResolveHandle(g, g.At<GameSession>(session).pause_screen_handle) : 0;
  if (screen_object != 0) {
    GuestFrame frame(g, 8 + 84);
    const u32 record = frame.Locals();
    g.Call(neighbour::kInitWaitRecord, record, record + 8, screen_object);
    g.Call(address::kRunWaitFrame[static_cast<u32>(WaitVariant::kC)], record);
    g.Call(neighbour::kInitFloatParamFromObject, record);
  } else {
    // Without a screen the disc error is shown by callback 2, which ends the
    // title; the byte is never cleared.
    while (g.Call<u32>(neighbour::kQueryGlobalModeFlag) != kQuietMode) {
      if (const u32 callback = g.Read<u32>(globals::kDiscErrorCallback2)) g.Call(callback);
      g.Call(neighbour::kYieldAtLowPriority);
    }
  }
  g.Call(neighbour::kDropMovieInterruption);
  g.Call(neighbour::kLeaveTitleSuspension);
  g.Write<u8>(globals::kPauseLoopActive, 0);
}
GUEST_FUNCTION(0x82250A38, RunSystemPauseLoop);

}  // namespace corvale::guest::app
