// Copy assignments of three records: Class261's fields (its subclasses'
// copies call it first), the follow component Class244's name record and
// settings, and the element-reference record {ElementRef at +8, two words}
// that the family F6 classes hold.
#include "guest/script/model/record_copies.h"

#include <cstring>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

void Class261Assign(Guest& g, u32 destination, u32 source) {
  for (const u32 offset : {8u, 12u}) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
  for (const u32 offset : {16u, 17u}) g.Write<u8>(destination + offset, g.Read<u8>(source + offset));
  for (u32 offset = 20; offset <= 44; offset += 4) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
  for (u32 offset = 48; offset <= 54; offset += 2) g.Write<u16>(destination + offset, g.Read<u16>(source + offset));
}
GUEST_FUNCTION(0x821BBF98, Class261Assign);

// A source of another class copies nothing.
u32 Class244Assign(Guest& g, u32 destination, u32 source) {
  if (source == 0 || (g.Call(guest::core::routine::IsKindOf, source, nodes::Class244GetType(g)) & 0xFF) == 0) {
    return destination;
  }
  std::memmove(g.Host(destination + 8), g.Host(source + 8), 40);  // the name record
  g.Write<u32>(destination + 48, g.Read<u32>(source + 48));
  for (const u32 offset : {52u, 53u}) g.Write<u8>(destination + offset, g.Read<u8>(source + offset));
  return destination;
}

u32 ElementRefRecordAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::script::routine::ElementRefAssign, destination + 8, source + 8);
  for (const u32 offset : {32u, 36u}) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
  return destination;
}
GUEST_FUNCTION(0x821B9D60, ElementRefRecordAssign);

// Copy-froms of Class471 and Class226 (family F5): the words +8 and +12, the
// three floats bit for bit, then their 16-bit words and Class471's two words;
// the two bytes at +34 stay. Word copies of +28..+31 and +44..+51 move the
// same bits as the half-word copies they stand for.
namespace {
u32 Class471Cast(Guest& g, u32 object) {
  return classes::DynamicCast<AddressOf(guest::script::ops::routine::Class471GetType)>(g, object);
}
u32 Class226Cast(Guest& g, u32 object) {
  return classes::DynamicCast<AddressOf(guest::script::ops::routine::Class226GetType)>(g, object);
}
}  // namespace

void Class471CopyFrom(Guest& g, u32 object, u32 other) {
  using namespace classes;
  static constexpr CopyRow kRow{.steps = {CopyWords(8, 6), CopyHalf(32), CopyWords(36, 2), CopyWords(44, 2), CopyHalf(52)},
                                .host_cast = &Class471Cast};
  CastAndCopy(g, kRow, object, other);
}

void Class226CopyFrom(Guest& g, u32 object, u32 other) {
  using namespace classes;
  static constexpr CopyRow kRow{.steps = {CopyWords(8, 6), CopyHalf(32), CopyHalf(36), CopyHalf(38), CopyHalf(40)},
                                .host_cast = &Class226Cast};
  CastAndCopy(g, kRow, object, other);
}

// Slot 0 of Class504's table.
u32 Class504TypeOf(Guest& g, u32) { return g.Call(guest::script::ops::routine::Class504GetType); }

}  // namespace corvale::guest::script
