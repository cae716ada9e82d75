// Class220's name-and-element text: its base name with the one-line text of
// the element at +272, appended after a separator when it is not empty; the
// same text for any name and member word; and a name with a parameter's
// integer appended.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/oplike/oplike.h"
#include "guest/kit/fp.h"
#include "guest/kit/members.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {

namespace {
constexpr u32 kName = 232, kElement = 272;
constexpr u32 kSlotEvaluate = 13;
}  // namespace

// Without an owned element the element part is the empty text (not the
// none text): the name stands alone.
void Class220DescribeNamedElement(Guest& g, u32 op, u32 text) {
  describe::AppendNamedElementText(g, text, op + kName, g.Read<u32>(op + kElement), guest::script::title::kFlagTextFormat);
}
GUEST_FUNCTION(0x821DE310, Class220DescribeNamedElement);

// (not read, text, name, address of the member word).
void DescribeNamedMember(Guest& g, u32, u32 text, u32 name, u32 word) {
  describe::AppendNamedElementText(g, text, name, g.Read<u32>(word), guest::script::title::kFlagTextFormat);
}
GUEST_FUNCTION(0x821E65A8, DescribeNamedMember);

// (op, out, base name, float parameter slot): Class224's text parameter
// resolved into a name: the 40-byte base name as it is when the slot holds
// no element (0 or tagged), else the base name with the element's value
// appended as an integer (truncated, saturated, NaN the lowest integer). The
// op is not read. (Read also as the integer alone; the creation commands
// that call it name attach points by the name with the number appended, and
// the title's format takes a text and an integer, so it appends.)
void FormatNameWithIndex(Guest& g, u32, u32 out, u32 base, u32 slot) {
  const u32 element = g.Read<u32>(slot);
  if (element == 0 || (element & members::kUnsetTag) != 0) {
    g.At<guest::core::ObjectName>(out) = g.At<guest::core::ObjectName>(base);
    return;
  }
  const float value = g.CallVirtual<float>(element, kSlotEvaluate);
  EnterScalarFloatMode(g.ctx);
  const s32 n = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(value)));
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), out, guest::script::ops::title::kNameNumberFormat, base,
           static_cast<u32>(n));
}
GUEST_FUNCTION(0x821E6678, FormatNameWithIndex);

}  // namespace corvale::guest::script::oplike
