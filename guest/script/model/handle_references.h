#pragma once

// Handle references {object handle, key}: a reference names one entry of a
// keyed table of another object. The target is looked up in the core's
// handle table each time; the entry is found by the key's low 16 bits and
// must carry the whole key in its identity word. Here are the tables'
// lookups, the resolvers and tests over them, the slot indices built on the
// tests, and the element-chain operations.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// A keyed table of a target object: the counted pointer array at `table`,
// whose entries carry their key at `key_at`. The target's slot-keyed member
// array at +96 (key at +52) and its object table at +136 (key at +56, the
// key 0x7FFFFFFF naming its default entry) have their own routines at
// their addresses, which the references over them ask.
struct KeyedTable {
  u32 table;
  u32 key_at;
};
// The element array of an owner (elements carry their id at +48 and the
// reference of the next element of their chain at +52).
inline constexpr KeyedTable kElementTable{100, 48};
inline constexpr KeyedTable kTable88{88, 32};
inline constexpr KeyedTable kTable108{108, 76};
inline constexpr u32 kElementId = 48;
inline constexpr u32 kElementNext = 52;

// The entry at index (key & 0xFFFF) + offset of the table, provided both that
// index and the key's own index are below the count and the entry at the
// key's own index carries the key; else 0.
u32 LookUpKeyedTable(const Guest& g, u32 target, const KeyedTable& table, u32 key, s32 offset);
// The live target of the reference, 0 for a zero handle or a stale one.
u32 HandleRefTarget(const Guest& g, Ptr<core::HandleRef> ref);
// The entry the reference names in `table`: 0 for a dead target or a zero key.
u32 ResolveHandleRefIn(const Guest& g, Ptr<core::HandleRef> ref, const KeyedTable& table, s32 offset);

// Target-side lookups (the target object, the key, the offset).
u32 HandleTableLookupA(Guest& g, u32 object, u32 key, s32 offset);
u32 HandleTableTestA(Guest& g, u32 object, u32 key, s32 offset);
u32 HandleTableTestC(Guest& g, u32 object, u32 key, s32 offset);

// Resolvers and tests on a reference. Tests answer exactly 0 or 1.
u32 HandleRefResolveAndApply(Guest& g, Ptr<core::HandleRef> ref, s32 offset);  // element table
u32 HandleRefResolveAndTest(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
u32 HandleRefTestTableA(Guest& g, Ptr<core::HandleRef> ref, s32 offset);  // also HasTableAEntry
u32 HandleRefTestTableB(Guest& g, Ptr<core::HandleRef> ref, s32 offset);  // offset unused
u32 HandleRefTestTableC(Guest& g, Ptr<core::HandleRef> ref, s32 offset);  // also HandleRef::Test
u32 HandleRefTestTableD(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
u32 HandleRefResolveTableA(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
// (reference, 0) -> the live target of its handle (the member word is not
// read), 0 for a zero or stale handle.
u32 HandleRefResolveAndCall(Guest& g, Ptr<core::HandleRef> ref, s32 unused);
u32 HandleRefResolveTableB(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
u32 HandleRefResolveTableC(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
u32 HandleRefResolveTableD(Guest& g, Ptr<core::HandleRef> ref);
// (key & 0xFFFF) + offset when the named test holds, else -1.
s32 HandleRefSlotIndex(Guest& g, Ptr<core::HandleRef> ref, s32 offset);  // ResolveAndTest
s32 HandleRefSlotIndexA(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
s32 HandleRefSlotIndexB(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
s32 HandleRefSlotIndexD(Guest& g, Ptr<core::HandleRef> ref, s32 offset);

// (key & 0xFFFF0000) + offset, the key of the member at index `offset` under
// the same upper half, when HandleRef::Test (the +108 table) passes for
// (ref, offset); else 0xFFFFFFFF. Also KeyWithOffsetB.
u32 HandleRefKeyWithOffset(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
// One line of text for the reference in `buffer`: the target's name (with
// `use_name`) or the live/none text, then the member the key names (its own
// describe virtual appends its text), its key through the index format, or
// the no-member text (`fallback`) for the key 0. Answers the buffer.
u32 HandleRefDescribe(Guest& g, Ptr<core::HandleRef> ref, u32 buffer, u8 fallback, u8 use_name);

// The float-taking virtual of an element with a handle at +8: unless bit 0x2
// of the game-mode flags is set, stores the value at +88 of the live object
// the handle names.
void HandleTargetFloatSetter(Guest& g, u32 element, float value);
// The active FamilyF12Base component of a world entity: the entry at the
// signed byte +148 of its pointer array at +724 (whole count word), when the
// index lies in the array, the entry is set and of that family; else 0.
u32 WorldEntityGetCurrentState(Guest& g, u32 object);

// The live owner for key 0, else the element the key names at the offset.
u32 ObjectHandleTableResolveTyped(Guest& g, Ptr<core::HandleRef> ref, s32 offset);

// Element chains.
inline constexpr u32 kChainStepLimit = 30000;
void MakeElementHandleRef(Guest& g, u32 owner, s32 index, Ptr<core::HandleRef> out);
u32 HandleRefChainContains(Guest& g, u32 unused, Ptr<core::HandleRef> start, Ptr<core::HandleRef> target);
void CopyLiveHandleRefAt312(Guest& g, u32 object, Ptr<core::HandleRef> out);
void GetHandleRefAt16(Guest& g, u32 object, Ptr<core::HandleRef> out);
void WriteNullHandleRef(Guest& g, u32 object, Ptr<core::HandleRef> out);
// (object, index, out): {target handle, key at +32 of its +88 entry `index`}
// for the live target of the handle at +8 of the object; `out` unchanged when
// the handle names nothing or the entry is outside the array or 0.
void GetIndexedHandleRef(Guest& g, u32 object, s32 index, Ptr<core::HandleRef> out);

// Reference records {+8 element word, +12 kind, +16 value}: the object of
// the class `type` names, through the owned element (non-zero, bit 0 clear)
// asked with its evaluate slot, else the kind and value resolved as that
// class; 0 when the result is of another class.
inline constexpr u32 kSlotEvaluateAs = 13;  // element virtual: (element, context, type) -> object
u32 OwnedRefGetAs(Guest& g, u32 record, u32 context, u32 type);
u32 OwnedRefGetAsClass636(Guest& g, u32 record, u32 context);
// (record, chunk reader, version threshold): an older chunk holds the object
// inline (kind 7), a newer one the record's own versioned load.
void LoadSlotObject(Guest& g, u32 record, u32 reader, u32 threshold);

// A reference descriptor {+0 u8 kind, +1 u8 selector, +4 first literal, +8
// second literal} resolved through the innermost evaluation frame into a
// handle reference: kind 1 the literal pair, kinds 2-5 the frame's argument
// words 0-3, kinds 6-10 its parameter words at +48..+64 (each taken when it
// is a Class696 object); a selector then names the first (1) or last (other)
// entry of the target's +88 array. Without a frame kinds 2-10 give {0, 0}.
// The element reference's indexed evaluation resolves its value (+8) so.
void ResolveRefDescriptor(Guest& g, u32 descriptor, Ptr<core::HandleRef> out);

// (companion) -> bit 0 of the type flags of the class the companion stands
// beside (Class284, ClassA28D1B71, Class1DD1E51D); the companion is not read.
u32 Class136IsMirrorFlagged(Guest& g, u32 companion);
u32 Class690IsMirrorFlagged(Guest& g, u32 companion);
u32 Class723IsMirrorFlagged(Guest& g, u32 companion);

}  // namespace corvale::guest::script
