// The description of a target list (an element with a selector word, a
// record at +16, a mode, a record at +72 and an array of path entries),
// which the describe methods of the member-visitor classes call, and the
// description of an object through its own name block.
#include "guest/core/title_data.h"
#include "guest/kit/counted_array.h"
#include "guest/render/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;

constexpr u32 kSelector = 12, kRecord = 16, kMode = 60, kSecondRecord = 72, kPaths = 96;
constexpr u32 kPathEntrySize = 8;
constexpr u32 kSlotRecordDescribe = 14, kSlotRecordName = 7;

}  // namespace

void DescribeTargetList(Guest& g, u32 object, u32 out, u32 label, u32 flag) {
  GuestFrame frame(g, text::kDescribeLocalChars + 1);
  const u32 local = frame.Locals();
  text::AppendFormat(g, out, tt::kPrefixFormat, label);
  FillLocalText(g, local, [&](u32 staging) { g.CallVirtual(object + kRecord, kSlotRecordDescribe, staging); });
  text::AppendFormat(g, out, g.Read<u32>(object + kSelector) != 0 ? tt::kTargetSelectedFormat : tt::kTargetUnselectedFormat,
                     local);
  if ((flag & 0xFF) != 0) text::AppendFormat(g, out, tt::kTargetFlagFormat, guest::core::title::kLanguageUnknownText);
  text::AppendFormat(g, out, tt::kTargetTailFormat, guest::core::title::kLanguageUnknownText);
  const u32 mode = g.Read<u32>(object + kMode);
  if (mode < 2) {
    text::AppendFormat(g, out, tt::kTargetPathsOpen);
    const u32 data = g.Read<u32>(object + kPaths);
    const u32 count = CountedArrayCount(g, data);
    for (u32 i = 0; i < count; ++i) {
      FillLocalText(g, local, [&](u32 staging) {
        g.Call(guest::render::routine::DescribeObjectPath, data + kPathEntrySize * i, staging, u8{0}, u8{1});
      });
      const u32 format = i == 0 ? tt::kTargetFirstPath : (mode == 1 ? tt::kTargetLaterPathMode1 : tt::kTargetLaterPathMode0);
      text::AppendFormat(g, out, format, local);
    }
    text::AppendFormat(g, out, tt::kTargetPathsClose);
  } else if (mode == 2) {
    text::AppendFormat(g, out, tt::kTargetRecordOpen);
    g.CallVirtual(object + kSecondRecord, kSlotRecordName, out);
  }
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821AC6B0, DescribeTargetList);

void DescribeOwnPath(Guest& g, u32 object, u32 out) {
  g.Call(guest::render::routine::DescribeObjectPath, object + 8, out, u8{0}, u8{1});
}
GUEST_FUNCTION(0x821AC390, DescribeOwnPath);

}  // namespace corvale::guest::script::ops
