#pragma once

// Named hook sites: points in the title's code where the host may look at or
// change a value. Each site holds one routine, none by default; the title's
// host modules set them at launch. A site passes its value by address, as a
// 64-bit word: the routine may change it, and the caller reads back what the
// routine left where it uses the value after the call.

#include <string_view>

#include "guest/kit/kit.h"

namespace corvale::guest {

enum class HookSiteName : u32 {
  kWorldTick,        // the held byte of this world tick
  kGameState,        // the same byte, after kWorldTick
  kSkippableGate,    // the cinematic's gate value; non-zero allows a skip
  kSkipTrigger,      // the skip trigger; non-zero skips
  kSkipStarted,      // the skipped cinematic's guest address
  kMovieStart,       // the movie's skippable flag
  kMovieFrame,       // the skippable flag, every movie frame
  kMovieFrameBegin,  // the running cue sequence, at the start of every movie frame
  kCount,
};

inline constexpr u32 kHookSiteCount = static_cast<u32>(HookSiteName::kCount);

using HookSiteRoutine = void (*)(PPCContext& ctx, u8* base, u64* value);

// The site's name as the host's settings and logs spell it ("world_tick").
std::string_view HookSiteText(HookSiteName site);

// Sets the routine of a site (null: nothing), returning the one it replaces.
HookSiteRoutine SetHookSiteRoutine(HookSiteName site, HookSiteRoutine routine);

// Calls the site's routine, if any, through HookSite (the guest stack lowered
// around it) and returns the value as the routine left it; without a routine
// the value comes back unchanged.
u64 CallHookSite(PPCContext& ctx, u8* base, HookSiteName site, u64 value);

}  // namespace corvale::guest
