// The surface cache: a ring of entries (+0 surface record, +4 use stamp, +8
// previous, +12 next) whose head is the word at 0x8244DEAC, with the bytes
// the cached surfaces hold kept in the word at 0x8244DEB0.
#include "guest/kit/kit.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {
inline constexpr u32 kSurface = 0, kPrevious = 8, kNext = 12;
// Surface record descriptor words.
inline constexpr u32 kFlagsByte = 744, kWidth = 748, kHeight = 752, kFormat = 756, kSecondFormat = 760, kKind = 764;

// Takes the entry out of the ring; the head moves past it, and an entry that
// was the only one leaves the ring empty.
void Unlink(Guest& g, u32 entry) {
  const u32 head_word = guest::render::title::kLiveHead;
  const u32 previous = g.Read<u32>(entry + kPrevious);
  const u32 next = g.Read<u32>(entry + kNext);
  if (g.Read<u32>(head_word) == entry) g.Write<u32>(head_word, next);
  if (previous != 0) g.Write<u32>(previous + kNext, next);
  if (next != 0) g.Write<u32>(next + kPrevious, previous);
  g.Write<u32>(entry + kPrevious, 0);
  g.Write<u32>(entry + kNext, 0);
  if (g.Read<u32>(head_word) == entry) g.Write<u32>(head_word, 0);
}
}  // namespace

// (entry) frees the entry's surface, takes its size off the byte total and
// unlinks it; an entry without a surface or links is left alone.
void SurfaceCacheEntryRelease(Guest& g, u32 entry) {
  const u32 surface = g.Read<u32>(entry + kSurface);
  if (surface == 0 || g.Read<u32>(entry + kPrevious) == 0 || g.Read<u32>(entry + kNext) == 0) return;
  const u32 size = g.Call(guest::platform::routine::SurfaceSetMemorySize, g.Read<u32>(surface + kKind),
                          g.Read<u32>(surface + kWidth), g.Read<u32>(surface + kHeight),
                          static_cast<u32>(g.Read<u8>(surface + kFlagsByte)), g.Read<u32>(surface + kFormat),
                          g.Read<u32>(surface + kSecondFormat));
  const u32 total = guest::render::title::kLiveSurfaceBytes;
  g.Write<u32>(total, g.Read<u32>(total) - size);  // wraps as the guest's does
  g.Call(guest::platform::routine::UnbindTextureSlots, surface);
  g.Write<u32>(entry + kSurface, 0);
  Unlink(g, entry);
}
GUEST_FUNCTION(0x821055B8, SurfaceCacheEntryRelease);

// () releases entries until the ring is empty. A head entry that breaks the
// ring's rule (no surface, or a missing link) would never leave through the
// release, so it is unlinked without one.
void SurfaceCacheReleaseAll(Guest& g) {
  const u32 head_word = guest::render::title::kLiveHead;
  while (const u32 head = g.Read<u32>(head_word)) {
    g.CallBody<&SurfaceCacheEntryRelease>(guest::render::routine::SurfaceCacheEntryRelease, head);
    if (g.Read<u32>(head_word) != head) continue;
    GUEST_LOG_ONCE(kWarning, "corvale: the surface cache's head entry {:08X} has no surface or link; it is dropped",
                   head);
    Unlink(g, head);
  }
}
GUEST_FUNCTION(0x821056B8, SurfaceCacheReleaseAll);

}  // namespace corvale::guest::render
