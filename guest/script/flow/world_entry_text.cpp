// The world-entry text element (Class494): one text of an entry of the
// world record's entry list (or of one of its 24-byte records), chosen by
// the element's kind, read into or written from a 16-bit text.
#include "guest/script/flow/world_objects.h"

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/kit/guest.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;
namespace ct = guest::core::title;

constexpr u32 kOperand = 8, kKind = 12, kValue = 16;
constexpr u32 kSlotEvaluate = 13;
// Texts of an entry object: its name (8-bit), two 16-bit texts of 128
// characters and an 8-bit text of 9 bytes; a 24-byte record's text starts
// at its byte +1.
constexpr u32 kEntryName = 8, kEntryTextA = 48, kEntryTextB = 304, kEntryShortText = 576;
constexpr s32 kTextRoom = 128, kShortTextRoom = 9, kNameRoom = 9;
constexpr u32 kRecordText = 1, kRecordSize = 24;

enum Kind : u32 { kName, kValueText, kRecordTextKind, kShortText, kTextA, kTextB, kKinds };

u32 WorldRecordOf(Guest& g) {
  const u32 world = g.Read<u32>(ct::kCurrentSession);
  return world != 0 ? world + kWorldRecord : 0;
}

// Kind 2: the 24-byte record that the operand (always evaluated when live)
// or the title's zero selects, or 0.
u32 SelectedRecord(Guest& g, u32 record, u32 operand) {
  const double value = operand != 0 && (operand & 1) == 0 ? g.CallVirtual<double>(operand, kSlotEvaluate)
                                                          : g.Read<float>(ct::kFloatZero);
  const s32 index = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(value)));
  const u32 records = g.Read<u32>(record + kRecordArray24);
  if (index < 0 || static_cast<u32>(index) >= CountedArrayCount(g, records)) return 0;
  return records + kRecordSize * static_cast<u32>(index);
}

// The other kinds: the entry the operand selects (the current entry with
// the active-object filter on), or 0.
u32 SelectedEntry(Guest& g, u32 record, u32 operand) {
  const bool filtered = (g.Read<u32>(ct::kNetModeWord) & 1) != 0;
  return EntryAt(g, record, SelectedEntryIndex(g, record, operand, filtered));
}

}  // namespace

// (element, 16-bit buffer, its size in characters): the selected text, or
// the empty text without one.
void Class494GetText(Guest& g, u32 element, u32 buffer, s32 size) {
  const u32 kind = g.Read<u32>(element + kKind);
  const u32 record = WorldRecordOf(g);
  const u32 operand = g.Read<u32>(element + kOperand);
  u32 entry = 0;
  if (kind < kKinds && record != 0) entry = kind == kRecordTextKind ? SelectedRecord(g, record, operand) : SelectedEntry(g, record, operand);
  if (entry == 0) {
    g.Write<u16>(buffer, 0);
    return;
  }
  switch (kind) {
    case kName: g.Call(cr::StrToWStrBounded, buffer, entry + kEntryName, size); break;
    case kValueText: {
      GuestFrame frame(g, 16);
      const u32 value = frame.Locals();
      g.Write<u64>(value, 0);
      g.Call(sr::ElementRefEvaluate, element + kValue, value);
      g.Call(sr::ReadHandleTextSlot, entry, value, buffer, size);
      break;
    }
    case kRecordTextKind: g.Call(cr::StrToWStrBounded, buffer, entry + kRecordText, size); break;
    case kShortText: g.Call(cr::StrToWStrBounded, buffer, entry + kEntryShortText, size); break;
    case kTextA: g.Call(cr::WStrCopyBounded, buffer, entry + kEntryTextA, size); break;
    case kTextB: g.Call(cr::WStrCopyBounded, buffer, entry + kEntryTextB, size); break;
    default: break;
  }
}
GUEST_FUNCTION(0x82207968, Class494GetText);

// (element, 16-bit text): the text into the selected entry; kind 2 and kinds
// past 5 store nothing. A name keeps the first 8 characters, taken literally.
void Class494SetText(Guest& g, u32 element, u32 text) {
  const u32 kind = g.Read<u32>(element + kKind);
  if (kind == kRecordTextKind || kind >= kKinds) return;
  const u32 record = WorldRecordOf(g);
  if (record == 0) return;
  const u32 entry = SelectedEntry(g, record, g.Read<u32>(element + kOperand));
  if (entry == 0) return;
  GuestFrame frame(g, 32);
  const u32 local = frame.Locals();
  switch (kind) {
    case kName: {
      const u32 plain = local + 16;
      g.Write<u8>(local, 0);
      g.Call(cr::WStrToStrBounded, local, text, kNameRoom);
      g.Write<u8>(plain, '%');
      g.Write<u8>(plain + 1, 's');
      g.Write<u8>(plain + 2, 0);
      g.CallAt(AddressOf(cr::ObjectNameFormat), entry + kEntryName, plain, local);
      break;
    }
    case kValueText:
      g.Write<u64>(local, 0);
      g.Call(sr::ElementRefEvaluate, element + kValue, local);
      g.Call(sr::WriteHandleTextSlot, entry, local, text);
      break;
    case kShortText: g.Call(cr::WStrToStrBounded, entry + kEntryShortText, text, kShortTextRoom); break;
    case kTextA: g.Call(cr::WStrCopyBounded, entry + kEntryTextA, text, kTextRoom); break;
    case kTextB: g.Call(cr::WStrCopyBounded, entry + kEntryTextB, text, kTextRoom); break;
    default: break;
  }
}
GUEST_FUNCTION(0x82207B98, Class494SetText);

}  // namespace corvale::guest::script::flow
