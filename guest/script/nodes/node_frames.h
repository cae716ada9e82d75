#pragma once

// The frames every script node class is built on: its parent level (the
// script node base or the ScriptNodeB base one nesting level deeper), the
// kinds of its members as member-table rows, and the versioned-chunk frame
// over the parent's load. A node's head is its vtable and owner (no flag
// word): members start at +8.
//
// Member kinds (offsets within the member):
//   element           u32 tagged owned element (the node's own address | 1: none)
//   ElementRef        24 bytes; copied by ElementRef::Assign, nothing to release
//   RefParam          44 bytes, the owned-pair record: an owned-reference head
//                     and an ElementRef at +20; destroyed by DestroyOwnedPair
//   reference slot    20 bytes owned by the node: +0 vtable, +4 owner, +8
//                     tagged element, +12 kind word, +16 value word; copied by
//                     OwnedRef::Assign, its element reset and the root vtable
//                     stored when destroyed
//   slot record       36-byte RefRecordC
//   RefHolder         56 bytes: +8 word, +12 RefParam; destroyed by its body
//   object name       40 bytes: copied with the C runtime's memory copy
//   object handle     u32, 0 none
#include "guest/console/routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

enum class NodeParent : u8 { kScriptNode, kScriptNodeB };

inline constexpr u32 kNodeHead = 8;

// The parent level's sized pass (object, stream).
constexpr u32 NodeSizedBase(NodeParent parent) {
  return parent == NodeParent::kScriptNode ? AddressOf(guest::script::routine::ScriptNodeLoadSizedBase)
                                           : AddressOf(guest::render::routine::LoadSizedScriptNodeBase);
}

// The parent level's versioned load (object, stream, heap) -> bool.
constexpr u32 NodeLoadBase(NodeParent parent) {
  return parent == NodeParent::kScriptNode ? AddressOf(guest::render::routine::LoadVersion1Chunk)
                                           : AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase);
}

// A node's versioned chunk: opened with the class's current version, versions
// first..last taken when the parent level loads. A refused chunk is left at
// its end (the file's end for a damaged end word); a loaded one is closed
// where its members end.
constexpr members::LoadFrame NodeLoadFrame(NodeParent parent, u32 version, u32 first, u32 last) {
  return {.version = version, .first = first, .last = last, .base = NodeLoadBase(parent), .base_takes_heap = true};
}

// The reference slots that the parameter-bearing nodes hold: their vtable
// and kind word.
inline constexpr u32 kNodeRefSlotVtable = guest::script::title::kOwnedRefKindVtable;
inline constexpr u32 kNodeRefSlotWord = 7;

// An ElementRef of a node: copied by ElementRef::Assign; its destruction is
// the node's own (no step).
inline constexpr members::RecordRoutines kNodeElementRefRecord = {.assign = AddressOf(guest::script::routine::ElementRefAssign)};

constexpr members::Member NodeWord(u32 at) { return {.offset = at, .kind = members::Kind::kU32}; }
constexpr members::Member NodeByte(u32 at) { return {.offset = at, .kind = members::Kind::kU8}; }
constexpr members::Member NodeElement(u32 at) { return {.offset = at, .kind = members::Kind::kElementSlot}; }
constexpr members::Member NodeHandle(u32 at) { return {.offset = at, .kind = members::Kind::kHandle}; }
constexpr members::Member NodeElementRef(u32 at) {
  return {.offset = at, .kind = members::Kind::kRecord, .width = sizeof(ElementRef), .record = kNodeElementRefRecord};
}
constexpr members::Member NodeRefParam(u32 at) {
  return {.offset = at, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord};
}
constexpr members::Member NodeSlotRecord(u32 at) {
  return {.offset = at, .kind = members::Kind::kRecord, .width = sizeof(RefRecordC), .record = kRefRecordCRecord};
}
// A RefHolder (56 bytes: +8 word, +12 RefParam): its destructor body; copied
// as the word and the RefParam, its vtable and owner left.
constexpr members::Member NodeRefHolder(u32 at) {
  return {.offset = at, .kind = members::Kind::kRecord, .width = sizeof(RefHolder), .record = kRefHolderRecord};
}
// A reference slot the creator builds (vtable, the node as owner, unset
// element, kind word).
constexpr members::Member NodeRefSlot(u32 at, u32 vtable = kNodeRefSlotVtable, u32 word = kNodeRefSlotWord) {
  return {.offset = at, .kind = members::Kind::kOwnedRef, .init = vtable,
          .assign = AddressOf(guest::script::routine::OwnedRefAssign), .word = word};
}
constexpr members::Member NodeObjectName(u32 at) {
  return {.offset = at, .kind = members::Kind::kObjectName, .assign = AddressOf(guest::console::routine::CopyMemory)};
}

// A node's RefParam as its constructor builds it: the RefParam vtable, the
// node as owner, no element, flag bytes 1, 0, 0, word 0, and its ElementRef
// owned by the RefParam, empty.
inline void BuildNodeRefParam(Guest& g, u32 at, u32 node) {
  BuildRefSlotRecord(g, at, node, guest::script::title::kRefSlotVtable, guest::script::title::kElementRefVtable);
  g.Write<u8>(at + 14, 0);
}

}  // namespace corvale::guest::script::nodes
