// The copy bodies of two small registered classes: Class200 (a name block, an
// embedded list record and a word) and Class717 (a managed object with four
// list records between its bytes and words).
#include "guest/core/routines.h"
#include "guest/kit/kit.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::managed {

namespace {

void CopyWord(Guest& g, u32 object, u32 source, u32 at) { g.Write<u32>(object + at, g.Read<u32>(source + at)); }
void CopyByte(Guest& g, u32 object, u32 source, u32 at) { g.Write<u8>(object + at, g.Read<u8>(source + at)); }
void AssignRecord(Guest& g, u32 object, u32 source, u32 at) {
  g.Call(guest::script::routine::RefRecordDAssign, object + at, source + at);
}

}  // namespace

// The 40 bytes +8..+47, the record +48 through its own assignment, the word +76.
u32 Class200Assign(Guest& g, u32 object, u32 source) {
  for (u32 at = 8; at < 48; at += 4) CopyWord(g, object, source, at);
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

}  // namespace corvale::guest::script::managed
