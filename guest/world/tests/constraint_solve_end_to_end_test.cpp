/*
 * Runs the row builders and the pool's solver together as a small simulation and checks the
 * physical outcome rather than single fields. Each step resets the pool, builds rows from the
 * current positions, solves them, and then lets Integrate move the bodies with the solved
 * velocities. That order matters: rows last for one step only, and they must describe the
 * positions as they stand before the move. Results are judged within tolerances, since they build
 * up over many steps.
 */
#include <cmath>

#include "guest/objects/physics/physics.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/tests/constraint_row_builders_fixture.h"

namespace corvale::guest::world::testing {
namespace {

namespace routine = guest::world::routine;
using objects::physics::RigidBody;

// Rows built and solved through the pool's solve, the test stepping the
// positions from the solved velocities and position corrections.
class SolveEndToEndTest : public RowBuilderTest {
 protected:
  void SetUp() override {
    RowBuilderTest::SetUp();
    PutConstants(0.0f);
    // The solver's smallest change worth applying.
    env.PutTitle<float>(guest::core::title::kMathConstTolerance, 1e-6f);
    g.Write<float>(material + 0x20, 0.0f);  // a box that does not bounce
  }
  // x += (v + the two correction velocities) dt; the corrections are spent.
  void Integrate(u32 body, float dt) {
    const V4 v = ReadVec(body + offsetof(RigidBody, velocity));
    const V4 c1 = ReadVec(body + offsetof(RigidBody, accumulators)), c2 = ReadVec(body + offsetof(RigidBody, accumulators) + 16);
    const V4 x = ReadVec(body + offsetof(RigidBody, position));
    PutVec(body + offsetof(RigidBody, position), Add(x, Scale(dt, Add(v, Add(c1, c2)))));
    // All three vectors are cleared although only the first two move the position. A correction
    // left in place could be added again by the next step's move.
    for (u32 k = 0; k < 3; ++k) PutVec(body + offsetof(RigidBody, accumulators) + 16 * k, {});
  }
};

TEST_F(SolveEndToEndTest, ABoxOnAPlaneSettlesWithinTheSlop) {
  constexpr float kDt = 1.0f / 60.0f, kHalf = 0.5f;
  const u32 box = NewBody({0.1f, -0.2f, kHalf + 0.05f, 0}, {0.5f, 0, 0, 0}, {0, 0, 0, 0}, 0x2, 1.0f, {6, 6, 6, 0});
  const u32 n = Vec({0, 0, 1, 0}), p = env.Alloc(16), q = env.Alloc(16);
  float lowest = 1.0f;
  for (u32 step = 0; step < 120; ++step) {
    V4 v = ReadVec(box + offsetof(RigidBody, velocity));
    // Gravity is added before the rows are built, about 0.163 of downward speed per step. The box
    // starts 0.05 above the plane and has dropped 9.8 / 3600 * 21 = 0.057 after six steps, so the
    // seventh pass is the first to build contacts.
    v[2] = v[2] - 9.8f * kDt;
    PutVec(box + offsetof(RigidBody, velocity), v);
    env.Call<void>(AddressOf(routine::ConstraintPoolReset), pool);
    const V4 x = ReadVec(box + offsetof(RigidBody, position));
    for (const float sx : {-kHalf, kHalf}) {
      for (const float sy : {-kHalf, kHalf}) {
        // The corners stay aligned with the axes because Integrate moves positions only and never
        // turns a body.
        const V4 corner{x[0] + sx, x[1] + sy, x[2] - kHalf, 0};
        // A corner exactly on the plane still gets its rows, with a depth of 0. Since higher
        // corners are skipped, the depth passed below as -corner[2] is never negative.
        if (corner[2] > 0.0f) continue;
        PutVec(p, corner);
        PutVec(q, {corner[0], corner[1], 0, 0});
        // The normal row has to be built first, because its address is handed to the friction rows
        // of the same corner.
        const u32 normal = Invoke(routine::BuildContactNormalRow, {box, 0, material, n, p, q, 0}, {0, 1000},
                                {{8, 0}, {9, 0}, {11, 0}});
        Invoke(routine::BuildPenetrationRow, {box, 0, n, p, q}, {kDt, -corner[2]}, {{8, 0}});
        Invoke(routine::BuildFrictionRows, {box, 0, material, n, p, q, 0}, {0.1f}, {{8, 0}, {10, normal}, {11, 1}});
      }
    }
    env.Call<void>(AddressOf(routine::SolveConstraintPool), pool, 10, 10);
    Integrate(box, kDt);
    lowest = std::min(lowest, ReadVec(box + offsetof(RigidBody, position))[2] - kHalf);
  }
  const V4 x = ReadVec(box + offsetof(RigidBody, position)), v = ReadVec(box + offsetof(RigidBody, velocity));
  // Depth is positive when the box has sunk in: a centre at 0.49 gives 0.01. The lower bound lets
  // it hover by at most 0.005.
  const float depth = kHalf - x[2];
  EXPECT_GE(depth, -0.005f) << "resting on the plane";
  EXPECT_LE(depth, kSlop + 0.01f) << "within the slop";
  EXPECT_LT(std::fabs(v[2]), 0.05f);
  EXPECT_LT(std::hypot(v[0], v[1]), 0.05f) << "friction stopped the slide";
  EXPECT_GT(lowest, -0.2f) << "never sank far";
}

TEST_F(SolveEndToEndTest, AWeldedPairMovesAsOne) {
  constexpr float kDt = 1.0f / 60.0f;
  const u32 a = NewBody({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, 0x2, 1.0f, {6, 6, 6, 0});
  const u32 b = NewBody({1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x2, 1.0f, {6, 6, 6, 0});
  // The joint is filled by raw offsets: three axes from 0x10, two from 0x50, the two anchors at
  // 0x40 and 0x80, and the address of the results at 0x98. The results are allocated once and so
  // outlive each step's pool reset.
  const u32 joint = env.Alloc(0xA0), results = env.Alloc(4 * 8), def = env.Alloc(0x100);
  for (u32 k = 0; k < 3; ++k) {
    V4 axis{0, 0, 0, 0};
    axis[k] = 1;
    PutVec(joint + 0x10 + 16 * k, axis);
    if (k < 2) PutVec(joint + 0x50 + 16 * k, axis);
  }
  g.Write<u32>(joint + 0x98, results);
  for (u32 step = 0; step < 60; ++step) {
    // Both anchors are rebuilt from the current positions every step. They start at the same
    // point, (0.5, 0, 0), and any drift between the bodies shows up as a gap between them for the
    // rows to close.
    PutVec(joint + 0x40, Add(ReadVec(a + offsetof(RigidBody, position)), {0.5f, 0, 0, 0}));
    PutVec(joint + 0x80, Add(ReadVec(b + offsetof(RigidBody, position)), {-0.5f, 0, 0, 0}));
    env.Call<void>(AddressOf(routine::ConstraintPoolReset), pool);
    env.Call<void>(AddressOf(routine::BuildWeldJointRows), def, pool, a, b, joint, kDt);
    env.Call<void>(AddressOf(routine::SolveConstraintPool), pool, 10, 10);
    Integrate(a, kDt);
    Integrate(b, kDt);
  }
  const V4 va = ReadVec(a + offsetof(RigidBody, velocity)), vb = ReadVec(b + offsetof(RigidBody, velocity));
  const V4 gap = Sub(ReadVec(b + offsetof(RigidBody, position)), ReadVec(a + offsetof(RigidBody, position)));
  for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(va[k], vb[k], 1e-3f) << k;
  // Two bodies with equal mass arguments and speeds of 1 and 0 share the momentum, so each ends at
  // (1 + 0) / 2 = 0.5.
  EXPECT_NEAR(va[0], 0.5f, 1e-3f) << "the pair shares the push";
  EXPECT_NEAR(std::sqrt(Dot3(gap, gap)), 1.0f, 0.01f) << "and keeps its length";
}

// The pendulum's arm turns with its spin as the rows' point velocity has it
// (w x r in the rows' notation); the pivot is the static world's anchor.
TEST_F(SolveEndToEndTest, AHingePendulumKeepsItsAnchorDistance) {
  constexpr float kDt = 1.0f / 60.0f;
  const u32 bob = NewBody({1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x2, 1.0f, {6, 6, 6, 0});
  const u32 joint = env.Alloc(0xA0), results = env.Alloc(4 * 8), state = env.Alloc(4 * 9), def = env.Alloc(0x100);
  const V4 axes[3] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
  for (u32 k = 0; k < 3; ++k) PutVec(joint + 0x10 + 16 * k, axes[k]);
  // The first axis is y, the hinge's own, so the bob swings in the plane of x and z.
  PutVec(joint + 0x50, axes[0]);
  PutVec(joint + 0x60, axes[1]);
  PutVec(joint + 0x80, {0, 0, 0, 0});
  g.Write<u32>(joint + 0x98, results);
  g.Write<u32>(joint + 0x9c, state);
  V4 arm{-1, 0, 0, 0};  // from the bob to the pivot
  float worst = 0, lowest = 0;
  for (u32 step = 0; step < 600; ++step) {
    V4 v = ReadVec(bob + offsetof(RigidBody, velocity));
    v[2] = v[2] - 9.8f * kDt;
    PutVec(bob + offsetof(RigidBody, velocity), v);
    PutVec(joint + 0x40, Add(ReadVec(bob + offsetof(RigidBody, position)), arm));
    env.Call<void>(AddressOf(routine::ConstraintPoolReset), pool);
    env.Call<void>(AddressOf(routine::BuildHingeJointRows), def, pool, bob, 0u, joint, kDt);
    env.Call<void>(AddressOf(routine::SolveConstraintPool), pool, 10, 10);
    Integrate(bob, kDt);
    // The arm is turned here by hand, using the spin just solved. A straight step along the
    // tangent lengthens it, by a factor of sqrt(1 + (4 / 60)^2), about 1.002, at a spin of 4, so
    // it is scaled back to length 1 to keep the error from growing over 600 steps.
    arm = Unit(Add(arm, Scale(kDt, PCross(ReadVec(bob + offsetof(RigidBody, angular_velocity)), arm))));
    const V4 x = ReadVec(bob + offsetof(RigidBody, position));
    // The distance is measured from the bob's solved position, not from the arm, which has length
    // 1 by construction and would hide a drift.
    worst = std::max(worst, std::fabs(std::sqrt(Dot3(x, x)) - 1.0f));
    lowest = std::min(lowest, x[2]);
  }
  EXPECT_LT(worst, 0.02f) << "the bob stays on its circle";
  EXPECT_LT(lowest, -0.9f) << "it swung";
  EXPECT_NEAR(ReadVec(bob + offsetof(RigidBody, position))[1], 0.0f, 1e-3f) << "in the hinge's plane";
}

}  // namespace
}  // namespace corvale::guest::world::testing
