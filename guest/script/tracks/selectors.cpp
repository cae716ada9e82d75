// Selector trees: the score of the object a handle names (a self-scoring
// object, or a selector that keeps its lowest-scoring child), and the path of
// chosen children pushed onto the owner's selection record.
#include "guest/script/tracks/selectors.h"

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/script/keys/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::tracks {

namespace {

namespace sr = guest::script::routine;

// The self-scoring class's virtuals: whether it scores for the owner, and the score.
constexpr u32 kSlotCanScore = 19, kSlotScore = 18;

bool IsSelfScoring(Guest& g, u32 object) {
  return (g.Call(guest::core::routine::IsKindOf, object, g.Call(guest::script::keys::routine::Class717GetType)) & 0xFF) != 0;
}

float NoScore(Guest& g) { return g.Read<float>(guest::core::title::kFloatMinusOne); }

// Selectors nested deeper than this (a cyclic tree never ends otherwise)
// score nothing; the score of a nested selector comes back through the
// handle-score evaluator, so the depth is counted across those calls.
thread_local int selector_depth = 0;

struct DepthGuard {
  DepthGuard() { ++selector_depth; }
  ~DepthGuard() { --selector_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// Runs the selector's own element with the owner and the owner's selected
// slot object as its arguments and default parameters.
void RunSelectorElement(Guest& g, u32 owner, u32 selector) {
  constexpr u32 kArgs = 0, kParams = 32, kZero = kParams + 96;
  GuestFrame frame(g, kZero + 16);
  const u32 at = frame.Locals();
  for (u32 i = 0; i < 28; i += 4) g.Write<u32>(at + kArgs + i, 0);
  g.Write<u32>(at + kArgs, owner);
  g.Write<u32>(at + kArgs + 4, g.Call(sr::ResolveSelectedSlotObject, owner));
  g.Write<u8>(at + kArgs + 24, 1);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(at + kZero + i, 0);
  const float k = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(at + kParams), k, k, k, k, at + kZero, at + kZero);
  g.Call(sr::EvaluateFloatElement, selector + kSelectorElement, at + kArgs, at + kParams);
}

}  // namespace

float EvaluateSelectorScore(Guest& g, u32 context, u32 owner, u32 handle) {
  const float none = NoScore(g);
  const u32 object = core::ResolveHandle(g, handle);
  if (object == 0) return none;
  if (IsSelfScoring(g, object)) {
    if ((g.CallVirtual<u32>(object, kSlotCanScore, owner) & 0xFF) == 0) return none;
    return g.CallVirtual<float>(object, kSlotScore, owner);
  }
  const u32 selector = g.Call(routine::Class718DynamicCast, object);
  if (selector == 0) return none;
  const u32 children = g.Read<u32>(selector + kSelectorChildren);
  const u32 count = core::CountedArrayCount(g, children);
  if (count == 0) return none;
  if (selector_depth >= kMaxSelectorDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: selectors nested past {} levels score nothing", kMaxSelectorDepth);
    return none;
  }
  const DepthGuard depth;

  const bool first_scored = g.Read<u8>(selector + kSelectorFirstScored) != 0;
  float best = none;
  u32 ties[kMaxSelectorTies];
  u32 tie_count = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 child = g.Read<u32>(children + 4 * i);
    if (core::ResolveHandle(g, child) == 0) return none;
    const float score = g.Call(sr::SumGraphValues, context, owner, child);
    if (score == none) continue;
    if (first_scored) {
      best = score;
      g.Write<u32>(selector + kSelectorChosen, i);
      break;
    }
    if (best == none || score < best) {
      ties[0] = i;
      tie_count = 1;
      best = score;
    } else if (score == best) {
      if (tie_count < kMaxSelectorTies) {
        ties[tie_count++] = i;
      } else {
        GUEST_LOG_ONCE(kWarning, "corvale: a selector's tie list keeps its first {} children", kMaxSelectorTies);
      }
    }
  }
  if (tie_count == 1) {
    g.Write<u32>(selector + kSelectorChosen, ties[0]);
  } else if (tie_count >= 2) {
    g.Write<u32>(selector + kSelectorChosen, ties[g.Call(guest::core::routine::RandomIntUnseeded) % tie_count]);
  }
  RunSelectorElement(g, owner, selector);
  return best;
}
GUEST_FUNCTION(0x82227CD8, EvaluateSelectorScore);

namespace {

void PushPath(Guest& g, u32 context, u32 owner, u32 handle, int depth) {
  const u32 object = core::ResolveHandle(g, handle);
  if (object == 0 || IsSelfScoring(g, object)) return;
  const u32 selector = g.Call(routine::Class718DynamicCast, object);
  if (selector == 0) return;
  const u32 children = g.Read<u32>(selector + kSelectorChildren);
  const u32 index = g.Read<u32>(selector + kSelectorChosen);
  if (index >= core::CountedArrayCount(g, children)) return;
  if (depth >= kMaxSelectorDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: a selector path deeper than {} levels is cut there", kMaxSelectorDepth);
    return;
  }
  const u32 chosen = g.Read<u32>(children + 4 * index);
  const u32 record = g.Read<u32>(owner + offsetof(SlotListOwner, slot_list));
  if (record == 0) return;
  const s8 pushed = g.Read<s8>(record + kPathCount);
  if (pushed < 0 || pushed >= kPathRoom) {
    GUEST_LOG_ONCE(kWarning, "corvale: a selection record holds {} path handles; further ones are dropped", kPathRoom);
    return;
  }
  g.Write<u32>(record + kPathTable + 4 * static_cast<u32>(pushed), chosen);
  g.Write<s8>(record + kPathCount, static_cast<s8>(pushed + 1));
  const u32 child = core::ResolveHandle(g, chosen);
  if (child == 0) return;
  // The list is re-read on every pass: a nested push may not change it, but
  // the guest reads it so.
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(child + kChosenFurther)); ++i) {
    PushPath(g, context, owner, g.Read<u32>(g.Read<u32>(child + kChosenFurther) + 4 * i), depth + 1);
  }
}

}  // namespace

void PushSelectorPath(Guest& g, u32 context, u32 owner, u32 handle) { PushPath(g, context, owner, handle, 0); }
GUEST_FUNCTION(0x82227F78, PushSelectorPath);

}  // namespace corvale::guest::script::tracks
