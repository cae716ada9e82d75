// Class24 instances made at run time: creation from an id pair (or two random
// ids) with the handle published in a caller's slot, and the slot restored
// from the world state's bit stream.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render {

GUEST_TYPE_GETTER(0x82137330, {.cache = 0x824BD338, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 24,
                               .creator = 0x821372C8, .name = 0x82006FC0, .sort = 0x82006FB0, .word_a = 0x82006FB8,
                               .word_b = 0x82006FAC});  // Class24
GUEST_CREATOR(0x821372C8, {.size = 96, .alignment = 4, .constructor = AddressOf(guest::effects::routine::Class24Construct)});

namespace {

inline constexpr u32 kRecords = 88;
inline constexpr u32 kRecordSize = 32;
inline constexpr u32 kDeletingDestructorSlot = 9;
inline constexpr u32 kNameBufferSize = 64;

void Destroy(Guest& g, u32 object) { g.CallVirtual(object, kDeletingDestructorSlot, 1u); }

}  // namespace

// (slot, id pair, record count) -> 1 when made: a Class24 with that many
// records (their floats zero), the id pair, a unique id and its name; the
// object the slot named before is released and the slot names the new one.
// A failure destroys the partly made object and leaves the slot alone.
// (The third argument sizes the record list: the path builder passes its
// corner count there.)
u8 Class24Create(Guest& g, u32 slot, u32 pair, u32 count) {
  const u32 type = g.Call(guest::render::routine::Class24GetType);
  const u32 creator = g.At(Ptr<core::TypeDescriptor>(type)).creator;
  const u32 object = g.CallAt<u32>(creator, g.Read<u32>(guest::world::title::kVectorNodeHeapB), 0u);
  if (object == 0) return 0;
  GuestFrame frame(g, kRecordSize + kNameBufferSize);
  const u32 fill = frame.Locals(), name = fill + kRecordSize;
  std::memset(g.Host(fill), 0, kRecordSize);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  for (const u32 word : {0u, 1u, 2u, 4u, 5u}) g.Write<u32>(fill + 4 * word, zero);
  if ((g.Call(guest::render::routine::Array32ResizeB, object + kRecords, static_cast<s32>(count), fill) & 0xFF) == 0) {
    Destroy(g, object);
    return 0;
  }
  core::ManagedObject& m = g.At(Ptr<core::ManagedObject>(object));
  const u32 first = g.Read<u32>(pair), second = g.Read<u32>(pair + 4);
  m.id_a = first;
  m.id_b = second;
  if ((g.Call(guest::core::routine::HandleTableRegister, object) & 0xFF) == 0) {
    Destroy(g, object);
    return 0;
  }
  g.CallAt(AddressOf(guest::core::routine::StrFormat), name, guest::render::title::kClass24NameFormat, first ^ second);
  g.CallAt(AddressOf(guest::objects::routine::RenameAndNotify), object, name);
  g.Call(guest::render::routine::ResolveHandleChecked, slot);
  g.Write<u32>(slot, g.At(Ptr<core::ManagedObject>(object)).handle);
  return 1;
}
GUEST_FUNCTION(0x821375E8, Class24Create);

// (slot, record count) -> Class24Create with two random ids, drawn in order.
u8 Class24CreateRandom(Guest& g, u32 slot, u32 count) {
  GuestFrame frame(g, 16);
  const u32 pair = frame.Locals();
  const u32 first = g.Call(guest::core::routine::RandomInt);
  const u32 second = g.Call(guest::core::routine::RandomInt);
  g.Write<u32>(pair, first);
  g.Write<u32>(pair + 4, second);
  return g.Call(guest::render::routine::Class24Create, slot, pair, count);
}
GUEST_FUNCTION(0x821376E0, Class24CreateRandom);

// (slot, bit stream): the reader of the packed reference. A 0 bit releases
// what the slot names; a 1 bit brings the id (the object made when no object
// has it), the handle and the record list's floats. The bits are read as the
// writer wrote them whether or not an object could be made.
void Class24UnpackRef(Guest& g, u32 slot, u32 stream) {
  if (core::ReadRawBit(g, Ptr<core::BitStream>(stream)) == 0) {
    g.Call(guest::render::routine::ResolveHandleChecked, slot);
    return;
  }
  GuestFrame frame(g, 16);
  const u32 pair = frame.Locals();
  g.Call(guest::core::routine::ReadBitU32, pair, stream);
  if (g.Call(guest::core::routine::LookupObjectById, pair) == 0) {
    g.Write<u32>(pair + 4, 0);
    g.Call(guest::render::routine::Class24Create, slot, pair, 0u);
  }
  g.Call(guest::core::routine::BitStreamReadObjectRef, slot, stream);
  if (const u32 object = core::ResolveHandle(g, g.Read<u32>(slot)); object != 0) {
    // The list's reader refuses a count the stream's remaining bits cannot hold.
    g.Call(guest::render::routine::LoadArray32Bits, object + kRecords, stream);
    g.Call(guest::render::routine::PathFinish, object);
  }
}
GUEST_FUNCTION(0x821377C8, Class24UnpackRef);

}  // namespace corvale::guest::render
