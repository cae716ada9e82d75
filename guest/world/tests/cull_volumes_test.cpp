// Cull volumes: boxes and spheres against volumes built from plane sets,
// masks reduced per volume, rejection ending the test, the seventeenth volume
// dropped and a volume past the plane pool refused.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/routines.h"
#include "guest/world/view_records.h"

namespace corvale::guest::world {
namespace {

using Plane = std::array<float, 4>;

// Runs the cull volume routines on a guest record whose planes come from a fake builder. AddVolume
// chooses the planes, the fake hands them over during the call, and the visibility tests then read
// what was stored in the record.
class CullVolumesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(0x82000A0C, 0.0f);
    record = env.Alloc(19408);
    g.Write<u8>(record + offsetof(CullVolumeRecord, enabled), 1);
    g.Write<u8>(record + offsetof(CullVolumeRecord, build_option), 1);
    identity = env.Alloc(64);
    for (u32 r = 0; r < 4; ++r) g.Write<float>(identity + 16 * r + 4 * r, 1.0f);
    // The fake writes its planes to the address in r6 and their number to r7 whatever it answers,
    // so a build that returns 0 must be refused on the return value alone.
    build = &env.FakeAt(0x820D9020).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      calls.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      const auto& planes = next_planes;
      for (u32 i = 0; i < planes.size(); ++i) {
        for (u32 l = 0; l < 4; ++l) guest.Write<float>(c.r6.u32 + 16 * i + 4 * l, planes[i][l]);
      }
      guest.Write<u32>(c.r7.u32, static_cast<u32>(planes.size()));
      c.r3.u64 = build_answer;
    });
  }
  // A hull whose counted arrays hold `edges` and `faces` records.
  u32 Hull(u32 edges, u32 faces) {
    const u32 hull = env.Alloc(320);
    // The count sits in the word just before the array, so each array starts 16 bytes into its
    // allocation to leave room for it.
    const u32 e = env.Alloc(16) + 16, f = env.Alloc(16) + 16;
    // The edge count carries two set high bits; taken as a whole word it would be far larger than
    // the number of edges.
    g.Write<u32>(e - 4, 0xC0000000 | edges);
    g.Write<u32>(f - 4, faces);
    g.Write<u32>(hull + 292, e);
    g.Write<u32>(hull + 296, f);
    return hull;
  }
  // A volume: the box |x|, |y|, |z| <= half around a centre, planes facing in.
  std::vector<Plane> Cube(float cx, float half) {
    // A point is inside a plane when normal · point is at least the fourth value. With cx 0 and
    // half 1, the first two planes read x >= -1 and -x >= -1, which leaves -1 to 1.
    return {{1, 0, 0, cx - half}, {-1, 0, 0, -cx - half}, {0, 1, 0, -half},
            {0, -1, 0, -half},    {0, 0, 1, -half},       {0, 0, -1, -half}};
  }
  void AddVolume(const std::vector<Plane>& planes) {
    // The planes must be set before the call, because the fake reads them while the routine is
    // running.
    next_planes = planes;
    g.Call(guest::world::routine::AddCullVolume, record, Hull(12, 6));
  }
  u32 Box(float x0, float x1, float half) {
    const u32 box = env.Alloc(32);
    // Minimum corner first, then maximum, each with w = 1. Only x can be off centre; y and z both
    // run from -half to half.
    const float v[8] = {x0, -half, -half, 1, x1, half, half, 1};
    for (u32 i = 0; i < 8; ++i) g.Write<float>(box + 4 * i, v[i]);
    return box;
  }
  u32 Sphere(float x, float radius) {
    const u32 s = env.Alloc(16);
    g.Write<float>(s, x);
    // The radius takes the place of w, after the three centre coordinates.
    g.Write<float>(s + 12, radius);
    return s;
  }
  u32 Count() const { return g.Read<u32>(record + offsetof(CullVolumeRecord, set_count)); }

  guest::testing::FakeFunction* build = nullptr;
  std::vector<Plane> next_planes;
  std::vector<std::vector<u32>> calls;
  u32 build_answer = 1;
  u32 record = 0, identity = 0;
};

TEST_F(CullVolumesTest, VolumesTakeTheirPlanesFromThePoolInOrder) {
  // Volume 0: the half-space x > 0 (with a second copy of its plane);
  // volume 1: x > 50.
  AddVolume({{1, 0, 0, 0}, {1, 0, 0, 0}});
  AddVolume({{1, 0, 0, 50}});
  EXPECT_EQ(Count(), 2u);
  // Entries are 8 bytes, a plane count followed by the first plane's index, so offsets 8 and 12
  // belong to volume 1.
  EXPECT_EQ(g.Read<u32>(record + offsetof(CullVolumeRecord, set_entries) + 8), 1u);
  EXPECT_EQ(g.Read<u32>(record + offsetof(CullVolumeRecord, set_entries) + 12), 2u) << "the second volume starts where the first ended";
  EXPECT_EQ(g.Read<u32>(record + offsetof(CullVolumeRecord, next_plane)), 3u);
  EXPECT_EQ(g.Read<float>(record + offsetof(CullVolumeRecord, plane_pool) + 16 * 2 + 12), 50.0f);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][1], record + offsetof(CullVolumeRecord, eye));
  EXPECT_EQ(calls[0][2], 1u) << "the option byte";

  struct Case {
    const char* name;
    float x0, x1, sphere_x, radius;
    u32 mask, expected;
  };
  // Bit k of the mask asks about volume k and is cleared once the shape lies wholly inside it. For
  // 60..61 both x > 0 and x > 50 hold, so 0xFFFF loses bits 0 and 1 and becomes 0xFFFC. A shape
  // wholly behind a volume returns 0x80000 in place of the mask, even if an earlier bit was
  // already cleared.
  const Case cases[] = {
      {"inside both", 60, 61, 60.5f, 0.25f, 0xFFFF, 0xFFFC},
      {"inside the first, behind the second", 1, 2, 1.5f, 0.25f, 0xFFFF, 0x80000},
      {"only the first asked", 1, 2, 1.5f, 0.25f, 0x0001, 0x0000},
      {"straddling the first keeps its bit", -1, 1, 0, 1, 0x0001, 0x0001},
      {"behind the first ends the test", -3, -2, -2.5f, 0.25f, 0x0003, 0x80000},
      {"no live bit: the mask as it is", -3, -2, -2.5f, 0.25f, 0x0004, 0x0004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At its address, as the cell-tree walks reach it.
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::TestBoxVisibility), record, Box(c.x0, c.x1, 1), identity, c.mask), c.expected);
    // Each sphere is placed to fall on the same side of both planes as its box, so one expected
    // value serves the two routines.
    EXPECT_EQ(TestSphereVisibility(g, record, Sphere(c.sphere_x, c.radius), identity, c.mask), c.expected);
  }
  // The transform carries the shape; the sphere's radius is not scaled.
  const u32 moved = env.Alloc(64);
  // Scale 2, then a shift of 100 along x: the sphere's centre goes to -24 * 2 + 100 = 52, and the
  // box -26..-24 becomes 48..52.
  for (u32 r = 0; r < 3; ++r) g.Write<float>(moved + 16 * r + 4 * r, 2.0f);
  g.Write<float>(moved + 48, 100.0f);
  EXPECT_EQ(TestSphereVisibility(g, record, Sphere(-24, 1), moved, 0x0002), 0x0000u) << "centre at 52, radius 1";
  EXPECT_EQ(TestBoxVisibility(g, record, Box(-1, 1, 1), moved, 0x0002), 0x0000u);
  EXPECT_EQ(TestBoxVisibility(g, record, Box(-26, -24, 1), moved, 0x0002), 0x0002u) << "48..52 straddles";

  // With no volumes stored the answer is 0, not the mask that came in, unlike a mask whose bits
  // name no stored volume.
  EXPECT_EQ(TestBoxVisibility(g, env.Alloc(19408), Box(-1, 1, 1), identity, 0xFFFF), 0u) << "no volumes";
}

TEST_F(CullVolumesTest, TheSeventeenthVolumeAFailedBuildAndThePoolEndAddNothing) {
  build_answer = 0;
  AddVolume(Cube(0, 1));
  EXPECT_EQ(Count(), 0u) << "a failed build";
  build_answer = 1;
  g.Write<u8>(record + offsetof(CullVolumeRecord, enabled), 0);
  AddVolume(Cube(0, 1));
  EXPECT_EQ(Count(), 0u) << "building disabled";
  g.Write<u8>(record + offsetof(CullVolumeRecord, enabled), 1);
  for (u32 i = 0; i < 16; ++i) AddVolume({{1, 0, 0, 0}});
  EXPECT_EQ(Count(), 16u);
  AddVolume({{1, 0, 0, 0}});
  EXPECT_EQ(Count(), 16u) << "the seventeenth dropped";
  // One failed build and sixteen good ones. The disabled call and the seventeenth volume are
  // turned away before the plane builder is called.
  EXPECT_EQ(calls.size(), 17u);

  // Planes that would run past the pool: the volume is refused whole.
  const u32 other = env.Alloc(19408);
  g.Write<u8>(other + offsetof(CullVolumeRecord, enabled), 1);
  // Starting at plane 140, six planes would end at 146 and are refused, while four end at 144 and
  // are taken.
  g.Write<u32>(other + offsetof(CullVolumeRecord, next_plane), 140);
  // Plane 143 would be the fourth one copied, so this marker catches a copy that starts and then
  // stops at the end of the pool.
  g.Write<u32>(other + offsetof(CullVolumeRecord, plane_pool) + 16 * 143 + 12, 0x5A5A5A5A);
  next_planes = Cube(0, 1);
  g.Call(guest::world::routine::AddCullVolume, other, Hull(12, 6));
  EXPECT_EQ(g.Read<u32>(other + offsetof(CullVolumeRecord, set_count)), 0u);
  EXPECT_EQ(g.Read<u32>(other + offsetof(CullVolumeRecord, next_plane)), 140u);
  EXPECT_EQ(g.Read<u32>(other + offsetof(CullVolumeRecord, plane_pool) + 16 * 143 + 12), 0x5A5A5A5Au) << "nothing written into the pool";
  next_planes = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}};
  g.Call(guest::world::routine::AddCullVolume, other, Hull(12, 6));
  EXPECT_EQ(g.Read<u32>(other + offsetof(CullVolumeRecord, set_count)), 1u) << "four planes still fit";
  EXPECT_EQ(g.Read<u32>(other + offsetof(CullVolumeRecord, next_plane)), 144u);

  // A volume with no planes rejects everything tested against it.
  const u32 empty = env.Alloc(19408);
  g.Write<u8>(empty + offsetof(CullVolumeRecord, enabled), 1);
  next_planes = {};
  g.Call(guest::world::routine::AddCullVolume, empty, Hull(0, 0));
  EXPECT_EQ(g.Read<u32>(empty + offsetof(CullVolumeRecord, set_count)), 1u);
  // A volume without planes still counts as a volume: bit 0 is live, and the test ends in
  // rejection rather than in the 0 given for an empty record.
  EXPECT_EQ(TestSphereVisibility(g, empty, Sphere(0, 1), identity, 0xFFFF), 0x80000u);
}

}  // namespace
}  // namespace corvale::guest::world
