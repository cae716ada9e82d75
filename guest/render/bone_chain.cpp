// Solving one bone chain of an animated model: the chain's track nodes follow
// their bones, the chain weight blends in or out, and the chain solver built
// on the stack moves the chain's bones towards the chain's target.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/kit/log_once.h"
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/varargs.h"
#include "guest/render/scene_record.h"
#include "guest/render/skeleton_pose.h"
#include "guest/world/animation.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {

namespace {

// A chain's track record.
struct TrackRecord {
  be<u16> flags;
  u8 pad0[78];
  be<float> weight;
  be<float> blend_in_rate;
  be<float> blend_out_rate;
  be<u32> first_node;
  be<u32> current_node;
};
GUEST_OFFSET(TrackRecord, flags, 0);
GUEST_OFFSET(TrackRecord, weight, 80);
GUEST_OFFSET(TrackRecord, blend_in_rate, 84);
GUEST_OFFSET(TrackRecord, blend_out_rate, 88);
GUEST_OFFSET(TrackRecord, first_node, 92);
GUEST_OFFSET(TrackRecord, current_node, 96);

namespace track {  // TrackRecord of a chain
inline constexpr u16 kBlendingIn = 0x0001;
inline constexpr u16 kActive = 0x0002;
}  // namespace track

// A track node.
struct TrackNode {
  u8 pad0[66];
  be<s16> bone;  // negative: none
  u8 pad1[12];
  be<u32> next;
};
GUEST_OFFSET(TrackNode, bone, 66);
GUEST_OFFSET(TrackNode, next, 80);

// A chain definition.
struct ChainDefinition {
  u8 pad0[48];
  be<u32> solver_parameters;
  u8 pad1[64];
  be<u32> bones;  // counted u32 bone indices
  be<u32> constraints;  // counted s32 constraint indices
  u8 pad2[4];
};
GUEST_SIZE(ChainDefinition, 128);
GUEST_OFFSET(ChainDefinition, solver_parameters, 48);
GUEST_OFFSET(ChainDefinition, bones, 116);
GUEST_OFFSET(ChainDefinition, constraints, 120);

inline constexpr u32 kConstraintDefinitions = 428;  // skeleton: 240-byte constraints
inline constexpr u32 kIterations = 56;  // parameter record: s32
inline constexpr u32 kFactorD = 60;     // parameter record: f32
inline constexpr u32 kFactorE = 64;     // parameter record: f32
inline constexpr s32 kDefaultIterations = 10;

// The solver holds 50 bones; the target arrays on the stack are made for as
// many.
inline constexpr u32 kMaxChainBones = 50;
inline constexpr u32 kFrameBytes = 24368;
inline constexpr u32 kSolverAt = 640;  // from the frame's stack pointer
inline constexpr u32 kSolverEntries = 16, kSolverWordA = 23588, kSolverWordB = 23592;

// The chain's weight after this update's step: blending in it rises to K1,
// blending out it falls to K0; each step is one fused multiply-add rounded to
// f32 (a NaN blending in stays NaN, blending out it gives K0).
float StepChainWeight(float w, bool blending_in, float in_rate, float out_rate, float dt, float k0, float k1) {
  if (blending_in) {
    const float v = qel::FusedMultiplyAdd(in_rate, dt, w);
    return v > k1 ? k1 : v;
  }
  const float v = qel::FusedMultiplyAdd(-out_rate, dt, w);
  return v > k0 ? v : k0;
}

}  // namespace

// Skeleton data decide which bones a chain names: a chain whose bones lie
// past the bone matrices, or that holds more bones than the solver, does
// nothing (-1, logged once), and its bones take the ordinary path. A track
// node whose bone lies past the matrices keeps its own matrix; the node ring
// is followed for at most kRingStepLimit nodes (logged once).
s32 SolveBoneChain(Guest& g, u32 track_record, u32 world_matrices, u32 pose, s32 ticks, u32 parameters,
                   u32 chain_index, u32 skeleton_definition) {
  if (g.At<TrackRecord>(track_record).first_node == 0) return -1;
  const u32 definition =
      g.At<SkeletonDefinition>(skeleton_definition).chain_definitions + 128 * chain_index;
  const u32 bones = g.At<ChainDefinition>(definition).bones;
  const u32 count = core::CountedArrayCount(g, bones);
  if (count == 0) return -1;
  const u32 matrices = std::min(core::CountedArrayCount(g, world_matrices), world::kMaxBones);
  const auto bone_at = [&](u32 k) { return g.Read<u32>(bones + 4 * k); };
  bool bones_fit = count <= kMaxChainBones;
  for (u32 k = 0; bones_fit && k < count; ++k) bones_fit = bone_at(k) < matrices;
  if (!bones_fit) {
    GUEST_LOG_ONCE(kWarning,
                   "corvale: a bone chain names bones past the skeleton or more than the solver holds; it is left unsolved");
    return -1;
  }
  const u32 last = bone_at(count - 1);
  const u32 root_parent = world::CheckedParent(
      g.Read<u32>(g.Read<u32>(skeleton_definition + world::kSkeletonBones) + 128 * last), last);

  const u32 first = g.At<TrackRecord>(track_record).first_node;
  const u32 current = g.At<TrackRecord>(track_record).current_node;
  u32 n = first;
  for (u32 steps = 0;; ++steps) {
    if (steps == kRingStepLimit) {
      GUEST_LOG_ONCE(kWarning, kRingCutMessage, "bone chain's node ring", kRingStepLimit);
      break;
    }
    const s16 bone = g.At<TrackNode>(n).bone;
    if (bone >= 0 && static_cast<u32>(bone) < matrices) {
      std::memmove(g.Host(n), g.Host(world_matrices + 64 * static_cast<u32>(bone)), 64);
    }
    g.Call(guest::render::routine::BlendMatrixRecordStep, n, ticks, n == current ? 1u : 0u);
    n = g.At<TrackNode>(n).next;
    if (n == 0 || n == g.At<TrackRecord>(track_record).first_node) break;
  }

  // The records before the solver: the ninth argument word of the solver's
  // start, vectors A and C (A with room for the 64 bytes the start copies
  // from it), the floats a, b, c and the two target arrays.
  GuestFrame frame(g, kFrameBytes - GuestFrame::kLinkageSize);
  const u32 sp = frame.StackPointer();
  const u32 vector_a = frame.Locals() + 16, vector_c = vector_a + 64, floats = vector_c + 16;
  const u32 targets_g = floats + 16, targets_h = targets_g + 4 * kMaxChainBones;
  const u32 solver = sp + kSolverAt;
  static_assert(GuestFrame::kLinkageSize + 16 + 64 + 16 + 16 + 8 * kMaxChainBones <= kSolverAt);
  std::memset(g.Host(vector_a), 0, 96);

  g.Call(guest::render::routine::MatrixBlendStackReleaseFaded, track_record);
  g.Call(guest::render::routine::MatrixBlendStackEvaluate, track_record, vector_a, vector_c, floats, floats + 4, floats + 8);

  EnterScalarFloatMode(g.ctx);
  const float k0 = g.Read<float>(guest::core::title::kFloatZero);
  const float k1 = g.Read<float>(guest::core::title::kFloatOne);
  const u16 flags = g.At<TrackRecord>(track_record).flags;
  const bool blending_in = (flags & track::kBlendingIn) != 0;
  const float w = StepChainWeight(g.At<TrackRecord>(track_record).weight, blending_in,
                                  g.At<TrackRecord>(track_record).blend_in_rate,
                                  g.At<TrackRecord>(track_record).blend_out_rate, static_cast<float>(ticks), k0, k1);
  g.At<TrackRecord>(track_record).weight = w;
  if (!blending_in && w == k0) {
    g.Call(guest::render::routine::MatrixBlendStackReleaseAll, track_record);
    g.At<TrackRecord>(track_record).flags = g.At<TrackRecord>(track_record).flags & ~track::kActive;
    return -1;
  }

  s32 iterations = g.Read<s32>(parameters + kIterations);
  if (iterations <= 0) iterations = kDefaultIterations;
  g.Write<u32>(solver + kSolverEntries, 0);
  g.Write<u32>(solver + kSolverWordA, 0);
  g.Write<u32>(solver + kSolverWordB, 3);
  // The start takes five floats in f1..f5 and the iteration count as its
  // ninth argument word. f1..f3 use up the register positions r8..r10; f4
  // and f5 take none, so the count is the first word past r10: it goes in
  // the first stack slot of the parameter save area, where the start reads it.
  g.Write<s32>(sp + kParameterSaveOffset + 8 * 8 + 4, iterations);
  g.ctx.f[4] = static_cast<double>(g.Read<float>(parameters + kFactorD));
  g.ctx.f[5] = static_cast<double>(g.Read<float>(parameters + kFactorE));
  g.Call(guest::objects::routine::SetViewBlock, solver, world_matrices + 64 * root_parent, definition + offsetof(ChainDefinition, solver_parameters), vector_a,
         vector_c, g.Read<float>(floats), g.Read<float>(floats + 4), g.Read<float>(floats + 8));

  const u32 constraints = g.At<ChainDefinition>(definition).constraints;
  const u32 constraint_count = core::CountedArrayCount(g, constraints);
  const u32 constraint_base = g.Read<u32>(skeleton_definition + kConstraintDefinitions);
  for (u32 k = count; k-- > 0;) {
    const u32 bone = bone_at(k);
    g.CallAt(AddressOf(guest::objects::routine::MatrixChainAddEntry), solver, world_matrices + 64 * bone, bone, skeleton_definition);
    // A constraint list shorter than the bone list has no constraint for the
    // bones past its end.
    const s32 index = k < constraint_count ? g.Read<s32>(constraints + 4 * k) : -1;
    if (index < 0) continue;
    const u32 constraint = constraint_base + 240 * static_cast<u32>(index);
    g.Call(guest::objects::routine::MatrixChainSetLastJoint, solver, constraint + 48, constraint + 112, g.Read<u32>(constraint + 40),
           constraint + 192, constraint + 208);
  }

  g.Call(guest::effects::routine::SampleTrackPair, parameters, targets_g, targets_h, count);
  g.Call(guest::objects::routine::MatrixChainSetEntryValues, solver, targets_g, targets_h, count);
  g.Call(guest::render::routine::JointChainSolve, solver);
  // The write-back takes the pose in r4, the bone matrices in r6 and the
  // weight in f1; the solver's write-back reads its output matrices from
  // the register after the pose, so they go in r5 as well.
  g.CallAt(AddressOf(guest::objects::routine::MatrixChainBlendToPose), solver, pose, world_matrices, world_matrices, w);
  return static_cast<s32>(last);
}
GUEST_FUNCTION(0x82149718, SolveBoneChain);

}  // namespace corvale::guest::render
