// Glyph quads and inline objects of a text layout against a host reference
// of the title's rounding.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "guest/kit/testing/guest_test.h"
#include "runtime/base/fused_multiply_add.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::GuestTest;

// Reference for a fused step: the product is not rounded on its own, and the result is narrowed to
// float once.
float Fused(float a, float b, float c) { return static_cast<float>(qel::FusedMultiplyAdd(a, b, c)); }
// Comparing bits catches a difference in the last place, and also tells -0.0 from 0.0.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

// Builds a font with four glyph pages, a layout with one vertex block per page and a single glyph,
// all at the raw offsets the routines read.
class GlyphLayoutTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A08, 0.5f);
    font = env.Alloc(120);
    pages = env.Alloc(24 * 4);
    g.Write<float>(font + 104, 1.3f);
    g.Write<u32>(font + 112, pages);
    for (u32 p = 0; p < 4; ++p) {
      const float page[6] = {1.0f / 300.0f, 1.0f / 256.0f, 0.0013f, 0.0021f, 0.7f, 0.35f};
      // The values grow with the page number, page 2 holding three times the base values, so
      // metrics taken from the wrong page change the quad.
      for (u32 k = 0; k < 6; ++k) g.Write<float>(pages + 24 * p + 4 * k, page[k] * static_cast<float>(p + 1));
    }
    layout = env.Alloc(8800);
    g.Write<u32>(layout + 8, font);
    g.Write<u32>(layout + 84, 3);
    g.Write<u32>(layout + 88, 0);
    g.Write<float>(layout + 96, -2.1f);
    g.Write<float>(layout + 5308, 100.25f);
    g.Write<float>(layout + 5312, 40.6f);
    g.Write<u32>(layout + 5316, 0x11223344);
    for (u32 p = 0; p < 4; ++p) {
      g.Write<u8>(layout + 5320 + p, 1);
      const u32 block = layout + 5324 + 208 * p;
      // Room for exactly one quad in each stream: four vertices of 16, 8 and 4 bytes for position,
      // texture coordinate and colour.
      streams[p][0] = env.Alloc(64), streams[p][1] = env.Alloc(32), streams[p][2] = env.Alloc(16);
      for (u32 s = 0; s < 3; ++s) g.Write<u32>(block + 8 + 4 * s, streams[p][s]);
    }
    glyph = env.Alloc(16);
    // The texture position keeps its low four bits apart: 0x1234 stands for column 0x123 and
    // 0x0567 for row 0x56 in the expected coordinates.
    g.Write<u16>(glyph + 2, 0x1234);
    g.Write<u16>(glyph + 4, 0x0567);
    g.Write<u8>(glyph + 6, 11);
    g.Write<u8>(glyph + 7, 17);
    g.Write<s8>(glyph + 8, -3);
    // Spacing before the glyph is 2, the advance is 13, and the -4 after it is not added at once
    // but stored as pending for the next glyph.
    g.Write<s8>(glyph + 9, 2);
    g.Write<u8>(glyph + 10, 13);
    g.Write<s8>(glyph + 11, -4);
    // Pending spacing left by an earlier glyph; placing the next one consumes it.
    g.Write<s32>(layout + 5264, 5);
  }
  void Place(u8 page, u8 draw) {
    g.Write<u8>(glyph + 12, page);
    env.Call(AddressOf(routine::TextLayoutPlaceGlyph), layout, glyph, draw);
  }
  u32 font = 0, pages = 0, layout = 0, glyph = 0;
  u32 streams[4][3] = {};
};

TEST_F(GlyphLayoutTest, AQuadIsWrittenBitForBitAndThePenMoves) {
  Place(2, 1);
  const u32 pg = pages + 48;
  const float us = g.Read<float>(pg), vs = g.Read<float>(pg + 4), um = g.Read<float>(pg + 8);
  const float vm = g.Read<float>(pg + 12), xm = g.Read<float>(pg + 16), ym = g.Read<float>(pg + 20);
  const float x = 100.25f + 7.0f;  // leading 2 + pending 5
  // The grouping of these sums is part of the expectation, because adding in another order could
  // round differently.
  const float top = ((1.3f + -3.0f) + -2.1f) + 40.6f;
  const float x0 = x - xm, x1 = x + (11.0f + xm), y0 = top - ym, y1 = top + (17.0f + ym);
  const float ul = Fused(0x123, us, -um), ur = Fused(0x123 + 11, us, um);
  const float vt = Fused(0x56, vs, -vm), vb = Fused(0x56 + 17, vs, vm);
  // The v coordinates run against y: the corners at y0 take vb and those at y1 take vt.
  const float expected[4][4] = {{x0, y0, ul, vb}, {x1, y0, ur, vb}, {x1, y1, ur, vt}, {x0, y1, ul, vt}};
  for (u32 v = 0; v < 4; ++v) {
    EXPECT_EQ(Bits(g.Read<float>(streams[2][0] + 16 * v)), Bits(expected[v][0])) << v;
    EXPECT_EQ(g.Read<float>(streams[2][0] + 16 * v + 4), 0.0f);
    EXPECT_EQ(Bits(g.Read<float>(streams[2][0] + 16 * v + 8)), Bits(expected[v][1])) << v;
    EXPECT_EQ(Bits(g.Read<float>(streams[2][1] + 8 * v)), Bits(expected[v][2])) << v;
    EXPECT_EQ(Bits(g.Read<float>(streams[2][1] + 8 * v + 4)), Bits(expected[v][3])) << v;
    EXPECT_EQ(g.Read<u32>(streams[2][2] + 4 * v), 0x11223344u);
  }
  // The fused coordinates differ from a rounded product and a rounded sum.
  EXPECT_NE(Bits(ul), Bits(static_cast<float>(0x123 * us) - um));
  const u32 block = layout + 5324 + 208 * 2;
  // Each write pointer moves on by one quad, so the next glyph on this page is appended after this
  // one.
  EXPECT_EQ(g.Read<u32>(block + 8), streams[2][0] + 64);
  EXPECT_EQ(g.Read<u32>(block + 12), streams[2][1] + 32);
  EXPECT_EQ(g.Read<u32>(block + 16), streams[2][2] + 16);
  // 107.25 is where the glyph starts, and the advance of 13 takes the pen to 120.25. The trailing
  // -4 waits in the pending field.
  EXPECT_EQ(g.Read<float>(layout + 5308), x + 13.0f);
  EXPECT_EQ(g.Read<float>(layout + 5312), 40.6f);
  EXPECT_EQ(g.Read<s32>(layout + 5264), -4);
}

TEST_F(GlyphLayoutTest, UndrawnDisabledAndUnknownPagesOnlyMoveThePen) {
  g.Write<u8>(layout + 5321, 0);
  struct Case {
    u8 page, draw;
  };
  // A glyph not to be drawn, a page switched off through its enable byte, and two page numbers
  // beyond the four that exist.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{4, 1}, Case{255, 1}}) {
    const float pen = g.Read<float>(layout + 5308);
    // The previous placement left -4 here, so the pending value is set again to make each case
    // advance by the same 2 + 5 + 13.
    g.Write<s32>(layout + 5264, 5);
    Place(c.page, c.draw);
    EXPECT_EQ(g.Read<float>(layout + 5308), pen + 7.0f + 13.0f) << int{c.page};
    EXPECT_EQ(g.Read<s32>(layout + 5264), -4);
  }
  for (u32 p = 0; p < 4; ++p) EXPECT_EQ(g.Read<u32>(layout + 5324 + 208 * p + 8), streams[p][0]) << p;
  // The first character of a run takes no spacing.
  g.Write<u32>(layout + 84, 0);
  g.Write<float>(layout + 5308, 1.0f);
  Place(0, 0);
  // Only the advance counts: 1 + 13 = 14. The leading 2 and the pending -4 are both left out.
  EXPECT_EQ(g.Read<float>(layout + 5308), 14.0f);
}

TEST_F(GlyphLayoutTest, InlineObjectsAreCentredOnTheLineAndRecordedUpTo128) {
  g.Write<float>(layout + 108, 1.7f);
  g.Write<float>(layout + 112, 0.9f);
  g.Write<u32>(layout + 1144, 2);
  g.Write<float>(layout + 124 + 16, 30.3f);
  const u32 object = env.Alloc(112);
  g.Write<float>(object + 88, 12.3f);
  g.Write<float>(object + 92, 9.9f);
  g.Write<float>(object + 96, -1.9f);
  g.Write<float>(object + 100, 2.7f);
  env.Call(AddressOf(routine::TextLayoutPlaceInlineObject), layout, object, u8{1});
  const float x = 100.25f + 5.0f, w = 1.7f * 12.3f, h = 0.9f * 9.9f, ox = 1.7f * -1.9f, oy = 0.9f * 2.7f;
  // A negative scaled offset still widens the span, as its absolute value is added to the width.
  const float span = std::fabs(ox) + w;
  const float px = Fused(ox, 0.5f, Fused(span, 0.5f, x) - -1.9f);
  const float py = Fused(oy, 0.5f, Fused(30.3f, 0.5f, 40.6f) - 2.7f);
  EXPECT_EQ(g.Read<s32>(layout + 6156), 1);
  EXPECT_EQ(g.Read<u32>(layout + 6160), object);
  EXPECT_EQ(Bits(g.Read<float>(layout + 7696)), Bits(px));
  EXPECT_EQ(Bits(g.Read<float>(layout + 7700)), Bits(py));
  EXPECT_EQ(Bits(g.Read<float>(layout + 6672)), Bits(w));
  EXPECT_EQ(Bits(g.Read<float>(layout + 6676)), Bits(h));
  EXPECT_EQ(g.Read<float>(layout + 5308), x + span);
  // Unlike a glyph, an object leaves no spacing behind for whatever follows it.
  EXPECT_EQ(g.Read<s32>(layout + 5264), 0);

  // A line past the line records: the object's own height centres it.
  g.Write<u32>(layout + 1144, 5000);
  env.Call(AddressOf(routine::TextLayoutPlaceInlineObject), layout, object, u8{0});
  // The second object's y sits at 7696 + 8 + 4. The scaled height h takes the place of the line
  // height, 30.3 before.
  EXPECT_EQ(Bits(g.Read<float>(layout + 7708)), Bits(Fused(oy, 0.5f, Fused(h, 0.5f, 40.6f) - 2.7f)));
  EXPECT_EQ(g.Read<float>(layout + 5308), x + span) << "no advance";

  // Starts at 2 because two objects are already recorded, the second one without being drawn.
  for (s32 i = 2; i < 128; ++i) env.Call(AddressOf(routine::TextLayoutPlaceInlineObject), layout, object, u8{0});
  EXPECT_EQ(g.Read<s32>(layout + 6156), 128);
  // Pointer entry 128 is at +6672, where the recorded sizes begin. A 129th pointer would overwrite
  // the first object's width.
  const u32 beyond = g.Read<u32>(layout + 6160 + 4 * 128);
  const float pen = g.Read<float>(layout + 5308);
  env.Call(AddressOf(routine::TextLayoutPlaceInlineObject), layout, object, u8{1});
  EXPECT_EQ(g.Read<s32>(layout + 6156), 128);
  EXPECT_EQ(g.Read<u32>(layout + 6160 + 4 * 128), beyond) << "nothing past the 128th";
  EXPECT_EQ(g.Read<float>(layout + 5308), pen + span) << "the pen still moves";
}

}  // namespace
}  // namespace corvale::guest::render
