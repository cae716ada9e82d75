#pragma once

// Entry references and the small value methods over operand records:
// the twelve-kind entry reference resolved to an object, the indexed-entry
// setter and the entry pruning, the typed gets of Class155 and Class69, the
// float-track, indexed-item and integer-array evaluators, the selected
// Class284 entry and the two queries over it. None has a known guest
// address; the title reaches them through its tables.
//
// Operand record (offsets from its base): +8 tagged element pointer (an
// owned element when non-zero with the low bit clear), +12 reference kind,
// +16 reference value.
// Entry reference: +0 u8 kind (0..11), +1 u8 index mode (1 first entry, 2
// last entry), +4 object handle, +8 entry key.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// The (handle, key) pair of entry `index` of the object's entry table at
// +88 (each entry's key at its +32); {0, 0} for no object or no such entry.
void MakeEntryKey(Guest& g, u32 out, u32 object, s32 index);

// (reference, index offset, frame flag) -> the object the reference names:
// kind 0 nothing; 1-4 a word of the current frame's argument block, 5, 6
// and 8-11 a word of its parameter block (a Class135 names its owner's
// entry, a Class284 itself, any other object nothing); 7 the stored key;
// then the index mode; the key resolved with the offset. Kind 12 and up name
// nothing.
u32 ResolveEntryRef(Guest& g, u32 reference, s32 offset, u32 flag);
// (op, value): slot 18 of the located item with (position, value, 1).
void SetIndexedEntryValue(Guest& g, u32 op, u32 value);
// (owner, argument, refresh): the entries of +196 whose key pair the
// target (+192) no longer holds are deleted; a dead target deletes all.
void PruneEntries(Guest& g, u32 owner, u32 argument, u8 refresh);

// Typed gets (record, frame) -> the object or 0.
u32 ElementRefGetAsClass155(Guest& g, u32 record, u32 frame);
u32 ElementRefGetAsClass69(Guest& g, u32 record, u32 frame);

// Evaluators (object, frame).
float EvaluateFloatTrackElement(Guest& g, u32 object, u32 frame);
float GetIndexedItemFloat(Guest& g, u32 object, u32 frame);
void SetIndexedItemFloat(Guest& g, u32 object, u32 frame, float value);
float EvaluateIntArrayQuery(Guest& g, u32 object, u32 frame);
u32 GetClass284Entry(Guest& g, u32 object, u32 frame);
// (object): the u16 at +34 of the Class284 entry selected at +8 (frame 1),
// as a float; the title's default float constant without an entry.
float EvaluateClass284EntryValue(Guest& g, u32 object);

// The queries over the Class284 entry selected at +8 of the object:
// its text into the destination (count units; the fallback text without an
// entry or text), and {its owner's handle (0 for an owner that is not a
// Class284), its word +32} ({0, 0} without an entry).
void CopyReferencedEntryText(Guest& g, u32 object, u32 destination, s32 count);
void GetReferencedEntryHandle(Guest& g, u32 object, u32 out);

}  // namespace corvale::guest::script
