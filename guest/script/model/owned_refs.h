#pragma once

// Owned references and reference holders beyond their copies: the creator and
// deleting destructor of the 20-byte owned-reference classes, the load of an
// embedded RefRecordC whose stored form changed, the holder's constructor and
// deleting destructors, and the descriptions of element references and
// element-array blocks.
#include "guest/kit/kit.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/title_data.h"
#include "guest/script/classes/routines.h"

namespace corvale::guest::script {

// The reference kind an owned-reference creator stores by default.
inline constexpr u32 kOwnedRefKindHandleB = 1;
inline constexpr u32 kOwnedRefKindHandle = 7;

// One class of the OwnedRef layout: its vtable, the kind its creator stores
// at +12 and its size (24 for the form with a second owned pointer at +20).
struct OwnedRefClass {
  u32 vtable = 0;
  u32 kind = kOwnedRefKindHandleB;
  u32 size = sizeof(OwnedRef);
};

// Class533: the owned-reference head with a full reference value in place of
// the kind and data words, and a second owned element.
struct Class533Record {
  be<u32> vtable;
  be<u32> owner;
  be<u32> element;  // OwnedPtr
  u8 kind;
  u8 mode;
  u8 pad[2];
  be<u32> reference;
  be<u32> word;
  be<u32> second;  // OwnedPtr
};
GUEST_SIZE(Class533Record, 28);
GUEST_OFFSET(Class533Record, kind, 12);
GUEST_OFFSET(Class533Record, mode, 13);
GUEST_OFFSET(Class533Record, reference, 16);
GUEST_OFFSET(Class533Record, second, 24);

// The element-array block a description reads: four element pointers, two
// ElementRef pointers and an owned text source (its slot 7 writes a text).
struct ElementArrayBlock {
  u8 pad0[8];
  be<u32> elements;    // 4 element pointers, entries may be 0
  u8 pad12[4];
  be<u32> references;  // 2 ElementRef pointers, entries may be 0
  u8 pad20[4];
  be<u32> text_source;  // OwnedPtr
};
GUEST_OFFSET(ElementArrayBlock, elements, 8);
GUEST_OFFSET(ElementArrayBlock, references, 16);
GUEST_OFFSET(ElementArrayBlock, text_source, 24);
inline constexpr u32 kElementArrayEntries = 4;
inline constexpr u32 kElementArrayReferences = 2;

// The texts of an element-array description: the separator, the text of an
// empty entry below the last set one, the format the text source's text goes
// through (one text argument), and the texts of the reference descriptions.
struct ElementArrayTexts {
  u32 separator = guest::script::title::kChildSeparator;
  u32 null_text = 0;
  u32 format = 0;
  RefDescriptorTexts reference;
};

// The 8-byte object target of the reference-slot and reference-record
// classes: a kind, a qualifier and the handle of the target object.
struct ObjectTarget {
  u8 kind;  // 7: a world object named by its handle
  u8 qualifier;
  u8 pad[2];
  be<u32> handle;
};
GUEST_SIZE(ObjectTarget, 8);
GUEST_OFFSET(ObjectTarget, handle, 4);
inline constexpr u8 kTargetKindObject = 7;

// The texts of an object target's description: the text of a target that is
// not an object, the separator before a qualifier and the texts of qualifier
// 1 and of any other non-zero qualifier.
struct ObjectTargetTexts {
  u32 kind_text = 0;
  u32 separator = guest::script::title::kChildSeparator;
  u32 qualifier_one = 0;
  u32 qualifier_other = 0;
};

// The texts of Class9FF938D2's description: its target's, its element
// reference's and the format (one text argument) the reference's text goes
// through.
struct RefSlotClassTexts {
  ObjectTargetTexts target;
  RefDescriptorTexts reference;
  u32 format = 0;
};

// Class9FF938D2: the registered reference slot (the RefRecordE layout, an
// object target at +12 and the ElementRef at +20). Class489: the registered
// RefRecordC. Class494: a 40-byte slot whose ElementRef starts at +16.
inline constexpr u32 kRefSlotClassSize = sizeof(RefRecordE);
inline constexpr u32 kClass489Size = sizeof(RefRecordC);
inline constexpr u32 kClass494Size = 40;
inline constexpr u32 kClass494Reference = 16;

// The type getters of the owned-reference, reference-slot and reference-record
// classes: the eleven typed references, Class365, Class9FF938D2, Class489 and
// Class530 under MultiBaseElement, and the element reference ClassC6B2F8DB
// under RootObject.
inline constexpr u32 kScriptRecordClassGetters[] = {
    AddressOf(guest::script::classes::routine::Class511GetType),  // Class511
    AddressOf(guest::script::classes::routine::ClassC6B2F8DBGetType),  // ClassC6B2F8DB
    AddressOf(guest::script::classes::routine::Class463GetType),  // Class463
    AddressOf(guest::script::classes::routine::Class422GetType),  // Class422
    AddressOf(guest::script::classes::routine::Class705GetType),  // Class705
    AddressOf(guest::script::classes::routine::Class9512GetType),  // Class9512
    AddressOf(guest::script::classes::routine::Class646GetType),  // Class646
    AddressOf(guest::script::classes::routine::Class319GetType),  // Class319
    AddressOf(guest::script::classes::routine::Class508GetType),  // Class508
    AddressOf(guest::script::classes::routine::Class366GetType),  // Class366
    AddressOf(guest::script::classes::routine::Class464GetType),  // Class464
    AddressOf(guest::script::classes::routine::Class235GetType),  // Class235
    AddressOf(guest::script::classes::routine::Class365GetType),  // Class365
    AddressOf(guest::script::classes::routine::Class9FF938D2GetType),  // Class9FF938D2
    AddressOf(guest::script::classes::routine::Class489GetType),  // Class489
    AddressOf(guest::script::classes::routine::Class530GetType),  // Class530
};

// ---------------------------------------------------------------------------
// Routines

u32 CreateOwnedRef(Guest& g, u32 heap, u32 owner, const OwnedRefClass& type);
u32 OwnedRefDelete(Guest& g, u32 record, u32 flags);
u32 CreateElementRef(Guest& g, u32 heap, u32 owner, u32 vtable);
void LoadRefRecordMember(Guest& g, u32 member, u32 reader, u32 first_own_version);
void Class533LoadAsMember(Guest& g, u32 member, u32 reader, u32 first_own_version);
u32 Class533Assign(Guest& g, u32 destination, u32 source);
u32 Class533Delete(Guest& g, u32 object, u32 flags);
u32 ElementRefClassLoadSizedV5(Guest& g, u32 object, u32 stream);
u32 ElementRefClassLoadV5(Guest& g, u32 object, u32 stream, u32 heap);
u32 ElementRefClassLoadSizedV1(Guest& g, u32 object, u32 stream);
u32 ElementRefClassLoadV1(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class533LoadSized(Guest& g, u32 object, u32 stream);
u32 Class533Load(Guest& g, u32 object, u32 stream, u32 heap);
void RefHolderConstruct(PPCContext& ctx, u8* base);
u32 RefHolderDelete(Guest& g, u32 holder, u32 flags);
u32 RefSlotDelete(Guest& g, u32 slot, u32 flags);
u32 RefSlotLoad(Guest& g, u32 slot, u32 stream, u32 heap);
void RefSlotLoadSized(Guest& g, u32 slot, u32 stream);
u32 OwnedRefLoadVersion1(Guest& g, u32 record, u32 stream, u32 heap);
u32 OwnedRefLoadVersion2(Guest& g, u32 record, u32 stream, u32 heap);
void OwnedRefLoadSized(Guest& g, u32 record, u32 stream);
// (record, stream, heap) -> 1 when a version-1 or version-2 chunk was taken.
u32 OwnedRefLoadVersioned(Guest& g, u32 record, u32 stream, u32 heap);
// (record, text, label text): the text of a literal reference appended; the
// label is the title's label argument text, whose address is not known (the
// caller names it).
void OwnedRefDescribeLiteral(Guest& g, u32 record, u32 text, u32 label);
u32 DescribeElementRefIfSet(Guest& g, u32 reference, u32 text, u8 separator_pending, u8 with_label,
                            const RefDescriptorTexts& texts);
u32 DescribeSetElementRef(Guest& g, u32 reference, u32 text, u8 separator_pending, u8 with_label);
u32 DescribeElementArray(Guest& g, u32 block, u32 text, u8 separator_pending, const ElementArrayTexts& texts);
void RefValueLoadHandleForm(Guest& g, u32 value, u32 reader, u32 first_own_version);
void RefValueLoadHandleChunk(Guest& g, u32 value, u32 stream);
void RefValueLoadObjectForm(Guest& g, u32 value, u32 reader, u32 first_own_version);
void RefValueLoadObjectChunk(Guest& g, u32 value, u32 stream);
void RefValueLoadTargetChunk(Guest& g, u32 value, u32 stream);
void RefValueLoadSizedV2(Guest& g, u32 value, u32 stream);
void RefValueLoadSizedV3(Guest& g, u32 value, u32 stream);
void ElementRefEvaluateIndexedInTitle(Guest& g, u32 reference, u32 result);

// The reference-slot and reference-record classes.
u32 RefSlotClassCreate(Guest& g, u32 heap, u32 owner);
u32 Class489Create(Guest& g, u32 heap, u32 owner);
u32 CreateClass494(Guest& g, u32 heap, u32 owner, u32 vtable);
void RefSlotClassLoadSized(Guest& g, u32 object, u32 stream);
u32 RefSlotClassLoad(Guest& g, u32 object, u32 stream, u32 heap);
void DescribeRefSlotClass(Guest& g, u32 object, u32 text, const RefSlotClassTexts& texts);
void DescribeObjectTarget(Guest& g, u32 target, u32 text, const ObjectTargetTexts& texts);
void Class489LoadSized(Guest& g, u32 object, u32 stream);
u32 Class489Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class530LoadSized(Guest& g, u32 object, u32 stream);

// Class494's creator (heap, owner) with its vtable.
template <u32 Vtable>
u32 Class494Create(Guest& g, u32 heap, u32 owner) {
  return CreateClass494(g, heap, owner, Vtable);
}

// Class9FF938D2::Describe (object, text) with the texts of one title.
template <const RefSlotClassTexts& T>
void RefSlotClassDescribe(Guest& g, u32 object, u32 text) {
  DescribeRefSlotClass(g, object, text, T);
}

// TargetRef::Describe (target, text) with the texts of one title.
template <const ObjectTargetTexts& T>
void ObjectTargetDescribe(Guest& g, u32 target, u32 text) {
  DescribeObjectTarget(g, target, text, T);
}

// A creator (heap, owner) of one owned-reference class.
template <const OwnedRefClass& C>
u32 OwnedRefCreate(Guest& g, u32 heap, u32 owner) {
  return CreateOwnedRef(g, heap, owner, C);
}

// The creator (heap, owner) of the registered 24-byte element reference.
template <u32 Vtable>
u32 ElementRefCreate(Guest& g, u32 heap, u32 owner) {
  return CreateElementRef(g, heap, owner, Vtable);
}

// ElementRef::DescribeIfSet (reference, text, separator pending, with label)
// with the reference texts of one title.
template <const RefDescriptorTexts& T>
u32 ElementRefDescribeIfSet(Guest& g, u32 reference, u32 text, u8 separator_pending, u8 with_label) {
  return DescribeElementRefIfSet(g, reference, text, separator_pending, with_label, T);
}

// DescribeElementArray (block, text, separator pending) with the texts of one
// title.
template <const ElementArrayTexts& T>
u32 ElementArrayDescribe(Guest& g, u32 block, u32 text, u8 separator_pending) {
  return DescribeElementArray(g, block, text, separator_pending, T);
}

}  // namespace corvale::guest::script
