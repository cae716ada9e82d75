// The joints of a joint chain: preparation of the aim and root-rotation
// fields bit for bit against steps rounded one at a time, the direction
// constraint, the applied rotation and its world rows, and the limited solve.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/effects/joint_chain.h"
#include "guest/math/tests/math_test.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
namespace mr = guest::math::routine;
using effects::JointAddress;
using math::testing::Bits;
using math::testing::Vec4;

// The tests set fields of a joint chain by byte offset, call one joint routine with the chain and
// mostly a joint index, and read the fields back. Exact expectations come from double arithmetic
// that R rounds to single precision after each step, or from calling the guest math routines on
// the same input; the rest use a tolerance. Preparing a joint fills its aim and root fields,
// applying a rotation rebuilds the world rows at +0 from the local matrix at +64 and the parent's
// world matrix, and the alignment and the limited solve change the local rotation while its
// position row at +112 stays.
float R(double x) { return static_cast<float>(x); }

class JointsTest : public math::testing::MathTest {
 protected:
  JointsTest() {
    // A cosine of 0.9 is a cone of about 25.8 degrees around the target direction.
    env.PutTitle<float>(title::kJointAlignCosine, 0.9f);
    chain = Scratch(sizeof(effects::JointChain), 0);
    // All joints start with identity matrices, so a test writes only the rows it depends on.
    for (u32 i = 0; i < effects::joint::kMaxJoints; ++i) {
      const u32 j = JointAddress(chain, i);
      PutRows(j, kIdentity);
      PutRows(j + 64, kIdentity);
      PutRows(j + 288, kIdentity);
      PutRows(j + 352, kIdentity);
    }
    PutRows(chain + 23280, kIdentity);
  }
  void PutRows(u32 at, const std::array<Vec4, 4>& rows) {
    for (u32 k = 0; k < 4; ++k) WriteVector(at + 16 * k, rows[k]);
  }
  // Holds at most 256 bytes. Words past the requested size stay zero, so two snapshots of equal
  // size can be compared whole.
  std::array<u32, 64> Snapshot(u32 at, u32 bytes) {
    std::array<u32, 64> words{};
    for (u32 k = 0; k < bytes / 4; ++k) words[k] = W(at + 4 * k);
    return words;
  }
  void SetCount(s32 n) { g.Write<s32>(chain + 16, n); }

  static constexpr std::array<Vec4, 4> kIdentity = {Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{0, 0, 0, 1}};
  u32 chain = 0;
};

TEST_F(JointsTest, PreparingAJointAimsItTowardTargetAAtTargetBsDistance) {
  const Vec4 p = {0.1f, 0.2f, 0.3f, 1.0f}, ta = {1.7f, -0.4f, 2.2f, 1.0f}, tb = {0.9f, 1.3f, -0.5f, 1.0f};
  WriteVector(chain + 23520, ta);
  WriteVector(chain + 23456, tb);
  // A joint is aimed only if the chain's factor and the joint's own enable are both nonzero and
  // the joint is not already at target A, where there is no direction to follow.
  struct Case {
    const char* what;
    float aim_factor, aim_enable;
    Vec4 position;
    bool aimed;
  } cases[] = {
      {"aimed", 0.5f, 1.0f, p, true},
      {"no aim factor", 0.0f, 1.0f, p, false},
      {"aim not enabled", 0.5f, 0.0f, p, false},
      {"at target A", 0.5f, 1.0f, ta, false},
  };
  for (const Case& c : cases) {
    g.Write<float>(chain + 23552, c.aim_factor);
    const u32 j = JointAddress(chain, 0);
    WriteVector(j + 48, c.position);
    g.Write<float>(j + 180, c.aim_enable);
    // The 7s and 9s are markers that tell a field written as zero from one left alone.
    g.Write<float>(j + 168, 7.0f);
    g.Write<float>(j + 216, 7.0f);
    WriteVector(j + 128, {9, 9, 9, 9});
    env.Call(AddressOf(rr::JointChainPrepareJoint), chain, 0u);
    // The weight is 1 although the factor is 0.5, so the factor does not scale it here.
    EXPECT_EQ(F(j + 168), c.aimed ? 1.0f : 0.0f) << c.what;
    EXPECT_EQ(F(j + 216), 0.0f) << c.what << ": no root share without root factors";
    if (!c.aimed) {
      EXPECT_EQ(ReadVector(j + 128), (Vec4{9, 9, 9, 9})) << c.what << ": the old aim point stays";
      continue;
    }
    Vec4 a{}, b{};
    for (u32 k = 0; k < 4; ++k) {
      a[k] = R(double{ta[k]} - p[k]);
      b[k] = R(double{tb[k]} - p[k]);
    }
    const auto length = [](const Vec4& v) {
      // The squares of x and y are added before that of z, each step rounded; another order could
      // change the last bit.
      return std::sqrt(R(double{R(double{R(double{v[0]} * v[0])} + R(double{v[1]} * v[1]))} + R(double{v[2]} * v[2])));
    };
    // The aim point lies on the ray to A at B's distance. Here |b| is about 1.578 and |a| about
    // 2.555, so f is about 0.6175 and the point's x is 0.1 + 1.6 * 0.6175, about 1.088.
    const float f = R(double{length(b)} / length(a));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(W(j + 128 + 4 * k), Bits(R(double{p[k]} + R(double{a[k]} * f)))) << c.what;
    const u32 normal = Vector(0, 0, 0, 0);
    // The corners go in as joint, B, A; swapping two of them would reverse the axis.
    env.Call(AddressOf(mr::TriangleNormal), normal, Vector(p), Vector(tb), Vector(ta));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(W(j + 144 + 4 * k), W(normal + 4 * k)) << c.what << ": aim axis";
  }
}

TEST_F(JointsTest, TheRootRotationGivesEachEnabledJointItsShare) {
  g.Write<float>(chain + 23556, 0.5f);  // frames
  g.Write<float>(chain + 23584, 30.0f);
  WriteVector(chain + 23568, {0.6f, 0.0f, 0.8f, 0.0f});
  // Joint 1's parent is joint 0's world matrix: a quarter turn about z.
  const u32 j0 = JointAddress(chain, 0), j1 = JointAddress(chain, 1);
  PutRows(j0, {Vec4{0, 1, 0, 0}, Vec4{-1, 0, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{0, 0, 0, 1}});
  WriteVector(j1 + 288, {0.28f, 0.96f, 0.0f, 0.0f});
  // Kind 0 takes the root axis unchanged with a full share. Kind 1 turns about its own axis from
  // +288, carried through the parent, and its share depends on how far that axis lines up with the
  // root axis.
  for (const s32 kind : {0, 1}) {
    g.Write<s32>(j1 + 452, kind);
    g.Write<float>(j1 + 228, 1.0f);
    env.Call(AddressOf(rr::JointChainPrepareJoint), chain, 1u);
    if (kind == 0) {
      EXPECT_EQ(F(j1 + 216), 1.0f);
      EXPECT_EQ(ReadVector(j1 + 192), (Vec4{0.6f, 0.0f, 0.8f, 0.0f}));
    } else {
      // (0.28, 0.96, 0) through the quarter turn is (-0.96, 0.28, 0).
      const Vec4 w = ReadVector(j1 + 192);
      EXPECT_EQ(Bits(w[0]), Bits(-0.96f));
      EXPECT_EQ(Bits(w[1]), Bits(0.28f));
      // The products with 0.28 and 0.8 are zero, which leaves |0.6 * -0.96| = 0.576. The absolute
      // value keeps the share positive for an axis that points the other way.
      EXPECT_EQ(Bits(F(j1 + 216)), Bits(std::fabs(R(double{0.6f} * double{-0.96f}))));
    }
  }
  g.Write<float>(chain + 23584, 0.0f);
  env.Call(AddressOf(rr::JointChainPrepareJoint), chain, 1u);
  EXPECT_EQ(F(j1 + 216), 0.0f) << "a root angle of c0 gives no share";
}

TEST_F(JointsTest, TheRootAxisComesFromPointsOrFramesAndNotFromBoth) {
  WriteVector(chain + 23536, {1.0f, 2.0f, 2.0f, 1.0f});
  WriteVector(chain + 23456, {0.0f, 0.0f, 0.0f, 1.0f});
  WriteVector(chain + 23424, {0.0f, 0.0f, 1.0f, 0.0f});
  g.Write<float>(chain + 23560, 0.5f);
  g.Write<float>(chain + 23556, 0.5f);
  // A marker: the first call must leave it, since it finds both weights positive.
  g.Write<float>(chain + 23584, 7.0f);
  env.Call(AddressOf(rr::JointChainUpdateRootAxis), chain);
  EXPECT_EQ(F(chain + 23584), 7.0f) << "both weights positive: nothing written";
  g.Write<float>(chain + 23556, 0.0f);
  env.Call(AddressOf(rr::JointChainUpdateRootAxis), chain);
  // d = (1, 2, 2) / 3; the angle is that of d and the reference z.
  const float dz = R(2.0 / 3.0);
  // The cosine is 2/3, so the angle is about 48.19 degrees.
  EXPECT_NEAR(F(chain + 23584), std::acos(dz) * 180.0 / 3.14159265358979, 1e-3);
  const Vec4 axis = ReadVector(chain + 23568);
  // The axis is d x z, which is (dy, -dx, 0) before it is normalised, so x is positive and y
  // negative.
  EXPECT_NEAR(axis[0], 2.0 / std::sqrt(5.0), 1e-6);
  EXPECT_NEAR(axis[1], -1.0 / std::sqrt(5.0), 1e-6);
  // Two identical points: a zero direction, a right angle.
  WriteVector(chain + 23536, {0.0f, 0.0f, 0.0f, 1.0f});
  env.Call(AddressOf(rr::JointChainUpdateRootAxis), chain);
  // A zero direction has a cosine of 0 with the reference, and the arc cosine of 0 is 90 degrees.
  EXPECT_NEAR(F(chain + 23584), 90.0f, 1e-4f);
}

TEST_F(JointsTest, PreparingTargetsVisitsAtMostTheFiftyJointsTheChainHolds) {
  // One more than the chain can hold, to show that the loop is bounded by the capacity as well as
  // by the count.
  SetCount(51);
  for (u32 i = 0; i < effects::joint::kMaxJoints; ++i) g.Write<float>(JointAddress(chain, i) + 168, 7.0f);
  // Where a 51st joint's aim weight and root share would lie.
  const u32 past = JointAddress(chain, 50);
  g.Write<u32>(past + 168, 0x7F7F7F7F);
  g.Write<u32>(past + 216, 0x7F7F7F7F);
  env.Call(AddressOf(rr::JointChainPrepareTargets), chain);
  // Joint 49 is the last real one; its zero shows that the loop did reach the end.
  EXPECT_EQ(F(JointAddress(chain, 49) + 168), 0.0f);
  EXPECT_EQ(W(past + 168), 0x7F7F7F7Fu);
  EXPECT_EQ(W(past + 216), 0x7F7F7F7Fu);
  // The count is signed, and a negative one visits no joint.
  SetCount(-3);
  g.Write<float>(JointAddress(chain, 0) + 168, 7.0f);
  env.Call(AddressOf(rr::JointChainPrepareTargets), chain);
  EXPECT_EQ(F(JointAddress(chain, 0) + 168), 7.0f);
}

TEST_F(JointsTest, AlignmentTurnsOnlyAnAxisOutsideTheConeAndByTheAngleToItsTarget) {
  const u32 j = JointAddress(chain, 2);
  // The joint's axis is the first row of the +352 matrix times the local matrix. With +352 still
  // identity it is just the first local row.
  const auto axis = [&] {
    const u32 out = env.Alloc(64);
    env.Call(AddressOf(mr::Mat44MultiplyAffine), out, j + 352, j + 64);
    return ReadVector(out);
  };
  const auto dot = [](const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  // Inside the cone (cosine 0.96 above 0.9): the local matrix keeps its bits.
  PutRows(j + 64, {Vec4{0.6f, 0.8f, 0, 0}, Vec4{-0.8f, 0.6f, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{0.1f, 0.2f, 0.3f, 1}});
  // The axis is (0.6, 0.8, 0), so the cosine is 0.6 * 0.352 + 0.8 * 0.936 = 0.2112 + 0.7488 =
  // 0.96.
  WriteVector(j + 288, {0.352f, 0.936f, 0.0f, 0.0f});
  const auto before = Snapshot(j + 64, 64);
  env.Call(AddressOf(rr::JointChainAlignJointDirection), chain, 2u);
  EXPECT_EQ(Snapshot(j + 64, 64), before);
  // Outside it (cosine 0): the local rotation becomes that of
  // normalise(r x q), r the turn about the normal of (0, t, w) by the clamped
  // arc cosine of their cosine, q the local rotation's quaternion.
  const Vec4 w = axis(), t = {0.0f, 0.0f, 1.0f, 0.0f};
  const u32 q = Vector(0, 0, 0, 0), r = Vector(0, 0, 0, 0), n = Vector(0, 0, 0, 0), rows = env.Alloc(48);
  // The expected rotation is worked out before the call, because the call overwrites the local
  // matrix these routines read.
  env.Call(AddressOf(mr::MatrixToQuat), j + 64, q);
  env.Call(AddressOf(mr::TriangleNormal), n, Vector(0, 0, 0, 0), Vector(t), Vector(w));
  env.Call(AddressOf(mr::QuatFromAxisAngle), r, n, env.Call<float>(AddressOf(mr::ClampedArcCosine), dot(w, t)));
  // The turn goes in as the right operand. Quaternion products do not commute, so the other order
  // would give a different rotation.
  env.Call(AddressOf(mr::QuatMultiply), q, q, r);
  env.Call(AddressOf(mr::Vec4Normalize), q);
  env.Call(AddressOf(mr::QuatToMatrix), rows, q);
  WriteVector(j + 288, t);
  env.Call(AddressOf(rr::JointChainAlignJointDirection), chain, 2u);
  for (u32 k = 0; k < 3; ++k) {
    for (u32 e = 0; e < 3; ++e) EXPECT_EQ(W(j + 64 + 16 * k + 4 * e), W(rows + 16 * k + 4 * e)) << "row " << k;
  }
  EXPECT_EQ(ReadVector(j + 112), (Vec4{0.1f, 0.2f, 0.3f, 1})) << "the position row stays";
}

TEST_F(JointsTest, AppliedRotationsRebuildTheWorldRowsAndSolveOnlyLimitedJoints) {
  const u32 j0 = JointAddress(chain, 0), j1 = JointAddress(chain, 1);
  PutRows(j0, {Vec4{0, 1, 0, 0}, Vec4{-1, 0, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{4, 5, 6, 1}});
  PutRows(j1 + 64, {Vec4{0.6f, 0.8f, 0, 0}, Vec4{-0.8f, 0.6f, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{1, 1, 1, 1}});
  WriteVector(j1 + 240, {0, 0, 1, 0});
  // The pending turn is the axis at +240, here the parent's z, with the angle in degrees at +260.
  g.Write<float>(j1 + 260, 30.0f);
  g.Write<float>(j1 + 264, 1.0f);
  const auto local = Snapshot(j1 + 64, 64);
  // Local times parent, in that order. Only the three rotation rows are returned, so the world
  // position is not compared.
  const auto world = [&] {
    const u32 out = env.Alloc(64);
    env.Call(AddressOf(mr::Mat44MultiplyAffine), out, j1 + 64, j0);
    return std::array<Vec4, 3>{ReadVector(out), ReadVector(out + 16), ReadVector(out + 32)};
  };
  // Solve flag clear: the world rows only.
  env.Call(AddressOf(rr::JointChainApplyJointRotation), chain, 1u, 0x100u);
  EXPECT_EQ(Snapshot(j1 + 64, 64), local);
  const auto rows = world();
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(ReadVector(j1 + 16 * k), rows[k]);
  // Solve flag set on a kind-1 joint: the pending turn of 30 about the
  // parent's z, no limited solve.
  g.Write<s32>(j1 + 452, 1);
  env.Call(AddressOf(rr::JointChainApplyJointRotation), chain, 1u, 1u);
  EXPECT_NE(Snapshot(j1 + 64, 64), local);
  EXPECT_EQ(ReadVector(j1 + 112), (Vec4{1, 1, 1, 1}));
  // Worked out again, since the turn has changed the local matrix that world() reads.
  const auto turned = world();
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(ReadVector(j1 + 16 * k), turned[k]);
  const float c = F(j1 + 64), s = F(j1 + 68);
  // The first local row started at atan2(0.8, 0.6), about 53.13 degrees, and the difference is the
  // turn. Its sign is dropped, so either direction passes.
  const double turn = std::atan2(s, c) * 180.0 / 3.14159265358979 - std::atan2(0.8, 0.6) * 180.0 / 3.14159265358979;
  EXPECT_NEAR(std::fabs(turn), 30.0, 1e-3) << "a turn of 30 about z";
}

TEST_F(JointsTest, TheLimitedSolveHoldsSwingAndTwistWithinTheLimits) {
  const u32 j = JointAddress(chain, 3);
  // The third axis swung about x: na = 1, nb = 0, so the swing lies between
  // -(+432) and -(+416).
  g.Write<float>(j + 416, -20.0f);
  // With -20 at +416 and 0 here, the allowed swing runs from 0 to 20 degrees.
  g.Write<float>(j + 432, 0.0f);
  g.Write<float>(j + 420, 20.0f);
  g.Write<float>(j + 436, 20.0f);
  g.Write<float>(j + 424, -10.0f);
  g.Write<float>(j + 440, 10.0f);
  // Parallel third axes: nothing changes.
  PutRows(j + 64, {Vec4{0.6f, 0.8f, 0, 0}, Vec4{-0.8f, 0.6f, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{1, 2, 3, 1}});
  const auto twisted = Snapshot(j + 64, 64);
  env.Call(AddressOf(rr::JointChainSolveLimitedJoint), chain, 3u);
  // This matrix is turned about 53 degrees about z, past the 10 at +440, yet with no swing between
  // the third axes the solve leaves it alone.
  EXPECT_EQ(Snapshot(j + 64, 64), twisted) << "parallel axes";
  // A swing of about 53 degrees about x, past the limits: rewritten to a
  // smaller swing.
  PutRows(j + 64, {Vec4{1, 0, 0, 0}, Vec4{0, 0.6f, 0.8f, 0}, Vec4{0, -0.8f, 0.6f, 0}, Vec4{1, 2, 3, 1}});
  env.Call(AddressOf(rr::JointChainSolveLimitedJoint), chain, 3u);
  const Vec4 z = ReadVector(j + 96);
  EXPECT_GT(z[2], 0.6f + 1e-3f) << "the swing is held back";
  // The third row's z is the cosine of the swing: 0.6 before the call, about 53.13 degrees, and
  // about 0.94 after it, the 20 degree limit.
  EXPECT_NEAR(std::acos(z[2]) * 180.0 / 3.14159265358979, 20.0, 0.05);
  EXPECT_EQ(ReadVector(j + 112), (Vec4{1, 2, 3, 1}));
  // Within the limits: unchanged.
  PutRows(j + 64, {Vec4{1, 0, 0, 0}, Vec4{0, 0.96f, 0.28f, 0}, Vec4{0, -0.28f, 0.96f, 0}, Vec4{1, 2, 3, 1}});
  // A cosine of 0.96 is a swing of about 16.3 degrees, inside the limit of 20, so not a bit of the
  // matrix may change.
  const auto inside = Snapshot(j + 64, 64);
  env.Call(AddressOf(rr::JointChainSolveLimitedJoint), chain, 3u);
  EXPECT_EQ(Snapshot(j + 64, 64), inside);
}


}  // namespace
}  // namespace corvale::guest::render::testing
