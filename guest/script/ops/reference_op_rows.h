#pragma once

// Member rows and small pieces shared by the ops that hold reference pairs,
// reference holders and list holders (Class413, Class586, Class167, Class223,
// Class251, Class353, ClassC9895DEF, Class138, Class550 and Class771).
#include "guest/console/routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops::rows {

namespace mem = ::corvale::guest::members;

constexpr mem::Member Word(u32 at, u32 init = 0) { return {at, mem::Kind::kU32, 0, init}; }
constexpr mem::Member Byte(u32 at, u32 init = 0) { return {at, mem::Kind::kU8, 0, init}; }
constexpr mem::Member Slot(u32 at) { return {at, mem::Kind::kElementSlot}; }
constexpr mem::Member Handle(u32 at) { return {at, mem::Kind::kHandle}; }
constexpr mem::Member Array(u32 at) { return {at, mem::Kind::kOwnedPtrArray}; }
// A 20-byte OwnedRef record.
constexpr mem::Member OwnedRefAt(u32 at) {
  return {.offset = at, .kind = mem::Kind::kRecord, .width = sizeof(OwnedRef), .record = kOwnedRefRecord};
}
// A reference pair: an OwnedRef-layout record and the ElementRef it holds,
// copied and destroyed together.
constexpr mem::Member RefPairAt(u32 at) {
  return {.offset = at, .kind = mem::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord};
}
// A 40-byte object name, copied with the C runtime's memory copy.
constexpr mem::Member NameAt(u32 at) {
  return {.offset = at, .kind = mem::Kind::kObjectName, .assign = AddressOf(guest::console::routine::CopyMemory)};
}
constexpr mem::Member RefHolderAt(u32 at) {
  return {.offset = at, .kind = mem::Kind::kRecord, .width = sizeof(RefHolder), .record = kRefHolderRecord};
}
// The 28-byte list holder: copied by its own assignment, its list deleted by
// its destructor body.
inline constexpr mem::RecordRoutines kListHolderRoutines = {
    .assign = AddressOf(guest::script::routine::RefRecordDAssign),
    .destroy = AddressOf(guest::script::routine::ListHolderDestroy)};
inline constexpr u32 kListHolderSize = 28;
constexpr mem::Member ListHolderAt(u32 at) {
  return {.offset = at, .kind = mem::Kind::kRecord, .width = kListHolderSize, .record = kListHolderRoutines};
}

constexpr mem::SizedStep Trace(u32 at) { return {at, mem::Sized::kTrace}; }
constexpr mem::SizedStep Nested(u32 at) { return {at, mem::Sized::kMember}; }
constexpr mem::SizedStep Direct(u32 at) { return {at, mem::Sized::kDirect}; }
constexpr mem::SizedStep Record(u32 at) { return {at, mem::Sized::kRecord}; }
constexpr mem::SizedStep HandleTarget(u32 at) { return {at, mem::Sized::kHandleTarget}; }
constexpr mem::SizedStep Pointers(u32 at) { return {at, mem::Sized::kArray}; }
constexpr mem::SizedStep NameTrace(u32 at) { return {at, mem::Sized::kNameTrace}; }

inline constexpr u32 kSizedBase = AddressOf(guest::script::routine::ScriptOpLoadSizedBase);
inline constexpr u32 kSlotDescribe = 14;

// The op head: the class's vtable, the owner and a clear flag word.
void OpHead(Guest& g, u32 op, u32 owner, u32 vtable);
// A reference pair at `at` owned by `owner` (the record's flag bytes 1, 0,
// 0), its ElementRef held by the record.
void BuildRefPair(Guest& g, u32 at, u32 owner, u32 record_vtable);
// An empty list holder: vtable, owner, no list, its own address, the class
// word and two zero words.
void BuildListHolder(Guest& g, u32 at, u32 owner);
// An empty counted pointer array {0, owner}.
void BuildPointerArray(Guest& g, u32 at, u32 owner);
// Appends a member's one-line description (its slot 25), or the null text
// when the member word owns nothing.
void DescribeMemberOrNull(Guest& g, u32 text, u32 member);
// The element count of the array at `array` (the member), 0 without data.
u32 PointerCount(Guest& g, u32 array);
// Element 0 of the array at `array`; an array a load left empty or missing
// counts as a null element 0.
u32 FirstElement(Guest& g, u32 array);

}  // namespace corvale::guest::script::ops::rows
