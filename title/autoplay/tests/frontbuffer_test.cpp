/*
 * Checks how a front buffer is described, located in guest memory and turned into RGB pixels.
 * Small byte vectors stand in for guest memory, each mapped at a chosen address, and their
 * translator returns null outside the mapping or in a hole. The tests go from decoding the fetch
 * constant through address candidates and mapping limits to tiling, texel formats, byte order and
 * swizzles, and end with the inputs that are refused.
 */
#include "title/autoplay/frontbuffer.h"

#include <gtest/gtest.h>

#include "title/glyphs/sheet.h"

namespace corvale::autoplay {
namespace {

// Three bits for each output channel, red lowest. 0 to 3 pick x, y, z or w of the texel; in the
// tests below 4 gives 0, and 5, 6 and 7 give full intensity.
constexpr uint32_t kSwizzleXYZW = 0 | 1 << 3 | 2 << 6 | 3 << 9;
constexpr uint32_t kSwizzleZYXW = 2 | 1 << 3 | 0 << 6 | 3 << 9;

// Guest memory mapped at [start, start + size), with pages that can be left
// out. Addresses wrap at 2^32 as guest addresses do.
struct FakeGuest {
  FakeGuest(uint32_t at, std::vector<uint8_t> memory, std::vector<uint32_t> unmapped = {})
      : start(at), bytes(std::move(memory)), holes(std::move(unmapped)) {}

  uint32_t start;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> holes;  // unmapped page addresses

  // The lambda keeps a pointer to this object, so the guest must outlive it.
  GuestTranslator Translator() const {
    return [this](uint32_t address) -> const uint8_t* {
      // Unsigned subtraction: an address below start wraps to a large offset and normally fails
      // the bounds test, while a mapping that runs past 2^32 goes on at address 0.
      const uint32_t at = address - start;
      if (at >= bytes.size()) {
        return nullptr;
      }
      for (uint32_t hole : holes) {
        // Compares whole 4 KiB pages, so each hole must be given as a page's first address.
        if ((address & ~0xFFFu) == hole) {
          return nullptr;
        }
      }
      return bytes.data() + at;
    };
  }
};

// The defaults describe plain texels: format 6, no byte swapping and channels in their stored
// order.
FrontbufferInfo Info(uint32_t base, uint32_t w, uint32_t h, uint32_t pitch, bool tiled, uint32_t format = 6,
                     uint32_t endian = 0, uint32_t swizzle = kSwizzleXYZW) {
  return {base, w, h, pitch, tiled, format, endian, swizzle};
}

TEST(FrontbufferTest, ParsesAndDescribesTheFetchConstant) {
  // The pitch is stored in units of 32 texels, so 40 means 1280, and width and height are stored
  // less one. The last two words are all ones to show that they do not affect the result.
  const uint32_t words[6] = {0x80000000u | 40u << 22, 0x1F000000u | 2u << 6 | 6u, 1279u | 719u << 13,
                             kSwizzleZYXW << 1, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const FrontbufferInfo info = ParseFetchConstant(std::span<const uint32_t, 6>(words));
  EXPECT_EQ(info.base, 0x1F000000u);
  EXPECT_EQ(info.width, 1280u);
  EXPECT_EQ(info.height, 720u);
  EXPECT_EQ(info.pitch, 1280u);
  EXPECT_TRUE(info.tiled);
  EXPECT_EQ(info.format, 6u);
  EXPECT_EQ(info.endian, 2u);
  EXPECT_EQ(info.swizzle, kSwizzleZYXW);
  EXPECT_EQ(DescribeFrontbuffer(info), "base 1F000000 1280x720 pitch 1280 tiled format 6 endian 2 swizzle ZYXW");
  // Selectors 4 to 7 print as 0111, and the base is padded to eight digits.
  EXPECT_EQ(DescribeFrontbuffer(Info(0xA, 1, 2, 32, false, 7, 0, 4 | 5 << 3 | 6 << 6 | 7 << 9)),
            "base 0000000A 1x2 pitch 32 linear format 7 endian 0 swizzle 0111");
}

TEST(FrontbufferTest, ExtentMustBeMappedToItsLastByte) {
  // Tiled 1280 x 720 spans 736 rows (last byte 3,768,319); linear 720 (3,686,399).
  for (const auto& [tiled, last] : {std::pair{true, 3768319u}, std::pair{false, 3686399u}}) {
    // The base 0x1F000000 is looked up at 0xBF000000, which is the base with 0xA0000000 set.
    FakeGuest guest{0xBF000000u, std::vector<uint8_t>(last + 1)};
    std::string error;
    EXPECT_TRUE(ReadFrontbuffer(Info(0x1F000000u, 1280, 720, 1280, tiled), guest.Translator(), &error)) << error;
    // Takes away just the last byte of the extent; the same read must now fail.
    guest.bytes.resize(last);
    EXPECT_FALSE(ReadFrontbuffer(Info(0x1F000000u, 1280, 720, 1280, tiled), guest.Translator(), &error));
    EXPECT_EQ(error, "frontbuffer not mapped");
  }
}

TEST(FrontbufferTest, CandidateAddresses) {
  const FrontbufferInfo info = Info(0x1F000000u, 32, 4, 32, false);
  const uint32_t size = 32 * 4 * 4;
  struct Case {
    uint32_t mapped_at;
    bool readable;
  };
  // The second candidate, the third ((base | 0xE0000000) - 0x1000), and the
  // physical address, which is no candidate below 0xA0000000.
  for (const Case c : {Case{0xBF000000u, true}, Case{0xFEFFF000u, true}, Case{0x1F000000u, false}}) {
    FakeGuest guest{c.mapped_at, std::vector<uint8_t>(size)};
    // A value other than zero shows that the pixel came from this mapping.
    guest.bytes[0] = 77;
    std::string error;
    const auto image = ReadFrontbuffer(info, guest.Translator(), &error);
    ASSERT_EQ(image.has_value(), c.readable) << std::hex << c.mapped_at;
    if (image) {
      EXPECT_EQ(image->pixels[0], 77);
    }
  }
  // A base above 0x9FFFFFFF is tried first as it stands.
  FakeGuest high{0xC0001000u, std::vector<uint8_t>(size)};
  // 0xC0001000 is mapped as it stands, with no bits added.
  EXPECT_TRUE(ReadFrontbuffer(Info(0xC0001000u, 32, 4, 32, false), high.Translator()));
  // Without a translator nothing is mapped.
  EXPECT_FALSE(ReadFrontbuffer(info, GuestTranslator{}));
}

TEST(FrontbufferTest, BufferCrossingAnUnmappedPageOrTheTopOfTheSpaceIsRefused) {
  // 64 x 64 texels of 4 bytes fill four pages, and the third is the hole. The first and last bytes
  // are both mapped, so testing the two ends alone would miss it.
  FakeGuest guest{0xBF000000u, std::vector<uint8_t>(64 * 64 * 4), {0xBF002000u}};
  std::string error;
  EXPECT_FALSE(ReadFrontbuffer(Info(0x1F000000u, 64, 64, 64, false), guest.Translator(), &error));
  EXPECT_EQ(error, "frontbuffer not mapped");

  // Mapped on both sides of the wrap at 2^32: both ends translate, but the
  // extent passes 0xFFFFFFFF.
  FakeGuest wrap{0xFFFFF000u, std::vector<uint8_t>(64 * 64 * 4)};
  error.clear();
  EXPECT_FALSE(ReadFrontbuffer(Info(0xFFFFF000u, 64, 64, 64, false), wrap.Translator(), &error));
  EXPECT_EQ(error, "frontbuffer not mapped");
}

TEST(FrontbufferTest, TiledArgbTexelsWithReversedBytes) {
  const uint32_t w = 40, h = 40, pitch = 64;
  // 64 rows for a height of 40, because tiled storage rounds the rows up to a multiple of 32.
  FakeGuest guest{0xA0100000u, std::vector<uint8_t>(pitch * 64 * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = guest.bytes.data() + glyphs::TiledTexelOffset(x, y, pitch);
      // Reversing the four bytes gives x + y, y, x, 0xFF. The ZYXW swizzle then takes red from the
      // third, so the pixel reads x, y, x + y.
      p[0] = 0xFF;
      p[1] = static_cast<uint8_t>(x);
      p[2] = static_cast<uint8_t>(y);
      p[3] = static_cast<uint8_t>(x + y);
    }
  }
  const auto image = ReadFrontbuffer(Info(0x00100000u, w, h, pitch, true, 6, 2, kSwizzleZYXW), guest.Translator());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, w);
  EXPECT_TRUE(image->tiled);
  EXPECT_EQ(image->format, 6u);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Output rows are packed at the image width of 40, without the padding of the 64-texel
      // pitch.
      const uint8_t* px = image->pixels.data() + (y * w + x) * 3;
      ASSERT_EQ(px[0], x);
      ASSERT_EQ(px[1], y);
      ASSERT_EQ(px[2], x + y);
    }
  }
}

TEST(FrontbufferTest, TexelFormatsEndianModesAndSwizzles) {
  struct Case {
    uint32_t format, endian, swizzle;
    std::array<uint8_t, 4> texel;  // bytes in guest memory order
    std::array<uint8_t, 3> rgb;
  };
  // On the bytes 1 2 3 4, endian 1 swaps within pairs (2 1 4 3), 2 reverses all four and 3 swaps
  // the halves (3 4 1 2). Format 7 has ten bits for each colour and two for alpha: alpha 1 of 3
  // gives 85. In the green case the field holds 1020 and blue holds 3, expected as 255 and 0,
  // which is what dropping the two low bits gives.
  const Case cases[] = {
      {6, 0, kSwizzleXYZW, {1, 2, 3, 4}, {1, 2, 3}},
      {6, 1, kSwizzleXYZW, {1, 2, 3, 4}, {2, 1, 4}},
      {6, 2, kSwizzleXYZW, {1, 2, 3, 4}, {4, 3, 2}},
      {6, 3, kSwizzleXYZW, {1, 2, 3, 4}, {3, 4, 1}},
      {6, 0, 3 | 3 << 3 | 3 << 6, {1, 2, 3, 4}, {4, 4, 4}},
      {6, 0, 4 | 5 << 3 | 6 << 6, {9, 9, 9, 9}, {0, 255, 255}},
      {6, 0, 7 | 4 << 3 | 0 << 6, {9, 9, 9, 9}, {255, 0, 9}},
      {7, 0, kSwizzleXYZW, {0xFF, 0xFF, 0xFF, 0xFF}, {255, 255, 255}},
      {7, 0, 3 | 3 << 3 | 3 << 6, {0xFF, 0xFF, 0xFF, 0xFF}, {255, 255, 255}},
      {7, 0, 3 | 3 << 3 | 3 << 6, {0, 0, 0, 0x40}, {85, 85, 85}},
      {7, 0, kSwizzleXYZW, {0xFF, 0x03, 0, 0}, {255, 0, 0}},
      {7, 0, kSwizzleXYZW, {0, 0xF0, 0x3F, 0}, {0, 255, 0}},
      {7, 0, kSwizzleXYZW, {0, 0, 0xC0, 0x3F}, {0, 0, 255}},
      {7, 2, kSwizzleXYZW, {0, 0, 0x03, 0xFF}, {255, 0, 0}},
  };
  for (const Case& c : cases) {
    FakeGuest guest{0xA0000000u, std::vector<uint8_t>(32 * 4)};
    // Offset 4 is the second texel, so the check below skips the three bytes of the first pixel.
    std::copy(c.texel.begin(), c.texel.end(), guest.bytes.begin() + 4);
    const auto image = ReadFrontbuffer(Info(0, 2, 1, 32, false, c.format, c.endian, c.swizzle), guest.Translator());
    ASSERT_TRUE(image);
    EXPECT_EQ(std::vector<uint8_t>(image->pixels.begin() + 3, image->pixels.end()),
              std::vector<uint8_t>(c.rgb.begin(), c.rgb.end()))
        << "format " << c.format << " endian " << c.endian << " swizzle " << c.swizzle;
  }
}

TEST(FrontbufferTest, Refusals) {
  // 1 MiB covers even the 4097-row case, about 512 KiB, so a refusal cannot come from the mapping.
  FakeGuest guest{0xA0000000u, std::vector<uint8_t>(0x100000)};
  struct Case {
    FrontbufferInfo info;
    const char* error;
  };
  // One thing is wrong in each case: the wide one has a pitch of 4128 so that only its width is
  // too large, and the last is 40 texels wide with a pitch of 32.
  const Case cases[] = {
      {Info(0, 4, 4, 32, false, 5), "unsupported frontbuffer format"},
      {Info(0, 4097, 4, 4128, false), "implausible frontbuffer size"},
      {Info(0, 4, 0, 32, false), "implausible frontbuffer size"},
      {Info(0, 4, 4097, 32, false), "implausible frontbuffer size"},
      {Info(0, 0, 4, 32, false), "implausible frontbuffer size"},
      {Info(0, 40, 4, 32, false), "implausible frontbuffer size"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadFrontbuffer(c.info, guest.Translator(), &error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(ReadFrontbuffer(c.info, guest.Translator()));  // no error text asked for
  }
}

}  // namespace
}  // namespace corvale::autoplay
