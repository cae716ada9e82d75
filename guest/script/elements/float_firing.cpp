// Firing a float element holder with a context that names one object.
#include "guest/script/elements/float_firing.h"

#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

// Lays out the context, the parameter record and one shared zero vector in a single guest stack
// frame, then evaluates the holder with them.
void FireFloatHolder(Guest& g, u32 holder, u32 object, float a, float b, float c, float d) {
  constexpr u32 kContext = 0, kParams = 32, kZero = kParams + 96;
  // The zero vector starts at 32 + 96 = 128, so the frame takes 128 + 16 = 144 bytes.
  GuestFrame frame(g, kZero + 16);
  const u32 at = frame.Locals();
  // Clears the seven words at +0 to +24, so it has to run before the object and the byte at +24
  // are stored.
  for (u32 i = 0; i < 28; i += 4) g.Write<u32>(at + kContext + i, 0);
  g.Write<u32>(at + kContext, object);
  g.Write<u8>(at + kContext + 24, 1);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(at + kZero + i, 0);
  g.Call(guest::script::routine::FloatParamRecordInit, at + kParams, a, b, c, d, at + kZero, at + kZero);
  g.Call(guest::script::routine::EvaluateFloatElement, holder, at + kContext, at + kParams);
}

}  // namespace corvale::guest::script::elements
