#pragma once
// A joint chain: up to 50 joints, each with its frames, an aim drive that
// swings a carried point toward the chain's target and a twist drive, and
// the chain's sums, frames, drive factors and tolerances. The solver pass
// computes each joint's rotation; the solve loop applies them.
#include "guest/kit/kit.h"

namespace corvale::guest::effects {

// One joint (464 bytes).
struct ChainJoint {
  be<float> frame[16];   // row 3 (+48) is the joint position
  be<float> second[16];  // F1
  be<float> carried[4];
  be<float> aim_axis[4];
  be<float> aim_angle;
  u8 pad164[4];
  be<float> aim_weight;
  be<float> measured;
  be<float> aim_factor;
  be<float> aim_scale;
  u8 pad184[8];
  be<float> twist_axis[4];
  be<float> twist_angle;
  u8 pad212[4];
  be<float> twist_weight;
  be<float> reach;
  be<float> share;
  be<float> twist_scale;
  u8 pad232[8];
  be<float> out_axis[4];
  be<float> wanted;
  be<float> out_angle;
  be<float> out_weight;
  u8 pad268[20];
  be<float> hinge[16];       // H: row 0 the hinge axis, row 2 its reference direction
  be<float> hinge_base[16];  // F2
  be<float> upper_limit;
  u8 pad420[12];
  be<float> lower_limit;
  u8 pad436[16];
  be<s32> kind;  // joint::kHinge or free
  u8 pad456[8];
};
GUEST_SIZE(ChainJoint, 464);
GUEST_OFFSET(ChainJoint, second, 64);
GUEST_OFFSET(ChainJoint, carried, 128);
GUEST_OFFSET(ChainJoint, aim_axis, 144);
GUEST_OFFSET(ChainJoint, aim_angle, 160);
GUEST_OFFSET(ChainJoint, aim_weight, 168);
GUEST_OFFSET(ChainJoint, measured, 172);
GUEST_OFFSET(ChainJoint, aim_factor, 176);
GUEST_OFFSET(ChainJoint, aim_scale, 180);
GUEST_OFFSET(ChainJoint, twist_axis, 192);
GUEST_OFFSET(ChainJoint, twist_angle, 208);
GUEST_OFFSET(ChainJoint, twist_weight, 216);
GUEST_OFFSET(ChainJoint, reach, 220);
GUEST_OFFSET(ChainJoint, share, 224);
GUEST_OFFSET(ChainJoint, twist_scale, 228);
GUEST_OFFSET(ChainJoint, out_axis, 240);
GUEST_OFFSET(ChainJoint, wanted, 256);
GUEST_OFFSET(ChainJoint, out_angle, 260);
GUEST_OFFSET(ChainJoint, out_weight, 264);
GUEST_OFFSET(ChainJoint, hinge, 288);
GUEST_OFFSET(ChainJoint, hinge_base, 352);
GUEST_OFFSET(ChainJoint, upper_limit, 416);
GUEST_OFFSET(ChainJoint, lower_limit, 432);
GUEST_OFFSET(ChainJoint, kind, 452);

namespace joint {
inline constexpr s32 kHinge = 1;
inline constexpr u32 kMaxJoints = 50;
}  // namespace joint

struct JointChain {
  be<s32> iterations;
  be<s32> iteration;
  u8 pad8[8];
  be<s32> count;
  u8 pad20[12];
  ChainJoint joints[joint::kMaxJoints];
  be<float> aim_divisor;
  be<float> twist_divisor;
  be<float> weight_sum;
  be<float> reach_sum;
  be<float> share_sum;
  be<float> distance;
  be<float> angle;
  be<float> distance_tolerance;
  be<float> angle_tolerance;
  u8 pad23268[12];
  be<float> root_frame[16];
  be<float> base_frame[16];
  // The end frame (+23408) is written as a whole 4x4 product; its last row
  // falls on the target point (+23456), which the layout names apart.
  be<float> end_frame[12];
  be<float> target[4];
  u8 pad23472[48];
  be<float> end_point[4];
  u8 pad23536[16];
  be<float> factor_a;
  be<float> factor_b;
  be<float> factor_c;
  u8 pad23564[4];
  be<float> twist_reference[4];
  be<float> twist_magnitude;
  u8 pad23588[12];
};
GUEST_OFFSET(JointChain, iteration, 4);
GUEST_OFFSET(JointChain, count, 16);
GUEST_OFFSET(JointChain, joints, 32);
GUEST_OFFSET(JointChain, aim_divisor, 23232);
GUEST_OFFSET(JointChain, weight_sum, 23240);
GUEST_OFFSET(JointChain, reach_sum, 23244);
GUEST_OFFSET(JointChain, share_sum, 23248);
GUEST_OFFSET(JointChain, distance, 23252);
GUEST_OFFSET(JointChain, angle, 23256);
GUEST_OFFSET(JointChain, distance_tolerance, 23260);
GUEST_OFFSET(JointChain, angle_tolerance, 23264);
GUEST_OFFSET(JointChain, root_frame, 23280);
GUEST_OFFSET(JointChain, base_frame, 23344);
GUEST_OFFSET(JointChain, end_frame, 23408);
GUEST_OFFSET(JointChain, target, 23456);
GUEST_OFFSET(JointChain, end_point, 23520);
GUEST_OFFSET(JointChain, factor_a, 23552);
GUEST_OFFSET(JointChain, factor_b, 23556);
GUEST_OFFSET(JointChain, factor_c, 23560);
GUEST_OFFSET(JointChain, twist_reference, 23568);
GUEST_OFFSET(JointChain, twist_magnitude, 23584);
GUEST_SIZE(JointChain, 23600);

inline u32 JointAddress(u32 chain, u32 i) {
  return chain + static_cast<u32>(offsetof(JointChain, joints)) + static_cast<u32>(sizeof(ChainJoint)) * i;
}

// The joints a pass or the solve loop walks: the chain's count, at most the
// 50 records the chain holds (logged once when it names more).
u32 ChainJointCount(Guest& g, u32 chain);

}  // namespace corvale::guest::effects
