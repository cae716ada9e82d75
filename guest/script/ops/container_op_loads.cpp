// The versioned loads of the container ops Class215 (an object list and a
// three-element array of owned objects), Class214 (an owned reference and
// two object lists) and Class113 (a word, a byte array and a three-element
// array).
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;

constexpr u32 kThreeElements = 3;
constexpr u32 kSlotDeletingDestructor = 9;

mem::LoadFrame Version1() {
  return {.version = 1, .first = 1, .last = 1, .base = AddressOf(guest::script::routine::ScriptOpLoadBase),
          .base_takes_heap = true};
}

// The three array elements of Class215 and Class113, each made from its
// object record. The constructors size the array to three and nothing here
// resizes it, but a failed resize or a copy leaves it shorter: an element past
// the array's count is still read from the chunk, and the object it makes is
// deleted.
void LoadThreeElements(Guest& g, u32 op, u32 array, u32 reader, u32 heap) {
  GuestFrame frame(g, 8);
  const u32 local = frame.Locals();
  for (u32 i = 0; i < kThreeElements; ++i) {
    const u32 data = g.Read<u32>(op + array);
    const bool held = i < core::CountedArrayCount(g, data);
    g.Write<u32>(local, held ? g.Read<u32>(data + 4 * i) : 0);
    g.Call(guest::core::routine::CreateAndLoadObject, reader, heap, op, local);
    const u32 object = g.Read<u32>(local);
    if (held) {
      g.Write<u32>(g.Read<u32>(op + array) + 4 * i, object);
    } else if (object != 0) {
      g.CallVirtual(object, kSlotDeletingDestructor, 1u);
    }
  }
}

}  // namespace

// Object lists load from the chunk's stream handle. The list, then the three
// array elements.
u32 Class215Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, Version1(), heap);
  if (load.accepted()) {
    g.Call(guest::script::routine::LoadVersionedObjectList, Ptr<ObjectList>(op + 20), stream);
    LoadThreeElements(g, op, 12, load.reader(), heap);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821B3218, Class215Load);

u32 Class214Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, Version1(), heap);
  if (load.accepted()) {
    load.OwnedRef(12);
    g.Call(guest::script::routine::LoadVersionedObjectList, Ptr<ObjectList>(op + 16), stream);
    g.Call(guest::script::routine::LoadVersionedObjectList, Ptr<ObjectList>(op + 24), stream);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821B32E0, Class214Load);

// Class113 (28 bytes): +12 a raw word, +16 a byte array, +20 the array of
// three owned elements.
u32 Class113Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, Version1(), heap);
  if (load.accepted()) {
    g.Call(guest::render::routine::LoadByteArray, op + 16, load.reader());
    load.U32(12);
    LoadThreeElements(g, op, 20, load.reader(), heap);
  }
  return load.Close();
}
GUEST_FUNCTION(0x82213298, Class113Load);

}  // namespace corvale::guest::script::ops
