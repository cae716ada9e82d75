/*
 * Finds the largest value that an element's active targets give for a context. MaxOfActiveTargets
 * starts from the floor, walks the element's counted array of handles, and passes over those that
 * name no live object or whose object fails the condition. The remaining objects are valued one at
 * a time, and the best so far is returned.
 */
#include "guest/script/model/active_targets.h"

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

float MaxTargetsFloor(Guest& g) {
  GUEST_LOG_ONCE(kWarning, "corvale: the active targets' floor is a least form; the title's default float stands in");
  return g.Read<float>(guest::core::title::kFloatZero);
}
GUEST_HOST_LEAST_FORM(MaxTargetsFloor, "asked for by the largest-value evaluator of the unary element classes; the element record helpers name MaxTargetsFloor, a title float constant, but give no address for it; searched by name, by the evaluator's other names, by the classes its description registers (12 to 28 bytes, none with the +92 handle array), by the float constants that the element classes' other evaluators start from, and by the script object model core's float constants of its value sums: the sums' start 0x82000A0C (the default float, which stands in) and their failure sentinel 0x820019A4, and the empty box's corners 0x820019CC and 0x82003304, each named for another use: no description gives its address");

float EvaluateObjectValue(Guest& g, u32 object, u32 context) {
  GUEST_LOG_ONCE(kWarning, "corvale: a target's value for a context is a least form; the title's default float stands in");
  // Recording is optional: with a null list nothing is kept. Otherwise each call appends one line
  // in hexadecimal, so object 0x40001000 with context 0x2A adds "value 40001000 2A". Only targets
  // that passed the condition get here from the loop below, in array order.
  if (active_target_value_calls != nullptr) active_target_value_calls->push_back(fmt::format("value {:X} {:X}", object, context));
  return g.Read<float>(guest::core::title::kFloatZero);
}
GUEST_HOST_LEAST_FORM(EvaluateObjectValue, "asked for by the largest-value evaluator of the unary element classes; the element record helpers name EvaluateObjectValue (object, context) -> f32 but give neither its address nor its body; searched by name, by the condition holders at +88 (presence +96; the test 0x82177908 that the evaluator asks first, bound) and +124 (presence +132; its test 0x82177850), by the evaluators near 0x821779xx (the float-choice node at 0x821777B0 reads +88 as a flag byte, +92 as its constant and +96 as its holder, another layout), by the accepted-value sum 0x821779C0, which asks its objects' slot 19 (a test) and slot 18 (a value) as this evaluator asks a test and a value, but no piece says these calls are those slots nor gives a class's slot 18, and by the graph and selector score evaluators (0x82177B50, 0x82227CD8), which take a handle, not an object: no description gives it");

float MaxOfActiveTargets(Guest& g, u32 element, u32 context) {
  float best = MaxTargetsFloor(g);
  // The array pointer and its count are both taken before the loop, so a change made to the array
  // by an evaluation is not followed.
  const u32 handles = g.Read<u32>(element + kActiveTargetHandlesOffset);
  const u32 count = CountedArrayCount(g, handles);
  for (u32 i = 0; i < count; ++i) {
    const u32 target = members::LiveHandleTarget(g, g.Read<u32>(handles + 4 * i));
    // The zero test comes first so that the condition is never asked of a missing object. Only the
    // low byte of the answer counts as its truth value: 0x100 is false, 0x101 is true.
    if (target == 0 || (g.Call(guest::script::routine::EvaluateConditionA, target, context) & 0xFF) == 0) continue;
    const float value = EvaluateObjectValue(g, target, context);
    // Entered again on each pass, after the calls and right before the comparison, because a guest
    // routine may have left another float mode behind.
    EnterScalarFloatMode(g.ctx);
    // With a floor of 0, the values -2, 3, NaN and 1 give 3, while -2 alone gives 0: the result
    // never drops below the floor.
    if (value > best) best = value;  // false for NaN
  }
  // Found or not, the answer is the best so far: the floor when nothing passed.
  return best;
}

}  // namespace corvale::guest::script
