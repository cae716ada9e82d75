/*
 * Checks the guest routines that push on an entity's part, by running them on a small object graph
 * in guest memory: entity to part, part to body, body to shape. The expected result is worked out
 * in host floats and compared bit for bit with velocity and angular velocity from the body, and
 * force and torque from the part. The first test drives a table of routines through the same
 * inactive and active states. The other two cover a zero lever arm and the speed clamp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstddef>

#include "guest/math/tests/math_title_data.h"
#include "guest/objects/physics/tests/physics_fixture.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {
namespace {

using testing::V4;

V4 Add(const V4& a, const V4& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
V4 Sub(const V4& a, const V4& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
V4 Mul(const V4& a, const V4& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
V4 Splat(float f) { return {f, f, f, f}; }
// The fourth lane is a product minus itself, so it is zero for finite input and leaves w alone
// when the result is added to another vector.
V4 Cross(const V4& a, const V4& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], a[3] * b[3] - a[3] * b[3]};
}

// An entity whose slot 55 answers part 0 with `part` and every other index with 0.
class EntityForceTest : public testing::PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    math::testing::PutMathTitleData(env);
    const u32 table = env.Alloc(4 * 64);
    g.Write<u32>(table + 4 * PhysicsEntitySlot::kPart, part_fake.address());
    g.Write<u32>(entity, table);
    // Entity and part both name set 3, which makes the part active. A test switches the part off
    // by changing its side of the pair.
    g.Write<s32>(entity + PhysicsEntityField::kCurrentSet, 3);
    g.Write<s32>(part + offsetof(EntityPart, set), 3);
    g.Write<u32>(part + offsetof(EntityPart, body), body);
    g.Write<u32>(body + offsetof(RigidBody, shape), shape);
    g.Write<float>(shape + offsetof(Class551, inverse_mass), 0.37f);
    PutVec(shape + offsetof(Class551, inverse_inertia), NextVec());
    for (u32 v = 0; v < 4; ++v) PutVec(body + 16 * v, NextVec());
    PutVec(body + offsetof(RigidBody, velocity), NextVec());
    PutVec(body + offsetof(RigidBody, angular_velocity), NextVec());
    PutVec(part + offsetof(EntityPart, force), NextVec());
    PutVec(part + offsetof(EntityPart, torque), NextVec());
  }
  // These initialisers run in declaration order before SetUp, so the addresses already exist when
  // SetUp links the objects.
  u32 entity = env.Alloc(64), part = env.Alloc(192), body = env.Alloc(272), shape = env.Alloc(208);
  // The index arrives in r4, after the entity in r3, and the part's address goes back in r3.
  guest::testing::FakeFunction& part_fake = env.AddFake("part").Does([this](PPCContext& ctx, u8*) {
    ctx.r3.u64 = ctx.r4.u32 == 0 ? part : 0;
  });

  struct State {
    V4 velocity, angular, force, torque;
  };
  State Read() {
    return {ReadVec(body + offsetof(RigidBody, velocity)), ReadVec(body + offsetof(RigidBody, angular_velocity)),
            ReadVec(part + offsetof(EntityPart, force)), ReadVec(part + offsetof(EntityPart, torque))};
  }
  // Comparing bits is stricter than comparing floats: 0.0 and -0.0 are equal as floats but fail
  // here.
  void Expect(const State& s) {
    const State now = Read();
    const std::pair<const V4*, const V4*> pairs[] = {
        {&s.velocity, &now.velocity}, {&s.angular, &now.angular}, {&s.force, &now.force}, {&s.torque, &now.torque}};
    const char* names[] = {"velocity", "angular velocity", "force", "torque"};
    for (u32 i = 0; i < 4; ++i) {
      for (u32 lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(BitsOf((*pairs[i].second)[lane]), BitsOf((*pairs[i].first)[lane])) << names[i] << " lane " << lane;
      }
    }
  }
  V4 Inertia() { return ReadVec(shape + offsetof(Class551, inverse_inertia)); }
  V4 Position() { return ReadVec(body + offsetof(RigidBody, position)); }
};

// Each method is called four times: with an index that has no part, with the part in another set,
// with no body, and with everything in place. The first three must change nothing.
TEST_F(EntityForceTest, EveryMethodActsOnTheActivePartOnly) {
  const u32 a = Vec(NextVec()), b = Vec(NextVec());
  struct Method {
    const char* name;
    u32 address;
    int vectors;  // 1: (index, a); 2: (index, a, b)
    // Turns a snapshot taken before the call into the state expected after it.
    std::function<void(State&)> effect;
  };
  const V4 va = ReadVec(a), vb = ReadVec(b);
  const Method methods[] = {
      {"Linear ApplyImpulse", AddressOf(guest::objects::routine::LinearEntityApplyImpulse), 1,
       [&](State& s) { s.velocity = Add(s.velocity, Mul(Splat(0.37f), va)); }},
      {"Linear ApplyImpulseAt", AddressOf(guest::objects::routine::LinearEntityApplyImpulseAt), 2,
       [&](State& s) { s.velocity = Add(s.velocity, Mul(Splat(0.37f), vb)); }},
      {"Linear AddVelocity", AddressOf(guest::objects::routine::LinearEntityAddVelocity), 1, [&](State& s) { s.velocity = Add(s.velocity, va); }},
      {"Linear AddForceAt", AddressOf(guest::objects::routine::LinearEntityAddForceAt), 2, [&](State& s) { s.force = Add(s.force, vb); }},
      {"Linear AddForce", AddressOf(guest::objects::routine::LinearEntityAddForce), 1, [&](State& s) { s.force = Add(s.force, va); }},
      {"Rotating ApplyImpulses", AddressOf(guest::objects::routine::RotatingEntityApplyImpulses), 2,
       [&](State& s) {
         s.velocity = Add(s.velocity, Mul(Splat(0.37f), va));
         // Inertia is applied lane by lane, so the second vector is scaled by three separate
         // factors rather than by a full matrix.
         s.angular = Add(s.angular, Mul(Inertia(), vb));
       }},
      {"Rotating ApplyImpulseAt", AddressOf(guest::objects::routine::RotatingEntityApplyImpulseAt), 2,
       [&](State& s) {
         s.velocity = Add(s.velocity, Mul(Splat(0.37f), vb));
         // The arm runs from the body position to the point in the first vector. The cross product
         // must keep the order arm, then impulse, because swapping them flips the sign.
         s.angular = Add(s.angular, Mul(Inertia(), Cross(Sub(va, Position()), vb)));
       }},
      {"Rotating AddVelocities", AddressOf(guest::objects::routine::RotatingEntityAddVelocities), 2,
       [&](State& s) {
         // Velocities are added as they are, with neither mass nor inertia applied.
         s.velocity = Add(s.velocity, va);
         s.angular = Add(s.angular, vb);
       }},
      {"Rotating AddForceAndTorque", AddressOf(guest::objects::routine::RotatingEntityAddForceAndTorque), 2,
       [&](State& s) {
         // Forces gather on the part, not the body, and are not scaled by inverse mass at this
         // stage.
         s.force = Add(s.force, va);
         s.torque = Add(s.torque, vb);
       }},
      {"Rotating AddForceAt", AddressOf(guest::objects::routine::RotatingEntityAddForceAt), 2,
       [&](State& s) {
         s.force = Add(s.force, vb);
         s.torque = Add(s.torque, Cross(Sub(va, Position()), vb));
       }},
      {"Rotating AddTorque", AddressOf(guest::objects::routine::RotatingEntityAddTorque), 1, [&](State& s) { s.torque = Add(s.torque, va); }},
  };
  for (const Method& m : methods) {
    SCOPED_TRACE(m.name);
    const auto call = [&](u32 index) {
      if (m.vectors == 1) {
        env.Call(m.address, entity, index, a);
      } else {
        env.Call(m.address, entity, index, a, b);
      }
    };
    // Nothing is reset between methods, so each one starts from the state the previous one left
    // and needs a fresh snapshot.
    State before = Read();
    call(1);  // no part at index 1
    Expect(before);
    g.Write<s32>(part + offsetof(EntityPart, set), 4);
    call(0);
    Expect(before);
    // The set is put right again first, so that the missing body is the one reason left for the
    // call to do nothing.
    g.Write<s32>(part + offsetof(EntityPart, set), 3);
    g.Write<u32>(part + offsetof(EntityPart, body), 0);
    call(0);
    Expect(before);
    g.Write<u32>(part + offsetof(EntityPart, body), body);
    call(0);
    m.effect(before);
    Expect(before);
  }
}

TEST_F(EntityForceTest, ImpulseAtTheBodyPositionTurnsNothing) {
  const u32 point = Vec(Position()), impulse = Vec(NextVec());
  State expected = Read();
  env.Call(AddressOf(guest::objects::routine::RotatingEntityApplyImpulseAt), entity, 0u, point, impulse);
  expected.velocity = Add(expected.velocity, Mul(Splat(0.37f), ReadVec(impulse)));
  // Computed rather than written as zeros, because zero times a negative number is -0.0 and Expect
  // would notice the sign.
  const V4 zero = Mul(Inertia(), Cross(Sub(Position(), Position()), ReadVec(impulse)));
  expected.angular = Add(expected.angular, zero);
  Expect(expected);
  // Taking the absolute value accepts a zero of either sign.
  for (u32 lane = 0; lane < 3; ++lane) EXPECT_EQ(std::fabs(zero[lane]), 0.0f);
}

// The thresholds are compared with the squared length, while the targets are plain speeds.
TEST_F(EntityForceTest, ClampVelocitiesRescalesOnlyAboveTheThreshold) {
  env.PutTitle<float>(guest::objects::title::kLinearSpeedThreshold, 25.0f);
  env.PutTitle<float>(guest::objects::title::kLinearSpeedTarget, 5.0f);
  env.PutTitle<float>(guest::objects::title::kAngularSpeedThreshold, 4.0f);
  env.PutTitle<float>(guest::objects::title::kFloat2408, 2.0f);
  // The w lane must stay out of the sum: with it, 9 + 16 + 81 = 106 would exceed 25 and the vector
  // would be rescaled.
  const V4 at_threshold{3.0f, 4.0f, 0.0f, 9.0f};  // 9 + 16 = 25 exactly
  const V4 above{0.0f, 1.5f, 1.5f, 7.0f};         // 4.5 > 4
  PutVec(body + offsetof(RigidBody, velocity), at_threshold);
  PutVec(body + offsetof(RigidBody, angular_velocity), above);
  env.Call(AddressOf(guest::objects::routine::RotatingEntityClampVelocities), entity, body);
  EXPECT_EQ(ReadVec(body + offsetof(RigidBody, velocity)), at_threshold);
  // The speed is sqrt(4.5), about 2.121, so the factor is about 0.943 and the y and z lanes go
  // from 1.5 to about 1.414, giving a length of 2.
  const float scale = 2.0f / std::sqrt(4.5f);
  EXPECT_EQ(ReadVec(body + offsetof(RigidBody, angular_velocity)), Mul(Splat(scale), above)) << "w scaled too";
}

}  // namespace
}  // namespace corvale::guest::objects::physics
