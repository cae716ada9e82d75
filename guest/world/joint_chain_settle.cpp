// Whether a joint chain has settled: the end point near enough its target,
// and the twist, recomputed from the chain's frames or points, small enough.
#include <cmath>

#include "guest/effects/joint_chain.h"
#include "guest/math/vector_unit.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

// True unless the A drive is on and the end point lies beyond the distance
// tolerance of the target, or the B or C drive is on and the twist magnitude
// exceeds the angle tolerance. Each measure is taken and stored only while
// its test is on: with every drive off nothing is written. The twist is
// recomputed by the root axis step first, which writes it only while exactly
// one of the B and C drives is on.
bool JointChainIsSettled(Guest& g, u32 chain) {
  using effects::JointChain;
  math::Scalar(g);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  bool settled = true;
  if (g.At<JointChain>(chain).factor_a > zero) {
    const Vec128 d = math::Sub(g, math::Load(g, chain + offsetof(JointChain, end_point)), math::Load(g, chain + offsetof(JointChain, target)));
    const float square = math::Dot3(g, d, d);
    math::Scalar(g);
    JointChain& c = g.At<JointChain>(chain);
    const float distance = static_cast<float>(SquareRootSingle(square));
    c.distance = distance;
    if (distance > c.distance_tolerance) settled = false;
  }
  if (g.At<JointChain>(chain).factor_b > zero || g.At<JointChain>(chain).factor_c > zero) {
    g.Call(guest::render::routine::JointChainUpdateRootAxis, chain);
    math::Scalar(g);
    JointChain& c = g.At<JointChain>(chain);
    const float magnitude = std::fabs(static_cast<float>(c.twist_magnitude));
    c.angle = magnitude;
    if (magnitude > c.angle_tolerance) settled = false;
  }
  return settled;
}
GUEST_FUNCTION(0x820FF0C8, JointChainIsSettled);

}  // namespace corvale::guest::world
