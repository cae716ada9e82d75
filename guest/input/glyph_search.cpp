// The glyph search of a font, which the text layout calls: it works on guest
// memory alone.
#include "guest/core/memory.h"
#include "guest/kit/kit.h"

namespace corvale::guest::input {

namespace {

inline constexpr u32 kFontGlyphs = 108;  // counted array of 14-byte glyph records sorted by code
inline constexpr u32 kGlyphSize = 14;

// (font, code) -> the glyph record with that code, or 0.
u32 FindGlyph(Guest& g, u32 font, u16 code) {
  const u32 glyphs = g.Read<u32>(font + kFontGlyphs);
  if (glyphs == 0) return 0;
  u32 low = 0;
  u32 high = core::CountedArrayCount(g, glyphs);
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

}  // namespace corvale::guest::input
