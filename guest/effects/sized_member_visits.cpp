// Sized member visits: the walks of the save pass over two classes' members
// inside one sized block. They read no member bytes; each referenced object
// is visited through its own routine and plain members go to the trace hook.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

// A record of a handle list at +8 and a handle at +12.
constexpr LoadField kHandlePairFields[] = {
    {.offset = 8, .kind = FieldKind::kHandleArray},
    {.offset = 12, .kind = FieldKind::kHandle},
};
constexpr LoadTableRow kHandlePair{.version = 3, .fields = kHandlePairFields};
GUEST_SIZED_LOAD(0x821293A0, kHandlePair);  // VisitSizedHandlePair

namespace {

// The instance holder: local matrix +96, owned data +248 (borrowed when its
// low bit is set), template handle +256, optional instance +260.
void VisitPlacedObjectMembers(Guest& g, u32 object, u32, u32 reader) {
  if (const u32 owned = g.Read<u32>(object + 248); (owned & 1) == 0) {
    g.Call(guest::core::routine::LoadPolymorphicObject, reader, owned);
  }
  g.Call(guest::script::routine::EmptyHook, object + 160, reader);
  g.Call(guest::render::routine::TraceTwoVec3, object + 176, reader);
  g.Call(guest::core::routine::LoadPolymorphicObject, reader, g.Read<u32>(object + 212));
  g.Call(guest::render::routine::SerializeHandleArray, object + 216, reader);
  g.Call(guest::render::routine::SerializeHandleArray, object + 236, reader);
  g.Call(guest::world::routine::TracePairArray, object + 220, reader);
  g.Call(guest::script::routine::TraceTwoValues, object + 224, reader);
  g.Call(guest::world::routine::PlacementSetPosition, object + 96, reader);
  g.Call(guest::render::routine::SerializeHandleArray, object + 240, reader);
  g.Call(guest::script::routine::HandleArrayVisit, object + 244, reader);
  g.Call(guest::core::routine::SerializeHandleTarget, object + 256, reader);
  g.Call(guest::core::routine::LoadPolymorphicArray, object + 228, reader);
  const u32 instance = g.Read<u32>(object + 260);
  g.Call(guest::script::routine::EmptyHook, object + 260, reader);
  if (instance != 0) g.Call(guest::core::routine::LoadPolymorphicObject, reader, instance);
}

}  // namespace

constexpr LoadTableRow kPlacedObject{.version = 10,
                                     .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                     .after_sized = VisitPlacedObjectMembers};
GUEST_SIZED_LOAD(0x821293F8, kPlacedObject);  // VisitSizedPlacedObject

}  // namespace corvale::guest::effects
