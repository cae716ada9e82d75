/*
 * Runs sheet jobs in the test's own thread and checks what they leave behind: numbered PNG files
 * in a dump folder, a log line for each, and the published sheet that GetDrawnSheet gives access
 * to under its lock. The fixture tiles one game sheet, and its helper hands that same buffer to
 * each job. The last test leaves jobs aside and checks how a sheet texture becomes an RGB picture.
 */
#include "title/glyphs/sheet_job.h"

#include <gtest/gtest.h>

#include <fstream>

#include "runtime/base/testing/test_support.h"
#include "title/glyphs/sheet.h"

namespace corvale::glyphs {
namespace {

// The counter reset in the constructor lets a test expect numbering from 1, whichever test ran
// before it.
class SheetJobTest : public ::testing::Test {
 protected:
  SheetJobTest() {
    ResetPictureCounterForTesting();
    Image game(256, 256);
    for (int y = 0; y < 44; ++y) {
      for (int x = 0; x < 46; ++x) {
        uint8_t* p = game.At(x, y);
        p[0] = 200, p[1] = 30, p[2] = 30, p[3] = 255;
      }
    }
    // Only the first 0x40000 bytes, 256 * 256 * 4, receive the tiled image; the rest of the buffer
    // stays zero.
    auto bytes = std::make_shared<std::vector<uint8_t>>(0x56000);
    TileImage(game, std::span<uint8_t>(bytes->data(), 0x40000));
    captured_ = std::move(bytes);
  }
  std::unique_ptr<SheetJob> Job(std::string folder) {
    auto job = std::make_unique<SheetJob>();
    job->slots[1].kind = kOneKey;
    job->slots[1].labels[0] = "F";
    job->captured = captured_;
    job->dump_folder = std::move(folder);
    return job;
  }
  SharedBytes captured_;
};

TEST_F(SheetJobTest, ThreeDrawingsWriteThreeNumberedPictures) {
  qel::testing::LogCapture log;
  qel::testing::TempFolder temp;
  const std::filesystem::path folder = temp / "dump" / "prompts";  // made with its parents
  for (int i = 0; i < 3; ++i) RunSheetJob(Job(folder.string()));
  for (int i = 1; i <= 3; ++i) {
    const std::filesystem::path file = folder / fmt::format("prompts-{}.png", i);
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    EXPECT_EQ(log.Count(3, {fmt::format("corvale_glyphs: wrote {}", file.string())}), 1);
  }
  // Counting the entries also rules out leftovers beside the three pictures.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3);

  DrawnSheet& drawn = GetDrawnSheet();
  std::lock_guard lock(drawn.lock);
  ASSERT_TRUE(drawn.sheet);
  EXPECT_EQ(drawn.sheet->size(), kKbmSheetBytes);
  EXPECT_EQ(drawn.drawn_from, captured_);
  EXPECT_EQ(drawn.slots[1].labels[0], "F");
  EXPECT_FALSE(drawn.drawing);
}

TEST_F(SheetJobTest, WithoutADumpFolderNothingIsWritten) {
  qel::testing::TempFolder temp;
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory moves into the empty temp folder so that a picture written to a relative
  // path would show up in its listing.
  std::filesystem::current_path(temp.path());
  RunSheetJob(Job(""));
  std::filesystem::current_path(before);
  EXPECT_TRUE(temp.List().empty());

  // A folder that cannot be made: the sheet is still published, no picture.
  std::ofstream(temp / "file") << "x";
  // A regular file stands where the parent directory would have to be, so making "sub" under it
  // fails. The capture starts here and covers only this second job.
  qel::testing::LogCapture log;
  RunSheetJob(Job((temp / "file" / "sub").string()));
  EXPECT_EQ(log.Count(3, {"corvale_glyphs: wrote"}), 0);
  DrawnSheet& drawn = GetDrawnSheet();
  std::lock_guard lock(drawn.lock);
  EXPECT_TRUE(drawn.sheet);
}

TEST_F(SheetJobTest, ThePictureShowsTransparencyAsGrey) {
  Image image(512, 512);
  const struct {
    int x, y;
    std::array<uint8_t, 4> rgba;
    std::array<uint8_t, 3> rgb;
  } cases[] = {
      {0, 0, {0, 0, 0, 0}, {80, 80, 80}},
      {5, 9, {200, 10, 255, 255}, {200, 10, 255}},
      // (c * a + (255 - a) * 80 + 127) / 255: (200 * 128 + 127 * 80 + 127) / 255 = 140
      {300, 400, {200, 0, 255, 128}, {140, 40, 168}},
  };
  for (const auto& c : cases) std::copy(c.rgba.begin(), c.rgba.end(), image.At(c.x, c.y));
  const std::vector<uint8_t> texture = BuildSheetTexture(image);
  const autoplay::RgbImage picture = SheetPicture(texture);
  ASSERT_EQ(picture.width, 512u);
  ASSERT_EQ(picture.height, 512u);
  EXPECT_EQ(picture.format, 0u);
  EXPECT_FALSE(picture.tiled);
  for (const auto& c : cases) {
    // The picture is linear, 3 bytes a texel: (5, 9) starts at (9 * 512 + 5) * 3 = 13839.
    const uint8_t* p = picture.pixels.data() + (size_t(c.y) * 512 + c.x) * 3;
    EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), c.rgb) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace corvale::glyphs
