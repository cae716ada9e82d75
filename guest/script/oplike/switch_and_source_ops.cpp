// Class285 (a reference slot, an ElementRef and a switch byte) and Class308
// (a selector over an owned element, a second slot and a typed reference
// record, and three more owned elements): construction, both archive forms,
// walks, destruction, copies and the describe texts.
#include "guest/kit/log_once.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;

// Class285.
constexpr u32 kSlot = 12, kRef = 56, kSwitch = 80;
// Class308.
constexpr u32 kSelector = 56, kSource = 60, kSourceSlot = 64, kSourceRecord = 108, kFirst = 128, kSecond = 132,
              kThird = 136;

GUEST_MEMBER_TABLE(kClass285Table, {.size = 84, .vtable = title::kClass285Vtable, .members = {{
    SlotRow(kSlot), ElementRefRow(kRef), {.offset = kSwitch, .kind = mem::Kind::kU8},
}}});
GUEST_MEMBER_TABLE(kClass308Table, {.size = 140, .vtable = title::kClass308Vtable, .members = {{
    SlotRow(kSlot), WordRow(kSelector), ElementRow(kSource), SlotRow(kSourceSlot), TypedRecordRow(kSourceRecord),
    ElementRow(kFirst), ElementRow(kSecond), ElementRow(kThird),
}}});

constexpr mem::VisitRow kVisit{};

bool Owns(u32 word) { return word != 0 && (word & mem::kUnsetTag) == 0; }

// An owned element's one-line text, or the none text.
void AppendOwned(Guest& g, u32 text, u32 word, u32 none_text) {
  describe::AppendOperandText(g, text, Owns(word) ? word : 0u, none_text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Class285

u32 Class285Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass285Vtable);
  BuildOpSlot(g, op, kSlot);
  BuildOpElementRef(g, op, kRef);
  g.Write<u8>(op + kSwitch, 0);
  return op;
}
GUEST_FUNCTION(0x821E5130, Class285Construct);

GUEST_MEMBER_SIZED_PASS(0x821E51D8, kClass285Table, {.version = 6, .base = kOpSizedBase,
                                                     .steps = {{{kSlot, mem::Sized::kRecord},
                                                                {kRef, mem::Sized::kRecord},
                                                                {kSwitch, mem::Sized::kTrace}}}});

// Versions 4 to 6: version 4 holds an obsolete nested chunk and two obsolete
// bools after the slot; the ElementRef is stored from 5, the switch in 6. An
// op loaded from 4 or 5 keeps its switch.
u32 Class285Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(6, 4, 6), heap);
  if (load.accepted()) {
    const u32 version = load.version();
    load.SubObject(kSlot);
    if (version >= 5) load.SubObject(kRef);
    if (version == 4) {
      g.Call(guest::script::routine::SkipVersionedChunk, load.reader());
      GuestFrame scratch(g, 16);
      for (int i = 0; i < 2; ++i) g.Call(guest::core::routine::ChunkReaderReadBool, load.reader(), scratch.Locals());
    }
    if (version == 6) load.Bool(kSwitch);
  }
  return load.Close();
}

void Class285VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  mem::VisitMembers<kClass285Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

// The slot's text; with the switch clear the first text, the ElementRef's
// text and the closing text, else the second text only.
void Class285Describe(Guest& g, u32 op, u32 text, const Class285Texts& t) {
  g.CallVirtual(op + kSlot, kSlotDescribe, text);
  if (g.Read<u8>(op + kSwitch) == 0) {
    describe::AppendFormat(g, text, t.first);
    g.Call(guest::script::model::routine::ElementRefDescribe, op + kRef, text, 0u);
    describe::AppendFormat(g, text, guest::script::title::kCloseText);
  } else {
    describe::AppendFormat(g, text, t.second);
  }
}

GUEST_MEMBER_ASSIGN(0x821E5550, kClass285Table, {.flags = true});

// ---------------------------------------------------------------------------
// Class308

// The record at +108 starts with the word 1 (not 7) at its +12.
u32 Class308Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass308Vtable);
  BuildOpSlot(g, op, kSlot);
  g.Write<u32>(op + kSelector, 0);
  g.Write<u32>(op + kSource, op | mem::kUnsetTag);
  BuildOpSlot(g, op, kSourceSlot);
  BuildTypedRecord(g, op, kSourceRecord, title::kClass308RecordVtable, 1);
  for (const u32 at : {kFirst, kSecond, kThird}) g.Write<u32>(op + at, op | mem::kUnsetTag);
  return op;
}
GUEST_FUNCTION(0x821E5830, Class308Construct);

GUEST_MEMBER_SIZED_PASS(0x821E5938, kClass308Table, {.version = 9, .base = kOpSizedBase,
                                                     .steps = {{{kSlot, mem::Sized::kRecord},
                                                                {kSource, mem::Sized::kMember},
                                                                {kFirst, mem::Sized::kMember},
                                                                {kSecond, mem::Sized::kMember},
                                                                {kThird, mem::Sized::kMember},
                                                                {kSourceSlot, mem::Sized::kRecord},
                                                                {kSourceRecord, mem::Sized::kRecord},
                                                                {kSelector, mem::Sized::kTrace}}}});
GUEST_MEMBER_VISIT(0x821E5C38, kClass308Table, {});
GUEST_MEMBER_DESTRUCTOR(0x821E6090, kClass308Table, {});
GUEST_MEMBER_ASSIGN(0x821E62C0, kClass308Table, {.flags = true});
GUEST_FUNCTION(0x821E6380, DeleteThrough<routine::Class308DestroyBody>);

// Versions 6 to 9. +132 is stored from 8; the record at +108 in its old
// inline form below 7. Versions 6 to 8 end with an obsolete owned element,
// read into a scratch cell from the load's heap and deleted again. Without a
// cell the element cannot be read: it is the chunk's last content, so the
// chunk is left at its end and the load still succeeds.
u32 Class308Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(9, 6, 9), heap);
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  load.SubObject(kSlot);
  load.MemberChunk(kSource);
  load.MemberChunk(kFirst);
  if (version >= 8) load.MemberChunk(kSecond);
  load.MemberChunk(kThird);
  load.SubObject(kSourceSlot);
  g.Call(guest::script::routine::LoadSlotObject, op + kSourceRecord, load.reader(), 7u);
  ReadStored(g, load, op + kSelector);
  if (version < 9) {
    const u32 arena = g.Read<u32>(heap + mem::kHeapArenaOffset);
    const u32 cell = arena != 0 ? g.CallVirtual<u32>(arena, mem::kArenaAllocSlot, 4u, 4u, 0u, 0u) : 0u;
    if (cell == 0) {
      GUEST_LOG_ONCE(kWarning, "corvale: no room for the obsolete member of an old Class308 chunk; the chunk's end is skipped to");
      ::corvale::guest::classes::SeekToChunkEnd(g, load.reader());
    } else {
      g.Write<u32>(cell, op | mem::kUnsetTag);
      g.Call(guest::script::routine::LoadVersionedMemberChunk, cell, load.reader());
      g.Call(guest::core::routine::OwnedPtrReset, cell);
      g.Call(guest::core::routine::FreeToOwningHeap, cell);
    }
  }
  return load.Close();
}

// The slot's text, the label, the selected source, the three owned elements
// (+136 before +132) each after the separator, and the closing text.
void Class308Describe(Guest& g, u32 op, u32 text, const Class308Texts& t) {
  g.CallVirtual(op + kSlot, kSlotDescribe, text);
  describe::AppendFormat(g, text, t.label);
  switch (g.Read<u32>(op + kSelector)) {
    case 0: AppendOwned(g, text, g.Read<u32>(op + kSource), t.none); break;
    case 1: g.CallVirtual(op + kSourceSlot, kSlotDescribe, text); break;
    case 2: g.CallVirtual(op + kSourceRecord, kSlotDescribe, text); break;
    default: break;
  }
  for (const u32 at : {kFirst, kThird, kSecond}) {
    describe::AppendFormat(g, text, guest::script::title::kChildSeparator);
    AppendOwned(g, text, g.Read<u32>(op + at), t.none);
  }
  describe::AppendFormat(g, text, guest::script::title::kCloseText);
}

}  // namespace corvale::guest::script::oplike
