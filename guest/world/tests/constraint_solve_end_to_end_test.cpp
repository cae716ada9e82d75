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
    v[2] = v[2] - 9.8f * kDt;
    PutVec(box + offsetof(RigidBody, velocity), v);
    env.Call<void>(AddressOf(routine::ConstraintPoolReset), pool);
    const V4 x = ReadVec(box + offsetof(RigidBody, position));
    for (const float sx : {-kHalf, kHalf}) {
      for (const float sy : {-kHalf, kHalf}) {
        const V4 corner{x[0] + sx, x[1] + sy, x[2] - kHalf, 0};
        if (corner[2] > 0.0f) continue;
        PutVec(p, corner);
        PutVec(q, {corner[0], corner[1], 0, 0});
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
  const float depth = kHalf - x[2];
  EXPECT_GE(depth, -0.005f) << "resting on the plane";
  EXPECT_LE(depth, kSlop + 0.01f) << "within the slop";
  EXPECT_LT(std::fabs(v[2]), 0.05f);
  EXPECT_LT(std::hypot(v[0], v[1]), 0.05f) << "friction stopped the slide";
  EXPECT_GT(lowest, -0.2f) << "never sank far";
}

}  // namespace
}  // namespace corvale::guest::world::testing
