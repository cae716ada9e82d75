#pragma once

// Which of the title's script dialogs are up: the controller layout screen
// (beside which the controls panel is shown) and the splash screen. Every
// dialog show and hide op is classified by the text its own describe method
// writes, once per op object and content; the pad's B, BACK and START leave
// the layout screen.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "runtime/ppc/context.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/pad_filters.h"

namespace corvale::glyphs {

enum DialogKind : int { kOtherDialog = 0, kLayoutDialog = 1, kSplashDialog = 2 };

// Flags shared by the guest threads, the glyph step and the UI thread.
struct GlyphFlags {
  std::atomic<bool> layout_shown{false};
  std::atomic<bool> splash_shown{false};
  std::atomic<bool> panel_visible{false};
  std::atomic<bool> panel_requested{false};
};
GlyphFlags& GetGlyphFlags();

// The kind a describe text names: the layout screen when the text is at least
// 16 characters long and contains "ControllerLayout", else the splash when it
// holds "DG_Splash" as a whole word.
DialogKind DialogKindOfText(std::string_view text);

// The kind of the op at guest address `op`; `verb` ("show" or "hide") is for
// the log line. Describes the op through the guest only when it is new or
// its first 72 bytes changed since it was last described.
DialogKind ClassifyDialogOp(qel::ppc::PPCContext& ctx, uint8_t* base, uint32_t op, std::string_view verb);

// The dialog-op listener: a show sets both flags from the op's kind, a hide of
// the layout screen clears the layout flag. Never consumes the op.
bool OnDialogOp(dialog_ops::DialogOp kind, uint32_t op, qel::ppc::PPCContext& ctx, uint8_t* base);

// The pad filter: user 0 newly pressing B, BACK or START leaves the layout
// screen. Never changes the state.
void WatchLayoutButtons(uint32_t user_index, PadState& state, bool& connected);

bool IsSplashShown();

// Flags clear, cache and previous buttons empty.
void ResetLayoutTrackingForTesting();

}  // namespace corvale::glyphs
