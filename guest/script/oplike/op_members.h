#pragma once

// Pieces the op-like classes build their members from: the ScriptOp head, a
// reference slot, a typed reference record, the raw word read of a
// versioned load and the member rows of the embedded records.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike::parts {

inline constexpr u32 kSlotDescribe = 14;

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

constexpr members::LoadFrame Frame(u32 version, u32 first, u32 last) {
  return {.version = version, .first = first, .last = last,
          .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true};
}
inline constexpr u32 kSizedBase = AddressOf(guest::script::routine::ScriptOpLoadSizedBase);

// The ScriptOp head: owner, a clear flag word, the class's vtable.
inline void BuildHead(Guest& g, u32 op, u32 owner, u32 vtable) {
  g.Write<u32>(op + 4, owner);
  g.Write<u32>(op + 8, 0);
  g.Write<u32>(op, vtable);
}

// A reference slot at `at` owned by the op: its first flag byte `first`, the
// other two 0, an empty ElementRef keyed by the slot.
inline void BuildSlot(Guest& g, u32 op, u32 at, u8 first = 1) {
  BuildRefSlotRecord(g, op + at, op, guest::script::title::kRefSlotVtable, guest::script::title::kElementRefVtable);
  g.Write<u8>(op + at + 12, first);
  g.Write<u8>(op + at + 14, 0);
}

inline void BuildElementRef(Guest& g, u32 op, u32 at) {
  BuildEmptyElementRef(g, op + at, op, guest::script::title::kElementRefVtable);
}

// A typed reference record at `at`: its vtable, owned by the op, empty, its
// kind word `kind`.
inline void BuildTypedRecord(Guest& g, u32 op, u32 at, u32 vtable, u32 kind = 7) {
  g.Write<u32>(op + at, vtable);
  g.Write<u32>(op + at + 4, op);
  g.Write<u32>(op + at + 8, (op + at) | members::kUnsetTag);
  g.Write<u32>(op + at + 12, kind);
  g.Write<u32>(op + at + 16, 0);
}

// An empty object name: first text byte, length and key 0.
inline void BuildName(Guest& g, u32 op, u32 at) {
  g.Write<u8>(op + at, 0);
  g.Write<u16>(op + at + 36, 0);
  g.Write<u16>(op + at + 38, 0);
}

// Four bytes from the chunk's stream straight into the field, as stored.
inline void ReadWord(Guest& g, const members::VersionedLoad& load, u32 field) {
  const u32 block = g.Read<u32>(g.Read<u32>(load.reader()));
  g.Call(guest::core::routine::BlockStreamRead, Ptr<guest::core::BlockStream>(block), field, 4);
}

}  // namespace corvale::guest::script::oplike::parts
