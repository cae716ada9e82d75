// The text element's editing: deleting characters, inserting a text at a
// position or at the cursor, and putting the cursor after the last
// character.
#include <algorithm>

#include "guest/core/routines.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/focus_nodes.h"

namespace corvale::guest::script::ui {

namespace {

constexpr u32 kDefinition = 12, kText = 320, kChanges = 496, kCursor = 508, kCaretTimer = 516;
constexpr u32 kDefinitionCaretPeriod = 244;
constexpr u32 kChanged = 0x1;
constexpr u32 kCountMask = 0x3FFFFFFF;

void RestartCaret(Guest& g, u32 element) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  const u32 period = definition != 0 ? g.Read<u32>(definition + kDefinitionCaretPeriod)
                                     : static_cast<u32>(g.Read<s32>(guest::core::title::kTimebaseFrequency) / 2);
  g.Write<u32>(element + kCaretTimer, period);
}

}  // namespace

void TextElementDeleteChars(Guest& g, u32 element, s32 count, s32 position) {
  const u32 text = g.Read<u32>(element + kText);
  if (count <= 0 || text == 0) return;
  const u32 capacity = g.Read<u32>(text - 4) & kCountMask;
  if (capacity == 0) return;
  // Measured within the buffer: a text without its terminator ends there.
  s32 length = 0;
  while (static_cast<u32>(length) < capacity && g.Read<u16>(text + 2 * static_cast<u32>(length)) != 0) ++length;
  const s32 cursor = g.Read<s32>(element + kCursor);
  if (position < 0) {
    position = cursor;
    // A damaged cursor outside the text deletes nothing.
    if (position < 0 || position > length) return;
  } else if (position >= length) {
    return;
  }
  count = std::min(count, length - position);
  for (s32 i = position + count; i < length; ++i)
    g.Write<u16>(text + 2 * static_cast<u32>(i - count), g.Read<u16>(text + 2 * static_cast<u32>(i)));
  g.Write<u16>(text + 2 * static_cast<u32>(length - count), 0);
  if (position < cursor) g.Call(guest::script::elements::routine::SetCaretPosition, element, cursor - count);
  g.Write<u32>(element + kChanges, g.Read<u32>(element + kChanges) | kChanged);
  RestartCaret(g, element);
  g.Call(guest::script::elements::routine::BaseClassAUpdateFlag200FromTarget, element);
}
GUEST_FUNCTION(0x822298B0, TextElementDeleteChars);

namespace {
// The text's length counted inside the buffer: a text without its
// terminator there ends at the capacity.
u32 TextLengthWithin(Guest& g, u32 text, u32 capacity) {
  u32 length = 0;
  while (length < capacity && g.Read<u16>(text + 2 * length) != 0) ++length;
  return length;
}
}  // namespace

void TextEntryInsertText(Guest& g, u32 entry, u32 text, s32 position) {
  const u32 buffer = g.Read<u32>(entry + kText);
  if (text == 0 || buffer == 0) return;
  const u32 n = g.Call(guest::core::routine::WStrLen, text);
  if (n == 0) return;
  const u32 capacity = g.Read<u32>(buffer - 4) & kCountMask;
  const u32 length = TextLengthWithin(g, buffer, capacity);
  // The text, the one there and a terminator must fit whole.
  if (u64{n} + length + 1 > capacity) return;
  // The position and the cursor are kept inside the text.
  const auto inside = [&](s32 p) { return static_cast<u32>(std::clamp<s32>(p, 0, static_cast<s32>(length))); };
  const u32 cursor = inside(g.Read<s32>(entry + kCursor));
  const u32 at = position < 0 ? cursor : inside(position);
  // The units from the position on, the terminator too, move up by n.
  for (u32 i = length + 1; i-- > at;) g.Write<u16>(buffer + 2 * (i + n), g.Read<u16>(buffer + 2 * i));
  for (u32 i = 0; i < n; ++i) g.Write<u16>(buffer + 2 * (at + i), g.Read<u16>(text + 2 * i));
  if (at <= cursor) g.Call(guest::script::elements::routine::SetCaretPosition, entry, static_cast<s32>(cursor + n));
  g.Write<u32>(entry + kChanges, g.Read<u32>(entry + kChanges) | kChanged);
  RestartCaret(g, entry);
  g.Call(guest::script::elements::routine::BaseClassAUpdateFlag200FromTarget, entry);
}
GUEST_FUNCTION(0x82229768, TextEntryInsertText);

void TextElementMoveCursorToEnd(Guest& g, u32 element) {
  g.Call(guest::script::elements::routine::BaseClassAUpdateFlag200FromTarget, element);
  const u32 text = g.Call(guest::script::routine::GetTargetPointerOrDefault, element);
  // No text at all is an empty one.
  const u32 length = text != 0 ? g.Call(guest::core::routine::WStrLen, text) : 0;
  g.Call(guest::script::elements::routine::SetCaretPosition, element, static_cast<s32>(length));
}
GUEST_FUNCTION(0x822299A8, TextElementMoveCursorToEnd);

}  // namespace corvale::guest::script::ui
