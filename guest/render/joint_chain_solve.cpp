// The solve loop of a joint chain: hinge preparation, the end frame, then
// iterations of two half-passes (the B and C drives, then the A drive) until
// the chain has settled.
#include <bit>
#include <cstring>

#include "guest/effects/joint_chain.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

using effects::JointChain;

// The three calls depend on their order: the preparation works out aim axes and shares from the
// joints' current world rows, and the last call, with flag 1, applies the pending rotations and
// limits and carries the end frame along. The next half-pass therefore starts from the moved
// chain.
void HalfPass(Guest& g, u32 chain) {
  g.Call(guest::render::routine::JointChainPrepareTargets, chain);
  g.Call(guest::effects::routine::SolveJointChainPass, chain);
  g.Call(guest::render::routine::JointChainApplyRotations, chain, 1u);
}

}  // namespace

// The joints are walked up to the 50 the chain holds.
void JointChainSolve(Guest& g, u32 chain) {
  if (effects::ChainJointCount(g, chain) == 0) return;
  bool hinge_seen = false;
  for (u32 i = 0; i < effects::ChainJointCount(g, chain); ++i) {
    if (g.At<effects::ChainJoint>(effects::JointAddress(chain, i)).kind == effects::joint::kHinge) {
      g.Call(guest::render::routine::JointChainAlignJointDirection, chain, i);
      hinge_seen = true;
    }
  }
  // The alignment rewrites a joint's local rows only, so the world rows are rebuilt here. Flag 0
  // leaves pending rotations and the limits of kind-2 joints out of it.
  if (hinge_seen) g.Call(guest::render::routine::JointChainApplyRotations, chain, 0u);
  const u32 last = effects::JointAddress(chain, effects::ChainJointCount(g, chain) - 1);
  g.Call(guest::math::routine::Mat44MultiplyAffine, chain + offsetof(JointChain, end_frame), chain + offsetof(JointChain, base_frame),
         last);
  const u32 zero_bits = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(chain + offsetof(JointChain, twist_magnitude), zero_bits);
  std::memcpy(g.base + chain + offsetof(JointChain, twist_reference), g.base + guest::core::title::kStartDirection, 16);
  // The factors are kept as raw bits, so the restore after the loop, which an early break also
  // reaches, returns them bit for bit.
  const u32 a0 = g.Read<u32>(chain + offsetof(JointChain, factor_a)), b0 = g.Read<u32>(chain + offsetof(JointChain, factor_b)),
            c0 = g.Read<u32>(chain + offsetof(JointChain, factor_c));
  const auto set_factors = [&](u32 a, u32 b, u32 c) {
    g.Write<u32>(chain + offsetof(JointChain, factor_a), a);
    g.Write<u32>(chain + offsetof(JointChain, factor_b), b);
    g.Write<u32>(chain + offsetof(JointChain, factor_c), c);
  };
  const auto above_zero = [&](u32 bits) {
    EnterScalarFloatMode(g.ctx);
    return std::bit_cast<float>(bits) > std::bit_cast<float>(zero_bits);
  };
  // The limit is read again before each iteration; zero or less runs none.
  for (s32 k = 0; k < g.At<JointChain>(chain).iterations; ++k) {
    set_factors(zero_bits, b0, c0);
    g.At<JointChain>(chain).iteration = k;
    // With a0 = 1 and b0 = c0 = 0 this half is skipped and only the A half runs.
    if (above_zero(b0) || above_zero(c0)) HalfPass(g, chain);
    set_factors(a0, zero_bits, zero_bits);
    if (above_zero(a0)) HalfPass(g, chain);
    // Tested after both halves, so a chain that is already settled still gets one iteration.
    if (g.Call(guest::world::routine::JointChainIsSettled, chain)) break;
  }
  set_factors(a0, b0, c0);
}
GUEST_FUNCTION(0x8213DD78, JointChainSolve);

}  // namespace corvale::guest::render
