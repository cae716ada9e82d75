// One solver pass over a joint chain: the chain's sums, each joint's reach
// share and drive weights, and the rotation each joint is to make (axis,
// angle in the title's angle unit and weight), hinge joints within their
// limits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/effects/joint_chain.h"
#include "guest/kit/log_once.h"
#include "guest/math/vector_unit.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::effects {

// Splits a chain's correction among its joints, working on records in guest memory. The pass
// clears the running sums, has each joint measured, turns reach into a share, has the weights
// computed and then solves each joint. These stages run in that order because each reads sums or
// weights that must be complete for the whole chain. The solver leaves an axis, angle and weight
// in the joint record, and for a hinge it also queues two debug shapes. The loops of the pass take
// their bound from ChainJointCount, so an empty or negative count solves nothing and an oversized
// one is cut to the record's capacity.
u32 ChainJointCount(Guest& g, u32 chain) {
  const s32 n = g.At<JointChain>(chain).count;
  if (n <= 0) return 0;
  if (static_cast<u32>(n) > joint::kMaxJoints) {
    GUEST_LOG_ONCE(kWarning, "corvale: a joint chain names {} joints; it holds {} and only those are solved", n, joint::kMaxJoints);
    return joint::kMaxJoints;
  }
  return static_cast<u32>(n);
}

namespace {

float F(Guest& g, u32 address) { return g.Read<float>(address); }
float Zero(Guest& g) { return F(g, guest::core::title::kFloatZero); }
float One(Guest& g) { return F(g, guest::core::title::kFloatOne); }

// The debug shapes queued for a hinge joint: a record of the shape class
// built on the stack, handed to the queue (which keeps a copy).
struct ChainDebugShape {
  be<u32> class_record;
  u8 pad4[12];
  be<s32> word;
  u8 pad20[12];
  be<float> frame[16];
  be<u32> colour;
  be<u32> second_colour;
  be<float> scale;
  be<float> zero;
  be<float> size;
  u8 pad116[12];
};
// QueueShape writes some fields by offset rather than through the struct, so a shifted member
// would put values in the wrong place; these checks hold the layout.
GUEST_SIZE(ChainDebugShape, 128);
GUEST_OFFSET(ChainDebugShape, word, 16);
GUEST_OFFSET(ChainDebugShape, frame, 32);
GUEST_OFFSET(ChainDebugShape, colour, 96);
GUEST_OFFSET(ChainDebugShape, second_colour, 100);
GUEST_OFFSET(ChainDebugShape, scale, 104);
GUEST_OFFSET(ChainDebugShape, zero, 108);
GUEST_OFFSET(ChainDebugShape, size, 112);

namespace title {
inline constexpr u32 kShapeScale = guest::core::title::kSmoothStepC3;         // one title constant, two uses
inline constexpr u32 kFirstShapeSize = guest::core::title::kShapeInverseMass;   // one title constant, two uses
inline constexpr u32 kSecondShapeSize = guest::core::title::kDepthOffsetScale1;  // one title constant, two uses
}  // namespace title

// The size argument is the address of a title constant, not the value. The constants and the
// matrix are copied as raw guest bytes, so no byte order or float conversion touches them. The pad
// bytes are left unwritten.
void QueueShape(Guest& g, u32 record, u32 frame, u32 colour, u32 size) {
  ChainDebugShape& s = g.At<ChainDebugShape>(record);
  s.class_record = guest::render::title::kTransformRecordVtable;
  s.word = 0;
  std::memcpy(g.base + record + offsetof(ChainDebugShape, frame), g.base + frame, 64);
  s.colour = colour;
  s.second_colour = 0xFFFFFFFFu;
  g.Write<u32>(record + offsetof(ChainDebugShape, scale), g.Read<u32>(title::kShapeScale));
  g.Write<u32>(record + offsetof(ChainDebugShape, zero), g.Read<u32>(guest::core::title::kFloatZero));
  g.Write<u32>(record + offsetof(ChainDebugShape, size), g.Read<u32>(size));
  g.Call(guest::input::routine::DebugShapeQueueSubmit, record);
}

// The signed angle from u to v about n: atan2(dot3(cross, n), dot3(u, v))
// in the angle unit, with cross = perm(u, Pb) x perm(v, Pa) - perm(u, Pa) x
// perm(v, Pb) lane by lane.
float SignedAngle(Guest& g, Vec128 u, Vec128 v, Vec128 n) {
  const u32 pa = guest::core::title::kRotateYzx, pb = guest::core::title::kRotateZxy;
  const Vec128 cross = math::Sub(g, math::Mul(g, math::Permute(g, u, pb), math::Permute(g, v, pa)),
                                 math::Mul(g, math::Permute(g, u, pa), math::Permute(g, v, pb)));
  const float y = math::Dot3(g, cross, n), x = math::Dot3(g, u, v);
  const double radians = math::Call(g, guest::console::routine::ArcTangent2, static_cast<double>(y),
                                            static_cast<double>(x));
  math::Scalar(g);
  return static_cast<float>(radians) * F(g, guest::core::title::kMathConstInvAngleFactor);
}

Vec128 Row(Guest& g, u32 matrix, u32 row) { return math::Load(g, matrix + 16 * row); }

// The clamp rule: v stays inside (lo, hi), is lo when not above lo (NaN
// included), else hi.
float Clamp(float v, float lo, float hi) {
  if (!(v > lo)) return lo;
  return v < hi ? v : hi;
}

void CopyVector(Guest& g, u32 to, u32 from) { std::memcpy(g.base + to, g.base + from, 16); }

}  // namespace

// Needs the joint's weights and the chain's weight_sum in place, since the angles are divided by
// that sum.
void SolveChainJoint(Guest& g, u32 chain, u32 i) {
  const u32 j = JointAddress(chain, i);
  ChainJoint& joint_record = g.At<ChainJoint>(j);
  const JointChain& c = g.At<JointChain>(chain);
  math::Scalar(g);
  const float zero = Zero(g), one = One(g);
  const float w = c.weight_sum, a = joint_record.aim_weight, t = joint_record.twist_weight;
  // Cleared before the early return, so an undriven joint ends with weight zero while its axis and
  // angle keep their earlier values.
  joint_record.out_weight = zero;
  // A negative or NaN weight fails the comparison and counts as not driven.
  const bool aim = a > zero, twist = t > zero;
  if (!aim && !twist) return;
  const u32 aim_axis = j + offsetof(ChainJoint, aim_axis), twist_axis = j + offsetof(ChainJoint, twist_axis);
  const u32 out_axis = j + offsetof(ChainJoint, out_axis);
  const bool hinge = joint_record.kind == joint::kHinge;
  if (aim) {
    const Vec128 p = Row(g, j, 3);
    const Vec128 to_target = math::Sub(g, math::Load(g, chain + offsetof(JointChain, target)), p);
    const Vec128 to_carried = math::Sub(g, math::Load(g, j + offsetof(ChainJoint, carried)), p);
    joint_record.aim_angle = SignedAngle(g, to_target, to_carried, math::Load(g, aim_axis));
  }
  if (twist) {
    math::Scalar(g);
    const float magnitude = c.twist_magnitude;
    // Joints that are not hinges take the negative magnitude; a hinge takes the positive one when
    // its twist axis points against the chain's reference.
    float angle = -magnitude;
    if (hinge) {
      const float facing = math::Dot3(g, math::Load(g, chain + offsetof(JointChain, twist_reference)), math::Load(g, twist_axis));
      math::Scalar(g);
      if (facing < zero) angle = magnitude;
    }
    joint_record.twist_angle = angle;
  }
  math::Scalar(g);
  if (hinge) {
    float wanted = zero;
    // With w = 2, an aim angle of 30 at weight 1 gives 15; a twist angle of -10 at weight 0.5 then
    // adds -2.5, so wanted is 12.5.
    if (aim) wanted = (joint_record.aim_angle / w) * a;
    if (twist) wanted = math::Fma(joint_record.twist_angle / w, t, wanted);
    joint_record.wanted = wanted;
    // A hinge has one output axis, so when both drives are active the twist angle is applied about
    // the aim axis too.
    CopyVector(g, out_axis, aim ? aim_axis : twist_axis);
    GuestFrame frame(g, 3 * 64 + sizeof(ChainDebugShape));
    const u32 t1 = frame.Locals(), t2 = t1 + 64, t3 = t2 + 64, shape = t3 + 64;
    // The first joint hangs from the chain's root frame, the others from the matrix at the start
    // of the preceding joint's record.
    const u32 parent = i == 0 ? chain + offsetof(JointChain, root_frame) : JointAddress(chain, i - 1);
    // t1 stays free of the parent because the limit test below compares it with the hinge's own
    // rows; t2 and t3 include the parent and serve only the debug shapes.
    g.Call(guest::math::routine::Mat44MultiplyAffine, t1, j + offsetof(ChainJoint, hinge_base), j + offsetof(ChainJoint, second));
    g.Call(guest::math::routine::Mat44MultiplyAffine, t2, j + offsetof(ChainJoint, hinge), parent);
    g.Call(guest::math::routine::Mat44MultiplyAffine, t3, t1, parent);
    QueueShape(g, shape, t2, 0x000000FFu, title::kFirstShapeSize);
    QueueShape(g, shape, t3, 0x00FF0000u, title::kSecondShapeSize);
    const u32 h = j + offsetof(ChainJoint, hinge);
    const float theta = SignedAngle(g, Row(g, h, 2), Row(g, t1, 2), Row(g, h, 0));
    // Subtracting theta, the hinge's present angle, turns a bound on the whole angle into one on
    // the further turn: a limit of -25 with theta 10 gives 25 - 10 = 15.
    const float lo = -F(g, j + offsetof(ChainJoint, lower_limit)) - theta;
    const float hi = -F(g, j + offsetof(ChainJoint, upper_limit)) - theta;
    g.At<ChainJoint>(j).out_angle = Clamp(g.At<ChainJoint>(j).wanted, lo, hi);
    // The drive weights are already inside the angle, so the weight is one here, as in the
    // combined case below.
    g.At<ChainJoint>(j).out_weight = one;
    return;
  }
  if (aim && twist) {
    const float s = one / w;
    const float aim_part = (s * joint_record.aim_angle) * a;
    const float twist_part = (s * joint_record.twist_angle) * t;
    GuestFrame frame(g, 48);
    const u32 q1 = frame.Locals(), q2 = q1 + 16, q = q2 + 16;
    g.Call(guest::math::routine::QuatFromAxisAngle, q1, twist_axis, twist_part);
    g.Call(guest::math::routine::QuatFromAxisAngle, q2, aim_axis, aim_part);
    // Rotations about different axes do not commute, so the operand order, aim then twist, affects
    // the result.
    g.Call(guest::math::routine::QuatMultiply, q, q2, q1);
    g.Call(guest::math::routine::QuatToAxisAngle, q, out_axis, j + offsetof(ChainJoint, out_angle));
    math::Scalar(g);
    g.At<ChainJoint>(j).out_weight = one;
  } else if (aim) {
    CopyVector(g, out_axis, aim_axis);
    joint_record.out_angle = (joint_record.aim_angle / w) * a;
    // A single drive reports its own weight, although its angle has been scaled by that weight as
    // well.
    joint_record.out_weight = a;
  } else {
    CopyVector(g, out_axis, twist_axis);
    joint_record.out_angle = t * (joint_record.twist_angle / w);
    joint_record.out_weight = t;
  }
}
GUEST_FUNCTION(0x8212E3C8, SolveChainJoint);

void SolveJointChainPass(Guest& g, u32 chain) {
  math::Scalar(g);
  const float zero = Zero(g);
  g.At<JointChain>(chain).reach_sum = zero;
  g.At<JointChain>(chain).share_sum = zero;
  for (u32 i = 0; i < ChainJointCount(g, chain); ++i) g.Call(guest::objects::routine::MatrixChainMeasureAxisDistance, chain, i);
  for (u32 i = 0; i < ChainJointCount(g, chain); ++i) {
    math::Scalar(g);
    ChainJoint& j = g.At<ChainJoint>(JointAddress(chain, i));
    JointChain& c = g.At<JointChain>(chain);
    const float one = One(g);
    j.aim_factor = one;
    const float sum = c.reach_sum, length = j.reach;
    // A shorter reach gets a larger share: with a sum of 4, a reach of 1 gives 4 and a reach of 2
    // gives 2. A zero, negative or NaN operand falls back to one, which also avoids dividing by
    // zero.
    const float share = sum > zero && length > zero ? sum / length : one;
    j.share = share;
    c.share_sum = c.share_sum + share;
  }
  // Must be cleared before the weight calls and not after them, because the solver divides by it.
  g.At<JointChain>(chain).weight_sum = zero;
  for (u32 i = 0; i < ChainJointCount(g, chain); ++i) g.Call(guest::objects::routine::MatrixChainComputeShare, chain, i);
  for (u32 i = 0; i < ChainJointCount(g, chain); ++i) g.Call(guest::effects::routine::SolveChainJoint, chain, i);
}
GUEST_FUNCTION(0x8212E858, SolveJointChainPass);

}  // namespace corvale::guest::effects
