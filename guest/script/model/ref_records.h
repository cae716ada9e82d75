#pragma once

// The small records script classes embed beside their ElementRef slots:
// owned-reference records, flag-pair references, the RefRecord layouts and
// the RefHolder; their copies, destruction, loads and describers.
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

// Title-image vtables of the records.
inline constexpr u32 kRefHolderVtable = guest::script::title::kRefHolderVtable;
inline constexpr u32 kRefRecordEVtable = guest::script::title::kRefRecordEVtable;
inline constexpr u32 kRefRecordCVtable = guest::script::title::kRefRecordCVtable;

// {+0 vtable, +4 owner, +8 tagged owned element, +12 kind, +16 value}.
struct OwnedRef {
  be<u32> vtable;
  be<u32> owner;
  be<u32> element;  // OwnedPtr
  be<u32> kind;
  be<u32> value;
};
GUEST_SIZE(OwnedRef, 20);
GUEST_OFFSET(OwnedRef, element, 8);

// An OwnedRef layout (with three flag bytes at +12) followed by an ElementRef
// owned by the record.
struct RefRecordE {
  be<u32> vtable;
  be<u32> owner;
  be<u32> element;  // OwnedPtr
  u8 flags[3];      // 1, 0, 0 after construction
  u8 pad;
  be<u32> word;
  ElementRef slot;
};
GUEST_SIZE(RefRecordE, 44);
GUEST_OFFSET(RefRecordE, flags, 12);
GUEST_OFFSET(RefRecordE, word, 16);
GUEST_OFFSET(RefRecordE, slot, 20);

struct RefHolder {
  be<u32> vtable;
  be<u32> owner;
  be<u32> word;
  RefRecordE record;
};
GUEST_SIZE(RefHolder, 56);
GUEST_OFFSET(RefHolder, record, 12);

struct RefRecordF {
  be<u32> vtable;
  be<u32> owner;
  be<u32> child;  // OwnedPtr
  be<u32> word;
  be<u32> handle;
  be<u32> second;  // OwnedPtr
};
GUEST_SIZE(RefRecordF, 24);
GUEST_OFFSET(RefRecordF, second, 20);

struct RefRecordC {
  be<u32> vtable;
  be<u32> owner;
  be<u32> element;  // OwnedPtr
  be<u32> value;
  u8 bytes[2];
  u8 pad[2];
  be<u32> words[4];
};
GUEST_SIZE(RefRecordC, 36);
GUEST_OFFSET(RefRecordC, bytes, 16);
GUEST_OFFSET(RefRecordC, words, 20);

struct RefRecordD {
  be<u32> vtable;
  be<u32> owner;
  be<u32> list[2];  // object list {head, owner}
  be<u32> word;
};
GUEST_SIZE(RefRecordD, 20);
GUEST_OFFSET(RefRecordD, list, 8);
GUEST_OFFSET(RefRecordD, word, 16);

struct FlagPairRef {
  u8 flags[2];
  u8 pad[2];
  be<u32> reference;
};
GUEST_SIZE(FlagPairRef, 8);
GUEST_OFFSET(FlagPairRef, reference, 4);

struct FlagPairRefB {
  u8 head[4];
  u8 flags[2];
  u8 pad[2];
  be<u32> reference;
  be<u32> value;
};
GUEST_SIZE(FlagPairRefB, 16);
GUEST_OFFSET(FlagPairRefB, flags, 4);
GUEST_OFFSET(FlagPairRefB, reference, 8);
GUEST_OFFSET(FlagPairRefB, value, 12);

struct FlagTripleRef {
  u8 flags[3];
  u8 pad;
  be<u32> handle;
};
GUEST_SIZE(FlagTripleRef, 8);
GUEST_OFFSET(FlagTripleRef, handle, 4);

// Vtables a RefHolder is built with.
struct RefHolderVtables {
  u32 holder = kRefHolderVtable;
  u32 record = kRefRecordEVtable;
  u32 slot = 0;  // the ElementRef vtable
};

// The title texts a descriptor's description uses: the label of a reference
// that names no object by handle, and the suffix format (one text argument).
struct RefDescriptorTexts {
  u32 label = 0;
  u32 suffix_format = 0;
};

// ---------------------------------------------------------------------------
// Routines

u32 OwnedRefAssign(Guest& g, u32 destination, u32 source);
u32 RefRecordEAssign(Guest& g, u32 destination, u32 source);
// The word +8, then the RefRecordE +12; the holder's vtable and owner stay.
u32 RefHolderAssign(Guest& g, u32 destination, u32 source);
void BuildEmptyElementRef(Guest& g, u32 at, u32 owner, u32 vtable);
// A RefRecordC owned by `owner`: its element slot unset (pointing at the
// record itself), its word 1, its byte pairs {1, 0} and its words 0.
void BuildEmptyRefRecordC(Guest& g, u32 at, u32 owner);
void BuildRefSlotRecord(Guest& g, u32 record, u32 owner, u32 record_vtable, u32 slot_vtable);
void BuildRefHolder(Guest& g, u32 holder, u32 owner, const RefHolderVtables& vtables);
void DestroyOwnedPair(Guest& g, u32 record);
void RefHolderDestroyBody(Guest& g, u32 holder);
u32 CopyRecordWithOwnedPtrA(Guest& g, u32 destination, u32 source);
void RefRecordFDestroyBody(Guest& g, u32 record);
u32 RefRecordFDestroyAndFree(Guest& g, u32 record, u32 flags);
void RefRecordFLoadSized(Guest& g, u32 record, u32 stream);
void LoadSizedObjectRecord(Guest& g, u32 record, u32 reader);
u32 DestroyWithOwnedPtrAt20(Guest& g, u32 object, u32 flags);
u32 RefRecordCAssign(Guest& g, u32 destination, u32 source);
u32 RefRecordDAssign(Guest& g, u32 destination, u32 source);
void FlagPairRefLoadSized(Guest& g, u32 record, u32 parent_reader);
void FlagPairRefLoadVersioned(Guest& g, u32 record, u32 parent_reader);
void FlagPairRefBLoadSized(Guest& g, u32 record, u32 parent_reader);
void FlagPairRefBLoadVersioned(Guest& g, u32 record, u32 parent_reader);
void LoadSizedTargetRecord(Guest& g, u32 record, u32 stream);
u32 LoadTargetRecord(Guest& g, u32 record, u32 stream);
// `path_flag` goes to the path of an object by path (the text of a path
// that names no member: 1 the no-slot text, 0 the no-object text).
void DescribeRefDescriptor(Guest& g, u32 descriptor, u32 text, const RefDescriptorTexts& texts, u8 path_flag = 1);
void DescribeElementRef(Guest& g, u32 slot, u32 text, const RefDescriptorTexts& texts, u8 path_flag);
void NotifyOwnerRootCount(Guest& g, u32 object);
void RefParamElementLoadSized(Guest& g, u32 object, u32 stream);

// The records as member-table records. A copy or destructor body the title
// keeps at no routine of its own (inlined in the containing classes) is the
// host form above. Plain records (no vtable) load through their host forms
// and visits follow their handle. The records' constructors take the
// containing object as the owner, which a record constructor row does not
// get: creators that embed them build them by hand (BuildRefHolder).
inline constexpr members::RecordRoutines kOwnedRefRecord = {
    .owned_slot = offsetof(OwnedRef, element) + 1, .root_vtable = true, .host_assign = OwnedRefAssign};
inline constexpr members::RecordRoutines kRefRecordERecord = {
    .destroy = AddressOf(guest::script::routine::DestroyOwnedPair), .host_assign = RefRecordEAssign};
// The embedded RefHolder: its destructor body and its copy.
inline constexpr members::RecordRoutines kRefHolderRecord = {
    .destroy = AddressOf(guest::script::routine::RefHolderDestroyBody), .host_assign = RefHolderAssign};
inline constexpr members::RecordRoutines kRefRecordFRecord = {
    .assign = AddressOf(guest::script::routine::CopyRecordWithOwnedPtrA), .host_destroy = RefRecordFDestroyBody};
inline constexpr members::RecordRoutines kRefRecordCRecord = {
    .assign = AddressOf(guest::script::routine::RefRecordCAssign), .owned_slot = offsetof(RefRecordC, element) + 1, .root_vtable = true};
// RefRecordD's destruction is its container's (the list at +8 is released
// by the container's destructor body), so the row names only its copy.
inline constexpr members::RecordRoutines kRefRecordDRecord = {.assign = AddressOf(guest::script::routine::RefRecordDAssign)};
inline constexpr members::RecordRoutines kFlagPairRefRecord = {.plain = true,
                                                              .handle = offsetof(FlagPairRef, reference) + 1,
                                                              .load_sized = AddressOf(guest::script::routine::FlagPairRefLoadSized),
                                                              .host_load = FlagPairRefLoadVersioned};
inline constexpr members::RecordRoutines kFlagPairRefBRecord = {.plain = true,
                                                               .handle = offsetof(FlagPairRefB, reference) + 1,
                                                               .host_load_sized = FlagPairRefBLoadSized,
                                                               .host_load = FlagPairRefBLoadVersioned};
inline constexpr members::RecordRoutines kFlagTripleRefRecord = {
    .plain = true, .handle = offsetof(FlagTripleRef, handle) + 1,
    .load_sized = AddressOf(guest::script::routine::HandleFlagsRecordLoadSized)};

// RefDescriptor::Describe (descriptor, text) with the texts of one title.
template <const RefDescriptorTexts& T>
void RefDescriptorDescribe(Guest& g, u32 descriptor, u32 text) {
  DescribeRefDescriptor(g, descriptor, text, T);
}

// ElementRef::Describe (slot, text, path flag) with the texts of one title.
template <const RefDescriptorTexts& T>
void ElementRefDescribe(Guest& g, u32 slot, u32 text, u32 path_flag) {
  DescribeElementRef(g, slot, text, T, static_cast<u8>(path_flag));
}

// A CopyFrom (this, source) of the value classes under CoreClassA (Class495,
// Class437): the words +8 and +12, the byte +16 and the words +20 to +32 of
// the source through the class's checked cast. A source of another class
// (the cast gives 0) copies nothing.
template <u32 Cast>
u32 CopyValueClassFrom(Guest& g, u32 object, u32 source) {
  const u32 from = g.CallAt<u32>(Cast, source);
  if (from == 0) return object;
  for (const u32 at : {8u, 12u, 20u, 24u, 28u, 32u}) g.Write<u32>(object + at, g.Read<u32>(from + at));
  g.Write<u8>(object + 16, g.Read<u8>(from + 16));
  return object;
}

// The creator (heap, owner) of the 20-byte two-child element.
template <u32 Vtable>
u32 TwoChildElementCreate(Guest& g, u32 heap, u32 owner) {
  const u32 arena = g.Read<u32>(heap + members::kHeapArenaOffset);
  const u32 object = g.CallVirtual<u32>(arena, members::kArenaAllocSlot, 20u, 4u, 0u, 0u);
  if (object == 0) return 0;
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, Vtable);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, object | members::kUnsetTag);
  g.Write<u32>(object + 16, object | members::kUnsetTag);
  return object;
}

// The destructor body of an object owning the pointers at +28 and +40.
template <u32 Vtable>
void TwoOwnedMemberDestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, Vtable);
  g.Call(guest::core::routine::OwnedPtrReset, object + 40);
  g.Call(guest::core::routine::OwnedPtrReset, object + 28);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}

}  // namespace corvale::guest::script
