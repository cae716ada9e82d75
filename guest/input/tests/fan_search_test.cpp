#include "guest/input/fan_search.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/input/tests/input_fixture.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {
namespace {


// One triangle of the fan: the position of its corner off the fan's link
// (the corner the search measures), the direction bit of the link in it (its
// corner flag), and whether the link is one of its three at all.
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

// The linked meshes are edge-shared: a fan's "vertex" is a link of two
// points, (0,0,0) and (1,0,0), and each triangle names three links with a
// bit for each that runs backwards in it. The start triangle (0,0,0) (1,0,0)
// (0,1,0) has the normal (0,0,1); the reflection constant is 0.5 and the
// initial best score 0.1.
class FanSearchTest : public testing::InputTest, public ::testing::WithParamInterface<FanCase> {
 protected:
  FanSearchTest() {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kBoxHigh, 0.1f);
    env.PutTitle<float>(guest::core::title::kReflection, 0.5f);
    p0 = Point({0, 0, 0});
    p1 = Point({1, 0, 0});
    vertex = Link(p0, p1);
  }

  u32 Point(std::array<float, 3> p) {
    const u32 position = env.Alloc(16);
    for (u32 i = 0; i < 3; ++i) g.Write<float>(position + 4 * i, p[i]);
    return position;
  }
  u32 Link(u32 from, u32 to) {
    const u32 link = env.Alloc(16);
    g.Write<u32>(link + offsetof(MeshVertex, position), from);
    g.Write<u32>(link + offsetof(MeshVertex, position) + 4, to);
    return link;
  }

  // A triangle on the fan's link: run forwards, its corners are p0, p1 and
  // the far point; run backwards, p1, p0 and the far point.
  std::vector<u32> Build(const FanCase& c) {
    std::vector<u32> triangles;
    for (size_t i = 0; i < c.fan.size(); ++i) {
      const FanTriangle& f = c.fan[i];
      const u32 t = env.Alloc(48);
      const bool is_start = i == c.start;
      const u32 far = Point(is_start ? std::array<float, 3>{0, 1, 0} : f.far);
      u32 links[3];
      if (!f.holds_vertex) {
        const u32 a = Point({5, 5, 5}), b = Point({9, 9, 9});
        links[0] = Link(a, b), links[1] = Link(b, far), links[2] = Link(far, a);
      } else if (f.flag == 0) {
        links[0] = vertex, links[1] = Link(p1, far), links[2] = Link(far, p0);
      } else {
        links[0] = vertex, links[1] = Link(p0, far), links[2] = Link(far, p1);
      }
      for (u32 k = 0; k < 3; ++k) g.Write<u32>(t + offsetof(MeshTriangle, corners) + 4 * k, links[k]);
      g.Write<u8>(t + offsetof(MeshTriangle, flags), f.holds_vertex ? f.flag : 0);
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

  u32 p0 = 0, p1 = 0, vertex = 0;
};

TEST_P(FanSearchTest, FindsTheBestTriangleAcross) {
  const FanCase& c = GetParam();
  const auto triangles = Build(c);
  const u32 start = triangles.empty() ? env.Alloc(48) : triangles[c.start];
  EXPECT_EQ(FindFanTriangleAcross(g, vertex, start), c.expected < 0 ? 0u : triangles[c.expected]);
}

constexpr std::array<float, 3> kUp{0, 0, 1}, kDown{0, 0, -1}, kSlant{1, 0, 1}, kFlat{1, 1, 0};

// The start triangle's normal is the mesh triangle's, each corner at the
// point its link's bit selects: its second link's far end moved to (0, 0, 1)
// and taken turns the normal to the x axis, and the slanted triangle wins
// over the upright one.
TEST_F(FanSearchTest, TheStartNormalTakesEachCornersSelectedPosition) {
  const FanCase c{"", {{kUp, 0}, {kUp, 1}, {kSlant, 1}}, 0, false, 0};
  const auto triangles = Build(c);
  EXPECT_EQ(FindFanTriangleAcross(g, vertex, triangles[0]), triangles[1]);
  const u32 link1 = g.Read<u32>(triangles[0] + offsetof(MeshTriangle, corners) + 4);
  g.Write<u32>(link1 + offsetof(MeshVertex, position) + 4, Point(kUp));
  g.Write<u8>(triangles[0] + offsetof(MeshTriangle, flags), 0x2);
  EXPECT_EQ(FindFanTriangleAcross(g, vertex, triangles[0]), triangles[2]);
}

// The navigation mesh asks it at its address for the triangle across an
// edge; the far corner of a candidate is the edge-shared triangles' opposite
// corner, bound at its address.
TEST_F(FanSearchTest, ItsAddressAndTheOppositeCornerAreTheNavigationMeshs) {
  const FanCase c{"", {{kUp, 0}, {kSlant, 1}, {kUp, 1}}, 0, false, 2};
  const auto triangles = Build(c);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::input::routine::FindFanTriangleAcross), vertex, triangles[0]), triangles[2]);
  std::vector<u32> asked;
  const u32 slant = g.Read<u32>(g.Read<u32>(triangles[1] + offsetof(MeshTriangle, corners) + 8) + offsetof(MeshVertex, position));
  const u32 up = g.Read<u32>(g.Read<u32>(triangles[2] + offsetof(MeshTriangle, corners) + 8) + offsetof(MeshVertex, position));
  env.FakeAt(AddressOf(guest::render::routine::MeshTriangleOppositeVertex), "opposite").Does([&](PPCContext& ctx, u8*) {
    asked.push_back(ctx.r3.u32);
    EXPECT_EQ(ctx.r4.u32, vertex);
    ctx.r3.u64 = ctx.r3.u32 == triangles[1] ? up : slant;  // the two far corners swapped
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::input::routine::FindFanTriangleAcross), vertex, triangles[0]), triangles[1]);
  EXPECT_EQ(asked, (std::vector<u32>{triangles[1], triangles[2]}));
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
