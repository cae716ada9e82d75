// Class220's name-and-element text: its base name with the one-line text of
// the element at +272, appended after a separator when it is not empty.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {

namespace {

constexpr u32 kName = 232, kElement = 272;

// `fill` writes into a staging text, of which at most 255 characters reach
// `local`.
template <class Fill>
void FillBounded(Guest& g, u32 local, Fill fill) {
  GuestFrame frame(g, describe::kDescribeStaging);
  g.Write<u8>(frame.Locals(), 0);
  fill(frame.Locals());
  describe::CopyBounded(g, local, frame.Locals());
}

}  // namespace

// Without an owned element the element part is the empty text (not the
// none text): the name stands alone.
void Class220DescribeNamedElement(Guest& g, u32 op, u32 text) {
  GuestFrame frame(g, 512);
  const u32 element_text = frame.Locals(), line = element_text + 256;
  const u32 element = g.Read<u32>(op + kElement);
  u32 part = guest::core::title::kEmptyText;
  if (element != 0 && (element & 1) == 0) {
    FillBounded(g, element_text, [&](u32 staging) { g.CallVirtual(element, describe::kSlotOperand, staging); });
    part = element_text;
  }
  const u32 format = guest::script::title::kFlagTextFormat;
  FillBounded(g, line, [&](u32 staging) {
    g.CallAt(AddressOf(guest::core::routine::StrFormat), staging, format, op + kName, part);
  });
  const u32 separator = g.Read<u8>(line) != 0 ? guest::core::title::kPathSeparators : guest::core::title::kEmptyText;
  describe::AppendFormat(g, text, format, separator, line);
}
GUEST_FUNCTION(0x821DE310, Class220DescribeNamedElement);

}  // namespace corvale::guest::script::oplike
