// Element description texts: the tree describer with its child separator,
// the suffix and prefix forms, the three name tables, the class text, the
// describe-into-other and describe-to-string routines, the fixed-text,
// formatted-text and colour virtuals of the element classes, the selector and
// reference-parameter describers, and the loads of the one-object wrapper.
#include <atomic>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kFlagOpen = 0x1;
constexpr u32 kFlagClose = 0x2;
constexpr u32 kFlagLeaf = 0x4;
constexpr u32 kFlagPrefix = 0x8;
constexpr u32 kFlagSeparatorOpen = 0x10;

// A tree deeper than this is cut with the disabled marker: a cyclic or
// runaway tree must not exhaust the stack.
constexpr u32 kMaxDescribeDepth = 64;
thread_local u32 describe_depth = 0;

// Wide buffers of the describe routines: 4096 two-byte characters.
constexpr u32 kWideCharacters = 4096;
constexpr u32 kWideBytes = 2 * kWideCharacters;

constexpr s32 kCameraStackSize = 18912;

constexpr u32 kSelectorKindObject = 9;

void Cat(Guest& g, u32 buffer, u32 text) { g.Call(guest::core::routine::StrCat, buffer, text); }

}  // namespace

void DescribeElementTree(Guest& g, u32 element, u32 buffer) {
  if (describe_depth >= kMaxDescribeDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: an element tree deeper than {} levels is cut", kMaxDescribeDepth);
    Cat(g, buffer, guest::script::title::kDisabledMarker);
    return;
  }
  ++describe_depth;
  struct Leave {
    ~Leave() { --describe_depth; }
  } leave;

  const u32 flags = g.CallVirtual<u32>(element, kSlotGetDescribeFlags);
  const s32 count = g.CallVirtual<s32>(element, kSlotGetChildCount);
  if ((flags & kFlagLeaf) != 0 || count == 0) {
    g.CallVirtual(element, kSlotDescribeSelf, buffer);
    return;
  }
  const bool prefix = (flags & kFlagPrefix) != 0;
  if (prefix) g.CallVirtual(element, kSlotDescribeSelf, buffer);
  if ((flags & kFlagOpen) != 0) {
    Cat(g, buffer, guest::script::title::kOpenText);
  } else if ((flags & kFlagSeparatorOpen) != 0) {
    Cat(g, buffer, guest::script::title::kInfixText);
  }
  bool described = false;
  for (s32 i = 0; i < count; ++i) {
    if (const u32 child = g.CallVirtual<u32>(element, kSlotGetChild, i)) {
      Cat(g, buffer, g.CallVirtual<u32>(element, kSlotGetChildSeparator, i));
      g.CallVirtual(child, kSlotDescribe, buffer);
      described = true;
    }
    if (!prefix && i == 0) {
      Cat(g, buffer, guest::script::title::kInfixText);
      g.CallVirtual(element, kSlotDescribeSelf, buffer);
      Cat(g, buffer, guest::script::title::kInfixText);
    }
  }
  if ((flags & kFlagClose) != 0) Cat(g, buffer, described ? guest::script::title::kCloseText : guest::script::title::kCloseEmptyText);
}
GUEST_FUNCTION(0x821693A8, DescribeElementTree);

u32 GetChildSeparator(Guest& g, u32 element, s32 index) {
  const u32 flags = g.CallVirtual<u32>(element, kSlotGetDescribeFlags);
  return (flags & kFlagPrefix) != 0 && index > 0 ? guest::script::title::kChildSeparator : guest::core::title::kEmptyText;
}
GUEST_FUNCTION(0x82167818, GetChildSeparator);

// The disabled marker for a disabled element, then its tree.
void DescribeElementMarked(Guest& g, u32 element, u32 buffer) {
  if ((g.At<ElementHeader>(element).link & kLinkDisabled) != 0) Cat(g, buffer, guest::script::title::kDisabledMarker);
  g.Call(guest::script::routine::DescribeElementTree, element, buffer);
}
GUEST_FUNCTION(0x8216CA50, DescribeElementMarked);

void DescribeWithSuffix(Guest& g, u32 element, u32 buffer) {
  g.Call(guest::script::routine::DescribeElementMarked, element, buffer);
  Cat(g, buffer, 0x8200978C);
}
GUEST_FUNCTION(0x8216CF00, DescribeWithSuffix);

// ---------------------------------------------------------------------------
// Name tables: an index in range (compared unsigned) names its entry, any
// other the fallback.

namespace {

template <size_t N>
u32 NameOf(const u32 (&table)[N], u32 fallback, u32 index) {
  return index < N ? table[index] : fallback;
}

constexpr u32 kRefKindNames[] = {guest::core::title::kNoObjectText, 0x82008F90, 0x82008F80, 0x82008F70, 0x82008F60, 0x82008F54,
                                 0x82008F44, guest::core::title::kLanguageUnknownText, 0x82008F34, 0x82008F24, 0x82008F14, 0x82008F04};
constexpr u32 kSelectorKindNames[] = {guest::core::title::kNoObjectText, 0x82008F90, 0x82008F80, 0x82008F70, 0x82008F60, 0x82008EF8,
                                      0x82008EEC, 0x82008EE0, 0x82008ED4, guest::script::title::kUnknownName, 0x82008F54, 0x82008F44,
                                      0x82008F34, 0x82008EC4, 0x82008EB4, 0x82008EA4, 0x82008F24, 0x82008F14,
                                      0x82008F04, 0x82008E94, 0x82008E84, 0x82008E7C};
constexpr u32 kTriStateNames[] = {0x82008F9C, 0x82008FA4, 0x82008FAC};

}  // namespace

u32 ObjectRefKindName(Guest&, u32 kind) { return NameOf(kRefKindNames, guest::core::title::kLanguageUnknownText, kind); }
GUEST_FUNCTION(0x82169120, ObjectRefKindName);

u32 ObjectSelectorKindName(Guest&, u32 kind) { return NameOf(kSelectorKindNames, guest::script::title::kUnknownName, kind); }
GUEST_FUNCTION(0x821689C8, ObjectSelectorKindName);

u32 TriStateName(Guest&, u32 value) { return NameOf(kTriStateNames, guest::script::title::kUnknownName, value); }
GUEST_FUNCTION(0x82168B00, TriStateName);

// ---------------------------------------------------------------------------
// Class text and describing through other objects

// (element, buffer) -> buffer: the second registration text of the class.
u32 DescribeClassText(Guest& g, u32 element, u32 buffer) {
  const u32 type = g.CallVirtual<u32>(element, kSlotGetType);
  return g.CallAt<u32>(AddressOf(guest::core::routine::StrCat), buffer, g.At<core::TypeDescriptor>(type).sort_text);
}
GUEST_FUNCTION(0x82167878, DescribeClassText);

// (object, other): the other object's wide description handed to the
// object's slot 16.
void DescribeOtherInto(Guest& g, u32 object, u32 other) {
  GuestFrame frame(g, kWideBytes);
  const u32 buffer = frame.Locals();
  g.Write<u16>(buffer, 0);
  g.CallVirtual(other, 14, buffer, kWideCharacters);
  g.CallVirtual(object, 16, buffer);
}
GUEST_FUNCTION(0x82168C90, DescribeOtherInto);

// (object, destination, size): the object's wide description (slot 14),
// narrowed into the destination, at most size - 1 characters, terminated.
// The wide buffer starts empty and is terminated at its last character, so a
// describer that writes nothing, or fills the buffer, never leaves the copy
// reading stack contents.
void DescribeToString(Guest& g, u32 object, u32 destination, u32 size) {
  GuestFrame frame(g, kWideBytes);
  const u32 buffer = frame.Locals();
  g.Write<u16>(buffer, 0);
  g.CallVirtual(object, 14, buffer, kWideCharacters);
  g.Write<u16>(buffer + kWideBytes - 2, 0);
  g.Call(guest::core::routine::WStrToStrBounded, destination, buffer, size);
}
GUEST_FUNCTION(0x82168BB8, DescribeToString);

// (record, buffer): the fallback text when the record's word +8 is set, else
// the description of its embedded object (+12); then two closing texts.
void DescribeChildOrNull(Guest& g, u32 record, u32 buffer) {
  if (g.Read<u32>(record + 8) != 0) {
    Cat(g, buffer, guest::core::title::kLanguageUnknownText);
  } else {
    g.CallVirtual(record + 12, 14, buffer);
  }
  Cat(g, buffer, guest::core::title::kPathSeparators);
  Cat(g, buffer, 0x82008E40);
}
GUEST_FUNCTION(0x82168948, DescribeChildOrNull);

// ---------------------------------------------------------------------------
// Fixed-text, formatted-text and colour virtuals (element, buffer)

namespace {

template <u32 Text>
void AppendText(Guest& g, u32, u32 buffer) {
  Cat(g, buffer, Text);
}

template <u32 Format>
void AppendFormat(Guest& g, u32, u32 buffer) {
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, Format);
}

template <u32 Format>
void AppendFormatOfFallback(Guest& g, u32, u32 buffer) {
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, Format, guest::core::title::kLanguageUnknownText);
}

template <u32 Format>
void WriteFormatOfFallback(Guest& g, u32, u32 buffer) {
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), buffer, Format, guest::core::title::kLanguageUnknownText);
}

template <u32 Colour>
void WriteColour(Guest& g, u32 result, u32) {
  g.Write<u32>(result, Colour);
}

}  // namespace

GUEST_FUNCTION(0x8216CAE8, AppendText<0x820095C4>);  // DescribeLabelA
GUEST_FUNCTION(0x8216CEF0, AppendText<0x82009784>);  // DescribeLabelB
GUEST_FUNCTION(0x8216CF60, AppendText<0x8200979C>);  // DescribeLabelC
GUEST_FUNCTION(0x8216CCA0, AppendText<0x82009654>);
GUEST_FUNCTION(0x8216CF40, AppendText<0x82009790>);
GUEST_FUNCTION(0x8216CF50, AppendText<0x82009794>);
GUEST_FUNCTION(0x8216CEE0, AppendFormat<0x82009774>);  // DescribeFormatA
GUEST_FUNCTION(0x8216E308, AppendFormat<0x82009918>);  // DescribeFormatB
GUEST_FUNCTION(0x82169328, AppendFormat<0x82009058>);
GUEST_FUNCTION(0x8216F2B8, AppendFormatOfFallback<0x82009DCC>);  // DescribeFormatC
GUEST_FUNCTION(0x8216F7E0, AppendFormatOfFallback<0x8200A14C>);  // DescribeFormatD
GUEST_FUNCTION(0x8216A348, AppendFormatOfFallback<0x8200915C>);
GUEST_FUNCTION(0x8216A440, AppendFormatOfFallback<0x82009204>);
GUEST_FUNCTION(0x8216B5E8, WriteFormatOfFallback<0x8200943C>);
GUEST_FUNCTION(0x821678C0, WriteColour<0xFF000000>);
GUEST_FUNCTION(0x8216CAF8, WriteColour<0xFF400080>);

// The fallback text used as the format when the element's word +8 is set,
// else a format of it.
void DescribeByFlagWord(Guest& g, u32 element, u32 buffer) {
  if (g.Read<u32>(element + 8) != 0) {
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::core::title::kLanguageUnknownText);
  } else {
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, 0x82009F5C, guest::core::title::kLanguageUnknownText);
  }
}
GUEST_FUNCTION(0x8216F490, DescribeByFlagWord);

// A format of the fallback text, and a second one for the modes 0 to 3 of
// the element's word +8.
void DescribeWithMode(Guest& g, u32 element, u32 buffer) {
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, 0x82009E58, guest::core::title::kLanguageUnknownText);
  if (g.Read<u32>(element + 8) <= 3) g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, 0x82009E54, guest::core::title::kLanguageUnknownText);
}
GUEST_FUNCTION(0x8216F3E0, DescribeWithMode);

// The 1-based number of the camera stack that the object is.
void DescribeCameraStackNumber(Guest& g, u32 object, u32 buffer) {
  const s32 first = g.Read<s32>(guest::core::title::kCameraStacks);
  const s32 number = (static_cast<s32>(object) - first) / kCameraStackSize + 1;
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), buffer, 0x820094CC, number);
}
GUEST_FUNCTION(0x8216C2F0, DescribeCameraStackNumber);

// ---------------------------------------------------------------------------
// Describe helpers of the script classes

// (element, buffer, flag): the element's description (slot 14), framed by a
// number taken from the object that slot 15 answers when the flag is set.
void DescribeWithPrefix(Guest& g, u32 element, u32 buffer, u8 flag) {
  if (flag != 0) {
    const u32 object = g.CallVirtual<u32>(element, 15);
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::script::ops::title::kPrefixFormat, g.Read<u32>(object + 12));
  }
  g.CallVirtual(element, 14, buffer);
  if (flag != 0) g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x82174018, DescribeWithPrefix);

// (selector, buffer): the kind's text or the named object's name, then the
// text of each non-zero modifier after a separator.
void ObjectSelectorDescribe(Guest& g, u32 selector, u32 buffer) {
  const u32 kind = g.At<ObjectSelector>(selector).kind;
  if (kind == kSelectorKindObject) {
    Cat(g, buffer, g.Call(guest::core::routine::GetObjectNameByHandle, selector + offsetof(ObjectSelector, handle)));
  } else {
    Cat(g, buffer, g.Call(guest::script::routine::ObjectSelectorKindName, kind));
  }
  for (const s32 modifier : g.At<ObjectSelector>(selector).modifiers) {
    if (modifier == 0) continue;
    Cat(g, buffer, guest::core::title::kPathSeparators);
    Cat(g, buffer, g.Call(guest::script::routine::TriStateName, modifier));
  }
}
GUEST_FUNCTION(0x82173C78, ObjectSelectorDescribe);

// (parameter block, buffer): the element at +20 when one is held, else the
// value reference at +12 when the word at +8 is 0 or borrowed.
void ObjectRefParamDescribe(Guest& g, u32 block, u32 buffer) {
  const u32 element = g.Read<u32>(block + 20);
  if (element != 0 && (element & 1) == 0) {
    g.CallVirtual(element, 7, buffer);
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, 0x8200A51C);
    return;
  }
  const u32 word = g.Read<u32>(block + 8);
  if (word == 0 || (word & 1) != 0) g.Call(guest::script::routine::DescribeValueRef, block + 12, buffer);
}
GUEST_FUNCTION(0x82173D28, ObjectRefParamDescribe);

// ---------------------------------------------------------------------------
// The one-object wrapper's loads: a word and the object it holds.

namespace {

struct OneObjectWrapper {
  u8 pad0[8];
  be<u32> word;
  be<u32> object;  // the held object starts here (its vtable)
};
GUEST_OFFSET(OneObjectWrapper, word, 8);
GUEST_OFFSET(OneObjectWrapper, object, 12);

u32 HeldObject(u32 wrapper) { return wrapper + offsetof(OneObjectWrapper, object); }

}  // namespace

void ChunkWrapperLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  g.CallVirtual(HeldObject(object), kSlotLoadSized, handle);
}
GUEST_FUNCTION(0x82173868, ChunkWrapperLoadSized);

u32 ChunkWrapperLoad(Guest& g, u32 object, u32 handle) {
  Chunk chunk(g, handle, 1);
  if (chunk.version() != 1) return chunk.Refuse();
  chunk.Raw(object + offsetof(OneObjectWrapper, word));
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, HeldObject(object));
  g.CallVirtual(HeldObject(object), kSlotLoad, handle, heap);
  return chunk.Accept();
}
GUEST_FUNCTION(0x821738C8, ChunkWrapperLoad);

}  // namespace corvale::guest::script
