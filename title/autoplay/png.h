#pragma once

// A small PNG writer for 8-bit RGB images. The image data goes uncompressed,
// in stored deflate blocks of one zlib stream, so the output is exact and
// quick to make.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "title/autoplay/frontbuffer.h"

namespace corvale::autoplay {

// The whole file: signature, IHDR, one IDAT, IEND.
std::vector<uint8_t> EncodePng(const RgbImage& image);

// Creates or truncates the file and writes the PNG; false when the file could
// not be opened or written. The folder must exist.
bool WritePng(const std::filesystem::path& path, const RgbImage& image);

}  // namespace corvale::autoplay
