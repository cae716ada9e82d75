// Compiled by the member-table checks with one CASE_ defined: every case but
// CASE_GOOD must fail to compile.
#include "guest/kit/members.h"

namespace corvale::guest {

using members::Kind;
using members::Sized;

#if defined(CASE_GOOD)
// Gaps between members are allowed: byte 13 belongs to no member, and the step finds its member by
// offset 16.
GUEST_MEMBER_TABLE(kTable, {.size = 32, .members = {{{12, Kind::kU8}, {14, Kind::kU16}, {16, Kind::kVector}}}});
GUEST_MEMBER_SIZED_PASS(0x82090000, kTable, {.steps = {{{16, Sized::kTrace}}}});
#elif defined(CASE_PAST_SIZE)
// The pair starts inside the object, but only 4 bytes are left: 20 - 16.
GUEST_MEMBER_TABLE(kTable, {.size = 20, .members = {{{12, Kind::kU32}, {16, Kind::kKeyPair}}}});
#elif defined(CASE_MISALIGNED)
// 14 is 2 past a multiple of 4, though 14 + 4 = 18 still fits in 20.
GUEST_MEMBER_TABLE(kTable, {.size = 20, .members = {{{14, Kind::kU32}}}});
#elif defined(CASE_VECTOR_MISALIGNED)
// 20 would do for a word, and 28 bytes remain, so only the vector's stricter alignment can refuse
// it.
GUEST_MEMBER_TABLE(kTable, {.size = 48, .members = {{{20, Kind::kVector}}}});
#elif defined(CASE_OVERLAP)
// A list takes two words, 12 to 19, so the slot at 16 falls on its second.
GUEST_MEMBER_TABLE(kTable, {.size = 24, .members = {{{12, Kind::kObjectList}, {16, Kind::kElementSlot}}}});
#elif defined(CASE_IN_HEAD)
GUEST_MEMBER_TABLE(kTable, {.size = 16, .members = {{{8, Kind::kU32}}}});
#elif defined(CASE_EMPTY_RECORD)
// No width is given, so the record covers no bytes.
GUEST_MEMBER_TABLE(kTable, {.size = 40, .members = {{{12, Kind::kRecord}}}});
#elif defined(CASE_UNALIGNED_SIZE)
// The member fits and is aligned; the size alone is at fault.
GUEST_MEMBER_TABLE(kTable, {.size = 18, .members = {{{12, Kind::kU16}}}});
#elif defined(CASE_STEP_NAMES_NO_MEMBER)
GUEST_MEMBER_TABLE(kTable, {.size = 16, .members = {{{12, Kind::kElementSlot}}}});
// The only member is at 12, so offset 8 matches none.
GUEST_MEMBER_SIZED_PASS(0x82090000, kTable, {.steps = {{{8, Sized::kMember}}}});
#elif defined(CASE_RECORD_SLOT_OUTSIDE)
// Slots are written as offset + 1, so this one is at 8, just past a record of 8 bytes.
GUEST_MEMBER_TABLE(kTable, {.size = 24, .members = {{{.offset = 12, .kind = Kind::kRecord, .width = 8,
                                                     .record = {.owned_slot = 8 + 1}}}}});
#elif defined(CASE_RECORD_STEP_ON_PLAIN)
GUEST_MEMBER_TABLE(kTable, {.size = 24, .members = {{{.offset = 12, .kind = Kind::kRecord, .width = 8,
                                                     .record = {.plain = true}}}}});
GUEST_MEMBER_SIZED_PASS(0x82090000, kTable, {.steps = {{{12, Sized::kRecord}}}});
#endif

}  // namespace corvale::guest
