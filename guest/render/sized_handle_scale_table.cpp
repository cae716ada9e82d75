// The scale table of a sized handle list: one 24-byte entry per handle with
// the reciprocal size of the sized object the handle leads to and, in the
// offset mode, half of it as an offset.
#include "guest/core/objects.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kOffsetMode = 89;
inline constexpr u32 kHandles = 92;
inline constexpr u32 kTable = 112;
inline constexpr u32 kEntrySize = 24;
inline constexpr u32 kWidth = 104, kHeight = 106;  // s16 of the sized object

}  // namespace

// (list): the table resized to the handle count and refilled. A handle that
// leads to no sized object gives an entry of zeros; a failed resize fills
// nothing.
void SizedHandleListRebuildScaleTable(Guest& g, u32 list) {
  const u32 handles = g.Read<u32>(list + kHandles);
  const u32 count = CountedArrayCount(g, handles);
  GuestFrame frame(g, kEntrySize);
  const u32 fill = frame.Locals();
  for (u32 i = 0; i < kEntrySize; i += 4) g.Write<u32>(fill + i, 0);
  if (g.Call(guest::render::routine::Array24Resize, list + kTable, static_cast<s32>(count), fill) == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a sized handle list's scale table could not be resized to {} entries", count);
    return;
  }
  EnterScalarFloatMode(g.ctx);
  const bool offsets = g.Read<u8>(list + kOffsetMode) == 1;
  const double half = g.Read<float>(guest::core::title::kFloatHalf);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  const double one = g.Read<float>(guest::core::title::kFloatOne);
  const u32 table = g.Read<u32>(list + kTable);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = table + kEntrySize * i;
    const u32 object = core::ResolveHandle(g, g.Read<u32>(handles + 4 * i));
    const u32 sized = object == 0 ? 0 : g.Call(guest::render::routine::FindLinkedObjectByElementClass, object);
    if (sized == 0) {
      for (u32 k = 0; k < kEntrySize; k += 4) g.Write<u32>(entry + k, 0);
      continue;
    }
    const double w = g.Read<s16>(sized + kWidth), h = g.Read<s16>(sized + kHeight);
    g.Write<float>(entry, static_cast<float>(DivideSingle(one, w)));
    g.Write<float>(entry + 4, static_cast<float>(DivideSingle(one, h)));
    if (offsets) {
      g.Write<float>(entry + 8, static_cast<float>(DivideSingle(half, w)));
      g.Write<float>(entry + 12, static_cast<float>(DivideSingle(half, h)));
      for (const u32 lane : {16u, 20u}) g.Write<float>(entry + lane, static_cast<float>(half));
    } else {
      for (const u32 lane : {8u, 12u, 16u, 20u}) g.Write<u32>(entry + lane, zero);
    }
  }
}
GUEST_FUNCTION(0x82110650, SizedHandleListRebuildScaleTable);

}  // namespace corvale::guest::render
