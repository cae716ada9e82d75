// Class354, the loadable value (Class38) with an object reference and a word:
// its versioned load and its deleting destructor.
#include "guest/core/routines.h"
#include "guest/kit/members.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {
constexpr u32 kReference = 120;
}  // namespace

u32 Class354Load(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream,
                              {.version = 4, .first = 3, .last = 4,
                               .base = AddressOf(guest::render::routine::Class38Load), .base_takes_heap = true},
                              heap);
  if (load.accepted()) {
    g.Call(guest::script::routine::ReadObjectRefAndU32, load.reader(), object + kReference);
    if (load.version() == 3) {
      // Version 3 carried one more object and a word: the object is read
      // into the heap and dropped with the word.
      g.Call(guest::core::routine::ReadObjectFromHeap, load.reader(), heap);
      load.SkipU32();
    }
  }
  return load.Close();
}

// The base's destructor body is the one at its own address among the
// controller elements' methods: the base's table (the one Class42 keeps), the
// block set it owns at +112 released, then the managed-object part.
u32 Class354DestroyAndFree(Guest& g, u32 object, u32 flags, u32 vtable) {
  g.Write<u32>(object, vtable);
  return DestroyThenFree(g, object, flags, [](Guest& g, u32 o) { g.Call(guest::input::routine::Class42DestroyBody, o); });
}

}  // namespace corvale::guest::script::ops
