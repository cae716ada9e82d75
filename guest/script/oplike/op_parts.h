#pragma once

// The parts every op-like class of this folder is built and loaded from: the
// op head, reference slots and typed reference records owned by the op, the
// versioned-load frame over the script op's base load, and plain words read
// as they are stored.
#include "guest/core/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {

// Owner, a clear flag word, the class's vtable.
inline void BuildOpHead(Guest& g, u32 op, u32 owner, u32 vtable) {
  g.Write<u32>(op + 4, owner);
  g.Write<u32>(op + members::kFlagsOffset, 0);
  g.Write<u32>(op, vtable);
}

// A reference slot at op + at owned by the op: flag bytes `first`, 0, 0 and
// an empty ElementRef keyed by the slot.
inline void BuildOpSlot(Guest& g, u32 op, u32 at, u8 first = 1) {
  BuildRefSlotRecord(g, op + at, op, guest::script::title::kRefSlotVtable, guest::script::title::kElementRefVtable);
  g.Write<u8>(op + at + 12, first);
  g.Write<u8>(op + at + 14, 0);
}

// An empty ElementRef at op + at keyed by the op.
inline void BuildOpElementRef(Guest& g, u32 op, u32 at) {
  BuildEmptyElementRef(g, op + at, op, guest::script::title::kElementRefVtable);
}

// A typed reference record at op + at owned by the op: empty (its owning
// word keyed by itself), kind `kind`, value 0.
inline void BuildTypedRecord(Guest& g, u32 op, u32 at, u32 vtable, u32 kind = 7) {
  const u32 words[] = {vtable, op, (op + at) | members::kUnsetTag, kind, 0};
  for (u32 w = 0; w < 5; ++w) g.Write<u32>(op + at + 4 * w, words[w]);
}

// An empty object name at op + at: first text byte, length and key 0.
inline void BuildOpName(Guest& g, u32 op, u32 at) {
  g.Write<u8>(op + at, 0);
  g.Write<u16>(op + at + 36, 0);
  g.Write<u16>(op + at + 38, 0);
}

// The describe slot of the reference slots and typed records.
inline constexpr u32 kSlotDescribe = 14;

// Member rows of the parts: a reference slot, an ElementRef, a typed
// reference record, an owned element, a plain word.
constexpr members::Member SlotRow(u32 offset) {
  return {.offset = offset, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord};
}
constexpr members::Member ElementRefRow(u32 offset) {
  return {.offset = offset, .kind = members::Kind::kRecord, .width = sizeof(ElementRef), .record = kElementRefRecord};
}
constexpr members::Member TypedRecordRow(u32 offset) {
  return {.offset = offset, .kind = members::Kind::kRecord, .width = sizeof(OwnedRef), .record = kOwnedRefRecord};
}
constexpr members::Member ElementRow(u32 offset) { return {.offset = offset, .kind = members::Kind::kElementSlot}; }
constexpr members::Member WordRow(u32 offset) { return {.offset = offset, .kind = members::Kind::kU32}; }

// The versioned chunk of an op: the class's current version, the accepted
// versions and the script op's base load with the heap.
constexpr members::LoadFrame OpLoadFrame(u32 version, u32 first, u32 last) {
  return {.version = version, .first = first, .last = last,
          .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true};
}
// The script op's sized-pass base.
inline constexpr u32 kOpSizedBase = AddressOf(guest::script::routine::ScriptOpLoadSizedBase);

// `bytes` read from the chunk's stream into `at` as they are stored.
inline void ReadStored(Guest& g, const members::VersionedLoad& load, u32 at, u32 bytes = 4) {
  const u32 block = g.Read<u32>(g.Read<u32>(load.reader()));
  g.Call(guest::core::routine::BlockStreamRead, Ptr<guest::core::BlockStream>(block), at, bytes);
}

}  // namespace corvale::guest::script::oplike
