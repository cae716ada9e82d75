// Class354, the loadable value (Class38) with an object reference and a word:
// its versioned load and its deleting destructor.
#include "guest/core/routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/kit/least_forms.h"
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

// Class38's destructor body, a least form until its address is known: it
// releases nothing of the value's own and ends with the managed-object
// destructor.
void Class38DestroyBody(Guest& g, u32 object) {
  GUEST_LOG_ONCE(kWarning, "corvale: Class38's destructor body is a least form; only the managed-object part is released");
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}

u32 Class354DestroyAndFree(Guest& g, u32 object, u32 flags, u32 vtable) {
  g.Write<u32>(object, vtable);
  return DestroyThenFree(g, object, flags, Class38DestroyBody);
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(Class38DestroyBody, "asked for by the element record helpers' referencing value op; the controller elements name Class38::~Class38 but give neither its address nor its body; searched by name, by Class38's getter 0x820B55D8 and texts, by its fields (+88 to +116, no owned member), by its subclasses' destructors (Class42's platform record release, Class354's deleting destructor) and by Class38's virtual table, which no description gives");

}  // namespace corvale::guest::script::ops
