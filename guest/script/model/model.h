#pragma once

#include "guest/kit/kit.h"
#include "guest/kit/members.h"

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

// An object's slot list (its pointer at +868 of the object): a count, the
// selected entry, then twelve entries of a word, a handle and a byte each.
struct SlotList {
  static constexpr u32 kPointer = 868;  // in the object
  static constexpr u32 kCount = 0;      // s8
  static constexpr u32 kSelected = 2;   // s8
  static constexpr u32 kWords = 12;
  static constexpr u32 kHandles = 60;
  static constexpr u32 kBytes = 108;
  static constexpr s32 kEntries = 12;
};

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
GUEST_OFFSET(EvaluationFrame, record, 16);

// The caller's argument record.
struct EvaluationArgs {
  be<u32> words[4];  // object reference kinds 1 to 4, value kinds 4 to 7
  be<u32> word16;
  be<u32> text;  // wide text
};
GUEST_SIZE(EvaluationArgs, 24);
GUEST_OFFSET(EvaluationArgs, text, 20);

inline constexpr u32 kHolderFirstElement = 8;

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
    .assign = 0x8219D030, .owned_slot = 20 + 1, .root_vtable = true};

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
GUEST_OFFSET(ObjectSelector, handle, 4);

// An ObjectSelector as a member-table record: plain bytes, copied as they
// are, whose visit follows the handle at +4.
inline constexpr members::RecordRoutines kObjectSelectorRecord = {.plain = true, .handle = 4 + 1};

// ---------------------------------------------------------------------------
// Routines

float RunElementInFrame(Guest& g, u32 slot);
float EvaluateFloatElement(Guest& g, u32 holder, u32 args, u32 record);
u32 EvaluateElementInFrame(Guest& g, u32 context, u32 value, u32 slot);
u32 ResolveElementRef(Guest& g, u32 kind, u32 value);
u32 ResolveRefAsType(Guest& g, u32 kind, u32 handle, u32 type);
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

namespace address {
inline constexpr u32 kRunElementInFrame = 0x82169688;
inline constexpr u32 kEvaluateFloatElement = 0x82170560;
inline constexpr u32 kEvaluateElementInFrame = 0x821704C8;
inline constexpr u32 kResolveElementRef = 0x82168D00;
inline constexpr u32 kResolveRefAsType = 0x82168FF0;
inline constexpr u32 kFloatParamRecordInit = 0x82170438;
inline constexpr u32 kElementGetNext = 0x8216C8D8;
inline constexpr u32 kElementSetNext = 0x8216C8E8;
inline constexpr u32 kSetFrameStopBit1 = 0x8216CAB0;
inline constexpr u32 kSetFrameStopBit2 = 0x8216CC68;
inline constexpr u32 kElementRefAssign = 0x8219D030;    // (destination, source) -> destination
inline constexpr u32 kResolveRefRecord = 0x821CA430;    // (reference +8, 8-byte result)
inline constexpr u32 kElementRefEvaluate = 0x82203E38;  // (reference, 8-byte result)
inline constexpr u32 kHandleRefSelectIndexed = 0x82197CC0;  // (result, source, index) -> result
inline constexpr u32 kCopyFrameArgumentText = 0x821692D8;

// Base loaders and member-load helpers.
inline constexpr u32 kScriptOpLoadBase = 0x8216C9A0;          // (object, handle, context) -> bool
inline constexpr u32 kScriptOpLoadSizedBase = 0x8216C930;     // (object, handle)
inline constexpr u32 kLoadVersionedMemberChunk = 0x82169240;  // (slot, reader)
inline constexpr u32 kLoadSizedPolymorphicMember = 0x821691E0;  // (slot, reader)
inline constexpr u32 kLoadSizedObjectList = 0x821695D0;       // (first-element slot, reader)
inline constexpr u32 kLoadSizedFlagTrace = 0x8216B518;        // (object, handle)
inline constexpr u32 kLoadEmptySizedChunk = 0x8216D878;       // (object, handle)
inline constexpr u32 kLoadSizedEmptyLevel = 0x8216AE38;       // (object, handle)
inline constexpr u32 kLoadVersionedRawBlock = 0x8216B560;     // (object, handle) -> bool
inline constexpr u32 kLoadNameInVersion1Chunk = 0x8216A818;   // (object, handle, extra) -> bool
inline constexpr u32 kEmptyHook = 0x8216C140;                 // anything: does nothing

// Object lists and element utilities.
inline constexpr u32 kDeleteObjectList = 0x82169568;        // (first-element slot)
inline constexpr u32 kAssignObjectList = 0x82174E30;        // (destination list, source list)
inline constexpr u32 kLoadVersionedObjectList = 0x82174F40;  // (list, handle)

// Type getters of the script roots and family bases.
inline constexpr u32 kScriptElementGetType = 0x821677A8;
inline constexpr u32 kScriptOpGetType = 0x82169338;
inline constexpr u32 kScriptNodeGetType = 0x82168310;
inline constexpr u32 kScriptNodeBGetType = 0x82168380;
inline constexpr u32 kScriptUnaryNodeGetType = 0x82168B48;
inline constexpr u32 kScriptUnaryNodeBGetType = 0x82168C20;
inline constexpr u32 kClass591GetType = 0x8216CB08;
inline constexpr u32 kClass343GetType = 0x8216CD20;
inline constexpr u32 kBaseClassAGetType = 0x82167998;
inline constexpr u32 kFamilyF6BaseGetType = 0x821683F0;
inline constexpr u32 kFamilyF7BaseGetType = 0x8216CCB0;
inline constexpr u32 kFamilyF9BaseGetType = 0x82167BD0;
inline constexpr u32 kFamilyF10BaseGetType = 0x82168200;
inline constexpr u32 kClass184GetType = 0x8216C7E0;
inline constexpr u32 kClass571GetType = 0x8216C850;
inline constexpr u32 kFamilyF13BaseGetType = 0x82169040;
inline constexpr u32 kClass8065089CGetType = 0x82167AF0;
inline constexpr u32 kClass652GetType = 0x82167CA8;
inline constexpr u32 kClass652Create = 0x82167C40;  // bound elsewhere

// Family getters, casts and the lazily defined typed-registry slot.
inline constexpr u32 kMultiBaseElementGetType = 0x82168460;
inline constexpr u32 kFamilyF8BaseGetType = 0x82167B60;
inline constexpr u32 kFamilyF5BaseGetType = 0x8216CDF0;
inline constexpr u32 kClass173GetType = 0x82167738;
inline constexpr u32 kDefineLazyTypedSlot = 0x82168670;
inline constexpr u32 kClass90DynamicCast = 0x8216FC08;
inline constexpr u32 kClass45DynamicCast = 0x8216FCA8;
inline constexpr u32 kClass90GetType = 0x820A3A78;
inline constexpr u32 kClass45GetType = 0x82145448;
inline constexpr u32 kDefineTypeSlot = 0x822666A0;      // (code, byte, text, word) -> slot
inline constexpr u32 kTypedRegistryLookup = 0x82265050;  // (16-bit id) -> entry or 0

// Describers.
inline constexpr u32 kDescribeElementTree = 0x821693A8;     // (element, buffer)
inline constexpr u32 kGetChildSeparator = 0x82167818;       // (element, index) -> text
inline constexpr u32 kDescribeWithSuffix = 0x8216CF00;      // (element, buffer)
inline constexpr u32 kDescribeElementMarked = 0x8216CA50;   // (element, buffer)
inline constexpr u32 kObjectRefKindName = 0x82169120;       // (kind) -> text
inline constexpr u32 kObjectSelectorKindName = 0x821689C8;  // (kind) -> text
inline constexpr u32 kTriStateName = 0x82168B00;            // (value) -> text
inline constexpr u32 kDescribeClassText = 0x82167878;       // (element, buffer) -> buffer
inline constexpr u32 kDescribeOtherInto = 0x82168C90;       // (object, other)
inline constexpr u32 kDescribeChildOrNull = 0x82168948;     // (record, buffer)
inline constexpr u32 kDescribeToString = 0x82168BB8;        // (object, destination, size)
inline constexpr u32 kDescribeWithPrefix = 0x82174018;      // (element, buffer, flag)
inline constexpr u32 kObjectSelectorDescribe = 0x82173C78;  // (selector, buffer)
inline constexpr u32 kObjectRefParamDescribe = 0x82173D28;  // (block, buffer)
inline constexpr u32 kDescribeValueRef = 0x8216FAE8;        // (value reference, buffer)
inline constexpr u32 kChunkWrapperLoadSized = 0x82173868;   // (object, handle)
inline constexpr u32 kChunkWrapperLoad = 0x821738C8;        // (object, handle) -> bool

// Handles, pointer arrays, lists and lookups.
inline constexpr u32 kMakeObjectHandle = 0x8216FA90;         // (destination, index, plain)
inline constexpr u32 kNewPointerArray = 0x8216FB40;          // (owner, count) -> array or 0
inline constexpr u32 kDeleteInHeapScope = 0x8216BB20;        // (object)
inline constexpr u32 kDeleteAllRegistered = 0x821688A8;      // ()
inline constexpr u32 kDeleteAllChildren = 0x8216BE50;        // (owner)
inline constexpr u32 kFindRegisteredEntry = 0x82168828;      // (key, handle) -> entry or 0
inline constexpr u32 kResolveSelectedSlotObject = 0x821682C0;  // (owner) -> object or 0
inline constexpr u32 kFindListEntryByKey = 0x8216A458;       // (owner, key) -> entry or 0
inline constexpr u32 kHasKeyPair = 0x82167D18;               // (owner, key) -> 1/0
inline constexpr u32 kHasIdExcept = 0x8216B990;              // (owner, id, skip) -> 1/0
inline constexpr u32 kFindRegistryRecord = 0x8216D8A8;       // (id) -> record or 0
inline constexpr u32 kFillRegistryRecord = 0x8216DB60;       // (id, word, text, f1 value) -> 1/0
inline constexpr u32 kFindFreeRegistryRecord = 0x8216DB00;   // () -> index or -1
inline constexpr u32 kForwardPairedHandles = 0x8216D778;     // (element, argument)
inline constexpr u32 kResolvePairedHandles = 0x820FDC78;     // (sub-object, index, 0, argument)
inline constexpr u32 kAllChildrenLinked = 0x8216B7E0;        // (node) -> 1/0
inline constexpr u32 kAnyAncestorLinked = 0x8216B840;        // (node) -> 1/0
inline constexpr u32 kMarkLinkedSubtree = 0x8216BF28;        // (node)
inline constexpr u32 kApplyPendingRelinks = 0x8216B3F0;      // (owner)
}  // namespace address

namespace title {
inline constexpr u32 kDefaultFloat = 0x82000A0C;  // also the false value
inline constexpr u32 kTrueFloat = 0x82000A10;
inline constexpr u32 kDefaultArgumentText = 0x82009050;  // wide text
inline constexpr u32 kLazyTypedSlotName = 0x82008DD4;
inline constexpr u32 kSelectedTextA = 0x82410C90;  // word: a text address
inline constexpr u32 kSelectedTextB = 0x8241109C;  // word: a text address, used from +13
inline constexpr u32 kFallbackText = 0x82000ACC;
inline constexpr u32 kSeparatorText = 0x82000EFC;
inline constexpr u32 kDisabledMarker = 0x82009550;
inline constexpr u32 kEmptyText = 0x82000E3C;
inline constexpr u32 kPointerArrayTag = 0x82000E78;  // the allocation's source text
}  // namespace title

namespace globals {
inline constexpr u32 kScriptFrameStackHead = 0x824FA3A8;
inline constexpr u32 kScriptRunMode = 0x82419340;  // s32; runs only at exactly 1
inline constexpr u32 kLazyTypedSlot = 0x825E6548;
inline constexpr u32 kRegisteredEntryRing = 0x824FA3A0;  // head of the registered-entry ring
inline constexpr u32 kRegisteredObjects = 0x824FA3A4;    // head of a self-unlinking list
inline constexpr u32 kRegistryRecords = 0x82419360;      // address of 8 records of 68 bytes
}  // namespace globals

// The minimum time (f1) the saving message stays up after a save; the
// title hooks' override of it calls it by name.
float GetMinimumWaitTime(Guest& g);

}  // namespace corvale::guest::script
