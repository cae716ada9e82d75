/*
 * Holds one atomic routine pointer per hook site and runs it on the value passing through.
 * SetHookSiteRoutine exchanges the pointer and CallHookSite loads it with acquire order, so a
 * thread that sees a new routine also sees what was written before it was set.
 */
#include "guest/kit/hook_sites.h"

#include <array>
#include <atomic>

namespace corvale::guest {

namespace {

// Set on the main thread at launch, read by the guest threads that reach the sites.
std::array<std::atomic<HookSiteRoutine>, kHookSiteCount> g_routines{};

// In the order of HookSiteName, whose number is the index here.
constexpr std::array<std::string_view, kHookSiteCount> kTexts = {
    "world_tick", "game_state", "skippable_gate", "skip_trigger",
    "skip_started", "movie_start", "movie_frame", "movie_frame_begin",
    "map_load",     "camera_write", "pad_inject",  "pad_poll",
    "projection_build", "present_interval", "swap",
};

}  // namespace

std::string_view HookSiteText(HookSiteName site) { return kTexts.at(static_cast<u32>(site)); }

HookSiteRoutine SetHookSiteRoutine(HookSiteName site, HookSiteRoutine routine) {
  return g_routines.at(static_cast<u32>(site)).exchange(routine, std::memory_order_acq_rel);
}

u64 CallHookSite(PPCContext& ctx, u8* base, HookSiteName site, u64 value) {
  const HookSiteRoutine routine = g_routines.at(static_cast<u32>(site)).load(std::memory_order_acquire);
  if (routine == nullptr) return value;
  HookSite(ctx, [&] { routine(ctx, base, &value); });
  return value;
}

void PadPollSites(PPCContext& ctx, u8* base, u32 record, u32 user) {
  // Each site gets the value packed afresh: what the first routine leaves does not reach the
  // second.
  CallHookSite(ctx, base, HookSiteName::kPadInject, PadPollValue(record, user));
  CallHookSite(ctx, base, HookSiteName::kPadPoll, PadPollValue(record, user));
}

void WorldTickSites(PPCContext& ctx, u8* base, u8 held) {
  CallHookSite(ctx, base, HookSiteName::kGameState, CallHookSite(ctx, base, HookSiteName::kWorldTick, held));
}

}  // namespace corvale::guest
