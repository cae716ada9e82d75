// Small virtuals of the effect-definition classes: three checked casts and
// checked copies, a description forwarder, the length of a two-float
// vector, an empty virtual and the deleting destructor of a buffered shape.
#include "guest/kit/kit.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

using classes::CopyByte;
using classes::CopyCall;
using classes::CopyWord;

GUEST_CHECKED_CAST(0x82123528, 0x8210FB38);  // Class769
GUEST_CHECKED_CAST(0x82123578, 0x8210FD10);  // Class406
GUEST_CHECKED_CAST(0x821235C8, AddressOf(guest::render::routine::Class126GetType));

// A source of another class copies nothing (the cast answers 0).
GUEST_COPY_FROM(0x82126628,
                {.cast = 0x82123528, .steps = {CopyByte(8), CopyWord(12), CopyWord(16), CopyWord(20), CopyWord(24)}});
GUEST_COPY_FROM(0x82126698, {.cast = 0x82123578, .steps = {CopyCall(AddressOf(guest::world::routine::Class406CopyFromBody))}});
GUEST_COPY_FROM(0x821266E0, {.cast = 0x821235C8, .steps = {CopyCall(AddressOf(guest::objects::routine::FiveWordObjectCopyFrom))}});

// (this, text buffer) names the object that the reference at +20 refers to.
void Class769Describe(Guest& g, u32 object, u32 buffer) {
  g.Call(guest::effects::routine::DescribeElementRef, object + 20, buffer, u8{0}, u8{1});
}
GUEST_FUNCTION(0x82126688, Class769Describe);

// (this) -> K times the length of the linked image's size, or of the pair at
// +88 when there is no image: K * sqrt(y * y + (x * x)), the sum one fused
// step, each step rounded to single.
float EvaluateVectorLength(Guest& g, u32 object) {
  GuestFrame frame(g, 16);
  const u32 pair = frame.Locals();
  const u32 found = g.Call(guest::input::routine::GetLinkedImageSize, object, pair);
  EnterScalarFloatMode(g.ctx);
  const u32 from = (found & 0xFF) != 0 ? pair : object + 88;
  const double x = g.Read<float>(from), y = g.Read<float>(from + 4);
  const double sum = MultiplyAddSingle(y, y, MultiplySingle(x, x));
  return static_cast<float>(MultiplySingle(g.Read<float>(guest::core::title::kFloatHalf), SquareRootSingle(sum)));
}
GUEST_FUNCTION(0x82126890, EvaluateVectorLength);

void NoOpVirtual(Guest&) {}
GUEST_FUNCTION(0x82129F48, NoOpVirtual);

GUEST_DELETING_DESTRUCTOR(0x82128DC8, {.destructor = AddressOf(guest::input::routine::DebugPrimitiveListDestroy),
                                       .free = AddressOf(guest::core::routine::FreeToOwningHeap)});  // BufferedShape

}  // namespace corvale::guest::effects
