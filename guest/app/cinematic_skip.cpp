// The skippable cinematic wait: when a cinematic may be skipped and the
// player asks for it, the world is ticked without rendering until the
// cinematic is over, presenting one frame per interval of wall time.
#include "guest/app/world_internal.h"
#include "guest/core/objects.h"
#include "guest/kit/hook_sites.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

constexpr u32 kManagerGate = 196;
constexpr u32 kManagerCinematic = 248;
constexpr u32 kCinematicPlayTime = 16;
constexpr u32 kCinematicAtOnce = 58;
constexpr u32 kPadRecordSize = 2116;
constexpr u32 kSkipControlSlot = 33;
constexpr u32 kValueKindByte = 0;
constexpr s32 kAllPads = -1;
constexpr u32 kSkipScreenRecordSize = 256;
constexpr int kMissingCinematicPasses = 4;
constexpr u32 kSaveBlockWord = 48;
constexpr u32 kSaveBlockEndsSkip = 0x02;

// Whether the world's cinematic state lets a skip run.
bool CinematicState(u32 f) {
  using namespace world_flag;
  return ((f & kCine4000) && (f & kCine1000)) || (f & kCine200000);
}

// Whether a running skip's cinematic is over by the world's flags.
bool CinematicOver(u32 f) {
  using namespace world_flag;
  // Exact negation of CinematicState, split on kCine4000: with kCine4000 alone it gives true, with
  // kCine1000 added false. Change the two together, or a skip could start in a state that its
  // first pass already calls over.
  if (f & kCine4000) return !(f & kCine1000) && !(f & kCine200000);
  return !(f & kCine200000);
}

// The skip control's value: the sum over all pads without an active pad,
// else the active pad's value byte.
float SkipControlValue(Guest& g) {
  const s32 owner = g.Read<s32>(guest::core::title::kPadOwner);
  if (owner < 0) return g.Call(guest::script::routine::SumPadInputValue, kValueKindByte, kSkipControlSlot);
  return static_cast<float>(g.Read<u8>(guest::app::title::kPadRecords + kPadRecordSize * static_cast<u32>(owner)));
}

// The cinematic of the current cine manager, or 0.
u32 CurrentCinematic(const Guest& g) {
  const u32 manager = world::CurrentCineManager(g);
  return manager != 0 ? g.Read<u32>(manager + kManagerCinematic) : 0;
}

}  // namespace

// Runs the whole skip before it returns. The checks leave by plain returns; once the gain is saved
// there is no early return, so the restoring steps run however the loop ends. A return added in
// between would leave the gain neutral and kSkipping set.
void WaitSkippableCinematic(Guest& g, u32 world_address) {
  using namespace world_flag;
  const u32 f = world::Flags(g, world_address);
  // kSkipping stays set while the loop runs, so a call for the same world from inside the loop
  // returns here instead of nesting a second skip.
  if ((f & (kHeld | kEnded | kSkipping)) || !CinematicState(f)) return;

  const u32 manager = world::CurrentCineManager(g);
  if (manager == 0) return;
  const u32 cinematic = g.Read<u32>(manager + kManagerCinematic);
  if (cinematic == 0) return;

  const u64 gate = CallHookSite(g.ctx, g.base, HookSiteName::kSkippableGate, g.Read<u8>(manager + kManagerGate));
  if (gate == 0) return;

  const float value = SkipControlValue(g);
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  u64 trigger = (value != neutral || std::isnan(value)) ? 1 : (g.Read<u8>(guest::app::title::kSkipLatchA) != 0 ? 1 : 0);
  trigger = CallHookSite(g.ctx, g.base, HookSiteName::kSkipTrigger, trigger);
  // Latch B is read after the trigger's hook, so it lets the skip through even when the hook
  // returns 0.
  if (trigger == 0 && g.Read<u8>(guest::app::title::kSkipLatchB) == 0) return;

  // The play time the cinematic must have reached, in timebase ticks. With a frequency of 1000 and
  // a factor of 0.5 it is 500: a play time of 499 returns, 500 goes on.
  s32 threshold = 0;
  if (g.Read<u8>(cinematic + kCinematicAtOnce) == 0) {
    threshold = world::TruncateToS32(static_cast<double>(g.Read<u32>(guest::core::title::kTimebaseFrequency)) *
                              static_cast<double>(g.Read<float>(guest::core::title::kSteerC2)));
  }
  if (g.Read<s32>(cinematic + kCinematicPlayTime) < threshold) return;

  CallHookSite(g.ctx, g.base, HookSiteName::kSkipStarted, cinematic);

  // Kept as raw bits, so the gain written back after the loop is bit for bit the old one.
  const u32 saved_value = g.Read<u32>(guest::core::title::kMasterGain);
  g.Write<float>(guest::core::title::kMasterGain, neutral);
  if (g.Read<u8>(guest::core::title::kVibrationEnabled) != 0) {
    g.Write<u8>(guest::core::title::kVibrationEnabled, 0);
    g.Call(guest::platform::routine::StopPadVibration, static_cast<u32>(kAllPads));
  }
  u64 t0 = world::Counter(g);
  const s64 interval =
      world::TruncateToS64(g.Read<double>(guest::core::title::kTickPeriodScale) / g.Read<double>(guest::core::title::kTickPeriod));

  // The record lives in this frame and is used until the last call below, so the frame has to span
  // the whole function.
  GuestFrame frame(g, kSkipScreenRecordSize);
  const u32 record = frame.Locals();
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 screen =
      session != 0 ? core::ResolveHandle(g, g.At<GameSession>(session).skip_screen_handle.value()) : 0;
  g.Call(guest::script::routine::SpawnFromTemplateInto, record, screen, 1u);
  world::Set(g, world_address, kSkipping);
  // Read once: each pass advances the world by this same step, however much wall time it took.
  const u32 step = g.Read<u32>(guest::core::title::kTicksPerFrame);

  bool done = false;
  int missing_left = kMissingCinematicPasses;
  while (!done && world::Pump(g)) {
    g.Call(guest::app::routine::StepGameFlow, world_address, step);
    // Only the low byte of the result counts. Setting done doesn't cut the pass short: the
    // remaining checks, a due frame and the yield still happen.
    if ((g.Call(guest::app::routine::WorldTick, world_address, step) & 0xFF) == 0) done = true;
    g.Call(guest::app::routine::PostWorldTick, world_address);

    const u32 now_flags = world::Flags(g, world_address);
    if (now_flags & kHeld) done = true;
    const u32 current_session = g.Read<u32>(guest::core::title::kCurrentSession);
    if (current_session != 0 &&
        (g.Read<u32>(current_session + static_cast<u32>(offsetof(GameSession, save_block)) + kSaveBlockWord) &
         kSaveBlockEndsSkip)) {
      done = true;
    }
    if (CinematicOver(now_flags)) done = true;
    // The counter drops only on passes without a cinematic and isn't refilled when one turns up
    // again, so the fourth such pass of the skip ends it.
    if (CurrentCinematic(g) == 0 && --missing_left == 0) done = true;

    const u64 now = world::Counter(g);
    // Measured as a difference, so that an interval near the largest value
    // does not wrap past the counter.
    if (static_cast<s64>(now - t0) >= interval) {
      g.Call(guest::script::routine::RenderWaitFrame, record);
      // Taken again after rendering, so the time spent on the frame isn't counted towards the next
      // interval.
      t0 = world::Counter(g);
    }
    world::Yield(g);
  }

  // Requests are processed while the gain is still neutral and kSkipping still set.
  g.Call(guest::app::routine::ProcessRequests, world_address);
  g.Write<u32>(guest::core::title::kMasterGain, saved_value);
  if (g.Read<u8>(guest::core::title::kVibrationEnabled) != 1) g.Write<u8>(guest::core::title::kVibrationEnabled, 1);
  world::Clear(g, world_address, kSkipping);
  g.Call(guest::script::routine::RunWaitFrameHostStep, record);
}
GUEST_FUNCTION(0x8225F3A8, WaitSkippableCinematic);

}  // namespace corvale::guest::app
