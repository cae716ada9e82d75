// Float choice, the include/exclude value filter and the two sums over the
// objects that a node names by handle.
#include <atomic>
#include <bit>

#include "guest/core/memory.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/services/services.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kHandleArray = 116;

// A graph deeper than this (a cycle among its objects included) fails.
constexpr u32 kMaxGraphDepth = 64;
thread_local u32 graph_depth = 0;

bool Contains(Guest& g, u32 data, u32 value) {
  const u32 count = core::CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    if (g.Read<u32>(data + 4 * i) == value) return true;
  }
  return false;
}

float Sentinel(Guest& g) { return g.Read<float>(guest::core::title::kFloatMinusOne); }

// Equal to the sentinel as a float, or bit for bit (the sentinel may be a NaN).
bool IsSentinel(Guest& g, float x) {
  const float f = Sentinel(g);
  return x == f || std::bit_cast<u32>(x) == std::bit_cast<u32>(f);
}

}  // namespace

float FloatChoiceEvaluate(Guest& g, u32 node, u32 context) {
  if (g.Read<u8>(node + 88) != 0) return g.Read<float>(node + 92);
  const u32 selected = g.Call(guest::script::routine::ResolveSelectedSlotObject, context);
  return EvaluateForObjects(g, node + 96, context, selected);
}
GUEST_FUNCTION(0x821777B0, FloatChoiceEvaluate);

u32 ValueFilterAccepts(Guest& g, u32 node, u32 value) {
  const u32 include = g.Read<u32>(node + 88);
  if (core::CountedArrayCount(g, include) != 0) return Contains(g, include, value) ? 1 : 0;
  const u32 exclude = g.Read<u32>(node + 92);
  if (core::CountedArrayCount(g, exclude) != 0) return Contains(g, exclude, value) ? 0 : 1;
  return 1;
}
GUEST_FUNCTION(0x82177AA8, ValueFilterAccepts);

// (node, value word, handle): the sum of the per-child values of the object
// the handle names, or the failure sentinel.
float SumGraphValues(Guest& g, u32 node, u32 value, u32 handle) {
  if (graph_depth >= kMaxGraphDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: an object graph deeper than {} levels fails its sum", kMaxGraphDepth);
    return Sentinel(g);
  }
  ++graph_depth;
  struct Leave {
    ~Leave() { --graph_depth; }
  } leave;

  if ((g.Call(guest::script::routine::ValueFilterAccepts, node, handle) & 0xFF) == 0) return Sentinel(g);
  const u32 object = members::LiveHandleTarget(g, handle);
  if (object == 0) return Sentinel(g);
  if ((g.Call(guest::script::routine::EvaluateConditionA, object, value) & 0xFF) == 0) return Sentinel(g);
  const u32 children = g.Read<u32>(object + kHandleArray);
  const u32 count = core::CountedArrayCount(g, children);
  if (count == 0) return Sentinel(g);
  float sum = g.Read<float>(guest::core::title::kFloatZero);
  for (u32 i = 0; i < count; ++i) {
    const u32 child = g.Read<u32>(children + 4 * i);
    if (members::LiveHandleTarget(g, child) == 0) return Sentinel(g);
    const float x = g.Call(guest::script::routine::EvaluateSelectorScore, node, value, child);
    if (IsSentinel(g, x)) return Sentinel(g);
    sum = sum + x;
  }
  return sum;
}
GUEST_FUNCTION(0x82177B50, SumGraphValues);

// (node, argument): the sum of slot 18 over the named objects, the sentinel
// when one refuses (slot 19) or is not alive.
float SumAcceptedValues(Guest& g, u32 node, u32 argument) {
  float sum = g.Read<float>(guest::core::title::kFloatZero);
  const u32 handles = g.Read<u32>(node + kHandleArray);
  const u32 count = core::CountedArrayCount(g, handles);
  for (u32 i = 0; i < count; ++i) {
    const u32 object = members::LiveHandleTarget(g, g.Read<u32>(handles + 4 * i));
    if (object == 0) return Sentinel(g);
    if ((g.CallVirtual<u32>(object, 19, argument) & 0xFF) == 0) return Sentinel(g);
    sum = sum + g.CallVirtual<float>(object, 18, argument);
  }
  return sum;
}
GUEST_FUNCTION(0x821779C0, SumAcceptedValues);

}  // namespace corvale::guest::script
