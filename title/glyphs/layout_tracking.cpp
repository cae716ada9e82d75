/*
 * Follows the layout and splash screens by two routes: OnDialogOp classifies the ops it is given,
 * and WatchLayoutButtons looks for the buttons that leave the layout screen. Both record the
 * result in the atomic GlyphFlags, which other threads can read without a lock. Classification
 * goes through a cache keyed by guest address and checked against the op's bytes, so the guest's
 * describe method is not called again for an unchanged op.
 */
#include "title/glyphs/layout_tracking.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "guest/kit/guest.h"
#include "runtime/base/log.h"
#include "runtime/ppc/image.h"
#include "title/hooks/guest_call.h"
#include "title/kbm/kbm.h"

namespace corvale::glyphs {

namespace {

// A change beyond these bytes goes unnoticed, and the cached kind is used again.
constexpr size_t kSnapshotBytes = 72;
constexpr uint16_t kLeaveLayoutButtons = kPadB | kPadBack | kPadStart;

using Snapshot = std::array<uint8_t, kSnapshotBytes>;

// The address alone cannot identify an op, since the guest may reuse it for another object; the
// snapshot exposes the change.
struct CacheEntry {
  Snapshot snapshot{};
  DialogKind kind = kOtherDialog;
};

struct Tracking {
  std::mutex lock;
  std::unordered_map<uint32_t, CacheEntry> cache;
  // Two guest threads read pads, so the filter's memory of user 0 is atomic.
  std::atomic<uint16_t> previous_buttons{0};
};

Tracking& GetTracking() {
  static Tracking tracking;
  return tracking;
}

Snapshot TakeSnapshot(const uint8_t* base, uint32_t op) {
  Snapshot snapshot;
  std::memcpy(snapshot.data(), base + op, snapshot.size());
  return snapshot;
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Makes a guest virtual call by hand: the op's first word is its vtable, and the describe slot
// holds the method's address. Without an active image, or with no code known at that address, the
// text is empty and the op counts as kOtherDialog.
std::string DescribeOp(qel::ppc::PPCContext& ctx, uint8_t* base, uint32_t op) {
  guest::Guest g(ctx, base);
  const uint32_t vtable = g.Read<uint32_t>(op);
  const uint32_t method = g.Read<uint32_t>(vtable + title::hooks::kDescribeSlotOffset);
  const qel::ppc::ImageBinding* binding = qel::ppc::ActiveImageBinding();
  if (binding == nullptr || binding->Lookup(method) == nullptr) return {};
  return title::hooks::CallGuestTextRoutine(ctx, base, method, op);
}

}  // namespace

GlyphFlags& GetGlyphFlags() {
  static GlyphFlags flags;
  return flags;
}

DialogKind DialogKindOfText(std::string_view text) {
  if (text.size() >= 16 && text.find("ControllerLayout") != std::string_view::npos) return kLayoutDialog;
  constexpr std::string_view kSplash = "DG_Splash";
  // A rejected match does not end the search: in "DG_SplashScreen DG_Splash" the match at 0 fails
  // because 'S' follows it, and the one at 16 is accepted.
  for (size_t at = text.find(kSplash); at != std::string_view::npos; at = text.find(kSplash, at + 1)) {
    const size_t end = at + kSplash.size();
    if ((at == 0 || !IsWordChar(text[at - 1])) && (end == text.size() || !IsWordChar(text[end]))) {
      return kSplashDialog;
    }
  }
  return kOtherDialog;
}

DialogKind ClassifyDialogOp(qel::ppc::PPCContext& ctx, uint8_t* base, uint32_t op, std::string_view verb) {
  Tracking& tracking = GetTracking();
  {
    std::lock_guard lock(tracking.lock);
    if (auto it = tracking.cache.find(op);
        it != tracking.cache.end() && it->second.snapshot == TakeSnapshot(base, op)) {
      return it->second.kind;
    }
  }
  // The guest call runs outside the lock: two threads may describe one op
  // at once, and the later store wins.
  const std::string text = DescribeOp(ctx, base, op);
  const DialogKind kind = DialogKindOfText(text);
  // Cache hits return earlier, so an unchanged op is not logged again.
  if (kind != kOtherDialog || kbm::GetKbmSettings().debug_log.Get()) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: {} op {:08X} '{}'", verb, op, text);
  }
  std::lock_guard lock(tracking.lock);
  // The snapshot is taken after the guest call, so if describing alters the op's own bytes, the
  // next lookup still matches.
  tracking.cache[op] = {TakeSnapshot(base, op), kind};
  return kind;
}

bool OnDialogOp(dialog_ops::DialogOp kind, uint32_t op, qel::ppc::PPCContext& ctx, uint8_t* base) {
  GlyphFlags& flags = GetGlyphFlags();
  // Showing any other dialog clears both flags. Hiding the splash changes nothing; its flag stays
  // set until the next show.
  if (kind == dialog_ops::DialogOp::kShow) {
    const DialogKind shown = ClassifyDialogOp(ctx, base, op, "show");
    flags.layout_shown.store(shown == kLayoutDialog);
    flags.splash_shown.store(shown == kSplashDialog);
  } else if (ClassifyDialogOp(ctx, base, op, "hide") == kLayoutDialog) {
    flags.layout_shown.store(false);
  }
  return false;
}

void WatchLayoutButtons(uint32_t user_index, PadState& state, bool& connected) {
  if (user_index != 0 || !connected) return;
  // Keeps just the buttons that were up at the last read: with B still held and START newly down,
  // `pressed` holds START alone. Other users and disconnected reads return above and leave the
  // remembered buttons untouched.
  const uint16_t previous = GetTracking().previous_buttons.exchange(state.buttons);
  const auto pressed = static_cast<uint16_t>(state.buttons & ~previous & kLeaveLayoutButtons);
  if (pressed == 0) return;
  // The exchange lets one caller alone clear the flag and log when two threads see the same press.
  if (GetGlyphFlags().layout_shown.exchange(false)) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: Controller Layout left (button {:04X})", pressed);
  }
}

bool IsSplashShown() { return GetGlyphFlags().splash_shown.load(); }

void ResetLayoutTrackingForTesting() {
  GlyphFlags& flags = GetGlyphFlags();
  flags.layout_shown = false;
  flags.splash_shown = false;
  flags.panel_visible = false;
  flags.panel_requested = false;
  Tracking& tracking = GetTracking();
  std::lock_guard lock(tracking.lock);
  tracking.cache.clear();
  tracking.previous_buttons = 0;
}

}  // namespace corvale::glyphs
