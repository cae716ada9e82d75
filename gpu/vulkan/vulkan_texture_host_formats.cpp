/*
 * Holds the default guest-to-host format rows and fits them to a device. Initialize starts from
 * the defaults, swaps in other formats and load shaders where the device cannot sample with linear
 * filtering, then queries the resulting formats to clear unusable ones, record filterability and
 * settle whether one image can serve both signednesses. Lookups read those rows, so they reflect
 * the device only after Initialize has succeeded. Block-compressed textures whose size is not a
 * whole number of blocks bypass them and get fixed decompressing rows instead.
 */
#include "gpu/vulkan/vulkan_texture_host_formats.h"

#include "gpu/core/gpu_log.h"

namespace qel::gpu::vulkan {

namespace {

using F = xenos::TextureFormat;

// Read three bits at a time from the low end: 0x688 is 0, 1, 2, 3, the identity, while 0x250 is 0,
// 2, 1, 1, so guest green reads host blue, and guest blue and alpha read host green.
constexpr uint32_t kRRRR = 0x000;
constexpr uint32_t kRGGG = 0x248;
constexpr uint32_t kRGBA = 0x688;
constexpr uint32_t kRGBB = 0x488;
constexpr uint32_t kRBGG = 0x250;

constexpr uint8_t kNone = TextureHostFormat::kLoadShaderNone;

// linear_filterable starts out false in the defaults; the final pass of Initialize sets it from
// the device's features.
constexpr TextureHostFormat H(uint8_t shader, VkFormat format, bool block = false) {
  return TextureHostFormat{shader, format, block, false};
}
constexpr TextureHostFormat kNo{};

// `compatible` says that what one load shader writes suits both views, as with the UNORM and SNORM
// formats of k_8. Initialize can still withdraw or confirm it.
constexpr TextureHostFormatPair Row(TextureHostFormat u, TextureHostFormat s, uint32_t swizzle, bool compatible) {
  return TextureHostFormatPair{u, s, swizzle, compatible};
}

std::array<TextureHostFormatPair, xenos::kTextureFormatCount> MakeDefaults() {
  // Value initialization leaves both sides unavailable and the swizzle at 0, which is RRRR. A
  // guest format not named below therefore ends up with no host format.
  std::array<TextureHostFormatPair, xenos::kTextureFormatCount> t{};
  auto set = [&t](F f, TextureHostFormatPair row) { t[uint32_t(f)] = row; };
  // Rows without a host format still carry the swizzle of their component
  // count (single-component rows stay RRRR).
  for (F f : {F::k_16_16_EDRAM, F::k_32_32, F::k_32_AS_8_8, F::k_16_16_MPEG, F::k_32_AS_8_8_INTERLACED,
              F::k_16_16_MPEG_INTERLACED}) {
    t[uint32_t(f)].swizzle = kRGGG;
  }
  for (F f : {F::k_8_8_8_8_A, F::k_16_16_16_16_EDRAM, F::k_32_32_32_32, F::k_8_8_8_8_GAMMA_EDRAM,
              F::k_2_10_10_10_FLOAT_EDRAM}) {
    t[uint32_t(f)].swizzle = kRGBA;
  }
  set(F::k_8, Row(H(0, VK_FORMAT_R8_UNORM), H(0, VK_FORMAT_R8_SNORM), kRRRR, true));
  set(F::k_1_5_5_5, Row(H(5, VK_FORMAT_A1R5G5B5_UNORM_PACK16), kNo, kRGBA, false));
  set(F::k_5_6_5, Row(H(6, VK_FORMAT_R5G6B5_UNORM_PACK16), kNo, kRGBB, false));
  set(F::k_6_5_5, Row(H(8, VK_FORMAT_R5G6B5_UNORM_PACK16), kNo, kRBGG, false));
  set(F::k_8_8_8_8, Row(H(2, VK_FORMAT_R8G8B8A8_UNORM), H(2, VK_FORMAT_R8G8B8A8_SNORM), kRGBA, true));
  set(F::k_2_10_10_10, Row(H(2, VK_FORMAT_A2B10G10R10_UNORM_PACK32), kNo, kRGBA, false));
  set(F::k_8_A, Row(H(0, VK_FORMAT_R8_UNORM), H(0, VK_FORMAT_R8_SNORM), kRRRR, true));
  set(F::k_8_8, Row(H(1, VK_FORMAT_R8G8_UNORM), H(1, VK_FORMAT_R8G8_SNORM), kRGGG, true));
  set(F::k_Cr_Y1_Cb_Y0_REP, Row(H(2, VK_FORMAT_G8B8G8R8_422_UNORM, true), kNo, kRGBB, false));
  set(F::k_Y1_Cr_Y0_Cb_REP, Row(H(2, VK_FORMAT_B8G8R8G8_422_UNORM, true), kNo, kRGBB, false));
  set(F::k_4_4_4_4, Row(H(10, VK_FORMAT_B4G4R4A4_UNORM_PACK16), kNo, kRGBA, false));
  // The two signednesses go through different load shaders, 18 and 19, so one image cannot serve
  // both.
  for (F f : {F::k_10_11_11, F::k_10_11_11_AS_16_16_16_16}) {
    set(f, Row(H(18, VK_FORMAT_R16G16B16A16_UNORM), H(19, VK_FORMAT_R16G16B16A16_SNORM), kRGBB, false));
  }
  for (F f : {F::k_11_11_10, F::k_11_11_10_AS_16_16_16_16}) {
    set(f, Row(H(16, VK_FORMAT_R16G16B16A16_UNORM), H(17, VK_FORMAT_R16G16B16A16_SNORM), kRGBB, false));
  }
  // The signed side stays empty, so signed sampling of these formats is unavailable on every
  // device. Marking the row as block-compressed is what makes GetHostFormatPair check the texture
  // size.
  for (F f : {F::k_DXT1, F::k_DXT1_AS_16_16_16_16}) {
    set(f, Row(H(3, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, true), kNo, kRGBA, false));
  }
  for (F f : {F::k_DXT2_3, F::k_DXT2_3_AS_16_16_16_16}) {
    set(f, Row(H(4, VK_FORMAT_BC2_UNORM_BLOCK, true), kNo, kRGBA, false));
  }
  for (F f : {F::k_DXT4_5, F::k_DXT4_5_AS_16_16_16_16}) {
    set(f, Row(H(4, VK_FORMAT_BC3_UNORM_BLOCK, true), kNo, kRGBA, false));
  }
  set(F::k_24_8, Row(H(35, VK_FORMAT_R32_SFLOAT), H(35, VK_FORMAT_R32_SFLOAT), kRRRR, true));
  set(F::k_24_8_FLOAT, Row(H(36, VK_FORMAT_R32_SFLOAT), H(36, VK_FORMAT_R32_SFLOAT), kRRRR, true));
  set(F::k_16, Row(H(1, VK_FORMAT_R16_UNORM), H(1, VK_FORMAT_R16_SNORM), kRRRR, true));
  set(F::k_16_16, Row(H(2, VK_FORMAT_R16G16_UNORM), H(2, VK_FORMAT_R16G16_SNORM), kRGGG, true));
  set(F::k_16_16_16_16,
      Row(H(3, VK_FORMAT_R16G16B16A16_UNORM), H(3, VK_FORMAT_R16G16B16A16_SNORM), kRGBA, true));
  // A float format carries its own sign, so both sides name the same format and a single image is
  // enough.
  for (F f : {F::k_16_EXPAND, F::k_16_FLOAT}) {
    set(f, Row(H(1, VK_FORMAT_R16_SFLOAT), H(1, VK_FORMAT_R16_SFLOAT), kRRRR, true));
  }
  for (F f : {F::k_16_16_EXPAND, F::k_16_16_FLOAT}) {
    set(f, Row(H(2, VK_FORMAT_R16G16_SFLOAT), H(2, VK_FORMAT_R16G16_SFLOAT), kRGGG, true));
  }
  for (F f : {F::k_16_16_16_16_EXPAND, F::k_16_16_16_16_FLOAT}) {
    set(f, Row(H(3, VK_FORMAT_R16G16B16A16_SFLOAT), H(3, VK_FORMAT_R16G16B16A16_SFLOAT), kRGBA, true));
  }
  set(F::k_32_FLOAT, Row(H(2, VK_FORMAT_R32_SFLOAT), H(2, VK_FORMAT_R32_SFLOAT), kRRRR, true));
  set(F::k_32_32_FLOAT, Row(H(3, VK_FORMAT_R32G32_SFLOAT), H(3, VK_FORMAT_R32G32_SFLOAT), kRGGG, true));
  set(F::k_32_32_32_32_FLOAT,
      Row(H(4, VK_FORMAT_R32G32B32A32_SFLOAT), H(4, VK_FORMAT_R32G32B32A32_SFLOAT), kRGBA, true));
  set(F::k_DXN, Row(H(4, VK_FORMAT_BC5_UNORM_BLOCK, true), kNo, kRGGG, false));
  set(F::k_8_8_8_8_AS_16_16_16_16, Row(H(2, VK_FORMAT_R8G8B8A8_UNORM), H(2, VK_FORMAT_R8G8B8A8_SNORM), kRGBA, true));
  set(F::k_2_10_10_10_AS_16_16_16_16, Row(H(2, VK_FORMAT_A2B10G10R10_UNORM_PACK32), kNo, kRGBA, false));
  set(F::k_DXT3A, Row(H(30, VK_FORMAT_R8_UNORM), kNo, kRRRR, false));
  set(F::k_DXT5A, Row(H(3, VK_FORMAT_BC4_UNORM_BLOCK, true), kNo, kRRRR, false));
  set(F::k_CTX1, Row(H(34, VK_FORMAT_R8G8_UNORM), kNo, kRGGG, false));
  set(F::k_DXT3A_AS_1_1_1_1, Row(H(32, VK_FORMAT_B4G4R4A4_UNORM_PACK16), kNo, kRGBA, false));
  set(F::k_32_32_32_FLOAT, Row(kNo, kNo, kRGBB, false));
  return t;
}

// Filled during static initialization; a table is to be constructed after that, not from a static
// object in another file.
const std::array<TextureHostFormatPair, xenos::kTextureFormatCount> kDefaults = MakeDefaults();

// Rows that decompress block formats whose texture size is not a whole number
// of blocks (a host block-compressed image cannot have such a size).
constexpr TextureHostFormatPair Decompressing(uint8_t shader, VkFormat format, uint32_t swizzle) {
  // Initialize never visits these rows, so filterability is set here by hand. That holds on any
  // device, since Vulkan requires linear filtering for R8, R8G8 and R8G8B8A8 UNORM.
  return TextureHostFormatPair{TextureHostFormat{shader, format, false, true}, kNo, swizzle, false};
}
constexpr TextureHostFormatPair kDecompressCrY1CbY0 = Decompressing(13, VK_FORMAT_R8G8B8A8_UNORM, kRGBB);
constexpr TextureHostFormatPair kDecompressY1CrY0Cb = Decompressing(15, VK_FORMAT_R8G8B8A8_UNORM, kRGBB);
constexpr TextureHostFormatPair kDecompressDxt1 = Decompressing(26, VK_FORMAT_R8G8B8A8_UNORM, kRGBA);
constexpr TextureHostFormatPair kDecompressDxt2_3 = Decompressing(27, VK_FORMAT_R8G8B8A8_UNORM, kRGBA);
constexpr TextureHostFormatPair kDecompressDxt4_5 = Decompressing(28, VK_FORMAT_R8G8B8A8_UNORM, kRGBA);
constexpr TextureHostFormatPair kDecompressDxn = Decompressing(29, VK_FORMAT_R8G8_UNORM, kRGGG);
constexpr TextureHostFormatPair kDecompressDxt5a = Decompressing(33, VK_FORMAT_R8_UNORM, kRRRR);

// Covers exactly the formats whose default rows are marked block-compressed, so a format newly
// marked that way needs a case here too. The shaders are the same ones Initialize installs when
// the device lacks the block format. The rows have static lifetime, so the pointer stays valid.
const TextureHostFormatPair* GetDecompressingRow(F format) {
  switch (format) {
    case F::k_Cr_Y1_Cb_Y0_REP: return &kDecompressCrY1CbY0;
    case F::k_Y1_Cr_Y0_Cb_REP: return &kDecompressY1CrY0Cb;
    case F::k_DXT1:
    case F::k_DXT1_AS_16_16_16_16: return &kDecompressDxt1;
    case F::k_DXT2_3:
    case F::k_DXT2_3_AS_16_16_16_16: return &kDecompressDxt2_3;
    case F::k_DXT4_5:
    case F::k_DXT4_5_AS_16_16_16_16: return &kDecompressDxt4_5;
    case F::k_DXN: return &kDecompressDxn;
    case F::k_DXT5A: return &kDecompressDxt5a;
    default: return nullptr;
  }
}

// Both bits are required when deciding on a replacement, so a format that can be sampled but not
// filtered linearly is replaced as well.
constexpr VkFormatFeatureFlags kUsable =
    VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;

}  // namespace

const TextureHostFormatPair& TextureHostFormatTable::GetDefault(xenos::TextureFormat format) {
  // The modulo keeps an out-of-range value inside the array by wrapping it: a format equal to the
  // count reads row 0.
  return kDefaults[uint32_t(format) % xenos::kTextureFormatCount];
}

// Until Initialize runs, these rows report no format as filterable, and MakeSamplerKey would
// reduce linear requests on them to nearest.
TextureHostFormatTable::TextureHostFormatTable() : rows_(kDefaults) {}

bool TextureHostFormatTable::Initialize(const FormatFeatureQuery& query) {
  // Starting over from the defaults keeps a repeated call from building on earlier replacements.
  rows_ = kDefaults;
  auto usable = [&query](VkFormat format) { return (query(format) & kUsable) == kUsable; };
  // Changes the unsigned side only. Clearing block_compressed matters because the replacement
  // stores single texels: sizes no longer have to be whole blocks, and GetHostFormatPair skips its
  // size check.
  auto replace_unsigned = [this](F f, uint8_t shader, VkFormat format, bool drop_compatible) {
    auto& row = rows_[uint32_t(f)];
    row.format_unsigned.load_shader = shader;
    row.format_unsigned.format = format;
    row.format_unsigned.block_compressed = false;
    if (drop_compatible) row.unsigned_signed_compatible = false;
  };

  // Shader 13 with RGBA8 is the pairing of kDecompressCrY1CbY0, so on such a device every size of
  // this format loads the way odd sizes do elsewhere.
  if (!usable(VK_FORMAT_G8B8G8R8_422_UNORM)) {
    replace_unsigned(F::k_Cr_Y1_Cb_Y0_REP, 13, VK_FORMAT_R8G8B8A8_UNORM, true);
  }
  if (!usable(VK_FORMAT_B8G8R8G8_422_UNORM)) {
    replace_unsigned(F::k_Y1_Cr_Y0_Cb_REP, 15, VK_FORMAT_R8G8B8A8_UNORM, true);
  }
  if (!usable(VK_FORMAT_R5G6B5_UNORM_PACK16)) {
    replace_unsigned(F::k_5_6_5, 7, VK_FORMAT_R8G8B8A8_UNORM, true);
  }
  if (!usable(VK_FORMAT_B4G4R4A4_UNORM_PACK16)) {
    replace_unsigned(F::k_4_4_4_4, 11, VK_FORMAT_R8G8B8A8_UNORM, true);
  }

  // One missing format moves both signednesses to float. The inner check also guarantees a usable
  // RGBA16 float format for the k_16_16_16_16 fallback further down.
  if (!usable(VK_FORMAT_R16G16B16A16_UNORM) || !usable(VK_FORMAT_R16G16B16A16_SNORM)) {
    if (!usable(VK_FORMAT_R16G16B16A16_SFLOAT)) {
      QEL_LOG(g_log, log::kError,
              "VulkanTextureCache: Neither normalized nor float16 RGBA16 formats are linearly filterable for "
              "10_11_11/11_11_10 texture fallback");
      // Returns before the final pass, so the rows are only partly adjusted and none has its
      // filterability set. The caller must not go on with this table.
      return false;
    }
    QEL_LOG(g_log, log::kWarning, "VulkanTextureCache: Using RGBA16 float fallback for 10_11_11 / 11_11_10 textures");
    for (F f : {F::k_10_11_11, F::k_11_11_10, F::k_10_11_11_AS_16_16_16_16, F::k_11_11_10_AS_16_16_16_16}) {
      auto& row = rows_[uint32_t(f)];
      row.format_unsigned.format = VK_FORMAT_R16G16B16A16_SFLOAT;
      row.format_signed.format = VK_FORMAT_R16G16B16A16_SFLOAT;
      row.unsigned_signed_compatible = false;
    }
  }

  struct BlockFallback {
    VkFormat format;
    F guest;
    uint8_t shader;
    VkFormat replacement;
    F alias;  // the _AS_16_16_16_16 twin that copies the row, or the format itself
  };
  static constexpr BlockFallback kBlockFallbacks[] = {
      {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, F::k_DXT1, 26, VK_FORMAT_R8G8B8A8_UNORM, F::k_DXT1_AS_16_16_16_16},
      {VK_FORMAT_BC2_UNORM_BLOCK, F::k_DXT2_3, 27, VK_FORMAT_R8G8B8A8_UNORM, F::k_DXT2_3_AS_16_16_16_16},
      {VK_FORMAT_BC3_UNORM_BLOCK, F::k_DXT4_5, 28, VK_FORMAT_R8G8B8A8_UNORM, F::k_DXT4_5_AS_16_16_16_16},
      {VK_FORMAT_BC5_UNORM_BLOCK, F::k_DXN, 29, VK_FORMAT_R8G8_UNORM, F::k_DXN},
      {VK_FORMAT_BC4_UNORM_BLOCK, F::k_DXT5A, 33, VK_FORMAT_R8_UNORM, F::k_DXT5A},
  };
  for (const BlockFallback& fallback : kBlockFallbacks) {
    if (usable(fallback.format)) continue;
    const bool copies = fallback.alias != fallback.guest;
    replace_unsigned(fallback.guest, fallback.shader, fallback.replacement, copies);
    // Copied after the replacement so that the twin receives the new shader and format. k_DXN and
    // k_DXT5A name themselves as alias and need no copy.
    if (copies) rows_[uint32_t(fallback.alias)] = rows_[uint32_t(fallback.guest)];
  }

  struct NormFallback {
    F guest;
    VkFormat unorm, snorm;
    uint8_t unorm_shader, snorm_shader;
    VkFormat sfloat;
  };
  static constexpr NormFallback kNormFallbacks[] = {
      {F::k_16, VK_FORMAT_R16_UNORM, VK_FORMAT_R16_SNORM, 20, 21, VK_FORMAT_R16_SFLOAT},
      {F::k_16_16, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_SNORM, 22, 23, VK_FORMAT_R16G16_SFLOAT},
      {F::k_16_16_16_16, VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_SNORM, 24, 25,
       VK_FORMAT_R16G16B16A16_SFLOAT},
  };
  // Each signedness falls back by itself. For k_16 and k_16_16 the float format is not checked
  // here; if the device cannot sample it either, the final pass clears that side.
  for (const NormFallback& fallback : kNormFallbacks) {
    auto& row = rows_[uint32_t(fallback.guest)];
    const bool unorm_replaced = !usable(fallback.unorm);
    const bool snorm_replaced = !usable(fallback.snorm);
    if (unorm_replaced) {
      row.format_unsigned.load_shader = fallback.unorm_shader;
      row.format_unsigned.format = fallback.sfloat;
    }
    if (snorm_replaced) {
      row.format_signed.load_shader = fallback.snorm_shader;
      row.format_signed.format = fallback.sfloat;
    }
    // Replacing one side leaves two unrelated formats, which need two images. With both replaced
    // the flag is true for the moment, but the shaders differ, such as 20 and 21 for k_16, so the
    // final pass clears it.
    row.unsigned_signed_compatible = unorm_replaced == snorm_replaced;
  }

  // Has to follow all replacements, because it judges the format each row ended up with and
  // compares it with the default for the log.
  for (uint32_t i = 0; i < xenos::kTextureFormatCount; ++i) {
    TextureHostFormatPair& row = rows_[i];
    const TextureHostFormatPair& defaults = kDefaults[i];
    const char* name = xenos::GetTextureFormatInfo(F(i)).name;
    for (bool is_signed : {false, true}) {
      TextureHostFormat& variant = is_signed ? row.format_signed : row.format_unsigned;
      const VkFormat default_format = is_signed ? defaults.format_signed.format : defaults.format_unsigned.format;
      if (variant.format == VK_FORMAT_UNDEFINED) variant.load_shader = kNone;
      if (variant.load_shader == kNone) {
        // Resetting the whole variant also drops its shader and block flag, so an unavailable side
        // cannot trigger the size check in GetHostFormatPair.
        variant = TextureHostFormat{};
      } else {
        const VkFormatFeatureFlags features = query(variant.format);
        if (!(features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) {
          variant = TextureHostFormat{};
        } else {
          // Being sampleable is enough to keep a format at this point. A missing linear bit only
          // makes MakeSamplerKey choose nearest filtering.
          variant.linear_filterable = (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
        }
      }
      // A side without a default format, such as signed DXT1, is expected to be absent and is not
      // logged.
      if (default_format == VK_FORMAT_UNDEFINED) continue;
      if (!variant.IsAvailable()) {
        if (is_signed) {
          QEL_LOG(g_log, log::kInfo,
                  "VulkanTextureCache: Format {} (signed) is not supported by the device (preferred Vulkan format "
                  "is {})",
                  name, uint32_t(default_format));
        } else {
          QEL_LOG(g_log, log::kInfo,
                  "VulkanTextureCache: Format {} (unsigned) is not supported by the device (preferred Vulkan "
                  "format is {})",
                  name, uint32_t(default_format));
        }
      } else if (variant.format != default_format) {
        if (is_signed) {
          QEL_LOG(g_log, log::kInfo,
                  "VulkanTextureCache: Format {} (signed) is supported via a fallback format (using the Vulkan "
                  "format {} instead of the preferred {})",
                  name, uint32_t(variant.format), uint32_t(default_format));
        } else {
          QEL_LOG(g_log, log::kInfo,
                  "VulkanTextureCache: Format {} (unsigned) is supported via a fallback format (using the Vulkan "
                  "format {} instead of the preferred {})",
                  name, uint32_t(variant.format), uint32_t(default_format));
        }
      }
    }
    const TextureHostFormat& u = row.format_unsigned;
    const TextureHostFormat& s = row.format_signed;
    // One image needs one way of loading, so a differing shader or an unavailable side rules
    // sharing out. Equal formats, as in k_32_FLOAT, then always share; different ones, such as R8
    // UNORM and SNORM, keep the flag set earlier.
    if (u.IsAvailable() && s.IsAvailable() && u.load_shader == s.load_shader &&
        u.block_compressed == s.block_compressed) {
      if (u.format == s.format) row.unsigned_signed_compatible = true;
    } else {
      row.unsigned_signed_compatible = false;
    }
  }
  return true;
}

const TextureHostFormatPair& TextureHostFormatTable::GetHostFormatPair(const TextureKey& key) const {
  const F format = key.GetFormat();
  const TextureHostFormatPair& row = rows_[uint32_t(format)];
  if (row.format_unsigned.block_compressed || row.format_signed.block_compressed) {
    const auto& info = xenos::GetTextureFormatInfo(format);
    // DXT1 has 4x4 blocks, so a 130x128 texture leaves 130 % 4 = 2 and gets kDecompressDxt1, while
    // 132x128 keeps the BC1 row. Either dimension being off is enough.
    if (key.GetWidth() % info.block_width != 0 || key.GetHeight() % info.block_height != 0) {
      if (const TextureHostFormatPair* decompressing = GetDecompressingRow(format)) return *decompressing;
    }
  }
  // Refers into rows_, so a later Initialize changes what the caller sees through it.
  return row;
}

// Both sides must be available, so a format lacking one never asks for a second image. In the
// default rows k_10_11_11 counts as separate once both its formats are supported, while k_8 shares
// one image; decompressing rows have no signed side and are never separate.
bool TextureHostFormatTable::IsSignedVersionSeparate(const TextureKey& key) const {
  const TextureHostFormatPair& row = GetHostFormatPair(key);
  return row.format_unsigned.IsAvailable() && row.format_signed.IsAvailable() && !row.unsigned_signed_compatible;
}

}  // namespace qel::gpu::vulkan
