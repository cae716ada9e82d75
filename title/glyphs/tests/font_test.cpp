/*
 * Tests the font loader and the text renderer, mostly by damaging a real TrueType file. The
 * helpers read and write its big-endian fields and find its tables; a test copies bold_, patches a
 * field or two, and checks whether LoadFontFace returns an empty Font or one that still renders.
 * FontTest loads the file anew for each test and skips when it is missing. A default Font draws
 * with the built-in pixel font, so PixelFontTest needs no file.
 */
#include "title/glyphs/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <iterator>
#include <map>
#include <string>

namespace corvale::glyphs {
namespace {

const char* const kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened gives an empty vector and no error, which is what the callers test
// for.
std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Reads the high byte first: 0x12, 0x34 gives 0x1234. The position is not checked, so it must
// leave two bytes inside the vector.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) << 16 | U16(b, at + 2); }
// Keeps the low 16 bits of the value and drops the rest.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

// Table records of a single font: tag -> (offset, length).
std::map<std::string, std::pair<uint32_t, uint32_t>> Tables(const std::vector<uint8_t>& b, size_t face = 0) {
  // The table count stands 4 bytes into the face, and records of 16 bytes start at 12: tag,
  // checksum, offset, length. A tag that occurs twice keeps its last record here, while the parser
  // takes the first.
  std::map<std::string, std::pair<uint32_t, uint32_t>> tables;
  for (uint32_t i = 0; i < U16(b, face + 4); ++i) {
    const size_t rec = face + 12 + i * 16;
    tables[std::string(b.begin() + rec, b.begin() + rec + 4)] = {U32(b, rec + 8), U32(b, rec + 12)};
  }
  return tables;
}

// The offset of the directory record of `tag` in a single font (0: none).
size_t RecordOf(const std::vector<uint8_t>& b, const std::string& tag) {
  // Returns where the record is, not the table, so that a test can rewrite the tag, offset or
  // length in place. 0 can mean none because the first record starts at 12.
  for (uint32_t i = 0; i < U16(b, 4); ++i) {
    const size_t rec = 12 + i * 16;
    if (std::string(b.begin() + rec, b.begin() + rec + 4) == tag) return rec;
  }
  return 0;
}

// Rows holding ink (alpha >= 128).
int InkRows(const Image& image) {
  int rows = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      // Half coverage is the limit, so faint rows at the smoothed edges do not add to the height.
      if (image.At(x, y)[3] >= 128) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bold_ = ReadFile(kBold);
    if (bold_.empty()) {
      GTEST_SKIP() << kBold << " is missing (fonts-dejavu-core)";
    }
  }
  std::vector<uint8_t> bold_;
};

TEST_F(FontTest, CapitalsStandThePixelHeightWhateverTheEmSize) {
  std::vector<uint8_t> other_em = bold_;
  // The outlines keep their coordinates while the em size changes. Text scaled by the em would
  // come out at another height; text scaled by the height of its capitals does not.
  Put16(other_em, Tables(other_em)["head"].first + 18, 1000);  // unitsPerEm
  for (const std::vector<uint8_t>& bytes : {bold_, other_em}) {
    const Font font = LoadFontFace(bytes);
    ASSERT_FALSE(font.empty());
    EXPECT_GT(font.capHeight(), 0);
    for (int h : {10, 24, 57}) {
      Image image;
      RenderTextImage(font, image, "HEX", static_cast<float>(h));
      EXPECT_NEAR(InkRows(image), h, 1) << h;
      // Coverage is carried by alpha alone; the colour bytes must stay 0.
      for (size_t i = 0; i < image.pixels.size(); i += 4) {
        ASSERT_EQ(image.pixels[i] | image.pixels[i + 1] | image.pixels[i + 2], 0);
      }
    }
  }
}

TEST_F(FontTest, CollectionRendersItsFirstFace) {
  const std::vector<uint8_t> regular = ReadFile(kRegular);
  ASSERT_FALSE(regular.empty());
  // "ttcf" 2.0 with two faces: bold first, regular second.
  std::vector<uint8_t> ttc(20);
  // The header is the tag, a version, the number of faces and one offset for each face: 12 + 2 x 4
  // = 20 bytes.
  Put32(ttc, 0, 0x74746366);
  Put32(ttc, 4, 0x00020000);
  Put32(ttc, 8, 2);
  const uint32_t first = 20;
  // Rounds the size up to a multiple of 4 to keep the second face aligned: 10 bytes would take 12
  // and put it at 32.
  const uint32_t second = first + static_cast<uint32_t>((bold_.size() + 3) / 4 * 4);
  Put32(ttc, 12, first);
  Put32(ttc, 16, second);
  for (const auto& [font, at] : {std::pair<const std::vector<uint8_t>*, uint32_t>{&bold_, first}, {&regular, second}}) {
    // Fills the gap before the face with zeros, so the append lands exactly at its offset.
    ttc.resize(at);
    ttc.insert(ttc.end(), font->begin(), font->end());
    for (uint32_t i = 0; i < U16(*font, 4); ++i) {
      // Table offsets in a collection count from the start of the whole file, so each grows by the
      // position of its face.
      Put32(ttc, at + 12 + i * 16 + 8, U32(*font, 12 + i * 16 + 8) + at);
    }
  }
  Image from_ttc, from_bold, from_regular;
  RenderTextImage(LoadFontFace(ttc), from_ttc, "KEY 1", 20);
  RenderTextImage(LoadFontFace(bold_), from_bold, "KEY 1", 20);
  RenderTextImage(LoadFontFace(regular), from_regular, "KEY 1", 20);
  EXPECT_EQ(from_ttc.pixels, from_bold.pixels);
  // Shows that the two fonts draw this text differently; without that, the equality above could
  // not tell which face was used.
  EXPECT_NE(from_ttc.pixels, from_regular.pixels);

  Put32(ttc, 8, 0);  // no faces
  EXPECT_TRUE(LoadFontFace(ttc).empty());
}

TEST_F(FontTest, EmptyTextSizes) {
  const Font font = LoadFontFace(bold_);
  Image image;
  RenderTextImage(font, image, "", 20);
  Image line;
  RenderTextImage(font, line, "H", 20);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, line.height);
  EXPECT_EQ(image.pixels, std::vector<uint8_t>(image.pixels.size(), 0));

  // At a height of 1 the scale h / 7 is below its floor of 0.5, so 7 x 0.5 = 3.5 rows round up to
  // 4. At 14 the scale is 2 and gives 14 rows.
  for (const auto& [h, height] : {std::pair{14.0f, 14}, std::pair{10.0f, 2}, std::pair{1.0f, 4}}) {
    Image pixel;
    RenderTextImage(Font(), pixel, "", h);
    EXPECT_EQ(pixel.width, 1) << h;
    EXPECT_EQ(pixel.height, h == 10.0f ? 10 : height) << h;  // ceil(7k), k = max(0.5, h / 7)
  }
}

TEST(PixelFontTest, CellsSixFontPixelsApartAndBlankLowerCase) {
  Image image;
  RenderTextImage(Font(), image, "ESC", 14);  // k = 2
  // Three letters of 5 columns with 2 blank columns between them make 17 font pixels, at 2 image
  // pixels each.
  ASSERT_EQ(image.width, 34);
  ASSERT_EQ(image.height, 14);
  const char* const rows[3][7] = {
      {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},
      {".####", "#....", "#....", ".###.", "....#", "....#", "####."},
      {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},
  };
  for (int32_t y = 0; y < 14; ++y) {
    for (int32_t x = 0; x < 34; ++x) {
      // Maps an image pixel back to its font pixel: x = 13 is font column 6, which is column 0 of
      // the second letter. Column 5 of a cell is the gap and has no ink.
      const int gx = x / 2, gy = y / 2;
      const bool ink = gx % 6 <= 4 && rows[gx / 6][gy][gx % 6] == '#';
      ASSERT_EQ(image.At(x, y)[3], ink ? 255 : 0) << x << "," << y;
    }
  }

  Image lower;
  RenderTextImage(Font(), lower, "esc", 14);
  // Letters without ink still take up their full width.
  EXPECT_EQ(lower.width, 34);
  EXPECT_EQ(lower.pixels, std::vector<uint8_t>(lower.pixels.size(), 0));

  // Half a font pixel per image pixel edge: k = 0.5 at h = 3.5, the 2 x 2
  // font pixels of a top-left corner; '-' row 3 is ink, row 2 is not, so
  // pixel (0, 1) sees 8 of its 16 samples on ink.
  Image half;
  RenderTextImage(Font(), half, "-", 3.5f);
  EXPECT_EQ(half.width, 3);  // ceil(5 * 0.5)
  EXPECT_EQ(half.height, 4);
  EXPECT_EQ(half.At(0, 1)[3], 127);  // (8 * 255) >> 4
  EXPECT_EQ(half.At(0, 0)[3], 0);
}

TEST_F(FontTest, FontWhoseCapitalHasAnEmptyBoxIsRefused) {
  std::vector<uint8_t> flat = bold_;
  auto tables = Tables(flat);
  const uint32_t glyf = tables["glyf"].first;
  const uint32_t loca = tables["loca"].first;
  // The head table says how glyph locations are stored: as 4-byte offsets, or as 2-byte values
  // that hold half the offset.
  const bool long_offsets = U16(flat, tables["head"].first + 50) != 0;
  const uint32_t glyphs = U16(flat, tables["maxp"].first + 4);
  for (uint32_t i = 0; i < glyphs; ++i) {
    const uint32_t at = long_offsets ? U32(flat, loca + i * 4) : U16(flat, loca + i * 2) * 2;
    const uint32_t next = long_offsets ? U32(flat, loca + i * 4 + 4) : U16(flat, loca + i * 2 + 2) * 2;
    // Equal locations mean a glyph without an outline, such as a space. It has no header, and a
    // write there would land in the next glyph. The location table has one entry more than there
    // are glyphs, so i + 1 is valid for the last one too.
    if (next > at) {
      Put16(flat, glyf + at + 8, U16(flat, glyf + at + 4));  // yMax = yMin
    }
  }
  EXPECT_TRUE(LoadFontFace(flat).empty());
}

TEST_F(FontTest, CompositeGlyphThatContainsItselfIsRefused) {
  std::vector<uint8_t> looped = bold_;
  auto tables = Tables(looped);
  const uint32_t glyf = tables["glyf"].first;
  const uint32_t loca = tables["loca"].first;
  const bool long_offsets = U16(looped, tables["head"].first + 50) != 0;
  const uint32_t glyphs = U16(looped, tables["maxp"].first + 4);
  bool found = false;
  for (uint32_t i = 0; i < glyphs && !found; ++i) {
    const uint32_t at = long_offsets ? U32(looped, loca + i * 4) : U16(looped, loca + i * 2) * 2;
    const uint32_t next = long_offsets ? U32(looped, loca + i * 4 + 4) : U16(looped, loca + i * 2 + 2) * 2;
    // A negative contour count marks a composite glyph. Its first component follows the 10-byte
    // header, with 2 bytes of flags and then the glyph index at 12.
    if (next > at && static_cast<int16_t>(U16(looped, glyf + at)) < 0) {
      Put16(looped, glyf + at + 12, i);  // the first component is the glyph itself
      found = true;
    }
  }
  // With no composite in the font nothing would have been patched, and the check below would prove
  // nothing.
  ASSERT_TRUE(found);
  // Following such a glyph's components would never come to an end.
  EXPECT_TRUE(LoadFontFace(looped).empty());
}

// The parser reads the first table of a tag named twice: a broken first
// character map is refused even when a sound one follows it.
TEST_F(FontTest, TheFirstOfTwoTablesOfOneTagIsTheOneChecked) {
  const auto tables = Tables(bold_);
  const uint32_t cmap = tables.at("cmap").first;
  const uint32_t cmap_length = tables.at("cmap").second;
  // The second pass is the control: the tag is still doubled, but the first table has its full
  // length, so the font must load.
  for (const uint32_t first_length : {uint32_t{4}, cmap_length}) {
    std::vector<uint8_t> twice = bold_;
    // Renaming this record puts a second "cmap" ahead of the real one.
    const size_t rec = RecordOf(twice, "OS/2");  // before "cmap"
    ASSERT_NE(rec, 0u);
    std::copy_n("cmap", 4, twice.begin() + rec);
    Put32(twice, rec + 8, cmap);
    Put32(twice, rec + 12, first_length);  // 4: too short for its subtables
    EXPECT_EQ(LoadFontFace(twice).empty(), first_length == 4) << first_length;
  }
}

// Glyphs past the long horizontal metrics take the last of them: there must
// be one, and all of them must lie inside their table.
TEST_F(FontTest, TheLongHorizontalMetricsMustBeThereAndInsideTheirTable) {
  const uint32_t hhea = Tables(bold_).at("hhea").first;
  const size_t hmtx = RecordOf(bold_, "hmtx");
  // A long metric takes 4 bytes, so 4 x count is exactly enough for all of them and one byte less
  // cuts into the last.
  const uint32_t count = U16(bold_, hhea + 34);
  struct Case {
    uint32_t long_metrics, length;
    bool refused;
  };
  for (const Case c : {Case{0, 4 * count, true}, Case{1, 4 * count, false}, Case{count, 4 * count - 1, true},
                       Case{count, 4 * count, false}}) {
    std::vector<uint8_t> metrics = bold_;
    Put16(metrics, hhea + 34, c.long_metrics);
    Put32(metrics, hmtx + 12, c.length);
    EXPECT_EQ(LoadFontFace(metrics).empty(), c.refused) << c.long_metrics << " metrics in " << c.length << " bytes";
  }
}

// A glyph whose next location lies before its own has no end for the font
// parser, and could hide a composite that contains itself; a location past
// the glyph table reads outside it.
TEST_F(FontTest, GlyphLocationsMustRiseAndStayInsideTheGlyphTable) {
  auto tables = Tables(bold_);
  const uint32_t loca = tables["loca"].first, glyf_length = tables["glyf"].second;
  const bool long_offsets = U16(bold_, tables["head"].first + 50) != 0;
  const uint32_t glyphs = U16(bold_, tables["maxp"].first + 4);
  const uint32_t unit = long_offsets ? 1 : 2;  // bytes a stored location counts
  const auto start = [&](uint32_t i) { return long_offsets ? U32(bold_, loca + i * 4) : U16(bold_, loca + i * 2) * 2; };
  // Looks for a glyph that has an outline and does not start at 0, so that start(i) - unit cannot
  // wrap below zero.
  uint32_t i = 1;
  while (!(start(i) > 0 && start(i + 1) > start(i))) ++i;
  struct Case {
    const char* what;
    uint32_t entry, bytes;
    bool refused;
  };
  // Each refused case is off by the smallest step the format can store. Entry `glyphs` is the
  // extra last one, which marks the end of the final glyph. The accepted end is rounded down to a
  // storable value: with a unit of 2, a length of 101 becomes 100.
  const Case cases[] = {
      {"a location below the one before it", i + 1, start(i) - unit, true},
      {"the first location above the second", 0, start(1) + unit, true},
      {"the last location past the glyph table", glyphs, glyf_length + unit, true},
      {"the last location at the glyph table's end", glyphs, glyf_length / unit * unit, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> located = bold_;
    long_offsets ? Put32(located, loca + c.entry * 4, c.bytes) : Put16(located, loca + c.entry * 2, c.bytes / 2);
    EXPECT_EQ(LoadFontFace(located).empty(), c.refused) << c.what;
  }
}

TEST_F(FontTest, TruncatedAndGarbledFilesDoNotCrash) {
  // Every truncation is refused.
  std::vector<size_t> cuts = {0, 3, 4, 11, 12, 13, 100, bold_.size() / 2};
  size_t end = 0;  // the file may hold padding after its last table
  for (const auto& [tag, table] : Tables(bold_)) {
    // Cuts through the middle of every table, so each is at some point the one that runs past the
    // end.
    cuts.push_back(table.first + table.second / 2);
    end = std::max<size_t>(end, table.first + table.second);
  }
  // Takes just the last byte of the last table.
  cuts.push_back(end - 1);
  for (size_t cut : cuts) {
    EXPECT_TRUE(LoadFontFace(std::vector<uint8_t>(bold_.begin(), bold_.begin() + cut)).empty()) << cut;
  }
  EXPECT_TRUE(LoadFontFace(std::vector<uint8_t>(64, 0xFF)).empty());

  // Garbled files, mostly in the table directory and the small tables: any
  // that still load must render.
  uint32_t seed = 12345;
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> garbled = bold_;
    // Even rounds aim at the first 1024 bytes, where the table directory is; odd rounds hit the
    // whole file. Each round changes up to 8 bytes.
    const size_t region = round % 2 == 0 ? 1024 : garbled.size();
    for (int k = 0; k < 1 + round % 8; ++k) {
      // The new value comes from the top byte, since the low bits of such a generator repeat after
      // few steps.
      garbled[next() % region] = static_cast<uint8_t>(next() >> 24);
    }
    const Font font = LoadFontFace(std::move(garbled));
    Image image;
    RenderTextImage(font, image, "AZ09 =-", 24);
    EXPECT_LE(image.width, kMaxTextImageSide);
    EXPECT_LE(image.height, kMaxTextImageSide);
  }
}

TEST_F(FontTest, AbsurdHeightsStayCapped) {
  const Font font = LoadFontFace(bold_);
  // NaN fails every comparison, so a limit written as a plain test can let it through, and
  // converting it to an integer is undefined.
  for (float h : {1e9f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Image image;
    RenderTextImage(font, image, "W", h);
    EXPECT_LE(image.width, kMaxTextImageSide);
    EXPECT_LE(image.height, kMaxTextImageSide);
    // Ten letters are 59 font pixels wide and 7 high, so here the width reaches the limit well
    // before the height.
    RenderTextImage(Font(), image, "WWWWWWWWWW", h);
    EXPECT_LE(image.width, kMaxTextImageSide);
    EXPECT_LE(image.height, kMaxTextImageSide);
  }
}

}  // namespace
}  // namespace corvale::glyphs
