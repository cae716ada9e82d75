// The text template element's formatting, copy and member visit.
#include "guest/script/model/text_template.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/text.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

namespace mem = ::corvale::guest::members;

// Byte offsets within the element; each array member spans 8 bytes, so the second one ends at 32,
// the size given in the table below.
constexpr u32 kHandle = 8, kNumbers = 16, kTexts = 24;
constexpr u32 kTextObjectTemplate = 24;  // the text object's template text
constexpr u32 kSlotWriteText = 14;  // a text argument's description, written in place
constexpr s32 kTokenRoom = 8;   // a placeholder number of at most 7 characters
constexpr u32 kNumberRoom = 16;  // a 32-bit integer's text with its sign and terminator

// Both the copy and the member visit are driven by this one table, so a member added, moved or
// resized here changes both.
GUEST_MEMBER_TABLE(kTextTemplateTable, {.size = 32,
                                        .head = 8,
                                        .members = {{{kHandle, mem::Kind::kHandle},
                                                     {12, mem::Kind::kU32},
                                                     {kNumbers, mem::Kind::kOwnedPtrArray},
                                                     {kTexts, mem::Kind::kOwnedPtrArray}}}});
constexpr mem::AssignRow kTextTemplateAssign{};
constexpr mem::VisitRow kTextTemplateVisit{};

// Argument n of the array at `at`, or 0 outside it.
u32 Argument(const Guest& g, u32 at, s32 n) {
  const u32 data = g.Read<u32>(at);
  if (n < 0 || static_cast<u32>(n) >= CountedArrayCount(g, data)) return 0;
  return g.Read<u32>(data + 4 * static_cast<u32>(n));
}

}  // namespace

// Works in one pass: plain characters are copied, and at a '{' the number is read first, then the
// type letter, then the end is sought. With a blank in the separator set and '}' in the close set,
// "HP {0 i}!" and a numeric argument 0 of 7.0 give "HP 7!".
void TextTemplateFormat(Guest& g, u32 element, u32 out, u32 capacity, const TextTemplateTexts& texts) {
  const u32 text_object = g.Call(guest::script::routine::ObjectHandleTableResolveTyped,
                                 Ptr<core::HandleRef>(element + kHandle), s32{0});
  // This return comes before the builder touches the buffer, so out keeps its old content and gets
  // no terminator here.
  if (text_object == 0) return;
  // One block holds builder, cursor, token and number in that order; the two rooms count 16-bit
  // characters, hence the doubling to bytes.
  GuestFrame frame(g, sizeof(core::WTextBuilder) + sizeof(core::TextCursor) + 2 * kTokenRoom + 2 * kNumberRoom);
  const Ptr<core::WTextBuilder> builder(frame.Locals());
  const Ptr<core::TextCursor> cursor(builder.address + sizeof(core::WTextBuilder));
  const u32 token = cursor.address + sizeof(core::TextCursor);
  const u32 number = token + 2 * kTokenRoom;
  g.Call(guest::core::routine::WTextBuilderInit, builder, out, capacity);
  const u32 stored = g.Read<u32>(text_object + kTextObjectTemplate);
  g[cursor].fold = 0;
  g[cursor].position = stored != 0 ? stored : texts.default_text;

  const auto find = [&](u32 set) { return g.Call(guest::core::routine::TextCursorFindAnyOfW, cursor, set, texts.blank_set); };
  while (const u16 unit = g.Read<u16>(g[cursor].position)) {
    if (unit != '{') {
      g.Call(guest::core::routine::WTextBuilderPutChar, builder, unit);
      // The position is a byte address, so one 16-bit character is a step of 2.
      g[cursor].position = g[cursor].position + 2;
      continue;
    }
    g[cursor].position = g[cursor].position + 2;
    g.Call(guest::core::routine::TextCursorReadTokenW, cursor, token, kTokenRoom, texts.separator_set, texts.blank_set);
    find(texts.separator_set);
    const s32 n = g.Call(guest::core::routine::WStrParseInt, token);
    const u32 type = find(texts.type_set);
    if (type == 'i') {
      // A number outside the array, or a zero entry, prints nothing, yet the placeholder's end is
      // still sought below so that its remainder is not copied as text.
      if (const u32 argument = Argument(g, element + kNumbers, n)) {
        const s32 value = nodes::operands::ToIntSaturating(g.CallVirtual<float>(argument, kSlotEvaluate));
        // The longest value, -2147483648, takes 11 characters and a terminator, 12 of the 16 there
        // are.
        g.Call(guest::core::routine::IntToWStr, value, number);
        g.Call(guest::core::routine::WTextBuilderPutString, builder, number);
      }
      find(texts.close_set);
    } else if (type == 's') {
      if (const u32 argument = Argument(g, element + kTexts, n)) {
        const u32 at = g[builder].cursor;
        // The argument writes straight into the builder's buffer; the byte distance to the end is
        // halved into characters, so 40 bytes left are passed as 20.
        g.CallVirtual(argument, kSlotWriteText, at, (g[builder].end - at) / 2);
        // The builder did not see that write, so its cursor must be moved to the new end or the
        // next character would overwrite the description.
        g.Call(guest::core::routine::WTextBuilderSeekEnd, builder);
      }
      find(texts.close_set);
    }
    // Another letter (0 at the text's end included) inserts nothing, and the
    // copy goes on from the cursor.
  }
}

u32 TextTemplateAssign(Guest& g, u32 destination, u32 source) {
  return mem::Assign<kTextTemplateTable, kTextTemplateAssign>(g, destination, source);
}
GUEST_FUNCTION(0x8219E9D8, TextTemplateAssign);

void TextTemplateVisitMembers(Guest& g, u32 element, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  mem::VisitMembers<kTextTemplateTable, kTextTemplateVisit>(g, element, mask, parent, callback, user, extra);
}

}  // namespace corvale::guest::script
