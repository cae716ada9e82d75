// The joints of a joint chain: the per-iteration preparation (the root
// rotation's axis and angle, each joint's aim point, aim axis and share of
// the root rotation), the direction constraint of kind-1 joints, the applied
// rotation with the world rows it rebuilds, and the swing-and-twist limits of
// kind-2 joints.
#include <cmath>

#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/effects/joint_chain.h"
#include "guest/kit/kit.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

namespace ct = guest::core::title;
namespace mr = guest::math::routine;
using effects::JointAddress;

// Offsets within a joint record (effects::ChainJoint).
inline constexpr u32 kWorldRows = 0, kPosition = 48, kLocal = 64, kAimPoint = 128, kAimAxis = 144, kAimWeight = 168,
                     kAimEnable = 180, kRootAxis = 192, kRootShare = 216, kRootEnable = 228, kPendingAxis = 240,
                     kPendingAngle = 260, kPendingEnable = 264, kReference = 288, kAxisFrame = 352, kKind = 452;
inline constexpr u32 kSwingLimitA = 416, kSwingLimitB = 420, kTwistLow = 424;
inline constexpr u32 kSwingLimitNegA = 432, kSwingLimitNegB = 436, kTwistHigh = 440;
inline constexpr u32 kKindLimited = 2;

// Chain fields.
inline constexpr u32 kRootParent = 23280, kFrameA = 23408, kRootReference = 23424, kTargetB = 23456, kFrameB = 23472,
                     kTargetA = 23520, kRootPoint = 23536, kAimFactor = 23552, kFrameFactor = 23556,
                     kPointFactor = 23560, kRootAxisOut = 23568, kRootAngle = 23584;

float F(Guest& g, u32 at) { return g.Read<float>(at); }
float Zero(Guest& g) { return g.Read<float>(ct::kFloatZero); }
float One(Guest& g) { return g.Read<float>(ct::kFloatOne); }

// The parent matrix of joint i: the chain's root block for joint 0, else the
// previous joint's world rows and position.
u32 Parent(u32 chain, u32 i) { return i == 0 ? chain + kRootParent : JointAddress(chain, i - 1) + kWorldRows; }

void Copy(Guest& g, u32 to, u32 from, u32 rows) {
  for (u32 k = 0; k < rows; ++k) math::Store(g, to + 16 * k, math::Load(g, from + 16 * k));
}

// Lower bound the f32 at 0x820019a4, upper bound c1 once above it.
float ClampCosine(Guest& g, float c) {
  const float low = g.Read<float>(ct::kFloatMinusOne), one = One(g);
  if (c < low) return low;
  if (c > one) return one;
  return c;
}

float Length(Guest& g, Vec128 v) {
  const float squared = math::Dot3(g, v, v);
  return std::sqrt(squared);
}

// Row 0 of `rows` through the rotation rows of `matrix` (into `scratch`, 64 bytes).
Vec128 FirstRowThrough(Guest& g, u32 rows, u32 matrix, u32 scratch) {
  g.Call(mr::Mat44MultiplyAffine, scratch, rows, matrix);
  return math::Load(g, scratch);
}

void QuatToRows(Guest& g, u32 rows, u32 q) {
  g.Call(mr::Vec4Normalize, q);
  g.Call(mr::QuatToMatrix, rows, q);
}

// The joint's rotation rows through its parent, into its world rows.
void RebuildWorldRows(Guest& g, u32 j, u32 parent) {
  GuestFrame frame(g, 64);
  g.Call(mr::Mat44MultiplyAffine, frame.Locals(), j + kLocal, parent);
  Copy(g, j + kWorldRows, frame.Locals(), 3);
}

}  // namespace

void JointChainUpdateRootAxis(Guest& g, u32 chain) {
  math::Scalar(g);
  const float zero = Zero(g), wf = F(g, chain + kFrameFactor), wp = F(g, chain + kPointFactor);
  if (wf > zero && wp > zero) return;
  GuestFrame frame(g, 64);
  const u32 scratch = frame.Locals();
  if (wf > zero) {
    g.Call(mr::Mat33MultiplyTranspose, scratch, chain + kFrameA, chain + kFrameB);
    g.Call(mr::MatrixToAxisAngle, scratch, chain + kRootAxisOut, chain + kRootAngle);
    const Vec128 axis = math::Load(g, chain + kRootAxisOut);
    const u32 rows = chain + kFrameB;
    const auto lane = [&](unsigned e) { return math::Splat(math::Element(g, axis, e)); };
    Vec128 v = math::Mul(g, lane(0), math::Load(g, rows));
    v = math::Add(g, v, math::Mul(g, lane(1), math::Load(g, rows + 16)));
    v = math::Add(g, v, math::Mul(g, lane(2), math::Load(g, rows + 32)));
    math::Store(g, chain + kRootAxisOut, v);
    return;
  }
  if (!(wp > zero)) return;
  const u32 d = scratch, origin = scratch + 16;
  math::Store(g, d, math::Sub(g, math::Load(g, chain + kRootPoint), math::Load(g, chain + kTargetB)));
  math::Normalize(g, d);
  math::Store(g, origin, math::Splat(0.0f));
  g.Call(mr::TriangleNormal, chain + kRootAxisOut, origin, d, chain + kRootReference);
  const float c = ClampCosine(g, math::Dot3(g, math::Load(g, d), math::Load(g, chain + kRootReference)));
  g.Write<float>(chain + kRootAngle, g.Call(mr::ClampedArcCosine, c));
}
GUEST_FUNCTION(0x820D72F0, JointChainUpdateRootAxis);

// The aim point lies toward target A at target B's distance; a joint at
// either target (not beyond the smallest usable distance) is not aimed.
void JointChainPrepareJoint(Guest& g, u32 chain, u32 index) {
  math::Scalar(g);
  const u32 j = JointAddress(chain, index), parent = Parent(chain, index);
  const float zero = Zero(g), one = One(g);
  const bool direction_kind = g.Read<s32>(j + kKind) == effects::joint::kHinge;
  GuestFrame frame(g, 64);
  const u32 scratch = frame.Locals();
  g.Write<float>(j + kAimWeight, zero);
  if (F(g, chain + kAimFactor) > zero && F(g, j + kAimEnable) > zero) {
    const Vec128 p = math::Load(g, j + kPosition);
    const Vec128 a = math::Sub(g, math::Load(g, chain + kTargetA), p), b = math::Sub(g, math::Load(g, chain + kTargetB), p);
    const float la = Length(g, a), lb = Length(g, b), least = g.Read<float>(ct::kFloatEpsilon);
    if (lb > least && la > least) {
      g.Write<float>(j + kAimWeight, one);
      math::Store(g, j + kAimPoint, math::Add(g, p, math::Mul(g, a, math::Splat(lb / la))));
      if (direction_kind) {
        math::Store(g, j + kAimAxis, FirstRowThrough(g, j + kReference, parent, scratch));
      } else {
        g.Call(mr::TriangleNormal, j + kAimAxis, j + kPosition, chain + kTargetB, chain + kTargetA);
      }
    }
  }
  math::Scalar(g);
  g.Write<float>(j + kRootShare, zero);
  const bool rooted = F(g, chain + kFrameFactor) > zero || F(g, chain + kPointFactor) > zero;
  if (rooted && F(g, chain + kRootAngle) != zero && F(g, j + kRootEnable) > zero) {
    if (direction_kind) {
      const Vec128 w = FirstRowThrough(g, j + kReference, parent, scratch);
      math::Store(g, j + kRootAxis, w);
      g.Write<float>(j + kRootShare, std::fabs(math::Dot3(g, math::Load(g, chain + kRootAxisOut), w)));
    } else {
      g.Write<float>(j + kRootShare, one);
      Copy(g, j + kRootAxis, chain + kRootAxisOut, 1);
    }
  }
}
GUEST_FUNCTION(0x820D7450, JointChainPrepareJoint);

// The joint count is re-read after every joint and held to the 50 joints the
// chain holds.
void JointChainPrepareTargets(Guest& g, u32 chain) {
  g.Call(guest::render::routine::JointChainUpdateRootAxis, chain);
  for (u32 i = 0; i < effects::ChainJointCount(g, chain); ++i) {
    g.Call(guest::render::routine::JointChainPrepareJoint, chain, i);
  }
}
GUEST_FUNCTION(0x820D7658, JointChainPrepareTargets);

// A joint whose axis already lies inside the cone around its target
// direction is left as it is (no rewrite, so no rounding drift).
void JointChainAlignJointDirection(Guest& g, u32 chain, u32 index) {
  math::Scalar(g);
  const u32 j = JointAddress(chain, index);
  GuestFrame frame(g, 64 + 48);
  const u32 scratch = frame.Locals(), axis = scratch + 64, q = axis + 16, r = q + 16;
  const Vec128 w = FirstRowThrough(g, j + kAxisFrame, j + kLocal, scratch);
  const float d = math::Dot3(g, w, math::Load(g, j + kReference));
  if (d > g.Read<float>(title::kJointAlignCosine)) return;
  math::Store(g, scratch, math::Splat(0.0f));
  math::Store(g, scratch + 16, w);
  g.Call(mr::TriangleNormal, axis, scratch, j + kReference, scratch + 16);
  const float angle = g.Call(mr::ClampedArcCosine, d);
  g.Call(mr::MatrixToQuat, j + kLocal, q);
  g.Call(mr::QuatFromAxisAngle, r, axis, angle);
  g.Call(mr::QuatMultiply, q, q, r);
  QuatToRows(g, j + kLocal, q);
}
GUEST_FUNCTION(0x820D6DD8, JointChainAlignJointDirection);

void JointChainApplyJointRotation(Guest& g, u32 chain, u32 index, u32 solve) {
  math::Scalar(g);
  const u32 j = JointAddress(chain, index), parent = Parent(chain, index);
  const bool solving = (solve & 0xFF) != 0;
  const float zero = Zero(g);
  if (solving && F(g, j + kPendingEnable) > zero && std::fabs(F(g, j + kPendingAngle)) > zero) {
    GuestFrame frame(g, 48);
    const u32 q0 = frame.Locals(), axis = q0 + 16, r = axis + 16;
    g.Call(mr::MatrixToQuat, j + kLocal, q0);
    const Vec128 pending = math::Load(g, j + kPendingAxis);
    math::StoreXyz(g, axis, math::Dot3(g, pending, math::Load(g, parent)), math::Dot3(g, pending, math::Load(g, parent + 16)),
                   math::Dot3(g, pending, math::Load(g, parent + 32)));
    g.Call(mr::QuatFromAxisAngle, r, axis, F(g, j + kPendingAngle));
    g.Call(mr::QuatMultiply, q0, r, q0);
    QuatToRows(g, j + kLocal, q0);
  }
  RebuildWorldRows(g, j, parent);
  if (solving && g.Read<u32>(j + kKind) == kKindLimited) {
    g.Call(guest::render::routine::JointChainSolveLimitedJoint, chain, index);
    RebuildWorldRows(g, j, parent);
  }
}
GUEST_FUNCTION(0x820D76B8, JointChainApplyJointRotation);

// Splits the joint's turn away from its reference frame into a swing (about
// the axis square to both third axes) and a twist (about the third axis) and
// holds both within the joint's limits; a joint within them is not rewritten.
void JointChainSolveLimitedJoint(Guest& g, u32 chain, u32 index) {
  math::Scalar(g);
  const u32 j = JointAddress(chain, index);
  GuestFrame frame(g, 64 * 4 + 48 * 3 + 16);
  const u32 t = frame.Locals(), axes = t + 64, t1 = axes + 64, t2 = t1 + 64, rot = t2 + 64, t3 = rot + 48,
            transposed = t3 + 48, s = transposed + 48;
  Copy(g, t, j + kReference, 4);
  g.Call(mr::Mat44MultiplyAffine, axes, j + kAxisFrame, j + kLocal);
  const math::CrossProduct cross(g);
  const Vec128 f0 = math::Load(g, axes), f2 = math::Load(g, axes + 32), third = math::Load(g, t + 32);
  math::Store(g, s, cross(f2, third));  // third x F2
  const float zero = Zero(g);
  if (math::Normalize(g, s) == zero) return;
  const float swing = g.Call(mr::ClampedArcCosine, ClampCosine(g, math::Dot3(g, third, f2)));
  g.Call(mr::Mat33FromAxisAngle, rot, s, swing);
  g.Call(mr::Mat33Multiply, t1, t, rot);
  const Vec128 turned0 = math::Load(g, t1);
  const float cosine = math::Dot3(g, turned0, f0), sine = math::Dot3(g, cross(f0, turned0), f2);
  const double radians = g.Call(guest::console::routine::ArcTangent2, static_cast<double>(sine), static_cast<double>(cosine));
  math::Scalar(g);
  const float twist = static_cast<float>(radians) * g.Read<float>(ct::kMathConstInvAngleFactor);

  const Vec128 sv = math::Load(g, s);
  const float a = math::Dot3(g, sv, math::Load(g, t)), b = math::Dot3(g, sv, math::Load(g, t + 16));
  const float na = a / (std::fabs(a) + std::fabs(b));
  const float nb = b / (std::fabs(na) + std::fabs(b));
  const float la1 = F(g, j + (na > zero ? kSwingLimitNegA : kSwingLimitA));
  const float la2 = F(g, j + (na <= zero ? kSwingLimitNegA : kSwingLimitA));
  const float lb1 = F(g, j + (nb <= zero ? kSwingLimitNegB : kSwingLimitB));
  const float lb2 = F(g, j + (nb > zero ? kSwingLimitNegB : kSwingLimitB));
  const float low = lb1 * nb - la1 * na, high = lb2 * nb - la2 * na;
  const float held_swing = swing <= low ? low : swing >= high ? high : swing;
  const float twist_low = F(g, j + kTwistLow), twist_high = F(g, j + kTwistHigh);
  const float held_twist = twist <= twist_low ? twist_low : twist >= twist_high ? twist_high : twist;
  if (held_swing == swing && held_twist == twist) return;

  g.Call(mr::Mat33FromAxisAngle, rot, s, held_swing);
  g.Call(mr::Mat33Multiply, t2, t, rot);
  math::Store(g, t2 + 48, math::Splat(0.0f));
  g.Call(mr::Mat33FromAxisAngle, rot, t2 + 32, held_twist);
  g.Call(mr::Mat33Multiply, t3, t2, rot);
  // The transpose of the joint's axis frame.
  for (u32 r = 0; r < 3; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      const u32 value = c < 3 ? g.Read<u32>(j + kAxisFrame + 16 * c + 4 * r) : 0u;
      g.Write<u32>(transposed + 16 * r + 4 * c, value);
    }
  }
  g.Call(mr::Mat33Multiply, j + kLocal, transposed, t3);
}
GUEST_FUNCTION(0x820D6EC0, JointChainSolveLimitedJoint);

}  // namespace corvale::guest::render
