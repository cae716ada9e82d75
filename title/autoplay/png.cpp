/*
 * Turns an RGB image into the bytes of a PNG and writes them to disk. EncodePng lays the rows out
 * with a filter byte each, wraps them in a zlib stream of stored, uncompressed blocks and frames
 * that with PutChunk. The zlib library supplies only the checksums.
 */
#include "title/autoplay/png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace corvale::autoplay {
namespace {

// Most significant byte first, as PNG fields and the zlib trailer require.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// zlib's checksums take an unsigned length; feed them in pieces.
template <typename Checksum>
uint32_t Checksum64(Checksum fn, uint32_t start, const uint8_t* data, uint64_t size) {
  uLong value = start;
  while (size > 0) {
    const uInt piece = static_cast<uInt>(std::min<uint64_t>(size, 1u << 30));
    value = fn(value, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(value);
}

// The length counts the data alone, while the CRC covers type and data.
void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutU32(out, Checksum64(crc32, 0, out.data() + type_at, out.size() - type_at));
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  const uint64_t row_bytes = uint64_t{image.width} * 3;
  const uint64_t raw_size = uint64_t{image.height} * (row_bytes + 1);
  std::vector<uint8_t> raw(raw_size);
  for (uint64_t y = 0; y < image.height; ++y) {
    uint8_t* row = raw.data() + y * (row_bytes + 1);
    // Filter type 0: the row's bytes are stored as they are.
    row[0] = 0;
    const uint64_t from = y * row_bytes;
    // A short pixel vector leaves the rest of the row black.
    if (from < image.pixels.size()) {
      const uint64_t n = std::min<uint64_t>(row_bytes, image.pixels.size() - from);
      std::copy_n(image.pixels.data() + from, n, row + 1);
    }
  }

  std::vector<uint8_t> zlib;
  zlib.reserve(raw_size + raw_size / 65535 * 5 + 16);
  // The zlib header; read as one number it must be a multiple of 31, and 0x7801 is 31 * 991.
  zlib.push_back(0x78);
  zlib.push_back(0x01);
  uint64_t at = 0;
  // Runs at least once, so an image of height 0 still gets its final, empty block.
  do {
    // A stored block has a 16-bit length: 70000 bytes become blocks of 65535 and 4465.
    const uint64_t n = std::min<uint64_t>(65535, raw_size - at);
    const bool final_block = at + n == raw_size;
    zlib.push_back(final_block ? 1 : 0);
    const uint16_t len = static_cast<uint16_t>(n);
    const uint16_t nlen = static_cast<uint16_t>(~len);
    zlib.push_back(static_cast<uint8_t>(len));
    zlib.push_back(static_cast<uint8_t>(len >> 8));
    zlib.push_back(static_cast<uint8_t>(nlen));
    zlib.push_back(static_cast<uint8_t>(nlen >> 8));
    zlib.insert(zlib.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  } while (at < raw_size);
  PutU32(zlib, Checksum64(adler32, 1, raw.data(), raw_size));

  std::vector<uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  PutU32(ihdr, image.width);
  PutU32(ihdr, image.height);
  // 8 bits per channel, colour type 2 (RGB), standard compression and filtering, no interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr);
  PutChunk(out, "IDAT", zlib);
  PutChunk(out, "IEND", {});
  return out;
}

bool WritePng(const std::filesystem::path& path, const RgbImage& image) {
  const std::vector<uint8_t> bytes = EncodePng(image);
  // Replaces an existing file but creates no folders.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    return false;
  }
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace corvale::autoplay
