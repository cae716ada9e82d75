/*
 * Splits a fetch constant into a FrontbufferInfo, formats it for a log and copies the buffer it
 * describes into an RGB image. Parsing checks nothing; ReadFrontbuffer tests format, size and
 * mapping before it reads a texel, so a hand-filled info gets the same tests. MapExtent
 * establishes once that the whole extent is contiguous in host memory, which lets the pixel loop
 * use plain pointer offsets. No state is kept between calls.
 */
#include "title/autoplay/frontbuffer.h"

#include <fmt/format.h>

#include "title/glyphs/sheet.h"

namespace corvale::autoplay {
namespace {

constexpr uint32_t kPage = 4096;

void Fail(std::string* error, const char* text) {
  if (error != nullptr) {
    *error = text;
  }
}

// The host pointer of `address` when every page of [address, address + last]
// is mapped, lies inside the 32-bit guest space and sits where a contiguous
// host view puts it; else null. Testing only the two ends would let a buffer
// that spans an unmapped page through.
const uint8_t* MapExtent(const GuestTranslator& translate, uint64_t address, uint64_t last) {
  // Both operands are 64-bit, so the sum can't wrap before it is compared.
  if (address + last > 0xFFFFFFFFull) {
    return nullptr;
  }
  const uint8_t* start = translate(static_cast<uint32_t>(address));
  if (start == nullptr) {
    return nullptr;
  }
  const uint64_t end = address + last;
  // Starts at the first page boundary after `address`, since the call above covered the page it
  // lies in. An unmapped page gives null, which fails the comparison too.
  for (uint64_t page = (address / kPage + 1) * kPage; page <= end; page += kPage) {
    if (translate(static_cast<uint32_t>(page)) != start + (page - address)) {
      return nullptr;
    }
  }
  if (translate(static_cast<uint32_t>(end)) != start + last) {
    return nullptr;
  }
  return start;
}

// For 0x11223344, mode 1 gives 0x22114433, mode 2 gives 0x44332211 and mode 3 gives 0x33441122.
uint32_t ApplyEndian(uint32_t v, uint32_t mode) {
  switch (mode) {
    case 1:
      return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
    case 2:
      return (v << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
    case 3:
      return (v << 16) | (v >> 16);
    default:
      return v;
  }
}

}  // namespace

FrontbufferInfo ParseFetchConstant(std::span<const uint32_t, 6> w) {
  FrontbufferInfo info;
  info.tiled = (w[0] >> 31) != 0;
  // The pitch field counts units of 32 texels, so 40 means 1280. Width and height are stored less
  // one, so 1279 means 1280.
  info.pitch = ((w[0] >> 22) & 0x1FF) * 32;
  info.format = w[1] & 0x3F;
  info.endian = (w[1] >> 6) & 3;
  info.base = w[1] & 0xFFFFF000u;
  info.width = (w[2] & 0x1FFF) + 1;
  info.height = ((w[2] >> 13) & 0x1FFF) + 1;
  info.swizzle = (w[3] >> 1) & 0xFFF;
  return info;
}

std::string DescribeFrontbuffer(const FrontbufferInfo& info) {
  static constexpr char kLetters[] = "XYZW0111";
  std::string swizzle;
  for (int i = 0; i < 4; ++i) {
    // Three bits can't index past the eight letters. 0x60A holds the selectors 2, 1, 0, 3 and
    // prints as ZYXW.
    swizzle += kLetters[(info.swizzle >> (3 * i)) & 7];
  }
  return fmt::format("base {:08X} {}x{} pitch {} {} format {} endian {} swizzle {}", info.base, info.width,
                     info.height, info.pitch, info.tiled ? "tiled" : "linear", info.format, info.endian, swizzle);
}

std::optional<RgbImage> ReadFrontbuffer(const FrontbufferInfo& info, const GuestTranslator& translate,
                                        std::string* error) {
  if (info.format != 6 && info.format != 7) {
    Fail(error, "unsupported frontbuffer format");
    return std::nullopt;
  }
  // Rejecting zero sizes keeps `last` below from wrapping under 0, and the upper bounds limit the
  // image to 4096 * 4096 * 3 bytes.
  if (info.width == 0 || info.width > 4096 || info.height == 0 || info.height > 4096 || info.pitch < info.width) {
    Fail(error, "implausible frontbuffer size");
    return std::nullopt;
  }
  // A tiled surface occupies whole 32-row tiles: 720 rows take 736, so at pitch 1280 `last` is
  // 1280 * 736 * 4 - 1 = 3768319.
  const uint64_t rows = info.tiled ? (uint64_t{info.height} + 31) / 32 * 32 : info.height;
  const uint64_t last = uint64_t{info.pitch} * rows * 4 - 1;

  // The low 29 bits are tried in several guest views. Base 0x1F000000 yields 0xBF000000, then
  // 0xFEFFF000; the latter view is shifted by one page, so it is skipped when `low` is under 4096.
  const uint32_t low = info.base & 0x1FFFFFFFu;
  uint64_t candidates[3];
  int count = 0;
  if (info.base > 0x9FFFFFFFu) {
    candidates[count++] = info.base;
  }
  candidates[count++] = 0xA0000000ull + low;
  if (low > 4095) {
    candidates[count++] = uint64_t{info.base | 0xE0000000u} - 0x1000;
  }
  const uint8_t* memory = nullptr;
  for (int i = 0; i < count && memory == nullptr; ++i) {
    // Calling an empty std::function would throw, so a missing translator counts as not mapped.
    memory = translate ? MapExtent(translate, candidates[i], last) : nullptr;
  }
  if (memory == nullptr) {
    Fail(error, "frontbuffer not mapped");
    return std::nullopt;
  }

  RgbImage image;
  image.width = info.width;
  image.height = info.height;
  image.format = info.format;
  image.tiled = info.tiled;
  image.pixels.assign(size_t{info.width} * info.height * 3, 0);
  auto select = [&](int channel) {
    const uint32_t k = (info.swizzle >> (3 * channel)) & 7;
    // Selectors 0 to 3 pick a channel, 4 the constant 0, and 5 to 7 all the constant 255, the last
    // entry of `c`.
    return k <= 4 ? k : 5;
  };
  const uint32_t sel[3] = {select(0), select(1), select(2)};
  for (uint32_t y = 0; y < info.height; ++y) {
    for (uint32_t x = 0; x < info.width; ++x) {
      const uint64_t offset =
          info.tiled ? glyphs::TiledTexelOffset(x, y, info.pitch) : (uint64_t{x} + uint64_t{y} * info.pitch) * 4;
      const uint8_t* p = memory + offset;
      // Assembling the word byte by byte gives the same value on any host and needs no alignment.
      uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      v = ApplyEndian(v, info.endian);
      uint8_t c[6];
      if (info.format == 7) {
        // Each 10-bit channel keeps its top eight bits; the 2-bit one is scaled by 85, so 3
        // becomes 255.
        c[0] = static_cast<uint8_t>(v >> 2);
        c[1] = static_cast<uint8_t>(v >> 12);
        c[2] = static_cast<uint8_t>(v >> 22);
        c[3] = static_cast<uint8_t>((v >> 30) * 85);
      } else {
        c[0] = static_cast<uint8_t>(v);
        c[1] = static_cast<uint8_t>(v >> 8);
        c[2] = static_cast<uint8_t>(v >> 16);
        c[3] = static_cast<uint8_t>(v >> 24);
      }
      c[4] = 0;
      c[5] = 255;
      uint8_t* out = image.pixels.data() + (size_t{y} * info.width + x) * 3;
      out[0] = c[sel[0]];
      out[1] = c[sel[1]];
      out[2] = c[sel[2]];
    }
  }
  return image;
}

}  // namespace corvale::autoplay
