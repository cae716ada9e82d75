/*
 * Sweeps a sphere along a straight motion against a box and against a triangle through the guest
 * routines, and compares the hit record with contacts worked out by hand. A base fixture builds
 * the motion record and reads the hit back by offset; the derived fixtures add the target shape
 * and a Sweep helper that puts the sphere's radius in w. One hit buffer serves a whole test, so
 * its fields describe the latest sweep that reported a contact and must be checked before the next
 * one.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using ::testing::ElementsAre;

class SweptShapesTest : public MathTest {
 protected:
  // Lays out the motion as start at 0, end at 16, direction at 32 and length at 48. The direction
  // is stored as given and also scales the end point, so it must have unit length for the stored
  // length to match the distance between the two points.
  u32 Motion(const Vec3& start, const Vec3& direction, float length) {
    const u32 m = env.Alloc(64);
    WriteVector(m, {start[0], start[1], start[2], 0});
    WriteVector(m + 16, {start[0] + length * direction[0], start[1] + length * direction[1],
                         start[2] + length * direction[2], 0});
    WriteVector(m + 32, {direction[0], direction[1], direction[2], 0});
    g.Write<float>(m + 48, length);
    return m;
  }
  // The routines write the sphere's centre at contact to offset 0, the contact point to 16, the
  // normal to 32, the distance travelled to 48 and a one-byte flag for an overlap at the start to
  // 52.
  u32 hit = Scratch(64);
  Vec3 Centre() { return ReadXyz(hit); }
  Vec3 Contact() { return ReadXyz(hit + 16); }
  Vec3 Normal() { return ReadXyz(hit + 32); }
  float Distance() { return F(hit + 48); }
  u8 Overlapping() { return g.Read<u8>(hit + 52); }
};

class BoxSweepTest : public SweptShapesTest {
 protected:
  u32 box = Box({-1, -1, -1}, {1, 1, 1});
  u32 Sweep(const Vec3& start, const Vec3& direction, float length, float radius = 0.5f) {
    return env.Call<u32>(AddressOf(guest::math::routine::SweptSphereVsBox), Vector(start[0], start[1], start[2], radius),
                         Motion(start, direction, length), box, hit);
  }
};

TEST_F(BoxSweepTest, AFaceContactEndsTheQuery) {
  // The fakes record calls to the segment and corner routines; their empty lists at the end show
  // that a face hit returns before either is needed.
  auto& segment = env.FakeAt(AddressOf(guest::math::routine::SweptSphereVsSegment));
  auto& corners = env.FakeAt(AddressOf(guest::math::routine::BoxCorners));
  EXPECT_EQ(Sweep({-5, 0, 0}, {1, 0, 0}, 10), 1u);
  EXPECT_EQ(Overlapping(), 0);
  // The centre stops one radius short of the face x = -1, at x = -1.5, so it travels 5 - 1.5 =
  // 3.5.
  EXPECT_EQ(Distance(), 3.5f);
  EXPECT_THAT(Centre(), ElementsAre(-1.5f, 0.0f, 0.0f));
  EXPECT_THAT(Contact(), ElementsAre(-1.0f, 0.0f, 0.0f));
  EXPECT_THAT(Normal(), ElementsAre(-1.0f, 0.0f, 0.0f));
  EXPECT_TRUE(segment.calls().empty());
  EXPECT_TRUE(corners.calls().empty());
}

TEST_F(BoxSweepTest, TouchingAFaceAtTheStart) {
  EXPECT_EQ(Sweep({-1.2f, 0, 0}, {1, 0, 0}, 10), 1u);
  EXPECT_EQ(Overlapping(), 1);
  EXPECT_EQ(Distance(), 0.0f);
  EXPECT_THAT(Contact(), ElementsAre(-1.0f, 0.0f, 0.0f));
  // On an overlap at the start the centre stays where it was, and w carries the radius.
  EXPECT_EQ(ReadVector(hit), (Vec4{-1.2f, 0, 0, 0.5f}));
  EXPECT_THAT(Normal(), XyzNear(Vec3{-1, 0, 0}));
}

TEST_F(BoxSweepTest, ACentreInsideTheBoxSkipsEveryFace) {
  EXPECT_EQ(Sweep({0, 0, 0}, {1, 0, 0}, 10, 0.25f), 0u);
}

TEST_F(BoxSweepTest, GrazingAnEdge) {
  EXPECT_EQ(Sweep({-5, 1.3f, 0}, {1, 0, 0}, 10), 1u);
  EXPECT_EQ(Overlapping(), 0);
  // The path runs 0.3 above the top face, so the front face is missed and the edge x = -1, y = 1
  // is met instead. The centre is then sqrt(0.25 - 0.09) = 0.4 before the edge in x, at -1.4,
  // having travelled 3.6.
  EXPECT_NEAR(Distance(), 3.6f, 1e-5f);
  EXPECT_THAT(Centre(), XyzNear(Vec3{-1.4f, 1.3f, 0}));
  EXPECT_THAT(Contact(), XyzNear(Vec3{-1, 1, 0}));
  // From edge to centre is (-0.4, 0.3, 0); divided by the radius 0.5 it gives the unit normal.
  EXPECT_THAT(Normal(), XyzNear(Vec3{-0.8f, 0.6f, 0}));
}

TEST_F(BoxSweepTest, ReachingACorner) {
  const float d = 0.57735026f;
  EXPECT_EQ(Sweep({5, 5, 5}, {-d, -d, -d}, 20), 1u);
  EXPECT_EQ(Overlapping(), 0);
  EXPECT_THAT(Contact(), ElementsAre(1.0f, 1.0f, 1.0f));
  // From (5, 5, 5) to the corner (1, 1, 1) is 4 sqrt(3), and the sphere touches one radius
  // earlier.
  EXPECT_NEAR(Distance(), 4 * 1.7320508f - 0.5f, 1e-4f);
  EXPECT_THAT(Normal(), XyzNear(Vec3{d, d, d}));
  // Missing everything.
  EXPECT_EQ(Sweep({5, 5, 5}, {1, 0, 0}, 20), 0u);
}

class TriangleSweepTest : public SweptShapesTest {
 protected:
  // A = (0, 0, 0), B = (2, 0, 0), C = (0, 2, 0), facing +z.
  u32 Triangle(u32 flags) {
    // The record holds the vertices at a 16-byte stride, the face normal at 48 and the flags at
    // 64. In these tests flag 4 enables edge CA, 8 vertex A and 16 vertex B; the face needs no
    // flag.
    const u32 t = env.Alloc(80);
    WriteVector(t, {0, 0, 0, 0});
    WriteVector(t + 16, {2, 0, 0, 0});
    WriteVector(t + 32, {0, 2, 0, 0});
    WriteVector(t + 48, {0, 0, 1, 0});
    g.Write<u32>(t + 64, flags);
    return t;
  }
  u32 Sweep(u32 flags, const Vec3& start, const Vec3& direction, float length, float radius = 0.5f) {
    return env.Call<u32>(AddressOf(guest::math::routine::SweptSphereVsTriangle), Vector(start[0], start[1], start[2], radius),
                         Motion(start, direction, length), Triangle(flags), hit, feature);
  }
  // Receives a code for the feature met: 1 for the face, 8 for edge CA, 16 for vertex A. The last
  // two are twice the flag that enables the feature.
  u32 feature = Scratch(4);
};

TEST_F(TriangleSweepTest, AFaceContact) {
  EXPECT_EQ(Sweep(0x3F, {0.5f, 0.5f, 5}, {0, 0, -1}, 10), 1u);
  EXPECT_EQ(W(feature), 1u);
  EXPECT_EQ(Overlapping(), 0);
  EXPECT_EQ(Distance(), 4.5f);
  EXPECT_THAT(Centre(), ElementsAre(0.5f, 0.5f, 0.5f));
  EXPECT_THAT(Contact(), ElementsAre(0.5f, 0.5f, 0.0f));
  EXPECT_THAT(Normal(), ElementsAre(0.0f, 0.0f, 1.0f));
}

TEST_F(TriangleSweepTest, EdgesOnlyWhenEnabled) {
  // Passing beside edge CA: with no edges enabled only the face counts.
  EXPECT_EQ(Sweep(0, {-0.3f, 1, 5}, {0, 0, -1}, 10), 0u);
  EXPECT_EQ(Sweep(4, {-0.3f, 1, 5}, {0, 0, -1}, 10), 1u);
  EXPECT_EQ(W(feature), 8u);
  // The path passes 0.3 outside the edge, so contact comes sqrt(0.25 - 0.09) = 0.4 above the
  // plane, after 5 - 0.4.
  EXPECT_NEAR(Distance(), 4.6f, 1e-5f);
  EXPECT_THAT(Contact(), XyzNear(Vec3{0, 1, 0}));
  EXPECT_THAT(Normal(), XyzNear(Vec3{-0.6f, 0, 0.8f}));
}

TEST_F(TriangleSweepTest, TouchingTheFaceNearAnEdge) {
  // The nearest feature is edge CA; disabled, the query ends with its code.
  EXPECT_EQ(Sweep(0, {-0.2f, 1, 0.1f}, {0, 0, -1}, 10), 0u);
  // The code is written even though the sweep returns 0, so a nonzero feature does not by itself
  // mean a hit.
  EXPECT_EQ(W(feature), 8u);
  // Enabled: an overlap at the start.
  EXPECT_EQ(Sweep(4, {-0.2f, 1, 0.1f}, {0, 0, -1}, 10), 1u);
  EXPECT_EQ(W(feature), 8u);
  EXPECT_EQ(Overlapping(), 1);
  EXPECT_EQ(Distance(), 0.0f);
  EXPECT_THAT(Contact(), XyzNear(Vec3{0, 1, 0}));
}

TEST_F(TriangleSweepTest, AVertexOnly) {
  EXPECT_EQ(Sweep(8, {-0.3f, -0.3f, 5}, {0, 0, -1}, 10), 1u);
  EXPECT_EQ(W(feature), 16u);
  EXPECT_EQ(Overlapping(), 0);
  // The path is 0.3 off vertex A in both x and y, 0.18 when squared and summed, which leaves this
  // height above the plane at contact. Dividing (-0.3, -0.3, reach) by the radius 0.5 gives the
  // normal expected below.
  const float reach = std::sqrt(0.25f - 0.18f);
  EXPECT_NEAR(Distance(), 5 - reach, 1e-5f);
  EXPECT_THAT(Contact(), ElementsAre(0.0f, 0.0f, 0.0f));
  EXPECT_THAT(Normal(), XyzNear(Vec3{-0.6f, -0.6f, 2 * reach}));
  // Vertex B enabled instead: out of reach.
  EXPECT_EQ(Sweep(16, {-0.3f, -0.3f, 5}, {0, 0, -1}, 10), 0u);
}

TEST_F(TriangleSweepTest, MovingAwayOrBehind) {
  EXPECT_EQ(Sweep(0x3F, {0.5f, 0.5f, 5}, {0, 0, 1}, 10), 0u);
  // Starting behind the face and moving on along -z gives nothing, though every low flag is set.
  EXPECT_EQ(Sweep(0x3F, {0.5f, 0.5f, -5}, {0, 0, -1}, 10), 0u);
  EXPECT_EQ(Sweep(0x3F, {0.5f, 0.5f, 5}, {0, 0, -1}, 4), 0u);  // out of reach
}

}  // namespace
}  // namespace corvale::guest::math::testing
