// Descriptions of handle references and of the values that hold them: the
// object's name or a state text, then the referenced member's text as a
// member query pair gives it; variant values of kind 7 (object reference)
// and named references with an embedded element reference.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

namespace ct = guest::core::title;
using describe::AppendFormat;
using describe::AppendText;

constexpr u32 kSlotAppendName = 7;  // (object, end of text): appends the object's own text
constexpr u8 kKindObject = 7;

bool Resolves(Guest& g, u32 reference) { return members::LiveHandleTarget(g, g.Read<u32>(reference)) != 0; }

// One routine with its member index query (reference, addend) -> s32 and its
// member object query (reference, 0) -> object.
template <const auto& kIndex, const auto& kObject>
u32 DescribeWith(Guest& g, u32 reference, u32 text, u8 mark_missing, u8 use_name) {
  const bool resolves = Resolves(g, reference);
  const u32 lead = use_name != 0 ? g.Call(guest::core::routine::GetObjectNameByHandle, reference)
                                 : (resolves ? u32{ct::kEmptyText} : u32{ct::kNoObjectText});
  g.Call(guest::core::routine::StrCpy, text, lead);
  if (!resolves) return text;
  if (use_name != 0) AppendText(g, text, ct::kPathSeparators);
  if (g.At<core::HandleRef>(reference).key == 0) {
    AppendText(g, text, mark_missing != 0 ? u32{guest::effects::title::kTextRefNoSlot} : u32{ct::kNoObjectText});
    return text;
  }
  const s32 index = static_cast<s32>(g.Call(kIndex, Ptr<core::HandleRef>(reference), 0));
  if (index < 0) {
    AppendText(g, text, ct::kLanguageUnknownText);
    return text;
  }
  const u32 object = g.Call(kObject, Ptr<core::HandleRef>(reference), 0);
  if (object == 0) {
    AppendFormat(g, text, guest::effects::title::kTextRefIndexFormat, static_cast<u32>(index));
  } else {
    g.CallVirtual<void>(object, kSlotAppendName, text + g.Call(guest::core::routine::StrLen, text));
  }
  return text;
}

namespace r = guest::script::routine;

}  // namespace

u32 DescribeHandleRef(Guest& g, u32 reference, u32 text, u8 mark_missing, u8 use_name) {
  return DescribeWith<r::HandleRefSlotIndex, r::ObjectHandleTableResolveTyped>(g, reference, text, mark_missing, use_name);
}
GUEST_FUNCTION(0x821FFFB0, DescribeHandleRef);

u32 DescribeHandleRefA(Guest& g, u32 reference, u32 text, u8 mark_missing, u8 use_name) {
  return DescribeWith<r::HandleRefSlotIndexA, r::HandleRefResolveTableA>(g, reference, text, mark_missing, use_name);
}
GUEST_FUNCTION(0x82200128, DescribeHandleRefA);

u32 DescribeHandleRefB(Guest& g, u32 reference, u32 text, u8 mark_missing, u8 use_name) {
  return DescribeWith<r::HandleRefSlotIndexB, r::HandleRefResolveAndCall>(g, reference, text, mark_missing, use_name);
}
GUEST_FUNCTION(0x82200440, DescribeHandleRefB);

u32 DescribeHandleRefC(Guest& g, u32 reference, u32 text, u8 mark_missing, u8 use_name) {
  return DescribeWith<r::HandleRefSlotIndexD, r::HandleRefResolveTableC>(g, reference, text, mark_missing, use_name);
}
GUEST_FUNCTION(0x822006B8, DescribeHandleRefC);

u32 DescribeHandleRefAt16(Guest& g, u32 object, u32 text) { return g.Call(r::DescribeHandleRef, object + 16, text, 0, 1); }
GUEST_FUNCTION(0x822031B8, DescribeHandleRefAt16);

// The description is written into a local of 4,096 bytes and appended
// whole: it keeps all the 4,095 characters that room holds, where a 256-byte
// local keeps 255.
u32 AppendHandleRefAt8(Guest& g, u32 object, u32 text) {
  GuestFrame frame(g, describe::kDescribeStaging);
  g.Write<u8>(frame.Locals(), 0);
  g.Call(r::DescribeHandleRef, object + 8, frame.Locals(), 0, 1);
  return g.Call(guest::core::routine::StrCat, text, frame.Locals());
}
GUEST_FUNCTION(0x822068E0, AppendHandleRefAt8);

// Kind at +4, flag at +5, the reference at +8. The local line holds at most
// 255 characters: a longer name or description is cut there.
void DescribeVariantValueA(Guest& g, u32 value, u32 text) {
  const bool flagged = g.Read<u8>(value + 5) != 0;
  if (g.Read<u8>(value + 4) != kKindObject) {
    AppendText(g, text, ct::kLanguageUnknownText);
  } else {
    GuestFrame frame(g, 256);
    const u32 line = frame.Locals();
    g.Write<u8>(line, 0);
    if (flagged) {
      describe::CopyBounded(g, line, g.Call(guest::core::routine::GetObjectNameByHandle, value + 8));
    } else {
      describe::FillBounded(g, line, [&](u32 staging) { g.Call(r::DescribeHandleRefA, value + 8, staging, 0, 1); });
    }
    AppendText(g, text, line);
  }
  if (flagged) AppendFormat(g, text, guest::script::title::kNodeCodeFormat, ct::kLanguageUnknownText);
}
GUEST_FUNCTION(0x822065F0, DescribeVariantValueA);

// Kind at +0, flag at +1, the reference at +4: a resolving reference is
// described through the value format, any other gives its name text. The
// description's local is 4,096 bytes, all cleared, and formatted whole.
void DescribeVariantValueB(Guest& g, u32 value, u32 text) {
  if (g.Read<u8>(value) != kKindObject) {
    AppendText(g, text, ct::kLanguageUnknownText);
  } else if (g.Call(r::ObjectHandleTableResolveTyped, Ptr<core::HandleRef>(value + 4), 0) != 0) {
    GuestFrame frame(g, describe::kDescribeStaging);
    for (u32 b = 0; b < describe::kDescribeStaging; b += 4) g.Write<u32>(frame.Locals() + b, 0);
    g.Call(r::DescribeHandleRef, value + 4, frame.Locals(), 0, 1);
    AppendFormat(g, text, guest::script::title::kVariantValueFormat, frame.Locals());
  } else {
    AppendText(g, text, g.Call(guest::core::routine::GetObjectNameByHandle, value + 4));
  }
  if (g.Read<u8>(value + 1) != 0) {
    AppendFormat(g, text, guest::script::title::kNodeCodeFormat, ct::kLanguageUnknownText);
  }
}
GUEST_FUNCTION(0x82205AC0, DescribeVariantValueB);

// The name record at +12 while the element word at +8 owns nothing; with no
// owned element, a set element reference at +20 through the named-reference
// format. The reference is described into a local line of 255 characters: a
// longer description is cut there.
void DescribeNamedRef(Guest& g, u32 object, u32 text) {
  constexpr u32 kElementWord = 8, kNameRecord = 12, kReference = 20;
  const auto owns = [&] {
    const u32 word = g.Read<u32>(object + kElementWord);
    return word != 0 && (word & 1) == 0;
  };
  if (!owns()) g.Call(r::ObjectSelectorDescribe, object + kNameRecord, text);
  if (owns()) return;
  GuestFrame frame(g, 256);
  const u32 line = frame.Locals();
  g.Write<u8>(line, 0);
  u32 set = 0;
  describe::FillBounded(g, line, [&](u32 staging) {
    set = g.Call(guest::script::model::routine::DescribeElementRefIfSet, object + kReference, staging, u8{0}, u8{0});
  });
  if (set != 0) AppendFormat(g, text, guest::script::title::kNamedRefFormat, line);
}
GUEST_FUNCTION(0x82205318, DescribeNamedRef);

}  // namespace corvale::guest::script
