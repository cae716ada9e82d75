// One-line descriptions of a stretch of node and op classes (Class420,
// Class201, Class538, Class253, Class212, Class271, Class272, Class210,
// Class320, Class735, Class152) and Class413's target text. Each appends to
// the caller's text, whose room the caller bounds; a local text they build
// keeps what its room holds (255 characters in 256 bytes, 4,095 in Class253's
// 4,096) whatever fills it.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/routines.h"
#include "guest/script/nodes/title_data.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace text = ::corvale::guest::script::describe;
namespace nt = ::corvale::guest::script::nodes::title;
namespace st = ::corvale::guest::script::title;
namespace ct = ::corvale::guest::core::title;
namespace mr = ::corvale::guest::script::model::routine;
namespace sr = ::corvale::guest::script::routine;

inline constexpr u32 kSlotDescribe = 14;
inline constexpr u32 kLocalTextBytes = text::kDescribeLocalChars + 1;

bool Owns(u32 element) { return element != 0 && (element & members::kUnsetTag) == 0; }

// A local text of `bytes` bytes (256 unless a describe says otherwise),
// empty, that writers fill and append to: what each writer gives goes
// through a staging text, and the local keeps at most bytes - 1 characters
// in all.
class LocalLine {
 public:
  explicit LocalLine(Guest& g, u32 bytes = kLocalTextBytes) : g_(g), frame_(g, bytes), chars_(bytes - 1) { Clear(); }
  LocalLine(const LocalLine&) = delete;
  LocalLine& operator=(const LocalLine&) = delete;

  u32 at() const { return frame_.Locals(); }
  void Clear() { g_.Write<u8>(at(), 0); }

  // `fill` writes into an empty staging text; its text is appended.
  template <class Fill>
  void Append(Fill fill) {
    GuestFrame staging(g_, text::kDescribeStaging);
    g_.Write<u8>(staging.Locals(), 0);
    fill(staging.Locals());
    const u32 held = text::TextLength(g_, at(), chars_);
    const u32 added = text::TextLength(g_, staging.Locals(), chars_ - held);
    for (u32 i = 0; i < added; ++i) g_.Write<u8>(at() + held + i, g_.Read<u8>(staging.Locals() + i));
    g_.Write<u8>(at() + held + added, 0);
  }
  // The text of a format without arguments (StrCatFormat's), appended.
  void AppendFormat(u32 format) {
    Append([&](u32 staging) { text::AppendFormat(g_, staging, format); });
  }
  void AppendText(u32 what) {
    Append([&](u32 staging) { text::AppendText(g_, staging, what); });
  }

 private:
  Guest& g_;
  GuestFrame frame_;
  u32 chars_;
};

// An owned element's text in a cleared local: the element describe routine
// (with its prefix flag 1), or the no-object text for an element word that
// owns nothing.
void ElementText(Guest& g, LocalLine& line, u32 element) {
  line.Clear();
  if (!Owns(element)) {
    line.AppendText(ct::kNoObjectText);
    return;
  }
  line.Append([&](u32 staging) { g.Call(sr::DescribeWithPrefix, element, staging, u8{1}); });
}

// ElementRef::Describe into a cleared local.
void ReferenceText(Guest& g, LocalLine& line, u32 reference, u32 flag) {
  line.Clear();
  line.Append([&](u32 staging) { g.Call(mr::ElementRefDescribe, reference, staging, flag); });
}

// The separator when the first entry of the counted array that `data` holds
// is set, else the infix text; no array, or an empty one, counts as unset.
void AppendEntryTail(Guest& g, u32 out, u32 data) {
  const bool first_set = CountedArrayCount(g, data) != 0 && g.Read<u32>(data) != 0;
  text::AppendText(g, out, first_set ? st::kChildSeparator : st::kInfixText);
}

// The member at +8 (its own text), then the ElementRef at `ref` through a
// local and the class's format; `extra` follows the local when non-zero.
template <u32 Ref, u32 Format, u32 Extra = 0>
void DescribeMemberAndReference(Guest& g, u32 object, u32 out) {
  g.CallVirtual(object + 8, kSlotDescribe, out);
  LocalLine line(g);
  ReferenceText(g, line, object + Ref, 0);
  if (Extra != 0) {
    text::AppendFormat(g, out, Format, line.at(), Extra);
  } else {
    text::AppendFormat(g, out, Format, line.at());
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Class413's target text

// (context, text, mode, slot, node, extra). Mode 1: a fixed text. Mode 0: the
// element text of the slot's word; for an owned Class301 element and a node
// whose u16 +36 is set, the node's detail text between the pair's opening
// and the stop. Other modes: nothing.
void Class413DescribeTarget(Guest& g, u32 context, u32 out, u32 mode, u32 slot, u32 node, u32 extra) {
  if (mode == 1) {
    text::AppendText(g, out, st::kNodeFixedSelectionText);
    return;
  }
  if (mode != 0) return;
  const u32 element = g.Read<u32>(slot);
  LocalLine line(g);
  ElementText(g, line, element);
  text::AppendText(g, out, line.at());
  if (!Owns(element)) return;
  const u32 type = g.Call(routine::Class301GetType);
  if ((g.Call(guest::core::routine::IsKindOf, element, type) & 0xFF) == 0 || g.Read<u16>(node + 36) == 0) return;
  text::AppendText(g, out, st::kRefPairOpenText);
  g.Call(guest::script::ops::routine::DescribeTextAndMember, context, out, node, extra);
  text::AppendText(g, out, ct::kPathIndexStop);
}
GUEST_FUNCTION(0x82213500, Class413DescribeTarget);

// ---------------------------------------------------------------------------
// Op describes

// The element text of +12 and the ElementRef +16 (with its label) through the
// class format.
void Class420Describe(Guest& g, u32 object, u32 out) {
  LocalLine element(g), reference(g);
  ElementText(g, element, g.Read<u32>(object + 12));
  ReferenceText(g, reference, object + 16, 1);
  text::AppendFormat(g, out, nt::kClass420Format, element.at(), reference.at());
}
GUEST_FUNCTION(0x82213758, Class420Describe);

// The handle's name through the prefix format; with an owned list at +28,
// its entries and, only when they said anything, the entry tail of +20.
void Class201Describe(Guest& g, u32 object, u32 out) {
  LocalLine name(g);
  name.Append([&](u32 staging) { g.Call(sr::DescribeHandleRefB, object + 12, staging, u8{0}, u8{1}); });
  text::AppendFormat(g, out, guest::script::ops::title::kPrefixFormat, name.at());
  const u32 list = g.Read<u32>(object + 28);
  if (!Owns(list)) return;
  if ((g.Call(mr::DescribeElementArrayAt, list, out, u8{0}) & 0xFF) == 0) return;
  AppendEntryTail(g, out, g.Read<u32>(object + 20));
}
GUEST_FUNCTION(0x82213DA0, Class201Describe);

// The flag text and the handle's name through the class format, the owned
// list's entries, and always the entry tail of +20. The handle routine
// returns the text it was given, so its name is the local's.
void Class538Describe(Guest& g, u32 object, u32 out) {
  const u32 flag = g.Read<u8>(object + 32) != 0 ? u32{nt::kClass538FlagText} : u32{ct::kEmptyText};
  LocalLine name(g);
  name.Append([&](u32 staging) { g.Call(sr::DescribeHandleRefC, object + 12, staging, u8{0}, u8{1}); });
  text::AppendFormat(g, out, nt::kClass538Format, flag, name.at());
  const u32 list = g.Read<u32>(object + 28);
  if (Owns(list)) g.Call(mr::DescribeElementArrayAt, list, out, u8{1});
  AppendEntryTail(g, out, g.Read<u32>(object + 20));
}
GUEST_FUNCTION(0x82214248, Class538Describe);

// The record at +20 (its own text), the number +76 when +16 is 1, then the
// target text that the mode word +12 selects, through the class format.
// The target text is built in a 4,096-byte local and formatted whole: up to
// 4,095 characters of it are kept, not the 255 of a 256-byte local.
void Class253Describe(Guest& g, u32 object, u32 out) {
  constexpr u32 kTargetBytes = 4096;
  LocalLine target(g, kTargetBytes);
  g.CallVirtual(object + 20, kSlotDescribe, out);
  if (g.Read<u32>(object + 16) == 1) text::AppendFormat(g, out, st::kNumberedRefNumberFormat, g.Read<u32>(object + 76));
  const u32 value = g.Read<u32>(object + 72);
  switch (g.Read<u32>(object + 12)) {
    case 0:
      target.Append([&](u32 staging) { g.Call(sr::DescribeHandleRef, object + 56, staging, u8{0}, u8{1}); });
      if (Owns(value)) {
        target.AppendFormat(st::kElementRefSeparator);
        target.Append([&](u32 staging) { g.CallVirtual(value, text::kSlotOperand, staging); });
      }
      break;
    case 1:
      if (const u32 named = g.Read<u32>(object + 64); Owns(named)) {
        target.Append([&](u32 staging) { g.CallVirtual(named, text::kSlotName, staging); });
      } else {
        target.AppendText(ct::kLanguageUnknownText);
      }
      break;
    case 2:
      if (const u32 named = g.Read<u32>(object + 68); Owns(named)) {
        target.Clear();
        target.Append([&](u32 staging) { g.CallVirtual(named, text::kSlotName, staging); });
        target.AppendFormat(st::kRefPairOpenText);
        if (Owns(value)) {
          target.Append([&](u32 staging) { g.CallVirtual(value, text::kSlotOperand, staging); });
        } else {
          target.AppendText(st::kPlaceholderText);
        }
        target.AppendFormat(ct::kPathIndexStop);
      } else {
        target.AppendText(ct::kLanguageUnknownText);
      }
      break;
    default: break;
  }
  text::AppendFormat(g, out, nt::kClass253Format, target.at());
}
GUEST_FUNCTION(0x822146D0, Class253Describe);

// ---------------------------------------------------------------------------
// Node describes

// Class212's is also how the title hooks read a tuning constant's name.
GUEST_FUNCTION(0x822157F0, (DescribeMemberAndReference<52, nt::kClass212Format>));  // Class212::Describe
GUEST_FUNCTION(0x82216508, (DescribeMemberAndReference<52, nt::kClass271Format, ct::kLanguageUnknownText>));  // Class271::Describe
GUEST_FUNCTION(0x822168E8, (DescribeMemberAndReference<52, nt::kClass272Format>));  // Class272::Describe
GUEST_FUNCTION(0x82216A38, (DescribeMemberAndReference<52, nt::kClass210Format>));  // Class210::Describe
GUEST_FUNCTION(0x82217CE8, (DescribeMemberAndReference<44, st::kNodeCodeFormat>));  // Class735::Describe

// The element +8's own text (or the no-object text) through the format the
// flag +36 picks, then the ElementRef +12 (with its label) through the
// closing format. The local is cleared before each use.
void Class320Describe(Guest& g, u32 object, u32 out) {
  LocalLine line(g);
  if (const u32 element = g.Read<u32>(object + 8); Owns(element)) {
    line.Append([&](u32 staging) { g.CallVirtual(element, kSlotDescribe, staging); });
  } else {
    line.AppendText(ct::kNoObjectText);
  }
  const u32 format = g.Read<u8>(object + 36) != 0 ? u32{nt::kClass320FlagFormat} : u32{nt::kClass320Format};
  text::AppendFormat(g, out, format, line.at());
  ReferenceText(g, line, object + 12, 1);
  text::AppendFormat(g, out, st::kSaveRecordCloseFormat, line.at());
}
GUEST_FUNCTION(0x822174E0, Class320Describe);

// The record +12's own text; while the word +8 is 0 the ElementRef +56
// through Class210's format, else the node format with the title's closing.
void Class152Describe(Guest& g, u32 object, u32 out) {
  g.CallVirtual(object + 12, kSlotDescribe, out);
  if (g.Read<u32>(object + 8) != 0) {
    text::AppendFormat(g, out, st::kNodeCodeFormat, ct::kLanguageUnknownText);
    return;
  }
  LocalLine line(g);
  ReferenceText(g, line, object + 56, 0);
  text::AppendFormat(g, out, nt::kClass210Format, line.at());
}
GUEST_FUNCTION(0x82217EF8, Class152Describe);

}  // namespace corvale::guest::script::nodes
