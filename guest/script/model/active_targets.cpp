#include "guest/script/model/active_targets.h"

#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"

namespace corvale::guest::script {

float MaxOfActiveTargets(Guest& g, u32 element, u32 context, const TargetQueries& queries) {
  float best = queries.floor;
  const u32 handles = g.Read<u32>(element + kActiveTargetHandlesOffset);
  const u32 count = CountedArrayCount(g, handles);
  for (u32 i = 0; i < count; ++i) {
    const u32 target = members::LiveHandleTarget(g, g.Read<u32>(handles + 4 * i));
    if (target == 0 || !queries.condition(g, target, context)) continue;
    const float value = queries.value(g, target, context);
    if (value > best) best = value;  // false for NaN
  }
  // Found or not, the answer is the best so far: the floor when nothing passed.
  return best;
}

}  // namespace corvale::guest::script
