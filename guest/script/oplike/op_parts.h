#pragma once

// The parts every op-like class of this folder is built and loaded from: the
// op head, reference slots and typed reference records owned by the op, the
// versioned-load frame over the script op's base load, and plain words read
// as they are stored.
#include "guest/core/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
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

// A reference slot at op + at owned by the op: flag bytes 1, 0, 0 and an
// empty ElementRef keyed by the slot.
inline void BuildOpSlot(Guest& g, u32 op, u32 at) {
  BuildRefSlotRecord(g, op + at, op, guest::script::title::kRefSlotVtable, guest::script::title::kElementRefVtable);
  g.Write<u8>(op + at + 14, 0);
}

// A typed reference record at op + at owned by the op: empty (its owning
// word keyed by itself), kind 7, value 0.
inline void BuildTypedRecord(Guest& g, u32 op, u32 at, u32 vtable) {
  const u32 words[] = {vtable, op, (op + at) | members::kUnsetTag, 7, 0};
  for (u32 w = 0; w < 5; ++w) g.Write<u32>(op + at + 4 * w, words[w]);
}

// The versioned chunk of an op: the class's current version, the accepted
// versions and the script op's base load with the heap.
constexpr members::LoadFrame OpLoadFrame(u32 version, u32 first, u32 last) {
  return {.version = version, .first = first, .last = last,
          .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true};
}

// `bytes` read from the chunk's stream into `at` as they are stored.
inline void ReadStored(Guest& g, const members::VersionedLoad& load, u32 at, u32 bytes = 4) {
  const u32 block = g.Read<u32>(g.Read<u32>(load.reader()));
  g.Call(guest::core::routine::BlockStreamRead, Ptr<guest::core::BlockStream>(block), at, bytes);
}

}  // namespace corvale::guest::script::oplike
