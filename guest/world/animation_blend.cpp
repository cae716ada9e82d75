// Blend controllers: one step of an animation's normalised time, the blend
// tree built for it and the recursive evaluation of that tree into a pose
// buffer.
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/world/animation.h"
#include "guest/world/blend_records.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

u32 CapBoneCount(s32 count) {
  if (count <= static_cast<s32>(kMaxBones)) return count < 0 ? 0 : static_cast<u32>(count);
  GUEST_LOG_ONCE(kWarning, "corvale: a pose of {} bones is cut to {}", count, kMaxBones);
  return kMaxBones;
}

namespace {

u32 LeafSource(const Guest& g, u32 leaf) { return leaf == 0 ? 0 : core::ResolveHandle(g, g.Read<u32>(leaf + 8)); }

void SampleSlot(Guest& g, u32 node, u32 slot, u32 count, u32 out) {
  const BlendRecord& r = g.At(Ptr<BlendRecord>(node));
  const u32 source = LeafSource(g, r.clips[slot]);
  const u32 first = static_cast<u32>(s32{r.first_keys[slot]}), second = static_cast<u32>(s32{r.second_keys[slot]});
  g.Call(guest::render::routine::AnimClipSamplePose, source, first, second, 0u, count, out, 0u, float{r.weights[slot]});
}

// Child links come from data: a walk deeper than the tree's 16 nodes is a
// cycle and goes no further.
void EvaluateNode(Guest& g, u32 controller, u32 count, u32 node, u32 out, float time, u32 depth) {
  if (node == 0 || depth >= kBlendNodes) return;
  const BlendRecord& r = g.At(Ptr<BlendRecord>(node));
  if (r.clips[1] == 0 && r.sub_records[1] == 0) {
    SampleSlot(g, node, 0, count, out);
    return;
  }
  GuestFrame frame(g, kMaxBones * kPoseEntrySize);
  const u32 targets[2] = {out, frame.Locals()};
  for (u32 slot = 0; slot < 2; ++slot) {
    if (r.clips[slot] == 0) {
      EvaluateNode(g, controller, count, r.sub_records[slot], targets[slot], time, depth + 1);
    } else {
      SampleSlot(g, node, slot, count, targets[slot]);
    }
  }
  g.Call(guest::world::routine::BlendBoneTransforms, count, out, frame.Locals(), float{r.fraction});
}

}  // namespace

void BlendTreeEvaluateNode(Guest& g, u32 controller, u32 /*unused*/, s32 count, u32 node, u32 out, float time) {
  EvaluateNode(g, controller, CapBoneCount(count), node, out, time, 0);
}
GUEST_FUNCTION(0x820FB3F8, BlendTreeEvaluateNode);

// Arguments 9 and 10 (the lead and the finished flag's address) are words
// of the caller's frame at +84 and +92.
u32 BlendControllerAdvance(Guest& g, u32 controller, u32 time, s32 step, s32 count, u32 channels, u32 out,
                           u32 event_count, u32 events) {
  const u32 caller = g.ctx.r1.u32;
  const s32 lead = g.Read<s32>(caller + 84);
  const u32 finished = g.Read<u32>(caller + 92);
  GuestFrame frame(g, kBlendNodes * kBlendNodeSize + 16);
  const u32 nodes = frame.Locals();
  const u32 word = nodes + kBlendNodes * kBlendNodeSize;
  for (u32 k = 0; k < kBlendNodes; ++k) {
    const u32 node = nodes + kBlendNodeSize * k;
    g.Write<u32>(node, 0);
    g.Call(guest::core::routine::ConstructArrayElements, node + 28, 8u, 3u, AddressOf(guest::objects::routine::ClearWord));
  }
  EnterScalarFloatMode(g.ctx);
  const float t0 = g.Read<float>(time);
  // The caller's event list holds 32 entries.
  const s32 c0 = std::min(g.Read<s32>(event_count), static_cast<s32>(kMaxEvents));
  g.Write<u32>(event_count, 0);

  if (FullCount(g, g.Read<u32>(controller + kControllerMembers)) > 0) {
    const u32 built = g.Call(guest::world::routine::BlendRecordBuild, controller,
                                  static_cast<s32>(g.Read<s16>(controller + kControllerSelector)), channels, nodes,
                                  word);
    if ((built & 0xFF) == 0) return 0;
  } else {
    const u32 sources = g.Read<u32>(controller + kControllerSources);
    const u32 record = FullCount(g, sources) > 0 ? g.Read<u32>(sources) : 0;
    if (LeafSource(g, record) == 0) return 0;
    g.Call(guest::world::routine::BlendRecordSetSideClip, nodes, 0u, record);
    for (const u32 at : {16u, 24u, 32u, 40u}) g.Write<u32>(nodes + at, 0);
    g.Write<s32>(nodes + 48, -1);
    g.Write<float>(nodes + 56, g.Read<float>(guest::core::title::kFloatZero));
    g.Write<u8>(nodes + 10, 0);
    // No word for the time base reads as a time base of 0.
    const u32 time_base = g.Call(guest::render::routine::ScaledHandleIntEvaluateWithOffset, word, record);
    g.Write<u32>(nodes, time_base != 0 ? g.Read<u32>(time_base) : 0);
  }

  EnterScalarFloatMode(g.ctx);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  const bool loops = (g.Read<u8>(controller + kControllerFlags) & 0x01) != 0;
  const s32 n = g.Read<s32>(nodes);
  if (n > 0) {
    float t = t0 + static_cast<float>(step) / static_cast<float>(n);
    g.Write<float>(time, t);
    if (loops) {
      t = t - static_cast<float>(static_cast<s32>(ConvertToWordTruncated(t)));
    } else if (!(t > zero)) {
      t = zero;
    } else if (!(t < one)) {
      t = one;
    }
    g.Write<float>(time, t);
  } else if (step > 0) {
    g.Write<float>(time, one);
  }
  const float t = g.Read<float>(time);

  // The records advance over the root's span: the frames that the new and
  // the old time are fractions of.
  if ((g.Call(guest::world::routine::BlendRecordAdvance, controller, nodes, n, t, t0) & 0xFF) == 0) return 0;
  BlendTreeEvaluateNode(g, controller, 0, count, nodes, out, t);

  EnterScalarFloatMode(g.ctx);
  const bool was_finished = g.Read<u8>(finished) != 0;
  if (!loops && step > 0) {
    if (was_finished) return 1;
    if (n <= 0) {
      g.Write<u8>(finished, 1);
    } else {
      const float y = one - static_cast<float>(lead) / static_cast<float>(n);
      const float z = y >= 0.0f ? y : zero;
      g.Write<u8>(finished, z > t ? 0 : 1);
    }
  }
  if (was_finished || c0 <= 0 || step == 0) return 1;
  g.Write<s32>(word, c0);
  g.Call(guest::world::routine::CollectMarkers, controller, word, events, 0u, 0u, static_cast<u32>(g.Read<u8>(finished)), t0,
         t);
  // The event step reports how many it wrote; never more than the list holds.
  g.Write<u32>(event_count, std::min(g.Read<u32>(word), static_cast<u32>(c0)));
  return 1;
}
GUEST_FUNCTION(0x820FB560, BlendControllerAdvance);

}  // namespace corvale::guest::world
