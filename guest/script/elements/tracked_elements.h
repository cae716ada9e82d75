#pragma once

// The tracked-element classes built on BaseClassA (the 304-byte element
// state block): the base block's copy, the copies of ClassE51B89D2,
// Class9313D8A8 and ClassEF7F8415 (each runs its parent's copy first), the
// accessors that hand out a pair of floats or a word into the caller's
// result, a constructor, the snapshot and update extensions and the
// destructors.
#include "guest/core/ring.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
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

// (this, owner): ClassC3E82354's constructor (the float pair +304, +308
// set), then the vtable and the floats +320..+332, each the title's shared
// default float.
template <u32 Vtable>
void ClassE51B89D2Construct(Guest& g, u32 object, u32 owner);

// The base snapshot, then +304 -> +312 and +308 -> +316 (floats) and +328 ->
// +332 (word).
void Class9313D8A8SavePreviousState(Guest& g, u32 object);
// The base pointer test over the tree (TrackedElementTestPointersTree, slot
// 24: the word is the parent matrix, the float the factor), then, with a
// child at +304, slot 24 of the object embedded at child+112 with (value,
// amount).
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

// The slot-table object's state packer (object, bit stream): nothing for a
// dead schema handle; else the header word +88, the float slots (a flag bit
// per active slot, the float after a 1: it differs from the schema default
// or is not a number), the active handle slots, every 16-bit slot, the
// target query +444's reference record and the packed state of the tracked
// element embedded at +112 (with its tree). A table whose row count differs
// from the schema's, a dead row owner or a row whose slot count differs from
// its owner root's is left out without a marker.
void SlotTableObjectPackState(Guest& g, u32 object, u32 stream);
// The slot-table child +304's packing; nothing without a child.
void Class8CCAB06DPackState(Guest& g, u32 object, u32 stream);

// Bounds (object, rebuild): the box +48/+64 reset to empty; with flag 0x2 and
// `rebuild`: slot 30, children rebuilt first when flag 0x1000 is set (then
// cleared), the own extents, each child's box placed by its transform and
// united in, flag 0x800 cleared, slot 31 and the change step. Flag 0x200 is
// always cleared. A child ring that does not close is cut after 30,000
// steps; children below depth 255 are not rebuilt (both logged).
void BaseClassAUpdateBounds(Guest& g, u32 object, u32 rebuild);
// Own-bounds extensions: the parent's step (the sized element's size update
// for the half extents, the sheet frame fit for the text), then a box of
// half extents (+320, 0, +324) (nothing when +12 is 0), or for the text
// element (the larger of +356/+380, 0, the larger of +360/+384), united
// into the box.
void AddHalfExtentBounds(Guest& g, u32 object);
void TextRefHolderAddTextBounds(Guest& g, u32 object);
// The element classes' own bounds steps, not translated yet: each logs once.
void BaseClassAComputeOwnBounds(Guest& g, u32 object);
void BaseClassABoundsChanged(Guest& g, u32 object);

// The text reference holder (+312/+316 a reference pair, +320 the main text
// buffer, +328 further buffers; capacities in the word before each buffer).
// (holder, reference pair address, type, index) -> 1 when changed. With a
// main buffer: the referenced object's text (+24; the title's default name
// when 0; no text when nothing resolves) set by ReplaceElementText. Without:
// a negative index stores a new pair (with a non-zero type, element `type`
// of the member the reference names) into +312/+316 and calls slot 36; index
// 0 or more sets buffer [index] to the referenced text (0 when nothing
// resolves).
u32 ResolveAndQueryTarget(Guest& g, u32 holder, u32 reference, u32 type, s32 index);
// (holder, source element or 0, index) -> 1 when changed. Index 0 or more:
// the source describes itself into buffer [index] (slot 14; no source
// empties it) and slot 36 is called, without comparing. Negative: without a
// main buffer, the source's evaluated pair (slot 13) goes to
// ResolveAndQueryTarget; else the source's description (at most 4,096
// characters) replaces the main text unless equal to it ignoring case.
u32 TextRefHolderSetFromElement(Guest& g, u32 holder, u32 source, s32 index);

// Keyed floats. A key is two words; an evaluation record holds the object
// that started the evaluation (+0) and a success byte (+24) that every
// operation gives back as it found it.
// (query, handle pair, key, record, argument) -> float: with scripts running
// (run mode 1), a live target (+0), a key whose target test passes and the
// target's entry +8: that entry evaluated (with the pair when its handle
// lives), then the target itself unless the key is one of the world's two
// comparison keys; the outermost evaluation keeps its scratch record at
// +16, runs the finishing step when +12 is set and clears +16. Otherwise
// the neutral float. Evaluations nested 64 deep (the depth byte +5) answer
// the neutral float (logged).
// While it runs, the evaluation publishes its key, its entry and the query
// for the evaluations it starts, and gives back the caller's on the way out.
float TargetQueryEvaluateFloat(Guest& g, u32 query, u32 pair, u32 key, u32 record, u32 argument);
// What the running target query evaluation publishes: its key (the two
// words), the target entry it evaluates and the query. The title keeps them
// in three globals whose addresses are not known: they are kept on the host
// side, per thread, zero until the thread's first evaluation as the title's
// are.
struct TargetQueryEvaluation {
  u32 key[2];
  u32 entry;
  u32 query;
};
TargetQueryEvaluation& CurrentTargetQueryEvaluation();
// (object, key, record, argument) -> float: the entry list's (+12 -> +72)
// entries carrying the key, in order, until one answers; then the
// slot-table object's (+16) target query with the pair {entry list +48's
// handle, entry list +56}. Neutral without +12 or +16.
float BaseClassAEvaluateKeyedFloat(Guest& g, u32 object, u32 key, u32 record, u32 argument);
// (object, key, record, argument) -> float: slot 19 of the object, then of
// each BaseClassA owner while it answers the neutral float (record +0 the
// object asked), ending at the first slot-table object on the way (its
// target entries); cut after 30,000 steps (logged).
float BaseClassAEvaluateUpChain(Guest& g, u32 object, u32 key, u32 record, u32 argument);
// (object, unused, integer, key) -> float: the target entries with a fresh
// record and a parameter record of the integer as its first value.
float SlotTableObjectEvaluateWithInteger(Guest& g, u32 object, u32 unused, s32 value, u32 key);
// (object, first, second, flags) -> 1: the object evaluated for the world's
// comparison key 26 (slot 19, or the keyed evaluation with flags bit 1),
// then, unless flags bit 0 is set or the object's flag bit 0 is clear, slot
// 23 (first, second, 0) of each child; a ring that does not close is cut
// after 30,000 steps (logged).
u32 BaseClassARefresh(Guest& g, u32 object, u32 first, u32 second, u32 flags);
// (target, id, 0) -> the entry of the target's table +96 whose id +52 is id.
u32 FindTargetEntryById(Guest& g, u32 target, u32 id, u32 unused);

// Calls `visit` (child) for each child of a BaseClassA object's ring (first
// child +28, next +36), in list order. A ring that does not come back to its
// first child is cut after 30,000 children (logged).
inline constexpr u32 kMaxChildWalk = 30000;
template <class Visit>
void ForEachBaseClassAChild(Guest& g, u32 object, Visit visit) {
  u32 steps = 0;
  guest::core::RingWalk(g, object + 28, guest::core::NextLinkAt<36>{}, [&](u32 child) {
    if (steps++ == kMaxChildWalk) {
      GUEST_LOG_ONCE(kWarning, "corvale: an element's child ring does not close within {} steps; the walk is cut",
                     kMaxChildWalk);
      return false;
    }
    visit(child);
    return true;
  });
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
// TargetLinkA's lookups with its key +16 in a target: (target, key member,
// mode) -> the float at [row][column] of the target's float table (+432) for
// the key's cell, the neutral float for no cell or one outside the table;
// (object, target) -> that float for mode 1; (result, object, target) ->
// result, its word the own handle of the target's table object at the cell
// (0 for none).
float LookupKeyedFloat(Guest& g, u32 target, u32 key, u32 mode);
float TargetLinkALookupFloat(Guest& g, u32 object, u32 target);
u32 TargetLinkALookupHandle(Guest& g, u32 result, u32 object, u32 target);

}  // namespace corvale::guest::script::elements
