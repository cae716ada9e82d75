#include "guest/input/fan_search.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/input/tests/input_fixture.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::input {
namespace {


// One triangle of the fan: the position of the corner the search measures
// (corner 1), the fan vertex's corner flag, and whether the vertex is one of
// its corners at all.
struct FanTriangle {
  std::array<float, 3> far;
  u8 flag = 0;
  bool holds_vertex = true;
};

struct FanCase {
  const char* name;
  std::vector<FanTriangle> fan;  // in fan order
  u32 start;                     // index of the start triangle
  bool close_ring;               // the last triangle links back to the first
  s32 expected;                  // index of the result, -1 for none
};

// The start triangle (0,0,0) (1,0,0) (0,1,0) has the normal (0,0,1); the
// reflection constant is 0.5 and the initial best score 0.1.
class FanSearchTest : public testing::InputTest, public ::testing::WithParamInterface<FanCase> {
 protected:
  FanSearchTest() {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kBoxHigh, 0.1f);
    env.PutTitle<float>(guest::core::title::kReflection, 0.5f);
    vertex = Vertex({0, 0, 0});
  }

  u32 Vertex(std::array<float, 3> p) {
    const u32 v = env.Alloc(16);
    const u32 position = env.Alloc(16);
    for (u32 i = 0; i < 3; ++i) g.Write<float>(position + 4 * i, p[i]);
    g.Write<u32>(v + offsetof(MeshVertex, position), position);
    return v;
  }

  std::vector<u32> Build(const FanCase& c) {
    std::vector<u32> triangles;
    for (size_t i = 0; i < c.fan.size(); ++i) {
      const FanTriangle& f = c.fan[i];
      const u32 t = env.Alloc(48);
      const bool is_start = i == c.start;
      const u32 first = f.holds_vertex ? vertex : Vertex({5, 5, 5});
      g.Write<u32>(t + offsetof(MeshTriangle, corners), first);
      g.Write<u32>(t + offsetof(MeshTriangle, corners) + 4, Vertex(is_start ? std::array<float, 3>{1, 0, 0} : f.far));
      g.Write<u32>(t + offsetof(MeshTriangle, corners) + 8, Vertex(is_start ? std::array<float, 3>{0, 1, 0} : std::array<float, 3>{9, 9, 9}));
      g.Write<u8>(t + offsetof(MeshTriangle, flags), f.flag);
      triangles.push_back(t);
    }
    for (size_t i = 0; i < triangles.size(); ++i) {
      const bool last = i + 1 == triangles.size();
      const u32 next = last ? (c.close_ring ? triangles[0] : 0) : triangles[i + 1];
      g.Write<u32>(triangles[i] + (c.fan[i].holds_vertex ? offsetof(MeshTriangle, corner_links) : offsetof(MeshTriangle, off_fan_link)), next);
    }
    g.Write<u32>(vertex + offsetof(MeshVertex, first_triangle), triangles.empty() ? 0 : triangles[0]);
    return triangles;
  }

  u32 vertex = 0;
};

TEST_P(FanSearchTest, FindsTheBestTriangleAcross) {
  const FanCase& c = GetParam();
  const auto triangles = Build(c);
  const u32 start = triangles.empty() ? env.Alloc(48) : triangles[c.start];
  EXPECT_EQ(FindFanTriangleAcross(g, vertex, start), c.expected < 0 ? 0u : triangles[c.expected]);
}

constexpr std::array<float, 3> kUp{0, 0, 1}, kDown{0, 0, -1}, kSlant{1, 0, 1}, kFlat{1, 1, 0};

// The start triangle's normal is the mesh triangle's, each corner at the
// position its flag selects: corner 1 moved to (0, 0, 1) turns the normal
// to the x axis, and the slanted triangle wins over the upright one.
TEST_F(FanSearchTest, TheStartNormalTakesEachCornersSelectedPosition) {
  const FanCase c{"", {{kUp, 0}, {kUp, 1}, {kSlant, 1}}, 0, false, 0};
  const auto triangles = Build(c);
  EXPECT_EQ(FindFanTriangleAcross(g, vertex, triangles[0]), triangles[1]);
  const u32 corner1 = g.Read<u32>(triangles[0] + offsetof(MeshTriangle, corners) + 4);
  g.Write<u32>(corner1 + 8, g.Read<u32>(Vertex(kUp) + offsetof(MeshVertex, position)));
  g.Write<u8>(triangles[0] + offsetof(MeshTriangle, flags), 0x2);
  EXPECT_EQ(FindFanTriangleAcross(g, vertex, triangles[0]), triangles[2]);
}

// The fan count and the normal are the mesh routines bound at their
// addresses: what is bound there is what decides.
TEST_F(FanSearchTest, TheFanCountAndTheNormalAreTheMeshRoutines) {
  const FanCase c{"", {{kUp, 0}, {kSlant, 1}, {kUp, 1}, {kFlat, 1}}, 0, false, 0};
  const auto triangles = Build(c);
  EXPECT_EQ(FindFanTriangleAcross(g, vertex, triangles[0]), triangles[2]);
  env.FakeAt(AddressOf(guest::objects::routine::MeshTriangleComputeNormal), "normal").Does([&](PPCContext& ctx, u8*) {
    const float y_axis[4] = {0, 1, 0, 0};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(ctx.r4.u32 + 4 * i, y_axis[i]);
  });
  EXPECT_EQ(FindFanTriangleAcross(g, vertex, triangles[0]), triangles[3]) << "the flat triangle faces the y axis";
  env.FakeAt(AddressOf(guest::objects::routine::MeshVertexHasThreeOrMoreTriangles), "count").Returns(0);
  EXPECT_EQ(FindFanTriangleAcross(g, vertex, triangles[0]), triangles[1]) << "a fan counted short takes the next one";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FanSearchTest,
    ::testing::Values(
        FanCase{"no_fan", {}, 0, false, -1},
        FanCase{"two_triangles_first_is_start", {{kUp, 0}, {kDown, 1}}, 0, false, 1},
        FanCase{"two_triangles_same_flag", {{kUp, 0}, {kDown, 0}}, 0, false, -1},
        FanCase{"two_triangles_start_second", {{kFlat, 1}, {kUp, 0}}, 1, false, 0},
        FanCase{"best_direction", {{kUp, 0}, {kSlant, 1}, {kUp, 1}, {kFlat, 1}}, 0, false, 2},
        FanCase{"below_zero_reflected", {{kUp, 0}, {kUp, 1}, {kDown, 1}}, 0, false, 2},
        FanCase{"first_of_equals", {{kUp, 0}, {kSlant, 1}, {kSlant, 1}}, 0, false, 1},
        FanCase{"same_flag_skipped", {{kUp, 0}, {kUp, 0}, {kSlant, 1}}, 0, false, 2},
        FanCase{"nothing_above_initial_score", {{kUp, 0}, {kFlat, 1}, {kFlat, 1}}, 0, false, -1},
        FanCase{"off_fan_link_followed", {{kSlant, 1}, {kUp, 0, false}, {kSlant, 0}, {kUp, 1}}, 2, false, 3},
        FanCase{"ring_stops_at_first", {{kUp, 0}, {kSlant, 1}, {kUp, 1}}, 0, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvale::guest::input
