// The text reference holder's setters: a referenced object (+312/+316) or
// texts of its own (the main buffer +320 and the further buffers of +328,
// each with its capacity in the word before it). Every effective change is
// announced through the holder's slot 36.
#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

using guest::core::HandleRef;

constexpr u32 kPair = 312, kMainText = 320, kTexts = 328;
constexpr u32 kSlotChanged = 36, kSlotEvaluate = 13, kSlotDescribe = 14;
constexpr u32 kObjectText = 24;
// The local text the source describes itself into: 4,096 characters.
constexpr u32 kLocalTextBytes = 8192;

// A buffer's capacity in characters (0 for no buffer).
u32 Capacity(Guest& g, u32 buffer) { return CountedArrayCount(g, buffer); }

bool SameIgnoringCase(Guest& g, u32 a, u32 b) { return g.Call(guest::core::routine::WStrCompare, a, b, true) == 0; }

// The resolved object's text, the title's default text when it has none, or
// no text when nothing resolves.
u32 ReferencedText(Guest& g, u32 reference, u32 type) {
  const u32 object =
      g.Call(guest::script::routine::ObjectHandleTableResolveTyped, Ptr<HandleRef>(reference), static_cast<s32>(type));
  if (object == 0) return 0;
  const u32 text = g.Read<u32>(object + kObjectText);
  return text != 0 ? text : guest::script::title::kDefaultName;
}

}  // namespace

u32 ResolveAndQueryTarget(Guest& g, u32 holder, u32 reference, u32 type, s32 index) {
  // The referenced text goes in through the element's own text replacement,
  // which compares exactly: a text that differs only in letter case
  // replaces the present one.
  if (Capacity(g, g.Read<u32>(holder + kMainText)) != 0) {
    return g.Call(routine::ReplaceElementText, holder, ReferencedText(g, reference, type), index);
  }
  if (index >= 0) {
    const u32 text = ReferencedText(g, reference, type);
    return text != 0 ? g.Call(routine::ReplaceElementText, holder, text, index) : 0;
  }
  GuestFrame frame(g, 8);
  // A non-zero type selects element `type` of the member the reference names
  // ({0, 0} for a dead handle or member word 0).
  const u32 pair = type != 0 ? g.Call(guest::script::routine::HandleRefSelectIndexed, frame.Locals(), reference,
                                      static_cast<s32>(type))
                             : reference;
  const u32 first = g.Read<u32>(pair), second = g.Read<u32>(pair + 4);
  if (first == g.Read<u32>(holder + kPair) && second == g.Read<u32>(holder + kPair + 4)) return 0;
  g.Write<u32>(holder + kPair, first);
  g.Write<u32>(holder + kPair + 4, second);
  g.CallVirtual(holder, kSlotChanged);
  return 1;
}
GUEST_FUNCTION(0x821D53C0, ResolveAndQueryTarget);

u32 TextRefHolderSetFromElement(Guest& g, u32 holder, u32 source, s32 index) {
  if (index >= 0) {
    const u32 texts = g.Read<u32>(holder + kTexts);
    if (static_cast<u32>(index) >= CountedArrayCount(g, texts)) return 0;
    const u32 buffer = g.Read<u32>(texts + 4 * static_cast<u32>(index));
    if (buffer == 0) return 0;
    if (source != 0) {
      g.CallVirtual(source, kSlotDescribe, buffer, Capacity(g, buffer));
    } else {
      g.Write<u16>(buffer, 0);
    }
    g.CallVirtual(holder, kSlotChanged);
    return 1;
  }
  const u32 main = g.Read<u32>(holder + kMainText);
  const u32 capacity = Capacity(g, main);
  if (capacity == 0) {
    GuestFrame frame(g, 8);
    g.Write<u32>(frame.Locals(), 0);
    g.Write<u32>(frame.Locals() + 4, 0);
    if (source != 0) g.CallVirtual(source, kSlotEvaluate, frame.Locals());
    return g.Call(routine::ResolveAndQueryTarget, holder, frame.Locals(), 0u, -1);
  }
  GuestFrame frame(g, kLocalTextBytes);
  const u32 local = frame.Locals();
  g.Write<u16>(local, 0);
  // A main buffer larger than the local text still describes into the
  // local text only.
  if (source != 0) g.CallVirtual(source, kSlotDescribe, local, std::min(capacity, kLocalTextBytes / 2));
  // The comparison ignores letter case: the routine at its address folds
  // case only when its third argument is set.
  if (SameIgnoringCase(g, local, main)) return 0;
  g.Call(guest::core::routine::WStrCopyBounded, main, local, static_cast<s32>(capacity));
  g.CallVirtual(holder, kSlotChanged);
  return 1;
}
// The element-driven form of ResolveAndQueryTarget, beside it.
GUEST_FUNCTION(0x821D54E0, TextRefHolderSetFromElement);

}  // namespace corvale::guest::script::elements
