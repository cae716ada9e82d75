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
float Fma(float a, float c, float b) { return static_cast<float>(MultiplyAddSingle(a, c, b)); }

// Step 3: the lines' table and count in the state, and for a block that
// stores its size, the size in the style.
void Measure(Guest& g, u32 state, u32 font, u32 style) {
  const u32 flags = g.Read<u32>(style + st::kFlags);
  const float sx = F(g, style + st::kScaleX), sy = F(g, style + st::kScaleY);
  const float shadow = F(g, style + st::kShadowOffset);
  if ((flags & st::kStoreSize) != 0) {
    g.Call(guest::input::routine::LayoutTextItem, state, font, style);
    const u32 lines = g.Read<u32>(state + ts::kLineCount);
    g.Write<u32>(style + st::kStoredLines, lines);
    const float k0 = F(g, guest::core::title::kFloatZero);
    float width = k0, height = k0;
    const float font_height = F(g, font + kFontLineHeight);
    for (u32 i = 0; i < lines && i < ts::kLineRoom; ++i) {
      width = std::max(width, F(g, state + ts::kLines + 8 * i) * sx);
      height += std::max(F(g, state + ts::kLines + 8 * i + 4) * sy, font_height * sy);
    }
    if ((flags & st::kShadow) != 0) {
      width += shadow * sx;
      height += shadow * sy;
    }
    SetF(g, style + st::kStoredWidth, width);
    SetF(g, style + st::kStoredHeight, height);
    return;
  }
  const s32 stored = g.Read<s32>(style + st::kStoredLines);
  if ((flags & (st::kFresh1 | st::kFresh8)) == 0 && stored <= 1) {
    SetF(g, state + ts::kLines, F(g, style + st::kStoredWidth) * F(g, state + ts::kUnitX));
    SetF(g, state + ts::kLines + 4, F(g, style + st::kStoredHeight) * F(g, state + ts::kUnitY));
    g.Write<s32>(state + ts::kLineCount, stored);
    return;
  }
  g.Call(guest::input::routine::LayoutTextItem, state, font, style);
  if ((flags & st::kShadow) == 0) return;
  const u32 lines = std::min(g.Read<u32>(state + ts::kLineCount), ts::kLineRoom);
  for (u32 i = 0; i < lines; ++i) {
    const u32 at = state + ts::kLines + 8 * i;
    SetF(g, at, Fma(shadow, sx, F(g, at)));
  }
}

}  // namespace

// (state, word A, word B, font, style)
void DrawTextBlock(Guest& g, u32 state, u32 word_a, u32 word_b, u32 font, u32 style) {
  const u32 pages = g.Read<u32>(font + kFontPages);
  if (core::CountedArrayCount(g, pages) == 0) return;
  EnterScalarFloatMode(g.ctx);
  const u32 flags = g.Read<u32>(style + st::kFlags);
  g.Write<u32>(state + ts::kWordA, word_a);
  g.Write<u32>(state + ts::kWordB, word_b);
  g.Write<u32>(state + ts::kFont, font);
  g.Write<u32>(state + ts::kStyle, style);
  g.Write<u8>(state + ts::kFlag1, (flags & st::kFresh1) != 0 ? 1 : 0);
  g.Write<u8>(state + ts::kFlag8, (flags & st::kFresh8) != 0 ? 1 : 0);
  const u32 anchor = g.Read<u32>(style + st::kAnchor);
  g.Write<u8>(state + ts::kCentred, anchor == 2 || anchor == 5 || anchor == 8 ? 1 : 0);
  g.Write<u8>(state + ts::kRightAligned, anchor == 3 || anchor == 6 || anchor == 9 ? 1 : 0);
  const float k0 = F(g, guest::core::title::kFloatZero), k1 = F(g, guest::core::title::kFloatOne), kh = F(g, guest::core::title::kFloatHalf);
  SetF(g, state + ts::kUnitX, k1 / F(g, style + st::kScaleX));
  SetF(g, state + ts::kUnitY, k1 / F(g, style + st::kScaleY));
  Measure(g, state, font, style);

  {
    GuestFrame frame(g, 64 + 16 + 16);
    const u32 scale = frame.Locals(), factors = scale + 64, rect = factors + 16;
    SetF(g, factors, F(g, style + st::kScaleX));
    SetF(g, factors + 4, k1);
    SetF(g, factors + 8, F(g, style + st::kScaleY));
    g.Call(guest::render::routine::Mat33FromScale, scale, factors);
    g.Call(guest::math::routine::Mat44MultiplyAffine, state + ts::kTransform, scale, style + st::kTransform);
    EnterScalarFloatMode(g.ctx);
    const float ux = F(g, state + ts::kUnitX), uy = F(g, state + ts::kUnitY);
    SetF(g, state + ts::kBlockWidth, ux * F(g, style + st::kStoredWidth));
    SetF(g, state + ts::kBlockHeight, uy * F(g, style + st::kStoredHeight));
    for (u32 i = 0; i < 4; ++i) SetF(g, rect + 4 * i, F(g, style + st::kRect + 4 * i) * (i % 2 == 0 ? ux : uy));
    g.Call(guest::objects::routine::AnchorInRect, anchor, state + ts::kBlockWidth, rect, state + ts::kOrigin);
    EnterScalarFloatMode(g.ctx);
  }

  for (u32 at : {ts::kLineIndex, ts::kGlyphsDrawn, ts::kCleared88, ts::kCleared5268, ts::kCleared5264,
                 ts::kInlineCount, ts::kCleared116}) {
    g.Write<u32>(state + at, 0);
  }
  g.Write<u32>(state + ts::kStyleWord, g.Read<u32>(style + st::kWord));
  float pen_x = F(g, state + ts::kOrigin), pen_y = F(g, state + ts::kOrigin + 4);
  const float block_width = F(g, state + ts::kBlockWidth), block_height = F(g, state + ts::kBlockHeight);
  const float line_width = F(g, state + ts::kLines), line_height = F(g, state + ts::kLines + 4);
  if (g.Read<u8>(state + ts::kCentred) != 0) {
    pen_x = Fma(block_width - line_width, kh, pen_x);
  } else if (g.Read<u8>(state + ts::kRightAligned) != 0) {
    pen_x += block_width - line_width;
  }
  pen_y += block_height - line_height;
  SetF(g, state + ts::kPen, pen_x);
  SetF(g, state + ts::kPen + 4, pen_y);
  const float font_height = F(g, font + kFontLineHeight);
  SetF(g, state + ts::kBaseline, font_height < line_height ? (line_height - font_height) * kh : k0);

  for (u32 i = 0; i < kPageCount; ++i) {
    g.Write<u8>(state + ts::kPageOpen + i, 0);
    const u16 glyphs = g.Read<u16>(style + st::kPageGlyphs + 2 * i);
    if (glyphs == 0 || i >= core::CountedArrayCount(g, pages)) continue;
    if (core::ResolveHandle(g, g.Read<u32>(pages + 4 * i)) == 0) continue;
    const u32 batch = state + ts::kPageBatches + kBatchSize * i;
    if (static_cast<u8>(g.Call(guest::platform::routine::PrepareDrawCall, batch, 0u, u32{glyphs}, 0u, 7u, 0u)) != 0) g.Write<u8>(state + ts::kPageOpen + i, 1);
  }

  if (const u32 text = g.Read<u32>(style + st::kString); text != 0) {
    if ((flags & st::kMasked) == 0) {
      g.Call(guest::input::routine::PrintText, state, text);
    } else {
      const u32 mask = g.Read<u16>(style + st::kMaskCharacter);
      for (u32 at = text; g.Read<u16>(at) != 0; at += 2) {
        g.CallAt(AddressOf(guest::input::routine::PlaceCharacter), state, mask, 0u);
        g.Write<u32>(state + ts::kGlyphsDrawn, g.Read<u32>(state + ts::kGlyphsDrawn) + 1);
      }
    }
  }
  if (g.Read<u32>(state + ts::kGlyphsDrawn) == 0 && g.Read<u32>(style + st::kPlaceholderOff) == 0) {
    if (const u32 object = core::ResolveHandle(g, g.Read<u32>(style + st::kPlaceholder)); object != 0) {
      g.Call(guest::render::routine::DrawTextPlaceholder, state, object, 0u);
    }
  }

  EnterScalarFloatMode(g.ctx);
  const float emphasis = F(g, style + st::kQuadValue);
  {
    GuestFrame frame(g, 16);
    const u32 offset = frame.Locals();
    if ((flags & st::kShadow) != 0) {
      const float shadow = F(g, style + st::kShadowOffset);
      SetF(g, offset, shadow);
      SetF(g, offset + 4, -shadow);
      g.Call(guest::render::routine::DrawPreparedBatches, state, offset, g.Read<u32>(style + st::kShadowColour), 0u, 1u, emphasis);
    }
    SetF(g, offset, k0);
    SetF(g, offset + 4, k0);
    g.Call(guest::render::routine::DrawPreparedBatches, state, offset, 0xFFFFFFFFu, 0u, 0u, emphasis);
  }

  // The state holds room for 128 inline objects; a larger count is not
  // trusted past that room.
  const u32 objects = std::min(g.Read<u32>(state + ts::kInlineCount), ts::kInlineRoom);
  for (u32 i = 0; i < objects; ++i) {
    const u32 data = state + ts::kInlineData + 8 * i;
    // Eight register words and f1: the float goes in its register first.
    g.ctx.f[1] = F(g, g.Read<u32>(state + ts::kStyle) + st::kQuadValue);
    g.CallVirtual(g.Read<u32>(state + ts::kInlineObjects + 4 * i), kInlineDraw, g.Read<u32>(state + ts::kWordA),
                  g.Read<u32>(state + ts::kWordB), state + ts::kTransform, data, data + 1024, 0u, 0u);
  }
}
GUEST_FUNCTION(0x82145F80, DrawTextBlock);

}  // namespace corvale::guest::render
