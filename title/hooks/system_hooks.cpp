/*
 * Connects the title's system pump, input update and hook sites to the host modules. Both
 * overrides do the host's work first and then run the title's own body. The hook-site routines
 * unpack a 64-bit value into the arguments their module expects, and those for the skip gate, skip
 * trigger, movie start and projection can hand a changed value back through the same slot.
 * InstallHookSites puts them in place, and the quit query reaches the pump through an atomic
 * pointer.
 */
#include "title/hooks/system_hooks.h"

#include <bit>
#include <cstring>

#include "guest/core/notifications.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/input/input.h"
#include "guest/kit/hook_sites.h"
#include "runtime/base/log.h"
#include "title/hooks/cutscenes.h"
#include "title/hooks/fov.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/game_state.h"
#include "title/hooks/pad_inject.h"
#include "title/hooks/quit.h"
#include "guest/core/routines.h"

namespace corvale::title::hooks {

namespace {

std::atomic<QuitRequestQuery> g_quit_query{nullptr};

// Without a query the answer is false, so the title is not made to quit.
bool QuitRequested() {
  const QuitRequestQuery query = g_quit_query.load(std::memory_order_acquire);
  return query != nullptr && query();
}

// The title hooks' routine of the sites no module uses yet: the value goes
// on as it came.
void PassOn(PPCContext&, u8*, guest::u64*) {}

// The cast keeps the low 8 bits, the guest's byte-sized flag.
void GameStateTick(PPCContext&, u8*, guest::u64* paused) { game_state::GameStateTickHook(static_cast<u8>(*paused)); }
void MovieFrame(PPCContext&, u8*, guest::u64*) { game_state::MovieFrameHook(); }
void MapLoad(PPCContext&, u8*, guest::u64* path) { game_state::MapLoadHook(static_cast<u32>(*path)); }
void CameraWrite(PPCContext&, u8*, guest::u64*) { game_state::CameraWriteHook(); }
// One 64-bit value carries both the record and the user index; the kit's helpers take them apart.
void PadInject(PPCContext&, u8*, guest::u64* value) {
  pad_inject::PadInjectHook(guest::PadPollRecord(*value), guest::PadPollUser(*value));
}
// Tests the low byte alone: 0x101 is paused, 0x100 is not.
void WorldTick(PPCContext&, u8*, guest::u64* paused) { cutscenes::WorldTickHook((*paused & 0xFF) != 0); }
void PadPoll(PPCContext&, u8* base, guest::u64* value) {
  cutscenes::PadPollHook(base, guest::PadPollRecord(*value), guest::PadPollUser(*value));
}
void SkippableGate(PPCContext&, u8*, guest::u64* slot) { cutscenes::SkippableGateHook(slot); }
void SkipTrigger(PPCContext&, u8*, guest::u64* slot) { cutscenes::SkipTriggerHook(slot); }
void SkipStarted(PPCContext&, u8*, guest::u64* cinematic) { cutscenes::SkipStartedHook(static_cast<u32>(*cinematic)); }
void MovieStart(PPCContext&, u8*, guest::u64* slot) { cutscenes::MovieStartHook(slot); }
// Belongs to the kMovieFrame site. The similarly named MovieFrame above serves kMovieFrameBegin
// and goes to the game-state tracker instead.
void MovieSkippableFrame(PPCContext&, u8*, guest::u64* flag) {
  cutscenes::MovieFrameHook(static_cast<u8>(*flag));
}
// The slot holds the bit pattern of a double, not a number to convert: 1.0 arrives as
// 0x3FF0000000000000. The value is written back as bits after the hook has had it.
void ProjectionBuild(PPCContext& ctx, u8*, guest::u64* bits) {
  double f1 = std::bit_cast<double>(*bits);
  fov::ProjectionHook(ctx, f1);
  *bits = std::bit_cast<guest::u64>(f1);
}

}  // namespace

void SetQuitRequestQuery(QuitRequestQuery query) { g_quit_query.store(query, std::memory_order_release); }

void PumpSystemEventsHook(PPCContext& ctx, u8* base) {
  corvale::quit::RunDebugTimers(ctx, base);
  guest::Guest g(ctx, base);
  // Once the shutdown flag is nonzero, later pumps skip this block although the query may still
  // answer true, so the launch data is not written again.
  if (QuitRequested() && g.Read<u8>(::corvale::guest::core::title::kShutdownRequest) == 0) {
    // Clears all 128 bytes first, because the keyword with its terminating zero fills only 17 and
    // older data would remain behind it.
    std::memset(g.Host(::corvale::guest::core::title::kLaunchData), 0, kLaunchDataSize);
    std::memcpy(g.Host(::corvale::guest::core::title::kLaunchData), kDashboardLaunchData, sizeof(kDashboardLaunchData));
    g.Call(::corvale::guest::core::routine::SetShutdownRequestFlag);
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale: quit requested; the title shuts down to the dashboard");
  }
  guest::RunBody<guest::core::PumpSystemEvents>(ctx, base);
}
HOST_OVERRIDE(0x8209B248, PumpSystemEventsHook);

void UpdateInputHook(PPCContext& ctx, u8* base) {
  // Without a step set, only the title's update runs. The step gets r3 before the body, which may
  // overwrite that register.
  if (corvale::InputUpdateStep step = corvale::GetInputUpdateStep()) {
    step(ctx.r3.u32);
  }
  guest::RunBody<guest::input::UpdateInput>(ctx, base);
}
HOST_OVERRIDE(0x821116B0, UpdateInputHook);

void InstallHookSites() {
  // The defaults must go in first: run after the lines below, this loop would replace their
  // routines with PassOn.
  for (u32 site = 0; site < guest::kHookSiteCount; ++site) {
    guest::SetHookSiteRoutine(static_cast<guest::HookSiteName>(site), &PassOn);
  }
  using guest::HookSiteName;
  guest::SetHookSiteRoutine(HookSiteName::kGameState, &GameStateTick);
  guest::SetHookSiteRoutine(HookSiteName::kMovieFrameBegin, &MovieFrame);
  guest::SetHookSiteRoutine(HookSiteName::kMapLoad, &MapLoad);
  guest::SetHookSiteRoutine(HookSiteName::kCameraWrite, &CameraWrite);
  guest::SetHookSiteRoutine(HookSiteName::kPadInject, &PadInject);
  guest::SetHookSiteRoutine(HookSiteName::kWorldTick, &WorldTick);
  guest::SetHookSiteRoutine(HookSiteName::kPadPoll, &PadPoll);
  guest::SetHookSiteRoutine(HookSiteName::kSkippableGate, &SkippableGate);
  guest::SetHookSiteRoutine(HookSiteName::kSkipTrigger, &SkipTrigger);
  guest::SetHookSiteRoutine(HookSiteName::kSkipStarted, &SkipStarted);
  guest::SetHookSiteRoutine(HookSiteName::kMovieStart, &MovieStart);
  guest::SetHookSiteRoutine(HookSiteName::kMovieFrame, &MovieSkippableFrame);
  guest::SetHookSiteRoutine(HookSiteName::kProjectionBuild, &ProjectionBuild);
}

}  // namespace corvale::title::hooks
