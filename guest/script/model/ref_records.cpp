// The records script classes embed beside their ElementRef slots: copies,
// destructor bodies, sized and versioned loads, the descriptor's description,
// and the small members of the value classes and element kinds built on them.
#include "guest/script/model/ref_records.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/routines.h"
#include "guest/script/model/deleting_destructor.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kRootVtable = guest::core::title::kRootVtable;
constexpr u32 kDescriptorKindHandle = 1;
constexpr u32 kSlotNotify = 13;
constexpr u32 kTargetNotifiedFlag = 0x8;

void Reset(Guest& g, u32 word) { g.Call(guest::core::routine::OwnedPtrReset, word); }
void AssignOwned(Guest& g, u32 to, u32 from) { g.Call(guest::objects::routine::OwnedPtrAssign, to, from); }
void CopyWord(Guest& g, u32 to, u32 from) { g.Write<u32>(to, g.Read<u32>(from)); }
void Hook(Guest& g, u32 reader, u32 value) { g.Call(guest::script::routine::EmptyHook, reader, value); }

// A local chunk reader over the stream of a caller's reader (its first word)
// or over a stream handle.
class LocalReader {
 public:
  explicit LocalReader(Guest& g) : frame_(g, 32), reader_(frame_.Locals()) {}
  u32 address() const { return reader_; }

 private:
  GuestFrame frame_;
  u32 reader_;
};

void BeginSized(Guest& g, u32 reader, u32 stream, u32 version) {
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, version);
}
void EndSized(Guest& g, u32 reader) { g.Call(guest::core::routine::ChunkReaderEndSized, reader); }
u32 BeginVersioned(Guest& g, u32 reader, u32 stream, u32 version) {
  g.Call(guest::core::routine::ChunkReaderBegin, reader, stream, version, u8{1});
  return g.Read<u32>(reader + 12);
}
void ReadU8(Guest& g, u32 reader, u32 to) { g.Call(guest::core::routine::ChunkReaderReadU8, reader, to); }
void ReadU32(Guest& g, u32 reader, u32 to) { g.Call(guest::core::routine::ChunkReader_ReadU32, reader, to); }

// The word an older chunk holds in place of a flag byte: its least
// significant byte.
u8 ReadWordAsByte(Guest& g, u32 reader) {
  GuestFrame scratch(g, 8);
  ReadU32(g, reader, scratch.Locals());
  return g.Read<u8>(scratch.Locals() + 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// Copies

namespace {

// The owned reference's layout: its element through the owned pointer's
// assignment, its kind and value words.
void AssignOwnedRefPart(Guest& g, u32 destination, u32 source) {
  AssignOwned(g, destination + 8, source + 8);
  CopyWord(g, destination + 12, source + 12);
  CopyWord(g, destination + 16, source + 16);
}

}  // namespace

u32 OwnedRefAssign(Guest& g, u32 destination, u32 source) {
  AssignOwnedRefPart(g, destination, source);
  return destination;
}
GUEST_FUNCTION(0x821CBEE8, OwnedRefAssign);

u32 RefRecordEAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::script::routine::OwnedRefAssign, destination, source);
  g.Call(guest::script::routine::ElementRefAssign, destination + 20, source + 20);
  return destination;
}

u32 RefHolderAssign(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination + offsetof(RefHolder, word), g.Read<u32>(source + offsetof(RefHolder, word)));
  RefRecordEAssign(g, destination + offsetof(RefHolder, record), source + offsetof(RefHolder, record));
  return destination;
}

// The owned reference's layout by its own steps (not the owned reference's
// assignment), then a second owned pointer at +20.
u32 CopyRecordWithOwnedPtrA(Guest& g, u32 destination, u32 source) {
  AssignOwnedRefPart(g, destination, source);
  AssignOwned(g, destination + 20, source + 20);
  return destination;
}
GUEST_FUNCTION(0x8219D490, CopyRecordWithOwnedPtrA);

u32 RefRecordCAssign(Guest& g, u32 destination, u32 source) {
  AssignOwned(g, destination + 8, source + 8);
  CopyWord(g, destination + 12, source + 12);
  g.Write<u8>(destination + 16, g.Read<u8>(source + 16));
  g.Write<u8>(destination + 17, g.Read<u8>(source + 17));
  for (const u32 at : {20u, 24u, 28u, 32u}) CopyWord(g, destination + at, source + at);
  return destination;
}
GUEST_FUNCTION(0x8219E480, RefRecordCAssign);

u32 RefRecordDAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::script::routine::AssignObjectList, destination + 8, source + 8);
  CopyWord(g, destination + 16, source + 16);
  return destination;
}
GUEST_FUNCTION(0x8219E7D8, RefRecordDAssign);

// ---------------------------------------------------------------------------
// Construction and destruction

// The slot record (RefRecordE layout) at `record`: owner, an empty owning
// word keyed by the record, flags 1 and 0 at +12 and +13 (+14 is left as it
// is), +16 0, and the embedded ElementRef owned by the record, empty.
void BuildRefSlotRecord(Guest& g, u32 record, u32 owner, u32 record_vtable, u32 slot_vtable) {
  g.Write<u32>(record, record_vtable);
  g.Write<u32>(record + 4, owner);
  g.Write<u32>(record + 8, record | members::kUnsetTag);
  g.Write<u8>(record + 12, 1);
  g.Write<u8>(record + 13, 0);
  g.Write<u32>(record + 16, 0);
  BuildEmptyElementRef(g, record + offsetof(RefRecordE, slot), record, slot_vtable);
}

// An empty ElementRef at `at`: kind, flag and value words 0, its owning word
// empty, keyed by its owner.
void BuildEmptyElementRef(Guest& g, u32 at, u32 owner, u32 vtable) {
  g.Write<u32>(at, vtable);
  g.Write<u32>(at + 4, owner);
  for (u32 b = 8; b < 20; b += 4) g.Write<u32>(at + b, 0);
  g.Write<u32>(at + 20, owner | members::kUnsetTag);
}

void BuildEmptyRefRecordC(Guest& g, u32 at, u32 owner) {
  g.Write<u32>(at, kRefRecordCVtable);
  g.Write<u32>(at + 4, owner);
  g.Write<u32>(at + 8, at | members::kUnsetTag);
  g.Write<u32>(at + 12, 1);
  g.Write<u8>(at + 16, 1);
  g.Write<u8>(at + 17, 0);
  g.Write<u32>(at + 20, 0);
  g.Write<u32>(at + 24, 0);
  g.Write<u8>(at + 28, 1);
  g.Write<u8>(at + 29, 0);
  g.Write<u32>(at + 32, 0);
}

void BuildRefHolder(Guest& g, u32 holder, u32 owner, const RefHolderVtables& vtables) {
  const u32 record = holder + offsetof(RefHolder, record);
  g.Write<u32>(holder + 4, owner);
  g.Write<u32>(holder + 8, 0);
  BuildRefSlotRecord(g, record, holder, vtables.record, vtables.slot);
  g.Write<u8>(record + 14, 0);
  g.Write<u32>(holder, vtables.holder);
}

// The embedded ElementRef's element first, then the record's own pointer;
// each part takes the root vtable as soon as it is destroyed.
void DestroyOwnedPair(Guest& g, u32 record) {
  Reset(g, record + 40);
  g.Write<u32>(record + 20, kRootVtable);
  Reset(g, record + 8);
  g.Write<u32>(record, kRootVtable);
}
GUEST_FUNCTION(0x8219BA80, DestroyOwnedPair);

void RefHolderDestroyBody(Guest& g, u32 holder) {
  g.Write<u32>(holder, kRefHolderVtable);
  g.Call(guest::script::routine::DestroyOwnedPair, holder + offsetof(RefHolder, record));
  g.Write<u32>(holder, kRootVtable);
}
GUEST_FUNCTION(0x8219CDA0, RefHolderDestroyBody);

void RefRecordFDestroyBody(Guest& g, u32 record) {
  Reset(g, record + 20);
  Reset(g, record + 8);
  g.Write<u32>(record, kRootVtable);
}

u32 RefRecordFDestroyAndFree(Guest& g, u32 record, u32 flags) {
  RefRecordFDestroyBody(g, record);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, record);
  return record;
}

namespace {
constexpr ReleaseSteps kOwnedPtrAt20{{{Release::kReset, 20}}};
}  // namespace
u32 DestroyWithOwnedPtrAt20(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kOwnedPtrAt20>(g, object, flags); }

// ---------------------------------------------------------------------------
// Loads

// A nested sized block (version 3) in which the word goes to the trace hook
// and the handle after it is serialised.
void LoadSizedObjectRecord(Guest& g, u32 record, u32 reader) {
  LocalReader inner(g);
  BeginSized(g, inner.address(), g.Read<u32>(reader), 3);
  Hook(g, inner.address(), g.Read<u32>(record));
  g.Call(guest::core::routine::SerializeHandleTarget, record + 4, inner.address());
  EndSized(g, inner.address());
}

void RefRecordFLoadSized(Guest& g, u32 record, u32 stream) {
  LocalReader r(g);
  BeginSized(g, r.address(), stream, 2);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, record + 8, r.address());
  LoadSizedObjectRecord(g, record + 12, r.address());
  const u32 second = g.Read<u32>(record + 20);
  if (second != 0 && (second & members::kUnsetTag) == 0) g.Call(guest::core::routine::LoadPolymorphicObject, r.address(), second);
  EndSized(g, r.address());
}

void FlagPairRefLoadSized(Guest& g, u32 record, u32 parent_reader) {
  LocalReader r(g);
  BeginSized(g, r.address(), g.Read<u32>(parent_reader), 4);
  Hook(g, r.address(), g.Read<u8>(record));
  Hook(g, r.address(), g.Read<u8>(record + 1));
  g.Call(guest::core::routine::SerializeHandleTarget, record + 4, r.address());
  EndSized(g, r.address());
}
// Also the sized step that the element records name for the member at +32
// (ClassD0E6F5A4's reference).
GUEST_FUNCTION(0x8219E1D8, FlagPairRefLoadSized);

// No version is refused: a newer chunk is read with the newest layout.
void FlagPairRefLoadVersioned(Guest& g, u32 record, u32 parent_reader) {
  LocalReader r(g);
  const u32 version = BeginVersioned(g, r.address(), g.Read<u32>(parent_reader), 4);
  if (version < 4) {
    g.Write<u8>(record, ReadWordAsByte(g, r.address()));
  } else {
    ReadU8(g, r.address(), record);
    ReadU8(g, r.address(), record + 1);
  }
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, record + 4, r.address());
  g.Call(guest::core::routine::ChunkReaderEnd, r.address());
}

void FlagPairRefBLoadSized(Guest& g, u32 record, u32 parent_reader) {
  LocalReader r(g);
  BeginSized(g, r.address(), g.Read<u32>(parent_reader), 2);
  Hook(g, r.address(), g.Read<u8>(record + 4));
  Hook(g, r.address(), g.Read<u8>(record + 5));
  g.Call(guest::core::routine::SerializeHandleTarget, record + 8, r.address());
  Hook(g, r.address(), g.Read<u32>(record + 12));
  EndSized(g, r.address());
}

// No version is refused: a newer chunk is read with the newest layout.
void FlagPairRefBLoadVersioned(Guest& g, u32 record, u32 parent_reader) {
  LocalReader r(g);
  const u32 version = BeginVersioned(g, r.address(), g.Read<u32>(parent_reader), 2);
  if (version < 2) {
    g.Write<u8>(record + 4, ReadWordAsByte(g, r.address()));
    g.Write<u8>(record + 5, 0);
  } else {
    ReadU8(g, r.address(), record + 4);
    ReadU8(g, r.address(), record + 5);
  }
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, record + 8, r.address());
  ReadU32(g, r.address(), record + 12);
  g.Call(guest::core::routine::ChunkReaderEnd, r.address());
}
// Also the slot records' older-form load, which reads the reference record
// at a slot record's +12.
GUEST_FUNCTION(0x8219E578, FlagPairRefBLoadVersioned);

void LoadSizedTargetRecord(Guest& g, u32 record, u32 stream) {
  LocalReader r(g);
  BeginSized(g, r.address(), stream, 1);
  g.Call(guest::core::routine::SerializeHandleTarget, record + 8, r.address());
  EndSized(g, r.address());
}
// The handle node's sized form (declared HandleNodeLoadSized) is this one.
GUEST_FUNCTION(0x821A27B0, LoadSizedTargetRecord);

u32 LoadTargetRecord(Guest& g, u32 record, u32 stream) {
  LocalReader r(g);
  const u32 version = BeginVersioned(g, r.address(), stream, 1);
  const bool known = version == 1;
  if (known) {
    g.Call(guest::core::routine::ReadObjectInOwnerHeap, record + 8, r.address());
  } else {
    g.Call(guest::core::routine::StreamHandleSeek, stream, g.Read<u32>(r.address() + 4));
  }
  g.Call(guest::core::routine::ChunkReaderEnd, r.address());
  return known ? 1 : 0;
}

// The element kind with an ElementRef at +48: its base levels, the run-time
// word +76 for the trace, then the slot's own sized load.
void RefParamElementLoadSized(Guest& g, u32 object, u32 stream) {
  LocalReader r(g);
  BeginSized(g, r.address(), stream, 1);
  g.Call(guest::script::routine::LoadEmptySizedChunk, object, stream);
  Hook(g, r.address(), g.Read<u32>(object + 76));
  g.CallVirtual(object + 48, members::kSlotLoadSized, stream);
  EndSized(g, r.address());
}

// ---------------------------------------------------------------------------
// Describers and notifications

// An object named by handle (kind 1) is described by its name (selector set)
// or its path; any other kind by the label. A set selector adds the suffix.
// The descriptor's own description runs with the path flag 1; the element
// reference's hands its caller's flag on (its callers pass 0 or 1).
// The name is written as a format without arguments would come out, so a "%"
// in it never makes the formatter read an argument; both local texts are cut
// at 255 characters.
void DescribeRefDescriptor(Guest& g, u32 descriptor, u32 text, const RefDescriptorTexts& texts, u8 path_flag) {
  const bool selector = g.Read<u8>(descriptor + 1) != 0;
  if (g.Read<u8>(descriptor) == kDescriptorKindHandle) {
    GuestFrame frame(g, describe::kDescribeStaging + 256);
    const u32 staging = frame.Locals(), local = staging + describe::kDescribeStaging;
    if (selector) {
      describe::FormatWithoutArguments(g, local, g.Call(guest::core::routine::GetObjectNameByHandle, descriptor + 4));
    } else {
      // The path with its member texts and the objects' names (the owner
      // chain's path is what a reference by path shows).
      g.Write<u8>(staging, 0);
      g.Call(guest::render::routine::DescribeObjectPath, descriptor + 4, staging, path_flag, u8{1});
      describe::CopyBounded(g, local, staging);
    }
    describe::AppendText(g, text, local);
  } else {
    describe::AppendText(g, text, texts.label);
  }
  if (selector) describe::AppendFormat(g, text, texts.suffix_format, texts.label);
}

// The descriptor's text, then for an owned element the separator and the
// element's one-line description; an empty or borrowed element word adds
// nothing. (The line "appends a label, then the descriptor" reads as the
// descriptor's own text: a descriptor that names no object already appends
// the label.)
void DescribeElementRef(Guest& g, u32 slot, u32 text, const RefDescriptorTexts& texts, u8 path_flag) {
  DescribeRefDescriptor(g, slot + offsetof(ElementRef, kind), text, texts, path_flag);
  const u32 element = g.Read<u32>(slot + offsetof(ElementRef, element));
  if (element == 0 || (element & members::kUnsetTag) != 0) return;
  describe::AppendFormat(g, text, guest::script::title::kElementRefSeparator);
  g.CallVirtual(element, describe::kSlotOperand, text);
}

void NotifyOwnerRootCount(Guest& g, u32 object) {
  const u32 target = members::LiveHandleTarget(g, g.Read<u32>(object + 8));
  if (target == 0 || (g.Read<u32>(target + members::kObjectFlagsOffset) & kTargetNotifiedFlag) != 0) return;
  g.CallVirtual(object, kSlotNotify, g.Call(guest::world::routine::CountAtOwnerRoot, target));
}

}  // namespace corvale::guest::script
