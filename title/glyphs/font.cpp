/*
 * Loads a font file and renders one line of text into the alpha channel of an image. LoadFontFace
 * checks the raw bytes first, from the face's offset through the table directory and character map
 * to the glyph outlines, and only then hands them to stb_truetype; a failed step gives an empty
 * Font. RenderTextImage draws with the loaded face, or with the built-in 5 by 7 dot letters when
 * the font is empty. In both cases the pixel height is that of a capital letter. The checks, the
 * zero padding and the allocation macros work together, so a change to one must consider the
 * others.
 */
#include "title/glyphs/font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBTT_STATIC
// The library asserts on font data it does not support (matching-point
// composites, some CFF forms); a player's font file must not end the program,
// and the code past each of those asserts carries on with bounded reads.
#define STBTT_assert(x) ((void)0)
// A glyph whose last point alone starts a contour off the curve has the
// library read one vertex past the array it made for them; every block it
// asks for carries zeroed room for that.
#define STBTT_malloc(x, u) ((void)(u), std::calloc(1, (x) + 64))
// Must stay the partner of the calloc above.
#define STBTT_free(x, u) ((void)(u), std::free(x))
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace corvale::glyphs {

// `info` keeps a pointer into `bytes`, so the vector must not be resized or replaced once the font
// is initialised. capHeight is in font units and above zero in a loaded face.
struct FontFace {
  std::vector<uint8_t> bytes;
  stbtt_fontinfo info{};
  int32_t capHeight = 0;
};

// Defined here, where FontFace is a complete type, because the unique_ptr needs that to destroy
// it.
Font::Font() = default;
Font::Font(std::unique_ptr<FontFace> face) : face_(std::move(face)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;
int32_t Font::capHeight() const { return face_ ? face_->capHeight : 0; }

namespace {

// The font parser trusts the offsets and counts it finds inside tables. The
// checks below keep every table, the glyph locations and the character-map
// subtables inside the file; reads that a 16-bit count or offset can carry
// past a table's end land in zero padding kept behind the bytes.
constexpr size_t kZeroPadding = 1 << 20;

// Reads big-endian numbers: the bytes 00 0C give 12. U16 and U32 check nothing, so a caller must
// have the range confirmed first, by Has or by a table length already checked.
struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t size;  // without the padding

  // Subtracting after the first test avoids at + n, which could wrap round.
  bool Has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
  uint32_t U16(uint64_t at) const { return uint32_t{bytes[at]} << 8 | bytes[at + 1]; }
  uint32_t U32(uint64_t at) const { return U16(at) << 16 | U16(at + 2); }
};

struct Table {
  uint64_t offset = 0;
  uint64_t length = 0;
};

std::optional<uint64_t> FaceOffset(const Reader& r) {
  if (!r.Has(0, 12)) {
    return std::nullopt;
  }
  const uint32_t tag = r.U32(0);
  if (tag == 0x74746366) {  // "ttcf"
    const uint32_t version = r.U32(4);
    // Twelve bytes are known to exist so far, and the first face's offset lies in the next four,
    // hence the check for 16.
    if ((version != 0x00010000 && version != 0x00020000) || r.U32(8) == 0 || !r.Has(0, 16)) {
      return std::nullopt;
    }
    // A collection yields its first face. The offset is still unchecked; CheckTables tests it.
    return r.U32(12);
  }
  // "1\0\0\0", "typ1", "OTTO", 0x00010000, "true"
  if (tag == 0x31000000 || tag == 0x74797031 || tag == 0x4F54544F || tag == 0x00010000 || tag == 0x74727565) {
    return 0;
  }
  return std::nullopt;
}

bool CheckCmap(const Reader& r, const Table& cmap) {
  if (cmap.length < 4) {
    return false;
  }
  // Subtables of every listed encoding are checked, whichever one the parser later picks.
  const uint32_t count = r.U16(cmap.offset + 2);
  if (4 + uint64_t{count} * 8 > cmap.length) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t sub = r.U32(cmap.offset + 4 + i * 8 + 4);
    // Eight bytes cover the format and the short length read next; longer headers are tested per
    // format below.
    if (sub + 8 > cmap.length) {
      return false;
    }
    const uint64_t at = cmap.offset + sub;
    const uint32_t format = r.U16(at);
    uint64_t length = r.U16(at + 2);
    if (format == 12 || format == 13) {
      if (sub + 16 > cmap.length) {
        return false;
      }
      // The larger of the stated length and the size its groups need, so a length that is too
      // small is no way past the check: 100 groups need 16 + 1200 = 1216 bytes.
      length = std::max<uint64_t>(r.U32(at + 4), 16 + uint64_t{r.U32(at + 12)} * 12);
    } else if (format == 4) {
      if (sub + 14 > cmap.length) {
        return false;
      }
      // The field holds twice the number of segments, and a segment takes 8 bytes over four
      // arrays: 10 segments need 96 bytes.
      length = std::max<uint64_t>(length, 16 + uint64_t{r.U16(at + 6) / 2} * 8);
    }
    if (sub + length > cmap.length) {
      return false;
    }
  }
  return true;
}

// Composite glyphs are drawn by the font parser recursively and without any
// guard: a glyph that contains itself recurses without end, and components
// nested a few levels deep multiply the work. Every glyph's components must
// lie inside its data, nest at most 16 deep without a cycle, and expand to at
// most 65,536 outline points.
class OutlineCheck {
 public:
  // `starts` holds one entry more than there are glyphs and must not be empty, or the size would
  // wrap. Both references must outlive the check.
  OutlineCheck(const Reader& r, uint64_t glyf, const std::vector<uint64_t>& starts)
      : r_(r), glyf_(glyf), starts_(starts), points_(starts.size() - 1, kUnknown) {}

  // Walks a glyph and its components depth first and leaves its expanded point count in points_,
  // which is what a parent adds up.
  bool Glyph(uint32_t g, int depth) {
    if (g + 1 >= starts_.size()) {
      return true;  // no such glyph: the parser draws nothing for it
    }
    // Meeting a glyph that is still being visited means it contains itself.
    if (points_[g] == kVisiting || depth > 16) {
      return false;
    }
    // Already counted, so a component shared by many glyphs is walked once.
    if (points_[g] != kUnknown) {
      return true;
    }
    points_[g] = kVisiting;
    const uint64_t at = glyf_ + starts_[g];
    // Two equal locations mean a glyph without outline, such as a space; it counts 0 points and
    // passes.
    const uint64_t length = starts_[g + 1] > starts_[g] ? starts_[g + 1] - starts_[g] : 0;
    uint64_t points = 0;
    if (length > 0) {
      // The contour count and the four box values take 10 bytes.
      if (length < 10) {
        return false;
      }
      const auto contours = static_cast<int16_t>(r_.U16(at));
      if (contours >= 0) {
        if (10 + uint64_t(contours) * 2 > length) {
          return false;
        }
        // The last contour's entry is the index of the final point: an entry of 45 means 46
        // points.
        points = contours > 0 ? r_.U16(at + 10 + (contours - 1) * 2) + 1u : 0u;
      } else {
        // A negative contour count marks a composite, whose component records follow the header.
        uint64_t pos = 10;
        for (bool more = true; more;) {
          if (pos + 4 > length) {
            return false;
          }
          const uint32_t flags = r_.U16(at + pos);
          const uint32_t child = r_.U16(at + pos + 2);
          // A record is 4 bytes of flags and glyph number, 2 or 4 of arguments, then up to 8 of
          // scale. Flags 0x21 mean 16-bit arguments, no scale and another record to follow: 8
          // bytes.
          pos += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
          if (pos > length || !Glyph(child, depth + 1)) {
            return false;
          }
          // The child's count is final by now, as Glyph has just returned true for it. It is added
          // for each use, so repeated components weigh as often as they are drawn.
          points += child + 1 < starts_.size() ? points_[child] : 0;
          more = (flags & 0x20) != 0;
        }
      }
    }
    if (points > kMaxPoints) {
      return false;
    }
    points_[g] = points;
    return true;
  }

 private:
  // The two markers below lie far above this limit, so a stored count cannot be mistaken for one
  // of them.
  static constexpr uint64_t kMaxPoints = 65536;
  static constexpr uint64_t kUnknown = ~uint64_t{0};
  static constexpr uint64_t kVisiting = kUnknown - 1;
  const Reader& r_;
  uint64_t glyf_;
  const std::vector<uint64_t>& starts_;
  std::vector<uint64_t> points_;
};

bool CheckOutlines(const Reader& r, uint64_t glyf, const std::vector<uint64_t>& starts) {
  // One object serves all glyphs, which lets later ones use the counts of earlier ones.
  OutlineCheck check(r, glyf, starts);
  for (uint32_t g = 0; g + 1 < starts.size(); ++g) {
    if (!check.Glyph(g, 0)) {
      return false;
    }
  }
  return true;
}

bool CheckTables(const Reader& r, uint64_t face) {
  if (!r.Has(face, 12)) {
    return false;
  }
  const uint32_t count = r.U16(face + 4);
  // A 12-byte header is followed by 16 bytes per table.
  if (!r.Has(face + 12, uint64_t{count} * 16)) {
    return false;
  }
  std::optional<Table> head, hhea, maxp, cmap, loca, glyf, hmtx;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t rec = face + 12 + i * 16;
    const Table t{r.U32(rec + 8), r.U32(rec + 12)};
    // Applies to tables with unknown tags as well: one that reaches past the file refuses the
    // whole font.
    if (!r.Has(t.offset, t.length)) {
      return false;
    }
    // The parser reads the first table of a tag that the directory names
    // twice, so that one is checked.
    const auto keep = [&t](std::optional<Table>& slot) {
      if (!slot) {
        slot = t;
      }
    };
    switch (r.U32(rec)) {
      case 0x68656164: keep(head); break;  // head
      case 0x68686561: keep(hhea); break;  // hhea
      case 0x6D617870: keep(maxp); break;  // maxp
      case 0x636D6170: keep(cmap); break;  // cmap
      case 0x6C6F6361: keep(loca); break;  // loca
      case 0x676C7966: keep(glyf); break;  // glyf
      case 0x686D7478: keep(hmtx); break;  // hmtx
      default: break;
    }
  }
  // The minimum lengths cover the fields read below, such as offset 34 in hhea. CheckCmap comes
  // last, when cmap is known to be there.
  if (!head || head->length < 54 || !hhea || hhea->length < 36 || !maxp || maxp->length < 6 || !cmap || !hmtx ||
      !CheckCmap(r, *cmap)) {
    return false;
  }
  const uint32_t glyphs = r.U16(maxp->offset + 4);
  const uint32_t long_metrics = r.U16(hhea->offset + 34);
  // The parser reads the last long metric for every glyph past them, so
  // there must be one.
  if (long_metrics == 0 || uint64_t{long_metrics} * 4 > hmtx->length) {
    return false;
  }
  // Fonts with CFF outlines have no glyf table, so the location and composite checks apply only
  // where there is one.
  if (glyf) {
    if (!loca) {
      return false;
    }
    const bool long_offsets = r.U16(head->offset + 50) != 0;
    const uint64_t entry = long_offsets ? 4 : 2;
    // There is one location more than there are glyphs, because a glyph ends where the next
    // begins.
    if ((uint64_t{glyphs} + 1) * entry > loca->length) {
      return false;
    }
    std::vector<uint64_t> starts(glyphs + 1);
    for (uint32_t i = 0; i <= glyphs; ++i) {
      const uint64_t at = loca->offset + i * entry;
      // Short locations are stored halved: 300 means byte 600.
      starts[i] = long_offsets ? r.U32(at) : uint64_t{r.U16(at)} * 2;
      // The parser draws a glyph whose next location lies before its own
      // with no end at all: glyph locations only ever rise.
      if (starts[i] > glyf->length || (i > 0 && starts[i] < starts[i - 1])) {
        return false;
      }
    }
    return CheckOutlines(r, glyf->offset, starts);
  }
  return true;
}

// Seven rows of five dots, where '#' is ink.
struct PixelGlyph {
  char c;
  std::array<const char*, 7> rows;
};

constexpr PixelGlyph kPixelGlyphs[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {'*', {".....", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {';', {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."}},
    {'[', {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."}},
    {']', {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."}},
    {'\\', {"#....", "#....", ".#...", "..#..", "...#.", "....#", "....#"}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {'`', {".#...", "..#..", ".....", ".....", ".....", ".....", "....."}},
};

// Null for a character without a picture, lower-case letters and the space among them; it then
// takes up an empty cell.
const PixelGlyph* FindPixelGlyph(char c) {
  for (const PixelGlyph& g : kPixelGlyphs) {
    if (g.c == c) {
      return &g;
    }
  }
  return nullptr;
}

int32_t CappedSide(double v) {
  // Written this way round so that NaN gives 0 as well. The cap below comes before the cast,
  // because converting a double that does not fit an int32_t is undefined.
  if (!(v > 0)) {
    return 0;
  }
  return static_cast<int32_t>(std::min<double>(std::ceil(v), kMaxTextImageSide));
}

void RenderPixelText(Image& image, std::string_view text, float pixel_height) {
  const double h = std::isfinite(pixel_height) ? pixel_height : 0.0;
  // Image pixels per dot: a height of 14 gives 2, and it does not go below 0.5.
  const double k = std::max(0.5, h / 7);
  const double n = static_cast<double>(text.size());
  // A character takes 6 dots, 5 and a gap, and the last gap is dropped: three characters at k 2
  // make 34 by 14 pixels. Empty text comes out negative and ends as one pixel wide.
  image = Image(std::max(1, CappedSide((6 * n - 1) * k)), std::max(1, CappedSide(7 * k)));
  std::vector<const PixelGlyph*> glyphs(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    glyphs[i] = FindPixelGlyph(text[i]);
  }
  static constexpr double kSamples[4] = {0.125, 0.375, 0.625, 0.875};
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      int ink = 0;
      for (double fy : kSamples) {
        const auto gy = static_cast<int64_t>((y + fy) / k);
        // The image height is rounded up, so samples at the bottom can fall below the seventh row.
        if (gy > 6) {
          continue;
        }
        for (double fx : kSamples) {
          const auto gx = static_cast<int64_t>((x + fx) / k);
          // Dot 13 belongs to character 2, column 1; column 5 is the gap.
          const auto index = static_cast<size_t>(gx / 6);
          const int64_t column = gx % 6;
          if (index < glyphs.size() && column <= 4 && glyphs[index] != nullptr &&
              glyphs[index]->rows[gy][column] == '#') {
            ++ink;
          }
        }
      }
      // Sixteen hits give 255 and eight give 127.
      image.At(x, y)[3] = static_cast<uint8_t>((ink * 255) >> 4);
    }
  }
}

// Makes two passes over the text, one to measure and one to draw. Both must move the pen in the
// same way, or the glyphs would not fit the image sized by the first.
void RenderFaceText(const FontFace& face, Image& image, std::string_view text, float pixel_height) {
  const stbtt_fontinfo* info = &face.info;
  const float h = std::isfinite(pixel_height) ? std::clamp(pixel_height, 0.0f, float{kMaxTextImageSide}) : 0.0f;
  // Scales font units so that a capital is h pixels tall: with capHeight 1400, 20 pixels give
  // 1/70. LoadFontFace keeps the divisor above zero.
  const float s = h / static_cast<float>(face.capHeight);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
  const int32_t a = static_cast<int32_t>(std::ceil(ascent * s));
  // The descent is negative in the font, hence the minus sign.
  const int32_t d = static_cast<int32_t>(std::ceil(-descent * s));

  auto advance = [&](int glyph) {
    int width = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(info, glyph, &width, &bearing);
    return static_cast<float>(width) * s;
  };
  auto kern = [&](size_t i) {
    // Going through unsigned char keeps bytes above 127 from becoming negative code points.
    const auto prev = static_cast<unsigned char>(i > 0 ? text[i - 1] : 0);
    return prev != 0 ? static_cast<float>(
                           stbtt_GetCodepointKernAdvance(info, prev, static_cast<unsigned char>(text[i]))) * s
                     : 0.0f;
  };
  float pen = 1.0f;
  for (size_t i = 0; i < text.size(); ++i) {
    pen += kern(i);
    pen += advance(stbtt_FindGlyphIndex(info, static_cast<unsigned char>(text[i])));
  }
  // The pen starts at 1 and the width gets 2 more, which leaves a margin on both sides. Empty text
  // is 3 wide. The clamp is needed again because the 2 is added after the cap.
  image = Image(std::clamp<int64_t>(CappedSide(pen) + 2, 3, kMaxTextImageSide),
                std::clamp<int64_t>(int64_t{a} + d + 2, 1, kMaxTextImageSide));

  std::vector<unsigned char> coverage;
  pen = 1.0f;
  for (size_t i = 0; i < text.size(); ++i) {
    pen += kern(i);
    const int glyph = stbtt_FindGlyphIndex(info, static_cast<unsigned char>(text[i]));
    // The whole part of the pen places the bitmap and the rest goes to the rasteriser, so spacing
    // is not rounded: a pen at 7.3 gives column 7 and shift 0.3.
    const float base = std::floor(pen);
    const float shift = pen - base;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(info, glyph, s, s, shift, 0, &x0, &y0, &x1, &y1);
    const int w = x1 - x0;
    const int gh = y1 - y0;
    // A glyph without ink, or one larger than an image may be, is not drawn, but the pen still
    // moves on.
    if (w > 0 && gh > 0 && w <= kMaxTextImageSide && gh <= kMaxTextImageSide) {
      coverage.assign(static_cast<size_t>(w) * gh, 0);
      stbtt_MakeGlyphBitmapSubpixel(info, coverage.data(), w, gh, w, s, s, shift, 0, glyph);
      for (int row = 0; row < gh; ++row) {
        for (int col = 0; col < w; ++col) {
          const int64_t x = static_cast<int64_t>(base) + x0 + col;
          // The baseline is at row a, and y0 is negative for ink above it.
          const int64_t y = int64_t{a} + y0 + row;
          // A glyph can overhang its advance or the font's stated height; what falls outside the
          // image is cut.
          if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
            continue;
          }
          uint8_t& alpha = image.At(static_cast<int32_t>(x), static_cast<int32_t>(y))[3];
          // Neighbouring glyphs may overlap, so their coverage is added and held at 255.
          alpha = static_cast<uint8_t>(std::min(255, alpha + coverage[static_cast<size_t>(row) * w + col]));
        }
      }
    }
    pen += advance(glyph);
  }
}

}  // namespace

Font LoadFontFace(std::vector<uint8_t> bytes) {
  // The reader refers to `bytes` itself, so the checks must be done before the vector is moved
  // away below.
  const Reader r{bytes, bytes.size()};
  const std::optional<uint64_t> face_offset = FaceOffset(r);
  if (!face_offset || !CheckTables(r, *face_offset)) {
    return Font();
  }
  auto face = std::make_unique<FontFace>();
  face->bytes = std::move(bytes);
  // The padding goes in before stbtt_InitFont, since resizing may move the block that the font
  // info will point into.
  face->bytes.resize(face->bytes.size() + kZeroPadding, 0);
  if (stbtt_InitFont(&face->info, face->bytes.data(), static_cast<int>(*face_offset)) == 0) {
    return Font();
  }
  const int glyph = stbtt_FindGlyphIndex(&face->info, 'H');
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // A font whose 'H' has no outline is refused: its height is the divisor for each later scale.
  if (stbtt_GetGlyphBox(&face->info, glyph, &x0, &y0, &x1, &y1) == 0 || y0 >= y1) {
    return Font();
  }
  face->capHeight = y1 - y0;
  // A line more than 64 capital heights tall would make every label image
  // enormous; such metrics are garbage.
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&face->info, &ascent, &descent, &gap);
  // With a capital of 700 units, up to 44,800 are accepted. The 64-bit arithmetic keeps extreme
  // values from overflowing.
  if (int64_t{ascent} - descent > int64_t{face->capHeight} * 64) {
    return Font();
  }
  return Font(std::move(face));
}

void RenderTextImage(const Font& font, Image& image, std::string_view text, float pixel_height) {
  // Both ways replace the image as a whole, so a caller can pass the same one again for another
  // size.
  if (font.empty()) {
    RenderPixelText(image, text, pixel_height);
  } else {
    RenderFaceText(*font.face(), image, text, pixel_height);
  }
}

}  // namespace corvale::glyphs
