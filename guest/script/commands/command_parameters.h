#pragma once

// How the script commands read their parameters: the title's K0 and K1, a
// float or object parameter slot, and a duration in seconds as ticks.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/script/model/model.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

// The virtual an element is evaluated through: f1 its float, r3 its object
// when asked with r4 = 1.
inline constexpr u32 kSlotEvaluate = 13;

// Read in the scalar floating-point mode, in which the commands compute.
inline float K0(Guest& g) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(guest::core::title::kFloatZero);
}
inline float K1(Guest& g) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(guest::core::title::kFloatOne);
}

// A Class67 element's placement: its 4x4 matrix, and that matrix's
// position row.
inline constexpr u32 kClass67Matrix = 96;
inline constexpr u32 kClass67Position = 144;

// A parameter word names an element when it is non-zero with bit 0 clear.
inline u32 ElementOf(u32 word) { return word != 0 && (word & 1) == 0 ? word : 0; }

// The float of the parameter word at `slot`: its element's, else K0.
inline float FloatParam(Guest& g, u32 slot) {
  const u32 element = ElementOf(g.Read<u32>(slot));
  return element != 0 ? g.CallVirtual<float>(element, kSlotEvaluate) : K0(g);
}

// The object of the parameter word at `slot`, or 0.
inline u32 ObjectParam(Guest& g, u32 slot) {
  const u32 element = ElementOf(g.Read<u32>(slot));
  return element != 0 ? g.CallVirtual<u32>(element, kSlotEvaluate, 1u) : 0;
}

// A float parameter's value, `fallback` when its slot holds no element.
inline float FloatParamOr(Guest& g, u32 slot, float fallback) {
  return ElementOf(g.Read<u32>(slot)) != 0 ? FloatParam(g, slot) : fallback;
}

// A float as an integer as the title converts it (in the scalar
// floating-point mode): truncated toward zero, saturating, a NaN giving
// -2147483648.
inline s32 IntegerOf(Guest& g, double value) {
  EnterScalarFloatMode(g.ctx);
  return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(value)));
}
// The integer of the float parameter at `slot` (its element runs first).
inline s32 IntParam(Guest& g, u32 slot) { return IntegerOf(g, FloatParam(g, slot)); }

// The head evaluation frame (0 outside any frame) and one of its words (0
// without a frame).
inline u32 HeadFrame(Guest& g) { return g.Read<u32>(guest::script::title::kScriptFrameStackHead); }
inline u32 FrameWord(Guest& g, u32 offset) {
  const u32 frame = HeadFrame(g);
  return frame != 0 ? g.Read<u32>(frame + offset) : 0;
}
// The head frame's context matrix: 0 outside a frame, in a frame without a
// context, or a context without a matrix (then it counts as missing).
inline u32 FrameContextMatrix(Guest& g) {
  const u32 context = FrameWord(g, offsetof(EvaluationFrame, args));
  return context != 0 ? g.Read<u32>(context + offsetof(EvaluationArgs, word16)) : 0;
}

// Seconds as ticks: the title's tick rate times the seconds, rounded to
// single and truncated with saturation (a NaN gives -2147483648).
inline s32 TicksOf(Guest& g, float seconds) {
  EnterScalarFloatMode(g.ctx);
  const double rate = static_cast<double>(g.Read<s32>(guest::core::title::kTimebaseFrequency));
  return static_cast<s32>(ConvertToWordTruncated(MultiplySingle(RoundToSingle(rate), seconds)));
}

}  // namespace corvale::guest::script::commands
