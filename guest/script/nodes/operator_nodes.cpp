// The binary operator node (Class111), the three-operand node (Class112),
// the math function node (Class110), the user query node (Class649) and the
// handle node's evaluate (Class157). Every float step rounds to single
// precision; a fused multiply-add rounds once.
#include <cmath>

#include "guest/console/c_runtime_math.h"
#include "guest/console/c_runtime_math_entries.h"
#include "guest/console/routines.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/nodes/operand_nodes.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

using operands::ArrayCount;
using operands::ArrayEntry;
using operands::Constant;
using operands::One;
using operands::Owns;
using operands::TitleConstant;
using operands::Value;
using operands::Zero;

namespace core_title = ::corvale::guest::core::title;

// The wrap constants: the half range (threshold), the period and the low
// bound of the angle wraps.
constexpr u32 kWrapHalfRange = guest::script::title::kHeadingWrapHigh;         // 0x820019C0
// Added or subtracted once where an angle wrap is needed, never in a loop, so a value more than
// one period out of range is still out of range afterwards. The examples below take a half range
// of 180, a period of 360 and a low bound of -180.
constexpr u32 kWrapPeriod = core_title::kMathConstHeadingWrap;          // 0x820019BC
constexpr u32 kWrapLowBound = core_title::kMathConstHeadingThreshold;   // 0x820019B8
constexpr u32 kAngleToRadians = guest::math::title::kMathConstAngleFactor;   // 0x820019B4
constexpr u32 kRadiansToAngle = core_title::kMathConstInvAngleFactor;        // 0x820019B0
constexpr u32 kEaseA = core_title::kSmoothStepC3;                       // 0x820019A8
constexpr u32 kEaseB = core_title::kFloatTwo;                           // 0x820019AC

// Offset of the operand array's header, which takes two words: the data pointer and, at +4, the
// owning node. The same layout holds at kClass112Operands, four bytes later because Class112 has
// one more plain word in front.
constexpr u32 kClass111Operands = 12;
constexpr u32 kClass112Operands = 16;

// Both header words are written before the resize, because the node's memory may hold anything at
// this point and a stray data pointer would read as an existing array. A zero data pointer is the
// empty array that ArrayCount knows.
void SetUpOperandArray(Guest& g, u32 object, u32 array, u32 count) {
  g.Write<u32>(object + array, 0);
  g.Write<u32>(object + array + 4, object);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + array), count);
}

// The integer part of a float as the guest's truncating conversion gives it.
double IntegerPart(double x) { return static_cast<double>(operands::ToIntSaturating(x)); }

}  // namespace

// ===========================================================================
// Class111.

u32 Class111Construct(Guest& g, u32 object, u32 owner) {
  // Code 0, the logical "and", is what a new node holds until a load sets another. The two operand
  // entries come last, once the node's own words are in place.
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object, guest::script::title::kClass111Vtable);
  SetUpOperandArray(g, object, kClass111Operands, 2);
  return object;
}

// The caller's argument is handed on to both operands, so nested operators all see the same one.
// The result is computed in double variables but rounded at each step by the Single helpers, and
// it leaves as a float.
float Class111Evaluate(Guest& g, u32 object, u32 argument) {
  // Operand 0 is evaluated before the code is checked, so its evaluate runs even for a code above
  // 16. An entry past the array's count reads as 0, and Value then gives the zero constant.
  const double a = Value(g, ArrayEntry(g, object + kClass111Operands, 0), argument);
  const TitleConstant zero{g, core_title::kFloatZero}, one{g, core_title::kFloatOne};
  const u32 code = g.Read<u32>(object + 8);
  if (code > 16) return static_cast<float>(zero);
  // Operand 1 is evaluated only where a case calls this, and each case calls it at most once on
  // its path. Keep it so: the evaluate is a guest call and may have effects, so a second call is
  // not a free reread.
  const auto b = [&] { return Value(g, ArrayEntry(g, object + kClass111Operands, 1), argument); };
  const auto truth = [](bool t) { return t ? 1.0 : 0.0; };
  double r;
  switch (code) {
    // An unordered comparison with zero counts as differing from it.
    case 0: r = a == zero ? zero : (b() != zero ? one : zero); break;
    // Like code 0, this short-circuits: a non-zero a answers one without evaluating operand 1.
    case 1: r = a != zero ? one : (b() != zero ? one : zero); break;
    case 2: { const double v = b(); r = truth(a < v); break; }
    // Written as "not greater" and not as a <= v because the two differ for NaN: a > v is then
    // false, so this answers 1. Codes 5 and 7 also answer 1 for NaN, while 2, 4 and 6 answer 0.
    case 3: { const double v = b(); r = truth(!(a > v)); break; }
    case 4: { const double v = b(); r = truth(a == v); break; }
    case 5: { const double v = b(); r = truth(!(a < v)); break; }
    case 6: { const double v = b(); r = truth(a > v); break; }
    case 7: { const double v = b(); r = truth(!(a == v)); break; }
    case 8: r = AddSingle(b(), a); break;
    case 9: r = SubtractSingle(a, b()); break;
    case 10: r = MultiplySingle(b(), a); break;
    // A zero divisor answers zero instead of infinity or NaN; code 15 treats its divisor the same
    // way.
    case 11: { const double v = b(); r = v == zero ? zero : DivideSingle(a, v); break; }
    // The smaller of the two. If either value is NaN the comparison fails and operand 1 is the
    // answer, and code 13, the larger, does the same, so swapping the operands changes the result
    // for NaN.
    case 12: { const double v = b(); r = v > a ? a : v; break; }
    case 13: { const double v = b(); r = a > v ? a : v; break; }
    case 14: r = RoundToSingle(guest::console::Power(g, a, b())); break;
    case 15: {
      const double v = b();
      r = v == zero ? zero : RoundToSingle(g.Call(guest::console::routine::Remainder, a, v));
      break;
    }
    // The signed shortest turn from a to b. With a = 350 and b = 10, d is -340, which is beyond
    // the half range and negative, so one period is added and the answer is 20.
    case 16: {
      const double d = SubtractSingle(b(), a);
      const double period = Constant(g, kWrapPeriod);
      if (std::fabs(d) <= Constant(g, kWrapHalfRange)) r = d;
      else r = d < zero ? AddSingle(d, period) : SubtractSingle(d, period);
      break;
    }
    default: r = zero; break;
  }
  return static_cast<float>(r);
}

u32 Class111GetResultKind(Guest& g, u32 object) {
  const u32 code = g.Read<u32>(object + 8);
  // Codes 12, 13, 14 and 16 answer kind 11. The remaining codes, the plain arithmetic ones 8 to 11
  // and 15 included, answer 3 like the comparisons.
  return code == 12 || code == 13 || code == 14 || code == 16 ? 11 : 3;
}

namespace {

// The sized and versioned loads of the operand-array nodes: their plain
// words (traced in the sized form, read raw in the versioned form), then the
// operands in order. An archive can leave the array shorter than `count`:
// only the entries it holds load.
template <size_t N>
void LoadOperandsSized(Guest& g, u32 object, u32 stream, const u32 (&words)[N], u32 array, u32 count) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  // The plain words go in the order of the offsets given, and the operands follow. This order is
  // the stream's layout, so reordering a words table changes what is read into each field.
  for (const u32 word : words) block.Trace(g.Read<u32>(object + word));
  for (u32 i = 0; i < count && i < ArrayCount(g, object + array); ++i) {
    const u32 element = ArrayEntry(g, object + array, i);
    // An entry that owns nothing still makes the call, with 0 in place of the element, so each
    // entry takes its turn in the stream.
    g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), Owns(element) ? element : 0u);
  }
}

template <size_t N>
u32 LoadOperands(Guest& g, u32 object, u32 stream, u32 context, const u32 (&words)[N], u32 array, u32 count) {
  // Only version 1 is taken. For another version LoadNodeChunk skips the chunk and answers 0, and
  // neither the words nor the operands are touched.
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    for (const u32 word : words) chunk.Raw(object + word);
    GuestFrame frame(g, 8);
    const u32 local = frame.Locals();
    for (u32 i = 0; i < count && i < ArrayCount(g, object + array); ++i) {
      // The loader works on a guest stack word that starts with the present entry, and the result
      // is copied back afterwards. The array's data pointer is read again for the store, so the
      // entry lands in the array as it stands after the call.
      g.Write<u32>(local, ArrayEntry(g, object + array, i));
      g.Call(guest::core::routine::CreateAndLoadObject, chunk.reader(), context, object, local);
      g.Write<u32>(g.Read<u32>(object + array) + 4 * i, g.Read<u32>(local));
    }
  });
}

// Offsets within the object, in stream order: the operator code for Class111, then the options and
// the kind for Class112.
constexpr u32 kClass111Words[] = {8};
constexpr u32 kClass112Words[] = {8, 12};

}  // namespace

void Class111LoadSized(Guest& g, u32 object, u32 stream) {
  LoadOperandsSized(g, object, stream, kClass111Words, kClass111Operands, 2);
}

u32 Class111Load(Guest& g, u32 object, u32 stream, u32 context) {
  return LoadOperands(g, object, stream, context, kClass111Words, kClass111Operands, 2);
}

// ===========================================================================
// Class112.

u32 Class112Construct(Guest& g, u32 object, u32 owner, u32 vtable) {
  // The virtual table comes from the caller, unlike Class111's. Kind 0, the clamp, and cleared
  // option bits are the starting state.
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + 12, 0);
  SetUpOperandArray(g, object, kClass112Operands, 3);
  return object;
}

// The title constants are read after the operands' evaluate calls, so that
// none is kept across them.
float Class112Evaluate(Guest& g, u32 object) {
  // The kind is checked before anything is evaluated, so an unknown kind runs no operand at all.
  // Class111Evaluate differs here, as it evaluates operand 0 first.
  const u32 kind = g.Read<u32>(object + 12);
  if (kind > 10) return static_cast<float>(Zero(g));
  const auto operand = [&](u32 i) { return Value(g, ArrayEntry(g, object + kClass112Operands, i)); };
  const double a = operand(0);
  // A selection: operand 1 for a non-zero a, operand 2 for zero. Only the chosen one is evaluated.
  // NaN is not equal to zero and so picks operand 1.
  if (kind == 8) return static_cast<float>(a == Zero(g) ? operand(2) : operand(1));
  const double b = operand(1);
  // A range test whose bounds are inclusive unless an option bit makes them strict: bit 0 for the
  // lower bound, bit 1 for the upper. With b = 0, c = 10 and a = 10, options 0 answers one and
  // options 2 answers zero. Operand 2 is not evaluated when the lower test fails.
  if (kind == 2) {
    const u32 options = g.Read<u32>(object + 8);
    const bool lower = (options & 1) != 0 ? a > b : !(b > a);
    if (!lower) return static_cast<float>(Zero(g));
    const double c = operand(2);
    const bool upper = (options & 2) != 0 ? c > a : !(a > c);
    return static_cast<float>(upper ? One(g) : Zero(g));
  }
  const double c = operand(2);
  // Each kind reads the constants it takes.
  const TitleConstant A{g, core_title::kFloatZero}, B{g, core_title::kFloatOne};
  const TitleConstant half{g, kWrapHalfRange}, period{g, kWrapPeriod};
  double r;
  switch (kind) {
    // Clamps a to the range b to c: 12 in 0 to 10 gives 10. A NaN a fails the first comparison and
    // gives b.
    case 0: r = !(a > b) ? b : !(c > a) ? c : a; break;
    // Linear blend from b to c with a unclamped, so a = 1.5, b = 2, c = 4 goes past the end and
    // gives 5. Kind 5 clamps its weight and runs the other way, from c at 0 to b at 1.
    case 1: r = MultiplyAddSingle(SubtractSingle(c, b), a, b); break;
    // Tells whether a and b, taken as angles, lie within c of each other across the wrap. For 350
    // and 10 with c = 30, d is -340, adding the period makes the gap 20, and the answer is one.
    case 3: {
      const double d = SubtractSingle(b, a);
      double gap = std::fabs(d);
      if (!(gap <= half)) gap = std::fabs(d < A ? AddSingle(d, period) : SubtractSingle(d, period));
      r = !(gap > c) ? B : A;
      break;
    }
    // Going out at one end returns the opposite bound itself, not the overshoot: with b = 0 and c
    // = 10, -1 gives 10 and 11 gives 0.
    case 4: r = b > a ? c : !(a > c) ? a : b; break;
    case 5: {
      // The weight is held to 0 to 1, and NaN becomes 0 because a > A fails. With a = 0.25, b = 8
      // and c = 4 the sum is 4 * 0.75 + 0.25 * 8 = 5.
      const double s = !(a > A) ? A : (a < B ? a : B);
      r = MultiplyAddSingle(c, SubtractSingle(B, s), MultiplySingle(s, b));
      break;
    }
    case 6:
      // The linear step: zero at or below b, one at or above c.
      if (b == c || !(a > b)) r = A;
      else if (a >= c) r = B;
      else {
        r = DivideSingle(SubtractSingle(a, b), SubtractSingle(c, b));
        r = r < A ? A : r > B ? B : r;
      }
      break;
    // An angle blend along the shorter way, from c at weight 0 to b at weight 1. With a = 0.25, b
    // = 350 and c = 10, d is -340 and x becomes 20, so v is 0.75 * 20 + 350 = 365, which wraps to
    // 5.
    case 7: {
      const double s = !(a > A) ? A : (B <= a ? B : a);
      const double d = SubtractSingle(c, b);
      const double x = !(std::fabs(d) > half) ? d : !(A > d) ? SubtractSingle(d, period) : AddSingle(d, period);
      const double v = AddSingle(MultiplyAddSingle(SubtractSingle(B, s), x, MultiplySingle(A, s)), b);
      r = v > half ? SubtractSingle(v, period) : v < Constant(g, kWrapLowBound) ? AddSingle(v, period) : v;
      break;
    }
    case 9: r = g.Call(guest::core::routine::FloatRatioKernel, static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)); break;
    case 10: {
      // Smooth blend from b to c: t1 is kEaseA - kEaseB * a, and a is multiplied in twice. With
      // coefficients 3 and 2, a = 0.25, b = 0 and c = 10 give t1 = 2.5, t3 = 6.25 and a result of
      // 1.5625. The weight is not clamped.
      const double t1 = NegativeMultiplySubtractSingle(Constant(g, kEaseB), a, Constant(g, kEaseA));
      const double t3 = MultiplySingle(MultiplySingle(t1, SubtractSingle(c, b)), a);
      r = MultiplyAddSingle(t3, a, b);
      break;
    }
    default: r = A; break;
  }
  return static_cast<float>(r);
}

// ===========================================================================
// Class110.

float Class110Evaluate(Guest& g, u32 object) {
  namespace console = ::corvale::guest::console;
  // The single operand sits in an owned slot at +12, not in an array. It is evaluated before the
  // function is chosen, so an unknown function still runs it and then answers zero.
  const double x = Value(g, g.Read<u32>(object + 12));
  // Each function reads the constants it takes.
  const TitleConstant C0{g, core_title::kFloatZero}, C1{g, core_title::kFloatOne};
  const TitleConstant half{g, core_title::kFloatHalf};
  const TitleConstant low{g, core_title::kFloatMinusOne};  // K(0x820019A4)
  const auto radians = [&] { return MultiplySingle(x, Constant(g, kAngleToRadians)); };
  // Limits x to the range low to one for functions 16 and 17. NaN fails both comparisons and
  // passes through unchanged.
  const auto clamped = [&] { return x <= low ? low : x > C1 ? C1 : x; };
  double r;
  switch (g.Read<u32>(object + 8)) {
    case 0: r = x == C0 ? 1.0 : 0.0; break;
    case 1: r = std::fabs(x); break;
    case 2: r = RoundToSingle(console::CrtMathFb(g, x)); break;
    case 3: r = RoundToSingle(console::CrtMathFc(g, x)); break;
    // Rounds to the nearest integer with halves away from zero: 2.5 becomes 3 and -2.5 becomes -3,
    // since half is added in the operand's own direction before truncation. Results beyond the
    // 32-bit range saturate.
    case 4: r = IntegerPart(x < C0 ? SubtractSingle(x, half) : AddSingle(x, half)); break;
    case 5: r = SquareRootSingle(x); break;
    case 6: r = RoundToSingle(console::CrtMathFd(g, radians())); break;
    case 7: r = RoundToSingle(console::CrtMathFa(g, radians())); break;
    case 8: r = AddSingle(x, C1); break;
    case 9: r = SubtractSingle(x, C1); break;
    case 10: r = -x; break;
    case 11: {
      const double period = Constant(g, kWrapPeriod);
      r = x > Constant(g, kWrapHalfRange) ? SubtractSingle(x, period) : x < Constant(g, kWrapLowBound) ? AddSingle(x, period) : x;
      break;
    }
    case 12: r = RoundToSingle(console::CrtMathFb(g, MultiplySingle(x, Constant(g, guest::script::title::kMathNodeScale)))); break;
    case 13: {
      const double scaled = MultiplySingle(x, Constant(g, guest::render::title::kPanSlopeA));
      // This constant is a 64-bit double, unlike the float constants around it, so it must be read
      // with its own type. The inner result is rounded to single before the outer call; function
      // 14 is the same chain without the scaling.
      const double inner = RoundToSingle(console::CrtMathG(g, scaled, g.Read<double>(guest::script::title::kMathNodeDouble)));
      r = RoundToSingle(console::CrtMathFb(g, inner));
      break;
    }
    case 14: {
      const double inner = RoundToSingle(console::CrtMathG(g, x, g.Read<double>(guest::script::title::kMathNodeDouble)));
      r = RoundToSingle(console::CrtMathFb(g, inner));
      break;
    }
    // Tests for an even integer after truncation, so 3.9 counts as 3 and gives zero. NaN converts
    // to the lowest integer, which is even, and gives one.
    case 15: r = (operands::ToIntSaturating(x) & 1) == 0 ? C1 : C0; break;
    case 16: r = g.Call(guest::math::routine::ClampedArcSine, static_cast<float>(clamped())); break;
    case 17: r = g.Call(guest::math::routine::ClampedArcCosine, static_cast<float>(clamped())); break;
    case 18: r = MultiplySingle(x, x); break;
    case 19: r = MultiplySingle(MultiplySingle(x, x), x); break;
    // Zero of either sign counts as positive, while NaN fails the comparison and gives low.
    case 20: r = x >= 0.0 ? C1 : low; break;
    case 21: r = RoundToSingle(console::CrtMathFe(g, radians())); break;
    case 22: r = MultiplySingle(RoundToSingle(console::CrtMathFf(g, x)), Constant(g, kRadiansToAngle)); break;
    default: r = C0; break;
  }
  return static_cast<float>(r);
}

void Class110LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  block.Trace(g.Read<u32>(object + 8));
  const u32 operand = g.Read<u32>(object + 12);
  g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), Owns(operand) ? operand : 0u);
}

u32 Class110Load(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    g.Call(guest::core::routine::InstantiateOwnedRef, object + 12, chunk.reader());
  });
}

u32 Class110KindCategory(Guest& g, u32 object) {
  const u32 kind = g.Read<u32>(object + 8);
  return kind == 0 || kind == 10 ? 8 : 11;
}

// The owned operand is given up, not deleted: the slot keeps its key word
// (+4 of the element) tagged, and a non-zero value then takes the slot.
u32 Class110ReplaceOperand(Guest& g, u32 object, u32, u32 value) {
  const u32 slot = object + 12;
  const u32 element = g.Read<u32>(slot);
  // The key must be read from the element before the slot is overwritten. The set low bit makes
  // Owns false, so Class110Evaluate sees a zero operand until a value takes the slot. The slot's
  // address is returned, not the old element, so a caller that needs the element has to fetch it
  // beforehand.
  if (Owns(element)) g.Write<u32>(slot, g.Read<u32>(element + 4) | 1);
  if (value != 0) g.Write<u32>(slot, value);
  return slot;
}

// ===========================================================================
// Class649.

float Class649Evaluate(Guest& g, u32 object) {
  const u32 code = g.Read<u32>(object + 8);
  const s32 active = static_cast<s32>(g.Read<u16>(core_title::kActiveUserIndex));
  // Code 6 answers the active user's index itself and evaluates no operand.
  if (code == 6) return static_cast<float>(active);
  s32 user = operands::ToIntSaturating(Value(g, g.Read<u32>(object + 12)));
  // Minus one stands for the active user. The conversion truncates first, so -1.5 also selects it,
  // while -0.5 becomes user 0. An empty operand slot reads as zero and therefore means user 0, not
  // the active one.
  if (user == -1) user = active;
  // The user mask the code names, tested at the user index.
  return g.Call(guest::script::routine::StateBitQuery, code, static_cast<u32>(user));
}

void Class649LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  block.Trace(g.Read<u32>(object + 8));
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 12, block.reader());
}

u32 Class649Load(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 12, chunk.reader());
  });
}

void Class649Describe(Guest& g, u32 object, u32 text, const UserQueryTexts& texts) {
  describe::AppendFormat(g, text, texts.format, texts.label);
  const u32 code = g.Read<u32>(object + 8);
  // Codes 6 and 7 are described without an operand; the closing text follows in either case.
  if (code != 6 && code != 7) describe::AppendOperandText(g, text, g.Read<u32>(object + 12), texts.none);
  describe::AppendText(g, text, texts.closing);
}

u32 Class649DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DeleteThroughBody<guest::script::routine::Class649DestroyBody>(g, object, flags);
}

// ===========================================================================
// Class157: its evaluate is not translated yet; it answers the zero constant.

float Class157Evaluate(Guest& g, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: Class157's evaluate is a least form; it answers the zero constant");
  return static_cast<float>(Zero(g));
}

// The name routine answers a default text for a stale or empty handle.
void Class157Describe(Guest& g, u32 object, u32 text) {
  describe::AppendText(g, text, g.Call(guest::core::routine::GetObjectNameByHandle, object + 8));
}

// ===========================================================================
// Class112's loads, small virtuals and deleting destructor.

void Class112LoadSized(Guest& g, u32 object, u32 stream) {
  LoadOperandsSized(g, object, stream, kClass112Words, kClass112Operands, 3);
}

u32 Class112Load(Guest& g, u32 object, u32 stream, u32 context) {
  return LoadOperands(g, object, stream, context, kClass112Words, kClass112Operands, 3);
}

u32 Class112GetResultKind(Guest& g, u32 object) { return g.Read<u32>(object + 12) == 8 ? 0 : 11; }

u32 Class112GetLabelText(Guest& g, u32 object, u32 argument) {
  // Only kind 8, the selection, has labels of its own, and only for argument 2. Other kinds fall
  // back to the node base's rule.
  if (g.Read<u32>(object + 12) != 8) return ScriptNodeGetLabelText(g, object, argument);
  return argument == 2 ? guest::script::title::kTripleLabelText : core_title::kEmptyText;
}

namespace {
// The operand array is the one member that needs releasing, as the other fields are plain words.
// An owning member added to Class112 needs its step here too.
constexpr ReleaseSteps kClass112Members{{{Release::kOwnedArray, kClass112Operands}}};
}  // namespace

u32 Class112DeletingDestructor(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kClass112Members>(g, object, flags); }

// The node base's label: the separator text for a positive argument when
// bit 3 of the element's slot-22 answer is set, else the empty text.
u32 ScriptNodeGetLabelText(Guest& g, u32 element, u32 argument) {
  constexpr u32 kSlotFlags = 22;
  // The virtual is called whatever the argument is. The argument is compared as signed, so
  // 0xFFFFFFFF counts as -1 and gets the empty text.
  const bool flagged = (g.CallVirtual<u32>(element, kSlotFlags) & 8) != 0;
  return flagged && static_cast<s32>(argument) > 0 ? guest::script::title::kChildSeparator : core_title::kEmptyText;
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(Class157Evaluate, "asked for by Class157's class table; the script node classes name Class157's Evaluate among their services but give neither its address nor its body, and their own description of Class157 gives only its Describe; searched by name, by Class157's handle +8 and its describe, by the evaluators of the one-operand nodes and of the handle nodes: Class158::Evaluate (the f32 +88 of the handle's object, else the constant) has the same one-handle layout, but it is the evaluate of a ScriptNode class with its own table, and no description says that Class157 (of ScriptNodeB) shares it");

}  // namespace corvale::guest::script::nodes
