#pragma once

// The tracked-element classes built on BaseClassA (the 304-byte element
// state block): the base block's copy, the copies of ClassE51B89D2,
// Class9313D8A8 and ClassEF7F8415 (each runs its parent's copy first), the
// accessors that hand out a pair of floats or a word into the caller's
// result, a constructor, the snapshot and update extensions and the
// destructors.
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/script/model/routines.h"

namespace corvale::guest::script::elements {

// (destination, source) -> destination. Nothing outside the copied state is
// touched: the vtable, the owner and the gaps +44..+47, +180..+191 and
// +200..+207 stay.
u32 BaseClassACopyFrom(Guest& g, u32 object, u32 source);
// The base block, the ClassC3E82354 floats +304..+316, then +320..+332.
u32 ClassE51B89D2CopyFrom(Guest& g, u32 object, u32 source);
// The base block, the ClassC3E82354 floats, the word +320, the owned
// pointer +324 (the destination's clone of an owned source object), then
// the words +328, +332, +336.
u32 Class9313D8A8CopyFrom(Guest& g, u32 object, u32 source);
// The base block, the words +304, +308, then the floats +312..+324.
u32 ClassEF7F8415CopyFrom(Guest& g, u32 object, u32 source);

// (result, object): two floats of the object into result+0 and result+4.
void ClassC3E82354GetValuePair(Guest& g, u32 result, u32 object);  // +304, +308
void ClassE51B89D2GetValuePair(Guest& g, u32 result, u32 object);  // +320, +324
void ClassEF7F8415GetValuePair(Guest& g, u32 result, u32 object);  // +312, +316
// (result, object): the word +304 into result+0.
void ClassEF7F8415GetValueWord(Guest& g, u32 result, u32 object);

// The base level's update that these classes extend. It is not translated
// yet: it logs once and does nothing. (The base destructor and snapshot are
// TrackedElementDestroy and TrackedElementCommitSnapshot.)
void BaseClassAUpdate(Guest& g, u32 object, u32 value, float amount);   // BaseClassA::Update

// (this, owner): ClassC3E82354's constructor (the float pair +304, +308
// set), then the vtable and the floats +320..+332, each the title's shared
// default float.
template <u32 Vtable>
void ClassE51B89D2Construct(Guest& g, u32 object, u32 owner);

// The base snapshot, then +304 -> +312 and +308 -> +316 (floats) and +328 ->
// +332 (word).
void Class9313D8A8SavePreviousState(Guest& g, u32 object);
// The base update, then, with a child at +304, slot 24 of the object
// embedded at child+112 with (value, amount).
void Class8CCAB06DUpdate(Guest& g, u32 object, u32 value, float amount);

// Destructor bodies (this). Class9313D8A8: an owned object at +324 (non-zero,
// low bit clear) first hears slot 15, then the owned pointer is reset (a
// tagged one is only cleared); then the base destructor.
void Class9313D8A8DestroyBody(Guest& g, u32 object);
// Class8CCAB06D: a child at +304 gets its link word +116 pointed at itself,
// then (when +304 is still set) its deleting destructor (slot 9, flag 1) and
// +304 = 0; then the base destructor.
void Class8CCAB06DDestroyBody(Guest& g, u32 object);
// (this, flags): the base destructor, then the block goes back to its heap
// when bit 0 of flags is set; answers this.
u32 BaseClassADestroyAndFree(Guest& g, u32 object, u32 flags);

// Child registration. Class132: (table object, child) sets the child's
// table-object word +48 and, unless its handle +56 is 0x7FFFFFFF, stores it
// in the table's array +136 at the handle's low 16 bits (the array grows to
// hold it) or, for handle 0, in the first free slot (growing by one when
// none is free) and gives it a fresh handle for that slot.
void Class132RegisterInOwner(Guest& g, u32 table, u32 child);
// (child, table object): the child, then its child ring (head +60, next
// +68) recursively. A ring that does not close is cut after 30,000 steps and
// the recursion stops below depth 256 (both logged).
void Class132RegisterSubtree(Guest& g, u32 child, u32 table);
// (table object, child): +16 = table; unless the handle +8 is 0x7FFFFFFF
// the child goes to [handle & 0xFFFF] of the table's array +96 (grown to
// hold it; handle 0 is slot 0).
void BaseClassARegisterInTable(Guest& g, u32 table, u32 child);
// (object): takes the object out of its BaseClassA owner's child ring
// (head +28, previous +32, next +36); the owner's head moves on to the next
// child (0 when it was the only one) and the object is left a ring of its
// own. The owner word +4 stays. Nothing happens without a BaseClassA owner.
void BaseClassADetach(Guest& g, u32 object);
// (parent, child): nothing when the child's owner already is the parent;
// else detached, appended to the parent's ring as its last child, owner :=
// parent and registered with the parent's table object (+16).
void BaseClassAAddChild(Guest& g, u32 parent, u32 child);

}  // namespace corvale::guest::script::elements

namespace corvale::guest::script::elements {

template <u32 Vtable>
void ClassE51B89D2Construct(Guest& g, u32 object, u32 owner) {
  g.Call(model::routine::TrackedElementBConstruct, object, owner);
  g.Write<u32>(object, Vtable);
  const u32 unset = g.Read<u32>(guest::core::title::kFloatZero);  // moved as bits
  for (u32 at = 320; at < 336; at += 4) g.Write<u32>(object + at, unset);
}

// The target links (none has a guest address yet). Versioned forms (object,
// stream handle, context) -> 1 read / 0 passed over to the chunk's end:
// version 1 only, a subclass's after the base level, which reads the handle
// +8. TargetLinkA reads the key handle +16; TargetLinkB a raw word +16 and an
// object record with a raw word at +20; TargetLinkD an object record +16.
u32 TargetLinkBaseLoad(Guest& g, u32 object, u32 stream, u32 context);
u32 TargetLinkALoad(Guest& g, u32 object, u32 stream, u32 context);
u32 TargetLinkBLoad(Guest& g, u32 object, u32 stream, u32 context);
u32 TargetLinkDLoad(Guest& g, u32 object, u32 stream, u32 context);
// Sized forms (object, stream handle): the base visits the target of +8 and
// traces the run-time word +12; C traces the float +16, D visits +16's
// target, E visits +16's target and traces +20.
void TargetLinkBaseLoadSized(Guest& g, u32 object, u32 stream);
void TargetLinkCLoadSized(Guest& g, u32 object, u32 stream);
void TargetLinkDLoadSized(Guest& g, u32 object, u32 stream);
void TargetLinkELoadSized(Guest& g, u32 object, u32 stream);

}  // namespace corvale::guest::script::elements
