#pragma once

// Host overrides of the title's per-frame system pump and input update, and
// the routines that the title's hook sites call.

#include <atomic>

#include "guest/kit/kit.h"

namespace corvale::title::hooks {

using guest::PPCContext;
using guest::u32;
using guest::u8;

inline constexpr u32 kLaunchDataSize = 128;
inline constexpr char kDashboardLaunchData[] = "XLNI_DASH_ARCADE";

// Whether the application has been asked to quit; null: never. Set at title
// launch, before the title's threads run.
using QuitRequestQuery = bool (*)();
void SetQuitRequestQuery(QuitRequestQuery query);

// The pump: when the application has been asked to quit, the launch data
// becomes the dashboard keyword and the title's shutdown flag is set; then
// the title's PumpSystemEvents body runs and its result is the result.
void PumpSystemEventsHook(PPCContext& ctx, u8* base);

void YesNoDialogSetFocus(PPCContext& ctx, u8* base);
void LaunchNewImageHook(PPCContext& ctx, u8* base);

// The input update: the keyboard-and-mouse integration (which adds nothing
// yet), then the title's UpdateInput body.
void UpdateInputHook(PPCContext& ctx, u8* base);

// Fills the kit's hook sites with the title hooks' routines: the game-state
// tracker's tick, movie-frame, map-load and camera-write hooks, the pad
// injector, the cutscene module's world, pad, skip and movie hooks and the
// field-of-view hook.
void InstallHookSites();

}  // namespace corvale::title::hooks
