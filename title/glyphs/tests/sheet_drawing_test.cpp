#include "title/glyphs/sheet_drawing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "title/autoplay/png.h"

namespace corvale::glyphs {
namespace {

// A stand-in for the game's sheet: each cell a coloured disc on transparency.
Image GameSheet() {
  Image sheet(256, 256);
  for (int i = 0; i < kSheetCells; ++i) {
    const SheetCell& c = kSheetCellTable[i];
    const float cx = (c.x0 + c.x1) / 2.0f, cy = (c.y0 + c.y1) / 2.0f;
    for (int32_t y = c.y0; y < c.y1; ++y) {
      for (int32_t x = c.x0; x < c.x1; ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 18 * 18) {
          uint8_t* p = sheet.At(x, y);
          p[0] = static_cast<uint8_t>(40 + i * 10);
          p[1] = static_cast<uint8_t>(200 - i * 8);
          p[2] = 90;
          p[3] = 255;
        }
      }
    }
  }
  return sheet;
}

Font BoldOrPixelFont() {
  std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
  return LoadFontFace({std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
}

TEST(SheetDrawingTest, MagnifyWeighsColoursByAlpha) {
  Image game(2, 1);
  game.At(0, 0)[0] = 255;  // opaque red
  game.At(0, 0)[3] = 255;
  game.At(1, 0)[1] = 255;  // green, fully transparent: must not bleed
  const Image big = MagnifySheet(game, 2);
  ASSERT_EQ(big.width, 4);
  ASSERT_EQ(big.height, 2);
  // Column 2 samples x = 0.75: alpha 0.25 of red.
  EXPECT_EQ((std::vector<uint8_t>(big.At(2, 0), big.At(2, 0) + 4)), (std::vector<uint8_t>{255, 0, 0, 64}));
  EXPECT_EQ((std::vector<uint8_t>(big.At(3, 1), big.At(3, 1) + 4)), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ((std::vector<uint8_t>(big.At(0, 1), big.At(0, 1) + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(MagnifySheet(game, 1).pixels, game.pixels);
}

TEST(SheetDrawingTest, AllZeroLayoutGivesTheMagnifiedSheet) {
  const Image game = GameSheet();
  Image result;
  DrawSheet(result, game, SheetLayout{}, Font(), 2);
  EXPECT_EQ(result.width, 512);
  EXPECT_EQ(result.pixels, MagnifySheet(game, 2).pixels);
}

// Alpha along a row of the result.
std::vector<uint8_t> AlphaRow(const Image& image, int32_t y, int32_t x0, int32_t x1) {
  std::vector<uint8_t> row;
  for (int32_t x = x0; x < x1; ++x) {
    row.push_back(image.At(x, y)[3]);
  }
  return row;
}

TEST(SheetDrawingTest, OneKeyCapWidths) {
  const Image game = GameSheet();
  const Font font = BoldOrPixelFont();
  SheetLayout layout{};
  layout[0] = {kOneKey, {"E"}, -1, 0};
  layout[8] = {kOneKey, {"Q"}, -1, 0};
  layout[9] = {kOneKey, {"TAB"}, -1, 0};
  Image result;
  DrawSheet(result, game, layout, font, 2);

  // Cell 0 (92 x 88): the cap spans x 1..91, a full 90 pixels.
  const std::vector<uint8_t> row0 = AlphaRow(result, 44, 0, 92);
  EXPECT_EQ(row0.front(), 0);
  EXPECT_EQ(row0.back(), 0);
  EXPECT_EQ(std::count(row0.begin(), row0.end(), 255), 90);

  // Cell 8 (96 x 44 at y 214): narrowed to 52.5 pixels centred at 48, x 21.75..74.25.
  const std::vector<uint8_t> row8 = AlphaRow(result, 214 + 22, 0, 96);
  EXPECT_EQ(std::count(row8.begin(), row8.end(), 255), 52);
  EXPECT_EQ(row8[20], 0);
  EXPECT_EQ(row8[21], 64);  // one of four sample columns inside
  EXPECT_EQ(row8[74], 64);
  EXPECT_EQ(row8[75], 0);
  for (int x = 0; x < 96; ++x) {
    EXPECT_EQ(row8[x], row8[95 - x]) << x;
  }

  // Cell 9 (92 x 42 at 100, 214) with a three-byte label spans the cell.
  const std::vector<uint8_t> row9 = AlphaRow(result, 214 + 21, 100, 192);
  EXPECT_EQ(std::count(row9.begin(), row9.end(), 255), 90);

  // Outside the drawn cells the magnified sheet stands.
  const Image plain = MagnifySheet(game, 2);
  EXPECT_TRUE(std::equal(result.At(0, 100), result.At(0, 101), plain.At(0, 100)));
}

TEST(SheetDrawingTest, ClusterOfFourOneByteLabelsIsOneWideCap) {
  const Font font;
  SheetLayout wide{}, four{};
  wide[6] = {kKeyCluster, {"W", "A", "S", "D"}, -1, 0};
  four[6] = {kKeyCluster, {"W", "A", "S", "UP"}, -1, 0};
  Image a, b;
  DrawSheet(a, Image(256, 256), wide, font, 2);
  DrawSheet(b, Image(256, 256), four, font, 2);
  // Cell 6 is 96 x 88 at (198, 96): a wide cap spans the cell's width on its middle row.
  const std::vector<uint8_t> middle = AlphaRow(a, 96 + 44, 198, 294);
  EXPECT_EQ(std::count(middle.begin(), middle.end(), 255), 94);
  // Four caps of side 30: the lower row's three caps at x 1, 33 and 65 with
  // gaps of 2m between them.
  const std::vector<uint8_t> lower = AlphaRow(b, 96 + 44 + 20, 198, 294);
  EXPECT_EQ(std::count(lower.begin(), lower.end(), 255), 90);
  for (int x : {0, 31, 32, 63, 64, 95}) {
    EXPECT_EQ(lower[x], 0) << x;
  }
}

TEST(SheetDrawingTest, DefaultLayoutAsPng) {
  const Image game = GameSheet();
  const Font font = BoldOrPixelFont();
  SheetLayout layout{};
  layout[0] = {kOneKey, {"SPACE"}, -1, 0};              // A
  layout[1] = {kOneKey, {"R"}, -1, 0};                  // X
  layout[2] = {kOneKey, {"CTRL"}, -1, 0};               // B
  layout[3] = {kOneKey, {"E"}, -1, 0};                  // Y
  layout[4] = {kOneKey, {"TAB"}, -1, 0};                // BACK
  layout[5] = {kOneKey, {"ESC"}, -1, 0};                // START
  layout[6] = {kKeyCluster, {"W", "A", "S", "D"}, -1, 0};  // LS
  layout[7] = {kMouseMovement, {}, -1, 0};              // RS
  layout[8] = {kOneKey, {"SHIFT"}, -1, 0};              // LB
  layout[9] = {kOneKey, {"Q"}, -1, 0};                  // RB
  layout[10] = {kMouseButton, {}, 0, 0};                // RT
  layout[11] = {kMouseButton, {}, 1, 0};                // LT
  layout[12] = {kOneKey, {"RIGHT"}, -1, 0};
  layout[13] = {kOneKey, {"LEFT"}, -1, 0};
  layout[14] = {kMouseWheel, {}, -1, -1};
  layout[15] = {kMouseWheel, {}, -1, 1};
  layout[16] = {kKeyCluster, {"UP", "LEFT", "DOWN", "RIGHT"}, -1, 0};
  layout[17] = {kMouseButton, {}, 2, 0};
  layout[18] = {kKeyPair, {"1", "2"}, -1, 0};
  layout[19] = {kKeyPair, {"PGUP", "PGDN"}, -1, 0};
  Image sheet;
  DrawSheet(sheet, game, layout, font, 2);
  ASSERT_EQ(sheet.width, 512);

  autoplay::RgbImage rgb;
  rgb.width = 512;
  rgb.height = 512;
  for (size_t i = 0; i < sheet.pixels.size(); i += 4) {
    // Over a mid grey, so that a person sees the transparency.
    for (int k = 0; k < 3; ++k) {
      rgb.pixels.push_back(static_cast<uint8_t>((sheet.pixels[i + k] * sheet.pixels[i + 3] +
                                                 128 * (255 - sheet.pixels[i + 3])) / 255));
    }
  }
  const std::string path = ::testing::TempDir() + "corvale_default_key_sheet.png";
  ASSERT_TRUE(autoplay::WritePng(path, rgb));
  std::printf("key sheet written to %s\n", path.c_str());

  // Every drawn cell holds opaque pixels of the cap rim or mouse outline.
  for (int i = 0; i < kSheetCells; ++i) {
    const SheetCell& c = kSheetCellTable[i];
    int rim = 0;
    for (int32_t y = c.y0 * 2; y < c.y1 * 2; ++y) {
      for (int32_t x = c.x0 * 2; x < c.x1 * 2; ++x) {
        const uint8_t* p = sheet.At(x, y);
        rim += p[3] == 255 && p[0] == 24 && p[1] == 26 && p[2] == 32;
      }
    }
    EXPECT_GT(rim, 20) << c.name;
  }
}

}  // namespace
}  // namespace corvale::glyphs
