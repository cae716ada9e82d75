/*
 * Builds weld, hinge and ball joint rows for two fixed bodies and checks the front and back rows
 * that end up in the constraint pool. Each build resets the pool first, so row numbers start at
 * zero, and the point row pairs come before the limit, zone, servo and friction rows. Rows refer
 * to result slots in an array owned by the joint, which the fixture fills with a sentinel to tell
 * written slots from untouched ones. The tests change the joint definition, the joint state and
 * the servo byte between builds, then compare the extra rows in order.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/tests/constraint_row_builders_fixture.h"

namespace corvale::guest::world::testing {
namespace {

namespace routine = guest::world::routine;
using F = ConstraintPoolField;

// The sentinel stands in every result slot before a build, so a slot that still holds 9 was not
// written by the builder.
constexpr float kSentinel = 9.0f, kDt = 0.05f;
constexpr u32 kOwn = ~0u;  // a row on its own result slot

class JointRowSetTest : public RowBuilderTest {
 protected:
  void SetUp() override {
    RowBuilderTest::SetUp();
    a = FixedBody({0, 0, 0, 0}, {0, 0, 0, 0});
    b = FixedBody({0, 0, 0, 0}, {0, 0, 0, 0});
    joint = env.Alloc(0xA0);
    PutVec(joint + 0x10, {1, 0, 0, 0});
    PutVec(joint + 0x20, {0, 1, 0, 0});
    PutVec(joint + 0x30, {0, 0, 1, 0});
    PutVec(joint + 0x40, {1, 2, 3, 0});
    PutVec(joint + 0x50, {1, 0, 0, 0});
    PutVec(joint + 0x60, {0, 1, 0, 0});
    // This anchor differs from the one at 0x40 by 0.5 in z only, so only rows directed along z
    // have an error to correct.
    PutVec(joint + 0x80, {1, 2, 3.5f, 0});
    results = env.Alloc(4 * 16);
    state = env.Alloc(4 * 9);
    // The joint holds pointers to both arrays, which lets a test take one away by writing zero
    // here or at 0x9c.
    g.Write<u32>(joint + 0x98, results);
    g.Write<u32>(joint + 0x9c, state);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(results + 4 * i, kSentinel);
    def = env.Alloc(0x180);
  }
  template <class R>
  void Rows(const R& set) {
    // Without the reset, rows from the previous build would stay in the pool and shift both the
    // counts and the row indices.
    env.Call<void>(AddressOf(routine::ConstraintPoolReset), pool);
    env.Call<void>(AddressOf(set), def, pool, a, b, joint, kDt);
  }
  float Imp(u32 i) { return g.Read<float>(results + 4 * i); }
  struct Made {
    u32 kind, result_index;
    float bias, limit;
    u16 tag;
  };
  // The rows past the point row pairs, front rows first.
  std::vector<Made> Extra(u32 pairs) {
    std::vector<Made> made;
    const auto add = [&](u32 row) {
      // A row's result pointer leads either into the joint's array, where the distance divided by
      // four gives the slot, or to a field inside the row itself, reported as kOwn.
      const u32 result = Field<u32>(row, offsetof(ConstraintRow, result));
      const bool own = result == row + offsetof(ConstraintRow, own_result);
      made.push_back({Field<u32>(row, offsetof(ConstraintRow, kind)), own ? kOwn : (result - results) / 4,
                      Field<float>(row, offsetof(ConstraintRow, bias)), Field<float>(row, offsetof(ConstraintRow, limit)),
                      Field<u16>(row, offsetof(ConstraintRow, tag))});
    };
    // The point pairs take the same leading indices in both lists, so both loops skip the same
    // number. The back row of a limit pair therefore comes after all the extra front rows.
    for (u32 i = pairs; i < Count(F::kFrontCount); ++i) add(FrontRow(i));
    for (u32 i = pairs; i < Count(F::kBackCount); ++i) add(BackRow(i));
    return made;
  }
  // Hinge limits: l = -1, u = 1, zones from -0.5 and 0.5; lower k, d = 2, 3;
  // upper k, d = 4, 5; blend 0.5.
  void Hinge(u32 flags, float friction, float upper_zone = 0.5f) {
    g.Write<u32>(def + 0xc0, flags);
    // Both zone starts are stored with their sign turned: the lower start of -0.5 is written as
    // 0.5, and an upper start of 0.5 as -0.5.
    const std::pair<u32, float> fields[] = {{0xd0, -1}, {0xd4, 1}, {0xe4, 0.5f}, {0xe0, -upper_zone}, {0xec, 2},
                                            {0xf4, 3},  {0xe8, 4}, {0xf0, 5},    {0xf8, 0.5f},        {0xfc, friction}};
    for (const auto& [offset, value] : fields) g.Write<float>(def + offset, value);
  }
  u32 a = 0, b = 0, joint = 0, results = 0, state = 0, def = 0;
};

TEST_F(JointRowSetTest, PointRowPairsHoldTheAnchorsAndAxes) {
  // (set, pairs): the weld's seven, the hinge's five, the ball's three.
  const V4 x{1, 0, 0, 0}, y{0, 1, 0, 0}, z{0, 0, 1, 0};
  // The hinge and the ball use the first five and three directions of the weld's list, so one
  // table serves all three builders.
  const V4 directions[7] = {x, y, z, z, y, z, x};
  // p1 and q1 are the two anchors moved one unit along x, and p2 and q2 are the anchors moved one
  // unit along y.
  const V4 p1{2, 2, 3, 0}, q1{2, 2, 3.5f, 0}, p2{1, 3, 3, 0}, q2{1, 3, 3.5f, 0}, anchor_a{1, 2, 3, 0},
           anchor_b{1, 2, 3.5f, 0};
  const V4 levers_a[7] = {anchor_a, anchor_a, anchor_a, p1, p1, p2, p2};
  const V4 levers_b[7] = {anchor_b, anchor_b, anchor_b, q1, q1, q2, q2};
  const auto check = [&](u32 pairs, const std::string& what) {
    ASSERT_EQ(Count(F::kFrontCount), pairs) << what;
    ASSERT_EQ(Count(F::kBackCount), pairs) << what;
    for (u32 i = 0; i < pairs; ++i) {
      EXPECT_EQ(ReadVec(FrontRow(i) + offsetof(ConstraintRow, direction)), directions[i]) << what << i;
      EXPECT_EQ(Field<u32>(FrontRow(i), offsetof(ConstraintRow, result)), results + 4 * i) << what << i;
      EXPECT_EQ(Field<u32>(BackRow(i), offsetof(ConstraintRow, kind)), 2u) << what << i;
      EXPECT_EQ(ReadVec(FrontRow(i) + offsetof(ConstraintRow, lever_a)), levers_a[i]) << what << i;
      EXPECT_EQ(ReadVec(FrontRow(i) + offsetof(ConstraintRow, lever_b)), levers_b[i]) << what << i;
      // The levers differ by (0, 0, 0.5), so rows 2, 3 and 5 have an error of 0.5 and the x and y
      // rows have none.
      const float e = Dot3(directions[i], Sub(levers_b[i], levers_a[i]));
      EXPECT_EQ(Field<float>(BackRow(i), offsetof(ConstraintRow, bias)), (kJointFactor / kDt) * e) << what << i;
    }
  };
  Rows(routine::BuildWeldJointRows);
  check(7, "weld ");
  // With no flags and no friction the hinge adds nothing to its five pairs. Friction alone would
  // add a front row.
  Hinge(0, 0);
  Rows(routine::BuildHingeJointRows);
  check(5, "hinge ");
  Rows(routine::BuildBallJointRows);
  check(3, "ball ");
  // A missing result or state array: no rows for that joint.
  g.Write<u32>(joint + 0x9c, 0);
  Rows(routine::BuildHingeJointRows);
  EXPECT_EQ(Count(F::kFrontCount) + Count(F::kBackCount), 0u);
  Rows(routine::BuildWeldJointRows);
  EXPECT_EQ(Count(F::kFrontCount), 7u) << "the weld reads no state";
  // The weld depends on the result array only, so it stops building once this pointer is zero as
  // well. The ball is then tried with both pointers missing.
  g.Write<u32>(joint + 0x98, 0);
  Rows(routine::BuildWeldJointRows);
  EXPECT_EQ(Count(F::kFrontCount) + Count(F::kBackCount), 0u);
  Rows(routine::BuildBallJointRows);
  EXPECT_EQ(Count(F::kFrontCount) + Count(F::kBackCount), 0u);
}

TEST_F(JointRowSetTest, HingeSectionsFollowTheLimitsZonesAndServo) {
  struct Case {
    const char* what;
    u32 flags;
    u8 servo;
    float angle, target, friction, upper_zone;
    std::vector<Made> rows;
    std::vector<u32> zeroed;  // result slots that get Z
  };
  const float dt = kDt;
  // Slots after the five point rows go to the enabled sections in the order limit, zone, friction.
  // With flags 6 friction lands in slot 7, and with flags 0 in slot 5. The servo replaces all
  // three sections and takes slot 5. At an angle of 0.75 the upper zone ratio is (0.75 - 0.5) / (1
  // - 0.5) = 0.5, giving a bias of 4 * 0.5 = 2 and a limit of 2.5 * 0.05 = 0.125.
  const std::vector<Case> cases = {
      {"between the bounds, outside the zones", 6, 0, 0.0f, 0, 0.7f, 0.5f, {{1, 7, kZ, 0.7f * dt, 0xFFFD}}, {5, 6}},
      {"limits and zones off", 0, 0, 0.0f, 0, 0.7f, 0.5f, {{1, 5, kZ, 0.7f * dt, 0xFFFD}}, {}},
      {"past the upper bound", 2, 0, 1.5f, 0, 0, 0.5f, {{1, 5, 0.0f, kZ, 0xFFFB}, {4, kOwn, kAngleFactor * (0.5f * (kJointFactor * (kZ / dt))), kZ, 0xFFFB}}, {}},
      {"servo drives to the target", 6, 1, 0.2f, 0.5f, 0.7f, 0.5f,
       {{1, 5, kZ, kZ, 0xFFFA}, {4, kOwn, kAngleFactor * (0.5f * (kJointFactor * (kZ / dt))), kZ, 0xFFFA}}, {}},
      {"servo off the target by exactly Z", 0, 1, 0.75f, 0.5f, 0.7f, 0.5f, {}, {5}},
      {"in the upper zone", 4, 0, 0.75f, 0, 0, 0.5f, {{1, 5, 4 * 0.5f, std::fabs(5 * 0.5f) * dt, 0xFFFD}}, {}},
      {"in the lower zone", 4, 0, -0.75f, 0, 0, 0.5f, {{1, 5, 2 * -0.5f, std::fabs(3 * -0.5f) * dt, 0xFFFC}}, {}},
      {"a narrow zone is never entered", 4, 0, 0.995f, 0, 0, 0.99f, {}, {5}},
      {"past the bound the ratio is clamped to K", 4, 0, 2.0f, 0, 0, 0.5f, {{1, 5, 4 * kK, 5 * kK * dt, 0xFFFD}}, {}},
  };
  // A value other than -1 shows that the lower clamp is loaded from title data and is not fixed in
  // the routine.
  env.PutTitle<float>(guest::core::title::kFloatMinusOne, -0.875f);
  for (const Case& c : cases) {
    for (u32 i = 0; i < 16; ++i) g.Write<float>(results + 4 * i, kSentinel);
    Hinge(c.flags, c.friction, c.upper_zone);
    // The joint is shared by all cases, so the servo byte is written every time, even when it is
    // zero.
    g.Write<u8>(joint + 0x95, c.servo);
    g.Write<float>(state, c.angle);
    g.Write<float>(state + 8, c.target);
    Rows(routine::BuildHingeJointRows);
    const std::vector<Made> made = Extra(5);
    ASSERT_EQ(made.size(), c.rows.size()) << c.what;
    for (u32 i = 0; i < made.size(); ++i) {
      EXPECT_EQ(made[i].kind, c.rows[i].kind) << c.what << " " << i;
      EXPECT_EQ(made[i].result_index, c.rows[i].result_index) << c.what << " " << i;
      EXPECT_EQ(made[i].bias, c.rows[i].bias) << c.what << " " << i;
      EXPECT_EQ(made[i].limit, c.rows[i].limit) << c.what << " " << i;
      EXPECT_EQ(made[i].tag, c.rows[i].tag) << c.what << " " << i;
    }
    // A slot that a row points to keeps the sentinel, since building a row does not write its
    // result. Only sections that are enabled but produce no row store Z.
    for (u32 slot = 5; slot < 8; ++slot) {
      const bool zeroed = std::find(c.zeroed.begin(), c.zeroed.end(), slot) != c.zeroed.end();
      EXPECT_EQ(Imp(slot), zeroed ? kZ : kSentinel) << c.what << " slot " << slot;
    }
  }
  // The lower clamp: a ratio below c(0x820019a4).
  Hinge(4, 0, 0.5f);
  g.Write<float>(def + 0xe4, 0.9f);  // lower zone from -0.9: its ratio at -3 is -21
  g.Write<u8>(joint + 0x95, 0);
  // The zone is 0.1 wide, so the ratio is (-3 + 0.9) / 0.1 = -21, and the clamp raises it to
  // -0.875 for a bias of -1.75.
  g.Write<float>(state, -3.0f);
  Rows(routine::BuildHingeJointRows);
  ASSERT_EQ(Extra(5).size(), 1u);
  EXPECT_EQ(Extra(5)[0].bias, 2 * -0.875f);
}

TEST_F(JointRowSetTest, BallZonesAreUnclampedAndTheSectionsRunByAxis) {
  // Axis 0 as the hinge (l = -1, u = 1, zones from -0.5 and 0.5, upper k 4,
  // d 5); axes 1 and 2 with zero bounds and zones.
  g.Write<u32>(def + 0xc0, 6);
  const std::pair<u32, float> fields[] = {{0xe0, 1}, {0xd0, -1}, {0x120, 0.5f}, {0x110, -0.5f}, {0x130, 4}, {0x150, 5},
                                          {0x140, 2}, {0x160, 3}, {0x170, 0.5f}, {0x174, 0.7f}};
  for (const auto& [offset, value] : fields) g.Write<float>(def + offset, value);
  g.Write<float>(state, 2.0f);  // past the upper bound of axis 0; axes 1, 2 at 0
  Rows(routine::BuildBallJointRows);
  const std::vector<Made> made = Extra(3);
  // Axis 0's limit pair at imp[3] (axes 1 and 2 within bounds: Z at imp[4],
  // imp[5]); zones from imp[6] (axis 0: ratio 3, unclamped), friction from
  // imp[9].
  ASSERT_EQ(made.size(), 6u);
  // Slots are grouped by section and then by axis: 3 to 5 for limits, 6 to 8 for zones and 9 to 11
  // for friction. Only axis 0 produces a limit and a zone row, while friction produces one on each
  // axis.
  EXPECT_EQ(made[0].result_index, 3u);
  EXPECT_EQ(made[0].tag, 0xFFFBu);
  EXPECT_EQ(made[1].result_index, 6u);
  // The ratio is (2 - 0.5) / (1 - 0.5) = 3, so the bias is 12 and the limit 15 * 0.05 = 0.75. The
  // hinge at the same angle stops at K.
  EXPECT_EQ(made[1].bias, 4 * 3.0f) << "the ball's ratio is not clamped";
  EXPECT_EQ(made[1].limit, std::fabs(5 * 3.0f) * kDt);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(made[2 + i].result_index, 9u + i);
  EXPECT_EQ(made[5].kind, 4u);  // the back row of the limit pair
  EXPECT_EQ(Imp(4), kZ);
  EXPECT_EQ(Imp(5), kZ);
  EXPECT_EQ(Imp(7), kZ);
  EXPECT_EQ(Imp(8), kZ);
}

}  // namespace
}  // namespace corvale::guest::world::testing
