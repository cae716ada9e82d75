// The kind form of Class586's description and the target-pair op's. Local
// texts hold at most 255 characters whatever fills them; names come as the
// title formats them (a handle's object name, or the id pair's name).
#include "guest/script/ops/unaddressed_op_describes.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"

namespace corvale::guest::script::ops {

namespace {

namespace text = ::corvale::guest::script::describe;
namespace cr = ::corvale::guest::core::routine;

inline constexpr u32 kSlotDescribe = 14;

bool Owns(u32 element) { return element != 0 && (element & members::kUnsetTag) == 0; }

// The name of the object an id pair designates, in a cleared 40-byte name
// record (length and key 0, text empty). The core's formatter takes (pair,
// record) and formats the pair's two words: the class type that the
// describers name beside them is not one of its arguments.
class PairName {
 public:
  PairName(Guest& g, u32 pair) : frame_(g, sizeof(core::ObjectName)) {
    for (u32 at = 0; at < sizeof(core::ObjectName); at += 4) g.Write<u32>(frame_.Locals() + at, 0);
    g.Call(cr::ObjectNameFormatFromPair, pair, Ptr<core::ObjectName>(frame_.Locals()));
  }
  u32 text() const { return frame_.Locals(); }

 private:
  GuestFrame frame_;
};

// An owned element's one-line description (its slot 25) in the local.
void OperandText(Guest& g, u32 local, u32 element) {
  text::FillBounded(g, local, [&](u32 staging) { g.CallVirtual(element, text::kSlotOperand, staging); });
}

// A sub-element's description appended to the text, or the none text.
void AppendSubElement(Guest& g, u32 out, u32 element, u32 none) {
  if (Owns(element)) {
    g.CallVirtual(element, text::kSlotOperand, out);
  } else {
    g.Call(cr::StrCat, out, none);
  }
}

}  // namespace

// The element text is built for every kind but 2, also for kinds that do
// not show it (above 8). No pointer at +36 counts as a zero word there.
void DescribeClass586ByKind(Guest& g, u32 op, u32 out, const Class586KindDescribeTexts& texts) {
  text::AppendFormat(g, out, texts.label_format, texts.label_argument);
  const u32 kind = g.Read<u32>(op + 12);
  GuestFrame frame(g, 256);
  const u32 element_text = frame.Locals();
  g.Write<u8>(element_text, 0);
  if (kind != 2) {
    if (const u32 element = g.Read<u32>(op + 32); Owns(element)) {
      text::FillBounded(g, element_text, [&](u32 staging) { g.CallVirtual(element, kSlotDescribe, staging); });
    } else {
      g.Call(cr::StrCpy, element_text, texts.null_element);
    }
  }
  switch (kind) {
    case 0:
    case 5:
      text::AppendFormat(g, out, texts.named_format, g.Call(cr::GetObjectNameByHandle, op + 16), element_text);
      break;
    case 3:
    case 6:
      text::AppendFormat(g, out, texts.named_format, g.Call(cr::GetObjectNameByHandle, op + 20), element_text);
      break;
    case 1: {
      const PairName name(g, op + 24);
      text::AppendFormat(g, out, texts.named_format, name.text(), element_text);
      break;
    }
    case 4:
    case 7:
    case 8:
      AppendSubElement(g, out, g.Read<u32>(op + 44), texts.null_sub_element);
      text::AppendFormat(g, out, texts.separator);
      AppendSubElement(g, out, g.Read<u32>(op + 48), texts.null_sub_element);
      text::AppendFormat(g, out, texts.pair_tail_format, element_text);
      break;
    default: break;
  }
  const u32 marker = g.Read<u32>(op + 36);
  const bool further = marker != 0 && g.Read<u32>(marker) != 0;
  g.Call(cr::StrCat, out, further ? texts.separator : texts.second_suffix);
}

namespace {

struct TargetFields {
  u32 by_element, element, pair;
};
inline constexpr TargetFields kFirstTarget{16, 20, 24}, kSecondTarget{32, 36, 40};

// A target's text in the emptied local: the element's description, the
// null-element text for a word that owns nothing, or the pair's name.
void TargetText(Guest& g, u32 local, u32 op, const TargetFields& at, u32 null_element) {
  g.Write<u8>(local, 0);
  if (g.Read<u8>(op + at.by_element) == 0) {
    const PairName name(g, op + at.pair);
    text::CopyBounded(g, local, name.text());
  } else if (const u32 element = g.Read<u32>(op + at.element); Owns(element)) {
    OperandText(g, local, element);
  } else {
    g.Call(cr::StrCat, local, null_element);
  }
}

}  // namespace

// The part format takes (target, connective) for the first target and
// (connective, text) for the second and the extra elements.
void DescribeTargetPairOp(Guest& g, u32 op, u32 out, const TargetPairOpDescribeTexts& texts) {
  text::AppendFormat(g, out, texts.label_format, texts.label_argument);
  const u32 mode = g.Read<u32>(op + 12);
  const bool both = mode <= 1;
  GuestFrame frame(g, 256);
  const u32 local = frame.Locals();
  if (both) {
    TargetText(g, local, op, kFirstTarget, texts.null_element);
    text::AppendFormat(g, out, texts.part_format, local, texts.connective_a);
  }
  if (mode != 3) {
    TargetText(g, local, op, kSecondTarget, texts.null_element);
    text::AppendFormat(g, out, texts.part_format, both ? texts.connective_b : texts.connective_a, local);
  }
  const u32 extra_connective = mode == 3 ? texts.connective_a : texts.connective_b;
  bool extra = false;
  for (const u32 at : {48u, 52u}) {
    const u32 element = g.Read<u32>(op + at);
    if (!Owns(element)) continue;
    extra = true;
    OperandText(g, local, element);
    text::AppendFormat(g, out, texts.part_format, extra_connective, local);
  }
  if (mode != 3 || extra) text::AppendFormat(g, out, texts.closing);
  g.Call(cr::StrCat, out, texts.line_end);
}

}  // namespace corvale::guest::script::ops
