// The random value node (Class282) with its two integer draws, the object
// comparison nodes (Class321, Class444) and the text comparison node
// (Class492). Every float step rounds to single precision; integer sums wrap
// modulo 2^32 as the guest's registers do.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/nodes/operand_nodes.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

using operands::Constant;
using operands::One;
using operands::Owns;
using operands::ToIntSaturating;
using operands::Value;
using operands::WrapAdd;
using operands::Zero;

namespace core_title = ::corvale::guest::core::title;

// Scales a random 32-bit word into a fraction.
constexpr u32 kRandomFractionScale = core_title::kRandomTripleScale;  // 0x820019C4
// The span factor of the ranged draw: the title names no constant of its own
// for it. The draw between two bounds spans (high - low) + one; the ranged
// draw is read the same way, n times one plus one, so that it can reach n.
constexpr u32 kRandomSpanScale = core_title::kFloatOne;
// The whole-number rounding offset: the half constant, as in the math node's
// rounding (symmetric about zero).
constexpr u32 kRoundingOffset = core_title::kFloatHalf;
// Counts the terminator. It sizes both operand locals of the described pair and both buffers that
// Class492Evaluate compares.
constexpr u32 kNameTextSize = 256;

// The texts of the two operands at +8 and +12 through a format of two text
// arguments. A guest writer may write any length: an owned operand's text is
// staged and cut to a 255-character local; an empty one's local is `empty`'s.
template <class Stage, class Empty>
void DescribeOperandPair(Guest& g, u32 object, u32 text, u32 format, Stage&& stage, Empty&& empty) {
  // One frame holds the staging area first, then the two locals. Staging is reused for each
  // operand, but the locals need separate space because the final format reads both texts at once.
  GuestFrame frame(g, describe::kDescribeStaging + 2 * kNameTextSize);
  const u32 staging = frame.Locals();
  const u32 locals[2] = {staging + describe::kDescribeStaging, staging + describe::kDescribeStaging + kNameTextSize};
  for (u32 i = 0; i < 2; ++i) {
    const u32 element = g.Read<u32>(object + 8 + 4 * i);
    if (Owns(element)) {
      // Staging still holds the first operand's text on the second pass. Ending it here makes a
      // writer that adds nothing leave an empty text instead of that leftover.
      g.Write<u8>(staging, 0);
      stage(element, staging);
      describe::CopyBounded(g, locals[i], staging);
    } else {
      empty(locals[i]);
    }
  }
  describe::AppendFormat(g, text, format, locals[0], locals[1]);
}

double RandomWord(Guest& g) { return static_cast<double>(g.Call(guest::core::routine::RandomIntUnseeded)); }

}  // namespace

// ===========================================================================
// Random draws.

s32 RandomIntBetween(Guest& g, s32 low, s32 high) {
  // The draw is low plus a fraction of (high - low + 1), cut to an integer, so both bounds can
  // come out. With low 3 and high 5 the factor is 3: a fraction of 0.5 gives 1.5, cut to 1, and
  // the answer is 4.
  const double a = RoundToSingle(RandomWord(g));
  const double s = RoundToSingle(static_cast<double>(operands::WrapSubtract(high, low)));
  const double x = RoundToSingle(a * Constant(g, kRandomFractionScale));
  const double z = MultiplySingle(AddSingle(One(g), s), x);
  const s32 sum = WrapAdd(low, ToIntSaturating(z));
  // Rounding to single can bring the fraction up to 1.0, and with bounds 3 and 5 the sum is then
  // 6, which this brings back to 5. When high is below low, any fraction from 0 to 1 leaves the
  // sum above high, so the answer is high: 5 and 3 give 3.
  return high < sum ? high : sum;
}

// The second argument is a width, not an upper bound: the results run from low to low + span, both
// included. With low 10 and span 5 the factor is 6, so a fraction of 0.5 gives 3 and the answer is
// 13.
s32 RandomIntInSpan(Guest& g, s32 low, s32 span) {
  const double r = RandomWord(g);
  const double f = MultiplyAddSingle(static_cast<double>(static_cast<float>(span)), Constant(g, kRandomSpanScale), One(g));
  const double p = MultiplySingle(MultiplySingle(RoundToSingle(r), Constant(g, kRandomFractionScale)), f);
  const s32 drawn = WrapAdd(low, ToIntSaturating(p)), top = WrapAdd(low, span);
  // A fraction rounded up to 1.0 would give 16 for low 10 and span 5; the limit brings it back to
  // 15.
  return drawn < top ? drawn : top;
}

// ===========================================================================
// Class282.

float Class282Evaluate(Guest& g, u32 object) {
  const double A = Zero(g);
  // Both operands are evaluated before the mode is looked at, +12 first, so whatever their
  // evaluates do also happens in a mode that draws nothing.
  const double a = Value(g, g.Read<u32>(object + 12));
  const double b = Value(g, g.Read<u32>(object + 16));
  const bool whole = g.Read<u8>(object + 20) != 0;
  double v = A;
  switch (g.Read<u32>(object + 8)) {
    case 1:
      if (whole) {
        // The bounds become integers before the draw, so their fractions play no part: 1.9 and 3.9
        // draw from 1 to 3.
        v = static_cast<float>(RandomIntBetween(g, ToIntSaturating(a), ToIntSaturating(b)));
      } else {
        // The word is multiplied by the width first and scaled in the same step that adds the
        // lower bound; another grouping could change the last bit of the result. With a 2, b 6 and
        // a fraction of 0.25 the answer is 3. There is no added one and no limit here, unlike the
        // whole draw.
        const double m = MultiplySingle(RoundToSingle(RandomWord(g)), SubtractSingle(b, a));
        v = MultiplyAddSingle(m, Constant(g, kRandomFractionScale), a);
      }
      break;
    case 2:
      // In this mode +16 is the width above +12, not the upper bound. Without the whole flag,
      // operands 10 and 5 and a draw of 0.5 give 12.5.
      if (whole) v = static_cast<float>(RandomIntInSpan(g, ToIntSaturating(a), ToIntSaturating(b)));
      else v = MultiplyAddSingle(g.Call(guest::core::routine::RandomFloatUnseeded), b, a);
      break;
    default: break;
  }
  if (!whole) return static_cast<float>(v);
  const double offset = Constant(g, kRoundingOffset);
  // Half is added away from zero before the cut to an integer, so a negative value needs the
  // subtraction: -3 becomes -3.5 and is cut back to -3, where adding half would give -2.5 and then
  // -2. The whole draws and the zero of the other modes already are whole numbers and pass through
  // unchanged.
  const double w = v < A ? SubtractSingle(v, offset) : AddSingle(v, offset);
  return static_cast<float>(ToIntSaturating(w));
}

void Class282LoadSized(Guest& g, u32 object, u32 stream) {
  // The block is opened on the stream before the node base is loaded. The base takes the stream
  // itself, while the two members go through the block's reader.
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  // The mode and the whole flag are read from the object and handed to the trace; nothing here
  // stores into them, so they keep the values the object already had.
  block.Trace(g.Read<u32>(object + 8));
  block.Trace(g.Read<u8>(object + 20));
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 12, block.reader());
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 16, block.reader());
}

u32 Class282LoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  // Version 1 is accepted. The order of the reads is the layout of the chunk: mode, whole flag,
  // then the members +12 and +16. Changing it would misread existing data.
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    chunk.Bool(object + 20);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 12, chunk.reader());
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 16, chunk.reader());
  });
}

void Class282Describe(Guest& g, u32 object, u32 text) {
  namespace title = ::corvale::guest::script::title;
  describe::AppendText(g, text, title::kRandomNodeText);
  // Another mode adds no wording of its own, but both operands and the closing text still follow.
  // The whole flag at +20 does not show in the description.
  const u32 mode = g.Read<u32>(object + 8);
  if (mode == 1) describe::AppendText(g, text, title::kRandomBetweenText);
  if (mode == 2) describe::AppendText(g, text, title::kRandomPlusText);
  describe::AppendOperandText(g, text, g.Read<u32>(object + 12), title::kPlaceholderText);
  describe::AppendText(g, text, title::kChildSeparator);
  describe::AppendOperandText(g, text, g.Read<u32>(object + 16), title::kPlaceholderText);
  describe::AppendText(g, text, title::kCloseText);
}

u32 Class282Assign(Guest& g, u32 object, u32 source) {
  g.Write<u32>(object + 8, g.Read<u32>(source + 8));
  // The assign routine takes the addresses of the two owning slots, not the elements in them. The
  // words below +8 are left as they are in the destination.
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 12, source + 12);
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 16, source + 16);
  g.Write<u8>(object + 20, g.Read<u8>(source + 20));
  return object;
}
GUEST_FUNCTION(0x82194C68, Class282Assign);

// ===========================================================================
// Class321 and Class444.

// The two objects' word answers compared; an empty slot answers 0, so two
// empty slots are equal.
float Class321Evaluate(Guest& g, u32 object) {
  // The answer of the evaluate slot is taken as an integer word, so the comparison is exact, with
  // no float rounding. An empty slot also equals an object that answers 0.
  const auto answer = [&](u32 offset) {
    const u32 target = g.Read<u32>(object + offset);
    return Owns(target) ? g.CallVirtual<u32>(target, operands::kSlotEvaluate, 0u) : 0u;
  };
  // Separate statements fix the order of the two virtual calls, +8 before +12; inside one
  // comparison C++ would leave that order open.
  const u32 a = answer(8);
  const u32 b = answer(12);
  return static_cast<float>(a == b ? One(g) : Zero(g));
}

void Class321LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  for (const u32 offset : {8u, 12u}) {
    const u32 target = g.Read<u32>(object + offset);
    // An empty slot is passed over without a call to the loader, unlike in Class492LoadSized,
    // which makes the call with 0.
    if (Owns(target)) g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), target);
  }
}

u32 Class321Load(Guest& g, u32 object, u32 stream, u32 context) {
  // Version 3 is accepted. The slots are filled by instantiating an owned reference from the
  // chunk, +8 then +12, rather than by the member chunk read that Class282 uses.
  return operands::LoadNodeChunk(g, object, stream, context, 3, 3, [&](Chunk& chunk) {
    g.Call(guest::core::routine::InstantiateOwnedRef, object + 8, chunk.reader());
    g.Call(guest::core::routine::InstantiateOwnedRef, object + 12, chunk.reader());
  });
}

u32 Class321Assign(Guest& g, u32 object, u32 source) {
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 8, source + 8);
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 12, source + 12);
  return object;
}
GUEST_FUNCTION(0x82194430, Class321Assign);

namespace {
// The members are released in reverse address order, +12 before +8.
constexpr ReleaseSteps kClass321Members{{{Release::kReset, 12}, {Release::kReset, 8}}};
}  // namespace

u32 Class321DeletingDestructor(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kClass321Members>(g, object, flags); }

// The operand's slot 13 taken as a word: non-zero is true.
float Class444Evaluate(Guest& g, u32 object) {
  const u32 operand = g.Read<u32>(object + 8);
  // The ownership test comes first so that an empty slot answers false without a virtual call.
  const bool set = Owns(operand) && g.CallVirtual<u32>(operand, operands::kSlotEvaluate, 0u) != 0;
  return static_cast<float>(set ? One(g) : Zero(g));
}

void Class321Describe(Guest& g, u32 object, u32 text, const ObjectComparisonTexts& texts) {
  // The null text is copied whole into a local of kNameTextSize bytes, so the caller's text must
  // fit there with its terminator.
  DescribeOperandPair(
      g, object, text, texts.pair_format,
      [&](u32 element, u32 staging) { g.Call(guest::script::routine::DescribeWithPrefix, element, staging, u8{1}); },
      [&](u32 local) { g.Call(guest::core::routine::StrCpy, local, texts.null_operand); });
}

void Class444Describe(Guest& g, u32 object, u32 text, const ObjectComparisonTexts& texts) {
  const u32 operand = g.Read<u32>(object + 8);
  // The empty case returns before the two virtual calls below, which need an object. Its format
  // takes no arguments.
  if (!Owns(operand)) {
    describe::AppendFormat(g, text, texts.empty_format);
    return;
  }
  // The operand writes straight into the output, without the staging and cut of the paired form.
  // Its text therefore comes before the formatted part, whose argument is the word at +12 of what
  // the label slot returns.
  g.CallVirtual(operand, operands::kSlotDescribe, text);
  const u32 label = g.CallVirtual<u32>(operand, operands::kSlotLabel);
  describe::AppendFormat(g, text, texts.single_format, g.Read<u32>(label + 12));
}

// ===========================================================================
// Class492.

float Class492Evaluate(Guest& g, u32 object) {
  GuestFrame frame(g, 2 * kNameTextSize);
  const u32 texts[2] = {frame.Locals(), frame.Locals() + kNameTextSize};
  for (u32 i = 0; i < 2; ++i) {
    // Both buffers start as empty texts, so an empty slot compares as an empty text and two empty
    // slots are equal.
    g.Write<u8>(texts[i], 0);
    const u32 element = g.Read<u32>(object + 8 + 4 * i);
    if (Owns(element)) g.Call(guest::script::routine::DescribeToString, element, texts[i], kNameTextSize);
  }
  const s32 order = g.Call(guest::core::routine::StrCompare, texts[0], texts[1], true);
  // The byte +17 chooses the kind of answer: set, it gives 1 for equal texts and 0 for different
  // ones; clear, the comparison's own result is returned as a float, so equal texts give 0.
  if (g.Read<u8>(object + 17) != 0) return order == 0 ? 1.0f : 0.0f;
  return static_cast<float>(order);
}

// Each text is the element's name (its slot 7), or the no-object text for
// an empty slot.
void Class492Describe(Guest& g, u32 object, u32 text) {
  // The same byte +17 that picks the answer in Class492Evaluate picks the format, so the
  // description matches what the node computes.
  const u32 format = g.Read<u8>(object + 17) != 0 ? guest::script::title::kTextEqualFormat : guest::script::title::kTextCompareFormat;
  DescribeOperandPair(
      g, object, text, format, [&](u32 element, u32 staging) { g.CallVirtual(element, describe::kSlotName, staging); },
      [&](u32 local) { describe::CopyBounded(g, local, core_title::kNoObjectText); });
}

u32 Class492Assign(Guest& g, u32 object, u32 source) {
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 8, source + 8);
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 12, source + 12);
  g.Write<u8>(object + 16, g.Read<u8>(source + 16));
  g.Write<u8>(object + 17, g.Read<u8>(source + 17));
  return object;
}
GUEST_FUNCTION(0x821962D8, Class492Assign);

u32 Class492Load(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 2, [&](Chunk& chunk) {
    g.Call(guest::core::routine::InstantiateOwnedRef, object + 8, chunk.reader());
    g.Call(guest::core::routine::InstantiateOwnedRef, object + 12, chunk.reader());
    chunk.Bool(object + 16);
    // A version 1 chunk ends after +16, so reading another byte would run past its data. For such
    // a chunk +17 keeps the value it had before the load.
    if (chunk.version() == 2) chunk.Bool(object + 17);
  });
}

void Class492LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream);
  for (const u32 offset : {8u, 12u}) {
    const u32 element = g.Read<u32>(object + offset);
    // The loader is called for both slots, with 0 standing for an empty one.
    g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), Owns(element) ? element : 0u);
  }
  block.Trace(g.Read<u8>(object + 16));
  block.Trace(g.Read<u8>(object + 17));
}

}  // namespace corvale::guest::script::nodes
