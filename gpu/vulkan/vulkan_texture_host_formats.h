#pragma once
// Which Vulkan format holds each guest texture format, sampled as unsigned
// and as signed, which load shader converts guest memory into it, how the
// host components map back to the guest's, and the per-frame report of guest
// formats that could not be shown. The table starts from built-in defaults
// and is adjusted once to what the device can sample.

#include <array>
#include <cstdint>
#include <functional>

#include "gpu/core/formats.h"
#include "gpu/core/texture_cache.h"
#include "gpu/core/unsupported_texture_formats.h"
#include "gpu/vulkan/vulkan_api.h"

namespace qel::gpu::vulkan {

// One signedness of one guest format.
struct TextureHostFormat {
  static constexpr uint8_t kLoadShaderNone = 37;
  uint8_t load_shader = kLoadShaderNone;
  VkFormat format = VK_FORMAT_UNDEFINED;  // undefined: not available
  // The host format stores whole guest blocks, so image sizes must be
  // multiples of the guest block size.
  bool block_compressed = false;
  bool linear_filterable = false;

  bool IsAvailable() const { return format != VK_FORMAT_UNDEFINED; }
  friend bool operator==(const TextureHostFormat&, const TextureHostFormat&) = default;
};

struct TextureHostFormatPair {
  TextureHostFormat format_unsigned;
  TextureHostFormat format_signed;
  // Four 3-bit selectors (red first): 0-3 a host component, 4 constant 0,
  // 5 constant 1.
  uint32_t swizzle = 0;
  // One image with two views serves both signednesses.
  bool unsigned_signed_compatible = false;

  friend bool operator==(const TextureHostFormatPair&, const TextureHostFormatPair&) = default;
};

class TextureHostFormatTable {
 public:
  // Unsupported-format report bits, one byte per guest format.
  static constexpr uint8_t kUnsupportedResource = UnsupportedTextureFormats::kResource;
  static constexpr uint8_t kUnsupportedUnsigned = UnsupportedTextureFormats::kUnsigned;
  static constexpr uint8_t kUnsupportedSigned = UnsupportedTextureFormats::kSigned;

  // The optimal-tiling format features of the device.
  using FormatFeatureQuery = std::function<VkFormatFeatureFlags(VkFormat)>;

  static const TextureHostFormatPair& GetDefault(xenos::TextureFormat format);

  TextureHostFormatTable();

  // Adjusts the defaults to the device (replacements, fallbacks, filtering,
  // view compatibility) and logs every change. False when no RGBA16 format
  // of any kind is linearly filterable.
  bool Initialize(const FormatFeatureQuery& query);

  // The row of the key's format, or the decompressing row when a
  // block-compressed texture's size is not a whole number of blocks.
  const TextureHostFormatPair& GetHostFormatPair(const TextureKey& key) const;
  bool IsSignedVersionSeparate(const TextureKey& key) const;
  uint32_t GetHostSwizzle(const TextureKey& key) const { return GetHostFormatPair(key).swizzle; }
  const TextureHostFormatPair& GetRow(xenos::TextureFormat format) const { return rows_[uint32_t(format)]; }

  void MarkUnsupported(xenos::TextureFormat format, uint8_t bits) { unsupported_.Mark(format, bits); }
  uint8_t GetUnsupported(xenos::TextureFormat format) const { return unsupported_.Get(format); }
  // Logs the formats of this frame that could not be shown and clears them.
  void ReportUnsupportedFormats() { unsupported_.Report(); }
  void ClearUnsupportedFormats() { unsupported_.Clear(); }

 private:
  std::array<TextureHostFormatPair, xenos::kTextureFormatCount> rows_;
  UnsupportedTextureFormats unsupported_;
};

}  // namespace qel::gpu::vulkan
