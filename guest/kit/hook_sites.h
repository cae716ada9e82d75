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
  kMapLoad,          // the guest address of the path a file open by path opens
  kCameraWrite,      // r11 of the gameplay camera's variable write (not used)
  kPadInject,        // a pad read: PadPollValue(record, user)
  kPadPoll,          // the same pad read, after kPadInject
  kProjectionBuild,  // a camera projection's field of view in degrees, as the bits of a double
  kPresentInterval,  // the graphics device's presentation interval the title chose (1 or 2)
  kSwap,             // the guest address of the front buffer's texture fetch constant (six words) at a swap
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

// The sites of the title's per-frame pad read, after each platform read: the
// pad-injection site, then pad_poll, each with the guest address of the
// user's pad state record (r29) and the user index (r30), packed into one
// value (the record in the low word).
constexpr u64 PadPollValue(u32 record, u32 user) { return u64{user} << 32 | record; }
constexpr u32 PadPollRecord(u64 value) { return static_cast<u32>(value); }
constexpr u32 PadPollUser(u64 value) { return static_cast<u32>(value >> 32); }
void PadPollSites(PPCContext& ctx, u8* base, u32 record, u32 user);

// The sites of the world tick, right after it decides whether the world is
// held: world_tick with the held byte as its value, then the game-state tick
// with what the world-tick site left. The tick itself goes on with the byte
// as it decided it: what the game-state site leaves is not used.
void WorldTickSites(PPCContext& ctx, u8* base, u8 held);

}  // namespace corvale::guest
