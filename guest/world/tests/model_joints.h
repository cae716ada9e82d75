#pragma once
// Joints appended to an articulated model's joint array in guest memory.
#include "guest/kit/testing/guest_environment.h"
#include "guest/world/articulated_body.h"

namespace corvale::guest::world::testing {

// Appends a joint on definition `def` between bodies a and b (-1: the world)
// to the model's joint array; answers the joint.
inline u32 AddModelJoint(Guest& g, guest::testing::GuestEnvironment& env, u32 model, u32 def, s32 a, s32 b) {
  const u32 joint = env.Alloc(sizeof(Joint) + 16);
  Joint& j = g.At(Ptr<Joint>(joint));
  j.shape = def;
  j.active = 1;
  j.body_a = a;
  j.body_b = b;
  ArticulatedModel& m = g.At(Ptr<ArticulatedModel>(model));
  const s32 n = m.joint_count;
  g.Write<u32>(u32{m.joints} + 4 * u32(n), joint);
  m.joint_count = n + 1;
  return joint;
}

}  // namespace corvale::guest::world::testing
