/*
 * Checks how a host format table picks a Vulkan format, load shader and swizzle for guest texture
 * formats. Device() fakes the driver's format feature query, and Initialize() uses it to settle
 * the rows, falling back where sampling or filtering is missing. GetRow() then reads a row by
 * format alone, while GetHostFormatPair() also weighs the size held in a Key(). A LogCapture has
 * to exist before the call whose messages it checks. No Vulkan device is created here.
 */
#include "gpu/vulkan/vulkan_texture_host_formats.h"

#include <set>

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/lavapipe.h"

namespace qel::gpu::vulkan {
namespace {

using F = xenos::TextureFormat;
using testing::LogCapture;

// The two bits matter separately: a format that can be sampled but not filtered may still be used,
// with linear_filterable false.
constexpr VkFormatFeatureFlags kFull =
    VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;

// A device that samples and filters every format except the listed ones,
// which it cannot sample at all, and the point-only ones, which it samples
// without filtering.
TextureHostFormatTable::FormatFeatureQuery Device(std::set<VkFormat> missing, std::set<VkFormat> point_only = {}) {
  // Both sets are captured by copy, so the returned query outlives the temporaries passed in.
  return [missing, point_only](VkFormat format) -> VkFormatFeatureFlags {
    // Missing wins over point-only for a format listed in both sets.
    if (missing.contains(format)) return 0;
    if (point_only.contains(format)) return VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    return kFull;
  };
}

TextureKey Key(F format, uint32_t width, uint32_t height) {
  // Sizes are stored minus one, so width and height must be at least 1. Dimension, pitch and page
  // fields keep their defaults, as these tests vary just format and size.
  TextureKey key;
  key.format = uint32_t(format);
  key.width_minus_1 = width - 1;
  key.height_minus_1 = height - 1;
  key.is_valid = 1;
  return key;
}

TEST(TextureHostFormatTableTest, FullDeviceKeepsDefaultsAndOneImageServesBothSignednesses) {
  LogCapture log;
  TextureHostFormatTable table;
  ASSERT_TRUE(table.Initialize(Device({})));
  for (uint32_t i = 0; i < xenos::kTextureFormatCount; ++i) {
    const auto& row = table.GetRow(F(i));
    const auto& def = TextureHostFormatTable::GetDefault(F(i));
    EXPECT_EQ(row.format_unsigned.format, def.format_unsigned.format) << i;
    EXPECT_EQ(row.format_signed.format, def.format_signed.format) << i;
    // Device({}) never answers point-only, so filterable and available must agree here. With a
    // point-only format they would differ.
    EXPECT_EQ(row.format_unsigned.linear_filterable, row.format_unsigned.IsAvailable()) << i;
    // A variant without a host format has no load shader.
    if (!row.format_signed.IsAvailable()) {
      // 37 is the shader number that stands for no shader. It has nothing to do with the Vulkan
      // format number 37, VK_FORMAT_R8G8B8A8_UNORM, which appears in the log test.
      EXPECT_EQ(row.format_signed.load_shader, 37) << i;
    }
  }
  struct Case {
    F format;
    bool separate;
  } cases[] = {{F::k_8_8_8_8, false}, {F::k_16, false}, {F::k_10_11_11, true}, {F::k_DXT1, false},
               {F::k_24_8, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(table.IsSignedVersionSeparate(Key(c.format, 64, 64)), c.separate) << uint32_t(c.format);
  }
  EXPECT_TRUE(table.GetRow(F::k_8_8_8_8).unsigned_signed_compatible);
  // A swizzle holds three bits per output component, the first in the lowest bits, with 0 to 3 for
  // R, G, B and A. Reading 0x250 as octal 1120 from the right gives 0, 2, 1, 1, which is RBGG.
  EXPECT_EQ(table.GetRow(F::k_32).swizzle, 0x000u);             // RRRR
  EXPECT_EQ(table.GetRow(F::k_32_32).swizzle, 0x248u);          // RGGG
  EXPECT_EQ(table.GetRow(F::k_32_32_32_32).swizzle, 0x688u);    // RGBA
  EXPECT_EQ(table.GetRow(F::k_32_32_32_FLOAT).swizzle, 0x488u); // RGBB
  EXPECT_EQ(table.GetRow(F::k_6_5_5).swizzle, 0x250u);          // RBGG
  EXPECT_TRUE(log.Lines().empty());
}

TEST(TextureHostFormatTableTest, FallbacksReplaceWhatTheDeviceCannotFilter) {
  struct Case {
    const char* name;
    // Formats the device cannot sample. Signed and unsigned fall back independently for
    // k_16_16_16_16, where losing SNORM leaves the unsigned half on UNORM. They move together for
    // the packed 10_11_11 and 11_11_10 cases, where losing one of UNORM and SNORM puts both halves
    // on SFLOAT.
    std::set<VkFormat> missing;
    F format;
    uint8_t unsigned_shader;
    VkFormat unsigned_format;
    uint8_t signed_shader;
    VkFormat signed_format;
    bool compatible;
  } cases[] = {
      {"bc1", {VK_FORMAT_BC1_RGBA_UNORM_BLOCK}, F::k_DXT1, 26, VK_FORMAT_R8G8B8A8_UNORM, 37, VK_FORMAT_UNDEFINED,
       false},
      {"bc1 twin", {VK_FORMAT_BC1_RGBA_UNORM_BLOCK}, F::k_DXT1_AS_16_16_16_16, 26, VK_FORMAT_R8G8B8A8_UNORM, 37,
       VK_FORMAT_UNDEFINED, false},
      {"bc2", {VK_FORMAT_BC2_UNORM_BLOCK}, F::k_DXT2_3_AS_16_16_16_16, 27, VK_FORMAT_R8G8B8A8_UNORM, 37,
       VK_FORMAT_UNDEFINED, false},
      {"bc3", {VK_FORMAT_BC3_UNORM_BLOCK}, F::k_DXT4_5, 28, VK_FORMAT_R8G8B8A8_UNORM, 37, VK_FORMAT_UNDEFINED, false},
      {"bc4", {VK_FORMAT_BC4_UNORM_BLOCK}, F::k_DXT5A, 33, VK_FORMAT_R8_UNORM, 37, VK_FORMAT_UNDEFINED, false},
      {"bc5", {VK_FORMAT_BC5_UNORM_BLOCK}, F::k_DXN, 29, VK_FORMAT_R8G8_UNORM, 37, VK_FORMAT_UNDEFINED, false},
      {"565", {VK_FORMAT_R5G6B5_UNORM_PACK16}, F::k_5_6_5, 7, VK_FORMAT_R8G8B8A8_UNORM, 37, VK_FORMAT_UNDEFINED,
       false},
      // k_6_5_5 keeps its row and so loses its only format.
      {"655", {VK_FORMAT_R5G6B5_UNORM_PACK16}, F::k_6_5_5, 37, VK_FORMAT_UNDEFINED, 37, VK_FORMAT_UNDEFINED, false},
      {"4444", {VK_FORMAT_B4G4R4A4_UNORM_PACK16}, F::k_4_4_4_4, 11, VK_FORMAT_R8G8B8A8_UNORM, 37,
       VK_FORMAT_UNDEFINED, false},
      {"422", {VK_FORMAT_G8B8G8R8_422_UNORM}, F::k_Cr_Y1_Cb_Y0_REP, 13, VK_FORMAT_R8G8B8A8_UNORM, 37,
       VK_FORMAT_UNDEFINED, false},
      {"r16 snorm", {VK_FORMAT_R16_SNORM}, F::k_16, 1, VK_FORMAT_R16_UNORM, 21, VK_FORMAT_R16_SFLOAT, false},
      {"r16 both", {VK_FORMAT_R16_UNORM, VK_FORMAT_R16_SNORM}, F::k_16, 20, VK_FORMAT_R16_SFLOAT, 21,
       VK_FORMAT_R16_SFLOAT, false},
      {"rg16", {VK_FORMAT_R16G16_UNORM}, F::k_16_16, 22, VK_FORMAT_R16G16_SFLOAT, 2, VK_FORMAT_R16G16_SNORM, false},
      {"rgba16", {VK_FORMAT_R16G16B16A16_UNORM}, F::k_10_11_11, 18, VK_FORMAT_R16G16B16A16_SFLOAT, 19,
       VK_FORMAT_R16G16B16A16_SFLOAT, false},
      {"rgba16 2", {VK_FORMAT_R16G16B16A16_SNORM}, F::k_11_11_10_AS_16_16_16_16, 16, VK_FORMAT_R16G16B16A16_SFLOAT,
       17, VK_FORMAT_R16G16B16A16_SFLOAT, false},
      {"rgba16 3", {VK_FORMAT_R16G16B16A16_SNORM}, F::k_16_16_16_16, 3, VK_FORMAT_R16G16B16A16_UNORM, 25,
       VK_FORMAT_R16G16B16A16_SFLOAT, false},
      {"r8 snorm", {VK_FORMAT_R8_SNORM}, F::k_8, 0, VK_FORMAT_R8_UNORM, 37, VK_FORMAT_UNDEFINED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // A fresh table per case keeps one case's fallbacks out of the next.
    TextureHostFormatTable table;
    ASSERT_TRUE(table.Initialize(Device(c.missing)));
    // GetRow takes no size, so a BC format is replaced here because of the device alone, not
    // because of partial blocks.
    const auto& row = table.GetRow(c.format);
    EXPECT_EQ(row.format_unsigned.load_shader, c.unsigned_shader);
    EXPECT_EQ(row.format_unsigned.format, c.unsigned_format);
    // This holds for the BC cases because their fallbacks store plain texels, and for k_6_5_5
    // although its row has lost its format.
    EXPECT_FALSE(row.format_unsigned.block_compressed);
    EXPECT_EQ(row.format_signed.load_shader, c.signed_shader);
    EXPECT_EQ(row.format_signed.format, c.signed_format);
    EXPECT_EQ(row.unsigned_signed_compatible, c.compatible);
  }
}

TEST(TextureHostFormatTableTest, FallbackAndMissingFormatsAreLogged) {
  LogCapture log;
  TextureHostFormatTable table;
  // The messages print raw VkFormat values: 133 is VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 37 is
  // VK_FORMAT_R8G8B8A8_UNORM and 10 is VK_FORMAT_R8_SNORM.
  ASSERT_TRUE(table.Initialize(Device({VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_R8_SNORM})));
  EXPECT_TRUE(log.Has("gpu", 3,
                      "VulkanTextureCache: Format k_DXT1 (unsigned) is supported via a fallback format (using the "
                      "Vulkan format 37 instead of the preferred 133)"));
  EXPECT_TRUE(log.Has("gpu", 3,
                      "VulkanTextureCache: Format k_8 (signed) is not supported by the device (preferred Vulkan "
                      "format is 10)"));
  // k_8 signed still has its separate reported state; the unsigned image stays.
  EXPECT_FALSE(table.IsSignedVersionSeparate(Key(F::k_8, 4, 4)));
}

TEST(TextureHostFormatTableTest, Rgba16Fallbacks) {
  {
    LogCapture log;
    TextureHostFormatTable table;
    // UNORM can still be sampled here, but without filtering, and that is enough to trigger the
    // float fallback.
    ASSERT_TRUE(table.Initialize(Device({}, {VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R32_SFLOAT})));
    EXPECT_TRUE(
        log.Has("gpu", 4, "VulkanTextureCache: Using RGBA16 float fallback for 10_11_11 / 11_11_10 textures"));
    // Shader 24 is the unsigned float16 conversion. With a filterable UNORM the same row would
    // keep shader 3.
    EXPECT_EQ(table.GetRow(F::k_16_16_16_16).format_unsigned.load_shader, 24);
    // Point-only sampling keeps the format but marks it not filterable.
    EXPECT_EQ(table.GetRow(F::k_24_8).format_unsigned.format, VK_FORMAT_R32_SFLOAT);
    EXPECT_FALSE(table.GetRow(F::k_24_8).format_unsigned.linear_filterable);
    EXPECT_TRUE(table.GetRow(F::k_16_16_16_16).format_signed.linear_filterable);
  }
  LogCapture log;
  TextureHostFormatTable table;
  // Initialize fails when neither UNORM nor SFLOAT can be filtered, even though this device fully
  // supports SNORM.
  EXPECT_FALSE(table.Initialize(
      Device({VK_FORMAT_R16G16B16A16_UNORM}, {VK_FORMAT_R16G16B16A16_SFLOAT})));
  EXPECT_TRUE(log.Has("gpu", 5,
                      "VulkanTextureCache: Neither normalized nor float16 RGBA16 formats are linearly filterable for "
                      "10_11_11/11_11_10 texture fallback"));
}

TEST(TextureHostFormatTableTest, PartialBlocksTakeTheDecompressingRow) {
  TextureHostFormatTable table;
  ASSERT_TRUE(table.Initialize(Device({})));
  struct Case {
    F format;
    uint32_t width, height;
    uint8_t shader;
    VkFormat host;
  } cases[] = {
      {F::k_DXT1, 30, 30, 26, VK_FORMAT_R8G8B8A8_UNORM},
      {F::k_DXT1, 32, 32, 3, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
      {F::k_DXT1_AS_16_16_16_16, 32, 30, 26, VK_FORMAT_R8G8B8A8_UNORM},
      {F::k_DXT2_3, 2, 4, 27, VK_FORMAT_R8G8B8A8_UNORM},
      {F::k_DXT4_5_AS_16_16_16_16, 4, 1, 28, VK_FORMAT_R8G8B8A8_UNORM},
      {F::k_DXN, 6, 6, 29, VK_FORMAT_R8G8_UNORM},
      {F::k_DXT5A, 5, 8, 33, VK_FORMAT_R8_UNORM},
      {F::k_Cr_Y1_Cb_Y0_REP, 3, 1, 13, VK_FORMAT_R8G8B8A8_UNORM},
      {F::k_Y1_Cr_Y0_Cb_REP, 2, 7, 2, VK_FORMAT_B8G8R8G8_422_UNORM},
      // Not block-compressed on the host: kept whatever the size.
      {F::k_DXT3A, 3, 3, 30, VK_FORMAT_R8_UNORM},
  };
  for (const Case& c : cases) {
    // The device supports everything, so size alone decides. BC blocks are 4x4 texels: 32x32 keeps
    // BC1, while 32x30 is decompressed because 30 is not a multiple of 4. The 4:2:2 blocks are
    // 2x1, so 2x7 stays packed and 3x1 does not.
    const auto& row = table.GetHostFormatPair(Key(c.format, c.width, c.height));
    EXPECT_EQ(row.format_unsigned.load_shader, c.shader) << uint32_t(c.format) << " " << c.width;
    EXPECT_EQ(row.format_unsigned.format, c.host) << uint32_t(c.format) << " " << c.width;
  }
  // The decompressed image has two components, and 0x248 reads them as RGGG.
  EXPECT_EQ(table.GetHostSwizzle(Key(F::k_DXN, 6, 6)), 0x248u);
}

TEST(TextureHostFormatTableTest, ReportNamesEachFormatOnceAndClears) {
  TextureHostFormatTable table;
  // Marking works on a table that was never initialized.
  table.MarkUnsupported(F::k_32, TextureHostFormatTable::kUnsupportedResource);
  table.MarkUnsupported(F::k_1, TextureHostFormatTable::kUnsupportedUnsigned | TextureHostFormatTable::kUnsupportedSigned);
  {
    LogCapture log;
    table.ReportUnsupportedFormats();
    // Comparing the whole list checks the header, the single line per format and the order, which
    // is not the order of marking: k_1 comes first although k_32 was marked before it.
    std::vector<std::string> messages;
    for (const auto& line : log.Lines()) messages.push_back(line.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Unsupported texture formats used in the frame",
                                                  "* k_1 unsigned signed", "* k_32 resource"}));
  }
  // The first report emptied the marks, so a second one must print nothing, not even the header.
  LogCapture log;
  table.ReportUnsupportedFormats();
  EXPECT_TRUE(log.Lines().empty());
  table.MarkUnsupported(F::k_8, 1);
  // Clearing drops the marks without reporting them.
  table.ClearUnsupportedFormats();
  EXPECT_EQ(table.GetUnsupported(F::k_8), 0);
}

}  // namespace
}  // namespace qel::gpu::vulkan
