// The copy bodies of small registered classes: Class200 (a name block, an
// embedded list record and a word), Class717 (a managed object with four
// list records between its bytes and words) and Class137 (words and three
// owning members), and the copy-from virtuals of FamilyF11Base and Class161.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/script/managed/registered_class_methods.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::managed {

namespace {

void CopyWord(Guest& g, u32 object, u32 source, u32 at) { g.Write<u32>(object + at, g.Read<u32>(source + at)); }
void CopyByte(Guest& g, u32 object, u32 source, u32 at) { g.Write<u8>(object + at, g.Read<u8>(source + at)); }
void CopyWords(Guest& g, u32 object, u32 source, u32 from, u32 to) {
  for (u32 at = from; at < to; at += 4) CopyWord(g, object, source, at);
}
void AssignRecord(Guest& g, u32 object, u32 source, u32 at) {
  g.Call(guest::script::routine::RefRecordDAssign, object + at, source + at);
}

}  // namespace

// The 40 bytes +8..+47, the record +48 through its own assignment, the word +76.
u32 Class200Assign(Guest& g, u32 object, u32 source) {
  CopyWords(g, object, source, 8, 48);
  AssignRecord(g, object, source, 48);
  CopyWord(g, object, source, 76);
  return object;
}
GUEST_FUNCTION(0x821C7220, Class200Assign);

// The float at +92 is copied as its bits.
u32 Class717Assign(Guest& g, u32 object, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, object, source);
  CopyByte(g, object, source, 88);
  CopyWord(g, object, source, 92);
  for (const u32 at : {96u, 124u, 152u}) AssignRecord(g, object, source, at);
  CopyByte(g, object, source, 180);
  CopyByte(g, object, source, 181);
  AssignRecord(g, object, source, 184);
  CopyWord(g, object, source, 212);
  CopyWord(g, object, source, 216);
  return object;
}
GUEST_FUNCTION(0x821C7658, Class717Assign);

// The owned pointer +64 is assigned as an owned pointer (cloned into this
// object's heap), as the destructor resets it; not as a second element
// reference.
u32 Class137Assign(Guest& g, u32 object, u32 source) {
  CopyWords(g, object, source, 8, 20);
  g.Call(guest::script::routine::OwnedRefAssign, object + 20, source + 20);
  g.Call(guest::script::routine::ElementRefAssign, object + 40, source + 40);
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 64, source + 64);
  return object;
}

// The value record: word +8, the name block +12..+51, word +52, the three
// vectors +64..+111 and the byte +112.
void FamilyF11BaseCopyFrom(Guest& g, u32 object, u32 other) {
  const u32 source = ::corvale::guest::classes::DynamicCast<AddressOf(guest::script::routine::FamilyF11BaseGetType)>(g, other);
  if (source == 0) return;
  CopyWords(g, object, source, 8, 56);
  CopyWords(g, object, source, 64, 112);
  CopyByte(g, object, source, 112);
}

void Class161CopyFrom(Guest& g, u32 object, u32 other) {
  const u32 source = ::corvale::guest::classes::DynamicCast<AddressOf(guest::script::routine::Class161GetType)>(g, other);
  if (source == 0) return;
  CopyWords(g, object, source, 8, 56);
  g.Write<u16>(object + 56, g.Read<u16>(source + 56));
}

}  // namespace corvale::guest::script::managed
