// The target-set ops: Class343 (the base of Class345 and Class346) and
// Class310, whose target set is a handle-pair array, a typed reference
// record or (Class310) a bit mask or an owned element, chosen by a mode word.
// Construction, destruction, copies, the member walks, Class346's evaluation
// and Class310's element setter, and the describe texts.
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;
using mem::Kind;

// Class343.
constexpr u32 kFlag = 12, kSlot = 16, kMode = 60, kSelector = 64, kPlain = 68, kRecord = 72, kPairs = 96;
constexpr u32 kExtra = 100;  // Class345's slot index, Class346's object list
// Class310.
constexpr u32 k310Mode = 12, k310Flag = 16, k310Record = 20, k310List = 44, k310Pairs = 52, k310Mask = 56,
              k310Element = 60;
constexpr u32 kSlotRecordDescribe = 7;
constexpr u32 kNoTargetSet = 3;

constexpr mem::Member kSlotRow{.offset = kSlot, .kind = Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord};
constexpr mem::Member PairRecordAt(u32 at) {
  return {.offset = at, .kind = Kind::kRecord, .width = sizeof(RefRecordF), .record = kRefRecordFRecord};
}
constexpr mem::Member PairsAt(u32 at) {
  return {.offset = at, .kind = Kind::kHandlePairArray, .assign = AddressOf(guest::effects::routine::PairArrayAssignB)};
}

GUEST_MEMBER_TABLE(kClass343Table, {.size = 100, .vtable = title::kClass343Vtable, .members = {{
    {.offset = kFlag, .kind = Kind::kU32},
    kSlotRow,
    {.offset = kMode, .kind = Kind::kU32},
    {.offset = kSelector, .kind = Kind::kU32},
    {.offset = kPlain, .kind = Kind::kU32},
    PairRecordAt(kRecord),
    PairsAt(kPairs),
}}});

GUEST_MEMBER_TABLE(kClass310Table, {.size = 64, .vtable = title::kClass310Vtable, .members = {{
    {.offset = k310Mode, .kind = Kind::kU32},
    {.offset = k310Flag, .kind = Kind::kU32},
    PairRecordAt(k310Record),
    {.offset = k310List, .kind = Kind::kObjectList},
    PairsAt(k310Pairs),
    {.offset = k310Mask, .kind = Kind::kU32},
    {.offset = k310Element, .kind = Kind::kElementSlot},
}}});

constexpr mem::VisitRow kVisit{};
constexpr mem::DestructorRow kDestructor{};

// Every live target of a handle-pair array, in index order (the array is
// read again for each pair: a visit may replace it).
void VisitPairTargets(Guest& g, u32 op, u32 field, const mem::VisitCall& c) {
  mem::VisitLevel level;
  for (u32 k = 0; k < CountedArrayCount(g, g.Read<u32>(field)); ++k) {
    const u32 target = mem::LiveHandleTarget(g, g.Read<u32>(g.Read<u32>(field) + 8 * k));
    if (target != 0 && !mem::ReportedByCategory(g, op, target, c)) level.Enter(g, op, target, c);
  }
}

// `fill` writes into a staging text, of which at most 255 characters are
// appended through `format`.
template <class Fill>
void AppendLocal(Guest& g, u32 text, u32 format, Fill fill) {
  GuestFrame frame(g, 256);
  ops::FillLocalText(g, frame.Locals(), fill);
  describe::AppendFormat(g, text, format, frame.Locals());
}

// The opening text, each entry's object path (the first through the
// first-entry format, later ones through the join format of mode 1 or of
// any other mode), the closing text.
void AppendHandleList(Guest& g, u32 text, u32 array, u32 mode, const HandleListTexts& t) {
  describe::AppendFormat(g, text, t.open);
  for (u32 k = 0; k < CountedArrayCount(g, array); ++k) {
    const u32 format = k == 0 ? t.first_format : mode == 1 ? t.join_mode1_format : t.join_format;
    AppendLocal(g, text, format, [&](u32 staging) {
      g.Call(guest::render::routine::DescribeObjectPath, array + 8 * k, staging, u8{0}, u8{1});
    });
  }
  describe::AppendFormat(g, text, t.close);
}

// The mode-2 target: the reference text, then the record's own text.
void AppendRecordTarget(Guest& g, u32 text, u32 record, u32 reference_text) {
  describe::AppendFormat(g, text, reference_text);
  g.CallVirtual(record, kSlotRecordDescribe, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Class343

void Class343Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass343Vtable);
  g.Write<u32>(op + kFlag, 0);
  BuildOpSlot(g, op, kSlot);
  g.Write<u32>(op + kMode, kNoTargetSet);
  g.Write<u32>(op + kSelector, 2);
  g.Write<u32>(op + kPlain, 0);
  const u32 words[] = {title::kClass422Vtable, op, (op + kRecord) | mem::kUnsetTag, 7, 0, op | mem::kUnsetTag};
  for (u32 w = 0; w < 6; ++w) g.Write<u32>(op + kRecord + 4 * w, words[w]);
  g.Write<u32>(op + kPairs, 0);
}
GUEST_FUNCTION(0x821DCAA0, Class343Construct);

GUEST_MEMBER_DESTRUCTOR(0x821DCE08, kClass343Table, {});
GUEST_MEMBER_ASSIGN(0x821DCF18, kClass343Table, {.flags = true});

// The slot and the record are entered (or reported by category), then every
// live target of the handle array; dead handles are skipped unreported.
void Class343VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  mem::VisitMembers<kClass343Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

void DescribeTargetSet(Guest& g, u32 op, u32 text, u32 label, bool flag, const TargetSetTexts& t) {
  describe::AppendFormat(g, text, t.label_format, label);
  const u32 slot_format = g.Read<u32>(op + kFlag) != 0 ? t.slot_set_format : t.slot_clear_format;
  AppendLocal(g, text, slot_format, [&](u32 staging) { g.CallVirtual(op + kSlot, kSlotDescribe, staging); });
  if (flag) describe::AppendFormat(g, text, t.flag_format, t.marker);
  describe::AppendFormat(g, text, t.marker_format, t.marker);
  const u32 mode = g.Read<u32>(op + kMode);
  if (mode <= 1) {
    AppendHandleList(g, text, g.Read<u32>(op + kPairs), mode, t.list);
  } else if (mode == 2) {
    AppendRecordTarget(g, text, op + kRecord, t.reference_text);
  }
  describe::AppendFormat(g, text, t.closing);
}

// ---------------------------------------------------------------------------
// Class345 and Class346

// Class343's deleting destructor; Class345's frees through the heap that
// owns it (bound with the class rows).
u32 Class343Delete(Guest& g, u32 op, u32 flags) {
  return DeleteThrough<routine::Class343DestroyBody>(g, op, flags);
}
GUEST_FUNCTION(0x822109E0, Class343Delete);

void Class345Describe(Guest& g, u32 op, u32 text, const Class345Texts& t) {
  describe::AppendFormat(g, text, t.format, t.set.marker);
  DescribeTargetSet(g, op, text, t.label, g.Read<u32>(op + kFlag) == 1, t.set);
}

// The object list goes first, then the Class343 part.
u32 Class346Delete(Guest& g, u32 op, u32 flags) {
  return ops::DestroyThenFree(g, op, flags, [](Guest& g, u32 op) {
    g.Call(guest::script::routine::DeleteObjectList, op + kExtra);
    g.Call(routine::Class343DestroyBody, op);
  });
}
GUEST_FUNCTION(0x82211258, Class346Delete);

void Class346VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  Class343VisitMembers(g, op, mask, parent, callback, user, extra);
  g.Call(guest::script::routine::VisitObjectList, op + kExtra, mask, op, callback, user, extra);
}

// The op's object list is the element holder of the run.
u32 Class346EvaluateElement(Guest& g, u32 op, u32 record, u32 word) {
  return g.Call(guest::script::routine::EvaluateElementInFrame, record, word, op + kExtra);
}
GUEST_FUNCTION(0x821DDD68, Class346EvaluateElement);

void Class346Describe(Guest& g, u32 op, u32 text, const Class346Texts& t) { DescribeTargetSet(g, op, text, t.label, true, t.set); }

// ---------------------------------------------------------------------------
// Class310

// A new list head; the previous list is not released and the index is not read.
void Class310SetElement(Guest& g, u32 op, u32, u32 element) { g.Write<u32>(op + k310List, element); }
GUEST_FUNCTION(0x821DD808, Class310SetElement);

// The record, the object list, then every live target of the handle array;
// the owned element at +60 is not walked.
void Class310VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (callback != 0) g.CallAt(callback, parent, op, user);
  const mem::VisitCall c{mask, callback, user, extra};
  mem::VisitTarget(g, op, op + k310Record, c);
  g.Call(guest::script::routine::VisitObjectList, op + k310List, mask, op, callback, user, extra);
  VisitPairTargets(g, op, op + k310Pairs, c);
}
GUEST_FUNCTION(0x821DDA18, Class310VisitMembers);

GUEST_MEMBER_ASSIGN(0x821DDC50, kClass310Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821DDCF0, kClass310Table, {});

u32 Class310Delete(Guest& g, u32 op, u32 flags) {
  return DeleteThrough<routine::Class310DestroyBody>(g, op, flags);
}
GUEST_FUNCTION(0x82211018, Class310Delete);

void Class310Describe(Guest& g, u32 op, u32 text, const Class310Texts& t) {
  describe::AppendFormat(g, text, t.label);
  if (g.Read<u32>(op + k310Flag) != 0) describe::AppendText(g, text, t.marker);
  describe::AppendText(g, text, t.separator);
  switch (const u32 mode = g.Read<u32>(op + k310Mode)) {
    case 0:
    case 1: AppendHandleList(g, text, g.Read<u32>(op + k310Pairs), mode, t.list); break;
    case 2: AppendRecordTarget(g, text, op + k310Record, t.reference_text); break;
    case 5:
      if (g.Read<u32>(op + k310Mask) == 0xFFFFFFFFu) {
        describe::AppendFormat(g, text, t.slot_list_format, t.all);
      } else {
        GuestFrame frame(g, 256);
        ops::FormatBitNumberList(g, op + k310Mask, frame.Locals(), t.bits);
        describe::AppendFormat(g, text, t.slot_list_format, frame.Locals());
      }
      break;
    case 6:
      describe::AppendFormat(g, text, t.element_text);
      describe::AppendOperandText(g, text, g.Read<u32>(op + k310Element), t.null_text);
      break;
    default: describe::AppendFormat(g, text, t.fallback_format, t.marker); break;
  }
  describe::AppendText(g, text, t.closing);
}

}  // namespace corvale::guest::script::oplike
