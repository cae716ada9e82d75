// The render context's indexed binding entries that a draw entry names.
#include <cstddef>

#include "guest/objects/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {
inline constexpr u32 kEntryFunction = 12;  // the guest routine each entry is run with
inline constexpr u32 kSavedWord = 32;      // a context word each entry may change, restored after it
inline constexpr u32 kEntries = 14440;     // 20-byte binding entries
inline constexpr u32 kEntrySize = 20;
inline constexpr u32 kIndices = 32;  // four s16 in the draw entry; -1 names none
inline constexpr s16 kNoEntry = -1;
}  // namespace

// BindingContext::ApplyIndexedEntries, also DrawEntry::SetWorldParams
// (context, draw entry): for each of the entry's four indices in order that
// is not -1, the context's binding entry of that index is run with the
// context's entry function, then the calls pending in the context; the
// context word +32 is restored and the pending list cleared after each.
void BindingContextApplyIndexedEntries(Guest& g, u32 context, u32 entry) {
  constexpr u32 kPending = offsetof(RenderContext, pending_calls);
  for (u32 k = 0; k < 4; ++k) {
    const s16 index = static_cast<s16>(g.Read<u16>(entry + kIndices + 2 * k));
    if (index == kNoEntry) continue;
    const u32 saved = g.Read<u32>(context + kSavedWord);
    const u32 binding = context + kEntries + kEntrySize * static_cast<u32>(static_cast<s32>(index));
    g.Call(guest::render::routine::DeferredCallRecordInvoke, context, binding, g.Read<u32>(context + kEntryFunction));
    g.Call(guest::objects::routine::ForEachLinkedCall, context, g.Read<u32>(context + kPending));
    g.Write<u32>(context + kSavedWord, saved);
    g.Write<u32>(context + kPending, 0);
  }
}
GUEST_FUNCTION(0x820B68C8, BindingContextApplyIndexedEntries);

}  // namespace corvale::guest::render
