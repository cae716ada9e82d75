// Text block drawing: measures the block's lines (or reuses the size stored
// in its style), places it in its rectangle by anchor, opens one glyph batch
// per font page, draws the glyphs, emits their quads (a drop shadow first
// when asked) and lets the text's inline objects draw themselves.
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/render/text_block.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

namespace st = text_style;
namespace ts = text_draw_state;

inline constexpr u32 kFontPages = 92;       // u32: counted array of page texture handles
inline constexpr u32 kFontLineHeight = 100;  // f32
inline constexpr u32 kPageCount = 4;
inline constexpr u32 kBatchSize = 208;

inline constexpr u32 kInlineDraw = 19;                // inline object: virtual slot

float F(Guest& g, u32 at) { return g.Read<float>(at); }
void SetF(Guest& g, u32 at, float v) { g.Write<float>(at, v); }
// The result is a * c + b: the addend is the last argument, after both factors.
float Fma(float a, float c, float b) { return static_cast<float>(MultiplyAddSingle(a, c, b)); }

// Step 3: the lines' table and count in the state, and for a block that
// stores its size, the size in the style.
void Measure(Guest& g, u32 state, u32 font, u32 style) {
  // There are three ways through. A block that stores its size is laid out and its lines summed;
  // one with neither fresh flag and at most one stored line reuses the stored size without a
  // layout; any other is laid out and its stored size is left alone. The second way needs unit_x
  // and unit_y, so the caller sets them first.
  const u32 flags = g.At<TextStyle>(style).flags;
  const float sx = g.At<TextStyle>(style).scale_x, sy = g.At<TextStyle>(style).scale_y;
  const float shadow = g.At<TextStyle>(style).shadow_offset;
  if ((flags & st::kStoreSize) != 0) {
    g.Call(guest::input::routine::LayoutTextItem, state, font, style);
    const u32 lines = g.Read<u32>(state + offsetof(TextDrawState, line_count));
    g.Write<u32>(style + offsetof(TextStyle, stored_lines), lines);
    const float k0 = F(g, guest::core::title::kFloatZero);
    float width = k0, height = k0;
    const float font_height = F(g, font + kFontLineHeight);
    // The loop stops at the table's room, while stored_lines above keeps the full count. Lines of
    // (100, 20) and (80, 30) at scale 0.5 with a font height of 24 give width 50 and height
    // max(10, 12) + max(15, 12) = 27.
    for (u32 i = 0; i < lines && i < ts::kLineRoom; ++i) {
      width = std::max(width, F(g, state + offsetof(TextDrawState, lines) + 8 * i) * sx);
      height += std::max(F(g, state + offsetof(TextDrawState, lines) + 8 * i + 4) * sy, font_height * sy);
    }
    if ((flags & st::kShadow) != 0) {
      width += shadow * sx;
      height += shadow * sy;
    }
    g.At<TextStyle>(style).stored_width = width;
    g.At<TextStyle>(style).stored_height = height;
    return;
  }
  const s32 stored = g.At<TextStyle>(style).stored_lines;
  if ((flags & (st::kFresh1 | st::kFresh8)) == 0 && stored <= 1) {
    SetF(g, state + offsetof(TextDrawState, lines), g.At<TextStyle>(style).stored_width * g.At<TextDrawState>(state).unit_x);
    SetF(g, state + offsetof(TextDrawState, lines) + 4, g.At<TextStyle>(style).stored_height * g.At<TextDrawState>(state).unit_y);
    g.At<TextDrawState>(state).line_count = stored;
    return;
  }
  g.Call(guest::input::routine::LayoutTextItem, state, font, style);
  if ((flags & st::kShadow) == 0) return;
  const u32 lines = std::min(g.Read<u32>(state + offsetof(TextDrawState, line_count)), ts::kLineRoom);
  for (u32 i = 0; i < lines; ++i) {
    const u32 at = state + offsetof(TextDrawState, lines) + 8 * i;
    // The shadow widens each line in the table; the heights stay as laid out.
    SetF(g, at, Fma(shadow, sx, F(g, at)));
  }
}

}  // namespace

// (state, word A, word B, font, style)
void DrawTextBlock(Guest& g, u32 state, u32 word_a, u32 word_b, u32 font, u32 style) {
  const u32 pages = g.Read<u32>(font + kFontPages);
  // A font without pages returns before the state is touched, so values of an earlier draw stay in
  // it.
  if (core::CountedArrayCount(g, pages) == 0) return;
  EnterScalarFloatMode(g.ctx);
  const u32 flags = g.At<TextStyle>(style).flags;
  g.At<TextDrawState>(state).word_a = word_a;
  g.At<TextDrawState>(state).word_b = word_b;
  g.At<TextDrawState>(state).font = font;
  g.At<TextDrawState>(state).style = style;
  g.At<TextDrawState>(state).flag1 = (flags & st::kFresh1) != 0 ? 1 : 0;
  g.At<TextDrawState>(state).flag8 = (flags & st::kFresh8) != 0 ? 1 : 0;
  const u32 anchor = g.At<TextStyle>(style).anchor;
  // Anchors run in rows of three: 2, 5 and 8 are the middle column, 3, 6 and 9 the right one. For
  // other values both flags are 0 and the pen keeps the origin's x.
  g.At<TextDrawState>(state).centred = anchor == 2 || anchor == 5 || anchor == 8 ? 1 : 0;
  g.At<TextDrawState>(state).right_aligned = anchor == 3 || anchor == 6 || anchor == 9 ? 1 : 0;
  const float k0 = F(g, guest::core::title::kFloatZero), k1 = F(g, guest::core::title::kFloatOne), kh = F(g, guest::core::title::kFloatHalf);
  g.At<TextDrawState>(state).unit_x = k1 / g.At<TextStyle>(style).scale_x;
  g.At<TextDrawState>(state).unit_y = k1 / g.At<TextStyle>(style).scale_y;
  Measure(g, state, font, style);

  {
    GuestFrame frame(g, 64 + 16 + 16);
    const u32 scale = frame.Locals(), factors = scale + 64, rect = factors + 16;
    SetF(g, factors, g.At<TextStyle>(style).scale_x);
    SetF(g, factors + 4, k1);
    SetF(g, factors + 8, g.At<TextStyle>(style).scale_y);
    g.Call(guest::render::routine::Mat33FromScale, scale, factors);
    g.Call(guest::math::routine::Mat44MultiplyAffine, state + offsetof(TextDrawState, transform), scale, style + offsetof(TextStyle, transform));
    // The float mode is entered again so that the arithmetic below does not depend on the mode the
    // calls leave behind.
    EnterScalarFloatMode(g.ctx);
    const float ux = g.At<TextDrawState>(state).unit_x, uy = g.At<TextDrawState>(state).unit_y;
    g.At<TextDrawState>(state).block_width = ux * g.At<TextStyle>(style).stored_width;
    g.At<TextDrawState>(state).block_height = uy * g.At<TextStyle>(style).stored_height;
    // The transform already carries the scale, so the block and its rectangle are taken into
    // unscaled units: at scale 0.5, a rectangle of (10, 20, 100, 40) becomes (20, 40, 200, 80).
    for (u32 i = 0; i < 4; ++i) SetF(g, rect + 4 * i, F(g, style + offsetof(TextStyle, rect) + 4 * i) * (i % 2 == 0 ? ux : uy));
    g.Call(guest::objects::routine::AnchorInRect, anchor, state + offsetof(TextDrawState, block_width), rect, state + offsetof(TextDrawState, origin));
    EnterScalarFloatMode(g.ctx);
  }

  // What the last draw left must go before text is placed: glyphs_drawn later decides on the
  // placeholder, and inline_count on how many objects are drawn.
  for (u32 at : {offsetof(TextDrawState, line_index), offsetof(TextDrawState, glyphs_drawn), offsetof(TextDrawState, cleared88), offsetof(TextDrawState, cleared5268), offsetof(TextDrawState, cleared5264),
                 offsetof(TextDrawState, inline_count), offsetof(TextDrawState, cleared116)}) {
    g.Write<u32>(state + at, 0);
  }
  g.At<TextDrawState>(state).style_word = g.At<TextStyle>(style).word;
  float pen_x = F(g, state + offsetof(TextDrawState, origin)), pen_y = F(g, state + offsetof(TextDrawState, origin) + 4);
  const float block_width = g.At<TextDrawState>(state).block_width, block_height = g.At<TextDrawState>(state).block_height;
  const float line_width = F(g, state + offsetof(TextDrawState, lines)), line_height = F(g, state + offsetof(TextDrawState, lines) + 4);
  // With a block of 100 by 60 and a first line of 40 by 20, the pen moves by 30 in x when centred,
  // by 60 when right-aligned, and by 40 in y either way.
  if (g.At<TextDrawState>(state).centred != 0) {
    pen_x = Fma(block_width - line_width, kh, pen_x);
  } else if (g.At<TextDrawState>(state).right_aligned != 0) {
    pen_x += block_width - line_width;
  }
  pen_y += block_height - line_height;
  SetF(g, state + offsetof(TextDrawState, pen), pen_x);
  SetF(g, state + offsetof(TextDrawState, pen) + 4, pen_y);
  const float font_height = F(g, font + kFontLineHeight);
  // A line taller than the font, say 30 against 20, is offset by half the excess, 5; otherwise the
  // offset is 0.
  g.At<TextDrawState>(state).baseline = font_height < line_height ? (line_height - font_height) * kh : k0;

  for (u32 i = 0; i < kPageCount; ++i) {
    // Cleared before the checks below, so a page that is skipped or fails to prepare is not taken
    // as open from an earlier draw.
    g.Write<u8>(state + offsetof(TextDrawState, page_open) + i, 0);
    const u16 glyphs = g.Read<u16>(style + offsetof(TextStyle, page_glyphs) + 2 * i);
    if (glyphs == 0 || i >= core::CountedArrayCount(g, pages)) continue;
    if (core::ResolveHandle(g, g.Read<u32>(pages + 4 * i)) == 0) continue;
    const u32 batch = state + offsetof(TextDrawState, page_batches) + kBatchSize * i;
    // The batch is prepared for the glyph count the style gives for this page, and just the low
    // byte of the result is tested.
    if (static_cast<u8>(g.Call(guest::platform::routine::PrepareDrawCall, batch, 0u, u32{glyphs}, 0u, 7u, 0u)) != 0) g.Write<u8>(state + offsetof(TextDrawState, page_open) + i, 1);
  }

  if (const u32 text = g.At<TextStyle>(style).string; text != 0) {
    if ((flags & st::kMasked) == 0) {
      g.Call(guest::input::routine::PrintText, state, text);
    } else {
      const u32 mask = g.At<TextStyle>(style).mask_character;
      // One mask character is placed per 16-bit unit up to the zero terminator, so a text of three
      // units gives three. The count is raised here so that the placeholder step below knows
      // something was drawn.
      for (u32 at = text; g.Read<u16>(at) != 0; at += 2) {
        g.CallAt(AddressOf(guest::input::routine::PlaceCharacter), state, mask, 0u);
        g.At<TextDrawState>(state).glyphs_drawn = g.At<TextDrawState>(state).glyphs_drawn + 1;
      }
    }
  }
  if (g.At<TextDrawState>(state).glyphs_drawn == 0 && g.At<TextStyle>(style).placeholder_off == 0) {
    if (const u32 object = core::ResolveHandle(g, g.At<TextStyle>(style).placeholder); object != 0) {
      g.Call(guest::render::routine::TextLayoutPlaceInlineObject, state, object, 0u);
    }
  }

  EnterScalarFloatMode(g.ctx);
  const float emphasis = g.At<TextStyle>(style).quad_value;
  {
    GuestFrame frame(g, 16);
    const u32 offset = frame.Locals();
    if ((flags & st::kShadow) != 0) {
      const float shadow = g.At<TextStyle>(style).shadow_offset;
      // The shadow goes first so that the text's own quads land over it. Its offset is (s, -s), so
      // 2 gives (2, -2); the same batches are then drawn again at offset zero.
      SetF(g, offset, shadow);
      SetF(g, offset + 4, -shadow);
      g.Call(guest::render::routine::DrawPreparedBatches, state, offset, g.At<TextStyle>(style).shadow_colour.value(), 0u, 1u, emphasis);
    }
    SetF(g, offset, k0);
    SetF(g, offset + 4, k0);
    g.Call(guest::render::routine::DrawPreparedBatches, state, offset, 0xFFFFFFFFu, 0u, 0u, emphasis);
  }

  // The state holds room for 128 inline objects; a larger count is not
  // trusted past that room.
  const u32 objects = std::min(g.At<TextDrawState>(state).inline_count.value(), ts::kInlineRoom);
  for (u32 i = 0; i < objects; ++i) {
    // Two tables of 8-byte entries lie back to back: 128 * 8 = 1024, so data + 1024 is entry i of
    // the second one.
    const u32 data = state + offsetof(TextDrawState, inline_data) + 8 * i;
    // Eight register words and f1: the float goes in its register first.
    g.ctx.f[1] = g.At<TextStyle>(g.At<TextDrawState>(state).style).quad_value;
    g.CallVirtual(g.Read<u32>(state + offsetof(TextDrawState, inline_objects) + 4 * i), kInlineDraw, g.At<TextDrawState>(state).word_a.value(),
                  g.At<TextDrawState>(state).word_b.value(), state + offsetof(TextDrawState, transform), data, data + 1024, 0u, 0u);
  }
}
GUEST_FUNCTION(0x82145F80, DrawTextBlock);

}  // namespace corvale::guest::render
