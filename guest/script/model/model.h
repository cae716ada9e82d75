#pragma once

#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/script/routines.h"

// The script element model: the element header and its link word, the virtual
// slots the script layer calls, the run record, evaluation frames, argument
// records, value and object references, the frame chain head and the run
// gate, and the guest addresses of the routines that run chains and resolve
// references.
namespace corvale::guest::script {

// ---------------------------------------------------------------------------
// Elements

// Every script element starts with this header; concrete members follow at +12.
struct ElementHeader {
  be<u32> vtable;
  be<u32> word4;  // kept as loaded
  be<u32> link;   // next element in bits 2-31, kLinkDisabled, kLinkStateBit
};
GUEST_SIZE(ElementHeader, 12);
GUEST_OFFSET(ElementHeader, link, 8);

inline constexpr u32 kLinkDisabled = 0x1;  // passed over by runs, its link still followed
inline constexpr u32 kLinkStateBit = 0x2;  // kept by the link setter
inline constexpr u32 kLinkFlagBits = kLinkDisabled | kLinkStateBit;

// Virtual slots of script elements.
inline constexpr u32 kSlotGetType = 0;
inline constexpr u32 kSlotClone = 1;  // (heap, owner) -> copy
inline constexpr u32 kSlotLoadSized = 4;
inline constexpr u32 kSlotLoad = 5;                 // (stream handle, context word) -> bool
inline constexpr u32 kSlotDeletingDestructor = 9;   // (flags: bit 0 frees)
inline constexpr u32 kSlotEvaluate = 13;            // -> f32
inline constexpr u32 kSlotGetChildCount = 14;       // -> s32
inline constexpr u32 kSlotGetChild = 17;            // (index) -> element or 0
inline constexpr u32 kSlotGetNext = 20;             // -> next element or 0
inline constexpr u32 kSlotSetNext = 21;             // (link value)
inline constexpr u32 kSlotGetDescribeFlags = 22;
inline constexpr u32 kSlotGetChildSeparator = 23;   // (index) -> text
inline constexpr u32 kSlotDescribeSelf = 24;        // (text buffer)
inline constexpr u32 kSlotDescribe = 25;            // (text buffer)

// ---------------------------------------------------------------------------
// Slot lists

// An object's slot list (its pointer at +868 of the object; the world
// entities' 200-byte entry scan record): a count, the selected entry, then
// twelve entries of a word, a handle and a byte each, and the group handles
// a leaf search walks.
struct SlotList {
  s8 count;
  s8 running;  // a leaf search needs it positive
  s8 selected;
  u8 pad3;
  be<s16> position;  // the 1-based leaf position, 0 or negative none
  u8 pad6[6];
  be<u32> words[12];
  be<u32> handles[12];
  u8 bytes[12];
  be<u32> groups[20];  // group k is searched by the k-th call of a leaf search
};
GUEST_SIZE(SlotList, 200);
GUEST_OFFSET(SlotList, count, 0);
GUEST_OFFSET(SlotList, running, 1);
GUEST_OFFSET(SlotList, selected, 2);
GUEST_OFFSET(SlotList, position, 4);
GUEST_OFFSET(SlotList, words, 12);
GUEST_OFFSET(SlotList, handles, 60);
GUEST_OFFSET(SlotList, bytes, 108);
GUEST_OFFSET(SlotList, groups, 120);
inline constexpr s32 kSlotListEntries = 12;

// An object that owns a slot list: the word that points at it.
struct SlotListOwner {
  u8 pad0[868];
  be<u32> slot_list;  // SlotList or 0
};
GUEST_OFFSET(SlotListOwner, slot_list, 868);
// The flow layer still reads the word by this name.
inline constexpr u32 kSlotListPointer = offsetof(SlotListOwner, slot_list);

// ---------------------------------------------------------------------------
// Runs


// The run record of one evaluation.
struct FloatParamRecord {
  be<u32> status;  // kStop* bits
  be<float> result;
  be<float> params[4];  // a, b, c, d; a receives EvaluateElementInFrame's float
  be<float> spare[5];
  be<u32> words[6];  // +44 .. +64: reference words
  be<u32> value_a[2];  // +68: value kind 2
  be<u32> value_b[2];  // +76: value kind 3

  static void Init(Guest& g, Ptr<FloatParamRecord> record, float a, float b, float c, float d, u32 e, u32 f);
  // Init's writes before it copies its two values: status and reference
  // words 0, the result and spare floats `unset`, the parameters a to d.
  void Fill(float unset, float a, float b, float c, float d) {
    status = 0;
    result = unset;
    params[0] = a;
    params[1] = b;
    params[2] = c;
    params[3] = d;
    for (auto& s : spare) s = unset;
    for (auto& w : words) w = 0;
  }
};
GUEST_SIZE(FloatParamRecord, 84);
GUEST_OFFSET(FloatParamRecord, result, 4);
GUEST_OFFSET(FloatParamRecord, params, 8);
GUEST_OFFSET(FloatParamRecord, spare, 24);
GUEST_OFFSET(FloatParamRecord, words, 44);
GUEST_OFFSET(FloatParamRecord, value_a, 68);
GUEST_OFFSET(FloatParamRecord, value_b, 76);

inline constexpr u32 kStopBit0 = 0x1;
inline constexpr u32 kStopBit1 = 0x2;
inline constexpr u32 kStopBit2 = 0x4;
inline constexpr u32 kStopBits = kStopBit0 | kStopBit1 | kStopBit2;

// One open run, on the guest stack of the routine that opened it.
struct EvaluationFrame {
  be<u32> previous;
  be<u32> current;  // the element being run, 0 before the first
  be<u32> holder;   // its first element at holder +8
  be<u32> args;     // EvaluationArgs or 0
  be<u32> record;   // FloatParamRecord
};
GUEST_SIZE(EvaluationFrame, 20);
GUEST_OFFSET(EvaluationFrame, args, 12);
GUEST_OFFSET(EvaluationFrame, record, 16);

// The caller's argument record.
struct EvaluationArgs {
  be<u32> words[4];  // object reference kinds 1 to 4, value kinds 4 to 7
  be<u32> word16;
  be<u32> text;  // wide text
};
GUEST_SIZE(EvaluationArgs, 24);
GUEST_OFFSET(EvaluationArgs, text, 20);

// The holder of an element chain: the link word of its first element.
struct ElementChainHolder {
  u8 pad0[8];
  be<u32> first;  // the first element's link word
};
GUEST_OFFSET(ElementChainHolder, first, 8);

// A value reference held by ops and nodes.
struct ElementRef {
  u8 head[8];  // kept as loaded
  u8 kind;
  u8 owner_selector;
  u8 pad[2];
  be<u32> literal[2];
  be<u32> element;  // OwnedPtr
};
GUEST_SIZE(ElementRef, 24);
GUEST_OFFSET(ElementRef, kind, 8);
GUEST_OFFSET(ElementRef, owner_selector, 9);
GUEST_OFFSET(ElementRef, literal, 12);
GUEST_OFFSET(ElementRef, element, 20);

// An object reference inside an op's parameter block (+8 to +19 of the block).
struct ObjectRefSlot {
  be<u32> element;  // OwnedPtr
  be<u32> kind;     // 0 to 11
  be<u32> handle;   // kind 7
};
GUEST_SIZE(ObjectRefSlot, 12);

// An ElementRef as a member-table record: its assignment (ElementRef::Assign,
// 0x8219D030), and on destruction its element (+20) reset
// and the root vtable.
inline constexpr members::RecordRoutines kElementRefRecord = {
    .assign = AddressOf(guest::script::routine::ElementRefAssign), .owned_slot = offsetof(ElementRef, element) + 1, .root_vtable = true};

inline constexpr u32 kRefKindHandle = 7;
inline constexpr u32 kRefKindLast = 11;

// An ElementRef's value: an object handle (or a number) and a member word.
// Value kinds 1 to 12 say where ResolveRefRecord takes it from.
inline constexpr u32 kValueKindLast = 12;

// The 8-byte object selector ops name objects with: a kind, two modifier
// steps and a handle (kind 9).
struct ObjectSelector {
  u8 kind;
  s8 modifiers[2];
  u8 pad;
  be<u32> handle;
};
GUEST_SIZE(ObjectSelector, 8);
GUEST_OFFSET(ObjectSelector, kind, 0);
GUEST_OFFSET(ObjectSelector, modifiers, 1);
GUEST_OFFSET(ObjectSelector, handle, 4);

// An ObjectSelector as a member-table record: plain bytes, copied as they
// are, whose visit follows the handle at +4.
inline constexpr members::RecordRoutines kObjectSelectorRecord = {.plain = true, .handle = offsetof(ObjectSelector, handle) + 1};

// ---------------------------------------------------------------------------
// Routines

float RunElementInFrame(Guest& g, u32 slot);
float EvaluateFloatElement(Guest& g, u32 holder, u32 args, u32 record);
u32 EvaluateElementInFrame(Guest& g, u32 context, u32 value, u32 slot);
u32 ResolveElementRef(Guest& g, u32 kind, u32 value);
u32 ResolveRefAsType(Guest& g, u32 kind, u32 handle, u32 type);
// The deleting destructor of an object holding one counted array at
// `array`: the array freed, the root vtable stored, the object freed when bit
// 0 of the flags is set; answers the object.
u32 DeleteArrayHolder(Guest& g, u32 object, u32 flags, u32 array);
// Class378's versioned load (object, stream handle, context) -> 1 read / 0
// passed over; its embedded RefRecordC goes through the record member's load.
u32 Class378LoadVersioned(Guest& g, u32 object, u32 handle, u32 context);
// Class378's creator (heap, owner) -> the object or 0, and Class55D40D7C's
// copy (destination, source) -> destination.
u32 Class378Create(Guest& g, u32 heap, u32 owner);
u32 Class55D40D7CAssign(Guest& g, u32 destination, u32 source);
// ClassD0E6F5A4's versioned load (object, stream handle, context) -> 1 read /
// 0 passed over, and the handle-list element's sized load (object, stream).
u32 ClassD0E6F5A4LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
void HandleListElementLoadSized(Guest& g, u32 object, u32 stream);
// The versioned load (object, stream handle, heap) -> 1 read / 0 passed over
// of an element with an object list at +8 and two words at +20.
u32 LoadVersionedListAndPair(Guest& g, u32 object, u32 handle, u32 heap);
u32 ElementGetNext(Guest& g, u32 element);
void ElementSetNext(Guest& g, u32 element, u32 value);
float SetFrameStopBit1(Guest& g, u32 element);
float SetFrameStopBit2(Guest& g, u32 element);
u32 ElementRefAssign(Guest& g, u32 destination, u32 source);
void ResolveRefRecord(Guest& g, u32 record, u32 result);
void ElementRefEvaluate(Guest& g, u32 reference, u32 result);
s32 SaturatingIndex(float value);
u32 HandleRefSelectIndexed(Guest& g, u32 result, u32 source, s32 index);
void CopyFrameArgumentText(Guest& g, u32 element, u32 destination, u32 bound);
// Whether the type descriptor is `wanted` or a class under it (its parent
// chain reaches it).
bool TypeDerivesFrom(const Guest& g, u32 descriptor, u32 wanted);

// Bit-stream forms of the state records' vectors (no guest address): two
// 3-float vectors at +0 and +12, and a transform's three 3-float rows at +0,
// +16, +32 with the 3-float vector at +48; compact floats, in that order.
void WriteVec3Pair(Guest& g, u32 record, u32 stream);
void ReadVec3Pair(Guest& g, u32 record, u32 stream);
void WriteTransform(Guest& g, u32 record, u32 stream);
void ReadTransform(Guest& g, u32 record, u32 stream);

// The minimum time (f1) the saving message stays up after a save; the
// title hooks' override of it calls it by name.
float GetMinimumWaitTime(Guest& g);

}  // namespace corvale::guest::script
