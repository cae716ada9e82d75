#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "guest/kit/sections.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/guest.h"
#include "guest/kit/handles.h"
#include "guest/kit/references.h"
#include "runtime/base/log.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"

// Script classes declared by their member tables. A class lists its members
// once, as rows {offset, kind}; the mechanical functions every script class
// carries are then one row each, bound at their guest address:
//
//   GUEST_MEMBER_TABLE(kProbeTable, {.size = 40, .vtable = 0x8200B000, .members = {{
//       {12, members::Kind::kU32},
//       {16, members::Kind::kElementSlot},
//       {20, members::Kind::kObjectList},
//   }}});
//   GUEST_MEMBER_CREATOR(0x82170000, kProbeTable);
//   GUEST_MEMBER_ASSIGN(0x82170010, kProbeTable, {.flags = true});
//   GUEST_MEMBER_COPY_FROM(0x82170020, {.cast = 0x82170030, .assign = 0x82170010});
//   GUEST_MEMBER_DESTRUCTOR(0x82170040, kProbeTable, {});
//   GUEST_MEMBER_SIZED_PASS(0x82170050, kProbeTable, {.version = 2, .base = 0x8216C930,
//                                                     .steps = {{{16, members::Sized::kMember}}}});
//   GUEST_MEMBER_VISIT(0x82170060, kProbeTable, {});
//   GUEST_MEMBER_CLONE(0x82170070, {.creator = 0x82170000, .assign = 0x82170010});
//   GUEST_FIXED_TEXT_DESCRIBER(0x82170080, 0x8200B100);
//   GUEST_INERT_TEXT(0x82170090);
//
// A table whose row reaches past the class size, is misaligned for its kind,
// overlaps another row or the class head does not compile. Versioned loads
// stay hand-written over the load frame `VersionedLoad`. Every call goes
// through guest addresses, so overrides and fakes take part.
namespace corvale::guest::members {

// Guest addresses of the routines the rows call.

inline constexpr u32 kHandleSlots = handles::kSlots;
inline constexpr u32 kObjectHandleOffset = handles::kObjectOffset;
inline constexpr u32 kObjectFlagsOffset = 56;
inline constexpr u32 kVisitMarks = 0xFFF00000;
inline constexpr u32 kHeapArenaOffset = 40;
inline constexpr u32 kArenaAllocSlot = 4;
inline constexpr u32 kSlotGetType = 0;
inline constexpr u32 kSlotLoadSized = 4;
inline constexpr u32 kSlotLoad = 5;
inline constexpr u32 kSlotVisitMembers = 11;
inline constexpr u32 kSlotGetNext = 20;
inline constexpr u32 kFlagsOffset = 8;  // the head's flag word; bits 0 and 1 move with copies
inline constexpr u32 kCopiedFlagBits = 0x3;
inline constexpr u32 kUnsetTag = 1;  // a slot holding its object's own address | 1 owns nothing

enum class Kind : u8 {
  kNone,
  kU8,
  kU16,
  kU32,
  kF32,
  kKeyPair,        // two words
  kVector,         // 16 bytes, 16-aligned
  kNameBlock,      // the 40-byte object name
  kElementSlot,    // tagged OwnedPtr to a script element
  kReferenceSlot,  // tagged OwnedPtr made from an archive reference
  kObjectList,     // {head, owner}
  kOwnedPtrArray,  // {counted pointer array, owner}
  kCountedArray,   // counted array of `width`-byte elements
  kHandle,         // ObjectHandle
  kRecord,         // embedded record of `width` bytes with its own routines
  kHandlePairArray,  // counted array of 8-byte pairs, the ObjectHandle in word `handle_word` of each
  // A list of handle arrays: a counted array of pointers, each to a counted
  // array of ObjectHandles (or 0). Copied and released through the row's
  // `assign` and `release` like a counted array; visits follow every handle
  // of every array, in list order.
  kHandleArrayList,
  // Owned-reference records built by the creator itself (the record's owner
  // is the containing object): {+0 vtable `init`, +4 owner, +8 tagged owned
  // element, +12 `word`, +16 0}; the pair adds a second tagged element at
  // +20 that points back at the object. Copied by `assign` (destination,
  // source); loaded, passed and visited as embedded records.
  kOwnedRef,
  kOwnedRefPair,
  // The 40-byte object name {text, u16 length +36, u16 key +38}: the creator
  // clears the first text byte and both halves, `assign` is the memory copy
  // (destination, source, byte count); never visited.
  kObjectName,
};

// Routines of an embedded record (ElementRef, ObjectSelector...), each taking
// the record's address first. A record with a vtable answers the sized pass
// (slot 4), versioned loads (slot 5) and visits (slot 11) itself; a plain
// record (no vtable) is copied byte for byte when it has no assignment, and
// visits follow the handle inside it when it has one.
struct RecordRoutines {
  u32 construct = 0;  // (record)
  u32 assign = 0;     // (record, source record); 0: the bytes are copied
  u32 destroy = 0;    // destructor body (record), or 0
  u32 owned_slot = 0;      // with no destructor body: offset + 1 of an OwnedPtr inside the record, reset on destruction
  bool root_vtable = false;  // with no destructor body: the record keeps the root vtable when destroyed
  bool plain = false;        // no vtable
  u32 handle = 0;            // plain records: offset + 1 of an ObjectHandle that visits follow
  u32 load_sized = 0;        // plain records: (record, reader) in the caller's sized block
  // Host forms, for records whose copy, destructor body or (plain records)
  // loads the title has at no routine of its own. A guest routine above
  // takes precedence over a host form.
  u32 (*host_assign)(Guest&, u32 record, u32 source) = nullptr;
  void (*host_destroy)(Guest&, u32 record) = nullptr;
  void (*host_load_sized)(Guest&, u32 record, u32 reader) = nullptr;  // in the caller's sized block
  void (*host_load)(Guest&, u32 record, u32 reader) = nullptr;        // in the caller's versioned chunk
};

struct Member {
  u32 offset = 0;
  Kind kind = Kind::kNone;
  u32 width = 0;  // counted arrays: element width; records: record size
  u32 init = 0;   // creator default of a plain member
  u32 assign = 0;   // counted and pair arrays: (destination field, source field)
  u32 release = 0;  // counted arrays: (field)
  RecordRoutines record{};
  bool visit_directly = false;  // records: always descended into, never tested
  bool own_address = false;     // kU32: the creator stores the object's own address (untagged) in place of `init`
  u32 word = 7;         // kOwnedRef, kOwnedRefPair: the word the creator stores at +12
  u32 handle_word = 0;  // kHandlePairArray: the word of each pair (0 or 1) that holds the handle
  bool handles = false;  // kCountedArray of 4-byte elements: each is an ObjectHandle that visits follow
};

inline constexpr size_t kMaxMembers = 24;

// One class layout: its size and alignment, vtable, the bytes of the base
// part before the first member, and the members in declaration order.
struct Table {
  u32 size = 0;
  u32 alignment = 4;
  u32 vtable = 0;
  u32 head = 12;  // vtable, owner, flag word
  std::array<Member, kMaxMembers> members{};

  constexpr size_t count() const {
    size_t n = 0;
    while (n < members.size() && members[n].kind != Kind::kNone) ++n;
    return n;
  }
};

constexpr u32 SizeOf(const Member& m) {
  switch (m.kind) {
    case Kind::kNone: return 0;
    case Kind::kU8: return 1;
    case Kind::kU16: return 2;
    case Kind::kU32:
    case Kind::kF32:
    case Kind::kElementSlot:
    case Kind::kReferenceSlot:
    case Kind::kCountedArray:
    case Kind::kHandlePairArray:
    case Kind::kHandleArrayList:
    case Kind::kHandle: return 4;
    case Kind::kKeyPair:
    case Kind::kObjectList:
    case Kind::kOwnedPtrArray: return 8;
    case Kind::kVector: return 16;
    case Kind::kNameBlock:
    case Kind::kObjectName: return 40;
    case Kind::kOwnedRef: return 20;
    case Kind::kOwnedRefPair: return 24;
    case Kind::kRecord: return m.width;
  }
  return 0;
}

constexpr u32 AlignOf(const Member& m) {
  switch (m.kind) {
    case Kind::kU8:
    case Kind::kNameBlock:
    case Kind::kObjectName: return 1;
    case Kind::kU16: return 2;
    case Kind::kVector: return 16;
    default: return 4;
  }
}

enum class Fault { kNone, kPastSize, kMisaligned, kOverlap, kInHead, kEmptyRecord, kUnalignedSize, kRecordSlot, kNoCopy, kPairWord,
                   kHandleArray };

// Kinds the table copies only through a routine of the row's.
constexpr bool CopiedByRoutine(Kind k) { return k == Kind::kOwnedRef || k == Kind::kOwnedRefPair || k == Kind::kObjectName; }

constexpr Fault Check(const Table& t) {
  if (t.alignment == 0 || t.size % t.alignment != 0) return Fault::kUnalignedSize;
  const size_t n = t.count();
  for (size_t i = 0; i < n; ++i) {
    const Member& m = t.members[i];
    const u32 size = SizeOf(m);
    if (size == 0) return Fault::kEmptyRecord;
    if (m.kind == Kind::kRecord &&
        (m.record.owned_slot > size || m.record.handle > size || (m.record.owned_slot != 0 && m.record.plain))) {
      return Fault::kRecordSlot;
    }
    if (CopiedByRoutine(m.kind) && m.assign == 0) return Fault::kNoCopy;
    if (m.handle_word > 1) return Fault::kPairWord;
    if (m.handles && (m.kind != Kind::kCountedArray || m.width != 4)) return Fault::kHandleArray;
    if (m.offset < t.head) return Fault::kInHead;
    if (u64{m.offset} + size > t.size) return Fault::kPastSize;
    if (m.offset % AlignOf(m) != 0) return Fault::kMisaligned;
    for (size_t j = 0; j < i; ++j) {
      const Member& o = t.members[j];
      if (m.offset < o.offset + SizeOf(o) && o.offset < m.offset + size) return Fault::kOverlap;
    }
  }
  return Fault::kNone;
}

constexpr const Member* MemberAt(const Table& t, u32 offset) {
  for (size_t i = 0; i < t.count(); ++i) {
    if (t.members[i].offset == offset) return &t.members[i];
  }
  return nullptr;
}

// By index, not by MemberAt: the sanitizer build does not fold the address
// comparison in a constant expression.
constexpr bool Names(const Table& t, u32 offset) {
  for (size_t i = 0; i < t.count(); ++i) {
    if (t.members[i].offset == offset) return true;
  }
  return false;
}

constexpr bool IsSlot(Kind k) { return k == Kind::kElementSlot || k == Kind::kReferenceSlot; }

// The order a copy, destructor or visit row takes the members in, by offset
// (0 ends the list; no member lies at 0). An empty order is the table's own
// (reversed for destruction). A copy or destruction order names every member
// once; a visit order may leave members out.
using MemberOrder = std::array<u32, kMaxMembers>;

struct MemberSequence {
  std::array<u8, kMaxMembers> index{};
  size_t count = 0;
};

constexpr size_t OrderCount(const MemberOrder& o) {
  size_t n = 0;
  while (n < o.size() && o[n] != 0) ++n;
  return n;
}

// Whether every offset of the order names a member, none twice, and (with
// `whole`) every member is named.
constexpr bool OrderFits(const Table& t, const MemberOrder& o, bool whole) {
  const size_t n = OrderCount(o);
  if (n == 0) return true;
  for (size_t i = 0; i < n; ++i) {
    if (!Names(t, o[i])) return false;
    for (size_t j = 0; j < i; ++j) {
      if (o[j] == o[i]) return false;
    }
  }
  return !whole || n == t.count();
}

constexpr MemberSequence Sequence(const Table& t, const MemberOrder& o, bool reverse) {
  MemberSequence out{};
  const size_t n = OrderCount(o);
  if (n == 0) {
    out.count = t.count();
    for (size_t i = 0; i < out.count; ++i) out.index[i] = static_cast<u8>(reverse ? out.count - 1 - i : i);
    return out;
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < t.count(); ++k) {
      if (t.members[k].offset == o[i]) out.index[out.count++] = static_cast<u8>(k);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Creator (heap, owner): allocates in the heap's arena; on success writes the
// owner, a clear flag word, every member's default (plain members `init` or,
// with `own_address`, the object's own address,
// slots unset, lists and arrays empty and owned by the object, records
// through their constructor) and the vtable.

template <const Table& T>
u32 Create(Guest& g, u32 heap, u32 owner) {
  const u32 arena = g.Read<u32>(heap + kHeapArenaOffset);
  const u32 object = g.CallVirtual<u32>(arena, kArenaAllocSlot, T.size, T.alignment, 0u, 0u);
  if (object == 0) return 0;
  g.Write<u32>(object + 4, owner);
  if (T.head >= kFlagsOffset + 4) g.Write<u32>(object + kFlagsOffset, 0);
  for (size_t i = 0; i < T.count(); ++i) {
    const Member& m = T.members[i];
    const u32 at = object + m.offset;
    switch (m.kind) {
      case Kind::kU8: g.Write<u8>(at, static_cast<u8>(m.init)); break;
      case Kind::kU16: g.Write<u16>(at, static_cast<u16>(m.init)); break;
      case Kind::kU32: g.Write<u32>(at, m.own_address ? object : m.init); break;
      case Kind::kF32:
      case Kind::kHandle:
      case Kind::kCountedArray:
      case Kind::kHandlePairArray:
      case Kind::kHandleArrayList: g.Write<u32>(at, m.init); break;
      case Kind::kElementSlot:
      case Kind::kReferenceSlot: g.Write<u32>(at, object | kUnsetTag); break;
      case Kind::kObjectList:
      case Kind::kOwnedPtrArray:
        g.Write<u32>(at, 0);
        g.Write<u32>(at + 4, object);
        break;
      case Kind::kKeyPair:
      case Kind::kVector:
      case Kind::kNameBlock:
        for (u32 b = 0; b < SizeOf(m); b += 4) g.Write<u32>(at + b, 0);
        break;
      case Kind::kRecord:
        if (m.record.construct != 0) g.CallAt(m.record.construct, at);
        break;
      case Kind::kOwnedRefPair:
        g.Write<u32>(at + 20, object | kUnsetTag);
        [[fallthrough]];
      case Kind::kOwnedRef:
        g.Write<u32>(at, m.init);
        g.Write<u32>(at + 4, object);
        g.Write<u32>(at + 8, at | kUnsetTag);
        g.Write<u32>(at + 12, m.word);
        g.Write<u32>(at + 16, 0);
        break;
      case Kind::kObjectName:
        g.Write<u8>(at, 0);
        g.Write<u16>(at + 36, 0);
        g.Write<u16>(at + 38, 0);
        break;
      case Kind::kNone: break;
    }
  }
  g.Write<u32>(object, T.vtable);
  return object;
}

// ---------------------------------------------------------------------------
// Copy assignment (object, source) -> object: the flag bits 0 and 1 when
// asked, the base part's assignment, then every member by its kind.

struct AssignRow {
  bool flags = false;  // move flag bits 0 and 1 of the head's flag word
  u32 base = 0;        // the base part's assignment (object, source), or 0
  MemberOrder order{};  // the members in copy order (every member), or empty: table order
};

inline constexpr AssignRow kTableOrderAssign{};

// The row itself is the template argument (not its order): a reference to a
// member of a template argument is not a template argument every compiler
// takes.
template <const Table& T, const AssignRow& R = kTableOrderAssign>
void AssignMembers(Guest& g, u32 object, u32 source) {
  static constexpr MemberSequence kSequence = Sequence(T, R.order, false);
  for (size_t s = 0; s < kSequence.count; ++s) {
    const Member& m = T.members[kSequence.index[s]];
    const u32 to = object + m.offset, from = source + m.offset;
    switch (m.kind) {
      case Kind::kU8: g.Write<u8>(to, g.Read<u8>(from)); break;
      case Kind::kU16: g.Write<u16>(to, g.Read<u16>(from)); break;
      case Kind::kNameBlock:
        for (u32 b = 0; b < SizeOf(m); ++b) g.Write<u8>(to + b, g.Read<u8>(from + b));
        break;
      case Kind::kU32:
      case Kind::kF32:
      case Kind::kHandle:
      case Kind::kKeyPair:
      case Kind::kVector:
        for (u32 b = 0; b < SizeOf(m); b += 4) g.Write<u32>(to + b, g.Read<u32>(from + b));
        break;
      case Kind::kElementSlot:
      case Kind::kReferenceSlot: g.Call(guest::objects::routine::OwnedPtrAssign, to, from); break;
      case Kind::kObjectList: g.CallAt(AddressOf(guest::script::routine::AssignObjectList), to, from); break;
      case Kind::kOwnedPtrArray: g.Call(guest::core::routine::CloneOwnedPtrArray, to, from); break;
      case Kind::kCountedArray:
      case Kind::kHandlePairArray:
      case Kind::kHandleArrayList:
        if (m.assign != 0) g.CallAt(m.assign, to, from);
        break;
      case Kind::kRecord:
        if (m.record.assign != 0) {
          g.CallAt(m.record.assign, to, from);
        } else if (m.record.host_assign != nullptr) {
          m.record.host_assign(g, to, from);
        } else {
          for (u32 b = 0; b < SizeOf(m); ++b) g.Write<u8>(to + b, g.Read<u8>(from + b));
        }
        break;
      case Kind::kOwnedRef:
      case Kind::kOwnedRefPair: g.CallAt(m.assign, to, from); break;
      case Kind::kObjectName: g.CallAt(m.assign, to, from, SizeOf(m)); break;
      case Kind::kNone: break;
    }
  }
}

template <const Table& T, const AssignRow& R>
u32 Assign(Guest& g, u32 object, u32 source) {
  if (R.flags) {
    const u32 flags = g.Read<u32>(object + kFlagsOffset) & ~kCopiedFlagBits;
    g.Write<u32>(object + kFlagsOffset, flags | (g.Read<u32>(source + kFlagsOffset) & kCopiedFlagBits));
  }
  if (R.base != 0) g.CallAt(R.base, object, source);
  AssignMembers<T, R>(g, object, source);
  return object;
}

// CopyFrom (object, source): the source through the class's checked cast,
// then the assignment. A source of another class (the cast gives 0) copies
// nothing.
struct CopyFromRow {
  u32 cast = 0;    // checked cast (object) -> object or 0
  u32 assign = 0;  // (object, source)
};

template <const CopyFromRow& R>
u32 CopyFrom(Guest& g, u32 object, u32 source) {
  const u32 cast = g.CallAt<u32>(R.cast, source);
  if (cast != 0) g.CallAt(R.assign, object, cast);
  return object;
}

// Clone (object, heap, owner) -> copy or 0: a new object from the class's
// creator, assigned from the object.
struct CloneRow {
  u32 creator = 0;  // (heap, owner)
  u32 assign = 0;   // (object, source)
};

template <const CloneRow& R>
u32 Clone(Guest& g, u32 object, u32 heap, u32 owner) {
  const u32 copy = g.CallAt<u32>(R.creator, heap, owner);
  if (copy != 0) g.CallAt(R.assign, copy, object);
  return copy;
}

// ---------------------------------------------------------------------------
// Destructor body (object): the class's own vtable, the members released in
// reverse order, then the base part's destructor body, or the root vtable
// for a class straight under the root.

struct DestructorRow {
  u32 base = 0;  // the base part's destructor body, or 0
  MemberOrder order{};  // the members in release order (every member), or empty: reverse table order
};

template <const Table& T, const DestructorRow& R>
void DestroyMembers(Guest& g, u32 object) {
  static constexpr MemberSequence kSequence = Sequence(T, R.order, true);
  g.Write<u32>(object, T.vtable);
  for (size_t s = 0; s < kSequence.count; ++s) {
    const Member& m = T.members[kSequence.index[s]];
    const u32 at = object + m.offset;
    switch (m.kind) {
      case Kind::kElementSlot:
      case Kind::kReferenceSlot: g.Call(guest::core::routine::OwnedPtrReset, at); break;
      case Kind::kObjectList: g.Call(guest::script::routine::DeleteObjectList, at); break;
      case Kind::kOwnedPtrArray: g.Call(guest::core::routine::DeleteOwnedPtrArray, at); break;
      case Kind::kCountedArray:
      case Kind::kHandleArrayList:
        if (m.release != 0) g.CallAt(m.release, at);
        break;
      case Kind::kHandlePairArray: g.Call(guest::core::routine::FreeCountedArray, at); break;
      case Kind::kRecord:
        if (m.record.destroy != 0) {
          g.CallAt(m.record.destroy, at);
          break;
        }
        if (m.record.host_destroy != nullptr) {
          m.record.host_destroy(g, at);
          break;
        }
        if (m.record.owned_slot != 0) g.Call(guest::core::routine::OwnedPtrReset, at + m.record.owned_slot - 1);
        if (m.record.root_vtable) g.Write<u32>(at, guest::core::title::kRootVtable);
        break;
      case Kind::kOwnedRefPair:
        g.Call(guest::core::routine::OwnedPtrReset, at + 20);
        [[fallthrough]];
      case Kind::kOwnedRef:
        g.Call(guest::core::routine::OwnedPtrReset, at + 8);
        g.Write<u32>(at, guest::core::title::kRootVtable);
        break;
      default: break;
    }
  }
  if (R.base != 0) {
    g.CallAt(R.base, object);
  } else {
    g.Write<u32>(object, guest::core::title::kRootVtable);
  }
}

// ---------------------------------------------------------------------------
// Sized pass (object, stream): one sized block around the base part's pass
// and a step per member, in the row's order. Reads no plain member.

enum class Sized : u8 {
  kNone,
  kMember,       // LoadSizedPolymorphicMember: the slot's element in a nested block
  kDirect,       // LoadPolymorphicObject on the slot's owned element (0 otherwise)
  kList,         // LoadSizedObjectList
  kHandleTarget,  // SerializeHandleTarget
  kArray,        // LoadPolymorphicArray: every element of a pointer array
  kTrace,        // the word handed to the trace hook
  kRecord,       // the embedded record's own sized load (its slot 4; a plain record's host form)
  kHandlePairs,  // a pair array: its count to the trace hook, then SerializeHandleTarget on each pair's handle
  kNameTrace,    // an object name: its address to the trace hook, the reader second
};

struct SizedStep {
  u32 offset = 0;
  Sized step = Sized::kNone;
};

struct SizedRow {
  u32 version = 1;  // handed to the block opener, which ignores it
  u32 base = 0;     // the base part's sized pass (object, stream), or 0
  std::array<SizedStep, kMaxMembers> steps{};

  constexpr size_t count() const {
    size_t n = 0;
    while (n < steps.size() && steps[n].step != Sized::kNone) ++n;
    return n;
  }
};

constexpr bool StepsNameMembers(const Table& t, const SizedRow& r) {
  for (size_t i = 0; i < r.count(); ++i) {
    if (!Names(t, r.steps[i].offset)) return false;
    if (r.steps[i].step == Sized::kHandlePairs) {
      for (size_t k = 0; k < t.count(); ++k) {
        if (t.members[k].offset == r.steps[i].offset && t.members[k].kind != Kind::kHandlePairArray) return false;
      }
    }
    if (r.steps[i].step == Sized::kRecord) {
      for (size_t k = 0; k < t.count(); ++k) {
        const Member& m = t.members[k];
        const bool owned_ref = m.kind == Kind::kOwnedRef || m.kind == Kind::kOwnedRefPair;
        if (m.offset == r.steps[i].offset && !owned_ref &&
            (m.kind != Kind::kRecord ||
             (m.record.plain && m.record.load_sized == 0 && m.record.host_load_sized == nullptr))) {
          return false;
        }
      }
    }
    if (r.steps[i].step == Sized::kNameTrace) {
      for (size_t k = 0; k < t.count(); ++k) {
        if (t.members[k].offset == r.steps[i].offset && t.members[k].kind != Kind::kObjectName) return false;
      }
    }
  }
  return true;
}

template <const Table& T, const SizedRow& R>
void SizedPass(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, R.version);
  if (R.base != 0) g.CallAt(R.base, object, stream);
  for (size_t i = 0; i < R.count(); ++i) {
    const u32 at = object + R.steps[i].offset;
    switch (R.steps[i].step) {
      case Sized::kMember: g.Call(guest::script::routine::LoadSizedPolymorphicMember, at, reader); break;
      case Sized::kDirect: {
        const u32 element = g.Read<u32>(at);
        g.Call(guest::core::routine::LoadPolymorphicObject, reader, (element & kUnsetTag) == 0 ? element : 0u);
        break;
      }
      case Sized::kList: g.Call(guest::script::routine::LoadSizedObjectList, at, reader); break;
      case Sized::kHandleTarget: g.Call(guest::core::routine::SerializeHandleTarget, at, reader); break;
      case Sized::kArray: g.Call(guest::core::routine::LoadPolymorphicArray, at, reader); break;
      case Sized::kTrace: g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(at)); break;
      case Sized::kRecord:
        if (const Member* m = MemberAt(T, R.steps[i].offset); m != nullptr && m->record.plain) {
          if (m->record.load_sized != 0) {
            g.CallAt(m->record.load_sized, at, reader);
          } else {
            m->record.host_load_sized(g, at, reader);
          }
        } else {
          g.CallVirtual(at, kSlotLoadSized, stream);
        }
        break;
      case Sized::kHandlePairs: {
        const u32 data = g.Read<u32>(at);
        const u32 n = CountedArrayCount(g, data);
        const u32 word = 4 * MemberAt(T, R.steps[i].offset)->handle_word;
        g.Call(guest::script::routine::EmptyHook, reader, n);
        for (u32 k = 0; k < n; ++k) g.Call(guest::core::routine::SerializeHandleTarget, data + 8 * k + word, reader);
        break;
      }
      case Sized::kNameTrace: g.Call(guest::script::routine::EmptyHook, at, reader); break;
      case Sized::kNone: break;
    }
  }
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// ---------------------------------------------------------------------------
// Member visit (object, mask, parent, callback, user, extra), slot 11: the
// callback for the object itself, then per member its target: a live handle's
// object, a slot's owned element, every element of a list or pointer array,
// the object of every live handle of a handle array or of each array of a
// list of handle arrays, an embedded record. A target that is a SharedBase with a category bit in
// the mask is reported (callback(object, target, user)) and not entered; any
// other target is visited with the object as parent. Records marked
// `visit_directly` are always entered. A handle that no longer names its
// object is skipped.

struct VisitRow {
  u32 base = 0;  // the base part's visit (same arguments) in place of the self report, or 0
  // The self report through InvokeCallbackAndFlag(object, mask, parent,
  // callback, user), which also marks a handled object with the mask's
  // category bits, called whether or not there is a callback.
  bool flag_self = false;
  MemberOrder order{};  // the members visited, in this order, or empty: every member in table order
};

struct VisitCall {
  u32 mask, callback, user, extra;
};

// A member's visit, slot 11 (this, mask, parent, callback, user, extra), as
// a virtual call's signature: a typed visit bound at the slot's target runs
// as a host call (Guest::CallVirtualAs).
using VisitCallSignature = void(u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

inline u32 LiveHandleTarget(const Guest& g, u32 handle) { return handles::Resolve(g, handle); }

// Every visitor enters its members through VisitTarget, one nested guest
// call per entered object. Objects that do not mark themselves (no SharedBase,
// or a visitor that reports without marking) are entered at every reference,
// so a cycle among them, or a long chain, would nest without end: a thread
// enters at most kVisitNestingCap objects deep, and a member past the cap is
// reported as an edge and not entered (logged once per walk).
inline constexpr u32 kVisitNestingCap = 1024;

struct VisitNesting {
  u32 depth = 0;
  bool logged = false;
};

// This thread's nesting (each guest thread runs on its own host thread).
inline VisitNesting& CurrentVisitNesting() {
  thread_local VisitNesting nesting;
  return nesting;
}

inline void LogVisitNestingCap(VisitNesting& nesting, u32 object) {
  if (nesting.logged) return;
  nesting.logged = true;
  QEL_LOG(qel::log::Core(), qel::log::kWarning,
          "corvale: member visit deeper than {} objects at {:08X}; the deeper members are reported, not entered",
          kVisitNestingCap, object);
}

// The cast and the report of a target whose category word has a bit of the
// mask, out of line (ReportedAfterCast, EnteredAfterCast): the walks' loops
// keep only the word's test.
[[gnu::always_inline]] inline bool ReportAfterCast(Guest& g, u32 object, u32 target, const VisitCall& c) {
  if (g.Call(guest::core::routine::SharedBaseDynamicCast, target) == 0) return false;
  if (c.callback != 0) g.CallAt(c.callback, object, target, c.user);
  return true;
}
[[gnu::noinline]] inline bool ReportedAfterCast(Guest& g, u32 object, u32 target, VisitCall c) {
  return ReportAfterCast(g, object, target, c);
}
// The same for a loop that enters the target next: the target when it is
// entered after all, else 0, so that the loop holds no copy of it across
// the call.
[[gnu::noinline]] inline u32 EnteredAfterCast(Guest& g, u32 object, u32 target, const VisitCall& c) {
  return ReportAfterCast(g, object, target, c) ? 0 : target;
}

// The category test: a target that is a SharedBase with a category bit of
// the mask goes to the callback (when there is one) and is not entered. The
// category word is read before the cast: a target without a category bit of
// the mask is entered whatever the cast says, so most targets cost no cast.
// `marks` is the mask's category bits in guest memory's byte order
// (CategoryMarks), against which the word is tested as it lies.
inline u32 CategoryMarks(const VisitCall& c) { return ByteSwap(c.mask & kVisitMarks); }
// The category word as it lies in guest memory.
[[gnu::always_inline]] inline u32 CategoryWord(Guest& g, u32 target) {
  u32 flags;
  std::memcpy(&flags, g.Host(target + kObjectFlagsOffset), sizeof(flags));
  return flags;
}
[[gnu::always_inline]] inline bool ReportedByCategory(Guest& g, u32 object, u32 target, const VisitCall& c, u32 marks) {
  if ((CategoryWord(g, target) & marks) == 0) [[likely]] return false;
  return ReportedAfterCast(g, object, target, c);
}
[[gnu::always_inline]] inline bool ReportedByCategory(Guest& g, u32 object, u32 target, const VisitCall& c) {
  return ReportedByCategory(g, object, target, c, CategoryMarks(c));
}

// One nesting level of this thread's walk, taken once for the targets one
// object enters from one member (a whole list or array costs one count).
// Past the cap, Enter reports a target in place of entering it.
class VisitLevel {
 public:
  VisitLevel() : nesting_(CurrentVisitNesting()), capped_(nesting_.depth >= kVisitNestingCap) {
    if (!capped_) ++nesting_.depth;
  }
  ~VisitLevel() {
    if (!capped_ && --nesting_.depth == 0) nesting_.logged = false;
  }
  VisitLevel(const VisitLevel&) = delete;
  VisitLevel& operator=(const VisitLevel&) = delete;
  // Whether this level is past the cap: its targets are reported, not
  // entered.
  bool capped() const { return capped_; }

  // Inlined into the walks' loops; the report past the cap is out of line.
  [[gnu::always_inline]] void Enter(Guest& g, u32 object, u32 target, const VisitCall& c) {
    if (capped_) [[unlikely]] {
      ReportPastCap(g, object, target, c);
      return;
    }
    g.CallVirtualAs<VisitCallSignature>(target, kSlotVisitMembers, c.mask, object, c.callback, c.user, c.extra);
  }
  [[gnu::always_inline]] void Enter(Guest& g, u32 object, u32 target, const VisitCall& c, VirtualCallSite& site) {
    if (capped_) [[unlikely]] {
      ReportPastCap(g, object, target, c);
      return;
    }
    g.CallVirtualAs<VisitCallSignature>(site, target, kSlotVisitMembers, c.mask, object, c.callback, c.user, c.extra);
  }

 private:
  [[gnu::noinline]] void ReportPastCap(Guest& g, u32 object, u32 target, VisitCall c) {
    LogVisitNestingCap(nesting_, object);
    if (c.callback != 0) g.CallAt(c.callback, object, target, c.user);
  }

  VisitNesting& nesting_;
  bool capped_;
};

// Inlined into the walks, as the loops' tests and entries are.
[[gnu::always_inline]] inline void VisitTarget(Guest& g, u32 object, u32 target, const VisitCall& c, bool test = true) {
  if (test && ReportedByCategory(g, object, target, c)) return;
  VisitLevel level;
  level.Enter(g, object, target, c);
}
[[gnu::always_inline]] inline void VisitTarget(Guest& g, u32 object, u32 target, const VisitCall& c, VirtualCallSite& site,
                                               bool test = true) {
  if (test && ReportedByCategory(g, object, target, c)) return;
  VisitLevel level;
  level.Enter(g, object, target, c, site);
}

// The targets of an owned pointer array, the level's cap tested once for
// all of them (a level past the cap, or none: below it). The array and its
// count are re-read for every element: a visit may replace the array or
// change its count.
[[gnu::always_inline]] inline void VisitOwnedPtrArray(Guest& g, u32 object, u32 at, const VisitCall& c, VirtualCallSite& site,
                                                      VisitLevel* capped) {
  const u32 marks = CategoryMarks(c);
  for (u32 k = 0; k < CountedArrayCount(g, g.Read<u32>(at)); ++k) {
    u32 target = g.Read<u32>(g.Read<u32>(at) + 4 * k);
    if (target == 0 || (target & kUnsetTag) != 0) continue;
    if ((CategoryWord(g, target) & marks) != 0) [[unlikely]] {
      target = EnteredAfterCast(g, object, target, c);
      if (target == 0) continue;
    }
    if (capped != nullptr) {
      capped->Enter(g, object, target, c, site);
    } else {
      g.CallVirtualAs<VisitCallSignature>(site, target, kSlotVisitMembers, c.mask, object, c.callback, c.user, c.extra);
    }
  }
}
// A member's call site, SiteOf's thread storage. ELF thread storage lies at
// a fixed offset from the thread pointer, where a call addresses it directly
// and no register holds it; emulated thread storage costs a call for each
// address taken, so there it is taken once and held in a register.
template <class SiteOf>
[[gnu::always_inline]] inline VirtualCallSite& MemberSite() {
#if defined(__ELF__)
  return SiteOf{}();
#else
  return HeldInRegister(SiteOf{}());
#endif
}

// Below the cap, out of line: a function with nothing to undo when a call
// unwinds needs no frame pointer for the argument it pushes, so the loop
// holds the guest, the count, the array's field, the object, the marks and
// `c` (whose words it reads for each call) in registers, and spills neither
// the element nor the count across the call. Its site is the member's own
// (MemberSite).
template <class SiteOf>
[[gnu::noinline]] void VisitOwnedPtrArrayBelowCap(Guest& g, u32 object, u32 at, const VisitCall& c) {
  VisitOwnedPtrArray(g, object, at, c, MemberSite<SiteOf>(), nullptr);
}

// One member's visit (VisitMembers), its kind known as its code is built,
// its calls made at its own site (MemberSite).
template <class SiteOf>
[[gnu::always_inline]] inline void VisitMember(const Member& m, Guest& g, u32 object, const VisitCall& c) {
  VirtualCallSite& site = MemberSite<SiteOf>();
  const u32 at = object + m.offset;
  switch (m.kind) {
    case Kind::kHandle:
      if (const u32 target = LiveHandleTarget(g, g.Read<u32>(at))) VisitTarget(g, object, target, c, site);
      break;
    case Kind::kElementSlot:
    case Kind::kReferenceSlot: {
      const u32 target = g.Read<u32>(at);
      if (target != 0 && (target & kUnsetTag) == 0) VisitTarget(g, object, target, c, site);
      break;
    }
    case Kind::kObjectList: {
      // A list that runs in a ring ends after as many nodes as objects can exist.
      u32 n = 0;
      VisitLevel level;
      for (u32 e = g.Read<u32>(at); e != 0 && n < kHandleSlots; e = g.CallVirtual<u32>(e, kSlotGetNext), ++n) {
        if (!ReportedByCategory(g, object, e, c)) level.Enter(g, object, e, c, site);
      }
      break;
    }
    case Kind::kOwnedPtrArray: {
      VisitLevel level;
      if (!level.capped()) [[likely]] {
        VisitOwnedPtrArrayBelowCap<SiteOf>(g, object, at, c);
      } else {
        VisitOwnedPtrArray(g, object, at, c, site, &level);
      }
      break;
    }
    case Kind::kCountedArray: {
      if (!m.handles) break;
      // Each live handle's object in array order; the array is re-read too.
      VisitLevel level;
      for (u32 k = 0; k < CountedArrayCount(g, g.Read<u32>(at)); ++k) {
        const u32 target = LiveHandleTarget(g, g.Read<u32>(g.Read<u32>(at) + 4 * k));
        if (target != 0 && !ReportedByCategory(g, object, target, c)) level.Enter(g, object, target, c, site);
      }
      break;
    }
    case Kind::kHandleArrayList: {
      // Each array of the list in order, each live handle's object in the
      // array's order; the list and the array are re-read for every handle.
      VisitLevel level;
      for (u32 k = 0; k < CountedArrayCount(g, g.Read<u32>(at)); ++k) {
        for (u32 j = 0; j < CountedArrayCount(g, g.Read<u32>(g.Read<u32>(at) + 4 * k)); ++j) {
          const u32 target = LiveHandleTarget(g, g.Read<u32>(g.Read<u32>(g.Read<u32>(at) + 4 * k) + 4 * j));
          if (target != 0 && !ReportedByCategory(g, object, target, c)) level.Enter(g, object, target, c, site);
        }
      }
      break;
    }
    case Kind::kHandlePairArray: {
      // The array is re-read for every pair: a visit may replace it.
      VisitLevel level;
      for (u32 k = 0; k < CountedArrayCount(g, g.Read<u32>(at)); ++k) {
        const u32 target = LiveHandleTarget(g, g.Read<u32>(g.Read<u32>(at) + 8 * k + 4 * m.handle_word));
        if (target != 0 && !ReportedByCategory(g, object, target, c)) level.Enter(g, object, target, c, site);
      }
      break;
    }
    case Kind::kRecord:
      if (!m.record.plain) {
        VisitTarget(g, object, at, c, site, !m.visit_directly);
      } else if (m.record.handle != 0) {
        if (const u32 target = LiveHandleTarget(g, g.Read<u32>(at + m.record.handle - 1))) {
          VisitTarget(g, object, target, c, site);
        }
      }
      break;
    case Kind::kOwnedRef:
    case Kind::kOwnedRefPair: VisitTarget(g, object, at, c, site); break;
    default: break;
  }
}

// The call sites of a visit row's members, this thread's: each member
// enters its targets at a site of its own (VisitSiteOf names member S's).
template <const Table& T, const VisitRow& R>
[[QEL_GUEST_DECLARATION_VISIBILITY, QEL_GUEST_THREAD_STORAGE]] inline thread_local constinit
    std::array<VirtualCallSite, Sequence(T, R.order, false).count> visit_sites{};
template <const Table& T, const VisitRow& R, size_t S>
struct VisitSiteOf {
  VirtualCallSite& operator()() const { return visit_sites<T, R>[S]; }
};

template <const Table& T, const VisitRow& R>
void VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  static_assert(R.base == 0 || !R.flag_self, "a visit row reports itself through its base or through the flagging report");
  if (R.base != 0) {
    g.CallAt(R.base, object, mask, parent, callback, user, extra);
  } else if (R.flag_self) {
    g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  } else if (callback != 0) {
    g.CallAt(callback, parent, object, user);
  }
  static constexpr MemberSequence kSequence = Sequence(T, R.order, false);
  const VisitCall c{mask, callback, user, extra};
  // The members one after the other, each member's kind and offsets known
  // as its code is built, each at its own site.
  [&]<size_t... S>(std::index_sequence<S...>) {
    (VisitMember<VisitSiteOf<T, R, S>>(T.members[kSequence.index[S]], g, object, c), ...);
  }(std::make_index_sequence<kSequence.count>{});
}

// A describer (object, text) that appends one fixed title text.
template <u32 Text>
void DescribeFixedText(Guest& g, u32, u32 text) {
  g.Call(guest::core::routine::StrCat, text, Text);
}

// A text method that this title leaves empty (a display text, a text input,
// a debug text; any arguments): it asks ReturnZero, through its guest address,
// for the object that would produce the text, and returns when there is none,
// touching nothing. An answer other than 0 comes only from an override of
// ReturnZero; the text path behind it is not part of the title, so it is
// logged once and nothing is done either.
template <u32 Address>
void InertText(Guest& g) {
  if (g.Call(guest::objects::routine::ReturnZero) == 0) return;
  GUEST_LOG_ONCE(kWarning, "corvale: the text method at {:08X} has no text source; nothing written", Address);
}

// ---------------------------------------------------------------------------
// Versioned-load frame of hand-written loads: the reader on the guest stack,
// the chunk opened with the class's current version, the accepted version
// range and the base part's load; typed readers into the object's fields;
// Close() ends the chunk, after stepping to its end when it was refused, and
// gives the load's result.

struct LoadFrame {
  u32 version = 1;  // handed to the chunk opener
  u32 first = 1;    // accepted versions
  u32 last = 1;
  u32 base = 0;     // the base part's load (object, stream[, heap]) -> bool, or 0
  bool base_takes_heap = false;
  u8 flag = 1;
  bool seek_on_success = false;  // a loaded chunk too is left at its end before it is closed
};

class VersionedLoad {
 public:
  VersionedLoad(Guest& g, u32 object, u32 stream, const LoadFrame& f, u32 heap = 0)
      : g_(g), frame_(g, 32), reader_(frame_.Locals()), object_(object), stream_(stream),
        seek_on_success_(f.seek_on_success) {
    g.Call(guest::core::routine::ChunkReaderBegin, reader_, stream, f.version, f.flag);
    version_ = g.Read<u32>(reader_ + 12);
    accepted_ = version_ >= f.first && version_ <= f.last;
    if (accepted_ && f.base != 0) {
      const u32 ok = f.base_takes_heap ? g.CallAt<u32>(f.base, object, stream, heap) : g.CallAt<u32>(f.base, object, stream);
      accepted_ = (ok & 0xFF) != 0;
    }
  }
  VersionedLoad(const VersionedLoad&) = delete;
  VersionedLoad& operator=(const VersionedLoad&) = delete;

  bool accepted() const { return accepted_; }
  u32 version() const { return version_; }
  // A base part that a hand-written step loads itself and that refused: the
  // chunk is refused as if the frame's own base had.
  void Refuse() { accepted_ = false; }
  u32 reader() const { return reader_; }

  void U8(u32 offset) { g_.Call(guest::core::routine::ChunkReaderReadU8, reader_, object_ + offset); }
  void Bool(u32 offset) { g_.Call(guest::core::routine::ChunkReaderReadBool, reader_, object_ + offset); }
  void U16(u32 offset) { g_.Call(guest::core::routine::ChunkReaderReadU16, reader_, object_ + offset); }
  void U32(u32 offset) { g_.Call(guest::core::routine::ChunkReader_ReadU32, reader_, object_ + offset); }
  void F32(u32 offset) { U32(offset); }
  void KeyPair(u32 offset) { g_.Call(guest::core::routine::ChunkReaderReadU32Pair, reader_, object_ + offset); }
  // A word read and dropped.
  void SkipU32() {
    GuestFrame scratch(g_, 8);
    g_.Call(guest::core::routine::ChunkReader_ReadU32, reader_, scratch.Locals());
  }
  void MemberChunk(u32 offset) { g_.Call(guest::script::routine::LoadVersionedMemberChunk, object_ + offset, reader_); }
  void ObjectRecord(u32 offset) { g_.Call(guest::core::routine::ReadObjectInOwnerHeap, object_ + offset, reader_); }
  void OwnedRef(u32 offset) { g_.Call(guest::core::routine::InstantiateOwnedRef, object_ + offset, reader_); }
  void PointerArray(u32 offset) { g_.Call(guest::core::routine::LoadOwnedPtrArray, object_ + offset, reader_); }
  void Name(u32 offset) { g_.Call(guest::core::routine::ObjectNameReadFromChunk, object_ + offset, reader_); }
  // A reader routine's step on this chunk: (reader) for a nested-chunk skip,
  // (reader, member) for a member read reader first.
  void ReaderStep(u32 routine) { g_.CallAt(routine, reader_); }
  void ReaderFirst(u32 routine, u32 offset) { g_.CallAt(routine, reader_, object_ + offset); }
  // A plain embedded record's load in this chunk (its host form).
  template <const RecordRoutines& R>
  void PlainRecord(u32 offset) {
    static_assert(R.plain && R.host_load != nullptr, "a plain record with a load of its own");
    R.host_load(g_, object_ + offset, reader_);
  }
  // An embedded record's own versioned load, with the heap that holds it.
  void SubObject(u32 offset) {
    const u32 at = object_ + offset;
    const u32 heap = g_.Call(guest::core::routine::FindHeapForPointer, at);
    g_.CallVirtual(at, kSlotLoad, stream_, heap);
  }

  // A refused chunk (and, with seek_on_success, a loaded one) is left at its
  // end; an end word before the position or past the file ends the file, so
  // a damaged chunk never moves the stream backwards.
  u32 Close() {
    if (!accepted_ || seek_on_success_) classes::SeekToChunkEnd(g_, reader_);
    g_.Call(guest::core::routine::ChunkReaderEnd, reader_);
    return accepted_ ? 1 : 0;
  }

 private:
  Guest& g_;
  GuestFrame frame_;
  u32 reader_;
  u32 object_;
  u32 stream_;
  u32 version_ = 0;
  bool accepted_ = false;
  bool seek_on_success_ = false;
};

// ---------------------------------------------------------------------------
// What a row made from a table calls besides its own arguments: the routines
// its members' kinds and its steps need, as reference records for the table
// generator (so a row over a kind whose routine is bound nowhere stops the
// build). Unused entries refer to nothing.

enum class RowOp : u8 { kCreate, kAssign, kDestroy, kSized, kVisit };

inline constexpr size_t kMaxUses = 2 * kMaxMembers + 4;
using RowUseRecords = std::array<ReferenceRecord, kMaxUses>;

constexpr RowUseRecords RowUses(const Table& t, u32 row, RowOp op, const SizedRow& sized = {}) {
  RowUseRecords out{};
  size_t n = 0;
  auto use = [&](u32 target, const char* what) {
    if (target != 0 && n < out.size()) out[n++] = ReferenceRecord{row, target, 0, 0, ReferenceKind::kRoutine, {}, what};
  };
  if (op == RowOp::kSized) {
    use(AddressOf(guest::core::routine::ChunkReaderBeginSized), "sized block opener");
    use(AddressOf(guest::core::routine::ChunkReaderEndSized), "sized block closer");
    for (size_t i = 0; i < sized.count(); ++i) {
      switch (sized.steps[i].step) {
        case Sized::kMember: use(AddressOf(guest::script::routine::LoadSizedPolymorphicMember), "nested sized member"); break;
        case Sized::kDirect: use(AddressOf(guest::core::routine::LoadPolymorphicObject), "direct sized member"); break;
        case Sized::kList: use(AddressOf(guest::script::routine::LoadSizedObjectList), "sized list"); break;
        case Sized::kHandleTarget: use(AddressOf(guest::core::routine::SerializeHandleTarget), "handle target pass"); break;
        case Sized::kArray: use(AddressOf(guest::core::routine::LoadPolymorphicArray), "sized pointer array"); break;
        case Sized::kTrace:
        case Sized::kNameTrace: use(AddressOf(guest::script::routine::EmptyHook), "trace hook"); break;
        case Sized::kHandlePairs:
          use(AddressOf(guest::script::routine::EmptyHook), "trace hook");
          use(AddressOf(guest::core::routine::SerializeHandleTarget), "pair handle pass");
          break;
        default: break;
      }
    }
    return out;
  }
  for (size_t i = 0; i < t.count(); ++i) {
    const Member& m = t.members[i];
    const bool slot = IsSlot(m.kind);
    switch (op) {
      case RowOp::kCreate:
        if (m.kind == Kind::kRecord) use(m.record.construct, "record constructor");
        break;
      case RowOp::kAssign:
        if (slot) use(AddressOf(guest::objects::routine::OwnedPtrAssign), "slot assignment");
        if (m.kind == Kind::kObjectList) use(AddressOf(guest::script::routine::AssignObjectList), "list assignment");
        if (m.kind == Kind::kOwnedPtrArray) use(AddressOf(guest::core::routine::CloneOwnedPtrArray), "pointer array copy");
        if (m.kind == Kind::kCountedArray || m.kind == Kind::kHandlePairArray || m.kind == Kind::kHandleArrayList) {
          use(m.assign, "array assignment");
        }
        if (m.kind == Kind::kRecord) use(m.record.assign, "record assignment");
        if (m.kind == Kind::kOwnedRef || m.kind == Kind::kOwnedRefPair) use(m.assign, "owned reference copy");
        if (m.kind == Kind::kObjectName) use(m.assign, "name copy");
        break;
      case RowOp::kDestroy:
        if (slot || m.kind == Kind::kOwnedRef || m.kind == Kind::kOwnedRefPair ||
            (m.kind == Kind::kRecord && m.record.destroy == 0 && m.record.owned_slot != 0)) {
          use(AddressOf(guest::core::routine::OwnedPtrReset), "slot release");
        }
        if (m.kind == Kind::kObjectList) use(AddressOf(guest::script::routine::DeleteObjectList), "list release");
        if (m.kind == Kind::kOwnedPtrArray) use(AddressOf(guest::core::routine::DeleteOwnedPtrArray), "pointer array release");
        if (m.kind == Kind::kCountedArray || m.kind == Kind::kHandleArrayList) use(m.release, "array release");
        if (m.kind == Kind::kHandlePairArray) use(AddressOf(guest::core::routine::FreeCountedArray), "pair array release");
        if (m.kind == Kind::kRecord) use(m.record.destroy, "record destructor body");
        break;
      case RowOp::kVisit:
        if (slot || m.kind == Kind::kHandle || m.kind == Kind::kObjectList || m.kind == Kind::kOwnedPtrArray ||
            m.kind == Kind::kHandlePairArray || m.kind == Kind::kHandleArrayList || m.handles ||
            m.kind == Kind::kOwnedRef || m.kind == Kind::kOwnedRefPair ||
            (m.kind == Kind::kRecord && (!m.visit_directly || m.record.handle != 0))) {
          use(AddressOf(guest::core::routine::SharedBaseDynamicCast), "category test");
        }
        break;
      case RowOp::kSized: break;
    }
  }
  return out;
}

}  // namespace corvale::guest::members

#define QEL_MEMBER_ROW_USES(address, ...)                                                                  \
  [[gnu::used, QEL_SECTION("qelrefs"), gnu::aligned(8)]] static constinit                               \
      ::corvale::guest::members::RowUseRecords qelmembers_uses_##address = ::corvale::guest::members::RowUses(__VA_ARGS__)

// A member table, checked when it is declared.
#define GUEST_MEMBER_TABLE(name, ...)                                                                             \
  inline constexpr ::corvale::guest::members::Table name = __VA_ARGS__;                                        \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kPastSize,          \
                "member table " #name ": a row reaches past the class size");                                  \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kMisaligned,        \
                "member table " #name ": a row is misaligned for its kind");                                   \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kOverlap,           \
                "member table " #name ": two rows overlap");                                                   \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kInHead,            \
                "member table " #name ": a row lies in the class head");                                       \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kEmptyRecord,       \
                "member table " #name ": a record row has no width");                                          \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kUnalignedSize,     \
                "member table " #name ": the size is not a multiple of the alignment");                       \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kRecordSlot,        \
                "member table " #name ": a record names a slot outside itself");                               \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kNoCopy,            \
                "member table " #name ": an owned reference or name row has no copy routine");                 \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kPairWord,          \
                "member table " #name ": a pair array's handle word is not 0 or 1");                           \
  static_assert(::corvale::guest::members::Check(name) != ::corvale::guest::members::Fault::kHandleArray,       \
                "member table " #name ": a handle array is not a counted array of 4-byte elements")

#define GUEST_MEMBER_CREATOR(address, table)                                \
  GUEST_FUNCTION(address, ::corvale::guest::members::Create<table>);         \
  QEL_MEMBER_ROW_USES(address, table, address, ::corvale::guest::members::RowOp::kCreate)

#define GUEST_MEMBER_ASSIGN(address, table, ...)                                                              \
  static constexpr ::corvale::guest::members::AssignRow qelmembers_assign_##address = __VA_ARGS__;          \
  static_assert(::corvale::guest::members::OrderFits(table, qelmembers_assign_##address.order, true),       \
                "assignment " #address ": the copy order does not name every member of " #table " once");  \
  GUEST_FUNCTION(address, (::corvale::guest::members::Assign<table, qelmembers_assign_##address>));        \
  QEL_GUEST_REFERENCE(address, kBase, qelmembers_assign_##address.base, "base assignment");                 \
  QEL_MEMBER_ROW_USES(address, table, address, ::corvale::guest::members::RowOp::kAssign)

#define GUEST_MEMBER_COPY_FROM(address, ...)                                                                  \
  static constexpr ::corvale::guest::members::CopyFromRow qelmembers_copy_##address = __VA_ARGS__;          \
  GUEST_FUNCTION(address, ::corvale::guest::members::CopyFrom<qelmembers_copy_##address>);                \
  QEL_GUEST_REFERENCE(address, kRoutine, qelmembers_copy_##address.cast, "checked cast");                   \
  QEL_GUEST_REFERENCE(address, kCopy, qelmembers_copy_##address.assign, "assignment")

#define GUEST_MEMBER_CLONE(address, ...)                                                                      \
  static constexpr ::corvale::guest::members::CloneRow qelmembers_clone_##address = __VA_ARGS__;            \
  GUEST_FUNCTION(address, ::corvale::guest::members::Clone<qelmembers_clone_##address>);                  \
  QEL_GUEST_REFERENCE(address, kCreator, qelmembers_clone_##address.creator, "creator");                    \
  QEL_GUEST_REFERENCE(address, kCopy, qelmembers_clone_##address.assign, "assignment")

#define GUEST_MEMBER_DESTRUCTOR(address, table, ...)                                                          \
  static constexpr ::corvale::guest::members::DestructorRow qelmembers_destructor_##address = __VA_ARGS__;  \
  static_assert(::corvale::guest::members::OrderFits(table, qelmembers_destructor_##address.order, true),   \
                "destructor " #address ": the release order does not name every member of " #table " once"); \
  GUEST_FUNCTION(address, (::corvale::guest::members::DestroyMembers<table, qelmembers_destructor_##address>)); \
  QEL_GUEST_REFERENCE(address, kBase, qelmembers_destructor_##address.base, "base destructor body");       \
  QEL_MEMBER_ROW_USES(address, table, address, ::corvale::guest::members::RowOp::kDestroy)

#define GUEST_MEMBER_SIZED_PASS(address, table, ...)                                                          \
  static constexpr ::corvale::guest::members::SizedRow qelmembers_sized_##address = __VA_ARGS__;            \
  static_assert(::corvale::guest::members::StepsNameMembers(table, qelmembers_sized_##address),              \
                "sized pass " #address ": a step names no member row of " #table " that it fits");                             \
  GUEST_FUNCTION(address, (::corvale::guest::members::SizedPass<table, qelmembers_sized_##address>));      \
  QEL_GUEST_REFERENCE(address, kBase, qelmembers_sized_##address.base, "base sized pass");                 \
  QEL_MEMBER_ROW_USES(address, table, address, ::corvale::guest::members::RowOp::kSized, qelmembers_sized_##address)

#define GUEST_MEMBER_VISIT(address, table, ...)                                                               \
  static constexpr ::corvale::guest::members::VisitRow qelmembers_visit_##address = __VA_ARGS__;            \
  static_assert(::corvale::guest::members::OrderFits(table, qelmembers_visit_##address.order, false),       \
                "visit " #address ": the visit order names a member of " #table " twice or none");          \
  GUEST_FUNCTION(address, (::corvale::guest::members::VisitMembers<table, qelmembers_visit_##address>));   \
  QEL_GUEST_REFERENCE(address, kBase, qelmembers_visit_##address.base, "base visit");                      \
  QEL_GUEST_REFERENCE(address, kRoutine,                                                                      \
                      qelmembers_visit_##address.flag_self                                                    \
                          ? AddressOf(::corvale::guest::core::routine::InvokeCallbackAndFlag)                 \
                          : 0u,                                                                               \
                      "flagging self report");                                                                \
  QEL_MEMBER_ROW_USES(address, table, address, ::corvale::guest::members::RowOp::kVisit)

#define GUEST_INERT_TEXT(at)                                            \
  GUEST_FUNCTION(at, ::corvale::guest::members::InertText<at>);         \
  QEL_GUEST_REFERENCE(at, kRoutine, AddressOf(::corvale::guest::objects::routine::ReturnZero), "text source")

#define GUEST_FIXED_TEXT_DESCRIBER(at, text)                            \
  GUEST_FUNCTION(at, ::corvale::guest::members::DescribeFixedText<text>); \
  QEL_GUEST_REFERENCE(at, kRoutine, AddressOf(::corvale::guest::core::routine::StrCat), "text append")
