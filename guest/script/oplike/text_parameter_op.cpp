// Class224, the large op with two text-or-number parameters: a Class422
// record, two typed reference records, two reference slots, two object
// handles, two texts, six flag bytes, plain words and eighteen owned
// elements. Construction, both archive forms, the walk, destruction, the
// copy, the text parameters and the describe text. The class has more
// members than a member table holds, so its rows are written out here in
// the order the archive and the walk take them.
#include "guest/console/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;

// Each text parameter is a 40-byte text and an owned element that lie far apart: the first pairs
// +116 with +256, the second +204 with +244. kTail is also one of the words in kOwnedTail; it has
// a name of its own because the describe text needs it.
constexpr u32 kPair = 12, kHandle = 36, kHandleWord = 40, kFirstMode = 44, kFirstRecord = 48, kFirstSlot = 68,
              kSecondHandle = 112, kFirstText = 116, kChoice = 156, kSecondSlot = 160, kSecondText = 204,
              kSecondNumber = 244, kFirstNumber = 256, kFlags = 260, kMarker = 262, kWord268 = 268, kWord280 = 280,
              kSecondMode = 300, kSecondRecord = 304, kTail = 344;
// The size of both text blocks, which fill the room up to the next member exactly: 116 + 40 is 156
// and 204 + 40 is 244.
constexpr u32 kNameSize = 40;
constexpr u32 kSlotFlag = 12;  // a reference slot's first flag byte

// The owned elements in their archive groups.
constexpr u32 kOwnedA[] = {244, 248, 252};
// The groups are split where a plain word comes between them in the archive: +268 before this one
// and +280 before the next.
constexpr u32 kOwnedB[] = {272, 276};
constexpr u32 kOwnedC[] = {284, 288, 292, 296};
constexpr u32 kOwnedTail[] = {324, 328, 332, 336, 340, 344, 348};

// An owning word is a pointer only when it is nonzero and has no unset tag; op | 1, the
// constructed state, counts as empty. Test with this before following such a word.
bool Owns(u32 word) { return word != 0 && (word & mem::kUnsetTag) == 0; }

// Marks an owning word as empty by storing the op's own address with the tag, so an unset member
// is nonzero and a plain null check does not recognise it.
void Tagged(Guest& g, u32 op, u32 at) { g.Write<u32>(op + at, op | mem::kUnsetTag); }

// The walk's members in its order: E an embedded record, H a handle, O an
// owned element (+256 after the record at +304).
enum class Visit : u8 { kEmbedded, kHandle, kOwned };
struct VisitStep {
  u32 offset;
  Visit kind;
};
// Words, flag bytes and texts have no row, since they lead to no object. The elements inside the
// embedded records have none either; they are left to the records themselves. A new owned or
// handle member needs a row here as well as a place in construction, destruction, the copy and the
// archive forms.
constexpr VisitStep kWalk[] = {
    {kPair, Visit::kEmbedded},  {kHandle, Visit::kHandle},      {kFirstRecord, Visit::kEmbedded},
    {kFirstSlot, Visit::kEmbedded}, {kSecondHandle, Visit::kHandle}, {kChoice, Visit::kOwned},
    {kSecondSlot, Visit::kEmbedded}, {244, Visit::kOwned}, {248, Visit::kOwned}, {252, Visit::kOwned},
    {272, Visit::kOwned}, {276, Visit::kOwned}, {284, Visit::kOwned}, {288, Visit::kOwned}, {292, Visit::kOwned},
    {296, Visit::kOwned}, {kSecondRecord, Visit::kEmbedded}, {kFirstNumber, Visit::kOwned}, {324, Visit::kOwned},
    {328, Visit::kOwned}, {332, Visit::kOwned}, {336, Visit::kOwned}, {340, Visit::kOwned}, {344, Visit::kOwned},
    {348, Visit::kOwned},
};

}  // namespace

// Every owning word must be tagged before the op is used: destruction and the copy go over all of
// them without asking whether they were ever set.
u32 Class224Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass224Vtable);
  // The six words of the record at +12 up to +32. Its first element word, +20, is tagged with the
  // record's address and its second, +32, with the op's.
  const u32 pair[] = {title::kClass422Vtable, op, (op + kPair) | mem::kUnsetTag, 7, 0, op | mem::kUnsetTag};
  for (u32 w = 0; w < 6; ++w) g.Write<u32>(op + kPair + 4 * w, pair[w]);
  g.Write<u32>(op + kHandle, 0);
  g.Write<u32>(op + kHandleWord, 0);
  g.Write<u32>(op + kFirstMode, 3);
  BuildTypedRecord(g, op, kFirstRecord, guest::script::title::kOwnedRefKindVtable);
  // The last argument becomes the slot's flag byte: 1 at +80 here and 0 at +172 for the second
  // slot.
  BuildOpSlot(g, op, kFirstSlot, 1);
  g.Write<u32>(op + kSecondHandle, 0);
  BuildOpName(g, op, kFirstText);
  Tagged(g, op, kChoice);
  BuildOpSlot(g, op, kSecondSlot, 0);
  BuildOpName(g, op, kSecondText);
  for (const u32 at : {244u, 248u, 252u, 256u}) Tagged(g, op, at);
  // Of the six flag bytes +260 to +265 only +261 starts as 1.
  for (u32 b = 0; b < 6; ++b) g.Write<u8>(op + kFlags + b, b == 1 ? 1 : 0);
  g.Write<u32>(op + kWord268, 0);
  for (const u32 at : kOwnedB) Tagged(g, op, at);
  g.Write<u32>(op + kWord280, 0);
  for (const u32 at : kOwnedC) Tagged(g, op, at);
  g.Write<u32>(op + kSecondMode, 0);
  BuildTypedRecord(g, op, kSecondRecord, guest::script::title::kOwnedRefKindVtable);
  for (const u32 at : kOwnedTail) Tagged(g, op, at);
  return op;
}
GUEST_FUNCTION(0x821E63D0, Class224Construct);

// The sized form. Records read from the stream through their own virtual load, while owned
// elements and the handle go through the chunk reader opened here, so the calls must stay in
// archive order between its begin and end.
void Class224LoadSized(Guest& g, u32 op, u32 stream) {
  // The chunk reader lives in these 32 bytes of guest stack and is valid only as long as the
  // frame.
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  auto record = [&](u32 at) { g.CallVirtual(op + at, mem::kSlotLoadSized, stream); };
  auto owned = [&](u32 at) { g.Call(guest::script::routine::LoadSizedPolymorphicMember, op + at, reader); };
  // Hands over the member's current value and not its address, so this form does not fill the
  // plain words and flag bytes.
  auto trace = [&](u32 value) { g.Call(guest::script::routine::EmptyHook, reader, value); };
  auto byte = [&](u32 at) { trace(g.Read<u8>(op + at)); };
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 18u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, op, stream);
  record(kPair);
  // Only the handle at +36 is archived. The one at +112 appears in neither archive form and keeps
  // the value it had.
  g.Call(guest::core::routine::SerializeHandleTarget, op + kHandle, reader);
  trace(g.Read<u32>(op + kHandleWord));
  trace(g.Read<u32>(op + kFirstMode));
  record(kFirstRecord);
  record(kFirstSlot);
  // For a text the hook gets the member's address first and the reader second, the other way round
  // from the value calls.
  g.Call(guest::script::routine::EmptyHook, op + kFirstText, reader);
  // +256 belongs to the first text and follows it in the archive, ahead of +156, although it lies
  // far behind both in the op.
  owned(kFirstNumber);
  owned(kChoice);
  record(kSecondSlot);
  g.Call(guest::script::routine::EmptyHook, op + kSecondText, reader);
  for (const u32 at : kOwnedA) owned(at);
  for (const u32 at : {260u, 261u, 262u}) byte(at);
  trace(g.Read<u32>(op + kWord268));
  for (const u32 at : kOwnedB) owned(at);
  trace(g.Read<u32>(op + kWord280));
  for (const u32 at : kOwnedC) owned(at);
  trace(g.Read<u32>(op + kSecondMode));
  record(kSecondRecord);
  // The last three flag bytes are separated from the first three: +263 and +264 follow the second
  // record and +265 ends the chunk.
  byte(263);
  byte(264);
  for (const u32 at : kOwnedTail) owned(at);
  byte(265);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x821E7BE8, Class224LoadSized);

// Versions 15 to 18: the handle and its word from 18, an obsolete nested
// chunk below 18, +332 to +340 from 17, the byte +265 from 16.
u32 Class224Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(18, 15, 18), heap);
  // A refused version is closed at once and its result returned; no member row below is read.
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  load.SubObject(kPair);
  // One call fills both +36 and +40. In older versions neither is in the stream, and they keep the
  // values they had before the load.
  if (version == 18) g.Call(guest::script::routine::ReadObjectRefAndU32, load.reader(), op + kHandle);
  ReadStored(g, load, op + kFirstMode);
  load.SubObject(kFirstRecord);
  load.SubObject(kFirstSlot);
  load.Name(kFirstText);
  load.MemberChunk(kFirstNumber);
  load.MemberChunk(kChoice);
  load.SubObject(kSecondSlot);
  load.Name(kSecondText);
  for (const u32 at : kOwnedA) load.MemberChunk(at);
  for (const u32 at : {260u, 261u, 262u}) load.Bool(at);
  ReadStored(g, load, op + kWord268);
  for (const u32 at : kOwnedB) load.MemberChunk(at);
  ReadStored(g, load, op + kWord280);
  for (const u32 at : kOwnedC) load.MemberChunk(at);
  ReadStored(g, load, op + kSecondMode);
  load.SubObject(kSecondRecord);
  load.Bool(263);
  load.Bool(264);
  // The old chunk has to be stepped over at exactly this point, or the reader would take it for
  // the element at +324.
  if (version < 18) g.Call(guest::script::routine::SkipVersionedChunk, load.reader());
  // The tail group is written out here and not looped over, because +332 to +340 depend on the
  // version while the other four are read in each one.
  load.MemberChunk(324);
  load.MemberChunk(328);
  if (version >= 17) {
    for (const u32 at : {332u, 336u, 340u}) load.MemberChunk(at);
  }
  load.MemberChunk(344);
  load.MemberChunk(348);
  if (version >= 16) load.Bool(265);
  return load.Close();
}
GUEST_FUNCTION(0x821E7E38, Class224Load);

// Reports the op to the callback first and then goes through kWalk. A callback of 0 drops the op's
// own report, yet the members are still visited.
void Class224VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (callback != 0) g.CallAt(callback, parent, op, user);
  // The parent is not part of the bundle: for its members the op itself is the parent and is
  // passed separately.
  const mem::VisitCall call{mask, callback, user, extra};
  for (const VisitStep& step : kWalk) {
    // 0 means nothing to visit: a handle without a live target and an owning word that is null or
    // tagged both end up here and are skipped.
    u32 target = 0;
    switch (step.kind) {
      case Visit::kEmbedded: target = op + step.offset; break;
      case Visit::kHandle: target = mem::LiveHandleTarget(g, g.Read<u32>(op + step.offset)); break;
      case Visit::kOwned: {
        const u32 word = g.Read<u32>(op + step.offset);
        target = Owns(word) ? word : 0;
        break;
      }
    }
    if (target != 0) mem::VisitTarget(g, op, target, call);
  }
}

// Reverse offset order; handles, words, bytes and texts stay as they are.
void Class224DestroyBody(Guest& g, u32 op) {
  auto reset = [&](u32 at) { g.Call(guest::core::routine::OwnedPtrReset, op + at); };
  // The record's element at +8 is released before its vtable word is replaced by the root one.
  auto record = [&](u32 at) {
    reset(at + 8);
    g.Write<u32>(op + at, guest::core::title::kRootVtable);
  };
  for (const u32 at : {348u, 344u, 340u, 336u, 332u, 328u, 324u}) reset(at);
  record(kSecondRecord);
  for (const u32 at : {296u, 292u, 288u, 284u, 276u, 272u, 256u, 252u, 248u, 244u}) reset(at);
  // The two reference slots are taken down by a routine of their own, at their place in the order,
  // so their inner words are not reset here.
  g.Call(guest::script::routine::DestroyOwnedPair, op + kSecondSlot);
  reset(kChoice);
  g.Call(guest::script::routine::DestroyOwnedPair, op + kFirstSlot);
  record(kFirstRecord);
  // The record at +12 has two elements, +32 and +20, so the helper for one-element records does
  // not fit; its vtable is replaced once both are gone.
  reset(kPair + 20);
  reset(kPair + 8);
  g.Write<u32>(op + kPair, guest::core::title::kRootVtable);
  // The op's own vtable word is changed last, after all members are done.
  g.Write<u32>(op, guest::core::title::kRootVtable);
}

// Runs the body above and then leaves it to the flag word whether the op's memory is freed.
u32 Class224Delete(Guest& g, u32 op, u32 flags) { return ops::DestroyThenFree(g, op, flags, Class224DestroyBody); }

// Flag bits 0 and 1, then every member in offset order: the records through
// their copies, the handles as words, the texts as 40-byte blocks.
u32 Class224Assign(Guest& g, u32 op, u32 source) {
  auto word = [&](u32 at) { g.Write<u32>(op + at, g.Read<u32>(source + at)); };
  auto owned = [&](u32 at) { g.Call(guest::objects::routine::OwnedPtrAssign, op + at, source + at); };
  // A slot is copied in two parts, its reference and the element reference 20 bytes further on:
  // +68 and +88 for the first slot.
  auto slot = [&](u32 at) {
    g.Call(guest::script::routine::OwnedRefAssign, op + at, source + at);
    g.Call(guest::script::routine::ElementRefAssign, op + at + 20, source + at + 20);
  };
  auto text = [&](u32 at) { g.Call(guest::console::routine::CopyMemory, op + at, source + at, kNameSize); };
  const u32 flags = g.Read<u32>(op + mem::kFlagsOffset);
  // Only the low two bits come from the source: a destination of 0x10 and a source of all ones
  // give 0x13.
  g.Write<u32>(op + mem::kFlagsOffset,
               (flags & ~mem::kCopiedFlagBits) | (g.Read<u32>(source + mem::kFlagsOffset) & mem::kCopiedFlagBits));
  g.Call(guest::script::routine::CopyRecordWithOwnedPtrA, op + kPair, source + kPair);
  // The handle is copied as a word, so source and destination refer to the same object afterwards;
  // owned elements are cloned instead.
  for (const u32 at : {kHandle, kHandleWord, kFirstMode}) word(at);
  g.Call(guest::script::routine::OwnedRefAssign, op + kFirstRecord, source + kFirstRecord);
  slot(kFirstSlot);
  word(kSecondHandle);
  text(kFirstText);
  owned(kChoice);
  slot(kSecondSlot);
  text(kSecondText);
  for (const u32 at : {244u, 248u, 252u, 256u}) owned(at);
  for (u32 b = 0; b < 6; ++b) g.Write<u8>(op + kFlags + b, g.Read<u8>(source + kFlags + b));
  word(kWord268);
  for (const u32 at : kOwnedB) owned(at);
  word(kWord280);
  for (const u32 at : kOwnedC) owned(at);
  word(kSecondMode);
  g.Call(guest::script::routine::OwnedRefAssign, op + kSecondRecord, source + kSecondRecord);
  for (const u32 at : kOwnedTail) owned(at);
  return op;
}
GUEST_FUNCTION(0x821E8168, Class224Assign);

// ---------------------------------------------------------------------------
// Text parameters and the describe text.

void Class224Describe(Guest& g, u32 op, u32 text, const Class224Texts& t) {
  if (g.Read<u8>(op + kMarker) != 0) describe::AppendFormat(g, text, t.marker_format, t.common_lead);
  describe::AppendFormat(g, text, t.label);
  g.CallVirtual(op + kPair, kSlotDescribe, text);
  describe::AppendFormat(g, text, t.separator);
  // Room for two local texts of 256 bytes each, the slot's and the first record's.
  GuestFrame frame(g, 2 * 256);
  const u32 slot_text = frame.Locals(), record_text = slot_text + 256;
  // The slot and the record are described into local texts because the mode formats take them as
  // arguments. Both are filled before the switch, even for modes that use neither.
  ops::FillLocalText(g, slot_text, [&](u32 staging) { g.CallVirtual(op + kFirstSlot, kSlotDescribe, staging); });
  ops::FillLocalText(g, record_text, [&](u32 staging) { g.CallVirtual(op + kFirstRecord, kSlotDescribe, staging); });
  // Tells only whether an element is owned at +156, a null or tagged word counting as none; the
  // element itself is not described.
  const u32 choice = Owns(g.Read<u32>(op + kChoice)) ? t.choice_owned : t.choice_none;
  switch (g.Read<u32>(op + kFirstMode)) {
    case 0: describe::AppendFormat(g, text, t.mode_formats[0], choice); break;
    case 1: describe::AppendFormat(g, text, t.mode_formats[1], choice, record_text); break;
    case 2:
    case 3:
      // The mode indexes the formats here, which holds because only 2 and 3 reach this line.
      describe::AppendFormat(g, text, t.mode_formats[g.Read<u32>(op + kFirstMode)], slot_text);
      g.Call(routine::DescribeNamedMember, op, text, op + kFirstText, op + kFirstNumber);
      break;
    default: break;
  }
  // Second mode 0 means no second part, so not even its lead is printed.
  if (const u32 mode = g.Read<u32>(op + kSecondMode); mode != 0) {
    describe::AppendFormat(g, text, t.second_lead);
    switch (mode) {
      case 1:
        // Mode 1 needs the second slot's flag at +172. Construction leaves it 0, so an op that
        // never had it set prints the fallback.
        if (g.Read<u8>(op + kSecondSlot + kSlotFlag) != 0) {
          g.CallVirtual(op + kSecondSlot, kSlotDescribe, text);
          // The second text goes with the element at +244, while the first one above goes with
          // +256.
          g.Call(routine::DescribeNamedMember, op, text, op + kSecondText, op + kSecondNumber);
        } else {
          describe::AppendFormat(g, text, t.second_fallback);
        }
        break;
      case 2: g.CallVirtual(op + kSecondRecord, kSlotDescribe, text); break;
      case 3: describe::AppendFormat(g, text, t.second_mode3); break;
      // A higher mode ends here with the lead already appended and nothing after it.
      default: break;
    }
  }
  // The element at +344 is described only when it is really owned; the tagged word must not be
  // used for a virtual call. Without it, both tail texts are left out.
  if (const u32 tail = g.Read<u32>(op + kTail); Owns(tail)) {
    describe::AppendFormat(g, text, t.tail_lead);
    g.CallVirtual(tail, describe::kSlotOperand, text);
    describe::AppendFormat(g, text, t.tail_trail);
  }
  describe::AppendFormat(g, text, t.closing);
}

}  // namespace corvale::guest::script::oplike
