// Box and triangle primitives read back from the reserved streams: lines
// versus faces, shaded normals versus the local direction, the overlay
// streams, an empty triangle list and a refused batch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"

namespace corvale::guest::world {
namespace {

// Calls the guest's box and triangle draw routines with two of their callees faked. The first fake
// hands out a buffer for each stream bit in the requested mask; the second records how far the
// stream pointers stored in the batch had moved by the time of submission. The tests divide that
// movement by the element size to get a vertex count, then read the buffers back. One object block
// serves both routines, with its flags at +16 choosing lines, shading and the overlay streams.
inline constexpr u32 kBoxDraw = 0x82103ED0, kTriangleDraw = 0x82104138;
inline constexpr float kScale = 1.0f / 255.0f;

using V = std::array<float, 4>;

class PrimitiveDrawingTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(0x82001A40, kScale);
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    const float d[4] = {0.0f, 0.6f, 0.8f, 0.0f};
    for (u32 l = 0; l < 4; ++l) env.PutTitle<float>(0x82413250 + 4 * l, d[l]);
    // Twelve edges as corner pairs and six faces as four corners each.
    const s16 edges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    for (u32 i = 0; i < 24; ++i) env.PutTitle<s16>(0x824192D8 + 2 * i, edges[i]);
    const u16 faces[24] = {0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3};
    for (u32 i = 0; i < 24; ++i) env.PutTitle<u16>(0x82005680 + 2 * i, faces[i]);
    for (u32 k = 0; k < 12; ++k) streams[k] = env.Alloc(64 * 16);
    // Stands in for batch preparation: r4, r5 and r7 are kept as primitive kind, primitive count
    // and stream mask. Stream pointers go into the batch from offset 8, one word per stream, just
    // for the bits set in the mask. A zero result in r3 is the refusal.
    env.FakeAt(0x820AE268).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      prepared = {c.r4.u32, c.r5.u32, c.r7.u32};
      for (u32 k = 0; k < 12; ++k) {
        if ((c.r7.u32 & (1u << k)) != 0) guest.Write<u32>(c.r3.u32 + 8 + 4 * k, streams[k]);
      }
      batch = c.r3.u32;
      c.r3.u64 = refuse ? 0 : 1;
    });
    // Runs after the vertices are written, so the words at offset 8 onward have advanced past the
    // data. An entry for a stream outside the mask holds whatever the batch had there, so Count
    // means something just for requested streams.
    env.FakeAt(0x820E0CB8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r4.u32, 0x7777u);
      for (u32 k = 0; k < 12; ++k) written[k] = guest.Read<u32>(c.r3.u32 + 8 + 4 * k);
      ++submits;
    });
    object = env.Alloc(160);
    const float axes[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (u32 i = 0; i < 12; ++i) g.Write<float>(object + 32 + 4 * i, axes[i]);
    g.Write<u32>(object + 96, 0xFF102030);
    g.Write<u32>(object + 100, 0x80FF0040);
    g.Write<float>(object + 104, 0.25f);
    const V lo{-1, -2, -3, 1}, hi{1, 2, 3, 1};
    for (u32 l = 0; l < 4; ++l) {
      g.Write<float>(object + 112 + 4 * l, lo[l]);
      g.Write<float>(object + 128 + 4 * l, hi[l]);
    }
  }
  V Read(u32 k, u32 i) const {
    const u32 at = streams[k] + 16 * i;
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
  }
  // Bytes advanced over element size: 24 positions of 16 bytes move the pointer by 384, which
  // gives 24. Colours in stream 2 are 4-byte words, hence the size argument.
  u32 Count(u32 k, u32 size) const { return (written[k] - streams[k]) / size; }
  std::array<u32, 12> streams{}, written{};
  std::vector<u32> prepared;
  u32 object = 0, batch = 0, submits = 0;
  bool refuse = false;
};

TEST_F(PrimitiveDrawingTest, EdgesAreTwelveColouredLinesBetweenTheBoxCorners) {
  // With 0x1 set the box is drawn as lines, and 0x20 then adds no overlay streams: the mask stays
  // 0x5, positions and colours alone.
  g.Write<u32>(object + 16, 0x1 | 0x20);
  env.Call(kBoxDraw, object, 0x7777u);
  EXPECT_EQ(prepared, (std::vector<u32>{4, 12, 0x5}));
  ASSERT_EQ(Count(0, 16), 24u);
  EXPECT_EQ(Count(2, 4), 24u);
  EXPECT_EQ(Read(0, 0), (V{-1, -2, -3, 1})) << "corner 0 is the minimum";
  EXPECT_EQ((std::array<float, 3>{Read(0, 1)[0], Read(0, 1)[1], Read(0, 1)[2]}), (std::array<float, 3>{-1, -2, 3}))
      << "corner 1 takes z from the maximum";
  EXPECT_EQ(Read(0, 23), (V{1, 2, 3, 1}));
  EXPECT_EQ(g.Read<u32>(streams[2] + 4 * 23), 0xFF102030u);
}

TEST_F(PrimitiveDrawingTest, FacesUseTheLocalDirectionUnlessShaded) {
  for (const u32 flags : {0x0u, 0x10u}) {
    SCOPED_TRACE(flags);
    g.Write<u32>(object + 16, flags);
    env.Call(kBoxDraw, object, 0x7777u);
    EXPECT_EQ(prepared, (std::vector<u32>{3, 12, 0xD}));
    ASSERT_EQ(Count(0, 16), 36u);
    EXPECT_EQ(Count(3, 16), 36u);
    for (u32 f = 0; f < 6; ++f) {
      const V n = Read(3, 6 * f);
      for (u32 v = 1; v < 6; ++v) EXPECT_EQ(Read(3, 6 * f + v), n) << "one normal per face";
      if (flags == 0) {
        EXPECT_EQ((std::array<float, 3>{n[0], n[1], n[2]}), (std::array<float, 3>{0.0f, 0.6f, 0.8f}));
      } else {
        // A unit vector's absolute components add up to 1 just when it lies on an axis; the local
        // direction (0, 0.6, 0.8) would give 1.4.
        EXPECT_FLOAT_EQ(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1.0f) << "an axis of the box";
      }
    }
  }
  // The first face's two triangles are (c0, c1, c3) and (c2, c3, c1).
  const V c0 = Read(0, 0), c1 = Read(0, 1), c3 = Read(0, 2);
  EXPECT_EQ(Read(0, 4), c3);
  EXPECT_EQ(Read(0, 5), c1);
  EXPECT_EQ(c0, (V{-1, -2, -3, 1}));
}

TEST_F(PrimitiveDrawingTest, OverlayAttributesAreSharedByTheTriangleVertices) {
  g.Write<u32>(object + 16, 0x20);
  env.Call(kBoxDraw, object, 0x7777u);
  // 0xFCD is the plain face mask 0xD plus bits 6 to 11, the six overlay streams.
  EXPECT_EQ(prepared[2], 0xFCDu);
  // The word at +100 is 0x80FF0040 with alpha in the top byte, while the stream wants red, green,
  // blue, alpha; so 0x80 ends up in the last lane.
  const V colour{0xFF * kScale, 0x00 * kScale, 0x40 * kScale, 0x80 * kScale};
  for (u32 v = 0; v < 3; ++v) {
    EXPECT_EQ(Read(6, v), (V{Read(0, 0)[0], Read(0, 0)[1], Read(0, 0)[2], 0.25f}));
    EXPECT_EQ(Read(7, v), (V{Read(0, 1)[0], Read(0, 1)[1], Read(0, 1)[2], 0.0f}));
    EXPECT_EQ(Read(8, v)[3], 0.25f);
    for (u32 k = 9; k < 12; ++k) EXPECT_EQ(Read(k, v), colour);
  }
  EXPECT_EQ(Count(11, 16), 36u);
}

TEST_F(PrimitiveDrawingTest, TrianglesCarryTheirOwnColoursAndAnEmptyListStillSubmits) {
  const u32 list = env.Alloc(2 * 80);
  for (u32 t = 0; t < 2; ++t) {
    const u32 at = list + 80 * t;
    const float p[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
    // Adding t shifts the w lane too, so the second triangle's vertices have w = 2.
    for (u32 i = 0; i < 12; ++i) g.Write<float>(at + 4 * i, p[i] + static_cast<float>(t));
    g.Write<u32>(at + 48, 0xAA000000 + t);
    for (u32 j = 0; j < 3; ++j) {
      g.Write<u32>(at + 52 + 4 * j, 0x01020304 * (j + 1));
      g.Write<float>(at + 64 + 4 * j, 0.5f + static_cast<float>(j));
    }
  }
  g.Write<u32>(object + 112, list);
  g.Write<s32>(object + 116, 2);
  g.Write<u32>(object + 16, 0x20 | 0x10);
  env.Call(kTriangleDraw, object, 0x7777u);
  EXPECT_EQ(prepared, (std::vector<u32>{3, 2, 0xFCD}));
  ASSERT_EQ(Count(0, 16), 6u);
  EXPECT_EQ(g.Read<u32>(streams[2] + 4 * 4), 0xAA000001u);
  EXPECT_EQ(Read(3, 0), Read(3, 2));
  EXPECT_EQ(Read(3, 0)[2], 1.0f) << "the shaded normal of a triangle in the z = 0 plane";
  EXPECT_EQ(Read(8, 1), (V{0, 1, 0, 2.5f}));
  // Vertex 3 is the first of the second triangle, and stream 10 takes the middle word, 0x02040608.
  // Its top byte 2 is alpha and moves last, giving 4, 6, 8, 2 before scaling.
  EXPECT_EQ(Read(10, 3), (V{2 * 2 * kScale, 2 * 3 * kScale, 2 * 4 * kScale, 2 * 1 * kScale}));

  // A negative count acts as zero: the batch is still prepared and submitted once, with the
  // position pointer unmoved.
  for (const s32 count : {0, -3}) {
    submits = 0;
    g.Write<s32>(object + 116, count);
    env.Call(kTriangleDraw, object, 0x7777u);
    EXPECT_EQ(Count(0, 16), 0u);
    EXPECT_EQ(submits, 1u);
  }
  refuse = true;
  submits = 0;
  env.Call(kTriangleDraw, object, 0x7777u);
  env.Call(kBoxDraw, object, 0x7777u);
  EXPECT_EQ(submits, 0u) << "a refused batch draws nothing";
}

}  // namespace
}  // namespace corvale::guest::world
