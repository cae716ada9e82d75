/*
 * Checks the PNG encoder at two levels: the exact bytes of its output, and whether an independent
 * reader gets the pixels back. The image data is stored uncompressed, so sizes and block headers
 * can be worked out by hand; each row is one filter byte and three bytes a pixel. The file tests
 * write into a folder of their own and read the result with libpng, and with pngcheck where it is
 * installed.
 */
#include "title/autoplay/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace corvale::autoplay {
namespace {

RgbImage MakeImage(uint32_t w, uint32_t h) {
  RgbImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(size_t{w} * h * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // The value wraps at 256 and changes from byte to byte: bytes 0 to 3 are 0, 7, 14 and 22.
    // Shifted rows or swapped channels therefore do not compare equal.
    image.pixels[i] = static_cast<uint8_t>(i * 7 + i / 3);
  }
  return image;
}

// The IDAT payload: after the signature (8), IHDR (25) and IDAT's length and type (8).
std::vector<uint8_t> IdatData(const std::vector<uint8_t>& file) {
  // PNG lengths are big-endian. IDAT begins at 8 + 25 = 33, and its data at 41.
  const uint32_t len = uint32_t{file[33]} << 24 | uint32_t{file[34]} << 16 | uint32_t{file[35]} << 8 | file[36];
  return {file.begin() + 41, file.begin() + 41 + len};
}

TEST(PngTest, OneRedPixelByteForByte) {
  RgbImage red{1, 1, 6, false, {255, 0, 0}};
  // The raw data is four bytes, the filter byte 0 and FF 00 00, so the stored block has length 4
  // and its complement FFFB, both little-endian. Adler-32 ends with the sums 256 and 769, written
  // as 03 01 01 00.
  const std::vector<uint8_t> expected = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                                      // signature
      0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0,  //
      0x90, 0x77, 0x53, 0xDE,                                                              // CRC of IHDR
      0x00, 0x00, 0x00, 0x0F, 'I', 'D', 'A', 'T', 0x78, 0x01,                              //
      0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0xFF, 0x00, 0x00,                                // stored block
      0x03, 0x01, 0x01, 0x00,                                                              // Adler-32
      0x8D, 0x1D, 0xE5, 0x82,                                                              // CRC of IDAT
      0x00, 0x00, 0x00, 0x00, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_EQ(EncodePng(red), expected);
}

TEST(PngTest, StoredBlocksSplitAt65535Bytes) {
  // 65,535 raw bytes: 15 rows of 1 + 3 * 1456 bytes.
  const std::vector<uint8_t> one = IdatData(EncodePng(MakeImage(1456, 15)));
  // Two bytes of zlib header, five of block header, the data and four of Adler-32.
  ASSERT_EQ(one.size(), 2u + 5 + 65535 + 4);
  // The leading 1 marks the final block: data that fills one block exactly is not followed by an
  // empty one.
  EXPECT_EQ(std::vector<uint8_t>(one.begin() + 2, one.begin() + 7), (std::vector<uint8_t>{1, 0xFF, 0xFF, 0, 0}));

  // One byte more: 65,536 = 1 row of 1 + 3 * 21845.
  const std::vector<uint8_t> two = IdatData(EncodePng(MakeImage(21845, 1)));
  ASSERT_EQ(two.size(), 2u + 5 + 65535 + 5 + 1 + 4);
  // The first block is full and not final, so its leading byte is 0.
  EXPECT_EQ(std::vector<uint8_t>(two.begin() + 2, two.begin() + 7), (std::vector<uint8_t>{0, 0xFF, 0xFF, 0, 0}));
  // Where the second block's header starts; that block is final and holds the one byte left over.
  const size_t second = 2 + 5 + 65535;
  EXPECT_EQ(std::vector<uint8_t>(two.begin() + second, two.begin() + second + 5),
            (std::vector<uint8_t>{1, 1, 0, 0xFE, 0xFF}));
}

TEST(PngTest, EmptyImageGivesOneEmptyFinalBlock) {
  const std::vector<uint8_t> file = EncodePng(RgbImage{});
  // With no data the Adler-32 is its starting value, 1.
  EXPECT_EQ(IdatData(file), (std::vector<uint8_t>{0x78, 0x01, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1}));
  // Width and height in IHDR, both zero.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.begin() + 24), (std::vector<uint8_t>(8, 0)));
}

class PngFileTest : public ::testing::Test {
 protected:
  // One folder per test: ctest runs the tests of this file side by side.
  std::filesystem::path dir_ = std::filesystem::path(::testing::TempDir()) /
                               (std::string("corvale_png_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_F(PngFileTest, LibpngAndPngcheckReadThePixelsBack) {
  // The largest size gives 120 * 901 = 108,120 raw bytes, so a file of more than one stored block
  // is read back too.
  for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{37u, 11u}, std::pair{300u, 120u}}) {
    const RgbImage image = MakeImage(w, h);
    const std::filesystem::path path = dir_ / "image.png";
    ASSERT_TRUE(WritePng(path, image));

    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.string().c_str())) << read.message;
    read.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr)) << read.message;
    EXPECT_EQ(read.width, w);
    EXPECT_EQ(read.height, h);
    EXPECT_EQ(pixels, image.pixels) << w << "x" << h;

    // pngcheck is optional: where the shell does not find it, this part is skipped.
    if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
      const std::string command = "pngcheck -q '" + path.string() + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << w << "x" << h;
    }
  }
}

TEST_F(PngFileTest, UnwritablePathGivesFalse) {
  // WritePng does not create the missing parent folder.
  EXPECT_FALSE(WritePng(dir_ / "missing" / "image.png", MakeImage(2, 2)));
  EXPECT_FALSE(WritePng(dir_, MakeImage(2, 2)));  // a folder
}

}  // namespace
}  // namespace corvale::autoplay
