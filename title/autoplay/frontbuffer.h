#pragma once

// Reading the title's front buffer into a host RGB image. The buffer is
// described by the texture fetch constant the title hands to its swap call;
// the reader finds a guest mapping of the buffer, walks it in the tiled or
// linear layout, undoes the endian swap, decodes the 8_8_8_8 or 2_10_10_10
// texels and applies the constant's channel swizzle.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvale::autoplay {

// 8-bit RGB texels, rows top to bottom, with the texel format they came from.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  bool tiled = false;
  std::vector<uint8_t> pixels;  // width * height * 3
};

struct FrontbufferInfo {
  uint32_t base = 0;  // physical byte address
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;  // texels per row
  bool tiled = false;
  uint32_t format = 0;
  uint32_t endian = 0;
  uint32_t swizzle = 0;  // four 3-bit selectors, x in the lowest bits
};

// Guest address to host pointer of that byte; null when the byte is not mapped.
using GuestTranslator = std::function<const uint8_t*(uint32_t)>;

// The six words of a fetch constant, in host order (words 4 and 5 unused).
FrontbufferInfo ParseFetchConstant(std::span<const uint32_t, 6> words);

// "base 1F000000 1280x720 pitch 1280 tiled format 6 endian 2 swizzle ZYXW".
std::string DescribeFrontbuffer(const FrontbufferInfo& info);

// The buffer as an RGB image, or none with the reason in *error (when given):
// "unsupported frontbuffer format", "implausible frontbuffer size" or
// "frontbuffer not mapped".
std::optional<RgbImage> ReadFrontbuffer(const FrontbufferInfo& info, const GuestTranslator& translate,
                                        std::string* error = nullptr);

}  // namespace corvale::autoplay
