// Class128, Class328, Class329 and Class393: script ops whose first member
// is a reference slot at +12. Construction, both archive forms, the member
// walk, destruction, copies and the describe texts.
#include <bit>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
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

// These offsets serve Class328 and Class329, apart from kSlot, which all four classes use. The
// slot must fit in the bytes from +12 up to +56, where the next member begins.
constexpr u32 kSlot = 12, kMode = 56, kRecord = 60, kSecondRef = 80;
// Class393 puts other members at offsets used above: +56 is its element where Class328 and
// Class329 keep the mode, and +80 its flag where Class329 keeps an ElementRef. The two sets of
// constants must not be mixed.
constexpr u32 kElement = 56, kVector = 64, kFlag = 80;
// An index into the vtable of the record at +60. "Slot" here means a vtable position, not the
// reference slot at +12.
constexpr u32 kSlotRecordDescribe = 7;

constexpr members::Member kSlotRow = SlotRow(kSlot);
constexpr members::Member kRecordRow = TypedRecordRow(kRecord);

// The table gives the size, vtable and member rows that the sized pass, assignment and member walk
// below work from, so a changed offset or row reaches all of them at once.
GUEST_MEMBER_TABLE(kClass128Table, {.size = 56, .vtable = title::kClass128Vtable, .members = {{kSlotRow}}});
GUEST_MEMBER_TABLE(kClass328Table, {.size = 80, .vtable = title::kClass328Vtable, .members = {{
    kSlotRow,
    {.offset = kMode, .kind = members::Kind::kU32},
    kRecordRow,
}}});
// The first three rows match Class328's, which lets both classes share LoadModeOp and
// Class328Describe. The added ElementRef starts at +80, exactly where Class328 ends.
GUEST_MEMBER_TABLE(kClass329Table, {.size = 104, .vtable = title::kClass329Vtable, .members = {{
    kSlotRow,
    {.offset = kMode, .kind = members::Kind::kU32},
    kRecordRow,
    {.offset = kSecondRef, .kind = members::Kind::kRecord, .width = sizeof(ElementRef), .record = kElementRefRecord},
}}});
// The 16-byte alignment explains the size: the flag ends at +81, which rounds up to 96. It also
// puts the vector at +64 on a 16-byte boundary.
GUEST_MEMBER_TABLE(kClass393Table, {.size = 96, .alignment = 16, .vtable = title::kClass393Vtable, .members = {{
    kSlotRow,
    {.offset = kElement, .kind = members::Kind::kElementSlot},
    {.offset = kVector, .kind = members::Kind::kVector},
    {.offset = kFlag, .kind = members::Kind::kU8},
}}});

constexpr members::VisitRow kVisit{};
constexpr members::DestructorRow kDestructor{};
constexpr members::AssignRow kAssign{.flags = true};

// The ScriptOp head and the reference slot: flag bytes 1, 0, 0, an empty
// ElementRef keyed by the slot.
void BuildHead(Guest& g, u32 op, u32 owner, u32 vtable) {
  BuildOpHead(g, op, owner, vtable);
  BuildOpSlot(g, op, kSlot);
}

// The typed reference record at +60: owned by the op, empty, kind 7.
void BuildRecord(Guest& g, u32 op) { BuildTypedRecord(g, op, kRecord, title::kClass463Vtable); }

// Class328 and Class329 share their load up to the ElementRef of Class329:
// version 5 ends the shared part with an obsolete nested chunk.
u32 LoadModeOp(Guest& g, u32 op, u32 stream, u32 heap, bool second_ref) {
  // Versions 5 and 6 are accepted. For any other version no member is read, so the op keeps the
  // values it had before the call.
  members::VersionedLoad load(g, op, stream, OpLoadFrame(6, 5, 6), heap);
  if (load.accepted()) {
    load.SubObject(kSlot);
    ReadStored(g, load, op + kMode);
    load.SubObject(kRecord);
    // The obsolete chunk lies between the record and the second reference. It has to be passed
    // over here, or Class329's ElementRef would be read from the wrong place in a version 5
    // stream.
    if (load.version() == 5) g.Call(guest::script::routine::SkipVersionedChunk, load.reader());
    if (second_ref) load.SubObject(kSecondRef);
  }
  // Close runs for accepted and refused loads alike, and its return value is the result of the
  // whole load.
  return load.Close();
}

}  // namespace

// ---------------------------------------------------------------------------
// Class128

u32 Class128Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, OpLoadFrame(1, 1, 1), heap);
  if (load.accepted()) load.SubObject(kSlot);
  return load.Close();
}

void Class128Describe(Guest& g, u32 op, u32 text) {
  // The call goes through the vtable of the object embedded at +12, not the op's own, and its text
  // comes before the class's suffix.
  g.CallVirtual(op + kSlot, kSlotDescribe, text);
  describe::AppendFormat(g, text, title::kClass128Suffix);
}
GUEST_FUNCTION(0x821DC7B8, Class128Describe);

GUEST_MEMBER_SIZED_PASS(0x821DC808, kClass128Table, {.version = 1, .base = kOpSizedBase,
                                                     .steps = {{{kSlot, members::Sized::kRecord}}}});
GUEST_MEMBER_ASSIGN(0x821DCA48, kClass128Table, {.flags = true});

void Class128VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass128Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

// The class's own vtable while the slot goes; the root vtable is not stored.
u32 Class128Delete(Guest& g, u32 op, u32 flags) {
  return ops::DestroyThenFree(g, op, flags, [](Guest& g, u32 op) {
    g.Write<u32>(op, title::kClass128Vtable);
    g.Call(guest::script::routine::DestroyOwnedPair, op + kSlot);
  });
}

// ---------------------------------------------------------------------------
// Class328

u32 Class328Construct(Guest& g, u32 op, u32 owner) {
  BuildHead(g, op, owner, title::kClass328Vtable);
  // With mode 0 a new op describes itself through its record, which BuildRecord then sets up
  // empty.
  g.Write<u32>(op + kMode, 0);
  BuildRecord(g, op);
  return op;
}
GUEST_FUNCTION(0x821DBBE8, Class328Construct);

// The steps keep the order in which LoadModeOp reads the members. The version is 6, so the nested
// chunk of version 5 has no step here.
GUEST_MEMBER_SIZED_PASS(0x821DBD30, kClass328Table, {.version = 6, .base = kOpSizedBase,
                                                     .steps = {{{kSlot, members::Sized::kRecord},
                                                                {kMode, members::Sized::kTrace},
                                                                {kRecord, members::Sized::kRecord}}}});
GUEST_MEMBER_VISIT(0x821DBEC8, kClass328Table, {});
GUEST_MEMBER_DESTRUCTOR(0x821DBFF0, kClass328Table, {});

u32 Class328Delete(Guest& g, u32 op, u32 flags) {
  // Destruction goes through the separate destroy body routine, while Class128 and Class393 hand
  // their teardown straight to DestroyThenFree.
  return DeleteThrough<routine::Class328DestroyBody>(g, op, flags);
}
GUEST_FUNCTION(0x821DC0B8, Class328Delete);

u32 Class328Load(Guest& g, u32 op, u32 stream, u32 heap) { return LoadModeOp(g, op, stream, heap, false); }

// The slot's own text, then by mode: 0 the record's text through the
// class's format, 1 the class's second text, any other mode nothing.
void Class328Describe(Guest& g, u32 op, u32 text, const ModeTexts& texts) {
  g.CallVirtual(op + kSlot, kSlotDescribe, text);
  // The 256 bytes hold the 255 characters kept plus the terminator.
  GuestFrame frame(g, 256);
  const u32 local = frame.Locals();
  // The record writes without a bound: it gets the staging text, and the
  // local keeps at most 255 characters of it.
  ops::FillLocalText(g, local, [&](u32 staging) { g.CallVirtual(op + kRecord, kSlotRecordDescribe, staging); });
  // The record has already been described by now, whatever the mode, so its virtual call also
  // happens in mode 1, where the local text goes unused. In mode 2, for example, the text ends
  // after the slot's part.
  switch (g.Read<u32>(op + kMode)) {
    case 0: describe::AppendFormat(g, text, texts.record_format, local); break;
    case 1: describe::AppendFormat(g, text, texts.mode_one_text); break;
    default: break;
  }
}

u32 Class328Assign(Guest& g, u32 op, u32 source) { return members::Assign<kClass328Table, kAssign>(g, op, source); }

// ---------------------------------------------------------------------------
// Class329

u32 Class329Construct(Guest& g, u32 op, u32 owner) {
  BuildHead(g, op, owner, title::kClass329Vtable);
  g.Write<u32>(op + kMode, 0);
  BuildRecord(g, op);
  // This reference is handed the op itself, whereas the one inside the slot is keyed by the slot.
  BuildEmptyElementRef(g, op + kSecondRef, op, guest::script::title::kElementRefVtable);
  return op;
}
GUEST_FUNCTION(0x821DF1A0, Class329Construct);

constexpr ModeTexts kClass329Texts{.record_format = title::kClass329RecordFormat, .mode_one_text = title::kClass329ModeOneText};

// The ElementRef at +80 takes no part in the text.
void Class329Describe(Guest& g, u32 op, u32 text) { Class328Describe(g, op, text, kClass329Texts); }
GUEST_FUNCTION(0x821DF278, Class329Describe);

GUEST_MEMBER_DESTRUCTOR(0x821DF688, kClass329Table, {});
GUEST_MEMBER_ASSIGN(0x821DF6F0, kClass329Table, {.flags = true});

u32 Class329Delete(Guest& g, u32 op, u32 flags) {
  return DeleteThrough<routine::Class329DestroyBody>(g, op, flags);
}
GUEST_FUNCTION(0x821DF770, Class329Delete);

u32 Class329Load(Guest& g, u32 op, u32 stream, u32 heap) { return LoadModeOp(g, op, stream, heap, true); }

// The ElementRef comes last, as in LoadModeOp when second_ref is true, and the first three steps
// equal Class328's.
constexpr members::SizedRow kClass329Sized{.version = 6, .base = kOpSizedBase,
                                           .steps = {{{kSlot, members::Sized::kRecord},
                                                      {kMode, members::Sized::kTrace},
                                                      {kRecord, members::Sized::kRecord},
                                                      {kSecondRef, members::Sized::kRecord}}}};
void Class329LoadSized(Guest& g, u32 op, u32 stream) { members::SizedPass<kClass329Table, kClass329Sized>(g, op, stream); }

void Class329VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass329Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

// ---------------------------------------------------------------------------
// Class393

u32 Class393Construct(Guest& g, u32 op, u32 owner) {
  BuildHead(g, op, owner, title::kClass393Vtable);
  // An unset element is not zero but the op's own address with kUnsetTag set in it. Code that
  // looks for an unset element must therefore test the tag, not compare with zero.
  g.Write<u32>(op + kElement, op | members::kUnsetTag);
  const u32 lane = g.Read<u32>(guest::core::title::kFloatZero);
  // The value is copied as a raw 32-bit word to +64, +68 and +72. The word at +76 is not written.
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(op + kVector + 4 * i, lane);
  // The flag starts at 1, and Class393Load reads it from version 5 on, so a newly built op loaded
  // from version 4 or older keeps 1.
  g.Write<u8>(op + kFlag, 1);
  return op;
}
GUEST_FUNCTION(0x821DC310, Class393Construct);

void Class393LoadSized(Guest& g, u32 op, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 5u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, op, stream);
  g.CallVirtual(op + kSlot, members::kSlotLoadSized, stream);
  // The two EmptyHook calls take unlike arguments: here the lane count and the vector's address,
  // below the reader and the flag byte widened to a word.
  g.Call(guest::script::routine::EmptyHook, 3u, op + kVector);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, op + kElement, reader);
  g.Call(guest::script::routine::EmptyHook, reader, u32{g.Read<u8>(op + kFlag)});
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// Versions 1 to 3 stored the element as an integer, which becomes a float
// constant node owned by the op; version 2 stored no vector.
u32 Class393Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, OpLoadFrame(5, 1, 5), heap);
  if (load.accepted()) {
    // The stored order is slot, vector, element, flag, although the element precedes the vector in
    // memory. Version 1 holds slot, vector, integer and a bool; version 2 slot and integer;
    // version 3 slot, vector and integer; version 4 slot, vector and an element chunk; version 5
    // adds the flag.
    const u32 version = load.version();
    load.SubObject(kSlot);
    if (version == 2) {
      const u32 lane = g.Read<u32>(guest::core::title::kFloatZero);
      for (u32 i = 0; i < 3; ++i) g.Write<u32>(op + kVector + 4 * i, lane);
    } else {
      ReadStored(g, load, op + kVector, 12);
    }
    if (version >= 4) {
      load.MemberChunk(kElement);
    } else {
      GuestFrame scratch(g, 8);
      g.Call(guest::core::routine::ChunkReader_ReadU32, load.reader(), scratch.Locals());
      // The word is read as signed, so a stored 0xFFFFFFFF becomes -1.0. Magnitudes above 2^24 may
      // round: 16777217 becomes 16777216.
      const float value = static_cast<float>(g.Read<s32>(scratch.Locals()));
      const u32 node = g.Call(guest::script::routine::Class114Create, heap, op);
      if (node != 0) g.Write<float>(node + 8, value);
      g.Call(guest::core::routine::OwnedPtrSet, op + kElement, node);
      // When no node could be created, the element gets the same unset word as in construction.
      // This write must follow OwnedPtrSet, which works on the same member.
      if (node == 0) g.Write<u32>(op + kElement, op | members::kUnsetTag);
    }
    if (version == 1) {
      GuestFrame scratch(g, 8);
      // Version 1 has one more bool after the integer. It is read into scratch memory to move the
      // reader past it, and the value is dropped.
      g.Call(guest::core::routine::ChunkReaderReadBool, load.reader(), scratch.Locals());
    }
    if (version >= 5) load.Bool(kFlag);
  }
  return load.Close();
}

void Class393Describe(Guest& g, u32 op, u32 text) {
  g.CallVirtual(op + kSlot, kSlotDescribe, text);
  describe::AppendFormat(g, text, title::kClass393ElementLabel);
  describe::AppendOperandText(g, text, g.Read<u32>(op + kElement), guest::script::title::kPlaceholderText);
  // A variadic format call takes floats as doubles, so each lane is widened and passed as its
  // 64-bit pattern: 1.0f goes as 0x3FF0000000000000. The flag at +80 does not appear in the text.
  const auto lane = [&](u32 i) { return std::bit_cast<u64>(static_cast<double>(g.Read<float>(op + kVector + 4 * i))); };
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), text, title::kClass393VectorFormat, lane(0), lane(1), lane(2));
}
GUEST_FUNCTION(0x821DC608, Class393Describe);

GUEST_MEMBER_ASSIGN(0x821DC6D0, kClass393Table, {.flags = true});

u32 Class393Delete(Guest& g, u32 op, u32 flags) {
  return ops::DestroyThenFree(g, op, flags, members::DestroyMembers<kClass393Table, kDestructor>);
}
GUEST_FUNCTION(0x821DC750, Class393Delete);

}  // namespace corvale::guest::script::oplike
