// The selection of the longest clip in a clip list and whether its source is
// ready.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

// The clip list owner's fields.
constexpr u32 kClips = 88, kFlags = 152, kSelected = 153;
constexpr u8 kSourceReady = 0x01;
// A clip entry's source handle, and the source's ready byte.
constexpr u32 kSourceHandle = 8, kReady = 100;

}  // namespace

// The entry of most frames (the first of equal counts; a count of -1 or less
// is never chosen) is stored as a byte index, 0xFF for none.
void SelectLongestClip(Guest& g, u32 owner) {
  g.Write<u8>(owner + kFlags, g.Read<u8>(owner + kFlags) & ~kSourceReady);
  const u32 clips = g.Read<u32>(owner + kClips);
  GuestFrame frame = g.Frame(16);
  const u32 frames = frame.Locals();
  s32 best = -1, index = -1;
  for (u32 i = 0; i < core::CountedArrayCount(g, clips); ++i) {
    const u32 entry = g.Read<u32>(clips + 4 * i);
    if (entry == 0) continue;
    g.Call(guest::render::routine::ScaledHandleIntEvaluateWithOffset, frames, entry);
    const s32 count = g.Read<s32>(frames);
    if (count > best) {
      best = count;
      index = s32(i);
    }
  }
  g.Write<u8>(owner + kSelected, u8(index));
  if (index < 0) return;
  const u32 source = core::ResolveHandle(g, g.Read<u32>(g.Read<u32>(clips + 4 * u32(index)) + kSourceHandle));
  if (source != 0 && g.Read<u8>(source + kReady) != 0) g.Write<u8>(owner + kFlags, g.Read<u8>(owner + kFlags) | kSourceReady);
}
GUEST_FUNCTION(0x820D1118, SelectLongestClip);

}  // namespace corvale::guest::world
