// Frustum narrowing through a quad: the clipped part's rectangle in the
// quad's axes, the side planes through the eye, the orthographic path, the
// negated first axis and the narrowed screen rectangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/world/routines.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

// The routine under test, called by its guest address through Narrow.
inline constexpr u32 kNarrow = 0x821540B0;

// Replaces the geometry helpers with simple fakes around a 4 by 2 quad at the origin and an eye at
// (2, 1, 7), so that the expected numbers can be worked out by hand.
class FrustumNarrowingTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(0x820052EC, 1e30f);
    env.PutTitle<float>(0x820053E0, -1e30f);
    env.PutTitle<float>(0x820019CC, 1e30f);
    env.PutTitle<float>(0x82003304, -1e30f);
    // Four lanes with only the sign bit set; an exclusive or with this mask negates a float
    // vector.
    for (u32 l = 0; l < 4; ++l) env.PutTitle<u32>(0x82001780 + 4 * l, 0x80000000u);
    env.FakeAt(0x820B3720).Does([this](PPCContext& c, u8*) { c.r3.u64 = ortho; });
    env.FakeAt(AddressOf(guest::world::routine::ClipPolygonByPlane)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // The plane's index is recovered from its address within the input array, at 16 bytes a
      // plane.
      const u32 plane = (c.r4.u32 - in) / 16;
      clipped.push_back(plane);
      u32 n = c.r6.u32;
      // Plane 4 cuts the quad down to x 1..3, y 0.5..1.5, while the other planes copy their input.
      // Plane 5 is clipped afterwards and passes the smaller rectangle on.
      if (plane == 4) {
        const float inner[4][2] = {{1, 0.5f}, {3, 0.5f}, {3, 1.5f}, {1, 1.5f}};
        for (u32 i = 0; i < 4; ++i) Point(guest, c.r7.u32 + 16 * i, inner[i][0], inner[i][1]);
        n = 4;
      } else {
        for (u32 i = 0; i < 16 * n; i += 4) guest.Write<u32>(c.r7.u32 + i, guest.Read<u32>(c.r5.u32 + i));
      }
      // A refusal comes in two forms: count 0 with result 0, or a chosen count such as 9 reported
      // with result 1.
      if (plane == refused_plane) n = refused_count;
      guest.Write<u32>(c.r8.u32, n);
      c.r3.u64 = plane == refused_plane && refused_count == 0 ? 0 : 1;
    });
    env.FakeAt(0x822611A0).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r4.u32, eye);
      // Records the x and y of the two corners that form a side plane with the eye. The fixed
      // normal (0, 0, 1) then gives d = 7 for this eye.
      edges.push_back({guest.Read<float>(c.r5.u32), guest.Read<float>(c.r5.u32 + 4), guest.Read<float>(c.r6.u32),
                       guest.Read<float>(c.r6.u32 + 4)});
      Point(guest, c.r3.u32, 0, 0, 1);
    });
    env.FakeAt(0x822635D0).Does([](PPCContext&, u8*) {});
    env.FakeAt(0x82261BE0).Does([](PPCContext&, u8*) {});
    env.FakeAt(AddressOf(guest::world::routine::QuadBoundsOverlapBox)).Does([this](PPCContext& c, u8*) { c.r3.u64 = overlaps; });
    // Scales x and y by 10 in place of the real projection, so corner (1, 0.5) becomes (10, 5).
    env.FakeAt(0x8214E4F0).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<float>(c.r5.u32, guest.Read<float>(c.r4.u32) * 10.0f);
      guest.Write<float>(c.r5.u32 + 4, guest.Read<float>(c.r4.u32 + 4) * 10.0f);
    });
    quad = env.Alloc(256);
    const float corners[4][2] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
    for (u32 i = 0; i < 4; ++i) Point(g, quad + 96 + 16 * i, corners[i][0], corners[i][1]);
    // The quad's two axes, x at +176 and y at +208, in which the clipped part is measured.
    Point(g, quad + 176, 1, 0);
    Point(g, quad + 208, 0, 1);
    eye = env.Alloc(16);
    Point(g, eye, 2, 1, 7);
    in = env.Alloc(96);
    // Each input word carries its own offset, so copied planes can be recognised in the output.
    for (u32 i = 0; i < 96; i += 4) g.Write<u32>(in + i, 0x1000 + i);
    out = env.Alloc(96);
    view = env.Alloc(960);
    // The view is 100 by 50. The expected rectangles fit x = 50 + 10x and y = 25 - 10y, which puts
    // corner (1, 0.5) at (60, 20).
    g.Write<s32>(view + 16, 100);
    g.Write<s32>(view + 20, 50);
    g.Write<float>(view + 368 + 60, 1.0f);
    rect = env.Alloc(16);
  }
  static void Point(Guest& guest, u32 at, float x, float y, float z = 0) {
    guest.Write<float>(at, x);
    guest.Write<float>(at + 4, y);
    guest.Write<float>(at + 8, z);
    guest.Write<float>(at + 12, 1);
  }
  void Rect(s32 x, s32 y, s32 w, s32 h) {
    g.Write<s32>(rect, x);
    g.Write<s32>(rect + 4, y);
    g.Write<s32>(rect + 8, w);
    g.Write<s32>(rect + 12, h);
  }
  std::vector<s32> RectNow() const {
    return {g.Read<s32>(rect), g.Read<s32>(rect + 4), g.Read<s32>(rect + 8), g.Read<s32>(rect + 12)};
  }
  // Without with_rect the routine gets a null rectangle, and only the planes are tested.
  u32 Narrow(u32 flag, u32 with_rect) {
    return env.Call<u32>(kNarrow, quad, view, eye, 0u, in, flag, out, with_rect ? rect : 0u);
  }

  // The defaults let everything through: 99 matches none of the plane indices.
  u32 ortho = 0, overlaps = 1, refused_plane = 99, refused_count = 0;
  u32 quad = 0, eye = 0, in = 0, out = 0, view = 0, rect = 0;
  std::vector<u32> clipped;
  std::vector<std::vector<float>> edges;
};

TEST_F(FrustumNarrowingTest, NothingVisibleLeavesTheOutputAlone) {
  struct Case {
    u32 ortho, overlaps, refused_plane, refused_count;
  };
  // In order: plane 3 clips everything away, plane 5 reports nine corners, and an orthographic
  // view finds no overlap with the box.
  const Case cases[] = {{0, 1, 3, 0}, {0, 1, 5, 9}, {1, 0, 99, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused_plane * 10 + c.refused_count);
    ortho = c.ortho;
    overlaps = c.overlaps;
    refused_plane = c.refused_plane;
    refused_count = c.refused_count;
    EXPECT_EQ(Narrow(1, 0), 0u);
    EXPECT_TRUE(edges.empty());
    // The output must stay untouched on failure, so a caller's planes are not left half written.
    EXPECT_EQ(g.Read<u32>(out), 0u);
  }
}

TEST_F(FrustumNarrowingTest, SidePlanesPassThroughTheEyeAndTheVisibleRectangle) {
  struct Case {
    u32 ortho, flag;
    std::vector<std::vector<float>> edges;  // (x, y) of the two rectangle corners per side plane 2, 4, 3, 5
  };
  // The corners go round the rectangle so that each edge starts where the last one ended. With
  // flag 0 the walk is mirrored in x, starting at 3 instead of 1.
  const std::vector<Case> cases = {
      {0, 1, {{1, 0.5f, 3, 0.5f}, {3, 0.5f, 3, 1.5f}, {3, 1.5f, 1, 1.5f}, {1, 1.5f, 1, 0.5f}}},
      {0, 0, {{3, 0.5f, 1, 0.5f}, {1, 0.5f, 1, 1.5f}, {1, 1.5f, 3, 1.5f}, {3, 1.5f, 3, 0.5f}}},  // negated axis
      {1, 1, {{0, 0, 4, 0}, {4, 0, 4, 2}, {4, 2, 0, 2}, {0, 2, 0, 0}}},                          // the whole quad
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ortho * 10 + c.flag);
    edges.clear();
    clipped.clear();
    ortho = c.ortho;
    EXPECT_EQ(Narrow(c.flag, 0), 1u);
    EXPECT_EQ(edges, c.edges);
    // The perspective path clips by planes 2 to 5 in index order, although the side planes are
    // built in the order 2, 4, 3, 5. The orthographic path does not clip.
    EXPECT_EQ(clipped, c.ortho ? std::vector<u32>{} : (std::vector<u32>{2, 3, 4, 5}));
    for (u32 plane = 2; plane < 6; ++plane) {
      EXPECT_EQ(g.Read<float>(out + 16 * plane + 8), 1.0f);
      // The fake leaves 1 in the fourth word, so 7 can only come from the routine's own dot
      // product: 0 * 2 + 0 * 1 + 1 * 7.
      EXPECT_EQ(g.Read<float>(out + 16 * plane + 12), 7.0f) << "d is the normal dotted with the eye";
    }
    for (u32 i = 0; i < 32; i += 4) EXPECT_EQ(g.Read<u32>(out + i), 0x1000 + i) << "the caps are the input's";
  }
}

TEST_F(FrustumNarrowingTest, TheScreenRectangleNarrowsToTheProjection) {
  // Corners x 1..3, y 0.5..1.5 project to x 60..80 and y 10..20 (y flipped).
  struct Case {
    std::vector<s32> before;
    float clip_w;
    u32 result;
    std::vector<s32> after;
  };
  // The result is the overlap of both rectangles. From (65, 12, 100, 50) the right edge is
  // min(165, 80) and the bottom min(62, 20), giving 15 by 8. With a right edge of 55 the width is
  // 55 - 60 = -5, and the answer is 0.
  const std::vector<Case> cases = {
      {{0, 0, 100, 50}, 1.0f, 1, {60, 10, 20, 10}},
      {{65, 12, 100, 50}, 1.0f, 1, {65, 12, 15, 8}},
      {{0, 0, 55, 50}, 1.0f, 0, {60, 10, -5, 10}},   // empty, still stored
      {{0, 0, 100, 50}, 0.0f, 1, {0, 0, 100, 50}},   // a corner at the eye's plane
      {{0, 0, 100, 50}, -2.0f, 1, {0, 0, 100, 50}},  // behind the eye
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before[0] * 100 + c.before[2]);
    Rect(c.before[0], c.before[1], c.before[2], c.before[3]);
    // This word sets the corners' clip w. At zero or below the projection has no usable position,
    // so the rectangle stays as it was and the answer is still 1.
    g.Write<float>(view + 368 + 60, c.clip_w);
    EXPECT_EQ(Narrow(1, 1), c.result);
    EXPECT_EQ(RectNow(), c.after);
  }
}

}  // namespace
}  // namespace corvale::guest::render
