// The skeletal pose update of an animated model: layer and part weights,
// sampling every playing part into the stack's pose buffers and blending
// them, the script lists of sampling and completion, per-bone modifiers,
// and the bone world matrices with chains and controllers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/kit/log_once.h"
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/render/animation_layer_reader.h"
#include "guest/render/skeleton_pose.h"
#include "guest/world/animation.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {

namespace {

using world::FullCount;

// w + rate dt, fused and rounded to f32, then held to [K0, K1] (a NaN gives K0).
float Step(float w, float rate, float dt, float k0, float k1) {
  // With k0 = 0 and k1 = 1, a weight of 0.75 with rate 0.125 over 4 ticks gives 1.25 and is held
  // at 1.
  const float v = qel::FusedMultiplyAdd(rate, dt, w);
  if (v > k0 && v < k1) return v;
  // Both tests ask v > k0, which a NaN fails, so it ends at k0; turning the test round to v <= k0
  // would send it to k1. The bounds come back exactly, which lets the caller compare weights with
  // ==.
  return v > k0 ? k1 : k0;
}

// The lists of a part's controller: the element count is the whole word.
void RunList(Guest& g, u32 model, u32 list, u32 entry, u32 head) {
  g.Call(guest::objects::routine::CopyValueArrays, model, FullCount(g, list), list, entry, head);
}

}  // namespace

// Works in three stages: each layer's weights are stepped and its parts blended into one running
// pose, the modifiers then edit that pose, and last the bones are walked in rising order to turn
// it into world matrices. Lists run between layers can change a slot's ring, so heads are read
// again after them.
void UpdateSkeletonPose(Guest& g, u32 model, u32 skeleton_definition, s32 ticks) {
  const u32 world_matrices = g.Read<u32>(model + world::kBoneMatrices);
  const u32 bones = world::CapBoneCount(static_cast<s32>(core::CountedArrayCount(g, world_matrices)));
  const u32 resource = g.At<AnimatedModel>(model).render_resource;
  // The locals lie end to end: pose buffers from 0, values at 24000, events at 24128, table at
  // 24256, words at 24384 and the local matrix from 24400 to 24464. Enlarging one moves all that
  // follow, and the sum must still fit the frame.
  GuestFrame frame(g, skeleton::kFrameBytes - GuestFrame::kLinkageSize);
  const u32 buffers = frame.Locals();
  const u32 values = buffers + skeleton::kPoseBuffers * skeleton::kPoseBufferBytes;  // 32 f32
  const u32 events = values + 4 * 32;                                                // 32 u32
  const u32 table = events + 4 * world::kMaxEvents;                                  // 125 bytes
  const u32 words = table + 128;  // event count, completion byte, controller and chain indices
  const u32 local = words + 16;   // the bone's local matrix
  // A negative number means no pose yet and gives buffer 0.
  auto buffer = [&](s32 n) { return buffers + skeleton::kPoseBufferBytes * static_cast<u32>(std::max(n, 0)); };
  EnterScalarFloatMode(g.ctx);
  const float k0 = g.Read<float>(guest::core::title::kFloatZero);
  const float k1 = g.Read<float>(guest::core::title::kFloatOne);
  const float dt = static_cast<float>(ticks);
  // `last` is the buffer of the newest sample, `done` the value `last` had when the previous layer
  // ended; `sampled` counts over all layers, not per layer.
  s32 last = -1, done = -1;
  u32 sampled = 0;
  bool changed = false;

  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(model + world::kEntryTable)); ++i) {
    const u32 entry = g.Read<u32>(model + world::kEntryTable) + world::kEntrySize * i;
    if (g.Read<u32>(entry) == 0) continue;
    EnterScalarFloatMode(g.ctx);
    const float rate = g.Read<float>(entry + 8);
    const float layer_weight = Step(g.Read<float>(entry + 4), rate, dt, k0, k1);
    g.Write<float>(entry + 4, layer_weight);
    // A layer at k0 is kept while its rate is positive, so that it can fade in. Releasing resets
    // the entry but does not remove it, so the index stays right for the next pass.
    if (layer_weight == k0 && !(rate > k0)) {
      g.Call(guest::render::routine::SlotTableRelease, model, i);
      continue;
    }
    for (u32 head = g.Read<u32>(entry), part = head; part != 0;) {
      EnterScalarFloatMode(g.ctx);
      const float w = Step(g.Read<float>(part + 12), g.Read<float>(part + 16), dt, k0, k1);
      g.Write<float>(part + 12, w);
      const u32 next = g.Read<u32>(part + 4);
      // The walk stops after a release because `next` was read before it and may name a record
      // that is gone.
      if (core::ResolveHandle(g, g.Read<u32>(part)) == 0) {
        g.Call(guest::effects::routine::ReleaseSlotRing, model, entry, part);
        break;
      }
      // The ring runs from newest to oldest, so a part at full weight hides all behind it and they
      // are released. When `next` is the head there is nothing older, and releasing from there
      // would take the ring from its front.
      if (w == k1 && next != head) {
        g.Call(guest::effects::routine::ReleaseSlotRing, model, entry, next);
        break;
      }
      if (next == head) break;
      part = next;
    }
    // The releases above may have emptied the ring or changed its head.
    const u32 head = g.Read<u32>(entry);
    if (head == 0) continue;
    // Cleared for each layer, so a layer that samples nothing runs no events and no completion
    // left over from the one before.
    g.Write<u32>(words, 0);
    g.Write<u8>(words + 4, 0);
    if (g.Read<u32>(head + 8) != 0) {
      u32 t = 0;
      // Word +8 links backwards, so sampling starts at the oldest part and ends at the head: a
      // ring A, B, C with head A is sampled C, B, A, and newer parts blend over older ones.
      for (u32 part = g.Read<u32>(head + 8);;) {
        g.Call(guest::render::routine::SmoothedParamBlockAdvance, part, ticks);
        const u32 tracks = g.Read<u32>(part + 28);
        u32 count = core::CountedArrayCount(g, tracks);
        if (count > 32) {
          GUEST_LOG_ONCE(kWarning, "corvale: a part with more than 32 member tracks samples the first 32");
          count = 32;
        }
        for (u32 k = 0; k < count; ++k) g.Write<u32>(values + 4 * k, g.Read<u32>(tracks + 12 * k));
        // The row is chosen by the finished pose's buffer and the column by t: done = 2 with t = 1
        // reads word 5. Before the first finished layer, row 0 is used.
        u32 b = g.Read<u32>(guest::render::title::kPoseBufferTable + 4 * (2 * static_cast<u32>(std::max(done, 0)) + t));
        if (b >= skeleton::kPoseBuffers) {
          GUEST_LOG_ONCE(kWarning, "corvale: a pose buffer number past the three buffers is taken as 0");
          b = 0;
        }
        const bool is_head = part == head;
        // Only the head gets room for events and a completion byte seeded from its own finished
        // flag. It is sampled last, so its results are the ones left in `words` after the loop.
        g.Write<u8>(words + 4, is_head ? ((g.Read<u8>(part + 32) & world::kPartFinished) != 0 ? 1 : 0) : 1);
        g.Write<u32>(words, is_head ? world::kMaxEvents : 0);
        const u32 old_time = g.Read<u32>(part + 20);
        const u32 controller = core::ResolveHandle(g, g.Read<u32>(part));
        GuestFrame call(g, 16);
        // The eight arguments of the call fill the registers; the ninth and tenth go on the stack,
        // in the low words of their 8-byte slots.
        g.Write<s32>(call.StackPointer() + 84, g.Read<s32>(part + 24));
        g.Write<u32>(call.StackPointer() + 92, words + 4);
        const u32 ran = g.Call(guest::world::routine::BlendControllerAdvance, controller, part + 20, ticks, bones,
                                    values, buffer(static_cast<s32>(b)), words, events);
        // Only the low byte of the result counts. On zero, `last`, t and `sampled` stay as they
        // were, so the next part gets the same buffer choice.
        if ((ran & 0xFF) != 0) {
          if (g.Read<u32>(part + 20) != old_time || ticks == 0) changed = true;
          EnterScalarFloatMode(g.ctx);
          // The first sample of the whole update has nothing beneath it and takes the layer weight
          // alone. Later ones use the product: a part at 0.5 in a layer at 0.5 blends with 0.25.
          if (sampled == 0) {
            g.Call(guest::render::routine::ApplyPoseLayerWeight, model, skeleton_definition, bones, 0u,
                   buffer(static_cast<s32>(b)), layer_weight);
          } else {
            const float weight = g.Read<float>(part + 12) * layer_weight;
            g.Call(guest::render::routine::BlendPoseLayer, model, skeleton_definition, bones, 0u, buffer(last),
                   buffer(static_cast<s32>(b)), done < 0 ? 0u : buffer(done), weight);
          }
          last = static_cast<s32>(b);
          t = 1 - t;
          ++sampled;
        }
        if (is_head) break;
        part = g.Read<u32>(part + 8);
        if (part == 0) break;
      }
    }
    if (const u32 controller = core::ResolveHandle(g, g.Read<u32>(head)); controller != 0) {
      RunList(g, model, g.Read<u32>(controller + 120), entry, head);
      // The word now holds the event count, capped at what the array can hold.
      g.Call(guest::objects::routine::CopyValueArrays, model, std::min(g.Read<u32>(words), world::kMaxEvents), events, entry,
             head);
      const u8 flags = g.Read<u8>(head + 32);
      if (g.Read<u32>(entry) == head && g.Read<u8>(words + 4) != 0 && (flags & world::kPartFinished) == 0) {
        // The flags are written before the lists run, so code they call finds the part already
        // finished, and completion happens once per part. The head is checked again before each
        // later step because a list may replace it.
        g.Write<u8>(head + 32, flags | world::kPartEndHandled | world::kPartFinished);
        RunList(g, model, g.Read<u32>(controller + 128), 0, 0);
        if (g.Read<u32>(entry) == head) RunList(g, model, g.Read<u32>(controller + 136), entry, head);
        const u32 completion = g.At<AnimatedModel>(model).completion_routine;
        if (g.Read<u32>(entry) == head && completion != 0) g.CallAt(completion, model, i);
      }
    }
    done = last;
  }

  const u32 pose = buffer(done);
  // With no sample, buffer 0 is still raw stack memory, so it must be filled before the modifiers
  // and matrices read it.
  if (sampled == 0) g.Call(guest::render::routine::ApplyPoseLayerWeight, model, skeleton_definition, bones, 0u, pose, k0);
  for (u32 k = 0; k < core::CountedArrayCount(g, g.At<AnimatedModel>(model).modifiers); ++k) {
    const s32 j = g.Read<s16>(g.Read<u32>(resource + 160) + 2 * k);
    const u32 modifier = g.At<AnimatedModel>(model).modifiers + 64 * k;
    // A bone past the pose is skipped like one of 0 or less.
    if (j <= 0 || static_cast<u32>(j) >= bones || g.Read<u32>(modifier + 52) == 0) continue;
    g.Call(guest::render::routine::PoseKeyApplyTo, modifier, pose + world::kPoseEntrySize * static_cast<u32>(j));
    changed = true;
  }
  const u32 c1 = words + 8, c2 = words + 12;
  // Each search starts from a cursor of -1; it returns a bone to match against the walk and leaves
  // the entry's index in the cursor.
  g.Write<s32>(c1, -1);
  s32 bc = g.Call(guest::render::routine::NextFlaggedEntryA, model, c1, skeleton_definition);
  g.Write<s32>(c2, -1);
  s32 bh = g.Call(guest::render::routine::NextFlaggedEntryB, model, c2, skeleton_definition);
  // Decided before the bone walk, which moves both cursors on.
  const bool keep = bc >= 0 || g.Read<s32>(c2) >= 0 || changed;

  if (world_matrices != 0) {
    // Called before the copy so that whatever it writes to the node's world matrix reaches bone 0,
    // the root of the walk.
    if ((g.Read<u16>(model + world::kNodeFlags) & 0x0004) != 0) g.CallVirtual(model, 26);
    std::memmove(g.base + world_matrices, g.base + model + world::kNodeWorldMatrix, 64);
    std::memset(g.base + table, 0, world::kMaxBones);
    const u32 definitions = g.Read<u32>(skeleton_definition + world::kSkeletonBones);
    for (u32 i = 1; i < bones;) {
      const u32 parent = world::CheckedParent(g.Read<u32>(definitions + 128 * i), i);
      const u32 entry = pose + world::kPoseEntrySize * i;
      const u32 world_i = world_matrices + 64 * i, world_p = world_matrices + 64 * parent;
      g.Call(guest::math::routine::QuatToMatrix, local, entry + 16);
      std::memmove(g.base + local + 48, g.base + entry, 16);
      if (static_cast<s32>(i) == bh) {
        const s32 chain = g.Read<s32>(c2);
        // The chain's first bone needs its world matrix before the solver runs, since the solver
        // is handed the world matrices.
        g.Call(guest::math::routine::Mat44MultiplyAffine, world_i, local, world_p);
        const s32 r = g.Call(guest::render::routine::SolveBoneChain,
                                  g.At<AnimatedModel>(model).chain_records + 112 * static_cast<u32>(chain),
                                  world_matrices, pose, ticks,
                                  g.Read<u32>(g.Read<u32>(resource + 136) + 4 * static_cast<u32>(chain)),
                                  chain, skeleton_definition);
        if (r >= 0) {
          const u32 list = g.Read<u32>(g.At<SkeletonDefinition>(skeleton_definition).chain_definitions +
                                       128 * static_cast<u32>(chain) + 116);
          for (u32 k = 0; k < core::CountedArrayCount(g, list); ++k) {
            // Marked bones keep the world matrix they have when the walk reaches them.
            const u32 j = g.Read<u32>(list + 4 * k);
            if (j < world::kMaxBones) g.Write<u8>(table + j, 1);
          }
          bh = g.Call(guest::render::routine::NextFlaggedEntryB, model, c2, skeleton_definition);
          // A chain whose last bone lies before this one would restart the
          // walk there: go on with the next bone instead.
          i = static_cast<u32>(r) >= i ? static_cast<u32>(r) + 1 : i + 1;
          continue;
        }
      }
      if (static_cast<s32>(i) == bc) {
        const u32 c = static_cast<u32>(g.Read<s32>(c1));
        // Runs before the scaling and the multiply, so a change it makes to the local matrix
        // carries into the bone's world matrix and its children.
        g.Call(guest::render::routine::AimControllerUpdate, g.At<AnimatedModel>(model).controller_states + 32 * c, world_p,
               entry + 16, ticks, g.Read<u32>(g.Read<u32>(resource + 128) + 4 * c),
               g.At<SkeletonDefinition>(skeleton_definition).controller_definitions + 160 * c, local);
        bc = g.Call(guest::render::routine::NextFlaggedEntryA, model, c1, skeleton_definition);
      }
      EnterScalarFloatMode(g.ctx);
      // Scales the three axis rows only: row 1, lane 2 is the float at local + 24, times the one
      // at entry + 36. Row 3, the position, is left alone.
      if (g.Read<float>(entry + 56) > k0) {
        for (u32 row = 0; row < 3; ++row) {
          const float s = g.Read<float>(entry + 32 + 4 * row);
          for (u32 lane = 0; lane < 4; ++lane) {
            const u32 at = local + 16 * row + 4 * lane;
            g.Write<float>(at, g.Read<float>(at) * s);
          }
        }
      }
      if (g.Read<u8>(table + i) == 0) g.Call(guest::math::routine::Mat44MultiplyAffine, world_i, local, world_p);
      ++i;
    }
  }
  const u16 flags = g.Read<u16>(model + world::kAnimationFlags);
  g.Write<u16>(model + world::kAnimationFlags,
               keep ? static_cast<u16>(flags | world::kPoseChanging) : static_cast<u16>(flags & ~world::kPoseChanging));
  if (const u32 owner = g.Read<u32>(model + world::kNodeOwner); owner != 0) {
    g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, model);
  }
}
GUEST_FUNCTION(0x8214A088, UpdateSkeletonPose);

}  // namespace corvale::guest::render
