// Text block drawing: anchors, the measurement kept or redone, the pen's
// fused placement, page batches, masked text, the shadow before the text,
// the placeholder and the inline objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/render/text_block.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

namespace st = text_style;
namespace ts = text_draw_state;
using guest::testing::FakeFunction;

// Draws text blocks with the measuring, placing, glyph and emitting routines faked, then checks
// the draw state and the order of the output. SetUp builds one style, one font with four page
// entries and the state that the tests share; a test changes the style, calls Draw() and reads the
// state back. The fakes answer through guest memory: measuring writes line sizes, placing writes
// the origin and marked-up text writes its glyph count. A shared log keeps text and emitted quads
// in sequence.
inline constexpr u32 kDrawTextBlock = 0x82145F80;
inline constexpr u32 kMeasure = 0x82110BA0, kMarkedUp = 0x82110828, kGlyph = 0x820EE3A8, kPlaceholder = 0x820B8B30,
                     kEmit = 0x82136F50, kPlace = 0x820A4C80, kPrepare = 0x820AE268;
// Stored where the routine reads its half constant. A product with 0.5 is normally exact, so fused
// and separate rounding would agree; 0.1 lets them differ, and also shows that the factor comes
// from title data.
inline constexpr float kKH = 0.1f;

class TextBlockTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, kKH);
    // Reads `lines` at the time of the call, so a test can change the measurement between two
    // draws. A line takes 8 bytes in the state, width first and then height.
    measure = &env.FakeAt(kMeasure).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<u32>(c.r3.u32 + offsetof(TextDrawState, line_count), static_cast<u32>(lines.size()));
      for (u32 i = 0; i < lines.size(); ++i) {
        guest.Write<float>(c.r3.u32 + offsetof(TextDrawState, lines) + 8 * i, lines[i][0]);
        guest.Write<float>(c.r3.u32 + offsetof(TextDrawState, lines) + 8 * i + 4, lines[i][1]);
      }
    });
    // The count written here tells the routine whether any text was drawn; with 0 it turns to the
    // placeholder.
    marked = &env.FakeAt(kMarkedUp).Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32 + offsetof(TextDrawState, glyphs_drawn), marked_glyphs);
      log.push_back("text");
    });
    glyph = &env.FakeAt(kGlyph);
    placeholder = &env.FakeAt(kPlaceholder);
    // Logs the two floats at r4, then r5 in hex, r7 and f1. Tests compare the whole string, so a
    // change to this format changes their expected values too.
    emit = &env.FakeAt(kEmit).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      char line[96];
      std::snprintf(line, sizeof(line), "emit %g %g %08X %u %g", guest.Read<float>(c.r4.u32),
                    guest.Read<float>(c.r4.u32 + 4), c.r5.u32, c.r7.u32, c.f[1]);
      log.push_back(line);
    });
    env.FakeAt(kPlace).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<float>(c.r6.u32, origin[0]);
      guest.Write<float>(c.r6.u32 + 4, origin[1]);
    });
    prepare = &env.FakeAt(kPrepare).Returns(1);
    state = env.Alloc(8704);
    font = env.Alloc(128);
    // The count is kept in the word before the first element, so the array starts 16 bytes into
    // the block to leave room for it.
    pages = env.Alloc(32) + 16;
    g.Write<u32>(pages - 4, 4);
    g.Write<u32>(font + 92, pages);
    // The font's height. It is the least height a line counts for in the stored size, and the
    // baseline is worked out from it.
    g.Write<float>(font + 100, 2.0f);
    style = env.Alloc(176);
    g.Write<float>(style + offsetof(TextStyle, scale_x), 1.0f);
    g.Write<float>(style + offsetof(TextStyle, scale_y), 1.0f);
    g.Write<float>(style + offsetof(TextStyle, quad_value), 0.5f);
  }
  // 0x1111 and 0x2222 are plain markers, which the inline object test looks for among the
  // arguments handed on.
  void Draw() { env.Call(kDrawTextBlock, state, 0x1111u, 0x2222u, font, style); }
  float F(u32 at) const { return g.Read<float>(at); }

  std::vector<std::array<float, 2>> lines = {{10.0f, 4.0f}};
  float origin[2] = {0, 0};
  u32 marked_glyphs = 1;
  u32 inline_count = 0;
  std::vector<std::string> log;
  FakeFunction *measure = nullptr, *marked = nullptr, *glyph = nullptr, *placeholder = nullptr, *emit = nullptr,
               *prepare = nullptr;
  u32 state = 0, font = 0, pages = 0, style = 0;
};

TEST_F(TextBlockTest, AnchorsSetTheAlignmentAndACentredPenIsPlacedByOneFusedStep) {
  // Inputs where the fused and the separately rounded placement differ.
  float block = 0, line = 10.0f, ox = 0;
  // Tries widths from 10.37 upwards until the two ways of rounding give different floats. The
  // assertion after the loop matters: without such a pair, separately rounded code would pass as
  // well.
  for (u32 i = 1; i < 100000 && block == 0; ++i) {
    const float b = 10.0f + static_cast<float>(i) * 0.37f, o = 1000.0f + static_cast<float>(i) * 0.013f;
    if (qel::FusedMultiplyAdd(b - line, kKH, o) != (b - line) * kKH + o) block = b, ox = o;
  }
  ASSERT_NE(block, 0.0f);
  origin[0] = ox;
  origin[1] = 50.0f;
  // Forces a measurement at each draw. Otherwise the stored line count of 0 would let the stored
  // width stand for the line, block - line would be 0, and all anchors would give the same x.
  g.Write<u32>(style + offsetof(TextStyle, flags), st::kFresh1);
  g.Write<float>(style + offsetof(TextStyle, stored_width), block);
  g.Write<float>(style + offsetof(TextStyle, stored_height), 9.0f);
  struct Case {
    u32 anchor;
    u8 centred, right;
    float pen_x;
  };
  // Anchors 2 and 5 centre, 3 and 9 align right, and the other values tried, 10 and 0xFFFFFFFF
  // among them, leave both flags clear. Right alignment adds the whole spare width, centring only
  // kKH of it.
  const Case cases[] = {{0, 0, 0, ox}, {1, 0, 0, ox}, {2, 1, 0, qel::FusedMultiplyAdd(block - line, kKH, ox)},
                        {5, 1, 0, qel::FusedMultiplyAdd(block - line, kKH, ox)}, {3, 0, 1, ox + (block - line)},
                        {9, 0, 1, ox + (block - line)}, {10, 0, 0, ox}, {0xFFFFFFFF, 0, 0, ox}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    g.Write<u32>(style + offsetof(TextStyle, anchor), c.anchor);
    Draw();
    EXPECT_EQ(g.Read<u8>(state + offsetof(TextDrawState, centred)), c.centred);
    EXPECT_EQ(g.Read<u8>(state + offsetof(TextDrawState, right_aligned)), c.right);
    EXPECT_EQ(std::bit_cast<u32>(F(state + offsetof(TextDrawState, pen))), std::bit_cast<u32>(c.pen_x));
    EXPECT_EQ(F(state + offsetof(TextDrawState, pen) + 4), 50.0f + 9.0f - 4.0f) << "block height less the first line's";
    // The line is 4 high and the font 2, so the spare 2 times 0.1 puts the baseline at 0.2.
    EXPECT_EQ(F(state + offsetof(TextDrawState, baseline)), (4.0f - 2.0f) * kKH);
  }
}

TEST_F(TextBlockTest, TheStoredMeasurementIsReusedOnlyForOneLineWithoutFreshFlags) {
  g.Write<float>(style + offsetof(TextStyle, scale_x), 2.0f);
  g.Write<float>(style + offsetof(TextStyle, scale_y), 4.0f);
  g.Write<float>(style + offsetof(TextStyle, stored_width), 30.0f);
  g.Write<float>(style + offsetof(TextStyle, stored_height), 8.0f);
  struct Case {
    u32 flags;
    s32 stored;
    bool measured;
  };
  // Stored counts of 0 and 1 both allow reuse. A count of 2 does not, as the style keeps a single
  // width and height and not one pair per line. Either fresh flag forces a measurement even when
  // the count would allow reuse.
  const Case cases[] = {{0, 0, false}, {0, 1, false}, {0, 2, true}, {st::kFresh1, 1, true}, {st::kFresh8, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags * 10 + static_cast<u32>(c.stored));
    // The fake's call list grows through the loop, so only the difference belongs to this draw.
    const size_t before = measure->calls().size();
    g.Write<u32>(style + offsetof(TextStyle, flags), c.flags);
    g.Write<s32>(style + offsetof(TextStyle, stored_lines), c.stored);
    Draw();
    EXPECT_EQ(measure->calls().size() - before, c.measured ? 1u : 0u);
    if (!c.measured) {
      // The style keeps the scaled size and the state the unscaled one: 30 at scale 2 gives 15,
      // and 8 at scale 4 gives 2. Both reciprocals are exact, so plain equality works.
      EXPECT_EQ(F(state + offsetof(TextDrawState, lines)), 30.0f * 0.5f);
      EXPECT_EQ(F(state + offsetof(TextDrawState, lines) + 4), 8.0f * 0.25f);
      EXPECT_EQ(g.Read<s32>(state + offsetof(TextDrawState, line_count)), c.stored);
    }
  }
}

TEST_F(TextBlockTest, MeasuringStoresTheSizeAndTheShadowWidensLinesByAFusedStep) {
  lines = {{10.0f, 1.0f}, {14.0f, 3.0f}};
  g.Write<float>(style + offsetof(TextStyle, scale_x), 2.0f);
  g.Write<float>(style + offsetof(TextStyle, scale_y), 0.5f);
  g.Write<float>(style + offsetof(TextStyle, shadow_offset), 1.0f);
  g.Write<u32>(style + offsetof(TextStyle, flags), st::kStoreSize | st::kShadow);
  Draw();
  EXPECT_EQ(g.Read<s32>(style + offsetof(TextStyle, stored_lines)), 2);
  // The width follows the widest line, 14 * 2 = 28, and not the sum of the lines. The further 2
  // matches the shadow offset 1 at the horizontal scale 2.
  EXPECT_EQ(F(style + offsetof(TextStyle, stored_width)), 28.0f + 2.0f);
  // The first line's height of 1 is raised to the font's 2 and scaled by 0.5 to give 1; the second
  // gives 3 * 0.5 = 1.5. The last 0.5 matches the shadow offset at the vertical scale.
  EXPECT_EQ(F(style + offsetof(TextStyle, stored_height)), 1.0f + 1.5f + 0.5f) << "each line at least the font's height";

  float shadow = 0, sx = 0;
  // Looks for an offset and a scale whose product, added to the line width 10, rounds differently
  // when fused, so that the comparison of bits below can tell the two apart.
  for (u32 i = 1; i < 100000 && shadow == 0; ++i) {
    const float s = 0.1f * static_cast<float>(i), x = 1.0f + 0.0007f * static_cast<float>(i);
    if (qel::FusedMultiplyAdd(s, x, 10.0f) != s * x + 10.0f) shadow = s, sx = x;
  }
  ASSERT_NE(shadow, 0.0f);
  lines = {{10.0f, 1.0f}};
  g.Write<float>(style + offsetof(TextStyle, scale_x), sx);
  g.Write<float>(style + offsetof(TextStyle, shadow_offset), shadow);
  g.Write<u32>(style + offsetof(TextStyle, flags), st::kFresh1 | st::kShadow);
  Draw();
  EXPECT_EQ(std::bit_cast<u32>(F(state + offsetof(TextDrawState, lines))), std::bit_cast<u32>(qel::FusedMultiplyAdd(shadow, sx, 10.0f)));
}

TEST_F(TextBlockTest, ShadowQuadsComeBeforeTheTextsAndMaskedTextCountsCodeUnits) {
  g.Write<u32>(style + offsetof(TextStyle, flags), st::kShadow | st::kMasked);
  g.Write<float>(style + offsetof(TextStyle, shadow_offset), 1.5f);
  g.Write<u32>(style + offsetof(TextStyle, shadow_colour), 0x80000000);
  g.Write<u16>(style + offsetof(TextStyle, mask_character), '*');
  const u32 text = env.Alloc(16);
  const char16_t units[] = u"a{b}\n";
  // Copies five characters and the closing zero, which ends the string and is not drawn.
  for (u32 i = 0; i < 6; ++i) g.Write<u16>(text + 2 * i, units[i]);
  g.Write<u32>(style + offsetof(TextStyle, string), text);
  Draw();
  ASSERT_EQ(glyph->calls().size(), 5u) << "markup and line ends are code units too";
  for (const auto& call : glyph->calls()) {
    EXPECT_EQ(call.r[1], u64{'*'});
    EXPECT_EQ(call.r[2], 0u);
  }
  // The marked-up fake does not run in masked mode, so this count is written by the routine
  // itself.
  EXPECT_EQ(g.Read<u32>(state + offsetof(TextDrawState, glyphs_drawn)), 5u);
  EXPECT_TRUE(marked->calls().empty());
  // The shadow quad moves right by the offset and by the same amount in negative y, 1.5 and -1.5,
  // with its own colour and 1 in r7. The text quad follows unmoved, with 0 there.
  EXPECT_EQ(log, (std::vector<std::string>{"emit 1.5 -1.5 80000000 1 0.5", "emit 0 0 FFFFFFFF 0 0.5"}));
  EXPECT_TRUE(placeholder->calls().empty());

  log.clear();
  g.Write<u32>(style + offsetof(TextStyle, flags), 0);
  Draw();
  EXPECT_EQ(log, (std::vector<std::string>{"text", "emit 0 0 FFFFFFFF 0 0.5"}));
}

TEST_F(TextBlockTest, PagesOpenTheirBatchesAndAnEmptyBlockDrawsItsPlaceholder) {
  const u32 object = env.Alloc(128), handle = 0x00040006;
  g.Write<u32>(object + 68, handle);
  g.Write<u32>(0x82420300 + 4 * 6, object);
  // Page 0 is live with 3 glyphs and page 2 with 2. Page 1 is live but has no glyphs, and page 3
  // has a glyph but a stale handle, so only pages 0 and 2 open a batch.
  const u16 glyphs[4] = {3, 0, 2, 1};
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(style + offsetof(TextStyle, page_glyphs) + 2 * i, glyphs[i]);
  for (u32 i : {0u, 1u, 2u}) g.Write<u32>(pages + 4 * i, handle);
  g.Write<u32>(pages + 12, 0x00090006);  // stale
  g.Write<u32>(style + offsetof(TextStyle, placeholder), handle);
  marked_glyphs = 0;
  g.Write<u32>(style + offsetof(TextStyle, string), env.Alloc(4));
  Draw();
  ASSERT_EQ(prepare->calls().size(), 2u);
  EXPECT_EQ(prepare->calls()[0].r[0], state + offsetof(TextDrawState, page_batches));
  // A batch takes 208 bytes and its place follows the page number, not the order of opening: the
  // second batch opened is number 2.
  EXPECT_EQ(prepare->calls()[1].r[0], state + offsetof(TextDrawState, page_batches) + 2 * 208);
  EXPECT_EQ(std::vector<u64>(prepare->calls()[1].r.begin() + 1, prepare->calls()[1].r.begin() + 6),
            (std::vector<u64>{0, 2, 0, 7, 0}));
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u8>(state + offsetof(TextDrawState, page_open) + i), i == 0 || i == 2 ? 1 : 0) << i;
  ASSERT_EQ(placeholder->calls().size(), 1u);
  EXPECT_EQ(placeholder->calls()[0].r[1], object);

  g.Write<u32>(style + offsetof(TextStyle, placeholder_off), 1);
  Draw();
  EXPECT_EQ(placeholder->calls().size(), 1u);

  // The word is not zero, but its top two bits are no part of the count. Code that compared the
  // raw word with 0 would go on to draw.
  g.Write<u32>(pages - 4, 0xC0000000);  // count bits 0
  log.clear();
  Draw();
  EXPECT_TRUE(log.empty()) << "no pages: nothing at all";
}

TEST_F(TextBlockTest, InlineObjectsDrawThemselvesUpToTheRoomOfTheState) {
  FakeFunction& draw = env.AddFake();
  const u32 table = env.Alloc(80), object = env.Alloc(16);
  // Offset 76 is entry 19 of the table, the one through which an inline object is drawn.
  g.Write<u32>(table + 76, draw.address());
  g.Write<u32>(object, table);
  for (u32 i = 0; i < 128; ++i) g.Write<u32>(state + offsetof(TextDrawState, inline_objects) + 4 * i, object);
  marked->Does([this](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r3.u32 + offsetof(TextDrawState, inline_count), inline_count); });
  // The state has been given 128 object pointers. A count of 600 must stop there, or the loop
  // would read later fields as objects.
  for (u32 count : {3u, 600u}) {
    inline_count = count;
    const size_t before = draw.calls().size();
    g.Write<u32>(style + offsetof(TextStyle, string), env.Alloc(4));
    Draw();
    EXPECT_EQ(draw.calls().size() - before, std::min(count, 128u));
  }
  // Call 1 is the second object of the three-object pass, hence the 8 bytes into inline_data. The
  // next argument lies 1024 = 128 * 8 bytes further on, past one 8-byte item for each of the 128
  // objects.
  const auto& r = draw.calls()[1].r;
  EXPECT_EQ(std::vector<u64>(r.begin(), r.begin() + 8),
            (std::vector<u64>{object, 0x1111, 0x2222, state + offsetof(TextDrawState, transform), state + offsetof(TextDrawState, inline_data) + 8,
                              state + offsetof(TextDrawState, inline_data) + 8 + 1024, 0, 0}));
  // Equal to the quad_value set in SetUp, the same number the emitted quads carry.
  EXPECT_EQ(draw.calls()[1].f[0], 0.5);
}

}  // namespace
}  // namespace corvale::guest::render
