#pragma once

// Declarations of the keyed-entry and handle-record routines that other
// folders call, of the value classes' lookup by kind, and of the entry
// manager's routines they call in turn.
#include "guest/kit/routine.h"

namespace corvale::guest::core {
struct HandleRef;
}  // namespace corvale::guest::core

namespace corvale::guest::script::tracks::routine {

// (record, object handle, address of a key pair): the 32-byte handle record's
// initialiser; (record, bit stream): its bit-stream writer and reader.
GUEST_ROUTINE(InitHandleRecord, 0x822084B0, void(u32, u32, u32));
GUEST_ROUTINE(PackHandleRecord, 0x822085D0, void(u32, u32));
GUEST_ROUTINE(UnpackHandleRecord, 0x822086D8, void(u32, u32));
// (the session's save context or 0, element, f1 value): the world's index
// table reset when the element is the context's current one, then the
// session's float element at +548 run with the value as its first float.
GUEST_ROUTINE(ApplyWorldFloatHook, 0x82206C28, void(u32, u32, float));
// (the session's save context or 0, element): the world's index table reset
// when the element is the context's current one.
GUEST_ROUTINE(ResetIndexTableIfCurrent, 0x82206D20, void(u32, u32));
// (entry, manager, arguments, parameter record, address of the f32 result) -> result byte.
GUEST_ROUTINE(RunKeyedEntry, 0x82208240, u32(u32, u32, u32, u32, u32));
// (owner, key, manager, arguments, parameter record, address of the f32
// result, address of the found byte) -> result byte: the keyed entry of the
// owner's +116 list whose conditions accept the manager, and of the +60 list.
GUEST_ROUTINE(RunConditionalEntryByKey, 0x82208B08, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(RunEntryByKey, 0x8221E528, u32(u32, u32, u32, u32, u32, u32, u32));

// (item list, member A, member B, first filter, second filter, comparison
// holder): Class534's row list rebuilt, filtered and sorted.
GUEST_ROUTINE(Class534RebuildIndexList, 0x8221EBC0, void(u32, u32, u32, u32, u32, u32));

// (kind, element, handle) -> the answer of the handle's store into the
// element's property of kind 17 (its linked handle) or 18 (its slot 14), or
// 0 for another kind.
GUEST_ROUTINE(ApplyHandleByKind, 0x82228900, u32(u32, u32, u32));

// (value kind) -> the type descriptor of the kind's value class, or 0 past
// the last kind (the address map's SelectPathType).
GUEST_ROUTINE(ValueTypeForKind, 0x82228868, u32(u32));

// LocateIndexedEntry (ItemListLocate): (op, position out, item out) -> the
// item list (Class534) of the op's operand at +8 when the position lies in
// its item numbers and the item is one of its item objects (+92), else 0.
GUEST_ROUTINE(LocateIndexedEntry, 0x822284C0, u32(u32, u32, u32));
// (owner, slot index, 16-bit text): the text set into the owner's text slot.
GUEST_ROUTINE(SetObjectText, 0x82208FF0, void(u32, u32, u32));
// The text slot object's destructor body: (object).
GUEST_ROUTINE(TextSlotDestroyMembers, 0x821D1D80, void(u32));
// The keyed tracks' removals: (array member, index) -> the removal's answer,
// for an array of words and of pairs; (curve, index): a float key and its
// value; (track): the float track's destructor body.
GUEST_ROUTINE(PointerArrayRemoveAt, 0x82209EF0, u32(u32, s32));
GUEST_ROUTINE(PairArrayRemoveAt, 0x8220A2B8, u32(u32, s32));
GUEST_ROUTINE(FloatKeyTrackRemoveKeyAt, 0x8221F350, void(u32, s32));
GUEST_ROUTINE(FloatKeyTrackDestroyMembers, 0x8221F3C0, void(u32));
// (not read, chain start, target) -> 1 when the reference chain from the
// start reaches the target.
GUEST_ROUTINE(HandleRefChainContains, 0x8219B890,
              u32(u32, Ptr<::corvale::guest::core::HandleRef>, Ptr<::corvale::guest::core::HandleRef>));


}  // namespace corvale::guest::script::tracks::routine
