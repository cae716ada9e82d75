// Fuzzes font files: any bytes load into a face or give the empty font, and a
// face that loads renders a line of text inside the image size cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "title/glyphs/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::glyphs;
  const Font font = LoadFontFace(std::vector<uint8_t>(data, data + size));
  if (!font.empty()) {
    Image image;
    RenderTextImage(font, image, "AZaz09 =-[]", 24);
    if (image.width > kMaxTextImageSide || image.height > kMaxTextImageSide) {
      std::abort();
    }
  }
  return 0;
}
