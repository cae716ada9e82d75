#include <algorithm>
#include <cmath>
#include <cstddef>

#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/world/articulated_body.h"
#include "guest/world/routines.h"
#include "guest/world/tests/model_joints.h"
#include "guest/world/tests/constraint_row_builders_fixture.h"

namespace corvale::guest::world::testing {
namespace {

namespace routine = guest::world::routine;
using objects::physics::RigidBody;

// A chain of three unit-length parts along x, hung at the origin from the
// world by a ball joint, the first two joined by a hinge about y and the last
// two by a ball joint, falling under gravity. The test steps it as the
// articulated body's owner does: velocities from the parts' forces, the
// joints' rows, the solve, and the new poses (here on the host).
class ArticulatedChainTest : public RowBuilderTest {
 protected:
  static constexpr u32 kParts = 3, kId = 0x61;
  static constexpr float kDt = 1.0f / 60.0f, kGravity = 9.8f;

  void SetUp() override {
    RowBuilderTest::SetUp();
    PutConstants(0.0f);
    env.PutTitle<float>(guest::core::title::kMathConstTolerance, 1e-6f);
    env.PutTitle<float>(guest::core::title::kMathConstInvAngleFactor, 1.0f);
    // Joint limits far outside the swing.
    env.PutTitle<float>(objects::title::kShapeC1, -10.0f);
    env.PutTitle<float>(objects::title::kShapeC2, 10.0f);

    model = env.Alloc(sizeof(ArticulatedModel));
    ArticulatedModel& m = g.At(Ptr<ArticulatedModel>(model));
    m.environment = env.Alloc(256);
    bodies = env.Alloc(kParts * sizeof(RigidBody));
    m.bodies = bodies;
    joints = env.Alloc(4 * 4);
    m.joints = joints;

    self = ObjectWithTable(sizeof(ArticulatedBody), 64);
    ArticulatedBody& a = g.At(Ptr<ArticulatedBody>(self));
    a.model = model;
    a.id = kId;
    a.rest_factor = 1.0f;
    SetSlot(self, ArticulatedBody::kPartCountSlot, env.AddFake("part count").Returns(kParts).address());
    auto& part_at = env.AddFake("part").Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 < kParts ? parts[c.r4.u32] : 0; });
    SetSlot(self, ArticulatedBody::kUpdatePartSlot, part_at.address());
    SetSlot(self, ArticulatedBody::kQueryPartSlot, part_at.address());
    SetSlot(self, ArticulatedBody::kPartInverseMassSlot, mass_fake->address());

    for (u32 i = 0; i < kParts; ++i) {
      const u32 body = Body(i);
      for (u32 r = 0; r < 3; ++r) PutVec(body + 16 * r, Axis(r));
      PutVec(body + offsetof(RigidBody, position), {0.5f + float(i), 0, 0, 1});
      g.Write<u32>(body + offsetof(RigidBody, flags), BodyFlags::kSimulated | BodyFlags::kMovable);
      g.Write<u8>(body + offsetof(RigidBody, attachment_index), u8(i));
      masses[i] = 1.0f;
      inertias[i] = {12, 12, 12, 0};
      const u32 owner = ObjectWithTable(16, 32);
      SetSlot(owner, 27, mass_fake->address());
      g.Write<u32>(body + offsetof(RigidBody, entity), owner);
      g.Write<u32>(body + offsetof(RigidBody, model), model);
      const u32 shape = env.Alloc(256);
      g.Write<float>(shape + PartShapeField::kInverseMass, 1.0f);
      for (const u32 at : {PartShapeField::kFreeLinearDamping, PartShapeField::kFreeAngularDamping,
                           PartShapeField::kTouchingLinearDamping, PartShapeField::kTouchingAngularDamping}) {
        g.Write<float>(shape + at, 1.0f);
      }
      g.Write<u32>(body + offsetof(RigidBody, shape), shape);
      parts[i] = env.Alloc(ArticulatedPart::kSize + 8);
      g.At(Ptr<ArticulatedPart>(parts[i])).body = body;
      g.At(Ptr<ArticulatedPart>(parts[i])).owner_id = kId;
      PutVec(parts[i], {0, 0, -kGravity, 0});  // the force: the part's weight
    }
    // Hinge frames: x (the hinge axis) along world y.
    const V4 hinge[3] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}};
    const V4 plain[3] = {Axis(0), Axis(1), Axis(2)};
    AddJoint(true, 0, -1, plain, {-0.5f, 0, 0, 1}, {0, 0, 0, 1});
    AddJoint(false, 0, 1, hinge, {0.5f, 0, 0, 1}, {-0.5f, 0, 0, 1});
    AddJoint(true, 1, 2, plain, {0.5f, 0, 0, 1}, {-0.5f, 0, 0, 1});
  }

  static V4 Axis(u32 k) {
    V4 v{0, 0, 0, 0};
    v[k] = 1;
    return v;
  }
  u32 Body(u32 i) const { return bodies + i * u32(sizeof(RigidBody)); }

  // A joint of a ball or hinge definition made by its constructor, friction
  // off; both frames share the axes.
  void AddJoint(bool ball, s32 a, s32 b, const V4 (&axes)[3], const V4& anchor_a, const V4& anchor_b) {
    const u32 def = env.Alloc(384);
    env.Call<void>(ball ? AddressOf(guest::objects::routine::CollisionShapeAConstruct)
                        : AddressOf(guest::objects::routine::CollisionShapeBConstruct),
                   def, 0u);
    g.Write<float>(def + (ball ? 368 : 248), 0.0f);
    const u32 vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * 16, ball ? AddressOf(routine::BallJointDefMeasureAngles) : AddressOf(routine::HingeJointDefMeasureAngle));
    g.Write<u32>(vtable + 4 * JointDef::kBuildRowsSlot,
                 ball ? AddressOf(routine::BuildBallJointRows) : AddressOf(routine::BuildHingeJointRows));
    g.Write<u32>(def, vtable);
    g.Write<s32>(def + 52, b < 0 ? JointField::kOnWorld : b);
    for (u32 r = 0; r < 3; ++r) {
      PutVec(def + 64 + 16 * r, axes[r]);
      PutVec(def + 128 + 16 * r, axes[r]);
    }
    PutVec(def + 64 + 48, anchor_a);
    PutVec(def + 128 + 48, anchor_b);
    const s32 n = g.At(Ptr<ArticulatedModel>(model)).joint_count;
    Joint& j = g.At(Ptr<Joint>(AddModelJoint(g, env, model, def, a, b)));
    j.results = env.Alloc(4 * 16);
    j.shape_block = env.Alloc(4 * 12);  // the state array
    anchors[n] = {anchor_a, anchor_b};
    ends[n] = {a, b};
  }

  // A point given in a body's frame, in the world.
  V4 World(u32 body, const V4& local) {
    V4 p = ReadVec(body + 48);
    for (u32 r = 0; r < 3; ++r) p = Add(p, Scale(local[r], ReadVec(body + 16 * r)));
    return p;
  }
  // The pose from the solved velocities: x += (v + corrections) dt, the axes
  // turned by the spin (as the rows' point velocity has it) and made
  // orthonormal again.
  void Integrate(u32 body) {
    const V4 v = ReadVec(body + offsetof(RigidBody, velocity)), w = ReadVec(body + offsetof(RigidBody, angular_velocity));
    const V4 c1 = ReadVec(body + offsetof(RigidBody, accumulators)), c2 = ReadVec(body + offsetof(RigidBody, accumulators) + 16);
    PutVec(body + offsetof(RigidBody, position), Add(ReadVec(body + offsetof(RigidBody, position)), Scale(kDt, Add(v, Add(c1, c2)))));
    for (u32 k = 0; k < 3; ++k) PutVec(body + offsetof(RigidBody, accumulators) + 16 * k, {});
    V4 x = ReadVec(body), y = ReadVec(body + 16);
    x = Unit(Add(x, Scale(kDt, PCross(w, x))));
    y = Add(y, Scale(kDt, PCross(w, y)));
    y = Unit(Sub(y, Scale(Dot3(x, y), x)));
    const V4 z = Cross(x, y);
    PutVec(body, x);
    PutVec(body + 16, y);
    PutVec(body + 32, {z[0], z[1], z[2], 0});
  }

  u32 model = 0, bodies = 0, joints = 0, self = 0;
  u32 parts[kParts] = {};
  std::pair<V4, V4> anchors[3];
  std::pair<s32, s32> ends[3];
};

TEST_F(ArticulatedChainTest, AThreePartChainKeepsItsJointsTogetherFor600Steps) {
  env.Call<void>(AddressOf(routine::ArticulatedBodyAnchorWorldJoints), self);
  float worst = 0, lowest = 0;
  for (u32 step = 0; step < 600; ++step) {
    g.Call(routine::ArticulatedBodyIntegrateVelocities, self, kDt);
    env.Call<void>(AddressOf(routine::ConstraintPoolReset), pool);
    g.Call(routine::ArticulatedBodyBuildJointRows, self, pool, kDt);
    env.Call<void>(AddressOf(routine::SolveConstraintPool), pool, 10, 10);
    for (u32 i = 0; i < kParts; ++i) Integrate(Body(i));
    for (u32 n = 0; n < 3; ++n) {
      const auto [a, b] = ends[n];
      const V4 pa = World(Body(u32(a)), anchors[n].first);
      const V4 pb = b < 0 ? anchors[n].second : World(Body(u32(b)), anchors[n].second);
      const V4 gap = Sub(pa, pb);
      worst = std::max(worst, std::sqrt(Dot3(gap, gap)));
    }
    lowest = std::min(lowest, ReadVec(Body(2) + offsetof(RigidBody, position))[2]);
    ASSERT_TRUE(std::isfinite(worst)) << "step " << step;
  }
  EXPECT_LT(worst, 0.05f) << "every joint's two anchors stay together";
  EXPECT_LT(lowest, -1.5f) << "the chain swung down";
  const V4 end = ReadVec(Body(2) + offsetof(RigidBody, position));
  EXPECT_NEAR(end[1], 0.0f, 0.05f) << "in the hinge's plane";
}

}  // namespace
}  // namespace corvale::guest::world::testing
