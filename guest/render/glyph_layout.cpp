// Text layout: a glyph's textured quad written into its page's vertex
// streams, and inline objects placed and recorded beside the text. Single
// precision throughout; each step is rounded unless it is a named fused
// multiply-add.
#include <cmath>

#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

// Glyph record (14 bytes).
inline constexpr u32 kGlyphX = 2, kGlyphY = 4, kGlyphWidth = 6, kGlyphHeight = 7, kGlyphOffset = 8;
inline constexpr u32 kGlyphLeading = 9, kGlyphAdvance = 10, kGlyphTrailing = 11, kGlyphPage = 12;
// Bitmap font and its 24-byte pages.
inline constexpr u32 kFontOffset = 104, kFontPages = 112;
inline constexpr u32 kPageSize = 24;
// Text layout.
inline constexpr u32 kFont = 8, kCharacter = 84, kRunStart = 88, kTextOffset = 96;
inline constexpr u32 kInlineScaleX = 108, kInlineScaleY = 112;
inline constexpr u32 kLineHeights = 124, kLineRecordSize = 8, kLineRecords = 127, kCurrentLine = 1144;
inline constexpr u32 kPending = 5264, kPenX = 5308, kPenY = 5312, kColour = 5316;
inline constexpr u32 kPageEnabled = 5320, kPageBlocks = 5324, kPageBlockSize = 208, kPages = 4;
inline constexpr u32 kInlineCount = 6156, kInlineObjects = 6160, kInlineSizes = 6672, kInlinePositions = 7696;
inline constexpr s32 kInlineCapacity = 128;
// Inline object.
inline constexpr u32 kObjectWidth = 88, kObjectHeight = 92, kObjectOffsetX = 96, kObjectOffsetY = 100;

// The pen with the pending spacing (and `extra`) applied, except on the
// first character of a run.
double SpacedPen(Guest& g, u32 layout, s32 extra) {
  const double pen = g.Read<float>(layout + kPenX);
  if (g.Read<u32>(layout + kCharacter) == g.Read<u32>(layout + kRunStart)) return pen;
  const s32 spacing = static_cast<s32>(static_cast<u32>(extra) + static_cast<u32>(g.Read<s32>(layout + kPending)));
  return AddSingle(pen, static_cast<float>(spacing));
}

}  // namespace

// (layout, glyph, draw): the pen moves by the glyph's spacing and advance;
// with draw set and the glyph's page enabled, one quad of four vertices
// (positions, texture coordinates, colours) goes into that page's streams.
// A page past the fourth has no streams: nothing is drawn.
void TextLayoutPlaceGlyph(Guest& g, u32 layout, u32 glyph, u8 draw) {
  EnterScalarFloatMode(g.ctx);
  const double x = SpacedPen(g, layout, g.Read<s8>(glyph + kGlyphLeading));
  g.Write<s32>(layout + kPending, g.Read<s8>(glyph + kGlyphTrailing));
  const u32 font = g.Read<u32>(layout + kFont);
  const double top = AddSingle(AddSingle(AddSingle(g.Read<float>(font + kFontOffset), g.Read<s8>(glyph + kGlyphOffset)),
                                         g.Read<float>(layout + kTextOffset)),
                               g.Read<float>(layout + kPenY));
  const u32 page = g.Read<u8>(glyph + kGlyphPage);
  if (page >= kPages && draw != 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a glyph names texture page {}; a font has four, nothing is drawn", page);
  }
  if (draw != 0 && page < kPages && g.Read<u8>(layout + kPageEnabled + page) != 0) {
    const u32 p = g.Read<u32>(font + kFontPages) + kPageSize * page;
    const double u_scale = g.Read<float>(p), v_scale = g.Read<float>(p + 4);
    const double u_margin = g.Read<float>(p + 8), v_margin = g.Read<float>(p + 12);
    const double x_margin = g.Read<float>(p + 16), y_margin = g.Read<float>(p + 20);
    const u32 width = g.Read<u8>(glyph + kGlyphWidth), height = g.Read<u8>(glyph + kGlyphHeight);
    const u32 left = g.Read<u16>(glyph + kGlyphX) >> 4, top_pixel = g.Read<u16>(glyph + kGlyphY) >> 4;
    const float x0 = static_cast<float>(SubtractSingle(x, x_margin));
    const float x1 = static_cast<float>(AddSingle(x, AddSingle(width, x_margin)));
    const float y0 = static_cast<float>(SubtractSingle(top, y_margin));
    const float y1 = static_cast<float>(AddSingle(top, AddSingle(height, y_margin)));
    const float u_left = static_cast<float>(MultiplySubtractSingle(left, u_scale, u_margin));
    const float u_right = static_cast<float>(MultiplyAddSingle(left + width, u_scale, u_margin));
    const float v_top = static_cast<float>(MultiplySubtractSingle(top_pixel, v_scale, v_margin));
    const float v_bottom = static_cast<float>(MultiplyAddSingle(top_pixel + height, v_scale, v_margin));
    const struct {
      float x, y, u, v;
    } corners[4] = {{x0, y0, u_left, v_bottom}, {x1, y0, u_right, v_bottom}, {x1, y1, u_right, v_top}, {x0, y1, u_left, v_top}};
    const u32 block = layout + kPageBlocks + kPageBlockSize * page;
    u32 positions = g.Read<u32>(block + 8), coordinates = g.Read<u32>(block + 12), colours = g.Read<u32>(block + 16);
    const u32 depth = g.Read<u32>(guest::core::title::kFloatZero), colour = g.Read<u32>(layout + kColour);
    for (const auto& c : corners) {
      // The fourth lane carries no value; it is written as the second.
      g.Write<float>(positions, c.x);
      g.Write<u32>(positions + 4, depth);
      g.Write<float>(positions + 8, c.y);
      g.Write<u32>(positions + 12, depth);
      g.Write<float>(coordinates, c.u);
      g.Write<float>(coordinates + 4, c.v);
      g.Write<u32>(colours, colour);
      positions += 16, coordinates += 8, colours += 4;
    }
    g.Write<u32>(block + 8, positions);
    g.Write<u32>(block + 12, coordinates);
    g.Write<u32>(block + 16, colours);
  }
  g.Write<float>(layout + kPenX, static_cast<float>(AddSingle(x, g.Read<u8>(glyph + kGlyphAdvance))));
}
GUEST_FUNCTION(0x820B8C60, TextLayoutPlaceGlyph);

// (layout, object, advance): the object's scaled size and offsets; the
// first 128 are recorded with their size and their position centred on the
// current line (the line's height or the object's, whichever is greater; a
// line past the layout's line records counts as the object's own height).
// With advance set the pen moves past the object.
void TextLayoutPlaceInlineObject(Guest& g, u32 layout, u32 object, u8 advance) {
  EnterScalarFloatMode(g.ctx);
  const double x = SpacedPen(g, layout, 0);
  g.Write<s32>(layout + kPending, 0);
  const double s1 = g.Read<float>(layout + kInlineScaleX), s2 = g.Read<float>(layout + kInlineScaleY);
  const double ox = g.Read<float>(object + kObjectOffsetX), oy = g.Read<float>(object + kObjectOffsetY);
  const double w = MultiplySingle(s1, g.Read<float>(object + kObjectWidth));
  const double h = MultiplySingle(s2, g.Read<float>(object + kObjectHeight));
  const double scaled_ox = MultiplySingle(s1, ox), scaled_oy = MultiplySingle(s2, oy);
  const double span = AddSingle(std::fabs(scaled_ox), w);
  const s32 i = g.Read<s32>(layout + kInlineCount);
  if (i < kInlineCapacity) {
    const u32 line = g.Read<u32>(layout + kCurrentLine);
    double m = h;
    if (line < kLineRecords) {
      const double line_height = g.Read<float>(layout + kLineHeights + kLineRecordSize * line);
      if (line_height > h) m = line_height;
    } else {
      GUEST_LOG_ONCE(kWarning, "corvale: a text layout's line {} is past its line records; the object's height is used",
                     line);
    }
    const double k = g.Read<float>(guest::core::title::kFloatHalf);
    const double px = MultiplyAddSingle(scaled_ox, k, SubtractSingle(MultiplyAddSingle(span, k, x), ox));
    const double pen_y = g.Read<float>(layout + kPenY);
    const double py = MultiplyAddSingle(scaled_oy, k, SubtractSingle(MultiplyAddSingle(m, k, pen_y), oy));
    const u32 n = static_cast<u32>(i);
    g.Write<u32>(layout + kInlineObjects + 4 * n, object);
    g.Write<float>(layout + kInlinePositions + 8 * n, static_cast<float>(px));
    g.Write<float>(layout + kInlinePositions + 8 * n + 4, static_cast<float>(py));
    g.Write<float>(layout + kInlineSizes + 8 * n, static_cast<float>(w));
    g.Write<float>(layout + kInlineSizes + 8 * n + 4, static_cast<float>(h));
    g.Write<s32>(layout + kInlineCount, i + 1);
  }
  if (advance != 0) g.Write<float>(layout + kPenX, static_cast<float>(AddSingle(x, span)));
}
GUEST_FUNCTION(0x820B8B30, TextLayoutPlaceInlineObject);

}  // namespace corvale::guest::render
