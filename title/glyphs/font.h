#pragma once

// The key-label font and one-line text images. A `Font` holds a parsed
// TrueType/OpenType face (the first face of a collection) or nothing, which
// stands for the built-in 5 x 7 pixel font. Text images are alpha only: the
// colour bytes stay 0 and byte 3 is the text's coverage.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "title/glyphs/sheet.h"

namespace corvale::glyphs {

struct FontFace;

class Font {
 public:
  Font();
  explicit Font(std::unique_ptr<FontFace> face);
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  bool empty() const { return face_ == nullptr; }
  const FontFace* face() const { return face_.get(); }
  // Height of the glyph of 'H' in font units; 0 for the pixel font.
  int32_t capHeight() const;

 private:
  std::unique_ptr<FontFace> face_;
};

// Largest text image, either way; a font whose metrics would need more is refused.
inline constexpr int32_t kMaxTextImageSide = 4096;

// Takes the file's bytes over. The empty font when the bytes are not a usable
// font: not a font or collection, a table directory or table that does not fit
// the file, no outline or no box for 'H'.
Font LoadFontFace(std::vector<uint8_t> bytes);

// Renders one line of text (bytes as code points 0..255) so that capital
// letters stand about `pixel_height` pixels tall; the baseline is row A (the
// ascender in pixels, rounded up) for a face.
void RenderTextImage(const Font& font, Image& image, std::string_view text, float pixel_height);

}  // namespace corvale::glyphs
