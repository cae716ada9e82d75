#pragma once
// The guest texture formats a frame could not show, one byte of flags per
// format, and the report of them at the end of the frame. Every back end
// keeps one.

#include <array>
#include <cstdint>

#include "gpu/core/formats.h"

namespace qel::gpu {

class UnsupportedTextureFormats {
 public:
  static constexpr uint8_t kResource = 1;
  static constexpr uint8_t kUnsigned = 2;
  static constexpr uint8_t kSigned = 4;

  void Mark(xenos::TextureFormat format, uint8_t bits) { flags_[uint32_t(format) & 63] |= bits; }
  uint8_t Get(xenos::TextureFormat format) const { return flags_[uint32_t(format) & 63]; }
  void Clear() { flags_.fill(0); }
  // Logs every marked format in format order (after a heading, only when
  // there is one) and clears the flags.
  void Report();

 private:
  std::array<uint8_t, xenos::kTextureFormatCount> flags_{};
};

}  // namespace qel::gpu
