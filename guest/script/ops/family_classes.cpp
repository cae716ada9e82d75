// Registration and creation of the classes under the family bases F5, F10
// and F12 whose getters and creators lie among the op classes: Class322,
// Class323, Class471, Class504, Class226 and Class671, with the
// constructors of Class471 and Class504.
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace cls = ::corvale::guest::classes;
using mem::Kind;

constexpr mem::Member Word(u32 at, u32 init = 0) { return {at, Kind::kU32, 0, init}; }
constexpr mem::Member Half(u32 at) { return {at, Kind::kU16}; }
constexpr mem::Member Byte(u32 at) { return {at, Kind::kU8}; }

// The F5 family's header as its classes build it: two words, the title's
// true value twice and its false value, three flag bytes and a half word.
void BuildFamilyF5Header(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  const u32 one = g.Read<u32>(guest::core::title::kFloatOne), zero = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(object + 16, one);
  g.Write<u32>(object + 20, one);
  g.Write<u32>(object + 24, zero);
  for (u32 at = 28; at <= 30; ++at) g.Write<u8>(object + at, 0);
  g.Write<u16>(object + 32, 0);
}

// Class226 and Class671: the header, three more flag bytes and a half
// word; the two differ only in their vtable.
template <u32 Vtable>
u32 CreateFlagByteClass(Guest& g, u32 heap, u32 owner) {
  const u32 object = cls::AllocateInHeap(g, heap, 44, 4);
  if (object == 0) return 0;
  BuildFamilyF5Header(g, object, owner);
  for (u32 at = 36; at <= 38; ++at) g.Write<u8>(object + at, 0);
  g.Write<u16>(object + 40, 0);
  g.Write<u32>(object, Vtable);
  return object;
}

// The header, then the follow record of Class471 and Class504: two handle
// words, the follow kind and the bone index -1 (none).
void BuildFollowHeader(Guest& g, u32 object, u32 owner) {
  constexpr u16 kNoBone = 0xFFFF;
  BuildFamilyF5Header(g, object, owner);
  g.Write<u32>(object + 36, 0);
  g.Write<u32>(object + 40, 0);
  g.Write<u16>(object + 44, 0);
  g.Write<u16>(object + 46, kNoBone);
}

}  // namespace

// Class471 (object, owner): the header, the follow words and the bone index
// -1 (none), its flag bytes.
u32 Class471Construct(Guest& g, u32 object, u32 owner) {
  BuildFollowHeader(g, object, owner);
  for (u32 at = 48; at <= 50; ++at) g.Write<u8>(object + at, 0);
  g.Write<u16>(object + 52, 0);
  g.Write<u32>(object, 0x8200BFD8);
  return object;
}
GUEST_FUNCTION(0x8218D1C0, Class471Construct);

// Class504 (object, owner): as Class471 to the bone index, then a word of
// -1, five flag bytes and a half word.
u32 Class504Construct(Guest& g, u32 object, u32 owner) {
  BuildFollowHeader(g, object, owner);
  g.Write<u32>(object + 48, 0xFFFFFFFF);
  for (u32 at = 52; at <= 56; ++at) g.Write<u8>(object + at, 0);
  g.Write<u16>(object + 58, 0);
  g.Write<u32>(object, 0x8200C134);
  return object;
}
GUEST_FUNCTION(0x8218E1B8, Class504Construct);

// Class322 (under F10): two words and a word of 1. Class323 (under F12):
// the first byte of its name block, the name's length and key, a word and
// its flag bytes and half word.
GUEST_MEMBER_TABLE(kClass322Table, {.size = 20, .vtable = 0x8200C204, .head = 8,
                                    .members = {{Word(8), Word(12), Word(16, 1)}}});
GUEST_MEMBER_TABLE(kClass323Table, {.size = 64, .vtable = guest::script::title::kLinkedNodeVtable, .head = 8,
                                    .members = {{Byte(8), Half(44), Half(46), Word(48), Byte(52), Byte(53), Byte(56),
                                                 Byte(57), Byte(58), Half(60)}}});
GUEST_MEMBER_CREATOR(0x821AC4B0, kClass322Table);
GUEST_MEMBER_CREATOR(0x821AC5A0, kClass323Table);
GUEST_CREATOR(0x821AC878, {.size = 56, .alignment = 4, .constructor = 0x8218D1C0});  // Class471
GUEST_CREATOR(0x821AC950, {.size = 60, .alignment = 4, .constructor = 0x8218E1B8});  // Class504
GUEST_FUNCTION(0x821ACA28, CreateFlagByteClass<0x8200BF10>);                          // Class226
GUEST_FUNCTION(0x821AD2C0, CreateFlagByteClass<0x8200C0C0>);                          // Class671

GUEST_TYPE_GETTER(0x821AC530, {.cache = 0x824FA7BC, .parent = AddressOf(guest::script::routine::FamilyF10BaseGetType), .id = 322,
                               .creator = 0x821AC4B0, .name = 0x8200E380, .sort = 0x8200535C});
GUEST_TYPE_GETTER(0x821AC640, {.cache = 0x824FE37C, .parent = AddressOf(guest::script::routine::FamilyF12BaseGetType), .id = 323,
                               .creator = 0x821AC5A0, .name = 0x8200E3B8, .sort = 0x8200E3A0});
GUEST_TYPE_GETTER(0x821AC8E0, {.cache = 0x824FA71C, .parent = AddressOf(guest::script::routine::FamilyF5BaseGetType), .id = 471,
                               .creator = 0x821AC878, .name = 0x8200E46C, .sort = 0x8200E454});
GUEST_TYPE_GETTER(0x821AC9B8, {.cache = 0x824FE794, .parent = AddressOf(guest::script::routine::FamilyF5BaseGetType), .id = 504,
                               .creator = 0x821AC950, .name = 0x8200E4A0, .sort = 0x8200E484});
GUEST_TYPE_GETTER(0x821ACAE8, {.cache = 0x824FE638, .parent = AddressOf(guest::script::routine::FamilyF5BaseGetType), .id = 226,
                               .creator = 0x821ACA28, .name = 0x8200E4D4, .sort = 0x8200E4BC});
GUEST_TYPE_GETTER(0x821AD380, {.cache = 0x824FA854, .parent = AddressOf(guest::script::routine::FamilyF5BaseGetType), .id = 671,
                               .creator = 0x821AD2C0, .name = 0x8200E53C, .sort = 0x8200E528});

}  // namespace corvale::guest::script::ops
