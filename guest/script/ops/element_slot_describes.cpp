// The one-line descriptions of the element-slot ops (Class268, Class192,
// Class267, Class768) and of the handle-target ops (Class0B06E774, Class283),
// whose other methods live with the op-like classes. Each opens with its
// reference slot's own text; its two local texts hold at most 255
// characters whatever fills them.
#include <iterator>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;
namespace st = ::corvale::guest::script::title;
namespace mr = ::corvale::guest::script::model::routine;

constexpr u32 kSlot = 12, kRef = 56, kSecondRef = 80;
constexpr u32 kSlotDescribeRecord = 14, kSlotValueText = 7;

// Two emptied local texts of 256 bytes.
class LocalTexts {
 public:
  explicit LocalTexts(Guest& g) : frame_(g, 512) {
    g.Write<u8>(a(), 0);
    g.Write<u8>(b(), 0);
  }
  u32 a() const { return frame_.Locals(); }
  u32 b() const { return frame_.Locals() + 256; }

 private:
  GuestFrame frame_;
};

void DescribeOpSlot(Guest& g, u32 op, u32 out, u32 at) { g.CallVirtual(op + at, kSlotDescribeRecord, out); }

// ElementRef::Describe into a local text.
void DescribeRefInto(Guest& g, u32 op, u32 at, u32 local, u32 flag) {
  FillLocalText(g, local, [&](u32 staging) { g.Call(mr::ElementRefDescribe, op + at, staging, flag); });
}

// The tail of the entry-array ops: the element array object's text when the
// word `element` owns one, then the separator when the first entry of the
// array at `data` is set; the infix text when it is empty, or when there is
// no array or no entry (the title reads the entry unchecked).
void AppendEntriesTail(Guest& g, u32 out, u32 element, u32 data) {
  if (element != 0 && (element & members::kUnsetTag) == 0) g.Call(mr::DescribeElementArrayAt, element, out, u8{1});
  const bool first_set = CountedArrayCount(g, data) != 0 && g.Read<u32>(data) != 0;
  text::AppendText(g, out, first_set ? st::kChildSeparator : st::kInfixText);
}

}  // namespace

// ---------------------------------------------------------------------------
// Element-slot ops

void Class268Describe(Guest& g, u32 op, u32 out) {
  LocalTexts local(g);
  DescribeOpSlot(g, op, out, kSlot);
  FillLocalText(g, local.a(), [&](u32 staging) { g.CallVirtual(op + kSecondRef, kSlotValueText, staging); });
  DescribeRefInto(g, op, kRef, local.b(), 0);
  text::AppendFormat(g, out, tt::kClass268ValueFormat, local.a());
  text::AppendFormat(g, out, tt::kClass268RefFormat, local.b());
  text::AppendText(g, out, tt::kClass268ElementText);
  text::AppendOperandText(g, out, g.Read<u32>(op + 100), st::kPlaceholderText);
  text::AppendText(g, out, st::kCloseText);
}
GUEST_FUNCTION(0x822116F0, Class268Describe);

// The mode word +92 picks two of the three texts: 1 and 2 the set text,
// 2 alone the switch text.
void Class192Describe(Guest& g, u32 op, u32 out) {
  LocalTexts local(g);
  DescribeOpSlot(g, op, out, kSlot);
  DescribeRefInto(g, op, kRef, local.a(), 0);
  const u32 mode = g.Read<u32>(op + 92);
  text::AppendFormat(g, out, tt::kClass192Format, mode == 1 || mode == 2 ? tt::kClass192ModeSetText : tt::kClass192ModeClearText,
                     mode == 2 ? oplike::title::kClass220SwitchText : guest::core::title::kEmptyText, local.a());
  AppendEntriesTail(g, out, g.Read<u32>(op + 88), g.Read<u32>(op + 80));
}
GUEST_FUNCTION(0x82211988, Class192Describe);

void Class267Describe(Guest& g, u32 op, u32 out) {
  LocalTexts local(g);
  DescribeOpSlot(g, op, out, kSlot);
  text::AppendText(g, out, tt::kClass267Label);
  DescribeRefInto(g, op, kRef, local.a(), 1);
  DescribeRefInto(g, op, kSecondRef, local.b(), 0);
  text::AppendFormat(g, out, tt::kClass267Format, local.a(), local.b());
  AppendEntriesTail(g, out, g.Read<u32>(op + 112), g.Read<u32>(op + 104));
}
GUEST_FUNCTION(0x82211B80, Class267Describe);

// A first reference of kind 0 is not described: the format without argument.
void Class768Describe(Guest& g, u32 op, u32 out) {
  LocalTexts local(g);
  DescribeOpSlot(g, op, out, kSlot);
  text::AppendText(g, out, tt::kClass768Label);
  if (g.Read<u8>(op + kRef + 8) != 0) {
    DescribeRefInto(g, op, kRef, local.a(), 0);
    text::AppendFormat(g, out, tt::kClass768RefFormat, local.a());
  } else {
    text::AppendFormat(g, out, tt::kClass768NoRefFormat);
  }
  DescribeRefInto(g, op, kSecondRef, local.b(), 0);
  text::AppendFormat(g, out, st::kSaveRecordObjectFormat, local.b());
  text::AppendOperandText(g, out, g.Read<u32>(op + 104), st::kPlaceholderText);
  text::AppendText(g, out, st::kCloseText);
}
GUEST_FUNCTION(0x82211D48, Class768Describe);

// ---------------------------------------------------------------------------
// Handle-target ops

namespace {

constexpr u32 kHandle = 84, kSecondSlot = 88, kName = 132, kMode = 80;

// How a mode's format takes its arguments: the target expression (A, the
// second slot's text, the name), the target object (A, the handle's object
// name), or no target (A alone, or A and the name).
enum class Form : u8 { kTarget, kObject, kNone, kNoneNamed };
struct ModeFormat {
  Form form;
  u32 format;
};

void DescribeHandleTarget(Guest& g, u32 op, u32 out, const ModeFormat* modes, u32 mode_count) {
  LocalTexts local(g);
  DescribeOpSlot(g, op, out, kSlot);
  DescribeRefInto(g, op, kRef, local.a(), 1);
  const u32 mode = g.Read<u32>(op + kMode);
  if (mode >= mode_count) return;
  const ModeFormat& m = modes[mode];
  switch (m.form) {
    case Form::kTarget:
      FillLocalText(g, local.b(), [&](u32 staging) { g.CallVirtual(op + kSecondSlot, kSlotDescribeRecord, staging); });
      text::AppendFormat(g, out, m.format, local.a(), local.b(), op + kName);
      break;
    case Form::kObject:
      text::AppendFormat(g, out, m.format, local.a(), g.Call(guest::core::routine::GetObjectNameByHandle, op + kHandle));
      break;
    case Form::kNone: text::AppendFormat(g, out, m.format, local.a()); break;
    case Form::kNoneNamed: text::AppendFormat(g, out, m.format, local.a(), op + kName); break;
  }
}

constexpr ModeFormat kClass0B06E774Modes[] = {
    {Form::kTarget, tt::kClass0B06E774Mode0Format}, {Form::kObject, tt::kClass0B06E774Mode1Format},
    {Form::kNone, tt::kClass0B06E774Mode2Format},   {Form::kTarget, tt::kClass0B06E774Mode3Format},
    {Form::kObject, tt::kClass0B06E774Mode4Format}, {Form::kNone, tt::kClass0B06E774Mode5Format},
    {Form::kTarget, tt::kClass0B06E774Mode6Format}, {Form::kObject, tt::kClass0B06E774Mode7Format},
    {Form::kNone, tt::kClass0B06E774Mode8Format},
};
constexpr ModeFormat kClass283Modes[] = {
    {Form::kTarget, tt::kClass283Mode0Format},
    {Form::kObject, tt::kClass283Mode1Format},
    {Form::kNoneNamed, tt::kClass283Mode2Format},
};

}  // namespace

// Modes 0 to 8 in three groups of target expression, target object and no
// target; from mode 9 on only the slot's text.
void Class0B06E774Describe(Guest& g, u32 op, u32 out) {
  DescribeHandleTarget(g, op, out, kClass0B06E774Modes, std::size(kClass0B06E774Modes));
}
GUEST_FUNCTION(0x82212420, Class0B06E774Describe);

void Class283Describe(Guest& g, u32 op, u32 out) { DescribeHandleTarget(g, op, out, kClass283Modes, std::size(kClass283Modes)); }
GUEST_FUNCTION(0x82212688, Class283Describe);

}  // namespace corvale::guest::script::ops
