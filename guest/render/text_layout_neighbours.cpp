// The font and pen routines that the input area's text layout calls, in their
// least form until the text renderer is translated. The glyph search works on
// guest memory alone and is done; placing and advancing log once and do
// nothing (an advance answers 0, which stops a measuring pass).
#include "guest/kit/least_forms.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kFontGlyphs = 108;  // counted array of 14-byte glyph records sorted by code
inline constexpr u32 kGlyphSize = 14;
inline constexpr u32 kCountMask = 0x3FFFFFFF;

// (font, code) -> the glyph record with that code, or 0.
u32 FindGlyph(Guest& g, u32 font, u16 code) {
  const u32 glyphs = g.Read<u32>(font + kFontGlyphs);
  if (glyphs == 0) return 0;
  u32 low = 0;
  u32 high = g.Read<u32>(glyphs - 4) & kCountMask;
  while (low < high) {
    const u32 mid = low + (high - low) / 2;
    const u32 glyph = glyphs + mid * kGlyphSize;
    const u16 at = g.Read<u16>(glyph);
    if (at == code) return glyph;
    if (at < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x820B8AB8, FindGlyph);

}  // namespace

GUEST_NOT_TRANSLATED(0x820B8C60);  // TextLayout::PlaceGlyph (layout, glyph, visible)
GUEST_NOT_TRANSLATED(0x820B8B30);  // TextLayout::PlaceInlineObject (layout, object, flag)
GUEST_NOT_TRANSLATED(0x820B8F80);  // AdvanceGlyph (layout, code, four metrics, scale) -> 0

}  // namespace corvale::guest::render
